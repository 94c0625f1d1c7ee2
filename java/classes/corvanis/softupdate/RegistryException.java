package corvanis.softupdate;

/** A registry key that could not be found or made. */
public class RegistryException extends Exception {
  public RegistryException(String message) {
    super(message);
  }
}
