// Page code that comes in a signed archive: what the applet security
// manager lets it do depends on whether the user trusts its signer.
public class SignedProbe {
  public static String readFile() {
    try (java.io.FileInputStream in = new java.io.FileInputStream("/etc/hostname")) {
      return "allowed";
    } catch (SecurityException e) {
      return e.getMessage();
    } catch (java.io.IOException e) {
      return "allowed";
    }
  }

  // Runs a question with this class's frame on the stack.
  public static Object call(java.util.concurrent.Callable<?> question) throws Exception {
    return question.call();
  }
}
