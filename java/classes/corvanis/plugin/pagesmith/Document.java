package corvanis.plugin.pagesmith;

/**
 * The document as a running plug-in sees it: its HTML text with the
 * selection markers, its address and a directory to work in. New text goes
 * to the editor at once.
 */
public class Document {
  private final Pagesmith editor;
  private final String event;
  private final String eventArgument;
  private String text;
  private final String base;
  private final String workDirectory;
  private final String workDirectoryURL;

  Document(Pagesmith editor, String event, String eventArgument, String text, String base, String workDirectory,
           String workDirectoryURL) {
    this.editor = editor;
    this.event = event;
    this.eventArgument = eventArgument;
    this.text = text;
    this.base = base;
    this.workDirectory = workDirectory;
    this.workDirectoryURL = workDirectoryURL;
  }

  /** The event an event handler runs for ("save"...), null for a menu run. */
  public String getEventName() {
    return event;
  }

  /** What follows the event's name: the document's address, mostly. */
  public String getEventArgument() {
    return eventArgument;
  }

  public synchronized String getText() {
    return text;
  }

  /** Replaces the document's text in the editor. */
  public void setText(String newText) {
    synchronized (this) {
      text = newText;
    }
    editor.newText(newText);
  }

  public String getBase() {
    return base;
  }

  public String getWorkDirectory() {
    return workDirectory;
  }

  public String getWorkDirectoryURL() {
    return workDirectoryURL;
  }

  /** Opens the address in a new editor window. */
  public static void editDocument(String address) {
    Pagesmith.editDocument(address);
  }
}
