package corvanis.lang;

/**
 * The stack questions of a security manager, answered by the program's
 * natives: a class from a class loader counts as trusted when it is signed
 * and the installed manager (the applet security manager) accepts its
 * signers; only untrusted loaded classes count for the class-loader
 * questions. Trusted code may set a frame's scope permission.
 */
public abstract class SecurityManager extends java.lang.SecurityManager {
  protected boolean initialized = true;

  /** The classes of the calling thread's frames, innermost first. */
  protected native Class<?>[] classContext();

  protected native ClassLoader currentClassLoader0();

  protected native int classDepth0(String name);

  protected native int classLoaderDepth0();

  protected native Class<?> currentLoadedClass0();

  protected native boolean checkClassLoader0(int depth);

  protected native void setScopePermissionInternal(int value, int depth);

  /** Whether code signed by these signers is trusted; none by default. */
  public boolean assessTrust(Object[] signers) {
    return false;
  }
}
