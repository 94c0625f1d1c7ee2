// Start-up's first step: every front-end service table gets the slots of the
// folder that defines them.
#include "convert/xlate.h"
#include "security/ui/suistartup.h"
#include "shell/shellint.h"

void fe_InstallFrontEndServices() {
  fe_InstallEventServices();
  SUI_InstallServices();
  XLATE_InstallServices();
}
