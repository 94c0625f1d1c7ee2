// The header-word decoder and encoder on outside text, for several display
// charsets; the first byte picks the charset and the flags.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "charset/csmail.h"
#include "charset/csmbtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int charsets[] = {0, 2, 261, 260, 290, 1292, 264, 39, 263, 547};
  const int cs = charsets[data[0] % 10];
  const bool flag = data[0] & 0x80;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::free(I18N_DecodeHeaderText(text.c_str(), cs, flag));
  std::free(I18N_EncodeHeaderWordsAt(text.c_str(), cs ? cs : 2, flag, (data[0] & 0x40) ? 130 : 72));
  std::free(I18N_DecodedFoldedCopy(cs, text.c_str()));
  return 0;
}
