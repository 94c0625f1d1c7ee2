// The grid widget the outliner will sit on. Until it is built no widget is a
// grid, so walks that treat grids apart (translations) leave every widget as
// it is.
#pragma once

#include <X11/Intrinsic.h>

Boolean VorIsGridWidget(Widget w);
