package corvanis.softupdate;

/** The subkeys below a key, one call at a time. */
public final class RegKeyEnumerator {
  Registry reg;
  int key;
  String path;
  int state;
  int style;

  RegKeyEnumerator(Registry reg, int key, String path, int style) {
    this.reg = reg;
    this.key = key;
    this.path = path == null ? "" : path;
    this.style = style;
  }

  /** The next subkey's path; with advance false the walk stays where it is. */
  public native String regNext(boolean advance);
}
