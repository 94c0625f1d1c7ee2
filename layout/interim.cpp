// Interim window query of layout: the real one measures the window in the
// fixed font. Until then the width is not known (-1: callers keep their
// default).
#include "layout/layout.h"

__attribute__((weak)) int32_t LO_WindowWidthInChars(ViewContext*) { return -1; }

// Editor relayout: the real one lays the document out again from a line
// with the editor's relayout tag stream (which layout may not call up to
// yet). Until then nothing is laid out again: the editor is told so.
__attribute__((weak)) int LO_RelayoutFromSource(ViewContext*, EditRelayoutSource*, int32_t, int32_t, bool) {
  return -1;
}
