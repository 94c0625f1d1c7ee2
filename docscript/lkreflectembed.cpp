// The script objects of embeds. Script thread, with "layout-lock" held.
#include "docscript/lkint.h"
#include "layout/layout.h"

// An embed's object is its plug-in instance's Java peer; no plug-in host
// gives instances peers, so embeds have none.
void* lk_ReflectEmbed(ViewContext*, LO_Item*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
