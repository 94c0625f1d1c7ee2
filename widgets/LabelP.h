// Internal header of the widget set: the VorLabel records.
#pragma once

#include "widgets/Label.h"
#include "widgets/PrimitiveP.h"

using VorGcProc = GC (*)(Widget);

// Slots are called through the widget's own class, so a subclass must fill each one or mark it as
// inherited.
struct VorLabelClassPart {
  XtWidgetProc layout_string;
  VorDrawProc draw_string;
  VorDrawProc draw_selection;
  VorGcProc get_label_gc;
  VorGcProc get_selection_gc;
  XtPointer extension;
};

#define VorInheritGc ((VorGcProc)_XtInherit)

struct VorLabelClassRec {
  CoreClassPart core_class;
  XmPrimitiveClassPart primitive_class;
  VorPrimitiveClassPart vor_primitive_class;
  VorLabelClassPart vor_label_class;
};
extern VorLabelClassRec vorLabelClassRec;

struct VorLabelPart {
  XtCallbackList selection_changed_callback;
  unsigned char label_alignment;
  unsigned char label_direction;
  XmFontList font_list;
  // Owned by the widget, like font_list: a replaced value is freed on the change, the last one in
  // Destroy.
  XmString label_string;
  Boolean truncate_label;
  VorTruncateProc truncate_proc;
  Boolean selected;
  Pixel selection_color;
  unsigned int selection_modifiers;
  GC label_GC;
  // This GC and the next draw the etched text of an insensitive label.
  GC top_text_GC;
  GC bottom_text_GC;
  // Extent and place of the full string, even while a truncated one is shown; a width or height of
  // 0 means there is nothing to draw.
  XRectangle label_rect;
  Dimension label_offset;
  GC selection_GC;
};

struct VorLabelRec {
  CorePart core;
  XmPrimitivePart primitive;
  VorPrimitivePart vor_primitive;
  VorLabelPart vor_label;
};

// The cast checks nothing, so the widget must be a label or belong to a subclass.
#define VL(w) (reinterpret_cast<VorLabelRec*>(w)->vor_label)
#define VLC(wc) (reinterpret_cast<VorLabelClassRec*>(wc)->vor_label_class)

XmString VorLabelTruncatedString(Widget w);
Boolean VorLabelSelectionEventOk(Widget w, XEvent* event, Boolean checkPosition);
void VorLabelSetSelectedNotify(Widget w, XEvent* event, Boolean state, Boolean notify);
// x by alignment over the whole widget (the label's own rule).
