// VorTaskBar. The action button is a private child, so the tool bar's own
// layout never sees it; the task bar makes room for it by widening the
// leading margin while the tool bar lays out its buttons.
#include "widgets/TaskBar.h"

#include <climits>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>

#include "compat/vorclass.h"
#include "widgets/ToolBarP.h"

namespace {

// Adds one private button to the front of a tool bar and reports its presses to the application.
// The records below extend the tool bar's class and instance records, so inherited code keeps
// working on them. Initialize creates the button. The geometry and layout methods first call the
// tool bar's own methods through its class record and then add the button's share. SetValues only
// records which work a changed resource needs; the button is shown or hidden in LayoutComponents.
// These methods share the button's current core size, which decides both the size asked for and
// the shift of the other buttons.
struct VorTaskBarClassPart {
  XtPointer extension;
};
struct VorTaskBarClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  VorManagerClassPart vor_manager_class;
  VorOrientedClassPart vor_oriented_class;
  VorToolBarClassPart vor_tool_bar_class;
  VorTaskBarClassPart vor_task_bar_class;
};
struct VorTaskBarPart {
  XtCallbackList action_callback;
  Widget action_button;
  Cursor action_cursor;
  Pixmap action_pixmap;
  Boolean show_action_button;
};
// Xt needs the superclass parts first and in this order, since inherited methods find their fields
// by offset. New fields belong in VorTaskBarPart at the end.
struct VorTaskBarRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  VorManagerPart vor_manager;
  VorOrientedPart vor_oriented;
  VorToolBarPart vor_tool_bar;
  VorTaskBarPart vor_task_bar;
};
// The cast is unchecked, so w must be a task bar or a widget of a subclass.
#define VTK(w) (reinterpret_cast<VorTaskBarRec*>(w)->vor_task_bar)

#define Off(field) XtOffsetOf(VorTaskBarRec, vor_task_bar.field)
// Reaches into the manager part, so the margins below are not new fields. Naming them again only
// gives this class its own default of 0.
#define MOff(field) XtOffsetOf(VorTaskBarRec, vor_manager.field)
#define R VorResource
XtResource kResources[] = {
    R(XmNactionCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(action_callback), XmRImmediate, 0),
    R(XmNactionButton, "ReadOnly", XmRWidget, sizeof(Widget), Off(action_button), XmRImmediate, nullptr),
    R(XmNactionCursor, XmCCursor, XmRCursor, sizeof(Cursor), Off(action_cursor), XmRImmediate, None),
    R(XmNactionPixmap, "ActionPixmap", XmRPrimForegroundPixmap, sizeof(Pixmap), Off(action_pixmap), XmRImmediate,
      XmUNSPECIFIED_PIXMAP),
    R(XmNshowActionButton, "ShowActionButton", XmRBoolean, sizeof(Boolean), Off(show_action_button), XmRImmediate,
      False),
    R(XmNmarginBottom, XmCMarginBottom, XmRVerticalDimension, sizeof(Dimension), MOff(margin_bottom), XmRImmediate, 0),
    R(XmNmarginLeft, XmCMarginLeft, XmRHorizontalDimension, sizeof(Dimension), MOff(margin_left), XmRImmediate, 0),
    R(XmNmarginRight, XmCMarginRight, XmRHorizontalDimension, sizeof(Dimension), MOff(margin_right), XmRImmediate, 0),
    R(XmNmarginTop, XmCMarginTop, XmRVerticalDimension, sizeof(Dimension), MOff(margin_top), XmRImmediate, 0),
};
#undef R
#undef MOff
#undef Off

const VorManagerClassPart& ToolBarClass() { return vorToolBarClassRec.vor_manager_class; }

// Clamps before narrowing, because a plain cast would wrap: 70000 becomes 65535 and -4 becomes 0.
Dimension Dim(int v) { return static_cast<Dimension>(v < 0 ? 0 : v > USHRT_MAX ? USHRT_MAX : v); }

bool Vertical(Widget w) { return VO(w).orientation == XmVERTICAL; }

// Both halves matter: the flag may be set while the button does not exist, and the callers read
// the button's size right after this test.
bool ActionShown(Widget w) { return VTK(w).show_action_button && VorIsLiveWidget(VTK(w).action_button); }

// Without a picture of its own the button keeps a fixed 16 x 16.
void ApplyActionPixmap(Widget w) {
  Widget b = VTK(w).action_button;
  if (!VorIsLiveWidget(b)) return;
  if (VorPixmapGood(VTK(w).action_pixmap) && VTK(w).action_pixmap != None)
    XtVaSetValues(b, XmNusePreferredWidth, True, XmNusePreferredHeight, True, XtNpixmap, VTK(w).action_pixmap, nullptr);
  else
    XtVaSetValues(b, XmNusePreferredWidth, False, XmNusePreferredHeight, False, XmNwidth, 16, XmNheight, 16, nullptr);
}

// The closure is the task bar, as registered in Initialize; the button itself is ignored. The
// event passed on is null when the button supplied no call data.
void ActionActivated(Widget, XtPointer closure, XtPointer call) {
  Widget w = static_cast<Widget>(closure);
  if (!VorIsLiveWidget(w) || !VTK(w).action_callback) return;
  XmAnyCallbackStruct data = {XmCR_ACTION, call ? static_cast<XmAnyCallbackStruct*>(call)->event : nullptr};
  XtCallCallbackList(w, VTK(w).action_callback, &data);
}

// Along the bar the button's length is added; across it only the larger thickness counts. If a
// horizontal tool bar asks for 120 x 8 and the button is 16 x 16 with zero margins, the result is
// 136 x 16.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  ToolBarClass().preferred_geometry(w, width, height);
  if (!ActionShown(w)) return;
  Widget b = VTK(w).action_button;
  const VorManagerPart& m = VM(w);
  // The sums are made in int and clamped at the end, so they cannot wrap in 16 bits.
  int pw = *width, ph = *height;
  // A bar holding only its action button is still as thick as the button.
  if (Vertical(w)) {
    ph += b->core.height;
    if (b->core.width + m.margin_left + m.margin_right > pw) pw = b->core.width + m.margin_left + m.margin_right;
  } else {
    pw += b->core.width;
    if (b->core.height + m.margin_top + m.margin_bottom > ph) ph = b->core.height + m.margin_top + m.margin_bottom;
  }
  *width = Dim(pw);
  *height = Dim(ph);
}

void LayoutComponents(Widget w) {
  // The tool bar leaves this slot null in its class record, hence the test.
  if (ToolBarClass().layout_components) ToolBarClass().layout_components(w);
  Widget b = VTK(w).action_button;
  if (!VorIsLiveWidget(b)) return;
  if (VorPixmapGood(VTK(w).action_pixmap) && VTK(w).action_pixmap != None)
    XtVaSetValues(b, XmNusePreferredWidth, True, nullptr);
  // The button sits in the leading corner and spans the full thickness, margins included; only its
  // length along the bar is its own.
  if (Vertical(w)) VorConfigureWidget(b, 0, 0, w->core.width, b->core.height);
  else VorConfigureWidget(b, 0, 0, b->core.width, w->core.height);
  VorManagerPart& m = VM(w);
  // Managing or unmanaging a child makes Xt call back into the parent. The flag is raised around
  // that step, and its earlier value is put back rather than False, so a caller that had already
  // set it keeps it set.
  Boolean was = m.ignore_configure;
  m.ignore_configure = True;
  VorSetManagedState(b, VTK(w).show_action_button);
  m.ignore_configure = was;
}

// With a left margin of 3 and a button 16 wide, a horizontal tool bar lays out its children as if
// the margin were 19; afterwards the margin is 3 again.
void LayoutChildren(Widget w) {
  VorManagerPart& m = VM(w);
  Dimension shiftW = 0, shiftH = 0;
  if (ActionShown(w)) {
    shiftW = VTK(w).action_button->core.width;
    shiftH = VTK(w).action_button->core.height;
  }
  Dimension left = m.margin_left, top = m.margin_top;
  if (Vertical(w)) m.margin_top = Dim(top + shiftH);
  else m.margin_left = Dim(left + shiftW);
  if (ToolBarClass().layout_children) ToolBarClass().layout_children(w);
  // Both margins must be restored. They are the application's resource values, and
  // PreferredGeometry adds the button on top of them, so a margin left widened would count the
  // button twice and grow with each layout.
  m.margin_left = left;
  m.margin_top = top;
}

void Initialize(Widget request, Widget w, ArgList, Cardinal*) {
  VorTaskBarPart& t = VTK(w);
  // Nine of the ten slots are used; enlarge the array before adding more than one argument.
  Arg args[10];
  Cardinal n = 0;
  auto add = [&](const char* name, XtArgVal value) { XtSetArg(args[n], const_cast<char*>(name), value), n++; };
  add(XmNmarginLeft, 0);
  add(XmNmarginRight, 0);
  add(XmNmarginTop, 0);
  add(XmNmarginBottom, 0);
  // Must be given at creation: the tool bar's InsertChild reads it while the child is being
  // inserted and then leaves the button without radio or selection hooks.
  add(XmNprivateComponent, True);
  add(XmNtraversalOn, False);
  add(XmNhighlightThickness, 0);
  add(XmNarmOffset, 0);
  add(XmNbackground, static_cast<XtArgVal>(w->core.background_pixel));
  // Overwrites whatever value the creator passed for XmNactionButton.
  t.action_button = VorCreateTab(w, "ActionButton", args, n);
  ApplyActionPixmap(w);
  XtAddCallback(t.action_button, XmNactivateCallback, ActionActivated, w);
  VorManagerChainInitialize(request, w, vorTaskBarWidgetClass);
}

// Xt destroys the children along with their parent, so the button needs no work here.
void Destroy(Widget) {}

Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorTaskBarPart& n = VTK(w);
  const VorTaskBarPart& o = VTK(old);
  int& config = VM(w).config_flags;
  // Done first, so that the steps below work on the real button and not on a value passed by the
  // application.
  VorRestoreReadOnly(n.action_button, o.action_button);
  if (n.action_pixmap != o.action_pixmap) {
    ApplyActionPixmap(w);
    config |= VorConfigGeometry | VorConfigLayout | VorConfigExpose;
  }
  if (n.action_cursor != o.action_cursor && VorIsLiveWidget(n.action_button))
    XtVaSetValues(n.action_button, XmNcursor, n.action_pixmap ? n.action_cursor : None, nullptr);
  // The button's managed state is not touched here; LayoutComponents brings it in line with the
  // flag.
  if (n.show_action_button != o.show_action_button) config |= VorConfigGeometry | VorConfigLayout | VorConfigExpose;
  return VorManagerChainSetValues(old, request, w, vorTaskBarWidgetClass);
}

}  // namespace

// Slots are filled by position, so the order must follow the class parts. The inherited geometry
// manager is the tool bar's, which therefore also answers size requests from the action button.
VorTaskBarClassRec vorTaskBarClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorToolBarClassRec),
                      .class_name = "VorTaskBar",
                      .widget_size = sizeof(VorTaskBarRec),
                      .initialize = Initialize,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues}),
    {XtInheritGeometryManager, XtInheritChangeManaged, XtInheritInsertChild, XtInheritDeleteChild, nullptr},
    {nullptr, 0, sizeof(VorOrientedConstraintRec), nullptr, nullptr, nullptr, nullptr},
    {XtInheritTranslations, nullptr, 0, nullptr, 0, XmInheritParentProcess, nullptr},
    {VorInheritBitGravity, PreferredGeometry, VorInheritGeometry, VorInheritUpdateRect, VorInheritChildProc,
     VorInheritChildProc, VorInheritChildProc, reinterpret_cast<XtWidgetProc>(_XtInherit), nullptr, LayoutComponents,
     LayoutChildren, VorInheritDraw, VorInheritDraw, VorInheritDraw, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
     nullptr},
    {nullptr},
    {nullptr},
};

WidgetClass vorTaskBarWidgetClass = reinterpret_cast<WidgetClass>(&vorTaskBarClassRec);

Boolean VorIsTaskBar(Widget w) { return w && XtIsSubclass(w, vorTaskBarWidgetClass); }

// The widget is returned unmanaged; the caller has to manage it before it appears.
Widget VorCreateTaskBar(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorTaskBarWidgetClass, parent, args, count);
}
