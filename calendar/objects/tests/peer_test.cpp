// libical as the peer for iCalendar DATE, DATE-TIME and DURATION texts: the
// texts both accept, their UTC values and the length of week, day and time
// durations. Where this library deliberately differs (no value before 1970,
// year and month designators, normalisation), the case says so.
#include <gtest/gtest.h>

#include <string>

#include <libical/ical.h>

#include "calendar/objects/calvixdatetime.h"

namespace {

using icu::UnicodeString;

UnicodeString U(const char* s) { return UnicodeString(s, -1, US_INV); }

enum class Peer { kSame, kOursClampsTo1970, kPeerAcceptsBadDay, kBothReject };

struct DateCase {
  const char* text;
  Peer peer;
};

class DateTimePeerTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTimePeerTest, AgreesWithLibical) {
  const DateCase& c = GetParam();
  CalvixDateTime ours(U(c.text), CalvixDateTime::utcZone());
  struct icaltimetype theirs = icaltime_from_string(c.text);
  bool theirsValid = !icaltime_is_null_time(theirs) && icaltime_is_valid_time(theirs);
  switch (c.peer) {
    case Peer::kSame: {
      ASSERT_TRUE(ours.isValid()) << c.text;
      ASSERT_TRUE(theirsValid) << c.text;
      // Floating and date values are read in UTC here, as the peer's timet does.
      time_t peerSeconds = icaltime_as_timet_with_zone(theirs, icaltimezone_get_utc_timezone());
      EXPECT_EQ(static_cast<long long>(ours.getTime() / 1000), static_cast<long long>(peerSeconds)) << c.text;
      EXPECT_EQ(icaltime_is_date(theirs) != 0, std::string(c.text).size() == 8) << c.text;
      break;
    }
    case Peer::kOursClampsTo1970: {
      // The year becomes 1970; month, day and time stay.
      EXPECT_TRUE(theirsValid) << c.text;
      std::string text(c.text), mine;
      ours.dateString(CalvixDateTime::utcZone()).toUTF8String(mine);
      EXPECT_EQ(mine, "1970" + text.substr(4, 4)) << c.text;
      break;
    }
    case Peer::kPeerAcceptsBadDay: EXPECT_FALSE(ours.isValid()) << c.text; break;
    case Peer::kBothReject:
      EXPECT_FALSE(ours.isValid()) << c.text;
      EXPECT_FALSE(theirsValid) << c.text;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DateTimePeerTest,
    ::testing::Values(DateCase{"20000229T120000Z", Peer::kSame}, DateCase{"19970714T173000Z", Peer::kSame},
                      DateCase{"20380119T031408Z", Peer::kSame}, DateCase{"20991231T235959Z", Peer::kSame},
                      DateCase{"19700101T000000Z", Peer::kSame}, DateCase{"20041231T120000", Peer::kSame},
                      DateCase{"20000101", Peer::kSame}, DateCase{"19970714", Peer::kSame},
                      DateCase{"19500101T000000", Peer::kOursClampsTo1970},
                      DateCase{"19691231", Peer::kOursClampsTo1970},
                      DateCase{"20010229T120000Z", Peer::kPeerAcceptsBadDay},
                      DateCase{"20000431", Peer::kPeerAcceptsBadDay}, DateCase{"2000", Peer::kBothReject},
                      DateCase{"20000101T12", Peer::kBothReject}));

struct DurationCase {
  const char* text;
  bool peerAccepts;  // the peer knows no year or month designators
};

class DurationPeerTest : public ::testing::TestWithParam<DurationCase> {};

// Applied to a date in UTC, a week, day or time duration spans the seconds
// the peer gives it.
TEST_P(DurationPeerTest, LengthMatchesLibical) {
  const DurationCase& c = GetParam();
  CalvixDuration ours(U(c.text));
  ASSERT_TRUE(ours.isValid()) << c.text;
  struct icaldurationtype theirs = icaldurationtype_from_string(c.text);
  if (!c.peerAccepts) {
    EXPECT_TRUE(icaldurationtype_is_bad_duration(theirs)) << c.text;
    return;
  }
  ASSERT_FALSE(icaldurationtype_is_bad_duration(theirs)) << c.text;
  CalvixDateTime start(2003, 5, 15, 12, 0);
  CalvixDateTime end = start;
  end.add(ours);
  EXPECT_EQ(static_cast<long long>((end.getTime() - start.getTime()) / 1000),
            static_cast<long long>(icaldurationtype_as_int(theirs)))
      << c.text;
}

INSTANTIATE_TEST_SUITE_P(Cases, DurationPeerTest,
                         ::testing::Values(DurationCase{"P2W", true}, DurationCase{"-P1W", true},
                                           DurationCase{"P1D", true}, DurationCase{"P15DT5H0M20S", true},
                                           DurationCase{"PT90M", true}, DurationCase{"-PT15M", true},
                                           DurationCase{"PT36H", true}, DurationCase{"P3DT4H5M6S", true},
                                           // Normalised to 1 month 15 days, a calendar month here: the
                                           // peer's 45 days differ, so only validity is compared.
                                           DurationCase{"P1Y2M", false}, DurationCase{"P1M", false}));

TEST(DurationPeerTest, NormalisedDaysBecomeCalendarMonths) {
  CalvixDuration ours(U("P45D"));
  EXPECT_EQ(ours.getMonths(), 1);
  EXPECT_EQ(ours.getDays(), 15);
  struct icaldurationtype theirs = icaldurationtype_from_string("P45D");
  EXPECT_EQ(icaldurationtype_as_int(theirs), 45 * 86400);
  CalvixDateTime start(2003, 1, 1);  // February: a 28-day month
  CalvixDateTime end = start;
  end.add(ours);
  EXPECT_EQ((end.getTime() - start.getTime()) / 1000, (28 + 15) * 86400.0);
}

}  // namespace
