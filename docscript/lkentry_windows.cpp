// The script thread and a window's going away, in an object of their own:
// the frames' tests define both and then never link these.
#include "docscript/lkint.h"

RtThread* lk_ScriptThread() { return lk::ScriptThread(); }
void lk_PostDestroyWindowObject(ViewContext* context, LkDoneFunction function, void* argument) {
  lk::PostDestroyWindowObject(context, function, argument);
}
