// The properties with parameter models of their own: attendee, organizer,
// recurrence id and free/busy.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <memory>
#include <string>
#include <vector>

#include "calendar/objects/calvixattendee.h"
#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixfreebusy.h"
#include "calendar/objects/calvixorganizer.h"
#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixrecurrenceid.h"

namespace {

using caltest::Codes;
using caltest::S;
using caltest::U;
using icu::UnicodeString;

// Splits `line` and hands value and parameters to `apply`.
template <typename F>
void WithLine(const std::string& line, F apply) {
  UnicodeString name, value;
  CalvixPtrArray parameters;
  ICalProperty::parseContentLine(U(line), name, value, &parameters);
  apply(value, &parameters);
  // The parameters are freed as soon as apply returns, so a property has to copy what it wants to
  // keep.
  ICalProperty::deleteParameters(&parameters);
}

// The component type matters because it decides which PARTSTAT values are accepted. The attendee
// is used after its parameters are gone.
std::unique_ptr<Attendee> ReadAttendee(const std::string& line, int type, CalvixLog* log) {
  auto a = std::make_unique<Attendee>(type, log);
  WithLine(line, [&](const UnicodeString& v, CalvixPtrArray* p) { a->parse(v, p); });
  return a;
}

std::string Ical(ICalProperty& p) {
  UnicodeString out;
  return S(p.toICALString(out));
}

// Once the attendee has answered, PARTSTAT is written and the RSVP that was read is dropped. While
// the answer is pending, RSVP and EXPECT are written instead and PARTSTAT is left out. ROLE and
// CUTYPE get their defaults in both cases.
TEST(AttendeeTest, ParameterSetDependsOnPartStat) {
  auto accepted =
      ReadAttendee("ATTENDEE;PARTSTAT=ACCEPTED;RSVP=TRUE;CN=Jo:MAILTO:jo@example.com", ICalComponent::kVEvent, nullptr);
  EXPECT_EQ(Ical(*accepted),
            "ATTENDEE;CN=Jo;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CUTYPE=INDIVIDUAL:MAILTO:jo@example.com\r\n");
  auto pending = ReadAttendee("ATTENDEE:MAILTO:jo@example.com", ICalComponent::kVEvent, nullptr);
  EXPECT_EQ(Ical(*pending),
            "ATTENDEE;ROLE=REQ-PARTICIPANT;RSVP=FALSE;EXPECT=FYI;CUTYPE=INDIVIDUAL:MAILTO:jo@example.com\r\n");
}

TEST(AttendeeTest, CodesAreCheckedAndLogged) {
  CalvixLog log(0);
  auto a = ReadAttendee("ATTENDEE;ROLE=chair;PARTSTAT=COMPLETED;EXPECT=IMMEDIATE;X-A=1;FOO=2:MAILTO:a@b",
                        ICalComponent::kVEvent, &log);
  // Role names match in any case: "chair" is taken without a code.
  EXPECT_EQ(a->getRole(), Attendee::kChair);
  EXPECT_EQ(a->getPartStat(), Attendee::kNeedsAction);  // COMPLETED is no event status
  EXPECT_EQ(a->getExpect(), Attendee::kFyi);            // the third value is REQUEST
  // The codes follow the order of the parameters: 10023 for each of the two refused values, 10159
  // for the X- parameter and 10022 for the unknown FOO. Refused values leave the default in place.
  EXPECT_EQ(Codes(log), (std::vector<int>{10023, 10023, 10159, 10022}));

  // COMPLETED is a valid status for a to-do. A repeated parameter logs 10050, and the last value
  // wins.
  CalvixLog todoLog(0);
  auto t = ReadAttendee("ATTENDEE;PARTSTAT=COMPLETED;PARTSTAT=IN-PROCESS:MAILTO:a@b", ICalComponent::kVTodo, &todoLog);
  EXPECT_EQ(t->getPartStat(), Attendee::kInProcess);
  EXPECT_EQ(Codes(todoLog), (std::vector<int>{10050}));

  auto spaced = ReadAttendee("ATTENDEE;PARTSTAT=NEEDS ACTION;ROLE=X-BOSS:MAILTO:a@b", ICalComponent::kVEvent, nullptr);
  EXPECT_EQ(spaced->getPartStat(), Attendee::kNeedsAction);
  EXPECT_EQ(spaced->getRole(), Attendee::kRoleXName);
  // Only the fact that the role was an X- name is kept, so a fixed placeholder is written in place
  // of X-BOSS.
  EXPECT_NE(Ical(*spaced).find(";ROLE=X-PARAM_VALUE;"), std::string::npos);
}

// A comma separates addresses only outside quotes: the MEMBER value stays one address, while
// DELEGATED-FROM, which mixes a bare address with quoted ones, gives three.
TEST(AttendeeTest, AddressListsKeepQuotedCommas) {
  auto a = ReadAttendee(
      "ATTENDEE;DELEGATED-TO=\"MAILTO:a@x\",\"MAILTO:b@x\";MEMBER=\"MAILTO:l,ist@x\";"
      "DELEGATED-FROM=c@x,\"MAILTO:d@x\",\"MAILTO:e@x\";PARTSTAT=DELEGATED:MAILTO:me@x",
      ICalComponent::kVEvent, nullptr);
  // A null list reads as empty, and the elements are pointers to strings owned by the attendee.
  auto list = [](const CalvixPtrArray* l) {
    std::vector<std::string> out;
    for (int i = 0; l && i < l->getSize(); ++i) out.push_back(S(*static_cast<UnicodeString*>(l->getAt(i))));
    return out;
  };
  EXPECT_EQ(list(a->getDelegatedTo()), (std::vector<std::string>{"MAILTO:a@x", "MAILTO:b@x"}));
  EXPECT_EQ(list(a->getMembers()), (std::vector<std::string>{"MAILTO:l,ist@x"}));
  EXPECT_EQ(list(a->getDelegatedFrom()), (std::vector<std::string>{"c@x", "MAILTO:d@x", "MAILTO:e@x"}));
  std::string line = Ical(*a);
  EXPECT_NE(line.find(";DELEGATED-TO=\"MAILTO:a@x\",\"MAILTO:b@x\""), std::string::npos) << line;
  // The caller owns the clone. An equal line shows that the address lists were copied along with
  // the simple fields.
  std::unique_ptr<ICalProperty> copy(a->clone(nullptr));
  EXPECT_EQ(Ical(*copy), line);
}

TEST(AttendeeTest, ValidityAndDisplay) {
  // The value needs a colon with something before it; ":x" has the colon but no scheme.
  EXPECT_FALSE(ReadAttendee("ATTENDEE:nocolon", 0, nullptr)->isValid());
  EXPECT_FALSE(ReadAttendee("ATTENDEE::x", 0, nullptr)->isValid());
  auto a = ReadAttendee("ATTENDEE:MAILTO:jo@example.com", 0, nullptr);
  UnicodeString out;
  // This pattern yields the address without its MAILTO: prefix. The same output string is reused
  // below, so each call has to replace its content, not append to it.
  EXPECT_EQ(S(a->toStringWithPattern(U("^z^"), out)), "jo@example.com");
  a->setCN(U("Jo"));
  EXPECT_EQ(S(a->toString(out)), "MAILTO:jo@example.com REQ-PARTICIPANT Jo NEEDS-ACTION");
  // An empty value makes parse leave before it fills in defaults, so the role keeps its unset
  // value of -1.
  Attendee untouched(0, nullptr);
  untouched.parse(UnicodeString(), nullptr);
  EXPECT_EQ(untouched.getRole(), -1);
}

TEST(OrganizerTest, ParametersAndLine) {
  CalvixLog log(0);
  CalvixOrganizer o(&log);
  WithLine("ORGANIZER;CN=A;CN=B;SENT-BY=\"MAILTO:s@x\";ROLE=CHAIR;X-Y=1:MAILTO:boss@x",
           [&](const UnicodeString& v, CalvixPtrArray* p) { o.parse(v, p); });
  EXPECT_EQ(S(o.getCN()), "B");
  EXPECT_EQ(S(o.getSentBy()), "MAILTO:s@x");
  // The second CN logs 10050 and replaces the first. ROLE, valid for an attendee, is unknown to an
  // organizer and logs 10022, and X-Y logs 10159. Neither is written back.
  EXPECT_EQ(Codes(log), (std::vector<int>{10050, 10022, 10159}));
  UnicodeString out;
  EXPECT_EQ(S(o.toICALStringWithName(U("ORGANIZER"), out)), "ORGANIZER;CN=B;SENT-BY=\"MAILTO:s@x\":MAILTO:boss@x\r\n");
  CalvixOrganizer bare(nullptr);
  // A null parameter list is allowed and means that there are none.
  bare.parse(U("MAILTO:x@y"), nullptr);
  EXPECT_EQ(S(bare.toICALStringWithName(U("ORGANIZER"), out)), "ORGANIZER:MAILTO:x@y\r\n");
  // Without a CN, the bare address takes its place in the display text.
  EXPECT_EQ(S(bare.toString(out)), "MAILTO:x@y x@y");
}

// RANGE values match only in upper case: the lower-case one is ignored without a code and leaves
// range 0. Of two RANGE parameters the last wins, and the repeat logs 10050. TZID is not accepted
// here and logs 10022; the local time is then read in the default zone, UTC in these tests, and
// written with a Z.
TEST(RecurrenceIdTest, RangeAndUtcLine) {
  struct Case {
    const char* line;
    int range;
    const char* written;
    std::vector<int> codes;
  } cases[] = {
      {"RECURRENCE-ID;RANGE=THISANDFUTURE:19970901T090000Z",
       2,
       "RECURRENCE-ID;RANGE=THISANDFUTURE:19970901T090000Z\r\n",
       {}},
      {"RECURRENCE-ID;RANGE=thisandfuture:19970901T090000Z", 0, "RECURRENCE-ID:19970901T090000Z\r\n", {}},
      {"RECURRENCE-ID;RANGE=THISANDPRIOR;RANGE=THISANDFUTURE:19970901T090000Z",
       2,
       "RECURRENCE-ID;RANGE=THISANDFUTURE:19970901T090000Z\r\n",
       {10050}},
      {"RECURRENCE-ID;TZID=Eastern:19970901T090000", 0, "RECURRENCE-ID:19970901T090000Z\r\n", {10022}},
  };
  for (const Case& c : cases) {
    CalvixLog log(0);
    WithLine(c.line, [&](const UnicodeString& v, CalvixPtrArray* p) {
      // The date comes from the value alone; the parameters are applied afterwards and affect only
      // the range.
      CalvixRecurrenceID rid(CalvixDateTime(v, nullptr), &log, 0);
      rid.setParameters(p);
      EXPECT_EQ(rid.getRange(), c.range) << c.line;
      UnicodeString out;
      EXPECT_EQ(S(rid.toICALStringWithName(U("RECURRENCE-ID"), out)), c.written) << c.line;
    });
    EXPECT_EQ(Codes(log), c.codes) << c.line;
  }
  CalvixRecurrenceID none(CalvixDateTime(U("19970901T090000Z"), nullptr), nullptr, 0);
  UnicodeString out;
  // With no range set, nothing stands between the two labels.
  EXPECT_EQ(S(none.toString(out)), "RANGE:DATE:19970901T090000Z");
  EXPECT_FALSE(CalvixRecurrenceID(nullptr).isValid());
}

// One unreadable period does not cost the whole line: it is logged as 10077, with the blanks
// around it trimmed, and the other two are kept. They are sorted by start, so 10:00 comes before
// 16:00 although it was given last.
TEST(FreebusyTest, BadPeriodDroppedRestSorted) {
  CalvixLog log(0);
  Freebusy fb(&log);
  fb.parseLine(U("FREEBUSY;FBTYPE=FREE:19970308T160000Z/PT3H, bogus/PT1H ,19970308T100000Z/19970308T110000Z"));
  ASSERT_EQ(fb.getPeriods()->getSize(), 2);
  EXPECT_EQ(Codes(log), (std::vector<int>{10077}));
  EXPECT_EQ(caltest::Texts(log)[0], "FREEBUSY:bogus/PT1H:");
  UnicodeString out;
  // The fold comes after 76 characters, wherever that falls, here within the duration.
  EXPECT_EQ(S(fb.toICALString(out)),
            "FREEBUSY;FBTYPE=FREE:19970308T100000Z/19970308T110000Z,19970308T160000Z/P0Y0\r\n M0DT3H0M0S\r\n");
  EXPECT_EQ(S(fb.earliestStart().toISOStringUTC()), "19970308T100000Z");
  // The latest end is computed from start and duration: 16:00 plus three hours.
  EXPECT_EQ(S(fb.latestEnd().toISOStringUTC()), "19970308T190000Z");
}

TEST(FreebusyTest, TypesAndEmpty) {
  CalvixLog log(0);
  Freebusy fb(&log);
  fb.parseLine(U("FREEBUSY;FBTYPE=busy;FBTYPE=FREE;FBTYPE=X-OUT:19970101T090000Z/PT1H"));
  EXPECT_EQ(fb.getFBType(), Freebusy::kXName);
  // Unlike an attendee's role, FBTYPE is case-sensitive, so "busy" logs 10023 and does not count
  // as a first value. FREE is then the first, and X-OUT repeats it, logs 10050 and wins.
  EXPECT_EQ(Codes(log), (std::vector<int>{10023, 10050}));
  UnicodeString out;
  EXPECT_EQ(S(fb.toICALString(out)), "FREEBUSY;FBTYPE=X-PARAM_VALUE:19970101T090000Z/P0Y0M0DT1H0M0S\r\n");
  Freebusy empty(nullptr);
  empty.parseLine(U("FREEBUSY:"));
  EXPECT_FALSE(empty.isValid());
  // An empty property is invalid but can still be written, with the default type BUSY and no
  // value.
  EXPECT_EQ(S(empty.toICALString(out)), "FREEBUSY;FBTYPE=BUSY:\r\n");
  EXPECT_FALSE(empty.earliestStart().isValid());
}

// The first three periods only touch, and each merge must extend the period that the next one is
// checked against: 9-10, 10-11 and 11-12 become 9-12. The period at 15:00 stays apart.
TEST(FreebusyTest, MergeCollapsesTouchingChains) {
  Freebusy fb(nullptr);
  fb.parseLine(
      U("FREEBUSY:19970101T090000Z/19970101T100000Z,19970101T100000Z/19970101T110000Z,"
        "19970101T110000Z/19970101T120000Z,19970101T150000Z/PT1H"));
  fb.mergePeriods();
  ASSERT_EQ(fb.getPeriods()->getSize(), 2);
  auto* first = static_cast<CalvixPeriod*>(fb.getPeriods()->getAt(0));
  EXPECT_EQ(S(first->toISOString()), "19970101T090000Z/19970101T120000Z");
}

TEST(FreebusyTest, LongChainMergesInOnePass) {
  Freebusy fb(nullptr);
  CalvixDateTime t(1997, 0, 1, 0, 0, 0);
  for (int i = 0; i < 20000; ++i) {
    CalvixPeriod p;
    p.setStart(t);
    t.addField(CalvixDateTime::kMinute, 1);
    p.setEnd(t);
    // The period is a local of the loop body, so addPeriod has to take a copy.
    fb.addPeriod(&p);
  }
  fb.mergePeriods();
  ASSERT_EQ(fb.getPeriods()->getSize(), 1);
  // 20000 minutes are 13 days, 21 hours and 20 minutes after 1 January.
  EXPECT_EQ(S(static_cast<CalvixPeriod*>(fb.getPeriods()->getAt(0))->getEndingTime().toISOStringUTC()),
            "19970114T212000Z");
}

TEST(FreebusyTest, LongLineFoldsAndUnfoldsBack) {
  Freebusy fb(nullptr);
  std::string value;
  // Six periods on rising days, already sorted and with explicit ends, so reading and writing
  // change nothing but the folds.
  for (int h = 0; h < 6; ++h) {
    if (h) value += ",";
    value += "1997010" + std::to_string(h + 1) + "T090000Z/1997010" + std::to_string(h + 1) + "T100000Z";
  }
  fb.parseLine(U("FREEBUSY:" + value));
  UnicodeString out;
  std::string line = S(fb.toICALString(out));
  std::string unfolded = line;
  // A fold is CR, LF and one space; all three characters are removed to restore the line.
  for (size_t at; (at = unfolded.find("\r\n ")) != std::string::npos;) unfolded.erase(at, 3);
  EXPECT_EQ(unfolded, "FREEBUSY;FBTYPE=BUSY:" + value + "\r\n");
  // Guards the check above, which an unfolded line would pass as well.
  EXPECT_NE(line, unfolded);
}

}  // namespace
