package corvanis.softupdate;

/** The client registry: a tree of keys with typed entries. */
public final class Registry {
  public static final int ROOTKEY_USERS = 1;
  public static final int ROOTKEY_COMMON = 2;
  public static final int ROOTKEY_CURRENT_USER = 3;
  public static final int ROOTKEY_PRIVATE = 4;

  int hReg;
  String regName;

  /** The registry in the named file ("" for the user's default one). */
  public Registry(String regName) {
    this.regName = regName == null ? "" : regName;
  }

  public int open() {
    return nOpen();
  }

  public int close() {
    return nClose();
  }

  public int addKey(int root, String path) {
    return nAddKey(root, path);
  }

  public int deleteKey(int root, String path) {
    return nDeleteKey(root, path);
  }

  public RegistryNode getKey(int root, String path, String target) throws RegistryException {
    return nGetKey(root, path, target);
  }

  public String userName() {
    return nUserName();
  }

  public RegKeyEnumerator children(int key, String path) {
    return new RegKeyEnumerator(this, key, path, 0);
  }

  private native int nOpen();

  private native int nClose();

  private native int nAddKey(int root, String path);

  private native int nDeleteKey(int root, String path);

  private native RegistryNode nGetKey(int root, String path, String target) throws RegistryException;

  private native String nUserName();
}
