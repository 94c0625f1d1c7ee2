// The bookmark window. Its context is the bookmark context: the library
// keeps the tree and the undo log there and calls back through the view
// for drawing, batches, the clipboard and opening links.
#include "xframe/bmwindow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/SeparatoG.h>

#include "history/bmtree.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "xdialogs/xdcalls.h"
#include "xframe/app.h"
#include "xframe/bmdialogs.h"
#include "xframe/command.h"
#include "xframe/dashboard.h"
#include "xframe/dragnotify.h"
#include "xframe/dragsites.h"
#include "xframe/frameint.h"
#include "xframe/menu.h"
#include "xframe/save.h"
#include "xview/xvimage.h"

namespace {

VOR_BookmarkFrame* g_frame = nullptr;
ViewContext* g_context = nullptr;

VOR_BookmarkView* ViewOf(ViewContext* context) {
  return context ? static_cast<VOR_BookmarkView*>(BMK_GetView(context)) : nullptr;
}

// ---- The library's callbacks -------------------------------------------------------

void BmBookmarksChanged(ViewContext* c) {
  if (auto* v = ViewOf(c)) v->bookmarksChanged();
}
void BmRefreshRows(ViewContext* c, int32_t first, int32_t last, bool) {
  if (auto* v = ViewOf(c)) v->refreshRows(first, last);
}
void BmRefreshAll(ViewContext* c) {
  if (auto* v = ViewOf(c)) v->refreshRows(1, 0xFFFF);
}
void BmMeasureEntry(ViewContext*, BMK_Node*, int32_t* width, int32_t* height) {
  if (width) *width = 1;
  if (height) *height = 1;
}
const void* BmClipboardContents(ViewContext* c, int32_t* size) {
  if (auto* v = ViewOf(c)) return v->clipboard(size);
  if (size) *size = 0;
  return nullptr;
}
void BmSetClipboard(ViewContext* c, const void* data, int32_t size) {
  if (auto* v = ViewOf(c)) v->setClipboard(data, size);
}
void BmGotoBookmark(ViewContext*, const char* address) {
  if (address && *address) fe_OpenBrowserWindow(address);
}
void BmScrollIntoView(ViewContext* c, BMK_Node* entry) {
  if (auto* v = ViewOf(c)) v->scrollIntoView(entry);
}
void BmStartBatch(ViewContext* c) {
  if (auto* v = ViewOf(c)) v->startBatch();
}
void BmEndBatch(ViewContext* c) {
  if (auto* v = ViewOf(c)) v->endBatch();
}

void BmEditProperties(ViewContext* c) {
  if (auto* v = ViewOf(c)) v->editProperties();
}
void BmShowPropertiesOf(ViewContext* c, BMK_Node* entry) {
  if (auto* v = ViewOf(c)) v->showPropertiesOf(entry);
}
void BmEntryGoingAway(ViewContext* c, BMK_Node* entry) {
  if (auto* v = ViewOf(c)) v->entryGoingAway(entry);
}
void BmFind(ViewContext* c, BMK_FindSpec* spec) {
  if (auto* v = ViewOf(c)) v->showFind(spec);
}
void BmWhatsNewStatus(ViewContext* c, const char* address, int32_t done, int32_t total, const char* left) {
  if (auto* v = ViewOf(c)) v->whatsNewStatus(address, done, total, left);
}
void BmWhatsNewDone(ViewContext* c, int32_t checked, int32_t reached, int32_t changed) {
  if (auto* v = ViewOf(c)) v->whatsNewDone(checked, reached, changed);
}

const BMK_ViewCallbacks kCallbacks = {
    BmBookmarksChanged,  BmRefreshRows,  BmRefreshAll,     BmMeasureEntry,
    BmClipboardContents, BmSetClipboard, BmEditProperties, BmShowPropertiesOf,
    BmEntryGoingAway,    BmGotoBookmark, BmFind,           BmScrollIntoView,
    BmStartBatch,        BmEndBatch,     BmWhatsNewStatus, BmWhatsNewDone,
};

// Bookmark rows dragged within the program (the view's own drag type) and
// rows of other lists that carry addresses.
constexpr int kBookmarkDrag = 5;
[[maybe_unused]] constexpr int kAddressDrag = 6;

bool HasScheme(const char* address, const char* scheme) {
  size_t n = strlen(scheme);
  return address && strncasecmp(address, scheme, n) == 0;
}

// The row pictures: small filled shapes in colours of their own, made
// against the view's background into the view's table.
// Answers the display the icons were made on, or null.
Display* MakeIcons(Widget w, fe_IconPixmaps* icons) {
  if (!w || !XtIsRealized(w)) return nullptr;
  Display* d = XtDisplay(w);
  Pixel background = 0;
  XtVaGetValues(w, XmNbackground, &background, nullptr);
  Colormap map = DefaultColormapOfScreen(XtScreen(w));
  static const char* const kColours[VOR_BmIconCount] = {"gray40",    "red3",      "dark green", "navy",   "purple",
                                                        "goldenrod", "goldenrod", "tan",        "tan",    "tan",
                                                        "tan",       "sienna",    "sienna",     "sienna", "sienna"};
  GC gc = XCreateGC(d, XtWindow(w), 0, nullptr);
  for (int i = 0; i < VOR_BmIconCount; ++i) {
    Pixmap p = XCreatePixmap(d, XtWindow(w), 16, 16, DefaultDepthOfScreen(XtScreen(w)));
    XSetForeground(d, gc, background);
    XFillRectangle(d, p, gc, 0, 0, 16, 16);
    XColor colour, exact;
    Pixel ink = BlackPixelOfScreen(XtScreen(w));
    if (XAllocNamedColor(d, map, kColours[i], &colour, &exact)) ink = colour.pixel;
    XSetForeground(d, gc, ink);
    bool folder = i >= VOR_BmIconFolderAlias;
    bool open = i == VOR_BmIconToolbarOpen || (i >= VOR_BmIconFolder && !((i - VOR_BmIconFolder) & 1));
    if (folder) {
      XFillRectangle(d, p, gc, 1, 3, 6, 2);
      XFillRectangle(d, p, gc, 1, 5, 14, open ? 6 : 9);
    } else {
      XFillRectangle(d, p, gc, 3, 1, 10, 14);
    }
    icons[i] = {p, None, 16, 16};
  }
  XFreeGC(d, gc);
  return d;
}

// ---- Menus ---------------------------------------------------------------------------

using M = VOR_MenuItemSpec;

// clang-format off
#define PUSH(n) {n, M::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define RADIO(n, g) {n, M::Toggle, nullptr, g, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define CASCADE(n, sub) {n, M::Cascade, sub, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define SEP {"--", M::Separator, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}
#define END {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0}

M g_newMenu[] = {PUSH("openBrowser"), PUSH("composeMessage"), PUSH("newBlank"), END};
M g_fileMenu[] = {CASCADE("newSubmenu", g_newMenu), PUSH("newBookmark"), PUSH("newFolder"), PUSH("newSeparator"),
                  PUSH("openBookmarkFile"), PUSH("import"), SEP, PUSH("saveAs"), SEP, PUSH("openSelected"),
                  PUSH("addToToolbar"), PUSH("makeAlias"), SEP, PUSH("close"), PUSH("exit"), END};
M g_editMenu[] = {PUSH("undo"), PUSH("redo"), SEP, PUSH("cut"), PUSH("copy"), PUSH("paste"), PUSH("delete"),
                  PUSH("selectAll"), SEP, PUSH("findInObject"), PUSH("findAgain"), SEP, PUSH("bookmarkProperties"), END};
M g_viewMenu[] = {RADIO("sortByTitle", "sortKind"), RADIO("sortByLocation", "sortKind"),
                  RADIO("sortByDateLastVisited", "sortKind"), RADIO("sortByDateCreated", "sortKind"), SEP,
                  RADIO("sortAscending", "sortOrder"), RADIO("sortDescending", "sortOrder"), SEP,
                  PUSH("moveBookmarkUp"), PUSH("moveBookmarkDown"), SEP, PUSH("bookmarksWhatsNew"), SEP,
                  PUSH("setToolbarFolder"), PUSH("setNewBookmarkFolder"), PUSH("setBookmarkMenuFolder"), END};
M g_menubar[] = {CASCADE("fileMenu", g_fileMenu), CASCADE("editMenu", g_editMenu), CASCADE("viewMenu", g_viewMenu),
                 CASCADE("windowMenu", VOR_WindowMenuSpec), END};

#undef PUSH
#undef RADIO
#undef CASCADE
#undef SEP
#undef END

// Command names the library runs, with their library command.
struct LibraryCommand { const char* name; int32_t command; };
const LibraryCommand kLibraryCommands[] = {
    {"openBookmarkFile", BMK_CmdOpenFile}, {"import", BMK_CmdImport}, {"saveAs", BMK_CmdSaveAs},
    {"undo", BMK_CmdUndo}, {"redo", BMK_CmdRedo}, {"cut", BMK_CmdCut}, {"copy", BMK_CmdCopy},
    {"paste", BMK_CmdPaste}, {"delete", BMK_CmdDelete}, {"selectAll", BMK_CmdSelectAll},
    {"findInObject", BMK_CmdFind}, {"findAgain", BMK_CmdFindAgain}, {"bookmarkProperties", BMK_CmdProperties},
    {"openSelected", BMK_CmdOpenSelected}, {"newBookmark", BMK_CmdNewBookmark}, {"newFolder", BMK_CmdNewFolder},
    {"newSeparator", BMK_CmdNewSeparator}, {"makeAlias", BMK_CmdMakeAlias},
    {"setNewBookmarkFolder", BMK_CmdSetNewBookmarksFolder}, {"setBookmarkMenuFolder", BMK_CmdSetMenuFolder},
};
// clang-format on

const char* const kSortCommands[] = {"sortByTitle", "sortByLocation", "sortByDateLastVisited", "sortByDateCreated"};
const char* const kOtherCommands[] = {
    "sortBookmarks",    "sortAscending",     "sortDescending",   "moveBookmarkUp", "moveBookmarkDown",
    "setToolbarFolder", "addToToolbar",      "openURLNewWindow", "editLink",       "saveURL",
    "copyLink",         "bookmarksWhatsNew", "showPopup",        "close"};

int SortColumn(const char* command) {
  for (int i = 0; i < 4; i++)
    if (VOR_CommandIs(command, kSortCommands[i])) return i;
  return -1;
}

const LibraryCommand* LibraryCommandFor(const char* command) {
  for (const LibraryCommand& c : kLibraryCommands)
    if (VOR_CommandIs(command, c.name)) return &c;
  return nullptr;
}

// The library's sort kind for a column and direction: title ascending only
// (kinds 0 and 1 are names up and down).
int32_t SortKind(int column, bool descending) {
  switch (column) {
    case 1: return descending ? 3 : 2;
    case 2: return descending ? 6 : 7;
    case 3: return descending ? 4 : 5;
    default: return 0;
  }
}

// Copies the installed default bookmark file to path; false when the copy
// stopped early or could not start.
bool CopyDefaultFile(const char* path) {
  char* source = VOR_VellumoApp::defaultBookmarkFile();
  if (!source) return false;
  FILE* in = fopen(source, "r");
  free(source);
  if (!in) return false;
  FILE* out = fopen(path, "w");
  bool ok = out != nullptr;
  char buffer[2048];
  while (ok && fgets(buffer, sizeof buffer, in)) {
    size_t n = strlen(buffer);
    ok = fwrite(buffer, 1, n, out) == n;
  }
  fclose(in);
  if (out && fclose(out) != 0) ok = false;
  return ok;
}

// Addresses dropped on the list from other programs and windows.
class BookmarkListDrop : public VOR_DropCorvanis {
 public:
  // It goes with its widget.
  BookmarkListDrop(Widget widget, VOR_BookmarkView* view) : VOR_DropCorvanis(widget), view_(view) {
    XtAddCallback(widget, XmNdestroyCallback, WidgetDestroyed, this);
  }
  void operations() override { operations_ = VOR_DragCopy; }
  void targets() override {
    Atom list[2] = {VOR_DndAtoms().corvanisURL, XA_STRING};
    setTargets(list, 2);
    addDesktopImportTargets();
  }
  bool processTargets(Atom* types, char** values, int count) override {
    if (!types || !values || count <= 0) return false;
    bool lower = false;
    int row = view_->outliner()->rowAtPoint(dropX_, dropY_, &lower);
    return view_->dropAddresses(row, lower, VOR_DroppedAddresses(types, values, count));
  }

 private:
  static void WidgetDestroyed(Widget, XtPointer closure, XtPointer) { delete static_cast<BookmarkListDrop*>(closure); }
  VOR_BookmarkView* view_;
};

}  // namespace

// ---- The view ------------------------------------------------------------------------

VOR_BookmarkView::VOR_BookmarkView(VOR_Component* top, Widget parent, ViewContext* context)
    : VOR_View(top, nullptr, context), sortCommand_(VOR_CommandNameIntern("sortByTitle")) {
  Widget form = XtVaCreateWidget("bookmarkView", xmFormWidgetClass, parent, nullptr);
  setMainWidget(form);
  static const int kWidths[] = {40, 40, 15, 30};
  outliner_ =
      new VOR_Outliner("bookmarkList", this, top, form, false, true, 4, 4, kWidths, "bookmarks.outliner_geometry");
  XtVaSetValues(outliner_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  outliner_->setColumnTogglesShown(true);
  outliner_->setPipeColumn(0);
  outliner_->allowMultipleSelection(true);
  outliner_->markSortColumn(0, false);
  outliner_->manage();
  // The icon is drawn with the rows, before any drag can start.
  outliner_->setDragType(kBookmarkDrag, &icons_[VOR_BmIconBookmark], this, nullptr);
  XtAddEventHandler(outliner_->mainWidget(), ButtonPressMask, False, ButtonPressed, this);
  // The drop site goes with the widget.
  (new BookmarkListDrop(outliner_->mainWidget(), this))->enable();
  fe_AddDropShell(
      outliner_->mainWidget(),
      [](Widget, XtPointer closure, int phase, fe_DragState* drag, XEvent* event) {
        static_cast<VOR_BookmarkView*>(closure)->inProcessDrag(phase, drag, event);
      },
      this);
  if (context && context->feData) context->feData->vScroll = outliner_->verticalScrollBar();
  BMK_SetViewCallbacks(&kCallbacks);
  if (!context || BMK_InitWindow(context) != 0) return;
  BMK_SetView(context, this);
  // Bookmarks added before the window existed are in the file before it is
  // read here.
  fe_SetBookmarkWindowContext(context);

  char* value = nullptr;
  if (PREF_ReadStringCopy("browser.bookmark_file", &value) == 0 && value && *value) {
    std::string path = value;
    // The built-in default names the home folder as "~".
    const char* home = getenv("HOME");
    if (path.compare(0, 2, "~/") == 0 && home && *home) path = home + path.substr(1);
    FILE* probe = fopen(path.c_str(), "r");
    if (probe) fclose(probe);
    else CopyDefaultFile(path.c_str());
    // Relative entries resolve against the file's own address: a "#" in its
    // folder's name must not end it.
    std::string base = VOR_FileAddress(path.c_str());
    if (base.size() < 512) BMK_ReadFile(context, path.c_str(), base.c_str());
  }
  free(value);
  refreshRows(1, 0xFFFF);
  if (BMK_LineCount(context) > 0) {
    BMK_MarkSelected(context, BMK_EntryAtLine(context, 1), true, false, true);
    outliner_->selectOnlyRow(0);
  }
}

VOR_BookmarkView::~VOR_BookmarkView() {
  if (propDialog_) {
    VOR_BookmarkPropDialog* d = propDialog_;
    propDialog_ = nullptr;
    d->discardEntry();
    d->detachFromWindow();
  }
  if (VOR_BookmarkWhatsNewDialog* d = whatsNew_) {
    whatsNew_ = nullptr;
    d->detachFromWindow();
  }
  if (iconsDisplay_)
    for (fe_IconPixmaps& icon : icons_)
      if (icon.pixmap) XFreePixmap(iconsDisplay_, icon.pixmap);
  if (context_ && BMK_GetView(context_) == this) BMK_SetView(context_, nullptr);
  delete outliner_;
  outliner_ = nullptr;
  free(pipes_);
}

const char* VOR_BookmarkView::columnName(int column) {
  static const char* const kNames[] = {"Name", "Location", "LastVisited", "CreatedOn"};
  return column >= 0 && column < 4 ? kNames[column] : nullptr;
}

const char* VOR_BookmarkView::columnHeaderText(int column) {
  static const char* const kHeadings[] = {"Name", "Location", "Last Visited", "Created On"};
  return column >= 0 && column < 4 ? kHeadings[column] : nullptr;
}

void* VOR_BookmarkView::acquireRow(int row) {
  acquired_ = BMK_EntryAtLine(context_, row + 1);
  acquiredDepth_ = 0;
  if (!acquired_) return nullptr;
  for (BMK_Node* p = BMK_Parent(acquired_); p && BMK_Parent(p); p = BMK_Parent(p)) acquiredDepth_++;
  int need = 2 * acquiredDepth_ + 2;
  if (need > pipesRoom_) {
    auto* grown = static_cast<unsigned char*>(realloc(pipes_, need));
    if (!grown) return acquired_;
    pipes_ = grown;
    pipesRoom_ = need;
  }
  BMK_Node* e = acquired_;
  for (int level = acquiredDepth_; level >= 0 && e; level--, e = BMK_Parent(e)) {
    pipes_[2 * level] = BMK_HasNextSibling(e);
    pipes_[2 * level + 1] = BMK_HasPreviousSibling(e);
  }
  return acquired_;
}

void VOR_BookmarkView::treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) {
  bool canOpen = acquired_ && BMK_KindIsFolder(acquired_) && BMK_FirstChild(acquired_);
  if (expandable) *expandable = canOpen;
  if (expanded) *expanded = canOpen && !BMK_FolderIsCollapsed(acquired_);
  if (depth) *depth = acquiredDepth_;
  if (pipes) *pipes = pipesRoom_ >= 2 * acquiredDepth_ + 2 ? pipes_ : nullptr;
}

int VOR_BookmarkView::cellStyle(int) {
  return acquired_ && BMK_KindIsAlias(acquired_) ? VOR_OutlinerItalic : VOR_OutlinerPlain;
}

const char* VOR_BookmarkView::cellText(int column) {
  BMK_Node* e = acquired_;
  if (!e) return nullptr;
  switch (column) {
    case 0: {
      if (BMK_KindIsDivider(e)) return "--------------------";
      const char* name = BMK_EntryTitle(e);
      text_.assign(name ? name : "", 0, 1024);
      return text_.c_str();
    }
    case 1: {
      const char* address = BMK_KindIsFolder(e) ? nullptr : BMK_EntryTargetAddress(e);
      return address && *address ? address : "---";
    }
    case 2: {
      const char* visited = BMK_LastVisitText(e);
      return visited && *visited ? visited : "---";
    }
    case 3: {
      time_t added = BMK_AddDate(e);
      if (added <= 0) return "-";
      char buffer[128];
      struct tm parts;
      if (!localtime_r(&added, &parts) || strftime(buffer, sizeof buffer, "%c", &parts) == 0) return "-";
      text_ = buffer;
      return text_.c_str();
    }
    default: return nullptr;
  }
}

void VOR_BookmarkView::releaseRow() { acquired_ = nullptr; }

int VOR_BookmarkView::rowIconKind(BMK_Node* e) {
  if (BMK_KindIsFolder(e)) {
    bool collapsed = BMK_FolderIsCollapsed(e);
    char* toolbar = nullptr;
    bool isToolbar = PREF_ReadStringCopy("custtoolbar.personal_toolbar_folder", &toolbar) == 0 && toolbar && *toolbar &&
                     e->name == toolbar;
    free(toolbar);
    if (isToolbar) return collapsed ? VOR_BmIconToolbarClosed : VOR_BmIconToolbarOpen;
    return VOR_BmIconFolder + (BMK_MenuFolder(context_) == e ? 4 : 0) +
           (BMK_NewBookmarksFolder(context_) == e ? 2 : 0) + (collapsed ? 1 : 0);
  }
  if (BMK_KindIsAlias(e) && BMK_KindIsFolder(BMK_AliasedEntry(e))) return VOR_BmIconFolderAlias;
  const char* address = BMK_EntryTargetAddress(e);
  if (HasScheme(address, "news:") || HasScheme(address, "snews:")) return VOR_BmIconNews;
  if (HasScheme(address, "mailbox:") || HasScheme(address, "IMAP:")) return VOR_BmIconMail;
  if (BMK_ChangeStatus(e) == 1) return VOR_BmIconChanged;
  return VOR_BmIconBookmark;
}

fe_IconPixmaps* VOR_BookmarkView::cellIcon(int column) {
  if (column != 0 || !acquired_ || BMK_KindIsDivider(acquired_)) return nullptr;
  if (!iconsDisplay_) iconsDisplay_ = MakeIcons(outliner_->mainWidget(), icons_);
  return iconsDisplay_ ? &icons_[rowIconKind(acquired_)] : nullptr;
}

void VOR_BookmarkView::fold(BMK_Node* folder) {
  if (!folder || !BMK_KindIsFolder(folder)) return;
  bool open = !BMK_FolderIsCollapsed(folder);
  if (open) BMK_DeselectInside(context_, folder, false);
  BMK_SetFolded(context_, folder, open, true, false);
}

void VOR_BookmarkView::clicked(OutlinerClickData* click) {
  if (!click) return;
  if (click->row < 0) {
    const char* command = click->column >= 0 && click->column < 4 ? kSortCommands[click->column] : nullptr;
    if (!command) return;
    if (!VOR_CommandIs(command, sortCommand_) || click->column == 0) descending_ = true;
    else descending_ = !descending_;
    VOR_Frame* frame = g_frame && g_frame->bookmarkView() == this ? g_frame : nullptr;
    VOR_CommandRequest request(VOR_CommandRequest::Callback, outliner_->mainWidget());
    if (frame) {
      if (frame->commandEnabled(VOR_CommandNameIntern(command), nullptr, &request))
        frame->runCommand(VOR_CommandNameIntern(command), nullptr, &request);
    } else if (commandEnabled(VOR_CommandNameIntern(command), nullptr, &request)) {
      runCommand(VOR_CommandNameIntern(command), nullptr, &request);
    }
  } else if (BMK_Node* e = BMK_EntryAtLine(context_, click->row + 1)) {
    if (click->clicks >= 2) {
      BMK_MarkSelected(context_, e, true, false, true);
      if (BMK_KindIsFolder(e)) fold(e);
      else if (BMK_KindIsLink(e) || BMK_KindIsAlias(e)) BMK_Command(context_, BMK_CmdOpenSelected);
    } else if (click->ctrl) {
      outliner_->toggleRowSelection(click->row);
      BMK_ToggleSelected(context_, e, true, true);
    } else if (click->shift) {
      if (BMK_SelectionCount(context_) > 0) BMK_SelectRange(context_, e);
      else BMK_MarkSelected(context_, e, true, false, true);
    } else {
      BMK_MarkSelected(context_, e, true, false, true);
      if (click->button == 2) {
        VOR_CommandRequest request(VOR_CommandRequest::Callback, outliner_->mainWidget());
        runCommand(VOR_CommandNameIntern("openURLNewWindow"), nullptr, &request);
      }
    }
  }
  if (VOR_Frame* frame = g_frame) frame->broadcast(VOR_View::chromeNeedsUpdating);
}

void VOR_BookmarkView::expanderClicked(OutlinerExpanderData* expander) {
  if (expander) fold(BMK_EntryAtLine(context_, expander->row + 1));
}

BMK_Node* VOR_BookmarkView::onlySelected() {
  return BMK_SelectionCount(context_) == 1 ? BMK_FirstSelected(context_) : nullptr;
}

bool VOR_BookmarkView::knowsCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  if (LibraryCommandFor(command) || SortColumn(command) >= 0) return true;
  for (const char* name : kOtherCommands)
    if (VOR_CommandIs(command, name)) return true;
  return VOR_View::knowsCommand(command, callData, request);
}

bool VOR_BookmarkView::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  int32_t lines = BMK_LineCount(context_);
  BMK_Node* one = onlySelected();
  int32_t line = one ? BMK_LineOfEntry(context_, one) : 0;
  if (VOR_CommandIs(command, "close")) return true;
  if (SortColumn(command) >= 0 || VOR_CommandIs(command, "sortBookmarks")) return lines > 0;
  if (VOR_CommandIs(command, "sortAscending") || VOR_CommandIs(command, "sortDescending"))
    return !VOR_CommandIs(sortCommand_, "sortByTitle");
  if (VOR_CommandIs(command, "moveBookmarkUp")) return one && line > 2;
  if (VOR_CommandIs(command, "moveBookmarkDown")) return one && line > 1 && line < lines;
  if (VOR_CommandIs(command, "setToolbarFolder")) return one && BMK_KindIsFolder(one);
  if (VOR_CommandIs(command, "addToToolbar") || VOR_CommandIs(command, "openURLNewWindow") ||
      VOR_CommandIs(command, "editLink") || VOR_CommandIs(command, "saveURL") || VOR_CommandIs(command, "copyLink"))
    return one != nullptr;
  if (VOR_CommandIs(command, "bookmarksWhatsNew")) return whatsNew_ == nullptr;
  if (VOR_CommandIs(command, "showPopup")) return true;
  if (const LibraryCommand* c = LibraryCommandFor(command)) {
    if (VOR_CommandIs(command, "openSelected") && !one) return false;
    if (VOR_CommandIs(command, "bookmarkProperties") && propDialog_) return false;
    return BMK_CommandEnabled(context_, c->command);
  }
  return VOR_View::commandEnabled(command, callData, request);
}

bool VOR_BookmarkView::commandChecked(const char* command, void* callData, VOR_CommandRequest* request) {
  if (SortColumn(command) >= 0) return VOR_CommandIs(command, sortCommand_);
  if (VOR_CommandIs(command, "sortAscending")) return !descending_;
  if (VOR_CommandIs(command, "sortDescending")) return descending_;
  return VOR_View::commandChecked(command, callData, request);
}

void VOR_BookmarkView::sortBy(const char* command) {
  int column = SortColumn(command);
  if (column < 0) return;
  sortCommand_ = VOR_CommandNameIntern(command);
  outliner_->markSortColumn(column, !descending_);
  // The whole tree: its top folder alone selected sorts everything below.
  BMK_DeselectAll(context_, false);
  BMK_Node* top = BMK_EntryAtLine(context_, 1);
  startBatch();
  if (top && BMK_KindIsFolder(top)) {
    BMK_MarkSelected(context_, top, false, false, true);
    BMK_SortSelection(context_, SortKind(column, descending_));
  }
  BMK_DeselectAll(context_, false);
  bookmarksChanged();
  endBatch();
  refreshRows(1, 0xFFFF);
  if (BMK_LineCount(context_) > 0) {
    BMK_MarkSelected(context_, BMK_EntryAtLine(context_, 1), true, false, true);
    outliner_->selectOnlyRow(0);
  }
}

void VOR_BookmarkView::moveSelected(int32_t toLine) {
  startBatch();
  BMK_MoveSelection(context_, toLine, false);
  endBatch();
  if (BMK_Node* e = BMK_FirstSelected(context_)) scrollIntoView(e);
}

void VOR_BookmarkView::runCommand(const char* command, void* callData, VOR_CommandRequest* request) {
  BMK_Node* one = onlySelected();
  if (int column = SortColumn(command); column >= 0) {
    if (column == 0 && VOR_CommandIs(command, sortCommand_) && request &&
        request->origin != VOR_CommandRequest::Callback) {
      if (Widget w = mainWidget()) XBell(XtDisplay(w), 0);
      return;
    }
    sortBy(command);
  } else if (VOR_CommandIs(command, "sortBookmarks")) {
    sortBy(sortCommand_);
  } else if (VOR_CommandIs(command, "sortAscending") || VOR_CommandIs(command, "sortDescending")) {
    descending_ = !descending_;
    sortBy(sortCommand_);
  } else if (VOR_CommandIs(command, "moveBookmarkUp")) {
    if (one) moveSelected(BMK_LineOfEntry(context_, one) - 2);
  } else if (VOR_CommandIs(command, "moveBookmarkDown")) {
    if (!one) return;
    if (BMK_KindIsFolder(one) && !BMK_FolderIsCollapsed(one)) BMK_SetFolded(context_, one, true, true, false);
    moveSelected(BMK_LineOfEntry(context_, one) + 1);
  } else if (VOR_CommandIs(command, "setToolbarFolder")) {
    if (one && BMK_KindIsFolder(one)) {
      const char* name = BMK_EntryTitle(one);
      PREF_WriteString("custtoolbar.personal_toolbar_folder", name ? name : "");
      VOR_VellumoApp::singleton()->broadcast(VOR_VellumoApp::personalToolbarFolderChanged);
      refreshRows(1, 0xFFFF);
    }
  } else if (VOR_CommandIs(command, "openURLNewWindow")) {
    const char* address = one ? BMK_EntryTarget(one, true) : nullptr;
    if (address && *address) fe_OpenBrowserWindow(address);
  } else if (VOR_CommandIs(command, "editLink")) {
    const char* address = one ? BMK_EntryTargetAddress(one) : nullptr;
    if (!address || !*address) return;
    if (HasScheme(address, "mailto:")) fe_OpenBrowserWindow(address);
    else fe_EditorEditURL(context_, g_frame, nullptr, address);
  } else if (VOR_CommandIs(command, "saveURL")) {
    const char* address = one ? BMK_EntryTargetAddress(one) : nullptr;
    if (!address || !*address) return;
    if (URLRecord* url = NET_AllocURLRecord(address, 0)) {
      fe_SaveURLAsked(context_, url);
      NET_ReleaseURLRecord(url);
    }
  } else if (VOR_CommandIs(command, "copyLink")) {
    const char* address = one ? BMK_EntryTargetAddress(one) : nullptr;
    if (address && *address) fe_CopyURLToSelections(context_, address, request ? request->event : nullptr);
  } else if (VOR_CommandIs(command, "addToToolbar")) {
    char* name = nullptr;
    BMK_Node* folder = nullptr;
    if (one && PREF_ReadStringCopy("custtoolbar.personal_toolbar_folder", &name) == 0 && name && *name)
      for (BMK_Node* e = BMK_FirstChild(BMK_Root(context_)); e && !folder; e = BMK_NextSibling(e))
        if (BMK_KindIsFolder(e) && e->name == name) folder = e;
    free(name);
    if (folder && one != folder) {
      if (BMK_Node* copy = BMK_CopyEntry(context_, one)) {
        BMK_AddChildEntry(context_, folder, copy);
        if (!BMK_Parent(copy)) BMK_FreeEntry(copy);
      }
    }
  } else if (VOR_CommandIs(command, "bookmarksWhatsNew")) {
    if (whatsNew_ || !mainWidget()) return;
    whatsNew_ = new VOR_BookmarkWhatsNewDialog(context_, mainWidget());
    whatsNew_->manage();
    if (g_frame) g_frame->broadcast(VOR_View::chromeNeedsUpdating);
  } else if (VOR_CommandIs(command, "showPopup")) {
    XEvent* event = request ? request->event : nullptr;
    int row = -1;
    if (event && event->type == ButtonPress) row = outliner_->rowAtPoint(event->xbutton.x, event->xbutton.y, nullptr);
    showPopup(event, row);
  } else if (VOR_CommandIs(command, "close")) {
    if (g_frame && g_frame->bookmarkView() == this) g_frame->unmanage();
  } else if (const LibraryCommand* c = LibraryCommandFor(command)) {
    BMK_Command(context_, c->command);
  } else {
    VOR_View::runCommand(command, callData, request);
  }
}

void VOR_BookmarkView::refreshRows(int32_t first, int32_t last) {
  int total = BMK_LineCount(context_);
  if (total < 0) total = 0;
  if (first < 1) first = 1;
  outliner_->rowsChanged(0, 0, total);
  if (last == 0xFFFF || last >= total) last = total;
  if (last >= first) outliner_->redrawRows(first - 1, last - first + 1);
  else if (first == 1) outliner_->redrawAll();
  for (int32_t line = first; line <= last; line++) {
    BMK_Node* e = BMK_EntryAtLine(context_, line);
    bool on = e && BMK_IsSelected(e);
    if (on != outliner_->rowIsSelected(line - 1)) {
      if (on) outliner_->addRowToSelection(line - 1);
      else outliner_->removeRowFromSelection(line - 1);
    }
  }
}

void VOR_BookmarkView::bookmarksChanged() {
  if (batchDepth_ > 0) {
    refreshPending_ = true;
    return;
  }
  refreshPending_ = false;
  VOR_VellumoApp::singleton()->broadcast(VOR_VellumoApp::bookmarksHaveChanged);
  refreshRows(1, 0xFFFF);
}

void VOR_BookmarkView::endBatch() {
  if (batchDepth_ > 0 && --batchDepth_ == 0 && refreshPending_) bookmarksChanged();
}

void VOR_BookmarkView::setClipboard(const void* data, int32_t size) {
  if (!data || size < 0) {
    clipboard_.clear();
    hasClipboard_ = false;
    return;
  }
  clipboard_.assign(static_cast<const char*>(data), static_cast<size_t>(size));
  hasClipboard_ = true;
}

const void* VOR_BookmarkView::clipboard(int32_t* size) {
  if (size) *size = hasClipboard_ ? static_cast<int32_t>(clipboard_.size()) : 0;
  return hasClipboard_ ? clipboard_.data() : nullptr;
}

void VOR_BookmarkView::scrollIntoView(BMK_Node* entry) {
  int32_t line = entry ? BMK_LineOfEntry(context_, entry) : 0;
  if (line > 0) outliner_->scrollRowIntoView(line - 1);
}

// ---- Dialogs ---------------------------------------------------------------------------

void VOR_BookmarkView::editProperties() {
  BMK_Node* e = BMK_FirstSelected(context_);
  if (!e || !mainWidget()) return;
  if (!propDialog_) {
    propDialog_ = new VOR_BookmarkPropDialog(context_, mainWidget());
    if (g_frame) g_frame->broadcast(VOR_View::chromeNeedsUpdating);
  }
  propDialog_->showEntry(e);
  propDialog_->manage();
}

void VOR_BookmarkView::showPropertiesOf(BMK_Node* entry) {
  if (propDialog_ && entry) propDialog_->showEntry(entry);
}

void VOR_BookmarkView::entryGoingAway(BMK_Node* entry) {
  if (propDialog_) propDialog_->forgetEntry(entry);
}

void VOR_BookmarkView::showFind(BMK_FindSpec* spec) {
  if (Widget w = mainWidget()) fe_ShowBookmarkFind(context_, w, spec);
}

void VOR_BookmarkView::whatsNewStatus(const char* address, int32_t done, int32_t total, const char* timeLeft) {
  if (whatsNew_) whatsNew_->showProgress(address, done, total, timeLeft);
}

void VOR_BookmarkView::whatsNewDone(int32_t checked, int32_t reached, int32_t changed) {
  if (whatsNew_) whatsNew_->showResult(checked, reached, changed);
}

void VOR_BookmarkView::renameEntry(BMK_Node* entry, const char* name) {
  if (!entry) return;
  if (BMK_KindIsFolder(entry)) {
    char* toolbar = nullptr;
    if (PREF_ReadStringCopy("custtoolbar.personal_toolbar_folder", &toolbar) == 0 && toolbar && *toolbar &&
        entry->name == toolbar)
      PREF_WriteString("custtoolbar.personal_toolbar_folder", name ? name : "");
    free(toolbar);
  }
  BMK_SetName(context_, entry, name ? name : "");
}

void VOR_BookmarkView::dialogGone(VOR_Dialog* dialog) {
  bool ours = false;
  if (dialog && dialog == static_cast<VOR_Dialog*>(propDialog_)) propDialog_ = nullptr, ours = true;
  if (dialog && dialog == static_cast<VOR_Dialog*>(whatsNew_)) whatsNew_ = nullptr, ours = true;
  if (ours && g_frame && g_frame->bookmarkView() == this) g_frame->broadcast(VOR_View::chromeNeedsUpdating);
}

// ---- Popup menu and drops ------------------------------------------------------------

void VOR_BookmarkView::runThroughFrame(const char* command, XEvent* event) {
  const char* name = VOR_CommandNameIntern(command);
  VOR_CommandRequest request(VOR_CommandRequest::Callback, outliner_->mainWidget(), event);
  if (commandEnabled(name, nullptr, &request)) runCommand(name, nullptr, &request);
}

void VOR_BookmarkView::PopupItem(Widget w, XtPointer closure, XtPointer call) {
  auto* view = static_cast<VOR_BookmarkView*>(closure);
  auto* cb = static_cast<XmAnyCallbackStruct*>(call);
  view->runThroughFrame(XtName(w), cb ? cb->event : nullptr);
}

void VOR_BookmarkView::ButtonPressed(Widget, XtPointer closure, XEvent* event, Boolean*) {
  if (!event || event->type != ButtonPress || event->xbutton.button != Button3) return;
  static_cast<VOR_BookmarkView*>(closure)->runThroughFrame("showPopup", event);
}

void VOR_BookmarkView::showPopup(XEvent* event, int row) {
  if (popup_) XtDestroyWidget(popup_);
  popup_ = nullptr;
  BMK_Node* e = row >= 0 ? BMK_EntryAtLine(context_, row + 1) : nullptr;
  if (e) {
    BMK_MarkSelected(context_, e, true, false, true);
    outliner_->selectOnlyRow(row);
  }
  bool link = e && (BMK_KindIsLink(e) || BMK_KindIsAlias(e));
  bool folder = e && BMK_KindIsFolder(e);
  std::vector<const char*> items;
  if (link) items.insert(items.end(), {"openURLNewWindow", "editLink", "--"});
  items.insert(items.end(), {"newBookmark", "newFolder", "newSeparator", "--"});
  if (folder) items.insert(items.end(), {"setToolbarFolder", "setNewBookmarkFolder", "setBookmarkMenuFolder", "--"});
  if (link) items.insert(items.end(), {"saveURL", "--"});
  if (e) items.insert(items.end(), {"cut", "copy"});
  if (link) items.push_back("copyLink");
  if (BMK_CommandEnabled(context_, BMK_CmdPaste)) items.push_back("paste");
  if (e) items.push_back("delete");
  if (link) items.insert(items.end(), {"makeAlias", "--", "bookmarkProperties"});
  else if (folder) items.insert(items.end(), {"--", "bookmarkProperties"});

  Widget parent = outliner_->mainWidget();
  popup_ = XmCreatePopupMenu(parent, const_cast<char*>("popup"), nullptr, 0);
  for (const char* item : items) {
    if (!strcmp(item, "--")) {
      XtVaCreateManagedWidget("separator", xmSeparatorGadgetClass, popup_, nullptr);
      continue;
    }
    Widget b = XtVaCreateManagedWidget(item, xmPushButtonWidgetClass, popup_, nullptr);
    VOR_CommandRequest request(VOR_CommandRequest::Callback, b, event);
    XtSetSensitive(b, commandEnabled(VOR_CommandNameIntern(item), nullptr, &request));
    XtAddCallback(b, XmNactivateCallback, PopupItem, this);
  }
  if (event && event->type == ButtonPress) XmMenuPosition(popup_, &event->xbutton);
  XtManageChild(popup_);
}

bool VOR_BookmarkView::dropAddresses(int row, bool lower, const std::vector<std::string>& addresses) {
  BMK_Node* at = row >= 0 ? BMK_EntryAtLine(context_, row + 1) : nullptr;
  if (!at || addresses.empty()) return false;
  bool into = BMK_KindIsFolder(at) && BMK_CanDropInto(context_, row + 1, lower);
  BMK_BeginBatch(context_);
  startBatch();
  BMK_Node* after = at;
  for (const std::string& address : addresses) {
    BMK_Node* link = BMK_MakeLinkEntry(address.c_str(), address.c_str(), nullptr, 0);
    if (!link) continue;
    if (into) {
      BMK_AddChildEntry(context_, at, link);
      if (!BMK_Parent(link)) BMK_FreeEntry(link);
    } else {
      BMK_InsertAfter(context_, after, link, true);
      after = link;
    }
  }
  BMK_RedrawLines(context_, 0, 0);
  BMK_EndBatch(context_);
  bookmarksChanged();
  endBatch();
  return true;
}

void VOR_BookmarkView::inProcessDrag(int phase, fe_DragState* drag, XEvent* event) {
  if (!drag || drag->type < kBookmarkDrag || drag->type > 7) return;
  if (drag->type == 7) {
    if (phase == 2) outliner_->columnDropped(event, phase, drag);
    return;
  }
  if (phase == 3 || !event) {
    outliner_->outlineRowForDrop(-1);
    return;
  }
  Widget w = outliner_->mainWidget();
  int rx = event->type == MotionNotify ? event->xmotion.x_root : event->xbutton.x_root;
  int ry = event->type == MotionNotify ? event->xmotion.y_root : event->xbutton.y_root;
  Position ox = 0, oy = 0;
  XtTranslateCoords(w, 0, 0, &ox, &oy);
  bool lower = false;
  int row = outliner_->rowAtPoint(rx - ox, ry - oy, &lower);
  if (phase == 1) {
    if (row < 0) outliner_->outlineRowForDrop(-1);
    else if (BMK_CanDropInto(context_, row + 1, lower)) outliner_->outlineRowForDrop(row);
    else outliner_->underlineRowForDrop(row);
  } else if (phase == 2) {
    if (row >= 0 && drag->type == kBookmarkDrag) {
      startBatch();
      BMK_MoveSelection(context_, row + 1, lower);
      endBatch();
    }
    outliner_->outlineRowForDrop(-1);
  }
}

// ---- The frame -----------------------------------------------------------------------

VOR_BookmarkFrame::VOR_BookmarkFrame(Widget toplevel, VOR_Frame* parentFrame, WindowChrome* chrome)
    : VOR_Frame("bookmarks", toplevel, parentFrame, 13, chrome, false, true, false, true, false) {
  if (!context_) return;
  bookmarkView_ = new VOR_BookmarkView(this, viewParent_, context_);
  XtVaSetValues(bookmarkView_->mainWidget(), XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
  attachView(bookmarkView_);
  installMenubarSpec(g_menubar);
  const char* user = FE_IdentityFullName();
  char title[320];
  snprintf(title, sizeof title, "Corvanis Bookmarks for %s", user && *user ? user : "");
  setTitle(title);
  bookmarkView_->manage();
  if (auto* dashboard = static_cast<VOR_Dashboard*>(getDashboard())) {
    dashboard->setStatusBarShown(true);
    dashboard->setProgressBarShown(true);
  }
  layoutChrome(true);
  g_frame = this;
  g_context = context_;
}

VOR_BookmarkFrame::~VOR_BookmarkFrame() {
  if (g_frame == this) {
    if (g_context) BMK_WriteFile(g_context, nullptr);
    fe_SetBookmarkWindowContext(nullptr);
    if (g_context) BMK_CloseWindow(g_context);
    g_frame = nullptr;
    g_context = nullptr;
  }
}

bool VOR_BookmarkFrame::commandEnabled(const char* command, void* callData, VOR_CommandRequest* request) {
  if (VOR_CommandIs(command, "close")) return true;
  return VOR_Frame::commandEnabled(command, callData, request);
}

// ---- Entry points --------------------------------------------------------------------

void fe_CreateBookmarkWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome) {
  static bool making = false;
  if (g_frame || !parent || making) return;
  making = true;
  auto* frame = new VOR_BookmarkFrame(parent, parentFrame, chrome);
  making = false;
  if (g_frame != frame) delete frame;
}

ViewContext* fe_ShowBookmarkWindow(Widget parent, VOR_Frame* parentFrame, WindowChrome* chrome) {
  fe_CreateBookmarkWindow(parent, parentFrame, chrome);
  if (!g_frame) return nullptr;
  g_frame->manage();
  return g_context;
}

ViewContext* fe_BookmarkWindowContext() { return g_context; }
VOR_BookmarkFrame* fe_BookmarkWindow() { return g_frame; }
// The floating task bar needs a frame that never closes: the window is
// made here when no frame has made it yet.
VOR_Frame* fe_BookmarkWindowFrame() {
  if (!g_frame) {
    ViewContext* recent = fe_LiveContextAt(0);
    fe_CreateBookmarkWindow(fe_TopLevelShell(), nullptr, nullptr);
    if (recent && fe_LiveContextAt(0) != recent) fe_PromoteContext(recent);
  }
  return g_frame;
}

void fe_EnsureBookmarkWindow(ViewContext* context) {
  if (g_frame) return;
  Widget top = context && context->feData ? context->feData->shell : nullptr;
  Widget parent = top && XtParent(top) ? XtParent(top) : fe_TopLevelShell();
  fe_CreateBookmarkWindow(parent, nullptr, nullptr);
}

namespace {

// The hidden window is not part of what the first window shows: it is made
// after that window is up, so that building it (and the floating task bar
// it holds) does not hold back the first page's paint.
bool g_pending = false;
XtIntervalId g_pendingTimer = 0;

void MakePendingWindow() {
  if (g_pendingTimer) XtRemoveTimeOut(g_pendingTimer);
  g_pendingTimer = 0;
  if (!g_pending) return;
  g_pending = false;
  if (g_frame) return;
  // Nothing needs it once the windows that asked are gone.
  bool asked = false;
  XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
    if (f->getType() != 13 && f->getType() != 14 && f->getType() != 15 && !f->deferredDeletion()) asked = true;
  if (!asked) return;
  // The window the user works in stays the most recently used one.
  ViewContext* recent = fe_LiveContextAt(0);
  fe_CreateBookmarkWindow(fe_TopLevelShell(), nullptr, nullptr);
  if (recent && fe_LiveContextAt(0) != recent) fe_PromoteContext(recent);
}

void PendingTimer(XtPointer, XtIntervalId*) {
  g_pendingTimer = 0;
  MakePendingWindow();
}

}  // namespace

void fe_MakeBookmarkWindowOnce(VOR_Frame*) {
  if (g_frame || g_pending) return;
  Widget top = fe_TopLevelShell();
  if (!top) return;
  g_pending = true;
  g_pendingTimer = XtAppAddTimeOut(XtWidgetToApplicationContext(top), 1000, PendingTimer, nullptr);
}

void fe_MakeBookmarkWindowWhenIdle() {
  Widget top = fe_TopLevelShell();
  if (!g_pending || !top) return;
  // A page's pictures are often asked for only as its text ends, so the
  // loads end once before they start again: the window waits until they
  // have stayed ended for a while (each end starts the wait anew), behind
  // the page's last repaint.
  constexpr unsigned long kSettleMs = 200;
  if (g_pendingTimer) XtRemoveTimeOut(g_pendingTimer);
  g_pendingTimer = XtAppAddTimeOut(XtWidgetToApplicationContext(top), kSettleMs, PendingTimer, nullptr);
}

bool fe_BookmarkWindowMade() { return g_frame != nullptr; }

void fe_OpenBookmarksWindow(ViewContext* context) {
  VOR_Frame* frame = context ? VOR_FrameForContext(context) : nullptr;
  fe_ShowBookmarkWindow(fe_TopLevelShell(), frame, nullptr);
  if (g_frame) g_frame->raise();
}
