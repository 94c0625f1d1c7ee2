// The calendar's text parsers on arbitrary UTF-8: durations, date-times,
// UTC offsets and the tokenizer. Parsed values must write back as texts the
// parsers accept again.
#include <cstdint>
#include <cstdlib>

#include "calendar/objects/calvixdatetime.h"
#include "calendar/objects/calvixtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(reinterpret_cast<const char*>(data), static_cast<int32_t>(size)));
  CalvixDuration duration(text);
  if (duration.isValid()) {
    CalvixDuration again(duration.toISOString());
    if (!again.isValid()) std::abort();
    duration.toDisplayString();
  }
  CalvixDateTime when(text, nullptr);
  if (when.isValid()) {
    CalvixDateTime again(when.toISOStringUTC(), nullptr);
    if (again.getTime() != when.getTime()) std::abort();
  }
  int hours, minutes;
  CalvixDateTime::parseUTCOffset(text, hours, minutes);
  CalvixTokenizer tokens(text, icu::UnicodeString(u";,:="));
  int atEnd = 0;
  icu::UnicodeString piece;
  for (int i = 0; i < 10000 && !atEnd; ++i) tokens.nextToken(piece, atEnd);
  if (!atEnd) std::abort();
  CalvixUri(text).getName();
  return 0;
}
