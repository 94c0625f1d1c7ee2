// Base64 text, decoded whole and through the streaming decoder fed in pieces
// the input chooses: both must agree, and neither may read past the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "security/token/secb64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const unsigned step = data[0] % 7 + 1;  // piece length for the stream
  std::vector<char> text(data + 1, data + size);
  text.push_back('\0');
  uint32_t wholeLen = 0;
  uint8_t* whole = SB64_Decode(text.data(), &wholeLen);

  SB64Decoder* cx = SB64_DecoderNew();
  if (!cx) {
    free(whole);
    return 0;
  }
  SB64_DecoderBegin(cx);
  const uint32_t n = uint32_t(strlen(text.data()));
  std::vector<uint8_t> out(n + 8);
  uint32_t used = 0;
  bool ok = true;
  for (uint32_t at = 0; ok && at < n; at += step) {
    uint32_t len = 0;
    uint32_t take = n - at < step ? n - at : step;
    ok = SB64_DecoderUpdate(cx, out.data() + used, &len, uint32_t(out.size()) - used, text.data() + at, take) == 0;
    used += len;
  }
  uint32_t last = 0;
  if (ok) ok = SB64_DecoderFinish(cx, out.data() + used, &last, uint32_t(out.size()) - used) == 0;
  used += last;
  SB64_DecoderFree(cx);
  // The whole decoder may refuse what the stream takes (line breaks, text
  // after padding), but what both accept must be the same bytes.
  if (whole && ok && (wholeLen != used || memcmp(whole, out.data(), used) != 0)) abort();
  free(whole);
  return 0;
}
