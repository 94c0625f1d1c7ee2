// The calendar's byte conversions through the locale glue.
#include <gtest/gtest.h>

#include <string>

#include "calendar/services/locale/nlsglue.h"
#include "calendar/services/util/calvixbytes.h"

namespace {

using icu::UnicodeString;

TEST(CalvixBytesTest, ThroughTheGlueBothWays) {
  // The directory named here is not expected to exist, so the conversions below have to work
  // without any data files from it.
  NlsInitialize(nullptr, "/nonexistent-nls");
  UnicodeString text(u"caf\u00e9 \U0001F600");
  std::string bytes;
  EXPECT_TRUE(CalvixToBytes(text, "UTF-8", bytes));
  EXPECT_EQ(bytes, "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(CalvixFromBytes(bytes.data(), static_cast<int32_t>(bytes.size()), "UTF-8"), text);
  EXPECT_TRUE(CalvixToBytes(UnicodeString(u"caf\u00e9"), "latin1", bytes));
  EXPECT_EQ(bytes, "caf\xE9");
  // Mac Roman has the bullet at 0xA5 where Latin-1 has the yen sign, so a fallback to one
  // character per byte would be noticed here.
  EXPECT_EQ(CalvixFromBytes("\xA5", 1, "x-mac-roman"), UnicodeString(u"\u2022"));
  // The string still holds "caf\xE9" from the call above; empty text has to clear it and still
  // count as a full conversion.
  EXPECT_TRUE(CalvixToBytes(UnicodeString(), "UTF-8", bytes));
  EXPECT_EQ(bytes, "");
  NlsShutdown();
}

TEST(CalvixBytesTest, WithoutAConverterEachByteIsACharacter) {
  NlsInitialize(nullptr, "/nonexistent-nls");
  std::string bytes;
  EXPECT_FALSE(CalvixToBytes(UnicodeString(u"a\u0101"), "x-no-such-charset", bytes));
  // U+0101 keeps only its low byte 0x01, and the false result is the sign that text was lost.
  EXPECT_EQ(bytes, "a\x01");
  EXPECT_EQ(CalvixFromBytes("a\xE9", 2, "x-no-such-charset"), UnicodeString(u"a\u00e9"));
  // A cut UTF-8 character is not a full conversion either.
  EXPECT_EQ(CalvixFromBytes("a\xE2\x82", 3, "UTF-8"), UnicodeString(u"a\u00e2\u0082"));
  EXPECT_NE(CalvixDefaultCharset(), nullptr);
  NlsShutdown();
}

}  // namespace
