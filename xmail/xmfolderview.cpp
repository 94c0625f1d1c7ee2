// The folder window (xmfolderview.h). The view reads each line from the
// folder pane (its folder and its flag byte) and the folder itself (names,
// counts, flags); the pane runs the folder commands.
#include "xmail/xmfolderview.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Xm.h>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmove.h"
#include "mail/panes/msgpane.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/dragnotify.h"
#include "xframe/menu.h"
#include "xframe/outliner.h"
#include "xframe/toolbox.h"
#include "xmail/xmbanner.h"
#include "xmail/xmfoldericons.h"
#include "xmail/xmfolderlines.h"
#include "xmail/xmfolderprompt.h"
#include "xmail/xmfolderprops.h"
#include "xmail/xmfront.h"
#include "xmail/xmnewsprops.h"
#include "xmail/xmnewsserver.h"
#include "xmail/xmsearch.h"
#include "xmail/xmslots.h"
#include "xmail/xmthreadframe.h"
#include "xmail/xmwindows.h"

// Shows the folder tree in an outliner and wraps it in a single top-level window. The outliner
// selects a line with acquireRow and then asks the cell methods about it; the view finds the
// line's folder through the pane. Line numbers hold only until the pane's lines change, so code
// that spans a change keeps folder pointers or a copied list. Commands on the selection mostly
// become pane commands, followed by broadcasts that refresh menus and other views. g_frame holds
// the window: the openers reuse it, and its destructor clears it.
const char* VOR_FolderView::folderSelected = "VOR_FolderView::folderSelected";

namespace {

// Milliseconds that a plain click waits before it acts, which leaves time for a second click to
// turn it into a double click.
constexpr unsigned long kClickDelay = 650;
constexpr uint32_t kNewsgroup = folderflag::kNewsgroup, kNewsHost = 0x2, kMail = folderflag::kMail,
                   kDirectory = folderflag::kDirectory;

// Pane commands the view runs on its selection.
enum : int32_t {
  // These values go unchanged to MSG_RunPaneCommand and MSG_QueryCommandState, so they have to
  // agree with the pane's own command numbers.
  kSendQueued = 3,
  kNewFolder = 5,
  kCompress = 6,
  kCompressAll = 7,
  kRename = 8,
  kEmptyTrash = 10,
  kNewNewsgroup = 14,
  kDeleteFolder = 41,
  kMarkAllRead = 71,
};

// Names for which knowsCommand answers true at once; other names are put to the base class. Being
// listed doesn't make a command enabled, which commandEnabled decides separately.
const char* const kKnown[] = {"openSelected",
                              "editPreferences",
                              "openFolder",
                              "openFolderInNew",
                              "openPage",
                              "saveAs",
                              "newFolder",
                              "renameFolder",
                              "emptyTrash",
                              "compressFolders",
                              "compressAllFolders",
                              "addNewsgroup",
                              "newNewsHost",
                              "inviteToNewsgroup",
                              "printSetup",
                              "printPreview",
                              "print",
                              "search",
                              "searchAddress",
                              "undo",
                              "redo",
                              "cut",
                              "copy",
                              "paste",
                              "getNewMessages",
                              "expand",
                              "expandAll",
                              "collapse",
                              "collapseAll",
                              "markAllMessagesRead",
                              "sendMessagesInOutbox",
                              "deleteAny",
                              "deleteFolder",
                              "viewSecurity",
                              "viewProperties",
                              "updateMessageCount",
                              "managePublicFolders",
                              "manageMailingList",
                              "showPopup"};

// Set as the last step of the frame's constructor, so a non-null value means a completely built
// window.
VOR_FolderFrame* g_frame = nullptr;

}  // namespace

// ---- the view --------------------------------------------------------------------------

VOR_FolderView::VOR_FolderView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context,
                               MSG_Pane* pane)
    : VOR_MNListView(topComponent, parentView, context, pane) {
  // Paired with the unsubscribe in the destructor: the handler receives this view as its target,
  // so the subscription must not outlive it.
  if (topComponent) topComponent->subscribe(VOR_Component::afterRealizeCallback, this, AfterRealizeHandler);
  if (!pane) {
    MSG_Master* master = fe_EnsureMailMaster();
    // The tree is built before the pane lists it: building it adds the
    // special folders, which a listening pane would list twice.
    if (master) master->FolderTreeRoot();
    pane = MSG_NewFolderPane(context, master);
  }
  attachPane(pane);
  static const int kWidths[] = {30, 10, 10};
  outliner_ = new VOR_Outliner("folderList", this, topComponent, parent, false, true, 3, 3, kWidths,
                               "mail.folderpane.outliner_geometry");
  outliner_->allowMultipleSelection(true);
  outliner_->setColumnTogglesShown(true);
  setMainWidget(outliner_->mainWidget());
  // The drag icon is drawn once the list is realized; until then drags
  // carry none.
  outliner_->setDragType(kMailDragFolders, fe_FolderIconPixmaps(outliner_->mainWidget(), kFolderIconLocalMail),
                         static_cast<VOR_MailDragSource*>(this), nullptr);
  // The lambda captures nothing, which lets it serve as a plain callback; the view travels in the
  // closure argument instead.
  fe_AddDropShell(
      outliner_->mainWidget(),
      [](Widget, XtPointer closure, int phase, fe_DragState* drag, XEvent* event) {
        static_cast<VOR_FolderView*>(closure)->inProcessDrag(phase, drag, event);
      },
      this);
  // The pane's lines are all new to the outliner.
  if (pane_) {
    // The pane was attached before outliner_ existed, so a change of the whole list is announced
    // by hand. Each starting call needs its finishing call, in this order: the view's notice
    // first, then the outliner's. Only kind 0 switches keyedChange_ on, so kind 4 doesn't.
    linesChanging(false, 4, 0, 0);
    outliner_->listChangeStarting(false, 4);
    linesChanged(false, 4, 0, 0);
    outliner_->listChangeFinished(false, 4, 0, 0, MSG_LineCount(pane_));
  }
}

VOR_FolderView::~VOR_FolderView() {
  delete popup_;
  // A timer left running would call ClickTimeout with a deleted view as its closure.
  if (clickTimer_) XtRemoveTimeOut(clickTimer_);
  free(savedSelection_);
  if (top_) top_->unsubscribe(VOR_Component::afterRealizeCallback, this, AfterRealizeHandler);
  // The pane is let go while outliner_ is still alive, because linesChanging and linesChanged use
  // it if a line notice arrives meanwhile.
  dropPane();
  // The list's widget is the view's too: the list destroys it, once.
  if (outliner_ && mainWidget() == outliner_->mainWidget()) setMainWidget(nullptr);
  delete outliner_;
  outliner_ = nullptr;
}

void VOR_FolderView::AfterRealizeHandler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
  static_cast<VOR_FolderView*>(self)->afterRealize();
}

MSG_FolderInfo* VOR_FolderView::folderAtLine(int32_t line) const { return fe_FolderOfLine(pane_, line); }

// True for a line at depth 1 with the directory flag. Such lines have no messages of their own to
// show: a double click expands them, and openSelected passes over them. A line without a folder
// gives false.
bool VOR_FolderView::isServerLine(int32_t line) const {
  MSG_FolderInfo* f = folderAtLine(line);
  return f && f->TreeDepth() == 1 && (f->FlagWord() & kDirectory);
}

// Takes the first row the outliner reports as selected. Null for an empty selection, so callers
// test the result before using it.
MSG_FolderInfo* VOR_FolderView::firstSelectedFolder() const {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  return count > 0 ? folderAtLine(rows[0]) : nullptr;
}

// ---- rows ------------------------------------------------------------------------------

void* VOR_FolderView::rowKey(int row) { return folderAtLine(row); }

int VOR_FolderView::rowForKey(void* key) { return fe_LineOfFolder(pane_, static_cast<MSG_FolderInfo*>(key), false); }

const char* VOR_FolderView::columnName(int column) {
  static const char* const kNames[] = {"Name", "Unread", "Total"};
  return column >= 0 && column < 3 ? kNames[column] : nullptr;
}

const char* VOR_FolderView::columnHeaderText(int column) { return columnName(column); }

// Sets the row that treeInfo, cellStyle, cellText and cellIcon describe, so it has to be called
// before them. A line without a folder leaves acquired_ null and acquiredLine_ at -1, and those
// methods then answer with empty or plain values.
void* VOR_FolderView::acquireRow(int row) {
  acquired_ = folderAtLine(row);
  acquiredLine_ = acquired_ ? row : -1;
  return acquired_;
}

void VOR_FolderView::treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) {
  bool children = acquired_ && acquired_->HasChildren();
  if (expandable) *expandable = children;
  // A folder without children is never reported as expanded, whatever the pane says of its line.
  if (expanded) *expanded = children && !fe_FolderLineClosed(pane_, acquiredLine_);
  // Servers sit at tree depth 1 but are drawn without indentation: depth 1 gives 0, and depth 3
  // gives 2. The comparison keeps depth 0 from becoming -1.
  if (depth) *depth = acquired_ && acquired_->TreeDepth() > 0 ? acquired_->TreeDepth() - 1 : 0;
  if (pipes) *pipes = nullptr;
}

// The column is ignored, so unread messages make the whole line bold. A negative, unknown count
// stays plain.
int VOR_FolderView::cellStyle(int) {
  return acquired_ && acquired_->UnreadCount() > 0 ? VOR_OutlinerBold : VOR_OutlinerPlain;
}

// Names and numbers are returned from cell_, so the pointer lasts only until the next call that
// writes to it. Callers that need the text longer have to copy it.
const char* VOR_FolderView::cellText(int column) {
  if (!acquired_) return "";
  if (column == 0) {
    const char* name = acquired_->BestDisplayName();
    if (!name || !*name) name = acquired_->FolderName();
    // Names come from servers too: bounded, whatever their length.
    cell_.assign(name ? name : "", 0, name ? strnlen(name, 1023) : 0);
    return cell_.c_str();
  }
  // Server lines show dashes in both count columns, and this has to come before the counts are
  // read.
  if (acquired_->TreeDepth() == 1 && (acquired_->FlagWord() & kDirectory)) return "---";
  int32_t count = column == 1 ? acquired_->UnreadCount() : acquired_->MessageTotal();
  // A negative count means the number isn't known, as in the folder properties dialog.
  if (count < 0) return "???";
  cell_ = std::to_string(count);
  return cell_.c_str();
}

fe_IconPixmaps* VOR_FolderView::cellIcon(int column) {
  if (column != 0 || !acquired_) return nullptr;
  const int depth = acquired_->TreeDepth() > 0 ? acquired_->TreeDepth() - 1 : 0;
  const bool open = acquired_->HasChildren() && !fe_FolderLineClosed(pane_, acquiredLine_);
  bool secure = false;
  if ((acquired_->FlagWord() & 0x2) && acquired_->Master()) {
    MSG_NewsHost* hosts[64];
    const int32_t n = acquired_->Master()->GetHosts(hosts, 64);
    // The loop stays within both the returned count and the array's 64 entries. A host belongs to
    // this line when its container is the acquired folder; if none matches, the icon is the one
    // for a host that isn't secure.
    for (int32_t i = 0; i < n && i < 64; ++i)
      if (hosts[i] && static_cast<MSG_FolderInfo*>(hosts[i]->Container()) == acquired_) secure = hosts[i]->IsSecure();
  }
  Widget w = outliner_->mainWidget();
  // The constructor may have run before the pixmaps could be made. This tries again whenever a
  // name cell is drawn, and dragIconSet_ stops the attempts after the first success.
  if (!dragIconSet_ && fe_FolderIconPixmaps(w, kFolderIconLocalMail)) {
    dragIconSet_ = true;
    outliner_->setDragType(kMailDragFolders, fe_FolderIconPixmaps(w, kFolderIconLocalMail),
                           static_cast<VOR_MailDragSource*>(this), nullptr);
  }
  // The depth passed here is reduced by one just as in treeInfo, so a server counts as 0 in both
  // places.
  return fe_FolderIconPixmaps(w, fe_FolderIcon(depth, acquired_->FlagWord(), open, secure));
}

// ---- drags and drops -------------------------------------------------------------------

void VOR_FolderView::dropOnFolder(MSG_FolderInfo* target, int operation) {
  // This runs on the view the folders are dragged from, not the one they are dropped on. Folders
  // can only be moved, so a copy does nothing.
  if (operation != kMailDropMove || !target) return;
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  // The lines are copied because the move changes the list from which the outliner's own array
  // comes.
  std::vector<int32_t> lines(rows, rows + count);
  // An effect of 2 lets the move go ahead, and 0 refuses it with a status message. Other results
  // leave everything as it is, without a message.
  const int effect = MSG_FolderDragEffect(pane_, lines.data(), count, target, 3);
  if (effect == 2) {
    MSG_MoveFolderLinesTo(pane_, lines.data(), count, target);
    VOR_VellumoApp::singleton()->broadcast("VOR_MNView::foldersHaveChanged");
  } else if (effect == 0) {
    fe_ShowFrameStatus(context_, kMailDropRefused);
  }
}

// Handles a drag over the list by phase: 1 outlines the folder under the pointer, 2 performs the
// drop, and 3 removes the outline. Drag type 7 is one of the outliner's own columns and is handed
// back to it; types other than the three mail ones are ignored.
void VOR_FolderView::inProcessDrag(int phase, fe_DragState* drag, XEvent* event) {
  if (!drag) return;
  if (drag->type == 7) {
    if (phase == 2) outliner_->columnDropped(event, phase, drag);
    return;
  }
  if (drag->type != kMailDragMessages && drag->type != kMailDragFolders && drag->type != kMailDragArticles) return;
  // Forgets the drop line and removes its outline together, so that neither is left behind when a
  // drag ends or goes elsewhere.
  auto clear = [&] {
    dropLine_ = -1;
    outliner_->outlineRowForDrop(-1);
  };
  // The code below reads the pointer position as a motion or button event, so events of other
  // types end here.
  if (phase == 3 || !event || (event->type != MotionNotify && event->type != ButtonRelease)) return clear();
  Widget w = outliner_->mainWidget();
  const int rx = event->type == MotionNotify ? event->xmotion.x_root : event->xbutton.x_root;
  const int ry = event->type == MotionNotify ? event->xmotion.y_root : event->xbutton.y_root;
  Position ox = 0, oy = 0;
  XtTranslateCoords(w, 0, 0, &ox, &oy);
  // The event gives screen coordinates, which are made relative to the list. With the list's
  // corner at (100, 200), a pointer at (130, 260) becomes (30, 60). The right and bottom edges are
  // exclusive: a width of 300 covers x from 100 to 399.
  const bool inside = rx >= ox && ry >= oy && rx < ox + w->core.width && ry < oy + w->core.height;
  const int row = inside ? outliner_->rowAtPoint(rx - ox, ry - oy, nullptr) : -1;
  MSG_FolderInfo* folder = folderAtLine(row);
  if (phase == 1) {
    // Only a row that has a folder is outlined; elsewhere the -1 takes away the former outline.
    dropLine_ = folder ? row : -1;
    outliner_->outlineRowForDrop(dropLine_);
    return;
  }
  if (phase != 2) return;
  const bool mod1 = (event->xbutton.state & Mod1Mask) != 0;
  // Written on each drop that gets this far, with or without Mod1, so that an earlier drop's
  // setting doesn't linger. It precedes dropOnFolder so that the source can already see it.
  if (context_ && context_->feData) context_->feData->invertHtmlCompose = mod1;
  if (folder && drag->source) {
    int operation = kMailDropMove;
    // Articles are always copied. Messages are moved unless Mod1 is held, and folders are moved
    // even then.
    if (drag->type == kMailDragArticles || (drag->type == kMailDragMessages && mod1)) operation = kMailDropCopy;
    // The source carries out the operation, since it knows what is being dragged; this view only
    // supplies the folder. The cast relies on the source having been registered as a
    // VOR_MailDragSource, as setDragType is given here.
    static_cast<VOR_MailDragSource*>(drag->source)->dropOnFolder(folder, operation);
  }
  clear();
}

// ---- clicks ----------------------------------------------------------------------------

void VOR_FolderView::saveSelection() {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  free(savedSelection_);
  savedSelection_ = nullptr;
  savedCount_ = 0;
  if (count <= 0) return;
  savedSelection_ = static_cast<int*>(malloc(sizeof(int) * count));
  // savedCount_ is already 0 here, so after a failed allocation restoreSelection finds nothing to
  // read and merely clears the selection.
  if (!savedSelection_) return;
  memcpy(savedSelection_, rows, sizeof(int) * count);
  savedCount_ = count;
}

void VOR_FolderView::restoreSelection() {
  outliner_->clearSelection();
  // The list may have become shorter since the rows were saved, so rows past its end are dropped.
  for (int i = 0; i < savedCount_; ++i)
    if (savedSelection_[i] < outliner_->rowCount()) outliner_->addRowToSelection(savedSelection_[i]);
  free(savedSelection_);
  savedSelection_ = nullptr;
  savedCount_ = 0;
}

// Sorts clicks into four cases. A double click opens or expands at once, Ctrl toggles the row, and
// Shift extends the selection. A plain click selects the row and leaves the rest to ClickTimeout,
// because a second click may still follow.
void VOR_FolderView::clicked(OutlinerClickData* click) {
  top_->broadcast(VOR_MNListView::changeFocus, this);
  MSG_FolderInfo* folder = folderAtLine(click->row);
  if (!folder) return;
  if (click->clicks == 2) {
    // Without this the first click's delayed action would still run after the double click.
    if (clickTimer_) XtRemoveTimeOut(clickTimer_);
    clickTimer_ = 0;
    restoreSelection();
    if (isServerLine(click->row)) {
      OutlinerExpanderData expander{click->row, 0};
      expanderClicked(&expander);
    } else {
      // The inequality works as an exclusive or, so Shift reverses the preference: with reuse
      // preferred, a plain double click reuses a window and Shift with it asks for another.
      bool reuse = PREF_BoolValue("mailnews.reuse_thread_window") != static_cast<bool>(click->shift);
      fe_OpenThreadWindow(fe_TopLevelShell(), nullptr, nullptr, folder, reuse, false, -1);
    }
  } else if (click->ctrl) {
    outliner_->toggleRowSelection(click->row);
  } else if (click->shift) {
    outliner_->growSelectionTo(click->row);
  } else {
    // This has to come before selectOnlyRow, which discards the selection being saved.
    saveSelection();
    outliner_->selectOnlyRow(click->row);
    // Only the latest click may act, so a timer still pending from another row is replaced.
    if (clickTimer_) XtRemoveTimeOut(clickTimer_);
    // The timer callback receives only the view, so the row and the Shift state are kept in
    // members until it runs.
    clickLine_ = click->row;
    clickShift_ = click->shift;
    XtAppContext app = XtWidgetToApplicationContext(outliner_->mainWidget());
    clickTimer_ = XtAppAddTimeOut(app, kClickDelay, ClickTimeout, this);
  }
  top_->broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_FolderView::ClickTimeout(XtPointer closure, XtIntervalId*) {
  auto* self = static_cast<VOR_FolderView*>(closure);
  // The timer is used up once its callback runs. Clearing the id keeps clicked and the destructor
  // from removing it again.
  self->clickTimer_ = 0;
  int32_t line = self->clickLine_;
  // The folder is looked up again because the lines may have changed during the delay. The action
  // applies to the folder now on that line, if there is one.
  MSG_FolderInfo* folder = self->folderAtLine(line);
  if (folder) {
    // A folder that already has a thread window is opened through it. Otherwise the row is
    // selected and folderSelected is broadcast, leaving the response to listeners.
    if (fe_FindThreadFrame(folder)) {
      bool reuse = PREF_BoolValue("mailnews.reuse_thread_window") != self->clickShift_;
      fe_OpenThreadWindow(fe_TopLevelShell(), nullptr, nullptr, folder, reuse, false, -1);
    } else {
      self->outliner_->selectOnlyRow(line);
      self->broadcast(folderSelected, folder);
    }
  }
  // No second click came, so the saved selection is no longer needed.
  free(self->savedSelection_);
  self->savedSelection_ = nullptr;
  self->savedCount_ = 0;
}

void VOR_FolderView::expanderClicked(OutlinerExpanderData* expander) {
  if (!pane_ || expander->row < 0 || expander->row >= MSG_LineCount(pane_)) return;
  // A delta of 0 means that the line has nothing to open or close.
  if (MSG_LineOpenDelta(pane_, expander->row) == 0) return;
  const int32_t line = expander->row;
  // Closing hides the children: a selected child hands its selection to
  // the line.
  bool closing = MSG_LineOpenDelta(pane_, line) < 0;
  bool hidSelected = false;
  if (closing && !outliner_->rowIsSelected(line)) {
    int32_t hidden = -MSG_LineOpenDelta(pane_, line);
    for (int32_t i = line + 1; i <= line + hidden && !hidSelected; ++i) hidSelected = outliner_->rowIsSelected(i);
  }
  int32_t change = 0;
  MSG_ToggleLineOpen(pane_, line, &change);
  // The lines that disappear lie below this one, so its number still stands for the same folder
  // after the toggle.
  if (hidSelected) outliner_->addRowToSelection(line);
  top_->broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_FolderView::selectFolder(MSG_FolderInfo* folder, bool updateChrome) {
  int32_t line = fe_LineOfFolder(pane_, folder, true);
  // A folder that has no line leaves the selection unchanged.
  if (line < 0) return;
  const int32_t total = MSG_LineCount(pane_);
  // The outliner's row count may lag behind the pane's. It is corrected first so that the row
  // exists for the outliner when it is selected.
  if (outliner_->rowCount() != total) outliner_->rowsChanged(0, total, total);
  outliner_->selectAndReveal(line);
  if (updateChrome) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_FolderView::onPaneChange(bool asynchronous, int32_t code, uintptr_t value) {
  // For code 6, value holds a pointer, which is announced to the whole program as the deleted
  // folder. This happens before the base class handles the change, so listeners can drop their
  // references first.
  if (code == 6) VOR_VellumoApp::singleton()->broadcast(VOR_MNView::folderDeleted, reinterpret_cast<void*>(value));
  VOR_MNView::onPaneChange(asynchronous, code, value);
}

// ---- commands --------------------------------------------------------------------------

bool VOR_FolderView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  for (const char* n : kKnown)
    if (VOR_CommandIs(command, n)) return true;
  return VOR_MNListView::knowsCommand(command, callData, request);
}

bool VOR_FolderView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  // A busy context disables only the find and search commands here; other names are decided by
  // their own tests or by the base class.
  bool busy = context_ && XP_ContextTreeBusy(context_);
  MSG_FolderInfo* folder = firstSelectedFolder();
  if (VOR_CommandIsOneOf(command, {"findInObject", "findAgain", "search"})) return !busy && count > 0;
  if (VOR_CommandIsOneOf(command, {"viewSecurity", "editPreferences", "newNewsHost"})) return true;
  if (VOR_CommandIs(command, "viewProperties")) return count == 1;
  if (VOR_CommandIs(command, "searchAddress")) return !busy;
  // Both names share openFolder's answer. That name has no test of its own in this method, so the
  // second call ends in the base class.
  if (VOR_CommandIsOneOf(command, {"openSelected", "openFolderInNew"}))
    return commandEnabled(VOR_CommandNameIntern("openFolder"), callData, request);
  if (VOR_CommandIs(command, "newFolder")) {
    // The same news test decides the label and the action of "newFolder". The three have to agree,
    // or the menu would offer one thing and do another.
    bool news = folder && (folder->FlagWord() & (kNewsgroup | kNewsHost));
    bool enabled = false;
    if (pane_)
      MSG_QueryCommandState(pane_, news ? kNewNewsgroup : kNewFolder, rows, count, &enabled, nullptr, nullptr, nullptr);
    return enabled;
  }
  // The server's pages of the folder: its own, and its mailing lists.
  if (VOR_CommandIs(command, "managePublicFolders")) return MSG_CanManageFolder(folder, 2);
  if (VOR_CommandIs(command, "manageMailingList")) return MSG_CanManageFolder(folder, 3);
  return VOR_MNListView::commandEnabled(command, callData, request);
}

char* VOR_FolderView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  MSG_FolderInfo* folder = firstSelectedFolder();
  uint32_t flags = folder ? folder->FlagWord() : 0;
  if (VOR_CommandIs(command, "newFolder") && count == 1 && folder) {
    if (flags & (kNewsgroup | kNewsHost)) return labelResource("newNewsgroupCmdString");
    // At tree depth 1 the label offers a new folder, and deeper down a subfolder, since the
    // selected folder is proposed as the parent.
    return labelResource(folder->TreeDepth() > 1 ? "newSubFolderCmdString" : "newFolderCmdString");
  }
  if (VOR_CommandIsOneOf(command, {"deleteFolder", "deleteAny"})) {
    // These literals lose their const only to fit the return type. Callers must neither change nor
    // free them.
    if (count > 1) return const_cast<char*>("Delete Folders");
    // The news flags are tested before the depth, because a news server also sits at the top level
    // and would otherwise be labelled a mail server.
    if (folder && (flags & kNewsHost)) return const_cast<char*>("Delete Newsgroup Server");
    if (folder && (flags & kNewsgroup)) return const_cast<char*>("Unsubscribe");
    if (folder && folder->TreeDepth() == 1) return const_cast<char*>("Delete Mail Server");
    return const_cast<char*>("Delete Folder");
  }
  if (VOR_CommandIs(command, "emptyTrash")) return const_cast<char*>(fe_EmptyTrashLabel(folder));
  if (VOR_CommandIs(command, "compressFolders")) return const_cast<char*>(fe_CompressLabel(folder));
  return VOR_MNListView::commandLabel(command, callData, request);
}

void VOR_FolderView::openSelected() {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  for (int i = 0; i < count; ++i) {
    // Servers in a mixed selection are skipped. The remaining folders are each opened with window
    // reuse turned off, so that one doesn't replace another.
    if (isServerLine(rows[i])) continue;
    fe_OpenThreadWindow(fe_TopLevelShell(), nullptr, nullptr, folderAtLine(rows[i]), false, false, -1);
  }
}

void VOR_FolderView::linesChanging(bool asynchronous, int32_t kind, int32_t first, int32_t count) {
  // An outermost kind 0 change holds back the base class's notices until it ends. The constructor
  // shows the order: the view hears of a change before listChangeStarting, so the depth is still 0
  // for the outermost one.
  if (kind == 0 && outliner_ && outliner_->changeDepth() == 0) keyedChange_ = true;
  if (!keyedChange_) VOR_MNListView::linesChanging(asynchronous, kind, first, count);
}

void VOR_FolderView::linesChanged(bool asynchronous, int32_t kind, int32_t first, int32_t count) {
  if (!keyedChange_) {
    VOR_MNListView::linesChanged(asynchronous, kind, first, count);
    return;
  }
  // The view hears the end before listChangeFinished, so a depth of 1 marks the outermost change.
  // A nested kind 0 change starts at depth 1 and ends at depth 2, and therefore leaves the flag
  // alone. The closing notice itself isn't passed on either.
  if (kind == 0 && outliner_ && outliner_->changeDepth() == 1) keyedChange_ = false;
}

// Tells the window that command states, folders and newsgroups may have changed. Branches of
// runCommand that return early skip it.
void VOR_FolderView::afterCommand() {
  top_->broadcast(VOR_View::chromeNeedsUpdating);
  top_->broadcast(VOR_MNView::foldersHaveChanged);
  top_->broadcast(VOR_MNView::newsgroupsHaveChanged);
}

void VOR_FolderView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  const int* shown = nullptr;
  int count = 0;
  outliner_->selectedRows(&shown, &count);
  // The pane may change the lines while it runs.
  std::vector<int32_t> lines(shown, shown + count);
  MSG_FolderInfo* folder = firstSelectedFolder();
  // Runs a pane command on the copied lines, not on the outliner's array. Without a pane it does
  // nothing.
  auto runPane = [&](int32_t paneCommand) {
    if (pane_) MSG_RunPaneCommand(pane_, paneCommand, lines.data(), static_cast<int32_t>(lines.size()));
  };
  if (VOR_CommandIs(command, "showPopup")) {
    showPopup(request);
    return;
  }
  if (VOR_CommandIsOneOf(command, {"openSelected", "openFolderInNew"})) {
    openSelected();
  } else if (VOR_CommandIsOneOf(command, {"managePublicFolders", "manageMailingList"})) {
    MSG_ManageFolder(context_, folder, VOR_CommandIs(command, "managePublicFolders") ? 2 : 3);
  } else if (VOR_CommandIs(command, "getNewMessages")) {
    fetchNewMail();
  } else if (VOR_CommandIs(command, "viewSecurity")) {
    fe_ShowSecurityInfo(context_);
  } else if (VOR_CommandIs(command, "sendMessagesInOutbox")) {
    runPane(kSendQueued);
  } else if (VOR_CommandIs(command, "newFolder")) {
    if (folder && (folder->FlagWord() & (kNewsgroup | kNewsHost))) {
      runPane(kNewNewsgroup);
    } else {
      // A mail folder proposes itself as the parent, anything else the
      // local mail folders.
      MSG_FolderInfo* parent = folder && (folder->FlagWord() & kMail) ? folder : nullptr;
      MSG_Master* master = fe_EnsureMailMaster();
      if (!parent && master) parent = master->LocalMailRoot();
      // A component of kind 4 is a frame; the test has to come before the cast, which checks
      // nothing itself.
      VOR_Frame* frame = top_ && top_->kind() == 4 ? static_cast<VOR_Frame*>(top_) : nullptr;
      Widget over = frame ? frame->mainWidget() : outliner_->mainWidget();
      auto* dialog = new VOR_FolderPromptDialog(over, "newFolderDialog", frame, this);
      // run() returns only when a folder was made or the user cancelled, so the dialog's widget
      // can be destroyed straight after it.
      dialog->run(parent);
      XtDestroyWidget(dialog->mainWidget());
    }
  } else if (VOR_CommandIs(command, "renameFolder")) {
    // The pane builds its lines anew after a rename; the renamed folder
    // stays selected wherever its name puts it.
    std::vector<MSG_FolderInfo*> selected;
    // Folder pointers are gathered before the rename because the line numbers may mean other
    // folders afterwards.
    for (int32_t line : lines)
      if (MSG_FolderInfo* f = folderAtLine(line)) selected.push_back(f);
    runPane(kRename);
    outliner_->clearSelection();
    for (MSG_FolderInfo* f : selected) {
      // A folder that no longer has a line gives a negative number and simply drops out of the
      // selection.
      const int32_t line = fe_LineOfFolder(pane_, f, false);
      if (line >= 0) outliner_->addRowToSelection(line);
    }
    VOR_VellumoApp::singleton()->broadcast(VOR_MNView::foldersHaveChanged);
  } else if (VOR_CommandIs(command, "emptyTrash")) {
    MSG_Master* master = fe_MailMasterObject();
    MSG_FolderInfo* trash = nullptr;
    if (master && master->FolderTreeRoot()) master->FolderTreeRoot()->GatherByFlags(folderflag::kTrash, &trash, 1);
    // Refuses if some pane is showing the trash folder, or if this pane says it can't be emptied.
    // master can't be null here, since trash is only found through it.
    if (trash && (master->FindPaneOfFolder(trash, 0) || (pane_ && !pane_->CanEmptyTrash(folder)))) {
      char text[512];
      const char* name = trash->BestDisplayName();
      snprintf(text, sizeof text,
               "Can't delete message folder '%.200s' because you are viewing\nits contents. Please close those "
               "windows and try again.",
               name ? name : "");
      FE_ShowAlert(context_, text);
      // Returns before the pane command and before afterCommand, because nothing was changed.
      return;
    }
    runPane(kEmptyTrash);
  } else if (VOR_CommandIs(command, "newNewsHost")) {
    VOR_Frame* frame = top_ && top_->kind() == 4 ? static_cast<VOR_Frame*>(top_) : nullptr;
    fe_RunAddNewsServerDialog(frame ? frame->mainWidget() : outliner_->mainWidget(), frame);
  } else if (VOR_CommandIs(command, "search")) {
    VOR_Frame* frame = top_ && top_->kind() == 4 ? static_cast<VOR_Frame*>(top_) : nullptr;
    fe_OpenSearchWindow(fe_TopLevelShell(), frame, nullptr, folder);
    // Opening a search window changes no folder, so the broadcasts of afterCommand are skipped.
    return;
  } else if (VOR_CommandIs(command, "viewProperties") && folder) {
    VOR_Frame* frame = top_ && top_->kind() == 4 ? static_cast<VOR_Frame*>(top_) : nullptr;
    Widget parent = frame ? frame->mainWidget() : fe_TopLevelShell();
    MSG_Host* host = MSG_HostOfFolder(folder);
    // The order separates the kinds: a newsgroup first, then a news server's root folder, then a
    // mail folder below the top level. A mail server at depth 1 matches none of them, so no dialog
    // opens.
    if (folder->FolderKind() == 2) fe_OpenNewsgroupProperties(parent, context_, folder);
    else if (host && host->IsNewsHost() && MSG_RootFolderOfHost(host) == folder)
      fe_OpenNewsServerPropertiesOver(parent, context_, static_cast<MSG_NewsHost*>(host->AsNewsHost()));
    else if (folder->FolderKind() <= 1 && folder->TreeDepth() > 1)
      fe_OpenFolderProperties(parent, context_, pane_, folder);
    return;
  } else if (VOR_CommandIs(command, "compressFolders")) {
    runPane(kCompress);
  } else if (VOR_CommandIs(command, "compressAllFolders")) {
    runPane(kCompressAll);
  } else if (VOR_CommandIsOneOf(command, {"deleteFolder", "deleteAny"})) {
    runPane(kDeleteFolder);
    // Announced to the whole program as well, since other windows may list the deleted folder;
    // afterCommand only reaches this window's component.
    VOR_VellumoApp::singleton()->broadcast(VOR_MNView::foldersHaveChanged);
  } else if (VOR_CommandIs(command, "markAllMessagesRead")) {
    runPane(kMarkAllRead);
  } else if (setComposeFormat(command, request)) {
    // Over newsgroups the pane addresses the selected groups.
    runPane(paneCommandForName(command));
  } else {
    // The base class handles what isn't matched above, and afterCommand isn't run for it.
    VOR_MNListView::runCommand(command, callData, request);
    return;
  }
  afterCommand();
}

// ---- the context menu -------------------------------------------------------------------

namespace {

using P = VOR_MenuItemSpec;
// clang-format off
#define ITEM(n) {n, P::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define SEP {"--", P::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// The null name ends a table. No length is passed along with a table, so each one needs this
// entry.
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
P g_serverPopup[] = {ITEM("newFolder"), ITEM("updateMessageCount"), SEP, ITEM("viewProperties"), END};
P g_newsServerPopup[] = {ITEM("addNewsgroup"), ITEM("updateMessageCount"), ITEM("deleteFolder"), SEP,
                         ITEM("viewProperties"), END};
P g_folderPopup[] = {ITEM("openFolder"), ITEM("openFolderInNew"), SEP, ITEM("newFolder"), ITEM("deleteFolder"),
                     ITEM("renameFolder"), ITEM("compressFolders"), SEP, ITEM("addNewsgroup"), ITEM("unsubscribe"),
                     SEP, ITEM("composeMessage"), ITEM("search"), ITEM("managePublicFolders"), SEP,
                     ITEM("viewProperties"), END};
P g_newsgroupPopup[] = {ITEM("openFolder"), ITEM("openFolderInNew"), SEP, ITEM("composeMessage"),
                        ITEM("markAllMessagesRead"), SEP, ITEM("addNewsgroup"), ITEM("deleteFolder"), SEP,
                        ITEM("search"), ITEM("viewProperties"), END};
#undef ITEM
#undef SEP
#undef END
// clang-format on

}  // namespace

void VOR_FolderView::showPopup(VOR_CommandRequest* request) {
  XEvent* event = request ? request->event : nullptr;
  // Only button events carry the position that is read below, so a command without an event, or
  // from a key, shows no menu.
  if (!event || (event->type != ButtonPress && event->type != ButtonRelease)) return;
  // The menu is still on the screen when this method returns, so it is kept in popup_ and deleted
  // only by the next popup or the destructor.
  delete popup_;
  popup_ = nullptr;
  top_->broadcast(VOR_MNListView::changeFocus, this);
  // These coordinates are relative to the event's window, unlike the screen coordinates that
  // inProcessDrag has to convert.
  int row = outliner_->rowAtPoint(event->xbutton.x, event->xbutton.y, nullptr);
  MSG_FolderInfo* folder = folderAtLine(row);
  if (!folder) return;
  // A click on an already selected row keeps the whole selection, so the menu applies to all of
  // it. A click elsewhere selects that row alone.
  if (!outliner_->rowIsSelected(row)) outliner_->selectOnlyRow(row);
  const uint32_t flags = folder->FlagWord();
  VOR_MenuItemSpec* spec = g_folderPopup;
  // Depth is tested first: top-level lines get a server menu, and the news flag picks which one.
  // Below that, newsgroups have their own menu and the rest use the folder menu.
  if (folder->TreeDepth() <= 1) spec = (flags & kNewsHost) ? g_newsServerPopup : g_serverPopup;
  else if (flags & kNewsgroup) spec = g_newsgroupPopup;
  VOR_Frame* frame = top_ && top_->kind() == 4 ? static_cast<VOR_Frame*>(top_) : nullptr;
  if (!frame) return;
  popup_ = new VOR_PopupMenu("folderPopup", frame, outliner_->mainWidget(), spec);
  popup_->placeAtEvent(&event->xbutton);
  popup_->manage();
}

// ---- the frame -------------------------------------------------------------------------

namespace {

using M = VOR_MenuItemSpec;

// clang-format off
#define PUSH(n) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
// Toggles show a check mark, whose state commandChecked supplies when the frame is asked.
#define TOGGLE(n) {n, M::Toggle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define CASCADE(n, sub) {n, M::Cascade, sub, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define SEP {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}

M g_newMenu[] = {PUSH("openBrowser"), PUSH("composeMessage"), SEP, PUSH("newBlank"), PUSH("newTemplate"),
                 PUSH("newWizard"), END};
// A submenu's table has to be defined before the table that points to it, which is why the menus
// run from the innermost to the menu bar.
M g_fileMenu[] = {CASCADE("newSubmenu", g_newMenu), PUSH("newFolder"), SEP, PUSH("openSelected"), SEP,
                  PUSH("getNewMessages"), PUSH("sendMessagesInOutbox"), PUSH("updateMessageCount"),
                  PUSH("addNewsgroup"), PUSH("newNewsHost"), SEP, PUSH("renameFolder"), PUSH("emptyTrash"), PUSH("compressFolders"),
                  PUSH("cleanUpDisk"), SEP, PUSH("close"), PUSH("exit"), END};
M g_editMenu[] = {PUSH("undo"), PUSH("redo"), SEP, PUSH("deleteFolder"), PUSH("selectAll"), SEP, PUSH("search"),
                  PUSH("editMailFilterRules"), SEP, PUSH("viewProperties"), PUSH("editPreferences"), END};
M g_showMenu[] = {TOGGLE("toggleNavigationToolbar"), TOGGLE("toggleLocationToolbar"), TOGGLE("toggleTaskbarShowing"),
                  END};
M g_expandMenu[] = {PUSH("expand"), PUSH("expandAll"), PUSH("collapse"), PUSH("collapseAll"), END};
M g_viewMenu[] = {CASCADE("showSubmenu", g_showMenu), SEP, CASCADE("expandSubmenu", g_expandMenu), SEP,
                  PUSH("stopLoading"), END};
M g_menubar[] = {CASCADE("fileMenu", g_fileMenu), CASCADE("editMenu", g_editMenu), CASCADE("viewMenu", g_viewMenu),
                 CASCADE("windowMenu", VOR_WindowMenuSpec), END};
M g_composePulldown[] = {PUSH("composeMessagePlain"), PUSH("composeMessageHTML"), END};

#undef PUSH
#undef TOGGLE
#undef CASCADE
#undef SEP
#undef END
// clang-format on

VOR_ToolbarItemSpec g_toolbar[8];

VOR_ToolbarItemSpec* FolderToolbar() {
  // The table is filled on the first call and shared afterwards; a name in its first entry shows
  // that this has been done.
  if (g_toolbar[0].name) return g_toolbar;
  static const VOR_ToolbarRow rows[] = {{"getNewMessages", "GetMsg"},
                                        {"composeMessage", "Compose", g_composePulldown, nullptr, kMailPulldownDelay},
                                        {"newFolder", "NewFolder"},
                                        {"addNewsgroup", "Addgroup"},
                                        {"stopLoading", "Stop"}};
  // The strict comparison leaves at least one zeroed entry after the rows: at present five rows go
  // into eight entries. A row added beyond seven stops the build.
  static_assert(sizeof rows / sizeof rows[0] < sizeof g_toolbar / sizeof g_toolbar[0]);
  return VOR_ToolbarFromRows(rows, sizeof rows / sizeof rows[0], g_toolbar);
}

const char* const kComposeCommands[] = {"composeMessage",     "composeArticle",      "composeMessageHTML",
                                        "composeArticleHTML", "composeMessagePlain", "composeArticlePlain"};
// Tells whether the command is one of the six compose commands. The frame hands those to the
// folder view, whose selection decides what they address.
bool IsCompose(const char* command) {
  for (const char* n : kComposeCommands)
    if (VOR_CommandIs(command, n)) return true;
  return false;
}

}  // namespace

VOR_FolderFrame::VOR_FolderFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome)
    // Closing deletes the frame (the next opener makes a new one): a hidden
    // frame would stay registered, and the program could never end.
    : VOR_Frame(VOR_FrameShellName(7), toplevel, parentFrame, 7, chrome, false, true, true, true, true) {
  geometryPrefix_ = "mail.folder";
  // Without a context the frame stays unfinished and g_frame stays unset, which EnsureFrame takes
  // as failure. folderView_ and banner_ can therefore be null, and the methods below test them.
  if (!context_) return;
  // The null pane makes the view create its own folder pane.
  folderView_ = new VOR_FolderView(this, viewParent_, nullptr, context_, nullptr);
  XtVaSetValues(folderView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(folderView_);
  installMenubarSpec(g_menubar);
  installToolbarSpec(FolderToolbar());
  const char* user = FE_IdentityFullName();
  // The precision limits the name to 256 bytes. With 19 characters before it in title and 32 in
  // windowTitle, the longest texts are 275 and 288, which fit.
  char title[320], windowTitle[360];
  snprintf(title, sizeof title, "Message Center for %.256s", user ? user : "");
  snprintf(windowTitle, sizeof windowTitle, "Orchestrelle Message Center for %.256s", user ? user : "");
  if (toolbox_) {
    banner_ = new VOR_MNBanner(this, toolbox_, title, nullptr, nullptr);
    banner_->manage();
  }
  setTitle(windowTitle);
  folderView_->manage();
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) {
    dashboard->setStatusBarShown(true);
    dashboard->setProgressBarShown(true);
  }
  layoutChrome(true);
  // Registered last, so that the openers never receive a window that is only partly built.
  g_frame = this;
}

VOR_FolderFrame::~VOR_FolderFrame() {
  // A frame that was never registered leaves the pointer alone.
  if (g_frame == this) g_frame = nullptr;
}

bool VOR_FolderFrame::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "toggleLocationToolbar")) return true;
  if (IsCompose(command) && folderView_) return folderView_->knowsCommand(command, callData, request);
  return VOR_Frame::knowsCommand(command, callData, request);
}

bool VOR_FolderFrame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  // These stay enabled whatever the selection is, without asking the view or the base class.
  if (VOR_CommandIsOneOf(command, {"toggleLocationToolbar", "cleanUpDisk", "close"})) return true;
  if (IsCompose(command) && folderView_) return folderView_->commandEnabled(command, callData, request);
  return VOR_Frame::commandEnabled(command, callData, request);
}

bool VOR_FolderFrame::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  // The check mark follows the banner's actual state, so no separate flag has to be kept in step.
  if (VOR_CommandIs(command, "toggleLocationToolbar")) return banner_ && banner_->isManaged();
  return VOR_Frame::commandChecked(command, callData, request);
}

void VOR_FolderFrame::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "toggleLocationToolbar")) {
    if (banner_) banner_->toggleManaged();
    // The layout is redone because showing or hiding the banner changes the room left for the
    // list.
    layoutChrome(true);
    return;
  }
  if (IsCompose(command) && folderView_) {
    folderView_->runCommand(command, callData, request);
    return;
  }
  VOR_Frame::runCommand(command, callData, request);
}

void VOR_FolderFrame::showFolder(MSG_FolderInfo* folder) {
  manage();
  // The window is shown before the folder is selected and revealed. A null folder just shows the
  // window.
  if (folderView_ && folder) folderView_->selectFolder(folder, true);
}

void VOR_FolderFrame::showInbox(int32_t index) {
  manage();
  MSG_Pane* pane = folderView_ ? folderView_->pane() : nullptr;
  if (!fe_IsFolderPane(pane)) return;
  if (index > 0) {
    // A positive index names a line directly. One past the end of the list is ignored and leaves
    // the selection as it was.
    if (index < MSG_LineCount(pane)) folderView_->selectLine(index);
    return;
  }
  MSG_Master* master = fe_MailMasterObject();
  MSG_FolderInfo* inbox = nullptr;
  // Asks for at most one folder, so the first inbox found is used. With no master or no tree,
  // inbox stays null and the alert appears.
  if (master && master->FolderTreeRoot()) master->FolderTreeRoot()->GatherByFlags(folderflag::kInbox, &inbox, 1);
  if (inbox) {
    folderView_->selectFolder(inbox, true);
  } else {
    FE_ShowAlert(context_, "Default Inbox folder does not exist.\nYou will not be able to get new messages!");
  }
}

// ---- openers ---------------------------------------------------------------------------

namespace {
VOR_FolderFrame* EnsureFrame(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome) {
  // An existing window is returned as it is; the parent and chrome arguments count only when a new
  // one is made.
  if (g_frame) return g_frame;
  auto* frame = new VOR_FolderFrame(parent ? parent : fe_TopLevelShell(), parentFrame, chrome);
  // The constructor can't return a failure, so an unregistered frame is the sign that it stopped
  // early. It is deleted here and the caller gets null.
  if (g_frame != frame) {
    delete frame;
    return nullptr;
  }
  return frame;
}
}  // namespace

// Null while no folder window is open, since the frame's destructor clears the pointer.
VOR_FolderFrame* fe_FolderFrame() { return g_frame; }

ViewContext* fe_OpenFolderWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome, MSG_FolderInfo* folder) {
  // A site's own mail client shows its message center instead.
  if (fe_AltMailShowMessageCenter()) return nullptr;
  VOR_FolderFrame* frame = EnsureFrame(parent, parentFrame, chrome);
  if (!frame) return nullptr;
  if (folder) frame->showFolder(folder);
  else frame->manage();
  // Callers get null in two cases: another mail client took over, or the frame couldn't be built.
  return frame->getContext();
}

ViewContext* fe_OpenFolderWindowAtInbox(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome) {
  if (fe_AltMailShowMessageCenter()) return nullptr;
  VOR_FolderFrame* frame = EnsureFrame(parent, parentFrame, chrome);
  if (!frame) return nullptr;
  // Index 0 isn't a line here; it asks showInbox to look for the inbox folder.
  frame->showInbox(0);
  return frame->getContext();
}

ViewContext* fe_OpenNewsWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome) {
  if (fe_AltMailShowMessageCenter()) return nullptr;
  MSG_Master* master = fe_EnsureMailMaster();
  MSG_FolderInfo* host = nullptr;
  // Takes the first news server in the tree. If there is none, host stays null and the window
  // opens without a new selection.
  if (master && master->FolderTreeRoot()) master->FolderTreeRoot()->GatherByFlags(kNewsHost, &host, 1);
  return fe_OpenFolderWindow(parent, parentFrame, chrome, host);
}

static void OpenFoldersWindow(Widget toplevel, VOR_Frame* frame, void*) {
  fe_OpenFolderWindow(toplevel, frame, nullptr, nullptr);
}

static void OpenNewsgroupsWindow(Widget toplevel, VOR_Frame* frame, void*) {
  fe_OpenNewsWindow(toplevel, frame, nullptr);
}

void fe_InstallFolderWindowSlots() {
  // The empty initializer leaves the slots that aren't assigned here null.
  FE_MailWindowOps ops = {};
  ops.openFoldersWindow = OpenFoldersWindow;
  ops.openNewsgroupsWindow = OpenNewsgroupsWindow;
  FE_InstallMailWindowOps(ops);
}
