// Layout's entry to the style-sheet translator. Alone in its file, so that
// a test linking its own translator double does not pull this one in.
#include "docscript/cssxlate.h"
#include "docscript/lkscript.h"

char* lk_TranslateStyleSheet(ViewContext*, const char* css, int32_t length) {
  char* out = nullptr;
  int32_t outLength = 0;
  if (!CSS_TranslateStyleSheet(css, length, &out, &outLength)) return nullptr;
  return out;
}
