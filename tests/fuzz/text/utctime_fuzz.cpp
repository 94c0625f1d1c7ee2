// UTCTime contents as a certificate brings them: any bytes decode to a time
// or fail, and a decoded time encodes and decodes to itself.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "security/token/secitem.h"
#include "security/token/secoid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);  // exactly size bytes: no terminator to lean on
  SecDatum item{0, bytes.data(), uint32_t(size)};
  int64_t t = 0;
  if (SDER_DecodeUTCTime(&t, &item) != 0) return 0;
  SecDatum again{0, nullptr, 0};
  if (SDER_EncodeUTCTime(&again, t) != 0) return 0;  // outside 1950-2049
  int64_t back = 0;
  if (SDER_DecodeUTCTime(&back, &again) != 0 || back != t) abort();
  SDATUM_Release(&again, 0);
  return 0;
}
