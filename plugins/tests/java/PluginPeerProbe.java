import corvanis.plugin.Plugin;

/** The test plug-in's Java class: it remembers what the host did to it. */
public class PluginPeerProbe extends Plugin {
  public static int inits;
  public static int destroys;
  public static PluginPeerProbe last;
  public int handleAtInit;
  public boolean activeAtDestroy;

  public PluginPeerProbe() {}

  @Override public void init() {
    ++inits;
    last = this;
    handleAtInit = getPeer();
  }

  @Override public void destroy() {
    ++destroys;
    activeAtDestroy = isActive();
  }
}
