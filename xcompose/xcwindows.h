// Composition and address-book windows, and the conference launcher, as
// other windows open them.
#pragma once

#include <X11/Intrinsic.h>

#include "shell/fe_entry.h"

class VOR_Frame;

// Set by the address-book windows when they are linked in.
extern ViewContext* (*VOR_RaiseAddressBookHook)(Widget parent, VOR_Frame* frame, WindowChrome* chrome);
extern void (*VOR_StartConferenceHook)(Widget widget, const char* address, int kind, const char* server);
// The one address-book window, made on first use and shown; its context.
ViewContext* fe_RaiseAddressBookWindow(Widget parent, VOR_Frame* frame, WindowChrome* chrome);
// Starts the conference program, inviting the address when one is given.
void fe_StartConference(Widget widget, const char* address, int kind, const char* server);
// A composition window for the parent context (HTML mode 0 follows
// "mail.html_compose", 1 plain text, 2 HTML; news for a newsgroup posting);
// its composition pane, or null when none could be opened.
void* fe_OpenComposeWindow(Widget parent, WindowChrome* chrome, ViewContext* parentContext, void* fields, void* further,
                           int htmlMode, bool news);
