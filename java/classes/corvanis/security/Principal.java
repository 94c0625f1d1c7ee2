package corvanis.security;

/** Who code is: a codebase, a certificate, or the program itself. */
public final class Principal {
  public static final int CODEBASE = 1, CERT = 2, SYSTEM = 3, UNKNOWN = 4;

  byte[] itsCertKey;
  int itsZig;
  String itsCertAuth;
  private final int type;
  private final String name;

  public Principal(int type, String name) {
    this.type = type;
    this.name = name;
  }

  public int getType() {
    return type;
  }

  public String getName() {
    return name;
  }

  public boolean isCodebase() {
    return type == CODEBASE;
  }

  @Override public boolean equals(Object o) {
    return o instanceof Principal && ((Principal) o).type == type && ((Principal) o).name.equals(name);
  }

  @Override public int hashCode() {
    return name.hashCode() * 31 + type;
  }

  @Override public String toString() {
    return name;
  }

  /** The signed-archive record a class came from (0: none). */
  static native int getZigPtr(Class<?> c);

  static native String getCertAttribute(int zig, int attribute, byte[] certKey);

  static native byte[] getPrincipalCertKey(String text);

  static native Object[] getSystemPrincipalCertKey();

  static native boolean saveCert(int cert, byte[] bytes);

  /** The principals of a class signed with the given signing information; none without it. */
  static Principal[] getPrincipalAry(Class<?> c, String path, Object[] signing) {
    return null;
  }
}
