// The list-view base keeping the selection while a lined pane changes its
// lines: a deleted selected line hands the selection to the line that takes
// its place (none after the last line), insertions above move it down, a
// line changed in place takes the selection from a deleted block right
// after it, and nested changes settle the selection once.
#include <gtest/gtest.h>
#include "xmail/tests/xmtest.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "mail/panes/msgiface.h"
#include "mail/panes/msglpane.h"
#include "xframe/command.h"
#include "xframe/outliner.h"
#include "xmail/xmfront.h"
#include "xmail/xmlistview.h"

namespace {

// A pane whose lines are ids; a change applies its insertion or deletion
// when it ends, as the mail library's panes do within their brackets.
struct LinesPane : MSG_LinedPane {
  // With a count of 3 the ids are 100, 101 and 102, and next is left at 103. No notice is sent
  // here, so a view learns of these first lines by asking for LineCount.
  LinesPane(ViewContext* context, int count) : MSG_LinedPane(context, nullptr) {
    for (int i = 0; i < count; ++i) ids.push_back(next++);
  }
  void ToggleLine(int32_t, int32_t* change) override {
    if (change) *change = 0;
  }
  int32_t ToggleDelta(int32_t) override { return 0; }
  int32_t LineCount() override { return static_cast<int32_t>(ids.size()); }
  // Only kind 1 alters the ids; other kinds leave them as they are. A negative count erases that
  // many lines starting at first: first 1 with count -2 erases rows 1 and 2. The range isn't
  // checked, so it must lie within the list.
  void Apply(int32_t kind, int32_t first, int32_t count) {
    if (kind != 1) return;
    if (count < 0) ids.erase(ids.begin() + first, ids.begin() + first - count);
    // Each new id goes in at the same position, so a block ends up in descending order: two lines
    // inserted at 3 after 100, 101, 102 give 104, 103.
    for (int32_t i = 0; i < count; ++i) ids.insert(ids.begin() + first, next++);
  }
  // "expandAll" (102) opens a collapsed thread of two at the end, the way
  // a pane announces it; every command is recorded.
  MsgStatus RunCommand(int32_t command, const int32_t* lines, int32_t count) override {
    commands.push_back(command);
    if (command == 102) {
      // Taken before the insertion, because LineCount grows in Apply and both brackets must name
      // the same first line.
      int32_t first = LineCount();
      NoticeBegin(1, first, 2);
      Apply(1, first, 2);
      NoticeEnd(1, first, 2);
    }
    // A null line array leaves ranOn empty whatever the count. Unlike commands, which accumulates,
    // ranOn holds the lines of the latest command only.
    ranOn.assign(lines, lines + (lines ? count : 0));
    return 0;
  }
  std::vector<int> ids;
  // Ids are never reused, so an inserted line can't be mistaken for a deleted one.
  int next = 100;
  std::vector<int32_t> commands;
  std::vector<int32_t> ranOn;
};

struct ListView : VOR_MNListView {
  ListView(VOR_Frame* frame, LinesPane* lines)
      : VOR_MNListView(frame, nullptr, frame->getContext(), nullptr), lines_(lines) {
    static const int kWidths[] = {20};
    outliner_ = new VOR_Outliner("list", this, frame, frame->viewParentWidget(), false, true, 1, 1, kWidths, nullptr);
    setMainWidget(outliner_->mainWidget());
    attachPane(lines);
    // The pane was filled before this view existed, so the outliner is given the starting row
    // count by hand.
    outliner_->rowsChanged(0, lines->LineCount(), lines->LineCount());
  }
  ~ListView() override {
    // The list's widget is the view's: the list destroys it.
    setMainWidget(nullptr);
    delete outliner_;
    // The base destructor runs after this body and must not find a pointer to the deleted list.
    outliner_ = nullptr;
  }
  // The key is the line's id packed into a pointer, so it still names the same line after rows
  // shift. Ids start at 100, which keeps null free to mean a row outside the list.
  void* rowKey(int row) override {
    return row >= 0 && row < lines_->LineCount() ? reinterpret_cast<void*>(intptr_t(lines_->ids[row])) : nullptr;
  }
  // The inverse of rowKey, searched in the current lines: a deleted line's key, or a null one,
  // gives -1.
  int rowForKey(void* key) override {
    auto it = std::find(lines_->ids.begin(), lines_->ids.end(), static_cast<int>(reinterpret_cast<intptr_t>(key)));
    return it == lines_->ids.end() ? -1 : static_cast<int>(it - lines_->ids.begin());
  }
  const char* columnName(int) override { return "Subject"; }
  const char* columnHeaderText(int) override { return "Subject"; }
  fe_IconPixmaps* columnHeaderIcon(int) override { return nullptr; }
  int columnHeaderStyle(int) override { return 0; }
  // Formats the row into text_, which cellText then hands out by pointer; that text lasts only
  // until the next acquireRow. A row past the end reads "line -1".
  void* acquireRow(int row) override {
    text_ = "line " + std::to_string(row < lines_->LineCount() ? lines_->ids[row] : -1);
    return this;
  }
  void treeInfo(bool* expandable, bool* expanded, int* depth, unsigned char** pipes) override {
    if (expandable) *expandable = false;
    if (expanded) *expanded = false;
    if (depth) *depth = 0;
    if (pipes) *pipes = nullptr;
  }
  int cellStyle(int) override { return 0; }
  const char* cellText(int) override { return text_.c_str(); }
  fe_IconPixmaps* cellIcon(int) override { return nullptr; }
  void releaseRow() override {}
  void clicked(OutlinerClickData*) override {}
  void expanderClicked(OutlinerExpanderData*) override {}
  // Counts each call that arrives through the virtual method, whatever its argument, and then lets
  // the base do the selecting.
  void selectLine(int32_t line) override {
    ++selects;
    VOR_MNListView::selectLine(line);
  }
  // Translates selected rows to ids through the pane's current lines, so call it when no change is
  // half applied. Sorting makes the result independent of the order in which the outliner reports
  // rows.
  std::vector<int> Selected() {
    const int* rows = nullptr;
    int count = 0;
    outliner_->selectedRows(&rows, &count);
    std::vector<int> ids;
    for (int i = 0; i < count; ++i) ids.push_back(lines_->ids[rows[i]]);
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  int selects = 0;

 private:
  // Not owned: the tests detach the pane from the view before destroying it.
  LinesPane* lines_;
  std::string text_;
};

// One bracket of a change: an opening one or, with end set, its close.
struct Step {
  bool end;
  int32_t kind, first, count;
};
// Row r starts as id 100 + r. Selecting rows 1 and 2 of six and deleting both leaves 100, 103,
// 104, 105, so row 1 is now 103, the wanted id.
struct Case {
  const char* name;
  int lines;
  std::vector<int> selected;  // rows
  std::vector<Step> steps;
  std::vector<int> want;  // ids (lines start as 100, 101, ...)
  int selects;            // settling selects heard
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// clang-format off
const Case kCases[] = {
    {"deleting the selected line selects the next", 5, {2},
     {{false, 1, 2, -1}, {true, 1, 2, -1}}, {103}, 1},
    {"deleting the selected last line selects nothing", 5, {4},
     {{false, 1, 4, -1}, {true, 1, 4, -1}}, {}, 1},
    {"deleting a selected block selects the line after it", 6, {1, 2},
     {{false, 1, 1, -2}, {true, 1, 1, -2}}, {103}, 1},
    {"deleting another line keeps the selection", 5, {3},
     {{false, 1, 0, -1}, {true, 1, 0, -1}}, {103}, 0},
    {"insertions above move the selection down", 5, {2},
     {{false, 1, 0, 2}, {true, 1, 0, 2}}, {102}, 1},
    {"a changed line takes the selection from the block deleted after it", 6, {3},
     {{false, 2, 1, 1}, {true, 2, 1, 1}, {false, 1, 2, -2}, {true, 1, 2, -2}}, {101}, 1},
    {"nested changes settle once, at the outermost end", 6, {2},
     {{false, 3, 0, 0}, {false, 1, 2, -1}, {true, 1, 2, -1}, {false, 1, 0, 1}, {true, 1, 0, 1},
      {true, 3, 0, 0}}, {103}, 1},
};
// clang-format on

class ListSelection : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { ASSERT_NE(xmtest::X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb"); }
  void TearDown() override { xmtest::DeleteFrames(); }
};

TEST_P(ListSelection, FollowsTheLines) {
  const Case& c = GetParam();
  auto* frame = new xmtest::MailFrame;
  LinesPane pane(frame->getContext(), c.lines);
  auto* view = new ListView(frame, &pane);
  frame->attachView(view);
  // Rows are added straight on the outliner; the case that expects 0 selects relies on this not
  // passing through selectLine.
  for (int row : c.selected) view->outliner()->addRowToSelection(row);
  for (const Step& s : c.steps) {
    if (s.end) {
      // The lines change before the closing notice, so the view still sees the old lines at the
      // opening bracket and the new ones at the close.
      pane.Apply(s.kind, s.first, s.count);
      pane.NoticeEnd(s.kind, s.first, s.count);
    } else {
      pane.NoticeBegin(s.kind, s.first, s.count);
    }
  }
  EXPECT_EQ(view->Selected(), c.want);
  EXPECT_EQ(view->selects, c.selects);
  EXPECT_EQ(view->outliner()->rowCount(), pane.LineCount());
  // The pane is a local that dies with this body, while the frame and view live until TearDown, so
  // both links are cut here.
  view->attachPane(nullptr);
  MSG_AttachFrontEndView(&pane, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Changes, ListSelection, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.name;
                           // Parameterized test names may hold only letters, digits and
                           // underscores, so spaces and commas are replaced. Case names must stay
                           // distinct after that.
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace

namespace {

class ListCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(xmtest::X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    frame = new xmtest::MailFrame;
    pane = new LinesPane(frame->getContext(), 3);
    view = new ListView(frame, pane);
    frame->attachView(view);
  }
  // The order matters: the view lets go of the pane, the frames are deleted, and the pane goes
  // last because the view keeps a plain pointer to it.
  void TearDown() override {
    view->attachPane(nullptr);
    MSG_AttachFrontEndView(pane, nullptr);
    xmtest::DeleteFrames();
    delete pane;
  }
  const char* N(const char* name) { return VOR_CommandNameIntern(name); }
  xmtest::MailFrame* frame = nullptr;
  LinesPane* pane = nullptr;
  ListView* view = nullptr;
};

// The pane starts with 100 to 102, and its expand command adds 103 and 104. Selecting before
// expanding would miss those two.
TEST_F(ListCommands, SelectAllOpensEveryThreadFirst) {
  EXPECT_TRUE(view->knowsCommand(N("selectAll"), nullptr, nullptr));
  EXPECT_TRUE(view->commandEnabled(N("selectAll"), nullptr, nullptr));
  view->runCommand(N("selectAll"), nullptr, nullptr);
  EXPECT_EQ(pane->commands, std::vector<int32_t>{102});
  EXPECT_EQ(view->Selected(), (std::vector<int>{100, 101, 102, 103, 104}));
}

TEST_F(ListCommands, PaneCommandsRunOnTheSelectedLines) {
  view->outliner()->addRowToSelection(0);
  view->outliner()->addRowToSelection(2);
  view->runCommand(N("markMessageRead"), nullptr, nullptr);
  ASSERT_EQ(pane->commands, std::vector<int32_t>{58});
  std::vector<int32_t> lines = pane->ranOn;
  std::sort(lines.begin(), lines.end());
  // These are row numbers, not ids, and are sorted because the order in which they are passed is
  // not being tested.
  EXPECT_EQ(lines, (std::vector<int32_t>{0, 2}));
  // The menus keep their own texts for these.
  for (const char* own : {"composeMessageHTML", "addNewsgroup", "renameFolder"})
    EXPECT_EQ(view->commandLabel(N(own), nullptr, nullptr), nullptr) << own;
}

}  // namespace
