// Interim parts of document scripting that later work replaces:
// - script objects of positioned blocks' layers: the layer objects will
//   make them; until then their reflect call answers null.
// All weak, so that the real definitions replace them.
#include "docscript/lkint.h"
#include "layout/loscript.h"

#define WEAK __attribute__((weak))

WEAK void* lk_ReflectLayer(ViewContext*, void*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
