package corvanis.applet;

import java.applet.Applet;
import java.applet.AppletContext;
import java.applet.AppletStub;
import java.net.URL;
import java.util.ArrayDeque;
import java.util.HashMap;
import java.util.Map;

/**
 * One applet of a page: its attributes, class loader, instance and window.
 * The applet's own code (init, start, stop, destroy and every thread it
 * starts) runs in its thread group, on a thread of its own: the browser's
 * calls only queue the steps, so an applet waiting for the network never
 * holds up the browser that serves its load, and its loads find their
 * window through the group.
 */
public class EmbeddedAppletFrame implements AppletStub {
  /** The browser's id of the applet record. */
  public int pData;
  final VellumoAppletContext context;
  final Map<String, String> attributes = new HashMap<>();
  URL documentBase, codeBase;
  // The ARCHIVE list, each resolved against the codebase.
  URL[] archives = new URL[0];
  volatile Applet applet;
  volatile java.awt.Frame window;
  volatile boolean active;
  String error;

  private final ArrayDeque<Runnable> steps = new ArrayDeque<>();
  private Thread runner;
  private boolean ended;

  EmbeddedAppletFrame(VellumoAppletContext context, int record, String[] list, boolean reload) {
    this.context = context;
    this.pData = record;
    for (int k = 1; k < list.length; ++k) {
      int eq = list[k].indexOf('=');
      if (eq < 0)
        attributes.put(list[k].toLowerCase(), "");
      else
        attributes.putIfAbsent(list[k].substring(0, eq).toLowerCase(), list[k].substring(eq + 1));
    }
    try {
      documentBase = new URL(list[0]);
      String cb = attributes.get("codebase");
      codeBase = new URL(documentBase, cb == null ? "." : (cb.endsWith("/") ? cb : cb + "/"));
    } catch (java.net.MalformedURLException e) {
      error = e.toString();
    }
    String names = attributes.get("archive");
    if (codeBase == null || names == null) return;
    java.util.List<URL> found = new java.util.ArrayList<>();
    for (String name : names.split(",")) {
      name = name.trim();
      if (name.isEmpty()) continue;
      try {
        found.add(new URL(codeBase, name));
      } catch (java.net.MalformedURLException e) {
        error = e.toString();
      }
    }
    archives = found.toArray(new URL[0]);
  }

  void load() {
    if (codeBase == null) return;
    String code = attributes.get("code");
    if (code == null) return;
    if (code.endsWith(".class")) code = code.substring(0, code.length() - 6);
    code = code.replace('/', '.');
    AppletClassLoader loader = AppletClassLoader.getClassLoader(context, codeBase, archives, documentBase.toString(),
                                                                "true".equals(attributes.get("mayscript")));
    try {
      Class<?> c = loader.loadClass(code);
      applet = (Applet) c.getDeclaredConstructor().newInstance();
      applet.setStub(this);
    } catch (Throwable t) {
      Throwable why = t instanceof java.lang.reflect.InvocationTargetException && t.getCause() != null ? t.getCause() : t;
      error = why.toString();
      // Else the user sees an empty box and no word of what went wrong.
      context.showStatus("Applet " + code + " can't start: " + error);
    }
  }

  /** Queues a step of the applet's life; the steps run in order on the applet's thread. */
  void post(Runnable step) {
    synchronized (steps) {
      if (ended) return;
      steps.add(step);
      if (runner == null) {
        String name = "applet " + attributes.getOrDefault("code", "");
        ThreadGroup group = new AppletThreadGroup(Thread.currentThread().getThreadGroup(), name, this);
        runner = new Thread(group, this::runSteps, name);
        runner.setDaemon(true);
        runner.start();
      }
      steps.notifyAll();
    }
  }

  private void runSteps() {
    for (;;) {
      Runnable step;
      synchronized (steps) {
        while (steps.isEmpty() && !ended) {
          try {
            steps.wait();
          } catch (InterruptedException e) {
            // Only the end of the queue stops the applet's thread.
          }
        }
        if (steps.isEmpty()) {
          runner = null;
          return;
        }
        step = steps.poll();
      }
      try {
        step.run();
      } catch (Throwable t) {
        error = t.toString();
      }
    }
  }

  /**
   * Destroys the applet on its thread, after what was queued; nothing runs
   * for it afterwards. Its window goes at once: the browser destroys the
   * X window it sits in when this call returns.
   */
  void end() {
    synchronized (steps) {
      if (ended) return;
      post(this::destroyApplet);
      ended = true;
      steps.notifyAll();
    }
    java.awt.Frame shown = window;
    if (shown != null) shown.dispose();
  }

  /**
   * Puts the applet into the browser's window (an X id) on the caller's
   * thread, as the browser's drawing expects it there when the call ends;
   * the applet's init then runs on its own thread.
   */
  void setWindow(long handle, int width, int height) {
    Applet applet = this.applet;
    if (applet == null || window != null) return;
    java.awt.Frame made;
    try {
      Class<?> embedded = Class.forName("sun.awt.X11.XEmbeddedFrame");
      made = (java.awt.Frame) embedded.getConstructor(long.class, boolean.class).newInstance(handle, false);
    } catch (Throwable t) {
      error = t.toString();
      return;
    }
    made.setLayout(new java.awt.BorderLayout());
    made.add(applet, java.awt.BorderLayout.CENTER);
    made.setSize(width, height);
    applet.setSize(width, height);
    window = made;
    made.setVisible(true);
    made.validate();
    post(applet::init);
  }

  void startApplet() {
    if (applet == null || active) return;
    active = true;
    if (window == null) applet.init();
    applet.start();
  }

  void stopApplet() {
    if (applet == null || !active) return;
    active = false;
    applet.stop();
  }

  void destroyApplet() {
    stopApplet();
    if (applet != null) applet.destroy();
    if (window != null) window.dispose();
    window = null;
    applet = null;
  }

  /**
   * What the applet paints, as PostScript for its box on a printed page
   * (the origin at the box's lower left, a unit a pixel): a colour image
   * of the applet printed offscreen. Null when there is nothing to print.
   * Runs on the caller's thread, beside the applet's: the print call's data
   * lives only as long as the call.
   */
  byte[] printout() {
    Applet applet = this.applet;
    if (applet == null) return null;
    int w = applet.getWidth(), h = applet.getHeight();
    if (w <= 0 || h <= 0) return null;
    java.awt.image.BufferedImage image = new java.awt.image.BufferedImage(w, h, java.awt.image.BufferedImage.TYPE_INT_RGB);
    java.awt.Graphics2D g = image.createGraphics();
    try {
      java.awt.Color background = applet.getBackground();
      g.setColor(background == null ? java.awt.Color.white : background);
      g.fillRect(0, 0, w, h);
      if (applet.getForeground() != null) g.setColor(applet.getForeground());
      if (applet.getFont() != null) g.setFont(applet.getFont());
      applet.printAll(g);
    } catch (RuntimeException e) {
      // The applet's own fault: what it painted so far is printed.
    } finally {
      g.dispose();
    }
    StringBuilder ps = new StringBuilder(w * h * 6 + h + 256);
    ps.append("gsave\n").append(w).append(' ').append(h).append(" scale\n");
    ps.append("/appletRow ").append(w * 3).append(" string def\n");
    ps.append(w).append(' ').append(h).append(" 8 [").append(w).append(" 0 0 ").append(-h).append(" 0 ").append(h)
        .append("]\n{currentfile appletRow readhexstring pop} false 3 colorimage\n");
    final char[] digits = "0123456789abcdef".toCharArray();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int rgb = image.getRGB(x, y);
        for (int shift = 16; shift >= 0; shift -= 8) {
          int v = (rgb >> shift) & 0xff;
          ps.append(digits[v >> 4]).append(digits[v & 15]);
        }
        if (x % 32 == 31) ps.append('\n');
      }
      ps.append('\n');
    }
    ps.append("grestore\n");
    return ps.toString().getBytes(java.nio.charset.StandardCharsets.US_ASCII);
  }

  @Override public boolean isActive() { return active; }
  @Override public URL getDocumentBase() { return documentBase; }
  @Override public URL getCodeBase() { return codeBase; }
  @Override public String getParameter(String name) { return attributes.get(name.toLowerCase()); }
  @Override public AppletContext getAppletContext() { return appletContext; }

  // What the applet reaches of its page through its stub: the window's
  // status line and documents, and the page's other applets by name.
  private final AppletContext appletContext = new AppletContext() {
    private final Map<String, java.io.InputStream> streams = new HashMap<>();

    @Override public java.applet.AudioClip getAudioClip(URL url) { return Applet.newAudioClip(url); }
    @Override public java.awt.Image getImage(URL url) { return java.awt.Toolkit.getDefaultToolkit().getImage(url); }

    @Override public Applet getApplet(String name) {
      for (EmbeddedAppletFrame f : siblings())
        if (name != null && name.equalsIgnoreCase(f.attributes.get("name"))) return f.applet;
      return null;
    }

    @Override public java.util.Enumeration<Applet> getApplets() {
      java.util.Vector<Applet> all = new java.util.Vector<>();
      for (EmbeddedAppletFrame f : siblings())
        if (f.applet != null) all.add(f.applet);
      return all.elements();
    }

    @Override public void showDocument(URL url) { showDocument(url, "_self"); }
    @Override public void showDocument(URL url, String target) {
      if (url != null) context.showDocument(url.toString(), target == null ? "_self" : target);
    }
    @Override public void showStatus(String status) { context.showStatus(status == null ? "" : status); }

    @Override public synchronized void setStream(String key, java.io.InputStream stream) {
      if (stream == null) streams.remove(key);
      else streams.put(key, stream);
    }
    @Override public synchronized java.io.InputStream getStream(String key) { return streams.get(key); }
    @Override public synchronized java.util.Iterator<String> getStreamKeys() {
      return new java.util.ArrayList<>(streams.keySet()).iterator();
    }
  };

  private EmbeddedAppletFrame[] siblings() {
    synchronized (VellumoAppletContext.class) {
      return context.frames.values().toArray(new EmbeddedAppletFrame[0]);
    }
  }
  @Override public void appletResize(int width, int height) {}
}
