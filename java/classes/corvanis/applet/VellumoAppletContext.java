package corvanis.applet;

import java.applet.Applet;
import java.util.HashMap;
import java.util.Map;

/**
 * The program's applet context: one per page (document id), holding the
 * applets of that page by the browser's record id. Every entry point is
 * static and called from the browser through the native interface; the
 * natives post their work to the browser thread.
 */
public class VellumoAppletContext {
  public static int trimThreshold;
  public static boolean noisyTrimming;

  private static final Map<Integer, VellumoAppletContext> contexts = new HashMap<>();
  private static boolean started;

  /** The window context (an id) the page's applets show documents in. */
  public int frameMWContext;
  public final int documentId;
  final Map<Integer, EmbeddedAppletFrame> frames = new HashMap<>();

  VellumoAppletContext(int window, int documentId) {
    this.frameMWContext = window;
    this.documentId = documentId;
  }

  public static synchronized void init() {
    corvanis.net.URLStreamHandlerFactory.install();
    if (!(System.getSecurityManager() instanceof AppletSecurity)) System.setSecurityManager(new AppletSecurity());
    started = true;
  }

  public static synchronized boolean shutdown() {
    for (VellumoAppletContext c : contexts.values()) c.destroyAll();
    contexts.clear();
    started = false;
    return true;
  }

  public static synchronized boolean isStarted() {
    return started;
  }

  public static synchronized VellumoAppletContext ensureAppletContext(int window, int documentId, String page) {
    VellumoAppletContext c = contexts.get(documentId);
    if (c == null) {
      c = new VellumoAppletContext(window, documentId);
      contexts.put(documentId, c);
    }
    c.frameMWContext = window;
    return c;
  }

  static synchronized EmbeddedAppletFrame frame(int documentId, int record) {
    VellumoAppletContext c = contexts.get(documentId);
    return c == null ? null : c.frames.get(record);
  }

  public static void initApplet(int top, int window, int documentId, int record, String[] attributes,
                                boolean reload) {
    VellumoAppletContext c = ensureAppletContext(top, documentId, attributes.length > 0 ? attributes[0] : null);
    EmbeddedAppletFrame f = new EmbeddedAppletFrame(c, record, attributes, reload);
    synchronized (VellumoAppletContext.class) {
      c.frames.put(record, f);
    }
    // Its classes and instance are made here, so that the page's scripts
    // find the applet once its record is initialised.
    f.load();
  }

  public static void startApplet(int documentId, int record, int window) {
    EmbeddedAppletFrame f = frame(documentId, record);
    if (f != null) f.post(f::startApplet);
  }

  public static void stopApplet(int documentId, int record, int window) {
    EmbeddedAppletFrame f = frame(documentId, record);
    if (f != null) f.post(f::stopApplet);
  }

  /** The applet prints itself into the page's box, through the print call's file. */
  public static void printApplet(int documentId, int record, int printData) {
    EmbeddedAppletFrame f = frame(documentId, record);
    byte[] printout = f == null ? null : f.printout();
    if (printout != null) writePrintData(printData, printout);
  }

  public static void destroyApplet(int documentId, int record) {
    EmbeddedAppletFrame f;
    synchronized (VellumoAppletContext.class) {
      VellumoAppletContext c = contexts.get(documentId);
      f = c == null ? null : c.frames.remove(record);
    }
    if (f != null) f.end();
  }

  /** The window the browser made for the applet: its X id, position and size. */
  public static void setAppletWindow(int documentId, int record, long window, int width, int height) {
    EmbeddedAppletFrame f = frame(documentId, record);
    if (f != null) f.setWindow(window, width, height);
  }

  /** The applet's answer to a script, for tests and the bridge: its public method by name. */
  public static Applet appletOf(int documentId, int record) {
    EmbeddedAppletFrame f = frame(documentId, record);
    return f == null ? null : f.applet;
  }

  public static void iconifyApplets(int documentId) {}
  public static void uniconifyApplets(int documentId) {}

  public static void destroyApplets(int documentId) {
    VellumoAppletContext c;
    synchronized (VellumoAppletContext.class) {
      c = contexts.remove(documentId);
    }
    if (c != null) c.destroyAll();
  }

  void destroyAll() {
    for (EmbeddedAppletFrame f : frames.values().toArray(new EmbeddedAppletFrame[0])) f.end();
    frames.clear();
  }

  public static void showConsole() {
    Console.show();
  }

  public static void hideConsole() {
    Console.hide();
  }

  public void showDocument(String address, String target) { pShowDocument(address, null, target); }
  public void showStatus(String text) { pShowStatus(text); }

  native void pShowDocument(String address, String connection, String target);
  native void pShowStatus(String text);
  native void pKaffaOnLoad(int value);
  static native void setConsoleState0(int state);
  static native boolean writePrintData(int printData, byte[] bytes);
}
