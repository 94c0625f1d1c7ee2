import corvanis.plugin.pagesmith.VellumoCallback;
import java.util.ArrayList;
import java.util.List;

// A plug-in thread's work handed to the browser thread: each perform notes
// its number and the thread it ran on.
public class PluginProbe extends VellumoCallback {
  public static final List<String> performed = new ArrayList<>();
  private final int number;

  PluginProbe(int number) {
    super(0);
    this.number = number;
  }

  @Override public void perform() {
    synchronized (performed) {
      performed.add(number + " " + Thread.currentThread().getName());
    }
  }

  /** Enqueues two callbacks from a thread of its own; the thread's name. */
  public static String enqueueTwo() throws InterruptedException {
    Thread plugin = new Thread(() -> {
      new PluginProbe(1).enqueue();
      new PluginProbe(2).enqueue();
    }, "plug-in thread");
    plugin.start();
    plugin.join();
    return plugin.getName();
  }

  public static synchronized String performedText() {
    synchronized (performed) {
      return String.join(", ", performed);
    }
  }
}
