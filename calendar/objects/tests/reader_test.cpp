// The text reader (physical and logical lines, quoted-printable) and the
// component base: type codes, pattern letters, the two pattern writers and
// the list helpers.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <string>
#include <utility>
#include <vector>

#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/services/util/calvixtables.h"

namespace {

using caltest::S;
using caltest::U;
using icu::UnicodeString;

// Reads a fixed number of times whatever the status says, so a test can also see what comes back
// after the end of the input.
std::vector<std::pair<std::string, int>> Lines(const std::string& text, bool full, int calls) {
  ICalStringReader reader(text.c_str(), 0);
  std::vector<std::pair<std::string, int>> out;
  for (int i = 0; i < calls; ++i) {
    // Line and status start with values no read should return. A read that left either one alone
    // would show up as "stale" or -1.
    UnicodeString line(u"stale");
    int status = -1;
    // The full form joins continuation lines and decodes quoted-printable values; the other stops
    // at each physical line end.
    if (full) reader.readFullLine(line, status);
    else reader.readLine(line, status);
    out.emplace_back(S(line), status);
  }
  return out;
}

using LineList = std::vector<std::pair<std::string, int>>;

TEST(ReaderTest, PhysicalLinesEndAtCrLfOrCrLf) {
  // Status 1 can come together with text: "d" has no terminator and is returned with 1, and only
  // the next call gives an empty line. A caller that stops on 1 before using the line would lose
  // "d".
  EXPECT_EQ(Lines("a\rb\nc\r\nd", false, 5), (LineList{{"a", 0}, {"b", 0}, {"c", 0}, {"d", 1}, {"", 1}}));
  // Two CRs: the line ends, then one empty line.
  EXPECT_EQ(Lines("a\r\rb", false, 3), (LineList{{"a", 0}, {"", 0}, {"b", 1}}));
}

TEST(ReaderTest, OnlyASpaceContinuesALine) {
  // The space that marks the continuation is removed, giving "onetwo". "X:y" already carries
  // status 1 although it has a terminator, because nothing follows it.
  EXPECT_EQ(Lines("DESCRIPTION:one\r\n two\r\nX:y\r\n", true, 3),
            (LineList{{"DESCRIPTION:onetwo", 0}, {"X:y", 1}, {"", 1}}));
  // A tab does not continue the line, so it stays as the first character of a line of its own.
  EXPECT_EQ(Lines("DESCRIPTION:one\r\n\ttwo\r\n", true, 2), (LineList{{"DESCRIPTION:one", 0}, {"\ttwo", 1}}));
  // An unterminated last line comes with status 1, then an empty one.
  EXPECT_EQ(Lines("A:b\r\nC:d", true, 3), (LineList{{"A:b", 0}, {"C:d", 1}, {"", 1}}));
}

// Here the ENCODING parameter of the line itself turns decoding on, since Lines opens the reader
// in mode 0.
TEST(ReaderTest, QuotedPrintableValuesDecodeAndJoinAtSoftBreaks) {
  // =E9 becomes one character, and the "=" before the line end is dropped together with the break,
  // so "latte" joins without needing a leading space. The blank before that "=" is part of the
  // value and stays.
  EXPECT_EQ(Lines("DESCRIPTION;ENCODING=QUOTED-PRINTABLE:caf=E9 =\r\nlatte\r\nNEXT:x\r\n", true, 2),
            (LineList{{"DESCRIPTION;ENCODING=QUOTED-PRINTABLE:caf\xE9 latte", 0}, {"NEXT:x", 1}}));
  // "=" and a digit and a space stays; reading goes on.
  EXPECT_EQ(Lines("D;ENCODING=quoted-printable:a=3 b\r\nX:y\r\n", true, 2),
            (LineList{{"D;ENCODING=quoted-printable:a=3 b", 0}, {"X:y", 1}}));
  // Other spellings do not count.
  EXPECT_EQ(Lines("D;ENCODING=Quoted-Printable:=E9\r\n", true, 1), (LineList{{"D;ENCODING=Quoted-Printable:=E9", 1}}));
  // The last line without a terminator comes back undecoded.
  EXPECT_EQ(Lines("D;ENCODING=QUOTED-PRINTABLE:=E9", true, 1), (LineList{{"D;ENCODING=QUOTED-PRINTABLE:=E9", 1}}));
}

TEST(ReaderTest, BytesKeepTheirValue) {
  std::string text = "SUMMARY:\xC3\xA9\xFF\x80\r\n";
  // C3 A9 would be a single letter in UTF-8, and FF and 80 are not valid there at all. Each byte
  // is carried as one character, so all four return as they were.
  auto lines = Lines(text, true, 1);
  EXPECT_EQ(lines[0].first, "SUMMARY:\xC3\xA9\xFF\x80");
}

// In this mode neither a colon nor an ENCODING parameter is needed. Of "A=41=4" the middle triple
// becomes "A", and the last "=4" stays because a digit is missing.
TEST(ReaderTest, QuotedPrintableModeDecodesEveryCharacter) {
  ICalStringReader reader("A=41=4", ICalStringReader::kQuotedPrintable);
  UnicodeString line;
  int status = 0;
  reader.readLine(line, status);
  EXPECT_EQ(S(line), "AA=4");
  EXPECT_EQ(status, 1);
}

TEST(ComponentBaseTest, TypeCodes) {
  UnicodeString name = U("vevent");
  bool unrecognised = false;
  // The name is upper-cased in place as a side effect, which the next check relies on.
  EXPECT_EQ(ICalComponent::typeCode(name, unrecognised), 0);
  EXPECT_EQ(S(name), "VEVENT");
  name = U("tzpart");
  // Code 6 is ambiguous: "tzpart" gets it as a known type, and an unknown name such as VCALENDAR
  // gets it too. Only the flag tells them apart.
  EXPECT_EQ(ICalComponent::typeCode(name, unrecognised), 6);
  EXPECT_FALSE(unrecognised);
  name = U("VCALENDAR");
  EXPECT_EQ(ICalComponent::typeCode(name, unrecognised), 6);
  EXPECT_TRUE(unrecognised);
  EXPECT_EQ(S(ICalComponent::typeName(5)), "VALARM");
  // A code outside the known ones gives an empty name.
  EXPECT_TRUE(ICalComponent::typeName(7).isEmpty());
}

TEST(ComponentBaseTest, PatternForKnownNames) {
  UnicodeString names[] = {U("summary"), U("X-FOO"), U("UID")};
  // Each known name adds "%" and its letter in the order given, whatever its case. X-FOO has no
  // letter and is skipped, so three names give two entries.
  EXPECT_EQ(S(ICalComponent::patternFor(names, 3)), "%S%U");
  std::string full = S(ICalComponent::patternFor(nullptr, 0));
  EXPECT_EQ(full.size(), 88u);
  UnicodeString n = U("nothing");
  char16_t letter = u'?';
  EXPECT_FALSE(ICalComponent::letterFor(n, letter));
  // The letter starts as "?" so that the blank proves a failed lookup overwrites it.
  EXPECT_EQ(letter, u' ');
}

// Answers each letter with its own text, to show what the walkers ask.
class Echo : public ICalComponent {
 public:
  // The brackets show where each answer begins and ends, and "|f" appears only when the flag was
  // passed on as true.
  UnicodeString formatChar(char16_t letter, const UnicodeString& argument, bool flag) override {
    UnicodeString out(u'<');
    out.append(letter).append(u'|').append(argument).append(flag ? u"|f" : u"").append(u'>');
    return out;
  }
  UnicodeString toStringChar(char16_t letter, const UnicodeString& format) override {
    // Letter 0 is what the walker passes when the pattern ends before a letter, as "%(x)" does in
    // the display test.
    if (letter == 0) return UnicodeString(u"{0}");
    UnicodeString out(u'{');
    out.append(letter).append(u'|').append(format).append(u'}');
    return out;
  }
};

TEST(ComponentBaseTest, BlockWriter) {
  Echo e;
  // "a" and "b" are copied, %B is replaced by the component's answer, and the lone "%" at the end
  // disappears. No line break is added before END, so the answers have to bring their own.
  EXPECT_EQ(S(ICalComponent::formatBlock(e, U("VX"), U("a%Bb%"), U("arg"), false)), "BEGIN:VX\r\na<B|arg>bEND:VX\r\n");
  // With the flag true the component gets an empty argument instead of "arg".
  EXPECT_EQ(S(ICalComponent::formatBlock(e, U("VX"), U("%B"), U("arg"), true)), "BEGIN:VX\r\n<B||f>END:VX\r\n");
}

TEST(ComponentBaseTest, DisplayWriter) {
  Echo e;
  // Text in parentheses between "%" and the letter is handed over as the format, including
  // characters such as ":" and "^". %S has none and gets an empty one.
  EXPECT_EQ(S(ICalComponent::formatDisplay(e, U("x%(EEE MM/dd)B-%(ORG:^z)J%S"))), "x{B|EEE MM/dd}-{J|ORG:^z}{S|}");
  // The free/busy display pattern begins "%[(": the "[" is not copied.
  std::string fb = S(ICalComponent::formatDisplay(e, CalvixPatternTable::instance().vfreebusyDisplay));
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  EXPECT_EQ(fb.rfind("{B|EEE MM/dd/yy hh:mm:ss z}", 0), 0u) << fb;
  EXPECT_EQ(S(ICalComponent::formatDisplay(e, U("a%"))), "a");
  EXPECT_EQ(S(ICalComponent::formatDisplay(e, U("%(x)"))), "{0}");
}

}  // namespace

namespace {

// The text variable ends with each pass of the loop, so each property must hold its own copy. The
// caller owns the array and the properties and releases both with Free.
CalvixPtrArray* TextProperties(std::initializer_list<const char*> values) {
  auto* list = new CalvixPtrArray;
  for (const char* v : values) {
    UnicodeString text = U(v);
    list->add(ICalProperty::makeProperty(ICalProperty::kString, &text, nullptr));
  }
  return list;
}

std::string Values(const CalvixPtrArray* list) {
  UnicodeString out;
  return S(ICalProperty::propertiesToString(list, out));
}

// Elements go first, then the array. The pointer is set to null through the reference, so a second
// call does nothing.
void Free(CalvixPtrArray*& list) {
  if (!list) return;
  ICalProperty::deleteProperties(list);
  delete list;
  list = nullptr;
}

TEST(ComponentBaseTest, MergeHelpers) {
  CalvixPtrArray* slot = TextProperties({"a"});
  CalvixPtrArray* more = TextProperties({"b", "c"});
  CalvixPtrArray empty;
  // The third argument chooses between appending and replacing, the fourth forces a replacement
  // even when there is nothing to put in. The source keeps its own properties: more is used again
  // below and freed separately.
  ICalComponent::mergeProperties(slot, more, true, false);
  EXPECT_EQ(Values(slot), "a,b,c");
  ICalComponent::mergeProperties(slot, &empty, false, false);  // nothing to replace with: kept
  EXPECT_EQ(Values(slot), "a,b,c");
  ICalComponent::mergeProperties(slot, more, false, false);
  EXPECT_EQ(Values(slot), "b,c");
  ICalComponent::mergeProperties(slot, nullptr, false, true);  // forced: emptied
  EXPECT_EQ(slot, nullptr);

  ICalProperty* one = nullptr;
  UnicodeString text = U("x");
  ICalProperty* given = ICalProperty::makeProperty(ICalProperty::kString, &text, nullptr);
  ICalComponent::replaceProperty(one, given, false);
  ASSERT_NE(one, nullptr);
  EXPECT_NE(one, given);  // a copy
  ICalComponent::replaceProperty(one, nullptr, false);
  EXPECT_NE(one, nullptr);
  // Without force a null replacement keeps the old property, as above; with force the old one is
  // dropped and the pointer becomes null.
  ICalComponent::replaceProperty(one, nullptr, true);
  EXPECT_EQ(one, nullptr);
  delete given;
  Free(more);

  CalvixPtrArray* strings = nullptr;
  CalvixPtrArray source;
  source.add(new UnicodeString(U("X-A:1")));
  ICalComponent::mergeStrings(strings, &source, true, false);
  // The first call creates the array from a null slot. The second adds the same text again, since
  // merging does not look for duplicates.
  ICalComponent::mergeStrings(strings, &source, true, false);
  ASSERT_EQ(strings->getSize(), 2);
  UnicodeString lines;
  EXPECT_EQ(S(ICalProperty::linesToICALString(strings, lines)), "X-A:1\r\nX-A:1\r\n");
  ICalComponent::deleteStrings(strings);
  delete strings;
  // source is a local array, so only its strings are deleted, while strings above needs its array
  // deleted too.
  ICalComponent::deleteStrings(&source);
}

}  // namespace
