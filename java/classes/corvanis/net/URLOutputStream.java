package corvanis.net;

import java.io.IOException;
import java.io.OutputStream;

/** What Java writes before reading: the request's post data. */
class URLOutputStream extends OutputStream {
  final URLConnection connection;

  URLOutputStream(URLConnection connection) {
    this.connection = connection;
  }

  @Override public void write(byte[] b, int off, int len) throws IOException {
    writeBytes(b, off, len);
  }

  @Override public void close() throws IOException {
    pClose();
  }

  native void open() throws IOException;
  @Override public native void write(int b) throws IOException;
  native void writeBytes(byte[] b, int off, int len) throws IOException;
  native void pClose() throws IOException;
}
