/*
 * Runs the editor's tag, link, address and path helpers on small literal inputs and compares the
 * results exactly. The tag tests work on a PARSE_Tag whose attribute text is one heap buffer,
 * which the setters rebuild and the getters read. The link tests follow one table through adds and
 * releases, so their later slot numbers depend on each earlier call. The path test builds real
 * directories under /tmp and checks on disk what a recursive delete took away.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/edtpath.h"
#include "editor/edttag.h"

namespace {

// A tag record holding the given attribute text.
struct Tag {
  PARSE_Tag tag{};
  // The record starts zeroed and gets its text through SetTagText, so SetParam can later replace
  // that text and the destructor still frees whichever buffer is current.
  explicit Tag(const char* text, int type = P_IMAGE) {
    tag.type = static_cast<PARSE_TagType>(type);
    SetTagText(&tag, text);
  }
  ~Tag() { free(tag.text); }
  std::string Text() const { return std::string(tag.text, static_cast<size_t>(tag.textLength)); }
};

// One SetParam call: a null value removes the parameter, and found is the expected return value,
// telling whether the name was there before the call.
struct SetCase {
  const char* before;
  const char* name;
  const char* value;
  const char* after;
  bool found;
};

// A parameter that is present is replaced in place and quoted, while a new one is put unquoted
// before the closing >. The other values come out in double quotes, with inner quotes turned into
// &quot;, and a bare name such as ISMAP stays bare.
TEST(EditTags, SetParamRebuildsTheAttributeText) {
  const SetCase cases[] = {
      {"WIDTH=10 HEIGHT=20>", "WIDTH", "50%", "WIDTH=\"50%\" HEIGHT=\"20\">", true},
      {"HEIGHT=20>", "WIDTH", "50%", "HEIGHT=\"20\" WIDTH=50%>", false},
      {"WIDTH=10 ISMAP HEIGHT=20>", "width", nullptr, "ISMAP HEIGHT=\"20\">", true},
      {"ALT='say \"hi\"'>", "BORDER", "0", "ALT=\"say &quot;hi&quot;\" BORDER=0>", false},
      {">", "SRC", "a.gif", "SRC=a.gif>", false},
  };
  for (const SetCase& c : cases) {
    Tag t(c.before);
    EXPECT_EQ(SetParam(&t.tag, c.name, c.value, 2), c.found) << c.before;
    EXPECT_EQ(t.Text(), c.after) << c.before;
    // The stored length has to match the terminated string after each rebuild, since Text() reads
    // by length and other code may read up to the terminator.
    EXPECT_EQ(static_cast<size_t>(t.tag.textLength), strlen(t.tag.text));
  }
}

TEST(EditTags, ReadsTypedParameters) {
  Tag t("WIDTH=\"\" HEIGHT=\"50%\" ALIGN=\" Middle \" COLOR=red BGCOLOR=nonsense TITLE=\" a\tb \">");
  // The two numbers are separate fallbacks: a parameter present with an empty value gives 9, a
  // missing one gives 7.
  EXPECT_EQ(GetIntParam(&t.tag, "width", 7, 9, 2), 9);
  EXPECT_EQ(GetIntParam(&t.tag, "border", 7, 9, 2), 7);
  int32_t value = 0;
  bool percent = false;
  EXPECT_TRUE(GetSizeParam(&t.tag, "HEIGHT", &value, &percent, 1, false, 2));
  EXPECT_EQ(value, 50);
  EXPECT_TRUE(percent);
  // A missing size returns false but still writes the default, so value goes from 50 to 3.
  EXPECT_FALSE(GetSizeParam(&t.tag, "VSPACE", &value, &percent, 3, false, 2));
  EXPECT_EQ(value, 3);
  EXPECT_EQ(GetAlignParam(&t.tag, -1, false, 2), 6);
  EXPECT_EQ(GetAlignParam(&t.tag, -1, true, 2), -1);
  EditColor red = GetColorParam(&t.tag, "color", 2);
  EXPECT_TRUE(red.defined);
  EXPECT_EQ(red.Packed(), 0xFF0000);
  EXPECT_FALSE(GetColorParam(&t.tag, "text", 2).defined);
  // Blanks and the tab are dropped on reading, so " a\tb " comes back as "ab". The caller frees
  // the result.
  char* title = GetParam(&t.tag, "title", 2);
  EXPECT_STREQ(title, "ab");
  free(title);
  EXPECT_TRUE(HasParam(&t.tag, "Width", 2));
  EXPECT_FALSE(HasParam(&t.tag, "src", 2));

  const char* known[] = {"width", "height", "align", "color", nullptr};
  // The list ends with a null and matches without regard to case. What is left keeps its raw
  // value, tab and blanks included, unlike the GetParam result above.
  char* others = GetOtherParams(&t.tag, known, 2);
  EXPECT_STREQ(others, "BGCOLOR=\"nonsense\" TITLE=\" a\tb \"");
  free(others);
  Tag bare("ISMAP>");
  // The string must be on the heap, because the call gets the pointer's address and may put a
  // longer string in its place.
  char* text = strdup("X=\"1\"");
  AppendOtherParams(&bare.tag, known, &text, 2);
  EXPECT_STREQ(text, "X=\"1\" ISMAP");
  free(text);
}

TEST(EditTags, NamesQuotingAndFormatBits) {
  EXPECT_STREQ(TagName(90), "zqrx_open");
  EXPECT_STREQ(TagName(91), "zqdt");
  EXPECT_STREQ(TagName(101), "zqdt");
  EXPECT_STREQ(TagName(92), "block");
  EXPECT_STREQ(TagName(0), "text");
  EXPECT_STREQ(TagName(105), "HTML");
  EXPECT_STREQ(TagName(-1), "");
  EXPECT_STREQ(TagName(106), "UNKNOWN");
  EXPECT_STREQ(TagName(P_PARAGRAPH), "p");
  EXPECT_STREQ(TagName(P_IMAGE), "img");
  EXPECT_STREQ(AlignName(12), "TOP");
  EXPECT_STREQ(AlignName(-3), "ABSCENTER");
  EXPECT_STREQ(QuoteParamValue("a\"b"), "\"a&quot;b\"");
  // A value that opens with a backquote runs to the next backquote: what follows is cut off, and a
  // missing end quote is added.
  EXPECT_STREQ(QuoteParamValue("`x`"), "`x`");
  EXPECT_STREQ(QuoteParamValue("`x`y"), "`x`");
  EXPECT_STREQ(QuoteParamValue("`open"), "`open`");
  EXPECT_STREQ(EscapeQuotes("say \"x\""), "say &quot;x&quot;");
  EXPECT_EQ(FormatBitOfTag(P_STRONG), 0x1u);
  EXPECT_EQ(FormatBitOfTag(P_CITATION), 0x2u);
  EXPECT_EQ(FormatBitOfTag(P_KEYBOARD), 0x4u);
  EXPECT_EQ(FormatBitOfTag(103), 0x80000u);
  EXPECT_EQ(FormatBitOfTag(P_PARAGRAPH), 0u);
}

TEST(EditLinks, SharedRecordsCountAndReuseSlots) {
  EditLinkTable table;
  EditLinkRecord* a = FindOrAddLink(&table, "http://x/", nullptr);
  EditLinkRecord* again = FindOrAddLink(&table, "http://x/", nullptr);
  EXPECT_EQ(a, again);
  EXPECT_EQ(a->refCount, 2);
  // The extra attribute text is part of the key, so the same address with a TARGET is a record of
  // its own.
  EditLinkRecord* other = FindOrAddLink(&table, "http://x/", "TARGET=\"t\"");
  EXPECT_NE(other, a);
  // Two lookups took two references, so it takes two releases to empty slot 0. The TARGET record
  // in slot 1 is then the one left alive.
  ReleaseLink(&table, a);
  ReleaseLink(&table, a);
  EXPECT_EQ(table.LiveCount(), 1);
  EditLinkRecord* fresh = FindOrAddLink(&table, "http://y/", nullptr);
  EXPECT_EQ(fresh->slot, 0);  // took the emptied slot

  // Of several empty slots the first is taken; a released address is made
  // anew, one still held is found.
  for (int i = 0; i < 4; i++) FindOrAddLink(&table, ("http://n/" + std::to_string(i)).c_str(), nullptr);
  // Slots 2 to 5 now hold n/0 to n/3. Slot 4 is emptied before slot 2, so taking 2 next shows that
  // the lowest index wins, not the latest release.
  ReleaseLink(&table, table.slots[4]);  // http://n/2
  ReleaseLink(&table, table.slots[2]);  // http://n/0
  EXPECT_EQ(FindOrAddLink(&table, "http://n/9", nullptr)->slot, 2);
  EditLinkRecord* n2 = FindOrAddLink(&table, "http://n/2", nullptr);
  EXPECT_EQ(n2->slot, 4);
  EXPECT_EQ(n2->refCount, 1);
  EXPECT_EQ(FindOrAddLink(&table, "http://n/1", nullptr)->refCount, 2);
  EXPECT_EQ(FindOrAddLink(&table, "http://x/", "TARGET=\"t\""), other);
}

TEST(EditLinks, AddressesCompareWithoutLogins) {
  EXPECT_TRUE(SameAddress("ftp://joe:pw@host/a", "ftp://ann@host/a", nullptr, nullptr));
  EXPECT_FALSE(SameAddress(nullptr, "ftp://host/a", nullptr, nullptr));
  EXPECT_FALSE(SameAddress("", "", nullptr, nullptr));
  EXPECT_TRUE(SameAddress("b.html", "http://h/d/b.html", "http://h/d/a.html", nullptr));
  // The part before @ in a mailto address is the mailbox and not a login, so it has to count in
  // the comparison.
  EXPECT_FALSE(SameAddress("mailto:a@b", "mailto:c@b", nullptr, nullptr));
  const char* list[] = {"http://h/x", "https://u:p@h/y", nullptr};
  EXPECT_TRUE(AddressInList(list, "https://h/y"));
  EXPECT_FALSE(AddressInList(list, "https://h/z"));
}

std::string TempDir() {
  // mkdtemp writes the final name into this array, so it can't be a constant. A failure comes back
  // as an empty string, which the caller asserts on.
  char path[] = "/tmp/edtpathXXXXXX";
  return mkdtemp(path) ? path : "";
}

TEST(EditPaths, RemoveTreeKeepsWhatLinksPointAt) {
  std::string outside = TempDir(), tree = TempDir();
  ASSERT_FALSE(outside.empty());
  ASSERT_FALSE(tree.empty());
  ASSERT_EQ(close(creat((outside + "/keep").c_str(), 0600)), 0);
  ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(close(creat((tree + "/sub/file").c_str(), 0600)), 0);
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/link").c_str()), 0);
  EXPECT_EQ(RemoveTree((tree + "/").c_str()), 0);
  struct stat st;
  // lstat looks at the name itself. The file behind the link is checked next: it survives only if
  // the link was removed without being followed.
  EXPECT_NE(lstat(tree.c_str(), &st), 0);
  EXPECT_EQ(stat((outside + "/keep").c_str(), &st), 0);
  unlink((outside + "/keep").c_str());
  rmdir(outside.c_str());
  EXPECT_NE(RemoveTree("/nonexistent/edt"), 0);
  char* plain = PathWithoutSlash("/a/b/");
  EXPECT_STREQ(plain, "/a/b");
  free(plain);
}

}  // namespace
