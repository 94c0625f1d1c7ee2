// VorButton: push and toggle button with a pixmap beside or instead of the
// label, per-state pixmaps, a raise-on-enter look and a trigger area.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

#include "widgets/Label.h"

// Public interface of the button class: the class pointer, the resource names clients put in
// argument lists, the callback record and the creation, geometry and class-test functions. The
// records behind the widget stay out of this header, so client code reaches its state through
// resources and these calls.
extern WidgetClass vorButtonWidgetClass;

#define XmNbutton3DownCallback "button3DownCallback"
#define XmNbutton3UpCallback "button3UpCallback"
#define XmNarmedPixmap "armedPixmap"
#define XmNraisedPixmap "raisedPixmap"
#define XmNinsensitivePixmap "insensitivePixmap"
#define XmNarmedPixmapMask "armedPixmapMask"
#define XmNraisedPixmapMask "raisedPixmapMask"
#define XmNinsensitivePixmapMask "insensitivePixmapMask"
#define XmNpixmapMask "pixmapMask"
#define XmNarmed "armed"
#define XmNarmBackground "armBackground"
#define XmNarmOffset "armOffset"
#define XmNfillOnEnter "fillOnEnter"
#define XmNraiseForeground "raiseForeground"
#define XmNraiseBackground "raiseBackground"
#define XmNraiseBorderThickness "raiseBorderThickness"
#define XmNraiseOnEnter "raiseOnEnter"
#define XmNraised "raised"
#define XmNdeterminate "determinate"
#define XmNbuttonLayout "buttonLayout"
#define XmNbuttonTrigger "buttonTrigger"
#define XmNemulateMotif "emulateMotif"
#define XmNtransparentCursor "transparentCursor"

// The first two fields have the order and types of XmAnyCallbackStruct, so a handler that needs
// just the reason and event can read this record through that type.
struct VorButtonCallbackStruct {
  int reason;
  XEvent* event;
  Boolean armed;
  Boolean raised;
};

Widget VorCreateButton(Widget parent, const char* name, ArgList args, Cardinal count);
void VorButtonPreferredGeometry(Widget w, unsigned char layout, Dimension* width, Dimension* height);
Boolean VorIsButton(Widget w);
