// VorDashBoard: the status strip at the bottom of a window: an optional tool
// bar, a progress bar, a status line and the docked task bar, which can be
// undocked into a floating dialog shell and docked back.
#pragma once

#include <X11/Intrinsic.h>
#include <Xm/Xm.h>

extern WidgetClass vorDashBoardWidgetClass;

#define XmNdockCallback "dockCallback"
#define XmNundockCallback "undockCallback"
#define XmNfloatingMapCallback "floatingMapCallback"
#define XmNfloatingUnmapCallback "floatingUnmapCallback"
#define XmNprogressBar "progressBar"
#define XmNstatusBar "statusBar"
#define XmNdockedTaskBar "dockedTaskBar"
#define XmNtoolBar "toolBar"
#define XmNfloatingShell "floatingShell"
#define XmNfloatingTaskBar "floatingTaskBar"
#define XmNshowDockedTaskBar "showDockedTaskBar"
#define XmNdocked "docked"
#define XmNundockPixmap "undockPixmap"

enum { XmCR_DOCK = 1057, XmCR_FLOATING_MAP = 1060, XmCR_FLOATING_UNMAP = 1061, XmCR_UNDOCK = 1088 };

Widget VorCreateDashBoard(Widget parent, const char* name, ArgList args, Cardinal count);
Boolean VorIsDashBoard(Widget w);
