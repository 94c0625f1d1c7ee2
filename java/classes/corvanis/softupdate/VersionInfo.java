package corvanis.softupdate;

/** A component's version: major, minor, release, build and check. */
public final class VersionInfo {
  public int major, minor, release, build, check;

  public VersionInfo(int major, int minor, int release, int build, int check) {
    this.major = major;
    this.minor = minor;
    this.release = release;
    this.build = build;
    this.check = check;
  }

  public VersionInfo(int major, int minor, int release, int build) {
    this(major, minor, release, build, 0);
  }

  public String toString() {
    return major + "." + minor + "." + release + "." + build;
  }
}
