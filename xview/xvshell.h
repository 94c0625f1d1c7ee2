// The document views' window side: the view compositor with its window
// drawable and the backing drawable whose one off-screen pixmap all views of
// the display share, the view's size bookkeeping, repaint requests, the
// window-gravity mode with its probe of the server, and each view's image
// display group. They fill the slots of runtime/frontend/feviewshell.h
// (fe_InstallViewShellSlots, xvslots.h), and the shell's windows call them
// directly. Main thread only.
#pragma once

#include <cstdint>

struct ViewContext;
struct LYR_Compositor;
struct _XDisplay;

// As runtime/frontend/feviewshell.h describes the calls they fill.
LYR_Compositor* fe_ShellMakeViewCompositor(ViewContext* context);
void fe_ShellNoteViewSize(ViewContext* context);
void fe_ShellRepaintRect(ViewContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
int fe_ShellSetWindowGravityMode(_XDisplay* display, const char* value, unsigned long parent);
bool fe_ShellInitImageGroup(ViewContext* context);
void fe_ShellFreeImageGroup(ViewContext* context);

// True when the server keeps a static-gravity child still while its parent's
// origin moves.
bool fe_ProbeWindowGravity(_XDisplay* display, unsigned long parent = 0);
// The server whose answer is known without a probe: always a failure.
bool fe_GravityProbeKnownToFail(const char* vendor, int release);
