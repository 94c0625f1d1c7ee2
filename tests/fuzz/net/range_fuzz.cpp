// Byte-range texts from addresses and requests: every range taken must lie
// inside the file, and the text must shrink with each one.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/protocols/file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int32_t length = data[0] | data[1] << 8;
  std::string ranges(reinterpret_cast<const char*>(data + 2), size - 2);
  while (!ranges.empty()) {
    size_t before = ranges.size();
    int32_t first = -1, last = -1;
    if (NET_NextByteRange(&ranges, length, &first, &last)) {
      if (first < 0 || first >= length || last < first || last > length) abort();
    }
    if (ranges.size() >= before) abort();
  }
  return 0;
}
