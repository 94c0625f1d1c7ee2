// The document view's front-end table slots, for its own tests: the tables
// replace the link-time calls, so they are installed as the program's
// start-up does (early, so that a test's own doubles still win).
#include "runtime/frontend/feservice.h"
#include "xview/xvslots.h"

static const FE_AtStart kXviewSlots FE_EARLY([] {
  fe_InstallFormSlots();
  fe_InstallFontSlots();
  fe_InstallLayerEventSlots();
  fe_InstallGridViewSlots();
  fe_InstallScrollSlots();
  fe_InstallRegionSlots();
});
