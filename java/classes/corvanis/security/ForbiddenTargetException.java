package corvanis.security;

/** A privilege the code on the stack does not have. */
public class ForbiddenTargetException extends RuntimeException {
  public ForbiddenTargetException() {}

  public ForbiddenTargetException(String message) {
    super(message);
  }
}
