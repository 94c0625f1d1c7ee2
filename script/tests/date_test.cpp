/*
 * Checks date construction, parsing, printing, getters and setters at three levels: natives called
 * directly on hand-built argument vectors, complete scripts run through the interpreter, and the
 * time functions below both. Expected values depend on the time zone, a process-wide setting, so
 * most tests first pin it with a scope object whose destructor puts the previous zone back.
 * Changing it takes three steps in order: the environment variable, tzset, then the engine's own
 * recomputation. Months count from 0 throughout, and instants are milliseconds since 1970 except
 * in the lowest-level test, which works in seconds and microseconds.
 */
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "fixture.h"
#include "script/jsdate.h"
#include "script/jsdtime.h"
#include "scriptrun.h"

namespace {

// Sets TZ for one test and restores the previous zone after it.
class ZoneScope {
 public:
  explicit ZoneScope(const char* tz) {
    const char* old = std::getenv("TZ");
    // Keeps an unset TZ apart from one set to an empty text, so the destructor knows whether to
    // set the variable or remove it.
    had_ = old != nullptr;
    // The text is copied before setenv runs, because the pointer from getenv may stop being valid
    // once the variable changes.
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
    // Comes after tzset, so the engine computes its offset from the C library's new zone and not
    // from the old one.
    js_DateRecomputeZone();
  }
  // Repeats the constructor's three steps with the old setting. As this is a destructor, the zone
  // also comes back when an ASSERT leaves a test early.
  ~ZoneScope() {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    js_DateRecomputeZone();
  }

 private:
  bool had_ = false;
  std::string old_;
};

class DateTest : public EngineTest {
 public:
  // Calls a native without the interpreter by laying out the stack it expects: a callee slot, the
  // this object, then the arguments. argv points at index 2, so argv[-1] is self and argv[-2] is
  // null.
  bool call(ScriptNative fn, ScriptObject* self, std::vector<ScriptValue> args, ScriptValue* rval) {
    std::vector<ScriptValue> stack{SCRIPT_NULL, js_ObjectValue(self)};
    stack.insert(stack.end(), args.begin(), args.end());
    // Eight void slots follow the arguments, so a native that looks past argc finds void values
    // inside the vector. argc itself still counts just the real arguments.
    stack.resize(stack.size() + 8, SCRIPT_VOID);
    *rval = SCRIPT_VOID;
    return fn(cx, self, unsigned(args.size()), stack.data() + 2, rval);
  }
  ScriptValue num(double d) {
    ScriptValue v;
    EXPECT_TRUE(js_MakeNumberValue(cx, d, &v));
    return v;
  }
  double toNum(ScriptValue v) {
    double d;
    EXPECT_TRUE(js_ConvertToNumber(cx, v, &d));
    return d;
  }
  // Makes a bare object of the date class and runs the constructor native on it as self. The
  // constructor fills the object in place, so its return value is ignored.
  ScriptObject* newDate(std::vector<ScriptValue> args) {
    ScriptObject* obj = js_MakeObject(cx, &js_DateClass, nullptr, nullptr);
    ScriptValue rval;
    EXPECT_TRUE(call(js_Date, obj, args, &rval));
    return obj;
  }
  // Looks the native up by its script name and turns the result into text. The name is added to
  // the failure message, since many tests call this in a row.
  std::string method(ScriptObject* d, const char* name, std::vector<ScriptValue> args = {}) {
    ScriptValue rval;
    EXPECT_TRUE(call(js_DateMethod(name), d, args, &rval)) << name;
    return text(rval);
  }
  double methodNum(ScriptObject* d, const char* name, std::vector<ScriptValue> args = {}) {
    ScriptValue rval;
    EXPECT_TRUE(call(js_DateMethod(name), d, args, &rval)) << name;
    return toNum(rval);
  }
  // Passes as many fields as the caller lists, so tests can leave trailing ones out: {2001, 0, 1}
  // is midnight on 1 January 2001.
  double utc(std::vector<double> fields) {
    std::vector<ScriptValue> args;
    for (double f : fields) args.push_back(num(f));
    ScriptValue rval;
    EXPECT_TRUE(call(js_date_UTC, global, args, &rval));
    return toNum(rval);
  }
  double parse(const char* s) {
    ScriptValue rval;
    EXPECT_TRUE(call(js_date_parse, global, {str(s)}, &rval));
    return toNum(rval);
  }
};

TEST_F(DateTest, PrintFormatsUnderAFixedZone) {
  ZoneScope zone("PST8");
  // A TZ value counts hours west of Greenwich as positive, while the engine's offset is
  // milliseconds to add to UTC. PST8 therefore gives -28800000.
  EXPECT_EQ(js_DateLocalTZA(), -8 * 3600000.0);
  // A two-digit year counts from 1900 and month 10 is November, so the fields mean 5 November
  // 1997, 21:49:11 local time.
  ScriptObject* d = newDate({num(97), num(10), num(5), num(21), num(49), num(11)});
  EXPECT_EQ(method(d, "toString"), "Wed Nov 05 21:49:11 GMT-0800 (PST) 1997");
  // 21:49:11 plus eight hours passes midnight, so the UTC text shows 05:49:11 on the next day and
  // the next weekday.
  EXPECT_EQ(method(d, "toGMTString"), "Thu, 06 Nov 1997 05:49:11 GMT");
  EXPECT_EQ(method(d, "toUTCString"), "Thu, 06 Nov 1997 05:49:11 GMT");
  // The script-level offset is UTC minus local time in minutes, so a zone west of Greenwich is
  // positive: 8 * 60 = 480.
  EXPECT_EQ(methodNum(d, "getTimezoneOffset"), 480);
  // toLocaleString follows the C library's time locale, so it is fixed before the text is
  // compared. The C locale pads the day with a space, not a zero.
  std::setlocale(LC_TIME, "C");
  EXPECT_EQ(method(d, "toLocaleString"), "Wed Nov  5 21:49:11 1997");

  ScriptObject* epoch = newDate({num(0)});
  EXPECT_EQ(method(epoch, "toGMTString"), "Thu, 01 Jan 1970 00:00:00 GMT");
  EXPECT_EQ(method(epoch, "toSource"), "(new Date(0))");
  // Text that can't be parsed doesn't make the constructor fail. It leaves an invalid date, and
  // the text methods still succeed on it.
  ScriptObject* bad = newDate({str("no date here")});
  EXPECT_EQ(method(bad, "toString"), "Invalid Date");
  EXPECT_EQ(method(bad, "toGMTString"), "Invalid Date");
}

TEST_F(DateTest, ZoneNamesAndHalfHourOffsets) {
  {
    // Daylight time runs from the second Sunday in March to the first Sunday in November. Noon on
    // 4 July is thus at UTC-4, which gives an offset of 240 minutes and UTC hour 16.
    ZoneScope zone("EST5EDT,M3.2.0,M11.1.0");
    ScriptObject* summer = newDate({num(2000), num(6), num(4), num(12), num(0), num(0)});
    EXPECT_EQ(method(summer, "toString"), "Tue Jul 04 12:00:00 GMT-0400 (EDT) 2000");
    EXPECT_EQ(methodNum(summer, "getTimezoneOffset"), 240);
    EXPECT_EQ(methodNum(summer, "getUTCHours"), 16);
  }
  {
    // The minus sign puts this zone east of Greenwich. Midnight UTC becomes 05:30, and the half
    // hour must show up in the printed offset as 0530.
    ZoneScope zone("IST-5:30");
    ScriptObject* d = newDate({num(0)});
    EXPECT_EQ(method(d, "toString"), "Thu Jan 01 05:30:00 GMT+0530 (IST) 1970");
  }
  {
    // Three and a half hours before the epoch is 20:30 on the previous day, so day, month and year
    // all change along with a negative half-hour offset.
    ZoneScope zone("NST3:30");
    ScriptObject* d = newDate({num(0)});
    EXPECT_EQ(method(d, "toString"), "Wed Dec 31 20:30:00 GMT-0330 (NST) 1969");
  }
}

TEST_F(DateTest, ParseAcceptsTheTextFormsAndRejectsTheRest) {
  ZoneScope zone("PST8");
  // 21:49:11 on 5 November in PST, written as the UTC instant it stands for: 05:49:11 on the 6th.
  double evening = utc({1997, 10, 6, 5, 49, 11});
  // Expected values are in UTC, and text without a zone is read as local PST, so a bare date lands
  // on 08:00. An explicit zone replaces that: noon at GMT+5:30 is 06:30 UTC, and midnight EDT is
  // 04:00. 12:10 am means 00:10, the year 05 means 1905, and the ambiguous prefix "ju" is taken as
  // July.
  const struct {
    const char* text;
    double want;
  } accepted[] = {
      {"Wed Nov 05 21:49:11 GMT-0800 1997", evening},
      {"Wed, 05 Nov 1997 21:49:11 PST", evening},
      {"11/5/1997", utc({1997, 10, 5, 8, 0, 0})},
      {"Nov 5, 1997 9:49 PM", utc({1997, 10, 6, 5, 49, 0})},
      {"Nov 5, 1997 12:10 am", utc({1997, 10, 5, 8, 10, 0})},
      {"5/12/05", utc({1905, 4, 12, 8, 0, 0})},
      {"Nov 5 1997 12:00 GMT+5:30", utc({1997, 10, 5, 6, 30, 0})},
      {"ju 4 1997", utc({1997, 6, 4, 8, 0, 0})},
      {"Nov (a (nested) comment) 5 1997", utc({1997, 10, 5, 8, 0, 0})},
      {"1997 Nov 5 EDT", utc({1997, 10, 5, 4, 0, 0})},
  };
  for (const auto& c : accepted) EXPECT_EQ(parse(c.text), c.want) << c.text;
  // Each text breaks one rule: a missing day, month or year, hour 13 with pm, an unknown word, a
  // dot, a fourth time part, a second month or year, or no text.
  const char* rejected[] = {
      "Nov 5",        "Nov 1997",           "5 1997",         "Nov 5 1997 13:00 pm", "Nov 5 1997 x",
      "Nov. 5, 1997", "Nov 5 1997 1:2:3:4", "Nov Dec 5 1997", "1997 1998 Nov 5",     "",
  };
  // NaN compares unequal to itself, so isnan is needed here. The native still reports success,
  // which parse() checks.
  for (const char* r : rejected) EXPECT_TRUE(std::isnan(parse(r))) << r;
}

TEST_F(DateTest, ConstructionFieldRulesAndClip) {
  // With a zero offset, the local fields given to the constructor and the UTC fields given to
  // utc() describe the same instants.
  ZoneScope zone("UTC0");
  // A date below 1 becomes 1; UTC folds months into years.
  ScriptObject* d = newDate({num(2000), num(0), num(0)});
  EXPECT_EQ(method(d, "toGMTString"), "Sat, 01 Jan 2000 00:00:00 GMT");
  // Month 12 is one past December, so it carries into January of the next year.
  EXPECT_EQ(utc({2000, 12, 1}), utc({2001, 0, 1}));
  EXPECT_EQ(utc({2001, 0, 1}), 978307200000.0);
  // Years 0 to 99 are moved into the 1900s. The -1 tested below lies outside that range and is
  // taken as it stands.
  EXPECT_EQ(utc({99, 0, 1}), utc({1999, 0, 1}));
  // 1998 isn't a leap year, so day 29 of February carries into 1 March. 2000 is one, so there the
  // 29th is a real day and 1 March comes a day later.
  EXPECT_EQ(utc({1998, 1, 29}), utc({1998, 2, 1}));
  EXPECT_EQ(utc({2000, 1, 29}) + 86400000.0, utc({2000, 2, 1}));
  // Year 0 begins 719528 days before 1970 and year -1 another 365 days earlier: 719893 * 86400000
  // ms.
  EXPECT_EQ(utc({-1, 0, 1}), -62198755200000.0);

  // The limit is 8.64e15 ms, or 100 million days, on either side of 1970. Adding 1 is still exact
  // in a double, so these two lines test the boundary to the millisecond.
  EXPECT_TRUE(std::isnan(methodNum(newDate({num(8.64e15 + 1)}), "getTime")));
  EXPECT_EQ(methodNum(newDate({num(8.64e15)}), "getTime"), 8.64e15);
  // Fractions are cut toward zero; rounding down would give -2.
  EXPECT_EQ(methodNum(newDate({num(-1.5)}), "getTime"), -1);
  EXPECT_TRUE(std::isnan(methodNum(newDate({num(1), num(NAN)}), "getTime")));

  ScriptValue rval;
  // An infinite year comes back from Date.UTC as infinity, not as NaN.
  ASSERT_TRUE(call(js_date_UTC, global, {num(INFINITY)}, &rval));
  EXPECT_EQ(toNum(rval), INFINITY);

  // Called as a function: the text of now.
  ASSERT_TRUE(call(js_Date, global, {num(1)}, &rval));
  // self is the global object here, not a date, which is what makes the constructor act as a plain
  // function. The text depends on the clock, so only its kind and a fragment are checked.
  EXPECT_TRUE(js_IsString(rval));
  EXPECT_NE(text(rval).find("GMT"), std::string::npos);
  // With no argument: about now.
  double now = methodNum(newDate({}), "getTime");
  // js_TimeNow counts microseconds, hence the division by 1000. The clock moves between the two
  // readings, so five seconds of difference are allowed.
  EXPECT_LT(std::fabs(now - double(js_TimeNow() / 1000)), 5000.0);
}

TEST_F(DateTest, GettersSettersAndYears) {
  ZoneScope zone("UTC0");
  // 29 February 2000 was a Tuesday, day 2 counting from Sunday. Every field has a different value
  // from its neighbours, so a getter that reads the wrong one is noticed.
  ScriptObject* d = newDate({num(2000), num(1), num(29), num(13), num(14), num(15), num(16)});
  const struct {
    const char* name;
    double want;
  } getters[] = {
      {"getYear", 100},
      {"getFullYear", 2000},
      {"getMonth", 1},
      {"getDate", 29},
      {"getDay", 2},
      {"getHours", 13},
      {"getMinutes", 14},
      {"getSeconds", 15},
      {"getMilliseconds", 16},
      {"getUTCSeconds", 15},
      {"getUTCMilliseconds", 16},
  };
  for (const auto& g : getters) EXPECT_EQ(methodNum(d, g.name), g.want) << g.name;

  // Only the year is replaced; month, day and time are carried over, and 98 means 1998.
  methodNum(d, "setYear", {num(98)});
  EXPECT_EQ(methodNum(d, "getFullYear"), 1998);
  // 29 February 1998 rolls into March.
  EXPECT_EQ(methodNum(d, "getMonth"), 2);
  // Hour 25 carries one day on, from 1 to 2 March at 01:00, while the minutes and seconds stay.
  methodNum(d, "setUTCHours", {num(25)});
  EXPECT_EQ(method(d, "toGMTString"), "Mon, 02 Mar 1998 01:14:15 GMT");
  // The optional second and third arguments set seconds and milliseconds in the same call.
  methodNum(d, "setMinutes", {num(5), num(6), num(7)});
  EXPECT_EQ(methodNum(d, "getTime"), utc({1998, 2, 2, 1, 5, 6, 7}));
  // Month and day are applied together, so the 31st is counted in January and nothing carries
  // over.
  methodNum(d, "setMonth", {num(0), num(31)});
  EXPECT_EQ(method(d, "toGMTString"), "Sat, 31 Jan 1998 01:05:06 GMT");
  // A NaN field isn't refused: it is stored and makes the whole date invalid, as the next getTime
  // shows.
  EXPECT_TRUE(std::isnan(methodNum(d, "setSeconds", {num(NAN)})));
  EXPECT_TRUE(std::isnan(methodNum(d, "getTime")));

  // An invalid date stays invalid unless all three day fields are given.
  EXPECT_TRUE(std::isnan(methodNum(d, "setFullYear", {num(1998)})));
  EXPECT_TRUE(std::isnan(methodNum(d, "setHours", {num(1)})));
  // There is no old time of day to keep, so the result is midnight. setTime below needs no valid
  // old value either.
  EXPECT_EQ(methodNum(d, "setFullYear", {num(1998), num(0), num(1)}), utc({1998, 0, 1}));
  EXPECT_EQ(methodNum(d, "setTime", {num(86400000)}), 86400000);
  EXPECT_TRUE(std::isnan(methodNum(d, "setTime", {num(INFINITY)})));

  // valueOf takes a type hint: "string" gives the toString text, while "number" or no hint gives
  // the milliseconds.
  ScriptObject* v = newDate({num(1234)});
  EXPECT_EQ(methodNum(v, "valueOf"), 1234);
  EXPECT_EQ(methodNum(v, "valueOf", {str("number")}), 1234);
  EXPECT_EQ(method(v, "valueOf", {str("string")}), method(v, "toString"));
}

TEST_F(DateTest, MethodsRefuseOtherClasses) {
  ScriptValue rval;
  // Earlier messages are dropped so that lastMessage can only show this refusal.
  reportedMessages().clear();
  EXPECT_FALSE(call(js_DateMethod("getTime"), global, {}, &rval));
  // Called directly, with null in the callee slot, the method is named as anonymous. The same
  // refusal reached from a script names getTime.
  EXPECT_EQ(lastMessage(), "Date.prototype.anonymous called on incompatible Plain");
}

TEST_F(DateTest, EmbedderFieldOperations) {
  ZoneScope zone("PST8");
  // Unlike the script constructor calls above, this one is given the full year. The month still
  // counts from 0 and the fields are local.
  ScriptObject* d = js_MakeDateObject(cx, 1997, 10, 5, 21, 49, 11);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(method(d, "toString"), "Wed Nov 05 21:49:11 GMT-0800 (PST) 1997");
  EXPECT_EQ(js_DateLocalYear(cx, d), 1997);
  EXPECT_EQ(js_DateLocalMonth(cx, d), 10);
  EXPECT_EQ(js_DateLocalDay(cx, d), 5);
  EXPECT_EQ(js_DateLocalHours(cx, d), 21);
  EXPECT_EQ(js_DateLocalMinutes(cx, d), 49);
  EXPECT_EQ(js_DateSeconds(cx, d), 11);
  // Each setter replaces one local field and keeps the rest: 5 November 2001, then 01:49:11 on
  // that day.
  js_DateSetLocalYear(cx, d, 2001);
  js_DateSetLocalHours(cx, d, 1);
  EXPECT_EQ(method(d, "toString"), "Mon Nov 05 01:49:11 GMT-0800 (PST) 2001");

  ScriptObject* bad = newDate({num(NAN)});
  // Setting the month can't revive an invalid date, but setting the year just below can.
  js_DateSetLocalMonth(cx, bad, 3);
  EXPECT_TRUE(std::isnan(methodNum(bad, "getTime")));
  js_DateSetLocalYear(cx, bad, 1980);
  EXPECT_EQ(methodNum(bad, "getFullYear"), 1980);
}

TEST(ScriptTime, StandardOffsetAndDaylightShift) {
  const char* old = std::getenv("TZ");
  // Copied before setenv for the same reason as in ZoneScope. Afterwards old is only tested for
  // null, never read through.
  std::string saved = old ? old : "";
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  // Seconds west of Greenwich, 5 * 3600. Both unit and sign differ from js_DateLocalTZA, which is
  // in milliseconds with west negative.
  EXPECT_EQ(js_TimeStandardOffset(), 18000);
  const int64_t kHour = 3600000000LL;
  const int64_t summer2000 = 962712000LL * 1000000;   // 2000-07-04 12:00 UTC
  const int64_t winter2000 = 947937600LL * 1000000;   // 2000-01-15 12:00 UTC
  // This and the next instant are in July, yet both are expected to give no shift, so the zone's
  // daylight rule isn't applied to every year.
  const int64_t summer2050 = 2541153600LL * 1000000;  // 2050-07-11 UTC
  const int64_t summer1950 = -614260800LL * 1000000;  // 1950-07-15 UTC
  EXPECT_EQ(js_TimeDaylightShift(summer2000), kHour);
  EXPECT_EQ(js_TimeDaylightShift(winter2000), 0);
  EXPECT_EQ(js_TimeDaylightShift(summer2050), 0);
  EXPECT_EQ(js_TimeDaylightShift(summer1950), 0);

  // Standard 23:30 against daylight 00:30 of the next day is one hour.
  setenv("TZ", "XST-0:30XDT,M3.2.0,M11.1.0", 1);
  tzset();
  // Half an hour east gives a negative offset, as west is positive.
  EXPECT_EQ(js_TimeStandardOffset(), -1800);
  // Comparing clock fields alone would give 00:30 - 23:30 = -23 hours, so the change of day has to
  // be counted.
  EXPECT_EQ(js_TimeDaylightShift(962751600LL * 1000000), kHour);  // 2000-07-04 23:00 UTC

  ScriptTimeRecord rec;
  // Takes seconds and breaks them down in standard time, so the hour reads 23:30 even though
  // daylight time is in force. The year is the full 2000, and the day of the year counts from 0:
  // 182 days up to June in a leap year, plus 3.
  js_TimeBreakDown(962751600LL, &rec);
  EXPECT_EQ(rec.tm_year, 2000);
  EXPECT_EQ(rec.tm_mon, 6);
  EXPECT_EQ(rec.tm_mday, 4);
  EXPECT_EQ(rec.tm_hour, 23);
  EXPECT_EQ(rec.tm_min, 30);
  EXPECT_EQ(rec.tm_wday, 2);
  EXPECT_EQ(rec.tm_yday, 185);
  // Counts microseconds from the start of year 0 in local standard time: 719528 days to 1970, then
  // the 1800 seconds east, then the 5 passed in.
  EXPECT_EQ(js_TimeBaseOffset(5), 62167219200000000LL + 1800LL * 1000000 + 5);

  char buf[8];
  ScriptTimeRecord r = rec;
  r.tm_isdst = 1;
  // tm_isdst picks the daylight name. "(XDT) " has six characters and needs seven bytes with its
  // terminator, so it fits in buf; with a size of 3 it doesn't, and the result is 0.
  EXPECT_EQ(js_TimeFormatC(buf, sizeof buf, "(%Z) ", &r), 6u);
  EXPECT_STREQ(buf, "(XDT) ");
  EXPECT_EQ(js_TimeFormatC(buf, 3, "(%Z) ", &r), 0u);

  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

class DateScriptTest : public ScriptRunTest {};

TEST_F(DateScriptTest, ScriptsUseTheClass) {
  ZoneScope zone("PST8");
  // run() returns a failure as text beginning with "error: ", so refusals can be compared in the
  // same table as results.
  const struct {
    const char* source;
    const char* want;
  } cases[] = {
      {"new Date(97, 10, 5, 21, 49, 11).toString()", "Wed Nov 05 21:49:11 GMT-0800 (PST) 1997"},
      {"new Date(0).toGMTString() == new Date(0).toUTCString()", "true"},
      {"Date.parse('Wed Nov 05 21:49:11 GMT-0800 1997') == new Date(97, 10, 5, 21, 49, 11).getTime()", "true"},
      {"isNaN(Date.parse('Nov. 5, 1997'))", "true"},
      {"Date.UTC(2000, 12, 1) == Date.UTC(2001, 0, 1)", "true"},
      {"var d = new Date(2000, 0, 1); d.setYear(98); d.getYear() + ' ' + d.getFullYear()", "98 1998"},
      {"new Date(2000, 5, 1).getYear()", "100"},
      {"typeof Date()", "string"},
      {"new Date(8.64e15 + 1).toString()", "Invalid Date"},
      {"var d = new Date(NaN); d.setFullYear(1998); isNaN(d.getTime())", "true"},
      {"new Date(1234).valueOf('number') + ' ' + (new Date(0) - 0)", "1234 0"},
      {"new Date(0).getTimezoneOffset()", "480"},
      {"Date.prototype.getTime.call({})", "error: Date.prototype.getTime called on incompatible Object"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.source), c.want) << c.source;
}

// Years from the first to the last day a Date can hold: each year's first
// millisecond is in it and the one before is in the year before, months
// and days included, and the texts show signed and five- and six-digit
// years as the formats do.
TEST_F(DateScriptTest, YearsAcrossTheWholeRange) {
  ZoneScope zone("UTC0");
  // setUTCFullYear is used because Date.UTC would move years 0 to 99 into the 1900s. Each failure
  // is added to bad in its own form: the year for its first instant, '<' for the instant before,
  // 'feb' for the length of February. The end years are the outermost ones that lie wholly in
  // range. The leap test works for negative years too, since a remainder of -0 equals 0.
  const char* check =
      "function utc(y, m, d) { var x = new Date(0); x.setUTCFullYear(y, m, d); return x.getTime(); }"
      "var bad = ''; var ys = [-271820, -100001, -401, -400, -101, -100, -5, -1, 0, 1, 4, 100, 400, 1600, 1899, "
      "1900, 1969, 1970, 1971, 2000, 2001, 2038, 2100, 9999, 10000, 100000, 275759];"
      "for (var i = 0; i < ys.length; i++) { var y = ys[i]; var t = utc(y, 0, 1);"
      "  var d = new Date(t), e = new Date(t - 1);"
      "  if (d.getUTCFullYear() != y || d.getUTCMonth() != 0 || d.getUTCDate() != 1) bad += ' ' + y;"
      "  if (e.getUTCFullYear() != y - 1 || e.getUTCMonth() != 11 || e.getUTCDate() != 31) bad += ' <' + y;"
      "  var m = new Date(utc(y, 2, 1) - 1);"
      "  var leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;"
      "  if (m.getUTCDate() != (leap ? 29 : 28)) bad += ' feb' + y; }"
      "bad";
  EXPECT_EQ(run(check), "");
  // The two extreme instants fall inside years 275760 and -271821, so those years are only partly
  // representable.
  EXPECT_EQ(run("new Date(8.64e15).getUTCFullYear() + ' ' + new Date(-8.64e15).getUTCFullYear()"), "275760 -271821");
  // Negative years print as a sign and four digits, while the five-digit year below is neither cut
  // nor padded.
  EXPECT_EQ(run("new Date(Date.UTC(-5, 0, 1)).toUTCString()"), "Sun, 01 Jan -0005 00:00:00 GMT");
  EXPECT_EQ(run("new Date(Date.UTC(12345, 5, 7, 8, 9, 10)).toUTCString()"), "Thu, 07 Jun 12345 08:09:10 GMT");
  EXPECT_EQ(run("new Date(Date.UTC(-5, 0, 1)).toString()"), "Sun Jan 01 00:00:00 GMT+0000 (UTC) -0005");
}

// The same second shown again after the zone changed takes the new zone's
// name and offset, even where the offsets are equal.
TEST_F(DateScriptTest, TextsFollowAZoneChange) {
  // The number is 05:49:11 UTC on 6 November 1997, so each zone's text can be worked out from it.
  const char* show = "new Date(878795351000).toString()";
  std::string first, second, third;
  {
    ZoneScope zone("PST8");
    first = run(show);
  }
  {
    // The offset equals the previous zone's, so only the name tells the texts apart. A text kept
    // from the first run would still say PST.
    ZoneScope zone("XYZ8");
    second = run(show);
  }
  {
    ZoneScope zone("EST5");
    third = run(show);
  }
  EXPECT_EQ(first, "Wed Nov 05 21:49:11 GMT-0800 (PST) 1997");
  EXPECT_EQ(second, "Wed Nov 05 21:49:11 GMT-0800 (XYZ) 1997");
  EXPECT_EQ(third, "Thu Nov 06 00:49:11 GMT-0500 (EST) 1997");
}

}  // namespace
