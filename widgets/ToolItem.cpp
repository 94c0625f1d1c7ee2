// VorToolItem: two child slots filled through the manager's acceptance
// hooks.
#include "widgets/ToolItem.h"

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>

#include "compat/vorclass.h"
#include "widgets/Logo.h"
#include "widgets/ManagerP.h"

namespace {

// Puts one main child on the left and an optional logo at the right edge of a Motif manager.
// AcceptChild refuses a child whose slot is taken, InsertChild fills the slot and DeleteChild
// empties it again. PreferredGeometry and LayoutComponents read the same two slots and must agree
// on spacing and margins.
struct VorToolItemClassPart {
  XtPointer extension;
};
struct VorToolItemClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  VorManagerClassPart vor_manager_class;
  VorToolItemClassPart vor_tool_item_class;
};
struct VorToolItemPart {
  // Both slots point to children that Xt owns, so nothing here frees them. Null means the slot is
  // free.
  Widget item;
  Widget logo;
  Dimension spacing;
};
// The parts follow the class chain from core down, as in the class record; the offsets in
// kResources depend on it.
struct VorToolItemRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  VorManagerPart vor_manager;
  VorToolItemPart vor_tool_item;
};
#define VTI(w) (reinterpret_cast<VorToolItemRec*>(w)->vor_tool_item)

#define Off(field) XtOffsetOf(VorToolItemRec, vor_tool_item.field)
// The slots default to null, which is what lets the first child of each kind in. They can be read
// as resources, but SetValues undoes a write.
XtResource kResources[] = {
    {const_cast<char*>(XmNlogo), const_cast<char*>("ReadOnly"), const_cast<char*>(XmRWidget), sizeof(Widget), Off(logo),
     const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNitem), const_cast<char*>("ReadOnly"), const_cast<char*>(XmRWidget), sizeof(Widget), Off(item),
     const_cast<char*>(XmRImmediate), nullptr},
    {const_cast<char*>(XmNspacing), const_cast<char*>(XmCSpacing), const_cast<char*>(XmRHorizontalDimension),
     sizeof(Dimension), Off(spacing), const_cast<char*>(XmRImmediate), reinterpret_cast<XtPointer>(2)},
};
XmSyntheticResource kSynResources[] = {
    VorHorizontalPixels(XmNspacing, Off(spacing)),
};
#undef Off

// An unmanaged child keeps its slot but takes no room.
bool Shown(Widget w) { return VorIsLiveWidget(w) && XtIsManaged(w); }

// The logo adds to the width alone, so the height follows the item. With shadow 1, no margins,
// spacing 2, an item of 100 by 20 and a logo 16 wide, the result is 120 by 22.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  const VorManagerPart& m = VM(w);
  Dimension s = reinterpret_cast<XmManagerWidget>(w)->manager.shadow_thickness;
  int pw = m.margin_left + m.margin_right + 2 * s;
  int ph = m.margin_top + m.margin_bottom + 2 * s;
  Widget item = VTI(w).item, logo = VTI(w).logo;
  if (Shown(item)) {
    pw += item->core.width;
    ph += item->core.height;
  }
  if (Shown(logo)) pw += VTI(w).spacing + logo->core.width;
  *width = pw;
  *height = ph;
}

// There is one slot for a logo and one for any other widget, so a second child of the same kind is
// refused until the first is gone.
Boolean AcceptChild(Widget child) {
  Widget w = XtParent(child);
  if (VorIsLogo(child)) return VTI(w).logo == nullptr;
  return VTI(w).item == nullptr;
}

// Overwrites the slot without a test and so relies on AcceptChild having been asked first.
Boolean InsertChild(Widget child) {
  Widget w = XtParent(child);
  if (VorIsLogo(child)) VTI(w).logo = child;
  else VTI(w).item = child;
  return True;
}

// Clears the slot so that the layout does not touch a dead child and a replacement can be
// accepted.
Boolean DeleteChild(Widget child) {
  Widget w = XtParent(child);
  if (VTI(w).logo == child) VTI(w).logo = nullptr;
  if (VTI(w).item == child) VTI(w).item = nullptr;
  return True;
}

// The logo is placed first because its width decides what is left for the item. In the example of
// 120 by 22 the logo starts at 120 - 1 - 16 = 103.
void LayoutComponents(Widget w) {
  Dimension s = reinterpret_cast<XmManagerWidget>(w)->manager.shadow_thickness;
  Widget item = VTI(w).item, logo = VTI(w).logo;
  int logoRoom = 0;
  if (Shown(logo)) {
    VorConfigureWidget(logo, w->core.width - s - VM(w).margin_right - logo->core.width,
                       (static_cast<int>(w->core.height) - logo->core.height) / 2, logo->core.width, logo->core.height);
    logoRoom = logo->core.width + VTI(w).spacing;
  }
  if (Shown(item)) {
    // With an inner width of 118 and 18 taken by logo and spacing, the item gets 100. It then ends
    // at 101, which leaves the spacing of 2. The minimum of 1 is needed because X rejects a window
    // of width zero.
    int width = VM(w).widget_rect.width - logoRoom;
    VorConfigureWidget(item, s + VM(w).margin_left, (static_cast<int>(w->core.height) - item->core.height) / 2,
                       width > 0 ? width : 1, item->core.height);
  }
}

void Initialize(Widget, Widget w, ArgList, Cardinal*) { VorManagerChainInitialize(nullptr, w, vorToolItemWidgetClass); }

// Puts the two slots back before the chain runs, so the superclass sees the real children. A new
// spacing asks for a layout.
Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  if (VorRestoreReadOnly(VTI(w).item, VTI(old).item))
    VorWarning(w, "XmNitem is a read-only resource.", "ToolItem", __LINE__);
  if (VorRestoreReadOnly(VTI(w).logo, VTI(old).logo))
    VorWarning(w, "XmNlogo is a read-only resource.", "ToolItem", __LINE__);
  if (VTI(w).spacing != VTI(old).spacing) VM(w).config_flags = 7;
  return VorManagerChainSetValues(old, request, w, vorToolItemWidgetClass);
}

void ConstraintInitialize(Widget request, Widget child, ArgList, Cardinal*) {
  VorManagerChainConstraintInitialize(request, child, vorToolItemWidgetClass);
}
Boolean ConstraintSetValues(Widget old, Widget request, Widget child, ArgList, Cardinal*) {
  return VorManagerChainConstraintSetValues(old, request, child, vorToolItemWidgetClass);
}

}  // namespace

// No destroy method is set, as the instance part owns no memory. Children are arranged in
// LayoutComponents, so the slot for the second layout pass stays null.
static VorToolItemClassRec vorToolItemClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorManagerClassRec),
                      .class_name = "VorToolItem",
                      .widget_size = sizeof(VorToolItemRec),
                      .initialize = Initialize,
                      .resources = kResources,
                      .set_values = SetValues}),
    {XtInheritGeometryManager, XtInheritChangeManaged, XtInheritInsertChild, XtInheritDeleteChild, nullptr},
    {nullptr, 0, sizeof(VorManagerConstraintRec), ConstraintInitialize, nullptr, ConstraintSetValues, nullptr},
    {XtInheritTranslations, kSynResources, XtNumber(kSynResources), nullptr, 0, XmInheritParentProcess, nullptr},
    {VorInheritBitGravity, PreferredGeometry, VorInheritGeometry, VorInheritUpdateRect, AcceptChild, InsertChild,
     DeleteChild, nullptr, nullptr, LayoutComponents, nullptr, nullptr, VorInheritDraw, nullptr, nullptr},
    {nullptr},
};

WidgetClass vorToolItemWidgetClass = reinterpret_cast<WidgetClass>(&vorToolItemClassRec);

Widget VorCreateToolItem(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorToolItemWidgetClass, parent, args, count);
}
