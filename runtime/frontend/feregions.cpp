// The region table, its defaults and the thin functions callers reach it
// by.
#include "runtime/frontend/feregions.h"

#include "runtime/frontend/feservice.h"

namespace {

// Sends region operations through the table g_ops to the installed region code, with no checks on
// handles or rectangles. Until slots are installed, the defaults report the missing slot and
// behave as if there were only empty regions: the makers return a null handle, the void test says
// yes and the bounds are zero. Combining calls write into a destination region that the caller
// supplies.
LYR_Region DefaultRgnNew() {
  FE_ReportMissingSlot("FE_RgnNew");
  return 0;
}
void DefaultRgnFree(LYR_Region) { FE_ReportMissingSlot("FE_RgnFree"); }
LYR_Region DefaultRgnFromRect(const LYR_Rect*) {
  FE_ReportMissingSlot("FE_RgnFromRect");
  return 0;
}
LYR_Region DefaultRgnDup(LYR_Region, LYR_Region) {
  FE_ReportMissingSlot("FE_RgnDup");
  return 0;
}
void DefaultRgnAnd(LYR_Region, LYR_Region, LYR_Region) { FE_ReportMissingSlot("FE_RgnAnd"); }
void DefaultRgnOr(LYR_Region, LYR_Region, LYR_Region) { FE_ReportMissingSlot("FE_RgnOr"); }
void DefaultRgnMinus(LYR_Region, LYR_Region, LYR_Region) { FE_ReportMissingSlot("FE_RgnMinus"); }
// Answers 1, in keeping with the null handles the default makers return, so a caller that tests
// first finds nothing to draw.
int DefaultRgnIsVoid(LYR_Region) {
  FE_ReportMissingSlot("FE_RgnIsVoid");
  return 1;
}
// Clears the rectangle so that the caller does not read an unset one. With right and bottom
// exclusive, all zeros means width 0 - 0 = 0 and no pixels.
void DefaultRgnBounds(LYR_Region, LYR_Rect* out) {
  FE_ReportMissingSlot("FE_RgnBounds");
  if (out) *out = LYR_Rect{};
}
void DefaultRgnShift(LYR_Region, int32_t, int32_t) { FE_ReportMissingSlot("FE_RgnShift"); }
// The callback is not run, just as for an empty region.
void DefaultRgnVisitRects(LYR_Region, FE_RgnRectFn, void*) { FE_ReportMissingSlot("FE_RgnVisitRects"); }

// Positional, like the struct: And, Or and Minus have the same type, so the compiler would not
// notice if they changed places.
constexpr FE_RegionOps kDefaults = {
    DefaultRgnNew,   DefaultRgnFree,   DefaultRgnFromRect, DefaultRgnDup,   DefaultRgnAnd,        DefaultRgnOr,
    DefaultRgnMinus, DefaultRgnIsVoid, DefaultRgnBounds,   DefaultRgnShift, DefaultRgnVisitRects,
};
// In slot order.
constexpr const char* kSlotNames[] = {
    "FE_RgnNew",   "FE_RgnFree",   "FE_RgnFromRect", "FE_RgnDup",   "FE_RgnAnd",        "FE_RgnOr",
    "FE_RgnMinus", "FE_RgnIsVoid", "FE_RgnBounds",   "FE_RgnShift", "FE_RgnVisitRects",
};

constinit FE_RegionOps g_ops = kDefaults;
FE_ServiceRecord g_record("FE_RegionOps", "runtime/frontend/feregions.cpp", &g_ops, &kDefaults, kSlotNames);

}  // namespace

void FE_InstallRegionOps(const FE_RegionOps& ops, const char* by) { FE_InstallSlots(g_ops, ops, by); }
void FE_ResetRegionOps() { g_ops = kDefaults; }

LYR_Region FE_RgnNew() { return g_ops.rgnNew(); }
void FE_RgnFree(LYR_Region region) { g_ops.rgnFree(region); }
LYR_Region FE_RgnFromRect(const LYR_Rect* rect) { return g_ops.rgnFromRect(rect); }
// Use the returned handle, not destination: with a null destination the copy exists only in the
// result.
LYR_Region FE_RgnDup(LYR_Region source, LYR_Region destination) { return g_ops.rgnDup(source, destination); }
void FE_RgnAnd(LYR_Region a, LYR_Region b, LYR_Region destination) { g_ops.rgnAnd(a, b, destination); }
void FE_RgnOr(LYR_Region a, LYR_Region b, LYR_Region destination) { g_ops.rgnOr(a, b, destination); }
void FE_RgnMinus(LYR_Region a, LYR_Region b, LYR_Region destination) { g_ops.rgnMinus(a, b, destination); }
int FE_RgnIsVoid(LYR_Region region) { return g_ops.rgnIsVoid(region); }
void FE_RgnBounds(LYR_Region region, LYR_Rect* out) { g_ops.rgnBounds(region, out); }
void FE_RgnShift(LYR_Region region, int32_t dx, int32_t dy) { g_ops.rgnShift(region, dx, dy); }
void FE_RgnVisitRects(LYR_Region region, FE_RgnRectFn function, void* closure) {
  g_ops.rgnVisitRects(region, function, closure);
}
