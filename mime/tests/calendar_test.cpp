// Calendars shown as the calendar services' form: text/calendar parts of
// messages through the message display converter, a text/calendar document
// loaded on its own from a file through the network library, and the
// converter's registration and its end on an aborted load.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "calendar/services/util/calvixhost.h"
#include "history/ghist.h"
#include "mime/mimecal.h"
#include "mime/mimecodec.h"
#include "mime/mimedisp.h"
#include "mime/mimeobj.h"
#include "net/netfiletypes.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/file.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

// Runs invitations through the MIME converters and checks the HTML that comes out. A test builds
// calendar text with Request, opens a converter stream and puts the text in small blocks; the
// converter's page goes to whatever is registered for "internal/parser", which the fixture makes
// SinkConverter, so it collects in a Sink's string. ExpectForm then searches that string. The
// target sink is found through the globals gSink and gSinkOf, so one of them must be set before a
// stream is opened and stay set until that stream has completed or aborted. The last test lets the
// network library drive the load itself instead of calling the stream's functions.
struct Sink {
  std::string out;
  bool completed = false;
  int abortStatus = 0;
};
Sink* gSink = nullptr;
// Where the output of a window goes when it is not gSink.
std::map<ViewContext*, Sink*> gSinkOf;

// Returning 0 reports success for the block; the tests treat a negative result from putBlock as a
// failure.
int SinkPut(void* data, const char* bytes, int32_t length) {
  static_cast<Sink*>(data)->out.append(bytes, static_cast<size_t>(length));
  return 0;
}
void SinkComplete(void* data) { static_cast<Sink*>(data)->completed = true; }
void SinkAbort(void* data, int status) { static_cast<Sink*>(data)->abortStatus = status; }
// The largest unsigned value means the sink takes any amount at once. The standalone test expects
// the calendar stream to report this same value.
unsigned SinkReady(void*) { return UINT_MAX; }

// A window listed in gSinkOf gets its own sink, and other windows fall back to gSink. With neither
// set the result is null, so no output stream opens. The lookup uses find, because operator[]
// would insert a null entry for an unknown window.
NetStream* SinkConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  auto it = gSinkOf.find(context);
  Sink* sink = it != gSinkOf.end() ? it->second : gSink;
  return sink ? NET_MakeStream("sink", SinkPut, SinkComplete, SinkAbort, SinkReady, sink, context) : nullptr;
}

// The end time is fixed at 16:30 UTC, so with the default start of 15:30 the form shows "03:30 PM
// - 04:30 PM UTC", the text ExpectForm looks for. A test that passes another start must not use
// ExpectForm's time check.
std::string Event(const std::string& uid, const std::string& summary, const std::string& start) {
  return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:19980101T000000Z\r\nSUMMARY:" + summary +
         "\r\nORGANIZER:MAILTO:boss@example.test\r\nDTSTART:" + start +
         "\r\nDTEND:19980101T163000Z\r\nATTENDEE;PARTSTAT=NEEDS-ACTION:MAILTO:me@example.test\r\nEND:VEVENT\r\n";
}

std::string Request(const std::string& uid = "e1", const std::string& summary = "Budget review",
                    const std::string& start = "19980101T153000Z") {
  return "BEGIN:VCALENDAR\r\nPRODID:-//t//t//EN\r\nVERSION:2.0\r\nMETHOD:REQUEST\r\n" + Event(uid, summary, start) +
         "END:VCALENDAR\r\n";
}

// The encoder hands its output to the callback, which appends to the local string, so the encoder
// must be finished before the string is returned. Passing false asks for a normal end: a last
// group of one or two bytes is then written out padded, as "M" becomes "TQ==".
std::string Base64(const std::string& text) {
  std::string out;
  MimeEncoder* e = MIME_MakeBase64Encoder(
      [](const char* bytes, int32_t length, void* closure) {
        static_cast<std::string*>(closure)->append(bytes, static_cast<size_t>(length));
        return 0;
      },
      &out);
  MIME_EncoderWrite(e, text.data(), static_cast<int32_t>(text.size()));
  MIME_FinishEncoder(e, false);
  return out;
}

// What a user sees of an invitation: the form's title and answers, the
// event's name and its time; never the calendar's own text.
void ExpectForm(const std::string& html, const std::string& summary = "Budget review") {
  EXPECT_NE(html.find("Event Request"), std::string::npos) << html;
  EXPECT_NE(html.find("VALUE=\"Accept\""), std::string::npos) << html;
  EXPECT_NE(html.find("VALUE=\"Decline\""), std::string::npos) << html;
  EXPECT_NE(html.find(summary), std::string::npos) << html;
  // This is the default event, 19980101T153000Z to 19980101T163000Z, in 12-hour form. It depends
  // on the time zone and locale that SetUp fixes.
  EXPECT_NE(html.find("03:30 PM - 04:30 PM UTC"), std::string::npos) << html;
  // These two absences show that the calendar was converted and not also copied through as plain
  // text.
  EXPECT_EQ(html.find("BEGIN:VCALENDAR"), std::string::npos) << html;
  EXPECT_EQ(html.find("DTSTART"), std::string::npos) << html;
}

// The search resumes one character after each match, so overlapping matches count too: "aa" occurs
// twice in "aaa".
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr char kHandlePref[] = "calendar.handle_text_calendar_mime_type";

class Calendar : public ::testing::Test {
 protected:
  void SetUp() override {
    // Times show in UTC with English names, whatever this machine is set to.
    setenv("TZ", "UTC", 1);
    // The C library takes up the changed TZ variable here. ICU keeps a default zone of its own, so
    // that is set separately below.
    tzset();
    // ICU takes ownership of the new zone, so it must not be deleted here.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    unsetenv("ZQ_NLS_DATADIRECTORY");
    ASSERT_EQ(PREF_Init(nullptr), 1);
    // The table outlives a test: a value an earlier test wrote would stay.
    PREF_ClearUserPref(kHandlePref);
    // The registry is global. Emptying it first means a test starts with just the sink below, and
    // not with converters an earlier test registered.
    NET_FreeConverterRegistry();
    // Converted pages end in the sink for formats 1 and 13. Format 5 gets no parser, which the
    // standalone test relies on when it expects a null stream.
    for (OutputFormat f : {1, 13}) NET_AddContentConverter("internal/parser", f, nullptr, SinkConverter);
    window.type = 1;
  }
  void TearDown() override {
    // Both windows are members of the fixture and go away with it, so what the display code
    // remembers about them is dropped while they still exist.
    MIME_ForgetDisplayedMessage(&window);
    MIME_ForgetDisplayedMessage(&other);
    NET_FreeConverterRegistry();
    GH_Close();  // the file shown was recorded as a visit
  }

  // The caller owns both the record and the stream until Close gives them up; the record has to
  // outlive the stream.
  struct Load {
    URLRecord* record;
    NetStream* stream;
  };
  // The check on the stream is an EXPECT because an ASSERT cannot be used in a function that
  // returns a value. A null stream therefore reaches the caller, which must test for it before
  // feeding or closing.
  Load Open(ViewContext* in, const std::string& address = "mailbox:/tmp/f?id=1") {
    URLRecord* record = NET_AllocURLRecord(address.c_str(), 0);
    record->contentType = strdup("message/rfc822");
    NetStream* stream = MIME_OpenMessageDisplayStream(1, nullptr, record, in);
    EXPECT_NE(stream, nullptr);
    return {record, stream};
  }
  // Blocks of nine bytes cut header lines, boundaries and calendar properties at arbitrary places:
  // "BEGIN:VCALENDAR" has 15 characters and can't arrive in one call. A failed ASSERT leaves just
  // this function, so the calling test goes on.
  static void Feed(const Load& load, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size(); at += 9) {
      std::string piece = bytes.substr(at, 9);
      ASSERT_GE(load.stream->putBlock(load.stream->data, piece.data(), static_cast<int32_t>(piece.size())), 0);
    }
  }
  // The order matters: completing needs the stream's data, and the stream structure itself is
  // still the caller's to free afterwards. The record goes last.
  static void Close(const Load& load) {
    load.stream->complete(load.stream->data);
    free(load.stream);
    NET_ReleaseURLRecord(load.record);
  }
  // The sink is a local, so gSink is cleared before returning to keep a later stream from writing
  // to a dead object. If no stream opened, the record is released here, as Close is not called,
  // and the completed check fails as well.
  std::string Show(const std::string& message, const std::string& address = "mailbox:/tmp/f?id=1") {
    Sink s;
    gSink = &s;
    Load load = Open(&window, address);
    if (load.stream) {
      Feed(load, message);
      Close(load);
    } else {
      NET_ReleaseURLRecord(load.record);
    }
    gSink = nullptr;
    EXPECT_TRUE(s.completed);
    return s.out;
  }

  ViewContext window{};
  ViewContext other{};
};

const char kHead[] = "From: boss@example.test\nTo: me@example.test\nSubject: Invitation\nMIME-Version: 1.0\n";

TEST_F(Calendar, InvitationPartsShowTheForm) {
  const std::string cal = Request();
  // Each message wraps the same calendar text differently, so one ExpectForm call fits them all.
  // The last case cuts two characters, the final CR LF, so that END:VCALENDAR arrives as an
  // unfinished line.
  struct Case {
    const char* name;
    std::string message;
    const char* alsoShown;  // text of another part that stays, or null
  } cases[] = {
      {"alone", std::string(kHead) + "Content-Type: text/calendar; method=REQUEST\n\n" + cal, nullptr},
      {"in a mixed body",
       std::string(kHead) +
           "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\n"
           "Please come.\n--b\nContent-Type: text/calendar; method=REQUEST; charset=UTF-8\n\n" +
           cal + "--b--\n",
       "Please come."},
      {"the best of alternatives",
       std::string(kHead) +
           "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain\n\n"
           "plain copy\n--a\nContent-Type: text/calendar; method=REQUEST\n\n" +
           cal + "--a--\n",
       nullptr},
      {"base64 inside a mixed body",
       std::string(kHead) +
           "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/calendar\n"
           "Content-Transfer-Encoding: base64\n\n" +
           Base64(cal) + "--b--\n",
       nullptr},
      {"without a final line end",
       std::string(kHead) + "Content-Type: text/calendar\n\n" + cal.substr(0, cal.size() - 2), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string html = Show(c.message);
    ExpectForm(html);
    if (c.alsoShown) {
      EXPECT_NE(html.find(c.alsoShown), std::string::npos) << html;
    }
  }
  // The alternative shows only its best part.
  EXPECT_EQ(Show(cases[2].message).find("plain copy"), std::string::npos);
}

// The form is made from the calendar's own UTF-8 text and reaches the view
// in the window's charset, as the message's other text does.
TEST_F(Calendar, InvitationFormShowsInTheWindowCharset) {
  // An e with an acute accent is the two bytes C3 A9 in UTF-8 and the single byte E9 in Latin-1.
  // The string in notShown is the other charset's form, so finding it would mean the text was left
  // unconverted or was converted when it should not have been.
  struct Case {
    const char* name;
    int window;
    const char* charset;  // of the calendar part; null: none given
    const char* shown;
    const char* notShown;
  } cases[] = {
      {"utf-8 in a latin-1 window", 2, "UTF-8", "Caf\xE9 review", "Caf\xC3\xA9"},
      {"unlabelled in a latin-1 window", 2, nullptr, "Caf\xE9 review", "Caf\xC3\xA9"},
      {"utf-8 in a utf-8 window", 290, "utf-8", "Caf\xC3\xA9 review", "Caf\xE9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window.charset.docCharset = static_cast<int16_t>(c.window);
    window.charset.displayCharset = static_cast<int16_t>(c.window);
    // With a null charset the parameter is left off entirely, so the second case tests what the
    // converter assumes about unlabelled text.
    const std::string type =
        std::string("text/calendar; method=REQUEST") + (c.charset ? "; charset=" : "") + (c.charset ? c.charset : "");
    const std::string html = Show(std::string(kHead) + "Content-Type: multipart/mixed; boundary=b\n\n--b\n" +
                                  "Content-Type: " + type + "\n\n" + Request("e1", "Caf\xC3\xA9 review") + "--b--\n");
    EXPECT_NE(html.find("VALUE=\"Accept\""), std::string::npos) << html;
    EXPECT_NE(html.find(c.shown), std::string::npos) << html;
    EXPECT_EQ(html.find(c.notShown), std::string::npos) << html;
  }
  window.charset = {};
}

TEST_F(Calendar, EveryHostSlotButTheReservedOneIsFilledOnce) {
  const std::string message = std::string(kHead) +
                              "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/calendar\n\n" +
                              Request("e1", "First meeting") + "--b\nContent-Type: text/calendar\n\n" +
                              Request("e2", "Second meeting") + "--b--\n";
  const std::string html = Show(message);
  EXPECT_NE(html.find("First meeting"), std::string::npos) << html;
  EXPECT_NE(html.find("Second meeting"), std::string::npos) << html;
  // One Accept button for each of the two invitations: the second part gets its own form and does
  // not replace the first.
  EXPECT_EQ(Count(html, "VALUE=\"Accept\""), 2) << html;
  const CalvixHostCallbacks* host = CalvixHost();
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(CalvixHostInstalled());
  // Reads the callback structure as a plain array of pointers, which works as long as its members
  // are all pointer-sized. Slots 0 to 22 are checked, and slot 18 must stay null. A change to the
  // structure's length or order needs the numbers here changed too.
  auto slots = reinterpret_cast<void* const*>(host);
  for (int i = 0; i < 23; ++i) {
    if (i == 18) {
      EXPECT_EQ(slots[i], nullptr);
    } else {
      EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
  }
  // A later message keeps the installed table.
  Show(std::string(kHead) + "Content-Type: text/calendar\n\n" + Request());
  // The same address is expected, so the table is not installed anew for each message.
  EXPECT_EQ(CalvixHost(), host);
  // The form's action is a callback address of the network library.
  EXPECT_NE(html.find("<FORM ACTION=internal-callback-handler:"), std::string::npos) << html;
}

TEST_F(Calendar, TwoMessagesConvertingAtOnceKeepTheirOwnText) {
  Sink first, second;
  // Output is told apart by window here, because both streams are open together and the single
  // gSink could not separate them.
  gSinkOf = {{&window, &first}, {&other, &second}};
  Load a = Open(&window, "mailbox:/tmp/f?id=1");
  Load b = Open(&other, "mailbox:/tmp/f?id=2");
  ASSERT_TRUE(a.stream && b.stream);
  const std::string one = std::string(kHead) + "Content-Type: text/calendar\n\n" + Request("e1", "Alpha planning");
  const std::string two = std::string(kHead) + "Content-Type: text/calendar\n\n" + Request("e2", "Omega review");
  // Interleaved line by line, as two loads in two windows arrive.
  size_t i = 0, j = 0;
  // Each round feeds one line of the first message and then one of the second, and the longer
  // message finishes alone. Text after the last line feed counts as a line; once an index reaches
  // the end it stays there, so the loop ends.
  while (i < one.size() || j < two.size()) {
    size_t ni = i < one.size() ? one.find('\n', i) : std::string::npos;
    size_t ei = ni == std::string::npos ? one.size() : ni + 1;
    if (i < one.size()) Feed(a, one.substr(i, ei - i));
    i = ei;
    size_t nj = j < two.size() ? two.find('\n', j) : std::string::npos;
    size_t ej = nj == std::string::npos ? two.size() : nj + 1;
    if (j < two.size()) Feed(b, two.substr(j, ej - j));
    j = ej;
  }
  // Neither stream is closed until both texts are complete, so any state the two conversions
  // shared would show up as the other's words in the checks below.
  Close(a);
  Close(b);
  gSinkOf.clear();
  ExpectForm(first.out, "Alpha planning");
  ExpectForm(second.out, "Omega review");
  EXPECT_EQ(first.out.find("Omega"), std::string::npos);
  EXPECT_EQ(second.out.find("Alpha"), std::string::npos);
}

TEST_F(Calendar, MalformedTextShowsTheErrorPageAndRawOutputStaysRaw) {
  const std::string bad = "this is not a calendar\r\nat all\r\n";
  const std::string html = Show(std::string(kHead) + "Content-Type: text/calendar\n\n" + bad);
  EXPECT_NE(html.find("Error"), std::string::npos) << html;
  // Even the error page must close its form, and the unreadable input must not be echoed.
  EXPECT_NE(html.find("</FORM>"), std::string::npos) << html;
  EXPECT_EQ(html.find("this is not a calendar"), std::string::npos) << html;
  // Asked for the part's own bytes, the calendar comes as it was sent.
  const std::string message = std::string(kHead) +
                              "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n"
                              "--b\nContent-Type: text/calendar\n\n" +
                              Request() + "--b--\n";
  Sink s;
  gSink = &s;
  // The catch-all registration gives the raw part somewhere to go, since it is not turned into a
  // page for the parser.
  NET_AddContentConverter("*", 1, nullptr, SinkConverter);
  // The address asks for part 1.2, the second child of the multipart: the plain text is 1.1 and
  // the calendar 1.2.
  Load load = Open(&window, "mailbox:/tmp/f?id=3&part=1.2");
  Feed(load, message);
  Close(load);
  gSink = nullptr;
  EXPECT_NE(s.out.find("BEGIN:VCALENDAR"), std::string::npos) << s.out;
  EXPECT_NE(s.out.find("DTSTART:19980101T153000Z"), std::string::npos) << s.out;
  EXPECT_EQ(s.out.find("Event Request"), std::string::npos) << s.out;
}

TEST_F(Calendar, ConverterFollowsThePreference) {
  struct Case {
    const char* pref;  // null: unset
    bool registered;
  } cases[] = {{nullptr, true}, {"true", true}, {"false", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pref ? c.pref : "unset");
    // The registry is emptied for each case, or the calendar converter registered by an earlier
    // one would still be found in the "false" case.
    NET_FreeConverterRegistry();
    ASSERT_EQ(PREF_Init(nullptr), 1);
    PREF_ClearUserPref(kHandlePref);
    if (c.pref) PREF_WriteBool(kHandlePref, strcmp(c.pref, "true") == 0);
    MIME_RegisterMessageConverters();
    for (OutputFormat f : {1, 13}) {
      ContentConverter function = nullptr;
      void* closure = nullptr;
      bool found = NET_FindContentConverter(f, "text/calendar", &function, &closure);
      // Comparing the function as well as the found flag allows another converter to answer for
      // the type when the preference is off. An unset preference counts as on.
      EXPECT_EQ(found && function == MIME_OpenCalendarStream, c.registered) << f;
    }
    // Messages stay the message converter's either way.
    ContentConverter function = nullptr;
    void* closure = nullptr;
    ASSERT_TRUE(NET_FindContentConverter(1, "message/rfc822", &function, &closure));
    EXPECT_EQ(function, MIME_OpenMessageDisplayStream);
  }
  // The last case wrote false, which would otherwise stay in the preference table after this test.
  PREF_ClearUserPref(kHandlePref);
}

TEST_F(Calendar, StandaloneStreamShowsTheFormAndAbortsWithTheLoad) {
  URLRecord* record = NET_AllocURLRecord("file:///tmp/invite.ics", 0);
  record->contentType = strdup("text/calendar");
  // Both the record and the window are required; leaving out either gives a null stream.
  EXPECT_EQ(MIME_OpenCalendarStream(1, nullptr, nullptr, &window), nullptr);
  EXPECT_EQ(MIME_OpenCalendarStream(1, nullptr, record, nullptr), nullptr);
  // No page can be opened in a format without an HTML parser.
  EXPECT_EQ(MIME_OpenCalendarStream(5, nullptr, record, &window), nullptr);

  const std::string cal = Request();
  for (OutputFormat format : {1, 13}) {
    Sink s;
    gSink = &s;
    NetStream* stream = MIME_OpenCalendarStream(format, nullptr, record, &window);
    ASSERT_NE(stream, nullptr);
    EXPECT_STREQ(stream->name, "MIME To Calendar Converter Stream");
    // Opening the stream must leave the record's type as it was, and the same record is used again
    // for the next format.
    EXPECT_STREQ(record->contentType, "text/calendar");
    EXPECT_EQ(stream->isWriteReady(stream->data), UINT_MAX);
    // The standalone stream also gets its text in small pieces, here eleven bytes, with the last
    // one shortened to what remains.
    for (size_t at = 0; at < cal.size(); at += 11)
      ASSERT_GE(
          stream->putBlock(stream->data, cal.data() + at, static_cast<int32_t>(std::min<size_t>(11, cal.size() - at))),
          0);
    stream->complete(stream->data);
    free(stream);
    ExpectForm(s.out);
    EXPECT_TRUE(s.completed);
  }

  // An aborted load ends the page with the load's status and shows nothing.
  Sink s;
  gSink = &s;
  NetStream* stream = MIME_OpenCalendarStream(1, nullptr, record, &window);
  ASSERT_NE(stream, nullptr);
  // The first 100 bytes end inside the DTSTAMP line, so the calendar is incomplete when the load
  // is aborted.
  ASSERT_GE(stream->putBlock(stream->data, cal.data(), 100), 0);
  stream->abort(stream->data, -234);
  free(stream);
  gSink = nullptr;
  EXPECT_EQ(s.abortStatus, -234);
  EXPECT_FALSE(s.completed);
  // An empty sink also proves that the converter wrote nothing while the text was still arriving.
  EXPECT_TRUE(s.out.empty()) << s.out;
  NET_ReleaseURLRecord(record);
}

// Keeping a list and not just the last status lets the test see that the exit routine ran exactly
// once.
std::vector<int32_t> gExits;
void RecordExit(URLRecord*, int32_t status, ViewContext*) { gExits.push_back(status); }

TEST_F(Calendar, CalendarFileLoadedInAWindowShowsTheForm) {
  cvtest::TempDir dir{"mimecal"};
  const std::string path = dir / "invite.ics";
  cvtest::WriteFile(path, Request("e9", "Offsite day"));
  // The type comes from the user's mime.types, as such files are typed.
  char line[] = "type=text/calendar exts=ics desc=\"Calendar\"";
  char* source = nullptr;
  NET_ParseMimeTypesLine(line, true, true, &source);
  // The file module and the converters must be registered before the load begins: the first
  // handles the file address, the second turns the typed content into the form.
  NET_RegisterFileModule();
  MIME_RegisterMessageConverters();

  // The operations table is a local, all null, so window.ops is reset at the end of the test,
  // before the table goes out of scope.
  ViewContextOps ops{};
  window.ops = &ops;
  Sink s;
  gSink = &s;
  gExits.clear();
  URLRecord* record = NET_AllocURLRecord(("file://" + path).c_str(), 0);
  NET_BeginURLLoad(record, 1, &window, RecordExit);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polling continues until the exit routine has run. When a poll returns 0 and the load is still
  // open, the thread sleeps a millisecond so that it doesn't spin. The 60-second limit turns a
  // load that hangs into a failed check on gExits, and the steady clock keeps that limit
  // independent of changes to the system time.
  while (gExits.empty() && std::chrono::steady_clock::now() < deadline)
    if (NET_PollConnections(-1, 2) == 0 && gExits.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  gSink = nullptr;
  ASSERT_EQ(gExits.size(), 1u);
  EXPECT_GE(gExits[0], 0);
  // The type was derived from the ics extension through the line parsed above, as nothing in the
  // test sets it on the record.
  EXPECT_STREQ(record->contentType, "text/calendar");
  ExpectForm(s.out, "Offsite day");
  EXPECT_TRUE(s.completed);
  NET_ReleaseURLRecord(record);
  window.ops = nullptr;
}

}  // namespace
