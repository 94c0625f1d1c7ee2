// Page code asking for privileges as a signed applet would; each method
// answers what it was given or the refusal's text.
import corvanis.security.ForbiddenTargetException;
import corvanis.security.PrivilegeManager;

public class PrivilegeProbe {
  public static String enableAndCheck(String target) {
    try {
      PrivilegeManager.enablePrivilege(target);
      return "enabled " + PrivilegeManager.isPrivilegeEnabled(target);
    } catch (ForbiddenTargetException e) {
      return e.getMessage();
    }
  }

  public static String check(String target) {
    try {
      PrivilegeManager.checkPrivilegeEnabled(target);
      return "enabled";
    } catch (ForbiddenTargetException e) {
      return e.getMessage();
    }
  }

  // Enabled in this frame, then asked for by a method it calls.
  public static String enableThenCallee(String target) {
    try {
      PrivilegeManager.enablePrivilege(target);
      return check(target);
    } catch (ForbiddenTargetException e) {
      return e.getMessage();
    }
  }
}
