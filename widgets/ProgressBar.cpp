// VorProgressBar. Showing a cylon frame goes through SetPercentages, which
// stops a running cylon: the block moves only when its owner ticks it, and
// the timer that start schedules finds it stopped, so an idle window spends
// no time on it.
#include "widgets/ProgressBar.h"

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>

#include "compat/vorclass.h"
#include "widgets/LabelP.h"

namespace {

struct VorProgressBarClassPart {
  XtPointer extension;
};
// Xt and the superclasses reach their own parts by casting this record, so the parts must stay in
// superclass order with the new part last.
struct VorProgressBarClassRec {
  CoreClassPart core_class;
  XmPrimitiveClassPart primitive_class;
  VorPrimitiveClassPart vor_primitive_class;
  VorLabelClassPart vor_label_class;
  VorProgressBarClassPart vor_progress_bar_class;
};

struct VorProgressBarPart {
  Pixel bar_color;
  // Percent of the widget rectangle's width. After ValidatePercentages, 0 <= start_percent <=
  // end_percent <= 100 holds; equal values mean no bar.
  int start_percent, end_percent;
  // Milliseconds, passed as they are to XtAppAddTimeOut.
  int cylon_interval;
  // Percentage points the block moves per step, held to 1..50 by ValidateCylon.
  int cylon_offset;
  Boolean cylon_running;
  int cylon_width;
  // Filled bar in window pixels, derived by LayoutComponents; it is stale after a percentage
  // change until layout runs again.
  XRectangle bar_rect;
  GC bar_GC;
  GC insensitive_bar_GC;
  // Zero when no timeout is pending. It can be nonzero while cylon_running is False, so test the
  // id itself before removing it.
  XtIntervalId cylon_timer;
  Boolean cylon_increasing;
  // Left edge of the block in percent; Step keeps it within 0..100 - cylon_width.
  int cylon_position;
};
struct VorProgressBarRec {
  CorePart core;
  XmPrimitivePart primitive;
  VorPrimitivePart vor_primitive;
  VorLabelPart vor_label;
  VorProgressBarPart vor_progress_bar;
};
#define VPB(w) (reinterpret_cast<VorProgressBarRec*>(w)->vor_progress_bar)

// Xt copies the default from value->addr after this returns, so the pixel has to be static. The
// background is already set by then, because Xt fetches superclass resources first.
void DefaultBarColor(Widget w, int, XrmValue* value) {
  static Pixel pixel;
  pixel = VorSelectPixel(w, w->core.background_pixel);
  value->addr = reinterpret_cast<XPointer>(&pixel);
  value->size = sizeof(Pixel);
}

#define Off(field) XtOffsetOf(VorProgressBarRec, vor_progress_bar.field)
#define POff(field) XtOffsetOf(VorProgressBarRec, vor_primitive.field)
#define R VorResource
// The POff rows store into the VorPrimitive part: they give this class its own defaults for
// margins, shadow and buffering without new fields.
XtResource kResources[] = {
    {const_cast<char*>(XmNbarColor), const_cast<char*>("BarColor"), const_cast<char*>(XmRPixel), sizeof(Pixel),
     Off(bar_color), const_cast<char*>(XmRCallProc), reinterpret_cast<XtPointer>(DefaultBarColor)},
    R(XmNstartPercent, "StartPercent", XmRInt, sizeof(int), Off(start_percent), XmRImmediate, 0),
    R(XmNendPercent, "EndPercent", XmRInt, sizeof(int), Off(end_percent), XmRImmediate, 0),
    R(XmNcylonInterval, "CylonInterval", XmRInt, sizeof(int), Off(cylon_interval), XmRImmediate, 100),
    R(XmNcylonOffset, "CylonOffset", XmRInt, sizeof(int), Off(cylon_offset), XmRImmediate, 2),
    R(XmNcylonRunning, "ReadOnly", XmRBoolean, sizeof(Boolean), Off(cylon_running), XmRImmediate, False),
    R(XmNcylonWidth, "CylonWidth", XmRInt, sizeof(int), Off(cylon_width), XmRImmediate, 20),
    R(XmNmarginBottom, XmCMarginBottom, XmRVerticalDimension, sizeof(Dimension), POff(margin_bottom), XmRImmediate, 0),
    R(XmNmarginLeft, XmCMarginLeft, XmRHorizontalDimension, sizeof(Dimension), POff(margin_left), XmRImmediate, 0),
    R(XmNmarginRight, XmCMarginRight, XmRHorizontalDimension, sizeof(Dimension), POff(margin_right), XmRImmediate, 0),
    R(XmNmarginTop, XmCMarginTop, XmRVerticalDimension, sizeof(Dimension), POff(margin_top), XmRImmediate, 0),
    R(XmNshadowType, XmCShadowType, XmRShadowType, sizeof(unsigned char), POff(shadow_type), XmRImmediate, XmSHADOW_IN),
    R(XmNbufferType, "BufferType", "BufferType", sizeof(unsigned char), POff(buffer_type), XmRImmediate,
      XmBUFFER_PRIVATE),
};
#undef R
#undef POff
#undef Off

void Warn(Widget w, const char* message) { VorWarning(w, message, "ProgressBar", __LINE__); }

// Clamps each end first and compares them afterwards, so the order matters: 120 and 50 become 100
// and 50, then 100 and 100, an empty bar. When the two conflict, start wins and end is raised.
void ValidatePercentages(Widget w) {
  VorProgressBarPart& p = VPB(w);
  if (p.start_percent < 0) {
    p.start_percent = 0;
    Warn(w, "XmNstartPercent must be >= than 0.");
  } else if (p.start_percent > 100) {
    p.start_percent = 100;
    Warn(w, "XmNstartPercent must be <= than 100.");
  }
  if (p.end_percent < 0) {
    p.end_percent = 0;
    Warn(w, "XmNendPercent must be >= than 0.");
  } else if (p.end_percent > 100) {
    p.end_percent = 100;
    Warn(w, "XmNendPercent must be <= than 100.");
  }
  if (p.end_percent < p.start_percent) {
    p.end_percent = p.start_percent;
    Warn(w, "XmNendPercent must be >= than XmNstartPercent.");
  }
}

// A width of at most 50 leaves the block at least 50 points of travel, and an offset of at least 1
// makes each step move it until it meets an end.
void ValidateCylon(Widget w) {
  VorProgressBarPart& p = VPB(w);
  if (p.cylon_width <= 0) {
    p.cylon_width = 1;
    Warn(w, "XmNcylonWidth must be >= 1.");
  } else if (p.cylon_width > 50) {
    p.cylon_width = 50;
    Warn(w, "XmNcylonWidth must be <= 50.");
  }
  if (p.cylon_offset <= 0) {
    p.cylon_offset = 1;
    Warn(w, "XmNcylonOffset must be >= 1.");
  } else if (p.cylon_offset > 50) {
    p.cylon_offset = 50;
    Warn(w, "XmNcylonOffset must be <= 50.");
  }
}

void AllocateBarGcs(Widget w) {
  VorProgressBarPart& p = VPB(w);
  p.bar_GC = VorAllocateColorGc(w, p.bar_color, w->core.background_pixel, True);
  p.insensitive_bar_GC = VorAllocateColorGc(w, p.bar_color, w->core.background_pixel, False);
}
void ReleaseBarGcs(Widget w) {
  XtReleaseGC(w, VPB(w).bar_GC);
  XtReleaseGC(w, VPB(w).insensitive_bar_GC);
}

// Turns percentages into pixels, cutting off fractions. With a 150 pixel rectangle at x 0 and 33
// to 67 percent, a is 49.5 and b is 100.5, so the bar starts at 49 and is 51 wide. widget_rect
// must be current before this runs.
void LayoutComponents(Widget w) {
  if (VLC(XtClass(w)).layout_string) VLC(XtClass(w)).layout_string(w);
  VorProgressBarPart& p = VPB(w);
  const XRectangle& r = VP(w).widget_rect;
  float a = static_cast<float>(r.width) * static_cast<float>(p.start_percent) / 100.0f;
  float b = static_cast<float>(r.width) * static_cast<float>(p.end_percent) / 100.0f;
  p.bar_rect.x = static_cast<short>(r.x + static_cast<int>(a));
  p.bar_rect.y = r.y;
  p.bar_rect.width = static_cast<unsigned short>(static_cast<int>(b - a));
  p.bar_rect.height = r.height;
}

// The bar is filled before the string is drawn, so the label stays readable on top of it. A narrow
// widget can round the bar to zero width even when the percentages differ, hence the test of the
// rectangle too.
void DrawComponents(Widget w, XEvent* event, Region region, XRectangle* clip) {
  const VorProgressBarPart& p = VPB(w);
  if (p.end_percent != p.start_percent && p.bar_rect.width && p.bar_rect.height) {
    if (Drawable d = VorPrimitiveDrawable(w))
      XFillRectangle(XtDisplay(w), d, VorIsSensitive(w) ? p.bar_GC : p.insensitive_bar_GC, p.bar_rect.x, p.bar_rect.y,
                     p.bar_rect.width, p.bar_rect.height);
  }
  if (VLC(XtClass(w)).draw_string) VLC(XtClass(w)).draw_string(w, event, region, clip);
}

// Layout runs even when the widget is unrealized, so bar_rect follows the percentages; drawing
// waits for a window. Calling expose directly shows the change at once instead of waiting for the
// server to send an event.
void Redisplay(Widget w) {
  LayoutComponents(w);
  VorPrimitiveClearBackground(w);
  if (XtIsRealized(w)) {
    VorPrimitiveDrawAll(w, nullptr, nullptr);
    XtClass(w)->core_class.expose(w, nullptr, nullptr);
  }
}

void Step(Widget w);

void CylonTimer(XtPointer closure, XtIntervalId*) {
  Widget w = static_cast<Widget>(closure);
  // The timeout has fired, so its id is spent; clearing it keeps Stop and Destroy from removing it
  // again.
  VPB(w).cylon_timer = 0;
  if (!VorIsLiveWidget(w) || !VPB(w).cylon_running) return;
  Step(w);
  VPB(w).cylon_timer = XtAppAddTimeOut(XtWidgetToApplicationContext(w),
                                       static_cast<unsigned long>(VPB(w).cylon_interval), CylonTimer, w);
}

// Moves the block one offset and turns it round at either end. With width 20 and offset 2 the
// limit is 80: from 80 a step gives 82, which is pulled back to 80 and reverses, so the block
// rests there for one step and then goes to 78. After the clamp, position + width cannot exceed
// 100.
void Step(Widget w) {
  VorProgressBarPart& p = VPB(w);
  if (!p.cylon_running) VorProgressBarCylonStart(w);
  p.cylon_position += p.cylon_increasing ? p.cylon_offset : -p.cylon_offset;
  if (p.cylon_position > 100 - p.cylon_width) {
    p.cylon_position = 100 - p.cylon_width;
    p.cylon_increasing = False;
  } else if (p.cylon_position < 0) {
    p.cylon_position = 0;
    p.cylon_increasing = True;
  }
  VorProgressBarSetPercentages(w, p.cylon_position, p.cylon_position + p.cylon_width);
}

// The chain call comes last, so that any layout or drawing it leads to finds valid percentages,
// both GCs and a defined bar_rect.
void Initialize(Widget request, Widget w, ArgList, Cardinal*) {
  VorProgressBarPart& p = VPB(w);
  ValidatePercentages(w);
  ValidateCylon(w);
  AllocateBarGcs(w);
  p.cylon_timer = 0;
  p.cylon_increasing = True;
  p.cylon_position = 0;
  p.bar_rect = {0, 0, 0, 0};
  VorPrimitiveChainInitialize(request, w, vorProgressBarWidgetClass);
}

void Destroy(Widget w) {
  ReleaseBarGcs(w);
  // Tests the id rather than cylon_running, since a timeout may be pending with the flag False.
  // Left in place, it would call CylonTimer with a freed widget.
  if (VPB(w).cylon_timer) XtRemoveTimeOut(VPB(w).cylon_timer);
  VPB(w).cylon_timer = 0;
}

Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorProgressBarPart& n = VPB(w);
  const VorProgressBarPart& o = VPB(old);
  int& config = VP(w).config_flags;
  // Undone before anything else reads the flag, so only the start and stop functions change it
  // through the public interface.
  if (VorRestoreReadOnly(n.cylon_running, o.cylon_running)) Warn(w, "XmNcylonRunning is a read-only resource.");
  if (n.cylon_width != o.cylon_width || n.cylon_offset != o.cylon_offset) {
    ValidateCylon(w);
    config |= VorConfigExpose;
  }
  // A new bar colour rebuilds both GCs against the current background, so the background branch is
  // needed only when the colour is unchanged. That branch repaints only if the insensitive GC is
  // the one in use.
  if (n.bar_color != o.bar_color) {
    ReleaseBarGcs(w);
    AllocateBarGcs(w);
    config |= VorConfigExpose;
  } else if (w->core.background_pixel != old->core.background_pixel) {
    XtReleaseGC(w, n.insensitive_bar_GC);
    n.insensitive_bar_GC = VorAllocateColorGc(w, n.bar_color, w->core.background_pixel, False);
    if (!VorIsSensitive(w)) config |= VorConfigExpose;
  }
  // Setting only startPercent to 40 while end is 0 also raises end to 40, with a warning. Explicit
  // percentages take over from a running cylon.
  if (n.start_percent != o.start_percent || n.end_percent != o.end_percent) {
    ValidatePercentages(w);
    config |= VorConfigLayout | VorConfigExpose;
    VorProgressBarCylonStop(w);
  }
  return VorPrimitiveChainSetValues(old, request, w, vorProgressBarWidgetClass);
}

// Guard for the public functions: VPB is an unchecked cast, so liveness and class are tested
// before a field is touched.
bool Check(Widget w) { return VorIsLiveWidget(w) && VorIsProgressBar(w); }

}  // namespace

// Layout and component drawing are replaced here; both call the label's string hooks through the
// class record, so a subclass that overrides those hooks is honoured.
VorProgressBarClassRec vorProgressBarClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorLabelClassRec),
                      .class_name = "VorProgressBar",
                      .widget_size = sizeof(VorProgressBarRec),
                      .initialize = Initialize,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues}),
    {XmInheritBorderHighlight, XmInheritBorderUnhighlight, XtInheritTranslations, nullptr, nullptr, 0, nullptr},
    {VorInheritBitGravity, VorInheritGeometry, VorInheritGeometry, VorInheritUpdateRect, nullptr, LayoutComponents,
     VorInheritDraw, VorInheritDraw, DrawComponents, nullptr},
    {reinterpret_cast<XtWidgetProc>(_XtInherit), VorInheritDraw, VorInheritDraw, VorInheritGc, VorInheritGc, nullptr},
    {nullptr},
};

WidgetClass vorProgressBarWidgetClass = reinterpret_cast<WidgetClass>(&vorProgressBarClassRec);

Boolean VorIsProgressBar(Widget w) { return w && XtIsSubclass(w, vorProgressBarWidgetClass); }

// The widget is returned unmanaged; the caller has to manage it before it appears.
Widget VorCreateProgressBar(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorProgressBarWidgetClass, parent, args, count);
}

// Writes the fields directly, without XtSetValues, and redraws even when the values are unchanged.
// Out-of-range input is clamped with a warning.
void VorProgressBarSetPercentages(Widget w, int start, int end) {
  if (!Check(w)) return;
  VorProgressBarCylonStop(w);
  VPB(w).start_percent = start;
  VPB(w).end_percent = end;
  ValidatePercentages(w);
  Redisplay(w);
}

// Changes label and bar with a single redraw. The widget owns label_string, so the old one is
// freed first; a null label becomes an empty string, not a null pointer.
void VorProgressBarSetComponents(Widget w, XmString label, int start, int end) {
  if (!Check(w)) return;
  VorProgressBarCylonStop(w);
  VorLabelPart& l = VL(w);
  if (l.label_string) XmStringFree(l.label_string);
  l.label_string = label ? VorXmStringCopy(w, label, XtName(w))
                         : XmStringCreate(const_cast<char*>(""), const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  VPB(w).start_percent = start;
  VPB(w).end_percent = end;
  ValidatePercentages(w);
  // -1 sets every flag bit, and this must precede Redisplay, whose layout works on the prepared
  // label.
  VorPrimitivePreparedComponents(w, -1);
  Redisplay(w);
}

void VorProgressBarCylonStart(Widget w) {
  if (!Check(w) || VPB(w).cylon_running) return;
  VorProgressBarPart& p = VPB(w);
  // Set before SetPercentages so that its call to CylonStop gets past the guard and removes a
  // timeout left from an earlier start. Repeated ticks therefore keep at most one pending.
  p.cylon_running = True;
  VorProgressBarSetPercentages(w, p.cylon_position, p.cylon_position + p.cylon_width);
  if (!p.cylon_timer)
    p.cylon_timer =
        XtAppAddTimeOut(XtWidgetToApplicationContext(w), static_cast<unsigned long>(p.cylon_interval), CylonTimer, w);
}

// Does nothing when the flag is already False, even if a timeout is pending; CylonTimer then
// clears the id and returns without drawing.
void VorProgressBarCylonStop(Widget w) {
  if (!Check(w) || !VPB(w).cylon_running) return;
  VPB(w).cylon_running = False;
  if (VPB(w).cylon_timer) XtRemoveTimeOut(VPB(w).cylon_timer);
  VPB(w).cylon_timer = 0;
}

// Leaves the direction alone. After a reset on the way down, the next step computes -2 with the
// default offset, is pulled to 0 and turns, so the block stands still for that one tick.
void VorProgressBarCylonReset(Widget w) {
  if (!Check(w)) return;
  VPB(w).cylon_position = 0;
  VorProgressBarSetPercentages(w, 0, VPB(w).cylon_width);
}

// Needs no earlier start: Step starts a stopped cylon itself, which draws the current position
// before the moved one. A first tick with the defaults ends at 2 to 22 percent.
void VorProgressBarCylonTick(Widget w) {
  if (Check(w)) Step(w);
}
