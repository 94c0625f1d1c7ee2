// The address-book window and the conference launcher as the frames reach
// them: the address-book windows (xaddrbook/), built above the frames, set
// the hooks when the program links them. A binary without them opens
// nothing, returns no context and says so.
#include "xcompose/xcwindows.h"

#include <cstdio>

#include "runtime/frontend/fealerts.h"
#include "shell/fe_front.h"
#include "xframe/frame.h"

ViewContext* (*VOR_RaiseAddressBookHook)(Widget parent, VOR_Frame* frame, WindowChrome* chrome) = nullptr;
void (*VOR_StartConferenceHook)(Widget widget, const char* address, int kind, const char* server) = nullptr;

ViewContext* fe_RaiseAddressBookWindow(Widget parent, VOR_Frame* frame, WindowChrome* chrome) {
  if (VOR_RaiseAddressBookHook) return VOR_RaiseAddressBookHook(parent, frame, chrome);
  fprintf(stderr, "%s: this program has no address book\n", fe_ProgramName());
  FE_ShowAlert(frame ? frame->getContext() : fe_LiveContextAt(0), "This program has no address book.");
  return nullptr;
}

void fe_StartConference(Widget widget, const char* address, int kind, const char* server) {
  if (VOR_StartConferenceHook) VOR_StartConferenceHook(widget, address, kind, server);
  else fprintf(stderr, "%s: this program has no conference launcher\n", fe_ProgramName());
}
