// A Java caller for the script glue's stack look-up: the native is bound by
// the test and asks for the principals of its caller's class.
public class CallerProbe {
  static native Object principalsOfCaller(int depth);

  public static Object call(int depth) {
    return principalsOfCaller(depth);
  }
}
