package corvanis.javascript;

/** A script error that crossed into Java: its message, file, line, source line and position. */
public class JSException extends RuntimeException {
  public final String filename;
  public final int lineno;
  public final String source;
  public final int tokenIndex;

  public JSException() {
    this(null, null, 0, null, 0);
  }

  public JSException(String message) {
    this(message, null, 0, null, 0);
  }

  public JSException(String message, String filename, int lineno, String source, int tokenIndex) {
    super(message);
    this.filename = filename;
    this.lineno = lineno;
    this.source = source;
    this.tokenIndex = tokenIndex;
  }
}
