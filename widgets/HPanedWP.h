// Internal header of the widget set: the XmHPanedWindow records.
#pragma once

#include <Xm/ManagerP.h>

#include "widgets/HPanedW.h"

struct XmHPanedWindowClassPart {
  XtPointer extension;
};
struct XmHPanedWindowClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  XmHPanedWindowClassPart hpaned_window_class;
};
extern XmHPanedWindowClassRec xmHPanedWindowClassRec;

struct XmHPanedWindowConstraintPart {
  int position;      // index among the managed panes
  int dsize;         // desired size along the major axis
  Position dpos;     // desired position along the major axis
  Position olddpos;  // where the track line was drawn (-99: none)
  Dimension min;
  Dimension max;
  Boolean is_pane;
  Boolean allow_resize;
  Boolean skip_adjust;
  Widget sash;       // a pane's sash; a sash's own pane
  Widget separator;  // a pane's separator
  short position_index;
};
struct XmHPanedWindowConstraintRec {
  XmManagerConstraintPart manager;
  XmHPanedWindowConstraintPart hpaned;
};

struct XmHPanedWindowPart {
  Boolean refigure_mode;
  Boolean separator_on;
  Dimension margin_width;
  Dimension margin_height;
  Dimension spacing;
  Dimension sash_width;
  Dimension sash_height;
  Dimension sash_shadow_thickness;
  Position sash_indent;
  int start_loc;
  short increment_count;
  short pane_count;
  short num_slots;
  short num_managed_children;
  Boolean recursively_called;
  Boolean resize_at_realize;
  Widget top_pane;
  Widget bottom_pane;
  GC flip_gc;
  WidgetList managed_children;
  unsigned char orientation;
  // The keyboard burst's timer and the sash that started it.
  XtIntervalId key_timer;
  Widget key_sash;
};
struct XmHPanedWindowRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  XmHPanedWindowPart hpaned_window;
};
