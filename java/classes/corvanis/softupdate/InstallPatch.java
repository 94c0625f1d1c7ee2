package corvanis.softupdate;

/** Applies a binary patch from the archive to an installed file. */
final class InstallPatch extends InstallObject {
  private final String target;
  private final String patchFile;
  private String patched;

  InstallPatch(SoftwareUpdate softUpdate, String target, String patchFile) {
    super(softUpdate);
    this.target = target;
    this.patchFile = patchFile;
  }

  void prepare() throws SoftUpdateException {
    patched = NativePatch(target, patchFile);
  }

  void complete() throws SoftUpdateException {
    if (patched == null) prepare();
    if (NativeReplace(target, patched) != 0) throw new SoftUpdateException(Strings.error_Unexpected(), -1);
  }

  void abort() {
    if (patched != null) NativeDeleteFile(patched);
  }

  private native String NativePatch(String file, String patchFile) throws SoftUpdateException;

  private native int NativeReplace(String target, String newFile) throws SoftUpdateException;

  private native void NativeDeleteFile(String path);
}
