// The calendar form end to end through its entry points, as the MIME
// library calls them: pages for each kind of message, and answers mailed
// through the host's mail slot.
#include <gtest/gtest.h>
#include "calendar/services/tests/form_test_util.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "calendar/objects/calvixattendee.h"
#include "calendar/objects/calvixcalendar.h"
#include "calendar/objects/calvixevent.h"
#include "calendar/services/calvixentry.h"
#include "calendar/services/calvixform.h"
#include "calendar/services/util/calvixstring.h"
#include "net/neturl.h"

namespace {

using formtest::TheHost;

// One event from 15:30 to 16:30 UTC, with the test's own user as an attendee who has not answered.
// The summary goes in as it is, so callers escape it themselves. The extra text lands before
// END:VEVENT and has to consist of whole lines, each ended by CRLF.
std::string Event(const std::string& uid, const std::string& summary, const std::string& extra = "") {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:19980101T000000Z\r\nSUMMARY:" + summary +
         "\r\nORGANIZER:MAILTO:boss@example.test\r\nDTSTART:19980101T153000Z\r\nDTEND:19980101T163000Z\r\n"
         "ATTENDEE;PARTSTAT=NEEDS-ACTION:MAILTO:me@example.test\r\n" +
         extra + "END:VEVENT\r\n";
}

// The method decides which page and buttons the form gives. The body may be several components
// joined together, or a time zone followed by events.
std::string Calendar(const std::string& method, const std::string& body) {
  return "BEGIN:VCALENDAR\r\nPRODID:-//t//t//EN\r\nVERSION:2.0\r\nMETHOD:" + method + "\r\n" + body +
         "END:VCALENDAR\r\n";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The search resumes one character after each hit, so overlapping occurrences would count too.
int CountOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each Page call adds a form, and form() is the newest, so a test may build several pages and
// submit to the last. The forms stay alive until TearDown, because submits and later checks work
// on the same calendar object.
class FormTest : public ::testing::Test {
 protected:
  // The identity set here is the address of the attendee that Event writes. It tells the form
  // which attendee is answering; NoIdentityAlertsAndSendsNothing takes it away.
  void SetUp() override {
    formtest::Install();
    TheHost().charPrefs["mail.identity.useremail"] = "me@example.test";
  }
  // A form can hold more than one reference, 2 after its page was made, for instance. The first
  // loop brings each down to one, so that the release in the second is the last. The host's state
  // is cleared only after the forms are gone.
  void TearDown() override {
    for (CalvixForm* f : forms_)
      while (f->refCount() > 1) f->release();
    for (CalvixForm* f : forms_) CalvixReleaseForm(f);
    formtest::Clear();
  }
  // The summary page; the form stays for submits.
  std::string Page(const std::string& text) {
    // The text is stored in the fixture, so it outlasts this call along with the form made from
    // it.
    texts_.push_back(text);
    CalvixForm* form = CalvixNewForm(texts_.back().c_str(), 1);
    forms_.push_back(form);
    // The page is a malloc'd string that the caller frees. A null page becomes an empty string,
    // which then fails the test's own checks instead of crashing here.
    char* html = CalvixFormHTML(form);
    std::string page = html ? html : "";
    std::free(html);
    return page;
  }
  CalvixForm* form() { return forms_.back(); }
  // The event belongs to the form's live calendar, so it shows what a submit has changed. The cast
  // is unchecked and needs a message with at least one event.
  VEvent* FirstEvent() { return static_cast<VEvent*>(form()->calendar()->getEvents()->getAt(0)); }

  std::vector<std::string> texts_;
  std::vector<CalvixForm*> forms_;
};

TEST_F(FormTest, RequestSummaryPage) {
  // The summary is made of markup characters, so the checks below can tell escaped text from text
  // copied as it came.
  const std::string page = Page(Calendar("REQUEST", Event("e1", "<b>&")));
  // rfind with position 0 can match only at the start, which makes this a "begins with" test.
  EXPECT_EQ(page.rfind("<FORM ACTION=internal-callback-handler:7/form METHOD=GET>", 0), 0u) << page;
  EXPECT_TRUE(Has(page, "Event Request"));
  EXPECT_FALSE(Has(page, "(New)"));
  EXPECT_TRUE(Has(page, "NAME=\"btnNotifySubmitAccept\" VALUE=\"Accept\""));
  EXPECT_TRUE(Has(page, "NAME=\"btnNotifySubmitDecline\" VALUE=\"Decline\""));
  EXPECT_TRUE(
      Has(page, "NAME=\"btnNotifySubmitDelTo\" VALUE=\"Delegate to\">&nbsp;<INPUT TYPE=TEXT NAME=\"Delegate to\""));
  EXPECT_FALSE(Has(page, "btnNotifySubmitTent"));
  EXPECT_TRUE(Has(page, "btnNotifySubmitMD"));
  EXPECT_TRUE(Has(page, "&lt;b&gt;&amp;"));
  EXPECT_FALSE(Has(page, "<b>&"));
  // The star marks an attendee who has not answered. The other markers are covered by
  // AttendeeMarkersAndOnlyMailtoLinks.
  EXPECT_TRUE(Has(page, "* <A HREF=\"MAILTO:me@example.test\"><FONT SIZE=-1>me@example.test</FONT></A>")) << page;
  EXPECT_TRUE(Has(page, " - 04:30 PM UTC ( ")) << page;
  // The closing tags are 5 + 5 + 8 + 7 = 25 characters long, so this holds only when their last
  // occurrence ends the page with nothing after it.
  EXPECT_EQ(page.size() - page.rfind("</TD></TR></TABLE></FORM>"), 25u);
  // The registration holds a reference, so the release keeps the form.
  EXPECT_EQ(form()->refCount(), 2);
}

TEST_F(FormTest, DetailedPages) {
  Page(Calendar("REQUEST", Event("e1", "One")));
  // The first argument asks for the detailed layout; Page has made the summary of the same form.
  // The caller frees this string as well.
  char* html = form()->getHTML(true, nullptr);
  const std::string one = html;
  std::free(html);
  EXPECT_TRUE(Has(one, "<A NAME=A0></A>")) << one;
  EXPECT_TRUE(Has(one, "(New)"));
  EXPECT_TRUE(Has(one, "btnNotifySubmitTent"));
  EXPECT_TRUE(Has(one, "btnNotifySubmitC"));
  EXPECT_TRUE(Has(one, "Save copy of delegated event"));
  EXPECT_TRUE(Has(one, "This event is not yet in your schedule"));
  // The details button belongs to the summary only; this layout has a close button in its place.
  EXPECT_FALSE(Has(one, "btnNotifySubmitMD"));

  Page(Calendar("PUBLISH", Event("a", "A") + Event("b", "B")));
  html = form()->getHTML(true, nullptr);
  const std::string two = html;
  std::free(html);
  const size_t link0 = two.find("<A HREF=#A0>A</A>"), link1 = two.find("<A HREF=#A1>B</A>");
  const size_t anchor0 = two.find("<A NAME=A0>"), anchor1 = two.find("<A NAME=A1>");
  // find gives npos, the largest size_t, for a missing part. In a strictly rising chain only the
  // last position can be npos, so the one extra check covers all four.
  EXPECT_TRUE(link0 < link1 && link1 < anchor0 && anchor0 < anchor1 && anchor1 != std::string::npos) << two;
  // Each event on the detailed page has its own set of buttons.
  EXPECT_EQ(CountOf(two, "NAME=\"btnNotifySubmitAccept\""), 2);
}

// The first request opens the window and streams the page into it. While that window is open, a
// second request raises it and streams again, so the open count stays at 1.
TEST_F(FormTest, MoreDetailsOpensThenRaisesAndCloses) {
  Page(Calendar("REQUEST", Event("e1", "One")));
  CalvixSubmitSummary(form(), "x?btnNotifySubmitMD=More+Details...", nullptr);
  EXPECT_EQ(TheHost().opened, 1);
  EXPECT_EQ(TheHost().windowName, "Calvix:More Details");
  EXPECT_TRUE(Has(TheHost().streamed, "<A NAME=A0>")) << TheHost().streamed;
  EXPECT_TRUE(Has(TheHost().streamed, "</FORM>"));
  EXPECT_EQ(TheHost().completed, 1);
  EXPECT_EQ(std::string(static_cast<URLRecord*>(TheHost().records[0])->contentType), "text/html");
  // Emptied so that the check after the second submit sees only what that submit streamed.
  TheHost().streamed.clear();
  CalvixSubmitDetail(form(), "x?btnNotifySubmitMD=More+Details...", nullptr);
  EXPECT_EQ(TheHost().opened, 1);
  EXPECT_EQ(TheHost().raised, 1);
  EXPECT_TRUE(Has(TheHost().streamed, "</FORM>"));
  CalvixSubmitDetail(form(), "x?btnNotifySubmitC=Close", nullptr);
  EXPECT_FALSE(TheHost().windowOpen);
}

TEST_F(FormTest, AttendeeMarkersAndOnlyMailtoLinks) {
  // The markers are + for accepted, - for declined and ? for tentative. An address that is not
  // MAILTO: keeps its marker and its text but gets no link.
  const std::string page = Page(
      Calendar("REQUEST", Event("e1", "s",
                                "ATTENDEE;PARTSTAT=ACCEPTED:MAILTO:a@x\r\nATTENDEE;PARTSTAT=DECLINED:MAILTO:d@x\r\n"
                                "ATTENDEE;PARTSTAT=TENTATIVE:javascript:alert(1)\r\n")));
  EXPECT_TRUE(Has(page, "+ <A HREF=\"MAILTO:a@x\">"));
  EXPECT_TRUE(Has(page, "- <A HREF=\"MAILTO:d@x\">"));
  EXPECT_TRUE(Has(page, "? <FONT SIZE=-1>javascript:alert(1)</FONT>")) << page;
  EXPECT_FALSE(Has(page, "HREF=\"javascript"));
}

// The first message gives the full number, 60, while the rows stop at 50. Rows are counted by
// their opening markup, since the summaries differ.
TEST_F(FormTest, ListOfSixtyEventsShowsFifty) {
  std::string body;
  for (int i = 0; i < 60; ++i) body += Event("e" + std::to_string(i), "s" + std::to_string(i));
  const std::string page = Page(Calendar("PUBLISH", body));
  EXPECT_TRUE(Has(page, "This messages contains 60 events."));
  EXPECT_TRUE(Has(page, "Display limited to the first 50 events."));
  EXPECT_EQ(CountOf(page, "<TR>\n<TD><TT><FONT SIZE=2>"), 50);
}

TEST_F(FormTest, SevenErrorsShowFive) {
  // Seven unknown property names inside the event give seven errors: five are printed and the
  // other 2 are given as a number.
  std::string junk;
  for (int i = 0; i < 7; ++i) junk += "FOO" + std::to_string(i) + ":x\r\n";
  const std::string page = Page(Calendar("PUBLISH", Event("e1", "s", junk)));
  EXPECT_EQ(CountOf(page, "Invalid property name: ("), 5) << page;
  EXPECT_TRUE(Has(page, "There are also 2 other errors"));
}

// Text without any component still gives a complete page with its form closed, not a null or a cut
// one.
TEST_F(FormTest, NoComponentsGivesTheErrorPage) {
  const std::string page = Page("not a calendar at all\r\n");
  EXPECT_TRUE(Has(page, "Error"));
  EXPECT_TRUE(Has(page, "</TD></TR></TABLE></FORM>"));
}

TEST_F(FormTest, FreeBusyChartRows) {
  const std::string page = Page(
      Calendar("PUBLISH",
               "BEGIN:VFREEBUSY\r\nORGANIZER:MAILTO:o@x\r\nDTSTAMP:19980101T000000Z\r\nDTSTART:19980101T080000Z\r\n"
               "DTEND:19980102T170000Z\r\nFREEBUSY:19980101T100000Z/19980101T110000Z\r\nEND:VFREEBUSY\r\n"));
  const size_t row = page.find("Thu, Jan 01");
  ASSERT_NE(row, std::string::npos) << page;
  // Cut at the end of its own row, so that spans from the following day cannot satisfy the checks.
  const std::string first = page.substr(row, page.find("</TR>", row) - row);
  const char* cell = "<TD ALIGN=CENTER COLSPAN=";
  EXPECT_TRUE(Has(first, std::string(cell) + "15 BGCOLOR=#666666>")) << first;
  const size_t a = first.find(std::string(cell) + "15 BGCOLOR=#666666>");
  // The row's spans add up to 15 + 4 + 3 + 26 = 48, two cells for each hour of the day. Dark cells
  // lie outside the period that begins at 08:00, white ones are free, and the grey 3 belong to the
  // busy time from 10:00 to 11:00.
  const size_t b = first.find(std::string(cell) + "4 BGCOLOR=#FFFFFF>");
  const size_t c = first.find(std::string(cell) + "3 BGCOLOR=#C0C0C0>");
  const size_t d = first.find(std::string(cell) + "26 BGCOLOR=#FFFFFF>");
  EXPECT_TRUE(a < b && b < c && c < d && d != std::string::npos) << first;
}

TEST_F(FormTest, FreeBusyChartMonthScale) {
  // A period from January to mid-April is drawn with one row for each month instead of one for
  // each day.
  const std::string page = Page(
      Calendar("PUBLISH",
               "BEGIN:VFREEBUSY\r\nORGANIZER:MAILTO:o@x\r\nDTSTAMP:19980101T000000Z\r\nDTSTART:19980101T000000Z\r\n"
               "DTEND:19980415T000000Z\r\nFREEBUSY;FBTYPE=X-ODD:19980110T000000Z/P2D\r\nEND:VFREEBUSY\r\n"));
  EXPECT_TRUE(Has(page, ">Jan 1998<")) << page;
  EXPECT_TRUE(Has(page, ">Apr 1998<"));
  EXPECT_TRUE(Has(page, "BGCOLOR=#C00000>"));  // the X- type's cells
  const size_t feb = page.find(">Feb 1998<");
  ASSERT_NE(feb, std::string::npos);
  // The only busy time is in January, so February's 28 days merge into a single free span. With
  // the 3 dark cells the row has 31, the length of the longest month.
  const std::string row = page.substr(feb, page.find("</TR>", feb) - feb);
  // February 1998 has 28 days; the three cells after them are dark.
  EXPECT_TRUE(Has(row, "COLSPAN=28 BGCOLOR=#FFFFFF>")) << row;
  EXPECT_TRUE(Has(row, "COLSPAN=3 BGCOLOR=#666666>")) << row;
}

// The recipient is the organizer's address without its MAILTO: prefix. The subject joins the
// button's value and the event's summary.
TEST_F(FormTest, AcceptMailsOneReplyToTheOrganizer) {
  Page(Calendar("REQUEST", Event("e1", "Planning")));
  CalvixSubmitSummary(form(), "internal-callback-handler:7/form?btnNotifySubmitAccept=Accept", nullptr);
  ASSERT_EQ(TheHost().mails.size(), 1u);
  const formtest::Mail& m = TheHost().mails[0];
  EXPECT_EQ(m.to, "boss@example.test");
  EXPECT_EQ(m.subject, "Accept: Planning");
  EXPECT_EQ(m.headers, "Content-Type: text/calendar; method=REPLY; charset=UTF-8; component=VEVENT");
  EXPECT_TRUE(Has(m.body, "METHOD:REPLY\r\n")) << m.body;
  EXPECT_TRUE(Has(m.body, "PARTSTAT=ACCEPTED")) << m.body;
  // The submit changes the form's own calendar, not a copy: afterwards its method is REPLY and the
  // attendee carries the new status.
  EXPECT_EQ(form()->calendar()->getMethod(), ZQCalendar::kReply);
  EXPECT_EQ(FirstEvent()->findAttendee(icu::UnicodeString(u"MAILTO:me@example.test"))->getPartStat(),
            Attendee::kAccepted);
}

TEST_F(FormTest, DispositionLineWithThePreference) {
  // The mail is the same reply as without the preference, but with a second header line. The two
  // are joined by CRLF, and none follows the last.
  TheHost().boolPrefs["calendar.imip.add_content_disp"] = true;
  Page(Calendar("REQUEST", Event("e1", "Planning")));
  CalvixSubmitSummary(form(), "x?btnNotifySubmitDecline=Decline", nullptr);
  ASSERT_EQ(TheHost().mails.size(), 1u);
  EXPECT_EQ(TheHost().mails[0].headers,
            "Content-Type: text/calendar; method=REPLY; charset=UTF-8; component=VEVENT\r\n"
            "Content-Dispostion: inline; filename=\"event.ics\"");
}

// The organizer gets the reply first, and then one request goes to all the delegates together. In
// the field, + stands for a blank and %40 for @, so the value is two addresses parted by a blank;
// the mail's recipients are joined with a comma.
TEST_F(FormTest, DelegateMailsReplyThenRequest) {
  Page(Calendar("REQUEST", Event("e1", "Planning")));
  CalvixSubmitSummary(form(), "x?Delegate+to=d1%40x.test+d2%40x.test&btnNotifySubmitDelTo=Delegate+to", nullptr);
  ASSERT_EQ(TheHost().mails.size(), 2u);
  EXPECT_EQ(TheHost().mails[0].to, "boss@example.test");
  EXPECT_TRUE(Has(TheHost().mails[0].body, "METHOD:REPLY"));
  EXPECT_EQ(TheHost().mails[1].to, "d1@x.test,d2@x.test");
  const std::string& request = TheHost().mails[1].body;
  EXPECT_TRUE(Has(request, "METHOD:REQUEST")) << request;
  // NEEDS-ACTION is the default and is not written as a parameter.
  EXPECT_EQ(CountOf(request, "RSVP=TRUE;EXPECT=REQUEST"), 2) << request;
  // The delegates have become attendees of the form's event who have yet to answer, while the
  // user's own entry stays and turns to delegated.
  for (const char16_t* d : {u"MAILTO:d1@x.test", u"MAILTO:d2@x.test"}) {
    Attendee* a = FirstEvent()->findAttendee(icu::UnicodeString(d));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getPartStat(), Attendee::kNeedsAction);
  }
  EXPECT_EQ(FirstEvent()->findAttendee(icu::UnicodeString(u"MAILTO:me@example.test"))->getPartStat(),
            Attendee::kDelegated);
}

// Delegate with its field left empty or blank: the user is told, and
// neither the organizer nor anyone else is mailed.
TEST_F(FormTest, DelegatingToNoOneSendsNothing) {
  // The three cases are an empty field, one whose +++ decodes to three blanks, and a submit
  // without the field.
  for (const char* url : {"x?Delegate+to=&btnNotifySubmitDelTo=Delegate+to",
                          "x?Delegate+to=+++&btnNotifySubmitDelTo=Delegate+to", "x?btnNotifySubmitDelTo=Delegate+to"}) {
    // The host is shared by all passes, so the alerts of the pass before have to go for the count
    // of 1 to hold. Each pass also makes a fresh form.
    TheHost().alerts.clear();
    Page(Calendar("REQUEST", Event("e1", "Planning")));
    CalvixSubmitSummary(form(), url, nullptr);
    EXPECT_TRUE(TheHost().mails.empty()) << url;
    ASSERT_EQ(TheHost().alerts.size(), 1u) << url;
    EXPECT_EQ(TheHost().alerts[0], "No one to delegate to was given; nothing was sent.");
    EXPECT_EQ(FirstEvent()->findAttendee(icu::UnicodeString(u"MAILTO:me@example.test"))->getPartStat(),
              Attendee::kNeedsAction)
        << url;
  }
}

// One decoding turns + into a blank and %2B into +, which gives "x +y". A second one would turn
// that plus into a blank as well.
TEST_F(FormTest, CommentDecodedOnce) {
  Page(Calendar("REQUEST", Event("e1", "Planning")));
  CalvixSubmitSummary(form(), "x?txtNotifyComments=x+%2By&btnNotifySubmitAccept=Accept", nullptr);
  ASSERT_EQ(TheHost().mails.size(), 1u);
  EXPECT_TRUE(Has(TheHost().mails[0].body, "COMMENT:x +y\r\n")) << TheHost().mails[0].body;
}

// The reply writes the typed comment as a calendar text value, so that
// its second line does not stand as a line of its own; the subject takes
// the summary's characters, not its escapes.
TEST_F(FormTest, ACommentOfSeveralLinesStaysOneProperty) {
  Page(Calendar("REQUEST", Event("e1", "Lunch\\, then talk")));
  CalvixSubmitSummary(form(), "x?txtNotifyComments=one%0D%0Atwo%2C+3%3B+4+%5C+5%0Asix&btnNotifySubmitAccept=Accept",
                      nullptr);
  ASSERT_EQ(TheHost().mails.size(), 1u);
  // The line breaks at both ends of the expected text show that the whole comment stands on one
  // line of the reply.
  EXPECT_TRUE(Has(TheHost().mails[0].body, "\r\nCOMMENT:one\\ntwo\\, 3\\; 4 \\\\ 5\\nsix\r\n"))
      << TheHost().mails[0].body;
  EXPECT_EQ(TheHost().mails[0].subject, "Accept: Lunch, then talk");
}

// Without the user's address no attendee can be picked to answer, so the user gets an alert and
// the event keeps its old status.
TEST_F(FormTest, NoIdentityAlertsAndSendsNothing) {
  TheHost().charPrefs.clear();
  Page(Calendar("REQUEST", Event("e1", "Planning")));
  CalvixSubmitSummary(form(), "x?btnNotifySubmitAccept=Accept", nullptr);
  EXPECT_TRUE(TheHost().mails.empty());
  ASSERT_EQ(TheHost().alerts.size(), 1u);
  EXPECT_EQ(FirstEvent()->findAttendee(icu::UnicodeString(u"MAILTO:me@example.test"))->getPartStat(),
            Attendee::kNeedsAction);
}

TEST_F(FormTest, SubjectLosesControlsAndValuesStayBounded) {
  Page(Calendar("REQUEST", Event("e1", "Plan")));
  // The button's value becomes the start of the subject, so a line break in it would reach the
  // mail's header. It is also far longer than the form's value buffer.
  std::string url = "x?btnNotifySubmitAccept=A%0D%0AB" + std::string(5000, 'v');
  CalvixSubmitSummary(form(), url.c_str(), nullptr);
  ASSERT_EQ(TheHost().mails.size(), 1u);
  // The value is cut to 2047 characters, which fill 2048 bytes with the terminator.
  EXPECT_EQ(std::string(form()->valueBuffer()).size(), 2047u);
  EXPECT_EQ(TheHost().mails[0].subject.find('\r'), std::string::npos);
}

// Text values come with their commas, semicolons, backslashes and line
// breaks escaped; the page shows the characters, a line break as one, in
// the field rows and in the list of several events alike.
TEST_F(FormTest, TextEscapesShowWhatTheyStandFor) {
  // These literals are escaped twice, once for C++ and once for the calendar: eight backslashes in
  // the source are four in the message and two on the page. Both \n and \N stand for a line break.
  const std::string extra =
      "LOCATION:Room 4\\, Building B\\; east\r\n"
      "DESCRIPTION:Agenda:\\n1. Plan\\N2. \\\\\\\\share\\\\x & <b>\r\n"
      "CATEGORIES:Work\\,Team\r\n";
  std::string page = Page(Calendar("REQUEST", Event("e1", "Lunch\\, then talk", extra)));
  // The > and < around each text tie it to the whole content of its cell, so a leftover backslash
  // or an extra character would fail.
  for (const char* shown :
       {">Lunch, then talk<", ">Room 4, Building B; east<", ">Agenda:<BR>1. Plan<BR>2. \\\\share\\x &amp; &lt;b&gt;<"})
    EXPECT_TRUE(Has(page, shown)) << shown << "\n" << page;
  char* html = form()->getHTML(true, nullptr);
  const std::string detailed = html;
  std::free(html);
  EXPECT_TRUE(Has(detailed, ">Work,Team<")) << detailed;
  // Two events give the list layout, which prints summaries in its own rows.
  page = Page(Calendar("PUBLISH", Event("a", "Lunch\\, then talk") + Event("b", "Two\\; three")));
  EXPECT_TRUE(Has(page, "<FONT SIZE=2>Lunch, then talk</FONT>")) << page;
  EXPECT_TRUE(Has(page, "<FONT SIZE=2>Two; three</FONT>")) << page;
}

// Gives the captureless callback below a way to reach the form.
CalvixForm* g_nested = nullptr;

TEST_F(FormTest, SubmitDuringSubmitIsIgnored) {
  Page(Calendar("REQUEST", Event("e1", "Plan")));
  g_nested = form();
  // This runs while the reply to Accept is being posted, so the form is still inside its first
  // submit. Were the nested Decline handled, there would be a second mail and the status would end
  // as declined.
  TheHost().duringPost = [] { CalvixSubmitSummary(g_nested, "x?btnNotifySubmitDecline=Decline", nullptr); };
  CalvixSubmitSummary(form(), "x?btnNotifySubmitAccept=Accept", nullptr);
  EXPECT_EQ(TheHost().mails.size(), 1u);
  EXPECT_EQ(FirstEvent()->findAttendee(icu::UnicodeString(u"MAILTO:me@example.test"))->getPartStat(),
            Attendee::kAccepted);
  TheHost().duringPost = nullptr;
  // A later submit handles only its own pairs.
  CalvixSubmitSummary(form(), "x?btnNotifySubmitFB=x", nullptr);
  EXPECT_EQ(TheHost().mails.size(), 1u);
}

// Adding a published event to the schedule is not an answer, so the organizer hears nothing and
// the user sees no alert.
TEST_F(FormTest, PublishAddToScheduleSendsNoMail) {
  Page(Calendar("PUBLISH", Event("e1", "Plan")));
  CalvixSubmitSummary(form(), "x?btnNotifySubmitATS=Add+To+Schedule", nullptr);
  EXPECT_TRUE(TheHost().mails.empty());
  EXPECT_TRUE(TheHost().alerts.empty());
}

// An invitation as a mail program in another time zone writes it: its zone,
// attendee lines folded mid-parameter, non-ASCII names, a weekly series
// over the end of summer time and one occurrence moved.
TEST_F(FormTest, ZonedSeriesWithAMovedOccurrence) {
  // Both rules fall on the last Sunday of their month. In 2026 that is October 25, so the series
  // starts at +0200 and ends at +0100.
  const std::string zone =
      "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
      "BEGIN:STANDARD\r\nDTSTART:16010101T030000\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
      "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10\r\nEND:STANDARD\r\n"
      "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
      "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
  // Both events share these lines, and the common UID ties the moved occurrence to its series. A
  // line break followed by a blank only folds a line: "me@ex" and "ample.test" have to join again
  // before the address matches the user's identity.
  const std::string common =
      "ORGANIZER;CN=J\xc3\xbcrgen M\xc3\xbcller:MAILTO:juergen@example.test\r\n"
      "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=NEEDS-ACTION;RSVP=TRUE;CN=me:MAILTO:me@ex\r\n ample.test\r\n"
      "ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=TRUE;CN=\"Smith, Bob\"\r\n :MAILTO:bob@example.test\r\n"
      "UID:040000008200E00074C5B7101A82E008\r\nDTSTAMP:20260701T081500Z\r\nSEQUENCE:0\r\n";
  // Three Tuesdays at 10:00 local time: October 20, October 27 and November 3.
  const std::string series = "BEGIN:VEVENT\r\n" + common +
                             "SUMMARY;LANGUAGE=de-DE:Wochenbesprechung \xc3\x84\xc3\x96\xc3\x9c\r\n"
                             "RRULE:FREQ=WEEKLY;COUNT=3;INTERVAL=1;BYDAY=TU\r\n"
                             "DTSTART;TZID=W. Europe Standard Time:20261020T100000\r\n"
                             "DTEND;TZID=W. Europe Standard Time:20261020T110000\r\nEND:VEVENT\r\n";
  // RECURRENCE-ID names the occurrence by its original start, October 27 at 10:00. This event
  // takes its place at 14:00 and brings its own summary.
  const std::string moved = "BEGIN:VEVENT\r\n" + common +
                            "SUMMARY:Verschoben\r\nRECURRENCE-ID;TZID=W. Europe Standard Time:20261027T100000\r\n"
                            "DTSTART;TZID=W. Europe Standard Time:20261027T140000\r\n"
                            "DTEND;TZID=W. Europe Standard Time:20261027T150000\r\nEND:VEVENT\r\n";
  const std::string page = Page(Calendar("REQUEST", zone + series + moved));
  // Three, not four: the moved event replaces an occurrence instead of adding one.
  EXPECT_TRUE(Has(page, "This messages contains 3 events.")) << page;
  // 10:00 local time is 08:00 UTC before the change and 09:00 after it. The moved 14:00 is 13:00
  // UTC. Each row has to appear exactly once.
  for (const char* row : {"Tue Oct 20, 2026 08:00 AM - 09:00 AM UTC ( 1 hour  )</FONT></TT></TD><TD><FONT SIZE=2>"
                          "Wochenbesprechung \xc3\x84\xc3\x96\xc3\x9c</FONT>",
                          "Tue Oct 27, 2026 01:00 PM - 02:00 PM UTC ( 1 hour  )</FONT></TT></TD><TD><FONT SIZE=2>"
                          "Verschoben</FONT>",
                          "Tue Nov 03, 2026 09:00 AM - 10:00 AM UTC ( 1 hour  )</FONT></TT></TD><TD><FONT SIZE=2>"
                          "Wochenbesprechung \xc3\x84\xc3\x96\xc3\x9c</FONT>"})
    EXPECT_EQ(CountOf(page, row), 1) << row << "\n" << page;
  // The replaced occurrence must not be listed either at 09:00 UTC, its proper time, or at 08:00,
  // where the summer offset would put it.
  EXPECT_FALSE(Has(page, "Oct 27, 2026 08:00 AM")) << page;
  EXPECT_FALSE(Has(page, "Oct 27, 2026 09:00 AM")) << page;

  CalvixSubmitSummary(form(), "x?btnNotifySubmitAccept=Accept", nullptr);
  ASSERT_FALSE(TheHost().mails.empty());
  EXPECT_EQ(TheHost().mails[0].to, "juergen@example.test");
  EXPECT_EQ(TheHost().mails[0].subject.rfind("Accept: ", 0), 0u) << TheHost().mails[0].subject;
  // The reply names the moved occurrence by its original start, given in UTC: 10:00 at +0100 is
  // 09:00Z.
  EXPECT_TRUE(Has(TheHost().mails[0].body, "RECURRENCE-ID:20261027T090000Z")) << TheHost().mails[0].body;
}

}  // namespace

// Each method's page on both layouts: its title, the field rows it shows
// (the labels of the summary and the detailed sets), and the buttons it
// offers.
TEST_F(FormTest, EachMethodsPageOnBothLayouts) {
  // One method on one layout, with texts the page must contain and others it must not. The quote
  // at the end of some button names closes the NAME attribute, so that "btnNotifySubmitC" does not
  // match a longer name starting with the same letters.
  struct Case {
    const char* method;
    bool detailed;
    const char* title;
    std::vector<const char*> labels, absentLabels;
    std::vector<const char*> buttons, absentButtons;
  };
  const Case cases[] = {
      {"PUBLISH",
       false,
       "Published Event",
       {"What:", "When:", "Location:"},
       {"Organizer:", "UID:"},
       {"btnNotifySubmitMD"},
       {"btnNotifySubmitC\"", "btnNotifySubmitATS", "btnNotifySubmitAccept"}},
      {"PUBLISH",
       true,
       "Published Event",
       {"What:", "Location:", "Organizer:", "Status:", "UID:"},
       {"Who:"},
       {"btnNotifySubmitC\""},
       {"btnNotifySubmitMD", "btnNotifySubmitATS"}},
      {"REPLY",
       false,
       "Event Reply",
       {"Who:", "Status:"},
       {"What:", "Location:"},
       {"btnNotifySubmitMD"},
       {"btnNotifySubmitC\"", "btnNotifySubmitATS"}},
      {"REPLY",
       true,
       "Event Reply",
       {"What:", "When:", "Location:", "Who:", "Status:"},
       {"Organizer:", "UID:"},
       {"btnNotifySubmitC\""},
       {"btnNotifySubmitMD"}},
      {"CANCEL",
       false,
       "Event Cancellation",
       {"Status:", "UID:"},
       {"What:"},
       {"btnNotifySubmitMD"},
       {"btnNotifySubmitC\""}},
      {"CANCEL",
       true,
       "Event Cancellation",
       {"What:", "Organizer:", "UID:"},
       {"Who:"},
       {"btnNotifySubmitC\""},
       {"btnNotifySubmitMD"}},
      {"REQUEST",
       false,
       "Event Request",
       {"What:", "Location:", "Organizer:", "Who:"},
       {"UID:"},
       {"btnNotifySubmitMD", "btnNotifySubmitAccept", "btnNotifySubmitDecline", "btnNotifySubmitDelTo"},
       {"btnNotifySubmitTent", "btnNotifySubmitC\"", "Save copy of delegated event"}},
      {"REQUEST",
       true,
       "Event Request",
       {"What:", "Who:", "Status:", "UID:"},
       {},
       {"btnNotifySubmitAccept", "btnNotifySubmitDecline", "btnNotifySubmitTent", "btnNotifySubmitDelTo",
        "btnNotifySubmitC\"", "Save copy of delegated event"},
       {"btnNotifySubmitMD"}},
      {"COUNTER",
       false,
       "Event Counter Proposal",
       {"What:", "Who:"},
       {"UID:"},
       {"btnNotifySubmitMD", "btnNotifySubmitAccept", "btnNotifySubmitDecline"},
       {"btnNotifySubmitTent", "btnNotifySubmitDelTo", "btnNotifySubmitC\""}},
      {"COUNTER",
       true,
       "Event Counter Proposal",
       {"What:", "UID:"},
       {},
       {"btnNotifySubmitAccept", "btnNotifySubmitDecline", "btnNotifySubmitC\"", "Save copy of delegated event"},
       {"btnNotifySubmitMD", "btnNotifySubmitTent", "btnNotifySubmitDelTo"}},
  };
  // Each case uses the same event, so differences between pages come from the method and the
  // layout alone.
  for (const Case& c : cases) {
    std::string page = Page(Calendar(c.method, Event("e1", "Plan", "LOCATION:Room 1\r\nSTATUS:CONFIRMED\r\n")));
    if (c.detailed) {
      char* html = form()->getHTML(true, nullptr);
      page = html ? html : "";
      std::free(html);
    }
    // Set only once the page is final, because a detailed case replaces the summary. It adds the
    // method, the layout and the whole page to each failure below.
    SCOPED_TRACE(std::string(c.method) + (c.detailed ? " detailed" : " summary") + "\n" + page);
    EXPECT_TRUE(Has(page, c.title));
    for (const char* label : c.labels) EXPECT_TRUE(Has(page, label)) << label;
    for (const char* label : c.absentLabels) EXPECT_FALSE(Has(page, label)) << label;
    for (const char* button : c.buttons) EXPECT_TRUE(Has(page, button)) << button;
    for (const char* button : c.absentButtons) EXPECT_FALSE(Has(page, button)) << button;
    EXPECT_EQ(page.size() - page.rfind("</TD></TR></TABLE></FORM>"), 25u);
  }
}
