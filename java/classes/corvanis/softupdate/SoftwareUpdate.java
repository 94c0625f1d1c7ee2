package corvanis.softupdate;

import corvanis.javascript.JSObject;
import java.util.ArrayList;
import java.util.List;

/**
 * The install script's installer: it opens the downloaded archive, queues
 * actions and carries them out when the script finishes. Only a script's
 * own request object can make one.
 */
public final class SoftwareUpdate {
  String jarName;
  String installerJarName;
  int zigPtr;
  // The user's answer for this install: 1 granted, -1 refused, 0 not asked.
  int installGrant;

  private final String userPackageName;
  private String packageName;
  private VersionInfo version;
  private final List<InstallObject> actions = new ArrayList<>();
  private boolean started;

  public static final int SUCCESS = 0;
  public static final int REBOOT_NEEDED = 999;
  public static final int INSTALL_NOT_STARTED = -204;

  public SoftwareUpdate(JSObject request, String userPackageName) throws SoftUpdateException {
    VerifyJSObject(request);
    Object src = request.getMember("src");
    this.jarName = src == null ? null : src.toString();
    this.userPackageName = userPackageName;
  }

  public int StartInstall(String packageName, VersionInfo version, int flags) throws SoftUpdateException {
    OpenJARFile();
    this.packageName = packageName;
    this.version = version;
    started = true;
    return SUCCESS;
  }

  public FolderSpec GetFolder(String name) {
    return new FolderSpec(name, userPackageName);
  }

  private void mustHaveStarted() throws SoftUpdateException {
    if (!started) throw new SoftUpdateException(Strings.error_Unexpected(), INSTALL_NOT_STARTED);
  }

  /** Queues the archive entry's installation at folder + relative path. */
  public int AddSubcomponent(String name, VersionInfo version, String entry, FolderSpec folder, String relative,
                             boolean force) throws SoftUpdateException {
    mustHaveStarted();
    String target = folder == null ? null : folder.MakeFullPath(relative == null ? entry : relative);
    if (target == null) throw new SoftUpdateException(Strings.error_Unexpected(), -1);
    String temp = NativeExtractJARFile(entry, target);
    actions.add(new InstallFile(this, temp, target, force));
    if (name != null && version != null) VersionRegistry.installComponent(name, target, version);
    return SUCCESS;
  }

  public int Execute(String entry, String args) throws SoftUpdateException {
    mustHaveStarted();
    actions.add(new InstallExecute(this, NativeExtractJARFile(entry, null), args));
    return SUCCESS;
  }

  public int DeleteFile(FolderSpec folder, String relative) throws SoftUpdateException {
    mustHaveStarted();
    String target = folder == null ? null : folder.MakeFullPath(relative);
    InstallDelete d = new InstallDelete(this, target);
    int status = d.check();
    if (status != 0) return status;
    actions.add(d);
    return SUCCESS;
  }

  public int Patch(String entry, FolderSpec folder, String relative) throws SoftUpdateException {
    mustHaveStarted();
    String target = folder == null ? null : folder.MakeFullPath(relative);
    InstallPatch p = new InstallPatch(this, target, NativeExtractJARFile(entry, target));
    p.prepare();
    actions.add(p);
    return SUCCESS;
  }

  public int Uninstall(String registeredName) throws SoftUpdateException {
    mustHaveStarted();
    actions.add(new UninstallObject(this, registeredName));
    return SUCCESS;
  }

  public long DiskSpaceAvailable(String path) {
    return NativeDiskSpaceAvailable(path);
  }

  /** Carries out every queued action in order; the first failure aborts the rest. */
  public int FinalizeInstall() throws SoftUpdateException {
    mustHaveStarted();
    try {
      for (int i = 0; i < actions.size(); i++) {
        try {
          actions.get(i).complete();
        } catch (SoftUpdateException e) {
          for (int k = i + 1; k < actions.size(); k++) actions.get(k).abort();
          throw e;
        }
      }
      if (packageName != null && version != null) VersionRegistry.installComponent(packageName, null, version);
      return SUCCESS;
    } finally {
      actions.clear();
      CloseJARFile();
      started = false;
    }
  }

  public void AbortInstall() {
    for (InstallObject o : actions) o.abort();
    actions.clear();
    CloseJARFile();
    started = false;
  }

  public static String getUserPackageName(SoftwareUpdate su) {
    return su.userPackageName;
  }

  private native void VerifyJSObject(JSObject request) throws SoftUpdateException;

  private native void OpenJARFile() throws SoftUpdateException;

  private native void CloseJARFile();

  native String NativeExtractJARFile(String entry, String finalPath) throws SoftUpdateException;

  native Object[] getCertificates(int archive, String entry);

  native void NativeGestalt(String selector) throws SoftUpdateException;

  /** The archive's entries below the directory, without its name. */
  public native String[] ExtractDirEntries(String directory);

  native long NativeDiskSpaceAvailable(String path);

  native int NativeMakeDirectory(String path);

  native String NativeFileURLToNative(String address);

  native String NativeProfileName();

  native int NativeOpenProgDlg(String title);

  native void NativeCloseProgDlg();

  native void NativeSetProgDlgItem(String text);

  native void NativeSetProgDlgRange(int max);

  native void NativeSetProgDlgThermo(int value);

  native boolean UserWantsConfirm();
}
