// The bookmark window on a small bookmarks file, with the program's fallback
// resources: its rows come from the file, every label and menu item shows
// its text, heading clicks sort, the move commands follow the selection, and
// the window's context is the bookmark context of the glue.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/xprogram.h"
#include "xframe/tests/frames.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "history/bmtree.h"
#include "history/ghist.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/protocols/http.h"
#include "xdialogs/xdcalls.h"
#include "xframe/bmdialogs.h"
#include "xframe/bmwindow.h"
#include "xframe/dragnotify.h"

namespace xftest {
namespace {

// Gives the label as plain text, or "" when there is none. No parse table is passed, so line
// breaks are not turned into newlines; texts of several lines need LabelLines.
std::string LabelOf(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  if (!s) return "";
  char* text =
      static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return out;
}

// The label's text with its line breaks.
std::string LabelLines(Widget w) {
  XmString s = nullptr;
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  if (!s) return "";
  XmString separator = XmStringSeparatorCreate();
  Arg args[4];
  Cardinal n = 0;
  XtSetArg(args[n], XmNpattern, const_cast<char*>("\n")), ++n;
  // The mapping pairs the separator component with "\n", so unparsing writes a newline wherever
  // the compound string breaks its line.
  XtSetArg(args[n], XmNpatternType, XmCHARSET_TEXT), ++n;
  XtSetArg(args[n], XmNsubstitute, separator), ++n;
  XtSetArg(args[n], XmNincludeStatus, XmINSERT), ++n;
  // Allocated with XtMalloc because XmParseTableFree releases the array together with the mapping
  // in it.
  auto table = reinterpret_cast<XmParseTable>(XtMalloc(sizeof(XmParseMapping)));
  table[0] = XmParseMappingCreate(args, n);
  char* text = static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, table, 1, XmOUTPUT_ALL));
  std::string out = text ? text : "";
  XtFree(text);
  XmParseTableFree(table, 1);
  XmStringFree(separator);
  XmStringFree(s);
  return out;
}

// name=text of every label-like widget below w, the menus' items too (each
// pulldown is filled as its cascade would be on first use).
void Labels(Widget w, std::vector<std::pair<std::string, std::string>>* out) {
  // Walks depth first through submenus, popups and children. It also accepts gadgets, as
  // being_destroyed lies in the part of the record that they share with widgets. A pulldown can be
  // reached both through its cascade and through the popup list, so a label may be listed twice;
  // callers should check a minimum count, not an exact one.
  if (!w || w->core.being_destroyed) return;
  if (XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w)) {
    XmAnyCallbackStruct call{XmCR_CASCADING, nullptr};
    XtCallCallbacks(w, XmNcascadingCallback, &call);
    Widget pulldown = nullptr;
    XtVaGetValues(w, XmNsubMenuId, &pulldown, nullptr);
    Labels(pulldown, out);
  }
  if (XmIsLabel(w) || XmIsLabelGadget(w)) {
    // A label that shows a pixmap still has a label string, which nobody sees, so only string
    // labels count.
    unsigned char type = XmSTRING;
    XtVaGetValues(w, XmNlabelType, &type, nullptr);
    bool separator = std::string(XtName(w)) == "--";
    if (type == XmSTRING && !separator) out->push_back({XtName(w), LabelOf(w)});
  }
  // Gadgets have no popup list, so reading one from them would run past their record. Popup shells
  // are not among the composite's children and need this loop of their own.
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) Labels(w->core.popup_list[i], out);
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) Labels(c->composite.children[i], out);
  }
}

// Four entries whose file order (Beta, Tools, Gamma, Alpha) differs from the order by title, by
// address and by date, so a sort can't pass for the original order. None has a LAST_VISIT, hence
// "---" in that column.
const char kFile[] =
    "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<TITLE>Mine</TITLE>\n<H1>Mine</H1>\n<DL><p>\n"
    "<DT><A HREF=\"http://b.example/\" ADD_DATE=\"300\">Beta</A>\n"
    "<DT><H3 ADD_DATE=\"100\">Tools</H3>\n<DL><p>\n"
    "<DT><A HREF=\"http://c.example/\" ADD_DATE=\"200\">Gamma</A>\n</DL><p>\n"
    "<DT><A HREF=\"http://a.example/\" ADD_DATE=\"400\">Alpha</A>\n"
    "</DL><p>\n";

class BookmarkWindow : public Frames {
 protected:
  // Starts the toolkit with the fallback resources, from which the labels checked below get their
  // texts. The preferences go to a temporary file shared by the suite's tests.
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", cvtest::FallbackResources())) {
      delete x_;
      x_ = nullptr;
      return;
    }
    char path[] = "/tmp/xframe-prefs-XXXXXX";
    int fd = mkstemp(path);
    if (fd >= 0) {
      close(fd);
      PREF_Init(path);
      prefsPath_ = path;
    }
  }
  static void TearDownTestSuite() {
    if (!prefsPath_.empty()) unlink(prefsPath_.c_str());
    prefsPath_.clear();
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    Frames::SetUp();
    char path[] = "/tmp/xframe-bookmarks-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The size less one leaves out the string's terminating zero, which doesn't belong in the
    // file.
    ASSERT_EQ(write(fd, kFile, sizeof kFile - 1), static_cast<ssize_t>(sizeof kFile - 1));
    close(fd);
    file_ = path;
    // The window loads the file this preference names, so it has to be set before a test opens the
    // window.
    PREF_WriteString("browser.bookmark_file", path);
  }
  // The base class takes the windows down first. The bookmark context must then be gone, or the
  // next test would begin with this one's window and tree. Only after that is the file removed,
  // since the window writes it on its way out.
  void TearDown() override {
    Frames::TearDown();
    EXPECT_EQ(fe_BookmarkWindowContext(), nullptr);
    unlink(file_.c_str());
  }
  // Reads a column the way the list draws it: acquireRow picks the entry that cellText answers
  // for, until releaseRow. The text is copied before the release. A null cell becomes "(null)", so
  // it shows up as a mismatch and doesn't crash the test.
  std::vector<std::string> Column(VOR_BookmarkView* v, int column) {
    std::vector<std::string> out;
    for (int row = 0; row < v->outliner()->rowCount(); ++row) {
      v->acquireRow(row);
      const char* t = v->cellText(column);
      out.push_back(t ? t : "(null)");
      v->releaseRow();
    }
    return out;
  }
  // Asks as a menu item's callback would, with the command name interned first.
  bool Enabled(VOR_BookmarkView* v, const char* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, v->mainWidget());
    return v->commandEnabled(VOR_CommandNameIntern(command), nullptr, &request);
  }
  // Runs the command without asking whether it is enabled, so a test can also see what a disabled
  // command does.
  void Run(VOR_BookmarkView* v, const char* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, v->mainWidget());
    v->runCommand(VOR_CommandNameIntern(command), nullptr, &request);
  }
  // Row -1 stands for the heading line.
  void ClickHeading(VOR_BookmarkView* v, int column) {
    OutlinerClickData click{-1, column, 2, 2, 0, 0, 1, 1};
    v->clicked(&click);
  }
  // The row must not be negative: -1 would turn this into a click on the first heading, so a name
  // passed through RowNamed has to be on show.
  void ClickRow(VOR_BookmarkView* v, int row) {
    OutlinerClickData click{row, 0, 2, 2, 0, 0, 1, 1};
    v->clicked(&click);
  }
  // Searches the rows on show, so an entry inside a folded folder gives -1. With equal names the
  // first row wins.
  int RowNamed(VOR_BookmarkView* v, const std::string& name) {
    std::vector<std::string> names = Column(v, 0);
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  }
  // Searches the tree itself, independent of what the list shows. Indexes run from 1 up to and
  // including the count; the first entry of that name is returned, or null.
  BMK_Node* EntryNamed(ViewContext* c, const std::string& name) {
    for (int32_t i = 1; i <= BMK_EntryCount(c); ++i)
      if (BMK_Node* e = BMK_EntryAtIndex(c, i); e && e->name == name) return e;
    return nullptr;
  }
  // The popup's item names in order, separators as "--".
  std::vector<std::string> PopupItems(VOR_BookmarkView* v) {
    std::vector<std::string> out;
    Widget p = v->popup();
    if (!p) return out;
    auto* c = reinterpret_cast<CompositeWidget>(p);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) {
      Widget w = c->composite.children[i];
      // Items of an earlier popup may still be waiting for the second phase of their destruction.
      if (w->core.being_destroyed) continue;
      out.push_back(std::string(XtName(w)) == "separator" ? "--" : XtName(w));
    }
    return out;
  }
  // Null when there is no popup or no such item, so it also serves to test for an item's presence.
  // Press needs one that exists.
  Widget PopupItem(VOR_BookmarkView* v, const char* name) {
    return v->popup() ? XtNameToWidget(v->popup(), name) : nullptr;
  }
  static void Press(Widget w) {
    XmPushButtonCallbackStruct call{};
    call.reason = XmCR_ACTIVATE;
    XtCallCallbacks(w, XmNactivateCallback, &call);
  }
  // Runs one of the dialog's button callbacks, named by its resource. OK and cancel can close the
  // dialog, after which the old pointer must not be used; the tests ask the view again.
  static void Button(Widget dialog, const char* callback) {
    XmSelectionBoxCallbackStruct call{};
    XtCallCallbacks(dialog, callback, &call);
  }
  std::string file_;
};

TEST_F(BookmarkWindow, OpensOnTheFileWithItsRowsAndEveryLabelShowsItsText) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkFrame* f = fe_BookmarkWindow();
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  EXPECT_EQ(fe_BookmarkWindowContext(), c);
  EXPECT_EQ(fe_BookmarkContext(), c);  // the glue adds to what the window shows
  // A second request shows the same window.
  EXPECT_EQ(fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr), c);
  VOR_BookmarkView* v = f->bookmarkView();
  ASSERT_EQ(v->outliner()->rowCount(), BMK_LineCount(c));
  std::vector<std::string> names = Column(v, 0);
  std::vector<std::string> expected = {"Beta", "Tools", "Gamma", "Alpha"};
  // The top folder may have a line of its own; the entries follow in order.
  ASSERT_GE(names.size(), expected.size());
  // Compares only the last four names, which leaves room for a line of the top folder before them.
  std::vector<std::string> tail(names.end() - expected.size(), names.end());
  EXPECT_EQ(tail, expected);
  std::vector<std::string> places = Column(v, 1);
  EXPECT_EQ(places.back(), "http://a.example/");
  // Tools is the third name from the end: with five rows it is row 5 - 3 = 2.
  int tools = static_cast<int>(names.size() - 3);
  EXPECT_EQ(places[tools], "---");        // a folder has no location
  EXPECT_EQ(Column(v, 2).back(), "---");  // never visited
  EXPECT_EQ(std::string(v->columnHeaderText(2)), "Last Visited");
  // The first line starts selected.
  EXPECT_TRUE(v->outliner()->rowIsSelected(0));

  std::vector<std::pair<std::string, std::string>> labels;
  Labels(f->shell(), &labels);
  // Keeps the loop below from passing because the walk found hardly anything.
  EXPECT_GE(labels.size(), 40u);
  for (auto& [name, text] : labels) {
    // A Motif label without a labelString resource shows its widget's name, so a text equal to the
    // name means that the resource is missing.
    EXPECT_NE(name, text);
    EXPECT_FALSE(text.empty()) << name;
  }
  // Folding the folder hides its link.
  int before = v->outliner()->rowCount();
  OutlinerExpanderData expander{tools, 0};
  v->expanderClicked(&expander);
  // Gamma is the only entry in Tools, so exactly one row goes.
  EXPECT_EQ(v->outliner()->rowCount(), before - 1);
}

// A relative entry resolves against the file's own address, whose folder
// may hold a "#" (it ended the address, and the entry named /tmp's file).
TEST_F(BookmarkWindow, RelativeEntriesResolveInAFolderNamedWithAHash) {
  char dir[] = "/tmp/xframe-bm#XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string file = std::string(dir) + "/bookmarks.html";
  {
    // The braces close the stream, and so flush the file, before the window reads it.
    std::ofstream out(file);
    out << "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<TITLE>Mine</TITLE>\n<H1>Mine</H1>\n<DL><p>\n"
           "<DT><A HREF=\"page.html\" ADD_DATE=\"300\">Near</A>\n</DL><p>\n";
  }
  // Takes the place of the file that SetUp named; no window has been opened yet.
  PREF_WriteString("browser.bookmark_file", file.c_str());
  ASSERT_NE(fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr), nullptr);
  VOR_BookmarkFrame* f = fe_BookmarkWindow();
  ASSERT_NE(f, nullptr);
  std::string escaped = dir;
  // In an address a bare "#" would begin the fragment, so the folder's name must carry it as %23
  // while the file on disk keeps the character.
  escaped.replace(escaped.find('#'), 1, "%23");
  EXPECT_EQ(Column(f->bookmarkView(), 1).back(), "file:" + escaped + "/page.html");
  unlink(file.c_str());
  rmdir(dir);
}

TEST_F(BookmarkWindow, HeadingClicksSortAndTheMoveCommandsFollowTheSelection) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  EXPECT_FALSE(Enabled(v, "sortAscending"));
  // The first click on a heading sorts by that column, descending; a second click on the same one
  // turns the order round.
  ClickHeading(v, 1);
  EXPECT_STREQ(v->sortCommand(), "sortByLocation");
  EXPECT_TRUE(v->descending());
  EXPECT_TRUE(Enabled(v, "sortAscending"));
  ClickHeading(v, 1);
  EXPECT_FALSE(v->descending());
  // Ascending by location: the folder (no location) first, then a and b;
  // the folder's own link stays inside it.
  std::vector<std::string> places = Column(v, 1);
  ASSERT_GE(places.size(), 4u);
  std::vector<std::string> tail(places.end() - 4, places.end());
  // The last four rows, with Gamma still directly under Tools: sorting orders the entries of a
  // folder among themselves and never takes one out of it.
  EXPECT_EQ(tail, (std::vector<std::string>{"---", "http://c.example/", "http://a.example/", "http://b.example/"}));
  ClickHeading(v, 0);
  EXPECT_STREQ(v->sortCommand(), "sortByTitle");
  // Sorting by title offers no direction, unlike sorting by location.
  EXPECT_FALSE(Enabled(v, "sortAscending"));
  EXPECT_FALSE(Enabled(v, "sortDescending"));

  int rows = v->outliner()->rowCount();
  ASSERT_GE(rows, 4);
  // Row 0 is the top folder, which can't move at all. Row 1 is the first entry in it and can only
  // go down, row 2 has neighbours on both sides, and the last row can only go up.
  struct Case {
    int row;
    bool up, down;
  } cases[] = {{0, false, false}, {1, false, true}, {2, true, true}, {rows - 1, true, false}};
  for (const Case& k : cases) {
    ClickRow(v, k.row);
    EXPECT_EQ(Enabled(v, "moveBookmarkUp"), k.up) << k.row;
    EXPECT_EQ(Enabled(v, "moveBookmarkDown"), k.down) << k.row;
  }
  // Moving the last entry up changes its line and leaves it selected.
  ClickRow(v, rows - 1);
  std::string last = Column(v, 0).back();
  Run(v, "moveBookmarkUp");
  EXPECT_NE(Column(v, 0).back(), last);
  // The selection belongs to the entry and not to the row, so it goes along with the move.
  BMK_Node* moved = BMK_FirstSelected(c);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(std::string(BMK_EntryTitle(moved)), last);
}

TEST_F(BookmarkWindow, ChangesInsideABatchRefreshOnceAtItsEnd) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  struct Counter : VOR_NotificationCenter {
    int count = 0;
    static void Bump(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
      ++static_cast<Counter*>(self)->count;
    }
  } counter;
  // Listens to the application's notice, the one other parts get, and not to the view's own state.
  VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::bookmarksHaveChanged, &counter, Counter::Bump);
  v->startBatch();
  v->bookmarksChanged();
  v->bookmarksChanged();
  // Two changes within the batch send nothing yet; its end sends one notice for both.
  EXPECT_EQ(counter.count, 0);
  v->endBatch();
  EXPECT_EQ(counter.count, 1);
  // A bookmark the glue adds shows as a new row.
  int rows = v->outliner()->rowCount();
  URLRecord* url = NET_AllocURLRecord("http://d.example/", 0);
  // No context is passed, so the entry goes to the shared bookmark context. With a window open
  // that is the window's own, and the row appears at once.
  fe_AddBookmark(nullptr, "Delta", url, 500);
  NET_ReleaseURLRecord(url);
  EXPECT_EQ(v->outliner()->rowCount(), rows + 1);
  // The counter is a local variable and must be off the list before it goes out of scope.
  VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::bookmarksHaveChanged, &counter, Counter::Bump);
  // Closing the window hides it; it stays the bookmark context.
  Run(v, "close");
  EXPECT_EQ(fe_BookmarkWindowContext(), c);
}

TEST_F(BookmarkWindow, PopupItemsFollowTheEntryUnderThePointerAndRunTheirCommands) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  using Items = std::vector<std::string>;
  // The items depend on the row: a link can be opened, saved and aliased, a folder can be given a
  // role, and outside the rows only new entries can be made.
  struct Case {
    const char* row;
    Items items;
  } cases[] = {
      {"Beta",
       {"openURLNewWindow", "editLink", "--", "newBookmark", "newFolder", "newSeparator", "--", "saveURL", "--", "cut",
        "copy", "copyLink", "delete", "makeAlias", "--", "bookmarkProperties"}},
      {"Tools",
       {"newBookmark", "newFolder", "newSeparator", "--", "setToolbarFolder", "setNewBookmarkFolder",
        "setBookmarkMenuFolder", "--", "cut", "copy", "delete", "--", "bookmarkProperties"}},
      {nullptr, {"newBookmark", "newFolder", "newSeparator", "--"}},
  };
  for (const Case& k : cases) {
    int row = k.row ? RowNamed(v, k.row) : -1;
    v->showPopup(nullptr, row);
    EXPECT_EQ(PopupItems(v), k.items) << (k.row ? k.row : "outside");
    if (k.row) {
      // Showing the popup selects the row under it and drops any earlier selection, so the
      // commands act on the entry pointed at.
      EXPECT_EQ(std::string(BMK_FirstSelected(c)->name), k.row);  // the only selection
    }
  }
  // After a copy the popup offers paste.
  v->showPopup(nullptr, RowNamed(v, "Beta"));
  // The copy is made from a popup already on show, so the paste item can only turn up in the next
  // one.
  Press(PopupItem(v, "copy"));
  v->showPopup(nullptr, RowNamed(v, "Beta"));
  EXPECT_NE(PopupItem(v, "paste"), nullptr);

  // "setToolbarFolder", then "addToToolbar" copies an entry into it.
  v->showPopup(nullptr, RowNamed(v, "Tools"));
  Press(PopupItem(v, "setToolbarFolder"));
  BMK_Node* tools = EntryNamed(c, "Tools");
  ASSERT_NE(tools, nullptr);
  // The node pointer stays good across the command, so its child count can be compared before and
  // after.
  int32_t before = tools->childCount;
  ClickRow(v, RowNamed(v, "Alpha"));
  ASSERT_TRUE(Enabled(v, "addToToolbar"));
  Run(v, "addToToolbar");
  EXPECT_EQ(tools->childCount, before + 1);
  EXPECT_NE(EntryNamed(c, "Alpha"), nullptr);  // copied, not moved
  EXPECT_EQ(v->rowIconKind(tools), VOR_BmIconToolbarOpen);

  // "newFolder" from the popup makes a folder and opens its properties;
  // cancelling them takes the never-edited folder away again.
  int32_t entries = BMK_EntryCount(c);
  v->showPopup(nullptr, RowNamed(v, "Beta"));
  Press(PopupItem(v, "newFolder"));
  EXPECT_EQ(BMK_EntryCount(c), entries + 1);
  VOR_BookmarkPropDialog* d = v->propertiesDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(Enabled(v, "bookmarkProperties"));  // one dialog at a time
  EXPECT_FALSE(XtIsSensitive(d->locationText()));  // a folder has no address
  Button(d->dialogWidget(), XmNcancelCallback);
  EXPECT_EQ(v->propertiesDialog(), nullptr);
  // Cancelling undoes the creation, so the count is back where it was before "newFolder".
  EXPECT_EQ(BMK_EntryCount(c), entries);
}

TEST_F(BookmarkWindow, DroppedAddressesGoIntoAFolderRowOrAfterALinkRow) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  int tools = RowNamed(v, "Tools");
  ASSERT_GE(tools, 0);
  int rows = v->outliner()->rowCount();
  // An address dropped without a title is its own title, which is why it can be found by name
  // below.
  ASSERT_TRUE(v->dropAddresses(tools, false, {"http://d.example/"}));
  BMK_Node* dropped = EntryNamed(c, "http://d.example/");
  ASSERT_NE(dropped, nullptr);
  EXPECT_EQ(BMK_Parent(dropped), EntryNamed(c, "Tools"));
  EXPECT_EQ(v->outliner()->rowCount(), rows + 1);
  // On a link: after it, in its folder.
  ASSERT_TRUE(v->dropAddresses(RowNamed(v, "Beta"), false, {"http://e.example/", "http://f.example/"}));
  BMK_Node* beta = EntryNamed(c, "Beta");
  ASSERT_NE(BMK_NextSibling(beta), nullptr);
  EXPECT_EQ(BMK_NextSibling(beta)->address, "http://e.example/");
  EXPECT_EQ(BMK_NextSibling(BMK_NextSibling(beta))->address, "http://f.example/");
  // Outside the rows nothing is added.
  int32_t entries = BMK_EntryCount(c);
  // Row -1 is no row, so the drop is refused and the call returns false.
  EXPECT_FALSE(v->dropAddresses(-1, false, {"http://g.example/"}));
  EXPECT_EQ(BMK_EntryCount(c), entries);
  // The drops are in the file the window writes.
  ASSERT_EQ(BMK_WriteFile(c, file_.c_str()), 1);
  std::string text = cvtest::ReadFile(file_);
  EXPECT_NE(text.find("http://d.example/"), std::string::npos);
  EXPECT_NE(text.find("http://f.example/"), std::string::npos);
}

TEST_F(BookmarkWindow, ABookmarkRowDraggedOntoAFolderRowMovesIntoIt) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkFrame* f = fe_BookmarkWindow();
  ASSERT_TRUE(x_->WaitViewable(f->shell()));
  VOR_BookmarkView* v = f->bookmarkView();
  Widget list = v->outliner()->mainWidget();
  int tools = RowNamed(v, "Tools");
  ASSERT_GE(tools, 0);
  // A point on the upper part of the folder's row.
  int y = -1;
  // Steps down the list pixel by pixel until a point falls in the row of Tools but not in its
  // lower half. If there is none, y stays -1 and the check below stops the test.
  for (int at = 0; at < list->core.height && y < 0; ++at) {
    bool lower = true;
    if (v->outliner()->rowAtPoint(10, at, &lower) == tools && !lower) y = at;
  }
  ASSERT_GE(y, 0);
  Position rootX = 0, rootY = 0;
  // The drag handler reads root coordinates from the events, so the point is translated from the
  // list to the screen.
  XtTranslateCoords(list, 10, static_cast<Position>(y), &rootX, &rootY);
  ClickRow(v, RowNamed(v, "Alpha"));
  fe_DragState drag{nullptr, 0, 0, 5, v, nullptr};
  XEvent motion{};
  motion.xmotion.type = MotionNotify;
  motion.xmotion.x_root = rootX;
  motion.xmotion.y_root = rootY;
  // Motion first, then the release, as in a real drag; both point at the same spot on the Tools
  // row.
  v->inProcessDrag(1, &drag, &motion);
  XEvent drop{};
  drop.xbutton.type = ButtonRelease;
  drop.xbutton.x_root = rootX;
  drop.xbutton.y_root = rootY;
  v->inProcessDrag(2, &drag, &drop);
  BMK_Node* alpha = EntryNamed(c, "Alpha");
  ASSERT_NE(alpha, nullptr);
  EXPECT_EQ(BMK_Parent(alpha), EntryNamed(c, "Tools"));
  // Another program's drag type is not the list's business.
  drag.type = 3;
  ClickRow(v, RowNamed(v, "Beta"));
  // The same release over the same row, but with another type: Beta must stay out of Tools.
  v->inProcessDrag(2, &drag, &drop);
  EXPECT_NE(BMK_Parent(EntryNamed(c, "Beta")), EntryNamed(c, "Tools"));
}

// When the window goes, the glue's bookmarks go back to a hidden context
// on the file the window wrote; a new window takes them over again.
TEST_F(BookmarkWindow, TheGlueOwnsTheBookmarksAgainWhenTheWindowGoesAndHandsThemBack) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  ASSERT_TRUE(v->dropAddresses(RowNamed(v, "Beta"), false, {"http://h.example/"}));
  // From here on c and v point at destroyed objects; both are set anew before they are used again.
  delete fe_BookmarkWindow();
  // Lets Xt finish destroying the widgets before the state is looked at.
  x_->Drain();
  EXPECT_EQ(fe_BookmarkWindowContext(), nullptr);
  ViewContext* hidden = fe_BookmarkContext();
  ASSERT_NE(hidden, nullptr);
  EXPECT_NE(EntryNamed(hidden, "http://h.example/"), nullptr);  // the window wrote it as it went
  URLRecord* url = NET_AllocURLRecord("http://i.example/", 0);
  fe_AddBookmark(nullptr, "Iota", url, 600);
  NET_ReleaseURLRecord(url);
  // The hidden context saves to the same file, which the check after this reads back.
  EXPECT_TRUE(fe_SaveBookmarks());
  EXPECT_NE(cvtest::ReadFile(file_).find("http://i.example/"), std::string::npos);
  // What the glue added meanwhile is there when a window opens again.
  url = NET_AllocURLRecord("http://j.example/", 0);
  // Kappa is added after that save and the test doesn't save again, so the new window can only
  // show it if the hidden context's additions are handed over.
  fe_AddBookmark(nullptr, "Kappa", url, 700);
  NET_ReleaseURLRecord(url);
  c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(fe_BookmarkContext(), c);
  v = fe_BookmarkWindow()->bookmarkView();
  EXPECT_GE(RowNamed(v, "Iota"), 0);
  EXPECT_GE(RowNamed(v, "Kappa"), 0);
  EXPECT_GE(RowNamed(v, "http://h.example/"), 0);
}

TEST_F(BookmarkWindow, RowIconsFollowTheEntryKindAndItsFolderRoles) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  BMK_Node* root = BMK_Root(c);
  struct Case {
    const char* address;
    int icon;
  } cases[] = {
      {"news:comp.lang.c", VOR_BmIconNews},      {"snews://h/g", VOR_BmIconNews},
      {"mailbox:/tmp/Inbox", VOR_BmIconMail},    {"IMAP://h/INBOX", VOR_BmIconMail},
      {"http://n.example/", VOR_BmIconBookmark},
  };
  for (const Case& k : cases) {
    BMK_Node* link = BMK_MakeLinkEntry(k.address, k.address, nullptr, 0);
    BMK_AppendChild(c, root, link);
    EXPECT_EQ(v->rowIconKind(link), k.icon) << k.address;
  }
  BMK_Node* tools = EntryNamed(c, "Tools");
  ASSERT_NE(tools, nullptr);
  // Clears the toolbar folder's name, so that Tools doesn't have that role as well.
  PREF_WriteString("custtoolbar.personal_toolbar_folder", "");
  BMK_SetMenuFolder(c, tools);
  bool newFolder = BMK_NewBookmarksFolder(c) == tools;
  // A folder's icon is counted up from the plain one: 4 for the menu folder, 2 for the folder of
  // new bookmarks, 1 when folded. Tools as the menu folder gives base + 4, folded base + 5; with
  // both roles it is base + 6 and base + 7.
  EXPECT_EQ(v->rowIconKind(tools), VOR_BmIconFolder + 4 + (newFolder ? 2 : 0));
  BMK_SetFolded(c, tools, true, true, false);
  EXPECT_EQ(v->rowIconKind(tools), VOR_BmIconFolder + 4 + (newFolder ? 2 : 0) + 1);
  BMK_Node* alias = BMK_NewAlias(tools);
  BMK_AppendChild(c, root, alias);
  // An alias to a folder has one icon of its own, whatever roles the folder has.
  EXPECT_EQ(v->rowIconKind(alias), VOR_BmIconFolderAlias);
  // The Name column draws them; the others have none.
  v->acquireRow(RowNamed(v, "Beta"));
  fe_IconPixmaps* icon = v->cellIcon(0);
  ASSERT_NE(icon, nullptr);
  EXPECT_NE(icon->pixmap, static_cast<Pixmap>(None));
  // The list asks each column for an icon, so the location column has to answer null.
  EXPECT_EQ(v->cellIcon(1), nullptr);
  v->releaseRow();
}

TEST_F(BookmarkWindow, LinkCommandsNeedExactlyOneSelectedRow) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  const char* const commands[] = {"addToToolbar", "openURLNewWindow", "editLink", "saveURL", "copyLink"};
  ClickRow(v, RowNamed(v, "Beta"));
  for (const char* command : commands) EXPECT_TRUE(Enabled(v, command)) << command;
  Run(v, "copyLink");
  EXPECT_EQ(xfdouble::shell().copiedLinks, std::vector<std::string>{"http://b.example/"});
  // Adds Alpha to the selection without dropping Beta. With two rows selected the link commands
  // are off.
  BMK_MarkSelected(c, EntryNamed(c, "Alpha"), true, true, true);
  for (const char* command : commands) EXPECT_FALSE(Enabled(v, command)) << command;
  BMK_DeselectAll(c, true);
  for (const char* command : commands) EXPECT_FALSE(Enabled(v, command)) << command;
  // Run doesn't ask whether the command is enabled, so the command itself has to cope with an
  // empty selection.
  Run(v, "copyLink");  // nothing selected: nothing copied
  EXPECT_EQ(xfdouble::shell().copiedLinks.size(), 1u);
}

TEST_F(BookmarkWindow, PropertiesEditsReachTheFileAndAnAliasEditsItsBookmark) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  // The preference knows the toolbar folder by its name alone, so renaming Tools has to rewrite
  // it.
  PREF_WriteString("custtoolbar.personal_toolbar_folder", "Tools");
  ClickRow(v, RowNamed(v, "Gamma"));
  Run(v, "bookmarkProperties");
  VOR_BookmarkPropDialog* d = v->propertiesDialog();
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->entry(), EntryNamed(c, "Gamma"));
  XmTextFieldSetString(d->nameText(), const_cast<char*>("Gamma Two"));
  XmTextFieldSetString(d->locationText(), const_cast<char*>("http://c2.example/"));
  XmTextSetString(d->descriptionText(), const_cast<char*>("the second"));
  // Selecting another row commits what was typed and shows that row.
  ClickRow(v, RowNamed(v, "Tools"));
  // The open dialog moves on to the new row, and Gamma's typed values are committed without an OK;
  // the file check further down relies on it.
  EXPECT_EQ(d->entry(), EntryNamed(c, "Tools"));
  XmTextFieldSetString(d->nameText(), const_cast<char*>("Gear"));
  Button(d->dialogWidget(), XmNokCallback);
  EXPECT_EQ(v->propertiesDialog(), nullptr);
  // The toolbar folder's setting follows its rename.
  char* toolbar = nullptr;
  // Zero means the preference was read. The string is a copy that the caller frees.
  ASSERT_EQ(PREF_ReadStringCopy("custtoolbar.personal_toolbar_folder", &toolbar), 0);
  EXPECT_STREQ(toolbar, "Gear");
  free(toolbar);
  ASSERT_EQ(BMK_WriteFile(c, file_.c_str()), 1);
  std::string text = cvtest::ReadFile(file_);
  // Gamma's edits were committed by the change of row, the folder's new name by OK; both have to
  // be in the written file.
  EXPECT_NE(text.find("HREF=\"http://c2.example/\""), std::string::npos) << text;
  EXPECT_NE(text.find(">Gamma Two</A>"), std::string::npos) << text;
  EXPECT_NE(text.find("<DD>the second"), std::string::npos) << text;
  EXPECT_NE(text.find(">Gear</H3>"), std::string::npos) << text;

  // An alias's properties show the bookmark it stands for.
  ClickRow(v, RowNamed(v, "Alpha"));
  Run(v, "makeAlias");
  BMK_Node* alpha = EntryNamed(c, "Alpha");
  BMK_Node* alias = nullptr;
  // The alias is picked out by its kind and not by its name, as it may share the name of its
  // bookmark.
  for (int32_t i = 1; i <= BMK_EntryCount(c) && !alias; ++i)
    if (BMK_Node* e = BMK_EntryAtIndex(c, i); e && BMK_KindIsAlias(e)) alias = e;
  ASSERT_NE(alias, nullptr);
  // Selects the alias alone, so that the properties command works on it and not on Alpha.
  BMK_MarkSelected(c, alias, true, false, true);
  Run(v, "bookmarkProperties");
  d = v->propertiesDialog();
  ASSERT_NE(d, nullptr);
  // The dialog edits the bookmark behind the alias, so there is just one set of values to change.
  EXPECT_EQ(d->entry(), alpha);
  EXPECT_EQ(LabelOf(d->titleLabel()), "This is an alias to the following Bookmark:");
  EXPECT_TRUE(XtIsSensitive(d->aliasButton()));
  Press(d->aliasButton());
  EXPECT_TRUE(BMK_IsSelected(alias));
  Button(d->dialogWidget(), XmNcancelCallback);
  EXPECT_NE(EntryNamed(c, "Alpha"), nullptr);  // an old entry stays on cancel
}

TEST_F(BookmarkWindow, FindSelectsTheMatchAndApplyClearsTheText) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  ClickRow(v, 0);
  Run(v, "findInObject");
  VOR_BookmarkFindDialog* d = fe_BookmarkFindDialog();
  ASSERT_NE(d, nullptr);
  // Applied, the text empties.
  XmTextFieldSetString(d->text(), const_cast<char*>("junk"));
  // Apply empties the field but leaves the dialog open, so d can still be used.
  Button(d->dialogWidget(), XmNapplyCallback);
  char* t = XmTextFieldGetString(d->text());
  EXPECT_STREQ(t, "");
  XtFree(t);
  XmTextFieldSetString(d->text(), const_cast<char*>("c.example"));
  // The last argument keeps the toggles' callbacks from running, so the dialog has to read their
  // state when OK is pressed. "c.example" occurs only in Gamma's address, and names are switched
  // off.
  XmToggleButtonSetState(d->toggle(0), False, False);  // names
  XmToggleButtonSetState(d->toggle(1), True, False);   // addresses
  Button(d->dialogWidget(), XmNokCallback);
  ASSERT_EQ(BMK_SelectionCount(c), 1);
  EXPECT_EQ(BMK_FirstSelected(c), EntryNamed(c, "Gamma"));
  EXPECT_TRUE(v->outliner()->rowIsSelected(RowNamed(v, "Gamma")));
  // The record keeps what was asked, so find-again finds it again.
  EXPECT_TRUE(Enabled(v, "findAgain"));
}

TEST_F(BookmarkWindow, EveryDialogAndThePopupShowTheirTexts) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  ClickRow(v, RowNamed(v, "Beta"));
  Run(v, "bookmarkProperties");
  Run(v, "findInObject");
  Run(v, "bookmarksWhatsNew");
  v->showPopup(nullptr, RowNamed(v, "Beta"));
  ASSERT_NE(v->propertiesDialog(), nullptr);
  ASSERT_NE(v->whatsNewDialog(), nullptr);
  ASSERT_NE(fe_BookmarkFindDialog(), nullptr);
  // The popup is a row column inside a menu shell, so its parent is the shell to walk from.
  Widget shells[] = {v->propertiesDialog()->mainWidget(), v->whatsNewDialog()->mainWidget(),
                     fe_BookmarkFindDialog()->mainWidget(), XtParent(v->popup())};
  for (Widget shell : shells) {
    std::vector<std::pair<std::string, std::string>> labels;
    Labels(shell, &labels);
    // As above, a minimum count, so that an empty dialog doesn't pass unseen.
    EXPECT_GE(labels.size(), 3u) << XtName(shell);
    for (auto& [name, text] : labels) {
      // Motif names the dialog buttons after their English texts.
      if (name == "OK" || name == "Cancel" || name == "Apply") continue;
      EXPECT_NE(name, text) << XtName(shell);
      EXPECT_FALSE(text.empty()) << name;
    }
  }
  Button(v->whatsNewDialog()->dialogWidget(), XmNcancelCallback);
  EXPECT_EQ(v->whatsNewDialog(), nullptr);
  EXPECT_TRUE(Enabled(v, "bookmarksWhatsNew"));
  // The properties dialog stays open: the window goes first at the end.
}

// A page on nginx whose Last-Modified moves past the bookmark's last visit
// between two checks.
TEST_F(BookmarkWindow, WhatsNewMarksAPageChangedSinceItsLastVisit) {
  cvtest::Nginx nginx;
  ASSERT_TRUE(nginx.Start()) << nginx.error();
  std::string page = nginx.root() + "/page.html";
  ASSERT_TRUE(cvtest::WriteFile(page, "<HTML>page</HTML>\n"));
  const time_t visit = 1700000000;
  // Changes the file's modification time, which nginx sends as Last-Modified, so a page can
  // "change" without rewriting it or waiting.
  auto setModified = [&](time_t when) {
    struct utimbuf times {
      when, when
    };
    return utime(page.c_str(), &times) == 0;
  };
  ASSERT_TRUE(setModified(visit - 1000));
  std::string address = nginx.url() + "/page.html";
  std::string text =
      "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<TITLE>Mine</TITLE>\n<H1>Mine</H1>\n<DL><p>\n"
      "<DT><A HREF=\"" +
      address + "\" ADD_DATE=\"100\" LAST_VISIT=\"" + std::to_string(visit) + "\">Page</A>\n</DL><p>\n";
  // Replaces the file written by SetUp, before the window loads it.
  ASSERT_TRUE(cvtest::WriteFile(file_, text));
  NET_RegisterHTTPModule();
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  BMK_Node* link = EntryNamed(c, "Page");
  ASSERT_NE(link, nullptr);

  // Goes through one whole check and returns the final message, or the reason why it stopped, so a
  // failed comparison shows what went wrong. It leaves no dialog behind and can be run again.
  auto check = [&]() -> std::string {
    if (!Enabled(v, "bookmarksWhatsNew")) return "not enabled";
    Run(v, "bookmarksWhatsNew");
    VOR_BookmarkWhatsNewDialog* d = v->whatsNewDialog();
    if (!d) return "no dialog";
    Button(d->dialogWidget(), XmNapplyCallback);
    std::string shown;
    bool done = cvtest::WaitUntil(
        [&] {
          // The loads and the dialog share this thread, so both the connections and the X events
          // have to be served in the loop, or the check would never get on.
          NET_PollConnections(-1, 2);
          x_->Drain();
          shown = LabelLines(d->message());
          return shown.rfind("Done checking", 0) == 0;
        },
        20000);
    if (!done) return "timed out: " + shown;
    // At the end OK takes the place of cancel, as nothing is left to stop.
    EXPECT_TRUE(XtIsManaged(d->okButton()));
    EXPECT_FALSE(XtIsManaged(d->cancelButton()));
    Button(d->dialogWidget(), XmNokCallback);
    EXPECT_EQ(v->whatsNewDialog(), nullptr);
    return shown;
  };
  // Last modified 1000 seconds before the last visit: the page is reached but counts as unchanged.
  EXPECT_EQ(check(),
            "Done checking 1 bookmarks.\n1 documents were reached.\n0 documents have changed and are marked as new.");
  EXPECT_EQ(BMK_ChangeStatus(link), 0);
  EXPECT_EQ(v->rowIconKind(link), VOR_BmIconBookmark);
  ASSERT_TRUE(setModified(visit + 1000));
  // Now 1000 seconds after the visit. The same page counts as changed, and the entry's status and
  // icon follow.
  EXPECT_EQ(check(),
            "Done checking 1 bookmarks.\n1 documents were reached.\n1 documents have changed and are marked as new.");
  EXPECT_EQ(BMK_ChangeStatus(link), 1);
  EXPECT_EQ(v->rowIconKind(link), VOR_BmIconChanged);
  // Closing the dialog while the check runs stops it.
  Run(v, "bookmarksWhatsNew");
  ASSERT_NE(v->whatsNewDialog(), nullptr);
  Button(v->whatsNewDialog()->dialogWidget(), XmNapplyCallback);
  // Stopped right after the start, with no polling in between, so the load can't have finished
  // first. No load may stay behind in the window's context, or it would report to a dialog that is
  // gone.
  Button(v->whatsNewDialog()->dialogWidget(), XmNcancelCallback);
  EXPECT_EQ(v->whatsNewDialog(), nullptr);
  EXPECT_FALSE(NET_WindowHasLoads(c));
  nginx.Stop();
}

TEST_F(BookmarkWindow, WhatsNewProgressTextsHideTheChoiceOnceStarted) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  Run(v, "bookmarksWhatsNew");
  VOR_BookmarkWhatsNewDialog* d = v->whatsNewDialog();
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(Enabled(v, "bookmarksWhatsNew"));
  EXPECT_EQ(LabelOf(d->message()), "Look for documents that have changed for:");
  // OK belongs to the end of a check, so it is hidden until one has finished.
  EXPECT_FALSE(XtIsManaged(d->okButton()));
  struct Case {
    const char* address;
    int32_t done, total;
    const char* start;
  } cases[] = {
      {nullptr, 0, 0, "Checking ... (0 left)\n0% completed)\n\nEstimated time remaining: 1 minute\n"},
      {"http://a/", 1, 4, "Checked http://a/ (3 left)\n25% completed)\n"},
      {"http://b/", 3, 3, "Checked http://b/ (0 left)\n100% completed)\n"},
  };
  for (const Case& k : cases) {
    // Each row gives the count left and the percentage: 1 of 4 leaves 3 at 25%, 3 of 3 leaves 0 at
    // 100%. A total of zero must read 0% and not divide by it. Without an address the text says
    // "Checking ...".
    d->showProgress(k.address, k.done, k.total, "1 minute");
    // Only the beginning is compared: rfind from position 0 gives 0 just when the message starts
    // with the expected text.
    EXPECT_EQ(LabelLines(d->message()).rfind(k.start, 0), 0u) << LabelLines(d->message());
  }
  // The choice is hidden by unmanaging the box around the radio buttons, so the parent is asked; a
  // button itself could still count as managed.
  EXPECT_FALSE(XtIsManaged(XtParent(d->radioButton(0))));
  EXPECT_FALSE(XtIsManaged(d->applyButton()));
}

}  // namespace
}  // namespace xftest
