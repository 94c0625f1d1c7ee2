// VorTaskBar: a tool bar with a private action button before its other
// buttons (the docked task bar's undock button).
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

extern WidgetClass vorTaskBarWidgetClass;

#define XmNactionCallback "actionCallback"
#define XmNactionButton "actionButton"
#define XmNactionCursor "actionCursor"
#define XmNactionPixmap "actionPixmap"
#define XmNshowActionButton "showActionButton"

Widget VorCreateTaskBar(Widget parent, const char* name, ArgList args, Cardinal count);
Boolean VorIsTaskBar(Widget w);
