// What document scripts read and write of a document: its five colours and
// its laid-out size. Script thread, under the layout lock.
#include <cstring>

#include "layout/lointernal.h"
#include "layout/lolayers.h"

namespace {

// Scripts number the colours background first; the document state keeps
// the text colour first.
int StateIndex(int kind) {
  static const int kIndex[5] = {LO_COLOR_BG, LO_COLOR_TEXT, LO_COLOR_LINK, LO_COLOR_VISITED, LO_COLOR_ACTIVE};
  return kind >= 0 && kind <= 4 ? kIndex[kind] : -1;
}

}  // namespace

bool LO_GetDocumentColor(ViewContext* context, int kind, uint8_t rgb[3]) {
  LO_DocState* state = context ? LO_MainDocState(context) : nullptr;
  int index = StateIndex(kind);
  if (!state || index < 0) return false;
  memcpy(rgb, state->colors[index], 3);
  return true;
}

void LO_SetDocumentColor(ViewContext* context, int kind, const uint8_t* rgb) {
  LO_DocState* state = context ? LO_MainDocState(context) : nullptr;
  int index = StateIndex(kind);
  if (!state || index < 0) return;
  uint8_t c[3];
  memcpy(c, rgb ? rgb : LO_GlobalDefaults().colors[kind], 3);
  switch (index) {
    case LO_COLOR_BG:
      memcpy(state->colors[index], c, 3);
      state->page->backdropSet = 1;
      if (state->page->bodyLayer) LO_SetBlockBgColor(state->page->bodyLayer, c);
      else if (context->ops && context->ops->setBackgroundColor)
        context->ops->setBackgroundColor(context, c[0], c[1], c[2]);
      break;
    case LO_COLOR_TEXT: LO_ApplyTextColor(context, state, c); break;
    default: memcpy(state->colors[index], c, 3); break;  // links laid out keep theirs
  }
}

int32_t LO_DocumentWidth(LO_PageState* state) { return state ? state->docWidth : -1; }
int32_t LO_DocumentHeight(LO_PageState* state) { return state ? state->docHeight : -1; }
