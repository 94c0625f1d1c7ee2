// Page code that reaches its page's scripts through JSObject, as an applet
// would: each case answers a text that says what came back or was raised.
import corvanis.javascript.JSException;
import corvanis.javascript.JSObject;

public class ScriptProbe {
  static String describe(Object v) {
    if (v == null) return "null";
    if (v instanceof JSObject) return "JSObject";
    return v.getClass().getSimpleName() + " " + v;
  }

  static String raised(Throwable e) {
    if (e instanceof JSException) {
      JSException s = (JSException) e;
      return "JSException \"" + s.getMessage() + "\" " + s.filename + ":" + s.lineno;
    }
    return e.getClass().getName() + " \"" + e.getMessage() + "\"";
  }

  static Object once(JSObject o, String op, String arg) throws Exception {
    switch (op) {
      case "get": return describe(o.getMember(arg));
      case "slot": return describe(o.getSlot(Integer.parseInt(arg)));
      case "set": o.setMember(arg, "from Java"); return "set";
      case "setslot": o.setSlot(Integer.parseInt(arg), Double.valueOf(7)); return "set";
      case "remove": o.removeMember(arg); return "removed";
      case "call": return describe(o.call(arg, new Object[] {"a", Integer.valueOf(2)}));
      case "callnone": return describe(o.call(arg, null));
      case "callself": return describe(o.call(arg, new Object[] {o}));
      case "eval": return describe(o.eval(arg));
      case "string": return o.toString();
      case "nested": return describe(((JSObject) o.getMember(arg)).getMember("inner"));
      case "thread": {
        String[] out = new String[1];
        Thread t = new Thread(() -> {
          try {
            out[0] = describe(o.getMember(arg));
          } catch (Throwable e) {
            out[0] = raised(e);
          }
        });
        t.start();
        t.join();
        return out[0];
      }
      default: throw new IllegalArgumentException(op);
    }
  }

  public static String run(JSObject o, String op, String arg) {
    try {
      return String.valueOf(once(o, op, arg));
    } catch (Throwable e) {
      return raised(e);
    }
  }
}
