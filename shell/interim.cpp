// Interim neighbour of start-up: the host-on-demand page. The real start-up
// looks for the page once and keeps its path, so that the window menu
// offers "openHostOnDemand" and that command loads the page; until then the
// page is never found, the entry stays hidden and nothing is loaded.
// Nothing here reports success for work it did not do. A real definition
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
bool fe_HostOnDemandFound() { return false; }
const char* fe_HostOnDemandPagePath() { return nullptr; }
