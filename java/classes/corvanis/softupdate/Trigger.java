package corvanis.softupdate;

/** Starts installs from page code. */
public final class Trigger {
  public static final int DEFAULT_MODE = 0;
  public static final int FORCE_MODE = 1;
  public static final int SILENT_MODE = 2;

  private Trigger() {}

  public static native boolean UpdateEnabled();

  /** Queues the install of the archive at the address; true when taken. */
  public static native boolean StartSoftwareUpdate(String address, int flags);

  public static boolean StartSoftwareUpdate(String address) {
    return StartSoftwareUpdate(address, DEFAULT_MODE);
  }
}
