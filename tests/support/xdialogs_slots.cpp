// The real dialogs' service slots for test binaries that link xdialogs:
// installed early, so that a binary's own doubles (installed later) win.
#include "runtime/frontend/feservice.h"
#include "xdialogs/xdcalls.h"

static const FE_AtStart kDialogSlots FE_EARLY([] {
  fe_InstallAlertSlots();
  fe_InstallDialogSlots();
  fe_InstallPromptSlots();
  fe_InstallFileFieldSlots();
});
