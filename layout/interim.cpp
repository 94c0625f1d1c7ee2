// Interim window and frame queries of layout: the real ones measure the
// window in the fixed font and look the frame up in its parent's frame set.
// Until then the width is not known (-1: callers keep their default) and
// every frame counts as still listed.
#include "layout/layout.h"

__attribute__((weak)) int32_t LO_WindowWidthInChars(ViewContext*) { return -1; }
__attribute__((weak)) bool LO_FrameStillListed(ViewContext*, ViewContext*) { return true; }
