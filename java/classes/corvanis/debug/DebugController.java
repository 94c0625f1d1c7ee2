package corvanis.debug;

/** The debugger's controller: the hook told about threads, and requests. */
public class DebugController {
  private Object threadHook;

  public native void sendInterrupt();
  public native void setInstructionHook0(Object hook);
  /** Stores the hook; the one stored before (null the first time). */
  public native Object setThreadHook(Object hook);
  public native Object getThreadHook();
}
