import java.awt.Color;
import java.awt.Graphics;
import java.io.InputStream;
import java.net.URL;

/**
 * Reads a page its server guards with a password, on a thread it starts
 * itself, and shows how that went: grey while it waits, green with the
 * page, blue when the read failed.
 */
public class PasswordProbe extends java.applet.Applet {
  private volatile Color shown = Color.GRAY;

  @Override public void start() {
    new Thread(() -> {
      try (InputStream in = new URL(getCodeBase(), "secret/page.txt").openStream()) {
        shown = new String(in.readAllBytes(), "US-ASCII").startsWith("the guarded page") ? Color.GREEN : Color.BLUE;
      } catch (Exception e) {
        shown = Color.BLUE;
      }
      repaint();
    }, "probe reader").start();
  }

  @Override public void update(Graphics g) { paint(g); }

  @Override public void paint(Graphics g) {
    g.setColor(shown);
    g.fillRect(0, 0, getWidth(), getHeight());
  }
}
