// The document views' window side (xvshell.h).
#include "xview/xvshell.h"

#include <strings.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <X11/IntrinsicP.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "image/imglib.h"
#include "layout/lyrcomp.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/viewcontext.h"
#include "xview/xvdraw.h"
#include "xview/xvimage.h"
#include "xview/xvscroll.h"
#include "xview/xvslots.h"

namespace {

// Gives each document view the two surfaces its compositor draws through, along with other window
// services installed as one table of callbacks. fe_ShellMakeViewCompositor allocates a block with
// a window record and a backing record, which the surface callbacks work on. All backing records
// share the one pixmap in g_backing, so BackingAccess decides whether a view's picture is still in
// it. The remaining functions measure scroll bars, turn repaint requests into damage, choose the
// window gravity mode, and set up or free a view's image group.
Widget W(_WidgetRec* w) { return reinterpret_cast<Widget>(w); }

// The display's one backing pixmap and who last drew into it.
struct SharedBacking {
  Display* display = nullptr;
  Pixmap pixmap = None;
  unsigned width = 0, height = 0;
  // Goes up with each new pixmap and is not reset when the pixmap is freed, so a record marked
  // under generation 4 cannot match the pixmap of generation 5.
  uint32_t generation = 0;
  fe_Drawable* lastUser = nullptr;
  // BackingPrepare calls not yet matched by BackingGiveBack; the pixmap is freed when this falls
  // to 0.
  int users = 0;
};
SharedBacking g_backing;

fe_Drawable* Record(LYR_Surface* s) { return static_cast<fe_Drawable*>(LYR_SurfaceOwnerData(s)); }

struct ViewSurfaces {
  ViewContext* context;
  fe_Drawable window;
  fe_Drawable backing;
};

// Steps back from the record to the start of its block to reach the context. Kind 0 is the window
// surface and any other kind is taken for the backing one, so the kinds passed to LYR_MakeSurface
// must agree with this.
ViewContext* ContextOf(LYR_Surface* s) {
  // Both records live in one ViewSurfaces block.
  size_t offset = s->kind == 0 ? offsetof(ViewSurfaces, window) : offsetof(ViewSurfaces, backing);
  return reinterpret_cast<ViewSurfaces*>(reinterpret_cast<char*>(Record(s)) - offset)->context;
}

Display* DisplayOfSurface(LYR_Surface* s) {
  ViewContext* c = ContextOf(s);
  return c && c->feData && c->feData->shell ? XtDisplay(W(c->feData->shell)) : nullptr;
}

void PlaceOrigin(LYR_Surface* s, int32_t x, int32_t y) {
  s->originX = x;
  s->originY = y;
  Record(s)->xOrigin = x;
  Record(s)->yOrigin = y;
}
void ReadOrigin(LYR_Surface* s, int32_t* x, int32_t* y) {
  *x = Record(s)->xOrigin;
  *y = Record(s)->yOrigin;
}
void Limit(LYR_Surface* s, LYR_Region r) {
  s->limitRegion = r;
  Record(s)->clipRegion = r;
}
void Unlimit(LYR_Surface* s) {
  s->limitRegion = nullptr;
  Record(s)->clipRegion = nullptr;
}

// Copies the region's bounding box to the same coordinates in the other drawable. The region goes
// into the GC lookup as the clip, so that pixels of the box outside it stay untouched.
void Blit(LYR_Surface* from, LYR_Surface* to, LYR_Region region) {
  Display* d = DisplayOfSurface(to);
  if (!d || !region || !Record(from)->xDrawable || !Record(to)->xDrawable) return;
  XRectangle box;
  XClipBox(region, &box);
  XGCValues v;
  memset(&v, 0xff, sizeof v);
  v.function = GXcopy;
  // Otherwise each copy would send GraphicsExpose or NoExpose events back to the program.
  v.graphics_exposures = False;
  GC gc = fe_LookupGCInCache(d, Record(to)->xDrawable, GCFunction | GCGraphicsExposures, &v, region);
  XCopyArea(d, Record(from)->xDrawable, Record(to)->xDrawable, gc, box.x, box.y, box.width, box.height, box.x, box.y);
}

// Returns 1 if the access may go ahead. A read needs this view's own picture in the current
// pixmap: if view A writes and then view B, A's next read gets 0 and A must draw again. Reading is
// tested first, so a refused read-and-write claims nothing.
int BackingAccess(LYR_Surface* s, int mode) {
  fe_Drawable* r = Record(s);
  if (!g_backing.pixmap) return 0;
  if ((mode & LYR_ACCESS_READ) &&
      (g_backing.lastUser != r || r->generation != static_cast<int32_t>(g_backing.generation)))
    return 0;
  if (mode & LYR_ACCESS_WRITE) {
    // Without this view's last picture in it the pixmap holds a new
    // pixmap's undefined pixels or another view's: what no opaque layer
    // covers (a document without a background colour of its own) must show
    // the view's background, as on the window, not those.
    ViewContext* c = ContextOf(s);
    Display* d = g_backing.display;
    if ((g_backing.lastUser != r || r->generation != static_cast<int32_t>(g_backing.generation)) && d && c &&
        c->feData) {
      XGCValues v;
      memset(&v, 0xff, sizeof v);
      v.foreground = c->feData->backgroundPixel;
      GC gc = fe_LookupGCInCache(d, g_backing.pixmap, GCForeground, &v, nullptr);
      XFillRectangle(d, g_backing.pixmap, gc, 0, 0, g_backing.width, g_backing.height);
    }
    g_backing.lastUser = r;
    r->generation = static_cast<int32_t>(g_backing.generation);
  }
  return 1;
}

void BackingPrepare(LYR_Surface*) { g_backing.users++; }

void BackingGiveBack(LYR_Surface*) {
  if (g_backing.users > 0 && --g_backing.users == 0 && g_backing.pixmap) {
    XFreePixmap(g_backing.display, g_backing.pixmap);
    g_backing.pixmap = None;
    g_backing.width = g_backing.height = 0;
    g_backing.lastUser = nullptr;
  }
}

// A pixmap large enough in both directions is kept along with its picture. Otherwise the new one
// takes the larger of old and asked in each direction: with 800x600 present, a request for 700x900
// makes 800x900, so views of different shapes do not keep replacing it.
void BackingResize(LYR_Surface* s, uint32_t width, uint32_t height) {
  ViewContext* c = ContextOf(s);
  if (!c || !c->feData || !c->feData->drawingArea) return;
  Widget area = W(c->feData->drawingArea);
  if (!XtWindow(area)) return;
  if (g_backing.pixmap && width <= g_backing.width && height <= g_backing.height) {
    Record(s)->xDrawable = g_backing.pixmap;
    return;
  }
  Display* d = XtDisplay(area);
  if (g_backing.pixmap) XFreePixmap(g_backing.display, g_backing.pixmap);
  unsigned w = std::max<unsigned>(width, g_backing.width), h = std::max<unsigned>(height, g_backing.height);
  g_backing.pixmap = XCreatePixmap(d, XtWindow(area), w, h, area->core.depth);
  g_backing.display = d;
  g_backing.width = w;
  g_backing.height = h;
  g_backing.generation++;
  g_backing.lastUser = nullptr;
  Record(s)->xDrawable = g_backing.pixmap;
}

// The window drawable goes first when a compositor is freed: it takes the
// block with both records, and the view no longer draws through them.
void DisposeWindow(LYR_Surface* s) {
  size_t offset = offsetof(ViewSurfaces, window);
  auto* block = reinterpret_cast<ViewSurfaces*>(reinterpret_cast<char*>(Record(s)) - offset);
  ViewContext* c = block->context;
  // The view may already draw through another compositor's block, so its pointer is cleared only
  // when it points into this one.
  if (c && c->feData && (c->feData->drawable == &block->window || c->feData->drawable == &block->backing))
    c->feData->drawable = nullptr;
  // A later block could be allocated at the same address and be taken for the last user.
  if (g_backing.lastUser == &block->backing) g_backing.lastUser = nullptr;
  free(block);
}
void DisposeBacking(LYR_Surface*) {}

}  // namespace

LYR_Compositor* fe_ShellMakeViewCompositor(ViewContext* context) {
  if (!context || !context->feData || !context->feData->drawingArea) return nullptr;
  FrontEndViewData* fe = context->feData;
  Widget area = W(fe->drawingArea);
  auto* block = static_cast<ViewSurfaces*>(calloc(1, sizeof(ViewSurfaces)));
  if (!block) return nullptr;
  block->context = context;
  block->window.xDrawable = XtWindow(area);
  LYR_SurfaceOps window{};
  window.placeOrigin = PlaceOrigin;
  window.readOrigin = ReadOrigin;
  window.limit = Limit;
  window.unlimit = Unlimit;
  window.blit = Blit;
  window.dispose = DisposeWindow;
  // Copied once the common callbacks are set. The dispose callback must be replaced below, or both
  // surfaces would free the same block.
  LYR_SurfaceOps backing = window;
  backing.access = BackingAccess;
  backing.prepare = BackingPrepare;
  backing.giveBack = BackingGiveBack;
  backing.resize = BackingResize;
  backing.dispose = DisposeBacking;
  int w = area->core.width, h = area->core.height;
  if (fe->vScroll && XtIsManaged(W(fe->vScroll))) w -= fe->vScrollWidth;
  if (fe->hScroll && XtIsManaged(W(fe->hScroll))) h -= fe->hScrollHeight;
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  LYR_Surface* ws = LYR_MakeSurface(w, h, 0, &window, &block->window);
  LYR_Surface* bs = LYR_MakeSurface(w, h, 2, &backing, &block->backing);
  LYR_Compositor* c = ws && bs ? LYR_NewCompositor(ws, bs, 0, 0, w, h, 15) : nullptr;
  if (!c) {
    // The backing surface goes first, since freeing the window surface also frees the record the
    // backing one points to.
    LYR_FreeSurface(bs);
    if (ws) LYR_FreeSurface(ws);  // frees the block
    else free(block);
    return nullptr;
  }
  fe->drawable = &block->window;
  return c;
}

// The bar sizes are static and so shared by all views. Each is measured once, the first time a
// managed bar leaves the scroller larger than its area (617 against 600 gives 17), and then kept;
// until then 15 is used.
void fe_ShellNoteViewSize(ViewContext* context) {
  if (!context || !context->feData || !context->feData->scroller || !context->feData->drawingArea) return;
  FrontEndViewData* fe = context->feData;
  static int barWidth = -1, barHeight = -1;
  Widget scroller = W(fe->scroller), area = W(fe->drawingArea);
  fe->visibleWidth = area->core.width;
  fe->visibleHeight = area->core.height;
  if (barWidth < 0 && fe->vScroll && XtIsManaged(W(fe->vScroll)) && scroller->core.width > area->core.width)
    barWidth = scroller->core.width - area->core.width;
  if (barHeight < 0 && fe->hScroll && XtIsManaged(W(fe->hScroll)) && scroller->core.height > area->core.height)
    barHeight = scroller->core.height - area->core.height;
  fe->vScrollWidth = static_cast<uint16_t>(barWidth < 0 ? 15 : barWidth);
  fe->hScrollHeight = static_cast<uint16_t>(barHeight < 0 ? 15 : barHeight);
}

void fe_ShellRepaintRect(ViewContext* context, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!context || !context->compositor) return;
  // The rectangle is filled as top, left, bottom, right: x 10, y 20, width 100, height 50 become
  // 20, 10, 70, 110.
  LYR_Rect r{y, x, y + height, x + width};
  LYR_DamageDocRect(context->compositor, &r, 1);
}

// This server release moves such children with their parent whatever the
// probe would see.
bool fe_GravityProbeKnownToFail(const char* vendor, int release) {
  return vendor && !strcmp(vendor, "Sun Microsystems, Inc.") && release == 3400;
}

bool fe_ProbeWindowGravity(_XDisplay* display, unsigned long parentWindow) {
  // A child with static gravity must keep its place on the screen while
  // its parent's origin moves left and the parent grows to compensate.
  // Inside a window of the program when one is given, so that no top-level
  // window comes and goes under the eyes of clients walking the root's.
  Display* d = display;
  if (fe_GravityProbeKnownToFail(ServerVendor(d), VendorRelease(d))) return false;
  Window root = parentWindow ? static_cast<Window>(parentWindow) : DefaultRootWindow(d);
  XSetWindowAttributes a{};
  // Without this a window manager could intercept the move below when the parent sits directly on
  // the root window.
  a.override_redirect = True;
  Window parent =
      XCreateWindow(d, root, 100, 100, 50, 50, 0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &a);
  a.win_gravity = StaticGravity;
  Window child =
      XCreateWindow(d, parent, 10, 10, 10, 10, 0, CopyFromParent, InputOutput, CopyFromParent, CWWinGravity, &a);
  XMoveResizeWindow(d, parent, 90, 100, 60, 50);
  XSync(d, False);
  Window ignored;
  int x = 0, y = 0;
  XTranslateCoordinates(d, child, root, 0, 0, &x, &y, &ignored);
  XDestroyWindow(d, parent);
  XSync(d, False);
  // The child starts at 100 + 10 = 110. With static gravity honoured it is still at 110 after the
  // parent has moved to 90; a child merely carried along ends at 90 + 10 = 100, and the probe
  // fails.
  return x == 110 && y == 110;
}

// Words are compared without regard to case. A null value, "guess" or an unknown word leads to the
// probe, the unknown word after a message on stderr; with no display to probe, the mode is 2.
int fe_ShellSetWindowGravityMode(_XDisplay* display, const char* value, unsigned long parent) {
  if (value && (!strcasecmp(value, "yes") || !strcasecmp(value, "true"))) {
    fe_WindowGravityMode = 1;
  } else if (value && (!strcasecmp(value, "partial") || !strcasecmp(value, "kindof"))) {
    fe_WindowGravityMode = 2;
  } else if (value && (!strcasecmp(value, "no") || !strcasecmp(value, "false"))) {
    fe_WindowGravityMode = 0;
  } else {
    if (value && strcasecmp(value, "guess") != 0)
      fprintf(stderr, FE_MessageText(kMsgWindowGravityWorksValue), fe_ProgramName(), value);
    fe_WindowGravityMode = display && fe_ProbeWindowGravity(display, parent) ? 1 : 2;
  }
  return fe_WindowGravityMode;
}

bool fe_ShellInitImageGroup(ViewContext* context) {
  if (!context) return false;
  if (context->imageGroup) return true;
  IMG_DisplayInterface* display = IMG_NewXDisplayInterface(nullptr);
  if (!display) return false;
  IMG_DisplayGroup* group = IMG_CreateDisplayGroup(context, display);
  if (!group) {
    IfcException exc = nullptr;
    display->ops->release(display, 2, &exc);
    IfcException_Free(exc);
    return false;
  }
  // fe_ShellFreeImageGroup removes the observer by the same function and context, so the two calls
  // must be changed together.
  IMG_AddGroupObserver(group, fe_ImageGroupNotice, context);
  context->imageGroup = group;
  return true;
}

// A second call finds no group and returns, so the colour space is dropped only along with a
// group.
void fe_ShellFreeImageGroup(ViewContext* context) {
  auto* group = context ? static_cast<IMG_DisplayGroup*>(context->imageGroup) : nullptr;
  if (!group) return;
  // The group's last requests end while it goes; the view must hear none.
  IMG_RemoveGroupObserver(group, fe_ImageGroupNotice, context);
  IMG_DestroyDisplayGroup(group);
  context->imageGroup = nullptr;
  IMG_DropColorSpace(static_cast<IMG_ColorSpace*>(context->colorSpace));
  context->colorSpace = nullptr;
}

// The table starts out zeroed, so an operation not assigned here is installed as null.
void fe_InstallViewShellSlots() {
  FE_ViewShellOps ops = {};
  ops.makeViewCompositor = fe_ShellMakeViewCompositor;
  ops.noteViewSize = fe_ShellNoteViewSize;
  ops.repaintRect = fe_ShellRepaintRect;
  ops.setWindowGravityMode = fe_ShellSetWindowGravityMode;
  ops.initImageGroup = fe_ShellInitImageGroup;
  ops.freeImageGroup = fe_ShellFreeImageGroup;
  FE_InstallViewShellOps(ops);
}
