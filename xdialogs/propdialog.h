// The property dialog shell the editor's dialogs share with the other task
// dialogs.
#pragma once

#include <X11/Intrinsic.h>

#include "runtime/viewcontext.h"

// A prompt dialog called name on the context's window: its visual, colormap
// and depth, growing with its content, transient for the window, destroyed
// when the window manager closes it, never unmanaged by its own buttons,
// with the selection label, text and Help button taken out; OK, Cancel, the
// separator and Apply shown as asked; modal (primary application) when asked.
Widget fe_CreatePropertyDialog(ViewContext* context, const char* name, bool showOk, bool showCancel, bool showSeparator,
                               bool showApply, bool modal);
