// Time zones: the parts, the zone built from them, and date-times read in
// a calendar's zone.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <memory>
#include <string>
#include <vector>

#include <unicode/simpletz.h>

#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixtimezone.h"

namespace {

using caltest::Codes;
using caltest::S;
using caltest::U;
using icu::UnicodeString;

// The text starts after BEGIN:VTIMEZONE because the zone's parse begins inside the component. The
// tests below cut and replace exact substrings of it, line ends included, so a change here must be
// matched there.
const char kEastern[] =
    "TZID:Eastern\r\n"
    "BEGIN:STANDARD\r\n"
    "DTSTART:19671029T020000\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
    "TZOFFSETFROM:-0400\r\n"
    "TZOFFSETTO:-0500\r\n"
    "TZNAME:EST\r\n"
    "END:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\n"
    "DTSTART:19870405T020000\r\n"
    "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=4\r\n"
    "TZOFFSETFROM:-0500\r\n"
    "TZOFFSETTO:-0400\r\n"
    "TZNAME:EDT\r\n"
    "END:DAYLIGHT\r\n"
    "END:VTIMEZONE\r\n";

// Owns the zone and keeps the status text that parse handed back: "OK", or the line that ended the
// zone early.
struct Parsed {
  std::unique_ptr<VTimeZone> zone;
  std::string status;
};

// The log may be null. Where one is given, the tests declare it before the result, so that it
// outlives the zone holding a pointer to it.
Parsed Read(const std::string& text, CalvixLog* log) {
  ICalStringReader reader(text.c_str(), 0);
  Parsed p{std::make_unique<VTimeZone>(log), ""};
  UnicodeString status;
  p.zone->parse(&reader, UnicodeString(), status, nullptr, false, false);
  p.status = S(status);
  return p;
}

TEST(TimeZoneTest, TwoPartsBuildOneZone) {
  CalvixLog log(0);
  Parsed p = Read(kEastern, &log);
  EXPECT_EQ(p.status, "OK");
  EXPECT_EQ(Codes(log), std::vector<int>{});
  ASSERT_TRUE(p.zone->isValid());
  TZPart* daylight = p.zone->getDaylightPart();
  TZPart* standard = p.zone->getStandardPart();
  ASSERT_TRUE(daylight && standard);
  // Months count from 0 and Sunday is 1, as in ICU: BYMONTH=4 gives 3, BYDAY=1SU gives week 1 and
  // day 1, and 02:00 is 2 * 3600000 = 7200000 ms.
  EXPECT_EQ((std::vector<int>{daylight->getMonth(), daylight->getDayOfWeekInMonth(), daylight->getDayOfWeek(),
                              daylight->getTime()}),
            (std::vector<int>{3, 1, 1, 7200000}));
  // BYDAY=-1SU keeps its sign: week -1 is the last Sunday of the month.
  EXPECT_EQ((std::vector<int>{standard->getMonth(), standard->getDayOfWeekInMonth(), standard->getDayOfWeek(),
                              standard->getTime()}),
            (std::vector<int>{9, -1, 1, 7200000}));
  const icu::TimeZone* zone = p.zone->getZone();
  ASSERT_NE(zone, nullptr);
  // The raw offset comes from the standard part: -0500 is -5 * 3600000 ms. The savings are the
  // difference between the two TZOFFSETTO values, one hour.
  EXPECT_EQ(zone->getRawOffset(), -18000000);
  EXPECT_EQ(zone->getDSTSavings(), 3600000);
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleTimeZone expected(-18000000, UnicodeString(u"x"), 3, 1, 1, 7200000, 9, -1, 1, 7200000, 3600000, status);
  ASSERT_TRUE(U_SUCCESS(status));
  // hasSameRules ignores the zone ID, so the expected zone can carry any name.
  EXPECT_TRUE(zone->hasSameRules(expected));
}

TEST(TimeZoneTest, WritesPartsBackAsFloatingTimes) {
  // DTSTART is given with a trailing Z, which the written text drops. The unknown X-A line must
  // survive the round trip.
  const std::string text = std::string(
      "TZID:X\r\nBEGIN:STANDARD\r\nDTSTART:19671029T020000Z\r\nTZOFFSETFROM:+0530\r\n"
      "TZOFFSETTO:+0530\r\nX-A:b\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n");
  Parsed p = Read(text, nullptr);
  ASSERT_NE(p.zone->getZone(), nullptr);
  // +0530 is 5.5 * 3600000 = 19800000 ms. With a standard part alone, the zone has no daylight
  // time.
  EXPECT_EQ(p.zone->getZone()->getRawOffset(), 19800000);
  EXPECT_FALSE(p.zone->getZone()->useDaylightTime());
  EXPECT_EQ(S(p.zone->toICALString()),
            "BEGIN:VTIMEZONE\r\nTZID:X\r\nBEGIN:STANDARD\r\nDTSTART:19671029T020000\r\nTZOFFSETFROM:+0530\r\n"
            "TZOFFSETTO:+0530\r\nX-A:b\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n");
  std::unique_ptr<ICalComponent> copy(p.zone->clone(nullptr));
  EXPECT_EQ(S(copy->toICALString()), S(p.zone->toICALString()));
  // The copy must have a usable ICU zone too, not just the same text.
  EXPECT_NE(static_cast<VTimeZone*>(copy.get())->getZone(), nullptr);
}

TEST(TimeZoneTest, BadPartsAndShapes) {
  std::string eastern(kEastern);
  // Three parts: invalid, no zone.
  std::string three = eastern;
  // Copies the whole daylight block to just before the end line. The 14 covers "END:DAYLIGHT" (12
  // characters) and its CR LF.
  three.insert(three.find("END:VTIMEZONE"),
               eastern.substr(eastern.find("BEGIN:DAYLIGHT"),
                              eastern.find("END:DAYLIGHT") + 14 - eastern.find("BEGIN:DAYLIGHT")));
  Parsed p3 = Read(three, nullptr);
  EXPECT_FALSE(p3.zone->isValid());
  EXPECT_EQ(p3.zone->getZone(), nullptr);

  // A part without TZOFFSETFROM is dropped with 10066; without DTSTART also 10024.
  std::string noFrom = eastern;
  // Only the daylight part has -0500 as its TZOFFSETFROM, so the standard part stays intact and is
  // the one part counted below.
  noFrom.erase(noFrom.find("TZOFFSETFROM:-0500\r\n"), 20);
  CalvixLog log(0);
  Parsed p = Read(noFrom, &log);
  EXPECT_EQ(p.zone->getParts()->getSize(), 1);
  EXPECT_EQ(Codes(log), std::vector<int>{10066});
  std::string noStart = eastern;
  noStart.erase(noStart.find("DTSTART:19870405T020000\r\n"), 25);
  CalvixLog log2(0);
  Read(noStart, &log2);
  // The missing DTSTART is logged first, then the dropping of the part.
  EXPECT_EQ(Codes(log2), (std::vector<int>{10024, 10066}));

  // A missing END:STANDARD: the part ends at END:VTIMEZONE, which the zone
  // then does not see.
  std::string open =
      "TZID:X\r\nBEGIN:STANDARD\r\nDTSTART:19671029T020000\r\nTZOFFSETTO:-0500\r\nEND:VTIMEZONE\r\n"
      "FOO:1\r\n";
  CalvixLog log3(0);
  Parsed po = Read(open, &log3);
  EXPECT_EQ(po.status, "END:VTIMEZONE");
  // 10066 appears because this part also lacks TZOFFSETFROM.
  EXPECT_EQ(Codes(log3), (std::vector<int>{10081, 10066, 10020}));
}

TEST(TimeZoneTest, UpdateTakesTheNewerCopysParts) {
  Parsed mine = Read(kEastern, nullptr);
  std::string newer(kEastern);
  // The first match lies in the standard part, and the new text has the same length, so nothing
  // else moves.
  newer.replace(newer.find("TZOFFSETTO:-0500"), 16, "TZOFFSETTO:-0600");
  newer.insert(0, "TZURL:http://example.com/tz\r\n");
  Parsed theirs = Read(newer, nullptr);
  Parsed other = Read(
      "TZID:Other\r\nBEGIN:STANDARD\r\nDTSTART:19671029T020000\r\nTZOFFSETFROM:+0100\r\n"
      "TZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n",
      nullptr);
  // A zone with a different TZID is refused, whatever its parts say.
  EXPECT_FALSE(mine.zone->updateComponent(other.zone.get()));
  ASSERT_TRUE(mine.zone->updateComponent(theirs.zone.get()));
  EXPECT_EQ(S(mine.zone->getTZURL()), "http://example.com/tz");
  EXPECT_EQ(S(mine.zone->getStandardPart()->getTZOffsetTo()), "-0600");
  // Neither text has a LAST-MODIFIED line, so the valid date can only come from the update itself.
  EXPECT_TRUE(mine.zone->getLastModified().isValid());
  // The zone is not rebuilt by an update.
  EXPECT_EQ(mine.zone->getZone()->getRawOffset(), -18000000);
  EXPECT_NE(S(mine.zone->toString()).find("Eastern - "), std::string::npos);
}

TEST(TimeZoneTest, RuleWithoutOrdinalIsNotDerived) {
  TZPart part(nullptr);
  part.setRRule(U("FREQ=YEARLY;BYDAY=SU;BYMONTH=10"), nullptr);
  EXPECT_EQ(part.getMonth(), 9);
  // With no number before SU, the week stays 0 while the month is still taken from the rule.
  EXPECT_EQ(part.getDayOfWeekInMonth(), 0);
  TZPart bad(nullptr);
  bad.setRRule(U("FREQ=YEARLY;BYDAY=1XX;BYMONTH=10"), nullptr);
  // An unreadable day spoils the whole derivation: even the valid BYMONTH=10 leaves the month at
  // -1.
  EXPECT_EQ(bad.getMonth(), -1);
  EXPECT_EQ(bad.getDayOfWeek(), -1);
  EXPECT_EQ(bad.getDayOfWeekInMonth(), 0);
}

TEST(TimeZoneTest, DateTimesReadInTheNamedZone) {
  Parsed p = Read(kEastern, nullptr);
  Parsed unbuilt = Read("TZID:NOZONE\r\nEND:VTIMEZONE\r\n", nullptr);
  // The array only borrows the zones; the Parsed values own them and must outlive the reads.
  CalvixPtrArray zones;
  zones.add(p.zone.get());
  zones.add(unbuilt.zone.get());
  // Reads the same local noon under the given TZID and returns it in UTC, so a differing result
  // can only come from the zone found. The parameter is allocated here and released through
  // deleteParameters once the read is done.
  auto read = [&](const char* tzid) {
    CalvixPtrArray parameters;
    parameters.add(new ICalParameter(U("TZID"), U(tzid)));
    CalvixDateTime d = VTimeZone::readDateTime(U("19970714T120000"), &zones, &parameters);
    ICalProperty::deleteParameters(&parameters);
    return S(d.toISOStringUTC());
  };
  // The name matches regardless of case. Noon at -0400 is 16:00 UTC.
  EXPECT_EQ(read("eastern"), "19970714T160000Z");  // summer: -0400
  // An unknown name, or a zone that was found but never built, makes the time read as UTC instead
  // of failing.
  EXPECT_EQ(read("Nowhere"), "19970714T120000Z");
  EXPECT_EQ(read("NOZONE"), "19970714T120000Z");
  // A name may be written quoted; the quotes are not part of it.
  EXPECT_EQ(read("\"Eastern\""), "19970714T160000Z");
  // Only a matching pair of quotes is taken off. A single quote stays part of the name, which then
  // matches no zone.
  EXPECT_EQ(read("\"Eastern"), "19970714T120000Z");
  EXPECT_EQ(read("\""), "19970714T120000Z");
}

// The name holds a colon, a comma and parentheses, so it must come through the property parse
// whole and be found both quoted and bare.
TEST(TimeZoneTest, QuotedNameWithColonAndCommaFindsItsZone) {
  std::string text = kEastern;
  text.replace(0, std::string("TZID:Eastern").size(), "TZID:(UTC-05:00) Eastern Time (US, Canada)");
  Parsed p = Read(text, nullptr);
  CalvixPtrArray zones;
  zones.add(p.zone.get());
  EXPECT_EQ(VTimeZone::findByTZID(U("\"(UTC-05:00) Eastern Time (US, Canada)\""), &zones), p.zone.get());
  EXPECT_EQ(VTimeZone::findByTZID(U("(UTC-05:00) Eastern Time (US, Canada)"), &zones), p.zone.get());
  // The whole name has to match; a leading part of it finds nothing.
  EXPECT_EQ(VTimeZone::findByTZID(U("\"(UTC-05:00) Eastern\""), &zones), nullptr);
}

}  // namespace
