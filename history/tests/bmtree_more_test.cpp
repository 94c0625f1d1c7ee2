// The tree's texts and answers (last-visit ages, alias counts, change
// status, inherited targets), the address book's mail side (mailing the
// selection, adding from a mailto address, expanding nicknames) and the
// file commands' import.
#include <gtest/gtest.h>
#include "history/tests/fe_doubles.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "history/bmint.h"
#include "history/ghist.h"
#include "runtime/viewcontext.h"

namespace {

// Holds one context that a test may open again as another type: SetUp opens it as bookmarks, and
// the address book tests call Open once more before they build their entries.
class TreeAnswers : public ::testing::Test {
 protected:
  void Open(uint32_t type) {
    // Also runs from SetUp on a context that was never opened, so closing must accept a zeroed
    // one. On a second Open it releases the earlier tree before the type changes, and the reset
    // after it clears what closing left in the doubles.
    BMK_CloseWindow(&context);
    hist_test::Reset();
    context.type = type;
    ASSERT_EQ(BMK_InitWindow(&context), 0);
    // The old root went with the closed window, so entries taken before Open must not be used
    // after it.
    root = BMK_Root(&context);
  }
  void SetUp() override { Open(VC_Bookmarks); }
  void TearDown() override {
    BMK_CloseWindow(&context);
    BMK_SetViewCallbacks(nullptr);
  }
  // The entry is placed by name, not by order of calls. A null nick leaves the entry without a
  // nickname.
  BMK_Node* Mail(const char* name, const char* address, const char* nick = nullptr) {
    BMK_Node* e = BMK_NewMailEntry(name, address);
    BMK_InsertSorted(&context, root, e);
    if (nick) {
      // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
      // stand in a function that returns one.
      EXPECT_EQ(BMK_SetNickname(&context, e, nick), 1);
    }
    return e;
  }

  ViewContext context{};
  BMK_Node* root = nullptr;
};

TEST_F(TreeAnswers, LastVisitAgesAliasCountsAndChangeStatus) {
  int32_t now = static_cast<int32_t>(std::time(nullptr));
  BMK_Node* l = BMK_MakeLinkEntry("l", "http://h/", nullptr, 0);
  BMK_AppendChild(&context, root, l);
  struct Case {
    int32_t age;
    std::string text;
  };
  // Ages are in seconds and are rounded, not cut: 5400 is one and a half hours and reads "2
  // hours". 86399 is one second short of a day, so it is still told in hours; 2678399 is one
  // second short of 31 days.
  const Case cases[] = {
      {1000, "Less than one hour ago"}, {5400, "2 hours ago"},    {86399, "24 hours ago"},
      {86400 * 3, "3 days ago"},        {2678399, "31 days ago"},
  };
  for (const Case& c : cases) {
    l->lastVisit = now - c.age;
    EXPECT_EQ(BMK_LastVisitText(l), c.text) << c.age;
  }
  // Zero stands for no visit and gives an empty text, while the root folder gives null, so a
  // caller has to expect both.
  l->lastVisit = 0;
  EXPECT_STREQ(BMK_LastVisitText(l), "");
  EXPECT_EQ(BMK_LastVisitText(root), nullptr);

  // With a visit at 10, an unknown modification time (0) gives -1 and a modification at 20 gives
  // 1. After a visit at 30 the same modification is old and gives 0.
  l->lastVisit = 10;
  l->lastModified = 0;
  EXPECT_EQ(BMK_ChangeStatus(l), -1);
  l->lastModified = 20;
  EXPECT_EQ(BMK_ChangeStatus(l), 1);
  l->lastVisit = 30;
  EXPECT_EQ(BMK_ChangeStatus(l), 0);

  // The text is allocated for the caller, so it is copied and freed here; a null one becomes an
  // empty string.
  auto text = [&] {
    char* t = BMK_AliasCountText(&context, l);
    std::string s = t ? t : "";
    std::free(t);
    return s;
  };
  EXPECT_EQ(text(), "There are no aliases to this bookmark");
  BMK_AppendChild(&context, root, BMK_NewAlias(l));
  EXPECT_EQ(text(), "There is 1 alias to this bookmark");
  BMK_AppendChild(&context, root, BMK_NewAlias(l));
  EXPECT_EQ(text(), "There are 2 aliases to this bookmark");
  EXPECT_EQ(BMK_ChangeStatus(root->lastChild), 0);  // an alias answers for its link
}

TEST_F(TreeAnswers, TargetsAreInheritedFromTheNearestFolder) {
  BMK_Node* f = BMK_NewFolder("f");
  BMK_AppendChild(&context, root, f);
  BMK_SetTarget(&context, f, "frame");
  BMK_Node* l = BMK_MakeLinkEntry("l", "http://h/", nullptr, 0);
  BMK_AppendChild(&context, f, l);
  // With false only the entry's own target counts; with true the folders above it are asked when
  // it has none.
  EXPECT_EQ(BMK_EntryTarget(l, false), nullptr);
  EXPECT_STREQ(BMK_EntryTarget(l, true), "frame");
  BMK_SetTarget(&context, l, "own");
  EXPECT_STREQ(BMK_EntryTarget(l, true), "own");
  // An empty target removes the entry's own one: the answer is null again, not an empty string.
  BMK_SetTarget(&context, l, "");
  EXPECT_EQ(BMK_EntryTarget(l, false), nullptr);
}

TEST_F(TreeAnswers, MailingTheSelectionJoinsEachAddressOnce) {
  Open(VC_AddressBook);
  BMK_Node* ann = Mail("Ann", "ann@h");
  BMK_Node* bob = Mail("Bob", "bob@h");
  BMK_Node* list = BMK_NewFolder("List");
  BMK_InsertSorted(&context, root, list);
  // The list holds aliases, so Ann is reached twice below, once by her own selection and once
  // through the list, and must be mailed once.
  BMK_InsertSorted(&context, list, BMK_NewAlias(ann));
  BMK_InsertSorted(&context, list, BMK_NewAlias(bob));
  BMK_MarkSelected(&context, ann, false, false, true);
  // The true in fourth place keeps Ann selected beside the list; the later call passes false
  // there, and then the list alone is mailed.
  BMK_MarkSelected(&context, list, false, true, true);
  ASSERT_TRUE(BMK_CommandEnabled(&context, BMK_CmdOpenSelected));
  BMK_Command(&context, BMK_CmdOpenSelected);
  ASSERT_EQ(hist_test::D().loaded.size(), 1u);
  // Unescaped, this is "Ann <ann@h>, Bob <bob@h>"; the "@" is left as it is.
  EXPECT_EQ(hist_test::D().loaded[0], "mailto:?to=Ann%20%3Cann@h%3E%2C%20Bob%20%3Cbob@h%3E");
  // A list with a nickname goes by it.
  ASSERT_EQ(BMK_SetNickname(&context, list, "team"), 1);
  BMK_MarkSelected(&context, list, false, false, true);
  BMK_Command(&context, BMK_CmdOpenSelected);
  EXPECT_EQ(hist_test::D().loaded.back(), "mailto:?to=List%20%3Cteam%3E");
}

TEST_F(TreeAnswers, NicknamesExpandInAnAddressList) {
  Open(VC_AddressBook);
  BMK_Node* ann = Mail("Ann", "ann@h", "ann");
  Mail("Bob", "bob@h", "bob");
  BMK_Node* list = BMK_NewFolder("List");
  BMK_InsertSorted(&context, root, list);
  ASSERT_EQ(BMK_SetNickname(&context, list, "team"), 1);
  BMK_InsertSorted(&context, list, BMK_NewAlias(ann));
  struct Case {
    const char* list;
    bool folders;
    const char* expanded;  // null: nothing matched
  };
  // Nicknames match in either case ("ANN"), and an unknown part such as "x@y" is passed through.
  // "team" stays one address for the list, or with folders set becomes its members, here Ann
  // alone. When no part matches the result is null, not a copy of the input.
  const Case cases[] = {
      {"ANN, x@y", false, "Ann <ann@h>, x@y"},
      {"team", false, "List <team>"},
      {"team, bob", true, "Ann <ann@h>, Bob <bob@h>"},
      {"x@y, nobody", false, nullptr},
  };
  for (const Case& c : cases) {
    char* out = BMK_ExpandAddressList(&context, c.list, c.folders);
    if (c.expanded) {
      EXPECT_STREQ(out, c.expanded) << c.list;
    } else {
      EXPECT_EQ(out, nullptr) << c.list;
    }
    // The expanded text belongs to the caller; freeing the null of the last case does nothing.
    std::free(out);
  }
}

TEST_F(TreeAnswers, AMailtoAddressSelectsItsEntryOrAddsOne) {
  Open(VC_AddressBook);
  BMK_Node* ann = Mail("Ann", "ann@h");
  // The address is found by the "to" field alone; the subject after it plays no part.
  BMK_AddFromMailto(&context, "mailto:?to=Ann%20%3Cann@h%3E&subject=x");
  EXPECT_TRUE(BMK_IsSelected(ann));
  // The count includes the root: root and Ann make 2, so nothing was added.
  EXPECT_EQ(BMK_EntryCount(&context), 2);
  BMK_AddFromMailto(&context, "mailto:?to=Carl%20%3Ccarl@h%3E");
  ASSERT_EQ(BMK_EntryCount(&context), 3);
  BMK_Node* carl = root->lastChild;
  EXPECT_EQ(carl->name, "Carl");
  EXPECT_EQ(carl->address, "carl@h");
  EXPECT_TRUE(BMK_IsSelected(carl));
  EXPECT_TRUE(carl->flags & BMK_FlagNew);
}

TEST_F(TreeAnswers, ImportPutsTheFileFirstAndKeepsTheOwnFile) {
  cvtest::TempDir dir{"bmimport"};
  std::string own = dir / "own.html", other = dir / "other.html";
  cvtest::WriteFile(own,
                    "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<H1>Own</H1>\n<DL><p>\n"
                    "    <DT><A HREF=\"http://own/\">own</A>\n</DL><p>\n");
  cvtest::WriteFile(other,
                    "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<H1>Other</H1>\n<DL><p>\n"
                    "    <DT><A HREF=\"http://other/\">other</A>\n</DL><p>\n");
  BMK_ReadFile(&context, own.c_str(), nullptr);
  // The read replaced the tree, so the root kept by Open is taken anew.
  root = BMK_Root(&context);
  // The answer of the file prompt, set beforehand because the command asks and imports in one
  // call.
  hist_test::D().chosenPath = other;
  BMK_Command(&context, BMK_CmdImport);
  EXPECT_EQ(hist_test::D().prompts, (std::vector<std::string>{"Import bookmarks file"}));
  ASSERT_NE(root->firstChild, nullptr);
  // The imported file arrives as one folder named after its <H1>, ahead of the window's own
  // entries.
  EXPECT_EQ(root->firstChild->name, "Other");
  EXPECT_EQ(root->firstChild->firstChild->address, "http://other/");
  EXPECT_EQ(root->lastChild->address, "http://own/");
  // A later save must go to the own file and not over the one imported from.
  EXPECT_STREQ(BMK_FilePath(&context), own.c_str());
  EXPECT_TRUE(BMK_IsModified(&context));
  // The import counts as a change to save, but leaves nothing to undo.
  EXPECT_FALSE(BMK_CanUndo(&context));
}

}  // namespace
