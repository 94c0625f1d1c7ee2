// Saving bookmarks: a change schedules the own file's save, the save writes
// the personal title and the natural order, a locked-out profile writes
// nothing, a failed write is reported by BM_SaveIfDirty, addresses read
// against a base, and the older list file reads back what it wrote.
#include <gtest/gtest.h>
#include "history/tests/fe_doubles.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "history/bmint.h"
#include "history/ghist.h"
#include "runtime/viewcontext.h"

namespace {

// Each test starts from a window whose own file really exists on disk and whose tree counts as
// unmodified, so a change of the modified flag, a pending timer or a rewritten file can only come
// from the test's own steps.
class BookmarkSaving : public ::testing::Test {
 protected:
  void SetUp() override {
    // The doubles are shared by the tests of the program, so timers or alerts left by an earlier
    // test would upset the exact counts checked below.
    hist_test::Reset();
    context.type = VC_Bookmarks;
    ASSERT_EQ(BMK_InitWindow(&context), 0);
    path = dir / "bookmarks.html";
    cvtest::WriteFile(path, "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<H1>Mine</H1>\n<DL><p>\n</DL><p>\n");
    // Reading also makes this path the window's own file: the timed save and BMK_WriteFile with a
    // null path go there.
    BMK_ReadFile(&context, path.c_str(), nullptr);
    ASSERT_FALSE(BMK_IsModified(&context));
  }
  void TearDown() override {
    BMK_CloseWindow(&context);
    // The callbacks belong to no single context, so closing the window is not enough to drop them.
    BMK_SetViewCallbacks(nullptr);
  }
  BMK_Node* Link(const char* name) {
    BMK_Node* e = BMK_MakeLinkEntry(name, (std::string("http://h/") + name).c_str(), nullptr, 5);
    BMK_AddChildEntry(&context, BMK_Root(&context), e);
    return e;
  }

  // Declared ahead of the context, so it is destroyed after it.
  cvtest::TempDir dir{"bmsave"};
  std::string path;
  ViewContext context{};
};

TEST_F(BookmarkSaving, AChangeSchedulesTheSaveAndTheSaveWritesThePersonalTitle) {
  // The title is made up when the file is written, so the name must be set before the timer fires.
  // It replaces the "Mine" that was read.
  hist_test::D().fullName = "Ann Smith";
  // Added against name order on purpose: with "a" first, the natural and the sorted order would be
  // the same and the checks below could not tell them apart.
  Link("b");
  Link("a");
  EXPECT_TRUE(BMK_IsModified(&context));
  ASSERT_EQ(hist_test::D().timers.size(), 1u);  // one pending save, however many changes
  // A sorted view still saves the natural order.
  BMK_SelectAll(&context, false);
  BMK_Command(&context, BMK_CmdSortFirst);
  EXPECT_EQ(BMK_Root(&context)->firstChild->name, "a");
  // Runs the pending save at once, with no waiting.
  hist_test::FireTimers();
  EXPECT_FALSE(BMK_IsModified(&context));
  std::string text = cvtest::ReadFile(path);
  EXPECT_NE(text.find("<TITLE>Bookmarks for Ann Smith</TITLE>\n<H1>Bookmarks for Ann Smith</H1>\n\n"),
            std::string::npos);
  // Compares places in the file: "b" was added first, so it must be written first although the
  // view shows "a" on top.
  EXPECT_LT(text.find(">b</A>"), text.find(">a</A>"));
  EXPECT_EQ(BMK_Root(&context)->firstChild->name, "a");  // the view stays sorted
  // Going to the natural order and back for the save must not count as a change, or each save
  // would schedule the next.
  EXPECT_TRUE(hist_test::D().timers.empty());
}

TEST_F(BookmarkSaving, ALockedOutProfileWritesNothingAndAFailedWriteIsReported) {
  Link("a");
  // Taken after the link was added but before any save, so the text does not hold "a" and an equal
  // file proves that nothing was written.
  std::string before = cvtest::ReadFile(path);
  hist_test::D().profileLockedOut = true;
  // The result is 1, the same as for a real write, so the return value alone does not show that
  // the write was left out.
  EXPECT_EQ(BMK_WriteFile(&context, nullptr), 1);
  EXPECT_EQ(cvtest::ReadFile(path), before);
  // Takes no context, yet works on this window. The tree has to stay modified here, because the
  // failing saves below need a change that is still waiting.
  EXPECT_EQ(BM_SaveIfDirty(), 1);
  hist_test::D().profileLockedOut = false;
  // A file in a folder that is gone cannot be written.
  BMK_WindowData* w = BMK_WindowDataOf(&context);
  w->filePath = dir / "gone/bookmarks.html";
  EXPECT_EQ(BM_SaveIfDirty(), 0);
  ASSERT_EQ(hist_test::D().alerts.size(), 1u);
  EXPECT_EQ(hist_test::D().alerts[0], "Error saving bookmarks file!");
  // Only the alert is held back; the result still tells the caller that the save failed.
  EXPECT_EQ(BM_SaveIfDirty(), 0);
  EXPECT_EQ(hist_test::D().alerts.size(), 1u);  // shown once until a save works
  // Back to the writable file: the link added at the start must still arrive there, so neither the
  // lock nor the failed writes may drop the change.
  w->filePath = path;
  EXPECT_EQ(BM_SaveIfDirty(), 1);
  EXPECT_NE(cvtest::ReadFile(path).find(">a</A>"), std::string::npos);
}

TEST_F(BookmarkSaving, RelativeAddressesAreReadAgainstTheBase) {
  std::string other = dir / "other.html";
  cvtest::WriteFile(other,
                    "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<H1>x</H1>\n<DL><p>\n"
                    "    <DT><A HREF=\"page.html\">rel</A>\n    <DT><A HREF=\"http://e/abs\">abs</A>\n</DL><p>\n");
  BMK_ReadFile(&context, other.c_str(), "http://base/dir/");
  // Fetched after the read, since a root taken earlier need not belong to the tree just read.
  BMK_Node* root = BMK_Root(&context);
  ASSERT_NE(root->firstChild, nullptr);
  EXPECT_EQ(root->firstChild->address, "http://base/dir/page.html");
  EXPECT_EQ(root->lastChild->address, "http://e/abs");
}

// The older list takes no context: its functions share one list, so a test frees it at the end.
// Success is 0 here, unlike the 1 of BMK_WriteFile.
TEST(OlderList, WhatIsWrittenReadsBack) {
  cvtest::TempDir dir{"oldlist"};
  std::string path = dir / "old.html";
  // The first link's name runs over two lines; the line break and the indent after it are read as
  // one space, giving "A &amp; a more".
  cvtest::WriteFile(path,
                    "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<TITLE>t</TITLE>\n<H1>Root</H1>\n<DL><p>\n"
                    "    <DT><H3 FOLDED ADD_DATE=\"9\">Folder</H3>\n    <DL><p>\n"
                    "        <DT><A HREF=\"http://a/\" ADD_DATE=\"1\" LAST_VISIT=\"2\">A &amp; a\n"
                    "        more</A>\n<DD>x &lt; y<BR>\nz\n    </DL><p>\n"
                    "    <HR>\n    <DT><A HREF=\"rel\" ADD_DATE=\"3\" LAST_VISIT=\"4\">B</A>\n</DL><p>\n");
  ASSERT_EQ(BMK_OldListRead(path.c_str(), "http://base/"), 0);
  BMK_OldEntry* folder = BMK_OldListEntries();
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->kind, 1);
  EXPECT_TRUE(folder->folded);
  EXPECT_EQ(folder->addDate, 9);
  ASSERT_NE(folder->children, nullptr);
  EXPECT_EQ(folder->children->name, "A &amp; a more");  // names are not decoded
  // Descriptions are decoded, unlike names: "&lt;" becomes "<", and "<BR>" with its line break
  // becomes a single line break.
  EXPECT_EQ(folder->children->description, "x < y\nz\n");
  EXPECT_EQ(folder->children->lastVisit, 2);
  ASSERT_NE(folder->next, nullptr);
  // Kind 2 is the <HR> line, kind 1 above the <H3> folder.
  EXPECT_EQ(folder->next->kind, 2);
  ASSERT_NE(folder->next->next, nullptr);
  EXPECT_EQ(folder->next->next->address, "http://base/rel");

  std::string copy = dir / "copy.html";
  // A write that is skipped also returns 0, so only the absent file shows that nothing was done.
  EXPECT_EQ(BMK_OldListWrite(copy.c_str()), 0);
  EXPECT_NE(access(copy.c_str(), F_OK), 0);  // not changed: nothing to write
  BMK_OldListSetDirty();
  ASSERT_EQ(BMK_OldListWrite(copy.c_str()), 0);
  std::string text = cvtest::ReadFile(copy);
  // The heading is a fixed text; the "Root" read from the file is not written back.
  EXPECT_NE(text.find("<TITLE>Personal Bookmarks</TITLE>\n<H1>Personal Bookmarks</H1>\n"), std::string::npos);
  EXPECT_NE(text.find("    <DT><H3 FOLDED ADD_DATE=\"9\">Folder</H3>\n"), std::string::npos);
  ASSERT_EQ(BMK_OldListRead(copy.c_str(), nullptr), 0);
  EXPECT_EQ(BMK_OldListEntries()->children->description, "x < y\nz\n");
  // The copy was read without a base, so the full address must have been stored at the first read
  // and written out.
  EXPECT_EQ(BMK_OldListEntries()->next->next->address, "http://base/rel");
  BMK_OldListFree();
  EXPECT_EQ(BMK_OldListEntries(), nullptr);
  EXPECT_EQ(BMK_OldListRead((dir / "missing").c_str(), nullptr), -1);
}

// A description whose last line ends in ">" keeps its last characters:
// they were taken for a "<BR>".
TEST(OlderList, ADescriptionEndingInAnAngleBracketReadsBackWhole) {
  cvtest::TempDir dir{"oldlist"};
  std::string path = dir / "old.html";
  // The first description has a true "<BR>" before the line ending in ">", so both cases meet in
  // one text. The second, "->", is shorter than the four characters of "<BR>".
  cvtest::WriteFile(path,
                    "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<H1>Root</H1>\n<DL><p>\n"
                    "    <DT><A HREF=\"http://a/\">A</A>\n<DD>x<BR>\nMail: &lt;ann@h.example>\n"
                    "    <DT><A HREF=\"http://b/\">B</A>\n<DD>->\n</DL><p>\n");
  ASSERT_EQ(BMK_OldListRead(path.c_str(), nullptr), 0);
  ASSERT_TRUE(BMK_OldListEntries() && BMK_OldListEntries()->next);
  EXPECT_EQ(BMK_OldListEntries()->description, "x\nMail: <ann@h.example>\n");
  EXPECT_EQ(BMK_OldListEntries()->next->description, "->\n");
  BMK_OldListFree();
}

// A description line longer than the old 2048-byte read buffer, cut just
// after the "<" of its "<BR>": it must not gain a stray "<" at each round.
TEST(OlderList, ALongDescriptionLineReadsBackAsWritten) {
  cvtest::TempDir dir{"oldlist"};
  std::string path = dir / "old.html", copy = dir / "copy.html";
  std::string description = "X\n<" + std::string(2040, 'b') + "\n";
  // The long line has 4 + 2040 + 4 = 2048 characters before its line break, while a 2048-byte
  // buffer holds 2047 and the closing zero.
  cvtest::WriteFile(path,
                    "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<H1>Root</H1>\n<DL><p>\n"
                    "    <DT><A HREF=\"http://a/\">A</A>\n<DD>X<BR>\n&lt;" +
                        std::string(2040, 'b') + "<BR>\n\n</DL><p>\n");
  // Round 0 reads the handwritten file and round 1 the copy that round 0 wrote, so a character
  // gained in writing or reading shows in the second comparison.
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(BMK_OldListRead(round ? copy.c_str() : path.c_str(), nullptr), 0);
    ASSERT_NE(BMK_OldListEntries(), nullptr);
    EXPECT_EQ(BMK_OldListEntries()->description, description) << round;
    // A list just read is not dirty, and without this the write would do nothing and leave round 1
    // no copy to read.
    BMK_OldListSetDirty();
    ASSERT_EQ(BMK_OldListWrite(copy.c_str()), 0);
  }
  BMK_OldListFree();
}

}  // namespace
