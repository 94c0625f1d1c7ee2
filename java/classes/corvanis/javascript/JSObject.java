package corvanis.javascript;

/**
 * A page script's object as Java sees it. The bridge makes one per script
 * object and keeps the object's address in internal; a wrapper whose
 * internal is 0 outlived the script side.
 */
public final class JSObject {
  private int internal;

  private JSObject() {}

  @Override public String toString() {
    return internal == 0 ? "[JSObject (detached)]" : "[JSObject]";
  }
}
