/*
 * Checks the charset name table in both directions: names to numeric ids, and ids back to a
 * canonical name and a Java name. Two parameterized suites run over fixed lists, and two further
 * tests walk the whole table. Lookup by id goes by the low byte, so the table must keep those
 * bytes distinct between charsets; the walk guards that rule.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "charset/csid.h"

namespace {

struct NameCase {
  const char* name;
  int id;
};

// Case does not matter, but the whole name must match: a blank or tab at either end gives 255, the
// id for an unknown name. An empty name is unknown as well, whereas a null one gives 0.
const NameCase kNames[] = {
    {"iso-8859-1", 2},
    {"ISO-8859-1", 2},
    {"Iso-8859-1", 2},
    {"latin1", 2},
    {"LATIN1", 2},
    {"windows-1252", 2},
    {"iso8859-1", 2},
    {"Shift_JIS", 260},
    {"shift_jis", 260},
    {"x-sjis", 260},
    {"MS_KANJI", 260},
    {"Windows-31J", 260},
    {"windows-1254", 20},
    {"x-user-defined", 254},
    {"X-USER-DEFINED", 254},
    {"us-ascii", 1},
    {"csASCII", 1},
    {"ansi_x3.4-1968", 1},
    {"ks_c_5601-1987", 284},
    {"ksc5601", 1292},
    {"EUC-KR", 1292},
    {"euc-kr", 1292},
    {"utf-8", 290},
    {"UNICODE-1-1-UTF-8", 290},
    {"utf-7", 547},
    {"csUnicode11UTF7", 547},
    {"iso-2022-jp-2", 515},
    {"csISO2022JP2", 515},
    {"RESERVED", 0},
    {"x-default", 0},
    {"x-x-big5", 293},
    {"big5", 263},
    {"koi8-r", 39},
    {"csKOI8R", 39},
    {"windows-1257", 64},
    {"iso-8859-15", 66},
    {"T.61", 309},
    {"HZ-GB-2312", 566},
    {"x-imap4-modified-utf7", 564},
    {"Extended_UNIX_Code_Packed_Format_for_Japanese", 261},
    // Blanks and unknown names.
    {"", 255},
    {"unknown-charset", 255},
    {"iso-8859-1 ", 255},
    {" iso-8859-1", 255},
    {"iso-8859-1\t", 255},
    {"latin 1", 255},
    {"iso-8859-1\xc3", 255},
};

class CharsetNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(CharsetNameTest, NameGivesId) {
  EXPECT_EQ(I18N_CharsetIDFromName(GetParam().name), GetParam().id) << '"' << GetParam().name << '"';
}

INSTANTIATE_TEST_SUITE_P(Table, CharsetNameTest, ::testing::ValuesIn(kNames));

TEST(CharsetName, NullNameIsDefault) { EXPECT_EQ(I18N_CharsetIDFromName(nullptr), 0); }

struct IdCase {
  int id;
  const char* canonical;
  const char* java;
};

// Ids carrying the 0x800 bit find the same row as the plain ones: 2563 is 0xA03 and 515 is 0x203,
// both with low byte 3. An id without a row, such as 819, gives empty strings, and so does a
// charset with no Java name.
const IdCase kIds[] = {
    {2, "iso-8859-1", "8859_1"},
    {1, "us-ascii", "8859_1"},
    {515, "iso-2022-jp", "JIS"},
    {2563, "iso-2022-jp", "JIS"},
    {2308, "Shift_JIS", "SJIS"},
    {2309, "euc-jp", "EUCJIS"},
    {3340, "EUC-KR", "KSC5601"},
    {2573, "iso-2022-kr", "KSC5601"},
    {64, "windows-1257", "Cp1257"},
    {61, "ibm866", "Cp866"},
    {800, "ISO-10646-UCS-2", "Unicode"},
    {254, "x-user-defined", ""},
    {38, "x-user-defined", ""},
    {0, "RESERVED", ""},
    {255, "", ""},
    {819, "", ""},
    {564, "x-imap4-modified-utf7", ""},
    {309, "T.61-8bit", ""},
    {566, "HZ-GB-2312", ""},
    {284, "ks_c_5601-1987", "KSC5601"},
    {66, "iso-8859-15", "8859_15"},
};

class CharsetIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(CharsetIdTest, IdGivesCanonicalAndJavaNames) {
  const IdCase& c = GetParam();
  EXPECT_STREQ(I18N_CharsetEntryForID(c.id)->name, c.canonical);
  char buf[64];
  // Filling the buffer first proves that the call writes its own terminating zero.
  memset(buf, 'x', sizeof buf);
  I18N_CharsetNameInto(c.id, buf);
  EXPECT_STREQ(buf, c.canonical);
  EXPECT_STREQ(I18N_JavaCharsetNameFor(c.id), c.java);
  EXPECT_STREQ(I18N_JavaCharsetName(c.id), c.java);
  I18N_JavaCharsetNameInto(c.id, buf);
  EXPECT_STREQ(buf, c.java);
}

INSTANTIATE_TEST_SUITE_P(Table, CharsetIdTest, ::testing::ValuesIn(kIds));

TEST(CharsetTable, ShapeAndLowByteUniqueness) {
  ASSERT_EQ(I18N_CharsetNameRows, 162);
  // The terminator sits just past the counted rows, so the array holds one more entry than
  // I18N_CharsetNameRows.
  const CharsetNameEntry* term = &I18N_CharsetNameTable[I18N_CharsetNameRows];
  EXPECT_STREQ(term->name, "");
  EXPECT_EQ(term->id, 255);
  // No two distinct identifiers share a low byte, so the by-id search finds
  // the charset that the id means.
  int owner[256];
  for (int& o : owner) o = -1;
  for (int i = 0; i < I18N_CharsetNameRows; ++i) {
    const CharsetNameEntry& e = I18N_CharsetNameTable[i];
    EXPECT_EQ(e.spare1, 0);
    EXPECT_EQ(e.spare2, 0);
    // Callers pass 64-byte buffers to I18N_CharsetNameInto, so a name may have at most 63
    // characters and its zero.
    EXPECT_LT(strlen(e.name), 64u);
    int lb = e.id & 0xFF;
    // The first row with a given low byte claims the slot, and aliases with the same id pass.
    // After 515 has taken slot 3, a new charset with id 259 (0x103) would fail here.
    if (owner[lb] == -1) owner[lb] = e.id;
    EXPECT_EQ(owner[lb], e.id) << "row " << i << " " << e.name;
  }
  EXPECT_EQ(owner[819 & 0xFF], -1);  // UCS-2 little-endian has no name
}

TEST(CharsetTable, EveryNameRoundTripsThroughItsCanonicalName) {
  // name -> id -> canonical name -> the same id (aliases included).
  for (int i = 1; i < I18N_CharsetNameRows; ++i) {
    const char* name = I18N_CharsetNameTable[i].name;
    int id = I18N_CharsetIDFromName(name);
    char canonical[64];
    I18N_CharsetNameInto(id, canonical);
    if (id == 0) {
      // Names that stand for the default, such as x-default, share id 0.
      EXPECT_STREQ(canonical, "RESERVED");
      continue;
    }
    EXPECT_EQ(I18N_CharsetIDFromName(canonical), id) << name;
  }
}

}  // namespace
