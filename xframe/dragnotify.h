// The program's own drags of list rows and columns (bookmarks, folders,
// messages, outliner headings) between its windows: the drag record, shells
// that take such drops, and the notification that moves the drag icon and
// tells them. Main thread only; one such drag runs at a time.
#pragma once

#include <X11/Intrinsic.h>

struct fe_DragState;
// Phases: 0 started, 1 pointer moved, 2 dropped, 3 ended.
using fe_DragCallback = void (*)(Widget target, XtPointer closure, int phase, fe_DragState* drag, XEvent* event);

struct fe_DragState {
  Widget dragWindow;  // the icon shell; null while no drag runs
  int hotX, hotY;
  int type;  // 0 none; 7 an outliner column; others the views' own
  void* source;
  fe_DragCallback callback;
};
// The process-wide record.
extern fe_DragState fe_dragState;

// Registers a shell (newest first); the entry goes with the widget.
void fe_AddDropShell(Widget shell, fe_DragCallback callback, XtPointer closure);
// Moves the icon so that the hot spot is at the event's root position (phase
// 0 pops it up) and tells every registered shell, newest first; a drop goes
// only to the first shell under the pointer that is managed all the way up.
void fe_DragNotify(fe_DragState* drag, XEvent* event, int phase);
