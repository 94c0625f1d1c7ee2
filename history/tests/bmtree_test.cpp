// The bookmark tree: visible lines and folding, selection, sort (what is
// enabled, the kinds' orders, natural order back) and find (whole words,
// wrapping round).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history/bmtree.h"
#include "history/ghist.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"

namespace {

class BookmarkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    context.type = VC_Bookmarks;
    // A fatal failure here makes gtest skip the test body, which would otherwise use a null root.
    ASSERT_EQ(BMK_InitWindow(&context), 0);
    root = BMK_Root(&context);
  }
  void TearDown() override { BMK_CloseWindow(&context); }

  BMK_Node* Add(BMK_Node* folder, int16_t kind, const char* name, int32_t lastVisit = 0) {
    BMK_Node* e = BMK_NewEntry(kind);
    e->name = name;
    e->lastVisit = lastVisit;
    if (kind == BMK_Link) e->address = std::string("http://h/") + name;
    BMK_AppendChild(&context, folder, e);
    return e;
  }
  std::vector<std::string> Lines() {
    std::vector<std::string> out;
    // Starts at 2 to leave out the root. Folded-away entries have no line, so they are missing
    // here although they are still in the tree.
    for (int32_t line = 2; line <= BMK_LineCount(&context); line++)
      out.push_back(BMK_EntryAtLine(&context, line)->name);
    return out;
  }
  std::vector<std::string> Children(BMK_Node* folder) {
    std::vector<std::string> out;
    // Follows the sibling links instead of the lines, so folding has no effect and nested children
    // are left out.
    for (BMK_Node* c = folder->firstChild; c; c = c->next) out.push_back(c->name);
    return out;
  }

  ViewContext context{};
  BMK_Node* root = nullptr;
};

TEST_F(BookmarkTree, LinesSkipFoldedFoldersAndFoldingDeselectsInside) {
  BMK_Node* a = Add(root, BMK_Link, "a");
  BMK_Node* f = Add(root, BMK_Folder, "f");
  BMK_Node* inner = Add(f, BMK_Link, "inner");
  BMK_Node* g = Add(f, BMK_Folder, "g");
  Add(g, BMK_Link, "deep");
  BMK_Node* z = Add(root, BMK_Link, "z");
  EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "f", "inner", "g", "deep", "z"}));
  // Root 1, a 2, f 3, inner 4, g 5, deep 6, z 7.
  EXPECT_EQ(BMK_LineOfEntry(&context, z), 7);
  EXPECT_EQ(BMK_EntryAtLine(&context, 1), root);
  EXPECT_EQ(BMK_EntryAtLine(&context, 2), a);  // back before the cached line

  // Selected first so that the fold has a selection inside it to drop.
  BMK_MarkSelected(&context, inner, false, false, true);
  BMK_SetFolded(&context, f, true, false, false);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"a", "f", "z"}));
  EXPECT_EQ(BMK_LineOfEntry(&context, inner), 0);
  EXPECT_FALSE(BMK_IsSelected(inner));
  EXPECT_EQ(BMK_SelectionCount(&context), 0);
  EXPECT_TRUE(BMK_IsModified(&context));
  // Counts and indexes take in the root and the hidden entries, so z keeps index 7 while its line
  // has dropped to 4.
  EXPECT_EQ(BMK_EntryCount(&context), 7);
  EXPECT_EQ(BMK_IndexOfEntry(&context, z), 7);
  // The entry is "deep", with g, f and the root above it.
  EXPECT_EQ(BMK_EntryDepth(g->firstChild), 3);

  BMK_SetFolded(&context, f, false, false, false);
  EXPECT_EQ(BMK_LineOfEntry(&context, z), 7);  // later lines shift back
  BMK_MarkSelected(&context, a, false, false, true);
  BMK_SelectRange(&context, g);
  EXPECT_EQ(BMK_SelectionCount(&context), 4);
  EXPECT_EQ(BMK_FirstSelected(&context), a);
}

TEST_F(BookmarkTree, SortNeedsOneFolderOrOneRunOfLines) {
  BMK_Node* sep = Add(root, BMK_Separator, "");
  Add(root, BMK_Link, "old", 100);
  BMK_Node* folder = Add(root, BMK_Folder, "folder");
  Add(root, BMK_Link, "recent", 900);
  BMK_Node* last = Add(root, BMK_Link, "mid", 500);

  BMK_MarkSelected(&context, sep, false, false, true);
  // The second flag adds to the selection instead of replacing it. The selected lines are now 2, 4
  // and 6.
  BMK_MarkSelected(&context, folder, false, true, true);
  BMK_MarkSelected(&context, last, false, true, true);
  EXPECT_FALSE(BMK_SortEnabled(&context));  // three, not adjacent

  BMK_SelectAll(&context, false);
  BMK_MarkSelected(&context, root, false, true, false);
  ASSERT_TRUE(BMK_SortEnabled(&context));
  BMK_SortSelection(&context, 6);
  auto sorted = Children(root);
  EXPECT_EQ(std::vector<std::string>(sorted.begin(), sorted.begin() + 3),
            (std::vector<std::string>{"recent", "mid", "old"}));  // links first, newest visit first
  // Kind 0 sorts by name and mixes folders with links; the separator's empty name comes first.
  BMK_SortSelection(&context, 0);
  EXPECT_EQ(Children(root), (std::vector<std::string>{"", "folder", "mid", "old", "recent"}));
  // Kind 8 brings back the order in which the entries were added, even after two other sorts.
  BMK_SortSelection(&context, 8);
  EXPECT_EQ(Children(root), (std::vector<std::string>{"", "old", "folder", "recent", "mid"}));

  // One selected folder sorts its children only.
  Add(folder, BMK_Link, "y");
  // Added after "y", so the name sort has to swap the two.
  Add(folder, BMK_Link, "x");
  BMK_MarkSelected(&context, folder, false, false, true);
  ASSERT_TRUE(BMK_SortEnabled(&context));
  BMK_SortSelection(&context, 0);
  EXPECT_EQ(Children(folder), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(Children(root), (std::vector<std::string>{"", "old", "folder", "recent", "mid"}));
}

TEST_F(BookmarkTree, FindMatchesWholeWordsAndWrapsRound) {
  BMK_Node* f = Add(root, BMK_Folder, "folder");
  BMK_Node* longer = Add(f, BMK_Link, "concatenate");
  BMK_Node* first = Add(f, BMK_Link, "my cat.");
  BMK_Node* second = Add(root, BMK_Link, "Cat pictures");
  // Folded so that the find has to look inside a closed folder and open it.
  BMK_SetFolded(&context, f, true, false, false);

  BMK_FindSpec spec;
  spec.text = "cat";
  spec.wholeWord = true;
  // Passes over "concatenate", where "cat" lies inside a word; the full stop after "cat" counts as
  // a word end.
  EXPECT_EQ(BMK_FindEntry(&context, &spec), first);
  EXPECT_FALSE(BMK_FolderIsCollapsed(f));  // opened to show it
  EXPECT_TRUE(BMK_IsSelected(first));
  // The spec carries the place reached in lastFound, so the same spec must be passed again to go
  // on. "Cat" matches in spite of its capital.
  EXPECT_EQ(BMK_FindEntry(&context, &spec), second);
  EXPECT_TRUE(BMK_FolderIsCollapsed(f));             // closed again by the next find
  EXPECT_EQ(BMK_FindEntry(&context, &spec), first);  // wrapped round

  spec.wholeWord = false;
  // Starts again from the top; otherwise the search would go on after "my cat." and miss
  // "concatenate".
  spec.lastFound = nullptr;
  EXPECT_EQ(BMK_FindEntry(&context, &spec), longer);

  BMK_FindSpec only;
  only.text = "pictures";
  EXPECT_EQ(BMK_FindEntry(&context, &only), second);
  EXPECT_EQ(BMK_FindEntry(&context, &only), second);  // stops where it began

  BMK_FindSpec none;
  none.text = "absent";
  EXPECT_EQ(BMK_FindEntry(&context, &none), nullptr);
  EXPECT_EQ(none.lastFound, nullptr);
}

TEST_F(BookmarkTree, AVisitUpdatesLinksWithThatAddress) {
  BMK_Node* seen = Add(root, BMK_Link, "seen");
  BMK_Node* other = Add(root, BMK_Link, "other");
  GH_SetExpiration(0);  // bookmarks learn of visits whatever the history keeps
  URLRecord* r = NET_AllocURLRecord("http://h/seen", 0);
  GH_RecordVisit(r);
  NET_ReleaseURLRecord(r);
  EXPECT_GT(seen->lastVisit, 0);
  EXPECT_EQ(seen->lastModified, seen->lastVisit);
  EXPECT_EQ(other->lastVisit, 0);
  EXPECT_TRUE(BMK_IsModified(&context));
  // The expiration is global, not part of the window, so it would carry over into later tests.
  GH_SetExpiration(-1);
}

}  // namespace
