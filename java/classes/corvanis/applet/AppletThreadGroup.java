package corvanis.applet;

/** The threads of one applet: the native side finds the applet's window through it. */
public class AppletThreadGroup extends ThreadGroup {
  public final EmbeddedAppletFrame frame;

  public AppletThreadGroup(ThreadGroup parent, String name, EmbeddedAppletFrame frame) {
    super(parent, name);
    this.frame = frame;
  }
}
