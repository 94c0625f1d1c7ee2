// Events, to-dos and journals: reading, the completion after reading, the
// iTIP method rules, writing per method, updating and expansion.
#include <gtest/gtest.h>
#include "calendar/objects/tests/cal_test_util.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "calendar/objects/calvixattendee.h"
#include "calendar/objects/calvixevent.h"
#include "calendar/objects/calvixjournal.h"
#include "calendar/objects/calvixtodo.h"
#include "calendar/services/util/calvixstring.h"
#include "calendar/services/util/calvixtables.h"

namespace {

using caltest::Codes;
using caltest::S;
using caltest::Texts;
using caltest::U;
using icu::UnicodeString;

// Reads one component of type C from text that starts after its BEGIN line, so a body holds only
// property lines and its END line. The body is copied into a local because the reader is given a
// raw pointer into the text. The component gets the log by pointer, so callers declare the log
// first and let it outlive the component. When next is given, it receives the text that parse
// leaves in its status argument.
template <class C>
std::unique_ptr<C> Read(const std::string& body, CalvixLog* log, const char* method = "PUBLISH",
                        std::string* next = nullptr) {
  std::string text = body;
  ICalStringReader reader(text.c_str(), 0);
  auto c = std::make_unique<C>(log);
  UnicodeString status;
  c->parse(&reader, U(method), status, nullptr, false, false);
  if (next) *next = S(status);
  return c;
}

bool Has(const std::vector<int>& codes, int code) { return std::find(codes.begin(), codes.end(), code) != codes.end(); }

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The properties the tests share. There is no DTSTART, attendee or END line here: each test
// appends its own, which lets it choose the one rule it wants to break. SUMMARY "s", the organizer
// and sequence 0 are checked again in the update test.
const char kValid[] = "UID:u1\r\nDTSTAMP:19980101T000000Z\r\nSUMMARY:s\r\nORGANIZER:MAILTO:o@x\r\nSEQUENCE:0\r\n";

TEST(EventTest, DurationBecomesEndAndWritersDiffer) {
  CalvixLog log(0);
  auto e = Read<VEvent>(std::string(kValid) + "DTSTART:19980101T090000Z\r\nDURATION:PT1H\r\nEND:VEVENT\r\n", &log);
  // The text has no DTEND, so the end is worked out from start and duration: 09:00 plus PT1H gives
  // 10:00.
  EXPECT_EQ(S(e->getDTEnd().toISOStringUTC()), "19980101T100000Z");
  const std::string all = S(e->toICALString());
  // The full form writes both the duration and the end, and spells out each duration field, so
  // PT1H comes back as P0Y0M0DT1H0M0S.
  EXPECT_TRUE(Contains(all, "DURATION:P0Y0M0DT1H0M0S\r\n")) << all;
  EXPECT_TRUE(Contains(all, "DTEND:19980101T100000Z\r\n")) << all;
  const std::string publish = S(e->toICALStringForMethod(U("PUBLISH"), UnicodeString()));
  // The PUBLISH writer gives the end alone, without a duration beside it.
  EXPECT_FALSE(Contains(publish, "DURATION")) << publish;
  EXPECT_TRUE(Contains(publish, "DTEND:19980101T100000Z\r\n")) << publish;
  // Searching backwards from position 0 can match only at index 0, so this tests that the text
  // starts with the BEGIN line.
  EXPECT_EQ(publish.rfind("BEGIN:VEVENT\r\n", 0), 0u);
  EXPECT_TRUE(Contains(publish, "END:VEVENT\r\n"));
  // The lower-case method picks no writer.
  EXPECT_TRUE(e->toICALStringForMethod(U("publish"), UnicodeString()).isEmpty());
}

TEST(EventTest, DateStartEndsNextMidnightAndIsTransparent) {
  CalvixLog log(0);
  // A date-only start with no end covers one whole day, so the end becomes the next midnight. The
  // OPAQUE in the text does not survive: an all-day event comes out TRANSPARENT.
  auto e = Read<VEvent>(std::string(kValid) + "DTSTART;VALUE=DATE:19980105\r\nTRANSP:OPAQUE\r\nEND:VEVENT\r\n", &log);
  EXPECT_TRUE(e->isAllDay());
  EXPECT_EQ(S(e->getDTEnd().toISOStringUTC()), "19980106T000000Z");
  EXPECT_EQ(S(e->getTransp()), "TRANSPARENT");
}

TEST(EventTest, EndCompletionAndCorrection) {
  struct Case {
    const char* lines;
    const char* end;
    bool corrected;
  } cases[] = {
      {"DTSTART:19980101T090000Z\r\nDTEND:19980101T080000Z\r\n", "19980101T090000Z", true},
      {"DTSTART:19980101T090000Z\r\n", "19980101T090000Z", false},
      {"DTSTART:19980101T090000Z\r\nDTEND:19980101T110000Z\r\nDURATION:PT1H\r\n", "19980101T110000Z", false},
  };
  // An end of 08:00 before a 09:00 start is raised to the start and logged. A missing end also
  // becomes the start, but without that log entry. When DTEND and DURATION are both present, DTEND
  // wins: 11:00 stays, where the duration would have given 10:00.
  for (const Case& c : cases) {
    // The log has to be new for each case, because the code logged by the first case would
    // otherwise still be found in the later ones, which expect none.
    CalvixLog log(0);
    auto e = Read<VEvent>(std::string(kValid) + c.lines + "END:VEVENT\r\n", &log);
    EXPECT_EQ(S(e->getDTEnd().toISOStringUTC()), c.end) << c.lines;
    EXPECT_EQ(Has(Codes(log), EndBeforeStartCorrected), c.corrected) << c.lines;
    EXPECT_TRUE(e->isValid()) << c.lines;
  }
}

TEST(EventTest, UnknownLineLeavesRequestStatus) {
  CalvixLog log(0);
  auto e = Read<VEvent>(std::string(kValid) + "DTSTART:19980101T090000Z\r\nFOO:bar\r\nEND:VEVENT\r\n", &log);
  EXPECT_TRUE(Has(Codes(log), InvalidPropertyName));
  // An unknown line is not lost. It is logged, and its whole text comes back in the output at the
  // end of a REQUEST-STATUS line.
  const std::string all = S(e->toICALString());
  EXPECT_TRUE(Contains(all, "REQUEST-STATUS:2.02;Success, invalid property ignored.. FOO:bar\r\n")) << all;
}

TEST(EventTest, RequestNeedsAnAttendeePublishDoesNot) {
  const std::string body = std::string(kValid) + "DTSTART:19980101T090000Z\r\nEND:VEVENT\r\n";
  CalvixLog log(0);
  EXPECT_FALSE(Read<VEvent>(body, &log, "REQUEST")->isValid());
  EXPECT_TRUE(Has(Codes(log), MissingAttendee));
  // Each reading has its own log, so the MissingAttendee found above can only come from the
  // REQUEST reading of the same body.
  CalvixLog log2(0);
  EXPECT_TRUE(Read<VEvent>(body, &log2, "PUBLISH")->isValid());
  CalvixLog log3(0);
  EXPECT_TRUE(Read<VEvent>(std::string(kValid) + "ATTENDEE:MAILTO:a@x\r\nDTSTART:19980101T090000Z\r\nEND:VEVENT\r\n",
                           &log3, "REQUEST")
                  ->isValid());
}

TEST(EventTest, StatusPriorityAndCancel) {
  CalvixLog log(0);
  // DONE is not taken as an event status and "1a" is not a number. Both are logged and both fields
  // stay unset, which shows as an empty status and a priority of -1.
  auto e = Read<VEvent>(
      std::string(kValid) + "DTSTART:19980101T090000Z\r\nSTATUS:DONE\r\nPRIORITY:1a\r\nEND:VEVENT\r\n", &log);
  EXPECT_TRUE(Has(Codes(log), InvalidPropertyValue));
  EXPECT_TRUE(Has(Codes(log), InvalidNumber));
  EXPECT_TRUE(e->getStatus().isEmpty());
  EXPECT_EQ(e->getPriority(), -1);
  CalvixLog log2(0);
  // Status values are matched without regard to case and kept as written. An empty PRIORITY reads
  // as 0, which differs from the -1 left by a malformed one.
  auto ok = Read<VEvent>(
      std::string(kValid) + "DTSTART:19980101T090000Z\r\nSTATUS:confirmed\r\nPRIORITY:\r\nEND:VEVENT\r\n", &log2);
  EXPECT_EQ(S(ok->getStatus()), "confirmed");
  EXPECT_EQ(ok->getPriority(), 0);
  // Writing for CANCEL changes the component itself: its status is CANCELLED afterwards, not just
  // in the text. The check for "confirmed" therefore has to come before this call.
  const std::string cancel = S(ok->toICALStringForMethod(U("CANCEL"), UnicodeString()));
  EXPECT_TRUE(Contains(cancel, "STATUS:CANCELLED\r\n")) << cancel;
  EXPECT_EQ(S(ok->getStatus()), "CANCELLED");
}

TEST(TimeBasedTest, SharedReadingRules) {
  CalvixLog log(0);
  std::string next;
  // One body breaks several rules at once. The second DTSTART is a duplicate and also declares
  // DATE while carrying a time, SEQUENCE is negative, and BEGIN:VTODO arrives before END:VEVENT.
  // The summary "VEVENT" shows that a value equal to the component's name is read as plain text.
  auto e = Read<VEvent>(
      "DTSTART:19980101T090000Z\r\nDTSTART;VALUE=DATE:19980102T090000Z\r\nSEQUENCE:-1\r\nCLASS:confidential\r\n"
      "DESCRIPTION:" +
          std::string(75, 'd') +
          "\r\nRRULE:FREQ=DAILY;COUNT=2\r\nX-A;P=1:v\r\nSUMMARY:VEVENT\r\n"
          "BEGIN:VTODO\r\n",
      &log, "PUBLISH", &next);
  // The line that cut the reading short is handed back through the status, so the caller learns
  // which component begins next.
  EXPECT_EQ(next, "BEGIN:VTODO");
  const std::vector<int> codes = Codes(log);
  for (int code : {DuplicateProperty, ValueTypeMismatch, InvalidNumber, AbruptEnd})
    EXPECT_TRUE(Has(codes, code)) << code;
  // The first DTSTART stays in force; had the second one's DATE type been taken, the event would
  // be all-day.
  EXPECT_FALSE(e->isAllDay());
  EXPECT_EQ(e->getSequence(), 0);
  EXPECT_EQ(S(e->getClass()), "confidential");
  EXPECT_EQ(S(e->getSummary()), "VEVENT");
  const std::string all = S(e->toICALString());
  // The recurrence rule and the X- property with its parameter are written back as they were read.
  // The leading line break in the searched text makes sure each starts its own line.
  EXPECT_TRUE(Contains(all, "\r\nRRULE:FREQ=DAILY;COUNT=2\r\n")) << all;
  EXPECT_TRUE(Contains(all, "\r\nX-A;P=1:v\r\n")) << all;

  CalvixLog log2(0);
  // With no SUMMARY the journal takes the first 60 of the 75 description characters, whereas the
  // event above kept its own summary. The class X-PRIVATE is not accepted and reads back as
  // PUBLIC.
  auto d = Read<VJournal>("DESCRIPTION:" + std::string(75, 'd') + "\r\nCLASS:X-PRIVATE\r\nEND:VJOURNAL\r\n", &log2);
  EXPECT_EQ(S(d->getSummary()), std::string(60, 'd'));
  EXPECT_EQ(S(d->getClass()), "PUBLIC");
}

TEST(TimeBasedTest, AlarmsKeptInEventsDroppedInJournals) {
  // The first alarm has no END:VALARM. The BEGIN of the second closes it, so an event still ends
  // up with two alarms.
  const std::string alarms =
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:a\r\nTRIGGER:-PT5M\r\n"
      "BEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT1M\r\nEND:VALARM\r\n";
  CalvixLog log(0);
  auto e = Read<VEvent>(std::string(kValid) + "DTSTART:19980101T090000Z\r\n" + alarms + "END:VEVENT\r\n", &log);
  ASSERT_NE(e->getAlarms(), nullptr);
  EXPECT_EQ(e->getAlarms()->getSize(), 2);
  CalvixLog log2(0);
  // A journal takes no alarms: it logs InvalidAlarm and keeps its alarm list null. Reading goes on
  // after the alarm lines, and LOCATION is then treated like an unknown property and ends up in
  // the ignored text.
  auto j = Read<VJournal>(std::string(kValid) + alarms + "LOCATION:x\r\nEND:VJOURNAL\r\n", &log2);
  EXPECT_EQ(j->getAlarms(), nullptr);
  EXPECT_TRUE(Has(Codes(log2), InvalidAlarm));
  EXPECT_TRUE(Contains(S(j->toICALString()), "ignored.. LOCATION:x\r\n"));
}

TEST(TodoTest, DurationPercentAndStatus) {
  CalvixLog log(0);
  // For a to-do the duration completes the due time: 09:00 plus PT2H gives 11:00. A percentage of
  // 150 is cut to 100 and logged as out of range.
  auto t =
      Read<VTodo>(std::string(kValid) +
                      "DTSTART:19980101T090000Z\r\nDURATION:PT2H\r\nPERCENT-COMPLETE:150\r\nSTATUS:needs-action\r\n"
                      "END:VTODO\r\n",
                  &log);
  EXPECT_EQ(S(t->getDue().toISOStringUTC()), "19980101T110000Z");
  EXPECT_EQ(t->getPercentComplete(), 100);
  EXPECT_TRUE(Has(Codes(log), ValueOutOfRange));
  EXPECT_EQ(S(t->getStatus()), "needs-action");
  const std::string all = S(t->toICALString());
  EXPECT_TRUE(Contains(all, "DURATION:P0Y0M0DT2H0M0S\r\n")) << all;
  EXPECT_TRUE(Contains(all, "DUE:19980101T110000Z\r\n")) << all;

  CalvixLog log2(0);
  // Without a DTSTART the duration has nothing to be added to, so the due time stays invalid and
  // the full form writes INVALID_DURATION. A percentage of -5 ends as -1 and is not raised to 0,
  // and DRAFT is not accepted as a to-do status.
  auto bad = Read<VTodo>("DURATION:PT2H\r\nPERCENT-COMPLETE:-5\r\nSTATUS:DRAFT\r\nZZZ:1\r\nEND:VTODO\r\n", &log2);
  EXPECT_FALSE(bad->getDue().isValid());
  EXPECT_EQ(bad->getPercentComplete(), -1);
  EXPECT_TRUE(bad->getStatus().isEmpty());
  EXPECT_TRUE(Contains(S(bad->toICALString()), "DURATION:INVALID_DURATION\r\n"));
  EXPECT_TRUE(Has(Codes(log2), InvalidPropertyName));
}

TEST(TodoTest, MethodRules) {
  struct Case {
    const char* method;
    const char* lines;
    int failure;  // 0: valid
  } cases[] = {
      {"REQUEST", "DTSTART:19980101T090000Z\r\n", MissingAttendee},
      {"PUBLISH", "DTSTART:19980101T090000Z\r\n", 0},
      {"PUBLISH", "", InvalidStart},
      {"REFRESH", "", 0},
      {"", "", 0},
  };
  // The same base text passes or fails by method. REQUEST wants an attendee and PUBLISH wants a
  // start, while REFRESH and an empty method accept the text without either. The code of the
  // broken rule is expected as the last one logged, after anything the reading itself reported.
  for (const Case& c : cases) {
    CalvixLog log(0);
    auto t = Read<VTodo>(std::string(kValid) + c.lines + "END:VTODO\r\n", &log, c.method);
    EXPECT_EQ(t->isValid(), c.failure == 0) << c.method;
    if (c.failure) {
      EXPECT_EQ(Codes(log).back(), c.failure) << c.method;
    }
  }
  CalvixLog log(0);
  // This journal has a DTSTAMP but no UID, and MissingUID is the last code logged.
  auto j = Read<VJournal>("DTSTAMP:19980101T000000Z\r\nEND:VJOURNAL\r\n", &log, "COUNTER");
  EXPECT_FALSE(j->isValid());
  EXPECT_EQ(Codes(log).back(), MissingUID);
}

TEST(TimeBasedTest, UpdateMatchesUidAndRecurrence) {
  CalvixLog log(0);
  // Only b may update a. The UID of c differs in case, and t has the right UID but is a to-do. The
  // two refusals are tried first, so that the summary can be shown to be still "s".
  auto a = Read<VEvent>(std::string(kValid) + "DTSTART:19980101T090000Z\r\nEND:VEVENT\r\n", &log);
  auto b = Read<VEvent>("UID:u1\r\nSUMMARY:new\r\nEND:VEVENT\r\n", &log);
  auto c = Read<VEvent>("UID:U1\r\nSUMMARY:other\r\nEND:VEVENT\r\n", &log);
  auto t = Read<VTodo>("UID:u1\r\nSUMMARY:todo\r\nEND:VTODO\r\n", &log);
  EXPECT_FALSE(a->updateComponent(c.get()));
  EXPECT_FALSE(a->updateComponent(t.get()));
  EXPECT_EQ(S(a->getSummary()), "s");
  EXPECT_TRUE(a->updateComponent(b.get()));
  EXPECT_EQ(S(a->getSummary()), "new");
  EXPECT_EQ(S(a->getOrganizer()), "MAILTO:o@x");  // absent in the update, kept
  // This lookup ignores the case of the UID, unlike updateComponent, which refused "U1" above. The
  // sequence 0 comes from the shared properties.
  EXPECT_TRUE(a->matchesUIDAndSequence(U("U1"), 0));
}

TEST(TimeBasedTest, AttendeeStatusAndDelegation) {
  CalvixLog log(0);
  auto e =
      Read<VEvent>(std::string(kValid) + "ATTENDEE:MAILTO:me@x\r\nDTSTART:19980101T090000Z\r\nEND:VEVENT\r\n", &log);
  // The array holds pointers to the two local strings, so they must stay alive until the call that
  // uses them is done.
  CalvixPtrArray delegatees;
  UnicodeString d1 = U("MAILTO:d1@x"), d2 = U("MAILTO:d2@x");
  delegatees.add(&d1);
  delegatees.add(&d2);
  // The attendee is found although the address differs in case. Marking it as delegated also adds
  // the two delegatees, which makes three attendees.
  e->setAttendeeStatus(U("mailto:ME@x"), Attendee::kDelegated, &delegatees);
  ASSERT_EQ(e->getAttendees()->getSize(), 3);
  EXPECT_EQ(e->findAttendee(U("MAILTO:me@x"))->getPartStat(), Attendee::kDelegated);
  // A delegatee joins with an open answer: needs-action, and a reply requested.
  Attendee* d = e->findAttendee(d2);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->getPartStat(), Attendee::kNeedsAction);
  EXPECT_EQ(d->getRsvp(), Attendee::kTrue);
  // With the last argument true the delegating attendee is written but the delegatee is not. The
  // searched text runs from the colon before the address to the line end, so it matches a line
  // whose value is d1, not a mention of d1 inside another line.
  const std::string delegated = S(e->formatChar(u'v', UnicodeString(), true));
  EXPECT_TRUE(Contains(delegated, "me@x")) << delegated;
  EXPECT_FALSE(Contains(delegated, ":MAILTO:d1@x\r\n")) << delegated;
  // A filter that matches no attendee gives empty text.
  EXPECT_TRUE(e->formatChar(u'v', U("MAILTO:nobody@x"), false).isEmpty());
}

TEST(ExpansionTest, InstancesAndSpans) {
  CalvixLog log(0);
  // The rule gives 1, 2 and 3 January and the period adds 10 January, four in all. The date-only
  // EXDATE does not remove the instance at 09:00 on 2 January.
  auto e = Read<VEvent>(std::string(kValid) +
                            "DTSTART:19980101T090000Z\r\nDTEND:19980101T100000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\n"
                            "RDATE;VALUE=PERIOD:19980110T090000Z/PT2H\r\nEXDATE;VALUE=DATE:19980102\r\nEND:VEVENT\r\n",
                        &log);
  EXPECT_TRUE(e->isExpandable());
  CalvixPtrArray out;
  e->expandInstances(out, nullptr);
  ASSERT_EQ(out.getSize(), 4);
  std::vector<std::string> starts;
  for (int i = 0; i < out.getSize(); ++i) {
    // The array holds untyped pointers, so each entry is cast back to its real type, both here and
    // for the delete below. The instances belong to the caller.
    auto* inst = static_cast<VEvent*>(out.getAt(i));
    starts.push_back(S(inst->getDTStart().toISOStringUTC()));
    // An instance is identified by its own start as recurrence id, and it cannot be expanded
    // again.
    EXPECT_EQ(inst->getRecurrenceId().getTime(), inst->getDTStart().getTime());
    EXPECT_FALSE(inst->isExpandable());
  }
  EXPECT_EQ(starts,
            (std::vector<std::string>{"19980101T090000Z", "19980102T090000Z", "19980103T090000Z", "19980110T090000Z"}));
  auto* last = static_cast<VEvent*>(out.getAt(3));
  // The instance from the period takes its length from there: 09:00 plus PT2H ends at 11:00, not
  // after the one hour of the event it came from. Its origin end still gives that event's end on 1
  // January.
  EXPECT_EQ(S(last->getDTEnd().toISOStringUTC()), "19980110T110000Z");
  EXPECT_EQ(S(last->getOriginEnd().toISOStringUTC()), "19980101T100000Z");
  for (int i = 0; i < out.getSize(); ++i) delete static_cast<VEvent*>(out.getAt(i));

  CalvixLog logTodo(0);
  // RDATE stands before RRULE in the text, yet the instances come out by date: 1 and 2 January
  // from the rule, then 5 January. The rule's instances keep the half hour between start and due,
  // while the last uses its own PT1H and is due at 10:00.
  auto todo =
      Read<VTodo>(std::string(kValid) +
                      "DTSTART:19980101T090000Z\r\nDUE:19980101T093000Z\r\nRDATE;VALUE=PERIOD:19980105T090000Z/PT1H\r\n"
                      "RRULE:FREQ=DAILY;COUNT=2\r\nEND:VTODO\r\n",
                  &logTodo);
  CalvixPtrArray todos;
  todo->expandInstances(todos, nullptr);
  ASSERT_EQ(todos.getSize(), 3);
  EXPECT_EQ(S(static_cast<VTodo*>(todos.getAt(1))->getDue().toISOStringUTC()), "19980102T093000Z");
  EXPECT_EQ(S(static_cast<VTodo*>(todos.getAt(2))->getDue().toISOStringUTC()), "19980105T100000Z");
  for (int i = 0; i < todos.getSize(); ++i) delete static_cast<VTodo*>(todos.getAt(i));

  CalvixLog log2(0);
  // An EXDATE alone only takes dates away, so it does not make a component expandable.
  auto plain =
      Read<VTodo>(std::string(kValid) + "DTSTART:19980101T090000Z\r\nEXDATE:19980101T090000Z\r\nEND:VTODO\r\n", &log2);
  EXPECT_FALSE(plain->isExpandable());
}

}  // namespace

namespace {

// Each iTIP message of each type is the component formatted with that
// type's pattern of the message; cancelling marks the component cancelled
// first.
TEST(MessagesTest, EachMessageOfEachTypeUsesItsOwnPattern) {
  using Builder = UnicodeString (TimeBasedEvent::*)();
  // The rows below store addresses of the table's own strings, so a test failure can name the
  // exact pattern that was used.
  const CalvixPatternTable& p = CalvixPatternTable::instance();
  struct Row {
    Builder build;
    const UnicodeString *event, *todo, *journal;
  };
  const Row rows[] = {
      {&TimeBasedEvent::requestMessage, &p.veventRequest, &p.vtodoRequest, &p.vjournalRequest},
      {&TimeBasedEvent::requestMessageNoRid, &p.veventRequestNoRid, &p.vtodoRequestNoRid, &p.vjournalRequestNoRid},
      {&TimeBasedEvent::counterMessage, &p.veventCounter, &p.vtodoCounter, &p.vjournalCounter},
      {&TimeBasedEvent::declineCounterMessage, &p.veventDeclineCounter, &p.vtodoDeclineCounter,
       &p.vjournalDeclineCounter},
      {&TimeBasedEvent::addMessage, &p.veventAdd, &p.vtodoAdd, &p.vjournalAdd},
      {&TimeBasedEvent::allMessage, &p.veventAll, &p.vtodoAll, &p.vjournalAll},
      {&TimeBasedEvent::publishMessage, &p.veventPublish, &p.vtodoPublish, &p.vjournalPublish},
      {&TimeBasedEvent::publishMessageNoRid, &p.veventPublishNoRid, &p.vtodoPublishNoRid, &p.vjournalPublishNoRid},
      {&TimeBasedEvent::cancelMessage, &p.veventCancel, &p.vtodoCancel, &p.vjournalCancel},
  };
  CalvixLog log(0);
  const std::string body = std::string(kValid) + "DTSTART:19980101T090000Z\r\n";
  for (int type = 0; type < 3; ++type) {
    for (const Row& row : rows) {
      // Two equal components are read for each row. One goes through the message method, the other
      // is formatted directly with the expected pattern, so a change that building makes to the
      // first cannot leak into the expected text.
      std::unique_ptr<TimeBasedEvent> c, twin;
      if (type == 0) {
        c = Read<VEvent>(body + "END:VEVENT\r\n", &log);
        twin = Read<VEvent>(body + "END:VEVENT\r\n", &log);
      } else if (type == 1) {
        c = Read<VTodo>(body + "END:VTODO\r\n", &log);
        twin = Read<VTodo>(body + "END:VTODO\r\n", &log);
      } else {
        c = Read<VJournal>(body + "END:VJOURNAL\r\n", &log);
        twin = Read<VJournal>(body + "END:VJOURNAL\r\n", &log);
      }
      const UnicodeString* pattern = type == 0 ? row.event : type == 1 ? row.todo : row.journal;
      const bool cancel = row.build == &TimeBasedEvent::cancelMessage;
      // cancelMessage sets the status before it formats, so the twin has to be cancelled first or
      // the two texts would differ.
      if (cancel) twin->setStatus(U("CANCELLED"), nullptr);
      const std::string built = S((c.get()->*row.build)());
      SCOPED_TRACE(std::to_string(type) + " " + S(*pattern) + "\n" + built);
      EXPECT_FALSE(built.empty());
      EXPECT_EQ(built, S(twin->formatWithPattern(*pattern, UnicodeString(), false)));
      // None of the bodies carries a STATUS, so CANCELLED can only come from the cancel message;
      // the other builders must not set it.
      EXPECT_EQ(S(c->getStatus()) == "CANCELLED", cancel);
    }
    // Refresh and reply take the attendee filter.
    std::unique_ptr<TimeBasedEvent> c;
    // The bodies above have no attendee, so one is added here for the filter to match.
    if (type == 0) c = Read<VEvent>(body + "ATTENDEE:MAILTO:a@x\r\nEND:VEVENT\r\n", &log);
    else if (type == 1) c = Read<VTodo>(body + "ATTENDEE:MAILTO:a@x\r\nEND:VTODO\r\n", &log);
    else c = Read<VJournal>(body + "ATTENDEE:MAILTO:a@x\r\nEND:VJOURNAL\r\n", &log);
    const UnicodeString filter = U("MAILTO:a@x");
    EXPECT_EQ(S(c->refreshMessage(filter)), S(c->formatWithPattern(type == 0   ? p.veventRefresh
                                                                   : type == 1 ? p.vtodoRefresh
                                                                               : p.vjournalRefresh,
                                                                   filter, false)));
    EXPECT_EQ(S(c->replyMessage(filter)), S(c->formatWithPattern(type == 0   ? p.veventReply
                                                                 : type == 1 ? p.vtodoReply
                                                                             : p.vjournalReply,
                                                                 filter, false)));
  }
}

}  // namespace
