package corvanis.applet;

import java.net.URL;
import java.net.URLClassLoader;
import java.util.HashMap;
import java.util.Map;

/**
 * One class loader per codebase: applet classes come from their codebase
 * (and archives), never from the program's own packages.
 */
public class AppletClassLoader extends URLClassLoader {
  private static final Map<String, AppletClassLoader> loaders = new HashMap<>();

  public VellumoAppletContext context;
  final URL codebase;
  private final String origin;
  private final boolean mayScript;
  private final URL[] archives;
  // Per archive: its handle in the program's cache (0: the program's reader
  // cannot take it) and its signed-archive record (0: unsigned).
  private final Map<URL, int[]> opened = new HashMap<>();

  AppletClassLoader(VellumoAppletContext context, URL codebase, URL[] archives, String origin, boolean mayScript) {
    super(join(codebase, archives), ClassLoader.getPlatformClassLoader());
    this.context = context;
    this.codebase = codebase;
    this.origin = origin;
    this.mayScript = mayScript;
    this.archives = archives == null ? new URL[0] : archives.clone();
  }

  // Classes load on the browser's hand-off, which may not wait for the
  // browser's network library: the loader fetches with the platform's.
  private static URL[] join(URL codebase, URL[] archives) {
    int n = archives == null ? 0 : archives.length;
    URL[] all = new URL[n + 1];
    all[0] = corvanis.net.URLStreamHandlerFactory.platformURL(codebase);
    for (int k = 0; k < n; ++k) all[k + 1] = corvanis.net.URLStreamHandlerFactory.platformURL(archives[k]);
    return all;
  }

  public static synchronized AppletClassLoader getClassLoader(VellumoAppletContext context, URL codebase,
                                                              URL[] archives, String page, boolean mayScript) {
    // Applets of one codebase with other archives find other classes.
    String key = String.valueOf(codebase) + " " + mayScript
        + (archives == null || archives.length == 0 ? "" : " " + java.util.Arrays.toString(archives));
    // Code that reaches scripts reaches its own page's window with its own
    // page's origin: such a loader is never another page's.
    if (mayScript) key += " " + (context == null ? 0 : context.documentId) + " " + page;
    AppletClassLoader l = loaders.get(key);
    if (l == null) {
      l = new AppletClassLoader(context, codebase, archives, page, mayScript);
      loaders.put(key, l);
    } else if (context != null) {
      l.context = context;
    }
    return l;
  }

  /**
   * The loader whose classes carry the rights of a script origin: the
   * applet loader of the origin's directory, without MAYSCRIPT. Null for a
   * text that is no URL.
   */
  public static AppletClassLoader forScriptOrigin(String origin) {
    try {
      URL page = new URL(origin);
      URL codebase = new URL(page, ".");
      return getClassLoader(null, codebase, null, origin, false);
    } catch (java.net.MalformedURLException e) {
      return null;
    }
  }

  /** The directory the loader's classes come from. */
  public URL getCodebase() {
    return codebase;
  }

  /** Whether code of this loader may reach its page's scripts. */
  public boolean mayScript() {
    return mayScript;
  }

  /** The origin of the page whose scripts this loader's classes may call; null without MAYSCRIPT. */
  public String getScriptOrigin() {
    if (!mayScript || origin == null) return null;
    try {
      URL u = new URL(origin);
      return u.getProtocol() + "://" + u.getHost() + (u.getPort() >= 0 ? ":" + u.getPort() : "");
    } catch (java.net.MalformedURLException e) {
      return origin;
    }
  }

  /**
   * The program's classes page code may use: its scripts' objects, the
   * privilege manager, and the trigger that asks for an install (which
   * still needs a signed package and the user's grant to its signer).
   */
  static boolean isPageInterface(String name) {
    return name.equals("corvanis.javascript.JSObject") || name.equals("corvanis.javascript.JSException")
        || name.equals("corvanis.softupdate.Trigger")
        || (name.startsWith("corvanis.security.") && name.indexOf('.', 18) < 0);
  }

  // The program's archive cache and signed-archive records: handles are
  // ids the natives check on every use.
  static native String getTempName();
  static native int openArchive0(String path);
  static native byte[] loadFromArchive0(int archive, String entry);
  static native void closeArchive0(int archive);
  static native int setupZignature();
  static native int destroyZignature(int zig);
  static native boolean loadManifest(int archive, int zig, String archiveName);
  static native int loadSignatures(int archive, int zig, String archiveName);
  static native boolean verifySignature(int zig, Class<?> c, String entry);
  static native Object[] getCertificates(int zig, Class<?> c, String entry);
  static native void setPrincipals(Class<?> c, corvanis.security.Principal[] principals);

  /**
   * Classes of the applet's archives come through the program's archive
   * cache, checked against the archive's signatures: a class whose entry
   * verifies carries its signers' principals. An archive the program's
   * reader does not take is left to the search of the loader's URLs.
   */
  @Override protected Class<?> findClass(String name) throws ClassNotFoundException {
    String entry = name.replace('.', '/') + ".class";
    for (URL a : archives) {
      int[] h = open(a);
      if (h[0] == 0) continue;
      byte[] bytes = loadFromArchive0(h[0], entry);
      if (bytes == null) continue;
      Class<?> c = defineClass(name, bytes, 0, bytes.length,
                               new java.security.CodeSource(a, (java.security.CodeSigner[]) null));
      if (h[1] != 0 && verifySignature(h[1], c, entry)) {
        Object[] certs = getCertificates(h[1], c, entry);
        if (certs != null && certs.length > 0) setPrincipals(c, principals(certs));
      }
      return c;
    }
    return super.findClass(name);
  }

  private synchronized int[] open(URL archive) {
    int[] h = opened.get(archive);
    if (h != null) return h;
    h = java.security.AccessController.doPrivileged((java.security.PrivilegedAction<int[]>) () -> {
      int[] got = new int[2];
      try {
        String path;
        if (archive.getProtocol().equals("file")) {
          path = new java.io.File(archive.toURI()).getPath();
        } else {
          path = getTempName();
          try (java.io.InputStream in = corvanis.net.URLStreamHandlerFactory.platformURL(archive).openStream();
               java.io.OutputStream out = new java.io.FileOutputStream(path)) {
            in.transferTo(out);
          }
        }
        got[0] = openArchive0(path);
      } catch (Exception | Error e) {
        got[0] = 0;
      }
      if (got[0] != 0) {
        int zig = setupZignature();
        String name = archive.toString();
        // A record whose manifest or signatures fail is freed by the natives.
        if (zig != 0 && loadManifest(got[0], zig, name) && loadSignatures(got[0], zig, name) > 0) got[1] = zig;
      }
      return got;
    });
    opened.put(archive, h);
    return h;
  }

  // One certificate principal per signer (named by its SHA-1 fingerprint),
  // then the codebase.
  private corvanis.security.Principal[] principals(Object[] certs) {
    corvanis.security.Principal[] p = new corvanis.security.Principal[certs.length + 1];
    for (int k = 0; k < certs.length; ++k) {
      StringBuilder name = new StringBuilder();
      try {
        for (byte b : java.security.MessageDigest.getInstance("SHA-1").digest((byte[]) certs[k])) {
          if (name.length() > 0) name.append(':');
          name.append(String.format("%02X", b & 0xff));
        }
      } catch (java.security.NoSuchAlgorithmException e) {
        name.append("certificate ").append(k);
      }
      p[k] = new corvanis.security.Principal(corvanis.security.Principal.CERT, name.toString());
    }
    p[certs.length] = new corvanis.security.Principal(corvanis.security.Principal.CODEBASE, String.valueOf(codebase));
    return p;
  }

  @Override protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
    if (isPageInterface(name)) return Class.forName(name, resolve, AppletClassLoader.class.getClassLoader());
    if (name.startsWith("corvanis.")) throw new ClassNotFoundException(name);
    return super.loadClass(name, resolve);
  }
}
