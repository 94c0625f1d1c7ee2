// Stands in for the compose and address-book windows until they exist: the
// real ones open the address book, composition windows and start the
// conference program. Until
// then nothing opens or starts, no context is returned, and each says so.
#include <cstdio>

#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "xcompose/xcwindows.h"

__attribute__((weak)) ViewContext* fe_RaiseAddressBookWindow(Widget, VOR_Frame*, WindowChrome*) {
  fprintf(stderr, "%s: the address book is not built yet\n", fe_ProgramName());
  return nullptr;
}

__attribute__((weak)) void fe_StartConference(Widget, const char*, int, const char*) {
  fprintf(stderr, "%s: the conference launcher is not built yet\n", fe_ProgramName());
}

__attribute__((weak)) void* fe_OpenComposeWindow(Widget, WindowChrome*, ViewContext*, void*, void*, int, bool) {
  fprintf(stderr, "%s: the composition window is not built yet\n", fe_ProgramName());
  return nullptr;
}

// No composition window exists yet, so a destroyed pane has no frame to close.
__attribute__((weak)) void FE_ComposePaneDestroyed(MSG_Pane*) {}
