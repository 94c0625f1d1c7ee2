package corvanis.softupdate;

/** Deletes an installed file. */
final class InstallDelete extends InstallObject {
  static final int FILE_DOES_NOT_EXIST = -214;
  static final int FILE_READ_ONLY = -215;
  static final int FILE_IS_DIRECTORY = -216;

  String finalFile;

  InstallDelete(SoftwareUpdate softUpdate, String finalFile) {
    super(softUpdate);
    this.finalFile = finalFile;
  }

  int check() {
    return NativeCheckFileStatus();
  }

  void complete() throws SoftUpdateException {
    int r = NativeComplete();
    if (r != 0 && r != FILE_DOES_NOT_EXIST) throw new SoftUpdateException(Strings.error_Unexpected(), r);
  }

  void abort() {}

  private native int NativeCheckFileStatus();

  private native int NativeComplete() throws SoftUpdateException;
}
