package corvanis.net;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.SocketAddress;
import java.net.SocketException;
import java.net.SocketOptions;
import java.util.Vector;

/** A socket whose connection runs through the program's SSL library. */
public class SSLSocketImpl extends java.net.SocketImpl {
  int timeout;
  boolean requireClientAuth;
  boolean useClientMode = true;
  boolean clientModeInitialized;
  boolean trustedForClientAuth;
  Vector<Runnable> handshakeListeners = new Vector<>();
  Thread callbackNotifier;
  SSLSocket socket;

  public SSLSocketImpl() {
    fd = new java.io.FileDescriptor();
  }

  boolean allowClientAuth() {
    return trustedForClientAuth;
  }

  boolean getUseClientMode() {
    return useClientMode;
  }

  public void setUseClientMode(boolean client) {
    useClientMode = client;
    clientModeInitialized = true;
  }

  public void addHandshakeCompletedListener(Runnable listener) {
    handshakeListeners.add(listener);
  }

  void callHandshakeCompletedListeners() {
    for (Runnable r : new Vector<>(handshakeListeners)) r.run();
  }

  @Override protected void create(boolean stream) throws IOException {
    if (!stream) throw new SocketException("SSL sockets are stream sockets");
    socketCreate();
  }

  @Override protected void connect(String host, int port) throws IOException {
    connect(InetAddress.getByName(host), port);
  }

  @Override protected void connect(InetAddress address, int port) throws IOException {
    this.address = address;
    this.port = port;
    socketConnect(address, port);
  }

  @Override protected void connect(SocketAddress to, int timeout) throws IOException {
    InetSocketAddress a = (InetSocketAddress) to;
    if (timeout > 0) this.timeout = timeout;
    connect(a.getAddress() != null ? a.getAddress() : InetAddress.getByName(a.getHostString()), a.getPort());
  }

  @Override protected void bind(InetAddress host, int port) throws IOException {
    socketBind(host, port);
    this.localport = port;
  }

  @Override protected void listen(int backlog) throws IOException {
    socketListen(backlog);
  }

  @Override protected void accept(java.net.SocketImpl s) throws IOException {
    socketAccept((SSLSocketImpl) s);
  }

  @Override protected InputStream getInputStream() throws IOException {
    return new SSLInputStream(this);
  }

  @Override protected OutputStream getOutputStream() throws IOException {
    return new SSLOutputStream(this);
  }

  @Override protected int available() throws IOException {
    return socketAvailable();
  }

  @Override protected void close() throws IOException {
    socketClose();
  }

  @Override protected void sendUrgentData(int data) throws IOException {
    throw new SocketException("urgent data not supported on SSL sockets");
  }

  @Override public void setOption(int id, Object value) throws SocketException {
    switch (id) {
      case SocketOptions.SO_TIMEOUT: timeout = (Integer) value; return;
      case SocketOptions.TCP_NODELAY: socketSetOptionIntVal(id, (Boolean) value, 0); return;
      case SocketOptions.SO_LINGER:
        if (value instanceof Boolean) socketSetOptionIntVal(id, false, 0);
        else socketSetOptionIntVal(id, true, (Integer) value);
        return;
      default: throw new SocketException("SSL socket set option error");
    }
  }

  @Override public Object getOption(int id) throws SocketException {
    switch (id) {
      case SocketOptions.SO_TIMEOUT: return timeout;
      case SocketOptions.TCP_NODELAY: return socketGetOption(id) != -1;
      case SocketOptions.SO_LINGER: {
        int s = socketGetOption(id);
        return s == -1 ? (Object) Boolean.FALSE : (Object) s;
      }
      default: return socketGetOption(id);
    }
  }

  public SSLSecurityStatus status() {
    return getStatus();
  }

  native void socketCreate() throws IOException;
  native void socketConnect(InetAddress address, int port) throws IOException;
  native void socketBind(InetAddress address, int port) throws IOException;
  native void socketListen(int backlog) throws IOException;
  native void socketAccept(SSLSocketImpl s) throws IOException;
  native int socketAvailable() throws IOException;
  native void socketClose() throws IOException;
  native void socketSetNeedClientAuth(boolean need) throws SocketException;
  native void socketSetOptionIntVal(int option, boolean on, int value) throws SocketException;
  native int socketGetOption(int option) throws SocketException;
  native SSLSecurityStatus getStatus();
  native void resetHandshake() throws SocketException;
  native void forceHandshake() throws SocketException;
  native void redoHandshake() throws SocketException;
}
