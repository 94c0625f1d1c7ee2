// What the bridge's tests reflect: fields and methods of each kind, an
// overload pair, a field and a method of one name, statics, arrays and a
// method that throws.
public class BridgeProbe {
  public int count = 3;
  public static String label = "probe";
  public int both = 7;
  public int[] numbers = {1, 2, 3};
  public boolean[] flags = {false, true, false};
  public String[] words = {"a", "b"};
  public int[] empty = {};
  private int hidden = 1;

  public BridgeProbe() {}
  public BridgeProbe(int count) { this.count = count; }

  public int twice(int x) { return 2 * x; }
  public String kind(Object o) { return o == null ? "null" : o.getClass().getName(); }
  public int pick(int x) { return 1; }
  public int pick(String s) { return 2; }
  public int both() { return 42; }
  public long big() { return 1L << 40; }
  public int edge(int k) { return k == 0 ? (1 << 30) - 1 : 1 << 30; }
  public char letter(char c) { return c; }
  public Object same(Object o) { return o; }
  public void fail() { throw new IllegalStateException("probe failed"); }
  public static int square(int x) { return x * x; }
  public static void exit() { System.exit(3); }
  public String toString() { return "BridgeProbe " + count; }
  public interface Shape {}
}
