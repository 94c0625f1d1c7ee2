// VorBmCascade: Motif's cascade button with a folder pixmap and the drop
// accents of the bookmark menus. Its four actions replace the cascade's own
// of the same names; without accents they run Motif's unchanged.
#include "widgets/BmCascade.h"

#include <algorithm>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/CascadeBP.h>
#include <Xm/PrimitiveP.h>
#include <Xm/RowColumn.h>

#include "compat/vorclass.h"
#include "widgets/Util.h"

namespace {

struct VorBmCascadeClassPart {
  XtPointer extension;
};
// The parts stand in superclass order, from Core down to this class, because Xt and Motif reach
// each one by its offset. The initializer of vorBmCascadeClassRec has to follow the same order.
struct VorBmCascadeClassRec {
  CoreClassPart core_class;
  XmPrimitiveClassPart primitive_class;
  XmLabelClassPart label_class;
  XmCascadeButtonClassPart cascade_button_class;
  VorBmCascadeClassPart bmcascade_class;
};
struct VorBmCascadePart {
  Pixmap arm_pixmap;
  Pixmap arm_pixmap_mask;
  Pixmap label_pixmap_mask;
  unsigned char accent_type;
  // Allocated in Initialize and released in Destroy; DrawPixmap sets its clip mask before each
  // copy.
  GC clip_gc;
  // Size of the label pixmap, in pixels. DrawPixmap copies the armed pixmap with this size too.
  Dimension pixmap_width, pixmap_height;
};
struct VorBmCascadeRec {
  CorePart core;
  XmPrimitivePart primitive;
  XmLabelPart label;
  XmCascadeButtonPart cascade_button;
  VorBmCascadePart bmcascade;
};
// These casts check nothing, so w must be a VorBmCascade or a subclass of it.
// VorBmCascadeUpdateAccent tests that first, as it can be called with other widgets.
#define BC(w) (reinterpret_cast<VorBmCascadeRec*>(w)->bmcascade)
#define CB(w) (reinterpret_cast<VorBmCascadeRec*>(w)->cascade_button)
#define LB(w) (reinterpret_cast<VorBmCascadeRec*>(w)->label)
#define PR(w) (reinterpret_cast<VorBmCascadeRec*>(w)->primitive)

// The accent type is a resource so that it can be read from outside; SetValues puts back a change
// made to it.
XtResource kResources[] = {
    {const_cast<char*>(XmNaccentType), const_cast<char*>(XmCAccentType), const_cast<char*>(XmCAccentType),
     sizeof(unsigned char), XtOffsetOf(VorBmCascadeRec, bmcascade.accent_type), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(0)},
    {const_cast<char*>(XmNarmPixmap), const_cast<char*>(XmCArmPixmap), const_cast<char*>(XmRPrimForegroundPixmap),
     sizeof(Pixmap), XtOffsetOf(VorBmCascadeRec, bmcascade.arm_pixmap), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(XmUNSPECIFIED_PIXMAP)},
    {const_cast<char*>(XmNarmPixmapMask), const_cast<char*>(XmCArmPixmapMask),
     const_cast<char*>(XmRPrimForegroundPixmap), sizeof(Pixmap), XtOffsetOf(VorBmCascadeRec, bmcascade.arm_pixmap_mask),
     const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(XmUNSPECIFIED_PIXMAP)},
    {const_cast<char*>(XmNlabelPixmapMask), const_cast<char*>(XmCLabelPixmapMask),
     const_cast<char*>(XmRPrimForegroundPixmap), sizeof(Pixmap),
     XtOffsetOf(VorBmCascadeRec, bmcascade.label_pixmap_mask), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(XmUNSPECIFIED_PIXMAP)},
};

bool HasPixmap(Widget w) { return BC(w).pixmap_width > 0 && BC(w).pixmap_height > 0; }

// Copies the armed pixmap while the button is armed and has one, else the label pixmap, straight
// to the window. Callers run it after Motif's drawing, because Motif draws the entry as a string
// and leaves the pixmap out.
void DrawPixmap(Widget w) {
  if (!XtIsRealized(w)) return;
  Pixmap pixmap, mask;
  if (CB(w).armed && VorPixmapGood(BC(w).arm_pixmap)) {
    pixmap = BC(w).arm_pixmap;
    mask = BC(w).arm_pixmap_mask;
  } else if (VorPixmapGood(LB(w).pixmap) && HasPixmap(w)) {
    pixmap = LB(w).pixmap;
    mask = BC(w).label_pixmap_mask;
  } else {
    return;
  }
  Display* dpy = XtDisplay(w);
  GC gc = BC(w).clip_gc;
  int x = PR(w).shadow_thickness + PR(w).highlight_thickness + LB(w).margin_width;
  // Centred in the height: an entry 20 high with a pixmap 16 high gives 2. An entry 12 high gives
  // -2, and the pixmap is cut at both edges.
  int y = (static_cast<int>(w->core.height) - BC(w).pixmap_height) / 2;
  // The mask gets the same origin as the copy, so its bits line up with the pixmap. Without a mask
  // the clip is reset, since the GC may still hold one from the last drawing.
  if (VorPixmapGood(mask)) {
    XSetClipOrigin(dpy, gc, x, y);
    XSetClipMask(dpy, gc, mask);
  } else {
    XSetClipMask(dpy, gc, None);
  }
  XCopyArea(dpy, pixmap, XtWindow(w), gc, 0, 0, BC(w).pixmap_width, BC(w).pixmap_height, x, y);
}

// Returns -1 when there is no position to use, which VorBmCascadeAccentFor answers with no accent.
int EventY(XEvent* event) {
  int x = 0, y = -1;
  if (!event || !VorEventGetXY(event, &x, &y)) return -1;
  return y;
}

XtActionProc CascadeAction(const char* name) { return VorClassActionProc(xmCascadeButtonWidgetClass, name); }

// With accents on, the pane first goes back to 0,0 in its parent, then Motif's arming runs, and
// only then is the accent set from the pointer's y.
void DelayedArmAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  static XtActionProc proc = CascadeAction("DelayedArm");
  if (VorBmAccentIsEnabled()) {
    Widget pane = XtParent(w);
    if (pane && (pane->core.x != 0 || pane->core.y != 0)) XtMoveWidget(pane, 0, 0);
    VorBmCallWithShellWindow(w, proc, event, params, count);
    VorBmCascadeUpdateAccent(w, EventY(event));
  } else if (proc) {
    proc(w, event, params, count);
  }
  DrawPixmap(w);
}

// Takes the same path as DelayedArmAction, but passes -1 as y, so a shown accent is erased.
void CheckDisarmAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  static XtActionProc proc = CascadeAction("CheckDisarm");
  if (VorBmAccentIsEnabled()) {
    VorBmCallWithShellWindow(w, proc, event, params, count);
    VorBmCascadeUpdateAccent(w, -1);
  } else if (proc) {
    proc(w, event, params, count);
  }
  DrawPixmap(w);
}

// With accents on, Motif's DoSelect is not run at all: the menus are popped down first and the
// activate callbacks follow.
void DoSelectAction(Widget w, XEvent* event, String* params, Cardinal* count) {
  static XtActionProc proc = CascadeAction("DoSelect");
  if (!VorBmAccentIsEnabled()) {
    if (proc) proc(w, event, params, count);
    return;
  }
  Boolean poppedUp = False;
  if (XmMenuProc menus = xmLabelClassRec.label_class.menuProcs)
    menus(XmMENU_POPDOWN, XtParent(w), nullptr, event, &poppedUp);
  XmAnyCallbackStruct call = {XmCR_ACTIVATE, event};
  XtCallCallbacks(w, XmNactivateCallback, &call);
  // A callback may have destroyed the entry, so it is tested before its fields are touched.
  if (VorIsLiveWidget(w)) VorBmCascadeUpdateAccent(w, -1);
}

void MotionAction(Widget w, XEvent* event, String*, Cardinal*) {
  if (VorBmAccentIsEnabled()) VorBmCascadeUpdateAccent(w, EventY(event));
}

// Xt searches a class's own action table before those of its superclasses, so these names hide
// Motif's.
XtActionsRec kActions[] = {
    {const_cast<char*>("CheckDisarm"), CheckDisarmAction},
    {const_cast<char*>("DelayedArm"), DelayedArmAction},
    {const_cast<char*>("DoSelect"), DoSelectAction},
    {const_cast<char*>("Motion"), MotionAction},
};

void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  // Motif must go on drawing the text, so the type is forced to string, and the label's pixmap
  // resource is left for DrawPixmap to paint.
  LB(w).label_type = XmSTRING;
  BC(w).clip_gc = VorAllocateClipGc(w);
  // Cleared first, so that HasPixmap stays false unless the check below records a size.
  BC(w).pixmap_width = BC(w).pixmap_height = 0;
  VorPixmapCheckResource(w, &LB(w).pixmap, &BC(w).pixmap_width, &BC(w).pixmap_height, "labelPixmap");
  VorOverrideTranslations(w, "<Btn1Motion>:\t\t\t\tMotion()\n<Motion>:\t\t\t\t\tMotion()");
}

void Destroy(Widget w) {
  if (BC(w).clip_gc) XtReleaseGC(w, BC(w).clip_gc);
}

// Starts from Motif's answer and adds room for the pixmap. The sums are made in int and capped, as
// a Dimension holds 16 bits: 65530 + 4 + 16 would otherwise wrap round to 14.
XtGeometryResult QueryGeometry(Widget w, XtWidgetGeometry* request, XtWidgetGeometry* reply) {
  XtGeometryResult result = xmCascadeButtonClassRec.core_class.query_geometry(w, request, reply);
  if (HasPixmap(w)) {
    int width = reply->width + VorBmPixmapGetSpacing() + BC(w).pixmap_width;
    reply->width = static_cast<Dimension>(std::min(width, 0xFFFF));
    int height = LB(w).margin_top + LB(w).margin_bottom + PR(w).shadow_thickness + PR(w).highlight_thickness +
                 BC(w).pixmap_height;
    if (height > reply->height) reply->height = static_cast<Dimension>(std::min(height, 0xFFFF));
  }
  return result;
}

// Motif's layout has to run first, as the shift is added to the text position it leaves. It must
// match the extra width asked for in QueryGeometry.
void Resize(Widget w) {
  xmCascadeButtonClassRec.core_class.resize(w);
  if (HasPixmap(w))
    LB(w).TextRect.x = static_cast<Position>(LB(w).TextRect.x + VorBmPixmapGetSpacing() + BC(w).pixmap_width);
}

// With accents on, the shadow's thickness is lent to the highlight during Motif's expose: a shadow
// of 2 and a highlight of 0 become 0 and 2. The inset stays 2 but no shadow is drawn. Afterwards
// the shadow is restored and the highlight is set to 0.
void Redisplay(Widget w, XEvent* event, Region region) {
  if (VorBmAccentIsEnabled()) {
    Dimension shadow = PR(w).shadow_thickness;
    PR(w).shadow_thickness = 0;
    PR(w).highlight_thickness = shadow;
    xmCascadeButtonClassRec.core_class.expose(w, event, region);
    PR(w).shadow_thickness = shadow;
    PR(w).highlight_thickness = 0;
  } else {
    xmCascadeButtonClassRec.core_class.expose(w, event, region);
  }
  DrawPixmap(w);
}

Boolean SetValues(Widget old, Widget, Widget w, ArgList, Cardinal*) {
  if (BC(w).accent_type != BC(old).accent_type) {
    BC(w).accent_type = BC(old).accent_type;
    VorWarning(w, "XmNaccentType is a read-only reasource.", "BmCascade", __LINE__);
  }
  bool changed = false;
  if (LB(w).pixmap != LB(old).pixmap) {
    VorPixmapCheckResource(w, &LB(w).pixmap, &BC(w).pixmap_width, &BC(w).pixmap_height, "labelPixmap");
    changed = true;
  }
  if (BC(w).arm_pixmap != BC(old).arm_pixmap) {
    VorPixmapCheckResource(w, &BC(w).arm_pixmap, nullptr, nullptr, "armPixmap");
    changed = true;
  }
  if (!changed) return False;
  // A new pixmap can change the text's shift. The call goes through the widget's class, so a
  // subclass's resize is honoured.
  XtClass(w)->core_class.resize(w);
  return True;
}

void BorderHighlight(Widget w) {
  XtWidgetProc proc = xmCascadeButtonClassRec.primitive_class.border_highlight;
  if (VorBmAccentIsEnabled()) VorBmCallMethodWithShellWindow(w, proc);
  else if (proc) proc(w);
  DrawPixmap(w);
}

void BorderUnhighlight(Widget w) {
  XtWidgetProc proc = xmCascadeButtonClassRec.primitive_class.border_unhighlight;
  if (VorBmAccentIsEnabled()) VorBmCallMethodWithShellWindow(w, proc);
  else if (proc) proc(w);
  DrawPixmap(w);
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

}  // namespace

static VorBmCascadeClassRec vorBmCascadeClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&xmCascadeButtonClassRec),
                      .class_name = "VorBmCascade",
                      .widget_size = sizeof(VorBmCascadeRec),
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

WidgetClass vorBmCascadeWidgetClass = reinterpret_cast<WidgetClass>(&vorBmCascadeClassRec);

Boolean VorIsBmCascade(Widget w) { return w && XtIsSubclass(w, vorBmCascadeWidgetClass); }

Widget VorCreateBmCascade(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorBmCascadeWidgetClass, parent, args, count);
}

// For a height of 22 a quarter is 5: y from 0 to 5 gives above, 6 to 17 the box and 18 to 22
// below. Both ends count as inside; a negative y gives none.
unsigned char VorBmCascadeAccentFor(int y, int height, bool boxOnly) {
  if (boxOnly) return y >= 0 && y <= height ? VorAccentBox : VorAccentNone;
  int q = height / 4;
  if (y < 0 || y > height) return VorAccentNone;
  if (y <= q) return VorAccentAbove;
  if (y > height - q) return VorAccentBelow;
  return VorAccentBox;
}

// Redraws only when the accent changes, so motion within one zone costs nothing. The old accent is
// erased with the same offsets and thicknesses that draw the new one, and accent_type records what
// is on screen for the next call.
void VorBmCascadeUpdateAccent(Widget w, int y) {
  if (!VorIsBmCascade(w)) return;
  unsigned char location = VorBmCascadeAccentFor(y, w->core.height, VorBmAccentIsBoxOnly() != 0);
  unsigned char old = BC(w).accent_type;
  if (location == old) return;
  Dimension left = VorBmAccentGetOffsetLeft(), right = VorBmAccentGetOffsetRight();
  Dimension shadow = VorBmAccentGetShadowThickness(), inner = VorBmAccentGetThickness();
  if (old != VorAccentNone) VorMenuItemEraseAccent(w, old, left, right, shadow, inner);
  BC(w).accent_type = location;
  if (location != VorAccentNone) VorMenuItemDrawAccent(w, location, left, right, shadow, inner);
}
