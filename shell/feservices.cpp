// Start-up's first step: every front-end service table gets the slots of the
// folder that defines them.
#include "convert/xlate.h"
#include "editor/edtfileurl.h"
#include "runtime/frontend/feeditor.h"
#include "security/ui/suistartup.h"
#include "shell/shellint.h"
#include "xdialogs/xdcalls.h"
#include "xframe/xframe.h"

void fe_InstallFrontEndServices() {
  fe_InstallEventServices();
  fe_InstallAlertSlots();
  fe_InstallDialogSlots();
  fe_InstallPromptSlots();
  fe_InstallFileFieldSlots();
  fe_InstallHistorySlots();
  // The progress dialogs and questions of saving come with the editor
  // windows; the backup name needs nothing of them.
  FE_EditorOps editor = {};
  editor.backupFileName = EditBackupFileName;
  FE_InstallEditorOps(editor);
  SUI_InstallServices();
  XLATE_InstallServices();
  fe_InstallScreenSlots();
}
