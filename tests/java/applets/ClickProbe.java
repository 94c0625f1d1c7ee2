import java.applet.Applet;
import java.awt.Color;
import java.awt.Graphics;
import java.awt.event.MouseAdapter;
import java.awt.event.MouseEvent;

/** Red until the user presses a button over it, then green; the page's scripts read which. */
public class ClickProbe extends Applet {
  private volatile boolean pressed;

  @Override public void init() {
    addMouseListener(new MouseAdapter() {
      @Override public void mousePressed(MouseEvent e) {
        pressed = true;
        repaint();
      }
    });
  }

  @Override public void update(Graphics g) { paint(g); }

  @Override public void paint(Graphics g) {
    g.setColor(pressed ? Color.GREEN : Color.RED);
    g.fillRect(0, 0, getWidth(), getHeight());
  }

  public String state() { return pressed ? "pressed" : "waiting"; }
}
