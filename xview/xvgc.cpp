// The process-wide cache of 30 graphics contexts. Requests are compared by
// mask, the whole values record and the clip region, so callers fill the
// values with 0xFF bytes before setting fields. Slots are reused in ring
// order; a GC lives until its slot is taken again.
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "runtime/frontend/feregions.h"
#include "runtime/viewcontext.h"
#include "xview/xvdraw.h"

namespace {

constexpr int kSlots = 30;

struct CachedGC {
  unsigned long mask;
  XGCValues values;
  Region region;
  GC gc;
  Display* display;
};

CachedGC g_cache[kSlots];
int g_fill = 0;
bool g_full = false;

bool SameRegion(Region a, Region b) {
  if (!a || !b) return !a && !b;
  return XEqualRegion(a, b);
}

}  // namespace

GC fe_LookupGCInCache(Display* display, Drawable drawable, unsigned long mask, XGCValues* values, Region clip) {
  int used = g_full ? kSlots : g_fill;
  for (int i = 0; i < used; ++i) {
    CachedGC& e = g_cache[i];
    if (e.display == display && e.mask == mask && memcmp(&e.values, values, sizeof(XGCValues)) == 0 &&
        SameRegion(e.region, clip))
      return e.gc;
  }
  CachedGC& e = g_cache[g_fill];
  if (++g_fill == kSlots) {
    g_fill = 0;
    g_full = true;
  }
  if (e.gc) {
    XFreeGC(e.display, e.gc);
    if (e.region) XDestroyRegion(e.region);
  }
  e.gc = XCreateGC(display, drawable, mask, values);
  e.display = display;
  e.mask = mask;
  memcpy(&e.values, values, sizeof(XGCValues));
  e.region = nullptr;
  if (clip) {
    e.region = fe_XRegionDup(clip, nullptr);
    XSetRegion(display, e.gc, e.region);
  }
  return e.gc;
}

int fe_GCCacheCount() { return g_full ? kSlots : g_fill; }

void fe_ResetGCCache() {
  for (CachedGC& e : g_cache) {
    if (e.gc) XFreeGC(e.display, e.gc);
    if (e.region) XDestroyRegion(e.region);
    e = CachedGC{};
  }
  g_fill = 0;
  g_full = false;
}

GC fe_WidgetGCClipped(Widget widget, unsigned long mask, XGCValues* values, Region clip) {
  Widget w = XtIsWidget(widget) ? widget : XtParent(widget);
  return fe_LookupGCInCache(XtDisplay(w), XtWindow(w), mask, values, clip);
}

GC fe_WidgetGC(Widget widget, unsigned long mask, XGCValues* values) {
  return fe_WidgetGCClipped(widget, mask, values, nullptr);
}
