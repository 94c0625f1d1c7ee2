// Internal header of the widget set: the VorManager class, instance and
// constraint records that container subclasses extend.
#pragma once

#include <Xm/ManagerP.h>
#include <Xm/XmP.h>

#include "widgets/Manager.h"
#include "widgets/PrimitiveP.h"
#include "widgets/Util.h"

using VorChildProc = Boolean (*)(Widget child);

// Lays out the records behind a container: a hook table per class, the state of each instance and
// the constraints of each child, reached through VMC, VM and VMCons. A null hook means nothing
// extra to do, and a null accept_child admits every child. Class records fill this table by
// position, so moving or adding a member means changing each initializer.
struct VorManagerClassPart {
  int bit_gravity;
  VorGeometryProc preferred_geometry;
  VorGeometryProc minimum_geometry;
  XtWidgetProc update_rect;
  VorChildProc accept_child;
  VorChildProc insert_child;
  VorChildProc delete_child;
  XtWidgetProc change_managed;
  VorPrepareProc prepare_components;
  XtWidgetProc layout_components;
  XtWidgetProc layout_children;
  VorDrawProc draw_background;
  VorDrawProc draw_shadow;
  VorDrawProc draw_components;
  XtPointer extension;
};

#define VorInheritChildProc ((VorChildProc)_XtInherit)

// The parts follow the superclass chain in order, because Xt and Motif read the front of the
// record through their own, shorter types.
struct VorManagerClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  VorManagerClassPart vor_manager_class;
};
extern VorManagerClassRec vorManagerClassRec;

struct VorManagerPart {
  XtCallbackList resize_callback;
  XtCallbackList change_managed_callback;
  XtCallbackList layout_callback;
  Boolean busy;
  Cursor busy_cursor;
  Boolean busy_cursor_on;
  unsigned char shadow_type;
  Boolean ignore_configure;
  Boolean use_preferred_width;
  Boolean use_preferred_height;
  Dimension margin_left, margin_right, margin_top, margin_bottom;
  Dimension min_width, min_height;
  Dimension preferred_width, preferred_height;
  XtPointer instance_pointer;
  // Both flag words are cleared when a set-values pass begins, added to by subclasses and read in
  // SetValuesFinish.
  int config_flags;
  int prepare_flags;
  // True only while the initialize methods run; it makes children inserted then private.
  Boolean creating_components;
  // The area inside shadow and margins, handed to the drawing hooks.
  XRectangle widget_rect;
  int old_width, old_height;
};

struct VorManagerRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  VorManagerPart vor_manager;
};

struct VorManagerConstraintPart {
  int position_index;
  Boolean private_component;
};
struct VorManagerConstraintRec {
  XmManagerConstraintPart manager;
  VorManagerConstraintPart vor_manager;
};

// These are unchecked casts: the widget, class or child's parent must really belong to VorManager
// or a subclass.
#define VM(w) (reinterpret_cast<VorManagerRec*>(w)->vor_manager)
#define VMC(wc) (reinterpret_cast<VorManagerClassRec*>(wc)->vor_manager_class)
#define VMCons(child) (reinterpret_cast<VorManagerConstraintRec*>((child)->core.constraints)->vor_manager)

void VorManagerChainInitialize(Widget request, Widget w, WidgetClass wc);
Boolean VorManagerChainSetValues(Widget old, Widget request, Widget w, WidgetClass wc);
void VorManagerChainConstraintInitialize(Widget request, Widget child, WidgetClass wc);
Boolean VorManagerChainConstraintSetValues(Widget old, Widget request, Widget child, WidgetClass wc);
void VorManagerPreferredGeometry(Widget w, Dimension* width, Dimension* height);
void VorManagerMinimumGeometry(Widget w, Dimension* width, Dimension* height);
void VorManagerPreparedComponents(Widget w, int flags);
void VorManagerUpdateRect(Widget w);
void VorManagerLayoutComponents(Widget w);
void VorManagerLayoutChildren(Widget w);
// Asks the manager's parent for a new width and/or height (only the sides
// named); the parent's answer.
XtGeometryResult VorManagerRequestSize(Widget w, bool width, Dimension newWidth, bool height, Dimension newHeight);
