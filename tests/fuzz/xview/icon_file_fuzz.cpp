// Fuzz target for the icon file reader: installed icon files replace the
// built-in pictures. Checks that a file the reader takes has sane sizes,
// that every palette index is a palette entry and that reading the same
// bytes twice gives the same picture.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "xview/xvicon.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "icon file fuzz: %s\n", what);
  std::abort();
}

// A small palette of the test's own: the reader maps to whatever it is given.
const uint16_t kPalette[4][3] = {{0, 0, 0}, {65535, 0, 0}, {0, 0, 65535}, {65535, 65535, 65535}};

void Free(fe_IconFile& f) {
  delete[] f.mono;
  delete[] f.mask;
  delete[] f.indices;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  fe_IconFile a, b;
  bool ok = fe_ReadIconFile(text, size, kPalette, 4, &a);
  Check(ok == fe_ReadIconFile(text, size, kPalette, 4, &b), "the same bytes read differently");
  if (ok) {
    Check(a.width >= 0 && a.height >= 0 && a.width <= 1024 && a.height <= 1024, "size out of range");
    size_t pixels = size_t(a.width) * a.height;
    size_t bits = size_t((a.width + 7) / 8) * a.height;
    for (size_t i = 0; i < pixels; ++i) Check(a.indices[i] < 4, "index outside the palette");
    Check(memcmp(a.indices, b.indices, pixels) == 0, "indices differ");
    Check(memcmp(a.mask, b.mask, bits) == 0 && memcmp(a.mono, b.mono, bits) == 0, "bits differ");
  } else {
    Check(!a.mono && !a.mask && !a.indices, "a refused file kept buffers");
  }
  Free(a);
  Free(b);
  return 0;
}
