// Date.parse's text: any UCS-2 units parse to a time or fail, reading only
// the units given.
#include <cstdint>
#include <vector>

#include "script/jsdate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<ScriptChar> units;
  for (size_t i = 0; i + 1 < size; i += 2) units.push_back(ScriptChar(data[i] | (data[i + 1] << 8)));
  // Also the bytes as Latin-1, the form most page scripts pass.
  std::vector<ScriptChar> narrow(data, data + size);
  double t;
  js_ParseDateText(units.data(), units.size(), &t);
  js_ParseDateText(narrow.data(), narrow.size(), &t);
  return 0;
}
