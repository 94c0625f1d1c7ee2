// Playing the window manager in tests with plain Xlib: finding a top-level
// window by its title and asking it to close (WM_DELETE_WINDOW), as a window
// manager does when the user closes it. Header only; test code only.
#pragma once

#include <cstring>

#include <X11/Xlib.h>

namespace cvtest {

// A child of the root (or of one of its children) whose WM_NAME is title.
inline Window FindWindowNamed(Display* dpy, const char* title) {
  XSync(dpy, False);
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  Window found = None;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) return None;
  for (unsigned int i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(dpy, kids[i], &name) && name) {
      if (strcmp(name, title) == 0) found = kids[i];
      XFree(name);
    }
  }
  if (kids) XFree(kids);
  return found;
}

inline void SendDeleteWindow(Display* dpy, Window window) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, window, False, NoEventMask, &e);
  XFlush(dpy);
}

// What a session manager's window manager sends before saving the session.
inline void SendSaveYourself(Display* dpy, Window window) {
  XEvent e;
  memset(&e, 0, sizeof e);
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_SAVE_YOURSELF", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, window, False, NoEventMask, &e);
  XFlush(dpy);
}

}  // namespace cvtest
