// The calendar container: reading a whole text, the method, X- components,
// early ends, recurrence expansion, writing back (checked against libical),
// the queries and free/busy time from events.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <libical/ical.h>

#include "calendar/objects/calvixcalendar.h"
#include "calendar/objects/calvixevent.h"
#include "calendar/objects/calvixfreebusy.h"
#include "calendar/objects/calvixperiod.h"
#include "calendar/objects/calvixtodo.h"
#include "calendar/objects/calvixvfreebusy.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

namespace {

using caltest::Codes;
using caltest::S;
using caltest::U;
using icu::UnicodeString;

// Looks for one code among all of them, because reading a whole calendar may log further records
// that the test at hand does not care about.
bool Has(const std::vector<int>& codes, int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

// The order of the members matters: they are destroyed in reverse, so the calendar goes before the
// log it points to. The log lives on the heap, so its address stays the same when a Parsed is
// moved.
struct Parsed {
  std::unique_ptr<CalvixLog> log = std::make_unique<CalvixLog>(0);
  std::unique_ptr<ZQCalendar> cal;
};

// The calendar gets the raw log pointer before the Parsed is returned. A log held by value could
// change its address on a move and leave the calendar with a dangling pointer. Text and reader are
// needed during parse only.
Parsed Read(const std::string& text) {
  Parsed p;
  p.cal = std::make_unique<ZQCalendar>(p.log.get());
  ICalStringReader reader(text.c_str(), 0);
  p.cal->parse(&reader, UnicodeString(), false);
  return p;
}

// A list that never got an element may be null rather than empty; both count as 0 here.
int Count(const CalvixPtrArray* list) { return list ? list->getSize() : 0; }

// The event runs from 09:00 to 11:00 UTC on 1 January 1998, and the expected times of the
// free/busy and libical tests follow from that. It names an organizer and an attendee so that it
// also passes under METHOD:REQUEST. Extra lines go in before END:VEVENT and must each end in CRLF,
// or they would run into it.
std::string Event(const std::string& uid, const std::string& extra = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid +
         "\r\nDTSTAMP:19980101T000000Z\r\nSUMMARY:s\r\nORGANIZER:MAILTO:o@x\r\nDTSTART:19980101T090000Z\r\n"
         "DTEND:19980101T110000Z\r\nATTENDEE:MAILTO:a@x\r\n" +
         extra + "END:VEVENT\r\n";
}

// Method names are matched by case: "request" is logged as an invalid value and the calendar stays
// at PUBLISH, which is also what it reports without a METHOD line. An accepted REQUEST is expected
// to leave a DuplicateProperty record as well.
TEST(CalendarTest, MethodLines) {
  struct Case {
    const char* line;
    int method;
    int code;
  } cases[] = {
      {"METHOD:REQUEST\r\n", ZQCalendar::kRequest, DuplicateProperty},
      {"METHOD:request\r\n", ZQCalendar::kPublish, InvalidPropertyValue},
      {"", ZQCalendar::kPublish, 0},
  };
  for (const Case& c : cases) {
    Parsed p = Read(std::string("BEGIN:VCALENDAR\r\n") + c.line + "END:VCALENDAR\r\n");
    EXPECT_EQ(p.cal->getMethod(), c.method) << c.line;
    // A code of 0 means that the case makes no demand on the log, not that the log must be empty.
    if (c.code) {
      EXPECT_TRUE(Has(Codes(*p.log), c.code)) << c.line;
    }
  }
  // The default method is written out too, so text that came in without a METHOD line leaves with
  // one.
  Parsed p = Read("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
  EXPECT_NE(S(p.cal->toICALString()).find("METHOD:PUBLISH\r\n"), std::string::npos);
}

// Event "e" has no END line and is cut short by BEGIN:VTODO, yet it is kept. X-THING is skipped
// together with the alarm inside it. X-OPEN is never closed, and event "e2" behind it must still
// be read, which makes two events and one to-do. What follows END:VCALENDAR is not read.
TEST(CalendarTest, EarlyEndsAndXComponents) {
  Parsed p = Read(
      "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nX-WR-NAME:n\r\nSOURCE:x\r\n"
      "BEGIN:VEVENT\r\nUID:e\r\nDTSTAMP:19980101T000000Z\r\nSUMMARY:s\r\nDTSTART:19980101T090000Z\r\n"
      "ATTENDEE:MAILTO:a@x\r\n"
      "BEGIN:VTODO\r\nUID:t\r\nDTSTAMP:19980101T000000Z\r\nSUMMARY:s\r\nDTSTART:19980101T090000Z\r\n"
      "ORGANIZER:MAILTO:o@x\r\nATTENDEE:MAILTO:a@x\r\nEND:VTODO\r\n"
      "BEGIN:X-THING\r\nBEGIN:VALARM\r\nSUMMARY:no\r\nEND:VALARM\r\nEND:X-THING\r\n"
      "BEGIN:X-OPEN\r\nFOO:1\r\n" +
      Event("e2") + "END:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:after\r\nEND:VEVENT\r\n");
  EXPECT_EQ(Count(p.cal->getEvents()), 2);
  EXPECT_EQ(Count(p.cal->getTodos()), 1);
  const std::vector<int> codes = Codes(*p.log);
  EXPECT_TRUE(Has(codes, IgnoredXComponent));
  EXPECT_TRUE(Has(codes, AbruptEnd));
  EXPECT_TRUE(Has(codes, InvalidPropertyName));
  EXPECT_EQ(p.cal->findByUID(ZQCalendar::kEvents, U("after"), -1), nullptr);
  const std::string text = S(p.cal->toICALString());
  // An unknown property survives the round trip if its name starts with X-; SOURCE, which is
  // neither known here nor an X- name, is dropped.
  EXPECT_NE(text.find("\r\nX-WR-NAME:n\r\n"), std::string::npos);
  EXPECT_EQ(text.find("SOURCE"), std::string::npos);
}

// A REQUEST event without an attendee is refused. Two records are expected: one for the reason,
// one for the component that was dropped. The time zone tests below read events without attendees
// under the default PUBLISH, and those are kept.
TEST(CalendarTest, InvalidComponentDroppedAndLogged) {
  Parsed p = Read(
      "BEGIN:VCALENDAR\r\nMETHOD:REQUEST\r\nBEGIN:VEVENT\r\nUID:e\r\nDTSTAMP:19980101T000000Z\r\n"
      "SUMMARY:s\r\nDTSTART:19980101T090000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  EXPECT_EQ(Count(p.cal->getEvents()), 0);
  const std::vector<int> codes = Codes(*p.log);
  EXPECT_TRUE(Has(codes, MissingAttendee));
  EXPECT_TRUE(Has(codes, InvalidComponent));
}

// COUNT=3 from 1 January gives events on the 1st, 2nd and 3rd, each an element of the list. Under
// REFRESH the series stays one event that can still be expanded.
TEST(CalendarTest, RecurringEventExpandedExceptUnderRefresh) {
  const std::string events = Event("r", "RRULE:FREQ=DAILY;COUNT=3\r\n");
  Parsed publish = Read("BEGIN:VCALENDAR\r\n" + events + "END:VCALENDAR\r\n");
  EXPECT_EQ(Count(publish.cal->getEvents()), 3);
  CalvixPtrArray later;
  // From 2 January onwards two of the three instances are left.
  publish.cal->instancesByUID(later, ZQCalendar::kEvents, U("r"), U("19980102T090000Z"), U("THISANDFUTURE"));
  EXPECT_EQ(later.getSize(), 2);
  CalvixPtrArray all;
  // A recurrence id that cannot be read does not narrow the search: all three instances come back,
  // not none.
  publish.cal->instancesByUID(all, ZQCalendar::kEvents, U("r"), U("garbage"), U("THISANDFUTURE"));
  EXPECT_EQ(all.getSize(), 3);
  Parsed refresh = Read("BEGIN:VCALENDAR\r\nMETHOD:REFRESH\r\n" + events + "END:VCALENDAR\r\n");
  ASSERT_EQ(Count(refresh.cal->getEvents()), 1);
  EXPECT_TRUE(static_cast<VEvent*>(refresh.cal->getEvents()->getAt(0))->isExpandable());
}

// Two zones as mail programs write them.
const std::string kEurope =
    "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
    "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
// Here the DAYLIGHT part comes first, while the European zone starts with STANDARD, so the reader
// cannot rely on their order. In 2026 these rules change the clocks on 8 March and 1 November:
// 09:00 local is 14:00 UTC in winter and 13:00 UTC in summer.
const std::string kNewYork =
    "BEGIN:VTIMEZONE\r\nTZID:America/New_York\r\n"
    "BEGIN:DAYLIGHT\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nTZNAME:EDT\r\nDTSTART:19700308T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nTZNAME:EST\r\nDTSTART:19701101T020000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// An occurrence the text gives on its own (here moved and renamed) is what
// the calendar holds for that date, before or after its series in the text.
TEST(CalendarTest, MovedOccurrenceStandsAsGiven) {
  // The series yields 09:00 on 1, 2 and 3 January. The RECURRENCE-ID names the second of these by
  // its original start, not by the new 15:00, so the result has three events; a failed match would
  // give four.
  const std::string series = Event("r", "RRULE:FREQ=DAILY;COUNT=3\r\n");
  const std::string moved =
      "BEGIN:VEVENT\r\nUID:r\r\nRECURRENCE-ID:19980102T090000Z\r\nDTSTAMP:19980101T000000Z\r\nSUMMARY:moved\r\n"
      "ORGANIZER:MAILTO:o@x\r\nDTSTART:19980102T150000Z\r\nDTEND:19980102T160000Z\r\nATTENDEE:MAILTO:a@x\r\n"
      "END:VEVENT\r\n";
  for (const std::string& body : {series + moved, moved + series}) {
    Parsed p = Read("BEGIN:VCALENDAR\r\n" + body + "END:VCALENDAR\r\n");
    std::vector<std::string> got;
    for (int i = 0; i < Count(p.cal->getEvents()); ++i) {
      auto* e = static_cast<VEvent*>(p.cal->getEvents()->getAt(i));
      got.push_back(S(e->getDTStart().toISOStringUTC()) + " " + S(e->getSummary()));
    }
    // The order in the calendar may depend on which came first in the text. The strings begin with
    // a UTC time of fixed width, so sorting them as text sorts them by time and both orders can
    // share one expected list.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"19980101T090000Z s", "19980102T150000Z moved", "19980103T090000Z s"}))
        << (body == series + moved ? "series first" : "moved first");
  }
}

// The same when both name the series' zone, across a change of its offset.
TEST(CalendarTest, MovedOccurrenceInTheSeriesZone) {
  // Weekly from Monday 2 March, 09:00 in New York. The clocks go forward on 8 March, so the
  // occurrence of the 9th starts at 13:00 UTC and not at 14:00. The RECURRENCE-ID must be
  // converted with the offset of its own date to match it; with the offset of the first start it
  // would miss. The moved start of 11:00 local is then 15:00 UTC.
  const std::string series =
      "BEGIN:VEVENT\r\nUID:z\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:s\r\n"
      "DTSTART;TZID=America/New_York:20260302T090000\r\nDURATION:PT1H\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\nEND:VEVENT\r\n";
  const std::string moved =
      "BEGIN:VEVENT\r\nUID:z\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:moved\r\n"
      "RECURRENCE-ID;TZID=America/New_York:20260309T090000\r\n"
      "DTSTART;TZID=America/New_York:20260309T110000\r\nDURATION:PT1H\r\nEND:VEVENT\r\n";
  Parsed p = Read("BEGIN:VCALENDAR\r\n" + kNewYork + series + moved + "END:VCALENDAR\r\n");
  std::vector<std::string> got;
  for (int i = 0; i < Count(p.cal->getEvents()); ++i) {
    auto* e = static_cast<VEvent*>(p.cal->getEvents()->getAt(i));
    got.push_back(S(e->getDTStart().toISOStringUTC()) + " " + S(e->getSummary()));
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"20260302T140000Z s", "20260309T150000Z moved", "20260316T130000Z s"}));
}

// A series written in a zone of its own keeps its wall-clock time there when
// that zone changes its offset, whatever zone this program runs in.
TEST(CalendarTest, SeriesKeepsLocalTimeOfItsOwnZone) {
  // Renames the zone inside its VTIMEZONE. In DTSTART the name has to be quoted because it holds a
  // colon and a comma: a reader that ends the parameters at the first colon would cut the name and
  // not find the zone.
  std::string quotedEurope = kEurope;
  const std::string name = "W. Europe Standard Time";
  quotedEurope.replace(quotedEurope.find(name), name.size(), "(UTC+01:00) Amsterdam, Berlin");
  // Each case gives the zones, a start and a rule, and the expected starts in UTC. Summer time
  // ends on 25 October 2026 in the European zone, so 10:00 local is 08:00 UTC on the 20th and
  // 09:00 UTC on the 27th. The two daily cases differ in the zone of the start: in New York time
  // the starts lie 23 hours apart over the night of 8 March, in UTC 24 hours.
  struct Case {
    const char* name;
    std::string zones, start, rule;
    std::vector<const char*> starts;  // UTC
  } cases[] = {
      {"weekly over the end of summer time",
       kEurope,
       "DTSTART;TZID=W. Europe Standard Time:20261020T100000\r\n",
       "RRULE:FREQ=WEEKLY;COUNT=3;BYDAY=TU\r\n",
       {"20261020T080000Z", "20261027T090000Z", "20261103T090000Z"}},
      {"two days a week over the start of summer time",
       kNewYork,
       "DTSTART;TZID=America/New_York:20260302T090000\r\n",
       "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4\r\n",
       {"20260302T140000Z", "20260304T140000Z", "20260309T130000Z", "20260311T130000Z"}},
      {"daily over the night the clocks go forward",
       kNewYork,
       "DTSTART;TZID=America/New_York:20260307T090000\r\n",
       "RRULE:FREQ=DAILY;COUNT=2\r\n",
       {"20260307T140000Z", "20260308T130000Z"}},
      {"a quoted zone name holding a colon and a comma",
       quotedEurope,
       "DTSTART;TZID=\"(UTC+01:00) Amsterdam, Berlin\":20261020T100000\r\n",
       "RRULE:FREQ=WEEKLY;COUNT=2\r\n",
       {"20261020T080000Z", "20261027T090000Z"}},
      {"a start in UTC steps in UTC",
       kNewYork,
       "DTSTART:20260307T140000Z\r\n",
       "RRULE:FREQ=DAILY;COUNT=2\r\n",
       {"20260307T140000Z", "20260308T140000Z"}},
  };
  for (const Case& c : cases) {
    const std::string event = "BEGIN:VEVENT\r\nUID:z\r\nDTSTAMP:20260101T000000Z\r\nSUMMARY:s\r\n" + c.start +
                              "DURATION:PT1H\r\n" + c.rule + "END:VEVENT\r\n";
    Parsed p = Read("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + c.zones + event + "END:VCALENDAR\r\n");
    std::vector<std::string> got;
    for (int i = 0; i < Count(p.cal->getEvents()); ++i)
      got.push_back(S(static_cast<VEvent*>(p.cal->getEvents()->getAt(i))->getDTStart().toISOStringUTC()));
    // The expected lists are in order of time, and UTC strings of equal width sort that way as
    // text.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, std::vector<std::string>(c.starts.begin(), c.starts.end())) << c.name;
  }
  // The default zone is back once the series is expanded.
  EXPECT_EQ(CalvixDateTime(2026, 6, 1, 12, 0).hourOfDay(CalvixDateTime::defaultZone()), 12);
}

// Both events carry the same DTSTAMP and no SEQUENCE, so the later one in the text wins without
// being marked as newer. The list keeps one element.
TEST(CalendarTest, SameUidIsAnUpdate) {
  Parsed p = Read("BEGIN:VCALENDAR\r\n" + Event("same") + Event("same", "LOCATION:new\r\n") + "END:VCALENDAR\r\n");
  ASSERT_EQ(Count(p.cal->getEvents()), 1);
  EXPECT_EQ(S(static_cast<VEvent*>(p.cal->getEvents()->getAt(0))->getLocation()), "new");
}

// The second "b" has a RECURRENCE-ID, so it counts as an occurrence of its own rather than an
// update, and three events remain. Their UIDs are listed once each and sorted, although "b" came
// first in the text.
TEST(CalendarTest, QueriesAndDebugList) {
  Parsed p = Read("BEGIN:VCALENDAR\r\n" + Event("b") + Event("a") + Event("b", "RECURRENCE-ID:19980105T090000Z\r\n") +
                  "END:VCALENDAR\r\n");
  ASSERT_EQ(Count(p.cal->getEvents()), 3);
  CalvixPtrArray uids;
  p.cal->uidList(uids, ZQCalendar::kEvents);
  ASSERT_EQ(uids.getSize(), 2);
  EXPECT_EQ(S(*static_cast<UnicodeString*>(uids.getAt(0))), "a");
  EXPECT_EQ(S(*static_cast<UnicodeString*>(uids.getAt(1))), "b");
  // uidList fills the array with strings made on the heap, and the caller has to delete them. The
  // event lists from componentsByUID or instancesByUID are not deleted by these tests.
  for (int i = 0; i < uids.getSize(); ++i) delete static_cast<UnicodeString*>(uids.getAt(i));
  // findByUID ignores case, so "A" finds the event "a"; componentsByUID compares exactly and finds
  // nothing for the same text.
  EXPECT_NE(p.cal->findByUID(ZQCalendar::kEvents, U("A"), -1), nullptr);
  CalvixPtrArray exact;
  p.cal->componentsByUID(exact, U("A"));
  EXPECT_EQ(exact.getSize(), 0);
  const std::string list = S(ZQCalendar::debugList(p.cal->getEvents(), U("VEVENT")));
  // rfind with position 0 can match at the start only, which makes this a prefix test; what
  // follows the number depends on the event.
  EXPECT_EQ(list.rfind("----VEVENT's ---- N = 3-------- \r\n1)\t", 0), 0u) << list;
  // A null list is allowed and prints as N = 0. Its heading is spaced differently from the one for
  // a filled list, so the two texts cannot be checked with one pattern.
  EXPECT_EQ(S(ZQCalendar::debugList(nullptr, U("VTODO"))), "----VTODO's ---- N = 0 --------\r\n");
}

// The three events cover the same hours, 09:00 to 11:00, and the window asked for is 10:00 to
// 12:00. One period is expected, cut to the window at its start and ending with the events: 10:00
// to 11:00.
TEST(CalendarTest, BusyTimeFromOpaqueEvents) {
  Parsed p = Read("BEGIN:VCALENDAR\r\n" + Event("o", "TRANSP:OPAQUE\r\n") + Event("t", "TRANSP:TRANSPARENT\r\n") +
                  Event("n") + "END:VCALENDAR\r\n");
  Freebusy property(nullptr);
  p.cal->busyPeriods(&property, CalvixDateTime(U("19980101T100000Z"), nullptr),
                     CalvixDateTime(U("19980101T120000Z"), nullptr));
  ASSERT_NE(property.getPeriods(), nullptr);
  ASSERT_EQ(property.getPeriods()->getSize(), 1);
  auto* period = static_cast<CalvixPeriod*>(property.getPeriods()->getAt(0));
  EXPECT_EQ(S(period->getStart().toISOStringUTC()), "19980101T100000Z");
  EXPECT_EQ(S(period->getEndingTime().toISOStringUTC()), "19980101T110000Z");

  // This window begins at the very moment the events end. Touching is not overlapping, so no
  // period of zero length may appear.
  Freebusy touching(nullptr);
  p.cal->busyPeriods(&touching, CalvixDateTime(U("19980101T110000Z"), nullptr),
                     CalvixDateTime(U("19980101T120000Z"), nullptr));
  EXPECT_EQ(Count(touching.getPeriods()), 0);

  std::unique_ptr<VFreebusy> reply(p.cal->freeBusyReply(CalvixDateTime(U("19980101T080000Z"), nullptr),
                                                        CalvixDateTime(U("19980101T120000Z"), nullptr)));
  // The reply covers 08:00 to 12:00 and is filled with free time on both sides of the busy hours,
  // hence three properties. It comes without a UID, so a caller that needs one must set it. The
  // caller also owns the reply.
  EXPECT_EQ(Count(reply->getFreebusy()), 3);
  EXPECT_TRUE(reply->getUID().isEmpty());
}

// A range whose end lies before its start leaves the component as it was: no list is created and
// LAST-MODIFIED stays unset. For a proper range both are filled in.
TEST(CalendarTest, RefreshFreeBusyFromEvents) {
  Parsed p = Read("BEGIN:VCALENDAR\r\n" + Event("o", "TRANSP:OPAQUE\r\n") + "END:VCALENDAR\r\n");
  VFreebusy backwards(nullptr);
  backwards.setDTStart(CalvixDateTime(U("19980101T120000Z"), nullptr), nullptr);
  backwards.setDTEnd(CalvixDateTime(U("19980101T080000Z"), nullptr), nullptr);
  p.cal->refreshFreeBusy(&backwards);
  EXPECT_EQ(backwards.getFreebusy(), nullptr);
  EXPECT_FALSE(backwards.getLastModified().isValid());
  VFreebusy day(nullptr);
  day.setDTStart(CalvixDateTime(U("19980101T080000Z"), nullptr), nullptr);
  day.setDTEnd(CalvixDateTime(U("19980101T120000Z"), nullptr), nullptr);
  p.cal->refreshFreeBusy(&day);
  // FREE 08-09, BUSY 09-11, FREE 11-12.
  EXPECT_EQ(Count(day.getFreebusy()), 3);
  EXPECT_TRUE(day.getLastModified().isValid());
  // Start and end of the range are the same moment, and the event starting right then is found, so
  // both bounds are inclusive.
  CalvixPtrArray starting;
  p.cal->eventsStartingIn(starting, CalvixDateTime(U("19980101T090000Z"), nullptr),
                          CalvixDateTime(U("19980101T090000Z"), nullptr));
  EXPECT_EQ(starting.getSize(), 1);
}

// Our text written back must read in libical as the same components.
TEST(CalendarPeerTest, WrittenTextReadsTheSameInLibical) {
  // The description of 120 characters goes past the 75 octets iCalendar recommends for a line, so
  // if the writer folds it, libical must be able to join it again to the same text.
  const std::string text =
      "BEGIN:VCALENDAR\r\nPRODID:-//t//t//EN\r\nVERSION:2.0\r\nMETHOD:PUBLISH\r\n" +
      Event("e1", "LOCATION:Room 1\r\nDESCRIPTION:" + std::string(120, 'x') + "\r\n") +
      "BEGIN:VTODO\r\nUID:t1\r\nDTSTAMP:19980101T000000Z\r\nSUMMARY:todo\r\nORGANIZER:MAILTO:o@x\r\n"
      "DTSTART:19980101T090000Z\r\nDUE:19980101T100000Z\r\nPERCENT-COMPLETE:40\r\nEND:VTODO\r\n"
      "BEGIN:VJOURNAL\r\nUID:j1\r\nDTSTAMP:19980101T000000Z\r\nSUMMARY:note\r\nORGANIZER:MAILTO:o@x\r\n"
      "DTSTART:19980101T090000Z\r\nEND:VJOURNAL\r\nEND:VCALENDAR\r\n";
  Parsed p = Read(text);
  std::string written = S(p.cal->toICALString());
  // libical hands back a tree that the caller must free. The strings its getters return belong to
  // that tree, so the comparisons have to come before icalcomponent_free.
  icalcomponent* peer = icalparser_parse_string(written.c_str());
  ASSERT_NE(peer, nullptr) << written;
  struct Want {
    icalcomponent_kind kind;
    const char* uid;
    const char* summary;
  } wants[] = {{ICAL_VEVENT_COMPONENT, "e1", "s"},
               {ICAL_VTODO_COMPONENT, "t1", "todo"},
               {ICAL_VJOURNAL_COMPONENT, "j1", "note"}};
  for (const Want& w : wants) {
    icalcomponent* c = icalcomponent_get_first_component(peer, w.kind);
    ASSERT_NE(c, nullptr) << w.uid;
    EXPECT_STREQ(icalcomponent_get_uid(c), w.uid);
    EXPECT_STREQ(icalcomponent_get_summary(c), w.summary);
    // 883645200 is 1 January 1998, 09:00 UTC, in seconds since 1970, the start shared by the three
    // components.
    EXPECT_EQ(icaltime_as_timet(icalcomponent_get_dtstart(c)), 883645200) << w.uid;
    // This moves on the iterator that icalcomponent_get_first_component set on the calendar, so
    // the two calls belong together with the same kind. Null means that exactly one component of
    // the kind was written.
    EXPECT_EQ(icalcomponent_get_next_component(peer, w.kind), nullptr);
  }
  icalcomponent* e = icalcomponent_get_first_component(peer, ICAL_VEVENT_COMPONENT);
  EXPECT_STREQ(icalcomponent_get_location(e), "Room 1");
  EXPECT_EQ(std::string(icalcomponent_get_description(e)), std::string(120, 'x'));
  EXPECT_EQ(icaltime_as_timet(icalcomponent_get_dtend(e)), 883645200 + 7200);
  icalcomponent_free(peer);

  // The file form holds the same text, only in another order of lists.
  char path[] = "/tmp/calvix-save-XXXXXX";
  // mkstemp replaces the X's in place, so path must be a writable array and not a pointer to a
  // literal. It also creates and opens the file; the descriptor is closed because saveToFile works
  // with the name.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  bool ok = false;
  // The flag starts out as the opposite of what is expected, here and in the failing case below,
  // so a saveToFile that never set it would fail the test.
  p.cal->saveToFile(path, ok);
  EXPECT_TRUE(ok);
  std::ifstream in(path, std::ios::binary);
  std::stringstream saved;
  saved << in.rdbuf();
  // Comparing sizes leaves room for the other order of the lists but catches a lost or doubled
  // line. The file is opened as binary so that the CRLF line ends are counted as written.
  EXPECT_EQ(saved.str().size(), written.size());
  std::remove(path);
  bool failed = true;
  p.cal->saveToFile("/nonexistent-dir/x.ics", failed);
  EXPECT_FALSE(failed);
}

}  // namespace
