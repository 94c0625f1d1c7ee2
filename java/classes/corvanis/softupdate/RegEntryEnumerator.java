package corvanis.softupdate;

/** The entries of a key, one call at a time. */
public final class RegEntryEnumerator {
  Registry reg;
  int key;
  String name;
  int state;

  RegEntryEnumerator(Registry reg, int key, String name, int state) {
    this.reg = reg;
    this.key = key;
    this.name = name == null ? "" : name;
    this.state = state;
  }

  public native String regNext(boolean advance);
}
