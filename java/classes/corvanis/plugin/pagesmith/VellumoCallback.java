package corvanis.plugin.pagesmith;

/** Work a plug-in thread hands to the browser thread: perform runs there. */
public class VellumoCallback {
  int velenv;

  public VellumoCallback(int velenv) {
    this.velenv = velenv;
  }

  /** Posts this to the browser thread, which calls perform. */
  public void enqueue() {
    pEnqueue(velenv);
  }

  /** The work, on the browser thread. */
  public void perform() {}

  native void pEnqueue(int velenv);
}
