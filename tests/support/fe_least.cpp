// The least front end, for test binaries of folders below the shell: the
// front-end table slots that back-end code calls, answering as a front end
// without windows would (no timers, no dialogs, Latin-1 locale). They are
// installed before any real front-end folder's and any double of the test
// itself, so that both replace them; nothing here is defined by name.
#include <netdb.h>

#include <cerrno>
#include <cstdio>

#include "convert/xlate.h"
#include "docscript/lkscript.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "layout/lointernal.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fescripting.h"
#include "runtime/frontend/fesecurity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/xp_msg.h"
#include "shell/version.h"

// No windows for frame cells: a frameset's cells stay empty.
static ViewContext* LeastMakeGridWindow(ViewContext*, ViewHistory*, HistoryEntry*, int32_t, int32_t, int32_t, int32_t,
                                        const char*, const char*, int32_t, int32_t, bool) {
  return nullptr;
}
static void LeastRestructureGridWindow(ViewContext*, int32_t, int32_t, int32_t, int32_t) {}
static void LeastDisposeGridCells(ViewContext*) {}

// The program's version, as the shell gives it.
static const char* LeastVersionText() { return FE_VERSION_TEXT; }
// No mail windows: pane and line notices and the new-mail state have no view
// to reach, and no spool is moved.
static void LeastNotifyPaneChange(MSG_Pane*, bool, int32_t, uintptr_t) {}
static void LeastListChangeStarting(MSG_Pane*, bool, int32_t, int32_t, int32_t) {}
static void LeastListChangeFinished(MSG_Pane*, bool, int32_t, int32_t, int32_t) {}
static void LeastBiffStateChanged(int32_t) {}
static bool LeastBuiltinMovemail(ViewContext*, const char*, const char*) { return false; }
static void LeastOpenFoldersWindow(_WidgetRec*, VOR_Frame*, void*) {}
static void LeastOpenNewsgroupsWindow(_WidgetRec*, VOR_Frame*, void*) {}
static ViewContext* LeastMakeBiffFrame(_WidgetRec*) { return nullptr; }
static ViewContext* LeastOpenInboxWindow(_WidgetRec*, VOR_Frame*, WindowChrome*, bool, bool) { return nullptr; }
static ViewContext* LeastMakeMailFrame(_WidgetRec*, const char*, int) { return nullptr; }

// No main loop: a test that loads polls the network library over every
// connection itself, so a watched descriptor has nothing to wake, and no
// browser event queue was made.
static void LeastWatch(ViewContext*, int) {}
static RtEventQueue* LeastNoBrowserEventQueue() { return nullptr; }
static void LeastNetBusy() {}

// No window frame to tell about back and forward.
static int LeastEnableBack(ViewContext*) { return -1; }
static int LeastDisableBack(ViewContext*) { return -1; }
static int LeastEnableForward(ViewContext*) { return -1; }
static int LeastDisableForward(ViewContext*) { return -1; }
static void LeastAnnounceURLLoading(ViewContext*, URLRecord*) {}
static const char* LeastGlobalText(const char*) { return nullptr; }
static void LeastSetupTextTree(_WidgetRec*) {}
static void LeastProtectContext(ViewContext*) {}
static void LeastUnprotectContext(ViewContext*) {}
static void LeastMainLoopOnce() {}
static bool LeastExitPending() { return false; }
static _WidgetRec* LeastTopLevelShell() { return nullptr; }
static void LeastShowFrameStatus(ViewContext*, const char*) {}
static void LeastSetProgressPercent(ViewContext*, int32_t) {}
static void LeastBeginTransfer(ViewContext*, URLRecord*, int32_t) {}
static void LeastEndTransfer(ViewContext*, URLRecord*, int32_t, int32_t) {}
static void LeastUpdateTransfer(ViewContext*, URLRecord*, int32_t, int32_t, int32_t) {}
static int LeastUpdateStopButton(ViewContext*) { return 0; }
static void LeastAllTransfersComplete(ViewContext*) {}

static void LeastEditorViewGeometry(ViewContext*, int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  *x = *y = *width = *height = 0;
}

// No view to paint.
static void LeastEditorRepaintFrom(ViewContext*, int32_t, int32_t) {}

static int LeastLookupHost(ViewContext*, const char* host, hostent** entry, int32_t) {
  *entry = host ? gethostbyname(host) : nullptr;
  return *entry ? 0 : -1;
}
static int LeastAbortHostLookup(ViewContext*, int32_t) { return 0; }

static int16_t LeastDocCharsetOf(ViewContext* context) {
  return context && context->charset.docCharset ? context->charset.docCharset : 2;
}
static uint16_t LeastContextCharset(ViewContext*) { return 2; }
static int16_t LeastLocaleCharsetID(int kind) { return kind == 1 || kind == 2 ? 2 : 0; }
static const char* LeastLocaleCharsetText() { return "ISO-8859-1"; }
static void LeastChangeDocumentEncoding(ViewContext*, int) {}

static const char* LeastIdentityEmail() { return ""; }
static const char* LeastIdentityFullName() { return ""; }
static const char* LeastIdentityOrganization() { return ""; }
static const char* LeastSignatureText() { return nullptr; }

static int LeastOpenURLInContext(ViewContext*, URLRecord*) { return -1; }
static ViewContext* LeastNewWindowContext(ViewContext*, URLRecord*, const char*, WindowChrome*) { return nullptr; }
static void LeastReadWindowChrome(ViewContext*, WindowChrome*) {}
static void LeastApplyChrome(ViewContext*, WindowChrome*) {}
static void LeastCloseContextWindow(ViewContext*) {}
static void LeastScreenDimensions(ViewContext*, int32_t* width, int32_t* height) { *width = *height = 0; }
static void LeastScheduleRefresh(ViewContext*, URLRecord*) {}
static ViewContext* LeastTopContext(ViewContext* context) { return context; }
static ViewContext* LeastBackgroundContext() { return nullptr; }
static bool LeastDatabasesLockedOut() { return false; }
static void LeastStartRemoteTerminal(ViewContext*, int, const char*, const char*, const char*) {}

static const char* const* LeastEncodingFilterSuffixes() { return nullptr; }
static const char* LeastProgramName() { return "corvanis"; }
// No profile to write to; a POP3 password is not kept without the mail
// windows that ask for one.
static int LeastSaveUserPrefs() { return ENOSYS; }
static void LeastRememberMailPassword(ViewContext*, const char*) {}

// A front end without windows goes on across security transitions; a test
// that asks installs its own answer.
namespace {
const FE_AtStart kSecurityInstalled([] {
  FE_SecurityOps ops{};
  ops.securityTransitionAlert = [](ViewContext*, int) { return true; };
  FE_InstallSecurityOps(ops);
});
}  // namespace

// No software installation: the preferences' configuration scripts get no
// AutoInstall object (a test of installation installs the real one).
static bool LeastNoAutoInstall(ScriptContext*, ScriptObject*) { return false; }

// A front end without windows has no logo to click and no custom animation.
static void LeastLogoCommand(_WidgetRec*, ViewContext*, char**) {}
static const fe_LogoImages* LeastCustomLogoAnimation() { return nullptr; }
// No site mail client: the program's own windows open.
static bool LeastNoAltMail() { return false; }
static bool LeastNoAltMailCompose(const char*, const char*, const char*, const char*, const char*, const char*) {
  return false;
}
// No browser thread or queue: requests of scripts to it are not made.
// No document view: form widgets are not touched.
static void LeastClickFormWidget(ViewContext*, LO_Item*) {}
static void LeastFocusFormWidget(ViewContext*, LO_Item*) {}
static void LeastBlurFormWidget(ViewContext*, LO_Item*) {}
static void LeastSelectFormText(ViewContext*, LO_Item*) {}
static void LeastRefreshFormWidget(ViewContext*, LO_Item*) {}
static void LeastSubmitFormOf(ViewContext*, LO_Item*) {}
// Without windows no value has widget data.
static void LeastFreeFormWidgetData(ViewContext*, LO_FieldValue*) {}

// No about: pages of its own, no file dialog, download window, stop command,
// screen, scrolling, raising or focus; the program's directory is not known
// and a document for a viewer is saved first.
static void* LeastAboutPage(const char*, char**, int32_t*, char**) { return nullptr; }
static void LeastFreeAboutPage(void*) {}
static int LeastBrowseForFile(ViewContext*, const char*, const char*, bool, bool, FE_FileCallback, void*) { return -1; }
static NetStream* LeastMakeSaveToDiskStream(int32_t, void*, URLRecord*, ViewContext*) { return nullptr; }
static void LeastSaveURLWithPrompt(ViewContext*, URLRecord*) {}
static void LeastRefreshStopState(ViewContext*) {}
static void LeastScrollDocTo(ViewContext*, int, int32_t, int32_t) {}
static void LeastScrollDocBy(ViewContext*, int, int32_t, int32_t) {}
// No frame: no history to step through, no find dialog, nothing to print.
static void LeastBack(ViewContext*) {}
static void LeastForward(ViewContext*) {}
static void LeastHome(ViewContext*) {}
static int LeastOpenFindDialog(ViewContext*, bool) { return 0; }
static void LeastPrintSetupDialog(ViewContext*) {}
static void LeastCopyProgramDir(char* buffer, size_t size) {
  if (buffer && size) *buffer = '\0';
}
static void LeastRaiseContextShell(ViewContext*) {}
static void LeastFocusContext(ViewContext*, void*) {}
static void LeastMoveFocusToChrome(ViewContext*) {}
static void LeastReleaseTextAttrFont(ViewContext*, LO_TextStyle*) {}

// Nor the converters: a text conversion writes nothing for an image.

// Nor document scripting: the software-installation object is not defined.

// No window, so no default action for a document layer's event.
static int LeastLayerEventDefault(ViewContext*, LYR_Layer*, LYR_Event*) { return 0; }

// No windows: a composition pane that goes has no frame to close.
static void LeastComposePaneDestroyed(MSG_Pane*) {}
// No windows: a composition has nowhere to open, and no view to refresh.
static void* LeastOpenComposeWindow(ViewContext*, void*, const char*, int) { return nullptr; }
static void LeastComposeFieldsChanged(MSG_Pane*) {}

// The tables' least slots, installed before any real front-end folder's
// (FE_EARLY) and any double of the test itself, so that both replace them.
namespace {
const FE_AtStart kLeastSlots __attribute__((init_priority(900))) ([] {
  {
    FE_CharsetOps ops = {};
    ops.docCharsetOf = LeastDocCharsetOf;
    ops.localeCharsetID = LeastLocaleCharsetID;
    ops.localeCharsetText = LeastLocaleCharsetText;
    ops.changeDocumentEncoding = LeastChangeDocumentEncoding;
    FE_InstallCharsetOps(ops);
  }
  {
    FE_DocViewOps ops = {};
    ops.clickFormWidget = LeastClickFormWidget;
    ops.focusFormWidget = LeastFocusFormWidget;
    ops.blurFormWidget = LeastBlurFormWidget;
    ops.selectFormText = LeastSelectFormText;
    ops.refreshFormWidget = LeastRefreshFormWidget;
    ops.submitFormOf = LeastSubmitFormOf;
    ops.freeFormWidgetData = LeastFreeFormWidgetData;
    ops.releaseTextAttrFont = LeastReleaseTextAttrFont;
    ops.layerEventDefault = LeastLayerEventDefault;
    ops.makeGridWindow = LeastMakeGridWindow;
    ops.restructureGridWindow = LeastRestructureGridWindow;
    ops.disposeGridCells = LeastDisposeGridCells;
    ops.scrollDocTo = LeastScrollDocTo;
    ops.scrollDocBy = LeastScrollDocBy;
    FE_InstallDocViewOps(ops);
  }
  {
    FE_FrameOps ops = {};
    ops.refreshStopState = LeastRefreshStopState;
    ops.moveFocusToChrome = LeastMoveFocusToChrome;
    ops.announceURLLoading = LeastAnnounceURLLoading;
    ops.showFrameStatus = LeastShowFrameStatus;
    ops.setProgressPercent = LeastSetProgressPercent;
    ops.beginTransfer = LeastBeginTransfer;
    ops.endTransfer = LeastEndTransfer;
    ops.updateTransfer = LeastUpdateTransfer;
    ops.updateStopButton = LeastUpdateStopButton;
    ops.allTransfersComplete = LeastAllTransfersComplete;
    ops.saveURLWithPrompt = LeastSaveURLWithPrompt;
    FE_InstallFrameOps(ops);
  }
  {
    FE_EditorViewOps ops = {};
    ops.editorViewGeometry = LeastEditorViewGeometry;
    ops.editorRepaintFrom = LeastEditorRepaintFrom;
    FE_InstallEditorViewOps(ops);
  }
  {
    FE_IdentityOps ops = {};
    ops.identityEmail = LeastIdentityEmail;
    ops.identityFullName = LeastIdentityFullName;
    ops.identityOrganization = LeastIdentityOrganization;
    ops.signatureText = LeastSignatureText;
    FE_InstallIdentityOps(ops);
  }
  {
    FE_MailOps ops = {};
    ops.notifyPaneChange = LeastNotifyPaneChange;
    ops.listChangeStarting = LeastListChangeStarting;
    ops.listChangeFinished = LeastListChangeFinished;
    ops.biffStateChanged = LeastBiffStateChanged;
    ops.rememberMailPassword = LeastRememberMailPassword;
    ops.openComposeWindow = LeastOpenComposeWindow;
    ops.composeFieldsChanged = LeastComposeFieldsChanged;
    ops.composePaneDestroyed = LeastComposePaneDestroyed;
    FE_InstallMailOps(ops);
  }
  {
    FE_ShellOps ops = {};
    ops.topLevelShell = LeastTopLevelShell;
    ops.mainLoopOnce = LeastMainLoopOnce;
    ops.exitPending = LeastExitPending;
    ops.saveUserPrefs = LeastSaveUserPrefs;
    ops.builtinMovemail = LeastBuiltinMovemail;
    ops.programName = LeastProgramName;
    ops.versionText = LeastVersionText;
    ops.globalText = LeastGlobalText;
    ops.setupTextTree = LeastSetupTextTree;
    ops.protectContext = LeastProtectContext;
    ops.unprotectContext = LeastUnprotectContext;
    ops.contextCharset = LeastContextCharset;
    ops.logoCommand = LeastLogoCommand;
    ops.customLogoAnimation = LeastCustomLogoAnimation;
    ops.altMailOpenSession = LeastNoAltMail;
    ops.altMailShowMessageCenter = LeastNoAltMail;
    ops.altMailShowMailBox = LeastNoAltMail;
    ops.altMailCompose = LeastNoAltMailCompose;
    ops.startupDone = [] { return true; };
    FE_InstallShellOps(ops);
  }
  {
    FE_MailWindowOps ops = {};
    ops.makeBiffFrame = LeastMakeBiffFrame;
    ops.openFoldersWindow = LeastOpenFoldersWindow;
    ops.openNewsgroupsWindow = LeastOpenNewsgroupsWindow;
    ops.openInboxWindow = LeastOpenInboxWindow;
    ops.makeMailFrame = LeastMakeMailFrame;
    FE_InstallMailWindowOps(ops);
  }
  {
    FE_ScriptingOps ops = {};
    ops.defineAutoInstall = LeastNoAutoInstall;
    FE_InstallScriptingOps(ops);
  }
  {
    FE_EventOps ops = {};
    ops.browserEventQueue = LeastNoBrowserEventQueue;
    ops.watchSocketRead = ops.watchSocketConnect = ops.watchFileRead = LeastWatch;
    ops.unwatchSocket = ops.unwatchConnect = ops.unwatchFile = LeastWatch;
    ops.raiseNetBusy = ops.lowerNetBusy = LeastNetBusy;
    FE_InstallEventOps(ops);
  }
  {
    FE_NetOps ops = {};
    ops.encodingFilterSuffixes = LeastEncodingFilterSuffixes;
    ops.lookupHost = LeastLookupHost;
    ops.abortHostLookup = LeastAbortHostLookup;
    ops.aboutPage = LeastAboutPage;
    ops.freeAboutPage = LeastFreeAboutPage;
    ops.makeSaveToDiskStream = LeastMakeSaveToDiskStream;
    FE_InstallNetOps(ops);
  }
  {
    FE_WindowOps ops = {};
    ops.openURLInContext = LeastOpenURLInContext;
    ops.newWindowContext = LeastNewWindowContext;
    ops.readWindowChrome = LeastReadWindowChrome;
    ops.closeContextWindow = LeastCloseContextWindow;
    ops.applyChrome = LeastApplyChrome;
    ops.screenDimensions = LeastScreenDimensions;
    ops.enableBack = LeastEnableBack;
    ops.disableBack = LeastDisableBack;
    ops.enableForward = LeastEnableForward;
    ops.disableForward = LeastDisableForward;
    ops.scheduleRefresh = LeastScheduleRefresh;
    ops.topContext = LeastTopContext;
    ops.backgroundContext = LeastBackgroundContext;
    ops.databasesLockedOut = LeastDatabasesLockedOut;
    ops.startRemoteTerminal = LeastStartRemoteTerminal;
    ops.browseForFile = LeastBrowseForFile;
    ops.back = LeastBack;
    ops.forward = LeastForward;
    ops.home = LeastHome;
    ops.openFindDialog = LeastOpenFindDialog;
    ops.printSetupDialog = LeastPrintSetupDialog;
    ops.copyProgramDir = LeastCopyProgramDir;
    ops.raiseContextShell = LeastRaiseContextShell;
    ops.focusContext = LeastFocusContext;
    FE_InstallWindowOps(ops);
  }
});
}  // namespace
