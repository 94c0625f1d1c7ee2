package corvanis.debug;

/** Asked about a thread, frame or place the debugger does not hold. */
public class InvalidInfoException extends RuntimeException {
  public InvalidInfoException(String message) {
    super(message);
  }
}
