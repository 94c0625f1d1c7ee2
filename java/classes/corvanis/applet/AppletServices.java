package corvanis.applet;

import java.lang.reflect.Method;

/** What the natives ask about the Java code calling them. */
public class AppletServices {
  /**
   * The script origin of the first caller whose class came from a page (not
   * from the platform or the program): none (empty) without such a caller,
   * else that loader's origin (null inside when it has none).
   */
  public static String[] callerScriptOrigin() {
    ClassLoader program = AppletServices.class.getClassLoader();
    ClassLoader loader = StackWalker.getInstance(StackWalker.Option.RETAIN_CLASS_REFERENCE)
                             .walk(s -> s.map(f -> f.getDeclaringClass().getClassLoader())
                                            .filter(l -> l != null && l != program
                                                         && l != ClassLoader.getPlatformClassLoader())
                                            .findFirst()
                                            .orElse(null));
    if (loader == null) return new String[0];
    if (loader instanceof AppletClassLoader) return new String[] {((AppletClassLoader) loader).getScriptOrigin()};
    try {
      Method m = loader.getClass().getMethod("getScriptOrigin");
      return new String[] {(String) m.invoke(loader)};
    } catch (ReflectiveOperationException e) {
      return new String[] {null};
    }
  }
}
