// The screen services' table and the thin calls through it.
#include "runtime/frontend/fescreen.h"

#include "runtime/frontend/feservice.h"

namespace {

// Answers questions about a window's screen through a two-slot table, which the front end fills at
// start-up. The result says whether the numbers are known; the defaults zero the outputs and
// return false, so callers have to test the result before using a size.
bool DefaultScreenDepth(ViewContext*, int32_t* pixelDepth, int32_t* colorDepth) {
  FE_ReportMissingSlot("FE_ScreenDepth");
  *pixelDepth = *colorDepth = 0;
  return false;
}

// Writes through all four pointers without a null test, so a caller must pass every one, even for
// values it does not need.
bool DefaultScreenAvailArea(ViewContext*, int32_t* width, int32_t* height, int32_t* left, int32_t* top) {
  FE_ReportMissingSlot("FE_ScreenAvailArea");
  *width = *height = *left = *top = 0;
  return false;
}

constexpr FE_ScreenOps kDefaults = {DefaultScreenDepth, DefaultScreenAvailArea};

// In slot order.
constexpr const char* kSlotNames[] = {"FE_ScreenDepth", "FE_ScreenAvailArea"};

// Constant-initialised, so the slots are never null, even during static construction elsewhere.
constinit FE_ScreenOps g_services = kDefaults;
FE_ServiceRecord g_record("FE_ScreenOps", "runtime/frontend/fescreen.cpp", &g_services, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallScreenOps(const FE_ScreenOps& ops, const char* by) { FE_InstallSlots(g_services, ops, by); }

void FE_ResetScreenOps() { g_services = kDefaults; }

bool FE_ScreenDepth(ViewContext* context, int32_t* pixelDepth, int32_t* colorDepth) {
  return g_services.screenDepth(context, pixelDepth, colorDepth);
}

bool FE_ScreenAvailArea(ViewContext* context, int32_t* width, int32_t* height, int32_t* left, int32_t* top) {
  return g_services.screenAvailArea(context, width, height, left, top);
}
