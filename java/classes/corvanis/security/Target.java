package corvanis.security;

import java.util.HashMap;
import java.util.Map;

/** Something privileged code may do, by name, with its description and risk. */
public final class Target {
  private static final Map<String, Target> targets = new HashMap<>();

  static {
    for (String[] t : new String[][] {
             {"UniversalBrowserRead", "Reading of browser data", "high"},
             {"UniversalBrowserWrite", "Modification of the browser", "high"},
             {"UniversalSendMail", "Sending mail as the user", "medium"},
             {"UniversalFileRead", "Reading files on the computer", "high"},
             {"UniversalFileWrite", "Writing files on the computer", "high"},
             {"UniversalPreferencesRead", "Reading of preferences", "medium"},
             {"UniversalPreferencesWrite", "Modification of preferences", "high"},
             {"UniversalConnect", "Contacting and connecting with other computers", "high"},
             {"SoftwareInstall", "Installing and running software on the computer", "high"}})
      register(new Target(t[0], t[1], t[2]));
  }

  private final String name, description, risk;

  Target(String name, String description, String risk) {
    this.name = name;
    this.description = description;
    this.risk = risk;
  }

  static synchronized void register(Target t) {
    targets.put(t.name, t);
  }

  public static synchronized Target findTarget(String name) {
    return name == null ? null : targets.get(name);
  }

  public String getName() {
    return name;
  }

  public String getDescription() {
    return description;
  }

  public String getRisk() {
    return risk;
  }

  /** What the principals may do with this target: forbidden when the user refused it for good, else blank. */
  public Privilege checkPrivilegeEnabled(Principal[] principals, Object data) {
    return PrivilegeManager.getPrivilegeManager().isForbidden(this, principals) ? Privilege.forbidden
                                                                               : Privilege.blank;
  }

  @Override public String toString() {
    return name;
  }
}
