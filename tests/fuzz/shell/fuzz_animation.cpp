// Custom logo animation files are whatever an administrator installed:
// reading one must never read past its bytes, never let a pixel name a
// colour outside the file's own, and never grow the colour table past 256.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "runtime/frontend/fealerts.h"
#include "shell/shellint.h"
#include "xview/xvicon.h"

namespace {
void Quiet(ViewContext*, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = false;
  if (!installed) {
    FE_AlertOps ops = {};
    ops.showAlert = Quiet;
    FE_InstallAlertOps(ops);
    installed = true;
  }
  fe_ResetCustomAnimation();
  // Twice, as start-up reads it: the second run appends behind the first.
  for (int run = 0; run < 2; ++run) {
    int before = fe_logoColorCount;
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!file) return 0;
    bool ok = fe_ReadAnimation(file);
    fclose(file);
    if (fe_logoColorCount > 256 || fe_logoColorCount < before) abort();
    if (!ok) {
      if (fe_logoColorCount != before || fe_animationError == 0) abort();
      continue;
    }
    const fe_LogoImages* images = fe_CustomLogoAnimation();
    if (!images || images->count <= 0) abort();
    for (int f = 0; f < images->count; ++f)
      for (const fe_IconBits* bits : {images->large[f], images->small[f]})
        for (size_t i = 0; i < size_t(bits->width) * bits->height; ++i)
          if (bits->indices[i] < before || bits->indices[i] >= fe_logoColorCount) abort();
  }
  return 0;
}
