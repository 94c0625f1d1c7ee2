// Filled in the program by xview/xvregion.cpp.
// Regions of the document view's compositor: X regions, made and combined by
// the document view (xview/xvregion.cpp), which installs them. Main thread or
// under the compositor's monitor. See runtime/frontend/feservice.h for the
// pattern.
#pragma once

#include <cstdint>

// The handle is the X library's Region, named here without the X headers.

struct _XRegion;
using LYR_Region = _XRegion*;
// Top, left, bottom, right; right and bottom exclusive.
struct LYR_Rect {
  int32_t top, left, bottom, right;
};
using FE_RgnRectFn = void (*)(void* closure, const LYR_Rect* rect);

struct FE_RegionOps {
  LYR_Region (*rgnNew)();
  void (*rgnFree)(LYR_Region region);
  LYR_Region (*rgnFromRect)(const LYR_Rect* rect);
  LYR_Region (*rgnDup)(LYR_Region source, LYR_Region destination);
  void (*rgnAnd)(LYR_Region a, LYR_Region b, LYR_Region destination);
  void (*rgnOr)(LYR_Region a, LYR_Region b, LYR_Region destination);
  void (*rgnMinus)(LYR_Region a, LYR_Region b, LYR_Region destination);
  int (*rgnIsVoid)(LYR_Region region);
  void (*rgnBounds)(LYR_Region region, LYR_Rect* out);
  void (*rgnShift)(LYR_Region region, int32_t dx, int32_t dy);
  void (*rgnVisitRects)(LYR_Region region, FE_RgnRectFn function, void* closure);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallRegionOps(const FE_RegionOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetRegionOps();

LYR_Region FE_RgnNew();
void FE_RgnFree(LYR_Region region);
// Coordinates are cut to 16 bits, as the X library keeps them.
LYR_Region FE_RgnFromRect(const LYR_Rect* rect);
// Copies source into destination, made when null; null when that fails.
LYR_Region FE_RgnDup(LYR_Region source, LYR_Region destination);
void FE_RgnAnd(LYR_Region a, LYR_Region b, LYR_Region destination);
void FE_RgnOr(LYR_Region a, LYR_Region b, LYR_Region destination);
void FE_RgnMinus(LYR_Region a, LYR_Region b, LYR_Region destination);
int FE_RgnIsVoid(LYR_Region region);
void FE_RgnBounds(LYR_Region region, LYR_Rect* out);
void FE_RgnShift(LYR_Region region, int32_t dx, int32_t dy);
// Each box in stored order; nothing for an empty region.
void FE_RgnVisitRects(LYR_Region region, FE_RgnRectFn function, void* closure);
