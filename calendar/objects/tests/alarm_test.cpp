// Alarms: reading, the defaults, validity per action and writing back.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <memory>
#include <string>
#include <vector>

#include "calendar/objects/calvixalarm.h"

namespace {

using caltest::Codes;
using caltest::S;
using icu::UnicodeString;

// Owns the alarm but not the log it was given. A test that passes a log declares it before the
// Parsed, so the log is destroyed after the alarm.
struct Parsed {
  std::unique_ptr<VAlarm> alarm;
  std::string status;
};

// The lines start behind BEGIN:VALARM, and the closing line is added here, so callers give
// properties only, each ending in CRLF. Text and reader die on return; the alarm has to have taken
// all it needs by then.
Parsed Read(const std::string& lines, CalvixLog* log) {
  std::string text = lines + "END:VALARM\r\n";
  ICalStringReader reader(text.c_str(), 0);
  Parsed p{std::make_unique<VAlarm>(log), ""};
  UnicodeString status;
  p.alarm->parse(&reader, UnicodeString(), status, nullptr, false, false);
  p.status = S(status);
  return p;
}

// The lines are string literals, which live as long as the program, so copying the pointer into
// the test parameters is enough.
struct ValidityCase {
  const char* lines;
  bool valid;
};

class AlarmValidityTest : public ::testing::TestWithParam<ValidityCase> {};

// The Parsed returned by Read is a temporary that lasts to the end of the full expression, so the
// alarm still exists while isValid() runs. The lines are printed on failure because the case
// number alone says little.
TEST_P(AlarmValidityTest, PerAction) {
  const ValidityCase& c = GetParam();
  EXPECT_EQ(Read(c.lines, nullptr).alarm->isValid(), c.valid) << c.lines;
}

// The rows come in pairs that differ in little, so a failure points at one rule. DISPLAY takes no
// ATTACH, EMAIL needs an ATTENDEE, AUDIO takes one ATTACH but not two. The action is matched by
// case, and DURATION or REPEAT may stand without the other.
INSTANTIATE_TEST_SUITE_P(
    Actions, AlarmValidityTest,
    ::testing::Values(ValidityCase{"ACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n", true},
                      ValidityCase{"ACTION:DISPLAY\r\n", false},
                      ValidityCase{"ACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nATTACH:a\r\n", false},
                      ValidityCase{"ACTION:EMAIL\r\nTRIGGER:-PT15M\r\nATTENDEE:MAILTO:a@b\r\n", true},
                      ValidityCase{"ACTION:EMAIL\r\nTRIGGER:-PT15M\r\n", false},
                      ValidityCase{"ACTION:AUDIO\r\nTRIGGER:-PT15M\r\n", true},
                      ValidityCase{"ACTION:AUDIO\r\nTRIGGER:-PT15M\r\nATTACH:a\r\nATTACH:b\r\n", false},
                      ValidityCase{"ACTION:PROCEDURE\r\nTRIGGER:-PT15M\r\n", false},
                      ValidityCase{"ACTION:PROCEDURE\r\nTRIGGER:-PT15M\r\nATTACH:a\r\nDESCRIPTION:d\r\n", true},
                      ValidityCase{"ACTION:display\r\nTRIGGER:-PT15M\r\n", false},
                      ValidityCase{"ACTION:AUDIO\r\nTRIGGER:soon\r\n", false},
                      ValidityCase{"ACTION:AUDIO\r\nTRIGGER:-PT5M\r\nDURATION:PT5M\r\n", true},
                      ValidityCase{"ACTION:AUDIO\r\nTRIGGER:-PT5M\r\nREPEAT:4\r\n", true}));

// The missing texts are filled in while reading, which is why the DISPLAY and EMAIL rows above are
// valid without a DESCRIPTION or SUMMARY.
TEST(AlarmTest, DefaultsFillWhatTheActionNeeds) {
  Parsed display = Read("ACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n", nullptr);
  EXPECT_EQ(S(display.alarm->getDescription()), "DEFAULT");
  Parsed email = Read("ACTION:EMAIL\r\nTRIGGER:-PT15M\r\nATTENDEE:MAILTO:a@b\r\n", nullptr);
  EXPECT_EQ(S(email.alarm->getDescription()), "DEFAULT");
  EXPECT_EQ(S(email.alarm->getSummary()), "DEFAULT");
}

TEST(AlarmTest, LogsWhatItRefuses) {
  CalvixLog log(0);
  Parsed p = Read(
      "ACTION:display\r\nACTION:AUDIO\r\nACTION:AUDIO\r\nFOO:1\r\nREPEAT:x1\r\nSUMMARY;ALTREP=a:s\r\n"
      "ATTENDEE:nocolon\r\nTRIGGER:-PT1M\r\nTRIGGER:19970101T120000Z\r\nTRIGGER:later\r\n",
      &log);
  // Comparing the whole list pins the order as well as the codes. Ten lines give nine records, so
  // at least one line is accepted without a record.
  EXPECT_EQ(Codes(log), (std::vector<int>{10021, 10049, 10020, 10054, 10080, 10068, 10049, 10049, 10021}));
  // The refused lower-case action did not take the place of the property: the AUDIO that follows
  // it is the one that counts.
  EXPECT_EQ(p.alarm->getAction(), VAlarm::kAudio);
  // The absolute trigger replaced the relative one; the unreadable one was refused.
  EXPECT_EQ(p.alarm->getRelativeTrigger(), nullptr);
  EXPECT_EQ(S(p.alarm->getTriggerAbsolute().toISOStringUTC()), "19970101T120000Z");
}

TEST(AlarmTest, WritesBack) {
  Parsed p = Read(
      "ACTION:AUDIO\r\nTRIGGER;RELATED=END:-PT15M\r\nREPEAT:2\r\nDURATION:PT5M\r\nATTACH;FMTTYPE=audio/basic:"
      "ftp://x/y\r\nX-MY-PROP:1\r\n",
      nullptr);
  // The writer has an order of its own: REPEAT came before DURATION in the input and comes after
  // it here. Durations are written with all their fields, so -PT15M turns into -P0Y0M0DT0H15M0S;
  // the text is equal in meaning, not in bytes.
  EXPECT_EQ(S(p.alarm->toICALString()),
            "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER;RELATED=END:-P0Y0M0DT0H15M0S\r\nDURATION:P0Y0M0DT0H5M0S\r\n"
            "REPEAT:2\r\nATTACH;FMTTYPE=audio/basic:ftp://x/y\r\nX-MY-PROP:1\r\nEND:VALARM\r\n");
  std::unique_ptr<ICalComponent> copy(p.alarm->clone(nullptr));
  EXPECT_EQ(S(copy->toICALString()), S(p.alarm->toICALString()));

  // The time is given without a Z and is expected back with the same digits and a Z. The date
  // passed to getTriggerTime does not shift an absolute trigger.
  Parsed absolute = Read("ACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER;VALUE=DATE-TIME:19970317T133000\r\n", nullptr);
  std::string text = S(absolute.alarm->toICALString());
  EXPECT_NE(text.find("\r\nTRIGGER;VALUE=DATE-TIME:19970317T133000Z\r\n"), std::string::npos) << text;
  EXPECT_EQ(S(absolute.alarm->getTriggerTime(CalvixDateTime(0.0)).toISOStringUTC()), "19970317T133000Z");
}

TEST(AlarmTest, DisplayText) {
  Parsed p = Read("ACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nREPEAT:2\r\n", nullptr);
  // The DURATION shown is the trigger's offset of -15 minutes. The alarm has no DURATION property,
  // which the invalid getDuration() below confirms.
  EXPECT_EQ(S(p.alarm->toString()), "\r\nACTION = DISPLAY:DURATION = -15 minute ,,REPEAT = 2,DEFAULT,");
  EXPECT_EQ(p.alarm->getRepeat(), 2);
  EXPECT_FALSE(p.alarm->getDuration().isValid());
}

// Calls parse directly, since Read would add an END:VALARM. The line that stopped the alarm comes
// back in status, so a caller can go on with the event it opens. The defaults are still applied on
// this early end, which leaves the alarm valid.
TEST(AlarmTest, AnotherComponentsLineEndsTheAlarm) {
  CalvixLog log(0);
  std::string text = "ACTION:DISPLAY\r\nTRIGGER:-PT1M\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n";
  ICalStringReader reader(text.c_str(), 0);
  VAlarm alarm(&log);
  UnicodeString status;
  alarm.parse(&reader, UnicodeString(), status, nullptr, false, false);
  EXPECT_EQ(S(status), "BEGIN:VEVENT");
  EXPECT_EQ(Codes(log), std::vector<int>{10081});
  EXPECT_EQ(S(alarm.getDescription()), "DEFAULT");
  EXPECT_TRUE(alarm.isValid());
}

}  // namespace
