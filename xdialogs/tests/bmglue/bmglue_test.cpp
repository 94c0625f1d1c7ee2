// The bookmark menu glue over the model: bookmarking a window's page (none
// shown: nothing changes), adding a link by request, and the quit's save.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <string>
#include <vector>

#include "history/bmint.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "xdialogs/xdcalls.h"

namespace {

// Drives the bookmark glue against the bookmark model and a window's history list, with window
// promotion replaced by a recorder. The first test goes through one bookmark context from
// unmodified to modified to saved, so its steps depend on their order. The second reads an
// older-style list from a file and stamps a visit on it.
std::vector<ViewContext*> g_promoted;

}  // namespace

// The shell's promotion of a window the glue works for, recorded.
static const FE_AtStart kContextDoubles([] {
  // The other slots stay null, since the table is value-initialised and promotion is the one
  // operation set here.
  FE_ContextOps live = {};
  live.promoteContext = [](ViewContext* context) { g_promoted.push_back(context); };
  FE_InstallContextOps(live);
});

namespace {

TEST(BookmarkGlue, PagesAndRequestsGoToTheNewBookmarksFolderAndQuitSavesThem) {
  ViewContext* bookmarks = fe_BookmarkContext();
  ASSERT_NE(bookmarks, nullptr);
  EXPECT_EQ(fe_BookmarkContext(), bookmarks);
  BMK_Node* folder = BMK_NewBookmarksFolder(bookmarks);
  ASSERT_NE(folder, nullptr);

  ViewContext window{};
  SHL_InitList(&window);
  // A window with no history entry has no page to bookmark: the call returns false, the folder
  // stays empty and no window is promoted.
  EXPECT_FALSE(fe_BookmarkCurrentPage(nullptr, &window));
  EXPECT_EQ(folder->firstChild, nullptr);
  EXPECT_FALSE(BMK_IsModified(bookmarks));
  EXPECT_TRUE(g_promoted.empty());
  EXPECT_TRUE(fe_SaveBookmarks());  // nothing changed: nothing to write

  URLRecord* r = NET_AllocURLRecord("http://h/page", 0);
  SHL_PushEntry(&window, SHL_EntryFromURL(&window, r, "The Page"));
  EXPECT_TRUE(fe_BookmarkCurrentPage(nullptr, &window));
  ASSERT_NE(folder->lastChild, nullptr);
  EXPECT_EQ(folder->lastChild->name, "The Page");
  EXPECT_EQ(folder->lastChild->address, "http://h/page");
  EXPECT_EQ(g_promoted, (std::vector<ViewContext*>{&window}));

  // With a null title the address becomes the link's name, and the time passed in becomes its last
  // visit. The test's own reference to the record has to last until this call, so it is released
  // afterwards.
  fe_AddBookmark(&window, nullptr, r, 1234);
  EXPECT_EQ(folder->lastChild->name, "http://h/page");
  EXPECT_EQ(folder->lastChild->lastVisit, 1234);
  NET_ReleaseURLRecord(r);
  SHL_FreeList(&window);

  // The quit writes the file; one that cannot be written makes it false.
  cvtest::TempDir dir{"bmglue"};
  BMK_WindowData* w = BMK_WindowDataOf(bookmarks);
  // The folder "gone" is not created, so the file cannot be opened. The failed save must not lose
  // the links, as the next save, with a usable path, is expected to write "The Page".
  w->filePath = dir / "gone/bookmarks.html";
  EXPECT_FALSE(fe_SaveBookmarks());
  w->filePath = dir / "bookmarks.html";
  EXPECT_TRUE(fe_SaveBookmarks());
  EXPECT_NE(cvtest::ReadFile(w->filePath).find("The Page"), std::string::npos);
  EXPECT_FALSE(BMK_IsModified(bookmarks));
}

TEST(BookmarkGlue, AVisitIsStampedOnEveryLinkOfTheOlderListWithItsAddress) {
  cvtest::TempDir dir{"hotlist"};
  std::string path = dir / "old.html";
  cvtest::WriteFile(path,
                    "<H1>r</H1>\n<DL><p>\n<DT><A HREF=\"http://h/a\" LAST_VISIT=\"1\">a</A>\n"
                    "<DT><H3>f</H3>\n<DL><p>\n<DT><A HREF=\"http://h/a\" LAST_VISIT=\"1\">a again</A>\n"
                    "<DT><A HREF=\"http://h/b\" LAST_VISIT=\"1\">b</A>\n</DL><p>\n</DL><p>\n");
  ASSERT_EQ(BMK_OldListRead(path.c_str(), nullptr), 0);
  ViewContext window{};
  SHL_InitList(&window);
  URLRecord* r = NET_AllocURLRecord("http://h/a", 0);
  SHL_PushEntry(&window, SHL_EntryFromURL(&window, r, "A"));
  NET_ReleaseURLRecord(r);
  HistoryEntry* entry = SHL_CurrentEntry(&window.history);
  // An old, known time, so that a value above 5 proves the stamp refreshed the entry itself.
  SHL_SetEntryVisitTime(entry, 5);
  fe_StampHotlistVisit(&window, entry, BMK_OldListEntries());
  int64_t stamped = SHL_EntryVisitTime(entry);
  EXPECT_GT(stamped, 5);
  BMK_OldEntry* a = BMK_OldListEntries();
  EXPECT_EQ(a->lastVisit, stamped);
  EXPECT_EQ(a->next->children->lastVisit, stamped);
  EXPECT_EQ(a->next->children->next->lastVisit, 1);
  SHL_FreeList(&window);
  BMK_OldListFree();
}

}  // namespace
