package corvanis.applet;

import java.io.FileDescriptor;
import java.security.Permission;
import java.security.cert.Certificate;
import java.util.HashSet;
import java.util.PropertyPermission;
import java.util.Set;

/**
 * The program's applet security manager: code loaded from a page (any
 * class of an AppletClassLoader on the stack) may not touch files, run
 * programs, end the process, load native libraries or reach the program's
 * own classes, read the environment or any but the public system
 * properties, or set one, and connects only to its codebase's host.
 * Everything else, and page code signed by a signer the user trusts, runs
 * with the program's rights.
 */
public class AppletSecurity extends corvanis.lang.SecurityManager {
  // The signers whose code runs with the program's rights (none until the
  // user trusts one).
  private static final Set<Certificate> trustedSigners = new HashSet<>();

  static synchronized void trustSigner(Certificate signer) {
    trustedSigners.add(signer);
  }

  /** True when every signer is a certificate the user trusts. */
  @Override public boolean assessTrust(Object[] signers) {
    if (signers == null || signers.length == 0) return false;
    synchronized (AppletSecurity.class) {
      for (Object s : signers)
        if (!(s instanceof Certificate) || !trustedSigners.contains(s)) return false;
    }
    return true;
  }

  // The newest page code on the stack, as stack inspection has it: a
  // privileged block (doPrivileged) ends the walk at the code that opened
  // it, which counts itself, so that the platform's own privileged work
  // runs for the platform and page code gains nothing by opening one.
  private AppletClassLoader appletLoader() {
    Class<?>[] stack = getClassContext();
    for (int k = 0; k < stack.length; ++k) {
      Class<?> c = stack[k];
      if (c == java.security.AccessController.class) {
        while (k < stack.length && stack[k] == java.security.AccessController.class) ++k;
        AppletClassLoader l = k < stack.length ? loaderOf(stack[k]) : null;
        return l != null && !assessTrust(stack[k].getSigners()) ? l : null;
      }
      AppletClassLoader l = loaderOf(c);
      if (l != null && !assessTrust(c.getSigners())) return l;
    }
    return null;
  }

  // What page code may read of the system properties: the platform and its
  // separators, never the user, their folders, paths or the environment.
  private static final Set<String> publicProperties = Set.of("java.version", "java.vendor", "java.vendor.url",
      "java.class.version", "java.specification.version", "java.specification.vendor", "java.specification.name",
      "java.vm.specification.version", "java.vm.specification.vendor", "java.vm.specification.name",
      "java.vm.version", "java.vm.vendor", "java.vm.name", "os.name", "os.version", "os.arch", "file.separator",
      "path.separator", "line.separator");

  private static AppletClassLoader loaderOf(Class<?> c) {
    ClassLoader l = c.getClassLoader();
    return l instanceof AppletClassLoader ? (AppletClassLoader) l : null;
  }

  private void refuse(String what) {
    if (appletLoader() != null) throw new SecurityException("applets may not " + what);
  }

  @Override public void checkPermission(Permission p) {
    if (p instanceof RuntimePermission) {
      String name = p.getName();
      if (name.equals("setSecurityManager") || name.startsWith("exitVM") || name.startsWith("loadLibrary.")
          || name.equals("createClassLoader") || (name.startsWith("accessClassInPackage.corvanis")
              && !name.equals("accessClassInPackage.corvanis.javascript")
              && !name.equals("accessClassInPackage.corvanis.security")))
        refuse(name);
      else if (name.startsWith("getenv.")) refuse("read the environment");
    } else if (p instanceof PropertyPermission) {
      if (!p.getActions().equals("read")) refuse("set properties");
      else if (!publicProperties.contains(p.getName())) refuse("read the property " + p.getName());
    } else if (p instanceof java.io.FilePermission) {
      refuse("use files");
    } else if (p instanceof java.net.SocketPermission) {
      String name = p.getName();
      int colon = name.lastIndexOf(':');
      checkConnect(colon > 0 ? name.substring(0, colon) : name, -1);
    } else if (p instanceof java.net.URLPermission) {
      // The platform's HTTP client asks this before it connects, in code
      // of its own where a connect's check no longer sees the page's code.
      checkConnect(urlHost(p.getName()), -1);
    } else if (p instanceof java.lang.reflect.ReflectPermission) {
      refuse("reflect on private members");
    }
  }

  @Override public void checkPermission(Permission p, Object context) { checkPermission(p); }
  @Override public void checkExit(int status) { refuse("exit"); }
  @Override public void checkExec(String cmd) { refuse("run programs"); }
  @Override public void checkLink(String lib) { refuse("load native libraries"); }
  @Override public void checkRead(String file) { refuse("read files"); }
  @Override public void checkRead(FileDescriptor fd) { refuse("read files"); }
  @Override public void checkWrite(String file) { refuse("write files"); }
  @Override public void checkWrite(FileDescriptor fd) { refuse("write files"); }
  @Override public void checkDelete(String file) { refuse("delete files"); }

  // The class loaders hand page code only the page interfaces of these
  // packages (AppletClassLoader.isPageInterface).
  @Override public void checkPackageAccess(String pkg) {
    if (pkg.startsWith("corvanis.") && !pkg.equals("corvanis.javascript") && !pkg.equals("corvanis.security")
        && !pkg.equals("corvanis.softupdate"))
      refuse("use the program's classes");
  }

  @Override public void checkConnect(String host, int port) {
    AppletClassLoader l = appletLoader();
    if (l == null) return;
    String home = l.codebase == null ? null : l.codebase.getHost();
    if (home == null || !sameHost(home, host))
      throw new SecurityException("applets may connect only to " + (home == null ? "their codebase" : home));
  }

  @Override public void checkConnect(String host, int port, Object context) { checkConnect(host, port); }

  /**
   * True when the calling code connects only to its codebase's host: its
   * loads must then follow no redirection to another host.
   */
  public boolean confinesCaller() {
    return appletLoader() != null;
  }
  @Override public void checkListen(int port) { refuse("accept connections"); }
  @Override public void checkAccept(String host, int port) { refuse("accept connections"); }

  // The host a URL permission's name ("scheme://host:port/path") reaches;
  // null when it names none.
  private static String urlHost(String url) {
    int start = url.indexOf("://");
    if (start < 0) return null;
    start += 3;
    int end = start;
    while (end < url.length() && "/?#".indexOf(url.charAt(end)) < 0) ++end;
    String authority = url.substring(start, end);
    authority = authority.substring(authority.lastIndexOf('@') + 1);
    if (authority.startsWith("[")) {
      int close = authority.indexOf(']');
      return close < 0 ? authority : authority.substring(0, close + 1);
    }
    int colon = authority.indexOf(':');
    return colon < 0 ? authority : authority.substring(0, colon);
  }

  // By name only: resolving here would ask this manager again.
  private static boolean sameHost(String a, String b) {
    return a.equalsIgnoreCase(b);
  }
}
