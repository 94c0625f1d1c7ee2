// VorButton. Arming follows the pointer only while clicking; a toggle flips
// on every press and stays armed through Disarm. The trigger area narrows
// where the pointer counts as over the button.
#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/DrawP.h>
#include <Xm/ManagerP.h>
#include <Xm/RepType.h>

#include "compat/vorclass.h"
#include "widgets/ButtonP.h"

namespace {

#define Off(field) XtOffsetOf(VorButtonRec, vor_button.field)
#define R VorResource

// Xt reads the value through addr after the default procedure has returned, so the pixel must
// outlive the call. One static is enough, because Xt takes each default before it asks for the
// next.
void ReturnPixel(XrmValue* value, Pixel p) {
  static Pixel pixel;
  pixel = p;
  value->addr = reinterpret_cast<XPointer>(&pixel);
  value->size = sizeof(Pixel);
}
void DefaultRaiseForeground(Widget w, int, XrmValue* v) { ReturnPixel(v, VPrim(w).foreground); }
// Reads fill_on_enter, which must already be fetched when this default is worked out.
void DefaultRaiseBackground(Widget w, int, XrmValue* v) {
  ReturnPixel(v, VB(w).fill_on_enter ? VorSelectPixel(w, w->core.background_pixel) : w->core.background_pixel);
}
// Builds on the raise background, not the plain one. With both fill flags on, the select colour is
// thus taken twice, and an armed button differs from a merely raised one.
void DefaultArmBackground(Widget w, int, XrmValue* v) {
  ReturnPixel(v, VB(w).fill_on_arm ? VorSelectPixel(w, VB(w).raise_background) : w->core.background_pixel);
}

// Order matters here: Xt works out missing defaults from top to bottom, and the two background
// procedures read fields of earlier entries. fillOnEnter must stay above raiseBackground, and both
// raiseBackground and fillOnArm above armBackground.
XtResource kResources[] = {
    R(XmNactivateCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(activate_callback), XmRImmediate, 0),
    R(XmNarmCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(arm_callback), XmRImmediate, 0),
    R(XmNdisarmCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(disarm_callback), XmRImmediate, 0),
    R(XmNbutton3DownCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(button_3_down_callback),
      XmRImmediate, 0),
    R(XmNbutton3UpCallback, XmCCallback, XmRCallback, sizeof(XtCallbackList), Off(button_3_up_callback), XmRImmediate,
      0),
    R(XmNarmedPixmap, XmCPixmap, XmRPrimForegroundPixmap, sizeof(Pixmap), Off(armed_pixmap), XmRImmediate,
      XmUNSPECIFIED_PIXMAP),
    R(XmNraisedPixmap, XmCPixmap, XmRPrimForegroundPixmap, sizeof(Pixmap), Off(raised_pixmap), XmRImmediate,
      XmUNSPECIFIED_PIXMAP),
    R(XmNinsensitivePixmap, XmCPixmap, XmRPrimForegroundPixmap, sizeof(Pixmap), Off(insensitive_pixmap), XmRImmediate,
      XmUNSPECIFIED_PIXMAP),
    R(XtNpixmap, XmCPixmap, XmRPrimForegroundPixmap, sizeof(Pixmap), Off(pixmap), XmRImmediate, XmUNSPECIFIED_PIXMAP),
    R(XmNarmedPixmapMask, XmCPixmap, XmRBitmap, sizeof(Pixmap), Off(armed_pixmap_mask), XmRImmediate,
      XmUNSPECIFIED_PIXMAP),
    R(XmNraisedPixmapMask, XmCPixmap, XmRBitmap, sizeof(Pixmap), Off(raised_pixmap_mask), XmRImmediate,
      XmUNSPECIFIED_PIXMAP),
    R(XmNinsensitivePixmapMask, XmCPixmap, XmRBitmap, sizeof(Pixmap), Off(insensitive_pixmap_mask), XmRImmediate,
      XmUNSPECIFIED_PIXMAP),
    R(XmNpixmapMask, XmCPixmap, XmRBitmap, sizeof(Pixmap), Off(pixmap_mask), XmRImmediate, XmUNSPECIFIED_PIXMAP),
    R(XmNarmed, "Armed", XmRBoolean, sizeof(Boolean), Off(armed), XmRImmediate, False),
    R(XmNfillOnEnter, "FillOnEnter", XmRBoolean, sizeof(Boolean), Off(fill_on_enter), XmRImmediate, False),
    R(XmNraiseBackground, XmCBackground, XmRPixel, sizeof(Pixel), Off(raise_background), XmRCallProc,
      DefaultRaiseBackground),
    R(XmNfillOnArm, XmCFillOnArm, XmRBoolean, sizeof(Boolean), Off(fill_on_arm), XmRImmediate, True),
    R(XmNarmBackground, XmCBackground, XmRPixel, sizeof(Pixel), Off(arm_background), XmRCallProc, DefaultArmBackground),
    R(XmNarmOffset, "ArmOffset", XmRHorizontalDimension, sizeof(Dimension), Off(arm_offset), XmRImmediate, 0),
    R(XmNraiseForeground, XmCForeground, XmRPixel, sizeof(Pixel), Off(raise_foreground), XmRCallProc,
      DefaultRaiseForeground),
    R(XmNraiseBorderThickness, "RaiseBorderThickness", XmRHorizontalDimension, sizeof(Dimension),
      Off(raise_border_thickness), XmRImmediate, 1),
    R(XmNraiseOnEnter, "RaiseOnEnter", XmRBoolean, sizeof(Boolean), Off(raise_on_enter), XmRImmediate, True),
    R(XmNraised, "Raised", XmRBoolean, sizeof(Boolean), Off(raised), XmRImmediate, False),
    R(XmNdeterminate, "Determinate", XmRBoolean, sizeof(Boolean), Off(determinate), XmRImmediate, True),
    R(XmNbuttonType, XmCButtonType, XmRButtonType, sizeof(unsigned char), Off(button_type), XmRImmediate,
      XmBUTTON_PUSH),
    R(XmNbuttonLayout, "ButtonLayout", "ButtonLayout", sizeof(unsigned char), Off(button_layout), XmRImmediate,
      XmBUTTON_LABEL_ON_BOTTOM),
    R(XmNbuttonTrigger, "ButtonTrigger", "ButtonTrigger", sizeof(unsigned char), Off(button_trigger), XmRImmediate,
      XmBUTTON_TRIGGER_ANYWHERE),
    R(XmNemulateMotif, "EmulateMotif", XmRBoolean, sizeof(Boolean), Off(emulate_motif), XmRImmediate, True),
    R(XmNspacing, XmCSpacing, XmRHorizontalDimension, sizeof(Dimension), Off(spacing), XmRImmediate, 4),
    R(XmNtransparentCursor, XmCCursor, XmRCursor, sizeof(Cursor), Off(transparent_cursor), XmRImmediate, None),
    R(XmNmarginBottom, XmCMarginBottom, XmRVerticalDimension, sizeof(Dimension),
      XtOffsetOf(VorButtonRec, vor_primitive.margin_bottom), XmRImmediate, 0),
    R(XmNmarginLeft, XmCMarginLeft, XmRHorizontalDimension, sizeof(Dimension),
      XtOffsetOf(VorButtonRec, vor_primitive.margin_left), XmRImmediate, 0),
    R(XmNmarginRight, XmCMarginRight, XmRHorizontalDimension, sizeof(Dimension),
      XtOffsetOf(VorButtonRec, vor_primitive.margin_right), XmRImmediate, 0),
    R(XmNmarginTop, XmCMarginTop, XmRVerticalDimension, sizeof(Dimension),
      XtOffsetOf(VorButtonRec, vor_primitive.margin_top), XmRImmediate, 0),
    R(XmNbufferType, "BufferType", "BufferType", sizeof(unsigned char),
      XtOffsetOf(VorButtonRec, vor_primitive.buffer_type), XmRImmediate, XmBUFFER_SHARED),
};

// Lets Motif convert these sizes between pixels and the widget's unit type when they are set or
// read.
XmSyntheticResource kSynResources[] = {
    VorHorizontalPixels(XmNarmOffset, Off(arm_offset)),
    VorHorizontalPixels(XmNraiseBorderThickness, Off(raise_border_thickness)),
    VorHorizontalPixels(XmNspacing, Off(spacing)),
};
#undef R
#undef Off

// The callback data copies armed and raised at the time of the call, so callers change the state
// first. Nothing happens for an empty list or a widget that is no longer live.
void Invoke(Widget w, XtCallbackList list, int reason, XEvent* event) {
  if (!list || !VorIsLiveWidget(w)) return;
  VorButtonCallbackStruct data = {reason, event, VB(w).armed, VB(w).raised};
  // Sends the redrawn button to the server before the callbacks run, which may take long.
  XFlush(XtDisplay(w));
  XtCallCallbackList(w, list, &data);
}

// An event without a position counts as outside the trigger area.
bool InTrigger(Widget w, XEvent* event) {
  int x, y;
  return VorEventGetXY(event, &x, &y) && VorButtonPointInTrigger(w, x, y);
}

// The shown flag keeps define and undefine paired: asking for the state already in force does
// nothing, and neither does a button without such a cursor.
void SetTransparentCursor(Widget w, bool state) {
  VorButtonPart& b = VB(w);
  if (!b.transparent_cursor || !VorIsSensitive(w) || b.transparent_cursor_shown == state) return;
  b.transparent_cursor_shown = state;
  if (state) VorCursorDefine(w, b.transparent_cursor);
  else VorCursorUndefine(w);
}

// Shared by EnterAction and MotionAction, for the widget's edge and the trigger area's edge. It
// redraws only if the look can have changed: the button was raised, was armed again, or fills on
// enter.
void EnterBody(Widget w, XEvent* event) {
  VorButtonPart& b = VB(w);
  VorPrimitiveEnter(w, event);
  if (!VorIsSensitive(w)) return;
  bool rearmed = false;
  // Without Motif emulation the button follows the pointer during a click: LeaveBody disarms it
  // but leaves clicking set, so coming back arms it again.
  if (b.clicking && !b.emulate_motif) {
    b.armed = True;
    rearmed = true;
  }
  if (b.raise_on_enter) {
    if (!b.clicking) b.raised = True;
    else if (!rearmed) return;
  } else if (!b.fill_on_enter && !rearmed) {
    return;
  }
  VorPrimitiveRedraw(w);
}

// Mirror of EnterBody. No callbacks run here, and clicking survives, so the release still reaches
// DisarmAction as the end of the same click.
void LeaveBody(Widget w, XEvent* event) {
  VorButtonPart& b = VB(w);
  VorPrimitiveLeave(w, event);
  if (!VorIsSensitive(w)) return;
  bool disarmed = false;
  if (b.armed && !b.emulate_motif) {
    b.armed = False;
    disarmed = true;
  }
  if (b.raise_on_enter) {
    if (!b.clicking) b.raised = False;
    else if (!disarmed) return;
  } else if (!b.fill_on_enter && !disarmed) {
    return;
  }
  VorPrimitiveRedraw(w);
}

// Crossing events keep their modifier state in a field of their own; other events go through the
// helper, and a null event has no modifiers.
unsigned int StateOf(XEvent* e) {
  if (!e) return 0;
  switch (e->type) {
    case EnterNotify:
    case LeaveNotify: return e->xcrossing.state;
    default: return VorEventGetModifiers(e);
  }
}

// Entering the window outside the trigger area only changes the cursor; EnterBody then waits until
// MotionAction sees the pointer cross into the area.
void EnterAction(Widget w, XEvent* event, String*, Cardinal*) {
  if (!InTrigger(w, event)) {
    SetTransparentCursor(w, true);
    return;
  }
  // The pointer comes in with button 1 held while the transparent cursor is still shown, so the
  // entry is ignored and the button does not light up.
  if ((StateOf(event) & Button1Mask) && VB(w).transparent_cursor_shown) return;
  EnterBody(w, event);
}

void LeaveAction(Widget w, XEvent* event, String*, Cardinal*) {
  if (VB(w).button_trigger != XmBUTTON_TRIGGER_ANYWHERE) SetTransparentCursor(w, false);
  LeaveBody(w, event);
}

// Compares the pointer's place with pointer_inside, so only a crossing of the trigger area's edge
// has an effect. While button 1 is held nothing changes, which keeps a click steady when the
// pointer strays over that edge.
void MotionAction(Widget w, XEvent* event, String*, Cardinal*) {
  if (StateOf(event) & Button1Mask) return;
  bool inside = InTrigger(w, event);
  if (inside && !VP(w).pointer_inside) {
    SetTransparentCursor(w, false);
    EnterBody(w, event);
  } else if (!inside && VP(w).pointer_inside) {
    LeaveBody(w, event);
    SetTransparentCursor(w, true);
  }
}

// Starts a click. A selection event is handled first and ends here, without arming. Otherwise the
// press must fall in the trigger area, and a press during a running click is dropped, so a toggle
// cannot flip twice.
void ArmAction(Widget w, XEvent* event, String*, Cardinal*) {
  VorButtonPart& b = VB(w);
  if (!VorIsSensitive(w)) return;
  VorPrimitiveFocus(w, event);
  bool inside = InTrigger(w, event);
  if (VorLabelSelectionEventOk(w, event, !inside)) {
    VorLabelSetSelectedNotify(w, event, !VL(w).selected, True);
    return;
  }
  if (!inside || b.clicking) return;
  b.clicking = True;
  if (b.button_type == XmBUTTON_NONE) return;
  // A pressed button is sunken, not raised; DisarmAction raises it again if the pointer is still
  // inside.
  if (b.raise_on_enter) b.raised = False;
  if (b.button_type == XmBUTTON_TOGGLE) b.armed = !b.armed;
  else b.armed = True;
  // Drawn before the callbacks, so the user sees the press at once. A toggle that has just been
  // switched off runs the disarm callbacks here, since DisarmAction runs none for toggles.
  VorPrimitiveRedraw(w);
  if (b.button_type == XmBUTTON_TOGGLE && !b.armed) Invoke(w, b.disarm_callback, XmCR_DISARM, event);
  else Invoke(w, b.arm_callback, XmCR_ARM, event);
}

// Needs a click in progress and the pointer inside, so releasing the button elsewhere cancels the
// activation. It reads clicking, hence it must run before DisarmAction clears it.
void ActivateAction(Widget w, XEvent* event, String*, Cardinal*) {
  if (VorIsSensitive(w) && VB(w).clicking && VP(w).pointer_inside)
    Invoke(w, VB(w).activate_callback, XmCR_ACTIVATE, event);
}

// Ends the click. A toggle keeps its armed state and is redrawn only if raised changed, for
// example when a press had lowered it and the pointer is still inside. Other buttons are disarmed,
// redrawn and then reported.
void DisarmAction(Widget w, XEvent* event, String*, Cardinal*) {
  VorButtonPart& b = VB(w);
  if (!VorIsSensitive(w) || !b.clicking || b.button_type == XmBUTTON_NONE) return;
  b.clicking = False;
  Boolean wasRaised = b.raised;
  b.raised = b.raise_on_enter && VP(w).pointer_inside;
  if (b.button_type == XmBUTTON_TOGGLE) {
    if (b.raised != wasRaised) VorPrimitiveRedraw(w);
    return;
  }
  b.armed = False;
  VorPrimitiveRedraw(w);
  Invoke(w, b.disarm_callback, XmCR_DISARM, event);
}

// Runs a whole click for one event. The order is fixed: ArmAction sets clicking, ActivateAction
// requires it and DisarmAction clears it. ActivateAction also wants pointer_inside, so passing the
// trigger test alone does not activate.
void ArmAndActivateAction(Widget w, XEvent* event, String* p, Cardinal* n) {
  if (!VorIsSensitive(w) || !InTrigger(w, event)) return;
  ArmAction(w, event, p, n);
  ActivateAction(w, event, p, n);
  DisarmAction(w, event, p, n);
}

void Btn3DownAction(Widget w, XEvent* event, String*, Cardinal*) {
  if (VorIsSensitive(w)) Invoke(w, VB(w).button_3_down_callback, XmCR_BUTTON_3_DOWN, event);
}
void Btn3UpAction(Widget w, XEvent* event, String*, Cardinal*) {
  if (VorIsSensitive(w)) Invoke(w, VB(w).button_3_up_callback, XmCR_BUTTON_3_UP, event);
}

XtActionsRec kActions[] = {
    {const_cast<char*>("Enter"), EnterAction},
    {const_cast<char*>("Leave"), LeaveAction},
    {const_cast<char*>("Motion"), MotionAction},
    {const_cast<char*>("Activate"), ActivateAction},
    {const_cast<char*>("Arm"), ArmAction},
    {const_cast<char*>("Disarm"), DisarmAction},
    {const_cast<char*>("ArmAndActivate"), ArmAndActivateAction},
    {const_cast<char*>("Btn3Down"), Btn3DownAction},
    {const_cast<char*>("Btn3Up"), Btn3UpAction},
};

// Earlier lines win in a translation table, so the Control press has to stand above the plain one,
// which would match it too. On release Activate() must come before Disarm(). Focus() and
// PrimitiveHelp() are not in kActions and have to be found in a superclass or the application.
const char kTranslations[] =
    "<Key>space: ArmAndActivate()\n"
    "c<Btn1Down>: Focus()\n"
    "<Btn1Down>: Arm()\n"
    "<Btn1Up>: Activate() Disarm()\n"
    "<Btn3Down>: Btn3Down()\n"
    "<Btn3Up>: Btn3Up()\n"
    "~c ~s ~a ~m<Key>Return: ArmAndActivate()\n"
    "~c ~s ~a ~m<Key>space: ArmAndActivate()\n"
    ":<Key>osfHelp: PrimitiveHelp()\n"
    "<Enter>: Enter()\n"
    "<Leave>: Leave()";

// Only a narrowed trigger area needs to watch the pointer within the window. For the whole window
// the override has no action, which cancels a Motion() installed earlier.
void SetMotionTranslation(Widget w) {
  if (VB(w).button_trigger != XmBUTTON_TRIGGER_ANYWHERE) VorOverrideTranslations(w, "<Motion>:\t\t\t\t\tMotion()");
  else VorOverrideTranslations(w, "<Motion>:\t\t\t\t\t");
}

// The superclass of VorButton itself has no VorButtonClassPart, so reading its slots would run
// past its record. For subclasses Xt has already set up the superclass, and its slots are final
// when they are copied.
void ClassPartInitialize(WidgetClass wc) {
  if (wc == vorButtonWidgetClass) return;
  VorButtonClassPart& c = VBC(wc);
  const VorButtonClassPart& s = VBC(wc->core_class.superclass);
  VorInheritSlot(c.layout_pixmap, s.layout_pixmap);
  VorInheritSlot(c.draw_pixmap, s.draw_pixmap);
  VorInheritSlot(c.draw_raise_border, s.draw_raise_border);
}

GC RaiseLabelGc(Widget w) {
  return VorAllocateStringGc(w, VL(w).font_list, VB(w).raise_foreground, w->core.background_pixel, True);
}

// Made on first need and then kept. The GC lives in the primitive part, and this class's Destroy
// does not release it.
void EnsureBackgroundGc(Widget w) {
  if (VP(w).background_GC) return;
  XGCValues values;
  values.foreground = w->core.background_pixel;
  values.graphics_exposures = False;
  VP(w).background_GC = XtGetGC(w, GCForeground | GCGraphicsExposures, &values);
}

// The enumerated resources are checked before anything uses them: the trigger decides about the
// motion translation. The chain call stands last, when the GCs, the flags and the empty pixmap
// rectangle are in place.
void Initialize(Widget, Widget w, ArgList, Cardinal*) {
  VorButtonPart& b = VB(w);
  VorRepTypeCheck(w, XmRButtonType, &b.button_type, XmBUTTON_PUSH);
  VorRepTypeCheck(w, "ButtonLayout", &b.button_layout, XmBUTTON_LABEL_ON_BOTTOM);
  VorRepTypeCheck(w, "ButtonTrigger", &b.button_trigger, XmBUTTON_TRIGGER_ANYWHERE);
  b.raise_label_GC = RaiseLabelGc(w);
  b.arm_GC = VorAllocateColorGc(w, b.arm_background, w->core.background_pixel, True);
  b.raise_GC = VorAllocateColorGc(w, b.raise_background, w->core.background_pixel, True);
  b.clip_GC = VorAllocateClipGc(w);
  b.clicking = False;
  b.transparent_cursor_shown = False;
  // An empty rectangle means no pixmap to the geometry, layout and drawing code, until
  // PrepareComponents records a size.
  b.pixmap_rect = {0, 0, 0, 0};
  if (VorPixmapGood(b.insensitive_pixmap)) EnsureBackgroundGc(w);
  if (b.button_trigger != XmBUTTON_TRIGGER_ANYWHERE) SetMotionTranslation(w);
  VorPrimitiveChainInitialize(nullptr, w, vorButtonWidgetClass);
}

void Destroy(Widget w) {
  XtReleaseGC(w, VB(w).raise_label_GC);
  XtReleaseGC(w, VB(w).arm_GC);
  XtReleaseGC(w, VB(w).raise_GC);
  XtReleaseGC(w, VB(w).clip_GC);
}

void Warn(Widget w, const char* message) { VorWarning(w, message, "Button", __LINE__); }

// Compares old and new values and collects the consequences as bits. In config, 4 is used where
// only the look changes, and 7 where sizes or places may change too. In prepare, 2, 4, 8 and 16
// name the pixmap that PrepareComponents has to check again. The chain call at the end comes after
// all bits are set.
Boolean SetValues(Widget old, Widget request, Widget w, ArgList, Cardinal*) {
  VorButtonPart& n = VB(w);
  const VorButtonPart& o = VB(old);
  int& config = VP(w).config_flags;
  int& prepare = VP(w).prepare_flags;
  if (n.button_type != o.button_type) {
    VorRepTypeCheck(w, XmRButtonType, &n.button_type, XmBUTTON_PUSH);
    config |= 4;
  }
  if (n.button_layout != o.button_layout) {
    VorRepTypeCheck(w, "ButtonLayout", &n.button_layout, XmBUTTON_LABEL_ON_BOTTOM);
    config |= 7;
  }
  if (n.button_trigger != o.button_trigger) {
    VorRepTypeCheck(w, "ButtonTrigger", &n.button_trigger, XmBUTTON_TRIGGER_ANYWHERE);
    SetMotionTranslation(w);
  }
  if (n.raise_border_thickness != o.raise_border_thickness || n.arm_offset != o.arm_offset || n.spacing != o.spacing)
    config |= 7;
  if (w->core.background_pixel != old->core.background_pixel || n.determinate != o.determinate) config |= 4;
  if (n.pixmap != o.pixmap) {
    config |= 7;
    prepare |= 2;
  }
  if (n.armed_pixmap != o.armed_pixmap) {
    config |= 4;
    prepare |= 4;
  }
  if (n.raised_pixmap != o.raised_pixmap) {
    config |= 4;
    prepare |= 8;
  }
  if (n.insensitive_pixmap != o.insensitive_pixmap) {
    config |= 4;
    prepare |= 16;
    if (VorPixmapGood(n.insensitive_pixmap)) EnsureBackgroundGc(w);
  }
  if (n.armed != o.armed) {
    // On a toggle armed is a lasting state that a program may set; on other types it belongs to
    // the running click, so the old value is put back.
    if (n.button_type == XmBUTTON_TOGGLE) {
      config |= 4;
    } else {
      n.armed = o.armed;
      Warn(w, "XmNarmed can only be set for XmBUTTON_TOGGLE XmNbuttonType.");
    }
  }
  // Switching the mode starts from a lowered button. Otherwise raised can be set only in the mode
  // that makes use of it.
  if (n.raise_on_enter != o.raise_on_enter) {
    n.raised = False;
    config |= 4;
  } else if (n.raised != o.raised) {
    if (n.raise_on_enter) {
      config |= 4;
    } else {
      n.raised = o.raised;
      Warn(w, "XmNraised can only be set when XmNraiseOnEnter is True.");
    }
  }
  // Sensitivity depends on the button's own flag and on Xt's, which includes the ancestors. Losing
  // it drops a running click and the armed state, a toggle's too. Regaining it under the pointer
  // raises the button, as no enter event will come.
  bool wasSensitive = VP(old).pretend_sensitive && XtIsSensitive(old);
  bool isSensitive = VP(w).pretend_sensitive && XtIsSensitive(w);
  if (wasSensitive != isSensitive) {
    if (!isSensitive) {
      n.armed = n.clicking = n.raised = False;
    } else if (VP(w).pointer_inside && n.raise_on_enter) {
      n.raised = True;
    }
  }
  // The colour shows only while the button is raised, so only then is a redraw asked for. The GC
  // is replaced in either case, or the next raise would use the old colour.
  if (n.raise_foreground != o.raise_foreground) {
    if (n.raised) config |= 4;
    XtReleaseGC(w, n.raise_label_GC);
    n.raise_label_GC = RaiseLabelGc(w);
  }
  if ((n.fill_on_arm != o.fill_on_arm && n.armed) || (n.fill_on_enter != o.fill_on_enter && n.raised)) config |= 4;
  if (n.arm_background != o.arm_background) {
    if (n.armed && n.fill_on_arm) config |= 4;
    XtReleaseGC(w, n.arm_GC);
    n.arm_GC = VorAllocateColorGc(w, n.arm_background, w->core.background_pixel, True);
  }
  if (n.raise_background != o.raise_background) {
    if (n.raised && n.fill_on_enter) config |= 4;
    XtReleaseGC(w, n.raise_GC);
    n.raise_GC = VorAllocateColorGc(w, n.raise_background, w->core.background_pixel, True);
  }
  return VorPrimitiveChainSetValues(old, request, w, vorButtonWidgetClass);
}

// Adds the insets, then the label and the pixmap. Take shadow 2, highlight 1, no margins, arm
// offset 1 and raise border 1: the insets are 6 + 2 + 2 = 10. With a 40 by 14 label below a 24 by
// 24 pixmap and spacing 4, the result is 50 wide and 10 + 14 + 24 + 4 = 52 high.
void PreferredGeometry(Widget w, Dimension* width, Dimension* height) {
  const XmPrimitivePart& m = VPrim(w);
  const VorPrimitivePart& p = VP(w);
  const VorButtonPart& b = VB(w);
  int o = m.shadow_thickness + m.highlight_thickness;
  int pw = (o + p.margin_left) + (o + p.margin_right);
  int ph = (o + p.margin_top) + (o + p.margin_bottom);
  // A pushed button shifts its contents by the arm offset; the room is kept on both sides so that
  // they stay centred at rest.
  if (b.button_type != XmBUTTON_NONE) {
    pw += 2 * b.arm_offset;
    ph += 2 * b.arm_offset;
  }
  if (b.raise_on_enter) {
    pw += 2 * b.raise_border_thickness;
    ph += 2 * b.raise_border_thickness;
  }
  int lw = VL(w).label_rect.width, lh = VL(w).label_rect.height;
  int xw = b.pixmap_rect.width, xh = b.pixmap_rect.height;
  // Without a pixmap the spacing is left out as well, and the size is that of a label alone.
  bool pixmap = xw && xh;
  switch (b.button_layout) {
    case XmBUTTON_LABEL_ON_BOTTOM:
    case XmBUTTON_LABEL_ON_TOP:
      if (pixmap) {
        pw += xw > lw ? xw : lw;
        ph += lh + xh + b.spacing;
        break;
      }
      pw += lw;
      ph += lh;
      break;
    case XmBUTTON_LABEL_ON_LEFT:
    case XmBUTTON_LABEL_ON_RIGHT:
      if (pixmap) {
        ph += xh > lh ? xh : lh;
        pw += lw + xw + b.spacing;
        break;
      }
      pw += lw;
      ph += lh;
      break;
    case XmBUTTON_PIXMAP_ONLY:
      pw += xw;
      ph += xh;
      break;
    default: pw += lw; ph += lh;
  }
  *width = pw;
  *height = ph;
}

// A state pixmap is copied with the size of the main one, so it must match it exactly. One that
// does not is reset after a warning, and DrawPixmap falls back to another pixmap.
void CheckStatePixmap(Widget w, Pixmap* pixmap, const char* name, const char* bad, const char* mismatch) {
  Dimension sw = 0, sh = 0;
  VorPixmapCheckResource(w, pixmap, &sw, &sh, name);
  if (!VorPixmapGood(*pixmap)) return;
  const VorButtonPart& b = VB(w);
  if (!VorPixmapGood(b.pixmap)) {
    VorWarning(w, bad, "Button", __LINE__);
    *pixmap = XmUNSPECIFIED_PIXMAP;
  } else if (sw != b.pixmap_rect.width || sh != b.pixmap_rect.height) {
    VorWarning(w, mismatch, "Button", __LINE__);
    *pixmap = XmUNSPECIFIED_PIXMAP;
  }
}

void PrepareComponents(Widget w, int flags) {
  VorButtonPart& b = VB(w);
  // Has to come first: it records the size against which the other pixmaps are compared.
  if (flags & 2) VorPixmapCheckResource(w, &b.pixmap, &b.pixmap_rect.width, &b.pixmap_rect.height, "pixmap");
  if (flags & 4)
    CheckStatePixmap(w, &b.armed_pixmap, "armedPixmap", "Cannot use XmNarmedPixmap since XmNpixmap is bad.",
                     "XmNarmedPixmap dimensions do not match XmNpixmap.");
  if (flags & 8)
    CheckStatePixmap(w, &b.raised_pixmap, "raisedPixmap", "Cannot use XmNraisedPixmap since XmNpixmap is bad.",
                     "XmNraisedPixmap dimensions do not match XmNpixmap.");
  if (flags & 16)
    CheckStatePixmap(w, &b.insensitive_pixmap, "insensitivePixmap",
                     "Cannot use XmNinsensitivePixmap since XmNpixmap is bad.",
                     "XmNinsensitivePixmap dimensions do not match XmNpixmap.");
}

// For a width of 100, a label of 40, an inset of 3, a right margin of 2 and r of 1, the end
// alignment gives 100 - 40 - 3 - 2 - 1 = 54. Centring gives 30 and looks at neither margins nor r.
int AlignedX(Widget w, int r) {
  int lw = VL(w).label_rect.width;
  int o = VPrim(w).shadow_thickness + VPrim(w).highlight_thickness;
  switch (VL(w).label_alignment) {
    case XmALIGNMENT_BEGINNING: return VP(w).widget_rect.x + r;
    case XmALIGNMENT_END: return w->core.width - lw - o - VP(w).margin_right - r;
    default: return (static_cast<int>(w->core.width) - lw) / 2;
  }
}

// Puts the label at the edge its layout names, and LayoutPixmap puts the pixmap at the opposite
// one. In a height of 60 with inset 3, no margins, border 1 and a label of 14, a bottom label
// starts at 60 - 3 - 0 - 14 - 1 = 42.
void LayoutString(Widget w) {
  XRectangle& l = VL(w).label_rect;
  const VorButtonPart& b = VB(w);
  int r = b.raise_on_enter ? b.raise_border_thickness : 0;
  int o = VPrim(w).shadow_thickness + VPrim(w).highlight_thickness;
  int width = w->core.width, height = w->core.height;
  bool pixmap = b.pixmap_rect.width && b.pixmap_rect.height;
  if (b.button_layout != XmBUTTON_LABEL_ONLY && pixmap) {
    switch (b.button_layout) {
      case XmBUTTON_LABEL_ON_BOTTOM:
        l.x = AlignedX(w, r);
        l.y = height - o - VP(w).margin_bottom - l.height - r;
        return;
      case XmBUTTON_LABEL_ON_LEFT:
        l.x = o + VP(w).margin_left + r;
        l.y = (height - l.height) / 2;
        return;
      case XmBUTTON_LABEL_ON_RIGHT:
        l.x = width - o - VP(w).margin_right - l.width - r;
        l.y = (height - l.height) / 2;
        return;
      case XmBUTTON_LABEL_ON_TOP:
        l.x = AlignedX(w, r);
        l.y = o + VP(w).margin_top + r;
        return;
      default: return;  // pixmap only: the label is not placed
    }
  }
  // With no pixmap to share the space, the label is centred vertically, whatever side the layout
  // names.
  l.x = AlignedX(w, r);
  l.y = (height - l.height) / 2;
}

// Counterpart of LayoutString, using the same insets. Extra room thus falls between the two parts,
// not outside them. With an empty label, or in the pixmap-only layout, the pixmap is centred.
void LayoutPixmap(Widget w) {
  VorButtonPart& b = VB(w);
  XRectangle& p = b.pixmap_rect;
  const XRectangle& l = VL(w).label_rect;
  int r = b.raise_on_enter ? b.raise_border_thickness : 0;
  int o = VPrim(w).shadow_thickness + VPrim(w).highlight_thickness;
  int width = w->core.width, height = w->core.height;
  if (b.button_layout != XmBUTTON_PIXMAP_ONLY && l.width && l.height) {
    switch (b.button_layout) {
      case XmBUTTON_LABEL_ON_BOTTOM:
        p.x = (width - p.width) / 2;
        p.y = o + VP(w).margin_top + r;
        break;
      case XmBUTTON_LABEL_ON_LEFT:
        p.y = (height - p.height) / 2;
        p.x = width - o - VP(w).margin_right - p.width - r;
        break;
      case XmBUTTON_LABEL_ON_RIGHT:
        p.y = (height - p.height) / 2;
        p.x = o + VP(w).margin_left + r;
        break;
      case XmBUTTON_LABEL_ON_TOP:
        p.x = (width - p.width) / 2;
        p.y = height - o - VP(w).margin_bottom - p.height - r;
        break;
      default: break;
    }
    return;
  }
  p.x = (width - p.width) / 2;
  p.y = (height - p.height) / 2;
}

// Goes through the class record, so a subclass can replace either step.
void LayoutComponents(Widget w) {
  VLC(XtClass(w)).layout_string(w);
  if (VBC(XtClass(w)).layout_pixmap) VBC(XtClass(w)).layout_pixmap(w);
}

// The armed fill wins over the enter fill. If neither applies, nothing is painted and the
// background stays as it is.
void DrawBackground(Widget w, XEvent*, Region, XRectangle*) {
  const VorButtonPart& b = VB(w);
  GC gc = nullptr;
  if (b.fill_on_arm && b.armed) gc = b.arm_GC;
  else if (b.fill_on_enter && (b.raised || VP(w).pointer_inside)) gc = b.raise_GC;
  if (gc) XFillRectangle(XtDisplay(w), VorPrimitiveDrawable(w), gc, 0, 0, w->core.width, w->core.height);
}

// With raise on enter, a button at rest has no shadow at all. Otherwise a clickable button shows
// its armed state, and one of type none uses the shadow type of the primitive.
void DrawShadow(Widget w, XEvent*, Region, XRectangle*) {
  const XmPrimitivePart& m = VPrim(w);
  const VorButtonPart& b = VB(w);
  if (!m.shadow_thickness) return;
  unsigned char type;
  if (b.raise_on_enter) {
    if (b.armed) type = XmSHADOW_IN;
    else if (b.raised) type = XmSHADOW_OUT;
    else return;
  } else if (b.button_type != XmBUTTON_NONE) {
    type = b.armed ? XmSHADOW_IN : XmSHADOW_OUT;
  } else {
    type = VP(w).shadow_type;
  }
  // The shadow lies inside the highlight and the raise border. With both 1 thick, a width of 50
  // leaves 50 - 2 * 2 = 46; the test below stops a size of zero or less from reaching the drawing
  // call.
  int d = (b.raise_on_enter ? b.raise_border_thickness : 0) + m.highlight_thickness;
  int width = w->core.width - 2 * d, height = w->core.height - 2 * d;
  if (width <= 0 || height <= 0) return;
  XmeDrawShadows(XtDisplay(w), VorPrimitiveDrawable(w), m.top_shadow_GC, m.bottom_shadow_GC, d, d, width, height,
                 m.shadow_thickness, type);
}

void DrawString(Widget w, XEvent* e, Region r, XRectangle* clip) {
  if (VB(w).button_layout == XmBUTTON_PIXMAP_ONLY) return;
  // The offset is set just for this call, so the label's own code draws the pushed text. It goes
  // back to 0 at once so that no other use of the label sees it. The base method is called
  // directly, because the class slot holds this very function.
  VL(w).label_offset = VB(w).armed ? VB(w).arm_offset : 0;
  vorLabelClassRec.vor_label_class.draw_string(w, e, r, clip);
  VL(w).label_offset = 0;
}

GC GetLabelGc(Widget w) { return VB(w).raised ? VB(w).raise_label_GC : VL(w).label_GC; }

// Picks the first usable pixmap in the order insensitive, armed, raised, plain. An indeterminate
// button takes the insensitive look even while it is sensitive.
void DrawPixmap(Widget w, XEvent*, Region, XRectangle*) {
  const VorButtonPart& b = VB(w);
  if (b.button_layout == XmBUTTON_LABEL_ONLY) return;
  bool insensitiveLook = !(VorIsSensitive(w) && b.determinate);
  Pixmap pixmap, mask;
  if (insensitiveLook && VorPixmapGood(b.insensitive_pixmap)) {
    pixmap = b.insensitive_pixmap;
    mask = b.insensitive_pixmap_mask;
  } else if (b.armed && VorPixmapGood(b.armed_pixmap)) {
    pixmap = b.armed_pixmap;
    mask = b.armed_pixmap_mask;
  } else if (b.raised && VorPixmapGood(b.raised_pixmap)) {
    pixmap = b.raised_pixmap;
    mask = b.raised_pixmap_mask;
  } else {
    pixmap = b.pixmap;
    mask = b.pixmap_mask;
  }
  VorButtonDrawPixmapOf(w, pixmap, mask);
}

// At rest the border is painted in the parent's background colour, which wipes out one drawn while
// the button was raised. That colour is known only for a Motif manager; under another parent
// nothing is drawn.
void DrawRaiseBorder(Widget w, XEvent*, Region, XRectangle*) {
  const VorButtonPart& b = VB(w);
  if (!b.raise_border_thickness || !(b.raise_on_enter || b.armed)) return;
  GC gc = nullptr;
  // The clicking test matters for toggles: one that stays armed after its click no longer counts
  // as pressed and loses the border.
  if (b.raised || (b.raise_on_enter && b.armed && b.clicking)) {
    gc = VPrim(w).highlight_GC;
  } else if (XtParent(w) && XmIsManager(XtParent(w))) {
    gc = reinterpret_cast<XmManagerWidget>(XtParent(w))->manager.background_GC;
  }
  if (!gc) return;
  Dimension h = VPrim(w).highlight_thickness;
  // The subtraction below goes into an unsigned size, so a widget no larger than its highlight is
  // left out.
  if (w->core.width <= 2 * h || w->core.height <= 2 * h) return;
  VorDrawRectangle(XtDisplay(w), VorPrimitiveDrawable(w), gc, h, h, w->core.width - 2 * h, w->core.height - 2 * h,
                   b.raise_border_thickness);
}

// Later steps paint over earlier ones: the selection lies under the text, and the raise border
// comes last. Slots that are null are skipped.
void DrawComponents(Widget w, XEvent* e, Region r, XRectangle* clip) {
  const VorLabelClassPart& l = VLC(XtClass(w));
  const VorButtonClassPart& c = VBC(XtClass(w));
  if (l.draw_selection) l.draw_selection(w, e, r, clip);
  if (l.draw_string) l.draw_string(w, e, r, clip);
  if (c.draw_pixmap) c.draw_pixmap(w, e, r, clip);
  if (c.draw_raise_border) c.draw_raise_border(w, e, r, clip);
}

void ExtraMethod(Widget, XtPointer) {}

}  // namespace

void VorButtonDrawPixmapOf(Widget w, Pixmap pixmap, Pixmap mask) {
  VorButtonPart& b = VB(w);
  if (!VorPixmapGood(pixmap) || !b.pixmap_rect.width || !b.pixmap_rect.height) return;
  Display* dpy = XtDisplay(w);
  Drawable d = VorPrimitiveDrawable(w);
  int x = b.pixmap_rect.x, y = b.pixmap_rect.y;
  // The same shift that DrawString gives the text, so both parts move together when pushed.
  if (b.armed) {
    x += b.arm_offset;
    y += b.arm_offset;
  }
  // The mask is in the pixmap's coordinates, so its origin has to follow the arm offset. With no
  // mask the clip is cleared, as the GC keeps its last setting.
  if (VorPixmapGood(mask)) {
    XSetClipOrigin(dpy, b.clip_GC, x, y);
    XSetClipMask(dpy, b.clip_GC, mask);
  } else {
    XSetClipMask(dpy, b.clip_GC, None);
  }
  XCopyArea(dpy, pixmap, d, b.clip_GC, 0, 0, b.pixmap_rect.width, b.pixmap_rect.height, x, y);
  // A pixmap made for the insensitive state is shown as it is; another one is dimmed with a
  // checkerboard in the background colour. The GC for it may not exist yet, since Initialize makes
  // it only when an insensitive pixmap is set.
  bool insensitiveLook = !(VorIsSensitive(w) && b.determinate);
  if (insensitiveLook && pixmap != b.insensitive_pixmap) {
    EnsureBackgroundGc(w);
    VorFillCheckerboard(dpy, d, VP(w).background_GC, x, y, b.pixmap_rect.width, b.pixmap_rect.height, 2);
  }
}

Boolean VorButtonPointInTrigger(Widget w, int x, int y) {
  const VorButtonPart& b = VB(w);
  const XRectangle& l = VL(w).label_rect;
  const XRectangle& p = b.pixmap_rect;
  // Finds the strip next to the lower or right-hand part, as long as the smaller part and as deep
  // as the spacing. In a width of 100, with a label of 40 at y 42 below a pixmap of 24 and spacing
  // 4, it starts at 38, 38 and measures 24 by 4. It returns false if there is no spacing or only
  // one part.
  auto gap = [&](XRectangle* g) -> bool {
    if (!b.spacing) return false;
    switch (b.button_layout) {
      case XmBUTTON_LABEL_ON_BOTTOM:
      case XmBUTTON_LABEL_ON_TOP: {
        int m = l.width < p.width ? l.width : p.width;
        int gy = b.button_layout == XmBUTTON_LABEL_ON_BOTTOM ? l.y - b.spacing : p.y - b.spacing;
        VorRectSet(g, (w->core.width - m) / 2, gy, m, b.spacing);
        return true;
      }
      case XmBUTTON_LABEL_ON_LEFT:
      case XmBUTTON_LABEL_ON_RIGHT: {
        int m = l.height < p.height ? l.height : p.height;
        int gx = b.button_layout == XmBUTTON_LABEL_ON_LEFT ? p.x - b.spacing : l.x - b.spacing;
        VorRectSet(g, gx, (w->core.height - m) / 2, b.spacing, m);
        return true;
      }
    }
    return false;
  };
  switch (b.button_trigger) {
    case XmBUTTON_TRIGGER_ANYWHERE: return True;
    // If the layout never shows the part that should trigger, every point counts; otherwise the
    // button could not be used.
    case XmBUTTON_TRIGGER_LABEL: return b.button_layout == XmBUTTON_PIXMAP_ONLY || VorPointInRect(&l, x, y);
    case XmBUTTON_TRIGGER_PIXMAP: return b.button_layout == XmBUTTON_LABEL_ONLY || VorPointInRect(&p, x, y);
    case XmBUTTON_TRIGGER_EITHER: {
      if (b.button_layout == XmBUTTON_LABEL_ONLY) return VorPointInRect(&l, x, y);
      if (b.button_layout == XmBUTTON_PIXMAP_ONLY) return VorPointInRect(&p, x, y);
      // The strip counts as well, so the pointer can pass from label to pixmap without the button
      // going flat in between.
      XRectangle g;
      return VorPointInRect(&l, x, y) || VorPointInRect(&p, x, y) || (gap(&g) && VorPointInRect(&g, x, y));
    }
    // The remaining trigger value is the reverse: only points outside both rectangles count.
    default: return !VorPointInRect(&l, x, y) && !VorPointInRect(&p, x, y);
  }
}

// Slots holding an inherit token are filled from the superclass when the class is initialized; the
// others name the functions above. The sections have to stay in the order of the class record.
VorButtonClassRec vorButtonClassRec = {
    VorMakeCoreClass({.superclass = reinterpret_cast<WidgetClass>(&vorLabelClassRec),
                      .class_name = "VorButton",
                      .widget_size = sizeof(VorButtonRec),
                      .class_part_initialize = ClassPartInitialize,
                      .initialize = Initialize,
                      .actions = kActions,
                      .resources = kResources,
                      .destroy = Destroy,
                      .set_values = SetValues,
                      .tm_table = kTranslations}),
    {XmInheritBorderHighlight, XmInheritBorderUnhighlight, XtInheritTranslations, ArmAndActivateAction, kSynResources,
     XtNumber(kSynResources), nullptr},
    {VorInheritBitGravity, PreferredGeometry, VorInheritGeometry, VorInheritUpdateRect, PrepareComponents,
     LayoutComponents, DrawBackground, DrawShadow, DrawComponents, nullptr},
    {LayoutString, DrawString, VorInheritDraw, GetLabelGc, VorInheritGc, nullptr},
    {LayoutPixmap, DrawPixmap, DrawRaiseBorder, reinterpret_cast<XtPointer>(ExtraMethod), nullptr},
};

WidgetClass vorButtonWidgetClass = reinterpret_cast<WidgetClass>(&vorButtonClassRec);

Boolean VorIsButton(Widget w) { return w && XtIsSubclass(w, vorButtonWidgetClass); }

// The widget comes back unmanaged, so the caller has to manage it before it appears.
Widget VorCreateButton(Widget parent, const char* name, ArgList args, Cardinal count) {
  return XtCreateWidget(name, vorButtonWidgetClass, parent, args, count);
}

// Answers what size the button would want in another layout. The layout is swapped in for the
// measurement and put back afterwards, with no redraw. An invalid layout gives a warning and
// leaves both results untouched, so callers should set them beforehand; either pointer may be
// null.
void VorButtonPreferredGeometry(Widget w, unsigned char layout, Dimension* width, Dimension* height) {
  unsigned char value = layout;
  XmRepTypeId id = XmRepTypeGetId(const_cast<char*>("ButtonLayout"));
  if (id == XmREP_TYPE_INVALID || !XmRepTypeValidValue(id, value, nullptr)) {
    VorWarning(w, "VorButtonPreferredGeometry: The given layout is invalid.", "Button", __LINE__);
    return;
  }
  unsigned char saved = VB(w).button_layout;
  VB(w).button_layout = layout;
  Dimension pw, ph;
  VorPrimitivePreferredGeometry(w, &pw, &ph);
  VB(w).button_layout = saved;
  if (width) *width = pw;
  if (height) *height = ph;
}
