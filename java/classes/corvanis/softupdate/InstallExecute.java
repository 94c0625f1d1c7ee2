package corvanis.softupdate;

/** Runs a program extracted from the archive. */
final class InstallExecute extends InstallObject {
  String tempFile;
  String cmdline;

  InstallExecute(SoftwareUpdate softUpdate, String tempFile, String args) {
    super(softUpdate);
    this.tempFile = tempFile;
    this.cmdline = args == null || args.isEmpty() ? tempFile : tempFile + " " + args;
  }

  void complete() throws SoftUpdateException {
    NativeComplete();
  }

  void abort() {
    NativeAbort();
  }

  private native void NativeComplete() throws SoftUpdateException;

  private native void NativeAbort();
}
