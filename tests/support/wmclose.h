// Playing the window manager in tests with plain Xlib: finding a top-level
// window by its title or resource name, reading its title, and asking it to
// close (WM_DELETE_WINDOW), as a window manager does when the user closes it.
// Header only; test code only.
#pragma once

#include <cstring>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

// The viewable top-level window of that resource name (another process's
// shell widget name), or None.
inline Window ViewableTopLevel(Display* dpy, const std::string& name) {
  Window root, parent, *kids = nullptr, found = None;
  unsigned int n = 0;
  XSync(dpy, False);
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &kids, &n)) return None;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XClassHint hint{};
    XWindowAttributes a;
    if (XGetClassHint(dpy, kids[i], &hint)) {
      if (hint.res_name && name == hint.res_name && XGetWindowAttributes(dpy, kids[i], &a) && a.map_state == IsViewable)
        found = kids[i];
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  if (kids) XFree(kids);
  return found;
}

// A window's WM_NAME, or "".
inline std::string WindowTitle(Display* dpy, Window window) {
  char* name = nullptr;
  std::string title;
  if (window && XFetchName(dpy, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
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
