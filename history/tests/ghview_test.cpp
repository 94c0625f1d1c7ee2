// Global-history views: which records show, the orders, filters, deletes
// with undo and redo, and the escaped HTML export.
#include <gtest/gtest.h>
#include "history/tests/fe_doubles.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "history/bmtree.h"
#include "history/ghint.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Runs a test on an empty store with a one-day expiration. Records are put in raw, and a view list
// is then built from what the store holds.
class HistoryViews : public ::testing::Test {
 protected:
  void SetUp() override {
    XP_SetProfileDirectory(dir.path().c_str());
    GH_Close();
    GH_StateOf() = GH_State{};
    GH_SetExpiration(86400);
    GH_OpenStore();
    ASSERT_NE(GH_StateOf().store, nullptr);
  }
  void TearDown() override {
    GH_Close();
    GH_StateOf() = GH_State{};
  }
  static void Put(const std::string& address, const std::string& value) {
    DB* db = GH_StateOf().store;
    DBT k{const_cast<char*>(address.c_str()), address.size() + 1};
    // The value is passed with its exact length, while the key above includes its final zero byte.
    DBT v{const_cast<char*>(value.data()), value.size()};
    ASSERT_EQ(db->put(db, &k, &v, 0), 0);
  }
  static std::string Current(int32_t last, int32_t first, int32_t count, int32_t flags, const char* title) {
    GH_Record r;
    r.lastVisit = last;
    r.firstVisit = first;
    r.count = count;
    r.flags = flags;
    r.title = title;
    return GH_EncodeValue(r);
  }
  static std::string OldForm(int32_t time) {
    std::string s;
    GH_WriteWord(s, time);
    return s;
  }
  static std::vector<std::string> Addresses(GH_ViewList* v) {
    std::vector<std::string> out;
    // Reads the rows in the view's own order, so comparing the result checks the filter and the
    // sort together.
    for (int32_t i = 0; i < GH_ViewCount(v); i++) out.push_back(GH_ViewRow(v, i)->address);
    return out;
  }
  std::string Export(GH_ViewList* v) {
    std::string path = dir / "export.html";
    // The path goes in as a heap copy that is not freed here afterwards.
    GH_ExportHTML(nullptr, strdup(path.c_str()), v);
    return cvtest::ReadFile(path);
  }

  cvtest::TempDir dir{"ghview"};
};

TEST_F(HistoryViews, WhichRecordsShowAndInWhatOrder) {
  // Of the old-form records, the slash and page addresses show and the picture does not; the
  // ending is matched without regard to case. A full record needs its flag, so "untitled" stays
  // out.
  Put("http://b/", OldForm(500));
  Put("http://a/page.HTML", OldForm(500));
  Put("http://c/pic.gif", OldForm(500));
  Put("http://d/untitled", Current(500, 1, 1, 0, "never shown"));
  Put("http://e/titled", Current(600, 1, 4, 1, "Titled"));
  GH_ViewList* byDate = GH_NewViewList(3, nullptr, nullptr, nullptr, nullptr);
  // Kind 3 puts the newest first, and equal times fall back to the address: 600, then a before b
  // at 500.
  EXPECT_EQ(Addresses(byDate), (std::vector<std::string>{"http://e/titled", "http://a/page.HTML", "http://b/"}));
  GH_RowRecord* row = GH_ViewRow(byDate, 2);
  // A record without a title gets one from its address.
  EXPECT_STREQ(row->title, "b");
  // The old form's one time serves as the first visit too, and its count shows as 1.
  EXPECT_EQ(row->firstVisit, 500);
  EXPECT_EQ(row->visitCount, 1);
  // There are three rows, 0 to 2; a row past the end is null.
  EXPECT_EQ(GH_ViewRow(byDate, 3), nullptr);
  EXPECT_EQ(GH_ViewFindRow(byDate, "http://b/"), 2);
  // Addresses are compared with their case.
  EXPECT_EQ(GH_ViewFindRow(byDate, "http://B/"), -1);
  GH_FreeViewList(byDate, true);

  GH_ViewList* byCount = GH_NewViewList(4, nullptr, nullptr, nullptr, nullptr);
  // Kind 4 sorts upwards: the count of 4 comes after the counts of 1.
  EXPECT_EQ(Addresses(byCount).back(), "http://e/titled");
  GH_FreeViewList(byCount, true);

  GH_SetExpiration(0);
  EXPECT_EQ(GH_NewViewList(3, nullptr, nullptr, nullptr, nullptr), nullptr);
  GH_SetExpiration(-1);
  EXPECT_EQ(GH_NewViewList(3, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(HistoryViews, FiltersJoinTermsLeftToRight) {
  Put("http://a/one", Current(500, 1, 1, 1, "Alpha news"));
  Put("http://b/two", Current(500, 1, 5, 1, "Beta"));
  Put("http://c/three.htm", OldForm(500));
  // A case has one connector fewer than it has terms. Operator 6 asks whether the text is
  // contained, ignoring case, and 7 the opposite. Connector 1 joins two terms with "or" and 0 with
  // "and": the same two terms give a and b with 1, and nothing with 0, since no record meets both.
  struct Case {
    std::vector<GH_FilterTerm> terms;
    std::vector<int32_t> connectors;
    std::vector<std::string> rows;
  } cases[] = {
      {{{GH_FieldTitle, 6, "NEWS", 0}}, {}, {"http://a/one"}},
      {{{GH_FieldTitle, 7, "news", 0}}, {}, {"http://b/two", "http://c/three.htm"}},
      {{{GH_FieldCount, 2, nullptr, 1}}, {}, {"http://b/two"}},  // old form: count always false
      {{{GH_FieldTitle, 0, "three.htm", 0}}, {}, {"http://c/three.htm"}},
      {{{GH_FieldAddress, 6, "a/", 0}, {GH_FieldCount, 0, nullptr, 5}}, {1}, {"http://a/one", "http://b/two"}},
      {{{GH_FieldAddress, 6, "a/", 0}, {GH_FieldCount, 0, nullptr, 5}}, {0}, {}},
      {{{GH_FieldLastVisit, 0, nullptr, 500}}, {}, {"http://a/one", "http://b/two", "http://c/three.htm"}},
  };
  for (const Case& c : cases) {
    // The filter points into the vectors of the case, which live until the end of the test and so
    // outlast the view.
    GH_ViewFilter f{static_cast<int32_t>(c.terms.size()), c.terms.data(), c.connectors.data()};
    GH_ViewList* v = GH_NewViewList(1, &f, nullptr, nullptr, nullptr);
    EXPECT_EQ(Addresses(v), c.rows) << c.terms[0].field << " " << c.terms[0].op;
    GH_FreeViewList(v, true);
  }
}

TEST_F(HistoryViews, DeletesAndUndoNotifyTheViewsAndJoinGroups) {
  Put("http://a/", Current(700, 600, 3, 1, "Kept title"));
  Put("http://b/", Current(700, 600, 1, 1, "B"));
  Put("http://c/", Current(700, 600, 1, 1, "C"));
  // Static because the notice callback is a plain function pointer and its lambda cannot capture.
  static std::vector<std::string> notices;
  notices.clear();
  // A notice is written as its code and address: 2 for a deleted record, 1 for one that came back.
  auto note = [](GH_Notice* n) { notices.push_back(std::to_string(n->code) + n->address); };
  GH_ViewList* v = GH_NewViewList(1, nullptr, note, nullptr, nullptr);
  GH_ViewEnableUndo(v);
  EXPECT_FALSE(GH_ViewCanUndo(v));
  GH_ViewDeleteRow(v, 0, false);
  // True joins this delete to the one before it, so one undo covers both. The row is still number
  // 1: deleting row 0 did not move the others up.
  GH_ViewDeleteRow(v, 1, true);
  EXPECT_EQ(notices, (std::vector<std::string>{"2http://a/", "2http://b/"}));
  GH_ViewUndo(v);  // one group: both come back
  EXPECT_EQ(notices, (std::vector<std::string>{"2http://a/", "2http://b/", "1http://a/", "1http://b/"}));
  GH_ViewRedo(v);
  GH_ViewDeleteRow(v, 2, false);  // a new edit: redo is gone
  GH_ViewUndo(v);
  // The undo above left a redo for c, and this new delete must throw it away.
  GH_ViewDeleteRow(v, 2, false);
  EXPECT_FALSE(GH_ViewCanRedo(v));
  GH_FreeViewList(v, true);
}

TEST_F(HistoryViews, UndoRestoresTimesCountAndTitle) {
  Put("http://a/", Current(700, 600, 3, 1, "Kept title"));
  Put("http://b/", Current(700, 600, 1, 1, "B"));
  GH_ViewList* v = GH_NewViewList(1, nullptr, nullptr, nullptr, nullptr);
  GH_ViewEnableUndo(v);
  GH_ViewDeleteRow(v, 0, false);
  GH_ViewDeleteRow(v, 1, true);
  // Shares the undo log of v, so it can undo deletes made through v although it was built after
  // them and has no rows.
  GH_ViewList* after = GH_NewViewList(1, nullptr, nullptr, GH_ViewGetUndoLog(v), nullptr);
  EXPECT_EQ(GH_ViewCount(after), 0);
  GH_ViewUndo(after);
  // The two deletes were one group, so a single undo uses up the log.
  EXPECT_FALSE(GH_ViewCanUndo(after));
  EXPECT_TRUE(GH_ViewCanRedo(after));
  GH_ViewList* back = GH_NewViewList(1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(Addresses(back), (std::vector<std::string>{"http://a/", "http://b/"}));
  GH_RowRecord* row = GH_ViewRow(back, 0);
  EXPECT_EQ(row->lastVisit, 700);
  EXPECT_EQ(row->firstVisit, 600);
  EXPECT_EQ(row->visitCount, 3);
  EXPECT_STREQ(row->title, "Kept title");
  GH_ViewRedo(after);
  // The view still has this row, but its record is looked up in the store, where the redo has just
  // deleted it.
  EXPECT_EQ(GH_ViewRow(back, 0), nullptr);  // gone from the store again
  GH_FreeViewList(back, true);
  // Two lists share the log, so the first to go passes false and the last passes true.
  GH_FreeViewList(v, false);
  GH_FreeViewList(after, true);
}

TEST_F(HistoryViews, ExportEscapesTitlesAndQuotes) {
  GH_ViewList* empty = GH_NewViewList(3, nullptr, nullptr, nullptr, nullptr);
  // An empty view still gets the heading line.
  EXPECT_EQ(Export(empty), "<!DOCTYPE CORVANIS-history-file-1>\n\n");
  GH_FreeViewList(empty, true);

  // Extreme times show that numbers are written as signed 32-bit values. The quotes would end the
  // HREF early if they were not turned into %22.
  Put("http://h/\"q\"", Current(-5, 2147483647, 2, 1, "<b> & co"));
  GH_ViewList* v = GH_NewViewList(3, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Export(v),
            "<!DOCTYPE CORVANIS-history-file-1>\n\n"
            "<DT><A HREF=\"http://h/%22q%22\" FIRST_VISIT=\"2147483647\" LAST_VISIT=\"-5\" VISIT_COUNT=\"2\">"
            "&lt;b&gt; &amp; co</A>\n");
  GH_FreeViewList(v, true);
}

// An export that cannot be written says so: the user was told nothing and
// took the history for saved.
TEST_F(HistoryViews, AnExportThatCannotBeWrittenIsReported) {
  // The record of alerts is shared by the whole binary, so earlier ones must be cleared before
  // counting.
  hist_test::Reset();
  Put("http://h/a", Current(500, 1, 1, 1, "A"));
  GH_ViewList* v = GH_NewViewList(3, nullptr, nullptr, nullptr, nullptr);
  // The directory "gone" does not exist, so the file cannot be created.
  std::string path = dir / "gone/history.html";
  GH_ExportHTML(nullptr, strdup(path.c_str()), v);
  ASSERT_EQ(hist_test::D().alerts.size(), 1u);
  // The alert has to name the path, so the user knows which file failed.
  EXPECT_NE(hist_test::D().alerts[0].find(path), std::string::npos) << hist_test::D().alerts[0];
  Export(v);
  EXPECT_EQ(hist_test::D().alerts.size(), 1u);  // a written export is not
  GH_FreeViewList(v, true);
}

}  // namespace

namespace {

TEST_F(HistoryViews, RowsBecomeBookmarkLinksThatPasteAsLinks) {
  int32_t now = static_cast<int32_t>(std::time(nullptr));
  Put("http://h/a.html", Current(now - 10, now - 20, 2, 1, "Page A"));
  Put("http://h/b.html", Current(now - 5, now - 20, 1, 1, "Page B"));
  GH_ViewList* view = GH_NewViewList(1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(view, nullptr);
  // The reverse of the view's order, so that the result shows the rows come out in the order asked
  // for: b first, then a.
  const int32_t rows[] = {1, 0};
  int32_t length = 0;
  char* data = BMK_HistoryRowsData(view, rows, 2, &length, true);
  ASSERT_NE(data, nullptr);
  ViewContext context{};
  context.type = VC_Bookmarks;
  ASSERT_EQ(BMK_InitWindow(&context), 0);
  // The data is freed right after this, so the checks below also show that the tree keeps its own
  // copies.
  BMK_PasteData(&context, data, length, nullptr, true);
  std::free(data);
  BMK_Node* root = BMK_Root(&context);
  ASSERT_NE(root->firstChild, nullptr);
  EXPECT_EQ(root->firstChild->name, "Page B");
  EXPECT_EQ(root->firstChild->address, "http://h/b.html");
  // The time of the visit travels with the link, not just its title and address.
  EXPECT_EQ(root->firstChild->lastVisit, now - 5);
  ASSERT_NE(root->firstChild->next, nullptr);
  EXPECT_EQ(root->firstChild->next->name, "Page A");
  data = BMK_HistoryRowsData(view, rows, 2, &length, false);
  // With the last argument false the rows come as plain text, one address to a line. The length
  // counts a final zero byte: 16 + 16 + 1 = 33.
  EXPECT_EQ(std::string(data, size_t(length)), std::string("http://h/b.html\nhttp://h/a.html\n") + '\0');
  std::free(data);
  BMK_CloseWindow(&context);
  GH_FreeViewList(view, true);
}

}  // namespace
