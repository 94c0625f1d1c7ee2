// Style levels of the page's style stack: whether style sheets apply, the
// level pushed for each tag and the undo actions its pop carries out, style
// lengths in pixels, and the properties tags read from the top level.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "docscript/stystack.h"
#include "layout/lointernal.h"
#include "prefs/prefapi.h"

namespace {

int gStylesAllowed = -1;  // -1 not read yet; main thread only

int StylePrefChanged(const char*, void*) {
  bool v = true;
  gStylesAllowed = PREF_ReadBool("browser.enable_style_sheets", &v) == 0 ? v : 1;
  return 0;
}

}  // namespace

bool LO_StylesAllowed(ViewContext* context) {
  if (!context || (context->feData && context->feData->destroying)) return false;
  if (gStylesAllowed < 0) {
    StylePrefChanged(nullptr, nullptr);
    PREF_WatchBranch("browser.enable_style_sheets", StylePrefChanged, nullptr);
  }
  return gStylesAllowed != 0;
}

STY_Level* LO_TopStyleLevel(LO_DocState* state) {
  if (!state || !state->page || !state->page->styleStack) return nullptr;
  return state->page->styleStack->LevelAtDepth(0);
}

char* LO_TopStyleText(LO_DocState* state, const char* name) {
  STY_Level* level = LO_TopStyleLevel(state);
  return level ? level->GetText(name) : nullptr;
}

char* LO_UnwrapStyleURL(char* text) {
  if (!text || strncasecmp(text, "url(", 4) != 0) return text;
  size_t n = strlen(text + 4);
  memmove(text, text + 4, n + 1);
  if (n && text[n - 1] == ')') text[n - 1] = 0;
  return text;
}
