import corvanis.broadwick.ZQTunerConnection;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import java.io.InputStream;

// A tuner's connection: headers and a redirection first, then the data in
// blocks of the size asked, then the end or, with a failure, an error.
public class TunerFeed extends ZQTunerConnection {
  TunerFeed(int ce, String url) {
    super(ce, url);
  }

  public static void feed(int ce, String url, String[] headers, String redirect, byte[] data, int block,
                          String failure) {
    TunerFeed f = new TunerFeed(ce, url);
    for (int k = 0; k + 1 < headers.length; k += 2) f.processMimeHeader(headers[k], headers[k + 1]);
    if (redirect != null) f.processRedirect(redirect);
    f.buf = new byte[block];
    InputStream bytes = new ByteArrayInputStream(data);
    f.in = failure == null ? bytes : failure.equals("hold") ? new Held(bytes, block) : new InputStream() {
      @Override public int read() throws IOException {
        int b = bytes.read();
        if (b < 0) throw new IOException(failure);
        return b;
      }
      @Override public int read(byte[] to, int off, int len) throws IOException {
        int n = bytes.read(to, off, len);
        if (n < 0) throw new IOException(failure);
        return n;
      }
    };
    new Thread(f, "tuner").start();
  }

  private static boolean released;

  public static synchronized void release() {
    released = true;
    TunerFeed.class.notifyAll();
  }

  // Its first block at once, the rest once released.
  static class Held extends InputStream {
    private final InputStream bytes;
    private int first;

    Held(InputStream bytes, int first) {
      this.bytes = bytes;
      this.first = first;
    }

    @Override public int read() throws IOException {
      byte[] one = new byte[1];
      return read(one, 0, 1) < 0 ? -1 : one[0] & 0xff;
    }

    @Override public int read(byte[] to, int off, int len) throws IOException {
      if (first <= 0) {
        synchronized (TunerFeed.class) {
          try {
            while (!released) TunerFeed.class.wait();
          } catch (InterruptedException e) {
            throw new IOException("stopped");
          }
        }
      }
      int n = bytes.read(to, off, first > 0 ? Math.min(len, first) : len);
      if (n > 0) first -= n;
      return n;
    }
  }

  /** A step on a number nobody gave out, and a status that ends a load. */
  public static void stray(int ce, String url, String status) {
    TunerFeed f = new TunerFeed(ce, url);
    f.processStatus(status);
  }
}
