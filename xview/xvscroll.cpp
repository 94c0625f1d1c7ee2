// Drawing area and scrolling. A scroll keeps the still-visible pixels and
// child windows in the server and repaints only the uncovered strip: by a
// copy (gravity mode 0), by moving the drawing area's window under static
// gravity (1), or by shuffling the children's gravity around the move (2).
// In the gravity modes a run of Expose events that touch vertically becomes
// one repaint.
#include "xview/xvscroll.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_map>

#include <X11/IntrinsicP.h>
#include <X11/Xlib.h>
#include <Xm/ManagerP.h>
#include <Xm/ScrollBar.h>
#include <Xm/ScrolledWP.h>

#include "docscript/lkscript.h"
#include "history/ghist.h"
#include "layout/loscript.h"
#include "layout/lyrcomp.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecharset.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feeditorwin.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feframe.h"
#include "runtime/frontend/femail.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feprogress.h"
#include "runtime/frontend/feregions.h"
#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "runtime/frontend/festartup.h"
#include "runtime/frontend/feviewshell.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "runtime/xp_list.h"
#include "xview/xvdraw.h"
#include "xview/xvevent.h"
#include "xview/xvint.h"
#include "xview/xvslots.h"

// ---- Scroller ----------------------------------------------------------------

int fe_WindowGravityMode = -1;

namespace {

// What the Scroller adds to a scrolled window: one hook called after each resize, and the pointer
// handed back to it. A null hook means nobody is listening.
struct ScrollerPart {
  fe_ScrollerResizeProc resize;
  void* closure;
};
// The parts must follow the superclass chain from Core downwards with the Scroller's own part
// last, because Xt and Motif code reads its fields at fixed offsets from the start of the record.
struct ScrollerRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  XmScrolledWindowPart swindow;
  ScrollerPart scroller;
};
struct ScrollerClassPart {
  XtPointer extension;
};
// The class record obeys the same order as the instance record, one class part for each ancestor.
struct ScrollerClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  XmScrolledWindowClassPart swindow_class;
  ScrollerClassPart scroller_class;
};

// The superclass resize is not chained by Xt, so it is called by hand. It goes first so that the
// bars and the work area have their new sizes by the time the hook looks at them.
void ScrollerResize(Widget w) {
  xmScrolledWindowClassRec.core_class.resize(w);
  ScrollerPart& p = reinterpret_cast<ScrollerRec*>(w)->scroller;
  if (p.resize) p.resize(w, p.closure);
}

// The class has no resource list to fill these two fields, so they are cleared here;
// ScrollerResize tests the hook before anyone has had a chance to set it.
void ScrollerInitialize(Widget, Widget w, ArgList, Cardinal*) {
  ScrollerPart& p = reinterpret_cast<ScrollerRec*>(w)->scroller;
  p.resize = nullptr;
  p.closure = nullptr;
}

// The initialisers are positional and must match Xt's class part layouts field by field. The
// XtInherit values are replaced with the superclass's methods when the class is first initialised;
// the Scroller supplies its own initialize and resize.
ScrollerClassRec scrollerClassRec = {
    {
        reinterpret_cast<WidgetClass>(&xmScrolledWindowClassRec),
        const_cast<char*>("Scroller"),
        sizeof(ScrollerRec),
        nullptr,
        nullptr,
        False,
        ScrollerInitialize,
        nullptr,
        XtInheritRealize,
        nullptr,
        0,
        nullptr,
        0,
        NULLQUARK,
        True,
        XtExposeCompressMaximal,
        True,
        False,
        nullptr,
        ScrollerResize,
        XtInheritExpose,
        nullptr,
        nullptr,
        XtInheritSetValuesAlmost,
        nullptr,
        XtInheritAcceptFocus,
        XtVersion,
        nullptr,
        XtInheritTranslations,
        XtInheritQueryGeometry,
        XtInheritDisplayAccelerator,
        nullptr,
    },
    {XtInheritGeometryManager, XtInheritChangeManaged, XtInheritInsertChild, XtInheritDeleteChild, nullptr},
    {nullptr, 0, sizeof(XmScrolledWindowConstraintRec), nullptr, nullptr, nullptr, nullptr},
    {XtInheritTranslations, nullptr, 0, nullptr, 0, XmInheritParentProcess, nullptr},
    {nullptr},
    {nullptr},
};

// ---- NewManage: children stay where they are put -----------------------------

struct NewManageRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
};
struct NewManageClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
};

// Grants whatever a child asks for by writing it into the child's core record. After XtGeometryYes
// Xt itself configures the child's window. A query must leave the child untouched, so it is
// answered before the first write. Positions are not checked against the area, so a child may lie
// outside the visible part.
XtGeometryResult NewManageGeometry(Widget child, XtWidgetGeometry* request, XtWidgetGeometry*) {
  if (request->request_mode & XtCWQueryOnly) return XtGeometryYes;
  if (request->request_mode & CWX) child->core.x = request->x;
  if (request->request_mode & CWY) child->core.y = request->y;
  if (request->request_mode & CWWidth) child->core.width = request->width;
  if (request->request_mode & CWHeight) child->core.height = request->height;
  if (request->request_mode & CWBorderWidth) child->core.border_width = request->border_width;
  return XtGeometryYes;
}

// Empty on purpose of the class's contract: managing or unmanaging one child must not lay out the
// others.
void NewManageChanged(Widget) {}
// Children sit at positions given by the document, so a new size of the area moves none of them.
void NewManageResize(Widget) {}

// Geometry, change-managed and resize are the class's own; the other methods come from XmManager
// through the inherit values or stay null.
NewManageClassRec newManageClassRec = {
    {
        reinterpret_cast<WidgetClass>(&xmManagerClassRec),
        const_cast<char*>("NewManage"),
        sizeof(NewManageRec),
        nullptr,
        nullptr,
        False,
        nullptr,
        nullptr,
        XtInheritRealize,
        nullptr,
        0,
        nullptr,
        0,
        NULLQUARK,
        True,
        XtExposeCompressMaximal,
        True,
        False,
        nullptr,
        NewManageResize,
        XtInheritExpose,
        nullptr,
        nullptr,
        XtInheritSetValuesAlmost,
        nullptr,
        XtInheritAcceptFocus,
        XtVersion,
        nullptr,
        XtInheritTranslations,
        XtInheritQueryGeometry,
        XtInheritDisplayAccelerator,
        nullptr,
    },
    {NewManageGeometry, NewManageChanged, XtInheritInsertChild, XtInheritDeleteChild, nullptr},
    {nullptr, 0, sizeof(XmManagerConstraintRec), nullptr, nullptr, nullptr, nullptr},
    {XtInheritTranslations, nullptr, 0, nullptr, 0, XmInheritParentProcess, nullptr},
};

}  // namespace

WidgetClass scrollerWidgetClass = reinterpret_cast<WidgetClass>(&scrollerClassRec);
WidgetClass newManageWidgetClass = reinterpret_cast<WidgetClass>(&newManageClassRec);

// The subclass test guards the cast: another widget's record would end before the Scroller part. A
// second call replaces the first hook, and a null procedure turns it off.
void fe_SetScrollerResize(Widget scroller, fe_ScrollerResizeProc proc, void* closure) {
  if (!scroller || !XtIsSubclass(scroller, scrollerWidgetClass)) return;
  ScrollerPart& p = reinterpret_cast<ScrollerRec*>(scroller)->scroller;
  p.resize = proc;
  p.closure = closure;
}

// The variable must be a Dimension, because XtVaGetValues writes exactly that many bytes through
// the pointer. No scroller counts as no spacing.
int fe_ScrollerSpacing(Widget scroller) {
  Dimension spacing = 0;
  if (scroller) XtVaGetValues(scroller, XmNspacing, &spacing, nullptr);
  return spacing;
}

// ---- The view's widgets --------------------------------------------------------

namespace {

Widget W(_WidgetRec* w) { return reinterpret_cast<Widget>(w); }
// Null contexts pass through as null view data, so callers can do one test for both.
FrontEndViewData* Fe(ViewContext* c) { return c ? c->feData : nullptr; }

// Whole seconds are enough: fe_SetDocDimension uses them to space out its refreshes.
int32_t NowSeconds() { return static_cast<int32_t>(time(nullptr)); }

void ReadBar(Widget bar, int* maximum, int* slider) {
  int mx = 1, sl = 1;
  XtVaGetValues(bar, XmNmaximum, &mx, XmNsliderSize, &sl, nullptr);
  *maximum = mx;
  *slider = sl;
}

// Needs a context with view data; it does not test for it as Fe does.
int Spacing(ViewContext* c) { return fe_ScrollerSpacing(W(c->feData->scroller)); }

void Repaint(ViewContext* c, int x, int y, int w, int h) { fe_RepaintRect(c, x, y, w, h); }

}  // namespace

// Builds the scroller, its two bars and the drawing area, wires their callbacks to the context and
// stores them in the view data. The inner widgets are managed here, but the scroller is returned
// unmanaged and without a window. Null comes back when there is no view data or no parent.
Widget fe_MakeDocumentView(ViewContext* context, Widget parent, const char* name) {
  FrontEndViewData* fe = Fe(context);
  if (!fe || !parent) return nullptr;
  Pixel parentBackground = 0;
  XtVaGetValues(parent, XmNbackground, &parentBackground, nullptr);
  Widget scroller = XtVaCreateWidget(name, scrollerWidgetClass, parent, XmNscrollingPolicy, XmAPPLICATION_DEFINED,
                                     XmNbackground, parentBackground, nullptr);
  XtVaSetValues(scroller, XmNspacing, 0, nullptr);
  // Both bars start with the range 0 to 1, which stands for a document that fits;
  // fe_SetScrollOrigin gives them real ranges later.
  Widget hscroll = XtVaCreateWidget("hscroll", xmScrollBarWidgetClass, scroller, XmNminimum, 0, XmNmaximum, 1,
                                    XmNorientation, XmHORIZONTAL, nullptr);
  Widget vscroll = XtVaCreateWidget("vscroll", xmScrollBarWidgetClass, scroller, XmNminimum, 0, XmNmaximum, 1,
                                    XmNorientation, XmVERTICAL, nullptr);
  Widget area = XtVaCreateWidget(context->isEditor ? "editorDrawingArea" : "drawingArea", newManageWidgetClass,
                                 scroller, XmNbackground, fe->defaultBackground, nullptr);
  XtAddEventHandler(area, ExposureMask, False, fe_ExposeView, context);
  fe_AddDocumentActions(XtWidgetToApplicationContext(area));
  int hysteresis = 5;
  // Offset 0 because the base address passed below is the variable itself. The immediate default
  // of 5 holds when the resource database has no entry.
  XtResource r = {
      const_cast<char*>("hysteresis"), const_cast<char*>("Hysteresis"), const_cast<char*>(XtRInt), sizeof(int), 0,
      const_cast<char*>(XtRImmediate), reinterpret_cast<XtPointer>(5)};
  XtGetApplicationResources(area, &hysteresis, &r, 1, nullptr, 0);
  fe->hysteresis = hysteresis;
  Pixel select[2] = {0, 0};
  // The two offsets address select[0] and select[1], so both colours are fetched in one call.
  XtResource colours[] = {
      {const_cast<char*>("selectForeground"), const_cast<char*>("SelectForeground"), const_cast<char*>(XtRPixel),
       sizeof(Pixel), 0, const_cast<char*>(XtRString), const_cast<char*>(XtDefaultForeground)},
      {const_cast<char*>("selectBackground"), const_cast<char*>("SelectBackground"), const_cast<char*>(XtRPixel),
       sizeof(Pixel), sizeof(Pixel), const_cast<char*>(XtRString), const_cast<char*>(XtDefaultBackground)}};
  XtGetApplicationResources(area, select, colours, XtNumber(colours), nullptr, 0);
  // Colours equal to the document's own would hide the selection.
  if (select[0] == fe->defaultForeground && select[1] == fe->defaultBackground) std::swap(select[0], select[1]);
  fe->selectionForeground = select[0];
  fe->selectionBackground = select[1];
  XtManageChild(area);
  XmScrolledWindowSetAreas(scroller, hscroll, vscroll, area);
  // Listening to the drag as well as to the final value makes the page follow the slider while it
  // is still held.
  for (Widget bar : {hscroll, vscroll}) {
    XtAddCallback(bar, XmNvalueChangedCallback, fe_ScrollBarMoved, context);
    XtAddCallback(bar, XmNdragCallback, fe_ScrollBarMoved, context);
  }
  fe_SetScrollerResize(scroller, fe_ViewResized, context);
  // The fields are filled before the bars are managed, because managing can change the layout and
  // fe_ViewResized reads them through the context.
  fe->scroller = scroller;
  fe->hScroll = hscroll;
  fe->vScroll = vscroll;
  fe->drawingArea = area;
  XtManageChild(hscroll);
  XtManageChild(vscroll);
  return scroller;
}

// Creates the windows and gives them the attributes that scrolling depends on. The widgets from
// fe_MakeDocumentView must exist already; without a drawing area the call does nothing.
void fe_RealizeDocumentView(ViewContext* context) {
  FrontEndViewData* fe = Fe(context);
  if (!fe || !fe->drawingArea) return;
  Widget area = W(fe->drawingArea);
  // Start-up sets the mode; views made without it (tests, benches) probe here.
  if (fe_WindowGravityMode < 0) {
    String value = nullptr;
    XtResource r = {const_cast<char*>("windowGravityWorks"),
                    const_cast<char*>("WindowGravityWorks"),
                    const_cast<char*>(XtRString),
                    sizeof(String),
                    0,
                    const_cast<char*>(XtRString),
                    nullptr};
    XtGetApplicationResources(area, &value, &r, 1, nullptr, 0);
    // The choice is kept in a global, so the first view to get here settles it for later ones.
    fe_SetWindowGravityMode(XtDisplay(area), value, XtWindow(area));
  }
  // Only the gravity modes move the area's window during a scroll, and only then does
  // fe_ExposeView need the noted position to correct its coordinates.
  if (fe_WindowGravityMode == 1 || fe_WindowGravityMode == 2)
    XtAddEventHandler(area, StructureNotifyMask, False, fe_NoteViewConfigure, context);
  // Gravity is an attribute of the window and not of the widget, so the window has to exist before
  // it can be set.
  if (fe_WindowGravityMode == 1) {
    if (!XtWindow(area)) XtRealizeWidget(area);
    XSetWindowAttributes a;
    a.bit_gravity = a.win_gravity = StaticGravity;
    XChangeWindowAttributes(XtDisplay(area), XtWindow(area), CWBitGravity | CWWinGravity, &a);
  }
  Widget parent = XtParent(area);
  XtRealizeWidget(parent);
  // The mask names the two fields that are set, so the server ignores the rest of the structure.
  // It is told not to keep a copy of obscured contents, which leaves redrawing to the Expose
  // handler.
  if (XtWindow(parent)) {
    XSetWindowAttributes a;
    a.backing_store = NotUseful;
    a.save_under = False;
    XChangeWindowAttributes(XtDisplay(parent), XtWindow(parent), CWBackingStore | CWSaveUnder, &a);
  }
}

// Matters in mode 1 alone. Static gravity holds pixels at their place on the screen when the
// window is resized; north-west ties them to the window's top left corner.
void fe_SetViewGravity(ViewContext* context, bool on) {
  FrontEndViewData* fe = Fe(context);
  if (fe_WindowGravityMode != 1 || !fe || !fe->drawingArea || !XtWindow(W(fe->drawingArea))) return;
  XSetWindowAttributes a;
  a.bit_gravity = a.win_gravity = on ? StaticGravity : NorthWestGravity;
  XChangeWindowAttributes(XtDisplay(W(fe->drawingArea)), XtWindow(W(fe->drawingArea)), CWBitGravity | CWWinGravity, &a);
}

// ---- Children of the drawing area ----------------------------------------------

void fe_MoveViewChildren(ViewContext* context, int dx, int dy) {
  FrontEndViewData* fe = Fe(context);
  if (!fe || !fe->drawingArea || (dx == 0 && dy == 0)) return;
  CompositeWidget area = reinterpret_cast<CompositeWidget>(fe->drawingArea);
  // XtMoveWidget updates the child's record and also moves its window, as the copy mode needs:
  // copying the area's pixels does not carry child windows along.
  for (int i = static_cast<int>(area->composite.num_children) - 1; i >= 0; --i) {
    Widget k = area->composite.children[i];
    XtMoveWidget(k, static_cast<Position>(k->core.x + dx), static_cast<Position>(k->core.y + dy));
  }
}

// The bookkeeping half of a gravity scroll. The server has already carried the windows along with
// the area, so only Xt's recorded positions are brought into line, with no request sent.
void fe_ShiftViewChildren(ViewContext* context, int dx, int dy) {
  FrontEndViewData* fe = Fe(context);
  if (!fe || !fe->drawingArea || (dx == 0 && dy == 0)) return;
  CompositeWidget area = reinterpret_cast<CompositeWidget>(fe->drawingArea);
  for (Cardinal i = 0; i < area->composite.num_children; ++i) {
    Widget k = area->composite.children[i];
    // The same children are left out in fe_SetChildrenGravity, so records and windows are treated
    // alike.
    if (!XtIsManaged(k)) continue;
    k->core.x = static_cast<Position>(k->core.x + dx);
    k->core.y = static_cast<Position>(k->core.y + dy);
  }
}

// Sets how the area's pixels and its child windows behave when the area is resized. The value
// stays in force until the next call, which is why the mode 2 sequences end with north-west.
void fe_SetChildrenGravity(ViewContext* context, int gravity) {
  FrontEndViewData* fe = Fe(context);
  if (!fe || !fe->drawingArea) return;
  Widget a = W(fe->drawingArea);
  Display* d = XtDisplay(a);
  XSetWindowAttributes attrs;
  attrs.bit_gravity = attrs.win_gravity = gravity;
  if (XtWindow(a)) XChangeWindowAttributes(d, XtWindow(a), CWBitGravity | CWWinGravity, &attrs);
  CompositeWidget area = reinterpret_cast<CompositeWidget>(a);
  for (Cardinal i = 0; i < area->composite.num_children; ++i) {
    Widget k = area->composite.children[i];
    // XtIsWidget comes before XtWindow because a gadget has no window field of its own to read.
    if (XtIsManaged(k) && XtIsWidget(k) && XtWindow(k))
      XChangeWindowAttributes(d, XtWindow(k), CWBitGravity | CWWinGravity, &attrs);
  }
}

// ---- Scroll bars and the origin ----------------------------------------------------

void fe_SetScrollBar(Widget bar, int maximum, int increment, int pageIncrement, int sliderSize, int value) {
  // The upper limit is applied before zero, so a slider longer than the range ends at 0. With
  // maximum 1000 and slider 300, a value of 900 becomes 700.
  if (value > maximum - sliderSize) value = maximum - sliderSize;
  if (value < 0) value = 0;
  if (increment < 1) increment = 1;
  if (pageIncrement < increment) pageIncrement = increment;
  // All the values go in one call because Motif checks them against each other; set singly, a
  // passing combination could be rejected.
  XtVaSetValues(bar, XmNmaximum, maximum, XmNincrement, increment, XmNpageIncrement, pageIncrement, XmNsliderSize,
                sliderSize, XmNvalue, value, nullptr);
}

// Records a new origin and brings the bars, the page's scroll event and the compositor into line
// with it. It moves no pixels: fe_ScrollBarMoved does that after calling here.
void fe_SetScrollOrigin(ViewContext* context, int32_t x, int32_t y) {
  FrontEndViewData* fe = Fe(context);
  if (!fe || fe->destroying) return;
  int32_t DW = fe->docWidth, DH = fe->docHeight, L = fe->lineHeight;
  if (x >= DW + 100) x = 0;
  if (y >= DH + L) y = L < DH ? DH - L : 0;
  // A cell in this scrolling mode has its origin recorded and nothing more: no bars, no scroll
  // event and no word to the compositor.
  if (context->isGridCell && fe->scrollingMode == 0) {
    fe->scrollX = x;
    fe->scrollY = y;
    return;
  }
  if (!fe->drawingArea) return;
  Widget area = W(fe->drawingArea);
  int VW = area->core.width, VH = area->core.height;
  // In this mode both bars stay on show, even along an axis where the document fits.
  bool always = context->isGridCell && fe->scrollingMode == 1;
  Widget v = W(fe->vScroll), h = W(fe->hScroll);
  if (v) {
    if (VH < DH && fe->scrollbarsActive) {
      fe_SetScrollBar(v, DH, L, VH - L, VH, y);
      XtManageChild(v);
    } else if (!always) {
      // The document fits, so its origin returns to 0. The hidden bar is reset to the range 1 with
      // a slider of 1, which later makes fe_ScrollViewTo clamp any target to 0.
      y = 0;
      XtUnmanageChild(v);
      fe_SetScrollBar(v, 1, 1, 1, 1, 0);
    }
  }
  if (h) {
    if (VW < DW && fe->scrollbarsActive) {
      fe_SetScrollBar(h, DW, L, VW - L, VW, x);
      XtManageChild(h);
    } else if (!always) {
      x = 0;
      XtUnmanageChild(h);
      fe_SetScrollBar(h, 1, 1, 1, 1, 0);
    }
  }
  if (always) {
    if (v) XtManageChild(v);
    if (h) XtManageChild(h);
  }
  // Comes after the bars are shown or hidden, since that can change the room left for the view.
  fe_NoteViewSize(context);
  // Must be worked out before the next two lines overwrite the old origin.
  bool moved = fe->scrollX != x || fe->scrollY != y;
  fe->scrollX = x;
  fe->scrollY = y;
  // The page's onscroll hears of it (once while one is pending).
  if (moved) lk_SendScrollEventOnce(context);
  // The old origin is asked of the compositor, so the test has to come before LYR_SetViewOrigin.
  if (LYR_Compositor* c = context->compositor) {
    // The window's contents move; the backing pixmap's stay where they were.
    if (x != LYR_ViewOriginX(c) || y != LYR_ViewOriginY(c)) fe_ForgetBackingPicture(context);
    LYR_SetViewOrigin(c, x, y);
  }
}

// Carries out one scroll along one axis. The new origin is recorded first, then the pixels and
// children still in view are moved by the current mode, then the uncovered strip is repainted. It
// serves as the bars' callback and is also called directly by fe_ScrollViewTo with a record it
// fills in itself.
void fe_ScrollBarMoved(Widget bar, XtPointer closure, XtPointer callData) {
  auto* context = static_cast<ViewContext*>(closure);
  auto* record = static_cast<XmScrollBarCallbackStruct*>(callData);
  FrontEndViewData* fe = Fe(context);
  if (!fe || !fe->drawingArea || !record) return;
  fe_PromoteContext(context);
  // The old origin is saved now because fe_SetScrollOrigin replaces it, and the distance to move
  // is the difference between the two.
  int oldX = fe->scrollX, oldY = fe->scrollY;
  int newX = oldX, newY = oldY;
  if (bar == W(fe->hScroll)) newX = record->value;
  else newY = record->value;
  fe_SetScrollOrigin(context, newX, newY);
  Widget area = W(fe->drawingArea);
  Display* d = XtDisplay(area);
  Window win = XtWindow(area);
  int W_ = area->core.width, H = area->core.height;
  // A mode not chosen yet counts as the copying mode.
  int mode = fe_WindowGravityMode < 0 ? 0 : fe_WindowGravityMode;
  int S = Spacing(context);
  int L = fe->lineHeight, V = fe->vScrollWidth, Hb = fe->hScrollHeight;
  XGCValues v;
  memset(&v, 0xff, sizeof v);
  v.function = GXcopy;
  GC gc = win ? fe_WidgetGC(area, GCFunction, &v) : nullptr;
  Window root;
  int gx = 0, gy = 0;
  unsigned gw = 0, gh = 0, border = 0, depth = 0;
  // The position within the parent is needed to put the window back exactly where it was after
  // each gravity move.
  if (win) XGetGeometry(d, win, &root, &gx, &gy, &gw, &gh, &border, &depth);
  if (!win) mode = -1;  // nothing on the screen to move yet
  // Child windows keep their place on the screen while the area's origin
  // moves only when they too have static gravity; with the default they
  // would stay behind the contents they belong to.
  if (mode == 1) fe_SetChildrenGravity(context, StaticGravity);

  if (newX != oldX && newX < oldX) {
    int dd = oldX - newX;
    // With gx 0, gw 500 and dd 40 the window first spans -40 to 500 while static gravity holds the
    // pixels still on the screen. It is then cut to -40 to 460, and the last move takes it back to
    // 0 with its contents, now 40 further right. The order matters: a plain move carries contents,
    // a resize obeys gravity.
    if (mode == 1) {
      XMoveResizeWindow(d, win, gx - dd, gy, gw + dd, gh);
      XResizeWindow(d, win, gw, gh);
      XMoveWindow(d, win, gx, gy);
      fe_ShiftViewChildren(context, dd, 0);
    } else if (mode == 2) {
      // The same path with edge gravity. East ties the contents to the right edge while the left
      // edge moves out; west ties them to the left edge while the right one is cut back.
      fe_SetChildrenGravity(context, EastGravity);
      XMoveResizeWindow(d, win, gx - dd, gy, gw + dd, gh);
      fe_SetChildrenGravity(context, WestGravity);
      XResizeWindow(d, win, gw, gh);
      XMoveWindow(d, win, gx, gy);
      fe_SetChildrenGravity(context, NorthWestGravity);
      fe_ShiftViewChildren(context, dd, 0);
    } else if (mode == 0) {
      // A jump of a whole view or more leaves nothing worth copying, so the copy is skipped and
      // the strip below covers the full width.
      if (W_ - dd > 0) XCopyArea(d, win, win, gc, 0, 0, W_ - dd, H, dd, 0);
      fe_MoveViewChildren(context, oldX - newX, oldY - newY);
    }
    // Repaint takes document coordinates. Scrolling from x 140 to 100 uncovers 40 columns starting
    // at document x 100; the width is capped at the view's for long jumps.
    Repaint(context, newX, newY, std::min(dd, W_), H);
  } else if (newX != oldX) {
    int dd = newX - oldX;
    if (mode == 1) {
      // The mirror of the leftward path: the window grows to the right, moves left with its
      // contents, and is cut back to its place while static gravity holds the pixels. The
      // scroller's spacing is added to the growth, so a little more than the distance is
      // uncovered.
      XResizeWindow(d, win, dd + gw + S, gh);
      XMoveWindow(d, win, gx - dd, gy);
      XMoveResizeWindow(d, win, gx, gy, gw, gh);
      fe_ShiftViewChildren(context, -dd, 0);
    } else if (mode == 2) {
      // No spacing is added here. East gravity in the last step keeps the contents in place only
      // if the right edge is the same before and after: -40 plus 540 is 500, as is 0 plus 500.
      fe_SetChildrenGravity(context, WestGravity);
      XResizeWindow(d, win, gw + dd, gh);
      XMoveWindow(d, win, gx - dd, gy);
      fe_SetChildrenGravity(context, EastGravity);
      XMoveResizeWindow(d, win, gx, gy, gw, gh);
      fe_SetChildrenGravity(context, NorthWestGravity);
      fe_ShiftViewChildren(context, -dd, 0);
    } else if (mode == 0) {
      if (W_ - dd > 0) XCopyArea(d, win, win, gc, dd, 0, W_ - dd, H, 0, 0);
      fe_MoveViewChildren(context, oldX - newX, oldY - newY);
      Repaint(context, newX + W_ - dd - 2 * L, newY, dd + L, H);
    }
    dd = std::min(dd, W_);
    // The strip is widened by the vertical bar's width, so columns next to the bar are drawn
    // afresh as well.
    Repaint(context, newX + W_ - V - dd, newY, dd + V, H);
  } else if (newY < oldY) {
    // Upward scrolling repeats the leftward steps on rows: the window grows at the top, is cut at
    // the bottom and moves back down with its contents.
    int dd = oldY - newY;
    if (mode == 1) {
      XMoveResizeWindow(d, win, gx, gy - dd, gw, gh + dd);
      XResizeWindow(d, win, gw, gh);
      XMoveWindow(d, win, gx, gy);
      fe_ShiftViewChildren(context, 0, dd);
    } else if (mode == 2) {
      // South ties the contents to the bottom edge while the top moves out, then north ties them
      // to the top while the bottom is cut.
      fe_SetChildrenGravity(context, SouthGravity);
      XMoveResizeWindow(d, win, gx, gy - dd, gw, gh + dd);
      fe_SetChildrenGravity(context, NorthGravity);
      XResizeWindow(d, win, gw, gh);
      XMoveWindow(d, win, gx, gy);
      fe_SetChildrenGravity(context, NorthWestGravity);
      fe_ShiftViewChildren(context, 0, dd);
    } else if (mode == 0) {
      // Rows that stay visible move down by dd; with height 400 and dd 60, rows 0 to 339 land on
      // 60 to 399.
      if (H - dd > 0) XCopyArea(d, win, win, gc, 0, 0, W_, H - dd, 0, dd);
      fe_MoveViewChildren(context, oldX - newX, dd);
    }
    Repaint(context, newX, newY, W_, std::min(dd, H));
  } else {
    // Downward scrolling, and also the case where neither value changed: dd is then 0 and the
    // strip asked for is just the Hb rows at the bottom.
    int dd = newY - oldY;
    if (mode == 1) {
      XResizeWindow(d, win, gw, dd + gh + S);
      XMoveWindow(d, win, gx, gy - dd);
      XMoveResizeWindow(d, win, gx, gy, gw, gh);
      fe_ShiftViewChildren(context, 0, -dd);
    } else if (mode == 2) {
      // As on the other axis, the growth must be exactly dd so that the bottom edge returns to the
      // same place under south gravity.
      fe_SetChildrenGravity(context, NorthGravity);
      XResizeWindow(d, win, gw, gh + dd);
      XMoveWindow(d, win, gx, gy - dd);
      fe_SetChildrenGravity(context, SouthGravity);
      XMoveResizeWindow(d, win, gx, gy, gw, gh);
      fe_SetChildrenGravity(context, NorthWestGravity);
      fe_ShiftViewChildren(context, 0, -dd);
    } else if (mode == 0) {
      if (H - dd > 0) XCopyArea(d, win, win, gc, 0, dd, W_, H - dd, 0, 0);
      fe_MoveViewChildren(context, oldX - newX, oldY - newY);
    }
    dd = std::min(dd, H);
    // With height 400, dd 60 and Hb 15 the strip starts 325 rows into the view and is 75 rows
    // high, reaching the bottom edge.
    Repaint(context, newX, newY + H - Hb - dd, W_, dd + Hb);
  }
  // Waits until the server has worked through the moves, so that pointer motion made meanwhile is
  // already in the queue for the loop below.
  XSync(d, False);
  // Motion that piled up on the bar during the repaint is thrown away; otherwise a slow page would
  // go on replaying old slider positions. Calls from fe_ScrollViewTo carry no event and leave the
  // queue alone.
  if (record->event && XtWindow(bar)) {
    XEvent e;
    while (XCheckTypedWindowEvent(d, XtWindow(bar), MotionNotify, &e)) {
    }
  }
}

// Scrolls to a document position by acting as the user's hand on each bar in turn. Horizontal goes
// first, and an axis without a bar is passed over.
void fe_ScrollViewTo(ViewContext* context, int32_t x, int32_t y) {
  FrontEndViewData* fe = Fe(context);
  if (!fe) return;
  struct Axis {
    Widget bar;
    int32_t value, current;
  } axes[2] = {{W(fe->hScroll), x, fe->scrollX}, {W(fe->vScroll), y, fe->scrollY}};
  for (Axis& a : axes) {
    // The current origin is read again from the view data, because handling the first axis may
    // already have changed it.
    if (!a.bar || a.value == (a.bar == W(fe->hScroll) ? fe->scrollX : fe->scrollY)) continue;
    int maximum, slider;
    // The target is clamped to the bar's own range. A bar reset for a fitting document has maximum
    // 1 and slider 1, so any target becomes 0.
    ReadBar(a.bar, &maximum, &slider);
    int value = a.value;
    if (value > maximum - slider) value = maximum - slider;
    if (value < 0) value = 0;
    // Setting the value from the program does not run the bar's callbacks, so the record is built
    // by hand and the handler called directly.
    XtVaSetValues(a.bar, XmNvalue, value, nullptr);
    XmScrollBarCallbackStruct record{};
    record.reason = 0;
    record.event = nullptr;
    record.value = value;
    record.pixel = 0;
    fe_ScrollBarMoved(a.bar, context, &record);
  }
}

static void ScrollDocToSlot(ViewContext* context, int, int32_t x, int32_t y) { fe_ScrollViewTo(context, x, y); }

// Turns a distance into a position from the recorded origin; the clamping is left to
// fe_ScrollViewTo.
static void ScrollDocBySlot(ViewContext* context, int, int32_t dx, int32_t dy) {
  if (FrontEndViewData* fe = Fe(context)) fe_ScrollViewTo(context, fe->scrollX + dx, fe->scrollY + dy);
}

void fe_SetDocPosition(ViewContext* context, int, int32_t x, int32_t y) { fe_ScrollViewTo(context, x, y); }

// Either pointer may be null when the caller wants one coordinate; a context without view data
// reports 0.
void fe_GetDocPosition(ViewContext* context, int, int32_t* x, int32_t* y) {
  FrontEndViewData* fe = Fe(context);
  if (x) *x = fe ? fe->scrollX : 0;
  if (y) *y = fe ? fe->scrollY : 0;
}

// Takes a new document size from the layout. The size is stored on each accepted call, but the
// origin and bars are refreshed at most once per clock second.
void fe_SetDocDimension(ViewContext* context, int, int32_t width, int32_t height) {
  FrontEndViewData* fe = Fe(context);
  if (!fe || !fe->drawingArea || fe->destroying) return;
  // A scroll bar's maximum must be greater than its minimum of 0, so an empty document counts as
  // one pixel.
  if (width == 0) width = 1;
  if (height == 0) height = 1;
  // Taken before the fields are overwritten; the editor test at the end compares the old height
  // with the new.
  int32_t oldHeight = fe->docHeight, visible = fe->visibleHeight;
  fe->docWidth = width;
  fe->docHeight = height;
  int32_t now = NowSeconds();
  // While a page grows, calls at seconds 100, 100 and 101 refresh the bars on the first and the
  // third; the second just stores its size.
  if (fe->lastScrollRefresh >= now) return;
  fe_SetScrollOrigin(context, fe->scrollX, fe->scrollY);
  fe->lastScrollRefresh = now;
  if (context->isEditor && height < oldHeight && height < visible && visible < oldHeight)
    Repaint(context, 0, 0, width, height);
}

// ---- Exposure ----------------------------------------------------------------------

namespace {

// Window coordinates become document coordinates by adding the origin. A zero width or height is
// raised to 1.
void RepaintWindowRect(ViewContext* c, int x, int y, int w, int h) {
  FrontEndViewData* fe = c->feData;
  Repaint(c, x + fe->scrollX, y + fe->scrollY, w ? w : 1, h ? h : 1);
}

// Paints the gathered bounding box, cut to the visible size. It does not clear exposePending:
// fe_ExposeView does that, or starts a new box straight after.
void FlushPending(ViewContext* c) {
  FrontEndViewData* fe = c->feData;
  int right = std::min(fe->exposeRight, fe->visibleWidth);
  int bottom = std::min(fe->exposeBottom, fe->visibleHeight);
  RepaintWindowRect(c, fe->exposeLeft, fe->exposeTop, right - fe->exposeLeft, bottom - fe->exposeTop);
}

// Trims the right and bottom edges to the view; a rectangle reaching 520 in a view 500 wide loses
// 20 columns.
void RepaintLimited(ViewContext* c, int x, int y, int w, int h) {
  FrontEndViewData* fe = c->feData;
  if (x + w > fe->visibleWidth) w = fe->visibleWidth - x;
  if (y + h > fe->visibleHeight) h = fe->visibleHeight - y;
  RepaintWindowRect(c, x, y, w, h);
}

// Widens the pending box to the smallest one holding both, so it can take in area that no event
// named.
void Grow(FrontEndViewData* fe, int x, int y, int right, int bottom) {
  fe->exposeLeft = std::min(fe->exposeLeft, x);
  fe->exposeTop = std::min(fe->exposeTop, y);
  fe->exposeRight = std::max(fe->exposeRight, right);
  fe->exposeBottom = std::max(fe->exposeBottom, bottom);
}

}  // namespace

// Turns Expose events into repaints. Copy mode paints each one at once; the gravity modes correct
// the coordinates, gather events while the server says more follow, and paint when the count
// reaches 0.
void fe_ExposeView(Widget, XtPointer closure, XEvent* event, Boolean*) {
  auto* c = static_cast<ViewContext*>(closure);
  FrontEndViewData* fe = Fe(c);
  if (!fe || !event || event->type != Expose) return;
  const XExposeEvent& e = event->xexpose;
  int x = e.x, y = e.y, w = e.width, h = e.height;
  if (fe_WindowGravityMode <= 0) {
    RepaintWindowRect(c, x, y, w, h);
    return;
  }
  // An equal serial ties the event to the window move last noted, when the window stood away from
  // its resting place. Adding that offset gives coordinates for the final place: x 500 with the
  // window at -40 becomes 460. The rectangle is also stretched by the spacing on the side the
  // window had moved to.
  if ((fe->configureX != 0 || fe->configureY != 0) && fe->configureSerial == e.serial) {
    int S = Spacing(c);
    x += fe->configureX;
    y += fe->configureY;
    if (fe->configureY < 0) {
      y -= S;
      h += S;
    }
    if (fe->configureX < 0) {
      x -= S;
      w += S;
    }
  }
  int right = x + w, bottom = y + h;
  // Only rows are compared, with one pixel of slack. Against a pending box ending at 150, an event
  // starting at 151 joins and one starting at 152 does not.
  bool near = fe->exposePending && y - 1 <= fe->exposeBottom && bottom + 1 >= fe->exposeTop;
  // A count above 0 promises more events of the same series, so painting waits.
  if (e.count > 0) {
    if (!fe->exposePending) {
      fe->exposeLeft = x;
      fe->exposeTop = y;
      fe->exposeRight = right;
      fe->exposeBottom = bottom;
      fe->exposePending = 1;
    } else if (near) {
      Grow(fe, x, y, right, bottom);
    } else {
      // Too far from the pending box: that one is painted now and this event starts the next,
      // which keeps the gap between them from being repainted.
      FlushPending(c);
      fe->exposeLeft = x;
      fe->exposeTop = y;
      fe->exposeRight = right;
      fe->exposeBottom = bottom;
    }
    return;
  }
  if (!fe->exposePending) {
    RepaintLimited(c, x, y, w, h);
    return;
  }
  // The series is over. The flag is cleared after near was worked out from it, so the next series
  // starts with an empty box.
  fe->exposePending = 0;
  if (near) {
    Grow(fe, x, y, right, bottom);
    FlushPending(c);
  } else {
    // The held box and the last event lie apart, so they are painted separately.
    FlushPending(c);
    RepaintLimited(c, x, y, w, h);
  }
}

// Keeps just the latest position and its serial. Structure events of other kinds are ignored, and
// a position of 0, 0 makes fe_ExposeView skip its correction.
void fe_NoteViewConfigure(Widget, XtPointer closure, XEvent* event, Boolean*) {
  FrontEndViewData* fe = Fe(static_cast<ViewContext*>(closure));
  if (!fe || !event || event->type != ConfigureNotify) return;
  fe->configureX = event->xconfigure.x;
  fe->configureY = event->xconfigure.y;
  fe->configureSerial = event->xconfigure.serial;
}

// Brings the view up to date without going back to the event loop: queued Expose events are
// handled on the spot, then the compositor paints.
void fe_FlushExposures(ViewContext* context) {
  FrontEndViewData* fe = Fe(context);
  if (!fe || !fe->drawingArea || !XtWindow(W(fe->drawingArea))) return;
  Widget area = W(fe->drawingArea);
  Display* d = XtDisplay(area);
  // Without the round trip, Expose events still on their way from the server would be missed by
  // the loop below.
  XSync(d, False);
  XEvent e;
  while (XCheckTypedWindowEvent(d, XtWindow(area), Expose, &e)) fe_ExposeView(area, context, &e, nullptr);
  if (context->compositor) LYR_PaintNow(context->compositor);
}

// ---- Resizing ----------------------------------------------------------------------

namespace {

// A document a script opened and is still writing has no load of its own,
// but its page is not whole yet: laid out again from its cached copy now,
// what the script writes after would be lost.
bool ParsingInTree(ViewContext* c) {
  if (LO_PageBeingParsed(c)) return true;
  // Children are numbered from 1 and the walk ends at the first null. The recursion takes in cells
  // nested inside cells.
  for (int i = 1;; ++i) {
    auto* child = static_cast<ViewContext*>(XP_ListNth(c->gridChildren, i));
    if (!child) return false;
    if (ParsingInTree(child)) return true;
  }
}

bool TreeBusy(ViewContext* c) { return XP_ContextTreeBusy(c) || ParsingInTree(c); }

// Lays the view out again for its new size: editors reflow, pages reload.
// The view's size when a relayout first became owed: the size the running
// load lays out at. Read only while the context's relayout is owed, and
// written whenever one becomes owed, so an entry of a gone context is never
// read.
struct OwedFrom {
  int32_t width, height;
};
std::unordered_map<const ViewContext*, OwedFrom>& OwedSizes() {
  static std::unordered_map<const ViewContext*, OwedFrom> sizes;
  return sizes;
}

// Needs a context with view data. The editor branch stores the new size before reflowing; the
// reload branch leaves that to the caller. Types 1 to 4 reload with mode 2 and the others with
// mode 1, which makes fe_ReloadContext use the entry's alternate address.
void RelayoutForSize(ViewContext* c, int width, int height) {
  FrontEndViewData* fe = Fe(c);
  fe->resizeRelayout = 1;
  if (c->isEditor || c->editorSource) {
    fe->visibleWidth = width;
    fe->visibleHeight = height;
    fe_EditorReflowDocument(c);
  } else {
    fe_ReloadContext(c, c->type >= 1 && c->type <= 4 ? 2 : 1);
  }
}

}  // namespace

// Does the relayout that fe_ViewResized had to put off. It returns with the debt still standing
// while the tree is busy, so it can be called again at any later point.
void fe_RunOwedRelayout(ViewContext* context) {
  FrontEndViewData* fe = context ? Fe(context) : nullptr;
  if (!fe || !fe->relayoutAfterLoad || TreeBusy(context)) return;
  // Cleared before the relayout starts, because the new load can be resized in its turn and must
  // be able to owe another one.
  fe->relayoutAfterLoad = 0;
  auto owed = OwedSizes().find(context);
  if (owed != OwedSizes().end()) {
    // Copied out first: erasing the entry ends the life of what the iterator points to.
    const OwedFrom from = owed->second;
    OwedSizes().erase(owed);
    // Back at the size the load laid out at (a new page's scroll bar went
    // and came back while it loaded): laying it out again would only repeat
    // that, load after load.
    bool heightMatters = context->isGridCell || context->gridChildren != nullptr;
    // A load begun at width 800 that shrank to 785 and came back to 800 needs nothing more. Height
    // is compared only for cells and pages with cells, as in fe_ViewResized.
    if (fe->visibleWidth == from.width && (!heightMatters || fe->visibleHeight == from.height)) return;
  }
  RelayoutForSize(context, fe->visibleWidth, fe->visibleHeight);
}

namespace {
// The views with an owed relayout waiting for the event loop; a view that
// goes first takes its timer with it.
std::unordered_map<ViewContext*, XtIntervalId>& SoonRelayouts() {
  static std::unordered_map<ViewContext*, XtIntervalId> soon;
  return soon;
}

// Runs when the drawing area is destroyed. Taking the timer away keeps RunSoonRelayout from being
// called with a context whose view has gone.
void ForgetSoonRelayout(Widget, XtPointer closure, XtPointer) {
  auto it = SoonRelayouts().find(static_cast<ViewContext*>(closure));
  if (it == SoonRelayouts().end()) return;
  XtRemoveTimeOut(it->second);
  SoonRelayouts().erase(it);
}

// Xt drops a timer once it has fired, so only the map entry and the destroy callback need
// clearing. Both go before the relayout, which leaves the context free to be queued again from
// within it.
void RunSoonRelayout(XtPointer closure, XtIntervalId*) {
  auto* c = static_cast<ViewContext*>(closure);
  SoonRelayouts().erase(c);
  if (FrontEndViewData* fe = Fe(c); fe && fe->drawingArea)
    XtRemoveCallback(W(fe->drawingArea), XmNdestroyCallback, ForgetSoonRelayout, c);
  fe_RunOwedRelayout(c);
}
}  // namespace

// Puts an owed relayout off until control is back in the event loop, by a timer of zero length.
// The map holds at most one timer per context, so repeated calls before it fires add nothing.
void fe_RunOwedRelayoutSoon(ViewContext* context) {
  FrontEndViewData* fe = context ? Fe(context) : nullptr;
  if (!fe || !fe->relayoutAfterLoad || !fe->drawingArea || SoonRelayouts().count(context)) return;
  Widget area = W(fe->drawingArea);
  SoonRelayouts()[context] = XtAppAddTimeOut(XtWidgetToApplicationContext(area), 0, RunSoonRelayout, context);
  // Procedure and closure must match the pair given to XtRemoveCallback in RunSoonRelayout, or the
  // callback would stay on the list and pile up.
  XtAddCallback(area, XmNdestroyCallback, ForgetSoonRelayout, context);
}

// The scroller's resize hook. It decides from the old and new sizes whether the page must be laid
// out again, does so or records the debt, and then updates the origin, the stored size and the
// compositor.
void fe_ViewResized(Widget scroller, void* closure) {
  auto* c = static_cast<ViewContext*>(closure);
  FrontEndViewData* fe = Fe(c);
  if (!fe) return;
  int W_ = scroller->core.width, H = scroller->core.height;
  bool hasCells = c->gridChildren != nullptr;
  // A new width changes line breaks and so counts for any page; a new height counts for cells and
  // for pages divided into cells.
  bool relayout = W_ != fe->visibleWidth || ((c->isGridCell || hasCells) && H != fe->visibleHeight);
  // Also lays out again when a scrolled view has become at least as large as the document along
  // one axis.
  if ((W_ != fe->visibleWidth || H != fe->visibleHeight) && (H >= fe->docHeight || W_ >= fe->docWidth) &&
      (fe->scrollX != 0 || fe->scrollY != 0))
    relayout = true;
  if (HistoryEntry* entry = SHL_CurrentEntry(&c->history))
    if (SHL_EntryIsLonePage(entry)) relayout = false;
  // This and the tests around it come after the size tests so that they override them: a lone
  // page, a full-page plug-in or a scroller without a window gets no relayout.
  if (fe->fullPagePlugin) relayout = false;
  if (!XtWindow(scroller)) relayout = false;
  if (relayout) {
    if (TreeBusy(c)) {
      // Only the first resize during a load records its size, since that is the size the load
      // works with. Later ones find the flag set and keep the entry.
      if (!fe->relayoutAfterLoad) OwedSizes()[c] = {fe->visibleWidth, fe->visibleHeight};
      fe->relayoutAfterLoad = 1;
    } else {
      RelayoutForSize(c, W_, H);
    }
  }
  // Passing the unchanged origin again fits the bars to the new size and may pull the origin back
  // to 0 if the document now fits.
  fe_SetScrollOrigin(c, fe->scrollX, fe->scrollY);
  // Stored last, because the tests above and the owed entry need the previous size.
  fe->visibleWidth = W_;
  fe->visibleHeight = H;
  if (c->compositor) LYR_SetViewSize(c->compositor, W_, H);
}

// Margins are 8 pixels each way, 7 by 4 in a cell, and 8 by 0 for mail and news, each multiplied
// by the context's horizontal scale. With a scale of 20 an ordinary page gets 160 by 160. A
// missing context or a scale below 1 counts as 1, either pointer may be null, and the height is
// also the return value.
int32_t fe_DefaultMargins(ViewContext* context, int32_t* width, int32_t* height) {
  int32_t u = context && context->convertPixX > 0 ? context->convertPixX : 1;
  int32_t w = 8 * u, h = 8 * u;
  if (context && context->isGridCell) {
    w = 7 * u;
    h = 4 * u;
  } else if (context && (context->type == VC_Mail || context->type == VC_News)) {
    h = 0;
  }
  if (width) *width = w;
  if (height) *height = h;
  return h;
}

void fe_InstallScrollSlots() {
  // Starts zeroed, so any operation not assigned below is null in the table that is installed.
  FE_DocViewOps ops = {};
  ops.scrollDocTo = ScrollDocToSlot;
  ops.scrollDocBy = ScrollDocBySlot;
  FE_InstallDocViewOps(ops);
}
