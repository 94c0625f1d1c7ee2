// The element dispatch of the scripting tests: the handler a test gives
// runs for every dispatched element event (after the layout lock is
// released). Tests of the real dispatch leave this object out.
#include "tests/support/script_doubles.h"

#include "docscript/lklayout.h"

int lk_DispatchElementEvent(LkDecoder* decoder, lk_Event* event) {
  lk_Layout().releaseLayoutLock();
  return scripttest::elementHandler ? scripttest::elementHandler(decoder, event) : LK_DISPATCH_NONE;
}
