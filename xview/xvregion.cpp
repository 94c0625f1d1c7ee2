// Regions for the compositor and the X drawing code: thin wrappers over the
// X library's region calls. No server is needed. The rectangle walk reads the
// region record through the library's own header, so its field layout is the
// library's, never ours.
#include <X11/Xlib.h>
#include <X11/Xregion.h>
#include <X11/Xutil.h>

#include "shell/fe_entry.h"

LYR_Region FE_RgnNew() { return XCreateRegion(); }

void FE_RgnFree(LYR_Region region) {
  if (region) XDestroyRegion(region);
}

LYR_Region FE_RgnFromRect(const LYR_Rect* rect) {
  if (!rect) return XCreateRegion();
  auto s = [](int32_t v) { return static_cast<short>(v); };
  XPoint corners[4] = {{s(rect->left), s(rect->top)},
                       {s(rect->right), s(rect->top)},
                       {s(rect->right), s(rect->bottom)},
                       {s(rect->left), s(rect->bottom)}};
  return XPolygonRegion(corners, 4, EvenOddRule);
}

LYR_Region FE_RgnDup(LYR_Region source, LYR_Region destination) {
  if (!destination) destination = XCreateRegion();
  if (!destination) return nullptr;
  if (source) XUnionRegion(source, source, destination);
  return destination;
}

void FE_RgnAnd(LYR_Region a, LYR_Region b, LYR_Region destination) { XIntersectRegion(a, b, destination); }
void FE_RgnOr(LYR_Region a, LYR_Region b, LYR_Region destination) { XUnionRegion(a, b, destination); }
void FE_RgnMinus(LYR_Region a, LYR_Region b, LYR_Region destination) { XSubtractRegion(a, b, destination); }

int FE_RgnIsVoid(LYR_Region region) { return XEmptyRegion(region) ? 1 : 0; }

void FE_RgnBounds(LYR_Region region, LYR_Rect* out) {
  XRectangle box;
  XClipBox(region, &box);
  out->left = box.x;
  out->top = box.y;
  out->right = box.x + box.width;
  out->bottom = box.y + box.height;
}

void FE_RgnShift(LYR_Region region, int32_t dx, int32_t dy) { XOffsetRegion(region, dx, dy); }

void FE_RgnVisitRects(LYR_Region region, FE_RgnRectFn function, void* closure) {
  if (!region || !function) return;
  for (long i = 0; i < region->numRects; ++i) {
    const BOX& b = region->rects[i];
    LYR_Rect r{b.y1, b.x1, b.y2, b.x2};
    function(closure, &r);
  }
}
