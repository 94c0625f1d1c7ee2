// The message-list window and its three-pane view (xmthreadframe.h). The
// frame owns no pane: the folder list and the message list make their own,
// and the frame reads the shown folder's counts from the folder itself.
#include "xmail/xmthreadframe.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgurlkind.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "widgets/HPanedW.h"
#include "xdialogs/dialogs.h"
#include "xdialogs/xdcalls.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/menu.h"
#include "xframe/toolbox.h"
#include "xframe/urlbar.h"
#include "xmail/xmbanner.h"
#include "xmail/xmdrag.h"
#include "xmail/xmfolderdrop.h"
#include "xmail/xmfoldericons.h"
#include "xmail/xmfoldermenu.h"
#include "xmail/xmfolderview.h"
#include "xmail/xmfront.h"
#include "xmail/xmmsgframe.h"
#include "xmail/xmslots.h"
#include "xmail/xmthreadview.h"
#include "xmail/xmview.h"
#include "xmail/xmwindows.h"
#include "xview/xvicon.h"

namespace {

// Builds the window that shows a folder list beside a message list, and decides which part answers
// a command. The frame handles a few commands itself; the view's route picks a list by the
// command's name, or by focus when the name belongs to neither list. A folder chosen in the list
// or in the banner's picker ends in loadFolder, which sets the toolbar, selects the folder and
// loads its messages, and updateBanner then copies the folder's state into the banner. The
// functions at the end find, reuse or create windows and choose the kind of window for a URL.
bool IsCompose(const char* command) {
  return VOR_CommandIsOneOf(command, {"composeMessage", "composeArticle", "composeMessageHTML", "composeArticleHTML",
                                      "composeMessagePlain", "composeArticlePlain"});
}

// Commands the folder list answers whichever list has the focus.
bool ForFolderList(const char* command) {
  // Compose commands count as the folder list's, and route gives them to it even while it is
  // hidden.
  return IsCompose(command) ||
         VOR_CommandIsOneOf(command, {"renameFolder", "newFolder", "emptyTrash", "compressFolders", "addNewsgroup",
                                      "editConfiguration", "updateMessageCount"});
}

// Commands the message list answers whichever list has the focus. A name found neither here nor in
// ForFolderList, such as "undo" or "selectAll", goes to the focused list, so adding or removing a
// name changes who answers it.
const char* const kMessageListCommands[] = {"mommy",
                                            "openSelected",
                                            "saveMessageAs",
                                            "saveAsTemplate",
                                            "print",
                                            "printPreview",
                                            "printSetup",
                                            "selectAllMessages",
                                            "selectThread",
                                            "selectFlaggedMessages",
                                            "findInObject",
                                            "findAgain",
                                            "toggleMessageExpansion",
                                            "sortByDate",
                                            "sortByFlag",
                                            "sortByPriority",
                                            "sortBySender",
                                            "sortBySize",
                                            "sortByStatus",
                                            "sortBySubject",
                                            "sortByThread",
                                            "sortByUnread",
                                            "sortByMessageNumber",
                                            "sortAscending",
                                            "sortDescending",
                                            "viewAllThreads",
                                            "viewNew",
                                            "viewThreadsWithNew",
                                            "viewWatchedThreadsWithNew",
                                            "viewKilledThreads",
                                            "showAllHeaders",
                                            "showNormalHeaders",
                                            "showBriefHeaders",
                                            "viewAttachmentsInline",
                                            "wrapLongLines",
                                            "increaseFont",
                                            "decreaseFont",
                                            "rot13Message",
                                            "viewPageSource",
                                            "viewPageInfo",
                                            "changeDocumentEncoding",
                                            "firstUnreadMessage",
                                            "firstFlaggedMessage",
                                            "nextMessage",
                                            "nextUnreadMessage",
                                            "nextFlaggedMessage",
                                            "nextCollection",
                                            "nextUnreadThread",
                                            "nextUnreadCollection",
                                            "previousMessage",
                                            "previousUnreadMessage",
                                            "previousFlaggedMessage",
                                            "back",
                                            "forward",
                                            "replyToSender",
                                            "replyToNewsgroup",
                                            "replyToAll",
                                            "replyToSenderAndNewsgroup",
                                            "forwardMessage",
                                            "forwardMessageAttachment",
                                            "forwardMessageQuoted",
                                            "forwardMessageInLine",
                                            "moveMessage",
                                            "copyMessage",
                                            "addSenderToAddressBook",
                                            "addAllToAddressBook",
                                            "markMessageRead",
                                            "markThreadRead",
                                            "markMessageByDate",
                                            "markMessages",
                                            "ignoreThread",
                                            "watchThread",
                                            "editMessage"};

// route asks this after ForFolderList, so a name put in both places would go to the folder list.
bool ForMessageList(const char* command) {
  for (const char* n : kMessageListCommands)
    if (VOR_CommandIs(command, n)) return true;
  return false;
}

// The pane command that isOkToClose queries and sendOutbox runs; both must use the same number, or
// the question would be about something other than what is then done.
constexpr int32_t kSendQueued = 3;

}  // namespace

// ---- the three-pane view -------------------------------------------------------------

VOR_ThreePaneView::VOR_ThreePaneView(VOR_Component* topComponent, Widget parent, VOR_View* parentView,
                                     ViewContext* context)
    : VOR_View(topComponent, parentView, context) {
  // The paned window is the view's main widget, and both lists are created as its children.
  Widget hpane = XmCreateHPanedWindow(parent, "hpane", nullptr, 0);
  setMainWidget(hpane);
  folderView_ = new VOR_FolderView(topComponent, hpane, this, context, nullptr);
  threadView_ = new VOR_ThreadView(topComponent, hpane, this, context, nullptr);
  // The casts give both pointers one type, which a braced list in a range loop needs. Both panes
  // get the same limits.
  for (VOR_View* list : {static_cast<VOR_View*>(folderView_), static_cast<VOR_View*>(threadView_)})
    XtVaSetValues(list->mainWidget(), XmNallowResize, True, XmNpaneMinimum, 50, XmNpaneMaximum, 6000, nullptr);
  addSubview(folderView_);
  addSubview(threadView_);
  folderView_->subscribe(VOR_FolderView::folderSelected, this, SelectedHandler);
  // Each subscription here is undone in the destructor with the same event, object and handler; a
  // change to one side needs the same change on the other.
  if (top_) {
    top_->subscribe(VOR_MNBanner::twoPaneView, this, ToggleHandler);
    top_->subscribe(VOR_MNListView::changeFocus, this, FocusHandler);
  }
  // The folder list is created even when the preference hides it. That is why folderView_ can be
  // used without a null check after this point, and why showing it later takes no more than a
  // manage().
  if (PREF_BoolValue("mail.use_3pane")) folderView_->manage();
  threadView_->manage();
  // XtIsManaged looks at the list's own flag, so this works although the frame manages the paned
  // window later. The focus starts in the folder list when it is shown and in the message list
  // otherwise.
  focused_ = folderListShown() ? static_cast<VOR_MNListView*>(folderView_) : threadView_;
  folderView_->showFocus(focused_ == folderView_);
  threadView_->showFocus(focused_ == threadView_);
}

VOR_ThreePaneView::~VOR_ThreePaneView() {
  folderView_->unsubscribe(VOR_FolderView::folderSelected, this, SelectedHandler);
  if (top_) {
    top_->unsubscribe(VOR_MNBanner::twoPaneView, this, ToggleHandler);
    top_->unsubscribe(VOR_MNListView::changeFocus, this, FocusHandler);
  }
  // The state at teardown becomes the start state of the next window, because the constructor
  // reads the same preference. With several windows, the one destroyed last decides.
  PREF_WriteBool("mail.use_3pane", folderListShown());
}

// The widget's managed flag is the record of whether the list is shown; no separate member has to
// be kept in step with it.
bool VOR_ThreePaneView::folderListShown() const { return folderView_ && XtIsManaged(folderView_->mainWidget()); }

void VOR_ThreePaneView::selectFolder(MSG_FolderInfo* folder) {
  if (folderView_) folderView_->selectFolder(folder, true);
}

// Picks the list that answers a command and, through name, the command to give it. The order is
// deleteAny, then the folder list's names, then the message list's, then the focus. Callers must
// pass on *name rather than command: with the focus in the folder list "deleteAny" comes back as
// "deleteFolder", otherwise as "deleteMessage".
VOR_MNListView* VOR_ThreePaneView::route(const char* command, const char** name) {
  *name = command;
  if (VOR_CommandIs(command, "deleteAny")) {
    *name = VOR_CommandNameIntern(focused_ == folderView_ ? "deleteFolder" : "deleteMessage");
    // The focus both chose the name above and chooses the receiver here, so the two agree.
    return focused_;
  }
  if (ForFolderList(command)) return folderView_;
  if (ForMessageList(command)) return threadView_;
  return focused_;
}

bool VOR_ThreePaneView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  // Answered here because neither list is asked about it: the command concerns the view that holds
  // them both.
  if (VOR_CommandIs(command, "toggleFolderExpansion")) return true;
  const char* name;
  VOR_MNListView* list = route(command, &name);
  return list && list->knowsCommand(name, callData, request);
}

bool VOR_ThreePaneView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  // The folder list can be shown or hidden at any time, whatever the lists contain or have
  // selected.
  if (VOR_CommandIs(command, "toggleFolderExpansion")) return true;
  const char* name;
  VOR_MNListView* list = route(command, &name);
  return list && list->commandEnabled(name, callData, request);
}

bool VOR_ThreePaneView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  // The menu's mark follows the real state of the widget, so it is also right after the list was
  // hidden by the banner's arrow or by the preference.
  if (VOR_CommandIs(command, "toggleFolderExpansion")) return folderListShown();
  const char* name;
  VOR_MNListView* list = route(command, &name);
  return list && list->commandChecked(name, callData, request);
}

char* VOR_ThreePaneView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  const char* name;
  // The label is asked for under the routed name, so "deleteAny" gets the text for a folder or for
  // a message as the focus stands.
  VOR_MNListView* list = route(command, &name);
  return list ? list->commandLabel(name, callData, request) : nullptr;
}

// There is no case for "toggleFolderExpansion" here: the frame's runCommand handles it and reaches
// this view by the twoPaneView broadcast instead.
void VOR_ThreePaneView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  const char* name;
  VOR_MNListView* list = route(command, &name);
  if (list) list->runCommand(name, callData, request);
}

void VOR_ThreePaneView::onFolderSelected(VOR_NotificationCenter*, void*, MSG_FolderInfo* folder) {
  // The load is the frame's work, since toolbar and banner change with the folder. Under another
  // kind of top component the cast gives null and the selection has no effect here.
  if (auto* frame = dynamic_cast<VOR_ThreadFrame*>(top_)) frame->loadFolder(folder);
}

void VOR_ThreePaneView::onTwoPaneToggle() {
  if (folderListShown()) {
    folderView_->unmanage();
    // A hidden list must not keep the focus, or "deleteAny" would still mean "deleteFolder" with
    // no folder list in sight. Showing the list again leaves the focus where it is.
    if (focused_ == folderView_) {
      folderView_->showFocus(false);
      threadView_->showFocus(true);
      focused_ = threadView_;
    }
  } else {
    folderView_->manage();
  }
}

void VOR_ThreePaneView::onChangeFocus(VOR_NotificationCenter*, void*, VOR_MNListView* view) {
  // A null view, the list that already has the focus and a list that belongs to neither side of
  // this view are ignored, so focused_ points at one of the two lists.
  if (!view || view == focused_ || (view != folderView_ && view != threadView_)) return;
  focused_->showFocus(false);
  view->showFocus(true);
  focused_ = view;
  // A focus change alters what route answers for "deleteAny" and for the commands in neither
  // table, so menus and buttons have to ask again.
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

// The static handlers turn the untyped notification back into a method call. Nothing checks the
// types: the event must carry a MSG_FolderInfo pointer, and self must be the view that subscribed.
void VOR_ThreePaneView::SelectedHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client,
                                        void* call) {
  static_cast<VOR_ThreePaneView*>(self)->onFolderSelected(center, client, static_cast<MSG_FolderInfo*>(call));
}
void VOR_ThreePaneView::ToggleHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_ThreePaneView*>(self)->onTwoPaneToggle();
}
// Here the call data must be a VOR_MNListView pointer; onChangeFocus then compares it with the two
// lists before using it.
void VOR_ThreePaneView::FocusHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client,
                                     void* call) {
  static_cast<VOR_ThreePaneView*>(self)->onChangeFocus(center, client, static_cast<VOR_MNListView*>(call));
}

// ---- the frame's menus and toolbar -----------------------------------------------------

namespace {

using M = VOR_MenuItemSpec;

// clang-format off
#define PUSH(n) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define TOGGLE(n) {n, M::Toggle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// The submenu is named by its array, which therefore has to be defined above the menu that refers
// to it.
#define CASCADE(n, sub) {n, M::Cascade, sub, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// The row names no fixed submenu. It carries VOR_FolderMenuGenerate and the command meant for the
// chosen folder; the cast is there because the field takes a pointer to non-const.
#define FOLDERS(n, command) {n, M::GeneratedCascade, nullptr, nullptr, nullptr, const_cast<char*>(command), \
                             VOR_FolderMenuGenerate, nullptr, {}, 0}
#define SEP {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// The tables are handed over without a length, so the null name marks the end. A table without
// this row would be read past its end.
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}

M g_newMenu[] = {PUSH("openBrowser"), PUSH("composeMessage"), SEP, PUSH("newBlank"), PUSH("newTemplate"),
                 PUSH("newWizard"), END};
M g_saveAsMenu[] = {PUSH("saveMessagesAs"), PUSH("saveAsTemplate"), END};
// Submenus come first and the menus that hold them after, up to g_menubar; a new submenu has to
// keep that order.
M g_fileMenu[] = {CASCADE("newSubmenu", g_newMenu), PUSH("newFolder"), CASCADE("saveAsSubmenu", g_saveAsMenu), SEP,
                  PUSH("getNewMessages"), PUSH("getNextNNewMsgs"), PUSH("sendMessagesInOutbox"),
                  PUSH("updateMessageCount"), PUSH("addNewsgroup"), SEP, PUSH("renameFolder"), PUSH("emptyTrash"),
                  PUSH("compressFolders"), PUSH("cleanUpDisk"), SEP, PUSH("print"), SEP, PUSH("close"),
                  PUSH("exit"), END};
M g_selectMenu[] = {PUSH("selectAll"), PUSH("selectAllMessages"), PUSH("selectThread"), PUSH("selectFlaggedMessages"),
                    END};
M g_editMenu[] = {PUSH("undo"), PUSH("redo"), SEP, PUSH("cut"), PUSH("copy"), PUSH("paste"), PUSH("deleteAny"),
                  CASCADE("selectSubmenu", g_selectMenu), SEP, PUSH("findInObject"), PUSH("findAgain"),
                  PUSH("search"), PUSH("editMailFilterRules"), SEP, PUSH("viewProperties"), PUSH("editPreferences"),
                  END};
M g_showMenu[] = {TOGGLE("toggleNavigationToolbar"), TOGGLE("toggleLocationToolbar"),
                  TOGGLE("toggleMessageExpansion"), TOGGLE("toggleFolderExpansion"), TOGGLE("toggleTaskbarShowing"),
                  END};
M g_sortMenu[] = {TOGGLE("sortByDate"), TOGGLE("sortByFlag"), TOGGLE("sortByPriority"), TOGGLE("sortBySender"),
                  TOGGLE("sortBySize"), TOGGLE("sortByStatus"), TOGGLE("sortBySubject"), TOGGLE("sortByThread"),
                  TOGGLE("sortByUnread"), TOGGLE("sortByMessageNumber"), SEP, TOGGLE("sortAscending"),
                  TOGGLE("sortDescending"), END};
M g_expandMenu[] = {PUSH("expand"), PUSH("expandAll"), PUSH("collapse"), PUSH("collapseAll"), END};
M g_threadsMenu[] = {TOGGLE("viewAllThreads"), TOGGLE("viewNew"), TOGGLE("viewThreadsWithNew"),
                     TOGGLE("viewWatchedThreadsWithNew"), SEP, TOGGLE("viewKilledThreads"), END};
M g_headersMenu[] = {TOGGLE("showAllHeaders"), TOGGLE("showNormalHeaders"), TOGGLE("showBriefHeaders"), END};
M g_viewMenu[] = {CASCADE("showSubmenu", g_showMenu), SEP, CASCADE("sortSubmenu", g_sortMenu),
                  CASCADE("expandSubmenu", g_expandMenu), CASCADE("threadsSubmenu", g_threadsMenu),
                  CASCADE("headersSubmenu", g_headersMenu), TOGGLE("viewAttachmentsInline"), TOGGLE("wrapLongLines"),
                  SEP, PUSH("increaseFont"), PUSH("decreaseFont"), SEP, PUSH("reload"), PUSH("showImages"),
                  PUSH("refresh"), PUSH("stopLoading"), SEP, PUSH("viewPageSource"), PUSH("viewPageInfo"), END};
// Used in two places, the Go menu and the pulldown of the toolbar's Next button, so a change here
// shows in both.
M g_nextMenu[] = {PUSH("nextMessage"), PUSH("nextUnreadMessage"), PUSH("nextFlaggedMessage"), PUSH("nextUnreadThread"),
                  PUSH("nextCollection"), PUSH("nextUnreadCollection"), END};
M g_previousMenu[] = {PUSH("previousMessage"), PUSH("previousUnreadMessage"), PUSH("previousFlaggedMessage"), END};
M g_goMenu[] = {PUSH("firstUnreadMessage"), PUSH("firstFlaggedMessage"), CASCADE("nextSubmenu", g_nextMenu),
                CASCADE("previousSubmenu", g_previousMenu), SEP, PUSH("back"), PUSH("forward"), END};
M g_replyMenu[] = {PUSH("replyToSender"), PUSH("replyToNewsgroup"), END};
// Also the pulldown of the "replyToAll" toolbar button.
M g_replyAllMenu[] = {PUSH("replyToAll"), PUSH("replyToSenderAndNewsgroup"), END};
M g_forwardAsMenu[] = {PUSH("forwardMessageInLine"), PUSH("forwardMessageQuoted"), PUSH("forwardMessageAttachment"),
                       END};
M g_markMenu[] = {TOGGLE("markMessageRead"), PUSH("markThreadRead"), PUSH("markMessageByDate"),
                  PUSH("markAllMessagesRead"), SEP, TOGGLE("markMessages"), END};
// "fileSubmenu" moves and "copySubmenu" copies to the folder picked; their entries are generated,
// not listed here.
M g_messageMenu[] = {PUSH("composeMessage"), CASCADE("replySubmenu", g_replyMenu),
                     CASCADE("replyAllSubmenu", g_replyAllMenu), PUSH("forwardMessage"),
                     CASCADE("forwardAsSubmenu", g_forwardAsMenu), SEP, PUSH("editMessage"), SEP,
                     FOLDERS("fileSubmenu", "moveMessage"), FOLDERS("copySubmenu", "copyMessage"), SEP,
                     PUSH("addSenderToAddressBook"), PUSH("addAllToAddressBook"), SEP,
                     CASCADE("markSubmenu", g_markMenu), PUSH("ignoreThread"), PUSH("watchThread"), END};
// The whole menu tree hangs from this table, which VOR_MessageListMenubar also hands out. It is
// the same array and not a copy, so a change through that pointer reaches its other users.
M g_menubar[] = {CASCADE("fileMenu", g_fileMenu), CASCADE("editMenu", g_editMenu), CASCADE("viewMenu", g_viewMenu),
                 CASCADE("goMenu", g_goMenu), CASCADE("messageMenu", g_messageMenu),
                 CASCADE("windowMenu", VOR_WindowMenuSpec), END};
M g_composeMessageMenu[] = {PUSH("composeMessagePlain"), PUSH("composeMessageHTML"), END};
M g_composeArticleMenu[] = {PUSH("composeArticlePlain"), PUSH("composeArticleHTML"), END};
M g_replyButtonMenu[] = {PUSH("replyToSender"), PUSH("replyToNewsgroup"), END};
// The same commands as g_markMenu without the separator, but as plain push items, where the menu
// has toggles for "markMessageRead" and "markMessages".
M g_markButtonMenu[] = {PUSH("markMessageRead"), PUSH("markThreadRead"), PUSH("markMessageByDate"),
                        PUSH("markAllMessagesRead"), PUSH("markMessages"), END};
// clang-format on

#undef PUSH
#undef TOGGLE
#undef CASCADE
#undef FOLDERS
#undef SEP
#undef END

VOR_ToolbarItemSpec g_toolbar[24];

// Builds the toolbar table on the first call and returns the same table afterwards. Mail and news
// buttons are both in it, such as "composeMessage" and "composeArticle"; loadFolder shows the ones
// that suit the folder.
VOR_ToolbarItemSpec* ThreadToolbar() {
  // A name in the first slot means that the table has been built; static storage starts out null.
  if (g_toolbar[0].name) return g_toolbar;
  static const VOR_ToolbarRow rows[] = {
      {"getNewMessages", "GetMsg"},
      {"composeMessage", "Compose", g_composeMessageMenu, nullptr, kMailPulldownDelay},
      {"composeArticle", "Compose", g_composeArticleMenu, nullptr, kMailPulldownDelay},
      {"--", nullptr},
      {"replyToSender", "Reply", g_replyButtonMenu, nullptr, kMailPulldownDelay},
      {"replyToNewsgroup", "Reply", g_replyButtonMenu, nullptr, kMailPulldownDelay},
      {"replyToAll", "ReplyAll", g_replyAllMenu, nullptr, kMailPulldownDelay},
      {"forwardMessage", "Forward"},
      {"--", nullptr},
      {"copyMessage", "File", nullptr, VOR_FolderMenuGenerate},
      {"moveMessage", "File", nullptr, VOR_FolderMenuGenerate},
      {"nextUnreadMessage", "Next", g_nextMenu, nullptr, kMailPulldownDelay},
      {"print", "Print"},
      {"markMessageRead", "MarkRead", g_markButtonMenu, nullptr, kMailPulldownDelay},
      {"deleteAny", "Trash"},
      {"stopLoading", "Stop"}};
  // Strictly less, so that at least one zeroed entry stays behind the last row as an end mark. The
  // 16 rows here fit the 24 slots.
  static_assert(sizeof rows / sizeof rows[0] < sizeof g_toolbar / sizeof g_toolbar[0]);
  return VOR_ToolbarFromRows(rows, sizeof rows / sizeof rows[0], g_toolbar);
}

}  // namespace

VOR_MenuItemSpec* VOR_MessageListMenubar() { return g_menubar; }

void VOR_ShowMailToolbarButton(VOR_Toolbar* toolbar, const char* name, bool shown) {
  if (!toolbar) return;
  // The caller gives a name without knowing the button's kind, so the three kinds are tried in
  // turn: "deleteAny" has no menu, "composeMessage" has a fixed one and "moveMessage" a generated
  // one.
  for (int kind : {VOR_ToolbarItemSpec::Push, VOR_ToolbarItemSpec::Cascade, VOR_ToolbarItemSpec::GeneratedCascade})
    shown ? toolbar->showButton(name, kind) : toolbar->hideButton(name, kind);
}

// Gives the fixed menu behind a toolbar button. The result is null for a null name and for buttons
// without a fixed menu, such as "print" or "moveMessage". The rows repeat the pairs in
// ThreadToolbar, so a new pulldown has to be entered in both.
VOR_MenuItemSpec* VOR_MailToolbarPulldown(const char* button) {
  struct Row {
    const char* button;
    VOR_MenuItemSpec* menu;
  };
  static const Row kRows[] = {{"composeMessage", g_composeMessageMenu}, {"composeArticle", g_composeArticleMenu},
                              {"replyToSender", g_replyButtonMenu},     {"replyToNewsgroup", g_replyButtonMenu},
                              {"replyToAll", g_replyAllMenu},           {"nextUnreadMessage", g_nextMenu},
                              {"markMessageRead", g_markButtonMenu}};
  for (const Row& r : kRows)
    if (button && !strcmp(button, r.button)) return r.menu;
  return nullptr;
}

// ---- the frame ---------------------------------------------------------------------------

VOR_ThreadFrame::VOR_ThreadFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome)
    : VOR_Frame(VOR_FrameShellName(6), toplevel, parentFrame, 6, chrome, false, true, true, true, true) {
  geometryPrefix_ = "mail.thread";
  // Without a context the window stays empty: threePane_ and banner_ are not made. Whoever creates
  // the frame has to test getContext() before using it, as fe_OpenThreadWindow does.
  if (!context_) return;
  // The new window takes over the character set of the one it was opened from, provided both have
  // front-end data.
  ViewContext* parentContext = parentFrame ? parentFrame->getContext() : nullptr;
  if (parentContext && parentContext->feData && context_->feData)
    context_->feData->docCharset = parentContext->feData->docCharset;
  // No toolbox means no banner, which is why later code tests banner_ before using it.
  if (toolbox_) {
    banner_ = new VOR_MNBanner(this, toolbox_, "", "", "");
    banner_->setUpButton(nullptr);
    banner_->showFolderArrow(PREF_BoolValue("mail.threadpane.3pane"));
  }
  threePane_ = new VOR_ThreePaneView(this, viewParent_, nullptr, context_);
  if (banner_) {
    picker_ = new VOR_FolderDropdown(this, banner_->formWidget());
    // It listens to the application, which outlives the window: it goes
    // with its widget.
    picker_->deleteOnWidgetDestroy();
    picker_->refresh();
    // A folder picked in the banner arrives at onFolderPicked and takes the same path as one
    // selected in the folder list.
    picker_->subscribe(VOR_FolderDropdown::folderSelected, this, PickedHandler);
    banner_->setTitleComponent(picker_);
    banner_->manage();
  }
  // The message list reports changes to counts or folder here, and updateBanner then reads the new
  // values from the folder.
  threadView()->subscribe(VOR_MNView::bannerNeedsUpdating, this, BannerHandler);
  attachView(threePane_);
  // Attached on all four sides, the view grows and shrinks with the window.
  XtVaSetValues(threePane_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  installMenubarSpec(g_menubar);
  installToolbarSpec(ThreadToolbar());
  threePane_->manage();
  if (banner_) {
    // Until a folder is shown the proxy stands for a plain one; dragged, it
    // carries the message list's selected lines.
    Widget form = banner_->formWidget();
    // Both colors are read from the banner's form and given to the icon code before the first
    // picture is asked for, so the folder pictures can match their background.
    Pixel foreground = 0, background = 0;
    XtVaGetValues(form, XmNforeground, &foreground, XmNbackground, &background, nullptr);
    fe_SetMailIconColors(form, foreground, background);
    banner_->setProxyIcon(fe_FolderIconPixmaps(form, fe_FolderIcon(1, 0, false, false)));
    banner_->proxyIcon()->setDragInfo(kMailDragFolders, static_cast<VOR_MailDragSource*>(threadView()), nullptr);
  }
  // The dashboard is optional; when there is one, status text and progress for this window's loads
  // appear in it.
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) {
    dashboard->setStatusBarShown(true);
    dashboard->setProgressBarShown(true);
  }
  // These events are broadcast by the application rather than by a view, so changes made in other
  // mail windows reach this one too. They are known by string, and the destructor must use the
  // same strings.
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->subscribe("VOR_MNView::MNChromeNeedsUpdating", this, MailChromeHandler);
  app->subscribe("VOR_MNView::folderChromeNeedsUpdating", this, FolderChromeHandler);
  layoutChrome(true);
}

VOR_ThreadFrame::~VOR_ThreadFrame() {
  // The application outlives this window. A subscription left behind would call a handler on a
  // deleted frame.
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->unsubscribe("VOR_MNView::MNChromeNeedsUpdating", this, MailChromeHandler);
  app->unsubscribe("VOR_MNView::folderChromeNeedsUpdating", this, FolderChromeHandler);
  // threePane_ is null when the constructor stopped early for want of a context, and then there is
  // no list to unsubscribe from.
  if (threePane_ && threadView()) threadView()->unsubscribe(VOR_MNView::bannerNeedsUpdating, this, BannerHandler);
}

VOR_ThreadView* VOR_ThreadFrame::threadView() const { return threePane_ ? threePane_->threadView() : nullptr; }

// Null until a folder is shown, and also when the window has no view; callers have to allow for
// both.
MSG_FolderInfo* VOR_ThreadFrame::shownFolder() const { return threadView() ? threadView()->shownFolder() : nullptr; }

bool VOR_ThreadFrame::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  // The frame answers for this one because the banner belongs to it.
  if (VOR_CommandIs(command, "toggleLocationToolbar")) return true;
  return VOR_Frame::knowsCommand(command, callData, request);
}

bool VOR_ThreadFrame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  // These are enabled without asking a list, so they stay available when no folder is shown.
  if (VOR_CommandIsOneOf(command, {"toggleLocationToolbar", "viewKilledThreads", "cleanUpDisk"})) return true;
  return VOR_Frame::commandEnabled(command, callData, request);
}

bool VOR_ThreadFrame::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  // The marks are read from the widgets themselves. A window without the banner or the toolbar
  // shows the item unmarked.
  if (VOR_CommandIs(command, "toggleLocationToolbar")) return banner_ && banner_->isManaged();
  if (VOR_CommandIs(command, "toggleNavigationToolbar")) return toolbar_ && toolbar_->isManaged();
  return VOR_Frame::commandChecked(command, callData, request);
}

char* VOR_ThreadFrame::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  // These menus keep their own texts.
  if (VOR_CommandIsOneOf(command, {"forwardMessage", "forwardMessageAttachment", "forwardMessageQuoted",
                                   "forwardMessageInLine", "markAllMessagesRead", "markMessages", "markMessageByDate",
                                   "markMessageForLater", "markMessageRead", "markMessageUnread", "markThreadRead",
                                   "addSenderToAddressBook", "addAllToAddressBook"}))
    return nullptr;
  return VOR_Frame::commandLabel(command, callData, request);
}

// Takes the frame's own commands first, then hands compose commands to the view, and leaves the
// rest to VOR_Frame. Each branch returns, so a command is run once.
void VOR_ThreadFrame::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "toggleLocationToolbar")) {
    if (!banner_) return;
    banner_->toggleManaged();
    // Hiding or showing the banner changes the space for everything below it, so the chrome is
    // laid out again before the menus are told to renew their marks.
    layoutChrome(true);
    broadcast(VOR_View::chromeNeedsUpdating);
    return;
  }
  if (VOR_CommandIs(command, "toggleFolderExpansion")) {
    // The arrow turns from the way it points now, not from folderShown.
    if (banner_) banner_->showFolderArrow(!threePane_->folderListShown());
    // The view shows or hides its folder list on this first broadcast. The chrome update comes
    // second, so that commandChecked finds the new state when the menus ask.
    broadcast(VOR_MNBanner::twoPaneView);
    broadcast(VOR_View::chromeNeedsUpdating);
    return;
  }
  // The message list's table has this name as well, but a command run through the frame stops here
  // and opens the folder window.
  if (VOR_CommandIs(command, "mommy")) {
    openFolderWindow();
    return;
  }
  // Sent straight to the view, whose route gives compose commands to the folder list whichever
  // list has the focus.
  if (IsCompose(command) && threePane_) {
    threePane_->runCommand(command, callData, request);
    return;
  }
  VOR_Frame::runCommand(command, callData, request);
}

// Decides whether the window may close, and for the last window that counts also deals with unsent
// mail and folder cleanup. The outbox question is thus asked once, when the program would
// otherwise be left without a window, and not at each close.
bool VOR_ThreadFrame::isOkToClose() {
  // Another window that keeps the program alive (the hidden new-mail
  // window and the task bars do not) lets this one close unasked.
  XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor))) {
    const int type = f->getType();
    if (f != this && type != 11 && type != 13 && type != 14 && type != 16) return true;
  }
  MSG_Pane* pane = threadView() ? threadView()->pane() : nullptr;
  bool enabled = false;
  // The state is asked for the pane as a whole, with no selected lines. enabled counts only if the
  // query itself returned 0; it starts as false, so a failed query asks nothing.
  if (pane && MSG_QueryCommandState(pane, kSendQueued, nullptr, 0, &enabled, nullptr, nullptr, nullptr) == 0 &&
      enabled) {
    Widget parent = shell() ? shell() : fe_TopLevelShell();
    // 1 is the answer that agrees to send. Delivery then runs in this window, so the close is
    // refused and the user has to close again afterwards. With any other answer the close goes on
    // and the mail stays unsent.
    if (fe_BuildMessageDialog(parent, "sendNow", "Outbox folder contains unsent messages\nSend them now?", true,
                              nullptr, true, false, nullptr) == 1) {
      sendOutbox(pane);
      return false;
    }
  }
  MSG_Master* master = fe_MailMasterObject();
  // Cleanup does not hold up the close: the answer is true whether or not any was started.
  if (master && master->AnyFolderNeedsCleanup()) master->StartCleanup(pane);
  return true;
}

void VOR_ThreadFrame::sendOutbox(MSG_Pane* pane) {
  // The pane's own command: a delivery load in this window, whose end
  // reloads a shown Outbox.
  MSG_RunPaneCommand(pane, kSendQueued, nullptr, 0);
}

// The folder window is given the folder shown here, or null if none is.
void VOR_ThreadFrame::openFolderWindow() { fe_OpenFolderWindow(fe_TopLevelShell(), this, nullptr, shownFolder()); }

void VOR_ThreadFrame::onFolderPicked(VOR_NotificationCenter*, void*, MSG_FolderInfo* folder) {
  if (folder) loadFolder(folder);
}

// Commands and banner are renewed together, since a change in the mail state can alter both the
// enabled buttons and the counts.
void VOR_ThreadFrame::onMailChrome() {
  broadcast(VOR_View::chromeNeedsUpdating);
  updateBanner();
}

void VOR_ThreadFrame::onFolderChrome(VOR_NotificationCenter*, void*, MSG_FolderInfo* folder) {
  // News about other folders is dropped. The null test matters: with no folder shown, a null in
  // the event would otherwise count as a match.
  if (folder && folder == shownFolder()) onMailChrome();
}

// Shows a folder in this window; the folder list, the picker and fe_OpenThreadWindow all end up
// here. A null folder, or a window that was built without its view, is ignored.
void VOR_ThreadFrame::loadFolder(MSG_FolderInfo* folder) {
  if (!folder || !threePane_) return;
  if (toolbar_) {
    // Two sets of four buttons change places. A newsgroup hides "composeMessage", "deleteAny",
    // "replyToSender" and "moveMessage" and shows "composeArticle", "replyToNewsgroup",
    // "markMessageRead" and "copyMessage"; a mail folder does the reverse. Buttons in neither set,
    // such as "print", are left as they are.
    const bool news = (folder->FlagWord() & folderflag::kNewsgroup) != 0;
    for (const char* name : {"composeMessage", "deleteAny", "replyToSender", "moveMessage"})
      VOR_ShowMailToolbarButton(toolbar_, name, !news);
    for (const char* name : {"composeArticle", "replyToNewsgroup", "markMessageRead", "copyMessage"})
      VOR_ShowMailToolbarButton(toolbar_, name, news);
  }
  // The folder list is moved as well, because the folder may have come from the picker or from an
  // opener and not from a click in the list.
  threePane_->selectFolder(folder);
  threadView()->loadFolder(folder);
  // Fills the banner without waiting for a notification; later changes come in through
  // bannerNeedsUpdating.
  updateBanner();
}

void VOR_ThreadFrame::updateBanner() {
  MSG_FolderInfo* folder = shownFolder();
  // With no folder shown the banner keeps its present contents.
  if (!banner_ || !folder) return;
  // Ample: two counts of at most 10 digits and 15 characters of fixed text make 35, plus the end.
  char info[100];
  // Counts below zero are shown as 0: an unread count of -1 with 12 messages gives "0 Unread, 12
  // Total".
  snprintf(info, sizeof info, "%d Unread, %d Total",
           static_cast<int>(folder->UnreadCount() > 0 ? folder->UnreadCount() : 0),
           static_cast<int>(folder->MessageTotal() > 0 ? folder->MessageTotal() : 0));
  banner_->setInfo(info);
  // The picker here and the folder list below follow the shown folder, so both mark the same one
  // however it was loaded.
  if (picker_) picker_->showFolder(folder, false);
  if (threePane_->folderView()) threePane_->folderView()->selectFolder(folder, false);
  // Read once and used for the icon, the kind of drag and the subtitle, which therefore describe
  // the same state of the folder.
  const uint32_t flags = folder->FlagWord();
  if (VOR_ProxyIcon* proxy = banner_->proxyIcon()) {
    const int icon = fe_FolderIcon(folder->TreeDepth(), flags, false, false);
    // Before the window is realized there are no pictures: the icon stays.
    if (fe_IconPixmaps* pixmaps = fe_FolderIconPixmaps(banner_->formWidget(), icon)) banner_->setProxyIcon(pixmaps);
    // Set again for each folder, since a drag from the proxy icon has to say whether it carries
    // newsgroup or mail folder contents.
    proxy->setDragInfo((flags & folderflag::kNewsgroup) ? kMailDragNewsgroups : kMailDragFolders,
                       static_cast<VOR_MailDragSource*>(threadView()), nullptr);
  }
  // The newsgroup test comes first, so a folder with both flags gets an empty subtitle. A mail
  // folder is "on server." with the IMAP flag and "on local machine." without it.
  banner_->setSubtitle((flags & folderflag::kNewsgroup) ? ""
                       : (flags & folderflag::kImapBox) ? "on server."
                                                        : "on local machine.");
}

// As in the view, these handlers cast without a check: the event must carry a folder and self must
// be the subscribed frame.
void VOR_ThreadFrame::PickedHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client,
                                    void* call) {
  static_cast<VOR_ThreadFrame*>(self)->onFolderPicked(center, client, static_cast<MSG_FolderInfo*>(call));
}
void VOR_ThreadFrame::BannerHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_ThreadFrame*>(self)->updateBanner();
}
// This event's data is not looked at, so the window refreshes whatever folder the change was
// about; the folder event below is the one that is filtered.
void VOR_ThreadFrame::MailChromeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_ThreadFrame*>(self)->onMailChrome();
}
void VOR_ThreadFrame::FolderChromeHandler(VOR_NotificationCenter* center, VOR_NotificationCenter* self, void* client,
                                          void* call) {
  static_cast<VOR_ThreadFrame*>(self)->onFolderChrome(center, client, static_cast<MSG_FolderInfo*>(call));
}

// ---- openers -------------------------------------------------------------------------------

VOR_Frame* fe_FindThreadFrame(MSG_FolderInfo* folder) {
  // The number must be the type that the VOR_ThreadFrame constructor passes to VOR_Frame, or no
  // window would be found.
  XPObjectList* frames = VOR_VellumoApp::singleton()->framesOfType(6);
  for (XPObjectList* cursor = frames; void* object = XP_ListStepObject(&cursor);) {
    auto* frame = dynamic_cast<VOR_ThreadFrame*>(static_cast<VOR_Frame*>(object));
    // The first match wins. A null folder would match a window that shows none yet, so callers
    // should pass a real one, as fe_OpenThreadWindow does after its own test.
    if (frame && frame->shownFolder() == folder) return frame;
  }
  return nullptr;
}

ViewContext* fe_OpenThreadWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, MSG_FolderInfo* folder,
                                 bool reuse, bool getNewMail, int32_t key) {
  // Null is returned for a missing folder, when another mail client takes over, and when the new
  // window gets no context. Callers have to expect it.
  if (!folder) return nullptr;
  // A site's own mail client shows its mailbox instead.
  if (fe_AltMailShowMailBox()) return nullptr;
  VOR_ThreadFrame* frame = nullptr;
  // With reuse the first message-list window is taken, whatever folder it shows. Without it, a
  // window counts only if it shows this very folder.
  if (reuse) {
    frame = dynamic_cast<VOR_ThreadFrame*>(
        static_cast<VOR_Frame*>(XP_ListFirst(VOR_VellumoApp::singleton()->framesOfType(6))));
  } else {
    frame = dynamic_cast<VOR_ThreadFrame*>(fe_FindThreadFrame(folder));
  }
  // Noted before a window may be created, since afterwards frame is set in either case.
  bool found = frame != nullptr;
  if (!frame) {
    frame = new VOR_ThreadFrame(parent ? parent : fe_TopLevelShell(), parentFrame, chrome);
    // Such a frame has no view to work with, so it is deleted here and not shown.
    if (!frame->getContext()) {
      delete frame;
      return nullptr;
    }
  }
  // Has to be read before loadFolder below, which changes the folder shown.
  const bool alreadyShown = frame->shownFolder() == folder;
  VOR_ThreadView* view = frame->threadView();
  // -1 means that no message is to be selected. Any other key is handed to the view before the
  // load starts, because the selection is made when that load ends.
  if (key != -1) {
    view->setSelectOnLoad(static_cast<MessageKey>(key));
    if (!frame->isManaged()) frame->manage();
    frame->raise();
    // Without reuse the found window loads the folder again, so that the
    // selection after the load runs.
    frame->loadFolder(folder);
  } else {
    frame->manage();
    frame->raise();
    // Loads unless the folder is there already. A new window loads; a reused window loads when it
    // shows another folder; a window found by its folder does not load again.
    if (!(found && !reuse) && !alreadyShown) frame->loadFolder(folder);
  }
  if (getNewMail) {
    // The fetch goes through the frame's ordinary command path, with a request made here because
    // no widget event stands behind it. If the command is disabled, nothing is fetched and the
    // window still opens.
    VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
    const char* get = VOR_CommandNameIntern("getNewMessages");
    if (frame->commandEnabled(get, nullptr, &request)) {
      // A load that already ended has no end left to wait for.
      if (alreadyShown || !view->folderLoading()) frame->runCommand(get, nullptr, &request);
      else view->setPendingGetMail(true);
    }
  }
  return frame->getContext();
}

static ViewContext* OpenInboxWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, bool reuse,
                                    bool getNewMail) {
  // Tested before the mail master is set up, so a site with its own mail client does not get the
  // alert about a missing Inbox.
  if (fe_AltMailShowMailBox()) return nullptr;
  MSG_Master* master = fe_EnsureMailMaster();
  MSG_FolderInfo* inbox = nullptr;
  // There is room for one result, so one Inbox is enough. The pointer stays null if there is no
  // master, no folder tree or no such folder.
  if (master && master->FolderTreeRoot()) master->FolderTreeRoot()->GatherByFlags(folderflag::kInbox, &inbox, 1);
  if (!inbox) {
    // Without a parent window the alert goes through the hidden new-mail
    // window's context, which every mail start has.
    ViewContext* on = parentFrame ? parentFrame->getContext() : fe_BiffContext();
    const char* text = "Default Inbox folder does not exist.\nYou will not be able to get new messages!";
    // An alert needs a context; if there is none at all, the message goes into a plain dialog over
    // a shell instead.
    if (on) FE_ShowAlert(on, text);
    else fe_ShowErrorDialog(parent ? parent : fe_TopLevelShell(), text);
    return nullptr;
  }
  // The Inbox opens without a message to select, hence the -1.
  return fe_OpenThreadWindow(parent, parentFrame, chrome, inbox, reuse, getNewMail, -1);
}

// Chooses a window from the URL. The order is: no URL, a URL that wants the folder window, a
// message URL, and last any other, taken as a folder to list. The kind counts when the URL is null
// or empty: 2 opens the news window, other values the Inbox.
static ViewContext* MakeMailFrame(Widget toplevel, const char* url, int kind) {
  if (!url || !*url) {
    if (kind == 2) return fe_OpenNewsWindow(toplevel, nullptr, nullptr);
    return OpenInboxWindow(toplevel, nullptr, nullptr, PREF_BoolValue("mailnews.reuse_thread_window"), false);
  }
  if (MSG_UrlWantsFolderWindow(url)) {
    MSG_Master* master = fe_EnsureMailMaster();
    MSG_FolderInfo* folder = master ? master->FolderForUrl(url, false) : nullptr;
    // The folder may be null here, when there is no master or it finds none for the URL; the
    // folder window is opened all the same.
    return fe_OpenFolderWindow(toplevel, nullptr, nullptr, folder);
  }
  MSG_Master* master = fe_EnsureMailMaster();
  if (MSG_UrlIsMessage(url)) {
    MSG_FolderInfo* folder = nullptr;
    MessageKey key = kMsgKeyNone;
    // Both folder and key come out of this call. If the URL leads to no message, no window is
    // opened.
    if (!fe_MessageOfUrl(master, url, &folder, &key)) return nullptr;
    return fe_OpenMessageWindow(toplevel, nullptr, nullptr, folder, key,
                                PREF_BoolValue("mailnews.reuse_message_window"));
  }
  MSG_FolderInfo* folder = master ? master->FolderForUrl(url, false) : nullptr;
  // A message list without a folder would have nothing to show, so unlike the folder window it is
  // not opened.
  if (!folder) return nullptr;
  return fe_OpenThreadWindow(toplevel, nullptr, nullptr, folder, PREF_BoolValue("mailnews.reuse_thread_window"), false,
                             -1);
}

void fe_InstallMailWindowSlots() {
  // Starts with every slot null and fills two: one for the Inbox window and one for windows made
  // from a URL.
  FE_MailWindowOps ops = {};
  ops.openInboxWindow = OpenInboxWindow;
  ops.makeMailFrame = MakeMailFrame;
  FE_InstallMailWindowOps(ops);
}
