package corvanis.softupdate;

/** A folder an install writes into, by its table name. */
public final class FolderSpec {
  String folderID;
  String userPackageName;
  private String path;

  FolderSpec(String folderID, String userPackageName) {
    this.folderID = folderID;
    this.userPackageName = userPackageName;
  }

  /** The folder's path, ending in "/"; null when it has none here. */
  public synchronized String GetDirectoryPath() {
    if (path == null) path = "User Pick".equalsIgnoreCase(folderID) ? NativePickDefaultDirectory()
                                                                     : NativeGetDirectoryPath(folderID);
    return path;
  }

  public boolean IsJavaCapable() {
    return NativeIsJavaDir();
  }

  public String MakeFullPath(String relative) {
    String base = GetDirectoryPath();
    return base == null ? null : GetNativePath(base + (relative == null ? "" : relative));
  }

  public String toString() {
    String p = GetDirectoryPath();
    return p == null ? "" : p;
  }

  private native String NativeGetDirectoryPath(String name);

  native String GetNativePath(String path);

  private native String NativePickDefaultDirectory();

  private native boolean NativeIsJavaDir();
}
