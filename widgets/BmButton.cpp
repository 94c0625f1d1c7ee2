// VorBmButton and the accent state it shares with VorBmCascade. The class
// adds nothing to Motif's push button but the pixmap, its masks and the
// accent; while accents are on, Motif's arming and highlight are sent to
// the menu shell's window so that only the accent shows where the bookmark
// would land.
#include "widgets/BmButton.h"

#include <algorithm>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/DrawP.h>
#include <Xm/ManagerP.h>
#include <Xm/PrimitiveP.h>
#include <Xm/PushBP.h>
#include <Xm/RowColumn.h>

#include "compat/vorclass.h"
#include "widgets/Util.h"

namespace {

// One process-wide instance holds the switch and shape that items read at the moment they draw or
// erase. An erase works out its rectangle again from these values, so they must be the same as
// when the line was drawn, or the erased rectangle differs from the painted one.
struct AccentState {
  Boolean enabled = False;
  Dimension left = 4;
  Dimension right = 8;
  Dimension shadow = 1;
  // Thickness between the two shadow edges. A line is inner + 2 * shadow pixels high, so the
  // defaults give 1 + 2 * 1 = 3.
  Dimension inner = 1;
  int boxOnly = 0;
  Dimension spacing = 4;
};
AccentState g_accent;

struct VorBmButtonClassPart {
  XtPointer extension;
};
// Parts must follow the Motif class chain from core to push button, because Xt and Motif reach
// their own parts through the superclass layouts. The new part may only come last.
struct VorBmButtonClassRec {
  CoreClassPart core_class;
  XmPrimitiveClassPart primitive_class;
  XmLabelClassPart label_class;
  XmPushButtonClassPart pushbutton_class;
  VorBmButtonClassPart bmbutton_class;
};
struct VorBmButtonPart {
  Pixmap arm_pixmap_mask;
  Pixmap label_pixmap_mask;
  // The location now shown on this item. VorBmButtonUpdateAccent is its only writer after
  // creation; SetValues puts back the old value when a caller tries to change it.
  unsigned char accent_type;
  GC clip_gc;
  // Size of the label pixmap, with 0 by 0 meaning there is none. The arm pixmap is copied with
  // this size too, so both are expected to have the same dimensions.
  Dimension pixmap_width, pixmap_height;
};
struct VorBmButtonRec {
  CorePart core;
  XmPrimitivePart primitive;
  XmLabelPart label;
  XmPushButtonPart pushbutton;
  VorBmButtonPart bmbutton;
};
// Unchecked casts: BB is valid only on a VorBmButton. PR is also used on other primitives, which
// works because the core and primitive parts lead the record of each XmPrimitive subclass.
#define BB(w) (reinterpret_cast<VorBmButtonRec*>(w)->bmbutton)
#define PB(w) (reinterpret_cast<VorBmButtonRec*>(w)->pushbutton)
#define LB(w) (reinterpret_cast<VorBmButtonRec*>(w)->label)
#define PR(w) (reinterpret_cast<VorBmButtonRec*>(w)->primitive)

// Xt fills these fields before Initialize runs. XmRImmediate makes the default the value itself,
// so an item created without masks holds XmUNSPECIFIED_PIXMAP and its pixmap is copied unclipped.
XtResource kResources[] = {
    {const_cast<char*>(XmNarmPixmapMask), const_cast<char*>(XmCArmPixmapMask),
     const_cast<char*>(XmRPrimForegroundPixmap), sizeof(Pixmap), XtOffsetOf(VorBmButtonRec, bmbutton.arm_pixmap_mask),
     const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(XmUNSPECIFIED_PIXMAP)},
    {const_cast<char*>(XmNlabelPixmapMask), const_cast<char*>(XmCLabelPixmapMask),
     const_cast<char*>(XmRPrimForegroundPixmap), sizeof(Pixmap), XtOffsetOf(VorBmButtonRec, bmbutton.label_pixmap_mask),
     const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(XmUNSPECIFIED_PIXMAP)},
    {const_cast<char*>(XmNaccentType), const_cast<char*>(XmCAccentType), const_cast<char*>(XmCAccentType),
     sizeof(unsigned char), XtOffsetOf(VorBmButtonRec, bmbutton.accent_type), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(0)},
};

// Gives the widget itself when it is a shell, and null when no ancestor is one; callers then fall
// back on the widget's own window.
Widget ShellOf(Widget w) {
  while (w && !XtIsShell(w)) w = XtParent(w);
  return w;
}

// The widget's window for the length of one call.
struct WindowSwap {
  Widget w;
  Window saved;
  // Changes only the record's window field, not the X window, so code that reads XtWindow(w)
  // meanwhile draws elsewhere. The destructor puts it back on each way out of the scope, so the
  // widget record must outlive the swap.
  WindowSwap(Widget widget, Window with) : w(widget), saved(widget->core.window) { w->core.window = with; }
  ~WindowSwap() { w->core.window = saved; }
  WindowSwap(const WindowSwap&) = delete;
  WindowSwap& operator=(const WindowSwap&) = delete;
};

XtActionProc PushAction(const char* name) { return VorClassActionProc(xmPushButtonWidgetClass, name); }

// Common path of the four wrapped actions. Motif's action runs in both modes, so the armed state
// stays current even when its drawing goes to the shell. The accent follows, and the pixmap comes
// last because Motif's drawing may have covered it.
void RunPushAction(XtActionProc proc, Widget w, XEvent* event, String* params, Cardinal* count, int accentY,
                   bool drawPixmap) {
  if (!VorBmAccentIsEnabled()) {
    if (proc) proc(w, event, params, count);
  } else {
    VorBmCallWithShellWindow(w, proc, event, params, count);
    VorBmButtonUpdateAccent(w, accentY);
  }
  if (drawPixmap) VorBmButtonDrawPixmap(w);
}

// Gives -1 for a null event or one without coordinates, which VorBmButtonAccentFor turns into no
// accent.
int EventY(XEvent* event) {
  int x = 0, y = -1;
  if (!event || !VorEventGetXY(event, &x, &y)) return -1;
  return y;
}

void EnterAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  // Looked up once, on the first call, and kept for the life of the process.
  static XtActionProc proc = PushAction("Enter");
  RunPushAction(proc, w, event, params, count, EventY(event), true);
}
void LeaveAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  static XtActionProc proc = PushAction("Leave");
  // The -1 lies outside any item height, so leaving erases the line that was shown. BtnUpAction
  // does the same on release.
  RunPushAction(proc, w, event, params, count, -1, true);
}
void BtnDownAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  static XtActionProc proc = PushAction("BtnDown");
  RunPushAction(proc, w, event, params, count, EventY(event), false);
}
void BtnUpAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  static XtActionProc proc = PushAction("BtnUp");
  RunPushAction(proc, w, event, params, count, -1, false);
}
// Has no Motif action to forward to; it only lets the line follow the pointer between the two
// halves of the item.
void MotionAction(Widget w, XEvent* event, String*, Cardinal*) {
  if (VorBmAccentIsEnabled()) VorBmButtonUpdateAccent(w, EventY(event));
}

// Xt searches a widget's own class for an action name before its superclasses, so the push
// button's names reach these wrappers first. Motion is bound by kMotionTranslations.
XtActionsRec kActions[] = {
    {const_cast<char*>("BtnDown"), BtnDownAction}, {const_cast<char*>("BtnUp"), BtnUpAction},
    {const_cast<char*>("Enter"), EnterAction},     {const_cast<char*>("Motion"), MotionAction},
    {const_cast<char*>("Leave"), LeaveAction},
};

const char kMotionTranslations[] = "<Btn1Motion>:\t\t\t\tMotion()\n<Motion>:\t\t\t\t\tMotion()";

void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  // Motif must treat the label as text alone; the pixmap beside it is drawn by
  // VorBmButtonDrawPixmap, with room made in QueryGeometry and Resize.
  LB(w).label_type = XmSTRING;
  BB(w).clip_gc = VorAllocateClipGc(w);
  // Zeroed before the check, so that a check which sets no size leaves HasPixmap false.
  BB(w).pixmap_width = BB(w).pixmap_height = 0;
  VorPixmapCheckResource(w, &LB(w).pixmap, &BB(w).pixmap_width, &BB(w).pixmap_height, "labelPixmap");
  VorOverrideTranslations(w, kMotionTranslations);
}

void Destroy(Widget w) {
  if (BB(w).clip_gc) XtReleaseGC(w, BB(w).clip_gc);
}

bool HasPixmap(Widget w) { return BB(w).pixmap_width > 0 && BB(w).pixmap_height > 0; }

// Motif measures the text, then the pixmap is added. Text 60 wide with spacing 4 and a pixmap 16
// wide gives 80. The height only grows: margins 2 + 2, shadow 2, highlight 0 and pixmap height 16
// need 22, so a reply of 18 becomes 22. Sums are made in int and capped, since Dimension has 16
// bits.
XtGeometryResult QueryGeometry(Widget w, XtWidgetGeometry* request, XtWidgetGeometry* reply) {
  XtGeometryResult result = xmPushButtonClassRec.core_class.query_geometry(w, request, reply);
  if (HasPixmap(w)) {
    int width = reply->width + g_accent.spacing + BB(w).pixmap_width;
    reply->width = static_cast<Dimension>(std::min(width, 0xFFFF));
    int height = LB(w).margin_top + LB(w).margin_bottom + PR(w).shadow_thickness + PR(w).highlight_thickness +
                 BB(w).pixmap_height;
    if (height > reply->height) reply->height = static_cast<Dimension>(std::min(height, 0xFFFF));
  }
  return result;
}

void Resize(Widget w) {
  xmPushButtonClassRec.core_class.resize(w);
  // Moves the text right to clear the pixmap. The shift is added to the position the superclass
  // leaves, so it has to come after that call and once per call.
  if (HasPixmap(w)) LB(w).TextRect.x = static_cast<Position>(LB(w).TextRect.x + g_accent.spacing + BB(w).pixmap_width);
}

void Redisplay(Widget w, XEvent* event, Region region) {
  if (VorBmAccentIsEnabled()) {
    Dimension shadow = PR(w).shadow_thickness;
    // Lends the shadow's thickness to the highlight while Motif draws: with shadow 2 and highlight
    // 0 they become 0 and 2. No shadow frame is drawn, yet their sum, and so the label's inset, is
    // unchanged.
    PR(w).shadow_thickness = 0;
    PR(w).highlight_thickness = shadow;
    xmPushButtonClassRec.core_class.expose(w, event, region);
    PR(w).shadow_thickness = shadow;
    PR(w).highlight_thickness = 0;
  } else {
    xmPushButtonClassRec.core_class.expose(w, event, region);
  }
  VorBmButtonDrawPixmap(w);
}

Boolean SetValues(Widget old, Widget, Widget w, ArgList, Cardinal*) {
  if (BB(w).accent_type != BB(old).accent_type) {
    BB(w).accent_type = BB(old).accent_type;
    VorWarning(w, "XmNaccentType is a read-only reasource.", "BmButton", __LINE__);
  }
  bool changed = false;
  if (LB(w).pixmap != LB(old).pixmap) {
    VorPixmapCheckResource(w, &LB(w).pixmap, &BB(w).pixmap_width, &BB(w).pixmap_height, "labelPixmap");
    changed = true;
  }
  if (PB(w).arm_pixmap != PB(old).arm_pixmap) {
    // No size is asked for, because pixmap_width and pixmap_height describe the label pixmap.
    VorPixmapCheckResource(w, &PB(w).arm_pixmap, nullptr, nullptr, "armPixmap");
    changed = true;
  }
  if (!changed) return False;
  // Called through the widget's class so the text is shifted for the new pixmap width, and a
  // subclass's own resize is honoured. Returning True then makes Xt redisplay the item.
  XtClass(w)->core_class.resize(w);
  return True;
}

// Motif's highlight drawing goes to the shell's window while accents are on. The pixmap is redrawn
// in either mode, as the highlight may have touched it.
void BorderHighlight(Widget w) {
  XtWidgetProc proc = xmPushButtonClassRec.primitive_class.border_highlight;
  if (VorBmAccentIsEnabled()) VorBmCallMethodWithShellWindow(w, proc);
  else if (proc) proc(w);
  VorBmButtonDrawPixmap(w);
}

void BorderUnhighlight(Widget w) {
  XtWidgetProc proc = xmPushButtonClassRec.primitive_class.border_unhighlight;
  if (VorBmAccentIsEnabled()) VorBmCallMethodWithShellWindow(w, proc);
  else if (proc) proc(w);
  VorBmButtonDrawPixmap(w);
}

XmPrimitiveClassExtRec kPrimitiveExtension = {
    nullptr,
    NULLQUARK,
    XmPrimitiveClassExtVersion,
    sizeof(XmPrimitiveClassExtRec),
    XmInheritBaselineProc,
    XmInheritDisplayRectProc,
    XmInheritMarginsProc,
};

// The saved modes of the GCs a drawing changes for the moment.
struct SubwindowMode {
  Display* dpy;
  GC gc;
  int saved = ClipByChildren;
  SubwindowMode(Display* d, GC g) : dpy(d), gc(g) {
    XGCValues values;
    if (XGetGCValues(dpy, gc, GCSubwindowMode, &values)) saved = values.subwindow_mode;
    XSetSubwindowMode(dpy, gc, IncludeInferiors);
  }
  ~SubwindowMode() { XSetSubwindowMode(dpy, gc, saved); }
  SubwindowMode(const SubwindowMode&) = delete;
  SubwindowMode& operator=(const SubwindowMode&) = delete;
};

Dimension ClampDim(int v) { return static_cast<Dimension>(std::clamp(v, 0, 0xFFFF)); }
Position ClampPos(int v) { return static_cast<Position>(std::clamp(v, -0x8000, 0x7FFF)); }

// The rectangle of a line accent in the parent's coordinates; false when
// the item leaves no room for it.
bool LineRect(Widget item, unsigned char location, Dimension left, Dimension right, Dimension shadow, Dimension inner,
              XRectangle* r) {
  Widget parent = XtParent(item);
  int t = inner + 2 * shadow;
  int x = item->core.x + left;
  int width = static_cast<int>(item->core.width) - left - right;
  if (width <= 0 || t <= 0) return false;
  int y;
  if (location == VorAccentBelow) {
    bool last = VorLastChild(parent) == item;
    y = item->core.y + item->core.height - (last ? t : t / 2);
  } else {
    bool first = VorMenuItemPositionIndex(item) == 0;
    y = first ? item->core.y : item->core.y - t / 2;
  }
  r->x = ClampPos(x);
  r->y = ClampPos(y);
  r->width = ClampDim(width);
  r->height = ClampDim(t);
  return true;
}

// Null for anything but a primitive, such as a gadget, which has no shadow GCs of its own; the box
// accent is then not drawn.
GC ItemGc(Widget item, bool top) {
  if (XmIsPrimitive(item)) return top ? PR(item).top_shadow_GC : PR(item).bottom_shadow_GC;
  return nullptr;
}

}  // namespace

// Xt chains initialize, set_values and destroy through the superclasses, so those methods handle
// only this class's fields. It does not chain resize, expose or query_geometry, so those call the
// push button's versions themselves.
static VorBmButtonClassRec vorBmButtonClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&xmPushButtonClassRec),
                      .class_name = "VorBmButton",
                      .widget_size = sizeof(VorBmButtonRec),
                      .initialize = Initialize,
                      .actions = kActions,
                      .resources = kResources,
                      .destroy = Destroy,
                      .resize = Resize,
                      .expose = Redisplay,
                      .set_values = SetValues,
                      .query_geometry = QueryGeometry}),
    {BorderHighlight, BorderUnhighlight, XtInheritTranslations, XmInheritArmAndActivate, nullptr, 0,
     &kPrimitiveExtension},
    {XmInheritSetOverrideCallback, XmInheritMenuProc, XtInheritTranslations, nullptr},
    {nullptr},
    {nullptr},
};

WidgetClass vorBmButtonWidgetClass = reinterpret_cast<WidgetClass>(&vorBmButtonClassRec);

Boolean VorIsBmButton(Widget w) { return w && XtIsSubclass(w, vorBmButtonWidgetClass); }

Widget VorCreateBmButton(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorBmButtonWidgetClass, parent, args, count);
}

// Flips the switch only: a line already on screen stays until its item is next updated with
// another location.
void VorBmAccentEnable() { g_accent.enabled = True; }
void VorBmAccentDisable() { g_accent.enabled = False; }
Boolean VorBmAccentIsEnabled() { return g_accent.enabled; }
void VorBmAccentSetOffsetLeft(Dimension inset) { g_accent.left = inset; }
Dimension VorBmAccentGetOffsetLeft() { return g_accent.left; }
void VorBmAccentSetOffsetRight(Dimension inset) { g_accent.right = inset; }
Dimension VorBmAccentGetOffsetRight() { return g_accent.right; }
void VorBmAccentSetShadowThickness(Dimension thickness) { g_accent.shadow = thickness; }
Dimension VorBmAccentGetShadowThickness() { return g_accent.shadow; }
void VorBmAccentSetThickness(Dimension thickness) { g_accent.inner = thickness; }
Dimension VorBmAccentGetThickness() { return g_accent.inner; }
void VorBmAccentSetBoxOnly(int boxOnly) { g_accent.boxOnly = boxOnly ? 1 : 0; }
int VorBmAccentIsBoxOnly() { return g_accent.boxOnly; }
void VorBmPixmapSetSpacing(Dimension spacing) { g_accent.spacing = spacing; }
Dimension VorBmPixmapGetSpacing() { return g_accent.spacing; }

void VorBmCallWithShellWindow(Widget w, XtActionProc proc, XEvent* event, String* params, Cardinal* count) {
  if (!proc) return;
  Widget shell = ShellOf(w);
  WindowSwap swap(w, shell ? XtWindow(shell) : w->core.window);
  // Gives Motif's action a valid count to read when the caller passed none.
  Cardinal none = 0;
  proc(w, event, params, count ? count : &none);
}

void VorBmCallMethodWithShellWindow(Widget w, void (*proc)(Widget)) {
  if (!proc) return;
  Widget shell = ShellOf(w);
  WindowSwap swap(w, shell ? XtWindow(shell) : w->core.window);
  proc(w);
}

void VorMenuItemDrawAccent(Widget item, unsigned char location, Dimension left, Dimension right, Dimension shadow,
                           Dimension inner) {
  if (!VorIsLiveWidget(item) || !XtIsRealized(item)) return;
  Display* dpy = XtDisplay(item);
  if (location == VorAccentBox) {
    // The box sits inside the highlight border: a highlight of 2 on a 100 by 20 item gives 96 by
    // 16 at (2, 2).
    int h = XmIsPrimitive(item) ? PR(item).highlight_thickness : 0;
    int width = static_cast<int>(item->core.width) - 2 * h, height = static_cast<int>(item->core.height) - 2 * h;
    GC top = ItemGc(item, true), bottom = ItemGc(item, false);
    if (width <= 0 || height <= 0 || !top || !bottom) return;
    XmeDrawShadows(dpy, XtWindow(item), top, bottom, ClampPos(h), ClampPos(h), ClampDim(width), ClampDim(height),
                   PR(item).shadow_thickness, XmSHADOW_OUT);
    return;
  }
  if (location != VorAccentBelow && location != VorAccentAbove) return;
  Widget parent = XtParent(item);
  if (!parent || !XmIsManager(parent) || !XtIsRealized(parent)) return;
  XRectangle r;
  if (!LineRect(item, location, left, right, shadow, inner, &r)) return;
  auto* m = reinterpret_cast<XmManagerWidget>(parent);
  SubwindowMode topMode(dpy, m->manager.top_shadow_GC), bottomMode(dpy, m->manager.bottom_shadow_GC);
  // Shadow lines are drawn sunken with the parent's GCs, as they lie in its window; the box above
  // is raised and uses the item's.
  XmeDrawShadows(dpy, XtWindow(parent), m->manager.top_shadow_GC, m->manager.bottom_shadow_GC, r.x, r.y, r.width,
                 r.height, shadow, XmSHADOW_IN);
}

void VorMenuItemEraseAccent(Widget item, unsigned char location, Dimension left, Dimension right, Dimension shadow,
                            Dimension inner) {
  if (!VorIsLiveWidget(item) || !XtIsRealized(item)) return;
  Widget parent = XtParent(item);
  if (!parent || !XmIsManager(parent) || !XtIsRealized(parent)) return;
  Display* dpy = XtDisplay(item);
  auto* m = reinterpret_cast<XmManagerWidget>(parent);
  // The background GC of the parent menu erases both kinds of accent, the box in the item's window
  // included.
  GC gc = m->manager.background_GC;
  if (!gc) return;
  SubwindowMode mode(dpy, gc);
  if (location == VorAccentBox) {
    int h = XmIsPrimitive(item) ? PR(item).highlight_thickness : 0;
    int width = static_cast<int>(item->core.width) - 2 * h, height = static_cast<int>(item->core.height) - 2 * h;
    if (width <= 0 || height <= 0) return;
    VorDrawRectangle(dpy, XtWindow(item), gc, ClampPos(h), ClampPos(h), ClampDim(width), ClampDim(height),
                     XmIsPrimitive(item) ? PR(item).shadow_thickness : 1);
    return;
  }
  if (location != VorAccentBelow && location != VorAccentAbove) return;
  XRectangle r;
  if (!LineRect(item, location, left, right, shadow, inner, &r)) return;
  VorDrawRectangle(dpy, XtWindow(parent), gc, r.x, r.y, r.width, r.height, shadow);
}

unsigned char VorBmButtonAccentFor(int y, int height) {
  // For height 21 the middle is 10: y from 0 to 10 gives above, 11 to 21 below, and -1 or 22 none.
  // Both ends count as inside.
  if (y >= 0 && y <= height / 2) return VorAccentAbove;
  if (y > height / 2 && y <= height) return VorAccentBelow;
  return VorAccentNone;
}

void VorBmButtonUpdateAccent(Widget w, int y) {
  if (!VorIsBmButton(w)) return;
  unsigned char location = VorBmButtonAccentFor(y, w->core.height);
  unsigned char old = BB(w).accent_type;
  // Motion events arrive in quick succession; redrawing only when the half changes avoids flicker
  // and needless requests.
  if (location == old) return;
  const AccentState& a = g_accent;
  // The old line goes before the new one is drawn, and with the old location, since that decides
  // its rectangle. In an item 21 high, moving from y 5 to y 15 erases the line above and draws the
  // one below.
  if (old == VorAccentBelow || old == VorAccentAbove)
    VorMenuItemEraseAccent(w, old, a.left, a.right, a.shadow, a.inner);
  BB(w).accent_type = location;
  if (location != VorAccentNone) VorMenuItemDrawAccent(w, location, a.left, a.right, a.shadow, a.inner);
}

void VorBmButtonDrawPixmap(Widget w) {
  if (!VorIsBmButton(w) || !XtIsRealized(w)) return;
  Pixmap pixmap = XmUNSPECIFIED_PIXMAP, mask = XmUNSPECIFIED_PIXMAP;
  // Armed items prefer the arm pixmap and fall back on the label pixmap when it is not usable. The
  // mask is chosen with its pixmap, so the two always belong together.
  if (PB(w).armed && VorPixmapGood(PB(w).arm_pixmap)) {
    pixmap = PB(w).arm_pixmap;
    mask = BB(w).arm_pixmap_mask;
  } else if (VorPixmapGood(LB(w).pixmap) && HasPixmap(w)) {
    pixmap = LB(w).pixmap;
    mask = BB(w).label_pixmap_mask;
  } else {
    return;
  }
  Display* dpy = XtDisplay(w);
  GC gc = BB(w).clip_gc;
  int x = PR(w).shadow_thickness + PR(w).highlight_thickness + LB(w).margin_width;
  int y = (static_cast<int>(w->core.height) - BB(w).pixmap_height) / 2;
  if (VorPixmapGood(mask)) {
    // A clip mask is placed relative to the clip origin, so the origin has to equal the copy's
    // destination or the mask would cut the wrong pixels.
    XSetClipOrigin(dpy, gc, x, y);
    XSetClipMask(dpy, gc, mask);
  } else {
    // The GC keeps its clip mask between calls, so an earlier one must be cleared before an
    // unmasked copy.
    XSetClipMask(dpy, gc, None);
  }
  XCopyArea(dpy, pixmap, XtWindow(w), gc, 0, 0, BB(w).pixmap_width, BB(w).pixmap_height, x, y);
}
