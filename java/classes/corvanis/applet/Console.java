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

  // Installs the streams as Java's standard ones.
  private static native void setSystemIO(java.io.InputStream in, java.io.PrintStream out, java.io.PrintStream err);

  // Bytes printed go to the console's text a line (or a whole write) at a time.
  private static final class Stream extends java.io.OutputStream {
    private final java.io.ByteArrayOutputStream pending = new java.io.ByteArrayOutputStream();

    @Override public synchronized void write(int b) {
      pending.write(b);
      if (b == '\n') flush();
    }

    @Override public synchronized void write(byte[] b, int off, int len) {
      pending.write(b, off, len);
      flush();
    }

    @Override public synchronized void flush() {
      if (pending.size() == 0) return;
      String s = pending.toString(java.nio.charset.Charset.defaultCharset());
      pending.reset();
      printIfInstalled(s);
    }
  }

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
        java.io.PrintStream printed = new java.io.PrintStream(new Stream(), true);
        setSystemIO(System.in, printed, printed);
      }
      frame.setVisible(true);
    }
    VellumoAppletContext.setConsoleState0(1);
  }

  /** Prints to the console when it has a window; false when it has none. */
  static boolean printIfInstalled(String s) {
    TextArea t;
    synchronized (Console.class) {
      t = text;
    }
    if (t == null) return false;
    // On the toolkit's thread, in order: code printing while it holds the
    // toolkit's locks (the toolkit's own threads print too) never waits here.
    java.awt.EventQueue.invokeLater(() -> t.append(s));
    return true;
  }

  static synchronized void hide() {
    if (frame != null) frame.setVisible(false);
    VellumoAppletContext.setConsoleState0(0);
  }
}
