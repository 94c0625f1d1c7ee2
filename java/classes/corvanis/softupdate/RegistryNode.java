package corvanis.softupdate;

/** One key of an open registry and its entries. */
public final class RegistryNode {
  public static final int TYPE_STRING = 17;
  public static final int TYPE_INT_ARRAY = 18;
  public static final int TYPE_BYTES = 19;
  public static final int TYPE_FILE = 20;

  Registry reg;
  int key;
  String target;

  RegistryNode(Registry reg, int key, String target) {
    this.reg = reg;
    this.key = key;
    this.target = target;
  }

  public int deleteEntry(String name) {
    return nDeleteEntry(name);
  }

  public int getEntryType(String name) {
    return nGetEntryType(name);
  }

  public Object getEntry(String name) {
    return nGetEntry(name);
  }

  public RegEntryEnumerator entries() {
    return new RegEntryEnumerator(reg, key, "", 0);
  }

  private native int nDeleteEntry(String name);

  public native int setEntryS(String name, String value);

  public native int setEntryI(String name, int[] value);

  public native int setEntryB(String name, byte[] value);

  public native int setEntryF(String name, String path);

  private native int nGetEntryType(String name);

  private native Object nGetEntry(String name);
}
