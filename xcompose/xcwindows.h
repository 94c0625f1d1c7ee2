// Composition and address-book windows, and the conference launcher, as
// other windows open them.
#pragma once

#include <X11/Intrinsic.h>

#include "shell/fe_entry.h"

class VOR_Frame;

// The one address-book window, made on first use and shown; its context.
ViewContext* fe_RaiseAddressBookWindow(Widget parent, VOR_Frame* frame, WindowChrome* chrome);
// Starts the conference program, inviting the address when one is given.
void fe_StartConference(Widget widget, const char* address, int kind, const char* server);
