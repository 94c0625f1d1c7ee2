// Document scripting's entry points installed into the network library's
// table, for tests that run script addresses and script sources through
// the real scripting library.
#include "docscript/lkscript.h"
#include "runtime/frontend/feservice.h"

static const FE_AtStart kScriptNetSlots FE_EARLY(lk_InstallNetScriptOps);
