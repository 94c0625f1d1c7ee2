// No grid class exists yet; the outliner work brings it and this test.
#include "compat/vorgrid.h"

Boolean VorIsGridWidget(Widget) { return False; }
