// XmHPanedWindow: a manager that lays its panes side by side (or one above
// the other with XmNorientation XmVERTICAL), a separator and a sash between
// neighbours; dragging a sash, or moving it with the keyboard, shares the
// space between the panes next to it within their XmNpaneMinimum and
// XmNpaneMaximum. The resources and constraints are those of Motif's
// paned window, plus XmNorientation (default XmHORIZONTAL).
#pragma once

#include <Xm/Xm.h>

extern WidgetClass xmHPanedWindowWidgetClass;

Widget XmCreateHPanedWindow(Widget parent, const char* name, ArgList args, Cardinal count);
Boolean XmIsHPanedWindow(Widget w);
