// Recurrence rules. A pass covers one period of the frequency: the armed
// generators run in six fixed stages over a running set of dates, each
// stage narrowing (stages 1 to 3) or expanding (4 to 6) it, then BYSETPOS
// picks from the sorted set. Sets are flat arrays of owned date-time
// pointers, sorted with the library quicksort.
#include "calendar/objects/calvixrecurrence.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixtext.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

using icu::UnicodeString;

namespace {

using DT = CalvixDateTime;

// Turns the text of a recurrence rule into dates, and combines rules with added and excluded dates
// into one sorted list. The constructor parses the text, arming one generator per BY part or the
// default generator when there is none, and expand then walks period by period from the start
// date. expandAll builds such a rule for each rule text, joins the results with the single dates
// and removes the excluded ones. Date arrays own their dates by convention only: before an array
// is dropped, its dates are either deleted or moved to another array.
const CalvixKeywordTable& K() { return CalvixKeywordTable::instance(); }

DT* DateAt(const CalvixPtrArray& list, int i) { return static_cast<DT*>(list.getAt(i)); }

// The caller keeps d and the list owns the copy. If the list cannot grow, the copy is deleted and
// the date is silently missing.
void AddCopy(CalvixPtrArray& list, const DT& d) {
  auto* copy = new DT(d);
  if (list.add(copy) < 0) delete copy;
}

// Passes with no instance in a row before a rule is taken to have no more.
constexpr int kMaxEmptyPeriods = 1000;
// Dates from the start of this year on are not produced. The year also bounds a monthly interval
// at 12 * 2200 = 26400 months.
constexpr int kLastYear = 2200;
// Candidates one stage of one pass may make; a rule past it ends after the
// pass, so that a crafted rule cannot make the reader walk for minutes.
constexpr int kMaxCandidates = DateGenerator::kMaxCandidates;

// The times of a list, sorted, for membership tests.
std::vector<double> SortedTimes(const CalvixPtrArray& list) {
  std::vector<double> times;
  times.reserve(list.getSize());
  for (int i = 0; i < list.getSize(); ++i) times.push_back(DateAt(list, i)->getTime());
  std::sort(times.begin(), times.end());
  return times;
}

// times must be in ascending order, as SortedTimes returns it, or the binary search misses
// entries. Two dates count as the same when their times are exactly equal.
bool Holds(const std::vector<double>& times, double t) { return std::binary_search(times.begin(), times.end(), t); }

}  // namespace

// Fills the slots with generators that the destructor deletes, so a new slot needs its generator
// here. until_ starts from -1.0, and later code asks isValid whether an UNTIL applies.
CalvixRecurrence::CalvixRecurrence() : until_(-1.0) {
  generators_[kByMinute] = new ByMinuteGenerator;
  generators_[kByHour] = new ByHourGenerator;
  generators_[kByWeekNo] = new ByWeekNoGenerator;
  generators_[kByYearDay] = new ByYearDayGenerator;
  generators_[kByMonth] = new ByMonthGenerator;
  generators_[kByMonthDay] = new ByMonthDayGenerator;
  generators_[kByDayYearly] = new ByDayYearlyGenerator;
  generators_[kByDayMonthly] = new ByDayMonthlyGenerator;
  generators_[kByDayWeekly] = new ByDayWeeklyGenerator;
  generators_[kDefault] = new DefaultGenerator;
}

// Construction does not report a bad rule. The result of parse is kept in valid_, and expand then
// gives at most the start date.
CalvixRecurrence::CalvixRecurrence(const CalvixDateTime& start, const UnicodeString& text) : CalvixRecurrence() {
  start_ = start;
  valid_ = parse(text);
}

CalvixRecurrence::~CalvixRecurrence() {
  // The generators were handed pointers to the arrays below, so they go first. Arrays for parts
  // that were not given are null, which delete[] accepts.
  for (DateGenerator* g : generators_) delete g;
  delete[] byDay_;
  delete[] byMinute_;
  delete[] byHour_;
  delete[] byMonthDay_;
  delete[] byYearDay_;
  delete[] bySetPos_;
  delete[] byWeekNo_;
  delete[] byMonth_;
}

// Weekdays count from 1 for SU to 7 for SA, so "WE" at index 3 gives 4. An unknown text returns 1,
// a valid day, so the caller must look at error, and must set it to false beforehand because
// success does not clear it.
int CalvixRecurrence::parseWeekday(const UnicodeString& text, bool& error) {
  const CalvixKeywordTable& k = K();
  const CalvixKeyword* days[] = {&k.SU, &k.MO, &k.TU, &k.WE, &k.TH, &k.FR, &k.SA};
  const int32_t hash = CalvixKeyword::CalvixHash(text);
  for (int i = 0; i < 7; ++i)
    if (days[i]->matches(text, hash)) return i + 1;
  error = true;
  return 1;
}

namespace {

// An optional sign and digits; a sign alone is 0.
bool ReadSigned(const UnicodeString& item, int& value) {
  if (item.isEmpty()) return false;
  int32_t from = 0;
  bool negative = false;
  if (item.charAt(0) == u'-' || item.charAt(0) == u'+') {
    negative = item.charAt(0) == u'-';
    from = 1;
  }
  bool nonDigit = false;
  // The sign is already cut off, so a second one, as in "--1", is a non-digit and refuses the
  // item. Numbers clamp at 2147483647, which can be negated without overflow.
  int32_t v = CalvixParseNumber(UnicodeString(item, from), nonDigit);
  if (nonDigit) return false;
  value = negative ? -v : v;
  return true;
}

}  // namespace

// One pass counts the items to size the array, a second reads them. The earlier list is freed
// first, so a part given twice in a rule keeps the later one. The exception for BYSETPOS compares
// addresses, so list must be the member itself and not a copy of the pointer. On failure the
// partly filled array stays with the member and is freed later.
bool CalvixRecurrence::readIntList(const UnicodeString& value, int low, int high, bool zeroAllowed, int*& list,
                                   int& count) {
  delete[] list;
  list = nullptr;
  count = 0;
  CalvixTokenizer items(value, UnicodeString(u","));
  UnicodeString item;
  int n = 0;
  while (items.hasMoreTokens()) {
    int atEnd = 0;
    items.nextToken(item, atEnd);
    ++n;
  }
  if (n == 0) return true;
  list = new int[n];
  CalvixTokenizer again(value, UnicodeString(u","));
  for (int i = 0; i < n; ++i) {
    int atEnd = 0;
    again.nextToken(item, atEnd);
    int v = 0;
    // Zero is a real hour or minute, but no day, week, month or position, so for those it refuses
    // the whole list.
    if (!ReadSigned(item, v) || v < low || v > high || (v == 0 && !zeroAllowed)) return false;
    // A value given twice adds nothing but work (BYSETPOS keeps its order
    // and repeats).
    if (&list != &bySetPos_ && std::find(list, list + count, v) != list + count) continue;
    // Skipped repeats leave count below n, so readers must go by count and not by the size of the
    // array.
    list[count++] = v;
  }
  return true;
}

// The last two characters of an item are the weekday and anything before them the ordinal: "-1SU"
// splits into "SU", day 1, and "-1". Without a prefix the ordinal stays 0. The array is sized and
// replaced in the same way as in readIntList.
bool CalvixRecurrence::readDayList(const UnicodeString& value, int limit) {
  delete[] byDay_;
  byDay_ = nullptr;
  byDayCount_ = 0;
  CalvixTokenizer items(value, UnicodeString(u","));
  UnicodeString item;
  int n = 0;
  while (items.hasMoreTokens()) {
    int atEnd = 0;
    items.nextToken(item, atEnd);
    ++n;
  }
  if (n == 0) return true;
  byDay_ = new CalvixDayOrdinal[n];
  CalvixTokenizer again(value, UnicodeString(u","));
  for (int i = 0; i < n; ++i) {
    int atEnd = 0;
    again.nextToken(item, atEnd);
    if (item.length() < 2) return false;
    bool error = false;
    const int weekday = parseWeekday(UnicodeString(item, item.length() - 2), error);
    if (error) return false;
    int ordinal = 0;
    UnicodeString prefix(item, 0, item.length() - 2);
    if (!prefix.isEmpty() && !ReadSigned(prefix, ordinal)) return false;
    // INT_MAX serves as "no limit", and its negative still fits an int, so this test holds for
    // that case too.
    if (ordinal > limit || ordinal < -limit) return false;
    // Weekly rules do not use the ordinal.
    const CalvixDayOrdinal item(weekday, limit == INT_MAX ? 0 : ordinal);
    // From its declaration to the end of the loop body, item is the parsed day and hides the text
    // token of the same name.
    if (std::find(byDay_, byDay_ + byDayCount_, item) != byDay_ + byDayCount_) continue;
    byDay_[byDayCount_++] = item;
  }
  return true;
}

// Reads a whole line such as RRULE:FREQ=DAILY;COUNT=3, where the text after the first colon is cut
// into name and value pairs. The pairs are collected before any is judged, because parts may come
// in any order. Any failure makes the whole rule invalid, but a part with an unknown name is
// ignored.
bool CalvixRecurrence::parse(const UnicodeString& text) {
  const CalvixKeywordTable& k = K();
  const int32_t colon = text.indexOf(u':');
  if (colon < 0) return false;
  CalvixPtrArray parameters;
  {
    CalvixTokenizer pieces(UnicodeString(text, colon + 1), UnicodeString(u";"));
    UnicodeString piece;
    for (int atEnd = 0;;) {
      pieces.nextToken(piece, atEnd);
      if (atEnd) break;
      piece.trim();
      const int32_t eq = piece.indexOf(u'=');
      UnicodeString name = eq < 0 ? piece : UnicodeString(piece, 0, eq);
      UnicodeString value = eq < 0 ? UnicodeString() : UnicodeString(piece, eq + 1);
      CalvixUpperName(name);
      // ICalParameter serves here as a plain name and value record. These records are deleted
      // below, after the last use of freq, which points into the list.
      auto* p = new ICalParameter(name, value);
      if (parameters.add(p) < 0) delete p;
    }
  }
  struct Freq {
    const CalvixKeyword* name;
    int field;
  };
  const Freq freqs[] = {{&k.MINUTELY, DT::kMinute},   {&k.HOURLY, DT::kHour},   {&k.DAILY, DT::kDayOfYear},
                        {&k.WEEKLY, DT::kWeekOfYear}, {&k.MONTHLY, DT::kMonth}, {&k.YEARLY, DT::kYear}};
  const ICalParameter* freq = nullptr;
  // FREQ is looked for ahead of the other parts because the reading of BYDAY depends on it. If it
  // appears more than once, the last one counts.
  for (int i = 0; i < parameters.getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters.getAt(i));
    if (k.FREQ.matches(p->getName())) freq = p;
  }
  bool ok = freq != nullptr;
  if (ok) {
    // 0 stands for "no known frequency", so none of the field constants in freqs may be 0.
    frequency_ = 0;
    const int32_t hash = CalvixKeyword::CalvixHash(freq->getValue());
    for (const Freq& f : freqs)
      if (f.name->matches(freq->getValue(), hash)) frequency_ = f.field;
    ok = frequency_ != 0;
  }
  int interval = 1;
  for (int i = 0; ok && i < parameters.getSize(); ++i) {
    auto* p = static_cast<const ICalParameter*>(parameters.getAt(i));
    const UnicodeString& name = p->getName();
    const UnicodeString& value = p->getValue();
    // A part with an empty value is treated as if it were not there.
    if (value.isEmpty()) continue;
    const int32_t hash = CalvixKeyword::CalvixHash(name);
    bool nonDigit = false;
    if (k.UNTIL.matches(name, hash)) {
      until_.setFromText(value, nullptr);
    } else if (k.COUNT.matches(name, hash)) {
      count_ = CalvixParseNumber(value, nonDigit);
      ok = !nonDigit;
    } else if (k.INTERVAL.matches(name, hash)) {
      interval = CalvixParseNumber(value, nonDigit);
      // An interval of 0 would never leave the first period.
      ok = !nonDigit && interval > 0;
    } else if (k.WKST.matches(name, hash)) {
      bool error = false;
      // An unknown weekday would leave SU in weekStart_, but the rule is refused through error.
      weekStart_ = parseWeekday(value, error);
      ok = !error;
    } else if (k.BYSETPOS.matches(name, hash)) {
      ok = readIntList(value, -366, 366, false, bySetPos_, bySetPosCount_);
    } else if (k.BYMINUTE.matches(name, hash)) {
      ok = readIntList(value, 0, 59, true, byMinute_, byMinuteCount_);
    } else if (k.BYHOUR.matches(name, hash)) {
      ok = readIntList(value, 0, 23, true, byHour_, byHourCount_);
    } else if (k.BYMONTHDAY.matches(name, hash)) {
      ok = readIntList(value, -31, 31, false, byMonthDay_, byMonthDayCount_);
    } else if (k.BYYEARDAY.matches(name, hash)) {
      ok = readIntList(value, -366, 366, false, byYearDay_, byYearDayCount_);
    } else if (k.BYWEEKNO.matches(name, hash)) {
      ok = readIntList(value, -53, 53, false, byWeekNo_, byWeekNoCount_);
    } else if (k.BYMONTH.matches(name, hash)) {
      ok = readIntList(value, 1, 12, false, byMonth_, byMonthCount_);
    } else if (k.BYDAY.matches(name, hash)) {
      // The limit is how often a weekday can occur in the period: up to 53 times in a year and 5
      // in a month, so 6MO fails in a monthly rule. A week has one of each, and there the ordinal
      // is dropped.
      if (frequency_ == DT::kYear) ok = readDayList(value, 53);
      else if (frequency_ == DT::kMonth) ok = readDayList(value, 5);
      else if (frequency_ == DT::kWeekOfYear) ok = readDayList(value, INT_MAX);
      else ok = false;
    }
  }
  // Comes before the check of ok so that the records are freed on failure too.
  deleteParameters(parameters);
  if (!ok) return false;

  generators_[kByMinute]->setParams(byMinute_, byMinuteCount_);
  generators_[kByHour]->setParams(byHour_, byHourCount_);
  generators_[kByWeekNo]->setParams(byWeekNo_, byWeekNoCount_);
  generators_[kByYearDay]->setParams(byYearDay_, byYearDayCount_);
  generators_[kByMonth]->setParams(byMonth_, byMonthCount_);
  generators_[kByMonthDay]->setParams(byMonthDay_, byMonthDayCount_);
  // The three BYDAY generators share one list, and only the one that fits the frequency receives
  // it.
  if (frequency_ == DT::kYear) generators_[kByDayYearly]->setDayParams(byDay_, byDayCount_);
  else if (frequency_ == DT::kMonth) generators_[kByDayMonthly]->setDayParams(byDay_, byDayCount_);
  else if (frequency_ == DT::kWeekOfYear) generators_[kByDayWeekly]->setDayParams(byDay_, byDayCount_);

  // BYSETPOS has no generator but still counts as a part, so a rule with it does not get the
  // default generator.
  byPartCount_ = bySetPosCount_ > 0 ? 1 : 0;
  // Relies on the enum running from kByMinute through the BY generators to kDefault. The span test
  // in the loop relies on field numbers that grow as the units get smaller.
  for (int i = kByMinute; i < kDefault; ++i) {
    if (!generators_[i]->isActive()) continue;
    ++byPartCount_;
    // A part whose unit is larger than the frequency's has no meaning here.
    if (generators_[i]->getSpan() < frequency_) return false;
  }
  // One month and day pair that cannot exist refuses the rule, even when other pairs would fit.
  // Negative days are checked by their distance from the month's end. The year 2000 is a leap
  // year, so the 29th of February is let through.
  for (int m = 0; m < byMonthCount_; ++m)
    for (int d = 0; d < byMonthDayCount_; ++d)
      if (std::abs(byMonthDay_[d]) > DT::daysInMonth(byMonth_[m], 2000)) return false;

  interval_ = CalvixDuration(frequency_, interval);
  // A rule without BY parts repeats the start at the plain interval, which the default generator
  // does from these three numbers. count_ is passed on as it stands, even when no COUNT was given.
  if (byPartCount_ == 0) {
    defaultParams_[0] = frequency_;
    defaultParams_[1] = interval;
    defaultParams_[2] = count_;
    generators_[kDefault]->setParams(defaultParams_, 3);
    ++byPartCount_;
  }
  // At most one of these was armed above, so the search can stop at the first. It needs the first
  // day of the week to tell weeks apart.
  for (int i : {kByDayWeekly, kByDayMonthly, kByDayYearly}) {
    if (generators_[i]->isActive()) {
      generators_[i]->setOption(weekStart_);
      break;
    }
  }
  return true;
}

// Walks from the start date, one interval per pass, until enough dates are found or nothing more
// can come. Dates are added to outList without clearing it, and the caller owns them. An invalid
// rule is logged if there is a log.
void CalvixRecurrence::expand(int maxCount, CalvixPtrArray& outList, CalvixLog* log, bool includeStart) {
  if (!valid_) {
    if (includeStart) AddCopy(outList, start_);
    if (log) log->logError(RecurrenceProblem, 200);
    return;
  }
  int max = maxCount;
  // COUNT can only lower the caller's limit: 10 with a maxCount of 5 gives 5, and 3 gives 3. The
  // value -10000 means that no COUNT was given, and a valid UNTIL takes precedence over COUNT.
  if (count_ != -10000 && !until_.isValid() && count_ < maxCount) max = count_;
  generators_[kDefault]->setOption(max);

  // Generators in one row run side by side and their results are intersected, while the rows run
  // one after another. -1 fills unused places.
  static const int kStages[6][4] = {{kByWeekNo, kByYearDay, kByMonth, kByDayYearly},
                                    {kByMonthDay, kByDayMonthly, -1, -1},
                                    {kByDayWeekly, -1, -1, -1},
                                    {kByHour, -1, -1, -1},
                                    {kByMinute, -1, -1, -1},
                                    {kDefault, -1, -1, -1}};
  DT current = start_;
  const DT lastTime(kLastYear, 0, 1);
  CalvixPtrArray results;
  bool stop = false;
  int emptyPeriods = 0;
  while (!stop && results.getSize() < max) {
    const DT periodStart = current;
    // Tells each generator the unit it works within. It starts at the frequency and is replaced
    // after each active generator by that generator's outputSpan.
    int span = frequency_;
    CalvixPtrArray running;
    // Separates "no stage has run yet" from "a stage left nothing". Until it is set, generators
    // start from current rather than from the running set.
    bool runningSet = false;
    for (int stage = 0; stage < 6; ++stage) {
      CalvixPtrArray lists;
      for (int g : kStages[stage]) {
        if (g < 0 || !generators_[g]->isActive()) continue;
        DateGenerator* gen = generators_[g];
        gen->setSpan(span);
        auto* list = new CalvixPtrArray;
        if (lists.add(list) < 0) {
          delete list;
          continue;
        }
        if (!runningSet) {
          // stop ends the rule after this pass, not at once, so the dates already found in the
          // pass still reach the results.
          if (gen->generate(&current, *list, until_)) stop = true;
        } else {
          for (int i = 0; i < running.getSize(); ++i) {
            if (gen->generate(DateAt(running, i), *list, until_)) stop = true;
            if (list->getSize() > kMaxCandidates) {
              stop = true;
              break;
            }
          }
        }
        span = gen->outputSpan();
      }
      if (lists.getSize() == 0) continue;
      CalvixPtrArray found;
      if (lists.getSize() >= 2) {
        // combine makes copies, so the originals in lists can be deleted below.
        combine(lists, false, found);
      } else {
        auto* only = static_cast<CalvixPtrArray*>(lists.getAt(0));
        for (int i = 0; i < only->getSize(); ++i) found.add(only->getAt(i));
        // The dates have moved to found. Emptying the list keeps deleteDateLists from deleting
        // them along with it.
        only->removeAll();
      }
      deleteDateLists(lists);
      // The first active stage has nothing to narrow and its result becomes the set. From index 3
      // on the stages expand, so their result replaces the dates it was made from. In between,
      // only dates that were also found stay.
      if (!runningSet || stage >= 3) {
        deleteDates(running);
        running.removeAll();
        for (int i = 0; i < found.getSize(); ++i) running.add(found.getAt(i));
      } else {
        retainFound(running, found);
        deleteDates(found);
      }
      // By now the dates either belong to running or are deleted, so found merely forgets its
      // pointers.
      found.removeAll();
      runningSet = true;
      // A stage that leaves nothing leaves nothing for the stages after it.
      if (running.getSize() == 0) break;
    }
    // Generators run from several dates of the set may meet on one.
    sortUnique(running);
    if (bySetPosCount_ > 0 && running.getSize() > 0) {
      CalvixPtrArray picked;
      const int size = running.getSize();
      // Positions count from 1, or from the end when negative. In a set of 5, position 1 is index
      // 0, -1 is 5 - 1 = index 4, and 6 is skipped. Picks are copies, since one date may be picked
      // twice and the set is deleted afterwards.
      for (int i = 0; i < bySetPosCount_; ++i) {
        const int p = bySetPos_[i];
        if (p == 0) break;
        if (std::abs(p) > size) continue;
        AddCopy(picked, *DateAt(running, p > 0 ? p - 1 : size + p));
      }
      deleteDates(running);
      running.removeAll();
      for (int i = 0; i < picked.getSize(); ++i) running.add(picked.getAt(i));
    }
    if (running.getSize() > 0) {
      // The walk continues from the last date of this pass. After an empty pass current stays
      // where the pass began, so the interval is still added once.
      current = *DateAt(running, running.getUpperBound());
      for (int i = 0; i < running.getSize(); ++i) {
        if (!DateAt(running, i)->isBefore(lastTime)) {
          stop = true;
          continue;
        }
        AddCopy(results, *DateAt(running, i));
      }
      // Only empty passes in a row count towards the limit, so a rule that rarely matches keeps
      // going as long as it matches now and then.
      emptyPeriods = 0;
    } else if (++emptyPeriods >= kMaxEmptyPeriods) {
      stop = true;
    }
    deleteDates(running);

    if (frequency_ == DT::kMonth) {
      // Month by month: an interval past the last year would only walk.
      if (interval_.getMonths() > 12 * kLastYear) break;
      current.nextMonths(interval_.getMonths());
    } else {
      current.add(interval_);
    }
    // The next pass has to cover its period from the beginning, not from the day of the last
    // instance. A monthly rule that last gave 15 March moves to April and then back to the 1st, or
    // dates early in April would be left behind.
    switch (frequency_) {
      case DT::kYear: current.setField(DT::kDayOfYear, 1); break;
      case DT::kMonth: current.setDayOfMonth(1); break;
      case DT::kWeekOfYear: current.moveToWeekday(weekStart_, -1, false); break;
      case DT::kHour: current.setField(DT::kMinute, 0); break;
      case DT::kMinute: current.setField(DT::kSecond, 0); break;
      default: break;
    }
    // With BYHOUR or BYMINUTE the last instance sits at a late time of day, so the clock is set
    // back to let the next pass meet the early hours and minutes again.
    if (generators_[kByHour]->isActive()) current.setField(DT::kHourOfDay, 0);
    if (generators_[kByMinute]->isActive()) {
      if (frequency_ != DT::kHour) current.setField(DT::kHourOfDay, 0);
      current.setField(DT::kMinute, 0);
    }
    // The first test makes sure the loop ends: a pass that did not move current forward would
    // repeat forever. The others stop once no later date could be accepted.
    if (!current.isAfter(periodStart) || (until_.isValid() && current.isAfter(until_)) || !current.isBefore(lastTime))
      stop = true;
  }

  if (results.getSize() == 0) {
    if (includeStart) AddCopy(outList, start_);
    return;
  }
  int emitted = 0;
  // The start date is an instance even if the rule does not produce it, and it uses up one place:
  // with a limit of 3, the start and two dates of the rule come out.
  if (*DateAt(results, 0) != start_) {
    AddCopy(outList, start_);
    ++emitted;
  }
  for (int i = 0; i < results.getSize() && emitted < max; ++i, ++emitted) AddCopy(outList, *DateAt(results, i));
  deleteDates(results);
}

// Collects dates from RRULE and RDATE on one side and from EXRULE and EXDATE on the other, and
// appends to outList what is on the first side only, sorted and without repeats. Each text list
// may be null. maxCount limits each rule on its own, not the combined result.
void CalvixRecurrence::expandAll(const CalvixDateTime& start, const CalvixPtrArray* rruleTexts,
                                 const CalvixPtrArray* exruleTexts, const CalvixPtrArray* rdateTexts,
                                 const CalvixPtrArray* exdateTexts, int maxCount, CalvixPtrArray& outList,
                                 CalvixLog* log) {
  CalvixPtrArray including, excluding;  // lists of date lists
  // Each source fills its own list. If a list cannot be added the result is null, and the callers
  // below skip that source.
  auto newList = [](CalvixPtrArray& lists) {
    auto* list = new CalvixPtrArray;
    if (lists.add(list) < 0) {
      delete list;
      return static_cast<CalvixPtrArray*>(nullptr);
    }
    return list;
  };
  auto text = [](const CalvixPtrArray* list, int i) { return static_cast<const UnicodeString*>(list->getAt(i)); };
  for (int i = 0; rruleTexts && i < rruleTexts->getSize(); ++i) {
    CalvixRecurrence rule(start, *text(rruleTexts, i));
    if (CalvixPtrArray* list = newList(including)) rule.expand(maxCount, *list, log, true);
  }
  if (CalvixPtrArray* rdates = newList(including)) {
    const UnicodeString startTime = start.timeString(nullptr);
    for (int i = 0; rdateTexts && i < rdateTexts->getSize(); ++i) {
      UnicodeString value = *text(rdateTexts, i);
      // The period test comes first, as only the start of a period matters here. An 8-character
      // value is a bare date and takes the time of day of the start date, so that it lines up with
      // the other instances. Other forms are logged and skipped.
      if (CalvixPeriod::isPeriodText(value)) {
        value = CalvixPeriod::startText(value);
      } else if (value.length() == 8) {
        value.append(u'T').append(startTime);
      } else if (!DT::isDateTimeText(value)) {
        if (log) log->logError(InvalidRecurrenceDate, value, 200);
        continue;
      }
      DT d(value, nullptr);
      // An added date before the start date is dropped, one equal to it is kept.
      if (d.isValid() && !d.isBefore(start)) AddCopy(*rdates, d);
    }
  }
  for (int i = 0; exruleTexts && i < exruleTexts->getSize(); ++i) {
    CalvixRecurrence rule(start, *text(exruleTexts, i));
    if (CalvixPtrArray* list = newList(excluding)) rule.expand(maxCount, *list, log, false);
  }
  if (CalvixPtrArray* exdates = newList(excluding)) {
    for (int i = 0; exdateTexts && i < exdateTexts->getSize(); ++i)
      AddCopy(*exdates, DT(*text(exdateTexts, i), nullptr));
  }
  CalvixPtrArray in, out;
  // Flattening copies the dates, which is why the nested lists can be deleted right after.
  flattenInto(including, in);
  flattenInto(excluding, out);
  deleteDateLists(including);
  deleteDateLists(excluding);
  sortUnique(in);
  sortUnique(out);
  // Sorted once so that each date is looked up by binary search instead of a walk through the
  // whole excluded list.
  const std::vector<double> excluded = SortedTimes(out);
  for (int i = 0; i < in.getSize(); ++i)
    if (!Holds(excluded, DateAt(in, i)->getTime())) AddCopy(outList, *DateAt(in, i));
  deleteDates(in);
  deleteDates(out);
}

void CalvixRecurrence::flattenInto(const CalvixPtrArray& lists, CalvixPtrArray& target) {
  for (int l = 0; l < lists.getSize(); ++l) {
    auto* list = static_cast<const CalvixPtrArray*>(lists.getAt(l));
    for (int i = 0; list && i < list->getSize(); ++i) AddCopy(target, *DateAt(*list, i));
  }
}

// The old dates of target are deleted before lists is read, so target must not be one of the
// lists.
void CalvixRecurrence::replaceWith(const CalvixPtrArray& lists, CalvixPtrArray& target) {
  deleteDates(target);
  target.removeAll();
  flattenInto(lists, target);
}

// Keeps target's own pointers and order and only reads other. kept never runs ahead of i, so no
// unread entry is overwritten, and setSize then cuts off the tail, whose pointers were moved
// forward or deleted.
void CalvixRecurrence::retainFound(CalvixPtrArray& target, const CalvixPtrArray& other) {
  const std::vector<double> times = SortedTimes(other);
  int kept = 0;
  for (int i = 0; i < target.getSize(); ++i) {
    DT* d = DateAt(target, i);
    if (Holds(times, d->getTime())) target.setAt(kept++, d);
    else delete d;
  }
  target.setSize(kept);
}

// Compares the first list with the rest and puts copies into target, leaving the inputs alone.
// With {1, 2, 3} and {2, 3}, the normal mode gives 2 and 3, and excludeMode gives 1. A single list
// is copied whole in both modes.
void CalvixRecurrence::combine(const CalvixPtrArray& lists, bool excludeMode, CalvixPtrArray& target) {
  deleteDates(target);
  target.removeAll();
  if (lists.getSize() == 0) return;
  auto* first = static_cast<const CalvixPtrArray*>(lists.getAt(0));
  std::vector<std::vector<double>> others;
  for (int l = 1; l < lists.getSize(); ++l)
    others.push_back(SortedTimes(*static_cast<const CalvixPtrArray*>(lists.getAt(l))));
  for (int i = 0; first && i < first->getSize(); ++i) {
    const DT& d = *DateAt(*first, i);
    bool inAll = true, inAny = false;
    for (const std::vector<double>& times : others) {
      bool found = Holds(times, d.getTime());
      inAll = inAll && found;
      inAny = inAny || found;
    }
    if (excludeMode ? !inAny : inAll) AddCopy(target, d);
  }
}

// Walks the list one by one and so, unlike Holds, works on unsorted lists.
bool CalvixRecurrence::containsDate(const CalvixPtrArray& list, const CalvixDateTime& date) {
  for (int i = 0; i < list.getSize(); ++i)
    if (DateAt(list, i)->getTime() == date.getTime()) return true;
  return false;
}

// Sorting brings equal times next to each other, so comparing with the last kept date is enough:
// 3, 1, 3 becomes 1, 3, 3 and then 1, 3. The surplus date is deleted, so no other array may still
// point to it.
void CalvixRecurrence::sortUnique(CalvixPtrArray& list) {
  list.sort(DT::CompareAscending);
  int kept = 0;
  for (int i = 0; i < list.getSize(); ++i) {
    DT* d = DateAt(list, i);
    if (kept > 0 && DateAt(list, kept - 1)->getTime() == d->getTime()) delete d;
    else list.setAt(kept++, d);
  }
  list.setSize(kept);
}

// The array keeps its dead pointers. Callers follow up with removeAll or let the array go out of
// scope unread.
void CalvixRecurrence::deleteDates(CalvixPtrArray& list) {
  for (int i = list.getUpperBound(); i >= 0; --i) delete DateAt(list, i);
}

void CalvixRecurrence::deleteStrings(CalvixPtrArray& list) {
  for (int i = list.getUpperBound(); i >= 0; --i) delete static_cast<UnicodeString*>(list.getAt(i));
}

void CalvixRecurrence::deleteRules(CalvixPtrArray& list) {
  for (int i = list.getUpperBound(); i >= 0; --i) delete static_cast<CalvixRecurrence*>(list.getAt(i));
}

void CalvixRecurrence::deleteParameters(CalvixPtrArray& list) {
  for (int i = list.getUpperBound(); i >= 0; --i) delete static_cast<ICalParameter*>(list.getAt(i));
}

// Deletes the inner lists with their dates, but not the outer array, which must not be read
// afterwards. Dates that are to survive must be taken out of their inner list first, as expand
// does.
void CalvixRecurrence::deleteDateLists(CalvixPtrArray& lists) {
  for (int i = lists.getUpperBound(); i >= 0; --i) {
    auto* list = static_cast<CalvixPtrArray*>(lists.getAt(i));
    if (!list) continue;
    deleteDates(*list);
    delete list;
  }
}
