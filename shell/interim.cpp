// Interim neighbours of start-up, the main loop, shutdown and the entry
// points; each will be replaced by the real one:
// - the dialogs' roaming conflict dialog (the second button answers);
// - the roaming and software-installation stores (nothing to
//   write; roaming end only drops an unsaved roaming password);
// - the frame layer's preference installers (nothing is pushed);
// - the host-on-demand page (start-up does not look for it: never found)
//   and the Java console (none to show: an alert says so);
// - the administrator configuration and the alternative mail client;
// - the mail windows' mail preferences object and master (no new-mail
//   check is started);
// - the start calls of roaming, software installation,
//   the plug-in host, security's later set-up, the document view's and the
//   editor's action tables, the preference profile object and the central
//   configuration (nothing to start: none of them is built);
// - the custom logo animation that start-up will load (none is).
// None of them reports success for work it did not do. A real definition
// takes its stand-in out of here (two would not link).
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "mail/panes/msgiface.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "shell/fe_front.h"
#include "shell/neighbours.h"
#include "shell/shellint.h"
#include "xdialogs/xdcalls.h"

void FE_ShowLIConflictDialog(void (*answer)(void*, int32_t), void* closure, const char* title, const char* message,
                             const char*, const char* second) {
  // No dialog yet: the text goes to standard error and the second button
  // (the Cancel place) answers.
  fprintf(stderr, "%s: %s\n%s\nWhat would you like to do? (answered \"%s\")\n", fe_ProgramName(), title ? title : "",
          message ? message : "", second ? second : "");
  if (answer) answer(closure, 1);
}

void fe_ReloadNetworkConfig() {}

// Roaming end: the real module also drops its watchers and writes the
// roaming state; without it there are neither, but a saved roaming password
// the user did not ask to keep must still not reach the preference file.
void LI_Shutdown() {
  bool keep = false;
  PREF_ReadBool("li.login.save_password", &keep);
  if (!keep) PREF_ClearUserPref("li.login.password");
}
void SU_Shutdown() {}

// Start-up does not look for the host-on-demand page yet.
bool fe_HostOnDemandAvailable() { return false; }
const char* fe_HostOnDemandPath() { return nullptr; }
// No Java integration: there is no console to show.
void fe_ShowJavaConsole() {
  fprintf(stderr, "%s: the Java console is not built yet\n", fe_ProgramName());
  // Asked from the window the user works in, the most recent one.
  FE_ShowAlert(fe_LiveContextAt(0), "The Java console is not built yet.");
}
void fe_PrefInstallers() {}
void fe_AdminConfiguration() {}
void fe_AltMailClientStart() {}
void fe_AltMailClientShutdown() {}
void LI_StartModule() {}
void SU_StartService() {}
void SUI_PostStartup() {}
void fe_InstallViewActions() {}
CProfile* CProfile_Get() { return nullptr; }
void NET_AutoAdminStart() {}

// ---- The logo --------------------------------------------------------------------
const fe_LogoImages* fe_CustomLogoAnimation() { return nullptr; }
