/*
 * Checks the helpers beneath the address-book calls: building and splitting address text, making,
 * copying and releasing attribute values, clearing the earlier interface's records, and splitting
 * and joining names. Texts that the helpers hand out belong to the caller, so they go through one
 * small function that copies and frees them. The tests stand apart from each other except for the
 * preferences, which are process-wide; the name test sets them and clears them again at its end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "addrbook/containers/abcodes.h"
#include "prefs/prefapi.h"

namespace {

// Takes ownership of a malloc'd text. A null becomes "(null)", so an expected "" below also proves
// that a real, empty string was returned.
std::string Take(char* s) {
  std::string r = s ? s : "(null)";
  std::free(s);
  return r;
}

// The typed text is dropped when it begins the expansion, whatever its case: "JOH" gives way to
// "John Smith". "sm" does not begin it, so both are shown with three spaces between. The rule
// works one way, so "johnathan" stays beside "john". Null counts as empty.
TEST(AbCodes, FormatAddressTable) {
  struct Case {
    const char *typed, *expansion, *note, *want;
  } cases[] = {
      {"sm", "John Smith", "", "sm   John Smith"},
      {"JOH", "John Smith", nullptr, "John Smith"},
      {"john", "", "", "john"},
      {"", "John Smith", "js@x.org", "John Smith <js@x.org>"},
      {"", "", "js@x.org", "<js@x.org>"},
      {nullptr, nullptr, nullptr, ""},
      {"johnathan", "john", "", "johnathan   john"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Take(AB_FormatAddress(c.typed, c.expansion, c.note)), c.want) << c.typed << "|" << c.expansion;
}

// Each call hands out one address and returns what is left, or null after the last. The comma
// inside the quotes does not split, and the space after the separating comma ends up in neither
// address.
TEST(AbCodes, NextAddressHonoursQuotesAndLeadingComma) {
  const char* list = "\"Smith, John\" <js@x.org>, ann@y.org";
  char* first = nullptr;
  const char* rest = AB_NextAddress(list, &first);
  EXPECT_EQ(Take(first), "\"Smith, John\" <js@x.org>");
  ASSERT_NE(rest, nullptr);
  rest = AB_NextAddress(rest, &first);
  EXPECT_EQ(Take(first), "ann@y.org");
  EXPECT_EQ(rest, nullptr);
  // A comma at the very start does not split.
  rest = AB_NextAddress(",a,b", &first);
  EXPECT_EQ(Take(first), ",a");
  EXPECT_STREQ(rest, "b");
  // Without a place for the address nothing is consumed, and the list comes back from its start.
  EXPECT_STREQ(AB_NextAddress("x,y", nullptr), "x,y");
  EXPECT_EQ(AB_NextAddress("", &first), nullptr);
}

TEST(AbCodes, ReleaseFreesOnlyTextKinds) {
  EXPECT_EQ(AB_ReleaseEntryValues(nullptr, 3), AB_SUCCESS);
  // Allocated with calloc because the release call frees the array itself as well as the texts in
  // it.
  auto* v = static_cast<AB_EntryValue*>(std::calloc(4, sizeof(AB_EntryValue)));
  v[0].attrib = AB_attribEntryType;
  v[0].u.number = 1;
  v[1].attrib = AB_attribEntryID;
  v[1].u.number = 0x7FFFFFFF;  // a number that is no pointer: must not be freed
  ASSERT_EQ(AB_DefaultEntryValue(AB_attribFullName, &v[2]), AB_SUCCESS);
  v[3].attrib = AB_attribModTime;
  v[3].u.number = 12345;
  EXPECT_EQ(AB_FindEntryValue(AB_attribModTime, v, 4), &v[3]);
  EXPECT_EQ(AB_FindEntryValue(AB_attribEmailAddress, v, 4), nullptr);
  EXPECT_EQ(AB_ReleaseEntryValues(v, 4), AB_SUCCESS);
  static_assert(sizeof(AB_ValueWord) == sizeof(void*));
}

// The earlier interface's records: every owned text freed (the sanitizer
// build sees a miss), every field left empty, buffers left as texts.
TEST(AbCodes, LegacyRecordsClearEveryField) {
  AB_LegacyPerson p;
  std::memset(&p, 0xAB, sizeof p);
  // The fill with 0xAB makes any field that is not cleared stand out, but clearing frees the text
  // pointers, so each must first hold a real heap string.
  for (char*& t : p.texts) t = strdup("x");
  for (char*& t : p.moreTexts) t = strdup("y");
  p.lastText = strdup("z");
  AB_ClearLegacyPerson(&p);
  for (char* t : p.texts) EXPECT_EQ(t, nullptr);
  for (char* t : p.moreTexts) EXPECT_EQ(t, nullptr);
  EXPECT_EQ(p.lastText, nullptr);
  EXPECT_EQ(p.flag, 0);
  EXPECT_EQ(p.number, 0);
  EXPECT_EQ(p.numbers[0], 0);
  EXPECT_EQ(p.numbers[1], 0);

  AB_LegacyList l;
  for (char*& t : l.texts) t = strdup("list");
  l.number = 7;
  AB_ClearLegacyList(&l);
  for (char* t : l.texts) EXPECT_EQ(t, nullptr);
  EXPECT_EQ(l.number, 0);

  AB_LegacyFields f;
  // Leaves the buffers full of 'q' with no terminator, so each one reads as empty only if the
  // reset wrote to it.
  std::memset(&f, 'q', sizeof f);
  AB_ResetLegacyFields(&f);
  EXPECT_EQ(f.number, 0);
  for (const char* b : {f.first, f.second, f.third, f.fourth, f.fifth, f.last}) EXPECT_STREQ(b, "");
  static_assert(sizeof f.first == 256 && sizeof f.third == 128 && sizeof f.fourth == 64 && sizeof f.fifth == 128);

  AB_ClearLegacyPerson(nullptr);
  AB_ClearLegacyList(nullptr);
  AB_ResetLegacyFields(nullptr);
}

TEST(AbCodes, DefaultsAndCopies) {
  AB_EntryValue d{};
  ASSERT_EQ(AB_DefaultEntryValue(AB_attribEntryType, &d), AB_SUCCESS);
  EXPECT_EQ(d.u.number, 1);
  ASSERT_EQ(AB_DefaultEntryValue(AB_attribHTMLMail, &d), AB_SUCCESS);
  EXPECT_EQ(d.u.word, 0);
  EXPECT_EQ(AB_DefaultEntryValue(AB_attribFullName, nullptr), AB_FAILURE);

  AB_EntryValue cs{AB_attribWinCSID, {}};
  cs.u.shortValue = 2;
  AB_EntryValue out{};
  // A charset value is not copied as it is: it takes the charset being converted to, so 2 becomes
  // 290.
  ASSERT_EQ(AB_CopyEntryValue(2, &cs, 290, &out), AB_SUCCESS);
  EXPECT_EQ(out.u.shortValue, 290);

  AB_EntryValue text{AB_attribEmailAddress, {}};
  text.u.string = nullptr;
  // A null text copies as an empty string that the caller owns.
  ASSERT_EQ(AB_CopyEntryValue(290, &text, 290, &out), AB_SUCCESS);
  EXPECT_EQ(Take(out.u.string), "");
  text.u.string = const_cast<char*>("ann@y.org");
  ASSERT_EQ(AB_CopyEntryValue(290, &text, 290, &out), AB_SUCCESS);
  EXPECT_EQ(Take(out.u.string), "ann@y.org");
  EXPECT_EQ(AB_CopyEntryValue(0, nullptr, 0, &out), AB_FAILURE);
}

TEST(AbCodes, NamesSplitAndJoinByPreference) {
  char *copy, *family;
  // The split falls at the last space, so middle names stay with the given name. A single word is
  // all given name, and the family name is then null.
  ASSERT_EQ(AB_SplitFullName("Ann Marie Smith", &copy, &family, 290), AB_SUCCESS);
  EXPECT_EQ(Take(copy), "Ann Marie");
  EXPECT_EQ(Take(family), "Smith");
  ASSERT_EQ(AB_SplitFullName("Cher", &copy, &family, 290), AB_SUCCESS);
  EXPECT_EQ(Take(copy), "Cher");
  EXPECT_EQ(family, nullptr);

  ASSERT_EQ(PREF_Init(nullptr), 1);
  char* out;
  PREF_WriteBool("mail.addr_book.displayName.lastnamefirst", true);
  // Trailing spaces are trimmed before joining. With either part empty the comma is left out too,
  // as the next case shows.
  ASSERT_EQ(AB_GenerateDisplayName("Ann  ", "Smith ", &out), AB_SUCCESS);
  EXPECT_EQ(Take(out), "Smith, Ann");
  ASSERT_EQ(AB_MakeDisplayName("", "Smith", &out, true), AB_SUCCESS);
  EXPECT_EQ(Take(out), "Smith");
  PREF_WriteBool("mail.addr_book.displayName.lastnamefirst", false);
  ASSERT_EQ(AB_MakeDisplayName("Ann", "Smith", &out, true), AB_SUCCESS);
  EXPECT_EQ(Take(out), "Ann Smith");
  ASSERT_EQ(AB_MakeDisplayName(nullptr, nullptr, &out, false), AB_SUCCESS);
  EXPECT_EQ(Take(out), "");
  PREF_WriteBool("mail.addr_book.displayName.autoGeneration", false);
  // With generation turned off the call still succeeds and gives an empty text, which the caller
  // must free.
  ASSERT_EQ(AB_GenerateDisplayName("Ann", "Smith", &out), AB_SUCCESS);
  EXPECT_EQ(Take(out), "");
  PREF_ClearUserPref("mail.addr_book.displayName.autoGeneration");
  PREF_ClearUserPref("mail.addr_book.displayName.lastnamefirst");
}

}  // namespace
