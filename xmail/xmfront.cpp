// The mail front end's process state and the plain entry points the mail
// back end calls that reach the windows: pane and line notices to the
// pane's view, the new-mail state with its hidden window and command, and
// the one mail master. Main thread only.
#include "xmail/xmfront.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/panes/msgiface.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/msgaddr.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/feshell.h"
#include "runtime/viewcontext.h"
#include "xdialogs/mailwarn.h"
#include "xframe/app.h"
#include "xframe/frame.h"
#include "xframe/outliner.h"
#include "xframe/xframe.h"
#include "xmail/xmentry.h"
#include "xmail/xmlistview.h"
#include "xmail/xmnewmail.h"
#include "xmail/xmserverprefs.h"
#include "xmail/xmslots.h"
#include "xmail/xmsubscribe.h"
#include "xview/xvicon.h"

namespace {

MSG_Master* g_master = nullptr;
MSG_Prefs* g_prefs = nullptr;
int32_t g_biffState = 2;
bool g_biffNotices = true;
ViewContext* g_biffContext = nullptr;
char g_biffCommand[257];

// The biff command is read once, when the master is made; a value that
// does not fit is not cut short but ignored.
void ReadBiffCommand() {
  g_biffCommand[0] = '\0';
  int size = 0;
  if (PREF_ReadStringInto("mail.biff.command", nullptr, &size) != 0) return;
  // The size counts the terminating zero.
  if (size - 1 < 1 || size - 1 > 256) return;
  int room = sizeof g_biffCommand;
  if (PREF_ReadStringInto("mail.biff.command", g_biffCommand, &room) != 0) g_biffCommand[0] = '\0';
}

void StartBiff() {
  Widget top = fe_TopLevelShell();
  if (top && !g_biffContext) g_biffContext = fe_MakeFrameOfType(top, nullptr, nullptr, "biff", VC_Biff, 0, nullptr);
  if (g_biffContext && g_prefs) MSG_BiffStart(g_biffContext, g_prefs);
}

}  // namespace

MSG_Prefs* fe_EnsureMailPrefs() {
  if (!g_prefs) g_prefs = MSG_NewPrefs();
  return g_prefs;
}

MSG_Master* fe_EnsureMailMaster() {
  if (g_master) return g_master;
  fe_EnsureMailPrefs();
  if (g_prefs) {
    ReadBiffCommand();
    StartBiff();
  }
  g_master = MSG_OpenMaster(g_prefs);
  return g_master;
}

MSG_Master* fe_MailMasterObject() { return fe_EnsureMailMaster(); }
MSG_Master* FE_MailMaster() { return fe_EnsureMailMaster(); }

int32_t fe_BiffState() { return g_biffState; }
ViewContext* fe_BiffContext() { return g_biffContext; }

static ViewContext* MakeBiffFrame(Widget toplevel) {
  if (!toplevel) return nullptr;
  // Never shown: it only carries the context the new-mail check runs on.
  auto* frame =
      new VOR_Frame(VOR_FrameShellName(14), toplevel, nullptr, 14, nullptr, false, false, false, false, false);
  ViewContext* context = frame->getContext();
  if (context && context->feData) context->feData->shell = frame->shell();
  return context;
}

void fe_RunBiffCommand(int32_t state) {
  if (!g_biffCommand[0]) return;
  const char* word = state == 0 ? "NewMail" : state == 1 ? "NoMail" : state == 2 ? "Unknown" : "Error";
  std::string line = std::string(g_biffCommand) + " " + word;
  if (line.size() > 256) line.resize(256);
  // The user's own command line, run as the user wrote it.
  int status = system(line.c_str());
  (void)status;
}

void fe_SetBiffState(int32_t state) {
  g_biffState = state;
  fe_RunBiffCommand(state);
  if (g_biffNotices)
    VOR_VellumoApp::singleton()->broadcast(VOR_VellumoApp::biffStateChanged,
                                           reinterpret_cast<void*>(static_cast<intptr_t>(state)));
}

void fe_ShutdownMail() {
  g_biffNotices = false;
  MSG_BiffStop(g_biffContext);
  if (g_master) {
    MSG_DisposeMaster(g_master);
    g_master = nullptr;
  }
  // After the master, which stops listening to them as it goes.
  if (g_prefs) {
    MSG_DisposePrefs(g_prefs);
    g_prefs = nullptr;
  }
}

void fe_ForgetMailStateForTests() {
  g_master = nullptr;
  g_prefs = nullptr;
  g_biffState = 2;
  g_biffNotices = true;
  g_biffContext = nullptr;
  g_biffCommand[0] = '\0';
  fe_ForgetMailSpoolPath();
}

// ---- the back end's notices ------------------------------------------------

static void NotifyPaneChangeSlot(MSG_Pane* pane, bool asynchronous, int32_t code, uintptr_t value) {
  if (VOR_MNView* view = pane ? fe_PaneView(pane) : nullptr) view->onPaneChange(asynchronous, code, value);
}

namespace {
// Only list views hear line changes; other views of lined panes do not.
VOR_MNListView* ListViewOf(MSG_Pane* pane) {
  VOR_MNView* view = pane ? fe_PaneView(pane) : nullptr;
  return view && view->kind() == 3 ? static_cast<VOR_MNListView*>(view) : nullptr;
}
}  // namespace

static void ListChangeStartingSlot(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count) {
  VOR_MNListView* view = ListViewOf(pane);
  if (!view) return;
  view->linesChanging(asynchronous, code, first, count);
  if (VOR_Outliner* outliner = view->outliner()) outliner->listChangeStarting(asynchronous, code);
}

static void ListChangeFinishedSlot(MSG_Pane* pane, bool asynchronous, int32_t code, int32_t first, int32_t count) {
  VOR_SubscribeDialog::PaneLinesChanged(pane);
  VOR_MNListView* view = ListViewOf(pane);
  if (!view) return;
  view->linesChanged(asynchronous, code, first, count);
  if (VOR_Outliner* outliner = view->outliner())
    outliner->listChangeFinished(asynchronous, code, first, count, MSG_LineCount(pane));
}

// ---- labels of folder commands ----------------------------------------------

namespace {
// The IMAP server of a folder or of a server's node, null for any other.
const char* ImapHostNameOf(MSG_FolderInfo* folder) {
  MSG_IMAPHost* host = nullptr;
  if (folder->FolderKind() == 1) host = static_cast<MSG_IMAPFolderInfoMail*>(folder)->Host();
  else if (folder->FolderKind() == 5) host = static_cast<MSG_IMAPFolderInfoContainer*>(folder)->Host();
  return host ? host->HostName() : nullptr;
}
}  // namespace

const char* fe_FolderServerName(MSG_FolderInfo* folder) {
  if (!folder) return nullptr;
  uint32_t flags = folder->FlagWord();
  if (flags & 0x3) return nullptr;
  if (!(flags & 0x2000)) return "Local Mail";
  return ImapHostNameOf(folder);
}

const char* fe_EmptyTrashLabel(MSG_FolderInfo* folder) {
  static char label[256];
  const char* server = fe_FolderServerName(folder);
  if (!server) return "Empty Trash Folder";
  snprintf(label, sizeof label, "Empty Trash on %s", server);
  return label;
}

const char* fe_CompressLabel(MSG_FolderInfo* folder) {
  if (!folder || !(folder->FlagWord() & 0x2000)) return "Compact All Folders";
  // A server that only marks deleted messages gets them out of one folder
  // at a time; without the setting (or a host) the server moves them.
  int32_t model = 1;
  if (fe_ServerPrefGetInt(ImapHostNameOf(folder), ".delete_model", &model) != PREF_NOERROR) model = 1;
  return model == 0 ? "Compact This Folder" : "Compact Folders";
}

// ---- composition -------------------------------------------------------------

static void* OpenComposeWindowSlot(ViewContext* context, void* fields, const char* initialText, int formatFlag) {
  if (MSG_CheckAddressForm(context, FE_IdentityEmail()) < 0) return nullptr;
  Widget shell = context && context->feData ? context->feData->shell : nullptr;
  return fe_OpenComposeWindow(shell ? XtParent(shell) : fe_TopLevelShell(), nullptr, context, fields,
                              const_cast<char*>(initialText), formatFlag, false);
}

static void ComposeFieldsChangedSlot(MSG_Pane* pane) {
  VOR_MNView* view = pane ? fe_PaneView(pane) : nullptr;
  if (!view) return;
  view->composeFieldsChanged();
  if (VOR_Component* top = view->topComponent()) top->broadcast(VOR_View::chromeNeedsUpdating);
}

ViewContext* FE_PaneContext(MSG_Pane* pane, int) { return MSG_ContextOfPane(pane); }

// ---- icons -------------------------------------------------------------------

namespace {
Widget g_iconWidget = nullptr;
Pixel g_iconForeground = 0, g_iconBackground = 0;
}  // namespace

void fe_SetMailIconColors(Widget widget, Pixel foreground, Pixel background) {
  g_iconWidget = widget;
  g_iconForeground = foreground;
  g_iconBackground = background;
}

void fe_MakeMailIcon(fe_IconPixmaps* slot, const fe_IconBits* bits) {
  if (!slot || !g_iconWidget) return;
  fe_MakeIcon(slot, bits, g_iconWidget, g_iconForeground, g_iconBackground);
}

void fe_InstallMailNoticeSlots() {
  FE_MailOps ops = {};
  ops.notifyPaneChange = NotifyPaneChangeSlot;
  ops.listChangeStarting = ListChangeStartingSlot;
  ops.listChangeFinished = ListChangeFinishedSlot;
  ops.biffStateChanged = fe_SetBiffState;
  ops.openComposeWindow = OpenComposeWindowSlot;
  ops.composeFieldsChanged = ComposeFieldsChangedSlot;
  FE_InstallMailOps(ops);
  FE_MailWindowOps windows = {};
  windows.makeBiffFrame = MakeBiffFrame;
  FE_InstallMailWindowOps(windows);
}
