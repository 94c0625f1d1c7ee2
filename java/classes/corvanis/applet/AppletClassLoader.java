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

  AppletClassLoader(VellumoAppletContext context, URL codebase, URL[] archives, String origin, boolean mayScript) {
    super(join(codebase, archives), ClassLoader.getPlatformClassLoader());
    this.context = context;
    this.codebase = codebase;
    this.origin = origin;
    this.mayScript = mayScript;
  }

  private static URL[] join(URL codebase, URL[] archives) {
    int n = archives == null ? 0 : archives.length;
    URL[] all = new URL[n + 1];
    all[0] = codebase;
    for (int k = 0; k < n; ++k) all[k + 1] = archives[k];
    return all;
  }

  public static synchronized AppletClassLoader getClassLoader(VellumoAppletContext context, URL codebase,
                                                              URL[] archives, String page, boolean mayScript) {
    String key = String.valueOf(codebase) + " " + mayScript;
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

  /** The program's classes page code may use: its scripts' objects and the privilege manager. */
  static boolean isPageInterface(String name) {
    return name.equals("corvanis.javascript.JSObject") || name.equals("corvanis.javascript.JSException")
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

  @Override protected Class<?> loadClass(String name, boolean resolve) throws ClassNotFoundException {
    if (isPageInterface(name)) return Class.forName(name, resolve, AppletClassLoader.class.getClassLoader());
    if (name.startsWith("corvanis.")) throw new ClassNotFoundException(name);
    return super.loadClass(name, resolve);
  }
}
