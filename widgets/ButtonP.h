// Internal header of the widget set: the VorButton records.
#pragma once

#include "widgets/Button.h"
#include "widgets/LabelP.h"

// Lays out the class and instance records that Xt reaches by fixed offsets. Each record nests the
// parts of its superclasses from core downwards and ends with the button's own, so a subclass must
// repeat the same sequence before adding its part. The methods in this class part are function
// pointers, which lets a subclass inherit or replace one.
struct VorButtonClassPart {
  XtWidgetProc layout_pixmap;
  VorDrawProc draw_pixmap;
  VorDrawProc draw_raise_border;
  XtPointer extra_method;
  XtPointer extension;
};

struct VorButtonClassRec {
  CoreClassPart core_class;
  XmPrimitiveClassPart primitive_class;
  VorPrimitiveClassPart vor_primitive_class;
  VorLabelClassPart vor_label_class;
  VorButtonClassPart vor_button_class;
};
extern VorButtonClassRec vorButtonClassRec;

struct VorButtonPart {
  XtCallbackList activate_callback;
  XtCallbackList arm_callback;
  XtCallbackList disarm_callback;
  XtCallbackList button_3_down_callback;
  XtCallbackList button_3_up_callback;
  Pixmap armed_pixmap, raised_pixmap, insensitive_pixmap, pixmap;
  Pixmap armed_pixmap_mask, raised_pixmap_mask, insensitive_pixmap_mask, pixmap_mask;
  Boolean armed;
  Pixel arm_background;
  Dimension arm_offset;
  Boolean fill_on_arm;
  Boolean fill_on_enter;
  Pixel raise_foreground;
  Pixel raise_background;
  Dimension raise_border_thickness;
  Boolean raise_on_enter;
  Boolean raised;
  Boolean determinate;
  unsigned char button_type;
  unsigned char button_layout;
  unsigned char button_trigger;
  Boolean emulate_motif;
  Dimension spacing;
  Cursor transparent_cursor;
  GC raise_label_GC, arm_GC, raise_GC, clip_GC;
  // Has to be laid out before a subclass places anything against it; the cascade arrow does so
  // when this rectangle has a size.
  XRectangle pixmap_rect;
  Boolean clicking;
  Boolean transparent_cursor_shown;
};

struct VorButtonRec {
  CorePart core;
  XmPrimitivePart primitive;
  VorPrimitivePart vor_primitive;
  VorLabelPart vor_label;
  VorButtonPart vor_button;
};

// The cast is unchecked: w must be a VorButton or a subclass of it.
#define VB(w) (reinterpret_cast<VorButtonRec*>(w)->vor_button)
#define VBC(wc) (reinterpret_cast<VorButtonClassRec*>(wc)->vor_button_class)

// Draws the chosen pixmap and mask at the pixmap rectangle (subclasses that
// substitute the pixmap, like the logo, call it).
void VorButtonDrawPixmapOf(Widget w, Pixmap pixmap, Pixmap mask);
Boolean VorButtonPointInTrigger(Widget w, int x, int y);
