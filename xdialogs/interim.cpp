// Interim alerts: the dialogs subsystem will show these in X windows (a
// non-modal error alert, and a modal one that waits for the user). Until it
// exists the text goes to standard error so that nothing is lost silently;
// the definitions are weak so that the real ones and test doubles replace
// them.
#include "xdialogs/fedialogs.h"

#include <cstdio>

__attribute__((weak)) void FE_ShowAlert(ViewContext*, const char* text) {
  fprintf(stderr, "corvanis: %s\n", text ? text : "");
}

__attribute__((weak)) void FE_ShowAlertAndWait(ViewContext*, const char* text) {
  fprintf(stderr, "corvanis: %s\n", text ? text : "");
}
