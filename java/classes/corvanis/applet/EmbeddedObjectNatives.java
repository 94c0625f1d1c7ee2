package corvanis.applet;

/** Programs and beans in pages; none run yet beyond their records. */
public class EmbeddedObjectNatives {
  public static void destroyAll() {}
  public static void initProgram(int top, int window, int documentId, int record, String[] a, int fixed) {}
  public static void initObject(int top, int window, int documentId, int record, String[] a, int fixed) {}
  public static void startObject(int documentId, int record, int window) {}
  public static void stopObject(int documentId, int record, int window) {}
  public static void printObject(int documentId, int record, int printData) {}
  public static void destroyObject(int documentId, int record) {}
  public static String getText(int documentId, int record) { return null; }
  public static void iconifyObjects(int documentId) {}
  public static void uniconifyObjects(int documentId) {}
  public static void destroyObjects(int documentId) {}

  static native void pShowDocument(int window, String address, String connection, String target);
  static native void pShowStatus(int window, String text);
  static native void pKaffaOnLoad(int window, int value);
}
