// Layout's reflection request in an object of its own: layout's tests
// define a double of it and then never link this one.
#include "docscript/lkint.h"

void lk_ReflectObject(ViewContext* context, void* object, const PARSE_Tag* tag, int32_t layerId, int32_t index,
                      int32_t kind) {
  lk::PostReflectObject(context, object, tag, layerId, index, kind);
}
