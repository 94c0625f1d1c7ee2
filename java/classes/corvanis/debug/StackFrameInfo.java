package corvanis.debug;

/** One frame of a thread the debugger holds. */
public abstract class StackFrameInfo {
  final ThreadState state;

  StackFrameInfo(ThreadState state) {
    this.state = state;
  }
}
