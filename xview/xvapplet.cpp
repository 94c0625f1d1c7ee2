// Applet windows: the operation-table slots of applet elements hand the work
// to the Java glue with the view's window callbacks. The glue makes a
// container drawing area (named after the applet) in the view's drawing area
// on the first draw, moves it on later ones, and shows the applet's own
// toolkit window inside it; hiding takes the container apart and keeps the
// applet's window alive under the view or the root window.
#include <cstring>

#include <X11/IntrinsicP.h>
#include <Xm/DrawingA.h>

#include "java/bjglue.h"
#include "layout/layout.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/viewcontext.h"
#include "xview/xvint.h"
#include "xview/xvscroll.h"

namespace {

// Widget is a pointer to the same structure, so these two only change the spelling of the type
// between the glue's interface and the toolkit's.
Widget W(_WidgetRec* w) { return reinterpret_cast<Widget>(w); }
_WidgetRec* R(Widget w) { return reinterpret_cast<_WidgetRec*>(w); }

void NoApplet(ViewContext*, LO_Item*) {}

void FullViewSize(ViewContext* context, int32_t* width, int32_t* height) { fe_FullViewSize(context, width, height); }

// Returns null when there is no drawing area or the element is not an applet. The container is
// left managed but unmapped, so it stays invisible until it is mapped explicitly.
_WidgetRec* CreateWindow(ViewContext* context, LO_Item* applet, int32_t x, int32_t y, int32_t width, int32_t height) {
  FrontEndViewData* fe = context ? context->feData : nullptr;
  Widget area = fe ? W(fe->drawingArea) : nullptr;
  if (!area || !applet || applet->type != LO_JAVA) return nullptr;
  // A missing or empty name falls back to "applet", because the widget needs a name.
  const char* name = applet->java.name && *applet->java.name ? applet->java.name : "applet";
  // The container takes the view's own background, so no patch of another colour shows before the
  // applet paints.
  Pixel background = 0;
  XtVaGetValues(area, XmNbackground, &background, nullptr);
  // Layout gives document coordinates, and the scroll offset turns them into window ones: y 500
  // with scrollY 300 is placed at 200. Sizes of zero or less become 1, since X has no empty
  // windows. The container must keep this size whatever its child asks for, hence no resizing.
  Widget container = XtVaCreateWidget(
      name, xmDrawingAreaWidgetClass, area, XmNx, static_cast<Position>(x - fe->scrollX), XmNy,
      static_cast<Position>(y - fe->scrollY), XmNwidth, static_cast<Dimension>(width > 0 ? width : 1), XmNheight,
      static_cast<Dimension>(height > 0 ? height : 1), XmNborderWidth, 0, XmNmarginWidth, 0, XmNmarginHeight, 0,
      XmNresizePolicy, XmRESIZE_NONE, XmNbackground, background, XmNmappedWhenManaged, False, nullptr);
  XtRealizeWidget(container);
  // Gravity is an attribute of the window, so it can be set only after the container is realized.
  if (fe_WindowGravityMode == 1) {
    XSetWindowAttributes a;
    a.bit_gravity = a.win_gravity = StaticGravity;
    XChangeWindowAttributes(XtDisplay(container), XtWindow(container), CWBitGravity | CWWinGravity, &a);
  }
  XtManageChild(container);
  return R(container);
}

_WidgetRec* AppletWindow(ViewContext*, BJ_AppletRecord* record) { return record ? record->appletWidget : nullptr; }

// Moves a widget under another parent the way the toolkit would have made
// it there: out of the old parent's children, into the new one's.
void MoveUnder(Widget child, Widget parent) {
  // Changes just the widget tree; callers move the X window themselves. The order matters:
  // delete_child works on the old parent, and insert_child finds the new one through core.parent,
  // so that field changes between the two calls.
  Widget old = XtParent(child);
  if (old == parent) return;
  if (old && XtIsComposite(old)) {
    if (XtIsManaged(child)) XtUnmanageChild(child);
    auto* remove = reinterpret_cast<CompositeWidgetClass>(XtClass(old))->composite_class.delete_child;
    if (remove) remove(child);
  }
  child->core.parent = parent;
  auto* insert = reinterpret_cast<CompositeWidgetClass>(XtClass(parent))->composite_class.insert_child;
  if (insert) insert(child);
  XtManageChild(child);
}

void ShowWindow(ViewContext*, BJ_AppletRecord* record) {
  Widget container = record ? W(record->container) : nullptr;
  Widget applet = record ? W(record->appletWidget) : nullptr;
  // Both windows must exist already, since nothing is realized here.
  if (!container || !applet || !XtWindow(container) || !XtWindow(applet)) return;
  Display* dpy = XtDisplay(container);
  XReparentWindow(dpy, XtWindow(applet), XtWindow(container), 0, 0);
  // With the window toolkit in use, the applet's widget has to follow its window into the
  // container. On a later show it is already there, and mapping is enough.
  if (BJ_WindowToolkitInUse() && XtParent(applet) != container) {
    MoveUnder(applet, container);
  } else {
    XMapWindow(dpy, XtWindow(container));
    XFlush(dpy);
    XMapWindow(dpy, XtWindow(applet));
    XFlush(dpy);
  }
  XtMapWidget(applet);
}

void MoveWindow(ViewContext* context, _WidgetRec* container, int32_t x, int32_t y) {
  FrontEndViewData* fe = context ? context->feData : nullptr;
  if (!fe || !container) return;
  // Uses the same scroll correction as CreateWindow, so a moved container lines up with a new one.
  XtMoveWidget(W(container), static_cast<Position>(x - fe->scrollX), static_cast<Position>(y - fe->scrollY));
}

void SetMapped(ViewContext*, _WidgetRec* container, bool mapped) {
  if (container) XtSetMappedWhenManaged(W(container), mapped);
}

// The applet has to leave the container first, because destroying a widget also destroys its
// children and the windows inside its own.
void Hide(ViewContext* context, BJ_AppletRecord* record, _WidgetRec* containerRec) {
  Widget container = W(containerRec);
  if (!record || !container) return;
  Display* dpy = XtDisplay(container);
  if (XtWindow(container)) XUnmapWindow(dpy, XtWindow(container));
  if (!BJ_WindowToolkitInUse()) {
    // The applet's window outlives the container on the root window.
    Widget applet = W(record->appletWidget);
    if (applet && XtWindow(applet)) {
      XUnmapWindow(dpy, XtWindow(applet));
      XReparentWindow(dpy, XtWindow(applet), RootWindowOfScreen(XtScreen(applet)), 0, 0);
      // Waits until the server has moved the window out before the container is destroyed below.
      XSync(dpy, False);
    }
  } else if (auto* composite = reinterpret_cast<CompositeWidget>(container); composite->composite.num_children > 0) {
    // The first child is taken to be the applet, as ShowWindow puts it there.
    Widget child = composite->composite.children[0];
    FrontEndViewData* fe = context ? context->feData : nullptr;
    if (fe && fe->drawingArea) {
      XtUnmanageChild(child);
      if (XtWindow(child)) {
        XUnmapWindow(dpy, XtWindow(child));
        XReparentWindow(dpy, XtWindow(child), XtWindow(W(fe->drawingArea)), 0, 0);
      }
      MoveUnder(child, W(fe->drawingArea));
      // MoveUnder manages the child again, so it is unmanaged once more to stay hidden in the
      // view.
      XtUnmanageChild(child);
    }
  }
  XtDestroyWidget(container);
  // Cleared so that the record does not point at a destroyed widget; ShowWindow then returns
  // early.
  record->container = nullptr;
}

// Unlike Hide, this keeps nothing alive and leaves the record as it is.
void Destroy(ViewContext*, BJ_AppletRecord*, _WidgetRec* widget) {
  if (widget) XtDestroyWidget(W(widget));
}

// The slots are filled by position, so their order must match the structure. The table is static,
// so pointers to it stay valid.
const BJ_AppletWindowCallbacks kCallbacks = {NoApplet,   FullViewSize, CreateWindow, AppletWindow,
                                             ShowWindow, MoveWindow,   SetMapped};

}  // namespace

void fe_SizeJavaAppSlot(ViewContext* context, LO_Item* applet, void* layoutValue) {
  BJ_SizeApplet(context, applet, layoutValue);
}

void fe_DrawJavaAppSlot(ViewContext* context, int, LO_Item* applet) {
  // The type is checked before the glue treats the element as an applet.
  if (!context || !applet || applet->type != LO_JAVA) return;
  BJ_DrawApplet(context, applet, &kCallbacks);
}

void fe_HideJavaAppSlot(ViewContext* context, void* session) {
  // Without a session there is nothing to hide. The glue calls Hide with the record and its
  // container.
  if (session) BJ_HideApplet(context, session, Hide);
}

void fe_FreeJavaAppSlot(ViewContext* context, void* applet) {
  auto* e = static_cast<LO_Item*>(applet);
  if (!e || e->type != LO_JAVA) return;
  // The glue gets both ways of letting go: Hide, which keeps the applet's window, and Destroy,
  // which ends a widget.
  BJ_FreeApplet(context, e, Hide, Destroy);
}

const BJ_AppletWindowCallbacks* fe_AppletWindowCallbacks() { return &kCallbacks; }
