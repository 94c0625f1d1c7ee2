// Interim window query of layout: the real one measures the window in the
// fixed font. Until then the width is not known (-1: callers keep their
// default).
#include "layout/layout.h"

int32_t LO_WindowWidthInChars(ViewContext*) { return -1; }
