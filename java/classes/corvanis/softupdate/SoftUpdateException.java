package corvanis.softupdate;

/** An install step that failed, with its result code. */
public class SoftUpdateException extends Exception {
  private final int reason;

  public SoftUpdateException(String message, int reason) {
    super(message);
    this.reason = reason;
  }

  public int getReason() {
    return reason;
  }
}
