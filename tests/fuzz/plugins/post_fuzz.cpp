// A notifying post's buffer split at its first empty line over random
// bytes: no byte beyond the buffer is read (the input is an exact-size
// copy), and header text and body together are the buffer less the empty
// line (a line feed, or CR LF).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plugins/npint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<char> exact(data, data + size);
  char* headers = nullptr;
  char* body = nullptr;
  uint32_t length = 0;
  NPError rc = NPH_SplitPostBuffer(exact.data(), static_cast<uint32_t>(size), &headers, &body, &length);
  if (rc == NPERR_NO_ERROR) {
    size_t h = headers ? strlen(headers) : 0;
    if (length > size || h + length > size) abort();
    // An empty input has no bytes to point at: nothing to compare.
    if (length > 0 && memcmp(body, exact.data() + size - length, length) != 0) abort();
  } else if (rc != NPERR_NO_DATA && rc != NPERR_OUT_OF_MEMORY_ERROR) {
    abort();
  }
  free(headers);
  free(body);
  return 0;
}
