// VorProgressBar: a label drawn over a filled bar. With a known amount of
// work the bar fills a percentage range; with an unknown amount a "cylon"
// block travels back and forth one step per tick.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

extern WidgetClass vorProgressBarWidgetClass;

#define XmNbarColor "barColor"
#define XmNstartPercent "startPercent"
#define XmNendPercent "endPercent"
#define XmNcylonInterval "cylonInterval"
#define XmNcylonOffset "cylonOffset"
#define XmNcylonRunning "cylonRunning"
#define XmNcylonWidth "cylonWidth"

Widget VorCreateProgressBar(Widget parent, const char* name, ArgList args, Cardinal count);
void VorProgressBarSetPercentages(Widget w, int start, int end);
// A null label shows an empty one.
void VorProgressBarSetComponents(Widget w, XmString label, int start, int end);
void VorProgressBarCylonStart(Widget w);
void VorProgressBarCylonStop(Widget w);
void VorProgressBarCylonReset(Widget w);
void VorProgressBarCylonTick(Widget w);
Boolean VorIsProgressBar(Widget w);
