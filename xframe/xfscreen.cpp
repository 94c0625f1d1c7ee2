// What scripts learn of and do to a window's place on the screen: the
// chrome applied to a window's frame (bars, size, position, stacking), and
// the screen's size, depths and the area panels leave free, read from the
// X display (the root window's _NET_WORKAREA for the current desktop).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <Xm/Xm.h>

#include "runtime/frontend/fescreen.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xframe/command.h"
#include "xframe/frame.h"
#include "xframe/xframe.h"

namespace {

Widget ShellOf(ViewContext* context) {
  ViewContext* top = context ? XP_TopContext(context) : nullptr;
  return top && top->feData ? reinterpret_cast<Widget>(top->feData->shell) : nullptr;
}

Screen* ScreenOf(ViewContext* context) {
  Widget shell = ShellOf(context);
  return shell ? XtScreen(shell) : nullptr;
}

// One CARDINAL property of the root window: its items (freed by the
// caller with XFree), or none.
unsigned long* RootCardinals(Display* display, Window root, const char* name, unsigned long* count) {
  *count = 0;
  Atom atom = XInternAtom(display, name, True);
  if (atom == None) return nullptr;
  Atom type = None;
  int format = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, count, &after, &data) !=
          Success ||
      type != XA_CARDINAL || format != 32 || !data) {
    if (data) XFree(data);
    *count = 0;
    return nullptr;
  }
  return reinterpret_cast<unsigned long*>(data);
}

bool ScreenDepth(ViewContext* context, int32_t* pixelDepth, int32_t* colorDepth) {
  Screen* screen = ScreenOf(context);
  *pixelDepth = *colorDepth = screen ? DefaultDepthOfScreen(screen) : 0;
  return screen != nullptr;
}

bool ScreenAvailArea(ViewContext* context, int32_t* width, int32_t* height, int32_t* left, int32_t* top) {
  *width = *height = *left = *top = 0;
  Screen* screen = ScreenOf(context);
  if (!screen) return false;
  *width = WidthOfScreen(screen);
  *height = HeightOfScreen(screen);
  Display* display = DisplayOfScreen(screen);
  Window root = RootWindowOfScreen(screen);
  unsigned long n = 0, desktops = 0;
  unsigned long* current = RootCardinals(display, root, "_NET_CURRENT_DESKTOP", &desktops);
  unsigned long desktop = current && desktops > 0 ? current[0] : 0;
  if (current) XFree(current);
  unsigned long* area = RootCardinals(display, root, "_NET_WORKAREA", &n);
  if (area && n >= 4) {
    if (desktop * 4 + 3 >= n) desktop = 0;
    const unsigned long* a = area + desktop * 4;
    // A window manager's area that leaves the screen is not believed.
    if (a[2] > 0 && a[3] > 0 && a[0] + a[2] <= static_cast<unsigned long>(*width) &&
        a[1] + a[3] <= static_cast<unsigned long>(*height)) {
      *left = static_cast<int32_t>(a[0]);
      *top = static_cast<int32_t>(a[1]);
      *width = static_cast<int32_t>(a[2]);
      *height = static_cast<int32_t>(a[3]);
    }
  }
  if (area) XFree(area);
  return true;
}

// Scripts move and size the window and change its bars.
void ApplyChromeSlot(ViewContext* context, WindowChrome* chrome) {
  ViewContext* top = context ? XP_TopContext(context) : nullptr;
  VOR_Frame* frame = top ? VOR_FrameForContext(top) : nullptr;
  if (frame && chrome) frame->applyChrome(chrome);
}

// The screen the window is on (the default screen's size without a window).
void ScreenDimensionsSlot(ViewContext* context, int32_t* width, int32_t* height) {
  Screen* screen = ScreenOf(context);
  *width = screen ? WidthOfScreen(screen) : 0;
  *height = screen ? HeightOfScreen(screen) : 0;
}

}  // namespace

void fe_InstallScreenSlots() {
  FE_ScreenOps ops{};
  ops.screenDepth = ScreenDepth;
  ops.screenAvailArea = ScreenAvailArea;
  FE_InstallScreenOps(ops);
  FE_WindowOps window{};
  window.applyChrome = ApplyChromeSlot;
  window.screenDimensions = ScreenDimensionsSlot;
  FE_InstallWindowOps(window);
}
