/*
 * Checks the built-in message table by looking up ids and comparing texts. XP_HasBuiltinString
 * says whether an id has a text, and XP_GetBuiltinString returns that text or a not-found message
 * carrying the id's key. The tests sample each family, check field widths and texts continued over
 * several ids, and count entries to show that none lies outside the expected ranges.
 */
#include <gtest/gtest.h>

#include <string>

#include "runtime/xp_msg.h"

namespace {

TEST(BuiltinMessages, SamplesFromEveryFamily) {
  const struct {
    XPMessageId id;
    const char* text;
  } cases[] = {
      {4, "interrupted system call"},
      {115, "operation now in progress"},
      {14313, "%lu"},
      {14543, ""},  // an empty text, not the not-found text
      {14552, "%d%%"},
      {14001, " (unrecognized)"},
      {14004, " (not found)"},
      {15715, "Guest"},
      {-477, "The %s character is reserved on imap server. Please choose another name."},
      {-207, "Corvanis is out of memory.\n\nTry quitting some other applications or closing\nsome windows."},
      {-206, "A communications error occurred.\n (TCP Error: %s)\n\nTry connecting again."},
      {-436, "Not found."},
      {-12288,
       "Corvanis is unable to communicate securely with this site\nbecause the server does not support high-grade "
       "encryption."},
      {-12267, "The server is in another FORTEZZA domain,\nyou cannot connect to it."},
      {-8192, "An I/O error occurred during security authorization.\nPlease try your connection again"},
      {-8105, "The user pressed cancel."},
      {16002, "</font></form></div></body>%0%"},
      {17501, "View"},
      {17505, "Export"},
      {18001, "sa_view_button_label"},
      {18500, "FORTEZZA SKIPJACK encryption with an 80-bit key"},
      {14101, "Unable to invoke external viewer"},
      {14553, "%s image %dx%d pixels"},
      {14648, "subject"},  // search labels: a base id plus the code
      {14682, "age in days"},
      {14667, "contains"},
      {14684, "is less than"},
      {15700,
       "The required configuration file %s could not be found.  Please reinstall the software or contact your "
       "administrator."},
      {15711, "Please enter your password to retrieve preferences from the directory server %s."},
  };
  for (auto& c : cases) {
    EXPECT_TRUE(XP_HasBuiltinString(c.id)) << c.id;
    // Wrapped in std::string so that the contents are compared, not the pointers.
    EXPECT_EQ(std::string(XP_GetBuiltinString(c.id)), c.text) << c.id;
  }
}

TEST(BuiltinMessages, OurOwnWordingForUnquotedIds) {
  // The two return-address complaints quote the address.
  for (XPMessageId id : {-423, -424}) {
    std::string t = XP_GetBuiltinString(id);
    // The exact wording is left open; what is fixed is a place for the address and that this is
    // not the not-found text.
    EXPECT_NE(t.find("%s"), std::string::npos) << id;
    EXPECT_EQ(t.find("not found"), std::string::npos) << id;
  }
}

TEST(BuiltinMessages, NotFoundTextCarriesTheKey) {
  // The key shown is the id plus 7000, kept to 16 signed bits. So -210 gives 6790, and 30000 gives
  // 37000, which wraps to 37000 - 65536 = -28536.
  const struct {
    XPMessageId id;
    const char* text;
  } cases[] = {
      {0, "XP_GetBuiltinString: 7000 not found"},
      {200, "XP_GetBuiltinString: 7200 not found"},
      {30000, "XP_GetBuiltinString: -28536 not found"},  // the key wraps to 16 bits
      {-210, "XP_GetBuiltinString: 6790 not found"},     // a hole inside a range
  };
  for (auto& c : cases) {
    EXPECT_FALSE(XP_HasBuiltinString(c.id)) << c.id;
    EXPECT_EQ(std::string(XP_GetBuiltinString(c.id)), c.text) << c.id;
  }
  // Only the low 16 bits count.
  EXPECT_STREQ(XP_GetBuiltinString(65536 + 14313), "%lu");
}

}  // namespace

namespace {

// Both ends are included. Ids without a text are skipped, so a range may have holes: 4 to 115
// spans 112 ids but holds 23 texts.
int CountTexts(XPMessageId low, XPMessageId high) {
  int n = 0;
  for (XPMessageId id = low; id <= high; ++id) n += XP_HasBuiltinString(id) ? 1 : 0;
  return n;
}

// The internal token takes its descriptive texts only at its fields' widths.
TEST(BuiltinMessages, TokenTextsFillTheirFields) {
  const struct {
    XPMessageId id;
    size_t width;
  } cases[] = {{16937, 32}, {16938, 32}, {16939, 32}, {16940, 32}, {16946, 64}, {16947, 64}, {16953, 64}, {16954, 64}};
  for (auto& c : cases) {
    EXPECT_TRUE(XP_HasBuiltinString(c.id)) << c.id;
    // The size must match exactly; a text one character short would fail as well as one too long.
    EXPECT_EQ(std::string(XP_GetBuiltinString(c.id)).size(), c.width) << c.id;
  }
}

// Templates continue into the next id while a text holds "%-cont-%"; the
// dialogs' style block is three of them.
TEST(BuiltinMessages, StyleBlockJoinsAcrossItsTemplates) {
  std::string joined;
  XPMessageId id = 17214;
  for (;; id++) {
    joined += XP_GetBuiltinString(id);
    // The search starts where the text just added begins, so a mark from an earlier template does
    // not keep the loop going.
    if (joined.find("%-cont-%", joined.size() - std::string(XP_GetBuiltinString(id)).size()) == std::string::npos)
      break;
  }
  // 17214 and 17215 carry the mark and 17216 does not, so the loop stops there.
  EXPECT_EQ(id, 17216);
  // The mark is 8 characters long. All are erased before the joined text is compared.
  for (size_t at; (at = joined.find("%-cont-%")) != std::string::npos;) joined.erase(at, 8);
  EXPECT_EQ(joined.rfind("<STYLE TYPE=\"text/css\"> DIV { FONT-FAMILY:", 0), 0u);
  EXPECT_NE(joined.find("10pt;} TD { FONT-FAMILY: \"PrimaSans BT\""), std::string::npos);
  EXPECT_NE(joined.find("10pt;} BODY {"), std::string::npos);
  EXPECT_EQ(joined.substr(joined.size() - 8), "</STYLE>");
}

// The families whose every text is known are complete; nothing lies outside
// the nine ranges.
TEST(BuiltinMessages, FamilyCountsAndRanges) {
  EXPECT_EQ(CountTexts(-477, -204), 150);
  EXPECT_EQ(CountTexts(-12288, -12267), 19);
  EXPECT_EQ(CountTexts(-8192, -8079), 105);
  EXPECT_EQ(CountTexts(4, 115), 23);
  const XPMessageId ranges[][2] = {{-12288, -12267}, {-8192, -8079}, {-477, -204},   {4, 115},      {14001, 15715},
                                   {16000, 17216},   {17500, 17689}, {18000, 18189}, {18500, 18597}};
  int inside = 0;
  for (auto& r : ranges) inside += CountTexts(r[0], r[1]);
  // These bounds run over each 16-bit key once, as id plus 7000 goes from -32768 to 32767. The
  // nine ranges do not overlap, so equal totals mean that no text lies outside them.
  EXPECT_EQ(CountTexts(-7000 - 32768, 32767 - 7000), inside);
}

}  // namespace
