package corvanis.softupdate;

/** Puts a file extracted from the archive in its place. */
final class InstallFile extends InstallObject {
  String tempFile;
  String finalFile;
  boolean force;

  InstallFile(SoftwareUpdate softUpdate, String tempFile, String finalFile, boolean force) {
    super(softUpdate);
    this.tempFile = tempFile;
    this.finalFile = finalFile;
    this.force = force;
  }

  void complete() throws SoftUpdateException {
    if (NativeComplete() != 0) throw new SoftUpdateException(Strings.error_Unexpected(), -1);
  }

  void abort() {
    NativeAbort();
  }

  private native int NativeComplete() throws SoftUpdateException;

  private native void NativeAbort();

  native void AddToClasspath(String directory);
}
