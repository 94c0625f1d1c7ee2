// Interim window query of layout: the real one measures the window in the
// fixed font. Until then the width is not known (-1: callers keep their
// default).
#include "layout/layout.h"

__attribute__((weak)) int32_t LO_WindowWidthInChars(ViewContext*) { return -1; }

// Editor documents: the real layout keeps editor lines, relays out from a
// line with the editor's tag source and steps positions in layout order.
// Until then nothing is laid out again and no layout position is known, so
// the editor falls back to its element-level steps.
__attribute__((weak)) LO_Item* LO_EditElementOfLineAt(ViewContext*, int32_t, int32_t, int32_t* lineIndex) {
  if (lineIndex) *lineIndex = 0;
  return nullptr;
}
__attribute__((weak)) int LO_RelayoutFromSource(ViewContext*, EditRelayoutSource*, int32_t, int32_t, bool) {
  return -1;
}
__attribute__((weak)) bool LO_NextEditPosition(ViewContext*, LO_Item*, int32_t, void**, int32_t*) { return false; }
__attribute__((weak)) bool LO_PreviousEditPosition(ViewContext*, LO_Item*, int32_t, void**, int32_t*) { return false; }
