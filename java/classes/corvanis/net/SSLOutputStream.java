package corvanis.net;

import java.io.IOException;
import java.io.OutputStream;

/** What an SSL socket writes. */
class SSLOutputStream extends OutputStream {
  final SSLSocketImpl impl;

  SSLOutputStream(SSLSocketImpl impl) {
    this.impl = impl;
  }

  @Override public void write(int b) throws IOException {
    socketWrite(new byte[] {(byte) b}, 0, 1);
  }

  @Override public void write(byte[] b, int off, int len) throws IOException {
    socketWrite(b, off, len);
  }

  native void socketWrite(byte[] b, int off, int len) throws IOException;
}
