// Front-end framework: the frame factory, the application object's exit and
// the frame command dispatch that the shell calls.
#pragma once

#include <X11/Intrinsic.h>

#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

// Makes the window of the kind (0 browser, 1 and 2 mail and news, 5
// composition, 6 download, 9 notifier, 12 address book, 15 dialog, 17
// editor, 18 search) and returns its context, or null.
ViewContext* fe_MakeFrameOfType(Widget toplevel, ViewContext* parent, URLRecord* url, const char* name, int kind,
                                int flag, WindowChrome* chrome);
// Asks every window to close and the program to exit (once).
void fe_AppExit();
// The same, asked by a signal handler (through the main loop) or the last
// window's close.
void VOR_App_ExitRequest(int signal);
// Runs a command by name; args[0] is the name, optionally after
// "vorDoCommand" or "vorDoCmd"; a final "<remote>" marks remote origin.
// Returns 0 when the command ran.
int fe_FrameCommandDispatch(Widget shell, XEvent* event, char** args, int count);

// Installs the screen slots (runtime/frontend/fescreen.h: depths and the
// area panels leave free, from the X display).
void fe_InstallScreenSlots();
