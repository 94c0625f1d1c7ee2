// An applet whose class comes only in an archive: the page names the
// archive beside the class.
public class ArchivedApplet extends java.applet.Applet {}
