import corvanis.debug.JavaPC;
import corvanis.debug.JavaSourceLocation;
import corvanis.debug.JavaStackFrameInfo;
import corvanis.debug.ThreadState;

// Frames for the debugging natives to walk: the lines below are checked.
public class DebugProbe {
  public static int count(ThreadState s, int levels) {
    return levels == 0 ? s.countStackFrames() : count(s, levels - 1);
  }

  public static JavaSourceLocation here(ThreadState s) {
    JavaStackFrameInfo f = (JavaStackFrameInfo) s.getCurrentFrame();
    return ((JavaPC) f.getPC()).getSourceLocation();
  }

  public static JavaSourceLocation caller(ThreadState s) {
    return callersFrame(s);
  }

  static JavaSourceLocation callersFrame(ThreadState s) {
    JavaStackFrameInfo f = (JavaStackFrameInfo) ((JavaStackFrameInfo) s.getCurrentFrame()).getCaller0();
    return ((JavaPC) f.getPC()).getSourceLocation();
  }

  public static Object beyond(ThreadState s) {
    return ((JavaStackFrameInfo) s.getCurrentFrame()).getCaller0();
  }
}
