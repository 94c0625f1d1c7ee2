// The cascade entry of bookmark menus: a Motif cascade button with a folder
// pixmap left of its label and the drop accents of VorBmButton (a line
// above, a line below or a box around it), whose state it shares. Main
// thread only.
#pragma once

#include <X11/Intrinsic.h>

#include "widgets/BmButton.h"

extern WidgetClass vorBmCascadeWidgetClass;

Widget VorCreateBmCascade(Widget parent, const char* name, ArgList args, Cardinal count);
Boolean VorIsBmCascade(Widget w);
// The accent a pointer at y shows on an entry of the height: the top
// quarter above, the bottom quarter below, the middle the box; in box-only
// mode the box anywhere inside.
unsigned char VorBmCascadeAccentFor(int y, int height, bool boxOnly);
void VorBmCascadeUpdateAccent(Widget w, int y);
