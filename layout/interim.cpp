// Interim window and frame queries of layout: the real ones measure the
// window in the fixed font, give the laid-out document's height and look the
// frame up in its parent's frame set. Until then neither measure is known
// (-1: callers keep their defaults) and every frame counts as still listed.
#include "layout/layout.h"

__attribute__((weak)) int32_t LO_WindowWidthInChars(ViewContext*) { return -1; }
__attribute__((weak)) int32_t LO_DocumentHeight(LO_PageState*) { return -1; }
__attribute__((weak)) bool LO_FrameStillListed(ViewContext*, ViewContext*) { return true; }
