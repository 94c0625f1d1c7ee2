/*
 * Checks how the image type is told from the first bytes of the data and how names map to hash
 * values and built-in icon numbers. The functions are called directly, without a display group,
 * stream or cache. A type guess goes in with the bytes and comes back when no rule overrides it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "image/imglib.h"

namespace {

struct SniffCase {
  const char* bytes;
  int32_t length;
  int32_t guess;
  int32_t type;
};

TEST(Sniff, FirstRuleThatAppliesWins) {
  static const char kPng[] = "\x89PNG\r\n\x1a\n";
  static const char kPage[] = "<HTML><HEAD><TITLE>404 Not Found</TITLE></HEAD><BODY>gone</BODY></HTML>";
  // "Not Found" starts at offset 35 here (19 for the tags, 12 for "Error page: ", 4 for "404 "),
  // but at 23 in kPage, so only kPage counts as an error page.
  static const char kLatePage[] = "<HTML><HEAD><TITLE>Error page: 404 Not Found</TITLE></HEAD></HTML>";
  const SniffCase cases[] = {
      {"GIF8", 4, 0, 1},  // four bytes are enough
      {"GIF", 3, 5, 5},   // three keep the guess
      {"\xFF\xD8\xFF", 3, 0, 3},
      {"\xFF\xD8", 2, 1, 1},
      {kPng, 8, 0, 5},
      {"#define x_width 8\n", 18, 0, 2},
      {"#define x_width 8\n", 18, 2, 2},
      {"#define x_width 8\n", 18, 5, 5},  // not under a PNG guess
      {kPage, static_cast<int32_t>(strlen(kPage)), 1, 256},
      {"Not Found", 9, 1, 1},                                      // short texts keep the guess
      {kLatePage, static_cast<int32_t>(strlen(kLatePage)), 1, 1},  // "Not Fou" beyond offset 27
  };
  for (const SniffCase& c : cases)
    EXPECT_EQ(IMG_SniffImageType(c.guess, reinterpret_cast<const uint8_t*>(c.bytes), c.length), c.type) << c.bytes;
  EXPECT_EQ(IMG_SniffBuffer(reinterpret_cast<const uint8_t*>("GIF89a"), 6), 1);
}

TEST(Sniff, InternalIconsAndHash) {
  EXPECT_EQ(IMG_HashName(""), 1u);
  // One step from the empty name's value 1, in wrapping 32-bit arithmetic: the constants differ by
  // 22, and 22 + 97 gives 119.
  EXPECT_EQ(IMG_HashName("a"), 1u * 0x63C63CD9u + 'a' - 0x63C63CC3u);
  EXPECT_EQ(IMG_InternalIconNumber("internal-icon-notfound"), 18);
  EXPECT_EQ(IMG_InternalIconNumber("internal-gopher-unknown"), 73);
  EXPECT_EQ(IMG_InternalIconNumber("/zq-icons/binary.gif"), 67);
  EXPECT_EQ(IMG_InternalIconNumber("internal-news-followup-and-reply"), 54);
  EXPECT_EQ(IMG_InternalIconNumber("internal-icon-show-short-mail-recipients"), 131);
  // An unknown name yields 0, which therefore means no icon.
  EXPECT_EQ(IMG_InternalIconNumber("internal-nothing"), 0);
}

}  // namespace
