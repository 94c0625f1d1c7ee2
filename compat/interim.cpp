// Least form of the grid layer: the outliner work brings the grid widget
// class, and this test then answers for widgets of that class. Until then no
// widget is a grid, which is the true answer.
#include "compat/vorgrid.h"

Boolean VorIsGridWidget(Widget) { return False; }
