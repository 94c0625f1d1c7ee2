// VorPrimitive. set_values collects its work in two flag words that every
// class of the chain adds to; the finishing step runs once, at the most
// derived class, so that geometry, layout and redraw happen once per change.
#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/DrawP.h>
#include <Xm/RepType.h>
#include <Xm/TraitP.h>

#include "compat/vorclass.h"
#include "widgets/PrimitiveP.h"

// Base of the simple widgets: a frame, margins, an inner rectangle for the content and an optional
// off-screen buffer. Creation and set_values both end in a finishing step that prepares
// components, settles the size, updates the rectangle, lays out and fills the buffer through class
// slots that subclasses override. A subclass gets that step by ending its own initialize and
// set_values with the matching chain function, passing its own class. VorPrimitiveDrawAll paints
// the window directly, or a shared or private pixmap that the expose method then copies. The
// pointer and focus actions update the cursor and run callbacks.
extern "C" void _XmPrimitiveEnter(Widget, XEvent*, String*, Cardinal*);
extern "C" void _XmPrimitiveLeave(Widget, XEvent*, String*, Cardinal*);

namespace {

#define Off(field) XtOffsetOf(VorPrimitiveRec, vor_primitive.field)

// Width and height default to 0, which VorPrimitiveEffectiveWidth and VorPrimitiveEffectiveHeight
// take as "not set". The entries of class "ReadOnly" can be read by a client, but SetValues puts
// the old value back if one is changed. The preferred sizes of 1 are placeholders until
// InitializeFinish computes them.
XtResource kResources[] = {
    {const_cast<char*>(XmNenterCallback), const_cast<char*>(XmCCallback), const_cast<char*>(XmRCallback),
     sizeof(XtCallbackList), Off(enter_callback), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNfocusCallback), const_cast<char*>(XmCCallback), const_cast<char*>(XmRCallback),
     sizeof(XtCallbackList), Off(focus_callback), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNleaveCallback), const_cast<char*>(XmCCallback), const_cast<char*>(XmRCallback),
     sizeof(XtCallbackList), Off(leave_callback), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNresizeCallback), const_cast<char*>(XmCCallback), const_cast<char*>(XmRCallback),
     sizeof(XtCallbackList), Off(resize_callback), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNcursor), const_cast<char*>(XmCCursor), const_cast<char*>(XmRCursor), sizeof(Cursor),
     Off(cursor), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(None)},
    {const_cast<char*>(XmNshadowType), const_cast<char*>(XmCShadowType), const_cast<char*>(XmRShadowType),
     sizeof(unsigned char), Off(shadow_type), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(XmSHADOW_OUT)},
    {const_cast<char*>(XmNbufferType), const_cast<char*>("BufferType"), const_cast<char*>("BufferType"),
     sizeof(unsigned char), Off(buffer_type), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(XmBUFFER_NONE)},
    {const_cast<char*>(XmNpretendSensitive), const_cast<char*>("PretendSensitive"), const_cast<char*>(XmRBoolean),
     sizeof(Boolean), Off(pretend_sensitive), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(True)},
    {const_cast<char*>(XmNusePreferredHeight), const_cast<char*>("UsePreferredHeight"), const_cast<char*>(XmRBoolean),
     sizeof(Boolean), Off(use_preferred_height), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(True)},
    {const_cast<char*>(XmNusePreferredWidth), const_cast<char*>("UsePreferredWidth"), const_cast<char*>(XmRBoolean),
     sizeof(Boolean), Off(use_preferred_width), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(True)},
    {const_cast<char*>(XmNmarginBottom), const_cast<char*>(XmCMarginBottom), const_cast<char*>(XmRVerticalDimension),
     sizeof(Dimension), Off(margin_bottom), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(2)},
    {const_cast<char*>(XmNmarginLeft), const_cast<char*>(XmCMarginLeft), const_cast<char*>(XmRHorizontalDimension),
     sizeof(Dimension), Off(margin_left), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(2)},
    {const_cast<char*>(XmNmarginRight), const_cast<char*>(XmCMarginRight), const_cast<char*>(XmRHorizontalDimension),
     sizeof(Dimension), Off(margin_right), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(2)},
    {const_cast<char*>(XmNmarginTop), const_cast<char*>(XmCMarginTop), const_cast<char*>(XmRVerticalDimension),
     sizeof(Dimension), Off(margin_top), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(2)},
    {const_cast<char*>(XmNinstancePointer), const_cast<char*>("InstancePointer"), const_cast<char*>(XmRPointer),
     sizeof(XtPointer), Off(instance_pointer), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNpointerInside), const_cast<char*>("ReadOnly"), const_cast<char*>(XmRBoolean), sizeof(Boolean),
     Off(pointer_inside), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(False)},
    {const_cast<char*>(XmNpreferredHeight), const_cast<char*>("ReadOnly"), const_cast<char*>(XmRVerticalDimension),
     sizeof(Dimension), Off(preferred_height), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(1)},
    {const_cast<char*>(XmNpreferredWidth), const_cast<char*>("ReadOnly"), const_cast<char*>(XmRHorizontalDimension),
     sizeof(Dimension), Off(preferred_width), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(1)},
    {const_cast<char*>(XmNnumPopupChildren), const_cast<char*>("ReadOnly"), const_cast<char*>(XmRCardinal),
     sizeof(Cardinal), XtOffsetOf(VorPrimitiveRec, core.num_popups), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNpopupChildren), const_cast<char*>("ReadOnly"), const_cast<char*>(XmRWidgetList),
     sizeof(WidgetList), XtOffsetOf(VorPrimitiveRec, core.popup_list), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNshadowThickness), const_cast<char*>(XmCShadowThickness),
     const_cast<char*>(XmRHorizontalDimension), sizeof(Dimension),
     XtOffsetOf(VorPrimitiveRec, primitive.shadow_thickness), const_cast<char*>(XmRImmediate),
     reinterpret_cast<XtPointer>(1)},
    {const_cast<char*>(XmNwidth), const_cast<char*>(XmCWidth), const_cast<char*>(XmRHorizontalDimension),
     sizeof(Dimension), XtOffsetOf(VorPrimitiveRec, core.width), const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNheight), const_cast<char*>(XmCHeight), const_cast<char*>(XmRVerticalDimension),
     sizeof(Dimension), XtOffsetOf(VorPrimitiveRec, core.height), const_cast<char*>(XmRImmediate), nullptr},
};

// The margins are stored in pixels, while clients set and read them in the widget's unit type.
// Motif uses this table to convert between the two.
XmSyntheticResource kSynResources[] = {
    VorHorizontalPixels(XmNmarginLeft, Off(margin_left)),
    VorHorizontalPixels(XmNmarginRight, Off(margin_right)),
    VorVerticalPixels(XmNmarginTop, Off(margin_top)),
    VorVerticalPixels(XmNmarginBottom, Off(margin_bottom)),
};
#undef Off

void EnterAction(Widget w, XEvent* e, String*, Cardinal*) { VorPrimitiveEnter(w, e); }
void LeaveAction(Widget w, XEvent* e, String*, Cardinal*) { VorPrimitiveLeave(w, e); }
void FocusAction(Widget w, XEvent* e, String*, Cardinal*) { VorPrimitiveFocus(w, e); }

// PrimitiveHelp, used in the translations below, is absent here because it comes from the action
// table of XmPrimitive, which Xt searches after this one.
XtActionsRec kActions[] = {
    {const_cast<char*>("Focus"), FocusAction},
    {const_cast<char*>("Enter"), EnterAction},
    {const_cast<char*>("Leave"), LeaveAction},
};

const char kTranslations[] =
    "c<Btn1Down>: Focus()\n"
    ":<Key>osfHelp: PrimitiveHelp()\n"
    "<Enter>: Enter()\n"
    "<Leave>: Leave()";

// Xt runs this once, before the first instance exists, so the types are registered by the time
// Initialize checks its enumerated resources against them.
void ClassInitialize() {
  VorRegisterModifiersConverter();
  VorRegisterRepresentationTypes();
}

// Xt calls this for VorPrimitive and then for each subclass, superclasses first, so the superclass
// slots copied here are already resolved. prepare_components is left out on purpose:
// VorPrimitivePreparedComponents calls the procedure of each class in turn, and an inherited copy
// would run twice.
void ClassPartInitialize(WidgetClass wc) {
  // The superclass of VorPrimitive is XmPrimitive, whose class record has no VorPrimitive part to
  // inherit from.
  if (wc == vorPrimitiveWidgetClass) return;
  VorPrimitiveClassPart& c = VPC(wc);
  const VorPrimitiveClassPart& s = VPC(wc->core_class.superclass);
  if (c.bit_gravity == VorInheritBitGravity) c.bit_gravity = s.bit_gravity;
  VorInheritSlot(c.preferred_geometry, s.preferred_geometry);
  VorInheritSlot(c.minimum_geometry, s.minimum_geometry);
  VorInheritSlot(c.update_rect, s.update_rect);
  VorInheritSlot(c.layout_components, s.layout_components);
  VorInheritSlot(c.draw_background, s.draw_background);
  VorInheritSlot(c.draw_shadow, s.draw_shadow);
  VorInheritSlot(c.draw_components, s.draw_components);
}

// Returns a shared, read-only GC from Xt: callers must not modify it and must give it back with
// XtReleaseGC. It paints the background colour, or tiles the background pixmap if there is a
// usable one.
GC BackgroundGc(Widget w) {
  XGCValues values;
  XtGCMask mask = GCForeground | GCGraphicsExposures;
  values.foreground = w->core.background_pixel;
  // The same GC copies the buffer to the window; with this off, XCopyArea sends no GraphicsExpose
  // or NoExpose events.
  values.graphics_exposures = False;
  if (VorPixmapGood(w->core.background_pixmap)) {
    values.fill_style = FillTiled;
    values.tile = w->core.background_pixmap;
    mask |= GCFillStyle | GCTile;
  }
  return XtGetGC(w, mask, &values);
}

void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  VorRepTypeCheck(w, XmRShadowType, &VP(w).shadow_type, XmSHADOW_OUT);
  VorRepTypeCheck(w, "BufferType", &VP(w).buffer_type, XmBUFFER_NONE);
  // Xt does not clear the memory of a new widget, so the private fields get values here before any
  // code tests them. MakePrivateBuffer, for one, would otherwise free a random pixmap id.
  VP(w).buffer = XmUNSPECIFIED_PIXMAP;
  VP(w).background_GC = nullptr;
  VP(w).config_flags = VP(w).prepare_flags = 0;
  VP(w).widget_rect = {0, 0, 0, 0};
  // Must come before the chain call, since the finishing step may fill the buffer with this GC.
  // Unbuffered widgets keep a null GC and clear through the window background instead.
  if (VP(w).buffer_type != XmBUFFER_NONE) VP(w).background_GC = BackgroundGc(w);
  VorPrimitiveChainInitialize(nullptr, w, vorPrimitiveWidgetClass);
}

// Replaces the private pixmap with one of the current size and paints it at once, so a later
// expose only has to copy it.
void MakePrivateBuffer(Widget w) {
  if (VorPixmapGood(VP(w).buffer)) XFreePixmap(XtDisplay(w), VP(w).buffer);
  // The root window only tells the server which screen to use, so this works before the widget has
  // a window. X rejects a pixmap with a zero side, hence the minimum of 1.
  VP(w).buffer = XCreatePixmap(XtDisplay(w), RootWindowOfScreen(XtScreen(w)), w->core.width ? w->core.width : 1,
                               w->core.height ? w->core.height : 1, w->core.depth);
  VorPrimitiveDrawAll(w, nullptr, nullptr);
}

// Call it after the size and the layout are settled: a private buffer is created at core.width by
// core.height and drawn straight away. Without buffering it does nothing.
void TakeBuffer(Widget w) {
  if (VP(w).buffer_type == XmBUFFER_SHARED) VorSharedBufferAllocate(w);
  else if (VP(w).buffer_type == XmBUFFER_PRIVATE) MakePrivateBuffer(w);
}

// Runs once per widget, after the initialize methods of all its classes. The order matters: the
// size comes from the prepared components, the rectangle from the size, and the buffer contents
// from the rectangle and the layout.
void InitializeFinish(Widget w) {
  // -1 sets every bit, so each class prepares all of its components the first time.
  VP(w).prepare_flags = -1;
  VorPrimitivePreparedComponents(w, -1);
  VorPrimitivePreferredGeometry(w, &VP(w).preferred_width, &VP(w).preferred_height);
  w->core.width = VorPrimitiveEffectiveWidth(w);
  w->core.height = VorPrimitiveEffectiveHeight(w);
  if (VPC(XtClass(w)).update_rect) VPC(XtClass(w)).update_rect(w);
  if (VPC(XtClass(w)).layout_components) VPC(XtClass(w)).layout_components(w);
  TakeBuffer(w);
  VP(w).prepare_flags = 0;
}

// Refuses to create a window for a plain VorPrimitive, as only subclasses are meant to be used.
// For the others XmPrimitive creates the window first, and the bit gravity of the class is then
// applied to it.
void Realize(Widget w, XtValueMask* mask, XSetWindowAttributes* attributes) {
  if (XtClass(w) == vorPrimitiveWidgetClass) {
    VorWarning(w, "VorPrimitive is an abstract class and cannot be instanciated.", "Primitive", __LINE__);
    return;
  }
  xmPrimitiveWidgetClass->core_class.realize(w, mask, attributes);
  XSetWindowAttributes a;
  a.bit_gravity = VPC(XtClass(w)).bit_gravity;
  XChangeWindowAttributes(XtDisplay(w), XtWindow(w), CWBitGravity, &a);
  if (VP(w).cursor && VP(w).pointer_inside) VorCursorDefine(w, VP(w).cursor);
}

// Only a private pixmap belongs to the widget. The shared buffer serves other widgets as well and
// is left alone.
void Destroy(Widget w) {
  if (VP(w).buffer_type == XmBUFFER_PRIVATE && VorPixmapGood(VP(w).buffer)) XFreePixmap(XtDisplay(w), VP(w).buffer);
  if (VP(w).background_GC) XtReleaseGC(w, VP(w).background_GC);
}

// Xt calls this after a new size has been stored in core. A dimension with its use_preferred flag
// set goes back to the preferred size, and this must happen before update_rect, which reads
// core.width and core.height.
void Resize(Widget w) {
  VorPrimitivePreferredGeometry(w, &VP(w).preferred_width, &VP(w).preferred_height);
  if (VP(w).use_preferred_width) w->core.width = VP(w).preferred_width;
  if (VP(w).use_preferred_height) w->core.height = VP(w).preferred_height;
  if (VPC(XtClass(w)).update_rect) VPC(XtClass(w)).update_rect(w);
  if (VPC(XtClass(w)).layout_components) VPC(XtClass(w)).layout_components(w);
  TakeBuffer(w);
  // The True flushes the X output first, so requests queued so far are sent before the client's
  // callback runs.
  VorInvokeCallbacks(w, VP(w).resize_callback, XmCR_RESIZE, nullptr, True);
}

// A shared pixmap may hold another widget's picture, so it is redrawn before each copy. A private
// one still holds this widget's picture and is only copied. Without a buffer the drawing goes
// straight to the window.
void ExposeMethod(Widget w, XEvent* event, Region region) {
  if (!XtIsRealized(w)) return;
  switch (VP(w).buffer_type) {
    case XmBUFFER_SHARED:
      VorPrimitiveDrawAll(w, event, region);
      VorPrimitiveDrawBuffer(w);
      break;
    case XmBUFFER_PRIVATE: VorPrimitiveDrawBuffer(w); break;
    default: VorPrimitiveDrawAll(w, event, region);
  }
}

void Warn(Widget w, const char* message) { VorWarning(w, message, "Primitive", __LINE__); }

// Compares old and new values and records the work as bits in config_flags. Nothing is laid out or
// drawn here unless w is of this very class; SetValuesFinish acts on the bits later.
Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorPrimitivePart& n = VP(w);
  const VorPrimitivePart& o = VP(old);
  // Xt calls set_values from superclass to subclass, so clearing here leaves a clean start to
  // which the later classes add their own bits.
  n.config_flags = 0;
  n.prepare_flags = 0;
  if (VorRestoreReadOnly(n.buffer_type, o.buffer_type)) Warn(w, "Cannot change XmNbufferType after initialization.");
  if (VorRestoreReadOnly(n.preferred_height, o.preferred_height))
    Warn(w, "XmNpreferredHeight is a read-only resource.");
  if (VorRestoreReadOnly(n.preferred_width, o.preferred_width)) Warn(w, "XmNpreferredWidth is a read-only resource.");
  if (VorRestoreReadOnly(n.pointer_inside, o.pointer_inside)) Warn(w, "XmNpointerInside is a read-only resource.");
  if (VorRestoreReadOnly(w->core.num_popups, old->core.num_popups))
    Warn(w, "XmNnumPopupChildren is a read-only resource.");
  if (VorRestoreReadOnly(w->core.popup_list, old->core.popup_list))
    Warn(w, "XmNpopupChildren is a read-only resource.");
  // Only turning a flag on asks for a new size. Turning it off keeps the current size, which then
  // counts as the client's own.
  if ((n.use_preferred_width && !o.use_preferred_width) || (n.use_preferred_height && !o.use_preferred_height))
    n.config_flags |= 7;
  // While the preferred height is in use, a height set by the client is dropped. With
  // use_preferred_height True and a height of 20, setting 50 leaves 20; with it False, 50 stays
  // and layout and redraw are requested.
  if (w->core.height != old->core.height) {
    if (n.use_preferred_height) w->core.height = old->core.height;
    else n.config_flags |= 6;
  }
  if (w->core.width != old->core.width) {
    if (n.use_preferred_width) w->core.width = old->core.width;
    else n.config_flags |= 6;
  }
  if (n.cursor != o.cursor) {
    if (n.cursor) VorCursorDefine(w, n.cursor);
    else VorCursorUndefine(w);
  }
  if (VPrim(w).highlight_thickness != VPrim(old).highlight_thickness || n.margin_left != o.margin_left ||
      n.margin_right != o.margin_right || n.margin_top != o.margin_top || n.margin_bottom != o.margin_bottom ||
      VPrim(w).shadow_thickness != VPrim(old).shadow_thickness || VPrim(w).unit_type != VPrim(old).unit_type)
    n.config_flags |= 7;
  if (n.shadow_type != o.shadow_type) {
    VorRepTypeCheck(w, XmRShadowType, &n.shadow_type, XmSHADOW_OUT);
    n.config_flags |= 4;
  }
  // The second test compares what the user sees: a widget looks sensitive only if both flags are
  // True. Either kind of change needs a redraw but no new layout.
  if (w->core.sensitive != old->core.sensitive ||
      (n.pretend_sensitive && w->core.sensitive) != (o.pretend_sensitive && old->core.sensitive))
    n.config_flags |= 4;
  // The GC holds the old colour or tile, so it is exchanged. Unbuffered widgets have no such GC.
  if ((w->core.background_pixel != old->core.background_pixel ||
       w->core.background_pixmap != old->core.background_pixmap) &&
      n.buffer_type != XmBUFFER_NONE) {
    if (n.background_GC) XtReleaseGC(w, n.background_GC);
    n.background_GC = BackgroundGc(w);
  }
  return VorPrimitiveChainSetValues(old, request, w, vorPrimitiveWidgetClass);
}

// The set_values counterpart of InitializeFinish, doing only the steps whose flags are set, in the
// same order. If core.width or core.height ends up different from before, XtSetValues asks the
// parent for the new size.
Boolean SetValuesFinish(Widget w) {
  VorPrimitivePart& p = VP(w);
  if (p.prepare_flags) VorPrimitivePreparedComponents(w, p.prepare_flags);
  if (p.config_flags & VorConfigGeometry) {
    VorPrimitivePreferredGeometry(w, &p.preferred_width, &p.preferred_height);
    w->core.width = VorPrimitiveEffectiveWidth(w);
    w->core.height = VorPrimitiveEffectiveHeight(w);
  }
  // Done whatever the flags say, as it is cheap and the drawing below relies on the rectangle.
  if (VPC(XtClass(w)).update_rect) VPC(XtClass(w)).update_rect(w);
  if (p.config_flags & VorConfigLayout) {
    if (VPC(XtClass(w)).layout_components) VPC(XtClass(w)).layout_components(w);
    TakeBuffer(w);
  }
  // True makes Xt clear the window and generate an expose event, which then does the drawing. A
  // buffered widget draws itself below and returns False, which avoids that clearing.
  if (p.buffer_type == XmBUFFER_NONE) return (p.config_flags & VorConfigExpose) != 0;
  if (p.config_flags & (VorConfigLayout | VorConfigExpose)) {
    VorPrimitiveDrawAll(w, nullptr, nullptr);
    XtClass(w)->core_class.expose(w, nullptr, nullptr);
  }
  return False;
}

XtGeometryResult QueryGeometry(Widget w, XtWidgetGeometry* request, XtWidgetGeometry* reply) {
  return VorAnswerGeometry(w, request, reply, VorPrimitiveEffectiveWidth(w), VorPrimitiveEffectiveHeight(w));
}

// The size of the bare frame without content. With margins of 2, a shadow of 1 and a highlight of
// 2, the width is 2 + 2 + 4 + 2 = 10.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  const XmPrimitivePart& m = VPrim(w);
  const VorPrimitivePart& p = VP(w);
  *width = p.margin_left + p.margin_right + 2 * m.highlight_thickness + 2 * m.shadow_thickness;
  *height = 2 * (m.highlight_thickness + m.shadow_thickness) + p.margin_top + p.margin_bottom;
}

// The content rectangle lies inside highlight, shadow and margins. With a highlight of 2, a shadow
// of 1 and margins of 2, a widget 100 wide gets x = 5 and width 100 - 5 - 5 = 90; one 8 wide would
// get -2 and so gets 0.
void UpdateRect(Widget w) {
  const XmPrimitivePart& m = VPrim(w);
  VorPrimitivePart& p = VP(w);
  Dimension o = m.highlight_thickness + m.shadow_thickness;
  p.widget_rect.x = o + p.margin_left;
  p.widget_rect.y = o + p.margin_top;
  // A widget smaller than its frame has an empty rectangle, not a huge one.
  int width = static_cast<int>(w->core.width) - (o + p.margin_left) - (o + p.margin_right);
  int height = static_cast<int>(w->core.height) - (o + p.margin_top) - (o + p.margin_bottom);
  p.widget_rect.width = width > 0 ? width : 0;
  p.widget_rect.height = height > 0 ? height : 0;
}

void DrawShadow(Widget w, XEvent*, Region, XRectangle*) {
  const XmPrimitivePart& m = VPrim(w);
  Dimension h = m.highlight_thickness;
  // Width and height are unsigned in X, so a widget no larger than its highlight ring must stop
  // here, or the subtraction below would yield a huge size.
  if (!m.shadow_thickness || w->core.width <= 2 * h || w->core.height <= 2 * h) return;
  XmeDrawShadows(XtDisplay(w), VorPrimitiveDrawable(w), m.top_shadow_GC, m.bottom_shadow_GC, h, h,
                 w->core.width - 2 * h, w->core.height - 2 * h, m.shadow_thickness, VP(w).shadow_type);
}

}  // namespace

// PreferredGeometry also serves as the minimum geometry, so in this class both sizes are the bare
// frame. Subclasses take over slots through the inherit markers resolved in ClassPartInitialize.
VorPrimitiveClassRec vorPrimitiveClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&xmPrimitiveClassRec),
                      .class_name = "VorPrimitive",
                      .widget_size = sizeof(VorPrimitiveRec),
                      .class_initialize = ClassInitialize,
                      .class_part_initialize = ClassPartInitialize,
                      .initialize = Initialize,
                      .realize = Realize,
                      .actions = kActions,
                      .resources = kResources,
                      .destroy = Destroy,
                      .resize = Resize,
                      .expose = ExposeMethod,
                      .set_values = SetValues,
                      .tm_table = kTranslations,
                      .query_geometry = QueryGeometry}),
    {
        XmInheritBorderHighlight,
        XmInheritBorderUnhighlight,
        XtInheritTranslations,
        nullptr,
        kSynResources,
        XtNumber(kSynResources),
        nullptr,
    },
    {
        ForgetGravity,
        PreferredGeometry,
        PreferredGeometry,
        UpdateRect,
        nullptr,
        nullptr,
        nullptr,
        DrawShadow,
        nullptr,
        nullptr,
    },
};

WidgetClass vorPrimitiveWidgetClass = reinterpret_cast<WidgetClass>(&vorPrimitiveClassRec);

// Answers a parent's geometry query with the wanted size. Yes needs a request that names both
// dimensions and matches both. No means the widget already has the wanted size; otherwise Almost
// offers it. For a wanted 50 x 20, a request for width 50 alone gives No at 50 x 20 and Almost at
// other sizes.
XtGeometryResult VorAnswerGeometry(Widget w, XtWidgetGeometry* request, XtWidgetGeometry* reply, Dimension width,
                                   Dimension height) {
  reply->request_mode = CWWidth | CWHeight;
  reply->width = width;
  reply->height = height;
  if ((request->request_mode & CWWidth) && (request->request_mode & CWHeight) && request->width == reply->width &&
      request->height == reply->height)
    return XtGeometryYes;
  if (w->core.width == reply->width && w->core.height == reply->height) return XtGeometryNo;
  return XtGeometryAlmost;
}

Boolean VorIsPrimitive(Widget w) { return w && XtIsSubclass(w, vorPrimitiveWidgetClass); }

// Each class calls this at the end of its initialize with its own class. Xt runs those methods
// from superclass to subclass, so the test holds only in the last one, when all fields of the
// instance are set.
void VorPrimitiveChainInitialize(Widget, Widget w, WidgetClass wc) {
  if (XtClass(w) == wc) InitializeFinish(w);
}

// Same scheme as VorPrimitiveChainInitialize. The other classes return False, and Xt combines the
// results, so the answer of the most derived class decides about the redraw.
Boolean VorPrimitiveChainSetValues(Widget, Widget, Widget w, WidgetClass wc) {
  return XtClass(w) == wc ? SetValuesFinish(w) : False;
}

// Collects the procedures from the widget's class upwards and calls them in reverse, so a
// superclass prepares its components before a subclass that may build on them. The walk stops at
// XmPrimitive, whose class record has no such slot.
void VorPrimitivePreparedComponents(Widget w, int flags) {
  VorPrepareProc procs[32];
  int n = 0;
  for (WidgetClass wc = XtClass(w); wc && wc != xmPrimitiveWidgetClass && n < 32; wc = wc->core_class.superclass)
    if (VPC(wc).prepare_components) procs[n++] = VPC(wc).prepare_components;
  while (n-- > 0) procs[n](w, flags);
}

// Asks the class for its preferred size and turns a zero into 2, since X does not allow a window
// with a zero side. Either pointer may be null if the caller needs just one value.
void VorPrimitivePreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  Dimension pw = 0, ph = 0;
  if (VPC(XtClass(w)).preferred_geometry) VPC(XtClass(w)).preferred_geometry(w, &pw, &ph);
  if (!pw) pw = 2;
  if (!ph) ph = 2;
  if (width) *width = pw;
  if (height) *height = ph;
}

void VorPrimitiveMinimumGeometry(Widget w, Dimension* width, Dimension* height) {
  Dimension pw = 0, ph = 0;
  if (VPC(XtClass(w)).minimum_geometry) VPC(XtClass(w)).minimum_geometry(w, &pw, &ph);
  if (!pw) pw = 2;
  if (!ph) ph = 2;
  if (width) *width = pw;
  if (height) *height = ph;
}

// The width to use now: the client's own if preferred sizing is off and the width exceeds the
// frame, else the preferred one. With a shadow of 1 and a highlight of 2 the frame is 6, so a
// width of 6 is replaced and 7 is kept.
Dimension VorPrimitiveEffectiveWidth(Widget w) {
  int frame = 2 * (VPrim(w).shadow_thickness + VPrim(w).highlight_thickness);
  if (!VP(w).use_preferred_width && w->core.width && w->core.width > frame) return w->core.width;
  return VP(w).preferred_width;
}

Dimension VorPrimitiveEffectiveHeight(Widget w) {
  int frame = 2 * (VPrim(w).shadow_thickness + VPrim(w).highlight_thickness);
  if (!VP(w).use_preferred_height && w->core.height && w->core.height > frame) return w->core.height;
  return VP(w).preferred_height;
}

// The target of all drawing. It can be unusable: an unbuffered widget has no window before it is
// realized, and a private buffer is unspecified until MakePrivateBuffer has run.
// VorPrimitiveDrawAll checks both cases first.
Drawable VorPrimitiveDrawable(Widget w) {
  switch (VP(w).buffer_type) {
    case XmBUFFER_SHARED: return VorSharedBufferPixmap();
    case XmBUFFER_PRIVATE: return VP(w).buffer;
    default: return XtWindow(w);
  }
}

// In the window the highlight ring is spared, because Motif draws it there itself. A buffer is
// filled completely.
void VorPrimitiveClearBackground(Widget w) {
  if (VP(w).buffer_type == XmBUFFER_NONE) {
    if (!XtIsRealized(w)) return;
    Dimension h = VPrim(w).highlight_thickness;
    if (w->core.width <= 2 * h || w->core.height <= 2 * h) return;
    XClearArea(XtDisplay(w), XtWindow(w), h, h, w->core.width - 2 * h, w->core.height - 2 * h, False);
  } else if (VP(w).background_GC) {
    XFillRectangle(XtDisplay(w), VorPrimitiveDrawable(w), VP(w).background_GC, 0, 0, w->core.width, w->core.height);
  }
}

// Copies the buffer to the window without the highlight ring, which is drawn directly in the
// window and would be overwritten by the copy.
void VorPrimitiveDrawBuffer(Widget w) {
  if (!XtIsRealized(w)) return;
  Dimension h = VPrim(w).highlight_thickness;
  if (w->core.width <= 2 * h || w->core.height <= 2 * h) return;
  GC gc = VP(w).background_GC ? VP(w).background_GC : VPrim(w).top_shadow_GC;
  XCopyArea(XtDisplay(w), VorPrimitiveDrawable(w), XtWindow(w), gc, h, h, w->core.width - 2 * h, w->core.height - 2 * h,
            h, h);
}

// Paints back to front: background, highlight border, shadow, components. A null event and region
// stand for a full redraw outside an expose event.
void VorPrimitiveDrawAll(Widget w, XEvent* event, Region region) {
  if (VP(w).buffer_type != XmBUFFER_NONE) {
    if (!VorPixmapGood(VorPrimitiveDrawable(w))) return;
    VorPrimitiveClearBackground(w);
  } else if (!XtIsRealized(w)) {
    return;
  }
  VorPrimitivePart& p = VP(w);
  // The background area is the content rectangle plus the margins, up to the inner edge of the
  // shadow. For x = 5, width 90 and margins of 2 it starts at 3 and is 94 wide.
  XRectangle clip = {static_cast<short>(p.widget_rect.x - p.margin_left),
                     static_cast<short>(p.widget_rect.y - p.margin_top),
                     static_cast<unsigned short>(p.widget_rect.width + p.margin_left + p.margin_right),
                     static_cast<unsigned short>(p.widget_rect.height + p.margin_top + p.margin_bottom)};
  const VorPrimitiveClassPart& c = VPC(XtClass(w));
  if (c.draw_background) c.draw_background(w, event, region, &clip);
  // A buffered widget gets here before it is realized too, but the border procedures draw in the
  // window, which must exist by then.
  if (XtIsRealized(w)) {
    auto* pc = reinterpret_cast<XmPrimitiveWidgetClass>(XtClass(w));
    if (VPrim(w).highlighted && VPrim(w).highlight_thickness) {
      if (pc->primitive_class.border_highlight) pc->primitive_class.border_highlight(w);
    } else if (pc->primitive_class.border_unhighlight) {
      pc->primitive_class.border_unhighlight(w);
    }
  }
  if (c.draw_shadow) c.draw_shadow(w, event, region, &p.widget_rect);
  if (c.draw_components) c.draw_components(w, event, region, &p.widget_rect);
}

// For a buffered widget the drawing above the last call changes the pixmap, so an expose is still
// needed to bring it to the window.
void VorPrimitiveRedraw(Widget w) {
  if (!XtIsRealized(w)) return;
  VorPrimitiveClearBackground(w);
  VorPrimitiveDrawAll(w, nullptr, nullptr);
  VorExpose(w, nullptr, nullptr);
}

// Does nothing for a widget that is no longer live or has no callbacks. The event may be null, as
// it is for a resize.
void VorInvokeCallbacks(Widget w, XtCallbackList list, int reason, XEvent* event, Boolean flush) {
  if (!VorIsLiveWidget(w) || !list) return;
  XmAnyCallbackStruct data = {reason, event};
  if (flush) XFlush(XtDisplay(w));
  XtCallCallbackList(w, list, &data);
}

void VorPrimitiveEnter(Widget w, XEvent* event) {
  // Recorded even for an insensitive widget, so that the flag follows the pointer and the matching
  // leave is accepted.
  VP(w).pointer_inside = True;
  if (!VorIsSensitive(w)) return;
  Cardinal zero = 0;
  _XmPrimitiveEnter(w, event, nullptr, &zero);
  if (VP(w).cursor) VorCursorDefine(w, VP(w).cursor);
  VorInvokeCallbacks(w, VP(w).enter_callback, XmCR_ENTER, event, False);
}

void VorPrimitiveLeave(Widget w, XEvent* event) {
  // A leave without a recorded enter is ignored, so leave callbacks do not run for a pointer that
  // was not known to be inside.
  if (!VP(w).pointer_inside) return;
  VP(w).pointer_inside = False;
  if (!VorIsSensitive(w)) return;
  Cardinal zero = 0;
  _XmPrimitiveLeave(w, event, nullptr, &zero);
  if (VP(w).cursor) VorCursorUndefine(w);
  VorInvokeCallbacks(w, VP(w).leave_callback, XmCR_LEAVE, event, False);
}

void VorPrimitiveFocus(Widget w, XEvent* event) {
  if (!VorIsSensitive(w)) return;
  XmProcessTraversal(w, XmTRAVERSE_CURRENT);
  VorInvokeCallbacks(w, VP(w).focus_callback, XmCR_FOCUS, event, False);
}

// Goes through XtVaSetValues so that SetValues sees the change and requests a redraw. An unchanged
// state is filtered out. The widget must be a VorPrimitive, since its fields are read without a
// class test.
void VorSetPretendSensitive(Widget w, Boolean state) {
  if (VorIsLiveWidget(w) && VP(w).pretend_sensitive != state) XtVaSetValues(w, XmNpretendSensitive, state, nullptr);
}

Boolean VorIsPretendSensitive(Widget w) { return VorIsLiveWidget(w) ? VP(w).pretend_sensitive : False; }

// Accepts widgets of other classes, for which only Xt's own sensitivity counts. XtIsSensitive also
// takes the ancestors into account, so a widget in an insensitive parent yields False.
Boolean VorIsSensitive(Widget w) {
  if (!VorIsLiveWidget(w)) return False;
  if (VorIsPrimitive(w)) return VP(w).pretend_sensitive && XtIsSensitive(w);
  return XtIsSensitive(w);
}

// Fills rect in either case; False tells the caller that the rectangle is empty and there is no
// room for content.
Boolean VorPrimitiveWidgetRect(Widget w, XRectangle* rect) {
  *rect = VP(w).widget_rect;
  return rect->width && rect->height;
}
