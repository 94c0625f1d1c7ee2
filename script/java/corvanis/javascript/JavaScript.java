package corvanis.javascript;

import java.lang.reflect.Constructor;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;

/**
 * Defined anew in the class loader of each script origin: every call a page
 * script makes into Java runs through call, so that the Java stack shows a
 * class of the script's origin and the security manager grants only the
 * origin's rights. It names no program class, since origin loaders refuse
 * them.
 */
final class JavaScript {
  private JavaScript() {}

  static void callJava(int x) {
    System.err.println(x);
  }

  static Object call(Class<?> owner, String name, String descriptor, Object target, Object[] args)
      throws Throwable {
    try {
      if (name.equals("<init>")) {
        for (Constructor<?> k : owner.getDeclaredConstructors())
          if (descriptor(k.getParameterTypes(), void.class).equals(descriptor))
            return k.newInstance(args);
      } else {
        for (Method m : owner.getDeclaredMethods())
          if (m.getName().equals(name)
              && descriptor(m.getParameterTypes(), m.getReturnType()).equals(descriptor))
            return m.invoke(target, args);
      }
    } catch (InvocationTargetException e) {
      throw e.getCause();
    }
    throw new NoSuchMethodError(name + descriptor);
  }

  private static String descriptor(Class<?>[] parameters, Class<?> result) {
    StringBuilder b = new StringBuilder("(");
    for (Class<?> p : parameters) b.append(p.descriptorString());
    return b.append(')').append(result.descriptorString()).toString();
  }

  static Class<?> load(String name) {
    try {
      return Class.forName(name.replace('/', '.'), true, JavaScript.class.getClassLoader());
    } catch (ClassNotFoundException | LinkageError e) {
      return null;
    }
  }
}
