package corvanis.softupdate;

/** One queued install action, carried out when the script finishes. */
abstract class InstallObject {
  protected final SoftwareUpdate softUpdate;

  InstallObject(SoftwareUpdate softUpdate) {
    this.softUpdate = softUpdate;
  }

  abstract void complete() throws SoftUpdateException;

  abstract void abort();

  /** 0 absent, 1 a writable file; throws for a directory or read-only file. */
  native int NativeDoesFileExist(String path) throws SoftUpdateException;
}
