// The xview library's front-end table slots that test binaries linking it
// reach only through a table (nothing else pulls their objects in):
// installed early, so that the binary's own doubles still win.
#include "runtime/frontend/feservice.h"
#include "xview/xvslots.h"

static const FE_AtStart kSlots FE_EARLY([] { fe_InstallRegionSlots(); });
