// The bookmark menu glue over the model: bookmarking a window's page (none
// shown: nothing changes), adding a link by request, and the quit's save.
#include <gtest/gtest.h>
#include "history/tests/fe_doubles.h"
#include "tests/support/testsupport.h"

#include <string>

#include "history/bmint.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "shell/viewcontext.h"
#include "xdialogs/fedialogs.h"

namespace {

TEST(BookmarkGlue, PagesAndRequestsGoToTheNewBookmarksFolderAndQuitSavesThem) {
  hist_test::Reset();
  ViewContext* bookmarks = fe_BookmarkContext();
  ASSERT_NE(bookmarks, nullptr);
  EXPECT_EQ(fe_BookmarkContext(), bookmarks);
  BMK_Node* folder = BMK_NewBookmarksFolder(bookmarks);
  ASSERT_NE(folder, nullptr);

  ViewContext window{};
  SHL_InitList(&window);
  EXPECT_FALSE(fe_BookmarkCurrentPage(nullptr, &window));
  EXPECT_EQ(folder->firstChild, nullptr);
  EXPECT_FALSE(BMK_IsModified(bookmarks));
  EXPECT_TRUE(hist_test::D().promoted.empty());
  EXPECT_TRUE(fe_SaveBookmarks());  // nothing changed: nothing to write

  URLRecord* r = NET_AllocURLRecord("http://h/page", 0);
  SHL_PushEntry(&window, SHL_EntryFromURL(&window, r, "The Page"));
  EXPECT_TRUE(fe_BookmarkCurrentPage(nullptr, &window));
  ASSERT_NE(folder->lastChild, nullptr);
  EXPECT_EQ(folder->lastChild->name, "The Page");
  EXPECT_EQ(folder->lastChild->address, "http://h/page");
  EXPECT_EQ(hist_test::D().promoted, (std::vector<ViewContext*>{&window}));

  fe_AddBookmark(&window, nullptr, r, 1234);
  EXPECT_EQ(folder->lastChild->name, "http://h/page");
  EXPECT_EQ(folder->lastChild->lastVisit, 1234);
  NET_ReleaseURLRecord(r);
  SHL_FreeList(&window);

  // The quit writes the file; one that cannot be written makes it false.
  cvtest::TempDir dir{"bmglue"};
  BMK_WindowData* w = BMK_WindowDataOf(bookmarks);
  w->filePath = dir / "gone/bookmarks.html";
  EXPECT_FALSE(fe_SaveBookmarks());
  w->filePath = dir / "bookmarks.html";
  EXPECT_TRUE(fe_SaveBookmarks());
  EXPECT_NE(cvtest::ReadFile(w->filePath).find("The Page"), std::string::npos);
  EXPECT_FALSE(BMK_IsModified(bookmarks));
}

}  // namespace
