// VorLogo: a button that shows one pixmap while idle and cycles through a
// table of frames while animating.
#pragma once

#include <X11/Intrinsic.h>

extern WidgetClass vorLogoWidgetClass;

#define XmNanimationCallback "animationCallback"
#define XmNanimationInterval "animationInterval"
#define XmNanimationRunning "animationRunning"
#define XmNcurrentPixmapIndex "currentPixmapIndex"
#define XmNanimationPixmaps "animationPixmaps"
#define XmNnumAnimationPixmaps "numAnimationPixmaps"
#define XmNresetWhenIdle "resetWhenIdle"

Widget VorCreateLogo(Widget parent, const char* name, ArgList args, Cardinal count);
void VorLogoAnimationStart(Widget w);
void VorLogoAnimationStop(Widget w);
void VorLogoAnimationReset(Widget w);
Boolean VorIsLogo(Widget w);
