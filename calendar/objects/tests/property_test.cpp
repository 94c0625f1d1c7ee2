// The property model: content lines split and written, folding, parameter
// checks, the value classes and quoted-printable decoding.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <string>
#include <vector>

#include <unicode/locid.h>

#include "calendar/objects/calvixproperty.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixtables.h"

namespace {

using caltest::S;
using caltest::U;
using icu::UnicodeString;

// Holds plain std::string copies, so a result outlives the ICalParameter objects it was read from
// and the test macros can compare and print it. The parameters stay in line order, repeats
// included.
struct Split {
  std::string name, value;
  std::vector<std::pair<std::string, std::string>> parameters;
};

// nameBefore and valueBefore fill the out arguments before the parse, so a test can tell a name or
// value that the parser emptied from one it never touched.
Split SplitLine(const std::string& line, const std::string& nameBefore = "", const std::string& valueBefore = "") {
  UnicodeString name = U(nameBefore), value = U(valueBefore);
  CalvixPtrArray parameters;
  ICalProperty::parseContentLine(U(line), name, value, &parameters);
  Split out{S(name), S(value), {}};
  for (int i = 0; i < parameters.getSize(); ++i) {
    auto* p = static_cast<ICalParameter*>(parameters.getAt(i));
    out.parameters.emplace_back(S(p->getName()), S(p->getValue()));
  }
  // The loop above has to finish copying first: the parameter objects are gone after this call,
  // and the array is only a local that held pointers to them.
  ICalProperty::deleteParameters(&parameters);
  return out;
}

using Params = std::vector<std::pair<std::string, std::string>>;

struct LineCase {
  const char* line;
  const char* name;
  const char* value;
  Params parameters;
};

class ContentLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ContentLineTest, Splits) {
  const LineCase& c = GetParam();
  // The seeds separate two kinds of odd line. For "no colon here" the name is overwritten and the
  // value comes back empty, while ":y;z" returns "was" and "kept" because the parser stores
  // nothing.
  Split s = SplitLine(c.line, "was", "kept");
  EXPECT_EQ(s.name, c.name) << c.line;
  EXPECT_EQ(s.value, c.value) << c.line;
  // Compares order as well as content. In "X-A;;P1 = v ; p2=a=b;;:z" the empty pieces vanish,
  // blanks around a piece are trimmed but those beside "=" stay, giving "P1 " and " v", and the
  // split is at the first "=", so P2 keeps "a=b".
  EXPECT_EQ(s.parameters, c.parameters) << c.line;
}

// The value starts after the first colon outside quotes. In the ALTREP row both colons of
// "cid:a:b" are skipped, the next one ends the parameters, and the colon in "text:more" belongs to
// the value.
INSTANTIATE_TEST_SUITE_P(
    Lines, ContentLineTest,
    ::testing::Values(
        LineCase{"summary;language=en:Hi", "SUMMARY", "Hi", {{"LANGUAGE", "en"}}},
        LineCase{";X:y", "", "y", {{"X", ""}}}, LineCase{":y;z", "was", "kept", {}},  // no usable colon: left as given
        LineCase{"SUMMARY:a;b", "SUMMARY", "a;b", {}}, LineCase{"no colon here", "NO COLON HERE", "", {}},
        LineCase{"DESCRIPTION;ALTREP=\"cid:a:b\":text:more", "DESCRIPTION", "text:more", {{"ALTREP", "\"cid:a:b\""}}},
        LineCase{"X-A;;P1 = v ; p2=a=b;;:z", "X-A", "z", {{"P1 ", " v"}, {"P2", "a=b"}}},
        LineCase{"DTSTART;TZID=Eastern;VALUE=DATE-TIME:19970901T090000",
                 "DTSTART",
                 "19970901T090000",
                 {{"TZID", "Eastern"}, {"VALUE", "DATE-TIME"}}}));

// Values go out without escaping, so the comma and semicolon of "a,b;c" appear unchanged. An empty
// parameter value is written as "X-E=" inside a whole line, yet parameterToICALString gives
// nothing at all for one.
TEST(ContentLineTest, WritesAsStoredAndNothingForAnEmptyValue) {
  CalvixPtrArray parameters;
  parameters.add(new ICalParameter(U("LANGUAGE"), U("en")));
  parameters.add(new ICalParameter(U("X-E"), U("")));
  UnicodeString out;
  EXPECT_EQ(S(ICalProperty::formatContentLine(U("SUMMARY"), U("a,b;c"), &parameters, out)),
            "SUMMARY;LANGUAGE=en;X-E=:a,b;c\r\n");
  // The same out is passed again without being cleared, so nothing from the call before may show
  // up in an empty result.
  EXPECT_TRUE(ICalProperty::formatContentLine(U("SUMMARY"), U(""), &parameters, out).isEmpty());
  EXPECT_TRUE(ICalProperty::parameterToICALString(U("CN"), U(""), out).isEmpty());
  EXPECT_EQ(S(ICalProperty::parameterToICALString(U("CN"), U("Jo"), out)), ";CN=Jo");
  ICalProperty::deleteParameters(&parameters);
}

// Removes each CR LF space, three characters at a time, and searches again from the front. It ends
// because the text shrinks with every erase, and it undoes fold exactly only where the original
// text has no such sequence itself.
std::string Unfold(std::string s) {
  for (size_t at; (at = s.find("\r\n ")) != std::string::npos;) s.erase(at, 3);
  return s;
}

TEST(FoldTest, BreaksEvery76CharactersCountingTheBreaks) {
  std::string text76(76, 'a');
  UnicodeString t = U(text76);
  // 76 characters are the longest text that stays whole; the 77th, added below, is the first to
  // move behind a break.
  EXPECT_EQ(S(ICalProperty::fold(t)), text76);

  std::string text77 = std::string(76, 'a') + "b";
  t = U(text77);
  EXPECT_EQ(S(ICalProperty::fold(t)), std::string(76, 'a') + "\r\n b");

  // 75 visible characters and CR LF: split between the CR and the LF.
  std::string line = std::string(75, 'c') + "\r\n";
  t = U(line);
  // Read the expected text as 75 letters, the line's own CR, the inserted CR LF space, then the
  // line's own LF. The cut comes after the 76th character whatever that character is, so a
  // terminator already in the text counts toward the length and can be split.
  EXPECT_EQ(S(ICalProperty::fold(t)), std::string(75, 'c') + "\r\r\n \n");

  std::string longText;
  for (int i = 0; i < 400; ++i) longText.push_back(static_cast<char>('a' + i % 26));
  t = U(longText);
  // The first piece holds 76 letters and later full ones 73, since the three break characters
  // count too. For 400 letters the breaks fall at 76, 152, 228, 304 and 380, and the last piece
  // carries the remaining 32.
  std::string folded = S(ICalProperty::fold(t));
  EXPECT_EQ(Unfold(folded), longText);
  // Every piece is at most 76 characters including the break before it.
  for (size_t from = 0, at; (at = folded.find("\r\n ", from + 1)) != std::string::npos; from = at)
    EXPECT_EQ(at - from, 76u);
}

TEST(ParameterCheckTest, NamesAndValues) {
  const CalvixParameterLists& lists = CalvixParameterLists::instance();
  // Returns a heap array of heap parameters. Ownership passes to the caller, which is why check
  // below frees both.
  auto list = [](Params ps) {
    auto* l = new CalvixPtrArray;
    for (auto& [n, v] : ps) l->add(new ICalParameter(U(n), U(v)));
    return l;
  };
  // With withValues false only the names are checked and the values argument is ignored; those
  // calls pass the names list a second time just to fill the place.
  auto check = [&](Params ps, const CalvixAtomList& names, const CalvixAtomList& values, bool withValues) {
    CalvixPtrArray* l = list(ps);
    bool ok =
        withValues ? ICalProperty::checkParameters(l, names, values) : ICalProperty::checkParameterNames(l, names);
    // Frees the parameters, and the next line frees the array: two separate steps, in this order,
    // because the array is needed to reach its elements.
    ICalProperty::deleteParameters(l);
    delete l;
    return ok;
  };
  // A null list stands for a property without parameters and passes.
  EXPECT_TRUE(ICalProperty::checkParameterNames(nullptr, lists.TextParameters));
  EXPECT_TRUE(check({{"ALTREP", "x"}, {"LANGUAGE", "en"}}, lists.TextParameters, lists.TextParameters, false));
  // LANGUAGE is in the list, as the check above shows, so the refusal here comes from its second
  // appearance.
  EXPECT_FALSE(check({{"ALTREP", "x"}, {"LANGUAGE", "en"}, {"LANGUAGE", "de"}}, lists.TextParameters,
                     lists.TextParameters, false));
  EXPECT_FALSE(check({{"X-FOO", "x"}}, lists.LanguageParameter, lists.LanguageParameter, false));
  // ENCODING values are exact: "base64" and X- names pass, "BASE64" does not.
  EXPECT_FALSE(check({{"ENCODING", "BASE64"}}, lists.AttachParameters, lists.AttachValueTypes, true));
  EXPECT_TRUE(check({{"ENCODING", "base64"}}, lists.AttachParameters, lists.AttachValueTypes, true));
  EXPECT_TRUE(check({{"ENCODING", "X-ZIP"}}, lists.AttachParameters, lists.AttachValueTypes, true));
  EXPECT_TRUE(check({{"VALUE", "URI"}}, lists.AttachParameters, lists.AttachValueTypes, true));
  // VALUE is looked up in the values list: URI is among the attachment types and TEXT is not.
  EXPECT_FALSE(check({{"VALUE", "TEXT"}}, lists.AttachParameters, lists.AttachValueTypes, true));
  EXPECT_TRUE(check({{"RELTYPE", "X-A"}}, lists.RelTypeParameter, lists.RelTypeValues, true));
  // RELATED accepts no X- name.
  EXPECT_FALSE(check({{"RELATED", "X-A"}}, lists.TriggerParameters, lists.DateValueTypes, true));
  // END passing shows that X-A above is refused for its value, not because RELATED is missing from
  // the names list.
  EXPECT_TRUE(check({{"RELATED", "END"}}, lists.TriggerParameters, lists.DateValueTypes, true));
}

// A name that shares a keyword's hash code is not that keyword.
TEST(ParameterCheckTest, HashTwinOfAKeywordIsRefused) {
  const CalvixKeywordTable& k = CalvixKeywordTable::instance();
  // Hash codes of two-character texts: 37 * a + b.
  UnicodeString twin;
  const UnicodeString cn = k.CN.text;
  // Raising the first character by 1 adds 37 to the hash and lowering the second by 37 takes it
  // away again. For "CN" that is 37 * 67 + 78 = 2557, and for the twin "D)" 37 * 68 + 41 = 2557.
  twin.append(static_cast<char16_t>(cn.charAt(0) + 1)).append(static_cast<char16_t>(cn.charAt(1) - 37));
  // Both conditions must hold before the refusal below means anything: with different hash codes
  // the name would be turned down without its text ever mattering.
  ASSERT_EQ(twin.hashCode(), cn.hashCode());
  ASSERT_NE(twin, cn);
  CalvixAtomList names = {{k.CN.atom, -1, -1, -1}, 1, {&k.CN, nullptr, nullptr, nullptr}};
  CalvixPtrArray l;
  l.add(new ICalParameter(twin, U("x")));
  EXPECT_FALSE(ICalProperty::checkParameterNames(&l, names));
  ICalProperty::deleteParameters(&l);
}

TEST(ValuePropertyTest, WritesEachKind) {
  CalvixPtrArray parameters;
  parameters.add(new ICalParameter(U("TZID"), U("Eastern")));
  parameters.add(new ICalParameter(U("value"), U("DATE-TIME")));
  parameters.add(new ICalParameter(U("X-KEEP"), U("1")));
  CalvixDateTime when(U("19970901T090000"), nullptr);
  ICalProperty* dt = ICalProperty::makeProperty(ICalProperty::kDateTime, &when, &parameters);
  // The originals are deleted before the property is written, so the output below can only come
  // from copies the property made. TZID and "value" are dropped, since the date goes out in UTC
  // with a Z, and X-KEEP stays.
  ICalProperty::deleteParameters(&parameters);
  UnicodeString out;
  EXPECT_EQ(S(dt->toICALStringWithName(U("DTSTART"), out)), "DTSTART;X-KEEP=1:19970901T090000Z\r\n");
  ICalProperty* copy = dt->clone(nullptr);
  EXPECT_EQ(S(copy->toICALStringWithName(U("DTSTART"), out)), "DTSTART;X-KEEP=1:19970901T090000Z\r\n");
  delete dt;
  delete copy;

  int32_t minusFive = -5;
  // The kind constant and the type behind the pointer must agree: kInteger goes with an int32_t,
  // kDuration with a CalvixDuration, kString with a UnicodeString.
  ICalProperty* n = ICalProperty::makeProperty(ICalProperty::kInteger, &minusFive, nullptr);
  EXPECT_EQ(S(n->toICALStringWithName(U("REPEAT"), out)), "REPEAT:-5\r\n");
  delete n;
  CalvixDuration d(U("PT15M"));
  ICalProperty* dur = ICalProperty::makeProperty(ICalProperty::kDuration, &d, nullptr);
  // A duration is written with every field, so PT15M comes back as P0Y0M0DT0H15M0S. The display
  // text names only the minutes and keeps its trailing blank.
  EXPECT_EQ(S(dur->toICALStringWithName(U("DURATION"), out)), "DURATION:P0Y0M0DT0H15M0S\r\n");
  EXPECT_EQ(S(dur->toString(out)), "15 minutes ");
  delete dur;
  UnicodeString text = U("a;b,c");
  ICalProperty* s = ICalProperty::makeProperty(ICalProperty::kString, &text, nullptr);
  EXPECT_EQ(S(s->toICALString(out)), ":a;b,c\r\n");
  delete s;
  // An unknown kind and a null value both yield null, so a caller has to test the result before
  // using it.
  EXPECT_EQ(ICalProperty::makeProperty(3, &text, nullptr), nullptr);
  EXPECT_EQ(ICalProperty::makeProperty(ICalProperty::kString, nullptr, nullptr), nullptr);
}

// The status tells three outcomes apart: 1 when the property has no parameters at all, 0 when the
// name is found, 2 when there are parameters but not this one. Lookup ignores case, as "language"
// finds LANGUAGE.
TEST(ValuePropertyTest, GetParameterStatus) {
  UnicodeString text = U("x");
  auto* p = static_cast<StandardProperty*>(ICalProperty::makeProperty(ICalProperty::kString, &text, nullptr));
  UnicodeString out;
  int status = -1;
  p->getParameter(U("LANGUAGE"), out, status);
  EXPECT_EQ(status, 1);
  CalvixPtrArray parameters;
  parameters.add(new ICalParameter(U("LANGUAGE"), U("en")));
  p->setParameters(&parameters);
  ICalProperty::deleteParameters(&parameters);
  EXPECT_EQ(S(p->getParameter(U("language"), out, status)), "en");
  EXPECT_EQ(status, 0);
  p->getParameter(U("ALTREP"), out, status);
  EXPECT_EQ(status, 2);
  delete p;
}

// In "=3D41" the triple =3D becomes "=" and reading goes on behind it, which leaves "=41"; a
// second pass would give "A". Each triple yields one byte, so =C3=A9 becomes two characters, and
// lower-case hex digits count as well.
TEST(QuotedPrintableTest, DecodesPairsOnce) {
  struct Case {
    const char* in;
    std::string out;
  } cases[] = {
      {"caf=E9", "caf\xE9"},  {"=3D41", "=41"},  // a decoded "=" is not decoded again
      {"a=G1b=4", "a=G1b=4"},                    // not hex; fewer than two after the last "="
      {"=3 x", "=3 x"},       {"x=", "x="},     {"=e9=C3=A9", "\xE9\xC3\xA9"},
  };
  for (const Case& c : cases) {
    UnicodeString t = U(c.in);
    EXPECT_EQ(S(ICalProperty::decodeQuotedPrintable(t)), c.out) << c.in;
  }
}

// "X-" alone already qualifies, in either case, while the hyphen is required. Trimming takes
// blanks, tabs, CR and LF from both ends and leaves the inner blank.
TEST(TrimTest, XNamesAndTrim) {
  EXPECT_TRUE(ICalProperty::isXName(U("X-")));
  EXPECT_TRUE(ICalProperty::isXName(U("x-foo")));
  EXPECT_FALSE(ICalProperty::isXName(U("X")));
  EXPECT_FALSE(ICalProperty::isXName(U("XY")));
  UnicodeString t = U(" \t\r\nab c\n\r ");
  EXPECT_EQ(S(ICalProperty::trim(t)), "ab c");
}

// Lookup goes by group first and then by exact name, so TRIGGER is found for alarms and gives null
// for time zone parts.
TEST(HandlerTableTest, AlarmAndTimeZonePartRows) {
  const CalvixPropertyHandlerTable& t = CalvixPropertyHandlerTable::instance();
  EXPECT_NE(t.find(CalvixPropertyHandlerTable::kAlarm, U("TRIGGER")), nullptr);
  EXPECT_NE(t.find(CalvixPropertyHandlerTable::kTimeZonePart, U("TZOFFSETFROM")), nullptr);
  EXPECT_EQ(t.find(CalvixPropertyHandlerTable::kTimeZonePart, U("TRIGGER")), nullptr);
  EXPECT_EQ(t.find(CalvixPropertyHandlerTable::kAlarm, U("trigger")), nullptr);  // names arrive upper-cased
  // Each group holds distinct handlers for a shared name.
  EXPECT_NE(t.find(CalvixPropertyHandlerTable::kAlarm, U("DESCRIPTION")),
            t.find(CalvixPropertyHandlerTable::kAlarm, U("SUMMARY")));
}

}  // namespace

namespace {

// Names are upper-cased in ASCII only: other bytes come back as read.
TEST(ContentLineTest, NamesKeepTheirOtherBytes) {
  // Full Unicode upper-casing would turn E9 into C9, FF into U+0178, which no longer fits a byte,
  // and DF into the two letters SS. All three must come back unchanged.
  Split s = SplitLine("x-caf\xE9\xFF\xDF;p\xFF=v:value");
  EXPECT_EQ(s.name, "X-CAF\xE9\xFF\xDF");
  EXPECT_EQ(s.parameters, (Params{{"P\xFF", "v"}}));
}

}  // namespace

namespace {

TEST(ContentLineTest, NamesDoNotFollowTheLocalesCase) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale before = icu::Locale::getDefault();
  // Turkish upper-cases "i" to a dotted capital I, so a conversion that followed the default
  // locale would miss both UID and TZID.
  icu::Locale::setDefault(icu::Locale("tr_TR"), status);
  Split s = SplitLine("uid;tzid=x:1");
  // The default locale belongs to the whole process, so it is put back right after the parse,
  // before the checks and any later test.
  icu::Locale::setDefault(before, status);
  EXPECT_EQ(s.name, "UID");
  EXPECT_EQ(s.parameters, (Params{{"TZID", "x"}}));
}

}  // namespace
