package corvanis.net;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.ProtocolException;
import java.net.URL;

/**
 * A connection that is one load of the browser's network library: what
 * Java writes first becomes the request's post data, what it reads comes
 * from the load as it arrives.
 */
public class URLConnection extends java.net.URLConnection {
  /** The native record's number; 0 before pCreate and once released. */
  int pConn;
  /** Extra request-header lines, each ending in CR LF. */
  String requestHeaders;
  /** A byte range to ask for ("bytes=0-99"), or null. */
  String byteRange;
  /** A content type to impose on the document, or null. */
  String imposedType;
  /** Set for page code kept to its own host: the load follows redirections only on the same host. */
  boolean sameHostOnly;
  /**
   * The managed cache this connection works on: its database's file name,
   * the directory of its files, its display name and its size limit in
   * bytes (below 0 none).
   */
  String cacheFile, cacheDirectory, cacheName;
  int cacheSize = -1;

  private URLInputStream input;
  private URLOutputStream output;

  public URLConnection(URL u) {
    super(u);
    pCreate(u.toExternalForm(), null, 0);
  }

  /** The connection, reaching the network through the given address instead. */
  public URLConnection(URL u, String connectAddress) {
    super(u);
    pCreate(u.toExternalForm(), connectAddress, 0);
  }

  // The platform's rule for page code: the security manager decides where
  // it may connect, whoever carries the bytes.
  private void checkConnect() {
    SecurityManager sm = System.getSecurityManager();
    if (sm == null) return;
    String host = url.getHost();
    if (host != null && !host.isEmpty()) sm.checkConnect(host, url.getPort() >= 0 ? url.getPort() : url.getDefaultPort());
    if (sm instanceof corvanis.applet.AppletSecurity && ((corvanis.applet.AppletSecurity) sm).confinesCaller())
      sameHostOnly = true;
  }

  @Override public synchronized void connect() throws IOException {
    getInputStream();
  }

  @Override public synchronized InputStream getInputStream() throws IOException {
    if (!doInput) throw new ProtocolException("input is switched off on this connection");
    if (input == null) {
      checkConnect();
      // What was written is the request's post data.
      if (output != null) output.close();
      URLInputStream in = new URLInputStream(this);
      in.open();
      input = in;
      connected = true;
    }
    return input;
  }

  @Override public synchronized OutputStream getOutputStream() throws IOException {
    if (!doOutput) throw new ProtocolException("output is switched off on this connection");
    if (input != null) throw new ProtocolException("cannot write after the response was read");
    if (output == null) {
      checkConnect();
      output = new URLOutputStream(this);
    }
    output.open();
    return output;
  }

  @Override public void setRequestProperty(String key, String value) {
    super.setRequestProperty(key, value);
    addHeader(key, value);
  }

  @Override public void addRequestProperty(String key, String value) {
    super.addRequestProperty(key, value);
    addHeader(key, value);
  }

  private synchronized void addHeader(String key, String value) {
    if (key.equalsIgnoreCase("Range")) {
      byteRange = value;
      return;
    }
    String line = key + ": " + (value == null ? "" : value) + "\r\n";
    if (line.indexOf('\n') != line.length() - 1 || line.indexOf('\r') != line.length() - 2)
      throw new IllegalArgumentException("a request header may not hold a line break");
    requestHeaders = requestHeaders == null ? line : requestHeaders + line;
  }

  /** Sets the content type the document is given, whatever the server says. */
  public void setContentType(String type) {
    imposedType = type;
  }

  // Header questions open the input first, as the platform's connections do.
  private void opened() {
    try {
      getInputStream();
    } catch (IOException e) {
      // answered as not streaming
    }
  }

  @Override public int getContentLength() {
    long n = getContentLengthLong();
    return n > Integer.MAX_VALUE ? -1 : (int) n;
  }

  @Override public long getContentLengthLong() {
    opened();
    return getContentLength0();
  }

  @Override public String getContentType() {
    opened();
    return getContentType0();
  }

  @Override public String getHeaderField(String name) {
    if (name == null) return null;
    opened();
    return getHeaderField0(name);
  }

  @Override public String getHeaderFieldKey(int n) {
    opened();
    return getHeaderFieldKey0(n);
  }

  @Override public String getHeaderField(int n) {
    String key = getHeaderFieldKey(n);
    return key == null ? null : getHeaderField0(key);
  }

  /**
   * Names the managed cache the cache calls below work on; once it is set,
   * the document this connection reads is checked with the server and
   * stored into that cache as it arrives (nothing is loaded while no such
   * cache is registered).
   */
  public void setManagedCache(String file, String directory, String name, int size) {
    cacheFile = file;
    cacheDirectory = directory;
    cacheName = name;
    cacheSize = size;
  }

  /** Opens the managed cache, creating and registering it when it is new. */
  public native boolean nOpenCache();
  /** Enters a file already in the cache's directory as the cached copy of the address. */
  public native boolean nPut(String address, String localFile, String contentType, long lastModified,
                             int contentLength, long date);
  /** Writes the cache's size limit into its database. */
  public native void nUpdateCache();
  /** The local file of the address in the managed caches, or null. */
  public native String nIsURLInCache(String address);
  public native boolean nRemove(String address);
  /** Deletes every file of the cache; its entries stay. */
  public native void nClear();
  /** Empties, closes and unregisters the cache and deletes its database. */
  public native void nDelete();
  public native void nCloseCache();
  /** Operation 1 the first managed cache, 2 the next, 3 the last; none: the holder's total is -1. */
  public static native void nEnumManagedCaches(ManagedCacheInfo holder, int operation);

  native void pCreate(String address, String connectAddress, int flags);
  @Override protected native void finalize();
  native long getContentLength0();
  native String getContentType0();
  native String getHeaderField0(String name);
  native String getHeaderFieldKey0(int index);
  public native void close() throws IOException;
}
