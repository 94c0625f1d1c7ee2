// Free/busy components: normalisation of FREEBUSY lines, completion and
// the method rules.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <memory>
#include <string>
#include <vector>

#include "calendar/objects/calvixfreebusy.h"
#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixvfreebusy.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

namespace {

using caltest::Codes;
using caltest::S;
using caltest::U;
using icu::UnicodeString;

// The body begins after the BEGIN line and normally carries its own END:VFREEBUSY. Tests declare
// the log before the component, so that it outlives it.
std::unique_ptr<VFreebusy> Read(const std::string& body, CalvixLog* log, const char* method = "PUBLISH") {
  ICalStringReader reader(body.c_str(), 0);
  auto f = std::make_unique<VFreebusy>(log);
  UnicodeString status;
  f->parse(&reader, U(method), status, nullptr, false, false);
  return f;
}

// "TYPE start/end" per FREEBUSY property, in order.
std::vector<std::string> Lines(const VFreebusy& f) {
  std::vector<std::string> out;
  // The list may be null when the component has no FREEBUSY property, hence the check in the loop
  // condition.
  const CalvixPtrArray* list = f.getFreebusy();
  for (int i = 0; list && i < list->getSize(); ++i) {
    auto* fb = static_cast<Freebusy*>(list->getAt(i));
    // A non-fatal check, since the ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(fb->getPeriods()->getSize(), 1);
    auto* p = static_cast<CalvixPeriod*>(fb->getPeriods()->getAt(0));
    // Only the times of day are written, so cases must stay within one day to be unambiguous.
    out.push_back(S(Freebusy::typeText(fb->getFBType())) + " " + S(p->getStart().timeStringUTC()) + "-" +
                  S(p->getEndingTime().timeStringUTC()));
  }
  return out;
}

// Each property in lines must end in CRLF, because END:VFREEBUSY is appended directly. The lines
// must also give an end, as DTEND or DURATION, up to which free time is filled.
struct NormCase {
  const char* lines;
  std::vector<std::string> expected;
};

class NormaliseTest : public ::testing::TestWithParam<NormCase> {};

TEST_P(NormaliseTest, OnePeriodPerLineWithFreeTimeFilled) {
  CalvixLog log(0);
  auto f = Read(std::string("DTSTART:19980101T090000Z\r\n") + GetParam().lines + "END:VFREEBUSY\r\n", &log);
  EXPECT_EQ(Lines(*f), GetParam().expected);
}

// In the first case a line without FBTYPE counts as BUSY, so 10:00-11:00 and 10:30-12:00 merge
// into 10:00-12:00, and the rest of 09:00-17:00 becomes FREE. The second splits one line with two
// periods into two properties. The last derives 17:00 from a start at 09:00 and eight hours.
INSTANTIATE_TEST_SUITE_P(
    Cases, NormaliseTest,
    ::testing::Values(
        NormCase{"DTEND:19980101T170000Z\r\nFREEBUSY:19980101T100000Z/19980101T110000Z\r\n"
                 "FREEBUSY;FBTYPE=BUSY:19980101T103000Z/19980101T120000Z\r\n",
                 {"FREE 090000-100000", "BUSY 100000-120000", "FREE 120000-170000"}},
        NormCase{"DTEND:19980101T170000Z\r\nFREEBUSY:19980101T100000Z/PT1H,19980101T130000Z/PT1H\r\n",
                 {"FREE 090000-100000", "BUSY 100000-110000", "FREE 110000-130000", "BUSY 130000-140000",
                  "FREE 140000-170000"}},
        // The busy hour inside the tentative morning opens no free time
        // inside the tentative morning.
        NormCase{"DTEND:19980101T170000Z\r\nFREEBUSY;FBTYPE=BUSY-TENTATIVE:19980101T090000Z/19980101T130000Z\r\n"
                 "FREEBUSY:19980101T100000Z/19980101T110000Z\r\n",
                 {"BUSY-TENTATIVE 090000-130000", "BUSY 100000-110000", "FREE 130000-170000"}},
        NormCase{"DURATION:PT8H\r\nFREEBUSY:19980101T100000Z/PT1H\r\n",
                 {"FREE 090000-100000", "BUSY 100000-110000", "FREE 110000-170000"}}));

TEST(FreebusyComponentTest, CompletionRulesAndEarlyEnd) {
  CalvixLog log(0);
  // The text stops inside a nested component. What was read before must survive, with the sequence
  // filled in as 0, and the early end must be the last code logged. The comment's value is a
  // component name, which must not be taken for structure.
  auto f = Read("DTSTART:19980101T090000Z\r\nCOMMENT:VEVENT\r\nBEGIN:VEVENT\r\n", &log);
  EXPECT_EQ(f->getSequence(), 0);
  ASSERT_NE(f->getComments(), nullptr);
  EXPECT_EQ(Codes(log).back(), AbruptEnd);

  struct Case {
    const char* method;
    const char* lines;
    // A failure of 0 means the component is valid. Otherwise it is the last code logged; earlier
    // codes are not compared.
    int failure;
  } cases[] = {
      {"PUBLISH", "DTSTAMP:19980101T000000Z\r\nORGANIZER:MAILTO:o@x\r\n", 0},
      {"REPLY", "DTSTAMP:19980101T000000Z\r\nORGANIZER:MAILTO:o@x\r\nATTENDEE:MAILTO:a@x\r\n", MissingUID},
      {"REQUEST", "DTSTAMP:19980101T000000Z\r\nORGANIZER:MAILTO:o@x\r\n", MissingAttendee},
  };
  // A log of its own for each case, so that the last code cannot come from the case before.
  for (const Case& c : cases) {
    CalvixLog l(0);
    auto v = Read(std::string(c.lines) + "END:VFREEBUSY\r\n", &l, c.method);
    EXPECT_EQ(v->isValid(), c.failure == 0) << c.method;
    if (c.failure) {
      EXPECT_EQ(Codes(l).back(), c.failure) << c.method;
    }
  }
}

// The component is read as PUBLISH with two attendees; method and attendee are chosen only when
// writing. A filter that matches nobody writes no ATTENDEE line at all, rather than falling back
// to the full list.
TEST(FreebusyComponentTest, ReplyWritesOnlyTheFilteredAttendee) {
  CalvixLog log(0);
  auto f = Read("UID:f\r\nATTENDEE:MAILTO:a@x\r\nATTENDEE:MAILTO:b@x\r\nEND:VFREEBUSY\r\n", &log);
  const std::string reply = S(f->toICALStringForMethod(U("REPLY"), U("MAILTO:b@x")));
  EXPECT_EQ(reply.find("a@x"), std::string::npos) << reply;
  EXPECT_NE(reply.find("b@x"), std::string::npos) << reply;
  EXPECT_EQ(S(f->toICALStringForMethod(U("REPLY"), U("MAILTO:c@x"))).find("ATTENDEE"), std::string::npos);
}

}  // namespace
