// The calendar's reading of iCalendar text against libical's on the same
// text in the same run: the lines of a 2,000-VEVENT file (about 1 MB) read,
// unfolded, split into properties (date-times, attendees and organizers
// read into their values) and written back folded, against
// icalparser_parse_string and icalcomponent_as_ical_string; and rules
// expanded to 60 instances against icalrecur_iterator. Before timing, both
// sides' texts must unfold to the same lines and their instances agree.
// The sides run in turns, in rounds; their medians are compared.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <libical/ical.h>

#include "bench/ratio_reporter.h"
#include "calendar/objects/calvixattendee.h"
#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixorganizer.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixrecurrence.h"
#include "calendar/services/util/calvixkeywords.h"
#include "calendar/services/util/calvixstring.h"

namespace {

using icu::UnicodeString;

// Month and day come from i, with the day capped at 28 so that every date exists in every month.
// For i = 30 the month is 1 + 30 % 12 = 7 and the day 1 + 30 % 28 = 3, which gives
// DTSTART:19970703T170000Z.
std::string SampleCalendar() {
  std::string text = "BEGIN:VCALENDAR\r\nPRODID:-//Bench//Calendar//EN\r\nVERSION:2.0\r\nMETHOD:PUBLISH\r\n";
  const std::string words = "the quick brown fox jumps over the lazy dog and keeps running through the field ";
  for (int i = 0; i < 2000; ++i) {
    char head[1024];
    std::snprintf(head, sizeof head,
                  "BEGIN:VEVENT\r\nUID:event-%d@example.com\r\nDTSTAMP:19970610T172345Z\r\n"
                  "DTSTART:1997%02d%02dT170000Z\r\nDTEND:1997%02d%02dT203000Z\r\nSUMMARY:Planning meeting number %d\r\n"
                  "LOCATION:Conference room %d\r\nORGANIZER;CN=John Smith:MAILTO:jsmith@example.com\r\n"
                  "ATTENDEE;ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;CUTYPE=INDIVIDUAL:MAILTO:a%d@example.com\r\n"
                  "ATTENDEE;ROLE=OPT-PARTICIPANT;PARTSTAT=DECLINED;CUTYPE=INDIVIDUAL:MAILTO:b%d@example.com\r\n"
                  "ATTENDEE;ROLE=CHAIR;PARTSTAT=TENTATIVE;CUTYPE=GROUP:MAILTO:c%d@example.com\r\n"
                  "RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=TU,TH\r\nCATEGORIES:BUSINESS\r\nSEQUENCE:%d\r\n",
                  i, 1 + i % 12, 1 + i % 28, 1 + i % 12, 1 + i % 28, i, i % 40, i, i, i, i % 5);
    text += head;
    std::string description = "DESCRIPTION:";
    while (description.size() < 300) description += words;
    // The words end in a space, so this keeps the value from ending in one. Four copies of 80
    // characters after the 12 of the name make 332, and 335 with this.
    description += "end";
    // Folded as a writer would: 75 octets and a space.
    std::string folded;
    // Steps of 74 leave room for the space that opens a continuation line, which makes it 75
    // octets. The 335 characters become four pieces of 74 and one of 39.
    for (size_t at = 0; at < description.size(); at += 74) {
      if (at) folded += "\r\n ";
      folded += description.substr(at, 74);
    }
    text += folded + "\r\nEND:VEVENT\r\n";
  }
  return text + "END:VCALENDAR\r\n";
}

// Built on the first call, which SameText makes before any timing, so the rounds do not pay for
// making the text.
const std::string& Calendar() {
  static const std::string text = SampleCalendar();
  return text;
}

// Reads one logical line at a time, gives it to the property class that its name selects, and
// appends the folded result to out. Dates, attendees and organizers are parsed into values; other
// lines, BEGIN, END and RRULE among them, pass through as strings.
std::string Ours(const std::string& text) {
  const CalvixKeywordTable& k = CalvixKeywordTable::instance();
  ICalStringReader reader(text.c_str(), 0);
  // Declared outside the loop to be reused from line to line. piece is not cleared in the loop, so
  // the code counts on each writer replacing its content.
  UnicodeString line, name, value, piece, out;
  CalvixPtrArray parameters;
  for (;;) {
    int status = 0;
    reader.readFullLine(line, status);
    // Status 1 ends the input but may come with a last line that has no line break. Only an empty
    // one stops here; a line with text is handled first and the loop ends at the bottom.
    if (status == 1 && line.isEmpty()) break;
    name.remove();
    value.remove();
    ICalProperty::parseContentLine(line, name, value, &parameters);
    // Computed once, then shared by the up to five keyword comparisons below.
    const int32_t hash = CalvixKeyword::CalvixHash(name);
    if (k.DTSTART.matches(name, hash) || k.DTEND.matches(name, hash) || k.DTSTAMP.matches(name, hash)) {
      DateTimeProperty p(CalvixDateTime(value, nullptr));
      p.setParameters(&parameters);
      p.toICALStringWithName(name, piece);
    } else if (k.ATTENDEE.matches(name, hash)) {
      Attendee a(ICalComponent::kVEvent, nullptr);
      a.parse(value, &parameters);
      a.toICALString(piece);
    } else if (k.ORGANIZER.matches(name, hash)) {
      CalvixOrganizer o(nullptr);
      o.parse(value, &parameters);
      o.toICALStringWithName(name, piece);
    } else {
      StringProperty s(value);
      s.setParameters(&parameters);
      s.toICALStringWithName(name, piece);
    }
    out.append(ICalProperty::fold(piece));
    // The array serves the next line too, so its parameters are released only after this line's
    // property has been written and has gone out of scope.
    ICalProperty::deleteParameters(&parameters);
    parameters.removeAll();
    if (status == 1) break;
  }
  std::string bytes(out.length(), '\0');
  // Each UTF-16 unit is cut to one byte, which loses nothing here because the sample is plain
  // ASCII.
  for (int32_t i = 0; i < out.length(); ++i) bytes[i] = static_cast<char>(out.charAt(i));
  return bytes;
}

std::string Theirs(const std::string& text) {
  icalcomponent* c = icalparser_parse_string(text.c_str());
  // The _r form hands the string to the caller, hence the free below. The copy in out is made
  // before that.
  char* s = icalcomponent_as_ical_string_r(c);
  std::string out(s ? s : "");
  free(s);
  icalcomponent_free(c);
  return out;
}

// The logical lines of a text, without folds or CRs.
std::vector<std::string> Unfolded(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') continue;
    if (c == '\n') {
      // Only a line feed followed by a space is a fold, and just that one space is dropped; a
      // second space belongs to the value. "SUMM\r\n ARY:x" becomes "SUMMARY:x".
      if (i + 1 < text.size() && text[i + 1] == ' ') {
        ++i;
        continue;
      }
      lines.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  // Keeps a last line that has no line feed after it.
  if (!current.empty()) lines.push_back(current);
  return lines;
}

bool SameText() {
  // Compared unfolded, since the two writers may break long lines at different columns without
  // differing in content.
  std::vector<std::string> ours = Unfolded(Ours(Calendar())), theirs = Unfolded(Theirs(Calendar()));
  if (ours == theirs) return true;
  // Finds the first differing line, counted from 0. If one side is merely shorter, i stops at its
  // end and that side prints as empty.
  size_t i = 0;
  while (i < ours.size() && i < theirs.size() && ours[i] == theirs[i]) ++i;
  std::fprintf(stderr, "line %zu: ours \"%s\", libical \"%s\" (%zu and %zu lines)\n", i,
               i < ours.size() ? ours[i].c_str() : "", i < theirs.size() ? theirs[i].c_str() : "", ours.size(),
               theirs.size());
  return false;
}

// rule is the bare value without "RRULE:", as libical takes it; start is a UTC date-time.
struct Rule {
  const char* rule;
  const char* start;
};

// Each start satisfies its own rule: 19970926, for example, is the last Friday of its month. None
// has COUNT or UNTIL, so the limit of 60 is what ends each expansion.
const Rule kRules[] = {
    {"FREQ=DAILY", "19970902T090000Z"},
    {"FREQ=WEEKLY;BYDAY=MO,WE,FR", "19970901T090000Z"},
    {"FREQ=MONTHLY;BYMONTHDAY=15", "19970915T090000Z"},
    {"FREQ=MONTHLY;BYDAY=-1FR", "19970926T090000Z"},
    {"FREQ=YEARLY;BYMONTH=1;BYDAY=SU", "19980104T090000Z"},
};

std::vector<double> OursInstances(const Rule& r) {
  CalvixRecurrence rule(CalvixDateTime(UnicodeString(r.start, -1, US_INV), nullptr),
                        UnicodeString("RRULE:", -1, US_INV) + UnicodeString(r.rule, -1, US_INV));
  CalvixPtrArray out;
  rule.expand(60, out, nullptr, true);
  std::vector<double> times;
  // The times are copied out before deleteDates frees the date objects.
  for (int i = 0; i < out.getSize(); ++i) times.push_back(static_cast<CalvixDateTime*>(out.getAt(i))->getTime());
  CalvixRecurrence::deleteDates(out);
  return times;
}

std::vector<double> TheirInstances(const Rule& r) {
  struct icalrecurrencetype recur = icalrecurrencetype_from_string(r.rule);
  icalrecur_iterator* it = icalrecur_iterator_new(recur, icaltime_from_string(r.start));
  std::vector<double> times;
  // The null time marks the end of a finite rule; for the endless rules above the size check stops
  // the loop. Seconds are scaled to the milliseconds that getTime gives: 19970902T090000Z is
  // 873190800 s, so 873190800000.
  for (struct icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t) && times.size() < 60;
       t = icalrecur_iterator_next(it))
    times.push_back(static_cast<double>(icaltime_as_timet_with_zone(t, icaltimezone_get_utc_timezone())) * 1000);
  icalrecur_iterator_free(it);
  return times;
}

bool SameInstances() {
  bool same = true;
  for (const Rule& r : kRules) {
    // Exact comparison of doubles is sound here, as whole milliseconds of this size are
    // represented exactly. A different number of instances also counts as a difference, and the
    // loop goes on so that every differing rule is reported.
    if (OursInstances(r) != TheirInstances(r)) {
      std::fprintf(stderr, "%s: the instances differ\n", r.rule);
      same = false;
    }
  }
  return same;
}

void OursRead(int64_t n) {
  const std::string& text = Calendar();
  for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(Ours(text));
}

void PeerRead(int64_t n) {
  const std::string& text = Calendar();
  for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(Theirs(text));
}

// One iteration expands all five rules, so a reported time covers 300 instances, not 60.
void OursExpand(int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (const Rule& r : kRules) benchmark::DoNotOptimize(OursInstances(r));
}

void PeerExpand(int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    for (const Rule& r : kRules) benchmark::DoNotOptimize(TheirInstances(r));
}

}  // namespace

int main(int argc, char** argv) {
  // A mismatch exits with 1 before anything is timed, as speeds are comparable only for equal
  // results.
  if (!SameText() || !SameInstances()) return 1;
  // Goes before benchmark::Initialize so that the rounds flag is handled ahead of the library's
  // own flags.
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 61, 3);
  benchmark::Initialize(&argc, argv);
  // Each pair's sides in turns, in rounds, medians compared: a read a round,
  // and four times the rounds of the expansions, which take a
  // fiftieth of the time.
  cvbench::RegisterInterleavedPair("peer", "read_write_2000_events", OursRead, PeerRead, rounds,
                                   benchmark::kMillisecond);
  cvbench::RegisterInterleavedPair("peer", "expand_60_instances", OursExpand, PeerExpand, 4 * rounds,
                                   benchmark::kMicrosecond);
  cvbench::RatioReporter reporter("peer", "calendar (peer: libical)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
