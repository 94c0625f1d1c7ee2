// The reflection entry point of a link, in a file of its own: tests of layout
// replace it by a recorder.
#include <cstdlib>
#include <cstring>

#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "layout/layout.h"
#include "layout/loform.h"
#include "layout/loscript.h"
#include "runtime/viewcontext.h"

using namespace lk;

void* lk_ReflectLink(ViewContext* context, LO_LinkRecord* link, const PARSE_Tag* tag, int32_t layerId, int32_t index) {
  if (!link || index < 0) return nullptr;
  auto* existing = static_cast<ScriptObject*>(link->scriptObject);
  if (existing && !tag) return existing;
  LkDecoder* d = GetDecoder(context);
  if (!d) return existing;
  ScriptObject* o = existing;
  const uint32_t key = lk_ReflectionKey(LK_KEY_LINK, layerId, index);
  if (!o && (o = lk_RebuiltObject(d, context, LK_KEY_LINK, layerId, index))) {
    link->scriptObject = o;
    // Handlers a script gave the link still want its pointer events.
    static const char* const kPointer[] = {"onclick", "onmousedown", "onmouseover", "onmouseout", "onmouseup"};
    for (const char* name : kPointer) {
      unsigned attrs = 0;
      bool own = false;
      if (js_NamedAttributes(d->cx, o, name, &attrs, &own) && own) link->scriptHandlers = 1;
    }
    PutDecoder(d);
    return o;
  }
  if (!o) {
    ScriptObject* array = lk_DocumentArray(d, layerId, LK_ARRAY_LINKS);
    LkUrlData* u = array ? lk_NewLinkObject(d->cx, d, link) : nullptr;
    if (!u || !lk_DefineArrayElement(d->cx, array, nullptr, index, u->object)) {
      PutDecoder(d);
      return nullptr;
    }
    u->layerId = layerId;
    u->linkIndex = index;
    o = u->object;
    link->scriptObject = o;
    lk_EnterReflected(d, key, o);
  }
  static const char* const kHandlers[] = {"onclick",   "onmouseover", "onmouseout", "onmousedown",
                                          "onmouseup", "ondblclick",  nullptr};
  uint8_t flags[2] = {};
  lk_CompileTagHandlers(d, o, tag, kHandlers, flags);
  // The front end reports pointer events for a link with handlers.
  if (flags[0]) link->scriptHandlers = 1;
  PutDecoder(d);
  return o;
}
