package corvanis.debug;

/** A frame that runs a Java method (counted from the thread's innermost). */
public class JavaStackFrameInfo extends StackFrameInfo {
  final int frame;

  public JavaStackFrameInfo(ThreadState state, int frame) {
    super(state);
    this.frame = frame;
  }

  public native StackFrameInfo getCaller0();
  public native PC getPC();
}
