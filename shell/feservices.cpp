// Start-up's first step: every front-end service table gets the slots of the
// folder that defines them.
#include "convert/xlate.h"
#include "security/ui/suistartup.h"
#include "shell/shellint.h"
#include "xcompose/xcslots.h"
#include "xdialogs/xdcalls.h"
#include "xeditor/xeslots.h"
#include "xframe/xframe.h"
#include "xframe/xfslots.h"
#include "xmail/xmnewsprompt.h"
#include "xmail/xmslots.h"
#include "xview/xvslots.h"

void fe_InstallFrontEndServices() {
  fe_InstallEventServices();
  fe_InstallAlertSlots();
  fe_InstallDialogSlots();
  fe_InstallPromptSlots();
  fe_InstallFileFieldSlots();
  fe_InstallHistorySlots();
  fe_InstallEditorWindowSlots();
  XM_InstallNewsSlots();
  SUI_InstallServices();
  XLATE_InstallServices();
  fe_InstallIdentitySlots();
  fe_InstallCharsetSlots();
  fe_InstallShellWindowSlots();
  fe_InstallHostSlots();
  fe_InstallAboutPageSlots();
  fe_InstallEncodingSuffixSlots();
  fe_InstallContextSlots();
  fe_InstallBrowseSlots();
  fe_InstallGridCellSlots();
  fe_InstallFindSlots();
  fe_InstallPrintSetupSlots();
  fe_InstallProgressSlots();
  fe_InstallSaveStreamSlots();
  fe_InstallFileBrowserSlots();
  fe_InstallBrowserWindowSlots();
  fe_InstallFormSlots();
  fe_InstallFontSlots();
  fe_InstallLayerEventSlots();
  fe_InstallGridViewSlots();
  fe_InstallScrollSlots();
  fe_InstallRegionSlots();
  fe_InstallMailNoticeSlots();
  fe_InstallDeliveryHookSlots();
  fe_InstallMailFileSlots();
  fe_InstallMailPasswordSlots();
  fe_InstallComposePaneSlots();
  fe_InstallScreenSlots();
}
