package corvanis.net;

/** One managed cache as URLConnection.nEnumManagedCaches reports it. */
public class ManagedCacheInfo {
  public String fileName;
  public boolean open;
  /** The display name, empty while the cache is closed. */
  public String displayName;
  /** Bytes and entries in the cache (0 while closed); total -1: no such entry. */
  public int total, count;
  public int size;
}
