// Cursors shared by every window of a display, one per cursor name.
//
// A cursor of the desktop's cursor theme is made from picture files (the
// animated "watch" reads 60 pictures out of a 4 MB file, then uploads each):
// making one per window, or the same one in several places, repeats that
// work. Every window that shows a named cursor takes it from here, and a
// window about to need one can have its pictures read on a worker thread
// beforehand, so that only the upload is left for the moment it is shown.
// The cursor is the one the X library makes for that name: the theme's
// pictures at the theme's size, or the cursor font's shape without a theme.
#pragma once

#include <X11/Intrinsic.h>

// The display's cursor of that name (a cursor-font name: "watch", "hand2",
// "crosshair", ...), made the first time a window of the display asks;
// None when the name is not a cursor's. The cursor lives as long as the
// display: callers never free it.
Cursor VorSharedCursor(Widget w, const char* name);

// Reads the theme's pictures of that cursor on a worker thread, unless the
// display has that cursor or its pictures are being read. Without a theme,
// or without the X library's theme support, it does nothing and the cursor
// is made as usual when asked for.
void VorPreloadCursor(Widget w, const char* name);

// For tests: whether the display's cursor of that name was made from
// pictures read beforehand.
bool VorCursorWasPreloaded(Display* display, const char* name);

// For tests: whether that cursor's theme file was found and read without the
// X library's own file search and streams (the result is the same cursor).
bool VorCursorFileWasMapped(Display* display, const char* name);
