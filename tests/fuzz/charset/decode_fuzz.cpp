// Every routine of the conversion table on outside bytes in random splits:
// the first byte picks the row, the next few the block sizes. Each block's
// output must be NUL-terminated at its length and the held-back bytes must
// fit the pending buffer. Then the text and UTF-8 readers on the same bytes.
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "charset/csconv.h"
#include "charset/csunicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int rows = 0;
  while (I18N_ConversionTable[rows].from) ++rows;
  const ConversionRow& row = I18N_ConversionTable[data[0] % rows];
  const uint8_t splits[3] = {data[1], data[2], data[3]};
  data += 4;
  size -= 4;
  CharsetConverter* c = I18N_MakeConverter();
  if (!c) return 0;
  I18N_SetupConverter(row.from, row.to, c);
  size_t at = 0;
  for (int k = 0; at < size; ++k) {
    size_t n = 1 + splits[k % 3] % 64;
    if (n > size - at) n = size - at;
    std::vector<unsigned char> block(data + at, data + at + n);
    block.push_back(0);
    unsigned char* out = c->routine ? I18N_RunConverter(c, block.data(), static_cast<int32_t>(n)) : nullptr;
    if (out) {
      if (c->outputLength < 0 || out[c->outputLength] != 0) std::abort();
      if (out != block.data()) {
        // An overrun past the routine's own buffer shows here even unsanitized.
        if (malloc_usable_size(out) < static_cast<size_t>(c->outputLength) + 1) std::abort();
        std::free(out);
      }
    }
    if (std::strlen(reinterpret_cast<char*>(c->pending)) > static_cast<size_t>(I18N_MAX_PENDING)) std::abort();
    at += n;
  }
  I18N_DisposeConverter(c);

  std::vector<uint16_t> units(size + 1);
  const int charsets[] = {2, 18, 260, 261, 263, 264, 265, 290, 309, 1292, 27, 21};
  for (int cs : charsets) {
    const int32_t n =
        I18N_TextToUnicodeN(cs, data, static_cast<int32_t>(size), units.data(), static_cast<int32_t>(units.size()));
    std::vector<unsigned char> text(I18N_TextLenForUnicode(cs, units.data(), n));
    const int32_t w = I18N_UnicodeToText(cs, units.data(), n, text.data(), static_cast<int32_t>(text.size()));
    if (w >= static_cast<int32_t>(text.size())) std::abort();
  }
  int32_t consumed, invalid;
  I18N_Utf8ToUcs2N(data, static_cast<int32_t>(size), &consumed, &invalid, units.data(), static_cast<int32_t>(size));
  return 0;
}
