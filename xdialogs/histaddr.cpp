// The address of a context's current history entry: what script dialogs
// are titled with. A file of its own so that tests may give their own.
#include "history/ghist.h"
#include "runtime/viewcontext.h"
#include "xdialogs/xdcalls.h"

const char* fe_HistoryCurrentAddress(ViewContext* context) {
  HistoryEntry* entry = context ? SHL_CurrentEntry(&context->history) : nullptr;
  return entry ? SHL_EntryAddress(entry) : nullptr;
}
