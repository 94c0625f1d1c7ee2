// Layout's functions installed into document scripting's table, for test
// binaries that link layout: early, so that a binary's own doubles win.
#include "layout/loscript.h"
#include "runtime/frontend/feservice.h"

static const FE_AtStart kScriptLayoutOps FE_EARLY(LO_InstallScriptLayoutOps);
