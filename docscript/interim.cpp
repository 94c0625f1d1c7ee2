// Interim parts of document scripting that later work replaces:
// - script reads of a document's source (no stream to give);
// - script objects of layout's objects: the element arrays, forms and form
//   elements, and positioned blocks' layer objects will make them on the
//   script thread; until then every reflect call answers null (scripts see
//   no forms, images, links, anchors, applets, embeds or layers), and an
//   image's events have no image object to go to;
// - element dispatch and event objects: an element event completes as "no
//   handler ran.
// All weak, so that the real definitions replace them.
#include "docscript/lkint.h"
#include "layout/loscript.h"

#define WEAK __attribute__((weak))

WEAK NetStream* lk_NewSourceStream(ViewContext*, URLRecord*, const char*, const char*) { return nullptr; }

WEAK void* lk_ReflectForm(ViewContext*, LO_FormRecord*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectFormElement(ViewContext*, LO_FormRecord*, LO_Item*, int32_t) { return nullptr; }
WEAK void* lk_ReflectImage(ViewContext*, LO_Item*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectLink(ViewContext*, LO_LinkRecord*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectNamedAnchor(ViewContext*, void*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectApplet(ViewContext*, LO_Item*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectEmbed(ViewContext*, LO_Item*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void* lk_ReflectLayer(ViewContext*, void*, const PARSE_Tag*, int32_t, int32_t) { return nullptr; }
WEAK void lk_ImageEventReady(ViewContext*, ScriptObject*, int32_t) {}

WEAK int lk_DispatchElementEvent(LkDecoder*, lk_Event*) {
  LO_ReleaseLayoutLock();
  return LK_DISPATCH_NONE;
}
