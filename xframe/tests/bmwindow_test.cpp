// The bookmark window on a small bookmarks file, with the program's fallback
// resources: its rows come from the file, every label and menu item shows
// its text, heading clicks sort, the move commands follow the selection, and
// the window's context is the bookmark context of the glue.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "xframe/tests/frames.h"

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/CascadeBG.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/RowColumn.h>

#include "history/bmtree.h"
#include "net/neturl.h"
#include "xdialogs/fedialogs.h"
#include "xframe/bmwindow.h"

namespace xftest {
namespace {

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

// name=text of every label-like widget below w, the menus' items too (each
// pulldown is filled as its cascade would be on first use).
void Labels(Widget w, std::vector<std::pair<std::string, std::string>>* out) {
  if (!w || w->core.being_destroyed) return;
  if (XmIsCascadeButton(w) || XmIsCascadeButtonGadget(w)) {
    XmAnyCallbackStruct call{XmCR_CASCADING, nullptr};
    XtCallCallbacks(w, XmNcascadingCallback, &call);
    Widget pulldown = nullptr;
    XtVaGetValues(w, XmNsubMenuId, &pulldown, nullptr);
    Labels(pulldown, out);
  }
  if (XmIsLabel(w) || XmIsLabelGadget(w)) {
    unsigned char type = XmSTRING;
    XtVaGetValues(w, XmNlabelType, &type, nullptr);
    bool separator = std::string(XtName(w)) == "--";
    if (type == XmSTRING && !separator) out->push_back({XtName(w), LabelOf(w)});
  }
  if (XtIsWidget(w))
    for (Cardinal i = 0; i < w->core.num_popups; ++i) Labels(w->core.popup_list[i], out);
  if (XtIsComposite(w)) {
    auto* c = reinterpret_cast<CompositeWidget>(w);
    for (Cardinal i = 0; i < c->composite.num_children; ++i) Labels(c->composite.children[i], out);
  }
}

const char kFile[] =
    "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<TITLE>Mine</TITLE>\n<H1>Mine</H1>\n<DL><p>\n"
    "<DT><A HREF=\"http://b.example/\" ADD_DATE=\"300\">Beta</A>\n"
    "<DT><H3 ADD_DATE=\"100\">Tools</H3>\n<DL><p>\n"
    "<DT><A HREF=\"http://c.example/\" ADD_DATE=\"200\">Gamma</A>\n</DL><p>\n"
    "<DT><A HREF=\"http://a.example/\" ADD_DATE=\"400\">Alpha</A>\n"
    "</DL><p>\n";

class BookmarkWindow : public Frames {
 protected:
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
    ASSERT_EQ(write(fd, kFile, sizeof kFile - 1), static_cast<ssize_t>(sizeof kFile - 1));
    close(fd);
    file_ = path;
    PREF_WriteString("browser.bookmark_file", path);
  }
  void TearDown() override {
    Frames::TearDown();
    EXPECT_EQ(fe_BookmarkWindowContext(), nullptr);
    unlink(file_.c_str());
  }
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
  bool Enabled(VOR_BookmarkView* v, const char* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, v->mainWidget());
    return v->commandEnabled(VOR_CommandNameIntern(command), nullptr, &request);
  }
  void Run(VOR_BookmarkView* v, const char* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, v->mainWidget());
    v->runCommand(VOR_CommandNameIntern(command), nullptr, &request);
  }
  void ClickHeading(VOR_BookmarkView* v, int column) {
    OutlinerClickData click{-1, column, 2, 2, 0, 0, 1, 1};
    v->clicked(&click);
  }
  void ClickRow(VOR_BookmarkView* v, int row) {
    OutlinerClickData click{row, 0, 2, 2, 0, 0, 1, 1};
    v->clicked(&click);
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
  std::vector<std::string> tail(names.end() - expected.size(), names.end());
  EXPECT_EQ(tail, expected);
  std::vector<std::string> places = Column(v, 1);
  EXPECT_EQ(places.back(), "http://a.example/");
  int tools = static_cast<int>(names.size() - 3);
  EXPECT_EQ(places[tools], "---");        // a folder has no location
  EXPECT_EQ(Column(v, 2).back(), "---");  // never visited
  EXPECT_EQ(std::string(v->columnHeaderText(2)), "Last Visited");
  // The first line starts selected.
  EXPECT_TRUE(v->outliner()->rowIsSelected(0));

  std::vector<std::pair<std::string, std::string>> labels;
  Labels(f->shell(), &labels);
  EXPECT_GE(labels.size(), 40u);
  for (auto& [name, text] : labels) {
    EXPECT_NE(name, text);
    EXPECT_FALSE(text.empty()) << name;
  }
  // Folding the folder hides its link.
  int before = v->outliner()->rowCount();
  OutlinerExpanderData expander{tools, 0};
  v->expanderClicked(&expander);
  EXPECT_EQ(v->outliner()->rowCount(), before - 1);
}

TEST_F(BookmarkWindow, HeadingClicksSortAndTheMoveCommandsFollowTheSelection) {
  ViewContext* c = fe_ShowBookmarkWindow(x_->top(), nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  VOR_BookmarkView* v = fe_BookmarkWindow()->bookmarkView();
  EXPECT_FALSE(Enabled(v, "sortAscending"));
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
  EXPECT_EQ(tail, (std::vector<std::string>{"---", "http://c.example/", "http://a.example/", "http://b.example/"}));
  ClickHeading(v, 0);
  EXPECT_STREQ(v->sortCommand(), "sortByTitle");
  EXPECT_FALSE(Enabled(v, "sortAscending"));
  EXPECT_FALSE(Enabled(v, "sortDescending"));

  int rows = v->outliner()->rowCount();
  ASSERT_GE(rows, 4);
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
  VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::bookmarksHaveChanged, &counter, Counter::Bump);
  v->startBatch();
  v->bookmarksChanged();
  v->bookmarksChanged();
  EXPECT_EQ(counter.count, 0);
  v->endBatch();
  EXPECT_EQ(counter.count, 1);
  // A bookmark the glue adds shows as a new row.
  int rows = v->outliner()->rowCount();
  URLRecord* url = NET_AllocURLRecord("http://d.example/", 0);
  fe_AddBookmark(nullptr, "Delta", url, 500);
  NET_ReleaseURLRecord(url);
  EXPECT_EQ(v->outliner()->rowCount(), rows + 1);
  VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::bookmarksHaveChanged, &counter, Counter::Bump);
  // Closing the window hides it; it stays the bookmark context.
  Run(v, "close");
  EXPECT_EQ(fe_BookmarkWindowContext(), c);
}

}  // namespace
}  // namespace xftest
