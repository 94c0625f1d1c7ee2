// A window manager (Debian's openbox) on a test's X server, and finding the
// program's top-level windows below the frames it puts around them. Header
// only; test code only.
#pragma once

#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace cvtest {

class WindowManager {
 public:
  // Starts openbox on the display and waits until it owns the screen (its
  // check window on the root); false when it is missing or does not.
  bool Start(const std::string& display, const std::string& log) {
    const std::string program = FindProgram("openbox");
    if (program.empty()) return false;
    if (!proc_.Start({program, "--sm-disable"}, log, {"DISPLAY=" + display}, true)) return false;
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    bool up = WaitUntil(
        [&] {
          Atom type = None;
          int format = 0;
          unsigned long count = 0, after = 0;
          unsigned char* data = nullptr;
          bool found = XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format,
                                          &count, &after, &data) == Success &&
                       count == 1;
          if (data) XFree(data);
          return found;
        },
        20000);
    XCloseDisplay(d);
    return up && proc_.Running();
  }

 private:
  Process proc_;
};

// The viewable windows at most three levels below the root (a client inside
// the window manager's frame) whose class hint names res_name, in stacking
// order.
inline void ManagedWindows(Display* display, Window w, const std::string& name, int depth, std::vector<Window>* out) {
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(display, w, &root, &parent, &kids, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    XClassHint hint{};
    bool named = false;
    if (XGetClassHint(display, kids[i], &hint)) {
      named = hint.res_name && name == hint.res_name;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    XWindowAttributes a;
    if (named && XGetWindowAttributes(display, kids[i], &a) && a.map_state == IsViewable) out->push_back(kids[i]);
    else if (!named && depth > 1) ManagedWindows(display, kids[i], name, depth - 1, out);
  }
  if (kids) XFree(kids);
}

inline std::vector<Window> ManagedWindows(Display* display, const std::string& name) {
  std::vector<Window> out;
  XSync(display, False);
  ManagedWindows(display, DefaultRootWindow(display), name, 3, &out);
  return out;
}

inline Window ManagedWindow(Display* display, const std::string& name) {
  std::vector<Window> all = ManagedWindows(display, name);
  return all.empty() ? None : all.back();
}

}  // namespace cvtest
