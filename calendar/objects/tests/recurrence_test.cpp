// Date generators and recurrence rules: the stages, the rule checks, the
// combined expansion and the bounds that make every expansion end.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <string>
#include <vector>

#include "calendar/objects/calvixdategen.h"
#include "calendar/objects/calvixrecurrence.h"

namespace {

using caltest::Codes;
using caltest::S;
using caltest::U;
using icu::UnicodeString;

using Dates = std::vector<std::string>;

// Turns the dates into text, frees them and empties the list, so the same array can be filled
// again, as the expandAll test does with out.
Dates Take(CalvixPtrArray& list) {
  Dates out;
  for (int i = 0; i < list.getSize(); ++i)
    out.push_back(S(static_cast<CalvixDateTime*>(list.getAt(i))->toISOStringUTC()));
  CalvixRecurrence::deleteDates(list);
  list.removeAll();
  return out;
}

// The default until of -1.0 stands for no limit. passed is optional and receives the generator's
// return value, which is true once a date went beyond the until.
Dates Generate(DateGenerator& g, const CalvixDateTime& start, const CalvixDateTime& until = CalvixDateTime(-1.0),
               bool* passed = nullptr) {
  CalvixPtrArray out;
  bool p = g.generate(&start, out, until);
  if (passed) *passed = p;
  return Take(out);
}

// Months count from 0 here, so 8 is September; days count from 1.
const CalvixDateTime kSep2(1997, 8, 2, 9, 0, 0);  // a Tuesday

TEST(DateGeneratorTest, MonthDays) {
  ByMonthDayGenerator g;
  int thirtyOne[] = {31}, last[] = {-1};
  g.setParams(thirtyOne, 1);
  // Month 3 is April, which has no 31st. The value gives no date instead of rolling over to 1 May.
  EXPECT_EQ(Generate(g, CalvixDateTime(1997, 3, 1, 9, 0, 0)), Dates{});
  g.setParams(last, 1);
  // Negative days count from the end of the month, so -1 in April is the 30th.
  EXPECT_EQ(Generate(g, CalvixDateTime(1997, 3, 1, 9, 0, 0)), Dates{"19970430T090000Z"});
}

TEST(DateGeneratorTest, WeekdaysInMonthYearAndWeek) {
  ByDayMonthlyGenerator monthly;
  // The first number is the weekday, with Monday as 2 and Friday as 6. The second picks the
  // occurrence: -1 is the last one, and 0 in the weekly lists asks for none in particular.
  CalvixDayOrdinal lastFriday[] = {{6, -1}};
  monthly.setDayParams(lastFriday, 1);
  EXPECT_EQ(Generate(monthly, CalvixDateTime(1997, 8, 1, 9, 0, 0)), Dates{"19970926T090000Z"});
  CalvixDayOrdinal fifthMonday[] = {{2, 5}};  // September 1997 has four Mondays... and one on the 29th
  monthly.setDayParams(fifthMonday, 1);
  EXPECT_EQ(Generate(monthly, CalvixDateTime(1997, 1, 1, 9, 0, 0)), Dates{});  // February 1997: four

  ByDayYearlyGenerator yearly;
  CalvixDayOrdinal twentiethMonday[] = {{2, 20}};
  yearly.setDayParams(twentiethMonday, 1);
  // The first Monday of 1997 is 6 January. Nineteen weeks later is day 139 of the year, 19 May.
  EXPECT_EQ(Generate(yearly, CalvixDateTime(1997, 0, 1, 9, 0, 0)), Dates{"19970519T090000Z"});

  ByDayWeeklyGenerator weekly;
  CalvixDayOrdinal monFri[] = {{2, 0}, {6, 0}};
  weekly.setDayParams(monFri, 2);
  weekly.setOption(2);
  // The start is Wednesday 3 September. Monday of that week lies before it and is left out, so
  // only Friday the 5th remains.
  EXPECT_EQ(Generate(weekly, CalvixDateTime(1997, 8, 3, 9, 0, 0)), Dates{"19970905T090000Z"});
}

TEST(DateGeneratorTest, WeekNumberAndDefault) {
  ByWeekNoGenerator weeks;
  int twenty[] = {20};
  weeks.setParams(twenty, 1);
  Dates w = Generate(weeks, CalvixDateTime(1997, 0, 1, 9, 0, 0));
  // A week number alone stands for all seven days of the week, each at the start's time of day.
  // Week 20 of 1997 runs from Monday 12 May to Sunday 18 May.
  ASSERT_EQ(w.size(), 7u);
  EXPECT_EQ(w.front(), "19970512T090000Z");
  EXPECT_EQ(w.back(), "19970518T090000Z");

  DefaultGenerator daily;
  // The three numbers are the field to step, the step and how many dates to make, and the start
  // itself is the first of them. One day at a time, five times, gives 2 to 6 September.
  int params[] = {CalvixDateTime::kDayOfYear, 1, 5};
  daily.setParams(params, 3);
  EXPECT_EQ(Generate(daily, kSep2), (Dates{"19970902T090000Z", "19970903T090000Z", "19970904T090000Z",
                                           "19970905T090000Z", "19970906T090000Z"}));
  bool passed = false;
  // 5 September at 9:00 is the first date beyond noon on the 4th. It is left out and sets passed,
  // and the three earlier ones are kept.
  EXPECT_EQ(Generate(daily, kSep2, CalvixDateTime(1997, 8, 4, 12, 0, 0), &passed),
            (Dates{"19970902T090000Z", "19970903T090000Z", "19970904T090000Z"}));
  EXPECT_TRUE(passed);
}

// A value past the until ends only its own work: a later value may still
// give an earlier date.
TEST(DateGeneratorTest, UntilEndsOnlyTheValueThatPassedIt) {
  ByDayWeeklyGenerator weekly;
  // Thursday is listed before Tuesday on purpose. Thursday the 4th is past the until of 3
  // September, and a generator that stopped there would never reach Tuesday the 2nd, which is
  // still in time.
  CalvixDayOrdinal thuTue[] = {{5, 0}, {3, 0}};
  weekly.setDayParams(thuTue, 2);
  weekly.setOption(2);
  bool passed = false;
  EXPECT_EQ(Generate(weekly, kSep2, CalvixDateTime(1997, 8, 3, 0, 0, 0), &passed), Dates{"19970902T090000Z"});
  // The flag is true even though a date was produced: it says that some value went past the until,
  // not that the list is empty.
  EXPECT_TRUE(passed);
}

// Expands one rule from text to text, by default from 2 September 1997 with at most 60 dates. A
// refused rule also returns a list, holding just the start, so validity has to be checked
// separately.
Dates Expand(const char* rule, const CalvixDateTime& start = kSep2, int cap = 60, CalvixLog* log = nullptr) {
  CalvixRecurrence r(start, U(rule));
  CalvixPtrArray out;
  r.expand(cap, out, log, true);
  return Take(out);
}

struct RuleCase {
  const char* rule;
  CalvixDateTime start;
  Dates expected;
};

class RuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, Expands) {
  const RuleCase& c = GetParam();
  CalvixRecurrence r(c.start, U(c.rule));
  // Checked on its own because Expand builds its own recurrence and returns only dates, which do
  // not say whether the rule was accepted.
  EXPECT_TRUE(r.isValid()) << c.rule;
  EXPECT_EQ(Expand(c.rule, c.start), c.expected) << c.rule;
}

// COUNT includes the start in each row, so BYDAY=WE;COUNT=3 from a Tuesday leaves room for two
// Wednesdays. The row with "freq" and "bymonthday" shows that part names may be in lower case,
// while the refused list below has "daily" as a value.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuleTest,
    ::testing::Values(
        RuleCase{"RRULE:FREQ=DAILY;COUNT=5",
                 kSep2,
                 {"19970902T090000Z", "19970903T090000Z", "19970904T090000Z", "19970905T090000Z", "19970906T090000Z"}},
        RuleCase{"RRULE:FREQ=WEEKLY;BYDAY=TU,TH;COUNT=4",
                 kSep2,
                 {"19970902T090000Z", "19970904T090000Z", "19970909T090000Z", "19970911T090000Z"}},
        // The start comes first even where it does not match.
        RuleCase{
            "RRULE:FREQ=WEEKLY;BYDAY=WE;COUNT=3", kSep2, {"19970902T090000Z", "19970903T090000Z", "19970910T090000Z"}},
        RuleCase{"RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=2",
                 CalvixDateTime(1997, 8, 26, 9, 0, 0),
                 {"19970926T090000Z", "19971031T090000Z"}},
        RuleCase{"RRULE:FREQ=MONTHLY;BYDAY=-1FR;COUNT=2",
                 CalvixDateTime(1997, 8, 5, 9, 0, 0),
                 {"19970905T090000Z", "19970926T090000Z"}},
        RuleCase{"RRULE:FREQ=DAILY;UNTIL=19970904T120000Z",
                 kSep2,
                 {"19970902T090000Z", "19970903T090000Z", "19970904T090000Z"}},
        RuleCase{"RRULE:FREQ=DAILY;INTERVAL=10;COUNT=3",
                 kSep2,
                 {"19970902T090000Z", "19970912T090000Z", "19970922T090000Z"}},
        RuleCase{"RRULE:FREQ=DAILY;BYHOUR=9,17;COUNT=3",
                 kSep2,
                 {"19970902T090000Z", "19970902T170000Z", "19970903T090000Z"}},
        RuleCase{"RRULE:freq=MONTHLY;bymonthday=2,-1;COUNT=3",
                 kSep2,
                 {"19970902T090000Z", "19970930T090000Z", "19971002T090000Z"}},
        RuleCase{"RRULE:FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=2",
                 kSep2,
                 {"19970902T090000Z", "19970930T090000Z"}},
        RuleCase{"RRULE:FREQ=YEARLY;BYMONTH=1;BYDAY=SU;COUNT=3",
                 CalvixDateTime(1998, 0, 4, 9, 0, 0),
                 {"19980104T090000Z", "19980111T090000Z", "19980118T090000Z"}},
        // Three parts in the first stage: the dates all three give.
        RuleCase{"RRULE:FREQ=YEARLY;BYWEEKNO=20;BYMONTH=5;BYDAY=MO;COUNT=2",
                 CalvixDateTime(1997, 4, 12, 9, 0, 0),
                 {"19970512T090000Z", "19980511T090000Z"}},
        RuleCase{"RRULE:FREQ=HOURLY;INTERVAL=3;BYMINUTE=0;COUNT=2", kSep2, {"19970902T090000Z", "19970902T120000Z"}}));

// A stage that leaves no date ends the period: the month-day stage does not
// start again from the period's beginning as if no month had been asked.
TEST(RuleTest, AnEmptiedStageEndsThePeriod) {
  // The start, 1 June 1997, takes the first of three places. March is already over for 1997, so
  // that year gives nothing more; a day stage that began afresh would add 15 June 1997.
  EXPECT_EQ(Expand("RRULE:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=15;COUNT=3", CalvixDateTime(1997, 5, 1, 9, 0, 0)),
            (Dates{"19970601T090000Z", "19980315T090000Z", "19990315T090000Z"}));
}

TEST(RuleTest, RefusedRules) {
  // Among these, 30 February and a sixth Monday in a month can never occur, and a rule without its
  // "RRULE:" prefix or without FREQ is turned down whole. One bad part refuses the entire rule.
  for (const char* rule :
       {"RRULE:FREQ=DAILY;BYDAY=MO", "RRULE:FREQ=WEEKLY;BYMONTH=1", "RRULE:FREQ=SECONDLY", "RRULE:FREQ=daily",
        "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30", "RRULE:FREQ=MONTHLY;BYMONTHDAY=0", "RRULE:FREQ=MONTHLY;BYDAY=6MO",
        "FREQ=DAILY", "RRULE:COUNT=5", "RRULE:FREQ=DAILY;COUNT=x", "RRULE:FREQ=DAILY;INTERVAL=0",
        "RRULE:FREQ=MONTHLY;BYYEARDAY=1", "RRULE:FREQ=HOURLY;BYHOUR=1", "RRULE:FREQ=MINUTELY;BYMINUTE=1",
        "RRULE:FREQ=YEARLY;BYMONTH=13", "RRULE:FREQ=WEEKLY;WKST=XX"}) {
    CalvixRecurrence r(kSep2, U(rule));
    EXPECT_FALSE(r.isValid()) << rule;
    CalvixLog log(0);
    // A refused rule still gives the start, so the event itself keeps its one date, and the
    // comparison below asks for exactly one log entry.
    EXPECT_EQ(Expand(rule, kSep2, 60, &log), Dates{"19970902T090000Z"}) << rule;
    EXPECT_EQ(Codes(log), std::vector<int>{10015}) << rule;
  }
  // The near neighbours of refused rules: 29 February exists in leap years, an empty COUNT does
  // not spoil the rule although "x" does, and an unknown X- part is passed over.
  for (const char* rule : {"RRULE:FREQ=DAILY;BYMINUTE=0;COUNT=2", "RRULE:FREQ=DAILY;COUNT=;INTERVAL=2",
                           "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "RRULE:FREQ=WEEKLY;BYDAY=20MO",
                           "RRULE:FREQ=DAILY;BYSECOND=1;COUNT=1;X-NAME=Y"})
    EXPECT_TRUE(CalvixRecurrence(kSep2, U(rule)).isValid()) << rule;
}

// Every expansion ends within the cap, and rules that never give an
// instance end too.
TEST(RuleTest, ExpansionEnds) {
  EXPECT_EQ(Expand("RRULE:FREQ=DAILY;COUNT=1000000").size(), 60u);
  // The cap of the call decides, so a million asked for with a cap of 5 gives 5, start included.
  EXPECT_EQ(Expand("RRULE:FREQ=MINUTELY;COUNT=1000000", kSep2, 5).size(), 5u);
  EXPECT_EQ(Expand("RRULE:FREQ=MONTHLY;BYSETPOS=2"), Dates{"19970902T090000Z"});
  // BYMONTHDAY=1 makes one candidate a month, so a third position never exists. The search has to
  // give up by itself, since neither COUNT nor the cap would ever be reached.
  EXPECT_EQ(Expand("RRULE:FREQ=MONTHLY;BYMONTHDAY=1;BYSETPOS=3"), Dates{"19970902T090000Z"});
  // 4294967295 is the largest unsigned 32-bit number and would be -1 as a signed one. Neither this
  // interval nor the one below may turn into a small or backward step, and only the start remains.
  EXPECT_EQ(Expand("RRULE:FREQ=YEARLY;INTERVAL=4294967295;COUNT=3"), Dates{"19970902T090000Z"});
  EXPECT_EQ(Expand("RRULE:FREQ=MONTHLY;INTERVAL=2147483647;COUNT=3"), Dates{"19970902T090000Z"});
  // A COUNT with a valid UNTIL takes the cap.
  EXPECT_EQ(Expand("RRULE:FREQ=DAILY;COUNT=2;UNTIL=19970905T090000Z").size(), 4u);
}

// Every day of the year at every minute: the candidates one stage may make
// are bounded, so the expansion ends soon, with its cap.
TEST(RuleTest, CraftedRuleEndsSoon) {
  std::string days, minutes;
  for (int d = 1; d <= 366; ++d) days += (d > 1 ? "," : "") + std::to_string(d);
  for (int m = 0; m < 60; ++m) minutes += (m > 0 ? "," : "") + std::to_string(m);
  // 366 days times 60 minutes are 21,960 candidates for a single year, far more than the 60 dates
  // wanted.
  std::string rule = "RRULE:FREQ=YEARLY;BYYEARDAY=" + days + ";BYMINUTE=" + minutes;
  Dates got = Expand(rule.c_str(), CalvixDateTime(1997, 0, 1, 0, 0, 0));
  EXPECT_EQ(got.size(), 60u);
  // The second date is one minute after the start, which shows that bounding the candidates still
  // leaves the earliest ones in order.
  EXPECT_EQ(got[1], "19970101T000100Z");

  // Every minute of every hour of the year, and an hour given 20,000 times.
  std::string everyMinute = "RRULE:FREQ=YEARLY;BYMINUTE=" + minutes;
  // Minutes alone spread over all hours of the year, 525,600 candidates in 1997.
  EXPECT_EQ(Expand(everyMinute.c_str(), CalvixDateTime(1997, 0, 1, 0, 0, 0)).size(), 60u);
  std::string hours = "RRULE:FREQ=YEARLY;BYHOUR=1";
  // Together with the one already in the text this gives 20,001 equal hours, and the expansion
  // must still fill the cap.
  for (int i = 0; i < 20000; ++i) hours += ",1";
  EXPECT_EQ(Expand(hours.c_str(), CalvixDateTime(1997, 0, 1, 0, 0, 0)).size(), 60u);
}

TEST(ExpandAllTest, ExclusionsAndAdditions) {
  // Returns a heap array of heap strings owned by the test; the loop at the end frees the strings
  // first and then each array.
  auto strings = [](std::initializer_list<const char*> texts) {
    auto* l = new CalvixPtrArray;
    for (const char* t : texts) l->add(new UnicodeString(U(t)));
    return l;
  };
  CalvixPtrArray* rrules = strings({"RRULE:FREQ=DAILY;COUNT=5"});
  // Exclusion compares the exact moment. The second text is one second past 9:00 on the 4th, so it
  // removes nothing; the 4th goes because of the EXRULE, which gives the 2nd and the 4th.
  CalvixPtrArray* exdates = strings({"19970903T090000Z", "19970904T090001Z"});
  // A date without a time takes the start's, so 19970910 becomes 9:00 that day. Of a period only
  // the beginning is used, here 10:00 on the 20th.
  CalvixPtrArray* rdates = strings({"19970801T090000Z", "19970910", "19970920T100000Z/PT1H", "bogus"});
  CalvixPtrArray* exrules = strings({"EXRULE:FREQ=DAILY;INTERVAL=2;COUNT=2"});
  CalvixLog log(0);
  CalvixPtrArray out;
  // The order is rules, exclusion rules, dates, exclusion dates. All four are the same pointer
  // type, so the compiler will not notice a swap.
  CalvixRecurrence::expandAll(kSep2, rrules, exrules, rdates, exdates, 60, out, &log);
  EXPECT_EQ(Take(out), (Dates{"19970905T090000Z", "19970906T090000Z", "19970910T090000Z", "19970920T100000Z"}))
      << "the start and the 4th go by the EXRULE, the 3rd by its EXDATE; the August RDATE is before the start";
  EXPECT_EQ(Codes(log), std::vector<int>{10061});

  CalvixPtrArray* bad = strings({"RRULE:FREQ=SECONDLY"});
  // Null is accepted for the unused lists and for the log. The refused rule adds nothing, and the
  // start still comes back.
  CalvixRecurrence::expandAll(kSep2, bad, nullptr, nullptr, nullptr, 60, out, nullptr);
  EXPECT_EQ(Take(out), Dates{"19970902T090000Z"});
  for (CalvixPtrArray* l : {rrules, exdates, rdates, exrules, bad}) {
    CalvixRecurrence::deleteStrings(*l);
    delete l;
  }
}

TEST(ExpandAllTest, DateListOperations) {
  CalvixPtrArray list;
  for (int d : {5, 3, 5, 1}) list.add(new CalvixDateTime(1997, 0, d, 0, 0, 0));
  // Sorts by time and keeps one of equal dates, so days 5, 3, 5, 1 become 1, 3, 5.
  CalvixRecurrence::sortUnique(list);
  EXPECT_EQ(Take(list), (Dates{"19970101T000000Z", "19970103T000000Z", "19970105T000000Z"}));
  bool error = false;
  EXPECT_EQ(CalvixRecurrence::parseWeekday(U("FR"), error), 6);
  EXPECT_FALSE(error);
  // Weekday names are matched in exact case. The failure value 1 is also a weekday number, the one
  // before Monday's 2, so a caller has to look at the error flag and not at the result.
  EXPECT_EQ(CalvixRecurrence::parseWeekday(U("fr"), error), 1);
  EXPECT_TRUE(error);
}

}  // namespace
