package corvanis.net;

import java.io.IOException;
import java.net.InetSocketAddress;

/** A client socket over the program's SSL library. */
public class SSLSocket extends java.net.Socket {
  public SSLSocket(SSLSocketImpl impl) throws IOException {
    super(impl);
    impl.socket = this;
  }

  public SSLSocket(String host, int port) throws IOException {
    this(new SSLSocketImpl());
    connect(new InetSocketAddress(host, port));
  }
}
