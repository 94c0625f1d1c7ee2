// VorLogo. The frame table belongs to the client; the logo checks it once
// per change (prepare bit 0x20) and draws frames in the size of frame 0.
#include "widgets/Logo.h"

#include <cstdio>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>

#include "compat/vorclass.h"
#include "widgets/ButtonP.h"

namespace {

struct VorLogoClassPart {
  XtPointer extension;
};
struct VorLogoClassRec {
  CoreClassPart core_class;
  XmPrimitiveClassPart primitive_class;
  VorPrimitiveClassPart vor_primitive_class;
  VorLabelClassPart vor_label_class;
  VorButtonClassPart vor_button_class;
  VorLogoClassPart vor_logo_class;
};

struct VorLogoPart {
  XtCallbackList animation_callback;
  Cardinal current_pixmap_index;
  // The array is not copied, so the client must keep it alive and writable while the logo uses it:
  // PrepareComponents may overwrite an entry.
  Pixmap* animation_pixmaps;
  Cardinal num_animation_pixmaps;
  int animation_interval;
  Boolean animation_running;
  Boolean reset_when_idle;
  GC plain_GC;
  Dimension frame_width, frame_height;
  // 0 means no timeout is pending; Destroy and VorLogoAnimationStop rely on that to know whether
  // there is one to remove.
  XtIntervalId timer;
};
struct VorLogoRec {
  CorePart core;
  XmPrimitivePart primitive;
  VorPrimitivePart vor_primitive;
  VorLabelPart vor_label;
  VorButtonPart vor_button;
  VorLogoPart vor_logo;
};
#define VLG(w) (reinterpret_cast<VorLogoRec*>(w)->vor_logo)

constexpr int kFramesChanged = 0x20;

#define Off(field) XtOffsetOf(VorLogoRec, vor_logo.field)
#define R VorResource
XtResource kResources[] = {
    R(XmNanimationCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(animation_callback), XmRImmediate, 0),
    R(XmNanimationInterval, "AnimationInterval", XmRInt, sizeof(int), Off(animation_interval), XmRImmediate, 100),
    R(XmNanimationRunning, "ReadOnly", XmRBoolean, sizeof(Boolean), Off(animation_running), XmRImmediate, False),
    R(XmNcurrentPixmapIndex, "CurrentPixmapIndex", XmRCardinal, sizeof(Cardinal), Off(current_pixmap_index),
      XmRImmediate, 0),
    R(XmNanimationPixmaps, "AnimationPixmaps", "PixmapTable", sizeof(Pixmap*), Off(animation_pixmaps), XmRImmediate, 0),
    R(XmNnumAnimationPixmaps, "NumAnimationPixmaps", XmRCardinal, sizeof(Cardinal), Off(num_animation_pixmaps),
      XmRImmediate, 0),
    R(XmNresetWhenIdle, "ResetWhenIdle", XmRBoolean, sizeof(Boolean), Off(reset_when_idle), XmRImmediate, True),
    R(XmNbuttonLayout, "ButtonLayout", "ButtonLayout", sizeof(unsigned char),
      XtOffsetOf(VorLogoRec, vor_button.button_layout), XmRImmediate, XmBUTTON_PIXMAP_ONLY),
};
#undef R
#undef Off

void Warn(Widget w, const char* format, int n) {
  char text[256];
  snprintf(text, sizeof text, format, n);
  VorWarning(w, text, "Logo", __LINE__);
}

// Checks the frames and takes the size of frame 0 as that of the animation. Problems are reported
// but do not stop the loop, so one call warns about every bad entry; a frame of another depth or
// size stays in the table.
void PrepareComponents(Widget w, int flags) {
  if (!(flags & kFramesChanged)) return;
  VorLogoPart& l = VLG(w);
  l.frame_width = l.frame_height = 0;
  if (!l.animation_pixmaps || !l.num_animation_pixmaps) return;
  for (Cardinal n = 0; n < l.num_animation_pixmaps; ++n) {
    Pixmap p = l.animation_pixmaps[n];
    if (!VorPixmapGood(p)) {
      Warn(w, "Pixmap %d is invalid.", n);
      continue;
    }
    Dimension pw = 0, ph = 0;
    int depth = 0;
    if (!VorPixmapExtent(XtDisplay(w), p, &pw, &ph, &depth)) {
      // Marks the entry as no pixmap, so later drawing falls back to another picture and does not
      // use one whose geometry could not be read.
      l.animation_pixmaps[n] = XmUNSPECIFIED_PIXMAP;
      Warn(w, "Cannot obtain geometry for pixmap number %d.", n);
      continue;
    }
    if (depth != static_cast<int>(w->core.depth))
      Warn(w, "Pixmap %d needs to have the same depth as the Logo widget.", n);
    if (n == 0) {
      l.frame_width = pw;
      l.frame_height = ph;
    } else if (pw != l.frame_width || ph != l.frame_height) {
      Warn(w, "Pixmap %d needs to have the dimensions as pixmap 0.", n);
    }
  }
  if (!l.frame_width || !l.frame_height) return;
  VorButtonPart& b = VB(w);
  // A pixmap the button already has is kept, but its rectangle is forced to the frame size.
  // Without one, the button borrows frame 0, which gives the idle logo something to show.
  if (VorPixmapGood(b.pixmap)) {
    if (b.pixmap_rect.width != l.frame_width || b.pixmap_rect.height != l.frame_height) {
      b.pixmap_rect.width = l.frame_width;
      b.pixmap_rect.height = l.frame_height;
      VorWarning(w, "XmNpixmap & XmNanimationPixmaps must have same dimensions.", "Logo", __LINE__);
    }
  } else if (VorPixmapGood(l.animation_pixmaps[0])) {
    b.pixmap = l.animation_pixmaps[0];
    b.pixmap_rect.width = l.frame_width;
    b.pixmap_rect.height = l.frame_height;
  }
}

// Borrows the button's calculation by putting the frame size into pixmap_rect for the length of
// the call, then restores the rectangle, so asking for a size leaves the layout as it was. The
// button's record is named directly because the widget's own slot leads back here.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  VorLogoPart& l = VLG(w);
  XRectangle& p = VB(w).pixmap_rect;
  auto buttonGeometry = vorButtonClassRec.vor_primitive_class.preferred_geometry;
  if (l.animation_pixmaps && l.num_animation_pixmaps && l.frame_width && l.frame_height) {
    XRectangle saved = p;
    p.width = l.frame_width;
    p.height = l.frame_height;
    buttonGeometry(w, width, height);
    p = saved;
    return;
  }
  buttonGeometry(w, width, height);
}

// The index is unsigned, so one comparison covers the range: with 3 frames, 0 to 2 give a pixmap
// and 3 gives none. With no frames no index passes.
Pixmap CurrentFrame(Widget w) {
  VorLogoPart& l = VLG(w);
  if (l.animation_pixmaps && l.current_pixmap_index < l.num_animation_pixmaps)
    return l.animation_pixmaps[l.current_pixmap_index];
  return XmUNSPECIFIED_PIXMAP;
}

void DrawPixmap(Widget w, XEvent*, Region, XRectangle*) {
  VorLogoPart& l = VLG(w);
  VorButtonPart& b = VB(w);
  Pixmap p;
  // While running, or when idle without resetWhenIdle, the current frame comes first and the
  // button's pixmap is the fallback. An idle logo that resets reverses that order.
  if (l.animation_running || !l.reset_when_idle) {
    p = CurrentFrame(w);
    if (!VorPixmapGood(p)) p = b.pixmap;
  } else {
    p = VorPixmapGood(b.pixmap) ? b.pixmap : CurrentFrame(w);
  }
  VorButtonDrawPixmapOf(w, p, XmUNSPECIFIED_PIXMAP);
}

// Xt timeouts fire once, so each tick clears the spent id and arms the next one itself. The index
// wraps: with 8 frames, 7 + 1 = 8 becomes 0.
void Tick(XtPointer closure, XtIntervalId*) {
  Widget w = static_cast<Widget>(closure);
  VorLogoPart& l = VLG(w);
  l.timer = 0;
  if (!VorIsLiveWidget(w) || !l.animation_running) return;
  Cardinal next = l.current_pixmap_index + 1;
  if (next >= l.num_animation_pixmaps) next = 0;
  // Going through XtVaSetValues lets SetValues notice the new index and flag the redraw.
  XtVaSetValues(w, XmNcurrentPixmapIndex, next, nullptr);
  VorInvokeCallbacks(w, l.animation_callback, XmCR_ANIMATION, nullptr, True);
  // Tested again because a callback may have stopped the animation or destroyed the logo.
  if (VorIsLiveWidget(w) && l.animation_running)
    l.timer = XtAppAddTimeOut(XtWidgetToApplicationContext(w), l.animation_interval, Tick, w);
}

void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  VLG(w).plain_GC = VorAllocatePlainGc(w);
  VLG(w).timer = 0;
  VorPrimitiveChainInitialize(nullptr, w, vorLogoWidgetClass);
}

// A timeout left pending would call Tick with a widget that no longer exists, so it is removed
// here.
void Destroy(Widget w) {
  XtReleaseGC(w, VLG(w).plain_GC);
  if (VLG(w).timer) XtRemoveTimeOut(VLG(w).timer);
  VLG(w).timer = 0;
}

Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorLogoPart& n = VLG(w);
  const VorLogoPart& o = VLG(old);
  int& config = VP(w).config_flags;
  // Refuses a client's attempt to switch the animation by resource, which would change the flag
  // without a timer. The start and stop functions write the field directly and so never meet this
  // check.
  if (VorRestoreReadOnly(n.animation_running, o.animation_running))
    VorWarning(w, "XmNanimationRunning is a read-only resource.", "Logo", __LINE__);
  if (n.current_pixmap_index != o.current_pixmap_index) config |= 4;
  if (n.animation_pixmaps != o.animation_pixmaps) {
    config |= 7;
    VP(w).prepare_flags |= kFramesChanged;
    // Comes after the index comparison, so a client that sets a new table and an index in one call
    // still starts at frame 0.
    n.current_pixmap_index = 0;
  }
  if (n.num_animation_pixmaps != o.num_animation_pixmaps) {
    n.current_pixmap_index = 0;
    // A running logo gets its redraw from the next tick; an idle one has to ask for it here.
    if (!n.animation_running) config |= 4;
  }
  return VorPrimitiveChainSetValues(old, request, w, vorLogoWidgetClass);
}

}  // namespace

// Most slots are inherited from the button. The logo adds the frame check, the size taken from the
// frames, and DrawPixmap in the button's slot, which picks the picture at each draw.
static VorLogoClassRec vorLogoClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorButtonClassRec),
                      .class_name = "VorLogo",
                      .widget_size = sizeof(VorLogoRec),
                      .initialize = Initialize,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues}),
    {XmInheritBorderHighlight, XmInheritBorderUnhighlight, XtInheritTranslations, XmInheritArmAndActivate, nullptr, 0,
     nullptr},
    {VorInheritBitGravity, PreferredGeometry, VorInheritGeometry, VorInheritUpdateRect, PrepareComponents,
     VorInheritLayout, VorInheritDraw, VorInheritDraw, VorInheritDraw, nullptr},
    {reinterpret_cast<XtWidgetProc>(_XtInherit), VorInheritDraw, VorInheritDraw, VorInheritGc, VorInheritGc, nullptr},
    {reinterpret_cast<XtWidgetProc>(_XtInherit), DrawPixmap, VorInheritDraw, nullptr, nullptr},
    {nullptr},
};

WidgetClass vorLogoWidgetClass = reinterpret_cast<WidgetClass>(&vorLogoClassRec);

Boolean VorIsLogo(Widget w) { return w && XtIsSubclass(w, vorLogoWidgetClass); }

Widget VorCreateLogo(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorLogoWidgetClass, parent, args, count);
}

// The first change of frame comes one interval later. A second call while running is ignored, so
// it does not add another timer.
void VorLogoAnimationStart(Widget w) {
  VorLogoPart& l = VLG(w);
  if (l.animation_running) return;
  l.animation_running = True;
  l.timer = XtAppAddTimeOut(XtWidgetToApplicationContext(w), l.animation_interval, Tick, w);
}

void VorLogoAnimationStop(Widget w) {
  VorLogoPart& l = VLG(w);
  if (!l.animation_running) return;
  // Must be cleared before the drawing below, because DrawPixmap reads it to choose between the
  // current frame and the idle picture.
  l.animation_running = False;
  if (l.timer) XtRemoveTimeOut(l.timer);
  l.timer = 0;
  if (XtIsRealized(w)) {
    VorPrimitiveDrawAll(w, nullptr, nullptr);
    VorExpose(w, nullptr, nullptr);
  }
}

// Does not stop the animation; a running one goes on from frame 0. If the index is already 0,
// SetValues sees no change and flags no redraw.
void VorLogoAnimationReset(Widget w) { XtVaSetValues(w, XmNcurrentPixmapIndex, 0, nullptr); }
