// The least front end, for test binaries of folders below the shell: every
// entry point that back-end code calls, answering as a front end without
// windows would (no timers, no dialogs, Latin-1 locale). All weak, so a
// test defines its own double of any of them by defining it again.
#include <netdb.h>

#include <cerrno>
#include <cstdio>

#include "convert/xlate.h"
#include "docscript/lkscript.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "layout/loscript.h"
#include "mail/panes/msgprotocol.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/rtmonitor.h"
#include "runtime/xp_msg.h"
#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "shell/version.h"
#include "xcompose/xcwindows.h"

#define LEAST __attribute__((weak))

// No windows for frame cells: a frameset's cells stay empty.
LEAST ViewContext* FE_MakeGridWindow(ViewContext*, ViewHistory*, HistoryEntry*, int32_t, int32_t, int32_t, int32_t,
                                     const char*, const char*, int32_t, int32_t, bool) {
  return nullptr;
}
LEAST void FE_RestructureGridWindow(ViewContext*, int32_t, int32_t, int32_t, int32_t) {}
LEAST void fe_DisposeGridCells(ViewContext*) {}

// The program's version, as the shell gives it.
LEAST const char* fe_VersionText() { return FE_VERSION_TEXT; }
// No mail windows: pane and line notices and the new-mail state have no view
// to reach, and no spool is moved.
LEAST void FE_NotifyPaneChange(MSG_Pane*, bool, int32_t, uintptr_t) {}
LEAST void FE_ListChangeStarting(MSG_Pane*, bool, int32_t, int32_t, int32_t) {}
LEAST void FE_ListChangeFinished(MSG_Pane*, bool, int32_t, int32_t, int32_t) {}
LEAST void FE_BiffStateChanged(int32_t) {}
LEAST bool fe_BuiltinMovemail(ViewContext*, const char*, const char*) { return false; }
LEAST void fe_OpenFoldersWindow(_WidgetRec*, VOR_Frame*, void*) {}
LEAST void fe_OpenNewsgroupsWindow(_WidgetRec*, VOR_Frame*, void*) {}
LEAST ViewContext* fe_MakeBiffFrame(_WidgetRec*) { return nullptr; }
LEAST ViewContext* fe_OpenInboxWindow(_WidgetRec*, VOR_Frame*, WindowChrome*, bool, bool) { return nullptr; }
LEAST ViewContext* fe_MakeMailFrame(_WidgetRec*, const char*, int) { return nullptr; }

// No window frame to tell about back and forward.
LEAST int FE_EnableBack(ViewContext*) { return -1; }
LEAST int FE_DisableBack(ViewContext*) { return -1; }
LEAST int FE_EnableForward(ViewContext*) { return -1; }
LEAST int FE_DisableForward(ViewContext*) { return -1; }
LEAST void fe_AnnounceURLLoading(ViewContext*, URLRecord*) {}
LEAST const char* fe_GlobalText(const char*) { return nullptr; }
LEAST void fe_SetupTextTree(_WidgetRec*) {}
LEAST void fe_ProtectContext(ViewContext*) {}
LEAST void fe_UnprotectContext(ViewContext*) {}
LEAST void fe_MainLoopOnce() {}
LEAST bool fe_ExitPending() { return false; }
LEAST _WidgetRec* fe_TopLevelShell() { return nullptr; }
LEAST void fe_ShowFrameStatus(ViewContext*, const char*) {}
LEAST void fe_SetProgressPercentSlot(ViewContext*, int32_t) {}
LEAST void fe_BeginTransferSlot(ViewContext*, URLRecord*, int32_t) {}
LEAST void fe_EndTransferSlot(ViewContext*, URLRecord*, int32_t, int32_t) {}
LEAST void fe_UpdateTransferSlot(ViewContext*, URLRecord*, int32_t, int32_t, int32_t) {}
LEAST int fe_UpdateStopButtonSlot(ViewContext*) { return 0; }
LEAST void fe_AllTransfersCompleteSlot(ViewContext*) {}

LEAST void FE_EditorViewGeometry(ViewContext*, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  *x = *y = *width = *height = 0;
}

LEAST int FE_AsyncHostLookup(ViewContext*, const char* host, hostent** entry, int32_t) {
  *entry = host ? gethostbyname(host) : nullptr;
  return *entry ? 0 : -1;
}
LEAST int FE_LookupHost(ViewContext* context, const char* host, hostent** entry, int32_t key) {
  return FE_AsyncHostLookup(context, host, entry, key);
}
LEAST int FE_AbortHostLookup(ViewContext*, int32_t) { return 0; }

LEAST int16_t FE_DocCharsetOf(ViewContext* context) {
  return context && context->charset.docCharset ? context->charset.docCharset : 2;
}
LEAST uint16_t fe_ContextCharset(ViewContext*) { return 2; }
LEAST int16_t FE_LocaleCharsetID(int kind) { return kind == 1 || kind == 2 ? 2 : 0; }
LEAST int16_t fe_LocaleCharsetFor(int kind) { return FE_LocaleCharsetID(kind); }
LEAST const char* FE_LocaleCharsetText() { return "ISO-8859-1"; }
LEAST void FE_ChangeDocumentEncoding(ViewContext*, int) {}

LEAST const char* FE_IdentityEmail() { return ""; }
LEAST const char* FE_IdentityFullName() { return ""; }
LEAST const char* FE_IdentityOrganization() { return ""; }
LEAST const char* FE_SignatureText() { return nullptr; }

LEAST int FE_OpenURLInContext(ViewContext*, URLRecord*) { return -1; }
LEAST ViewContext* FE_NewWindowContext(ViewContext*, URLRecord*, const char*, WindowChrome*) { return nullptr; }
LEAST void FE_ReadWindowChrome(ViewContext*, WindowChrome*) {}
LEAST void FE_ApplyChrome(ViewContext*, WindowChrome*) {}
LEAST void FE_CloseContextWindow(ViewContext*) {}
LEAST void FE_ScreenDimensions(ViewContext*, int32_t* width, int32_t* height) { *width = *height = 0; }
LEAST void FE_ScheduleRefresh(ViewContext*, URLRecord*) {}
LEAST ViewContext* FE_TopContext(ViewContext* context) { return context; }
LEAST ViewContext* FE_BackgroundContext() { return nullptr; }
LEAST ViewContext* fe_ContextForNet(ViewContext* context) { return context; }
LEAST bool fe_DatabasesLockedOut() { return false; }
LEAST void FE_StartRemoteTerminal(ViewContext*, int, const char*, const char*, const char*) {}

LEAST FE_ProgressWindow* FE_ProgressWindowNew(ViewContext*, int) { return nullptr; }
LEAST void FE_ProgressWindowOnCancel(FE_ProgressWindow*, void (*)(void*), void*) {}
LEAST void FE_ProgressWindowShow(FE_ProgressWindow*) {}
LEAST void FE_ProgressWindowHide(FE_ProgressWindow*) {}
LEAST void FE_ProgressWindowFree(FE_ProgressWindow*) {}
LEAST void FE_ProgressWindowTitle(FE_ProgressWindow*, const char*) {}
LEAST void FE_ProgressWindowLine1(FE_ProgressWindow*, const char*) {}
LEAST void FE_ProgressWindowLine2(FE_ProgressWindow*, const char*) {}
LEAST void FE_ProgressWindowText(FE_ProgressWindow*, const char*) {}
LEAST void FE_ProgressWindowRange(FE_ProgressWindow*, int32_t, int32_t) {}
LEAST void FE_ProgressWindowValue(FE_ProgressWindow*, int32_t) {}
LEAST void FE_ProgressWindowAttach(ViewContext*, FE_ProgressWindow*) {}

LEAST const char* const* fe_EncodingFilterSuffixes() { return nullptr; }
LEAST void fe_ReloadNetworkConfig() {}
LEAST const char* fe_ProgramName() { return "corvanis"; }
// No profile to write to; a POP3 password is not kept without the mail
// windows that ask for one.
LEAST int fe_SaveUserPrefs() { return ENOSYS; }
LEAST void FE_RememberMailPassword(ViewContext*, const char*) {}

LEAST bool fe_AskQuestion(_WidgetRec*, const char*) { return false; }

// A front end without windows goes on across security transitions; a test
// that asks installs its own answer.
namespace {
const FE_AtStart kSecurityInstalled([] {
  FE_SecurityOps ops{};
  ops.securityTransitionAlert = [](ViewContext*, int) { return true; };
  FE_InstallSecurityOps(ops);
});
}  // namespace

// A front end without windows has no logo to click and no custom animation.
LEAST void fe_LogoCommand(_WidgetRec*, ViewContext*, char**) {}
LEAST const fe_LogoImages* fe_CustomLogoAnimation() { return nullptr; }
// No browser thread or queue: requests of scripts to it are not made.
// No document view: form widgets are not touched.
LEAST void fe_ClickFormWidget(ViewContext*, LO_Item*) {}
LEAST void fe_FocusFormWidget(ViewContext*, LO_Item*) {}
LEAST void fe_BlurFormWidget(ViewContext*, LO_Item*) {}
LEAST void fe_SelectFormText(ViewContext*, LO_Item*) {}
LEAST void fe_RefreshFormWidget(ViewContext*, LO_Item*) {}
LEAST void fe_SubmitFormOf(ViewContext*, LO_Item*) {}
// Without windows no value has widget data.
LEAST void fe_FreeFormWidgetData(ViewContext*, LO_FieldValue*) {}

// Layout's lock, script continuation and document destruction, for test
// binaries that take document scripting whole without layout: a re-entrant
// runtime monitor (scripting only takes it around its document checks),
// nothing to continue or destroy. Layout's own definitions replace them wherever it is linked.
namespace {
RtMonitor* LeastLayoutLock() {
  static RtMonitor* m = PR_MonitorNewNamed("layout-lock");
  return m;
}
}  // namespace
LEAST void LO_AcquireLayoutLock() { PR_MonitorEnter(LeastLayoutLock()); }
LEAST void LO_ReleaseLayoutLock() {
  if (PR_MonitorIsOwner(LeastLayoutLock())) PR_MonitorExit(LeastLayoutLock());
}
LEAST void LO_ScriptDone(ViewContext*, int) {}
LEAST void LO_DestroyDocumentLayout(ViewContext*) {}
// What document scripts read of a document: there is none.
LEAST LO_PageState* LO_LookupPageState(int32_t) { return nullptr; }
LEAST bool LO_GetDocumentColor(ViewContext*, int, uint8_t*) { return false; }
LEAST void LO_SetDocumentColor(ViewContext*, int, const uint8_t*) {}
LEAST int32_t LO_DocumentWidth(LO_PageState*) { return -1; }
LEAST int32_t LO_DocumentHeight(LO_PageState*) { return -1; }
LEAST void LO_SetDocumentSize(ViewContext*, int32_t, int32_t) {}
LEAST bool LO_ParseColorString(const char*, uint8_t*, uint8_t*, uint8_t*) { return false; }
LEAST LO_Item* LO_HitTestElement(ViewContext*, int32_t, int32_t, void*) { return nullptr; }
LEAST LO_LinkRecord* LO_ElementAnchor(const LO_Item*) { return nullptr; }
LEAST char* LO_CopySelectedText(ViewContext*) { return nullptr; }
LEAST void LO_BindStyleRules(ViewContext*, JSS_Table*, JSS_Table*, JSS_Table*) {}
LEAST LO_FormRecord* LO_FormById(ViewContext*, int32_t, int32_t) { return nullptr; }
LEAST LO_Item* LO_FormElementByIndex(LO_FormRecord*, int32_t) { return nullptr; }
LEAST LO_Item* LO_ImageByIndex(ViewContext*, int32_t, int32_t) { return nullptr; }
LEAST LO_LinkRecord* LO_LinkByIndex(ViewContext*, int32_t, int32_t) { return nullptr; }
LEAST LO_NamedAnchor* LO_NamedAnchorByIndex(ViewContext*, int32_t, int32_t) { return nullptr; }
LEAST LO_Item* LO_AppletByIndex(ViewContext*, int32_t, int32_t) { return nullptr; }
LEAST LO_Item* LO_EmbedByIndex(ViewContext*, int32_t, int32_t) { return nullptr; }
LEAST int32_t LO_ReflectAllForms(ViewContext*, int32_t) { return 0; }
LEAST int32_t LO_ReflectAllImages(ViewContext*, int32_t) { return 0; }
LEAST int32_t LO_ReflectAllLinks(ViewContext*, int32_t) { return 0; }
LEAST int32_t LO_ReflectAllNamedAnchors(ViewContext*, int32_t) { return 0; }
LEAST int32_t LO_ReflectAllApplets(ViewContext*, int32_t) { return 0; }
LEAST int32_t LO_ReflectAllEmbeds(ViewContext*, int32_t) { return 0; }

// No about: pages of its own, no file dialog, download window, stop command,
// screen, scrolling, raising or focus; the program's directory is not known
// and a document for a viewer is saved first.
LEAST void* fe_AboutPage(const char*, char**, int32_t*, char**) { return nullptr; }
LEAST void fe_FreeAboutPage(void*) {}
LEAST int FE_BrowseForFile(ViewContext*, const char*, const char*, bool, bool, FE_FileCallback, void*) { return -1; }
LEAST NetStream* fe_MakeSaveToDiskStream(int32_t, void*, URLRecord*, ViewContext*) { return nullptr; }
LEAST void fe_SaveURLWithPrompt(ViewContext*, URLRecord*) {}
LEAST void FE_RefreshStopState(ViewContext*) {}
LEAST void FE_ScrollDocTo(ViewContext*, int, int32_t, int32_t) {}
LEAST void FE_ScrollDocBy(ViewContext*, int, int32_t, int32_t) {}
// No frame: no history to step through, no find dialog, nothing to print.
LEAST void fe_Back(ViewContext*) {}
LEAST void fe_Forward(ViewContext*) {}
LEAST void fe_Home(ViewContext*) {}
LEAST int fe_OpenFindDialog(ViewContext*, bool) { return 0; }
LEAST void fe_PrintSetupDialog(ViewContext*) {}
LEAST void FE_CopyProgramDir(char* buffer, size_t size) {
  if (buffer && size) *buffer = '\0';
}
LEAST void fe_RaiseContextShell(ViewContext*) {}
LEAST void fe_FocusContext(ViewContext*, void*) {}
LEAST void fe_MoveFocusToChrome(ViewContext*) {}
LEAST void fe_ReleaseTextAttrFont(ViewContext*, LO_TextStyle*) {}

// Nor the converters: a text conversion writes nothing for an image.

// Nor document scripting: the software-installation object is not defined.

// No composition window opens without the windows.
LEAST void* fe_OpenComposeWindow(Widget, WindowChrome*, ViewContext*, void*, void*, int, bool) { return nullptr; }

// No window, so no default action for a document layer's event.
LEAST int FE_LayerEventDefault(ViewContext*, LYR_Layer*, LYR_Event*) { return 0; }

// No mail library: IMAP loads run without its table.
LEAST const ImapMailLibrary* MSG_ImapMailLibrary() { return nullptr; }
// No message pane to hand a shown message's headers to.
LEAST void MSG_ShownMessageHeaders(ViewContext*, void*, MimeHeaderSet*) {}
// No mail library: "mailbox:" loads find no jobs and no message pane.
LEAST const MailboxJobs* MSG_MailboxJobs() { return nullptr; }
LEAST void MSG_ToggleAttachmentsOfPane(ViewContext*, void*) {}
LEAST void MSG_DisplayAttachmentsUrl(ViewContext*) {}

// No windows: a composition pane that goes has no frame to close.
LEAST void FE_ComposePaneDestroyed(MSG_Pane*) {}
// No windows: a composition has nowhere to open, and no view to refresh.
LEAST void* FE_OpenComposeWindow(ViewContext*, void*, const char*, int) { return nullptr; }
LEAST void FE_ComposeFieldsChanged(MSG_Pane*) {}
