package corvanis.plugin;

import corvanis.javascript.JSObject;

/**
 * The Java side of a plug-in instance. A plug-in that names a Java class
 * gets one object of it per instance; the host sets its handle and its
 * window, calls init once it is made and destroy when the instance ends.
 */
public class Plugin {
  // The host's handle of the instance (0 once it has ended), never an
  // address; set by the host alone.
  private int peer;
  // The script object of the instance's window, when scripting gave one.
  private JSObject window;

  public Plugin() {}

  /** Called once the host has set the handle and the window. */
  public void init() {}

  /** Called as the instance ends; the handle is cleared afterwards. */
  public void destroy() {}

  public final int getPeer() {
    return peer;
  }

  /** True while the instance lives. */
  public final boolean isActive() {
    return peer != 0;
  }

  public final JSObject getWindow() {
    return window;
  }
}
