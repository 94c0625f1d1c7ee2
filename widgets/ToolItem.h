// VorToolItem: holds one item (a tool bar) and optionally one logo at its
// right edge; the item gets all the width the logo leaves.
#pragma once

#include <X11/Intrinsic.h>

extern WidgetClass vorToolItemWidgetClass;

#define XmNitem "item"
#define XmNlogo "logo"

Widget VorCreateToolItem(Widget parent, const char* name, ArgList args, Cardinal count);
