// The bookmarks file: a written tree reads back whole (dates, folding, the
// menu and new-bookmarks folders, aliases, escaped names and addresses),
// descriptions settle after one round, lines longer than the read buffer,
// alias lines in either order, and an address book ignores separators.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "history/bmint.h"
#include "runtime/viewcontext.h"

namespace {

class BookmarksFile : public ::testing::Test {
 protected:
  void Open(uint32_t type) {
    context.type = type;
    ASSERT_EQ(BMK_InitWindow(&context), 0);
  }
  void TearDown() override { BMK_CloseWindow(&context); }
  BMK_Node* Add(BMK_Node* folder, int16_t kind, const char* name, const char* address = "") {
    BMK_Node* e = BMK_NewEntry(kind);
    e->name = name;
    e->address = address;
    BMK_AppendChild(&context, folder, e);
    return e;
  }
  std::string ReadBack(const std::string& text) {
    std::string path = dir / "in.html";
    cvtest::WriteFile(path, text);
    BMK_ReadFile(&context, path.c_str(), nullptr);
    return path;
  }

  cvtest::TempDir dir{"bmfile"};
  ViewContext context{};
};

TEST_F(BookmarksFile, AWrittenTreeReadsBackWhole) {
  Open(VC_Bookmarks);
  BMK_Node* root = BMK_Root(&context);
  BMK_Node* menu = Add(root, BMK_Folder, "Menu");
  menu->flags |= BMK_FlagFolded;
  menu->addDate = 100;
  menu->description = "first\nsecond";
  BMK_Node* link = Add(menu, BMK_Link, "a <b> & c", "http://h/say \"hi\"");
  link->addDate = 200;
  link->lastVisit = 300;
  link->lastModified = 400;
  Add(menu, BMK_Separator, "");
  BMK_Node* shared = Add(root, BMK_Link, "Shared", "http://h/shared");
  shared->description = "told once";
  shared->flags |= BMK_FlagHasAliases;
  BMK_Node* alias = BMK_NewEntry(BMK_Alias);
  alias->aliasOf = shared;
  BMK_AppendChild(&context, menu, alias);
  BMK_Node* fresh = Add(root, BMK_Folder, "New ones");
  BMK_WindowData* w = BMK_WindowDataOf(&context);
  w->menuFolder = menu;
  w->newFolder = fresh;

  std::string first = dir / "first.html", second = dir / "second.html", third = dir / "third.html";
  ASSERT_EQ(BMK_WriteFile(&context, first.c_str()), 1);
  std::string text = cvtest::ReadFile(first);
  EXPECT_EQ(text.rfind("<!DOCTYPE CORVANIS-Bookmark-file-1>\n<!-- This is an automatically generated file.\n", 0), 0u);
  EXPECT_NE(text.find("    <DT><A HREF=\"http://h/say %22hi%22\" ADD_DATE=\"200\" LAST_VISIT=\"300\" "
                      "LAST_MODIFIED=\"400\">a &lt;b&gt; &amp; c</A>\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("<DD>first<BR>\nsecond\n"), std::string::npos);

  BMK_ReadFile(&context, first.c_str(), nullptr);
  root = BMK_Root(&context);
  menu = root->firstChild;
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->name, "Menu");
  EXPECT_TRUE(BMK_FolderIsCollapsed(menu));
  EXPECT_EQ(menu->addDate, 100);
  EXPECT_EQ(menu->description, "first\nsecond\n");  // one final line break
  link = menu->firstChild;
  EXPECT_EQ(link->name, "a <b> & c");
  EXPECT_EQ(link->address, "http://h/say \"hi\"");
  EXPECT_EQ(link->lastModified, 400);
  EXPECT_EQ(link->next->kind, BMK_Separator);
  BMK_Node* readAlias = link->next->next;
  ASSERT_EQ(readAlias->kind, BMK_Alias);
  EXPECT_EQ(BMK_AliasedEntry(readAlias), menu->next);
  EXPECT_STREQ(BMK_EntryTitle(readAlias), "Shared");
  EXPECT_EQ(menu->next->description, "told once\n");  // the alias's copy is not added
  w = BMK_WindowDataOf(&context);
  EXPECT_EQ(w->menuFolder, menu);
  EXPECT_EQ(w->newFolder, menu->next->next);
  EXPECT_FALSE(BMK_IsModified(&context));

  ASSERT_EQ(BMK_WriteFile(&context, second.c_str()), 1);
  BMK_ReadFile(&context, second.c_str(), nullptr);
  ASSERT_EQ(BMK_WriteFile(&context, third.c_str()), 1);
  EXPECT_EQ(cvtest::ReadFile(third), cvtest::ReadFile(second));  // stable from now on
}

// The writer puts descriptions and long values on lines of any length; read
// in 2047-byte pieces, each piece became a line of its own and the tree
// changed at every save.
TEST_F(BookmarksFile, LinesLongerThanTheReadBufferReadBackAsWritten) {
  struct Case {
    const char* what;
    std::string name, description;
  } cases[] = {
      {"a line break cut after its \"<\"", "n", "X\n<" + std::string(2040, 'b') + "\n"},
      {"an \"&lt;\" cut after its \"&\"", "n", std::string(2042, 'b') + "<c\n"},
      {"a name past the buffer", std::string(600, '&'), ""},
  };
  Open(VC_Bookmarks);
  for (const Case& c : cases) {
    BMK_Node* link = Add(BMK_Root(&context), BMK_Link, c.name.c_str(), "http://h/");
    link->description = c.description;
    std::string first = dir / "first.html", second = dir / "second.html";
    ASSERT_EQ(BMK_WriteFile(&context, first.c_str()), 1);
    BMK_ReadFile(&context, first.c_str(), nullptr);
    ASSERT_EQ(BMK_EntryCount(&context), 2) << c.what;
    link = BMK_Root(&context)->firstChild;
    EXPECT_EQ(link->name, c.name) << c.what;
    EXPECT_EQ(link->description, c.description) << c.what;
    ASSERT_EQ(BMK_WriteFile(&context, second.c_str()), 1);
    EXPECT_EQ(cvtest::ReadFile(second), cvtest::ReadFile(first)) << c.what;
    ReadBack("");  // an empty tree for the next case
  }
}

// A description as the properties dialog gives it (no final line break)
// whose last line ends in ">": the reader took those last four characters
// for a "<BR>" and dropped them.
TEST_F(BookmarksFile, ADescriptionEndingInAnAngleBracketReadsBackWhole) {
  const char* cases[] = {"Mail: <ann@h.example>", "->", "a\nb => c>", "x>"};
  Open(VC_Bookmarks);
  for (const char* description : cases) {
    BMK_Node* folder = Add(BMK_Root(&context), BMK_Folder, "F");
    folder->description = description;
    Add(folder, BMK_Link, "L", "http://h/")->description = description;
    std::string path = dir / "described.html";
    ASSERT_EQ(BMK_WriteFile(&context, path.c_str()), 1);
    BMK_ReadFile(&context, path.c_str(), nullptr);
    folder = BMK_Root(&context)->firstChild;
    ASSERT_TRUE(folder && folder->firstChild) << description;
    EXPECT_EQ(folder->description, std::string(description) + "\n");
    EXPECT_EQ(folder->firstChild->description, std::string(description) + "\n");
    ReadBack("");
  }
}

TEST_F(BookmarksFile, AliasLinesInEitherOrderGiveTheSameTree) {
  Open(VC_Bookmarks);
  const char* head = "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<H1>Mine</H1>\n<DL><p>\n";
  const char* target = "<DT><A HREF=\"http://h/x\" ALIASID=\"0\" ADD_DATE=\"5\">X</A>\n";
  const char* folder =
      "<DT><H3 ADD_DATE=\"1\">F</H3>\n<DL><p>\n<DT><A HREF=\"http://h/x\" ALIASOF=\"0\">X</A>\n</DL><p>\n";
  for (bool aliasFirst : {false, true}) {
    ReadBack(std::string(head) + (aliasFirst ? std::string(folder) + target : std::string(target) + folder) +
             "</DL><p>\n");
    BMK_Node* root = BMK_Root(&context);
    EXPECT_EQ(root->name, "Mine");
    BMK_Node* x = aliasFirst ? root->firstChild->next : root->firstChild;
    BMK_Node* f = aliasFirst ? root->firstChild : root->firstChild->next;
    ASSERT_NE(x, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(x->kind, BMK_Link) << aliasFirst;
    EXPECT_EQ(x->addDate, 5);
    EXPECT_TRUE(x->flags & BMK_FlagHasAliases);
    ASSERT_NE(f->firstChild, nullptr);
    EXPECT_EQ(BMK_AliasedEntry(f->firstChild), x) << aliasFirst;
    EXPECT_EQ(BMK_EntryCount(&context), 4);
  }
}

// Attribute names inside another attribute's value (a window name, a
// nickname) are not attributes: read as such, an entry became an alias of
// an entry that never came, and each round of writing and reading added one
// more entry.
TEST_F(BookmarksFile, ValuesThatLookLikeAttributesReadBackTheSame) {
  for (uint32_t type : {uint32_t(VC_Bookmarks), uint32_t(VC_AddressBook)}) {
    Open(type);
    ReadBack(
        "<!DOCTYPE x>\n<H1>Mine</H1>\n<DL><p>\n"
        "<DT><A HREF=\"mailto:a@h\" TARGET=\"ALIASOF=\" NICKNAME=\"ALIASID=\" ADD_DATE=\"7\">A</A>\n"
        "<DT><H3 TARGET=\"FOLDED ALIASID=\" ADD_DATE=\"8\">F</H3>\n<DL><p>\n"
        "<DT><A HREF=\"mailto:b@h\" TARGET=\" ALIASOF=\">B</A>\n</DL><p>\n</DL><p>\n");
    int32_t count = BMK_EntryCount(&context);
    EXPECT_EQ(count, 4) << type;
    BMK_Node* f = nullptr;
    for (BMK_Node* c = BMK_Root(&context)->firstChild; c; c = c->next)
      if (c->kind == BMK_Folder) f = c;
    ASSERT_NE(f, nullptr) << type;
    EXPECT_FALSE(f->flags & BMK_FlagFolded) << type;
    std::string one = dir / "one.html", two = dir / "two.html";
    ASSERT_EQ(BMK_WriteFile(&context, one.c_str()), 1);
    for (int round = 0; round < 3; ++round) {
      BMK_ReadFile(&context, one.c_str(), nullptr);
      EXPECT_EQ(BMK_EntryCount(&context), count) << type << " round " << round;
      ASSERT_EQ(BMK_WriteFile(&context, two.c_str()), 1);
      EXPECT_EQ(cvtest::ReadFile(two), cvtest::ReadFile(one)) << type << " round " << round;
    }
    BMK_CloseWindow(&context);
    context = ViewContext{};
  }
  Open(VC_Bookmarks);  // for TearDown
}

// Folders nested far deeper than anyone files them: the reader keeps the
// first levels and puts what is deeper beside the last one; every entry is
// still there, and the file is written (no frame per level) and read back.
TEST_F(BookmarksFile, DeeplyNestedFoldersAreHeldAtALimit) {
  Open(VC_Bookmarks);
  std::string text = "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<H1>r</H1>\n<DL><p>\n";
  const int kLevels = 5000;
  for (int i = 0; i < kLevels; ++i) text += "<DT><H3>f</H3>\n<DL><p>\n";
  text += "<DT><A HREF=\"http://h/deep\">deep</A>\n";
  for (int i = 0; i < kLevels; ++i) text += "</DL><p>\n";
  text += "<DT><A HREF=\"http://h/after\">after</A>\n</DL><p>\n";
  ReadBack(text);
  EXPECT_EQ(BMK_EntryCount(&context), kLevels + 3);
  int32_t depth = 0;
  BMK_Node* deep = nullptr;
  for (BMK_Node* e = BMK_Root(&context); e; e = BMK_Following(e, false)) {
    depth = std::max(depth, BMK_EntryDepth(e));
    if (e->name == "deep") deep = e;
  }
  EXPECT_LE(depth, 257);
  ASSERT_NE(deep, nullptr);
  ASSERT_NE(BMK_Root(&context)->lastChild, nullptr);
  EXPECT_EQ(BMK_Root(&context)->lastChild->name, "after");  // the end lines still close the levels
  std::string one = dir / "one.html", two = dir / "two.html";
  ASSERT_EQ(BMK_WriteFile(&context, one.c_str()), 1);
  BMK_ReadFile(&context, one.c_str(), nullptr);
  EXPECT_EQ(BMK_EntryCount(&context), kLevels + 3);
  ASSERT_EQ(BMK_WriteFile(&context, two.c_str()), 1);
  EXPECT_EQ(cvtest::ReadFile(two), cvtest::ReadFile(one));
}

// An address book of many entries with one name: each is placed at the end
// of its folder without walking it (the walk made reading quadratic).
TEST_F(BookmarksFile, AnAddressBookOfEqualNamesReadsInLinearTime) {
  Open(VC_AddressBook);
  std::string text = "<!DOCTYPE CORVANIS-Addressbook-file-1>\n<H1>b</H1>\n<DL><p>\n";
  const int kEntries = 50000;
  for (int i = 0; i < kEntries; ++i) text += "<DT><A HREF=\"mailto:u" + std::to_string(i) + "@h\">Same Name</A>\n";
  text += "<DT><A HREF=\"mailto:a@h\">A first</A>\n</DL><p>\n";
  auto start = std::chrono::steady_clock::now();
  ReadBack(text);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 5.0);
  EXPECT_EQ(BMK_EntryCount(&context), kEntries + 2);
  BMK_Node* first = BMK_Root(&context)->firstChild;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "A first");
  EXPECT_EQ(first->next->address, "u0@h");  // equal names keep the file's order
  EXPECT_EQ(BMK_Root(&context)->lastChild->address, "u" + std::to_string(kEntries - 1) + "@h");
}

TEST_F(BookmarksFile, AnAddressBookIgnoresSeparatorsAndKeepsNames) {
  Open(VC_AddressBook);
  ReadBack(
      "<!DOCTYPE CORVANIS-Addressbook-file-1>\n<H1>Book</H1>\n<DL><p>\n<HR>\n"
      "<DT><A HREF=\"mailto:z@h\" NICKNAME=\"zed\">Zed &amp; Co</A>\n<HR>\n"
      "<DT><A HREF=\"MAILTO:a@h\">&lt;Ann&gt;</A>\n</DL><p>\n");
  BMK_Node* root = BMK_Root(&context);
  EXPECT_EQ(BMK_EntryCount(&context), 3);
  BMK_Node* first = root->firstChild;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->name, "<Ann>");  // kept in name order
  EXPECT_EQ(first->address, "a@h");
  EXPECT_EQ(first->next->name, "Zed & Co");
  EXPECT_EQ(first->next->nickname, "zed");
  std::string out = dir / "book.html";
  ASSERT_EQ(BMK_WriteFile(&context, out.c_str()), 1);
  EXPECT_NE(cvtest::ReadFile(out).find("<DT><A HREF=\"mailto:z@h\" NICKNAME=\"zed\">Zed &amp; Co</A>\n"),
            std::string::npos);
  EXPECT_EQ(BMK_WriteFile(&context, (dir / "no/such/dir/x.html").c_str()), -1);
}

TEST_F(BookmarksFile, AFileChangedOutsideIsReloadedWhenNothingIsUnsaved) {
  Open(VC_Bookmarks);
  const char* head = "<!DOCTYPE CORVANIS-Bookmark-file-1>\n<H1>Mine</H1>\n<DL><p>\n";
  std::string path = ReadBack(std::string(head) + "<DT><A HREF=\"http://h/a\">A</A>\n</DL><p>\n");
  EXPECT_EQ(BMK_WriteFile(&context, nullptr), 0);  // nothing to do
  cvtest::WriteFile(path, std::string(head) + "<DT><A HREF=\"http://h/b\">Changed outside</A>\n</DL><p>\n");
  EXPECT_EQ(BMK_WriteFile(&context, nullptr), 0);
  ASSERT_NE(BMK_Root(&context)->firstChild, nullptr);
  EXPECT_EQ(BMK_Root(&context)->firstChild->name, "Changed outside");

  Add(BMK_Root(&context), BMK_Link, "Added", "http://h/c");
  BMK_WindowDataOf(&context)->modified = true;
  EXPECT_EQ(BMK_WriteFile(&context, nullptr), 1);
  EXPECT_FALSE(BMK_IsModified(&context));
  EXPECT_NE(cvtest::ReadFile(path).find(">Added</A>"), std::string::npos);
}

}  // namespace
