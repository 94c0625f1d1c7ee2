// The document-event entry point in an object of its own: layout's tests
// define their own and then never link this one.
#include "docscript/lkint.h"

void lk_PostDocumentEvent(ViewContext* context, uint32_t type, void (*completion)(void*), void* closure,
                          int32_t layerId, int flag) {
  lk::PostDocumentEvent(context, type, completion, closure, layerId, flag);
}
