// Colour and charset names as pages and mail headers bring them.
#include <cstdint>
#include <string>

#include "charset/csid.h"
#include "runtime/xp_str.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  uint8_t r, g, b;
  XP_ColorNameToRGB(name.c_str(), &r, &g, &b);
  int id = I18N_CharsetIDFromName(name.c_str());
  I18N_CharsetEntryForID(id);
  return 0;
}
