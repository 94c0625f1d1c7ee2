import corvanis.plugin.Plugin;
import java.io.FileWriter;
import java.io.IOException;
import java.security.AccessController;
import java.security.PrivilegedAction;

/**
 * The test plug-in's Java class: it remembers what the host did to it, and
 * in the running program reports it into the file CVTEST_PEER_REPORT names.
 */
public class PluginPeerProbe extends Plugin {
  public static int inits;
  public static int destroys;
  public static PluginPeerProbe last;
  public int handleAtInit;
  public boolean activeAtDestroy;

  public PluginPeerProbe() {}

  @Override public void init() {
    ++inits;
    last = this;
    handleAtInit = getPeer();
    report("init=" + inits + " handle=" + (handleAtInit != 0 ? 1 : 0) + " window=" + (getWindow() != null ? 1 : 0));
  }

  @Override public void destroy() {
    ++destroys;
    activeAtDestroy = isActive();
    report("destroy=" + destroys);
  }

  /** What a page's script calls on the embed: reported, and answered back. */
  public String echo(String text) {
    report("echo=" + text);
    return "<" + text + ">";
  }

  // Page scripts call in with their own (applet) rights on the stack, which
  // may not read the environment: the report is the probe's own doing.
  private static void report(String line) {
    AccessController.doPrivileged((PrivilegedAction<Void>) () -> {
      String path = System.getenv("CVTEST_PEER_REPORT");
      if (path == null) return null;
      try (FileWriter out = new FileWriter(path, true)) {
        out.write(line + "\n");
      } catch (IOException e) {
        // The test sees no line.
      }
      return null;
    });
  }
}
