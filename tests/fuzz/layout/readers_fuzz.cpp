// The attribute readers of maps, frames and positioned blocks over outside
// text: COORDS, ROWS/COLS (with the sizes normalised over a few totals) and
// CLIP. The first byte picks the reader; no crash, no leak, and the results
// keep their invariants.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "layout/layout.h"
#include "layout/loblock.h"
#include "layout/lomap.h"
#include "runtime/viewcontext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      int32_t count = -1;
      int32_t* coords = LO_ParseCoords(text.c_str(), &count);
      if (count < 0 || (count > 0) != (coords != nullptr)) abort();
      LO_ImageMapArea area{};
      area.coords = coords;
      area.coordCount = count;
      for (int16_t shape = LO_AREA_UNKNOWN; shape <= LO_AREA_POLY; ++shape) {
        area.shape = shape;
        for (int32_t p = -2; p < 40; p += 7) LO_AreaContains(&area, p, 40 - p);
      }
      free(coords);
      break;
    }
    case 1: {
      ViewContext context{};
      context.convertPixX = context.convertPixY = 1 + data[0] % 4;
      int32_t count = -1;
      LO_SizeEntry* entries = LO_ParseSizeList(&context, text.c_str(), &count);
      if (count < 0) abort();
      for (int32_t total : {0, 1, 300, 1 << 20}) {
        if (!entries || count == 0) break;
        LO_NormalizeSizes(count, entries, total);
      }
      free(entries);
      break;
    }
    default: {
      LYR_Rect clip{};
      int32_t mask = -1;
      bool ok = LO_ParseBlockClip(text.c_str(), 1 + data[0] % 3, 1 + data[0] % 5, 600, 400, &clip, &mask);
      if (mask < 0 || mask > 15 || (!ok && mask != 15)) abort();
      break;
    }
  }
  return 0;
}
