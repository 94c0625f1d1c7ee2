// VorManager: the composite twin of VorPrimitive. Children made while the
// widget is still initializing are its private components (a tool item's
// logo, a tool box's tabs); every other child must pass accept_child.
#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/DrawP.h>
#include <Xm/RepType.h>

#include "compat/vorclass.h"
#include "widgets/ManagerP.h"

namespace {

// Builds a Motif container base in which set-up and updates run in two stages. The Xt methods
// record what is new, and the Chain functions then let just the widget's own class run the
// finishing stage, after its superclasses have had their turn. Finishing works out the preferred
// size first, then widget_rect, then places components and children, because each step reads the
// result of the one before. The steps go through class hooks that a subclass can replace. What
// changed travels from the set-values methods to SetValuesFinish in config_flags and
// prepare_flags.
#define Off(field) XtOffsetOf(VorManagerRec, vor_manager.field)
#define R VorResource

// The "ReadOnly" class string enforces nothing by itself; SetValues puts those fields back after a
// change. Width and height default to 0 so that InitializeFinish can tell that no size was asked
// for. The busy cursor default is a marker stored as it stands, and BusyCursor passes the field's
// address on together with a cursor name.
XtResource kResources[] = {
    R(XmNlayoutCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(layout_callback), XmRImmediate, 0),
    R(XmNresizeCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(resize_callback), XmRImmediate, 0),
    R(XmNchangeManagedCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(change_managed_callback),
      XmRImmediate, 0),
    R(XmNbusy, "Busy", XmRBoolean, sizeof(Boolean), Off(busy), XmRImmediate, False),
    R(XmNbusyCursor, XmCCursor, VorRCursorName, sizeof(Cursor), Off(busy_cursor), XmRImmediate, VorCursorByName),
    R(XmNbusyCursorOn, "BusyCursorOn", XmRBoolean, sizeof(Boolean), Off(busy_cursor_on), XmRImmediate, False),
    R(XmNignoreConfigure, "IgnoreConfigure", XmRBoolean, sizeof(Boolean), Off(ignore_configure), XmRImmediate, False),
    R(XmNshadowType, XmCShadowType, XmRShadowType, sizeof(unsigned char), Off(shadow_type), XmRImmediate, XmSHADOW_OUT),
    R(XmNusePreferredHeight, "UsePreferredHeight", XmRBoolean, sizeof(Boolean), Off(use_preferred_height), XmRImmediate,
      True),
    R(XmNusePreferredWidth, "UsePreferredWidth", XmRBoolean, sizeof(Boolean), Off(use_preferred_width), XmRImmediate,
      True),
    R(XmNmarginBottom, XmCMarginBottom, XmRVerticalDimension, sizeof(Dimension), Off(margin_bottom), XmRImmediate, 2),
    R(XmNmarginLeft, XmCMarginLeft, XmRHorizontalDimension, sizeof(Dimension), Off(margin_left), XmRImmediate, 2),
    R(XmNmarginRight, XmCMarginRight, XmRHorizontalDimension, sizeof(Dimension), Off(margin_right), XmRImmediate, 2),
    R(XmNmarginTop, XmCMarginTop, XmRVerticalDimension, sizeof(Dimension), Off(margin_top), XmRImmediate, 2),
    R(XmNminWidth, XmCMinWidth, XmRHorizontalDimension, sizeof(Dimension), Off(min_width), XmRImmediate, 2),
    R(XmNminHeight, XmCMinHeight, XmRVerticalDimension, sizeof(Dimension), Off(min_height), XmRImmediate, 2),
    R(XmNinstancePointer, "InstancePointer", XmRPointer, sizeof(XtPointer), Off(instance_pointer), XmRImmediate, 0),
    R(XmNpreferredHeight, "ReadOnly", XmRVerticalDimension, sizeof(Dimension), Off(preferred_height), XmRImmediate, 1),
    R(XmNpreferredWidth, "ReadOnly", XmRHorizontalDimension, sizeof(Dimension), Off(preferred_width), XmRImmediate, 1),
    R(XmNnumPopupChildren, "ReadOnly", XmRCardinal, sizeof(Cardinal), XtOffsetOf(VorManagerRec, core.num_popups),
      XmRImmediate, 0),
    R(XmNpopupChildren, "ReadOnly", XmRWidgetList, sizeof(WidgetList), XtOffsetOf(VorManagerRec, core.popup_list),
      XmRImmediate, 0),
    R(XmNshadowThickness, XmCShadowThickness, XmRHorizontalDimension, sizeof(Dimension),
      XtOffsetOf(VorManagerRec, manager.shadow_thickness), XmRImmediate, 0),
    R(XmNwidth, XmCWidth, XmRHorizontalDimension, sizeof(Dimension), XtOffsetOf(VorManagerRec, core.width),
      XmRImmediate, 0),
    R(XmNheight, XmCHeight, XmRVerticalDimension, sizeof(Dimension), XtOffsetOf(VorManagerRec, core.height),
      XmRImmediate, 0),
};

#define COff(field) XtOffsetOf(VorManagerConstraintRec, vor_manager.field)
// These live in each child's constraint record, not in the child. InsertChild reads
// private_component, so a creator can mark a child private even after the manager has finished
// initializing.
XtResource kConstraints[] = {
    R(XmNpositionIndex, XmCPositionIndex, XmRInt, sizeof(int), COff(position_index), XmRImmediate, XmLAST_POSITION),
    R(XmNprivateComponent, "PrivateComponent", XmRBoolean, sizeof(Boolean), COff(private_component), XmRImmediate,
      False),
};

// Motif uses these entries to convert between the pixels stored in the fields and the widget's
// unit type, which is why SetValues also watches unit_type.
XmSyntheticResource kSynResources[] = {
    VorHorizontalPixels(XmNmarginLeft, Off(margin_left)), VorHorizontalPixels(XmNmarginRight, Off(margin_right)),
    VorVerticalPixels(XmNmarginTop, Off(margin_top)),     VorVerticalPixels(XmNmarginBottom, Off(margin_bottom)),
    VorHorizontalPixels(XmNminWidth, Off(min_width)),     VorVerticalPixels(XmNminHeight, Off(min_height)),
};
#undef Off
#undef COff
#undef R

XmManagerPart& Mgr(Widget w) { return reinterpret_cast<VorManagerRec*>(w)->manager; }
const VorManagerClassPart& Class(Widget w) { return VMC(XtClass(w)); }

// Xt runs this once, before the first widget of the class is made, so the converters exist when
// the resource lists above are first resolved.
void ClassInitialize() {
  VorRegisterModifiersConverter();
  VorRegisterRepresentationTypes();
  VorRegisterCursorNameConverter();
}

// Runs once for this class and once for each subclass, superclass first, so the superclass's slots
// are already resolved when they are read here. VorManager itself is left out because its
// superclass is a plain Motif manager with no such hook table to read. The slot for
// prepare_components is left alone on purpose: VorManagerPreparedComponents calls that hook for
// each class in the chain, so an inherited copy would run twice.
void ClassPartInitialize(WidgetClass wc) {
  if (wc == vorManagerWidgetClass) return;
  VorManagerClassPart& c = VMC(wc);
  const VorManagerClassPart& s = VMC(wc->core_class.superclass);
  // Gravity is an int, not a procedure, so it has its own marker and is compared by hand.
  if (c.bit_gravity == VorInheritBitGravity) c.bit_gravity = s.bit_gravity;
  VorInheritSlot(c.preferred_geometry, s.preferred_geometry);
  VorInheritSlot(c.minimum_geometry, s.minimum_geometry);
  VorInheritSlot(c.update_rect, s.update_rect);
  VorInheritSlot(c.accept_child, s.accept_child);
  VorInheritSlot(c.insert_child, s.insert_child);
  VorInheritSlot(c.delete_child, s.delete_child);
  VorInheritSlot(c.change_managed, s.change_managed);
  VorInheritSlot(c.layout_components, s.layout_components);
  VorInheritSlot(c.layout_children, s.layout_children);
  VorInheritSlot(c.draw_background, s.draw_background);
  VorInheritSlot(c.draw_shadow, s.draw_shadow);
  VorInheritSlot(c.draw_components, s.draw_components);
}

Cursor BusyCursor(Widget w) { return VorNamedCursor(w, &VM(w).busy_cursor, "watch"); }

void UpdateRectOf(Widget w) {
  if (Class(w).update_rect) Class(w).update_rect(w);
}

// The one-time finishing stage. Components are prepared first because a preferred size may depend
// on them, and the size is settled before the rectangle and the layout that use it. A width of 0
// takes the preferred width even when use_preferred_width is False, so the widget does not start
// with a zero size.
void InitializeFinish(Widget w) {
  VorManagerPart& m = VM(w);
  // -1 has every bit set, so each class prepares all of its components the first time.
  m.prepare_flags = -1;
  VorManagerPreparedComponents(w, -1);
  VorManagerPreferredGeometry(w, &m.preferred_width, &m.preferred_height);
  if (m.use_preferred_width || !w->core.width) w->core.width = m.preferred_width;
  if (m.use_preferred_height || !w->core.height) w->core.height = m.preferred_height;
  UpdateRectOf(w);
  VorManagerLayoutComponents(w);
  VorManagerLayoutChildren(w);
  // Cleared last: children inserted before this point are private, and those inserted after it
  // must pass accept_child.
  m.creating_components = False;
  m.prepare_flags = 0;
  m.old_width = m.old_height = -1;
}

// Xt calls the superclass initialize methods first, so creating_components is already True when a
// subclass's initialize creates its own parts. The flag drops in InitializeFinish, which the chain
// call reaches from the most derived class.
void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  VorManagerPart& m = VM(w);
  m.creating_components = True;
  m.config_flags = m.prepare_flags = 0;
  m.widget_rect = {0, 0, 0, 0};
  m.old_width = m.old_height = -1;
  VorRepTypeCheck(w, XmRShadowType, &m.shadow_type, XmSHADOW_OUT);
  VorManagerChainInitialize(nullptr, w, vorManagerWidgetClass);
}

// The abstract class is refused here and not at creation, and the early return leaves it without a
// window.
void Realize(Widget w, XtValueMask* mask, XSetWindowAttributes* attributes) {
  if (XtClass(w) == vorManagerWidgetClass) {
    VorWarning(w, "VorManager is an abstract class and cannot be instanciated.", "Manager", __LINE__);
    return;
  }
  xmManagerWidgetClass->core_class.realize(w, mask, attributes);
  // Just the bit_gravity member is filled in because CWBitGravity makes the server request use
  // that one alone. The window has to exist first, so this follows the superclass's realize.
  XSetWindowAttributes a;
  a.bit_gravity = Class(w).bit_gravity;
  XChangeWindowAttributes(XtDisplay(w), XtWindow(w), CWBitGravity, &a);
  if (VM(w).busy && VM(w).busy_cursor) VorCursorDefine(w, BusyCursor(w));
}

// A side with use_preferred set goes back to its preferred size whatever the parent assigned; the
// other side keeps the assigned size. The callback comes last, so it sees finished positions.
void Resize(Widget w) {
  VorManagerPart& m = VM(w);
  VorManagerPreferredGeometry(w, &m.preferred_width, &m.preferred_height);
  if (m.use_preferred_width) w->core.width = m.preferred_width;
  if (m.use_preferred_height) w->core.height = m.preferred_height;
  UpdateRectOf(w);
  VorManagerLayoutComponents(w);
  VorManagerLayoutChildren(w);
  if (m.resize_callback) {
    XmAnyCallbackStruct data = {XmCR_RESIZE, nullptr};
    XtCallCallbackList(w, m.resize_callback, &data);
  }
}

// The order is the stacking order: background, then shadow, then components, then gadgets, which
// have no window of their own and need the manager to redraw them.
void ExposeMethod(Widget w, XEvent* event, Region region) {
  if (!XtIsRealized(w)) return;
  const VorManagerClassPart& c = Class(w);
  if (c.draw_background) c.draw_background(w, event, region, &VM(w).widget_rect);
  if (c.draw_shadow) c.draw_shadow(w, event, region, &VM(w).widget_rect);
  if (c.draw_components) c.draw_components(w, event, region, &VM(w).widget_rect);
  XmeRedisplayGadgets(w, event, region);
}

void Warn(Widget w, const char* message) { VorWarning(w, message, "Manager", __LINE__); }

// Compares the new record with the old one, undoes what may not change and turns the rest into
// flag bits. No layout happens here; the chain call at the end starts it, and for a subclass
// instance it waits for the subclass's own set-values method.
Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorManagerPart& n = VM(w);
  const VorManagerPart& o = VM(old);
  // Xt runs this before any subclass's set_values, so the flags start empty here. Subclasses must
  // therefore add bits with |= and not assign.
  n.config_flags = n.prepare_flags = 0;
  if (VorRestoreReadOnly(n.preferred_height, o.preferred_height))
    Warn(w, "XmNpreferredHeight is a read-only resource.");
  if (VorRestoreReadOnly(n.preferred_width, o.preferred_width)) Warn(w, "XmNpreferredWidth is a read-only resource.");
  if (VorRestoreReadOnly(w->core.num_popups, old->core.num_popups))
    Warn(w, "XmNnumPopupChildren is a read-only resource.");
  if (VorRestoreReadOnly(w->core.popup_list, old->core.popup_list))
    Warn(w, "XmNpopupChildren is a read-only resource.");
  // With use_preferred_height on, a new height is silently put back: a change from 100 to 150 ends
  // at 100. The test reads the new record, so passing XmNusePreferredHeight False in the same call
  // lets the 150 stand.
  if (w->core.height != old->core.height) {
    if (n.use_preferred_height) w->core.height = old->core.height;
    else n.config_flags |= 7;
  }
  if (w->core.width != old->core.width) {
    if (n.use_preferred_width) w->core.width = old->core.width;
    else n.config_flags |= 7;
  }
  if (w->core.sensitive != old->core.sensitive) {
    Boolean mine = w->core.sensitive && w->core.ancestor_sensitive;
    for (Cardinal i = 0; i < VorNumChildren(w); ++i) {
      Widget child = VorChildrenList(w)[i];
      if (!VorIsLiveWidget(child) || !XtIsRectObj(child)) continue;
      // Effective sensitivity needs both flags, so children are compared on the pair, and those
      // that already match the manager are left alone.
      Boolean theirs = child->core.sensitive && child->core.ancestor_sensitive;
      if (theirs != mine) XtSetSensitive(child, w->core.sensitive);
    }
  }
  const bool cursorChanged = n.busy_cursor != o.busy_cursor;
  if (n.busy != o.busy) {
    if (n.busy) VorCursorDefine(w, BusyCursor(w));
    else VorCursorUndefine(w);
  }
  if (cursorChanged && n.busy_cursor_on && XtIsRealized(w)) VorCursorDefine(w, BusyCursor(w));
  if (n.busy_cursor_on != o.busy_cursor_on && XtIsRealized(w)) {
    if (!n.busy_cursor_on && n.busy_cursor) VorCursorUndefine(w);
    else if (n.busy_cursor_on && n.busy_cursor) VorCursorDefine(w, BusyCursor(w));
  }
  if (n.margin_left != o.margin_left || n.margin_right != o.margin_right || n.margin_top != o.margin_top ||
      n.margin_bottom != o.margin_bottom || Mgr(w).shadow_thickness != Mgr(old).shadow_thickness ||
      Mgr(w).unit_type != Mgr(old).unit_type)
    n.config_flags |= 7;
  if (n.shadow_type != o.shadow_type) {
    VorRepTypeCheck(w, XmRShadowType, &n.shadow_type, XmSHADOW_OUT);
    n.config_flags |= 4;
  }
  return VorManagerChainSetValues(old, request, w, vorManagerWidgetClass);
}

// Acts on the flags gathered by the set-values methods. Preparing comes before measuring, and
// measuring before layout, as at creation. The returned value tells Xt whether to redisplay the
// widget.
Boolean SetValuesFinish(Widget w) {
  VorManagerPart& m = VM(w);
  if (m.prepare_flags) VorManagerPreparedComponents(w, m.prepare_flags);
  if (m.config_flags & VorConfigGeometry) {
    VorManagerPreferredGeometry(w, &m.preferred_width, &m.preferred_height);
    if (m.use_preferred_width) w->core.width = m.preferred_width;
    if (m.use_preferred_height) w->core.height = m.preferred_height;
  }
  UpdateRectOf(w);
  if (XtIsRealized(w) && (m.config_flags & VorConfigClear)) XClearWindow(XtDisplay(w), XtWindow(w));
  if (m.config_flags & VorConfigLayout) {
    VorManagerLayoutComponents(w);
    VorManagerLayoutChildren(w);
  }
  return (m.config_flags & VorConfigExpose) != 0;
}

XtGeometryResult QueryGeometry(Widget w, XtWidgetGeometry* request, XtWidgetGeometry* reply) {
  return VorAnswerGeometry(w, request, reply, VM(w).preferred_width, VM(w).preferred_height);
}

// Tries the child's wish before granting it: the new size is written into the child, the manager's
// preferred size is measured with it, and the old size is put back. For a subclass whose width is
// its child plus margins of 2 and 2, a child asking for 80 gives 84. If the manager is 54 wide, it
// then asks its own parent for 84.
XtGeometryResult GeometryManager(Widget child, XtWidgetGeometry* request, XtWidgetGeometry*) {
  Widget w = XtParent(child);
  // Position belongs to the layout hooks, so a request that names neither width nor height is
  // refused.
  if (!(request->request_mode & (CWWidth | CWHeight))) return XtGeometryNo;
  Dimension oldW = child->core.width, oldH = child->core.height;
  if (request->request_mode & CWWidth) child->core.width = request->width;
  if (request->request_mode & CWHeight) child->core.height = request->height;
  Dimension pw, ph;
  VorManagerPreferredGeometry(w, &pw, &ph);
  // Restored before any return below, so that a refused child keeps its size.
  child->core.width = oldW;
  child->core.height = oldH;
  VorManagerPart& m = VM(w);
  bool widthChanges = m.use_preferred_width && pw != w->core.width;
  bool heightChanges = m.use_preferred_height && ph != w->core.height;
  // The wish is granted only if it makes the manager itself change size. A manager with both
  // use_preferred flags off thus refuses all size requests from its children.
  if (!widthChanges && !heightChanges) return XtGeometryNo;
  if (VorManagerRequestSize(w, widthChanges, pw, heightChanges, ph) == XtGeometryNo) return XtGeometryNo;
  if (request->request_mode & CWWidth) {
    child->core.width = request->width;
    m.preferred_width = pw;
  }
  if (request->request_mode & CWHeight) {
    child->core.height = request->height;
    m.preferred_height = ph;
  }
  VorResize(w);
  return XtGeometryYes;
}

void ChangeManaged(Widget w) {
  VorManagerPart& m = VM(w);
  // VorManagerApply and VorManagerSetChildrenValues raise ignore_configure to avoid a fresh layout
  // for each child. The callback and the keyboard navigation update below still run.
  if (!m.ignore_configure) {
    if (Class(w).change_managed) Class(w).change_managed(w);
    VorManagerPreferredGeometry(w, &m.preferred_width, &m.preferred_height);
    bool widthChanges = m.use_preferred_width && m.preferred_width != w->core.width;
    bool heightChanges = m.use_preferred_height && m.preferred_height != w->core.height;
    if (widthChanges || heightChanges)
      VorManagerRequestSize(w, widthChanges, m.preferred_width, heightChanges, m.preferred_height);
    UpdateRectOf(w);
    VorManagerLayoutComponents(w);
    VorManagerLayoutChildren(w);
  }
  if (m.change_managed_callback) {
    XmAnyCallbackStruct data = {XmCR_CHANGE_MANAGED, nullptr};
    XtCallCallbackList(w, m.change_managed_callback, &data);
  }
  XmeNavigChangeManaged(w);
}

// Chooses between private and ordinary children. Xt has already filled in the constraint record by
// now, so private_component can be read. Private children skip accept_child, the insert_child hook
// and the relayout, because the manager places them itself.
void InsertChild(Widget child) {
  Widget w = XtParent(child);
  auto insert = reinterpret_cast<CompositeWidgetClass>(xmManagerWidgetClass)->composite_class.insert_child;
  if (VM(w).creating_components || VMCons(child).private_component) {
    // Written back for children caught by creating_components alone, since the later loops and
    // DeleteChild look at nothing but the constraint.
    VMCons(child).private_component = True;
    insert(child);
    return;
  }
  if (Class(w).accept_child && !Class(w).accept_child(child)) {
    VorFormatWarning(w, "Cannot accept new child '%s'.", XtName(child), "Manager", __LINE__);
    return;
  }
  insert(child);
  // The subclass hook decides whether a new layout is needed; without one, a child counts only if
  // it is already managed.
  Boolean relayout = Class(w).insert_child ? Class(w).insert_child(child) : XtIsManaged(child);
  if (relayout) VorResize(w);
}

void DeleteChild(Widget child) {
  Widget w = XtParent(child);
  // Asked before the superclass removes the child from the list. Private children keep this
  // answer, and the delete_child hook is not told about them.
  Boolean relayout = XtIsManaged(child);
  if (!VMCons(child).private_component)
    relayout = Class(w).delete_child ? Class(w).delete_child(child) : XtIsManaged(child);
  reinterpret_cast<CompositeWidgetClass>(xmManagerWidgetClass)->composite_class.delete_child(child);
  // A manager that is itself being destroyed is not laid out again for each child it loses.
  if (relayout && !w->core.being_destroyed) VorResize(w);
}

void ConstraintInitialize(Widget request, Widget child, ArgList, Cardinal*) {
  VorManagerChainConstraintInitialize(request, child, vorManagerWidgetClass);
}

Boolean ConstraintSetValues(Widget old, Widget request, Widget child, ArgList, Cardinal*) {
  Widget w = XtParent(child);
  // A constraint change on a child finishes on the parent, so the parent's flags are cleared first
  // to drop bits left from an earlier update.
  VM(w).config_flags = VM(w).prepare_flags = 0;
  return VorManagerChainConstraintSetValues(old, request, child, vorManagerWidgetClass);
}

// The bare frame without any content. With the default margins of 2 and no shadow this is 4 by 4;
// a shadow of 3 makes it 10 by 10.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  const VorManagerPart& m = VM(w);
  Dimension s = Mgr(w).shadow_thickness;
  *width = m.margin_left + m.margin_right + 2 * s;
  *height = 2 * s + m.margin_top + m.margin_bottom;
}

// Finds the area inside shadow and margins. The sums are done in int because the fields are
// unsigned: a width of 5 with margins 2 and 2 and a shadow of 2 gives -3, which becomes 0 instead
// of a huge width.
void UpdateRect(Widget w) {
  VorManagerPart& m = VM(w);
  Dimension s = Mgr(w).shadow_thickness;
  m.widget_rect.x = s + m.margin_left;
  m.widget_rect.y = s + m.margin_top;
  int width = static_cast<int>(w->core.width) - m.margin_left - m.margin_right - 2 * s;
  int height = static_cast<int>(w->core.height) - 2 * s - m.margin_top - m.margin_bottom;
  m.widget_rect.width = width > 0 ? width : 0;
  m.widget_rect.height = height > 0 ? height : 0;
}

void DrawShadow(Widget w, XEvent*, Region, XRectangle*) {
  if (!Mgr(w).shadow_thickness) return;
  XmeDrawShadows(XtDisplay(w), XtWindow(w), Mgr(w).top_shadow_GC, Mgr(w).bottom_shadow_GC, 0, 0, w->core.width,
                 w->core.height, Mgr(w).shadow_thickness, VM(w).shadow_type);
}

}  // namespace

// The hook values are matched to VorManagerClassPart by position. Null hooks are tested before
// each call and mean no extra work. The minimum geometry uses the same procedure as the preferred
// one.
VorManagerClassRec vorManagerClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&xmManagerClassRec),
                      .class_name = "VorManager",
                      .widget_size = sizeof(VorManagerRec),
                      .class_initialize = ClassInitialize,
                      .class_part_initialize = ClassPartInitialize,
                      .initialize = Initialize,
                      .realize = Realize,
                      .resources = kResources,
                      .resize = Resize,
                      .expose = ExposeMethod,
                      .set_values = SetValues,
                      .query_geometry = QueryGeometry}),
    {GeometryManager, ChangeManaged, InsertChild, DeleteChild, nullptr},
    {kConstraints, XtNumber(kConstraints), sizeof(VorManagerConstraintRec), ConstraintInitialize, nullptr,
     ConstraintSetValues, nullptr},
    {XtInheritTranslations, kSynResources, XtNumber(kSynResources), nullptr, 0, XmInheritParentProcess, nullptr},
    {ForgetGravity, PreferredGeometry, PreferredGeometry, UpdateRect, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr, nullptr, nullptr, DrawShadow, nullptr, nullptr},
};

WidgetClass vorManagerWidgetClass = reinterpret_cast<WidgetClass>(&vorManagerClassRec);

Boolean VorIsManager(Widget w) { return w && XtIsSubclass(w, vorManagerWidgetClass); }

// Each class's initialize must end with this call, passing its own class. For a VorOriented
// instance the call from VorManager's Initialize does nothing, and the one from VorOriented's runs
// InitializeFinish once all fields are set. A subclass that leaves it out keeps
// creating_components True, so its later children would all become private.
void VorManagerChainInitialize(Widget, Widget w, WidgetClass wc) {
  if (XtClass(w) == wc) InitializeFinish(w);
}

// Same rule as for initialize: only the call that names the widget's own class finishes, and the
// others report that no redisplay is needed.
Boolean VorManagerChainSetValues(Widget, Widget, Widget w, WidgetClass wc) {
  return XtClass(w) == wc ? SetValuesFinish(w) : False;
}

// Nothing to finish at this stage, because the child has yet to be inserted; InsertChild starts
// any layout.
void VorManagerChainConstraintInitialize(Widget, Widget, WidgetClass) {}

// The class tested is the parent's, not the child's, because constraint methods belong to the
// parent's class chain.
Boolean VorManagerChainConstraintSetValues(Widget, Widget, Widget child, WidgetClass wc) {
  Widget w = XtParent(child);
  if (XtClass(w) != wc) return False;
  return SetValuesFinish(w);
}

// Applies the minimum to the hook's answer, and the minimum itself is never below 2. With
// min_width 0 and a hook that returns 0 the result is 2; with min_width 30 and a hook result of 24
// it is 30. Either output pointer may be null.
void VorManagerPreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  Dimension minW = VM(w).min_width > 2 ? VM(w).min_width : 2;
  Dimension minH = VM(w).min_height > 2 ? VM(w).min_height : 2;
  Dimension pw = 0, ph = 0;
  if (Class(w).preferred_geometry) Class(w).preferred_geometry(w, &pw, &ph);
  if (pw <= minW) pw = minW;
  if (ph <= minH) ph = minH;
  if (width) *width = pw;
  if (height) *height = ph;
}

// With no hook the outputs stay as they were, so callers should set them beforehand.
void VorManagerMinimumGeometry(Widget w, Dimension* width, Dimension* height) {
  if (Class(w).minimum_geometry) Class(w).minimum_geometry(w, width, height);
}

// Collects the hooks from the widget's class upward, then calls them in reverse, so a superclass
// has its components ready before a subclass builds on them. The walk stops at the Motif manager
// class, whose record has no such table. At most 32 hooks are kept.
void VorManagerPreparedComponents(Widget w, int flags) {
  VorPrepareProc procs[32];
  int n = 0;
  for (WidgetClass wc = XtClass(w); wc && wc != xmManagerWidgetClass && n < 32; wc = wc->core_class.superclass)
    if (VMC(wc).prepare_components) procs[n++] = VMC(wc).prepare_components;
  while (n-- > 0) procs[n](w, flags);
}

void VorManagerUpdateRect(Widget w) { UpdateRectOf(w); }

// Sides not named stay out of request_mode, so Xt treats them as unchanged.
XtGeometryResult VorManagerRequestSize(Widget w, bool width, Dimension newWidth, bool height, Dimension newHeight) {
  XtWidgetGeometry request = {};
  if (width) {
    request.request_mode |= CWWidth;
    request.width = newWidth;
  }
  if (height) {
    request.request_mode |= CWHeight;
    request.height = newHeight;
  }
  return XtMakeGeometryRequest(w, &request, nullptr);
}

// Both sides must be over 10 pixels; at 10 or less the hook is not called and the components stay
// where they were.
void VorManagerLayoutComponents(Widget w) {
  if (w->core.width > 10 && w->core.height > 10 && Class(w).layout_components) Class(w).layout_components(w);
}

void VorManagerLayoutChildren(Widget w) {
  if (w->core.width > 10 && w->core.height > 10 && Class(w).layout_children) Class(w).layout_children(w);
}

namespace {
bool CheckManager(Widget w) {
  if (VorIsManager(w)) return true;
  VorWarning(w, "Widget is not an VorManager", "Manager", __LINE__);
  return false;
}
}  // namespace

// Reaches private components as well, which VorManagerApply leaves out, and starts no layout of
// its own at the end.
void VorManagerSetChildrenValues(Widget manager, ArgList args, Cardinal count, Boolean onlyManaged) {
  if (!CheckManager(manager)) return;
  VM(manager).ignore_configure = True;
  for (Cardinal i = 0; i < VorNumChildren(manager); ++i) {
    Widget child = VorChildrenList(manager)[i];
    if (VorIsLiveWidget(child) && (!onlyManaged || XtIsManaged(child))) XtSetValues(child, args, count);
  }
  VM(manager).ignore_configure = False;
}

// Runs proc on live children that are not private, then lays the manager out once at the end
// instead of after each child.
void VorManagerApply(Widget manager, VorManagerApplyProc proc, XtPointer data, Boolean onlyManaged) {
  if (!CheckManager(manager)) return;
  VM(manager).ignore_configure = True;
  for (Cardinal i = 0; i < VorNumChildren(manager); ++i) {
    Widget child = VorChildrenList(manager)[i];
    if (VorIsLiveWidget(child) && !VMCons(child).private_component && (!onlyManaged || XtIsManaged(child)))
      proc(manager, child, data);
  }
  VM(manager).ignore_configure = False;
  VorResize(manager);
}

// Sums and maxima cover live, managed, ordinary children. Two such children of 30 by 10 and 20 by
// 15 give a maximum of 30 by 15 and a total of 50 by 25. Private children are only counted,
// managed or not. Any output may be null.
void VorManagerChildrenInfo(Widget manager, Dimension* maxWidth, Dimension* maxHeight, Dimension* totalWidth,
                            Dimension* totalHeight, Cardinal* count, Cardinal* privateCount) {
  if (!CheckManager(manager)) return;
  Dimension mw = 0, mh = 0, tw = 0, th = 0;
  Cardinal n = 0, np = 0;
  for (Cardinal i = 0; i < VorNumChildren(manager); ++i) {
    Widget child = VorChildrenList(manager)[i];
    if (VMCons(child).private_component) {
      np++;
      continue;
    }
    if (!VorIsLiveWidget(child) || !XtIsManaged(child)) continue;
    Dimension cw = child->core.width, ch = child->core.height;
    // Primitives are measured by preferred size, so the figures do not depend on how a previous
    // layout stretched them.
    if (VorIsPrimitive(child)) {
      cw = VP(child).preferred_width;
      ch = VP(child).preferred_height;
    }
    if (cw > mw) mw = cw;
    if (ch > mh) mh = ch;
    tw += cw;
    th += ch;
    n++;
  }
  if (maxWidth) *maxWidth = mw;
  if (maxHeight) *maxHeight = mh;
  if (totalWidth) *totalWidth = tw;
  if (totalHeight) *totalHeight = th;
  if (count) *count = n;
  if (privateCount) *privateCount = np;
}

// Uses current sizes, unlike VorManagerChildrenInfo, and gives 0 by 0 when no private child is
// managed.
void VorManagerPrivateChildrenMaxSize(Widget manager, Dimension* maxWidth, Dimension* maxHeight) {
  if (!CheckManager(manager)) return;
  Dimension mw = 0, mh = 0;
  for (Cardinal i = 0; i < VorNumChildren(manager); ++i) {
    Widget child = VorChildrenList(manager)[i];
    if (!VMCons(child).private_component || !VorIsLiveWidget(child) || !XtIsManaged(child)) continue;
    if (child->core.width > mw) mw = child->core.width;
    if (child->core.height > mh) mh = child->core.height;
  }
  if (maxWidth) *maxWidth = mw;
  if (maxHeight) *maxHeight = mh;
}
