// Stands in for the address-book window and the conference launcher until
// they exist: the real ones open the address book and start the conference
// program. Until then nothing opens or starts, no context is returned, and
// each says so (the address book in an alert on the window it was asked
// from as well).
#include <cstdio>

#include "runtime/frontend/fealerts.h"
#include "shell/fe_entry.h"
#include "shell/fe_front.h"
#include "xcompose/xcwindows.h"
#include "xframe/frame.h"

ViewContext* fe_RaiseAddressBookWindow(Widget, VOR_Frame* frame, WindowChrome*) {
  fprintf(stderr, "%s: the address book is not built yet\n", fe_ProgramName());
  FE_ShowAlert(frame ? frame->getContext() : fe_LiveContextAt(0), "The address book is not built yet.");
  return nullptr;
}

void fe_StartConference(Widget, const char*, int, const char*) {
  fprintf(stderr, "%s: the conference launcher is not built yet\n", fe_ProgramName());
}
