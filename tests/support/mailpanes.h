// The three-pane mail window of another process seen through plain Xlib:
// its panes found by their shape, the bands of text lines in a pane, clicks
// through XTest, and a pane's pixels against a stored picture with the text
// left out, so that a machine with other fonts still matches. Header only;
// test code only.
#pragma once

#include "tests/support/refpicture.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace cvtest {

struct WindowArea {
  Window window = 0;
  int rootX = 0, rootY = 0, width = 0, height = 0, children = 0;
};

// Every viewable window below w (w first) with its place on the screen.
inline void ViewableAreas(Display* display, Window w, std::vector<WindowArea>* out) {
  Window root, parent, *kids = nullptr, child;
  unsigned int n = 0;
  XWindowAttributes a;
  if (!XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable) return;
  WindowArea area;
  area.window = w;
  area.width = a.width;
  area.height = a.height;
  XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &area.rootX, &area.rootY, &child);
  if (!XQueryTree(display, w, &root, &parent, &kids, &n)) return;
  area.children = static_cast<int>(n);
  out->push_back(area);
  for (unsigned int i = 0; i < n; ++i) ViewableAreas(display, kids[i], out);
  if (kids) XFree(kids);
}

// The folder list is the tall window at the left, the message list the
// first wide, short one right of it, the message pane the largest one
// below the message list, the toolbar the window with the most buttons.
struct MailPanes {
  WindowArea folders, messages, message, toolbar;
};

inline bool FindMailPanes(Display* display, Window shell, MailPanes* panes) {
  std::vector<WindowArea> all;
  ViewableAreas(display, shell, &all);
  const WindowArea top = all.empty() ? WindowArea{} : all.front();
  *panes = MailPanes{};
  for (const WindowArea& a : all) {
    if (a.rootX - top.rootX < 40 && a.height > 300 && a.width > 150 && a.width < top.width / 2 &&
        (!panes->folders.window || a.width < panes->folders.width))
      panes->folders = a;
    if (a.children > panes->toolbar.children) panes->toolbar = a;
  }
  if (!panes->folders.window) return false;
  const int right = panes->folders.rootX + panes->folders.width;
  for (const WindowArea& a : all)
    if (a.rootX > right && a.width > 300 && a.height > 60 && a.height < 300 &&
        (!panes->messages.window || a.rootY < panes->messages.rootY))
      panes->messages = a;
  if (!panes->messages.window) return false;
  for (const WindowArea& a : all)
    if (a.rootX > right && a.rootY > panes->messages.rootY + panes->messages.height && a.width > 300 &&
        a.height > 150 && a.width * a.height > panes->message.width * panes->message.height)
      panes->message = a;
  return true;
}

inline int PixelLevel(unsigned long p) { return ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff); }

// Drawn text: dark pixels, and the blue of links.
inline bool InkPixel(unsigned long p) {
  const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
  return r + g + b < 150 || (b > 150 && r < 100 && g < 100);
}

// The bands of rows (top, bottom) of the window holding dark pixels
// between x0 and x1, at least minHeight rows high: a heading, then one per
// line of text.
inline std::vector<std::pair<int, int>> TextBands(Display* display, const WindowArea& area, int x0, int x1,
                                                  int minHeight = 4) {
  std::vector<std::pair<int, int>> bands;
  XImage* image = XGetImage(display, area.window, 0, 0, area.width, area.height, AllPlanes, ZPixmap);
  if (!image) return bands;
  int top = -1;
  for (int y = 0; y <= area.height; ++y) {
    bool dark = false;
    for (int x = x0; y < area.height && x < x1 && x < area.width && !dark; ++x)
      dark = PixelLevel(XGetPixel(image, x, y)) < 150;
    if (dark && top < 0) top = y;
    if (!dark && top >= 0) {
      if (y - top >= minHeight) bands.emplace_back(top, y - 1);
      top = -1;
    }
  }
  XDestroyImage(image);
  return bands;
}

// Where the window's rectangle holds ink, row by row: two texts drawn in
// the same font give the same picture exactly when they are the same.
inline std::vector<bool> InkPicture(Display* display, Window window, int x, int y, int width, int height) {
  std::vector<bool> ink;
  XImage* image = XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return ink;
  for (int row = 0; row < height; ++row)
    for (int col = 0; col < width; ++col) ink.push_back(InkPixel(XGetPixel(image, col, row)));
  XDestroyImage(image);
  return ink;
}

inline void ClickAt(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
}

// Both clicks go in one batch: clicks sent apart could reach the server
// further apart than the multi-click time on a loaded machine.
inline void DoubleClickAt(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
  }
  XSync(display, False);
}

// Types lower-case letters and digits (no Shift), then the keys given by
// name.
inline void TypeKeys(Display* display, const std::string& text, const std::vector<const char*>& keys = {}) {
  auto press = [&](KeySym sym) {
    KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
  };
  for (char ch : text) press(XStringToKeysym(std::string(1, ch).c_str()));
  for (const char* key : keys) press(XStringToKeysym(key));
  XSync(display, False);
}

// The top left width x height pixels of the area against the P6 picture
// at path, text left out: how many differ by more than tolerance (the sum
// of the channels' differences) where neither side shows ink; -1 when the
// picture is missing or of another size, or the area is smaller.
// CV_WRITE_REFERENCE=1 stores the pixels first.
inline int PixelsDifferingBesideText(Display* display, const WindowArea& area, int width, int height,
                                     const std::string& path, int tolerance = 48) {
  if (width > area.width || height > area.height) return -1;
  std::vector<unsigned char> rgb, reference;
  if (!ReadAgainstReference(display, area.window, 0, 0, width, height, path, &rgb, &reference)) return -1;
  auto pixel = [](const std::vector<unsigned char>& v, size_t i) {
    return (static_cast<unsigned long>(v[i]) << 16) | (static_cast<unsigned long>(v[i + 1]) << 8) | v[i + 2];
  };
  int differing = 0;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    if (InkPixel(pixel(rgb, i)) || InkPixel(pixel(reference, i))) continue;
    if (ChannelDistance(rgb, reference, i) > tolerance) ++differing;
  }
  return differing;
}

// The same once repaints have settled: a picture within one pixel in fifty
// of the stored one ends the wait at once; a lasting difference is
// returned after timeoutMs.
inline int SettledPixelsDifferingBesideText(Display* display, const WindowArea& area, int width, int height,
                                            const std::string& path, int timeoutMs = 10000) {
  int differing = -1;
  WaitUntil(
      [&] {
        differing = PixelsDifferingBesideText(display, area, width, height, path);
        return differing >= 0 && differing <= width * height / 50;
      },
      timeoutMs);
  return differing;
}

// The preference file of a profile whose mail account is on the IMAP
// server at host ("test", its obscured password remembered, every folder
// listed), with local mail in home/Mail, IMAP summaries in home/imap and
// three panes.
inline std::string ImapProfilePrefs(const std::string& home, const std::string& host, const std::string& obscured) {
  std::string out = "// Corvanis User Preferences\n";
  auto pref = [&](const std::string& name, const std::string& value) {
    out += "user_pref(\"" + name + "\", " + value + ");\n";
  };
  auto text = [](const std::string& value) { return "\"" + value + "\""; };
  const std::string key = "mail.imap.server." + host + ".";
  pref("taskbar.floating", "false");
  // Pictures only: toolbar labels would make the stored pictures depend on
  // the fonts.
  pref("browser.chrome.toolbar_style", "0");
  pref("mail.directory", text(home + "/Mail"));
  pref("mail.imap.root_dir", text(home + "/imap"));
  pref("mail.server_type", "1");
  pref("network.hosts.imap_servers", text(host));
  pref(key + "userName", text("test"));
  pref(key + "remember_password", "true");
  pref(key + "password", text(obscured));
  pref(key + "using_subscription", "false");
  pref("mail.use_3pane", "true");
  pref("mail.threadpane.3pane", "true");
  return out;
}

// Starts program with -mail on the X server at display, as the user whose
// home is home (its log in home/log), and opens *connection to that server,
// whose errors are ignored: the program's windows come and go as the test
// runs. The message-list window, or None when it does not show within
// timeoutMs.
inline Window StartMailProgram(ProgramRun* run, const std::string& program, const std::string& display,
                               const std::string& home, Display** connection, int timeoutMs = 60000) {
  ProgramRun::Options options;
  options.display = display;
  options.home = home;
  if (!run->Start({program, "-mail"}, options, home + "/log")) return None;
  *connection = XOpenDisplay(display.c_str());
  if (!*connection) return None;
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window window = None;
  WaitUntil([&] { return (window = ViewableTopLevel(*connection, "MailThread")) != None; }, timeoutMs);
  return window;
}

}  // namespace cvtest
