// The directory list and the two-pane view (abviews.h). The container pane
// owns the list of address books and directories; the two-pane view keeps
// the list's current line, the entry list's container and the directory
// combo in step, so that choosing on either side is announced once.
// The address book's headers come before X's, whose Xlib.h makes "Status"
// a macro.
// clang-format off
#include "addrbook/containers/abapi.h"
#include "addrbook/containers/abcodes.h"
#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/ldirserver.h"
#include "addrbook/panes/abpaneapi.h"
// clang-format on
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "compat/vorgrid.h"
#include "mail/panes/msgiface.h"
#include "widgets/HPanedW.h"
#include "xaddrbook/abaddressing.h"
#include "xaddrbook/abdialogs.h"
#include "xaddrbook/abicons.h"
#include "xaddrbook/abtext.h"
#include "xaddrbook/abviews.h"
#include "xframe/command.h"
#include "xframe/dragnotify.h"
#include "xframe/frame.h"
#include "xframe/menu.h"
#include "xframe/outliner.h"
#include "xmail/xmfront.h"

// Shows address books and directories as a tree beside the entries of the chosen one, and carries
// choices between the two lists. A plain click reaches announceRow, which records the container
// and broadcasts it; the two-pane view's Handler turns that into dirSelectNotice, which fills the
// entry list and calls back into the directory list. A choice on the entry side takes the same
// path, and the recorded current container ends the loop. Commands are routed to a list by name or
// by focus. Drops on either list end in one shared routine that asks the source pane before
// dropping.
const char* VOR_ABDirListView::dirCollapse = "VOR_ABDirListView::dirCollapse";
const char* VOR_ABDirListView::dirSelect = "VOR_ABDirListView::dirSelect";
const char* VOR_ABDirListView::serverListUpdated = "VOR_ABDirListView::serverListUpdated";

namespace {

using M = VOR_MenuItemSpec;
// clang-format off
#define PUSH(n) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define SEP {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
M g_dirPopup[] = {PUSH("composeMessage"), PUSH("abNewPAB"), PUSH("abNewLDAPDirectory"), SEP, PUSH("abNewList"),
                  PUSH("abNewPAB"), SEP, PUSH("abDelete"), SEP, PUSH("viewProperties"), END};
// clang-format on
#undef PUSH
#undef SEP
#undef END

// Translates a command name into the number the container pane takes. A result of -1 means the
// pane has no such command, and both commandEnabled and runCommand stop on it.
int32_t DirCode(const char* command) {
  if (VOR_CommandIs(command, "abNewPAB")) return 5;
  if (VOR_CommandIs(command, "abNewLDAPDirectory")) return 6;
  if (VOR_CommandIs(command, "abDelete")) return 9;
  if (VOR_CommandIsOneOf(command, {"abProperties", "abEditEntry", "viewProperties"})) return 29;
  return -1;
}

// Reads one property of a line and releases the value before returning, so the text is copied out
// first. A failed read gives -1 and leaves text untouched, which callers rely on: -1 is below a
// real depth or child count. For a description the text is the result and the number is ignored.
int32_t Property(MSG_Pane* pane, int32_t line, uint32_t id, std::string* text = nullptr) {
  AB_ContainerPropertyValue* v = nullptr;
  if (AB_ReadContainerPropertyAtLine(pane, line, id, &v) != AB_SUCCESS || !v) return -1;
  int32_t number = static_cast<int32_t>(v->u.word);
  if (text) *text = id == AB_propDescription && v->u.string ? v->u.string : "";
  AB_ReleaseContainerPropertyValue(v);
  return number;
}

// The kind test is what justifies the static_cast; a component of another kind, or null, gives
// null and the caller shows no menu.
VOR_Frame* FrameOf(VOR_Component* top) { return top && top->kind() == 4 ? static_cast<VOR_Frame*>(top) : nullptr; }

// The container pane asks for a server record to be shown: the directory
// property dialog edits it and hands it back.
void NewServerCallback(LDIR_ServerRec* server, ViewContext* context, MSG_Pane* pane, bool) {
  VOR_ABOpenDirPropertyDialog(server, context, pane);
}

}  // namespace

// ---- the directory list ---------------------------------------------------------------------

VOR_ABDirListView::VOR_ABDirListView(VOR_Component* topComponent, Widget parent, VOR_View* parentView,
                                     ViewContext* context)
    : VOR_MNListView(topComponent, parentView, context, nullptr) {
  MSG_Pane* pane = nullptr;
  // If the pane cannot be created, pane_ stays null and the view still works as an empty list;
  // that is why the methods below test pane_ before using it.
  if (AB_CreateContainerPane(&pane, context, fe_EnsureMailMaster()) == AB_SUCCESS && pane) {
    AB_SetPropertyPaneCallback(pane, VOR_ABShowPropertyPane);
    AB_SetNewServerCallback(pane, NewServerCallback);
    attachPane(pane);
  }
  static const int kWidths[] = {23};
  outliner_ =
      new VOR_Outliner("dirList", this, topComponent, parent, false, true, 1, 1, kWidths, "ab_dir.outliner_geometry");
  outliner_->setColumnTogglesShown(false);
  // The tree lines go in column 0, the one column for which columnName and cellText have an
  // answer.
  outliner_->setPipeColumn(0);
  Widget grid = outliner_->mainWidget();
  Pixel white = WhitePixelOfScreen(XtScreen(grid));
  XtVaSetValues(grid, XmNvisibleRows, 15, XmNcellBackground, white, nullptr);
  setMainWidget(grid);
  // Loading waits until the outliner exists. The full range is then reported once, so with 5 lines
  // the call is rowsChanged(0, 5, 5) and the grid starts with the pane's count.
  if (pane_) {
    AB_LoadContainerPane(pane_);
    const int32_t total = MSG_LineCount(pane_);
    outliner_->rowsChanged(0, total, total);
  }
}

VOR_ABDirListView::~VOR_ABDirListView() {
  delete popup_;
  if (pane_) {
    // The pane is detached from this view before it is disposed of, so that disposal cannot call
    // back into an object being destroyed. Clearing pane_ afterwards keeps the base class from
    // seeing a dead pane.
    MSG_AttachFrontEndView(pane_, nullptr);
    AB_DisposePane(pane_);
    pane_ = nullptr;
  }
  // The base class must not keep the grid as its main widget once the outliner behind it is
  // deleted.
  if (outliner_ && mainWidget() == outliner_->mainWidget()) setMainWidget(nullptr);
  delete outliner_;
  outliner_ = nullptr;
}

// The common range check: a negative row, a row past the end or a missing pane gives null. Callers
// can therefore pass on the -1 of rowAtPoint without testing it.
AB_ContainerInfo* VOR_ABDirListView::containerAtLine(int32_t line) {
  return pane_ && line >= 0 && line < MSG_LineCount(pane_) ? AB_GetContainerAtLine(pane_, line) : nullptr;
}

std::vector<AB_ContainerInfo*> VOR_ABDirListView::rootContainers() {
  std::vector<AB_ContainerInfo*> out;
  int32_t count = 0;
  // The count sizes the buffer for the second call, which writes the count again. If the first
  // call says 4 and the second 3, the vector is cut to 3; a failure in either call gives an empty
  // vector.
  if (!pane_ || AB_CountServerContainers(pane_, &count) != AB_SUCCESS || count <= 0) return out;
  out.resize(static_cast<size_t>(count));
  if (AB_GetServerContainers(pane_, out.data(), &count) != AB_SUCCESS) return {};
  out.resize(static_cast<size_t>(count < 0 ? 0 : count));
  return out;
}

// The container pointer, not the row number, identifies a row, so rowForKey can find it again
// after lines above it have been added or removed.
void* VOR_ABDirListView::rowKey(int row) { return containerAtLine(row); }

int VOR_ABDirListView::rowForKey(void* key) {
  return pane_ && key ? AB_LineOfContainer(pane_, static_cast<AB_ContainerInfo*>(key)) : -1;
}

const char* VOR_ABDirListView::columnName(int column) { return column == 0 ? "Name" : nullptr; }

const char* VOR_ABDirListView::columnHeaderText(int column) { return column == 0 ? "Directories" : nullptr; }

// Must run before cellText, cellIcon and treeInfo, which take no row and answer for the one cached
// here. A row without a container clears the cache and returns null, and those methods then give
// empty answers.
void* VOR_ABDirListView::acquireRow(int row) {
  acquired_ = containerAtLine(row);
  acquiredLine_ = acquired_ ? row : -1;
  memset(pipes_, 0, sizeof pipes_);
  if (!acquired_) return nullptr;
  // A level is marked when a later row one deeper comes before any
  // shallower row.
  const int depth = Property(pane_, row, AB_propDepth);
  const int32_t total = MSG_LineCount(pane_);
  // With depths 1, 2, 3, 2 in rows 0 to 3, acquiring row 2 checks levels 1 and 2. For level 1, row
  // 3 has depth 2 = 1 + 1, so pipes_[2] is set; for level 2, row 3 is shallower than 3, so
  // pipes_[4] stays 0. The limit of 32 keeps the highest index at 62. A failed read gives -1 and
  // ends the scan like a shallower row.
  for (int level = 1; level < depth && level < 32; ++level) {
    for (int32_t r = row + 1; r < total; ++r) {
      const int d = Property(pane_, r, AB_propDepth);
      if (d < level + 1) break;
      if (d == level + 1) {
        pipes_[level * 2] = 1;
        break;
      }
    }
  }
  return acquired_;
}

// Each output pointer may be null. The pipes handed out are this view's own array, which the next
// acquireRow overwrites.
void VOR_ABDirListView::treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) {
  const int children = acquired_ ? Property(pane_, acquiredLine_, AB_propNumChildren) : 0;
  if (expandable) *expandable = children > 0;
  // The open delta is the change in line count that a toggle would make, so a negative one means
  // the row is open and closing it would hide lines.
  if (expanded) *expanded = children > 0 && MSG_LineOpenDelta(pane_, acquiredLine_) < 0;
  const int d = acquired_ ? Property(pane_, acquiredLine_, AB_propDepth) : 0;
  // A failed depth read arrives as -1 and is reported as 0.
  if (depth) *depth = d > 0 ? d : 0;
  if (pipes) *pipes = pipes_;
}

// The result points into cell_, so it holds only until the next call; a caller that needs it
// longer must copy it.
const char* VOR_ABDirListView::cellText(int column) {
  cell_.clear();
  if (column != 0 || !acquired_) return "";
  std::string name;
  Property(pane_, acquiredLine_, AB_propDescription, &name);
  cell_ = VOR_ABCutText(name.c_str(), 1024);
  return cell_.c_str();
}

fe_IconPixmaps* VOR_ABDirListView::cellIcon(int column) {
  if (column != 0 || !acquired_ || !outliner_) return nullptr;
  const int kind = Property(pane_, acquiredLine_, AB_propContainerType);
  // Anything that is neither an LDAP directory nor a mailing list gets the book icon, including a
  // row whose type could not be read.
  const int icon = kind == AB_LDAPContainer ? kABIconDirectory : kind == AB_MListContainer ? kABIconList : kABIconBook;
  return fe_ABIcon(outliner_->mainWidget(), icon);
}

void VOR_ABDirListView::announceRow(int32_t row) {
  AB_ContainerInfo* c = containerAtLine(row);
  if (!c) return;
  // current_ has to be set before the broadcast. The two-pane view answers dirSelect by calling
  // selectContainer with the same container, and the comparison with current_ there is what stops
  // the recursion.
  current_ = c;
  broadcast(dirSelect, c);
}

// Moves the selection from code and announces it just as a click would. A container that has no
// line in the pane leaves both the selection and current_ as they were.
void VOR_ABDirListView::selectContainer(AB_ContainerInfo* container) {
  if (!container || container == current_ || !pane_) return;
  const int32_t line = AB_LineOfContainer(pane_, container);
  if (line < 0) return;
  outliner_->selectAndReveal(line);
  announceRow(line);
}

void VOR_ABDirListView::clicked(OutlinerClickData* click) {
  // Focus moves even when the click hits no row, so clicking the blank part of the list still
  // makes it the target of focused commands.
  if (top_) top_->broadcast(VOR_MNListView::changeFocus, this);
  if (click->row < 0 || !containerAtLine(click->row)) return;
  // A double click is tested before the modifiers, so Ctrl or Shift with it still selects one row
  // and opens its properties. Ctrl and Shift clicks change the selection without announcing a
  // container, so the entry list keeps showing the current one.
  if (click->clicks == 2) {
    outliner_->selectOnlyRow(click->row);
    openDirProperties();
  } else if (click->ctrl) {
    outliner_->toggleRowSelection(click->row);
  } else if (click->shift) {
    outliner_->growSelectionTo(click->row);
  } else {
    outliner_->selectOnlyRow(click->row);
    // Clicking the current line again is not announced, which spares the entry list from being
    // given the same container anew.
    if (containerAtLine(click->row) != current_) announceRow(click->row);
  }
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_ABDirListView::expanderClicked(OutlinerExpanderData* expander) {
  const int32_t line = expander->row;
  // A delta of 0 means there is nothing to open or close.
  if (!pane_ || line < 0 || line >= MSG_LineCount(pane_) || MSG_LineOpenDelta(pane_, line) == 0) return;
  bool hidSelected = false;
  const int32_t delta = MSG_LineOpenDelta(pane_, line);
  if (delta < 0 && !outliner_->rowIsSelected(line))
    for (int32_t i = line + 1; i <= line - delta && !hidSelected; ++i) hidSelected = outliner_->rowIsSelected(i);
  int32_t change = 0;
  MSG_ToggleLineOpen(pane_, line, &change);
  // The selection falls back to the closed line instead of vanishing with its children.
  // announceRow is not called, so current_ and the entry list stay on the container chosen before.
  if (hidSelected) outliner_->selectOnlyRow(line);
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_ABDirListView::linesChanged(bool asynchronous, int32_t kind, int32_t first, int32_t count) {
  // The base class goes first, so the list has handled the change before listeners of
  // serverListUpdated read the containers again.
  VOR_MNListView::linesChanged(asynchronous, kind, first, count);
  // A line added or removed may be an address book or directory.
  if (kind == 1 || kind >= 4) broadcast(serverListUpdated);
}

// Uses the same pane command number that DirCode gives for viewProperties, over the whole
// selection; with nothing selected it does nothing.
void VOR_ABDirListView::openDirProperties() {
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  if (count > 0 && pane_) AB_RunPaneCommand(pane_, 29, rows, count);
}

// Knowing a command does not make it available: the compose commands are claimed here, but DirCode
// has no number for them, so commandEnabled answers false.
bool VOR_ABDirListView::knowsCommand(const char* command, void*, VOR_CommandRequest*) {
  return VOR_CommandIsOneOf(command,
                            {"abNewPAB", "abNewLDAPDirectory", "showPopup", "composeMessage", "composeMessagePlain",
                             "composeMessageHTML", "abDelete", "abEditEntry", "viewProperties"});
}

bool VOR_ABDirListView::commandEnabled(const char* command, void*, VOR_CommandRequest*) {
  const int32_t code = DirCode(command);
  if (code < 0 || !pane_) return false;
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  uint8_t enabled = 0;
  // The pane decides from the selected rows. The call must succeed and the flag must be set; a
  // failed query counts as disabled.
  return AB_GetPaneCommandState(pane_, code, rows, count, &enabled, nullptr, nullptr, nullptr) == AB_SUCCESS && enabled;
}

void VOR_ABDirListView::showPopup(VOR_CommandRequest* request) {
  XEvent* event = request ? request->event : nullptr;
  // The pointer position is read from the button part of the event, so other event types are
  // turned away.
  if (!event || (event->type != ButtonPress && event->type != ButtonRelease)) return;
  int x = event->xbutton.x, y = event->xbutton.y;
  // The event's x and y are relative to the window that received it. When that is not the grid,
  // they are recomputed from the root position, or the wrong row would be found.
  if (event->xbutton.window != XtWindow(outliner_->mainWidget()))
    outliner_->rootToLocal(event->xbutton.x_root, event->xbutton.y_root, &x, &y);
  const int row = outliner_->rowAtPoint(x, y, nullptr);
  if (!containerAtLine(row)) return;
  delete popup_;
  popup_ = nullptr;
  // A row outside the selection becomes the selection, while one inside it leaves a multiple
  // selection intact. Either way the menu's commands act on what is highlighted.
  if (!outliner_->rowIsSelected(row)) outliner_->selectOnlyRow(row);
  VOR_Frame* frame = FrameOf(top_);
  if (!frame) return;
  popup_ = new VOR_PopupMenu("popup", frame, frame->shell(), g_dirPopup);
  popup_->placeAtEvent(&event->xbutton);
  popup_->manage();
}

void VOR_ABDirListView::runCommand(const char* command, void*, VOR_CommandRequest* request) {
  // Handled before DirCode, which would return -1 for it and end the method.
  if (VOR_CommandIs(command, "showPopup")) {
    showPopup(request);
    return;
  }
  const int32_t code = DirCode(command);
  if (code < 0 || !pane_) return;
  const int* rows = nullptr;
  int count = 0;
  outliner_->selectedRows(&rows, &count);
  // The selection may be empty here; unlike openDirProperties, this passes a count of 0 on to the
  // pane.
  AB_RunPaneCommand(pane_, code, rows, count);
}

// ---- drops ----------------------------------------------------------------------------------

int32_t VOR_ABDropAction(unsigned int state) {
  // Shift is tested first, so holding both keys gives 2, not 1.
  if (state & ShiftMask) return 2;
  if (state & ControlMask) return 1;
  return 255;
}

// Finds the row under the pointer for a drag event. The two results differ on purpose: inside with
// -1 means the blank part of the list, which the entry list accepts as a target, while not inside
// means the pointer is elsewhere.
int VOR_ABDropRow(VOR_Outliner* outliner, XEvent* event, bool* inside) {
  *inside = false;
  if (!outliner || !event || (event->type != MotionNotify && event->type != ButtonRelease)) return -1;
  Widget w = outliner->mainWidget();
  // Root coordinates are used because a drag event may be reported relative to another window.
  // Motion and button events keep them in different union members, hence the test on the type.
  const int rx = event->type == MotionNotify ? event->xmotion.x_root : event->xbutton.x_root;
  const int ry = event->type == MotionNotify ? event->xmotion.y_root : event->xbutton.y_root;
  Position ox = 0, oy = 0;
  XtTranslateCoords(w, 0, 0, &ox, &oy);
  *inside = rx >= ox && ry >= oy && rx < ox + w->core.width && ry < oy + w->core.height;
  if (!*inside) return -1;
  // Back to grid coordinates: a pointer at root 350, 240 over a grid whose corner is at 300, 200
  // asks for the row at 50, 40.
  const int row = outliner->rowAtPoint(rx - ox, ry - oy, nullptr);
  return row >= 0 && row < outliner->rowCount() ? row : -1;
}

// The row numbers come from the source list and mean something only in its pane, so that pane, not
// the target's, is asked and told to drop.
bool VOR_ABDropRows(VOR_MNListView* source, AB_ContainerInfo* target, int32_t action) {
  if (!source || !source->pane() || !source->outliner() || !target) return false;
  const int* rows = nullptr;
  int count = 0;
  source->outliner()->selectedRows(&rows, &count);
  if (count <= 0) return false;
  // The pane answers with what it will allow for the wanted action: 0 refuses. The answer, not the
  // request, sets the last argument of the drop, so a request of 2 answered with 1 passes false.
  const int32_t answer = AB_DragStatus(source->pane(), rows, count, target, action);
  if (answer == 0) return false;
  return AB_DropOnContainer(source->pane(), rows, count, target, answer == 2) == AB_SUCCESS;
}

namespace {

// The program's own drags over the two lists: entries and containers drop
// on the container under the pointer, headings on the outliner.
void EntryListDrag(Widget, XtPointer closure, int phase, fe_DragState* drag, XEvent* event) {
  auto* list = static_cast<VOR_ABListSearchView*>(closure);
  if (!drag || !list->outliner()) return;
  // Column headings are a separate kind of drag, handed to the outliner when they are dropped;
  // earlier phases need nothing here.
  if (drag->type == 7) {
    if (phase == 2) list->outliner()->columnDropped(event, phase, drag);
    return;
  }
  if (drag->type != kABDragEntries && drag->type != kABDragContainers) return;
  bool inside = false;
  const int row = VOR_ABDropRow(list->outliner(), event, &inside);
  // Short of a button release inside the list nothing is dropped. Phase 1 outlines the row under
  // the pointer; other phases, or a pointer outside, pass -1 and so remove the outline.
  if (phase != 2 || !inside || !event || event->type != ButtonRelease) {
    list->outliner()->outlineRowForDrop(phase == 1 && inside ? row : -1);
    return;
  }
  list->outliner()->outlineRowForDrop(-1);
  AB_ContainerInfo* target = row >= 0 ? AB_GetContainerAtLine(list->pane(), row) : nullptr;
  // A drop on an ordinary entry or on blank space goes to the container the list is showing.
  if (!target) target = list->container();
  VOR_ABDropRows(static_cast<VOR_MNListView*>(drag->source), target, VOR_ABDropAction(event->xbutton.state));
}

void DirListDrag(Widget, XtPointer closure, int phase, fe_DragState* drag, XEvent* event) {
  auto* list = static_cast<VOR_ABDirListView*>(closure);
  if (!drag || (drag->type != kABDragEntries && drag->type != kABDragContainers) || !list->outliner()) return;
  bool inside = false;
  const int row = VOR_ABDropRow(list->outliner(), event, &inside);
  if (phase != 2 || !inside || !event || event->type != ButtonRelease) {
    list->outliner()->outlineRowForDrop(phase == 1 && inside ? row : -1);
    return;
  }
  list->outliner()->outlineRowForDrop(-1);
  // There is no fallback here: a drop on blank space below the directories has no target and is
  // ignored.
  AB_ContainerInfo* target = list->containerAtLine(row);
  if (!target) return;
  // A dropped container can change the list of directories, so the combo is refreshed, but only
  // after success. Dropped entries leave that list alone.
  if (VOR_ABDropRows(static_cast<VOR_MNListView*>(drag->source), target, VOR_ABDropAction(event->xbutton.state)) &&
      drag->type == kABDragContainers)
    list->broadcast(VOR_ABDirListView::serverListUpdated);
}

}  // namespace

// ---- the two-pane view ----------------------------------------------------------------------

namespace {

// These values travel through the notification centre as the client pointer, and Handler casts
// them back to choose the reaction.
enum Notice { kCollapse, kExpand, kSelect, kDirsChanged, kFocus, kServers };

struct NoticeName {
  const char* name;
  Notice notice;
};

// Names the commands that go to the entry list whatever has the focus, so sorting or importing
// works while the directory list is active.
bool ForEntryList(const char* command) {
  if (VOR_ABIsSortCommand(command)) return true;
  return VOR_CommandIsOneOf(command, {"import", "saveAs", "close", "undo", "redo", "abDeleteAllEntries", "abByType",
                                      "abByName", "abByEmailAddress", "abByNickName", "abByCompany", "abByLocality",
                                      "sortAscending", "sortDescending", "addToAddressBook", "abNewList", "abCall"});
}

}  // namespace

VOR_AB2PaneView::VOR_AB2PaneView(VOR_Component* topComponent, Widget parent, VOR_View* parentView, ViewContext* context,
                                 bool addressing)
    : VOR_View(topComponent, parentView, context), dirShown_(!addressing) {
  // The form is created unmanaged; the caller attaches and manages it once the view is complete.
  form_ = XtVaCreateWidget("paneContainerForm", xmFormWidgetClass, parent, nullptr);
  setMainWidget(form_);
  hpane_ = XmCreateHPanedWindow(form_, "hpane", nullptr, 0);
  dirList_ = new VOR_ABDirListView(topComponent, hpane_, this, context);
  dirList_->subscribe(VOR_ABDirListView::dirCollapse, this, Handler, reinterpret_cast<void*>(kCollapse));
  dirList_->subscribe(VOR_ABDirListView::dirSelect, this, Handler, reinterpret_cast<void*>(kSelect));
  if (addressing) entryList_ = VOR_ABNewAddrSearchView(topComponent, hpane_, this, context);
  else entryList_ = new VOR_AddrBookView(topComponent, hpane_, this, context);
  entryList_->subscribe(VOR_ABListSearchView::dirExpand, this, Handler, reinterpret_cast<void*>(kExpand));
  entryList_->subscribe(VOR_ABListSearchView::dirsChanged, this, Handler, reinterpret_cast<void*>(kDirsChanged));
  entryList_->subscribe(VOR_ABListSearchView::dirSelect, this, Handler, reinterpret_cast<void*>(kSelect));
  dirList_->subscribe(VOR_ABDirListView::serverListUpdated, this, Handler, reinterpret_cast<void*>(kServers));
  // Focus changes are broadcast on the top component, not on the lists, so this one subscription
  // covers both.
  if (top_) top_->subscribe(VOR_MNListView::changeFocus, this, Handler, reinterpret_cast<void*>(kFocus));
  // The paned window lays its panes out at the sizes they have when they
  // are managed, and a grid not yet laid out has none: each starts at the
  // size its visible rows and columns ask for.
  for (VOR_View* list : {static_cast<VOR_View*>(dirList_), static_cast<VOR_View*>(entryList_)}) {
    Widget w = list->mainWidget();
    XtVaSetValues(w, XmNallowResize, True, XmNpaneMinimum, 50, XmNpaneMaximum, 6000, nullptr);
    XtWidgetGeometry wanted{};
    XtQueryGeometry(w, nullptr, &wanted);
    // The wanted size is used only when both dimensions were really given and exceed 1; otherwise
    // the widget keeps the size it has.
    if ((wanted.request_mode & CWWidth) && (wanted.request_mode & CWHeight) && wanted.width > 1 && wanted.height > 1)
      XtVaSetValues(w, XmNwidth, wanted.width, XmNheight, wanted.height, nullptr);
  }
  addSubview(dirList_);
  addSubview(entryList_);
  // Drags carry the dragged-from list; the icons come once it is realized.
  entryList_->outliner()->setDragType(kABDragEntries, nullptr, static_cast<VOR_MNListView*>(entryList_), nullptr);
  // The drag handlers cast the source back to VOR_MNListView*, so that exact base pointer must be
  // stored, not the derived one.
  dirList_->outliner()->setDragType(kABDragContainers, nullptr, static_cast<VOR_MNListView*>(dirList_), nullptr);
  fe_AddDropShell(entryList_->outliner()->mainWidget(), EntryListDrag, entryList_);
  fe_AddDropShell(dirList_->outliner()->mainWidget(), DirListDrag, dirList_);
  entryList_->manage();
  entryList_->buildFilterStrip(form_, addressing, this);
  containers();
  // The first selection runs through the normal announcement and so fills the entry list too. It
  // has to come after the subscriptions and the filter strip, which it relies on.
  if (!containers_.empty()) dirList_->selectContainer(containers_.front());
  // The directory list is made and selected even when it starts hidden, as in addressing mode, so
  // showing it later is a matter of managing its widget.
  dirList_->setManaged(dirShown_);
  if (Widget arrow = entryList_->expandButton())
    XtVaSetValues(arrow, XmNarrowDirection, dirShown_ ? XmARROW_DOWN : XmARROW_RIGHT, nullptr);
  // The filter form exists only after buildFilterStrip, so the paned window is attached beneath it
  // here and managed last.
  XtVaSetValues(hpane_, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, entryList_->filterForm(), XmNtopOffset, 4,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                nullptr);
  XtManageChild(hpane_);
}

VOR_AB2PaneView::~VOR_AB2PaneView() {
  // Each call repeats the name, handler and client value of its subscription. This one matters
  // most: the top component is not owned by this view, and a later focus broadcast would reach a
  // destroyed object.
  if (top_) top_->unsubscribe(VOR_MNListView::changeFocus, this, Handler, reinterpret_cast<void*>(kFocus));
  dirList_->unsubscribe(VOR_ABDirListView::dirCollapse, this, Handler, reinterpret_cast<void*>(kCollapse));
  dirList_->unsubscribe(VOR_ABDirListView::dirSelect, this, Handler, reinterpret_cast<void*>(kSelect));
  dirList_->unsubscribe(VOR_ABDirListView::serverListUpdated, this, Handler, reinterpret_cast<void*>(kServers));
  entryList_->unsubscribe(VOR_ABListSearchView::dirExpand, this, Handler, reinterpret_cast<void*>(kExpand));
  entryList_->unsubscribe(VOR_ABListSearchView::dirsChanged, this, Handler, reinterpret_cast<void*>(kDirsChanged));
  entryList_->unsubscribe(VOR_ABListSearchView::dirSelect, this, Handler, reinterpret_cast<void*>(kSelect));
}

// A static entry point for every subscription made above. The type of call depends on the notice:
// a container for kSelect, a view for kFocus, and unused for the rest.
void VOR_AB2PaneView::Handler(VOR_NotificationCenter*, VOR_NotificationCenter* self, void* client, void* call) {
  auto* view = static_cast<VOR_AB2PaneView*>(self);
  switch (static_cast<Notice>(reinterpret_cast<intptr_t>(client))) {
    case kCollapse: view->dirCollapseNotice(); break;
    case kExpand: view->dirExpandNotice(); break;
    case kSelect: view->dirSelectNotice(static_cast<AB_ContainerInfo*>(call)); break;
    case kDirsChanged: view->dirsChangedNotice(); break;
    case kFocus: view->focusNotice(static_cast<VOR_View*>(call)); break;
    case kServers:
      // The container list is renewed before the combo is refreshed, so containers_ is current by
      // then.
      view->containers();
      view->entryList_->refreshDirectoryCombo();
      break;
  }
}

// Reads the list afresh on each call. The reference is to the member, so the next call, or a
// kServers notice, replaces its contents.
const std::vector<AB_ContainerInfo*>& VOR_AB2PaneView::containers() {
  containers_ = dirList_ ? dirList_->rootContainers() : std::vector<AB_ContainerInfo*>();
  return containers_;
}

void VOR_AB2PaneView::toggleDirectoryList() {
  dirShown_ = !dirShown_;
  dirList_->setManaged(dirShown_);
  if (Widget arrow = entryList_->expandButton())
    XtVaSetValues(arrow, XmNarrowDirection, dirShown_ ? XmARROW_DOWN : XmARROW_RIGHT, nullptr);
}

// Collapse and expand both flip the state, so each notice is a request to switch, not to reach a
// given state.
void VOR_AB2PaneView::dirCollapseNotice() { toggleDirectoryList(); }
void VOR_AB2PaneView::dirExpandNotice() { toggleDirectoryList(); }

// From the entry side, selectContainer announces the container again and this method runs a second
// time for it; the nested selectContainer then finds it current and returns.
void VOR_AB2PaneView::dirSelectNotice(AB_ContainerInfo* container) {
  if (!container) return;
  entryList_->setContainer(container);
  dirList_->selectContainer(container);
}

void VOR_AB2PaneView::focusNotice(VOR_View* view) {
  // The broadcast may come from a view outside this pair, which must not take over focused_. A
  // repeat for the same list is dropped as well.
  if (!view || view == focused_ || (view != dirList_ && view != entryList_)) return;
  dirList_->showFocus(view == dirList_);
  entryList_->showFocus(view == entryList_);
  focused_ = view;
  if (top_) top_->broadcast(VOR_View::chromeNeedsUpdating);
}

// Chooses the list for a command: fixed owners first, then the focused list. The result is null
// while neither list has had the focus, and callers must allow for it.
VOR_View* VOR_AB2PaneView::route(const char* command, bool forRun) {
  if (VOR_CommandIsOneOf(command, {"abNewPAB", "abNewLDAPDirectory"})) return dirList_;
  if (ForEntryList(command) || VOR_CommandIs(command, "abVCard")) return entryList_;
  // The entry list gets this command when it is run, and knowsCommand picks the same list itself.
  // Queries for enabled or checked state go to the focused list.
  if (forRun && VOR_CommandIs(command, "abSearchFor")) return entryList_;
  return focused_;
}

bool VOR_AB2PaneView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  VOR_View* v = VOR_CommandIs(command, "abSearchFor") ? entryList_ : route(command, false);
  return v && v->knowsCommand(command, callData, request);
}

bool VOR_AB2PaneView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  VOR_View* v = route(command, false);
  return v && v->commandEnabled(command, callData, request);
}

bool VOR_AB2PaneView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "abVCard")) return false;
  VOR_View* v = route(command, false);
  return v && v->commandChecked(command, callData, request);
}

char* VOR_AB2PaneView::commandLabel(const char* command, void* callData, VOR_CommandRequest* request) {
  return VOR_ABIsSortCommand(command) ? entryList_->commandLabel(command, callData, request) : nullptr;
}

void VOR_AB2PaneView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_View* v = route(command, true)) v->runCommand(command, callData, request);
}

void VOR_AB2PaneView::deleteInFocusedList() {
  // The name is interned first, as command names are passed around in that form; before a list has
  // the focus nothing happens.
  if (focused_) focused_->runCommand(VOR_CommandNameIntern("abDelete"), nullptr, nullptr);
}

void VOR_AB2PaneView::propertiesOfFocusedList() {
  if (focused_ == dirList_) dirList_->openDirProperties();
  else if (focused_ == entryList_) entryList_->runCommand(VOR_CommandNameIntern("abEditEntry"), nullptr, nullptr);
}
