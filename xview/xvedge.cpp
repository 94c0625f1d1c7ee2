// Frame edges between frameset cells: a Motif sash per edge, whose geometry
// follows the edge at most once a clock second, and the rubber-band line
// drawn straight on the drawing area while the user drags it. A release
// moves the edge at most once a second.
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include <X11/IntrinsicP.h>
#include <X11/Xlib.h>
#include <Xm/SashP.h>
#include <Xm/Xm.h>

#include "layout/layout.h"
#include "runtime/viewcontext.h"
#include "xview/xvcolor.h"
#include "xview/xvint.h"

namespace {

// The record hangs from the edge item's editorElement. fe_DrawEdgeSlot allocates it, and it is
// freed by fe_FreeEdgeSlot or by a later drawing that finds its sash gone. Both sash callbacks
// take it as their closure, so its address must stay valid while the sash lives.
struct EdgeSash {
  Widget sash;  // null once destroyed with its parent
  LO_Item* edge;
  ViewContext* context;
  long when;  // seconds of the last geometry update
};

long Now() { return static_cast<long>(time(nullptr)); }

// The one drag in progress.
struct DragState {
  // Zero means no drag, and only then does a press start one.
  int bits = 0;  // 4 pressed, 0x40 moved
  GC gc = nullptr;
  Display* display = nullptr;
  // True while an inverted line stands on the screen at x1, y1, x2, y2. Those coordinates must not
  // change until that line has been drawn over.
  bool drawn = false;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  long lastMove = 0;
};
DragState g_drag;

// Runs when the sash dies with its parent. The record itself stays, so the next drawing can see
// the null sash and build a new one.
void SashGone(Widget, XtPointer closure, XtPointer) { static_cast<EdgeSash*>(closure)->sash = nullptr; }

void DrawLine(Widget area) {
  XDrawLine(XtDisplay(area), XtWindow(area), g_drag.gc, g_drag.x1, g_drag.y1, g_drag.x2, g_drag.y2);
}

void EdgeSashDrag(Widget, XtPointer closure, XtPointer callData) {
  auto* rec = static_cast<EdgeSash*>(closure);
  auto* data = static_cast<SashCallData>(callData);
  if (!rec || !data || !data->event || !rec->context || !rec->context->feData) return;
  FrontEndViewData* fe = rec->context->feData;
  Widget area = reinterpret_cast<Widget>(fe->drawingArea);
  if (!area || !XtWindow(area)) return;
  const LO_EdgeElement& edge = rec->edge->edge;
  XEvent* e = data->event;
  switch (e->type) {
    case ButtonPress: {
      // A second button pressed during a drag is ignored; starting over would lose the GC already
      // held.
      if (g_drag.bits) return;
      g_drag.bits = 4;
      Widget top = reinterpret_cast<Widget>(fe->shell);
      XGCValues v;
      // Inverting lets a second drawing of the same line restore the pixels without a repaint.
      // IncludeInferiors carries the line across child windows instead of clipping it at them.
      v.function = GXinvert;
      v.foreground = fe->defaultBackground;
      v.subwindow_mode = IncludeInferiors;
      g_drag.display = XtDisplay(top);
      g_drag.gc = XCreateGC(g_drag.display, XtWindow(top), GCFunction | GCForeground | GCSubwindowMode, &v);
      g_drag.drawn = false;
      break;
    }
    case MotionNotify: {
      if (!(g_drag.bits & 4) || !edge.movable || !g_drag.gc) return;
      g_drag.bits |= 0x40;
      Window child;
      // The event's own x and y are relative to the window it was reported in, so the pointer is
      // taken from root coordinates less the drawing area's origin on the root.
      int rootX = 0, rootY = 0;
      XTranslateCoordinates(XtDisplay(area), XtWindow(area), RootWindowOfScreen(XtScreen(area)), 0, 0, &rootX, &rootY,
                            &child);
      if (g_drag.drawn) DrawLine(area);  // drawing it again takes it away
      // The line keeps 20 pixels from both limits: with lowest 0 and highest 400, a pointer at 395
      // gives 380 and one at 5 gives 20. Should the limits cross, low wins.
      int low = edge.lowest + 20, high = edge.highest - 20;
      if (!edge.vertical) {
        g_drag.x1 = edge.any.x + edge.any.xOffset;
        g_drag.y1 = g_drag.y2 = std::max(low, std::min(high, e->xmotion.y_root - rootY));
        // The end point is part of the line, so an edge at 10 with width 100 runs to 109.
        g_drag.x2 = g_drag.x1 + edge.any.width - 1;
      } else {
        g_drag.x1 = g_drag.x2 = std::max(low, std::min(high, e->xmotion.x_root - rootX));
        g_drag.y1 = edge.any.y + edge.any.yOffset;
        g_drag.y2 = g_drag.y1 + edge.any.height - 1;
      }
      DrawLine(area);
      g_drag.drawn = true;
      break;
    }
    case ButtonRelease: {
      // Read before the bits are cleared below. A press and release without motion leaves the edge
      // where it was.
      bool moved = g_drag.bits & 0x40;
      // The line has to be taken away while both the GC and its coordinates still exist.
      if (g_drag.drawn && g_drag.gc) DrawLine(area);
      if (g_drag.gc) XFreeGC(g_drag.display, g_drag.gc);
      g_drag.gc = nullptr;
      g_drag.bits = 0;
      g_drag.drawn = false;
      if (moved && edge.movable && Now() > g_drag.lastMove) {
        LO_MoveFrameEdge(rec->context, rec->edge, g_drag.x1, g_drag.y1);
        g_drag.lastMove = Now();
      }
      g_drag.x1 = g_drag.y1 = g_drag.x2 = g_drag.y2 = 0;
      break;
    }
    default: break;
  }
}

}  // namespace

void fe_DrawEdgeSlot(ViewContext* c, int, LO_Item* item) {
  if (!c || !c->feData || !c->feData->drawingArea || !item) return;
  FrontEndViewData* fe = c->feData;
  const LO_EdgeElement& edge = item->edge;
  int x = edge.any.x + edge.any.xOffset - fe->scrollX, y = edge.any.y + edge.any.yOffset - fe->scrollY;
  if ((x > 0 && x > fe->visibleWidth) || (y > 0 && y > fe->visibleHeight) || x + edge.any.width < 0 ||
      y + edge.any.height < 0)
    return;
  Arg args[5];
  Cardinal n = 0;
  XtSetArg(args[n], XmNx, static_cast<Position>(x));
  ++n;
  XtSetArg(args[n], XmNy, static_cast<Position>(y));
  ++n;
  // X does not accept windows of zero width or height, so a collapsed edge still gets one pixel.
  XtSetArg(args[n], XmNwidth, static_cast<Dimension>(std::max<int>(1, edge.any.width)));
  ++n;
  XtSetArg(args[n], XmNheight, static_cast<Dimension>(std::max<int>(1, edge.any.height)));
  ++n;
  if (edge.borderColor) {
    XtSetArg(args[n], XmNbackground,
             fe_ContextPixelForRGB(c, edge.borderColor[0], edge.borderColor[1], edge.borderColor[2]));
    ++n;
  }
  auto* rec = static_cast<EdgeSash*>(item->any.editorElement);
  if (rec) {
    long now = Now();
    // This also holds back the replacement of a destroyed sash: within the same second a record
    // with a null sash returns here too.
    if (now <= rec->when) return;
    rec->when = now;
    if (rec->sash) {
      XtSetValues(rec->sash, args, n);
      return;
    }
    free(rec);
    item->any.editorElement = nullptr;
  }
  rec = static_cast<EdgeSash*>(calloc(1, sizeof(EdgeSash)));
  if (!rec) return;  // tried again at the next drawing
  Widget sash = XtCreateWidget("sash", xmSashWidgetClass, reinterpret_cast<Widget>(fe->drawingArea), args, n);
  XtAddCallback(sash, XmNcallback, EdgeSashDrag, rec);
  // An insensitive sash gets no pointer input, so a fixed edge shows its sash but cannot start a
  // drag.
  if (!edge.movable) XtSetSensitive(sash, False);
  XtAddCallback(sash, XmNdestroyCallback, SashGone, rec);
  XtManageChild(sash);
  rec->sash = sash;
  rec->edge = item;
  rec->context = c;
  rec->when = Now();
  item->any.editorElement = rec;
}

void fe_FreeEdgeSlot(ViewContext*, LO_Item* item) {
  if (!item) return;
  auto* rec = static_cast<EdgeSash*>(item->any.editorElement);
  if (!rec) return;
  if (rec->sash) {
    // The callback goes first because Xt may finish the destruction later, when SashGone would
    // write into the record freed below.
    XtRemoveCallback(rec->sash, XmNdestroyCallback, SashGone, rec);
    XtDestroyWidget(rec->sash);
  }
  free(rec);
  item->any.editorElement = nullptr;
}
