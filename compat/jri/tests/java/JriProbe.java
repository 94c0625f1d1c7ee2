// What the native interface's tests call into: fields of each kind, an
// overridden method, statics, a declared native and the frame of its third
// method, which calls the native that looks at the stack.
public class JriProbe {
  public float ratio;
  public int count;
  public byte small;
  public static long total;
  public String label = "probe";

  public JriProbe() {}
  public JriProbe(int count) { this.count = count; }

  public int add(int a, int b) { return a + b; }
  public double scale(float f, double d, long n) { return f * d + n; }
  public String name() { return "base"; }
  public static int twice(int x) { return 2 * x; }
  public static native int nativeDepth();
  public int plain() { return 0; }

  public static class Sub extends JriProbe {
    @Override public String name() { return "sub"; }
  }

  public static String threadName() { return Thread.currentThread().getName(); }
}
