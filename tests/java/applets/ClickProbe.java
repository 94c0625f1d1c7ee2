import java.applet.Applet;
import java.awt.Color;
import java.awt.Graphics;
import java.awt.event.MouseEvent;
import java.awt.event.MouseListener;

/** Red until the user presses a button over it, then green; the page's scripts read which. */
public class ClickProbe extends Applet implements MouseListener {
  private volatile boolean pressed;

  @Override public void init() { addMouseListener(this); }

  @Override public void update(Graphics g) { paint(g); }

  @Override public void paint(Graphics g) {
    g.setColor(pressed ? Color.GREEN : Color.RED);
    g.fillRect(0, 0, getWidth(), getHeight());
  }

  // Instances made in this class loader: the page shows one applet.
  private static volatile int made;

  public ClickProbe() { ++made; }

  public String state() { return (pressed ? "pressed " : "waiting ") + made; }

  @Override public void mousePressed(MouseEvent e) {
    pressed = true;
    repaint();
  }
  @Override public void mouseReleased(MouseEvent e) {}
  @Override public void mouseClicked(MouseEvent e) {}
  @Override public void mouseEntered(MouseEvent e) {}
  @Override public void mouseExited(MouseEvent e) {}
}
