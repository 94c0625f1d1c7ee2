// The address-book window (abframe.h) and the conference helper. The frame
// holds no pane: the entry list and the directory list make their own.
// The address book's headers come before X's, whose Xlib.h makes "Status"
// a macro.
// clang-format off
#include "addrbook/containers/abapi.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpaneapi.h"
// clang-format on
#include "xaddrbook/abframe.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "mail/compose/msgcompose.h"
#include "mail/panes/msgiface.h"
#include "mail/store/msglines.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fecomposewin.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xaddrbook/abaddressing.h"
#include "xaddrbook/abtext.h"
#include "xaddrbook/abviews.h"
#include "xdialogs/xdcalls.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/menu.h"
#include "xframe/toolbox.h"
#include "xprefs/prefsdialog.h"

// Runs the address-book window around the two-pane view and starts the external conference
// program. A command is first matched against what the window does itself, then offered to the
// two-pane view, and last left to the base frame; the enabled, checked and run methods share this
// order. Work on entries goes through the entry list's pane with the rows selected there. One
// window exists at a time: RaiseWindow creates it on the first request and shows it again later,
// and the installed slots let other windows reach it.
extern char** environ;

namespace {

// The one open window, or null. RaiseWindow sets it and the destructor clears it, so a request
// after closing builds a new window.
VOR_AddrBookFrame* g_frame = nullptr;

// Run-wide toolbar memory: kept for the run, never written to preferences.
bool g_toolbarShown = true;
bool g_toolbarOpen = true;

// An empty message text counts as missing too, so the fallback is used in both cases.
const char* Message(int id, const char* fallback) {
  const char* text = FE_MessageText(id);
  return text && *text ? text : fallback;
}

using M = VOR_MenuItemSpec;
// clang-format off
#define PUSH(n) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define TOGGLE(n) {n, M::Toggle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// Attribute toggles and order toggles carry different group names, which keeps a choice of column
// apart from a choice of direction.
#define SORT(n) {n, M::Toggle, nullptr, "AddrBookViewSortTypeGroup", nullptr, nullptr, nullptr, nullptr, {}, 0}
#define ORDER(n) {n, M::Toggle, nullptr, "AddrBookViewSortOrderGroup", nullptr, nullptr, nullptr, nullptr, {}, 0}
#define CASCADE(n, sub) {n, M::Cascade, sub, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define SEP {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
M g_newMenu[] = {PUSH("openBrowser"), PUSH("composeMessage"), PUSH("newBlank"), SEP, PUSH("newTemplate"),
                 PUSH("newWizard"), END};
M g_fileMenu[] = {CASCADE("newSubmenu", g_newMenu), PUSH("addToAddressBook"), PUSH("abNewList"), PUSH("abNewPAB"),
                  PUSH("abNewLDAPDirectory"), SEP, PUSH("abCall"), SEP, PUSH("import"), PUSH("saveAs"), SEP,
                  PUSH("close"), PUSH("exit"), END};
M g_editMenu[] = {PUSH("undo"), PUSH("redo"), SEP, PUSH("abDelete"), PUSH("selectAll"), SEP, PUSH("abSearchFor"), SEP,
                  PUSH("displayHTMLDomainsDialog"), PUSH("viewProperties"), SEP, PUSH("editPreferences"), END};
M g_showMenu[] = {TOGGLE("toggleNavigationToolbar"), TOGGLE("abToggleABPane"), TOGGLE("toggleTaskbarShowing"), END};
M g_sortMenu[] = {SORT("abSortByAttrib_0"), SORT("abSortByAttrib_1"), SORT("abSortByAttrib_2"),
                  SORT("abSortByAttrib_3"), SORT("abSortByAttrib_4"), SORT("abSortByAttrib_5"),
                  SORT("abSortByAttrib_6"), SORT("abSortByAttrib_7"), SORT("abSortByAttrib_8"),
                  SORT("abSortByAttrib_9"), SORT("abSortByAttrib_10"), SORT("abSortByAttrib_11"), SEP,
                  ORDER("sortAscending"), ORDER("sortDescending"), END};
M g_viewMenu[] = {CASCADE("showSubmenu", g_showMenu), CASCADE("sortSubmenu", g_sortMenu), SEP, PUSH("abStopSearch"),
                  END};
M g_menubar[] = {CASCADE("fileMenu", g_fileMenu), CASCADE("editMenu", g_editMenu), CASCADE("viewMenu", g_viewMenu),
                 CASCADE("windowMenu", VOR_WindowMenuSpec), END};
M g_composeMenu[] = {PUSH("composeMessagePlain"), PUSH("composeMessageHTML"), END};
M g_framePopup[] = {PUSH("addToAddressBook"), PUSH("abNewList"), END};
// clang-format on
#undef PUSH
#undef TOGGLE
#undef SORT
#undef ORDER
#undef CASCADE
#undef SEP
#undef END

VOR_ToolbarItemSpec g_toolbar[10];

// The specification is filled on the first call and reused afterwards; a name in slot 0 marks it
// as done.
VOR_ToolbarItemSpec* Toolbar() {
  if (g_toolbar[0].name) return g_toolbar;
  static const VOR_ToolbarRow rows[] = {{"addToAddressBook", "NewPerson"},
                                        {"abNewList", "NewList"},
                                        {"abEditEntry", "Properties"},
                                        {"composeMessage", "Compose", g_composeMenu, nullptr, 350},
                                        {"abCall", "Call"},
                                        {"abDelete", "Trash"},
                                        {"stopLoading", "Stop"}};
  // Strictly less, so that at least one zeroed slot remains after the rows: 7 rows in 10 slots
  // leave 3.
  static_assert(sizeof rows / sizeof rows[0] < sizeof g_toolbar / sizeof g_toolbar[0]);
  return VOR_ToolbarFromRows(rows, sizeof rows / sizeof rows[0], g_toolbar);
}

// What the window itself answers, whatever its views say.
const char* const kFrameKnows[] = {"showPopup",       "stopLoading", "abStopSearch", "displayHTMLDomainsDialog",
                                   "editPreferences", "viewSecurity"};

// The three compose commands share availability, help text and the path through runCommand; only
// the HTML choice differs.
bool IsCompose(const char* command) {
  return VOR_CommandIsOneOf(command, {"composeMessage", "composeMessageHTML", "composeMessagePlain"});
}

}  // namespace

// ---- the frame ----------------------------------------------------------------------------

VOR_AddrBookFrame* VOR_AddrBookFrame::instance() { return g_frame; }

VOR_AddrBookFrame::VOR_AddrBookFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome)
    : VOR_Frame("AddressBook", toplevel, parentFrame, 12, chrome, false, true, true, true, true) {
  geometryPrefix_ = "addressbook";
  // Without a context the window stays unfinished, with no view and no list. RaiseWindow notices
  // and deletes it, and the other methods test main_ and list_ for this reason.
  if (!context_) return;
  installToolbarSpec(Toolbar());
  main_ = new VOR_AB2PaneView(this, viewParent_, nullptr, context_, false);
  // The cast holds because the two-pane view was made with addressing false, which is the case
  // where it creates a VOR_AddrBookView.
  list_ = static_cast<VOR_AddrBookView*>(main_->entryList());
  XtVaSetValues(main_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(main_);
  installMenubarSpec(g_menubar);
  const char* name = FE_IdentityFullName();
  setTitle(VOR_ABFormatText(Message(kMsgAddressBookTitle, "Address Book - %s"), name, 319).c_str());
  main_->manage();
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) {
    dashboard->setStatusBarShown(true);
    dashboard->setProgressBarShown(true);
  }
  // A chrome record given by the opener decides the toolbar's visibility; without one, the state
  // remembered from this run applies.
  if (!fromChromeRecord() && toolbar_) toolbar_->setManaged(g_toolbarShown);
  layoutChrome(true);
}

VOR_AddrBookFrame::~VOR_AddrBookFrame() {
  // Clears the pointer only if it refers to this window, so destroying another instance would not
  // lose the open one.
  if (g_frame == this) g_frame = nullptr;
  delete popup_;
  popup_ = nullptr;
}

void VOR_AddrBookFrame::toolbarClosed(void*) { g_toolbarOpen = false; }
void VOR_AddrBookFrame::toolbarOpened(void*) { g_toolbarOpen = true; }
void VOR_AddrBookFrame::navigationToolbarToggled(VOR_Component* toolbar) {
  // Remembered for the next window; a null toolbar counts as hidden.
  g_toolbarShown = toolbar && toolbar->isManaged();
}

// The window is as secure as the directory it shows; a container without a server record counts as
// not secure.
bool VOR_AddrBookFrame::isSecure() {
  LDIR_ServerRec* server = list_ ? list_->directory() : nullptr;
  return server && server->isSecure;
}

bool VOR_AddrBookFrame::isOkToClose() {
  // A running search is stopped before the window goes; closing itself is not refused.
  if (list_ && list_->searching()) list_->stopSearch();
  return true;
}

void VOR_AddrBookFrame::allConnectionsComplete(void* callData) {
  if (list_) list_->connectionsCompleteNotice(static_cast<ViewContext*>(callData));
  // The Stop commands depend on whether the list is searching, so their state is refreshed after
  // the list has handled the notice.
  broadcast(VOR_View::chromeNeedsUpdating);
}

bool VOR_AddrBookFrame::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  for (const char* n : kFrameKnows)
    if (VOR_CommandIs(command, n)) return true;
  return VOR_Frame::knowsCommand(command, callData, request);
}

// The order of tests matters: the fixed answers come before the view is asked, so a command in the
// first list is enabled whatever has the focus.
bool VOR_AddrBookFrame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIsOneOf(command, {"openInbox", "openNewsgroups", "openFolders", "editPreferences", "openBookmarks",
                                   "javaConsole", "selectAll", "abVCard", "viewSecurity", "displayHTMLDomainsDialog"}))
    return true;
  if (IsCompose(command)) return true;
  if (VOR_CommandIs(command, "openAddrBook")) return false;
  // Searching is offered when the shown container is a directory server of type LDIR_DIRECTORY,
  // not for a local address book.
  if (VOR_CommandIs(command, "abSearchFor")) {
    LDIR_ServerRec* server = list_ ? list_->directory() : nullptr;
    return server && server->dirType == LDIR_DIRECTORY;
  }
  if (VOR_CommandIsOneOf(command, {"stopLoading", "abStopSearch"})) return list_ && list_->searching();
  if (VOR_CommandIs(command, "abToggleABPane")) return false;
  // The view is asked only about commands it knows, because its answer of false would otherwise
  // hide what the base frame can do.
  if (main_ && main_->knowsCommand(command, callData, request))
    return main_->commandEnabled(command, callData, request);
  return VOR_Frame::commandEnabled(command, callData, request);
}

bool VOR_AddrBookFrame::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  // Read from the widget itself, so the mark is right however the toolbar was shown or hidden.
  if (VOR_CommandIs(command, "toggleNavigationToolbar")) return toolbar_ && toolbar_->isManaged();
  if (main_ && main_->knowsCommand(command, callData, request))
    return main_->commandChecked(command, callData, request);
  return VOR_Frame::commandChecked(command, callData, request);
}

char* VOR_AddrBookFrame::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "toggleNavigationToolbar")) {
    const bool shown = toolbar_ && toolbar_->isManaged();
    // The label names what the command will do, so a visible toolbar gives the text for hiding it.
    // If the label is not found, the method goes on to the base frame's answer.
    XmString s = widgetLabelString(shown ? "hideNavToolbarCmdString" : "showNavToolbarCmdString");
    char* text = nullptr;
    if (s) {
      XmStringGetLtoR(s, XmFONTLIST_DEFAULT_TAG, &text);
      XmStringFree(s);
    }
    if (text) {
      // Motif's text must be released with XtFree, so the caller gets a strdup copy, which is
      // plain malloc memory.
      char* copy = strdup(text);
      XtFree(text);
      return copy;
    }
  }
  if (main_ && VOR_ABIsSortCommand(command)) return main_->commandLabel(command, callData, request);
  return VOR_Frame::commandLabel(command, callData, request);
}

const char* VOR_AddrBookFrame::commandDocString(const char* command) {
  // The list may have a better text for the current selection; if it returns null, the base
  // frame's text is used.
  if ((IsCompose(command) || VOR_CommandIs(command, "abCall")) && list_)
    if (const char* text = list_->commandDocString(command)) return text;
  return VOR_Frame::commandDocString(command);
}

void VOR_AddrBookFrame::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  const bool html = PREF_BoolValue("mail.html_compose");
  if (VOR_CommandIs(command, "abCall")) {
    callSelected();
    return;
  }
  if (VOR_CommandIsOneOf(command, {"stopLoading", "abStopSearch"})) {
    if (list_) list_->stopSearch();
    return;
  }
  if (IsCompose(command)) {
    if (context_ && context_->feData) {
      // The flag says whether the message departs from the preference. With HTML preferred,
      // composeMessageHTML stores false and composeMessagePlain true; with plain text preferred,
      // the values are reversed. The general composeMessage leaves the flag alone. It must be set
      // before composeToSelected starts the message.
      if (VOR_CommandIs(command, "composeMessageHTML")) context_->feData->invertHtmlCompose = !html;
      else if (VOR_CommandIs(command, "composeMessagePlain")) context_->feData->invertHtmlCompose = html;
    }
    composeToSelected();
    return;
  }
  if (VOR_CommandIs(command, "showPopup")) {
    XEvent* event = request ? request->event : nullptr;
    // Over a list, the list's own popup.
    if (main_ && main_->focused() && event && event->type == ButtonPress) {
      // Finds the widget that was pressed and lets the list containing it show its own menu. A
      // window unknown to Xt gives null, and the frame's menu is used instead.
      Widget target = XtWindowToWidget(event->xbutton.display, event->xbutton.window);
      for (VOR_View* v : {static_cast<VOR_View*>(main_->dirList()), static_cast<VOR_View*>(main_->entryList())})
        if (target && v->isWidgetInside(target)) {
          v->runCommand(command, callData, request);
          return;
        }
    }
    // One popup is kept at a time: the old one is deleted before the new one replaces it, and the
    // destructor deletes the last.
    delete popup_;
    popup_ = new VOR_PopupMenu("popup", this, shell(), g_framePopup);
    // Only button events carry a position to place the menu at; without one it is still shown.
    if (event && (event->type == ButtonPress || event->type == ButtonRelease)) popup_->placeAtEvent(&event->xbutton);
    popup_->manage();
    return;
  }
  if (VOR_CommandIs(command, "editPreferences")) {
    fe_OpenMailPreferences(this, context_);
    return;
  }
  if (VOR_CommandIs(command, "displayHTMLDomainsDialog")) {
    MSG_ShowHtmlDomainsDialog(context_);
    return;
  }
  if (VOR_CommandIs(command, "abDelete")) {
    // With the entry list focused the window deletes, so that it can choose the next row.
    // Otherwise the view sends the command to the list that has the focus.
    if (main_ && main_->focused() == list_) deleteSelected();
    else if (main_) main_->runCommand(command, callData, request);
    return;
  }
  if (VOR_CommandIs(command, "abDeleteAllEntries")) {
    deleteAllEntries();
    return;
  }
  if (VOR_CommandIsOneOf(command, {"undo", "redo"})) {
    VOR_CommandIs(command, "undo") ? undo() : redo();
    return;
  }
  // The entry list's pane reports Close enabled but does not run it: the
  // window closes itself.
  if (VOR_CommandIs(command, "close")) {
    closeWindow();
    return;
  }
  // Reached only by commands not handled above. The view comes before the base frame, so its lists
  // have precedence for names that both know.
  if (main_ && main_->knowsCommand(command, callData, request)) {
    main_->runCommand(command, callData, request);
    return;
  }
  VOR_Frame::runCommand(command, callData, request);
}

// Runs a pane command over the rows selected in the entry list. An empty selection is passed on as
// a count of 0, so a caller that needs rows must check first, as editProperties does.
void VOR_AddrBookFrame::runOnSelection(int command) {
  if (!list_ || !list_->pane()) return;
  std::vector<int32_t> rows = list_->selectedRows();
  AB_RunPaneCommand(list_->pane(), command, rows.data(), static_cast<int32_t>(rows.size()));
}

void VOR_AddrBookFrame::undo() {
  runOnSelection(7);
  broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_AddrBookFrame::redo() {
  runOnSelection(8);
  broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_AddrBookFrame::reselectAfterDelete(int command) {
  if (!list_ || !list_->pane() || !list_->outliner()) return;
  std::vector<int32_t> rows = list_->selectedRows();
  if (rows.empty()) return;
  // The first selected row is noted before the command runs, because it marks where the selection
  // should land afterwards.
  const int32_t first = rows[0];
  AB_RunPaneCommand(list_->pane(), command, rows.data(), static_cast<int32_t>(rows.size()));
  const int32_t n = MSG_LineCount(list_->pane());
  VOR_Outliner* outliner = list_->outliner();
  // The row count is brought in line with the pane before a row is chosen, in case the outliner
  // has not caught up.
  if (outliner->rowCount() != n) outliner->rowsChanged(0, n, n);
  if (n > 0) {
    // The row that moved up into the gap is selected, or the last one if the gap was at the end.
    // Deleting rows 3 and 4 of 10 leaves 8 and selects row 3; deleting row 9 of 10 leaves 9 and
    // selects row 8.
    const int32_t row = first < n - 1 ? first : n - 1;
    outliner->selectOnlyRow(row);
    outliner->scrollRowIntoView(row);
  } else {
    outliner->clearSelection();
  }
  broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_AddrBookFrame::deleteSelected() { reselectAfterDelete(9); }
void VOR_AddrBookFrame::deleteAllEntries() { reselectAfterDelete(10); }

void VOR_AddrBookFrame::newCard() {
  // A new card needs no selection, so no rows are passed; newList does the same.
  if (list_ && list_->pane()) AB_RunPaneCommand(list_->pane(), 27, nullptr, 0);
}

void VOR_AddrBookFrame::newList() {
  if (list_ && list_->pane()) AB_RunPaneCommand(list_->pane(), 28, nullptr, 0);
}

void VOR_AddrBookFrame::editProperties() {
  if (list_ && !list_->selectedRows().empty()) runOnSelection(29);
}

void VOR_AddrBookFrame::closeWindow() { requestClose(); }

void VOR_AddrBookFrame::composeToSelected() {
  // The message is started first, so an empty one opens even when no entry is selected.
  MSG_Pane* composition = MSG_StartNewMessage(context_);
  if (!list_) return;
  std::vector<AddressExchangeEntry> recipients = list_->selectedRecipients();
  if (recipients.empty()) return;
  void* view = composition ? MSG_FrontEndViewOf(composition) : nullptr;
  // On success the recipients are left to the importer; on failure, which includes an unusable
  // view, they still belong to this method and are freed here.
  if (!VOR_ABImportRecipients(view, &recipients)) VOR_FreeAddressExchange(&recipients);
}

void VOR_AddrBookFrame::callSelected() {
  if (!list_) return;
  std::vector<int32_t> rows = list_->selectedRows();
  if (rows.empty()) return;
  std::string email, server;
  int kind = 0;
  // Only the first selected row is called, even when several are selected.
  list_->conferenceData(rows[0], &email, &server, &kind);
  // The conference program would start without an address, so an entry lacking one is stopped here
  // with a message.
  if (email.empty()) {
    fe_ShowMessagePopup(context_, Message(kMsgEnterEmailToCall,
                                          "Please enter an email address for this person and try to call again."));
    return;
  }
  fe_StartConferenceHelper(email.c_str(), kind, server.c_str());
}

// ---- opening the window ---------------------------------------------------------------------

namespace {

// The parent, frame and chrome matter only when the window is created; if it exists, it is simply
// managed again and they are ignored.
ViewContext* RaiseWindow(Widget parent, VOR_Frame* frame, WindowChrome* chrome) {
  if (!g_frame) {
    Widget toplevel = parent ? parent : fe_TopLevelShell();
    g_frame = new VOR_AddrBookFrame(toplevel, frame, chrome);
    // A frame without a context cannot be used, so it is deleted and null returned; the next
    // request then tries again from the start.
    if (!g_frame->getContext()) {
      delete g_frame;
      g_frame = nullptr;
      return nullptr;
    }
  }
  g_frame->manage();
  return g_frame->getContext();
}

// Fits the helper to the slot's signature, dropping the widget and the success result.
void StartConference(Widget, const char* address, int kind, const char* server) {
  fe_StartConferenceHelper(address, kind, server);
}

// The frames open the window and start calls through these.
}  // namespace

void fe_InstallAddressBookWindowSlots() {
  // The table starts zeroed and two slots are filled; the rest are passed on as null.
  FE_ComposeWindowOps ops{};
  ops.raiseAddressBookWindow = RaiseWindow;
  ops.startConference = StartConference;
  FE_InstallComposeWindowOps(ops);
}

// ---- the conference helper ------------------------------------------------------------------

bool fe_StartConferenceHelper(const char* address, int kind, const char* server) {
  const char* path = fe_ConferenceProgramPath();
  if (!path || !*path) return false;
  std::vector<std::string> args;
  if (address && *address) {
    // With an address the argument list is built from the kind and server, and a failure there
    // starts nothing. Without one the program is started with its own path as the sole argument.
    if (!VOR_ConferenceArguments(path, address, kind, server, &args)) return false;
  } else {
    args.push_back(path);
  }
  // The child must not share the X connection: it closes on exec.
  if (Display* display = fe_TopLevelShell() ? XtDisplay(fe_TopLevelShell()) : nullptr) {
    const int fd = ConnectionNumber(display);
    // The existing descriptor flags are kept and close-on-exec is added to them; if they cannot be
    // read, nothing is changed.
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  std::vector<char*> argv;
  // The pointers lead into the strings held by args, so args must stay unchanged until the program
  // is started. The closing null marks the end of the list for posix_spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn fails in the parent when the program cannot be executed.
  return posix_spawn(&pid, path, nullptr, nullptr, argv.data(), environ) == 0;
}
