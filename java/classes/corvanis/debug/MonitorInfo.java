package corvanis.debug;

/** A monitor as the debugger describes it. */
public class MonitorInfo {
  public native Thread getOwner();
  public native int getEntryCount();
  public native Thread[] getMonitorWaiters();
  public native Thread[] getConditionWaiters();
}
