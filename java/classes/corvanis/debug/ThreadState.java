package corvanis.debug;

import java.util.Map;
import java.util.WeakHashMap;

/**
 * A thread a debugger holds stopped: valid while it is stopped, the frame
 * (counted from the thread's innermost) it stopped in, and the state it
 * replaced. The program makes none itself.
 */
public class ThreadState {
  /** Each thread's current state while a debugger holds it. */
  static final Map<Thread, ThreadState> current = new WeakHashMap<>();

  Thread thread;
  int valid;
  int resumed;
  int frame;
  boolean suspended;
  ThreadState previous;

  static synchronized ThreadState currentOf(Thread t) {
    return current.get(t);
  }

  public static native ThreadState getThreadState(Thread t);
  public native int countStackFrames();
  public native StackFrameInfo getCurrentFrame();
  public native void resume0();
}
