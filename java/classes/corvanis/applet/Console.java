package corvanis.applet;

import java.awt.Frame;
import java.awt.GraphicsEnvironment;
import java.awt.TextArea;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;

/** The Java console: a window with what Java code printed. */
public class Console {
  private static Frame frame;

  static synchronized void show() {
    if (!GraphicsEnvironment.isHeadless()) {
      if (frame == null) {
        frame = new Frame("Java Console");
        frame.add(new TextArea(24, 80));
        frame.addWindowListener(new WindowAdapter() {
          @Override public void windowClosing(WindowEvent e) { hide(); }
        });
        frame.pack();
      }
      frame.setVisible(true);
    }
    VellumoAppletContext.setConsoleState0(1);
  }

  static synchronized void hide() {
    if (frame != null) frame.setVisible(false);
    VellumoAppletContext.setConsoleState0(0);
  }
}
