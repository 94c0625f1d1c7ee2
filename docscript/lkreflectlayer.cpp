// The reflection entry point of a positioned block, in a file of its own:
// tests of layout replace it by a recorder.
#include "docscript/lkelement.h"
#include "docscript/lkint.h"

void* lk_ReflectLayer(ViewContext* context, void*, const PARSE_Tag* tag, int32_t parentId, int32_t layerId) {
  return lk_MakeLayerObject(context, tag, parentId, layerId);
}
