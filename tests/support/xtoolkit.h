// A toolkit display on a test's own Xvfb (24-bit TrueColor) for test
// binaries of the X front end, and the little a test needs to play the
// window manager and the user: WM_DELETE_WINDOW, pointer and key presses
// through XTest, pixels read back. Header only; test code only.
#pragma once

#include "tests/support/labelcheck.h"
#include "tests/support/refpicture.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <Xm/Label.h>
#include <Xm/LabelG.h>
#include <Xm/MenuShell.h>
#include <Xm/Xm.h>

namespace cvtest {

class XToolkit {
 public:
  // Starts the server and opens the display under the application name and
  // class; the fallback resources (null-terminated) apply to every widget.
  bool Start(const char* name = "corvanis", const char* const* fallback = nullptr) {
    if (!xvfb_.Start("1024x768x24")) return false;
    XtToolkitInitialize();
    app_ = XtCreateApplicationContext();
    if (fallback) XtAppSetFallbackResources(app_, const_cast<String*>(fallback));
    int argc = 1;
    char* argv[] = {const_cast<char*>(name), nullptr};
    display_ = XtOpenDisplay(app_, xvfb_.display().c_str(), name, "Corvanis", nullptr, 0, &argc, argv);
    if (!display_) return false;
    top_ = XtVaAppCreateShell(name, "Corvanis", applicationShellWidgetClass, display_, XtNwidth, 1, XtNheight, 1,
                              XtNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(top_);
    return true;
  }
  Display* display() const { return display_; }
  XtAppContext app() const { return app_; }
  Widget top() const { return top_; }

  // Processes events until none is pending and the server has answered.
  void Drain() {
    for (int round = 0; round < 3; ++round) {
      XSync(display_, False);
      while (XtAppPending(app_)) XtAppProcessEvent(app_, XtIMAll);
    }
  }
  // Waits (serving events) until the window is viewable.
  bool WaitViewable(Widget w, int rounds = 200) {
    for (int i = 0; i < rounds; ++i) {
      Drain();
      XWindowAttributes a;
      if (XtWindow(w) && XGetWindowAttributes(display_, XtWindow(w), &a) && a.map_state == IsViewable) return true;
      usleep(5000);
    }
    return false;
  }

  // What a window manager sends when the user closes the window.
  void SendDeleteWindow(Window window) { cvtest::SendDeleteWindow(display_, window); }

  // The pointer to the widget's point (x, y), then optional button presses.
  // A gadget's point is in its parent's window.
  void MoveTo(Widget w, int x, int y) {
    Window child;
    int rx = 0, ry = 0;
    if (!XtIsWidget(w)) {
      Position gx = 0, gy = 0;
      XtVaGetValues(w, XtNx, &gx, XtNy, &gy, nullptr);
      x += gx, y += gy;
    }
    XTranslateCoordinates(display_, XtWindowOfObject(w), DefaultRootWindow(display_), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(display_, -1, rx, ry, CurrentTime);
    Drain();
  }
  void Press(unsigned button = 1) {
    XTestFakeButtonEvent(display_, button, True, CurrentTime);
    Drain();
  }
  void Release(unsigned button = 1) {
    XTestFakeButtonEvent(display_, button, False, CurrentTime);
    Drain();
  }
  void Click(Widget w, int x, int y, unsigned button = 1) {
    MoveTo(w, x, y);
    Press(button);
    Release(button);
  }
  void Key(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    Drain();
  }

  // The pixel of the widget's window at (x, y).
  unsigned long Pixel(Widget w, int x, int y) {
    XImage* image = XGetImage(display_, XtWindow(w), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return ~0UL;
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
  }
  unsigned long Named(const char* colour) {
    XColor c, exact;
    XAllocNamedColor(display_, DefaultColormap(display_, DefaultScreen(display_)), colour, &c, &exact);
    return c.pixel;
  }

 private:
  Xvfb xvfb_;
  XtAppContext app_ = nullptr;
  Display* display_ = nullptr;
  Widget top_ = nullptr;
};

}  // namespace cvtest
