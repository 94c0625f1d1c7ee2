package corvanis.applet;

import java.applet.Applet;
import java.applet.AppletContext;
import java.applet.AppletStub;
import java.net.URL;
import java.util.HashMap;
import java.util.Map;

/** One applet of a page: its attributes, class loader, instance and window. */
public class EmbeddedAppletFrame implements AppletStub {
  /** The browser's id of the applet record. */
  public int pData;
  final VellumoAppletContext context;
  final Map<String, String> attributes = new HashMap<>();
  URL documentBase, codeBase;
  Applet applet;
  java.awt.Frame window;
  boolean active;
  String error;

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
  }

  void load() {
    if (codeBase == null) return;
    String code = attributes.get("code");
    if (code == null) return;
    if (code.endsWith(".class")) code = code.substring(0, code.length() - 6);
    code = code.replace('/', '.');
    AppletClassLoader loader = AppletClassLoader.getClassLoader(context, codeBase, null, documentBase.toString(),
                                                                "true".equals(attributes.get("mayscript")));
    try {
      Class<?> c = loader.loadClass(code);
      applet = (Applet) c.getDeclaredConstructor().newInstance();
      applet.setStub(this);
    } catch (Throwable t) {
      error = t.toString();
    }
  }

  synchronized void setWindow(long handle, int width, int height) {
    if (applet == null || window != null) return;
    try {
      Class<?> embedded = Class.forName("sun.awt.X11.XEmbeddedFrame");
      window = (java.awt.Frame) embedded.getConstructor(long.class, boolean.class).newInstance(handle, false);
    } catch (Throwable t) {
      error = t.toString();
      return;
    }
    window.setLayout(new java.awt.BorderLayout());
    window.add(applet, java.awt.BorderLayout.CENTER);
    window.setSize(width, height);
    applet.setSize(width, height);
    applet.init();
    window.setVisible(true);
    window.validate();
  }

  synchronized void startApplet() {
    if (applet == null || active) return;
    active = true;
    if (window == null) applet.init();
    applet.start();
  }

  synchronized void stopApplet() {
    if (applet == null || !active) return;
    active = false;
    applet.stop();
  }

  synchronized void destroyApplet() {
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
   */
  synchronized byte[] printout() {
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
  @Override public AppletContext getAppletContext() { return null; }
  @Override public void appletResize(int width, int height) {}
}
