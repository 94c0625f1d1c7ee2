package corvanis.softupdate;

/** The installer's texts. */
final class Strings {
  private Strings() {}

  static String error_FreshloadDisabled() {
    return "Software installation is turned off.";
  }

  static String error_Unexpected() {
    return "An unexpected error happened during the installation.";
  }

  static String error_VerificationFailed() {
    return "The archive's signatures could not be verified.";
  }

  static String error_MissingInstaller() {
    return "The archive names no installer script.";
  }

  static String error_ExtractFailed() {
    return "A file could not be extracted from the archive.";
  }

  static String error_NotEnoughDiskSpace() {
    return "There is not enough disk space for the installation.";
  }

  static String error_BadJSArgument() {
    return "The installer was not created by an install script.";
  }

  static String error_FileReadOnly() {
    return "The file cannot be written.";
  }

  static String error_FileIsDirectory() {
    return "The file is a directory.";
  }

  static String error_NoPrivilege() {
    return "The installation was not granted the right to change the computer.";
  }
}
