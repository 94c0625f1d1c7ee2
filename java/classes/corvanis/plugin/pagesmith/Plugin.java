package corvanis.plugin.pagesmith;

/**
 * An editor plug-in: listed in the Tools menu under its category, run on a
 * thread of its own with the document. An event handler is a plug-in the
 * editor runs for its events ("save", "publish"...), the event's name
 * given by the document.
 */
public abstract class Plugin {
  /** The menu text; the class name by default. */
  public String getName() {
    return getClass().getName();
  }

  /** The menu cascade. */
  public String getCategory() {
    return "Tools";
  }

  /** The status-line hint. */
  public String getHint() {
    return "";
  }

  /**
   * Works on the document; false or an exception ends the run without
   * success, which lets the editor take its changes back.
   */
  public abstract boolean perform(Document document) throws Exception;
}
