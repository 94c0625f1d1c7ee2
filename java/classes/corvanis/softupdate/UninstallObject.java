package corvanis.softupdate;

/** Removes an installed package from the version registry and the disk. */
final class UninstallObject extends InstallObject {
  private final String registeredName;

  UninstallObject(SoftwareUpdate softUpdate, String registeredName) {
    super(softUpdate);
    this.registeredName = registeredName;
  }

  void complete() throws SoftUpdateException {
    int r = NativeComplete(registeredName);
    if (r != 0) throw new SoftUpdateException(Strings.error_Unexpected(), r);
  }

  void abort() {}

  private native int NativeComplete(String registeredName) throws SoftUpdateException;
}
