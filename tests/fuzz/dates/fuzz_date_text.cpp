// Fuzz target for the date parser: any bytes as a header value. The result
// is 0 or a time after 1970, and parsing never reads past the terminator.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "runtime/xp_date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* text = static_cast<char*>(malloc(size + 1));
  if (!text) return 0;
  memcpy(text, data, size);
  text[size] = '\0';
  for (bool utc : {false, true}) {
    time_t t = XP_ParseDateText(text, utc);
    if (t < 0) abort();
  }
  free(text);
  return 0;
}
