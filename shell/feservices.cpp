// Start-up's first step: every front-end service table gets the slots of the
// folder that defines them.
#include "convert/xlate.h"
#include "security/ui/suistartup.h"
#include "shell/shellint.h"
#include "xdialogs/xdcalls.h"
#include "xmail/xmnewsprompt.h"

void fe_InstallFrontEndServices() {
  fe_InstallEventServices();
  fe_InstallAlertSlots();
  fe_InstallDialogSlots();
  fe_InstallPromptSlots();
  fe_InstallFileFieldSlots();
  fe_InstallHistorySlots();
  XM_InstallNewsSlots();
  SUI_InstallServices();
  XLATE_InstallServices();
}
