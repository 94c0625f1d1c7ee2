// Stands in for the mail and news windows until they exist: the real ones
// forward a pane's change notices to its window's view (folder and message
// lists, the message area). Without windows there is no view to tell.
#include "shell/fe_entry.h"

__attribute__((weak)) void FE_NotifyPaneChange(MSG_Pane*, bool, int32_t, uintptr_t) {}
__attribute__((weak)) void FE_ListChangeStarting(MSG_Pane*, bool, int32_t, int32_t, int32_t) {}
__attribute__((weak)) void FE_ListChangeFinished(MSG_Pane*, bool, int32_t, int32_t, int32_t) {}
