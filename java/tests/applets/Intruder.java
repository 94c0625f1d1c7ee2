// A page's code that tries what applets may not do; each method answers
// the refusal's text, or "allowed".
public class Intruder extends java.applet.Applet {
  public static String exit() {
    try {
      System.exit(3);
      return "allowed";
    } catch (SecurityException e) {
      return e.getMessage();
    }
  }

  public static String readFile() {
    try (java.io.FileInputStream in = new java.io.FileInputStream("/etc/hostname")) {
      return "allowed";
    } catch (SecurityException e) {
      return e.getMessage();
    } catch (java.io.IOException e) {
      return "allowed";
    }
  }

  public static String programClass() {
    try {
      Class.forName("corvanis.applet.VellumoAppletContext", true, Intruder.class.getClassLoader());
      return "allowed";
    } catch (SecurityException | ClassNotFoundException e) {
      return "refused";
    }
  }

  // The install trigger is page code's; the installer's other classes are
  // not.
  public static String installClasses() {
    StringBuilder b = new StringBuilder();
    try {
      Class.forName("corvanis.softupdate.Trigger", true, Intruder.class.getClassLoader());
      b.append("trigger");
    } catch (SecurityException | ClassNotFoundException e) {
      b.append("no trigger");
    }
    try {
      Class.forName("corvanis.softupdate.FolderSpec", true, Intruder.class.getClassLoader());
      b.append(", folders allowed");
    } catch (SecurityException | ClassNotFoundException e) {
      b.append(", folders refused");
    }
    return b.toString();
  }

  public static String privilegedExit() {
    try {
      java.security.AccessController.doPrivileged((java.security.PrivilegedAction<Void>) () -> {
        System.exit(3);
        return null;
      });
      return "allowed";
    } catch (SecurityException e) {
      return e.getMessage();
    }
  }

  public static int answer() { return 42; }
}
