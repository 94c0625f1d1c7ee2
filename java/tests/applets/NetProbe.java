import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.lang.reflect.Constructor;
import java.lang.reflect.Method;
import java.net.URL;
import java.net.URLConnection;

// Java code reaching the network as an applet does, through URL objects
// and the program's connections. Each run works on a thread of its own,
// in an applet's thread group when a window is given, and reports one
// line of text through finished (bound by the test).
public class NetProbe {
  static native void finished(String result);

  public static void start(String op, String address, int number, int window) {
    ThreadGroup group = Thread.currentThread().getThreadGroup();
    if (window != 0) {
      try {
        group = appletGroup(window);
      } catch (Throwable t) {
        finished("no applet group: " + t);
        return;
      }
    }
    Thread t = new Thread(group, () -> {
      String result;
      try {
        result = run(op, address, number);
      } catch (Throwable e) {
        result = describe(e);
      }
      finished(result);
    });
    t.setDaemon(true);
    t.start();
  }

  // The same work on the calling thread (the browser's hand-off).
  public static String now(String op, String address, int number) {
    try {
      return run(op, address, number);
    } catch (Throwable e) {
      return describe(e);
    }
  }

  static String describe(Throwable e) {
    return e.getClass().getName() + ": " + e.getMessage();
  }

  // A thread group of an applet whose page shows in the window (an id).
  static ThreadGroup appletGroup(int window) throws Exception {
    Class<?> context = Class.forName("corvanis.applet.VellumoAppletContext");
    Object cx = context.getMethod("ensureAppletContext", int.class, int.class, String.class)
                    .invoke(null, window, 4242, "http://127.0.0.1/");
    Class<?> frameClass = Class.forName("corvanis.applet.EmbeddedAppletFrame");
    Constructor<?> make = frameClass.getDeclaredConstructor(context, int.class, String[].class, boolean.class);
    make.setAccessible(true);
    Object frame = make.newInstance(cx, 0, new String[] {"http://127.0.0.1/"}, false);
    Class<?> groupClass = Class.forName("corvanis.applet.AppletThreadGroup");
    return (ThreadGroup) groupClass.getConstructor(ThreadGroup.class, String.class, frameClass)
        .newInstance(Thread.currentThread().getThreadGroup(), "probe applet", frame);
  }

  static byte[] readAll(InputStream in) throws IOException {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    byte[] buffer = new byte[8192];
    int n;
    while ((n = in.read(buffer, 0, buffer.length)) >= 0) out.write(buffer, 0, n);
    return out.toByteArray();
  }

  static String caught(Runnable step) {
    try {
      step.run();
      return "none";
    } catch (Throwable e) {
      return e.getClass().getSimpleName();
    }
  }

  interface Step {
    Object run() throws Exception;
  }
  static String raised(Step step) {
    try {
      return "no exception: " + step.run();
    } catch (Throwable e) {
      return describe(e);
    }
  }

  static Object call(Object target, String name) throws Exception {
    Method m = target.getClass().getDeclaredMethod(name);
    m.setAccessible(true);
    return m.invoke(target);
  }

  static String run(String op, String address, int number) throws Exception {
    URL url = new URL(address);
    switch (op) {
      case "get": {
        URLConnection c = url.openConnection();
        String before = "length before " + call(c, "getContentLength0");
        InputStream in = c.getInputStream();
        byte[] body = readAll(in);
        int sum = 0;
        for (byte b : body) sum = sum * 31 + (b & 0xff);
        return c.getClass().getName() + " | " + before + " | bytes " + body.length + " sum " + sum + " | type "
            + c.getContentType() + " | length " + c.getContentLengthLong() + " | Content-length "
            + c.getHeaderField("content-length") + " | status " + c.getHeaderField("Server-status") + " | header "
            + c.getHeaderField("X-Probe") + " | after " + in.read(new byte[4], 0, 4) + " available "
            + in.available() + " | key0 " + (c.getHeaderFieldKey(0) != null) + " key-1 " + c.getHeaderFieldKey(-1)
            + " | ranges " + caught(() -> {
                try {
                  in.read(null, 0, 1);
                } catch (IOException e) {
                  throw new RuntimeException(e);
                }
              }) + " " + caught(() -> {
                try {
                  in.read(new byte[4], -1, 1);
                } catch (IOException e) {
                  throw new RuntimeException(e);
                }
              }) + " " + caught(() -> {
                try {
                  in.read(new byte[4], 2, 3);
                } catch (IOException e) {
                  throw new RuntimeException(e);
                }
              }) + " " + caught(() -> {
                try {
                  in.read(new byte[4], 0, -1);
                } catch (IOException e) {
                  throw new RuntimeException(e);
                }
              });
      }
      case "fail": return raised(() -> url.openConnection().getInputStream().read());
      case "direct": return raised(() -> new corvanis.net.URLConnection(url).getInputStream().read());
      case "handler": return url.openConnection().getClass().getName();
      case "post": {
        URLConnection c = url.openConnection();
        c.setDoOutput(true);
        OutputStream out = c.getOutputStream();
        byte[] data = new byte[number];
        for (int k = 0; k < number; ++k) data[k] = (byte) ('a' + k % 26);
        out.write(data, 0, data.length);
        String ranges = caught(() -> {
          try {
            out.write(data, -1, 2);
          } catch (IOException e) {
            throw new RuntimeException(e);
          }
        });
        out.close();
        String after = raised(() -> {
          out.write('x');
          return "written";
        });
        return "ranges " + ranges + " | after close " + after + " | answer "
            + new String(readAll(c.getInputStream()), "ISO-8859-1");
      }
      case "closeEarly": {
        URLConnection c = url.openConnection();
        InputStream in = c.getInputStream();
        int first = in.read(new byte[100], 0, 100);
        ((corvanis.net.URLConnection) c).close();
        return "first " + (first > 0) + " | then " + raised(() -> in.read(new byte[100], 0, 100));
      }
      case "protocols": {
        corvanis.net.URLStreamHandlerFactory f = new corvanis.net.URLStreamHandlerFactory();
        StringBuilder out = new StringBuilder();
        for (String p : new String[] {"http", "ftp", "nosuch", "file", "x".repeat(200)})
          out.append(f.createURLStreamHandler(p) != null ? "1" : "0");
        return out.toString();
      }
      case "cache": return cache(number);
      case "cacheLoad": return cacheLoad(address, number);
      default: return "unknown op " + op;
    }
  }

  // Loads of address + "small.txt" and "big.txt" through connections that
  // name a managed cache of limit bytes: first before the cache exists.
  static String cacheLoad(String address, int limit) throws Exception {
    StringBuilder out = new StringBuilder();
    corvanis.net.URLConnection c = managed(address + "small.txt", limit);
    out.append("unregistered ").append(raised(() -> c.getInputStream().read()));
    out.append(" | open ").append(c.nOpenCache());
    byte[] body = null;
    for (int k = 0; k < 2; ++k) {
      corvanis.net.URLConnection d = managed(address + "small.txt", limit);
      d.setContentType("application/x-probe");
      body = readAll(d.getInputStream());
      out.append(" | read ").append(body.length).append(" ").append(d.getContentType());
    }
    String at = c.nIsURLInCache(address + "small.txt");
    out.append(" | in cache ").append(at != null && java.util.Arrays.equals(
        java.nio.file.Files.readAllBytes(java.nio.file.Paths.get(at)), body));
    byte[] big = readAll(managed(address + "big.txt", limit).getInputStream());
    out.append(" | big ").append(big.length).append(" ").append(c.nIsURLInCache(address + "big.txt"));
    corvanis.net.ManagedCacheInfo i = new corvanis.net.ManagedCacheInfo();
    corvanis.net.URLConnection.nEnumManagedCaches(i, 1);
    out.append(" | count ").append(i.count);
    return out.toString();
  }

  static corvanis.net.URLConnection managed(String address, int limit) throws Exception {
    corvanis.net.URLConnection c = new corvanis.net.URLConnection(new URL(address));
    c.setManagedCache("loads.db", "", "Loads", limit);
    return c;
  }

  static String info(corvanis.net.ManagedCacheInfo i, int operation) {
    corvanis.net.URLConnection.nEnumManagedCaches(i, operation);
    return i.fileName + " " + i.open + " '" + i.displayName + "' " + i.total + " " + i.count + " " + i.size;
  }

  // A managed cache of limit bytes whose files sit in the archive folder:
  // a.html (5 bytes) and big.html (more than the limit) are there.
  static String cache(int limit) throws Exception {
    corvanis.net.URLConnection c = new corvanis.net.URLConnection(new URL("http://cache.test/"));
    c.setManagedCache("probe.db", "", "Probe", limit);
    String a = "http://cache.test/a.html";
    corvanis.net.ManagedCacheInfo i = new corvanis.net.ManagedCacheInfo();
    StringBuilder out = new StringBuilder();
    out.append("unregistered put ").append(c.nPut(a, "a.html", "text/html", 0, 5, 0));
    out.append(" | open ").append(c.nOpenCache());
    out.append(" | put ").append(c.nPut(a, "a.html", "text/html", 0, 5, 0));
    out.append(" | over ").append(c.nPut("http://cache.test/big.html", "big.html", "text/html", 0, limit, 0));
    String at = c.nIsURLInCache(a);
    out.append(" | in cache ").append(at == null ? "null" : at.endsWith("/a.html"));
    out.append(" | first ").append(info(i, 1)).append(" | next ").append(info(i, 2));
    c.nCloseCache();
    out.append(" | closed ").append(info(i, 3)).append(" ").append(c.nIsURLInCache(a));
    java.io.File file = new java.io.File(at);
    out.append(" | removed ").append(c.nRemove(a)).append(" ").append(c.nIsURLInCache(a)).append(" ")
        .append(file.exists());
    java.nio.file.Files.write(file.toPath(), "again".getBytes("US-ASCII"));
    out.append(" | again ").append(c.nPut(a, "a.html", "text/html", 0, 5, 0)).append(" ")
        .append(c.nIsURLInCache(a) != null);
    c.nClear();
    out.append(" | cleared ").append(c.nIsURLInCache(a)).append(" ").append(file.exists()).append(" ")
        .append(info(i, 1));
    c.nDelete();
    out.append(" | deleted ").append(info(i, 1));
    return out.toString();
  }
}
