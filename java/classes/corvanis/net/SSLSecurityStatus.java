package corvanis.net;

/** An SSL connection's security as the library reports it. */
public class SSLSecurityStatus {
  public final int level;  // 0 off, 1 high, 2 low
  public final String cipher;
  public final int keySize;
  public final int secretKeySize;
  public final String issuer;
  public final String subject;
  public final String peerName;

  public SSLSecurityStatus(int level, String cipher, int keySize, int secretKeySize, String issuer, String subject,
                           String peerName) {
    this.level = level;
    this.cipher = cipher;
    this.keySize = keySize;
    this.secretKeySize = secretKeySize;
    this.issuer = issuer;
    this.subject = subject;
    this.peerName = peerName;
  }
}
