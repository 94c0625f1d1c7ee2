package corvanis.security;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.WeakHashMap;

/**
 * The policy of privileges: which targets each principal was granted (for
 * the session or always) or refused for good, the question to the user, and
 * the frames that enabled a target. What only native code sees (the
 * principals of the classes on the stack, the frames' tables, the walk
 * that decides) comes from the natives. Answers given "always" (granted or
 * refused) are kept in the user's privileges file and read again by the
 * next run; answers for the session are not written.
 */
public final class PrivilegeManager {
  private static final PrivilegeManager manager = new PrivilegeManager();
  private static final Principal[] system = {new Principal(Principal.SYSTEM, "the program")};
  private static final Principal[] unsigned = {new Principal(Principal.UNKNOWN, "unsigned code")};
  private static final Principal[] unknown = {new Principal(Principal.UNKNOWN, "unknown principal")};
  private static final Map<ClassLoader, Principal[]> loaders = new WeakHashMap<>();

  private static final int ALWAYS = 1, SESSION = 2, NEVER = 3, NOT_NOW = 4;

  // Per principal: target -> answer (ALWAYS, SESSION or NEVER).
  private final Map<Principal, Map<Target, Integer>> answers = new LinkedHashMap<>();
  // The file the answers for good were read from (null: not read yet).
  private String keptIn;

  public static PrivilegeManager getPrivilegeManager() {
    return manager;
  }

  public static Principal[] getSystemPrincipalsUnsafe() {
    return system;
  }

  public static Principal[] getUnsignedPrincipalsUnsafe() {
    return unsigned;
  }

  public static Principal[] getUnknownPrincipalArrayUnsafe() {
    return unknown;
  }

  /** The principals of classes of a class loader that carries no others: its codebase's. */
  static synchronized Principal[] principalsOfLoader(ClassLoader loader) {
    Principal[] p = loaders.get(loader);
    if (p == null && loader instanceof corvanis.applet.AppletClassLoader) {
      java.net.URL codebase = ((corvanis.applet.AppletClassLoader) loader).getCodebase();
      p = codebase == null ? unknown : new Principal[] {new Principal(Principal.CODEBASE, codebase.toString())};
      loaders.put(loader, p);
    }
    return p;
  }

  // Depths: the natives count from their direct caller (0).

  public static void enablePrivilege(String name) {
    manager.enable(name, 2);
  }

  public static void revertPrivilege(String name) {
    Target t = Target.findTarget(name);
    PrivilegeTable table = getPrivilegeTableFromStackUnsafe(1, false);
    if (t != null && table != null) table.remove(t);
  }

  public static boolean isPrivilegeEnabled(String name) {
    Target t = Target.findTarget(name);
    return t != null && checkPrivilegeEnabled(new Target[] {t}, 1, null, false);
  }

  public static void checkPrivilegeEnabled(String name) {
    Target t = Target.findTarget(name);
    if (t == null) throw new ForbiddenTargetException("unknown target " + name);
    checkPrivilegeEnabled(new Target[] {t}, 1, null, true);
  }

  private void enable(String name, int depth) {
    Target t = Target.findTarget(name);
    if (t == null) throw new ForbiddenTargetException("unknown target " + name);
    Principal[] p = getClassPrincipalsFromStackUnsafe(depth);
    if (p != system) {
      int have = permissionOf(t, p);
      if (have == Privilege.BLANK) {
        Principal who = p[0];
        int answer = getPrivilegeFromUser(who.getName(), t.getDescription(), t.getName(),
                                          who.getType() == Principal.CERT);
        record(who, t, answer);
        have = answer == ALWAYS || answer == SESSION ? Privilege.ALLOWED : Privilege.FORBIDDEN;
      }
      if (have != Privilege.ALLOWED) throw new ForbiddenTargetException("User didn't grant the " + name + " privilege.");
    }
    getPrivilegeTableFromStackUnsafe(depth, true).put(t, Privilege.allowed);
  }

  // The installer's natives ask (never page code, whence no public entry):
  // whether the signer of an install may install, by the answer kept for it
  // under its certificate's name, else the user's (kept unless it was for
  // this time only). The security pages list and remove it like any other.
  static boolean grantsSoftwareInstall(String shownName, String certName) {
    Target t = Target.findTarget("SoftwareInstall");
    if (t == null || shownName == null || certName == null) return false;
    Principal who = new Principal(Principal.CERT, certName);
    int have = manager.permissionOf(t, new Principal[] {who});
    if (have == Privilege.BLANK) {
      int answer = getPrivilegeFromUser(shownName, t.getDescription(), t.getName(), true);
      manager.record(who, t, answer);
      have = answer == ALWAYS || answer == SESSION ? Privilege.ALLOWED : Privilege.FORBIDDEN;
    }
    return have == Privilege.ALLOWED;
  }

  private synchronized void record(Principal who, Target t, int answer) {
    if (answer != ALWAYS && answer != SESSION && answer != NEVER) return;
    load();
    answers.computeIfAbsent(who, k -> new LinkedHashMap<>()).put(t, answer);
    if (answer != SESSION) save();
  }

  // ---- The privileges file: one answer for good a line, "type TAB name TAB
  // target TAB answer", with backslash, tab and line ends escaped ----

  private static String keptFile() {
    return getWHFileName("privileges", 0);
  }

  // Reads the kept answers once per file; a line that does not parse, or
  // names no known target, is passed over.
  private synchronized void load() {
    String path = keptFile();
    if (path == null || path.equals(keptIn)) return;
    keptIn = path;
    List<String> lines = java.security.AccessController.doPrivileged(
        (java.security.PrivilegedAction<List<String>>) () -> {
          try {
            return java.nio.file.Files.readAllLines(java.nio.file.Paths.get(path),
                                                    java.nio.charset.StandardCharsets.UTF_8);
          } catch (java.io.IOException | RuntimeException e) {
            return new ArrayList<>();
          }
        });
    for (String line : lines) {
      String[] f = line.split("\t", -1);
      if (f.length != 4) continue;
      Target t = Target.findTarget(unescape(f[2]));
      int type, answer;
      try {
        type = Integer.parseInt(f[0]);
        answer = Integer.parseInt(f[3]);
      } catch (NumberFormatException e) {
        continue;
      }
      if (t == null || (answer != ALWAYS && answer != NEVER) || type == Principal.SYSTEM) continue;
      answers.computeIfAbsent(new Principal(type, unescape(f[1])), k -> new LinkedHashMap<>()).putIfAbsent(t, answer);
    }
  }

  // Writes the answers for good beside the file and moves the copy over it,
  // so that a run that stops halfway leaves the old file whole.
  private synchronized void save() {
    String path = keptIn != null ? keptIn : keptFile();
    if (path == null) return;
    StringBuilder b = new StringBuilder();
    for (Map.Entry<Principal, Map<Target, Integer>> e : answers.entrySet())
      for (Map.Entry<Target, Integer> t : e.getValue().entrySet())
        if (t.getValue() != SESSION)
          b.append(e.getKey().getType()).append('\t').append(escape(e.getKey().getName())).append('\t')
              .append(escape(t.getKey().getName())).append('\t').append(t.getValue()).append('\n');
    byte[] bytes = b.toString().getBytes(java.nio.charset.StandardCharsets.UTF_8);
    java.security.AccessController.doPrivileged((java.security.PrivilegedAction<Void>) () -> {
      java.nio.file.Path file = java.nio.file.Paths.get(path);
      java.nio.file.Path copy = java.nio.file.Paths.get(path + ".new");
      try {
        java.nio.file.Files.deleteIfExists(copy);
        java.nio.file.Files.createFile(copy, java.nio.file.attribute.PosixFilePermissions.asFileAttribute(
                                                 java.nio.file.attribute.PosixFilePermissions.fromString("rw-------")));
        java.nio.file.Files.write(copy, bytes);
        java.nio.file.Files.move(copy, file, java.nio.file.StandardCopyOption.REPLACE_EXISTING,
                                 java.nio.file.StandardCopyOption.ATOMIC_MOVE);
      } catch (java.io.IOException | RuntimeException e) {
        try {
          java.nio.file.Files.deleteIfExists(copy);
        } catch (java.io.IOException | RuntimeException ignored) {
        }
      }
      return null;
    });
  }

  private static String escape(String s) {
    return s.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r");
  }

  private static String unescape(String s) {
    StringBuilder b = new StringBuilder();
    for (int k = 0; k < s.length(); ++k) {
      char c = s.charAt(k);
      if (c != '\\' || k + 1 == s.length()) {
        b.append(c);
        continue;
      }
      char n = s.charAt(++k);
      b.append(n == 't' ? '\t' : n == 'n' ? '\n' : n == 'r' ? '\r' : n);
    }
    return b.toString();
  }

  // A new session's view: the answers for the session go, those for good
  // are read again from the file.
  static synchronized void reloadAnswers() {
    manager.answers.clear();
    manager.keptIn = null;
    manager.load();
  }

  // ALLOWED when one of the principals was granted the target, FORBIDDEN
  // when one was refused it for good, else BLANK.
  synchronized int permissionOf(Target t, Principal[] principals) {
    if (principals == system) return Privilege.ALLOWED;
    load();
    int result = Privilege.BLANK;
    for (Principal p : principals) {
      Map<Target, Integer> m = answers.get(p);
      Integer a = m == null ? null : m.get(t);
      if (a == null) continue;
      if (a == NEVER) return Privilege.FORBIDDEN;
      result = Privilege.ALLOWED;
    }
    return result;
  }

  boolean isForbidden(Target t, Principal[] principals) {
    return permissionOf(t, principals) == Privilege.FORBIDDEN;
  }

  static int getPrincipalPrivilege(Target t, Principal[] principals) {
    return manager.permissionOf(t, principals);
  }

  public boolean canExtendTrust(Principal[] from, Principal[] to) {
    if (from == to || from == system) return true;
    for (Principal p : from) {
      boolean found = false;
      for (Principal q : to) found |= p.equals(q);
      if (!found) return false;
    }
    return true;
  }

  public Principal[] intersectPrincipalArray(Principal[] a, Principal[] b) {
    List<Principal> out = new ArrayList<>();
    for (Principal p : a)
      for (Principal q : b)
        if (p.equals(q)) out.add(p);
    return out.toArray(new Principal[0]);
  }

  // ---- What the security advisor shows and deletes (the program's, not page code's) ----

  // A principal's name as a quoted script string that cannot end its script.
  private static String quoted(String s) {
    StringBuilder b = new StringBuilder("\"");
    for (char c : s.toCharArray()) {
      if (c == '"' || c == '\\' || c == '<' || c == '>' || c == '&' || c < ' ')
        b.append(String.format("\\u%04x", (int) c));
      else
        b.append(c);
    }
    return b.append('"').toString();
  }

  private static String html(String s) {
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
  }

  static String getAllPrincipalsString() {
    StringBuilder b = new StringBuilder();
    synchronized (manager) {
      manager.load();
      for (Principal p : manager.answers.keySet()) b.append(b.length() == 0 ? "" : ",").append(quoted(p.getName()));
    }
    return b.toString();
  }

  static boolean removePrincipal(String name) {
    synchronized (manager) {
      manager.load();
      boolean removed = manager.answers.keySet().removeIf(p -> p.getName().equals(name));
      if (removed) manager.save();
      return removed;
    }
  }

  /** The principal's targets granted always, for the session and refused always, as HTML option lists. */
  static String[] getTargetsWithPrivileges(String name) {
    StringBuilder[] lists = {new StringBuilder(), new StringBuilder(), new StringBuilder()};
    synchronized (manager) {
      manager.load();
      for (Map.Entry<Principal, Map<Target, Integer>> e : manager.answers.entrySet()) {
        if (!e.getKey().getName().equals(name)) continue;
        for (Map.Entry<Target, Integer> t : e.getValue().entrySet())
          lists[t.getValue() - 1].append("<option>").append(html(t.getKey().getName())).append("</option>");
      }
    }
    if (lists[0].length() + lists[1].length() + lists[2].length() == 0) return null;
    return new String[] {lists[0].toString(), lists[1].toString(), lists[2].toString()};
  }

  static boolean removePrincipalsPrivilege(String name, String target) {
    Target t = Target.findTarget(target);
    boolean removed = false;
    synchronized (manager) {
      manager.load();
      for (Map.Entry<Principal, Map<Target, Integer>> e : manager.answers.entrySet())
        if (e.getKey().getName().equals(name)) removed |= e.getValue().remove(t) != null;
      if (removed) manager.save();
    }
    return removed;
  }

  /** A target's parts as an HTML option list, and its risk. */
  static String[] getTargetDetails(String target) {
    Target t = Target.findTarget(target);
    if (t == null) return null;
    return new String[] {"<option>" + html(t.getDescription()) + "</option>", html(t.getRisk())};
  }

  // ---- Natives ----
  private static native void initClass();

  static native boolean checkPrivilegeEnabled(Target[] targets, int depth, Object data, boolean raise);

  static native Principal[] getClassPrincipalsFromStackUnsafe(int depth);

  static native Principal[] getClassPrincipalsUnsafe(Class<?> c);

  static native PrivilegeTable getPrivilegeTableFromStackUnsafe(int depth, boolean create);

  static native boolean getJavaSecurityEnabled();

  static native boolean isJavaSecurityDefaultTo30Enabled();

  static native boolean getBoolPref(String name);

  static native int getPrivilegeFromUser(String principal, String details, String target, boolean signed);

  static native boolean showDocument(String address, String window);

  static native String getWHFileName(String text, int number);

  static native boolean picsCanUserEnableAdditionalJavaCapabilities();

  static native void reloadCookiesIntoBrowser0();

  static native void reloadSignonsIntoBrowser0();

  static native void flushCookiesFromBrowser0();

  static native void flushSignonsFromBrowser0();
}
