// The script-document entry point in an object of its own: the network
// library's tests define their own and then never link this one.
#include "docscript/lkint.h"

void lk_PostScriptSource(ViewContext* context, void* buffer, int32_t length, const char* contentType, bool isUnicode,
                         const char* origin) {
  lk::PostScriptSource(context, buffer, length, contentType, isUnicode, origin);
}
