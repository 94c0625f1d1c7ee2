// Filled in the program by xview/xvshell.cpp.
// The window side of the X front end's document views: the compositor of a
// new view, its size bookkeeping, repaints, the window-gravity mode and each
// view's image display group. Start-up installs the slots
// (xview/xvshell.cpp, from shell/feservices.cpp). See
// runtime/frontend/feservice.h for the pattern.
#pragma once

#include <cstdint>

struct ViewContext;
struct LYR_Compositor;
struct _XDisplay;

struct FE_ViewShellOps {
  LYR_Compositor* (*makeViewCompositor)(ViewContext* context);
  void (*noteViewSize)(ViewContext* context);
  void (*repaintRect)(ViewContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
  int (*setWindowGravityMode)(_XDisplay* display, const char* value, unsigned long parent);
  bool (*initImageGroup)(ViewContext* context);
  void (*freeImageGroup)(ViewContext* context);
};

// Installs the non-null slots of ops (start-up only).
void FE_InstallViewShellOps(const FE_ViewShellOps& ops, const char* by = __builtin_FILE());
// Every slot back to its default.
void FE_ResetViewShellOps();

// The compositor of a new browser view (window and shared backing drawables,
// 15 frames a second), or null. The window drawable's record becomes the
// view's current fe_Drawable.
LYR_Compositor* fe_MakeViewCompositor(ViewContext* context);
// Stores the drawing area's size as the visible size and measures the room
// each scroll bar takes the first time it is shown (15 until then).
void fe_NoteViewSize(ViewContext* context);
// Repaints a document rectangle through the context's compositor (or editor).
void fe_RepaintRect(ViewContext* context, int32_t x, int32_t y, int32_t width, int32_t height);
// Sets fe_WindowGravityMode (xview/xvscroll.h) from the resource text,
// probing the display when the text asks for it; returns the mode, or -1
// when it could not be set. The probe's windows go inside parent (a window
// id; 0 for the root).
int fe_SetWindowGravityMode(_XDisplay* display, const char* value, unsigned long parent = 0);
// True when the context has its image display group, making it (with an X
// display interface and fe_ImageGroupNotice observing it) when it has none;
// false when the display interface cannot be made.
bool fe_InitImageGroup(ViewContext* context);
// Takes the context's observer off its image display group, destroys the
// group and drops the context's image colour space; nothing without a group.
void fe_FreeImageGroup(ViewContext* context);
