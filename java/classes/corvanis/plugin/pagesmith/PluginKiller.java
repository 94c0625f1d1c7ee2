package corvanis.plugin.pagesmith;

/**
 * Stops the threads of a stopped plug-in: they are interrupted at once and
 * again until they end, so that a plug-in that ignores the first keeps no
 * editor waiting for it.
 */
class PluginKiller extends Thread {
  private final java.util.ArrayList<ThreadGroup> groups = new java.util.ArrayList<>();

  PluginKiller() {
    super("pagesmith plug-in killer");
    setDaemon(true);
  }

  synchronized void kill(ThreadGroup group) {
    group.interrupt();
    groups.add(group);
    notifyAll();
  }

  @Override
  public void run() {
    for (;;) {
      ThreadGroup[] now;
      synchronized (this) {
        while (groups.isEmpty()) {
          try {
            wait();
          } catch (InterruptedException e) {
            return;
          }
        }
        now = groups.toArray(new ThreadGroup[0]);
      }
      for (ThreadGroup g : now) {
        if (g.activeCount() == 0) {
          synchronized (this) {
            groups.remove(g);
          }
        } else {
          g.interrupt();
        }
      }
      try {
        Thread.sleep(200);
      } catch (InterruptedException e) {
        return;
      }
    }
  }
}
