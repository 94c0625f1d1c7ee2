// Interim neighbours of start-up, the main loop, shutdown and the entry
// points; each will be replaced by the real one:
// - the frame layer's preference installers (nothing is pushed);
// - the host-on-demand page (start-up does not look for it: never found)
//   and the Java console (none to show: an alert says so);
// - the mail windows' mail preferences object and master (no new-mail
//   check is started);
// - the start calls of the plug-in host and security's later set-up
//   (nothing to start: none of them is built).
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

// Start-up does not look for the host-on-demand page yet.
bool fe_HostOnDemandAvailable() { return false; }
const char* fe_HostOnDemandPath() { return nullptr; }
