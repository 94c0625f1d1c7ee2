import corvanis.plugin.pagesmith.Document;
import corvanis.plugin.pagesmith.ImageEncoder;
import corvanis.plugin.pagesmith.Plugin;
import java.io.FileOutputStream;

// Editor plug-ins as an archive's settings name them: two text tools, one
// that waits until it is stopped, a save handler and an image encoder.
public class PagesmithProbe {
  public static class Upper extends Plugin {
    @Override public String getName() { return "Upper Case"; }
    @Override public String getCategory() { return "Text"; }
    @Override public String getHint() { return "Capitals everywhere"; }
    @Override public boolean perform(Document d) {
      d.setText(d.getText().toUpperCase() + " in " + d.getWorkDirectory());
      return true;
    }
  }

  public static class Count extends Plugin {
    @Override public String getName() { return "Count Letters"; }
    @Override public String getCategory() { return "Text"; }
    @Override public boolean perform(Document d) { return d.getText().length() > 100; }
  }

  public static class Waits extends Plugin {
    @Override public String getName() { return "Wait"; }
    @Override public String getCategory() { return "Others"; }
    @Override public boolean perform(Document d) throws InterruptedException {
      synchronized (this) {
        for (;;) wait();
      }
    }
  }

  public static class OnSave extends Plugin {
    @Override public boolean perform(Document d) {
      d.setText(d.getEventName() + " " + d.getEventArgument());
      return false;
    }
  }

  public static class Ppm extends ImageEncoder {
    @Override public String getName() { return "Portable Pixmap"; }
    @Override public String getFileType() { return "PPM"; }
    @Override public String getFileExtension() { return "ppm"; }
    @Override public boolean encode(int width, int height, byte[][] rows, String file) throws Exception {
      try (FileOutputStream out = new FileOutputStream(file)) {
        out.write(("P6\n" + width + " " + height + "\n255\n").getBytes());
        for (int y = 0; y < height; ++y) out.write(rows[y], 0, width * 3);
      }
      return true;
    }
  }
}
