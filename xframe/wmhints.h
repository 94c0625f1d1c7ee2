// Small X-level services that several window classes share: the two window
// properties through which the program and a cooperating window manager
// agree on stacking, a menubar built from a flat table, and a compound-
// string resource set from a plain text. Main thread only.
#pragma once

#include <X11/Intrinsic.h>

// Stacking bits of "_CORVANIS_WM_HINTS".
enum { FE_WM_LOWERED = 1, FE_WM_RAISED = 2, FE_WM_Z_LOCKED = 4 };

// "_CORVANIS_WM_VERSION" on the screen's root window, or -1 when it is
// missing, not 32-bit or empty (no cooperating window manager runs).
long fe_GetWMVersion(Screen* screen);
// "_CORVANIS_WM_HINTS" of the window, or 0 under the same conditions.
long fe_GetWMHints(Screen* screen, Window window);
void fe_SetWMHints(Screen* screen, Window window, long bits);
// Ors the bits into the window's hints.
void fe_AddWMHints(Screen* screen, Window window, long bits);

// One row of a menubar table. A top-level row (a menu) is followed by its
// item rows and a row with a null name; a top-level row with a null name
// ends the table. Item types: 0 push button made insensitive, 1 push button,
// 2 to 5 no widget. An item named "" is a separator. The slot offset (0 for
// none) is a byte offset into the caller's slot record where the widget made
// is stored.
struct fe_MenuSpec {
  const char* name;
  XtCallbackProc callback;
  int type;
  void* unread;
  int slotOffset;
  XtPointer closure;
};

// What an item's activate callback receives: the context given to the
// builder and the row's closure value. Freed with the gadget.
struct fe_MenuItemClosure {
  void* context;
  XtPointer value;
};

// A Motif menubar "menuBar" under the parent, in the visual, colormap and
// depth of the parent's own parent. Each top-level row's cascade gets the
// cascading callback with the closure, and the row's own callback when it
// has one; the menu named "help" becomes the help widget wherever it sits.
Widget fe_BuildMenubar(Widget parent, const fe_MenuSpec* table, void* context, XtPointer closure, void* slots,
                       XtCallbackProc cascading);
// The items of one pulldown, from the first item row up to its null row;
// answers the number of rows consumed, the null row included.
int fe_BuildMenuItems(Widget pulldown, const fe_MenuSpec* items, void* context, void* slots);

// Sets an XmString resource from the text in the default character set.
void fe_SetXmStringResource(Widget widget, const char* resource, const char* text);
