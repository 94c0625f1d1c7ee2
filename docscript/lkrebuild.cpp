// A window's document laid out again for a resize keeps its script objects:
// the decoder's reflection table holds every element, link and layer object
// under its key, a rebuilt element takes the object its key had, and the
// records of the old layout's objects move over to the new document id.
#include <cstdint>
#include <cstdlib>

#include "docscript/lkelement.h"
#include "docscript/lkint.h"
#include "docscript/lklayout.h"
#include "layout/loscriptlayer.h"
#include "runtime/rthash.h"
#include "runtime/viewcontext.h"

using namespace lk;

namespace {

RtHashNumber KeyHash(const void* key) { return RtHashNumber(reinterpret_cast<uintptr_t>(key)); }

const void* KeyOf(uint32_t key) { return reinterpret_cast<const void*>(uintptr_t{key}); }

int Unpin(RtHashEntry* he, int, void* arg) {
  js_UnpinRoot(static_cast<ScriptContext*>(arg), &he->value);
  return RT_HASH_NEXT;
}

}  // namespace

uint32_t lk_ReflectionKey(uint32_t kind, int32_t layerId, int32_t index) {
  return kind | ((uint32_t(layerId) << 14) & 0x0FFFC000u) | (uint32_t(index) & 0x3FFFu);
}

RtHashTable* lk_ReflectionTable(LkDecoder* decoder) {
  if (!decoder) return nullptr;
  if (!decoder->reflection)
    decoder->reflection = PR_HashTableCreate(20, KeyHash, PR_SameKey, PR_SameKey, nullptr, nullptr);
  return decoder->reflection;
}

void lk_EnterReflected(LkDecoder* decoder, uint32_t key, ScriptObject* object) {
  RtHashTable* table = object && decoder && decoder->cx ? lk_ReflectionTable(decoder) : nullptr;
  if (!table) return;
  RtHashNumber hash = KeyHash(KeyOf(key));
  RtHashEntry** hep = PR_HashTableProbe(table, hash, KeyOf(key));
  // A key taken keeps its object: one of two elements whose places share
  // their 14 key bits survives a rebuild, the other starts afresh then.
  if (*hep) return;
  if (RtHashEntry* he = PR_HashTableAddAt(table, hep, hash, KeyOf(key), object)) js_PinRoot(decoder->cx, &he->value);
}

void lk_ForgetReflected(LkDecoder* decoder, uint32_t key) {
  RtHashTable* table = decoder ? decoder->reflection : nullptr;
  if (!table) return;
  RtHashEntry** hep = PR_HashTableProbe(table, KeyHash(KeyOf(key)), KeyOf(key));
  if (RtHashEntry* he = *hep) {
    js_UnpinRoot(decoder->cx, &he->value);
    PR_HashTableRemoveAt(table, hep, he);
  }
}

bool lk_Rebuilding(ViewContext* context) {
  return context && lk_Layout().pageIsRebuild(lk_Layout().pageStateOfContext(context));
}

ScriptObject* lk_RebuiltObject(LkDecoder* decoder, ViewContext* context, uint32_t kind, int32_t layerId,
                               int32_t index) {
  if (!decoder || !decoder->reflection || !lk_Rebuilding(context)) return nullptr;
  auto* o =
      static_cast<ScriptObject*>(PR_HashTableFind(decoder->reflection, KeyOf(lk_ReflectionKey(kind, layerId, index))));
  void* data = o ? js_PrivateOf(decoder->cx, o) : nullptr;
  if (!data) return nullptr;
  // Keys keep 14 bits of the index and of the layer: an object of another
  // element under the same key is not this one's.
  if (kind == LK_KEY_LINK) {
    auto* u = static_cast<LkUrlData*>(data);
    return u->layerId == layerId && u->linkIndex == index ? o : nullptr;
  }
  auto* e = static_cast<LkElement*>(data);
  switch (kind) {
    case LK_KEY_LAYER: return e->kind == LK_KIND_LAYER && e->layerId == index ? o : nullptr;
    case LK_KEY_FORM: return e->kind == LK_KIND_FORM && e->layerId == layerId && e->formId == index ? o : nullptr;
    case LK_KEY_IMAGE: return e->kind == LK_KIND_IMAGE && e->layerId == layerId && e->index == index ? o : nullptr;
    case LK_KEY_ANCHOR: return e->kind == LK_KIND_ANCHOR && e->layerId == layerId && e->index == index ? o : nullptr;
    default: return nullptr;
  }
}

void lk_FreeReflectionTable(LkDecoder* decoder) {
  if (!decoder || !decoder->reflection) return;
  RtHashTable* table = decoder->reflection;
  decoder->reflection = nullptr;
  if (decoder->cx) PR_HashTableWalk(table, Unpin, decoder->cx);
  PR_HashTableFree(table);
}

void lk_AdoptRebuiltDocument(LkDecoder* decoder, int32_t documentId) {
  if (!decoder || documentId <= 0) return;
  // The window reset forgets the elements of every other document; link
  // records of earlier documents stay listed and keep their ids.
  const int32_t old = decoder->currentDocumentId;
  for (LkElement* e = decoder->elements; e; e = e->next) e->documentId = documentId;
  for (LkUrlData* u = decoder->links; u; u = u->nextLink)
    if (u->documentId == old) u->documentId = documentId;
  decoder->currentDocumentId = documentId;
}

// ---- Layer attributes for a rebuilt block ------------------------------------------------

namespace {

struct AttributesRecord {
  LkPostHead head;
  int32_t layerId;
  LO_LayerAttributes* attributes;
  intptr_t (*function)(void* argument, void* attributes);
  void* argument;
};

// The answer goes to the browser thread once, whether the record ran or
// was dropped (then without the record: the window may be gone). When it
// ran, the script thread waits for the block to take the changes: the
// window's resize handler, next in its queue, reads them.
void Answer(AttributesRecord* r, bool ran) {
  if (!r->function) return;
  auto function = r->function;
  r->function = nullptr;
  void* attributes = ran ? r->attributes : nullptr;
  if (OnBrowserThread() || !BrowserThread()) function(r->argument, attributes);
  else if (ran) lk_CallOnBrowserThread2(function, r->argument, attributes);
  else lk_CallOnBrowserThreadAsync2(r->argument, attributes, function);
}

void* RunAttributes(RtEvent* e) {
  auto* r = reinterpret_cast<AttributesRecord*>(e);
  if (LkDecoder* d = DecoderOfCurrentDocument(&r->head)) {
    lk_LayerRestoreAttributes(r->head.context, r->layerId, r->attributes);
    PutDecoder(d);
  }
  Answer(r, true);
  return nullptr;
}

void FreeAttributes(RtEvent* e) {
  auto* r = reinterpret_cast<AttributesRecord*>(e);
  Answer(r, false);
  free(r);
}

}  // namespace

void lk_PostLayerAttributes(ViewContext* context, int32_t layerId, LO_LayerAttributes* attributes,
                            intptr_t (*function)(void* argument, void* attributes), void* argument) {
  auto* r = NewPost<AttributesRecord>();
  if (!r) {
    if (function) function(argument, attributes);
    return;
  }
  r->layerId = layerId;
  r->attributes = attributes;
  r->function = function;
  r->argument = argument;
  Post(&r->head, context, RunAttributes, FreeAttributes, Route::Full);
}
