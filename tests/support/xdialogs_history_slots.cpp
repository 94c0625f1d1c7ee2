// The dialogs' window-history slot for test binaries that link the dialogs'
// history with the network library under it; installed early, so that a
// binary's own doubles win.
#include "runtime/frontend/feservice.h"
#include "xdialogs/xdcalls.h"

static const FE_AtStart kHistorySlots FE_EARLY([] { fe_InstallHistorySlots(); });
