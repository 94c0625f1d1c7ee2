// Internal header of the widget set: the VorPrimitive class and instance
// records that subclasses extend.
#pragma once

#include <Xm/PrimitiveP.h>
#include <Xm/XmP.h>

#include "widgets/Primitive.h"
#include "widgets/Util.h"

using VorGeometryProc = void (*)(Widget, Dimension*, Dimension*);
using VorPrepareProc = void (*)(Widget, int);
using VorDrawProc = void (*)(Widget, XEvent*, Region, XRectangle*);

#define VorInheritBitGravity (-1)
#define VorInheritGeometry ((VorGeometryProc)_XtInherit)
#define VorInheritUpdateRect ((XtWidgetProc)_XtInherit)
#define VorInheritLayout ((XtWidgetProc)_XtInherit)
#define VorInheritDraw ((VorDrawProc)_XtInherit)

// class_part_initialize: a slot left to inherit takes the superclass's.
template <typename T>
void VorInheritSlot(T& slot, const T& super) {
  if (reinterpret_cast<XtProc>(slot) == reinterpret_cast<XtProc>(_XtInherit)) slot = super;
}

// set_values of a read-only resource: puts the old value back; true when
// the caller tried to change it (and should be warned).
template <typename T>
bool VorRestoreReadOnly(T& now, const T& was) {
  if (now == was) return false;
  now = was;
  return true;
}

// A row of a resource table; the default goes in as a pointer-sized value.
#define VorResource(name, cls, type, size, off, deftype, def)                                                        \
  {                                                                                                                  \
    const_cast<char*>(name), const_cast<char*>(cls), const_cast<char*>(type), size, off, const_cast<char*>(deftype), \
        (XtPointer)(def)                                                                                             \
  }

// Rows of a synthetic resource table: a dimension in pixels, shown in the
// widget's unit type.
inline XmSyntheticResource VorHorizontalPixels(const char* name, Cardinal offset) {
  return {const_cast<char*>(name), sizeof(Dimension), offset, XmeFromHorizontalPixels, XmeToHorizontalPixels};
}
inline XmSyntheticResource VorVerticalPixels(const char* name, Cardinal offset) {
  return {const_cast<char*>(name), sizeof(Dimension), offset, XmeFromVerticalPixels, XmeToVerticalPixels};
}

// query_geometry of the bases, which want exactly width x height.
XtGeometryResult VorAnswerGeometry(Widget w, XtWidgetGeometry* request, XtWidgetGeometry* reply, Dimension width,
                                   Dimension height);

struct VorPrimitiveClassPart {
  int bit_gravity;
  VorGeometryProc preferred_geometry;
  VorGeometryProc minimum_geometry;
  XtWidgetProc update_rect;
  VorPrepareProc prepare_components;
  XtWidgetProc layout_components;
  VorDrawProc draw_background;
  VorDrawProc draw_shadow;
  VorDrawProc draw_components;
  XtPointer extension;
};

struct VorPrimitiveClassRec {
  CoreClassPart core_class;
  XmPrimitiveClassPart primitive_class;
  VorPrimitiveClassPart vor_primitive_class;
};
extern VorPrimitiveClassRec vorPrimitiveClassRec;

struct VorPrimitivePart {
  XtCallbackList enter_callback;
  XtCallbackList focus_callback;
  XtCallbackList leave_callback;
  XtCallbackList resize_callback;
  Cursor cursor;
  unsigned char shadow_type;
  unsigned char buffer_type;
  Boolean pretend_sensitive;
  Boolean use_preferred_width;
  Boolean use_preferred_height;
  Dimension margin_left, margin_right, margin_top, margin_bottom;
  XtPointer instance_pointer;
  Boolean pointer_inside;
  Dimension preferred_width;
  Dimension preferred_height;
  int config_flags;
  int prepare_flags;
  XRectangle widget_rect;
  GC background_GC;
  Pixmap buffer;
  // Read-only mirrors of the core popup list.
  Cardinal num_popups;
  WidgetList popups;
};

struct VorPrimitiveRec {
  CorePart core;
  XmPrimitivePart primitive;
  VorPrimitivePart vor_primitive;
};

#define VP(w) (reinterpret_cast<VorPrimitiveRec*>(w)->vor_primitive)
#define VPC(wc) (reinterpret_cast<VorPrimitiveClassRec*>(wc)->vor_primitive_class)
#define VPrim(w) (reinterpret_cast<VorPrimitiveRec*>(w)->primitive)

void VorPrimitiveChainInitialize(Widget request, Widget w, WidgetClass wc);
Boolean VorPrimitiveChainSetValues(Widget old, Widget request, Widget w, WidgetClass wc);
void VorPrimitivePreparedComponents(Widget w, int flags);
void VorPrimitiveDrawAll(Widget w, XEvent* event, Region region);
void VorPrimitiveClearBackground(Widget w);
void VorPrimitiveDrawBuffer(Widget w);
Drawable VorPrimitiveDrawable(Widget w);
void VorPrimitiveMinimumGeometry(Widget w, Dimension* width, Dimension* height);
void VorInvokeCallbacks(Widget w, XtCallbackList list, int reason, XEvent* event, Boolean flush);
// The Enter, Leave and Focus behaviour, for subclasses' actions.
void VorPrimitiveEnter(Widget w, XEvent* event);
void VorPrimitiveLeave(Widget w, XEvent* event);
void VorPrimitiveFocus(Widget w, XEvent* event);
// Redraws a realized widget at once: background, everything, expose.
void VorPrimitiveRedraw(Widget w);
