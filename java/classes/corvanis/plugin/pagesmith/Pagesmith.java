package corvanis.plugin.pagesmith;

/**
 * The editor as a plug-in sees it: the editor's number for the document,
 * the browser thread's environment and the editor's registered callback.
 * Codes to the callback: 0 and 1 an unsuccessful end, 2 the end, 3 new
 * document text; 4 without a callback opens a document in an editor.
 */
public class Pagesmith {
  int pagesmithID;
  int velenv;
  int callbackFunc;

  public Pagesmith(int pagesmithID, int velenv, int callbackFunc) {
    this.pagesmithID = pagesmithID;
    this.velenv = velenv;
    this.callbackFunc = callbackFunc;
  }

  /** The plug-in ended: status 2 when it succeeded, 0 or 1 when it did not. */
  public void pluginFinished(int status, Object data) {
    callback(status, data);
  }

  /** New text for the whole document. */
  public void newText(String text) {
    callback(3, text);
  }

  /** Opens the address in an editor window. */
  public static void editDocument(String address) {
    new Pagesmith(0, 0, 0).mtCallback(0, 0, 4, address);
  }

  public void callback(int code, Object data) {
    mtCallback(pagesmithID, callbackFunc, code, data);
  }

  public native void mtCallback(int pagesmithID, int callbackFunc, int code, Object data);

  public int getVelenv() {
    return velenv;
  }
}
