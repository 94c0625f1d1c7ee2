// A display on the test's own Xvfb for the document view's tests, a view
// context with its front-end data, and doubles of the shell and dialog
// calls the view makes (they record what they were asked). Test code only.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <string>
#include <vector>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "runtime/viewcontext.h"

namespace xvtest {

struct Repaint {
  int x, y, width, height;
};

// What the doubles saw.
struct Doubles {
  std::vector<ViewContext*> live;
  std::vector<Repaint> repaints;
  std::vector<std::string> alerts;
  int noteViewSize = 0;
  bool treeBusy = false;
  int reloads = 0, reflows = 0;
  std::vector<std::string> opened;     // addresses FE_OpenURLInContext was given
  std::vector<ViewContext*> openedIn;  // and the contexts
};
Doubles& doubles();

// One Xvfb and toolkit display per test binary and geometry.
class Server {
 public:
  // Starts (once) a server of the geometry, e.g. "1024x768x24".
  static Server* Get(const char* geometry);
  Display* display() const { return display_; }
  XtAppContext app() const { return app_; }
  Widget top() const { return top_; }
  Screen* screen() const { return DefaultScreenOfDisplay(display_); }
  void Drain();

 private:
  cvtest::Xvfb xvfb_;
  XtAppContext app_ = nullptr;
  Display* display_ = nullptr;
  Widget top_ = nullptr;
};

// A context of the kind with zeroed front-end data whose shell is a new
// realized top-level window of the server; freed with Free.
ViewContext* NewContext(Server* server, uint32_t type, int width = 400, int height = 300);
void FreeContext(ViewContext* context);

// Forgets the scanned font table and the fixed font: both belong to the
// display they were scanned on, and a later suite on another server would
// draw with fonts that server does not know. Fonts opened stay open, since
// cached font records may still point at them.
void ForgetFonts();

}  // namespace xvtest
