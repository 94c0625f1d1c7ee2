import java.io.InputStream;
import java.net.URL;
import java.util.zip.CRC32;

// Reads a document whole on a Java thread of its own, through the
// program's connection or the platform's, with the same buffer and loop;
// reports the bytes, their CRC-32 (when asked) and the nanoseconds taken.
public class NetBench {
  static native void finished(long bytes, long crc, long nanos);

  public static void start(String address, boolean ours, boolean crc) {
    Thread t = new Thread(() -> {
      long bytes = -1, sum = 0, start = System.nanoTime();
      try {
        URL url = new URL(address);
        if (!ours) url = corvanis.net.URLStreamHandlerFactory.platformURL(url);
        java.net.URLConnection c = url.openConnection();
        c.setUseCaches(false);
        CRC32 check = new CRC32();
        byte[] buffer = new byte[64 * 1024];
        long n = 0;
        try (InputStream in = c.getInputStream()) {
          int got;
          while ((got = in.read(buffer, 0, buffer.length)) >= 0) {
            n += got;
            if (crc) check.update(buffer, 0, got);
          }
        }
        bytes = n;
        sum = check.getValue();
      } catch (Throwable e) {
        System.err.println("NetBench: " + e);
      }
      finished(bytes, sum, System.nanoTime() - start);
    });
    t.setDaemon(true);
    t.start();
  }
}
