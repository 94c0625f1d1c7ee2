// Whole calendars: a 2,000-VEVENT text (about 1 MB) read into the calendar
// container and written back, against icalparser_parse_string and
// icalcomponent_as_ical_string on the same text in the same run; and the
// detailed form page of a 50-event message (goal: within 20 ms). Before
// timing, our written text must read in libical as the same 2,000 events.
// The two sides' calendars are timed in rounds in turns (--rounds=N,
// default 41), each side's median counting.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <libical/ical.h>

#include "bench/ratio_reporter.h"
#include "calendar/objects/calvixcalendar.h"
#include "calendar/objects/calvixcomponent.h"
#include "calendar/services/calvixentry.h"
#include "calendar/services/calvixform.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"

namespace {

// Unlike a folded file, each property here stands on one line, however long. The method is a
// parameter because the container benchmark uses PUBLISH and the form page REQUEST.
std::string Events(int count, const char* method) {
  std::string text = "BEGIN:VCALENDAR\r\nPRODID:-//Bench//Calendar//EN\r\nVERSION:2.0\r\nMETHOD:";
  text += method;
  text += "\r\n";
  const std::string words = "the quick brown fox jumps over the lazy dog and keeps running through the field ";
  for (int i = 0; i < count; ++i) {
    char head[1200];
    std::snprintf(head, sizeof head,
                  "BEGIN:VEVENT\r\nUID:event-%d@example.com\r\nDTSTAMP:19970610T172345Z\r\nSEQUENCE:0\r\n"
                  "DTSTART:1997%02d%02dT170000Z\r\nDTEND:1997%02d%02dT203000Z\r\nSUMMARY:Planning meeting %d\r\n"
                  "LOCATION:Conference room %d\r\nORGANIZER;CN=John Smith:MAILTO:jsmith@example.com\r\n"
                  "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CUTYPE=INDIVIDUAL:MAILTO:a%d@example.com\r\n"
                  "ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=DECLINED;CUTYPE=INDIVIDUAL:MAILTO:b%d@example.com\r\n"
                  "ATTENDEE;ROLE=CHAIR;PARTSTAT=TENTATIVE;CUTYPE=GROUP:MAILTO:c%d@example.com\r\n"
                  "CATEGORIES:MEETING,PROJECT\r\nTRANSP:OPAQUE\r\n",
                  i, i % 12 + 1, i % 28 + 1, i % 12 + 1, i % 28 + 1, i, i, i, i, i);
    text += head;
    text += "DESCRIPTION:";
    // Three copies of 80 characters after the 12 of the name give a single line of 252 octets.
    for (int w = 0; w < 3; ++w) text += words;
    text += "\r\nEND:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

const std::string& Big() {
  static const std::string text = Events(2000, "PUBLISH");
  return text;
}

// Narrows each UTF-16 unit to one byte, which suits the ASCII text made above.
std::string Bytes(const icu::UnicodeString& u) {
  std::string out;
  out.reserve(static_cast<size_t>(u.length()));
  for (int32_t i = 0; i < u.length(); ++i) out.push_back(static_cast<char>(u.charAt(i)));
  return out;
}

// Everything is built anew on each call, so no state carries over between iterations. The log is
// declared before the calendar that is given its address, and so is destroyed after it.
std::string Ours(const std::string& text) {
  CalvixLog log(200);
  ZQCalendar cal(&log);
  ICalStringReader reader(text.c_str(), 0);
  cal.parse(&reader, icu::UnicodeString(), false);
  return Bytes(cal.toICALString());
}

size_t Theirs(const std::string& text) {
  icalcomponent* c = icalparser_parse_string(text.c_str());
  // Without _r the string stays in libical's own buffers, so it is measured but not freed here. A
  // null result counts as length 0.
  char* out = icalcomponent_as_ical_string(c);
  const size_t n = out ? std::strlen(out) : 0;
  icalcomponent_free(c);
  return n;
}

// Has libical parse what our side wrote, then checks the number of VEVENTs and that each UID holds
// "@example.com". Other properties are not compared.
bool SameEvents() {
  const std::string written = Ours(Big());
  icalcomponent* c = icalparser_parse_string(written.c_str());
  if (!c) return false;
  int count = 0;
  bool same = true;
  for (icalcomponent* e = icalcomponent_get_first_component(c, ICAL_VEVENT_COMPONENT); e;
       e = icalcomponent_get_next_component(c, ICAL_VEVENT_COMPONENT), ++count) {
    // A missing UID becomes an empty string, which fails the search below instead of constructing
    // a string from null.
    const std::string uid = icalcomponent_get_uid(e) ? icalcomponent_get_uid(e) : "";
    if (uid.find("@example.com") == std::string::npos) same = false;
  }
  icalcomponent_free(c);
  // The count is printed for either failure, so a message with 2000 in it means that a UID was at
  // fault.
  if (count != 2000 || !same) std::fprintf(stderr, "our text reads as %d events in libical\n", count);
  return count == 2000 && same;
}

void DetailedPage(benchmark::State& state) {
  static const std::string text = Events(50, "REQUEST");
  // Setup stays outside the timed loop; creating, parsing, rendering and releasing the form are
  // all inside it.
  CalvixInitialize(nullptr);
  for (auto _ : state) {
    CalvixForm* form = CalvixNewForm(text.c_str(), 1);
    form->parse();
    char* page = form->getHTML(true, nullptr);
    benchmark::DoNotOptimize(page);
    // The page is the caller's to release, with free rather than delete, on every iteration.
    std::free(page);
    CalvixReleaseForm(form);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Also makes the first call to Big(), so building the text is not part of any timed round.
  if (!SameEvents()) return 1;
  // --rounds=N: rounds of the two sides in turns (default 41).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 41, 3);
  benchmark::Initialize(&argc, argv);
  cvbench::RegisterInterleavedPair(
      "peer", "calendar_2000_events",
      [](int64_t n) {
        // The whole string is kept as the result here, while the libical side yields only its
        // length; either way the text has been fully written.
        for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(Ours(Big()));
      },
      [](int64_t n) {
        for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(Theirs(Big()));
      },
      rounds, benchmark::kMillisecond);
  // Has no libical counterpart, so it is registered alone and the library chooses its iterations
  // instead of the rounds above.
  benchmark::RegisterBenchmark("ours/detailed_page_50_events", DetailedPage)->Unit(benchmark::kMillisecond);
  cvbench::RatioReporter reporter("peer", "calendar container (peer: libical)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
