package corvanis.broadwick;

/** MD5 for the tuner: the natives compress whole blocks; this buffers and pads. */
public class ZQMD5 {
  /** Compresses each whole 64-byte block of data[offset, offset + length) into state. */
  public static native void MD5Add(byte[] data, int offset, int length, int[] state);
}
