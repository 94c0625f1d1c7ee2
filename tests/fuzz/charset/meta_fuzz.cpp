// The META sniffer and the Japanese and Korean detectors on outside bytes:
// answers stay among the known identifiers and no byte past the buffer is
// read (the copy has no terminator).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "charset/cscjk.h"
#include "charset/csdoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto* copy = static_cast<unsigned char*>(std::malloc(size ? size : 1));
  if (!copy) return 0;
  std::memcpy(copy, data, size);
  const int32_t n = static_cast<int32_t>(size);
  const int id = I18N_SniffMetaCharset(copy, n);
  if (id == 255 || id < 0) std::abort();
  const int jp = I18N_DetectJapaneseCharset(2, copy, n);
  if (jp != 0 && jp != 1 && jp != 260 && jp != 261 && jp != 515) std::abort();
  const int kr = I18N_DetectKoreanCharset(2, copy, n);
  if (kr != 1 && kr != 525 && kr != 1292) std::abort();
  std::free(copy);
  return 0;
}
