package corvanis.softupdate;

/** The version registry's components below a path, one call at a time. */
public final class VerRegEnumerator {
  String path;
  int state;

  public VerRegEnumerator(String path) {
    this.path = path == null ? "" : path;
  }

  public native String regNext();
}
