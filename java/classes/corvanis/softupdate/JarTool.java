package corvanis.softupdate;

/** Archive verification and digests for install scripts. */
public final class JarTool {
  private JarTool() {}

  static native String nativeListCerts();

  static native int nativeValidateArchive(String path);

  static native byte[] nativeNewHash(int kind);

  static native byte[] nativeHash(int kind, byte[] state, byte[] data);

  static native String nativeEndHash(int kind, byte[] state);

  static native int nativeSignArchive(String a, String b, String c, String d);

  public static int validateArchive(String path) {
    return nativeValidateArchive(path);
  }

  /** The base64 digest of the data: kind 1 MD5, 2 SHA-1. */
  public static String digest(int kind, byte[] data) {
    byte[] state = nativeNewHash(kind);
    if (state == null) return null;
    state = nativeHash(kind, state, data);
    return state == null ? null : nativeEndHash(kind, state);
  }
}
