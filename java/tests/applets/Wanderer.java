import java.io.InputStream;
import java.net.URL;

// Page code, loaded from an http codebase, reading an address on a thread
// of its own: what it read, or what stopped it, goes to finished (bound by
// the test).
public class Wanderer {
  static native void finished(String result);

  // Through a URL, or with "client " before the address through the
  // platform's HTTP client.
  public static void start(String address) {
    Thread t = new Thread(() -> {
      String result;
      try {
        if (address.startsWith("client ")) result = "read " + client(address.substring(7));
        else result = "read " + url(address);
      } catch (Throwable e) {
        result = e.getClass().getSimpleName();
      }
      finished(result);
    });
    t.setDaemon(true);
    t.start();
  }

  static String url(String address) throws Exception {
    try (InputStream in = new URL(address).openStream()) {
      return new String(in.readAllBytes(), "UTF-8");
    }
  }

  static String client(String address) throws Exception {
    java.net.http.HttpClient c = java.net.http.HttpClient.newHttpClient();
    return c.send(java.net.http.HttpRequest.newBuilder(java.net.URI.create(address)).build(),
                  java.net.http.HttpResponse.BodyHandlers.ofString())
        .body();
  }
}
