// Keyword, parameter, status and pattern tables: samples of their contents
// and the matching rules.
#include <gtest/gtest.h>

#include <set>

#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixtables.h"

namespace {

using icu::UnicodeString;

TEST(KeywordTableTest, EntriesAtomsAndOrder) {
  const CalvixKeywordTable& k = CalvixKeywordTable::instance();
  EXPECT_EQ(&CalvixKeywordTable::instance(), &k);
  int atoms = 0;
  // hasAtom counts as 0 or 1, so the sum is the number of entries that can be matched by hash; the
  // rest are plain texts.
  for (int i = 0; i < CalvixKeywordTable::kEntryCount; ++i) atoms += k.entry(i).hasAtom();
  EXPECT_EQ(atoms, 202);
  EXPECT_EQ(k.entry(0).text, UnicodeString(u"VCALENDAR"));
  // Compares addresses, not texts: entry(i) and the named member must be the same object, so
  // moving a member in the table shifts these indexes.
  EXPECT_EQ(&k.entry(1), &k.VEVENT);  // component type names follow in code order
  EXPECT_EQ(&k.entry(7), &k.TZPART);
  EXPECT_EQ(k.entry(213).text, UnicodeString(u"Content-Transfer-Encoding"));
  EXPECT_EQ(k.CRLF.text, UnicodeString(u"\r\n"));
  EXPECT_EQ(k.TAB_LF_CR.text, UnicodeString(u"\t\n\r"));
  EXPECT_EQ(k.ALTREP_QUOTE.text, UnicodeString(u";ALTREP=\""));
  EXPECT_EQ(k.ENC_8bit.text, UnicodeString(u"8bit"));
  EXPECT_EQ(k.VEVENT.atom, UnicodeString(u"VEVENT").hashCode());
}

TEST(KeywordTableTest, MatchingByAtomThenText) {
  const CalvixKeywordTable& k = CalvixKeywordTable::instance();
  EXPECT_TRUE(k.VEVENT.matches(UnicodeString(u"VEVENT")));
  EXPECT_FALSE(k.VEVENT.matches(UnicodeString(u"vevent")));  // exact unless the caller upper-cases
  UnicodeString lower(u"vevent");
  // toUpper changes the string in place and returns it, which is why a named variable is used
  // instead of a temporary.
  EXPECT_TRUE(k.VEVENT.matches(lower.toUpper()));
  // The two keywords share a suffix in their names but differ in text and atom, so one cannot be
  // used to match the other's value.
  EXPECT_FALSE(k.PARTSTAT_NEEDS_ACTION.matches(UnicodeString(u"NEEDS-ACTION")));
  EXPECT_NE(k.PARTSTAT_NEEDS_ACTION.atom, k.NEEDS_ACTION.atom);
  EXPECT_FALSE(k.TimeBasedEvent.matches(UnicodeString(u"TimeBasedEvent")));  // no atom
  // The empty name hashes to 1, which no keyword has.
  for (int i = 0; i < CalvixKeywordTable::kEntryCount; ++i) EXPECT_FALSE(k.entry(i).matches(UnicodeString()));
  // An equal hash with a different text does not match.
  EXPECT_FALSE(k.VEVENT.matches(UnicodeString(u"VTODO"), k.VEVENT.atom));
}

TEST(KeywordTableTest, TextsAreDistinct) {
  const CalvixKeywordTable& k = CalvixKeywordTable::instance();
  std::set<std::u16string> seen;
  for (int i = 0; i < CalvixKeywordTable::kEntryCount; ++i) {
    const UnicodeString& t = k.entry(i).text;
    // insert reports false for a text already in the set; the index in the message then points at
    // the second of the two entries.
    EXPECT_TRUE(seen.insert(std::u16string(t.getBuffer(), t.length())).second) << i;
  }
}

TEST(ParameterListsTest, ListsHoldTheirKeywordsAtoms) {
  const CalvixParameterLists& p = CalvixParameterLists::instance();
  const CalvixKeywordTable& k = CalvixKeywordTable::instance();
  EXPECT_EQ(p.AttachParameters.count, 3);
  EXPECT_TRUE(p.AttachParameters.holds(k.FMTTYPE.atom));
  // TZID is a real keyword with its own atom, so this checks that a list does not accept keywords
  // outside it.
  EXPECT_FALSE(p.AttachParameters.holds(k.TZID.atom));
  EXPECT_EQ(p.RDateValueTypes.count, 3);
  EXPECT_TRUE(p.RDateValueTypes.holds(UnicodeString(u"PERIOD").hashCode()));
  EXPECT_TRUE(p.EncodingValues.holds(UnicodeString(u"base64").hashCode()));
  EXPECT_FALSE(p.EncodingValues.holds(UnicodeString(u"BASE64").hashCode()));  // values keep their case
  EXPECT_EQ(p.SentByParameter.count, 1);
  // Slots past count are filled with -1. holds reads only the first count slots, so that filler is
  // not compared.
  EXPECT_EQ(p.SentByParameter.atoms[1], -1);
}

TEST(StatusTableTest, CodesAndText) {
  const CalvixStatusTable& s = CalvixStatusTable::instance();
  EXPECT_EQ(s.codes[0], 10000);
  // Both ends of the range are included: 10160 - 10000 + 1 = 161 codes, the last one at index 160.
  EXPECT_EQ(s.codes[CalvixStatusTable::kCodeCount - 1], 10160);
  // A code's index is its distance from the first code, here 10159 - 10000 = 159. Adding a code in
  // the middle of the table would break that.
  EXPECT_EQ(s.codes[IgnoredXParameter - kCalvixFirstErrorCode], IgnoredXParameter);
  EXPECT_EQ(s.invalidPropertyIgnored, UnicodeString(u"2.02;Success, invalid property ignored."));
}

TEST(PatternTableTest, SamplesAndReplaceableDisplays) {
  const CalvixPatternTable& p = CalvixPatternTable::instance();
  EXPECT_EQ(p.dateTimeUTC, UnicodeString(u"yyyyMMdd'T'HHmmss'Z'"));
  EXPECT_EQ(p.freebusyDisplay, UnicodeString(u"\tTYPE= ^T ^P\r\n"));
  EXPECT_TRUE(p.vfreebusyDisplay.startsWith(UnicodeString(u"%[(EEE")));
  // COMPLETED (G), PERCENT-COMPLETE (P), DTSTAMP (C) in that order.
  EXPECT_NE(p.vtodoRequestNoRid.indexOf(UnicodeString(u"%G%P%C")), -1);
  // The NoRid pattern must lack the %R field, so a field added to both variants by mistake shows
  // up here.
  EXPECT_EQ(p.vtodoRequestNoRid.indexOf(UnicodeString(u"%R")), -1);
  // This has to be a copy: p refers to the shared table, so its veventDisplay changes with the
  // call below.
  UnicodeString original = p.veventDisplay;
  CalvixPatternTable::setVEventDisplay(UnicodeString(u"%U"));
  EXPECT_EQ(CalvixPatternTable::instance().veventDisplay, UnicodeString(u"%U"));
  // The table lives as long as the process, so the old pattern is put back for tests that run
  // later.
  CalvixPatternTable::setVEventDisplay(original);
}

}  // namespace
