// The calendar's readers of message text on arbitrary bytes: the line
// reader in both modes, content lines split and written back folded, the
// parameter properties, recurrence rules read and expanded, and VTIMEZONE
// and VALARM blocks parsed, written, copied and parsed again. Folding must
// undo exactly, and an expansion must stay within its cap.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unicode/timezone.h>

#include "calendar/objects/calvixalarm.h"
#include "calendar/objects/calvixattendee.h"
#include "calendar/objects/calvixcomponent.h"
#include "calendar/objects/calvixfreebusy.h"
#include "calendar/objects/calvixorganizer.h"
#include "calendar/objects/calvixproperty.h"
#include "calendar/objects/calvixrecurrence.h"
#include "calendar/objects/calvixtimezone.h"
#include "calendar/services/util/calvixlog.h"
#include "calendar/services/util/calvixstring.h"

namespace {

using icu::UnicodeString;

constexpr int kCap = 12;

// Each CR LF space is dropped as a unit: k moves by 2 here and by 1 in the loop header, so "ab\r\n
// cd" gives "abcd". Near the end compare sees fewer than three characters, finds them unequal and
// the rest is copied as it stands.
std::string Unfold(const std::string& f) {
  std::string out;
  for (size_t k = 0; k < f.size(); ++k) {
    if (f.compare(k, 3, "\r\n ") == 0) {
      k += 2;
      continue;
    }
    out.push_back(f[k]);
  }
  return out;
}

// Narrows each UTF-16 unit to its low byte, so texts compared through this function are compared
// by low bytes only.
std::string Bytes(const UnicodeString& text) {
  std::string out;
  for (int32_t i = 0; i < text.length(); ++i) out.push_back(static_cast<char>(text.charAt(i)));
  return out;
}

void Lines(const std::string& text, int mode, CalvixLog& log) {
  ICalStringReader reader(text.c_str(), mode);
  UnicodeString line, name, value, out;
  // The bound ends the loop even if the reader never reports status 1.
  for (size_t i = 0; i <= text.size() + 1; ++i) {
    int status = 0;
    reader.readFullLine(line, status);
    CalvixPtrArray parameters;
    name.remove();
    value.remove();
    ICalProperty::parseContentLine(line, name, value, &parameters);
    ICalProperty::formatContentLine(name, value, &parameters, out);
    UnicodeString folded(out);
    ICalProperty::fold(folded);
    // Folding undoes exactly, but for a final space after an LF, which the
    // folder drops.
    const std::string plain = Bytes(out), unfolded = Unfold(Bytes(folded));
    // Both sides are unfolded because the value itself may hold CR LF space. If plain is "a\r\n "
    // and the folder drops the last space, unfolded is "a\r\n"; adding the space back and
    // unfolding again gives "a", the same as Unfold(plain).
    if (unfolded != Unfold(plain) && Unfold(unfolded + " ") != Unfold(plain)) std::abort();
    Attendee attendee(ICalComponent::kVTodo, &log);
    attendee.parse(value, &parameters);
    attendee.toICALString(out);
    attendee.toString(out);
    CalvixOrganizer organizer(&log);
    organizer.parse(value, &parameters);
    organizer.toICALStringWithName(name, out);
    Freebusy fb(&log);
    fb.parse(value, &parameters);
    fb.mergePeriods();
    fb.toICALString(out);
    fb.latestEnd();
    // The three parsers above share these parameters, so they are freed only after the last one.
    ICalProperty::deleteParameters(&parameters);
    // Tested last, so the line that arrives together with status 1 is still checked.
    if (status == 1) break;
  }
}

void Rules(const std::string& text, CalvixLog& log) {
  size_t end = text.find('\n');
  UnicodeString rule;
  // Going through unsigned char keeps high bytes from sign-extending: 0xE9 becomes U+00E9, not
  // U+FFE9.
  for (char c : text.substr(0, end == std::string::npos ? std::string::npos : end))
    rule.append(static_cast<char16_t>(static_cast<unsigned char>(c)));
  const CalvixDateTime start(1997, 8, 2, 9, 0, 0);
  UnicodeString whole(u"RRULE:");
  whole.append(rule);
  CalvixRecurrence r(start, whole);
  CalvixPtrArray out;
  r.expand(kCap, out, &log, true);
  if (out.getSize() > kCap) std::abort();
  CalvixRecurrence::deleteDates(out);
  // The array is used again below; emptying it keeps the second deleteDates from meeting pointers
  // already freed.
  out.removeAll();
  CalvixPtrArray rules, dates;
  // Heap copies, since deleteStrings frees the elements at the end.
  rules.add(new UnicodeString(whole));
  dates.add(new UnicodeString(rule));
  CalvixRecurrence::expandAll(start, &rules, &rules, &dates, &dates, kCap, out, &log);
  CalvixRecurrence::deleteDates(out);
  CalvixRecurrence::deleteStrings(rules);
  CalvixRecurrence::deleteStrings(dates);
}

template <typename Component>
void Block(const std::string& text, CalvixLog& log) {
  ICalStringReader reader(text.c_str(), 0);
  Component c(&log);
  UnicodeString status;
  c.parse(&reader, UnicodeString(u"STANDARD"), status, nullptr, false, false);
  c.isValid();
  std::string written = Bytes(c.toICALString());
  c.toString();
  ICalComponent* copy = c.clone(&log);
  // A clone must write the same bytes as its source.
  if (Bytes(copy->toICALString()) != written) std::abort();
  delete copy;
  // What was written reads again, past its BEGIN line.
  size_t body = written.find("\r\n");
  // For "BEGIN:VALARM\r\n" body is 12, and the second reader starts at 14.
  if (body == std::string::npos) return;
  ICalStringReader again(written.c_str() + body + 2, 0);
  Component back(&log);
  back.parse(&again, UnicodeString(u"STANDARD"), status, nullptr, false, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Rules takes the whole string while the readers get a C string, so cutting at the first NUL
  // gives them all the same text.
  text = text.substr(0, text.find('\0'));
  CalvixLog log(0);
  Lines(text, 0, log);
  Lines(text, ICalStringReader::kQuotedPrintable, log);
  Rules(text, log);
  Block<VTimeZone>(text, log);
  Block<VAlarm>(text, log);
  Block<TZPart>(text, log);
  return 0;
}
