package corvanis.applet;

import java.awt.Frame;
import java.awt.GraphicsEnvironment;
import java.awt.TextArea;
import java.awt.event.WindowAdapter;
import java.awt.event.WindowEvent;

/** The Java console: a window with what Java code printed. */
public class Console {
  private static Frame frame;
  private static TextArea text;

  static synchronized void show() {
    if (!GraphicsEnvironment.isHeadless()) {
      if (frame == null) {
        frame = new Frame("Java Console");
        text = new TextArea(24, 80);
        frame.add(text);
        frame.addWindowListener(new WindowAdapter() {
          @Override public void windowClosing(WindowEvent e) { hide(); }
        });
        frame.pack();
      }
      frame.setVisible(true);
    }
    VellumoAppletContext.setConsoleState0(1);
  }

  /** Prints to the console when it has a window; false when it has none. */
  static synchronized boolean printIfInstalled(String s) {
    if (text == null) return false;
    text.append(s);
    return true;
  }

  static synchronized void hide() {
    if (frame != null) frame.setVisible(false);
    VellumoAppletContext.setConsoleState0(0);
  }
}
