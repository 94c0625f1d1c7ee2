package corvanis.debug;

/** The source file, class and line of a place in code. */
public class JavaSourceLocation {
  public final String sourceFile;
  public final String className;
  public final int line;
  public final PC pc;

  public JavaSourceLocation(String sourceFile, String className, int line, PC pc) {
    this.sourceFile = sourceFile;
    this.className = className;
    this.line = line;
    this.pc = pc;
  }
}
