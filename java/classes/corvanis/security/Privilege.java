package corvanis.security;

/** A permission for a target: forbidden, allowed or neither (blank). */
public final class Privilege {
  public static final int FORBIDDEN = 0, ALLOWED = 1, BLANK = 2;
  public static final Privilege forbidden = new Privilege(FORBIDDEN);
  public static final Privilege allowed = new Privilege(ALLOWED);
  public static final Privilege blank = new Privilege(BLANK);

  private final int permission;

  private Privilege(int permission) {
    this.permission = permission;
  }

  public int getPermission() {
    return permission;
  }

  @Override public String toString() {
    return permission == ALLOWED ? "allowed" : permission == FORBIDDEN ? "forbidden" : "blank";
  }
}
