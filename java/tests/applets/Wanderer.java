import java.io.InputStream;
import java.net.URL;

// Page code, loaded from an http codebase, reading an address on a thread
// of its own: what it read, or what stopped it, goes to finished (bound by
// the test).
public class Wanderer {
  static native void finished(String result);

  public static void start(String address) {
    Thread t = new Thread(() -> {
      String result;
      try (InputStream in = new URL(address).openStream()) {
        result = "read " + new String(in.readAllBytes(), "UTF-8");
      } catch (Throwable e) {
        result = e.getClass().getSimpleName();
      }
      finished(result);
    });
    t.setDaemon(true);
    t.start();
  }
}
