// Date texts of mail, news, cookies and HTTP headers, the local zone offset,
// and the transfer status line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_date.h"
#include "runtime/xp_datefmt.h"

// Front-end doubles: the built-in texts (one may be replaced, as an X
// resource would), no timers, a fixed locale charset.
static XPMessageId replacedId;
static std::string replacedText;
const char* FE_MessageText(XPMessageId id) { return id == replacedId ? replacedText.c_str() : XP_GetBuiltinString(id); }
// Timers are refused, and each request is kept.
static std::vector<uint32_t> timerDelays;
static uint32_t TestTimerAdd(FE_TimerCallback, void*, uint32_t milliseconds) {
  timerDelays.push_back(milliseconds);
  return 0;
}

// The event table gets this binary's doubles.
static const FE_AtStart kEventDoubles([] {
  FE_EventOps ops = {};
  ops.timerAdd = TestTimerAdd;
  FE_InstallEventOps(ops);
});
static const char* TestLocaleCharsetText() { return "ISO-8859-1"; }
size_t fe_FormatDateTime(ViewContext*, char* buffer, size_t size, int, const struct tm* fields) {
  return strftime(buffer, size, "%Y-%m-%d %H:%M:%S", fields);
}

namespace {

class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  bool had_;
  std::string old_;
};

struct DateCase {
  const char* text;
  bool utc;
  time_t expected;
};

constexpr time_t k15Nov1994 = 784857600;  // 00:00 UTC

const DateCase kDates[] = {
    {"Tue, 15 Nov 1994 08:12:31 GMT", false, 784887151},
    {"Tue, 15 Nov 1994 08:12:31 +0100", false, 784883551},
    {"Tue, 15 Nov 1994 08:12:31 EST", false, 784905151},
    {"Tue, 15 Nov 1994 08:12:31 GMT+0100", false, 784883551},
    {"Tue, 15 Nov 1994 08:12:31 (EST)", false, 784905151},
    {"Sunday, 06-Nov-94 08:49:37 GMT", false, 784111777},
    {"Sun Nov  6 08:49:37 1994", true, 784111777},
    {"15-Nov-1994 08:12:31 -0130", false, 784887151 + 90 * 60},
    // Numeric dates: month first, day first and year first.
    {"11/15/94", true, k15Nov1994},
    {"15/11/94", true, k15Nov1994},
    {"94/11/15", true, k15Nov1994},
    {"11/15/05", true, 1132012800},
    {"13/13/94", true, 0},
    // The word after a time of at most 12 hours.
    {"15 Nov 1994 10:30 pm GMT", false, k15Nov1994 + 22 * 3600 + 30 * 60},
    {"15 Nov 1994 12:05 am GMT", false, k15Nov1994 + 5 * 60},
    {"15 Nov 1994 12:05 PM GMT", false, k15Nov1994 + 12 * 3600 + 5 * 60},
    // Two-digit years: below 70 are this century.
    {"15 Nov 69 GMT", false, 3151699200},
    {"15 Nov 70 GMT", false, 27475200},
    // Nothing usable.
    {"Tue, 15 Nov 08:12:31 GMT", false, 0},
    {"", false, 0},
    {"GMT", true, 0},
    {"15 Nov 1969 08:00 GMT", false, 0},
    // Overlong digit runs are skipped, not converted.
    {"15 Nov 199419941994199419941994 GMT", false, 0},
    {"15 Nov 1994 123:45 GMT", false, k15Nov1994},
    {"15 Nov 1994 08:123 GMT", false, k15Nov1994},
    // After 2038.
    {"Fri, 01 Jan 2100 00:00:00 GMT", false, 4102444800},
};

TEST(DateText, ParsesTheFormsFoundInHeaders) {
  for (const DateCase& c : kDates) EXPECT_EQ(XP_ParseDateText(c.text, c.utc), c.expected) << c.text;
}

TEST(DateText, WithoutAZoneTheLocalZoneApplies) {
  ZoneScope tz("PST8PDT");
  // UTC is not a zone name, so this is Pacific time.
  EXPECT_EQ(XP_ParseDateText("Tue, 15 Nov 1994 08:12:31 UTC", false), 784887151 + 8 * 3600);
  EXPECT_EQ(XP_ParseDateText("Tue, 15 Nov 1994 08:12:31 UTC", true), 784887151);
  EXPECT_EQ(XP_ParseDateText("Tue, 15 Nov 1994 08:12:31 UT", false), 784887151);
  EXPECT_EQ(XP_ParseDateText("Fri, 15 Jul 1994 08:00:00", false), 774259200 + 7 * 3600);
  EXPECT_EQ(XP_ParseDateText("15 Nov 1969 08:00", false), 0);
}

TEST(DateText, ZoneOffsetFollowsDaylightSaving) {
  ZoneScope tz("PST8PDT");
  EXPECT_EQ(XP_ZoneOffsetAt(784887151), -480);   // November
  EXPECT_EQ(XP_ZoneOffsetAt(774259200), -420);   // July
  EXPECT_EQ(XP_ZoneOffsetAt(1104537600), -480);  // 1 January, across the year boundary
}

TEST(DateText, GMTSecondsCountLeapDaysAndCarryFields) {
  struct tm f = {};
  f.tm_year = 100;  // 2000, a leap year of the fourth century
  f.tm_mon = 2;
  f.tm_mday = 1;
  EXPECT_EQ(XP_MakeGMTSeconds(&f), 951868800);
  f.tm_year = 69;
  EXPECT_EQ(XP_MakeGMTSeconds(&f), 0);
  f.tm_year = 70;
  f.tm_mon = 0;
  f.tm_mday = 1;
  f.tm_hour = -1;
  EXPECT_LT(XP_MakeGMTSeconds(&f), 0);
}

struct TransferStep {
  unsigned long total, done;
  time_t start, now;
  const char* expected;  // null: no line
};

void RunTransfer(const std::initializer_list<TransferStep>& steps) {
  XP_ResetTimeTextState();
  for (const TransferStep& s : steps) {
    const char* line = XP_TransferStatusText(s.total, s.done, s.start, s.now);
    if (!s.expected) EXPECT_EQ(line, nullptr) << s.done;
    else EXPECT_STREQ(line, s.expected) << s.done;
  }
}

TEST(TransferStatus, RateAndTimeLeftWithAKnownSize) {
  RunTransfer({
      {51200, 25600, 1000, 1010, "50% of 50K (at 2.5K/sec, 10 secs remaining)"},
      {51200, 25600, 1000, 1015, "50% of 50K (stalled, 10 secs remaining)"},
  });
  // The first seconds say nothing of the rate; the estimate never grows.
  RunTransfer({
      {512000, 10240, 1000, 1002, "2% of 500K"},
      {512000, 102400, 1000, 1010, "20% of 500K (at 10.0K/sec, 40 secs remaining)"},
      {512000, 112640, 1000, 1020, "22% of 500K (at 5.5K/sec, 40 secs remaining)"},
  });
  RunTransfer({
      {100000000, 2048000, 1000, 1010, "2% of 97656K (at 200.0K/sec, 07:58 remaining)"},
  });
  RunTransfer({
      {1000000000, 2048000, 1000, 1010, "0% of 976562K (at 200.0K/sec, 01:21:12 remaining)"},
  });
  RunTransfer({
      {1000, 999, 1000, 1001, "99% of 1000"},
      {1000, 1000, 1000, 1002, "100% of 1000"},
  });
  RunTransfer({
      {10000, 600, 1000, 1010, "6% of 9K (at 60 bytes/sec)"},
  });
}

TEST(TransferStatus, UnknownSizeCountsBytes) {
  RunTransfer({
      {0, 0, 1000, 1001, nullptr},
      {0, 1, 1000, 1001, "1 byte read"},
      {0, 700, 1000, 1001, "700 bytes read"},
      {0, 20480, 1000, 1010, "20K read (at 2.0K/sec)"},
  });
}

TEST(TransferStatus, LongReplacementTextsAreCutNotOverrun) {
  replacedId = 14545;
  replacedText = std::string(1000, 'x') + "%s of %s (%s, %s)";
  XP_ResetTimeTextState();
  const char* line = XP_TransferStatusText(51200, 25600, 1000, 1010);
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(strlen(line), 299u);
  replacedId = 14312;
  replacedText = std::string(500, 's');
  line = XP_TransferStatusText(51200, 25600, 1000, 1015);
  ASSERT_NE(line, nullptr);
  EXPECT_LT(strlen(line), 300u);
  replacedId = 0;
}

TEST(TimeText, FormatsWithKindThreeAndIsEmptyForNoTime) {
  EXPECT_STREQ(XP_TimeText(nullptr, nullptr), "");
  ZoneScope tz("UTC");
  time_t t = 784887151;
  EXPECT_STREQ(XP_TimeText(nullptr, &t), "1994-11-15 08:12:31");
}

TEST(MessageTextForCharset, FallsBackUnlessShownInTheLocaleCharset) {
  XP_SetDateCharsetHooks(nullptr);
  EXPECT_STREQ(XP_MessageTextForCharset(14312, 2, "fb"), "fb");
  XPDateCharsetHooks hooks{[](const char* name) { return strcmp(name, "ISO-8859-1") == 0 ? 2 : 255; },
                           [](int cs) { return cs == 4 ? 2 : cs; }};
  XP_SetDateCharsetHooks(&hooks);
  EXPECT_STREQ(XP_MessageTextForCharset(14312, 2, "fb"), "stalled");
  EXPECT_STREQ(XP_MessageTextForCharset(14312, 4 | 0x800, "fb"), "stalled");
  EXPECT_STREQ(XP_MessageTextForCharset(14312, 39, "fb"), "fb");
  XP_SetDateCharsetHooks(nullptr);
}

}  // namespace

// The runtime, below every front end, links without one: its call of
// FE_TimerAdd reaches the double this binary installed in the event table.
TEST(FrontEndDouble, TheZoneOffsetAsksTheInstalledTimerDouble) {
  timerDelays.clear();
  testing::internal::CaptureStderr();
  int first = XP_LocalZoneMinutes();
  EXPECT_EQ(XP_LocalZoneMinutes(), first);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Refused timers: the offset is worked out again at every call.
  EXPECT_EQ(timerDelays, (std::vector<uint32_t>{60000, 60000}));
}

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_CharsetOps ops = {};
    ops.localeCharsetText = TestLocaleCharsetText;
    FE_InstallCharsetOps(ops);
  }
});
