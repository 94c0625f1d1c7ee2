// A format string as a message text from the X resources would bring it,
// printed into buffers of the sizes the input picks. Every argument is the
// address of one writable, terminated buffer, so that %s reads text, %n and
// its sizes write into it, and the integer and floating conversions read a
// word or register; the printer must stay inside the output buffer. A
// printf cannot know how many arguments it was given, so formats that could
// take more than are passed (each % and * takes at most one) are skipped.
// Widths above a few megabytes are printed into the bounded buffer only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/rtprintf.h"

namespace {
alignas(16) char gArg[4096] = "text";

// A growing print makes the string it is asked for, so a field of a
// gigabyte is a gigabyte, legitimately. Such formats are printed only into
// the bounded buffer: a "*" takes an address as its width, and a number of
// seven digits or more a width or precision of a megabyte or more.
bool AsksForAHugeString(const std::vector<char>& fmt) {
  size_t digits = 0;
  for (char c : fmt) {
    if (c == '*') return true;
    digits = c >= '0' && c <= '9' ? digits + 1 : 0;
    if (digits >= 7) return true;
  }
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 512) return 0;
  const size_t cap = data[0];
  std::vector<char> fmt(data + 1, data + size);
  fmt.push_back('\0');
  size_t takes = 0;
  for (char c : fmt) takes += c == '%' || c == '*';
  if (takes > 16) return 0;
  std::vector<char> out(cap + 16, 'x');
  char* a = gArg;
  PR_PrintfInto(out.data(), int64_t(cap), fmt.data(), a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a);
  for (size_t i = cap; i < out.size(); ++i)
    if (out[i] != 'x') abort();
  if (!AsksForAHugeString(fmt)) {
    char* grown = PR_PrintfNew(fmt.data(), a, a, a, a, a, a, a, a, a, a, a, a, a, a, a, a);
    free(grown);
  }
  memset(gArg, 0, sizeof gArg);
  memcpy(gArg, "text", 5);
  return 0;
}
