// The frames' own calls of a window's progress state: the logo's animation,
// the end of the progress display, the percentage. The document view's slots
// that report loads are in runtime/frontend/feframe.h. Main thread only.
#pragma once

#include <cstdint>

struct ViewContext;

// The logo of the context's window runs or stops; the window's progress
// state stops (the bar and the logo) or is forgotten (a window being taken
// down).
void fe_StartLogoAnimation(ViewContext* context);
void fe_StopLogoAnimation(ViewContext* context);
void fe_StopProgress(ViewContext* context);
void fe_ForgetProgress(ViewContext* context);
// (value - minimum) x 100 / (maximum - minimum) in 64 bits, 0 when maximum
// <= minimum, within 0..100.
int fe_ProgressPercentOf(int64_t value, int64_t minimum, int64_t maximum);
