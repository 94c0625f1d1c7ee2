// The address-book windows' texts and decisions that need no window: the
// command codes, the sort commands' columns, the status line's name list,
// cut texts, the conference helper's arguments, the card's name and the
// numbers of the directory dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xaddrbook/abtext.h"

namespace {

// Several names may share one code: both compose commands give 0, and viewProperties and
// abEditEntry both give 29, so a code does not lead back to a single name. A name without a code,
// and a null name, give -1.
TEST(ABText, CommandCodes) {
  struct Case {
    const char* name;
    int code;
  };
  const Case cases[] = {{"composeMessage", 0},
                        {"composeMessageHTML", 0},
                        {"import", 1},
                        {"saveAs", 2},
                        {"close", 4},
                        {"abNewPAB", 5},
                        {"abNewLDAPDirectory", 6},
                        {"undo", 7},
                        {"redo", 8},
                        {"abDelete", 9},
                        {"abDeleteAllEntries", 10},
                        {"sortAscending", 18},
                        {"sortDescending", 19},
                        {"addToAddressBook", 27},
                        {"abNewList", 28},
                        {"viewProperties", 29},
                        {"abEditEntry", 29},
                        {"abCall", 30},
                        {"abVCard", -1},
                        {nullptr, -1}};
  // The name may be null here, and streaming a null char pointer is not allowed, hence the text in
  // its place.
  for (const Case& c : cases) EXPECT_EQ(VOR_ABCommandCode(c.name), c.code) << (c.name ? c.name : "(null)");
}

// The number after the underscore is the column, as long as it is below the column count: with 7
// columns 6 stays 6, while 7 and 11 become 0. With 12 columns "_10" gives 10, so both digits are
// read.
TEST(ABText, SortCommandsFallBackToColumnZero) {
  struct Case {
    const char* name;
    int columns;
    int column;
  };
  const Case cases[] = {{"abSortByAttrib_3", 7, 3},   {"abSortByAttrib_6", 7, 6}, {"abSortByAttrib_11", 7, 0},
                        {"abSortByAttrib_7", 7, 0},   {"abSortByAttrib_2", 2, 0}, {"abSortByAttrib_", 7, 0},
                        {"abSortByAttrib_10", 12, 10}};
  for (const Case& c : cases) EXPECT_EQ(VOR_ABSortColumn(c.name, c.columns), c.column) << c.name;
  EXPECT_TRUE(VOR_ABIsSortCommand("abSortByAttrib_0"));
  // The bare prefix is not a sort command, although VOR_ABSortColumn answers 0 for it.
  EXPECT_FALSE(VOR_ABIsSortCommand("abSortByAttrib_"));
  EXPECT_FALSE(VOR_ABIsSortCommand("sortAscending"));
}

TEST(ABText, TheNameListStopsOnceItReachesTheLimit) {
  std::vector<std::string> names;
  // Ten names of 15 bytes and nineteen of 16, with two bytes between neighbours, make 510, still
  // under 512. A thirtieth is added, and the list ends at 528.
  for (int i = 0; i < 200; ++i) names.push_back("Person Number " + std::to_string(i));
  const std::string text = VOR_ABNameListText("Send a message to ", names);
  const std::string prefix = "Send a message to ";
  ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0);
  const size_t list = text.size() - prefix.size();
  // Checked before each name: the last one may pass the limit, by at most
  // one name and its separator.
  EXPECT_GE(list, 512u);
  EXPECT_LT(list, 512u + 2 + names.back().size());
  EXPECT_EQ(VOR_ABNameListText("Send a message to ", {"Ann", "Bob"}), "Send a message to Ann, Bob");
  EXPECT_EQ(VOR_ABNameListText("x ", {}), "x ");
}

TEST(ABText, CutsNeverSplitACharacter) {
  EXPECT_EQ(VOR_ABCutText("abcdef", 4), "abcd");
  EXPECT_EQ(VOR_ABCutText("ab", 4), "ab");
  // "é" is two bytes: a cut inside it drops the whole character.
  EXPECT_EQ(VOR_ABCutText("a\xc3\xa9z", 2), "a");
  EXPECT_EQ(VOR_ABCutText("a\xc3\xa9z", 3), "a\xc3\xa9");
  // The limit counts bytes: 4 leaves room for one three-byte character and a single byte of the
  // next, so three bytes remain.
  EXPECT_EQ(VOR_ABCutText("\xe2\x82\xac\xe2\x82\xac", 4), "\xe2\x82\xac");
  EXPECT_EQ(VOR_ABCutText(nullptr, 4), "");
}

// Percent signs inside the value are copied, not interpreted. A format without %s ignores the
// value, and a null value counts as empty text.
TEST(ABText, FormatsTakeTheValueAsText) {
  EXPECT_EQ(VOR_ABFormatText("Address Book - %s", "Me Myself", 319), "Address Book - Me Myself");
  EXPECT_EQ(VOR_ABFormatText("Card for <%s>", "%s%n%x", 1023), "Card for <%s%n%x>");
  EXPECT_EQ(VOR_ABFormatText("New Card", "x", 1023), "New Card");
  EXPECT_EQ(VOR_ABFormatText("Address Book - %s", nullptr, 319), "Address Book - ");
  // A long name is cut at the bound, before a split character.
  std::string name(400, 'a');
  // The prefix takes 15 of the 319 bytes and leaves 304 for the name. The two-byte character sits
  // at 303 and 304, so just its first byte would fit. It is dropped whole: 15 + 303 = 318.
  name[303] = '\xc3';
  name[304] = '\xa9';
  const std::string title = VOR_ABFormatText("Address Book - %s", name.c_str(), 319);
  EXPECT_EQ(title.size(), 318u);
}

// The kind matters only when there is a non-empty server: 1 adds "-server", 2 adds "-direct", and
// 3 is refused with no arguments written. Without a server even kind 3 starts with the plain
// invitation.
TEST(ABText, ConferenceArguments) {
  struct Case {
    int kind;
    const char* server;
    bool starts;
    std::vector<std::string> args;
  };
  const Case cases[] = {{0, nullptr, true, {"/p", "-invite", "e"}},
                        {0, "s", true, {"/p", "-invite", "e"}},
                        {1, "s", true, {"/p", "-invite", "e", "-server", "s"}},
                        {2, "s", true, {"/p", "-invite", "e", "-direct", "s"}},
                        {1, "", true, {"/p", "-invite", "e"}},
                        {3, "s", false, {}},
                        {3, nullptr, true, {"/p", "-invite", "e"}}};
  for (const Case& c : cases) {
    std::vector<std::string> args;
    EXPECT_EQ(VOR_ConferenceArguments("/p", "e", c.kind, c.server, &args), c.starts) << c.kind;
    EXPECT_EQ(args, c.args) << c.kind;
  }
}

// The display name wins unless the last argument is true or the name is empty. Otherwise first and
// last name are joined by a blank, which stays when the first is empty; two empty names give no
// blank.
TEST(ABText, CardNamesAndNumbers) {
  EXPECT_EQ(VOR_ABCardName("Ann", "Lee", "Annie", false), "Annie");
  EXPECT_EQ(VOR_ABCardName("Ann", "Lee", "Annie", true), "Ann Lee");
  EXPECT_EQ(VOR_ABCardName("Ann", "Lee", "", false), "Ann Lee");
  EXPECT_EQ(VOR_ABCardName("", "Lee", nullptr, true), " Lee");
  EXPECT_EQ(VOR_ABCardName("", "", "", true), "");
  EXPECT_EQ(VOR_ABCardName(nullptr, nullptr, nullptr, false), "");
  EXPECT_EQ(VOR_ABLeadingNumber("12abc", 389), 12);
  EXPECT_EQ(VOR_ABLeadingNumber("636", 389), 636);
  // Empty text counts as 0, while text that starts with no digit takes the default. Numbers too
  // large for an int end at 2147483647.
  EXPECT_EQ(VOR_ABLeadingNumber("", 389), 0);
  EXPECT_EQ(VOR_ABLeadingNumber("abc", 389), 389);
  EXPECT_EQ(VOR_ABLeadingNumber("99999999999999", 1), 2147483647);
}

}  // namespace
