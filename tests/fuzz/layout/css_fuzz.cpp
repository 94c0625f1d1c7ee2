// Outside style sheets through the translator: no crash, no hang, and any
// output is whole lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "docscript/cssxlate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* out = nullptr;
  int32_t length = 0;
  if (CSS_TranslateStyleSheet(reinterpret_cast<const char*>(data), static_cast<int32_t>(size), &out, &length) && out) {
    if (length != static_cast<int32_t>(strlen(out)) + 1 || out[length - 2] != '\n') {
      fprintf(stderr, "translation of %zu bytes is not whole lines\n", size);
      abort();
    }
  }
  free(out);
  return 0;
}
