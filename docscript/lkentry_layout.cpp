// Entry points layout's tests define all together (script versions and
// sources, the try-lock): in an object of their own, so a test binary with
// those doubles never links these.
#include "docscript/lkint.h"

void lk_SetScriptVersion(ViewContext* context, int32_t version) { lk::SetScriptVersion(context, version); }
void lk_SetSourceURL(ViewContext* context, const char* address) { lk::SetSourceURL(context, address); }
bool lk_TryLockScripting(LkLockCallback callback, void* closure) { return lk::TryLockScripting(callback, closure); }
void lk_UnlockScripting() { lk::UnlockScripting(); }
