// Regions for the compositor and the X drawing code: thin wrappers over the
// X library's region calls. No server is needed. The rectangle walk reads the
// region record through the library's own header, so its field layout is the
// library's, never ours.
#include <X11/Xlib.h>
#include <X11/Xregion.h>
#include <X11/Xutil.h>

#include "runtime/frontend/feregions.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "xview/xvdraw.h"
#include "xview/xvslots.h"

// A fresh region holds no rectangles; whoever receives it must give it back through RgnFreeSlot.
static LYR_Region RgnNewSlot() { return XCreateRegion(); }

// The test lets null pass as a no-op, since XDestroyRegion reads through its argument.
static void RgnFreeSlot(LYR_Region region) {
  if (region) XDestroyRegion(region);
}

// A null rectangle gives an empty region. Corners run clockwise from the top left and are narrowed
// to 16 bits, the width of an XPoint field, so edges must lie within -32768 to 32767.
static LYR_Region RgnFromRectSlot(const LYR_Rect* rect) {
  if (!rect) return XCreateRegion();
  auto s = [](int32_t v) { return static_cast<short>(v); };
  XPoint corners[4] = {{s(rect->left), s(rect->top)},
                       {s(rect->right), s(rect->top)},
                       {s(rect->right), s(rect->bottom)},
                       {s(rect->left), s(rect->bottom)}};
  return XPolygonRegion(corners, 4, EvenOddRule);
}

// Uniting a region with itself is the copy. A null destination gets a new region, which the caller
// then owns; a null source leaves the destination as it was.
LYR_Region fe_XRegionDup(LYR_Region source, LYR_Region destination) {
  if (!destination) destination = XCreateRegion();
  if (!destination) return nullptr;
  if (source) XUnionRegion(source, source, destination);
  return destination;
}

static void RgnAndSlot(LYR_Region a, LYR_Region b, LYR_Region destination) { XIntersectRegion(a, b, destination); }
static void RgnOrSlot(LYR_Region a, LYR_Region b, LYR_Region destination) { XUnionRegion(a, b, destination); }
static void RgnMinusSlot(LYR_Region a, LYR_Region b, LYR_Region destination) { XSubtractRegion(a, b, destination); }

static int RgnIsVoidSlot(LYR_Region region) { return XEmptyRegion(region) ? 1 : 0; }

// X reports origin and size, while LYR_Rect holds edges: x 10 with width 30 becomes left 10, right
// 40.
static void RgnBoundsSlot(LYR_Region region, LYR_Rect* out) {
  XRectangle box;
  XClipBox(region, &box);
  out->left = box.x;
  out->top = box.y;
  out->right = box.x + box.width;
  out->bottom = box.y + box.height;
}

static void RgnShiftSlot(LYR_Region region, int32_t dx, int32_t dy) { XOffsetRegion(region, dx, dy); }

// BOX fields are reordered into LYR_Rect's top, left, bottom, right. The rectangle is a local, so
// the callback must copy whatever it wants to keep.
void fe_XRegionVisitRects(LYR_Region region, FE_RgnRectFn function, void* closure) {
  if (!region || !function) return;
  for (long i = 0; i < region->numRects; ++i) {
    const BOX& b = region->rects[i];
    LYR_Rect r{b.y1, b.x1, b.y2, b.x2};
    function(closure, &r);
  }
}

void fe_InstallRegionSlots() {
  FE_RegionOps ops = {};
  ops.rgnNew = RgnNewSlot;
  ops.rgnFree = RgnFreeSlot;
  ops.rgnFromRect = RgnFromRectSlot;
  ops.rgnDup = fe_XRegionDup;
  ops.rgnAnd = RgnAndSlot;
  ops.rgnOr = RgnOrSlot;
  ops.rgnMinus = RgnMinusSlot;
  ops.rgnIsVoid = RgnIsVoidSlot;
  ops.rgnBounds = RgnBoundsSlot;
  ops.rgnShift = RgnShiftSlot;
  ops.rgnVisitRects = fe_XRegionVisitRects;
  FE_InstallRegionOps(ops);
}
