// Interim parts of document scripting that later work replaces:
// - script objects of applets, embeds and positioned blocks' layers: the
//   Java bridge, the plug-in host and the layer objects will make them;
//   until then their reflect calls answer null.
// All weak, so that the real definitions replace them.
#include "docscript/lkint.h"
#include "layout/loscript.h"

#define WEAK __attribute__((weak))

WEAK void* lk_ReflectApplet(ViewContext*, LO_Item*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectEmbed(ViewContext*, LO_Item*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectLayer(ViewContext*, void*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
