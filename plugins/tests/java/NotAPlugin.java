/** A class a plug-in may name by mistake: it is no Plugin. */
public class NotAPlugin {
  public static int made;

  public NotAPlugin() {
    ++made;
  }
}
