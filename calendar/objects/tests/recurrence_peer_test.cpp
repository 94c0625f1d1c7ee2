// libical as the peer for recurrence expansion (icalrecur_iterator) and
// for content lines (icalparser). Where this library deliberately differs
// the case says how: the start comes first even when it does not match, a
// BY part alone spreads over its whole span, the caller's cap, names in
// exact case, quotes kept in parameter values, only a space folding.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <algorithm>
#include <string>
#include <vector>

#include <libical/ical.h>

#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixrecurrence.h"

namespace {

using caltest::S;
using caltest::U;
using icu::UnicodeString;
using Dates = std::vector<std::string>;

// Both sides stop here, so rules without an end, such as FREQ=YEARLY;BYMONTH=3, and those with a
// huge COUNT can still be compared list against list.
constexpr int kCap = 60;

// The cases store the bare rule, which the peer reads as it is; this library wants the "RRULE:"
// prefix, so it is added here.
Dates Ours(const std::string& rule, const std::string& start, int cap) {
  CalvixRecurrence r(CalvixDateTime(U(start), nullptr), U("RRULE:" + rule));
  CalvixPtrArray out;
  r.expand(cap, out, nullptr, true);
  Dates dates;
  for (int i = 0; i < out.getSize(); ++i)
    dates.push_back(S(static_cast<CalvixDateTime*>(out.getAt(i))->toISOStringUTC()));
  // The dates have been turned into text by now. The array only points at them, so they are
  // released before it goes out of scope.
  CalvixRecurrence::deleteDates(out);
  return dates;
}

// Collects the peer's instances as UTC text in the same spelling as Ours, so the two lists compare
// directly. A rule for which no iterator can be made gives an empty list, which the test treats as
// a failure.
Dates Theirs(const std::string& rule, const std::string& start, int cap) {
  struct icalrecurrencetype recur = icalrecurrencetype_from_string(rule.c_str());
  struct icaltimetype dtstart = icaltime_from_string(start.c_str());
  icalrecur_iterator* it = icalrecur_iterator_new(recur, dtstart);
  Dates dates;
  if (!it) return dates;
  // A null time is the iterator's end mark. One instance may be fetched beyond the cap; it is
  // dropped because the size is checked before it is added.
  for (struct icaltimetype t = icalrecur_iterator_next(it);
       !icaltime_is_null_time(t) && static_cast<int>(dates.size()) < cap; t = icalrecur_iterator_next(it))
    dates.push_back(icaltime_as_ical_string(t));
  icalrecur_iterator_free(it);
  return dates;
}

enum class Peer {
  kSame,
  kStartFirst,  // ours: the start, then the peer's instances, COUNT in all
  kWholeSpan,   // ours: a BY part alone gives every day of its span
};

// The start has to be spelled in full UTC form, as in 19970902T090000Z, because the kStartFirst
// comparison uses it as an expected date without converting it.
struct RuleCase {
  const char* rule;
  const char* start;
  Peer peer;
};

class RecurrencePeerTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(RecurrencePeerTest, AgreesWithLibical) {
  const RuleCase& c = GetParam();
  Dates ours = Ours(c.rule, c.start, kCap), theirs = Theirs(c.rule, c.start, kCap);
  // Stops the test at an empty list, since the branches below read the first peer date and would
  // be undefined without one.
  ASSERT_FALSE(theirs.empty()) << c.rule;
  switch (c.peer) {
    case Peer::kSame: EXPECT_EQ(ours, theirs) << c.rule; break;
    case Peer::kStartFirst: {
      // The peer must not begin with the start itself. Otherwise the case belongs under kSame, and
      // putting the start in front would double it.
      ASSERT_NE(theirs.front(), c.start) << c.rule;
      Dates expected{c.start};
      expected.insert(expected.end(), theirs.begin(), theirs.end());
      // COUNT includes the start, so the last peer date drops out. For BYDAY=WE;COUNT=3 from
      // Tuesday 2 September the peer gives the 3rd, 10th and 17th, and the expected list becomes
      // the 2nd, 3rd and 10th.
      expected.resize(theirs.size());
      EXPECT_EQ(ours, expected) << c.rule;
      break;
    }
    case Peer::kWholeSpan:
      // Every peer instance is among ours, and ours are more.
      for (const std::string& d : Dates(theirs.begin(), theirs.begin() + 1))
        EXPECT_NE(std::find(ours.begin(), ours.end(), d), ours.end()) << c.rule << " " << d;
      EXPECT_GT(ours.size(), 1u) << c.rule;
      // Guards the difference itself: if the two lists ever became equal, the case should move to
      // kSame.
      EXPECT_NE(ours, theirs) << c.rule;
      break;
  }
}

// Whether the start matches its rule decides between kSame and kStartFirst. BYDAY=-1FR shows both:
// 26 September 1997 is the last Friday of its month, 5 September is not.
INSTANTIATE_TEST_SUITE_P(
    Rules, RecurrencePeerTest,
    ::testing::Values(
        RuleCase{"FREQ=DAILY;COUNT=5", "19970902T090000Z", Peer::kSame},
        RuleCase{"FREQ=DAILY;INTERVAL=10;COUNT=5", "19970902T090000Z", Peer::kSame},
        RuleCase{"FREQ=DAILY;UNTIL=19971224T000000Z", "19970902T090000Z", Peer::kSame},
        RuleCase{"FREQ=DAILY;COUNT=1000000", "19970902T090000Z", Peer::kSame},  // both cut at the cap
        RuleCase{"FREQ=WEEKLY;COUNT=10", "19970902T090000Z", Peer::kSame},
        RuleCase{"FREQ=WEEKLY;BYDAY=TU,TH;COUNT=10", "19970902T090000Z", Peer::kSame},
        RuleCase{"FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;UNTIL=19971224T000000Z", "19970902T090000Z", Peer::kSame},
        RuleCase{"FREQ=WEEKLY;BYDAY=WE;COUNT=3", "19970902T090000Z", Peer::kStartFirst},
        RuleCase{"FREQ=MONTHLY;BYDAY=-1FR;COUNT=6", "19970926T090000Z", Peer::kSame},
        RuleCase{"FREQ=MONTHLY;BYDAY=-1FR;COUNT=6", "19970905T090000Z", Peer::kStartFirst},
        RuleCase{"FREQ=MONTHLY;BYDAY=1FR;COUNT=10", "19970905T090000Z", Peer::kSame},
        RuleCase{"FREQ=MONTHLY;BYMONTHDAY=2,15;COUNT=10", "19970902T090000Z", Peer::kSame},
        RuleCase{"FREQ=MONTHLY;BYMONTHDAY=-3;COUNT=6", "19970928T090000Z", Peer::kSame},
        RuleCase{"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=6", "19970930T090000Z", Peer::kSame},
        RuleCase{"FREQ=MONTHLY;INTERVAL=18;BYMONTHDAY=10,11,12,13,14,15;COUNT=10", "19970910T090000Z", Peer::kSame},
        RuleCase{"FREQ=YEARLY;BYMONTH=1;BYDAY=SU;COUNT=8", "19980104T090000Z", Peer::kSame},
        RuleCase{"FREQ=YEARLY;BYDAY=20MO;COUNT=3", "19970519T090000Z", Peer::kSame},
        RuleCase{"FREQ=YEARLY;BYYEARDAY=1,100,200;COUNT=10", "19970101T090000Z", Peer::kSame},
        RuleCase{"FREQ=DAILY;BYHOUR=9,17;COUNT=7", "19970902T090000Z", Peer::kSame},
        RuleCase{"FREQ=YEARLY;BYWEEKNO=20;BYMONTH=5;BYDAY=MO;COUNT=4", "19970512T090000Z", Peer::kSame},
        RuleCase{"FREQ=HOURLY;INTERVAL=3;UNTIL=19970902T170000Z", "19970902T090000Z", Peer::kSame},
        RuleCase{"FREQ=MINUTELY;INTERVAL=15;COUNT=6", "19970902T090000Z", Peer::kSame},
        RuleCase{"FREQ=YEARLY;BYMONTH=3", "19970310T090000Z", Peer::kWholeSpan},
        RuleCase{"FREQ=WEEKLY;BYHOUR=9;COUNT=4", "19970902T090000Z", Peer::kWholeSpan}));

// One content line read by both: through our reader and splitter, and
// through the peer's parser inside a VEVENT.
struct Line {
  std::string name;
  // Joined into one text because the peer hands out a parameter in that form; a vector keeps their
  // order in the comparison.
  std::vector<std::string> parameters;  // "NAME=value"
  std::string value;
};

// Runs the same two steps as a real read: the reader joins the folded lines, then the splitter
// takes the result apart. Only the first logical line of the text is used.
Line OursLine(const std::string& text) {
  ICalStringReader reader(text.c_str(), 0);
  UnicodeString line, name, value;
  int status = 0;
  reader.readFullLine(line, status);
  CalvixPtrArray parameters;
  ICalProperty::parseContentLine(line, name, value, &parameters);
  Line out{S(name), {}, S(value)};
  for (int i = 0; i < parameters.getSize(); ++i) {
    auto* p = static_cast<ICalParameter*>(parameters.getAt(i));
    out.parameters.push_back(S(p->getName()) + "=" + S(p->getValue()));
  }
  ICalProperty::deleteParameters(&parameters);
  return out;
}

Line TheirsLine(const std::string& text) {
  // The text must bring its own CR LF, or END:VEVENT would run on into the value. The calendar and
  // event around it let the peer parse the line as a property in its usual place.
  std::string whole = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n" + text + "END:VEVENT\r\nEND:VCALENDAR\r\n";
  icalcomponent* cal = icalparser_parse_string(whole.c_str());
  Line out;
  // A failed parse returns an empty Line, which then shows up as a difference in the name.
  if (!cal) return out;
  icalcomponent* event = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
  // The event contains just the one line under test, so its first property of whatever kind is the
  // one wanted.
  icalproperty* p = event ? icalcomponent_get_first_property(event, ICAL_ANY_PROPERTY) : nullptr;
  if (p) {
    out.name = icalproperty_get_property_name(p);
    for (icalparameter* q = icalproperty_get_first_parameter(p, ICAL_ANY_PARAMETER); q;
         q = icalproperty_get_next_parameter(p, ICAL_ANY_PARAMETER)) {
      char* s = icalparameter_as_ical_string(q);
      // Copied at once into a std::string, because the library manages the returned text itself; a
      // null becomes an empty string.
      out.parameters.push_back(s ? s : "");
    }
    const char* v = icalproperty_get_value_as_string(p);
    out.value = v ? v : "";
  }
  // Frees the event and the property along with the calendar, so name, parameters and value all
  // have to be copied before this point.
  icalcomponent_free(cal);
  return out;
}

// kQuotesKept compares parameters with the quotation marks taken out, and kTabNotFolding expects a
// shorter value on our side.
enum class LinePeer { kSame, kQuotesKept, kTabNotFolding };

// Each text ends in CR LF, as TheirsLine needs.
struct LineCase {
  const char* text;
  LinePeer peer;
};

class ContentLinePeerTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ContentLinePeerTest, AgreesWithLibical) {
  const LineCase& c = GetParam();
  Line ours = OursLine(c.text), theirs = TheirsLine(c.text);
  switch (c.peer) {
    case LinePeer::kSame:
      EXPECT_EQ(ours.name, theirs.name) << c.text;
      EXPECT_EQ(ours.parameters, theirs.parameters) << c.text;
      EXPECT_EQ(ours.value, theirs.value) << c.text;
      break;
    case LinePeer::kQuotesKept: {
      EXPECT_EQ(ours.name, theirs.name) << c.text;
      EXPECT_EQ(ours.value, theirs.value) << c.text;
      // The loop indexes both lists by the same i, so unequal sizes have to stop the test here.
      ASSERT_EQ(ours.parameters.size(), theirs.parameters.size()) << c.text;
      for (size_t i = 0; i < ours.parameters.size(); ++i) {
        // Quotation marks are removed from both sides, so the check holds whether or not the peer
        // writes them, while any other difference still fails.
        std::string unquoted = ours.parameters[i];
        unquoted.erase(std::remove(unquoted.begin(), unquoted.end(), '"'), unquoted.end());
        std::string peer = theirs.parameters[i];
        peer.erase(std::remove(peer.begin(), peer.end(), '"'), peer.end());
        EXPECT_EQ(unquoted, peer) << c.text;
      }
      break;
    }
    case LinePeer::kTabNotFolding:
      EXPECT_EQ(ours.name, theirs.name) << c.text;
      EXPECT_NE(ours.value, theirs.value) << c.text;
      // Our value must be the beginning of the peer's: for "one" followed by a tab line we stop at
      // "one", and the peer goes on with "two".
      EXPECT_EQ(theirs.value.find(ours.value), 0u) << c.text;
      break;
  }
}

// The folded DESCRIPTION row has two spaces after the break. The first marks the continuation and
// goes, the second is text, so both sides must read "one long line".
INSTANTIATE_TEST_SUITE_P(Lines, ContentLinePeerTest,
                         ::testing::Values(LineCase{"SUMMARY;LANGUAGE=en:Hi\r\n", LinePeer::kSame},
                                           LineCase{"LOCATION:Room 1\r\n", LinePeer::kSame},
                                           LineCase{"DTSTART;TZID=Eastern;VALUE=DATE-TIME:19970901T090000\r\n",
                                                    LinePeer::kSame},
                                           LineCase{"DESCRIPTION:one long\r\n  line\r\n", LinePeer::kSame},
                                           LineCase{"X-FOO;X-P=1:bar\r\n", LinePeer::kSame},
                                           LineCase{"DESCRIPTION;ALTREP=\"cid:a:b\":text\r\n", LinePeer::kQuotesKept},
                                           LineCase{"DESCRIPTION:one\r\n\ttwo\r\n", LinePeer::kTabNotFolding}));

}  // namespace
