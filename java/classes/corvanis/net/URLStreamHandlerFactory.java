package corvanis.net;

import java.io.IOException;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLStreamHandler;

/**
 * Hands Java code the program's connections for every scheme the network
 * library loads, so that applets reach the network with the browser's
 * cookies, proxies, caches and authentication. file:, jar: and jrt: stay
 * with the platform: they never touch the network, and the program's own
 * class archive is read through them on threads that may not wait for the
 * browser.
 */
public class URLStreamHandlerFactory implements java.net.URLStreamHandlerFactory {
  // Made before the factory is installed, so they keep the platform's
  // handlers: new URL(prototype, text) takes the prototype's handler.
  private static final URL[] platform = prototypes();
  private static boolean installed;
  // The thread that runs the browser's calls into Java: a wait there for
  // the browser's network library would never end.
  private static volatile Thread handOff;

  private static URL[] prototypes() {
    try {
      return new URL[] {new URL("http://localhost/"), new URL("https://localhost/"), new URL("ftp://localhost/")};
    } catch (MalformedURLException e) {
      return new URL[0];
    }
  }

  public URLStreamHandlerFactory() {
    pInit();
  }

  /** Installs the factory once per machine; called on the browser's hand-off thread. */
  public static synchronized void install() {
    handOff = Thread.currentThread();
    if (installed) return;
    installed = true;
    URL.setURLStreamHandlerFactory(new URLStreamHandlerFactory());
  }

  /**
   * The same address with the platform's handler, for the program's own
   * fetches on threads that may not wait for the browser (the applet class
   * loader runs on the browser's hand-off). Addresses of other schemes come
   * back unchanged.
   */
  public static URL platformURL(URL u) {
    if (u == null) return null;
    for (URL p : platform)
      if (p.getProtocol().equals(u.getProtocol())) {
        try {
          return new URL(p, u.toExternalForm());
        } catch (MalformedURLException e) {
          return u;
        }
      }
    return u;
  }

  @Override public URLStreamHandler createURLStreamHandler(String protocol) {
    if (protocol.equals("file") || protocol.equals("jar") || protocol.equals("jrt")) return null;
    return pSupportsProtocol(protocol) ? new Handler() : null;
  }

  static class Handler extends URLStreamHandler {
    // The program's own fetches on the hand-off thread (classes and
    // archives its class loaders read there) keep the platform's
    // connections.
    @Override protected java.net.URLConnection openConnection(URL u) throws IOException {
      if (Thread.currentThread() == handOff) {
        URL platformAddress = platformURL(u);
        if (platformAddress != u) return platformAddress.openConnection();
      }
      return new URLConnection(u);
    }
  }

  native void pInit();
  native boolean pSupportsProtocol(String protocol);
}
