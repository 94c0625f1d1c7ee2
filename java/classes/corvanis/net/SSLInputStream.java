package corvanis.net;

import java.io.IOException;
import java.io.InputStream;

/** What an SSL socket reads. */
class SSLInputStream extends InputStream {
  final SSLSocketImpl impl;
  boolean eof;
  byte[] temp = new byte[1];

  SSLInputStream(SSLSocketImpl impl) {
    this.impl = impl;
  }

  @Override public int read() throws IOException {
    if (eof) return -1;
    int n = socketRead(temp, 0, 1);
    if (n <= 0) {
      eof = true;
      return -1;
    }
    return temp[0] & 0xff;
  }

  @Override public int read(byte[] b, int off, int len) throws IOException {
    if (eof) return -1;
    if (len == 0) return 0;
    int n = socketRead(b, off, len);
    if (n < 0) eof = true;
    return n;
  }

  @Override public int available() throws IOException {
    return impl.socketAvailable();
  }

  native int socketRead(byte[] b, int off, int len) throws IOException;
}
