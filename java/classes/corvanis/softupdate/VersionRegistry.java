package corvanis.softupdate;

/** The version registry: installed components, their files and versions. */
public final class VersionRegistry {
  private VersionRegistry() {}

  public static native String componentPath(String component);

  public static native String getDefaultDirectory(String component);

  static native int setDefaultDirectory(String component, String directory);

  public static native VersionInfo componentVersion(String component);

  static native int installComponent(String component, String path, VersionInfo version);

  static native int deleteComponent(String component);

  public static native int validateComponent(String component);

  public static native int inRegistry(String component);

  static native int close();

  static native int setRefCount(String component, int count);

  public static native Integer getRefCount(String component);

  static native int uninstallCreateNode(String registeredName, String userName);

  public static native String getUninstallUserName(String registeredName);

  static native int uninstallAddFileToList(String registeredName, String file);

  public static native int uninstallFileExistsInList(String registeredName, String file);
}
