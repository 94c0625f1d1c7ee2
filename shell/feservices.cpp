// Start-up's first step, and the program's one wiring list: every service
// table gets the slots of the folder that defines them, before a second
// thread exists. A slot installed twice keeps the later one.
#include "addrbook/panes/abcookies.h"
#include "convert/xlate.h"
#include "docscript/lkscript.h"
#include "editor/edtdoc.h"
#include "editor/edtfileurl.h"
#include "editor/edtplugin.h"
#include "editor/edttapefs.h"
#include "history/ghist.h"
#include "image/imglib.h"
#include "java/bjprivilege.h"
#include "java/install/swinstall.h"
#include "layout/layout.h"
#include "layout/loscript.h"
#include "mail/compose/msgcompose.h"
#include "mail/compose/msgqueue.h"
#include "mail/compose/msgsendhdr.h"
#include "mail/panes/msgservices.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/ldap/ldaprepl.h"
#include "mail/protocols/nntp.h"
#include "mime/mimecodec.h"
#include "mime/mimedisp.h"
#include "plugins/nphost.h"
#include "plugins/npinterface.h"
#include "runtime/frontend/feeditor.h"
#include "runtime/frontend/feplugins.h"
#include "security/ui/suipreenc.h"
#include "security/ui/suistartup.h"
#include "shell/shellint.h"
#include "xaddrbook/abaddressing.h"
#include "xaddrbook/abframe.h"
#include "xcompose/xcslots.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/xdcalls.h"
#include "xdialogs/xdplugins.h"
#include "xeditor/xeslots.h"
#include "xframe/xframe.h"
#include "xframe/xfslots.h"
#include "xmail/xmnewsprompt.h"
#include "xmail/xmslots.h"
#include "xmail/xmsubscribe.h"
#include "xmail/xmsubupgrade.h"
#include "xprefs/liprefs.h"
#include "xview/xvslots.h"

namespace {

// A plug-in's questions the host passes on: the X display and the
// toolkit's application context.
int16_t PluginGetValue(void*, int variable, void* value) {
  // Anything but these two variables is turned down before value is looked at, so the caller's
  // storage stays as it was.
  if (variable != NPNVxDisplay && variable != NPNVxtAppContext) return NPERR_INVALID_PARAM;
  // A null value for either known variable writes nothing and still returns NPERR_NO_ERROR.
  if (value) {
    // value is the address of a pointer, and the handle itself is stored through it. Both globals
    // are read when the question comes, not when the slot is installed, so this table can be
    // filled before the display is open.
    if (variable == NPNVxDisplay) *static_cast<void**>(value) = fe_display;
    else *static_cast<void**>(value) = fe_appContext;
  }
  return NPERR_NO_ERROR;
}

}  // namespace

// The calls run unconditionally and no result is looked at. Where two installers fill the same
// slot, swapping their lines changes which function ends up in it.
void fe_InstallFrontEndServices() {
  // The libraries' tables of each other, lowest first.
  IMG_InstallNetImageOps();
  GH_InstallNetHistoryOps();
  MIME_InstallNetCodecs();
  MIME_InstallNetPartNames();
  IMAP_InstallCachedMessageOps();
  NNTP_InstallCachedArticleOps();
  NET_InstallReplicationSlot();
  msg_InstallPaneServices();
  MSG_InstallFormPostOps();
  MSG_InstallComposeServices();
  LO_InstallLowerLayerHooks();
  // The front end's.
  fe_InstallIconDataSlots();
  fe_InstallEncodingSlot();
  fe_InstallAddressBookWindowSlots();
  fe_InstallAddressingHook();
  fe_InstallHelperSlots();
  fe_InstallAltMailSlots();
  // Timers, descriptor watches and the net-busy count. Installing needs no toolkit, but using them
  // does: until fe_appContext is set, adding a timer returns 0 and watching a descriptor does
  // nothing.
  fe_InstallEventServices();
  lk_InstallNetScriptOps();
  LO_InstallScriptLayoutOps();
  MSG_InstallPaneComposeCalls();
  AB_InstallPaneAddressCalls();
  fe_InstallAlertSlots();
  fe_InstallTipSlots();
  fe_InstallDialogSlots();
  fe_InstallPromptSlots();
  fe_InstallFileFieldSlots();
  fe_InstallHistorySlots();
  fe_InstallEditorWindowSlots();
  fe_InstallRoamingPrefs();
  fe_InstallPrefsWindowCalls();
  XM_InstallNewsSlots();
  XM_InstallSubUpgradeSlots();
  XM_InstallSubscribeSlots();
  SUI_InstallServices();
  // Encrypted pages go through the editor's tapes and mark its documents.
  SUI_SetPreEncEditorCalls(
      {[](void* tape) { return EDIT_TapeFileStream(static_cast<ITapeFileSystem*>(tape)); }, EDIT_SetEncrypted});
  fe_InstallComposeCalls();
  BJ_UseProgramPrivilegeServices();
  SWI_InstallServices();
  XLATE_InstallServices();
  fe_InstallIdentitySlots();
  fe_InstallCharsetSlots();
  fe_InstallShellWindowSlots();
  fe_InstallHostSlots();
  fe_InstallAboutPageSlots();
  fe_InstallEncodingSuffixSlots();
  fe_InstallContextSlots();
  fe_InstallBrowseSlots();
  // Sets only mailPage and mailLink in a zeroed context table. Both ignore a null context and
  // promote the context before they mail.
  fe_InstallMailPageSlots();
  fe_InstallRemoteShellSlot();
  fe_InstallProfileDirSlot();
  fe_InstallHelperProgramSlots();
  fe_InstallViewShellSlots();
  // Through these slots frame cells are made, moved and disposed of. Making one returns null
  // unless the parent view has a shell and a drawing area that is not being destroyed.
  fe_InstallGridCellSlots();
  // A wait that calls this slot from inside a running step nests: the depth goes from 1 to 2 and
  // back to 1, and a pending exit runs only once the outer step brings it to 0.
  fe_InstallMainLoopSlot();
  fe_InstallShutdownSlots();
  fe_InstallLoadSlot();
  fe_InstallMovemailSlot();
  fe_InstallGlobalTextSlot();
  fe_InstallLogoAnimationSlot();
  fe_InstallFindSlots();
  fe_InstallPrintSetupSlots();
  fe_InstallProgressSlots();
  fe_InstallSaveStreamSlots();
  fe_InstallFileBrowserSlots();
  fe_InstallBrowserWindowSlots();
  fe_InstallChromeFocusSlot();
  fe_InstallFrameStatusSlots();
  fe_InstallFormSlots();
  fe_InstallFontSlots();
  fe_InstallLayerEventSlots();
  fe_InstallGridViewSlots();
  fe_InstallScrollSlots();
  fe_RegisterViewContextOps();
  fe_InstallRegionSlots();
  fe_InstallMailNoticeSlots();
  fe_InstallDeliveryHookSlots();
  fe_InstallMailFileSlots();
  fe_InstallMailPasswordSlots();
  fe_InstallFolderWindowSlots();
  fe_InstallMailWindowSlots();
  fe_InstallComposePaneSlots();
  fe_InstallScreenSlots();
  fe_InstallPluginSlots();
  fe_SetPluginArchiveHandler(RegisterPluginArchive);
  NPH_InstallServices();
  // Zeroed first, so the slots not set below are null rather than leftover stack contents.
  FE_PluginOps plugins{};
  // PluginGetValue is local to this file, so this slot is the only way other code reaches it.
  plugins.pluginGetValue = PluginGetValue;
  FE_InstallPluginOps(plugins);
}
