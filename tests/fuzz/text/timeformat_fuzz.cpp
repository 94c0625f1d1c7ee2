// The runtime's strftime subset with a format from outside and the fields of
// an exploded time the input picks within their ranges: the text stays in the
// buffer and is terminated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/rttime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  RtExplodedTime et{};
  et.tm_sec = int8_t(data[0] % 62);
  et.tm_min = int8_t(data[1] % 60);
  et.tm_hour = int8_t(data[2] % 24);
  et.tm_mday = int8_t(data[3] % 31 + 1);
  et.tm_mon = int8_t(data[4] % 12);
  et.tm_wday = int8_t(data[5] % 7);
  et.tm_year = int16_t(1900 + data[6] * 2);
  et.tm_yday = int16_t(data[7] % 366);
  const size_t cap = size % 64 + 1;
  std::vector<char> fmt(data + 8, data + size);
  fmt.push_back('\0');
  std::vector<char> out(cap + 8, 'x');
  size_t n = PR_TimeFormat(out.data(), cap, fmt.data(), &et);
  if (n >= cap || memchr(out.data(), 0, cap) == nullptr) abort();
  for (size_t i = cap; i < out.size(); ++i)
    if (out[i] != 'x') abort();
  return 0;
}
