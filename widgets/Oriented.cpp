// VorOriented turns pointer events on itself and on children marked with the
// "allowDrag" constraint into class hooks; its own hooks only show the resize
// cursor. VorTab paints a tab from end pixmaps around a tiled middle, with
// raised variants while the pointer is inside.
#include <cstdint>
#include <initializer_list>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/RepType.h>

#include "compat/vorclass.h"
#include "widgets/OrientedP.h"

namespace {

// Adds two Xt classes: a container that reports pointer activity through a table of class hooks,
// and a button drawn from pictures. Handlers are installed just where dragging is allowed; they
// work out coordinates and pick a hook from the widget's class. All of them share
// drag_in_progress, so hovering is silent during a drag and one drag runs at a time. In the tab, a
// changed pixmap raises a bit in prepare_flags, TabPrepare turns it into a checked size, and the
// geometry and drawing hooks work from those sizes.
#define R VorResource
#define Off(field) XtOffsetOf(VorOrientedRec, vor_oriented.field)
XtResource kResources[] = {
    R(XmNorientation, XmCOrientation, XmROrientation, sizeof(unsigned char), Off(orientation), XmRImmediate,
      XmHORIZONTAL),
    R(XmNallowDrag, XmCBoolean, XmRBoolean, sizeof(Boolean), Off(allow_drag), XmRImmediate, False),
    R(XmNdragInProgress, "DragInProgress", XmRBoolean, sizeof(Boolean), Off(drag_in_progress), XmRImmediate, False),
    R(XmNcursorOn, "ReadOnly", XmRBoolean, sizeof(Boolean), Off(cursor_on), XmRImmediate, False),
    R(XmNverticalCursor, "VerticalCursor", VorRCursorName, sizeof(Cursor), Off(vertical_cursor), XmRImmediate,
      VorCursorByName),
    R(XmNhorizontalCursor, "HorizontalCursor", VorRCursorName, sizeof(Cursor), Off(horizontal_cursor), XmRImmediate,
      VorCursorByName),
    R(XmNspacing, XmCSpacing, XmRHorizontalDimension, sizeof(Dimension), Off(spacing), XmRImmediate, 1),
};
XmSyntheticResource kSynResources[] = {
    VorHorizontalPixels(XmNspacing, Off(spacing)),
};
#undef Off
// The same resource name on a child sets this per-child flag; on the widget itself it controls the
// widget's own handlers.
XtResource kConstraints[] = {
    R(XmNallowDrag, XmCBoolean, XmRBoolean, sizeof(Boolean),
      XtOffsetOf(VorOrientedConstraintRec, vor_oriented.allow_drag), XmRImmediate, False),
};

void Warn(Widget w, const char* message) { VorWarning(w, message, "Oriented", __LINE__); }

const EventMask kHoverMask = EnterWindowMask | LeaveWindowMask | PointerMotionMask;
// Any button can start or end a drag, but the motion in between is reported for button 1 alone.
const EventMask kDragMask = ButtonPressMask | ButtonReleaseMask | Button1MotionMask;

const VorOrientedClassPart& Hooks(Widget w) { return VOC(XtClass(w)); }

void Call(VorOrientedHook hook, Widget w, Widget descendant, int x, int y) {
  if (hook) hook(w, descendant, x, y);
}

// Hover on the widget itself: the event's window coordinates.
void HoverHandler(Widget w, XtPointer, XEvent* event, Boolean*) {
  // PointerMotionMask also matches motion with a button held, so without this test each drag step
  // would reach the motion hook too.
  if (VO(w).drag_in_progress) return;
  int x = 0, y = 0;
  VorEventGetXY(event, &x, &y);
  const VorOrientedClassPart& h = Hooks(w);
  switch (event->type) {
    case EnterNotify: Call(h.enter, w, nullptr, x, y); break;
    case LeaveNotify: Call(h.leave, w, nullptr, x, y); break;
    case MotionNotify: Call(h.motion, w, nullptr, x, y); break;
  }
}

// Press, release and button-1 motion, for the widget (descendant null) or a
// descendant, with the matching three hooks.
void Drag(Widget w, Widget descendant, XEvent* event, int x, int y) {
  VorOrientedPart& o = VO(w);
  const VorOrientedClassPart& h = Hooks(w);
  switch (event->type) {
    case ButtonPress:
      // A second button pressed during a drag is ignored, so the starting point stays that of the
      // first press.
      if (o.drag_in_progress) return;
      // Set before the start hook and, on release, cleared before the end hook, so a hook already
      // sees the new state.
      o.drag_in_progress = True;
      o.drag_start_x = x;
      o.drag_start_y = y;
      Call(descendant ? h.descendant_drag_start : h.drag_start, w, descendant, x, y);
      break;
    case ButtonRelease:
      // A release with no drag under way, such as one whose press went elsewhere, calls no hook.
      if (!o.drag_in_progress) return;
      o.drag_in_progress = False;
      Call(descendant ? h.descendant_drag_end : h.drag_end, w, descendant, x, y);
      break;
    case MotionNotify:
      if (o.drag_in_progress) Call(descendant ? h.descendant_drag_motion : h.drag_motion, w, descendant, x, y);
      break;
  }
}

void DragHandler(Widget w, XtPointer, XEvent* event, Boolean*) {
  int x = 0, y = 0;
  VorEventGetXY(event, &x, &y);
  Drag(w, nullptr, event, x, y);
}

// Descendants report in the oriented widget's coordinates.
void RelativeXY(Widget w, XEvent* event, int* x, int* y) {
  // Goes through root coordinates because the event's own are relative to the descendant's window.
  // A pointer at root x 140 over a widget whose left edge is at root x 100 gives 40.
  int rx = 0, ry = 0;
  VorEventGetRootXY(event, &rx, &ry);
  *x = rx - VorRootX(w);
  *y = ry - VorRootY(w);
}

void DescendantHoverHandler(Widget descendant, XtPointer data, XEvent* event, Boolean*) {
  Widget w = static_cast<Widget>(data);
  if (VO(w).drag_in_progress) return;
  int x, y;
  RelativeXY(w, event, &x, &y);
  const VorOrientedClassPart& h = Hooks(w);
  switch (event->type) {
    case EnterNotify: Call(h.descendant_enter, w, descendant, x, y); break;
    case LeaveNotify: Call(h.descendant_leave, w, descendant, x, y); break;
    case MotionNotify: Call(h.descendant_motion, w, descendant, x, y); break;
  }
}

// Primitives announce enter and leave through callbacks, and this turns them into the same hooks
// that DescendantHoverHandler uses. Plain motion has no such callback, so descendant_motion is not
// called for primitives.
void DescendantCrossing(Widget descendant, XtPointer data, XtPointer call) {
  Widget w = static_cast<Widget>(data);
  auto* any = static_cast<XmAnyCallbackStruct*>(call);
  if (VO(w).drag_in_progress || !any) return;
  int x = 0, y = 0;
  // Callback data may come without an event; the hook then gets 0, 0.
  if (any->event) RelativeXY(w, any->event, &x, &y);
  if (any->reason == XmCR_ENTER) Call(Hooks(w).descendant_enter, w, descendant, x, y);
  else if (any->reason == XmCR_LEAVE) Call(Hooks(w).descendant_leave, w, descendant, x, y);
}

void DescendantDragHandler(Widget descendant, XtPointer data, XEvent* event, Boolean*) {
  Widget w = static_cast<Widget>(data);
  int x, y;
  RelativeXY(w, event, &x, &y);
  Drag(w, descendant, event, x, y);
}

// Removal comes first, so the function can be called in either state. Removing a handler that is
// not installed does no harm in Xt.
void SetOwnHandlers(Widget w, Boolean on) {
  XtRemoveEventHandler(w, kHoverMask, False, HoverHandler, nullptr);
  XtRemoveEventHandler(w, kDragMask, False, DragHandler, nullptr);
  if (!on) return;
  XtAddEventHandler(w, kHoverMask, False, HoverHandler, nullptr);
  XtAddEventHandler(w, kDragMask, False, DragHandler, nullptr);
}

// The oriented widget is passed as client data, which is how the handlers find it again. Removal
// needs the same procedure and the same data, so both directions go through one lambda.
void SetDescendantHandlers(Widget w, Widget descendant, Boolean on) {
  const bool primitive = VorIsPrimitive(descendant);
  // Off first, so that turning them on never doubles them.
  auto hook = [&](bool add) {
    auto callback = add ? XtAddCallback : XtRemoveCallback;
    auto handler = add ? XtAddEventHandler : XtRemoveEventHandler;
    if (primitive) {
      callback(descendant, XmNenterCallback, DescendantCrossing, w);
      callback(descendant, XmNleaveCallback, DescendantCrossing, w);
    } else {
      handler(descendant, kHoverMask, False, DescendantHoverHandler, w);
    }
    handler(descendant, kDragMask, False, DescendantDragHandler, w);
  };
  hook(false);
  if (on) hook(true);
}

// The cursor follows the direction of movement: the up-down arrow for vertical, the left-right
// arrow otherwise. The field's address is passed so that the default marker can be dealt with
// there.
Cursor ResizeCursor(Widget w) {
  return VO(w).orientation == XmVERTICAL ? VorNamedCursor(w, &VO(w).vertical_cursor, "sb_v_double_arrow")
                                         : VorNamedCursor(w, &VO(w).horizontal_cursor, "sb_h_double_arrow");
}
void CursorOn(Widget w, Widget, int, int) {
  Cursor c = ResizeCursor(w);
  if (!c) return;
  VorCursorDefine(w, c);
  VO(w).cursor_on = True;
}
// Makes the same test as CursorOn, so a widget without a resize cursor has nothing undefined.
void CursorOff(Widget w, Widget, int, int) {
  if (!ResizeCursor(w)) return;
  VorCursorUndefine(w);
  VO(w).cursor_on = False;
}

// Lets a subclass name just the hooks it changes. VorOriented is skipped, since its superclass has
// no hook table.
void ClassPartInitialize(WidgetClass wc) {
  if (wc == vorOrientedWidgetClass) return;
  VorOrientedClassPart& c = VOC(wc);
  const VorOrientedClassPart& s = VOC(wc->core_class.superclass);
  // Walks the hooks as an array starting at enter. This depends on the twelve members being
  // adjacent and of one type; a new hook needs the count below changed too.
  VorOrientedHook* mine = &c.enter;
  const VorOrientedHook* theirs = &s.enter;
  for (int i = 0; i < 12; ++i)
    if (mine[i] == VorInheritHook) mine[i] = theirs[i];
}

void Initialize(Widget request, Widget w, ArgList, Cardinal*) {
  VorOrientedPart& o = VO(w);
  VorRepTypeCheck(w, XmROrientation, &o.orientation, XmHORIZONTAL);
  SetOwnHandlers(w, o.allow_drag);
  o.drag_start_x = o.drag_start_y = 0;
  // Must stay last: for a plain VorOriented this runs the finishing stage, which measures and lays
  // out with the fields set above.
  VorManagerChainInitialize(request, w, vorOrientedWidgetClass);
}

void Destroy(Widget) {}

// VorManager's SetValues has already run and cleared the flags, so bits are only added here.
// Spacing and orientation both affect the layout, while allow_drag changes nothing but the
// handlers.
Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorOrientedPart& n = VO(w);
  const VorOrientedPart& o = VO(old);
  if (VorRestoreReadOnly(n.cursor_on, o.cursor_on)) Warn(w, "XmNcursorOn is a read-only resource.");
  if (n.orientation != o.orientation) {
    VorRepTypeCheck(w, XmROrientation, &n.orientation, XmHORIZONTAL);
    VM(w).config_flags |= 7;
  }
  if (n.spacing != o.spacing) VM(w).config_flags |= 7;
  if (n.allow_drag != o.allow_drag) SetOwnHandlers(w, n.allow_drag);
  return VorManagerChainSetValues(old, request, w, vorOrientedWidgetClass);
}

void ConstraintInitialize(Widget request, Widget child, ArgList, Cardinal*) {
  // A new child has no handlers yet, so only the True case needs work.
  if (VOCons(child).allow_drag) SetDescendantHandlers(XtParent(child), child, True);
  VorManagerChainConstraintInitialize(request, child, vorOrientedWidgetClass);
}

Boolean ConstraintSetValues(Widget old, Widget request, Widget child, ArgList, Cardinal*) {
  // Acts only on a real change, so setting other constraints leaves the child's handlers alone.
  if (VOCons(child).allow_drag != VOCons(old).allow_drag)
    SetDescendantHandlers(XtParent(child), child, VOCons(child).allow_drag);
  return VorManagerChainConstraintSetValues(old, request, child, vorOrientedWidgetClass);
}

}  // namespace

// The manager hooks are inherited by marker, except prepare_components, which is null because it
// is chained and not inherited. CursorOn and CursorOff fill the four enter and leave slots; the
// remaining hooks are null, and Call skips them until a subclass supplies them.
VorOrientedClassRec vorOrientedClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorManagerClassRec),
                      .class_name = "VorOriented",
                      .widget_size = sizeof(VorOrientedRec),
                      .class_part_initialize = ClassPartInitialize,
                      .initialize = Initialize,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues}),
    {XtInheritGeometryManager, XtInheritChangeManaged, XtInheritInsertChild, XtInheritDeleteChild, nullptr},
    {kConstraints, XtNumber(kConstraints), sizeof(VorOrientedConstraintRec), ConstraintInitialize, nullptr,
     ConstraintSetValues, nullptr},
    {XtInheritTranslations, kSynResources, XtNumber(kSynResources), nullptr, 0, XmInheritParentProcess, nullptr},
    {VorInheritBitGravity, VorInheritGeometry, VorInheritGeometry, VorInheritUpdateRect, VorInheritChildProc,
     VorInheritChildProc, VorInheritChildProc, reinterpret_cast<XtWidgetProc>(_XtInherit), nullptr, VorInheritLayout,
     VorInheritLayout, VorInheritDraw, VorInheritDraw, VorInheritDraw, nullptr},
    {CursorOn, CursorOff, nullptr, nullptr, nullptr, nullptr, CursorOn, CursorOff, nullptr, nullptr, nullptr, nullptr,
     nullptr},
};

WidgetClass vorOrientedWidgetClass = reinterpret_cast<WidgetClass>(&vorOrientedClassRec);

Boolean VorIsOriented(Widget w) { return w && XtIsSubclass(w, vorOrientedWidgetClass); }

Boolean VorOrientedSetAllowDrag(Widget w, Boolean flag) {
  if (!VorIsLiveWidget(w)) {
    Warn(w, "The VorOriented widget is not alive.");
    return False;
  }
  SetOwnHandlers(w, flag);
  return True;
}

// The descendant need not be a direct child, since the handlers carry w as their data. Both
// widgets must be alive; otherwise a warning is given and the result is False.
Boolean VorOrientedDescendantSetAllowDrag(Widget w, Widget descendant, Boolean flag) {
  if (!VorIsLiveWidget(w)) {
    Warn(w, "The VorOriented widget is not alive.");
    return False;
  }
  if (!VorIsLiveWidget(descendant)) {
    VorFormatWarning(w, "The descendant '%s' is not alive.", descendant ? XtName(descendant) : "(null)", "Oriented",
                     __LINE__);
    return False;
  }
  SetDescendantHandlers(w, descendant, flag);
  return True;
}

namespace {
// The flag travels inside the pointer value itself, so there is nothing to allocate or free;
// intptr_t keeps the conversion well defined in both directions.
void ApplyAllowDrag(Widget w, Widget child, XtPointer data) {
  VorOrientedDescendantSetAllowDrag(w, child, static_cast<Boolean>(reinterpret_cast<intptr_t>(data)));
}
}  // namespace

void VorOrientedSetChildrenAllowDrag(Widget w, Boolean flag) {
  if (!VorIsLiveWidget(w)) {
    Warn(w, "The VorOriented widget is not alive.");
    return;
  }
  // Covers unmanaged children too, but not private components, and ends with a new layout of w.
  VorManagerApply(w, ApplyAllowDrag, reinterpret_cast<XtPointer>(static_cast<intptr_t>(flag)), False);
}

// ---- VorTab ----------------------------------------------------------------------------

const char* const VorTabPixmapNames[12] = {
    XmNbottomPixmap,     XmNhorizontalPixmap,  XmNleftPixmap,         XmNrightPixmap,
    XmNtopPixmap,        XmNverticalPixmap,    XmNbottomRaisedPixmap, XmNhorizontalRaisedPixmap,
    XmNleftRaisedPixmap, XmNrightRaisedPixmap, XmNtopRaisedPixmap,    XmNverticalRaisedPixmap};

// Runs parallel to VorTabPixmapNames. In both, the raised variant of entry i is at i + 6: left is
// 2 and raised left is 8. Picture and TabPrepare rely on that distance.
const char* const VorTabPixmapClasses[12] = {
    "BottomPixmap",     "HorizontalPixmap",  "LeftPixmap",         "RightPixmap",
    "TopPixmap",        "VerticalPixmap",    "BottomRaisedPixmap", "HorizontalRaisedPixmap",
    "LeftRaisedPixmap", "RightRaisedPixmap", "TopRaisedPixmap",    "VerticalRaisedPixmap"};

namespace {

#define TOff(field) XtOffsetOf(VorTabRec, vor_tab.field)
// Restates some button resources to give tabs their own defaults, such as showing only the pixmap
// and filling on enter. A tab is vertical by default, unlike VorOriented.
XtResource kTabResources[] = {
    VorTabPixmapResources(TOff(pixmaps)),
    R(XmNorientation, XmCOrientation, XmROrientation, sizeof(unsigned char), TOff(orientation), XmRImmediate,
      XmVERTICAL),
    R(XmNraiseBorderThickness, "RaiseBorderThickness", XmRHorizontalDimension, sizeof(Dimension),
      XtOffsetOf(VorTabRec, vor_button.raise_border_thickness), XmRImmediate, 0),
    R(XmNraiseOnEnter, "RaiseOnEnter", XmRBoolean, sizeof(Boolean), XtOffsetOf(VorTabRec, vor_button.raise_on_enter),
      XmRImmediate, False),
    R(XmNfillOnEnter, "FillOnEnter", XmRBoolean, sizeof(Boolean), XtOffsetOf(VorTabRec, vor_button.fill_on_enter),
      XmRImmediate, True),
    R(XmNbuttonLayout, "ButtonLayout", "ButtonLayout", sizeof(unsigned char),
      XtOffsetOf(VorTabRec, vor_button.button_layout), XmRImmediate, XmBUTTON_PIXMAP_ONLY),
};
#undef TOff

// Gives each pixmap slot its own prepare_flags bit, from 0x20 for slot 0 to 0x10000 for slot 11.
// TabSetValues raises the bits and TabPrepare tests them.
int Bit(int i) { return 0x20 << i; }
bool Set(Pixmap p) { return VorPixmapGood(p); }

// Checks a pixmap as the pixmap utility does; a pixmap whose geometry cannot
// be read or whose depth differs from the tab's counts as 0 x 0.
bool CheckPixmap(Widget w, Pixmap p, Dimension* width, Dimension* height) {
  Dimension pw = 0, ph = 0;
  VorPixmapCheck(w, p, &pw, &ph);
  int depth = 0;
  bool ok = VorPixmapGood(p) && (pw || ph) && VorPixmapExtent(XtDisplay(w), p, nullptr, nullptr, &depth) &&
            depth == static_cast<int>(w->core.depth);
  // Zeroing the size is what disables a bad pixmap: Copy skips it and the tiling loops do not
  // start.
  if (!ok) pw = ph = 0;
  if (width) *width = pw;
  if (height) *height = ph;
  return ok;
}

// Rechecks only the slots whose bits are set. Base pictures store a size, while raised ones store
// just a yes or no, because Copy uses the base size for both variants. A raised picture should
// therefore match its base in size.
void TabPrepare(Widget w, int flags) {
  VorTabPart& t = VT(w);
  for (int i = 0; i < 6; ++i)
    if (flags & Bit(i)) CheckPixmap(w, t.pixmaps[i], &t.widths[i], &t.heights[i]);
  for (int i = 6; i < 12; ++i)
    if (flags & Bit(i)) t.raised_ok[i - 6] = CheckPixmap(w, t.pixmaps[i], nullptr, nullptr);
}

void TabPreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  // Calls VorButton's procedure by its record, not through the widget's class, which would lead
  // straight back here. The button's answer is then only enlarged, and only across the tab: a 20
  // wide button with a 26 wide top pixmap becomes 26 wide when vertical.
  vorButtonClassRec.vor_primitive_class.preferred_geometry(w, width, height);
  const VorTabPart& t = VT(w);
  if (t.orientation == XmVERTICAL) {
    for (int i : {VorTabHorizontal, VorTabBottom, VorTabTop})
      if (t.widths[i] > *width) *width = t.widths[i];
  } else {
    for (int i : {VorTabVertical, VorTabLeft, VorTabRight})
      if (t.heights[i] > *height) *height = t.heights[i];
  }
}

// The picture to use for slot i: the raised variant while the pointer is in.
Pixmap Picture(Widget w, int i) {
  const VorTabPart& t = VT(w);
  // An unusable raised picture falls back to the base one, so the tab does not lose a piece when
  // the pointer enters.
  if (VP(w).pointer_inside && Set(t.pixmaps[i + 6]) && t.raised_ok[i]) return t.pixmaps[i + 6];
  return t.pixmaps[i];
}

// Draws one piece whole; a missing picture or a size of 0 draws nothing, so callers need not test
// for that.
void Copy(Widget w, Pixmap p, int i, int x, int y) {
  const VorTabPart& t = VT(w);
  if (!VorPixmapGood(p) || !t.widths[i] || !t.heights[i]) return;
  XCopyArea(XtDisplay(w), p, VorPrimitiveDrawable(w), VB(w).clip_GC, 0, 0, t.widths[i], t.heights[i], x, y);
}

// Paints the button's background, then the tiled middle, then the two ends, so the ends cover any
// tile that runs beneath them.
void TabDrawBackground(Widget w, XEvent* event, Region region, XRectangle* clip) {
  vorButtonClassRec.vor_primitive_class.draw_background(w, event, region, clip);
  const VorTabPart& t = VT(w);
  const VorPrimitivePart& p = VP(w);
  // The GC is shared with other drawing, so a clip left from earlier is dropped before copying.
  XSetClipMask(XtDisplay(w), VB(w).clip_GC, None);
  int frame = VPrim(w).shadow_thickness + VPrim(w).highlight_thickness;
  int width = w->core.width, height = w->core.height;
  if (t.orientation == XmVERTICAL) {
    int tw = t.widths[VorTabVertical], th = t.heights[VorTabVertical];
    // Besides skipping a missing picture, this protects the loop: a step of 0 would never reach
    // the end.
    if (tw && th) {
      Pixmap tile = Picture(w, VorTabVertical);
      // Tiles begin below the top piece. With a frame of 2, a margin of 2 and a top piece 10 high,
      // y starts at 14. In a tab 100 high, end is 96, so tiles 30 high start at 14, 44 and 74.
      int y = frame + p.margin_top + (Set(t.pixmaps[VorTabTop]) ? t.heights[VorTabTop] : 0);
      int end = height - (frame + p.margin_bottom);
      for (; y < end; y += th) Copy(w, tile, VorTabVertical, (width - tw) / 2, y);
    }
    // Each end is centered across the tab: a 24 wide piece in a 40 wide tab starts at 8. The
    // bottom piece is placed back from the lower edge by its own height, margin and frame.
    Copy(w, Picture(w, VorTabTop), VorTabTop, (width - t.widths[VorTabTop]) / 2, p.widget_rect.y);
    Copy(w, Picture(w, VorTabBottom), VorTabBottom, (width - t.widths[VorTabBottom]) / 2,
         height - frame - p.margin_bottom - t.heights[VorTabBottom]);
  } else {
    // The same scheme turned sideways: tiles advance by their width, and the left and right pieces
    // are centered vertically.
    int tw = t.widths[VorTabHorizontal], th = t.heights[VorTabHorizontal];
    if (tw && th) {
      Pixmap tile = Picture(w, VorTabHorizontal);
      int x = frame + p.margin_left + (Set(t.pixmaps[VorTabLeft]) ? t.widths[VorTabLeft] : 0);
      int end = width - (frame + p.margin_right);
      for (; x < end; x += tw) Copy(w, tile, VorTabHorizontal, x, (height - th) / 2);
    }
    Copy(w, Picture(w, VorTabLeft), VorTabLeft, p.widget_rect.x, (height - t.heights[VorTabLeft]) / 2);
    Copy(w, Picture(w, VorTabRight), VorTabRight, width - frame - p.margin_right - t.widths[VorTabRight],
         (height - t.heights[VorTabRight]) / 2);
  }
}

// Sizes and flags are zeroed before the chain call, so code that runs from there on finds no
// picture instead of leftover memory.
void TabInitialize(Widget request, Widget w, ArgList, Cardinal*) {
  VorTabPart& t = VT(w);
  for (int i = 0; i < 6; ++i) {
    t.widths[i] = t.heights[i] = 0;
    t.raised_ok[i] = False;
  }
  VorPrimitiveChainInitialize(request, w, vorTabWidgetClass);
}

void TabDestroy(Widget) {}

Boolean TabSetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  const VorTabPart& n = VT(w);
  const VorTabPart& o = VT(old);
  for (int i = 0; i < VorTabPixmapCount; ++i) {
    if (n.pixmaps[i] == o.pixmaps[i]) continue;
    // Each changed pixmap marks only its own slot, so the other pictures are not checked again.
    VP(w).prepare_flags |= Bit(i);
    VP(w).config_flags |= 7;
  }
  // A new orientation needs no preparing, because the sizes of all six base pictures are kept
  // whichever way the tab runs.
  if (n.orientation != o.orientation) VP(w).config_flags |= 7;
  return VorPrimitiveChainSetValues(old, request, w, vorTabWidgetClass);
}

}  // namespace

// Replaces the preferred geometry, preparing and background hooks and takes most other behavior
// from VorButton through the inherit markers.
static VorTabClassRec vorTabClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorButtonClassRec),
                      .class_name = "VorTab",
                      .widget_size = sizeof(VorTabRec),
                      .initialize = TabInitialize,
                      .resources = kTabResources,
                      .destroy = TabDestroy,
                      .set_values = TabSetValues}),
    {XmInheritBorderHighlight, XmInheritBorderUnhighlight, XtInheritTranslations, XmInheritArmAndActivate, nullptr, 0,
     nullptr},
    {VorInheritBitGravity, TabPreferredGeometry, VorInheritGeometry, VorInheritUpdateRect, TabPrepare, VorInheritLayout,
     TabDrawBackground, VorInheritDraw, VorInheritDraw, nullptr},
    {reinterpret_cast<XtWidgetProc>(_XtInherit), VorInheritDraw, VorInheritDraw, VorInheritGc, VorInheritGc, nullptr},
    {reinterpret_cast<XtWidgetProc>(_XtInherit), VorInheritDraw, VorInheritDraw, nullptr, nullptr},
    {nullptr},
};

WidgetClass vorTabWidgetClass = reinterpret_cast<WidgetClass>(&vorTabClassRec);

Boolean VorIsTab(Widget w) { return w && XtIsSubclass(w, vorTabWidgetClass); }

// The tab is returned unmanaged, so the caller has to manage it before it shows.
Widget VorCreateTab(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorTabWidgetClass, parent, args, count);
}
