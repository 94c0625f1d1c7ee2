// Internal header of the widget set: the VorOriented and VorTab records that
// the tool bar and the tool box extend or use.
#pragma once

#include "widgets/ButtonP.h"
#include "widgets/ManagerP.h"
#include "widgets/Oriented.h"

// A pointer hook: the oriented widget, the descendant (null for the widget
// itself) and the pointer position relative to the oriented widget.
using VorOrientedHook = void (*)(Widget w, Widget descendant, int x, int y);
#define VorInheritHook ((VorOrientedHook)_XtInherit)

// Resource classes of the tab pixmaps, in the order of VorTabPixmapNames.
extern const char* const VorTabPixmapClasses[12];
// The twelve tab pixmap resources of a record that keeps them as Pixmap[12]
// at `offset`.
#define VorTabPixmapResource(i, offset)                                                              \
  VorResource(VorTabPixmapNames[i], VorTabPixmapClasses[i], XmRPrimForegroundPixmap, sizeof(Pixmap), \
              (offset) + (i) * sizeof(Pixmap), XmRImmediate, XmUNSPECIFIED_PIXMAP)
#define VorTabPixmapResources(offset)                                                                    \
  VorTabPixmapResource(0, offset), VorTabPixmapResource(1, offset), VorTabPixmapResource(2, offset),     \
      VorTabPixmapResource(3, offset), VorTabPixmapResource(4, offset), VorTabPixmapResource(5, offset), \
      VorTabPixmapResource(6, offset), VorTabPixmapResource(7, offset), VorTabPixmapResource(8, offset), \
      VorTabPixmapResource(9, offset), VorTabPixmapResource(10, offset), VorTabPixmapResource(11, offset)

struct VorOrientedClassPart {
  VorOrientedHook enter;
  VorOrientedHook leave;
  VorOrientedHook motion;
  VorOrientedHook drag_start;
  VorOrientedHook drag_end;
  VorOrientedHook drag_motion;
  VorOrientedHook descendant_enter;
  VorOrientedHook descendant_leave;
  VorOrientedHook descendant_motion;
  VorOrientedHook descendant_drag_start;
  VorOrientedHook descendant_drag_end;
  VorOrientedHook descendant_drag_motion;
  XtPointer extension;
};

struct VorOrientedClassRec {
  CoreClassPart core_class;
  CompositeClassPart composite_class;
  ConstraintClassPart constraint_class;
  XmManagerClassPart manager_class;
  VorManagerClassPart vor_manager_class;
  VorOrientedClassPart vor_oriented_class;
};
extern VorOrientedClassRec vorOrientedClassRec;

struct VorOrientedPart {
  Boolean allow_drag;
  Boolean drag_in_progress;
  Boolean cursor_on;
  Cursor vertical_cursor;
  Cursor horizontal_cursor;
  unsigned char orientation;
  Dimension spacing;
  int drag_start_x;
  int drag_start_y;
};

struct VorOrientedRec {
  CorePart core;
  CompositePart composite;
  ConstraintPart constraint;
  XmManagerPart manager;
  VorManagerPart vor_manager;
  VorOrientedPart vor_oriented;
};

struct VorOrientedConstraintPart {
  Boolean allow_drag;
};
struct VorOrientedConstraintRec {
  XmManagerConstraintPart manager;
  VorManagerConstraintPart vor_manager;
  VorOrientedConstraintPart vor_oriented;
};

#define VO(w) (reinterpret_cast<VorOrientedRec*>(w)->vor_oriented)
#define VOC(wc) (reinterpret_cast<VorOrientedClassRec*>(wc)->vor_oriented_class)
#define VOCons(child) (reinterpret_cast<VorOrientedConstraintRec*>((child)->core.constraints)->vor_oriented)

// VorTab: twelve pixmaps, bottom, horizontal, left, right, top, vertical and
// then their raised variants.
enum { VorTabBottom, VorTabHorizontal, VorTabLeft, VorTabRight, VorTabTop, VorTabVertical, VorTabPixmapCount = 12 };

struct VorTabClassPart {
  XtPointer extension;
};
struct VorTabClassRec {
  CoreClassPart core_class;
  XmPrimitiveClassPart primitive_class;
  VorPrimitiveClassPart vor_primitive_class;
  VorLabelClassPart vor_label_class;
  VorButtonClassPart vor_button_class;
  VorTabClassPart vor_tab_class;
};

struct VorTabPart {
  Pixmap pixmaps[VorTabPixmapCount];
  unsigned char orientation;
  Dimension widths[6];
  Dimension heights[6];
  // Raised pixmaps that failed the checks are never drawn.
  Boolean raised_ok[6];
};

struct VorTabRec {
  CorePart core;
  XmPrimitivePart primitive;
  VorPrimitivePart vor_primitive;
  VorLabelPart vor_label;
  VorButtonPart vor_button;
  VorTabPart vor_tab;
};

#define VT(w) (reinterpret_cast<VorTabRec*>(w)->vor_tab)
