package corvanis.security;

import java.util.HashMap;
import java.util.Map;

/** The targets a stack frame enabled or refused. */
public final class PrivilegeTable {
  private final Map<Target, Privilege> entries = new HashMap<>();

  public synchronized Privilege get(Target target) {
    Privilege p = entries.get(target);
    return p == null ? Privilege.blank : p;
  }

  public synchronized void put(Target target, Privilege privilege) {
    entries.put(target, privilege);
  }

  public synchronized void remove(Target target) {
    entries.remove(target);
  }
}
