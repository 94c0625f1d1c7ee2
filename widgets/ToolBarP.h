// Internal header of the widget set: the VorToolBar records that the task
// bar extends.
#pragma once

#include "widgets/OrientedP.h"
#include "widgets/ToolBar.h"

// Gives subclasses the tool bar's class and instance records, each built from the superclass parts
// in order, with an accessor macro for the instance part.
struct VorToolBarClassPart {
  XtPointer extension;
};
// Xt reads a class record through its superclass types, so the parts must run from core down to
// this class. A subclass puts its own part after the last one.
struct VorToolBarClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  VorManagerClassPart vor_manager_class;
  VorOrientedClassPart vor_oriented_class;
  VorToolBarClassPart vor_tool_bar_class;
};
extern VorToolBarClassRec vorToolBarClassRec;

struct VorToolBarPart {
  XtCallbackList button_3_down_callback;
  XtCallbackList button_3_up_callback;
  XtCallbackList selection_changed_callback;
  XtCallbackList value_changed_callback;
  unsigned char button_layout;
  int separator_thickness;
  Dimension raise_border_thickness;
  Boolean raised;
  Boolean radio_behavior;
  Widget active_button;
  unsigned char selection_policy;
  Widget selected_button;
  unsigned int selection_modifiers;
  Boolean child_use_preferred_width;
  Boolean child_use_preferred_height;
  Boolean child_force_width;
  Boolean child_force_height;
  Dimension max_child_width;
  Dimension max_child_height;
  Boolean allow_wrap;
  Cardinal max_num_columns;
  Cardinal max_num_rows;
  Dimension total_width;
  Dimension total_height;
  int num_managed;
  int num_private;
};

// The same rule holds here: inherited parts come first and in class order, or the casts between
// widget types would read wrong offsets.
struct VorToolBarRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  VorManagerPart vor_manager;
  VorOrientedPart vor_oriented;
  VorToolBarPart vor_tool_bar;
};

// The cast is unchecked, so w must already be known to be a tool bar or a subclass.
#define VTB(w) (reinterpret_cast<VorToolBarRec*>(w)->vor_tool_bar)
