package corvanis.net;

import java.io.IOException;
import java.io.InputStream;

/** What a connection's load delivers, read as it arrives. */
class URLInputStream extends InputStream {
  final URLConnection connection;
  private final byte[] one = new byte[1];

  URLInputStream(URLConnection connection) {
    this.connection = connection;
  }

  @Override public int read() throws IOException {
    int n;
    do n = read0(one, 0, 1);
    while (n == 0);
    return n < 0 ? -1 : one[0] & 0xff;
  }

  @Override public int read(byte[] b, int off, int len) throws IOException {
    if (len == 0 && b != null && off >= 0 && off <= b.length) return 0;
    return read0(b, off, len);
  }

  @Override public void close() throws IOException {
    connection.close();
  }

  native void open() throws IOException;
  native int read0(byte[] b, int off, int len) throws IOException;
  @Override public native long skip(long n) throws IOException;
  @Override public native int available() throws IOException;
}
