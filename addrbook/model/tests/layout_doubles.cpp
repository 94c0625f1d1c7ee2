// Document scripting comes whole into these programs (the preferences call
// up into it), and its find-in-page request reaches layout, which they do
// not link: a page without text, where nothing is selected or found.
#include "layout/loscript.h"

void LO_QuerySelectionEnds(ViewContext*, LO_Item** start, LO_Item** end, int32_t* startOffset, int32_t* endOffset,
                           void** layer) {
  *start = *end = nullptr;
  *startOffset = *endOffset = 0;
  if (layer) *layer = nullptr;
}
bool LO_FindText(ViewContext*, const char*, LO_Item**, int32_t*, LO_Item**, int32_t*, bool, bool) { return false; }
void LO_SelectText(ViewContext*, LO_Item*, int32_t, LO_Item*, int32_t, int32_t*, int32_t*) {}
