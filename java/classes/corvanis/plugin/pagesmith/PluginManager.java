package corvanis.plugin.pagesmith;

import java.io.File;
import java.io.StringReader;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.Enumeration;
import java.util.Hashtable;
import java.util.Properties;
import java.util.Vector;

/**
 * The editor's plug-ins and image encoders: registered from the settings
 * file of each plug-in archive, listed by category, each run on a thread of
 * its own group for one editor document at a time. A run ends with one
 * pluginFinished call to its editor: 2 when it succeeded, 1 when it did
 * not, 0 when it failed with an exception.
 *
 * <p>The settings name classes of the archive: "corvanis.plugin.pagesmith.Plugins"
 * and "corvanis.plugin.pagesmith.Encoders" list plug-ins and encoders,
 * "corvanis.plugin.pagesmith.Event.NAME" the handlers of the event NAME
 * (commas or white space between the names).
 */
public class PluginManager {
  static final String kPlugins = "corvanis.plugin.pagesmith.Plugins";
  static final String kEncoders = "corvanis.plugin.pagesmith.Encoders";
  static final String kEvent = "corvanis.plugin.pagesmith.Event.";
  static final String[] kEventNames = {
    "open", "edit", "close", "save", "publish", "preopen", "send", "autosave", "publishComplete"
  };

  /** Category name to a table of plug-in names to plug-ins. */
  SortedStringTable categories;
  /** Encoder names to encoders. */
  SortedStringTable encoders;
  /** Event names to a table of class names to handlers. */
  SortedStringTable events;
  /** The running thread of each editor. */
  Hashtable<Pagesmith, Thread> pluginThreads;
  PluginKiller pluginKiller;

  // The archive whose classes are being instantiated.
  private static ClassLoader loading;

  public PluginManager() {
    categories = new SortedStringTable();
    encoders = new SortedStringTable();
    events = new SortedStringTable();
    pluginThreads = new Hashtable<>();
    pluginKiller = new PluginKiller();
    pluginKiller.start();
  }

  // ---- Registration ------------------------------------------------------------

  /** An archive's path and the text of its settings file. */
  public void registerPlugin(String archive, String settings) {
    if (archive == null || settings == null) return;
    Properties p = new Properties();
    try {
      p.load(new StringReader(settings));
    } catch (java.io.IOException | IllegalArgumentException e) {
      System.err.println("Pagesmith plug-in settings of " + archive + ": " + e);
      return;
    }
    File file = new File(archive);
    synchronized (PluginManager.class) {
      try {
        loading = new URLClassLoader(new URL[] {file.toURI().toURL()}, PluginManager.class.getClassLoader());
      } catch (java.net.MalformedURLException e) {
        return;
      }
      try {
        registerPlugins(file, p);
        registerEncoders(file, p);
        registerEvents(p);
      } finally {
        loading = null;
      }
    }
  }

  public void registerPlugins(File archive, Properties settings) {
    registerPlugins(categories, settings.getProperty(kPlugins));
  }

  /** New objects of the classes the list names; classes that fail are left out. */
  public static Enumeration<Object> instantiateClassList(String list) {
    Vector<Object> out = new Vector<>();
    if (list == null) return out.elements();
    ClassLoader loader = loading != null ? loading : PluginManager.class.getClassLoader();
    for (String name : list.split("[,\\s]+")) {
      name = trimWhitespace(name);
      if (name.isEmpty()) continue;
      try {
        out.addElement(Class.forName(name, true, loader).getDeclaredConstructor().newInstance());
      } catch (ReflectiveOperationException | LinkageError | SecurityException e) {
        System.err.println("Pagesmith plug-in " + name + ": " + e);
      }
    }
    return out.elements();
  }

  public void registerEvents(Properties settings) {
    for (String event : kEventNames) {
      String list = settings.getProperty(kEvent + event);
      if (list == null) continue;
      SortedStringTable handlers = (SortedStringTable) events.get(event);
      if (handlers == null) {
        handlers = new SortedStringTable();
        events.put(event, handlers);
      }
      for (Enumeration<Object> e = instantiateClassList(list); e.hasMoreElements(); ) {
        Object o = e.nextElement();
        if (o instanceof Plugin) handlers.put(o.getClass().getName(), o);
      }
    }
  }

  public static void registerPlugins(SortedStringTable table, String list) {
    registerPlugins(table, instantiateClassList(list));
  }

  public static void registerPlugins(SortedStringTable table, Enumeration<Object> plugins) {
    while (plugins.hasMoreElements()) {
      Object o = plugins.nextElement();
      if (!(o instanceof Plugin)) continue;
      Plugin plugin = (Plugin) o;
      String category = trimWhitespace(plugin.getCategory());
      String name = trimWhitespace(plugin.getName());
      if (category == null || category.isEmpty() || name == null || name.isEmpty()) continue;
      SortedStringTable group = (SortedStringTable) table.get(category);
      if (group == null) {
        group = new SortedStringTable();
        table.put(category, group);
      }
      group.put(name, plugin);
    }
  }

  public static String trimWhitespace(String text) {
    return text == null ? null : text.trim();
  }

  public void registerEncoders(File archive, Properties settings) {
    for (Enumeration<Object> e = instantiateClassList(settings.getProperty(kEncoders)); e.hasMoreElements(); ) {
      Object o = e.nextElement();
      if (o instanceof ImageEncoder) registerEncoderInstance((ImageEncoder) o);
    }
  }

  public void registerEncoderInstance(ImageEncoder encoder) {
    String name = encoder == null ? null : trimWhitespace(encoder.getName());
    if (name != null && !name.isEmpty()) encoders.put(name, encoder);
  }

  // ---- Menus -------------------------------------------------------------------

  public int getNumberOfCategories() {
    return categories.size();
  }

  public int getNumberOfPlugins(int category) {
    SortedStringTable group = (SortedStringTable) categories.get(category);
    return group == null ? 0 : group.size();
  }

  public String getCategoryName(int category) {
    return categories.getKey(category);
  }

  public Plugin getPlugin(int category, int index) {
    SortedStringTable group = (SortedStringTable) categories.get(category);
    return group == null ? null : (Plugin) group.get(index);
  }

  public String getPluginName(int category, int index) {
    SortedStringTable group = (SortedStringTable) categories.get(category);
    return group == null ? null : group.getKey(index);
  }

  public String getPluginHint(int category, int index) {
    Plugin p = getPlugin(category, index);
    return p == null ? null : p.getHint();
  }

  // ---- Runs --------------------------------------------------------------------

  public boolean performPlugin(Pagesmith editor, int category, int index, String text, String address,
                               String workDirectory, String workDirectoryURL) {
    Plugin p = getPlugin(category, index);
    return p != null
        && performPlugin2(editor, p, getPluginName(category, index), null, text, address, workDirectory,
                          workDirectoryURL);
  }

  /**
   * A plug-in by its name or class name, or an event: its name, ":" and its
   * argument, every handler of it run in turn.
   */
  public boolean performPluginByName(Pagesmith editor, String name, String text, String address,
                                     String workDirectory, String workDirectoryURL) {
    if (editor == null || name == null) return false;
    int colon = name.indexOf(':');
    if (colon >= 0) {
      SortedStringTable handlers = (SortedStringTable) events.get(name.substring(0, colon));
      if (handlers == null || handlers.size() == 0) return false;
      Plugin[] all = new Plugin[handlers.size()];
      for (int k = 0; k < all.length; ++k) all[k] = (Plugin) handlers.get(k);
      return start(editor, () -> {
        Document d = new Document(editor, name.substring(0, colon), name.substring(colon + 1), text, address,
                                  workDirectory, workDirectoryURL);
        for (Plugin p : all)
          if (!p.perform(d)) return false;
        return true;
      });
    }
    for (int c = 0; c < categories.size(); ++c) {
      SortedStringTable group = (SortedStringTable) categories.get(c);
      for (int k = 0; k < group.size(); ++k) {
        Plugin p = (Plugin) group.get(k);
        if (name.equals(group.getKey(k)) || name.equals(p.getClass().getName()))
          return performPlugin2(editor, p, group.getKey(k), null, text, address, workDirectory, workDirectoryURL);
      }
    }
    return false;
  }

  public boolean performPlugin2(Pagesmith editor, Plugin plugin, String name, String event, String text,
                                String address, String workDirectory, String workDirectoryURL) {
    if (editor == null || plugin == null) return false;
    return start(editor, () -> plugin.perform(new Document(editor, event, null, text, address, workDirectory,
                                                           workDirectoryURL)));
  }

  public void stopPlugin(Pagesmith editor) {
    killGroup(editor);
  }

  // ---- Encoders ----------------------------------------------------------------

  public int getNumberOfEncoders() {
    return encoders.size();
  }

  public ImageEncoder getEncoder(int index) {
    return (ImageEncoder) encoders.get(index);
  }

  public String getEncoderName(int index) {
    return encoders.getKey(index);
  }

  public String getEncoderFileType(int index) {
    ImageEncoder e = getEncoder(index);
    return e == null ? null : e.getFileType();
  }

  public String getEncoderFileExtension(int index) {
    ImageEncoder e = getEncoder(index);
    return e == null ? null : e.getFileExtension();
  }

  public String getEncoderHint(int index) {
    ImageEncoder e = getEncoder(index);
    return e == null ? null : e.getHint();
  }

  public boolean getEncoderNeedsQuantizedSource(int index) {
    ImageEncoder e = getEncoder(index);
    return e != null && e.needsQuantizedSource();
  }

  public boolean startEncoder(Pagesmith editor, int index, int width, int height, byte[][] rows, String file) {
    ImageEncoder e = getEncoder(index);
    if (editor == null || e == null || rows == null || file == null || width <= 0 || height <= 0
        || rows.length < height)
      return false;
    for (int k = 0; k < height; ++k)
      if (rows[k] == null || rows[k].length < width * 3) return false;
    return start(editor, () -> e.encode(width, height, rows, file));
  }

  // ---- Threads -----------------------------------------------------------------

  interface Work {
    boolean run() throws Exception;
  }

  // One run per editor: a second while one runs is refused.
  private boolean start(Pagesmith editor, Work work) {
    synchronized (pluginThreads) {
      if (pluginThreads.containsKey(editor)) return false;
      ThreadGroup group = new ThreadGroup("pagesmith plug-in " + editor.pagesmithID);
      Thread t = new Thread(group, () -> {
        int status;
        try {
          status = work.run() ? 2 : 1;
        } catch (InterruptedException e) {
          status = 1;
        } catch (Throwable e) {
          e.printStackTrace();
          status = 0;
        }
        pluginFinished(editor, status, null);
      }, "pagesmith plug-in");
      t.setDaemon(true);
      pluginThreads.put(editor, t);
      t.start();
    }
    return true;
  }

  /** A run ended: its editor is told once, unless the run was stopped. */
  public void pluginFinished(Pagesmith editor, int status, Object data) {
    Thread t;
    synchronized (pluginThreads) {
      t = pluginThreads.get(editor);
      if (t != Thread.currentThread()) return;
      pluginThreads.remove(editor);
    }
    editor.pluginFinished(status, data);
  }

  public void killGroup(Pagesmith editor) {
    Thread t;
    synchronized (pluginThreads) {
      t = pluginThreads.remove(editor);
    }
    if (t != null) pluginKiller.kill(t.getThreadGroup());
  }
}
