// The alert entry point. It has an object of its own so that test binaries
// that capture alerts themselves link without it.
#include "runtime/frontend/fealerts.h"
#include "runtime/viewcontext.h"
#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/xdcalls.h"

static void SlotShowAlert(ViewContext* context, const char* text) {
  if (!context) {
    fe_ShowErrorDialog(fe_TopLevelShell(), text);
    return;
  }
  if (context->type == VC_Biff) return;
  fe_AlertOnContext(context, text);
}

void fe_InstallAlertSlots() {
  FE_AlertOps ops = {};
  ops.showAlert = SlotShowAlert;
  FE_InstallAlertOps(ops);
}
