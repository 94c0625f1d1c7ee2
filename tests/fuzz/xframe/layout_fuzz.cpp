// An outline list's saved column layout, as the preference file holds it:
// taken only when it names each column once, with widths in bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "xframe/outline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  const char* names[] = {"flippy", "name", "date", "size"};
  int order[4], widths[4];
  if (!fe_OutlineParseLayout(text.c_str(), names, 4, order, widths)) return 0;
  int seen = 0;
  for (int i = 0; i < 4; ++i) {
    if (order[i] < 0 || order[i] >= 4 || (seen & (1 << order[i])) || widths[i] < 10 || widths[i] > 10000) abort();
    seen |= 1 << order[i];
  }
  return 0;
}
