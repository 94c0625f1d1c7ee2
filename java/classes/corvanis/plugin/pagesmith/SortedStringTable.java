package corvanis.plugin.pagesmith;

import java.util.ArrayList;
import java.util.Collections;

/**
 * Values kept in the order of their names (compared as Java compares
 * strings), so that menus list them alphabetically and indices stay stable
 * between two changes.
 */
public class SortedStringTable {
  private final ArrayList<String> keys = new ArrayList<>();
  private final ArrayList<Object> values = new ArrayList<>();

  public synchronized int size() {
    return keys.size();
  }

  /** Replaces the value of an existing name. */
  public synchronized void put(String key, Object value) {
    int at = Collections.binarySearch(keys, key);
    if (at >= 0) {
      values.set(at, value);
      return;
    }
    keys.add(-at - 1, key);
    values.add(-at - 1, value);
  }

  public synchronized Object get(String key) {
    int at = key == null ? -1 : Collections.binarySearch(keys, key);
    return at >= 0 ? values.get(at) : null;
  }

  /** Null outside 0 to size() - 1. */
  public synchronized String getKey(int index) {
    return index >= 0 && index < keys.size() ? keys.get(index) : null;
  }

  public synchronized Object get(int index) {
    return index >= 0 && index < values.size() ? values.get(index) : null;
  }

  public synchronized Object remove(String key) {
    int at = key == null ? -1 : Collections.binarySearch(keys, key);
    if (at < 0) return null;
    keys.remove(at);
    return values.remove(at);
  }
}
