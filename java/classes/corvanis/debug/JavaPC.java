package corvanis.debug;

import java.lang.reflect.Method;

/** A method and an offset in its code. */
public class JavaPC extends PC {
  final Method method;
  final int pc;

  public JavaPC(Method method, int pc) {
    this.method = method;
    this.pc = pc;
  }

  public Method getMethod() {
    return method;
  }

  public int getOffset() {
    return pc;
  }

  public native JavaSourceLocation getSourceLocation();
}
