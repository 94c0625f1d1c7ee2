package corvanis.io;

/**
 * An output stream that keeps the SHA-1 digest of what is written instead
 * of the bytes: reset starts a digest, finish puts it into the hash array
 * and ends it.
 */
public class SHAOutputStream extends java.io.OutputStream {
  private int pctx;
  private byte[] hash;

  public SHAOutputStream() {
    this(new byte[20]);
  }

  public SHAOutputStream(byte[] hash) {
    this.hash = hash;
  }

  public native void reset();

  @Override public native void write(byte[] bytes, int offset, int length);

  @Override public void write(int b) {
    write(new byte[] {(byte) b}, 0, 1);
  }

  public native void finish();

  public byte[] getHash() {
    return hash;
  }
}
