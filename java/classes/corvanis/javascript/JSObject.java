package corvanis.javascript;

/**
 * A page script's object as Java sees it. The bridge makes one per script
 * object and keeps the object's id in internal; a wrapper whose internal
 * is 0 outlived the script side. Every method runs the script engine under
 * its lock; script errors come back as JSException.
 */
public final class JSObject {
  private int internal;

  private JSObject() {}

  private static native void initClass();

  public native Object getMember(String name);

  public native Object getSlot(int index);

  public native void setMember(String name, Object value);

  public native void setSlot(int index, Object value);

  public native void removeMember(String name);

  public native Object call(String name, Object[] args);

  public native Object eval(String text);

  @Override public native String toString();

  /** The window object of the page that shows the applet (MAYSCRIPT only). */
  public static native JSObject getWindow(java.applet.Applet applet);

  @Override protected native void finalize();
}
