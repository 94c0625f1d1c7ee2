package corvanis.plugin.pagesmith;

/** Writes an image the editor hands over as rows of RGB bytes to a file. */
public abstract class ImageEncoder {
  public abstract String getName();

  /** The file type shown to the user, "GIF" say. */
  public abstract String getFileType();

  /** The file-name extension, without the dot. */
  public abstract String getFileExtension();

  public String getHint() {
    return "";
  }

  /** Whether the rows must come reduced to 256 colours. */
  public boolean needsQuantizedSource() {
    return false;
  }

  /** Each row width * 3 bytes, red, green, blue; false on failure. */
  public abstract boolean encode(int width, int height, byte[][] rows, String fileName) throws Exception;
}
