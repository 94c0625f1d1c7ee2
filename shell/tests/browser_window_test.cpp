// The browser window end to end: the program under its own Xvfb loads a
// page from nginx on loopback, draws its text, link and PNG, shows the
// address beside "Location:", and follows the link a user clicks (XTest);
// Return in the location field loads the typed address and keeps it in the
// history file.
#include <gtest/gtest.h>
#include "tests/support/ftp_fixture.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// A popup menu is up: an override-redirect window taller than 100 pixels.
bool PopupMenuUp(Display* display) {
  Window root = DefaultRootWindow(display), parent = None, *kids = nullptr;
  unsigned count = 0;
  bool up = false;
  if (XQueryTree(display, root, &root, &parent, &kids, &count)) {
    for (unsigned i = 0; i < count && !up; ++i) {
      XWindowAttributes a;
      up = XGetWindowAttributes(display, kids[i], &a) && a.override_redirect && a.map_state == IsViewable &&
           a.height > 100;
    }
    XFree(kids);
  }
  return up;
}

const std::string kProgram = CV_CORVANIS;

// A GIF89a of 40 x 30 frames, one a colour (0xRRGGBB) each, shown 0.2 s
// apiece; with the looping extension (played forever) when asked. The LZW
// data clears its table every two pixels, so every code is 3 bits wide.
std::string AnimatedGif(const std::vector<unsigned long>& colours, bool loop) {
  auto word = [](std::string& s, int v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  };
  std::string g = "GIF89a";
  word(g, 40);
  word(g, 30);
  g += std::string("\x81\x00\x00", 3);  // a 4-entry global table
  for (int i = 0; i < 4; ++i) {
    unsigned long rgb = i < static_cast<int>(colours.size()) ? colours[i] : 0;
    for (int shift : {16, 8, 0}) g += static_cast<char>((rgb >> shift) & 0xff);
  }
  if (loop)
    g += std::string(
        "!\xff\x0b"
        "CORVANIS2.0"
        "\x03\x01\x00\x00\x00",
        19);
  for (size_t index = 0; index < colours.size(); ++index) {
    g += std::string("!\xf9\x04\x00", 4);
    word(g, 20);
    g += std::string("\x00\x00", 2);
    g += ',';
    word(g, 0), word(g, 0), word(g, 40), word(g, 30);
    g += '\0';
    std::vector<int> codes{4};
    for (int i = 0; i < 40 * 30; ++i) {
      if (i && i % 2 == 0) codes.push_back(4);
      codes.push_back(static_cast<int>(index));
    }
    codes.push_back(5);
    std::string data;
    int bits = 0, used = 0;
    for (int code : codes) {
      bits |= code << used;
      used += 3;
      while (used >= 8) {
        data += static_cast<char>(bits & 0xff);
        bits >>= 8;
        used -= 8;
      }
    }
    if (used) data += static_cast<char>(bits & 0xff);
    g += '\x02';
    for (size_t at = 0; at < data.size(); at += 255) {
      std::string chunk = data.substr(at, 255);
      g += static_cast<char>(chunk.size());
      g += chunk;
    }
    g += '\0';
  }
  return g + ";";
}

// A 40 x 30 PNG of pure red.
std::string RedPng() {
  static const unsigned char bytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00,
      0x00, 0x00, 0x28, 0x00, 0x00, 0x00, 0x1e, 0x08, 0x02, 0x00, 0x00, 0x00, 0xd1, 0xbf, 0xcb, 0x8a, 0x00,
      0x00, 0x00, 0x29, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0xed, 0xcd, 0xa1, 0x0d, 0x00, 0x00, 0x0c, 0x02,
      0x30, 0xfe, 0x7f, 0x7a, 0x7b, 0x01, 0x87, 0x69, 0x52, 0xdf, 0x5c, 0x32, 0xb1, 0x59, 0xc5, 0x62, 0xb1,
      0x58, 0x2c, 0x16, 0x8b, 0xc5, 0x62, 0xb1, 0x58, 0x5c, 0x79, 0x3e, 0x9d, 0xab, 0x8d, 0xe0, 0x79, 0x73,
      0xfe, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class BrowserWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new cvtest::Xvfb;
    if (!xvfb_->Start("1024x768x24")) {
      delete xvfb_;
      xvfb_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(xvfb_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    // A page behind Basic authentication (user "ann", password "s3cret").
    cvtest::WriteFile(nginx_.dir() + "/htpasswd", "ann:{PLAIN}s3cret\n");
    ASSERT_TRUE(nginx_.Start({"location /private/ { auth_basic \"Members\"; auth_basic_user_file " + nginx_.dir() +
                              "/htpasswd; } location /slow/ { limit_rate 4k; }"
                              " location /js-app/ { types { } default_type application/javascript; }"
                              " location /js-text/ { types { } default_type text/javascript; }"
                              " location /offers/ { add_header Link '</services.html>; rel=\"pageServices\"'; }"}))
        << nginx_.error() << " " << cvtest::MissingProgram("nginx", "nginx-light");
    mkdir((nginx_.root() + "/private").c_str(), 0755);
    cvtest::WriteFile(nginx_.root() + "/private/index.html",
                      "<html><head><title>Members page</title></head><body>Welcome.</body></html>\n");
    cvtest::WriteFile(nginx_.root() + "/page.html",
                      "<html><head><title>First page</title></head><body>\n"
                      "<p>Hello from the first page.</p>\n"
                      "<p><a href=\"second.html\">Go to the second page</a></p>\n"
                      "<img src=\"red.png\" width=40 height=30>\n</body></html>\n");
    cvtest::WriteFile(nginx_.root() + "/second.html",
                      "<html><head><title>Second page</title></head><body><p>The second page.</p></body></html>\n");
    cvtest::WriteFile(nginx_.root() + "/red.png", RedPng());
    options_.display = xvfb_->display();
    options_.home = home_.path();
    // A floating Component Bar would be a window of its own.
    mkdir((home_ / ".corvanis").c_str(), 0700);
    mkdir((home_ / ".corvanis/cache").c_str(), 0700);
    mkdir((home_ / ".corvanis/archive").c_str(), 0700);
    std::ofstream((home_ / ".corvanis/preferences.js").c_str())
        << "// Corvanis User Preferences\n"
        << "user_pref(\"taskbar.floating\", false);\n"
        // Pictures only: the clicks find the location field at a fixed height.
        << "user_pref(\"browser.chrome.toolbar_style\", 0);\n"
        << "user_pref(\"browser.user_history_file\", \"" << home_ / "history.list"
        << "\");\n";
    display_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(display_, nullptr);
    // Windows come and go while the tests look at them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  std::string Property(Window w, const char* name) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string out;
    Atom atom = XInternAtom(display_, name, False);
    if (XGetWindowProperty(display_, w, atom, 0, 0x4000, False, XA_STRING, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      out.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return out;
  }
  std::string Title(Window w) {
    char* name = nullptr;
    std::string out;
    if (XFetchName(display_, w, &name) && name) {
      out = name;
      XFree(name);
    }
    return out;
  }
  Window BrowserWindowId() {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = None;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) {
        XClassHint hint{};
        if (XGetClassHint(display_, kids[i], &hint)) {
          if (hint.res_name && std::string(hint.res_name) == "Skeinwalk") found = kids[i];
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
      if (kids) XFree(kids);
    }
    return found;
  }
  // The first pixel of the colour in the window, in root coordinates.
  // Within a few steps of each channel: a richer visual may round.
  static bool Near(unsigned long a, unsigned long b) {
    for (int shift : {0, 8, 16}) {
      int d = static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
      if (d < -24 || d > 24) return false;
    }
    return true;
  }
  // The window's pixels as the screen shows them (root coordinates).
  struct Shot {
    XImage* image = nullptr;
    int left = 0, top = 0, width = 0, height = 0;
    ~Shot() {
      if (image) XDestroyImage(image);
    }
    bool Is(int x, int y, unsigned long rgb) const {
      x -= left, y -= top;
      return x >= 0 && y >= 0 && x < width && y < height && Near(XGetPixel(image, x, y) & 0xffffff, rgb);
    }
  };
  bool Take(Window w, Shot* shot) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return false;
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &shot->left, &shot->top, &child);
    int sw = DisplayWidth(display_, DefaultScreen(display_)), sh = DisplayHeight(display_, DefaultScreen(display_));
    shot->width = std::min(a.width, sw - shot->left);
    shot->height = std::min(a.height, sh - shot->top);
    if (shot->width <= 0 || shot->height <= 0) return false;
    shot->image = XGetImage(display_, DefaultRootWindow(display_), shot->left, shot->top, shot->width, shot->height,
                            AllPlanes, ZPixmap);
    return shot->image != nullptr;
  }
  // The document's 40 x 30 red image: a box of exactly that size all red,
  // with no red next to it (the chrome's pictures are smaller or mixed).
  bool FindImage(Window w, int* x, int* y) {
    Shot shot;
    if (!Take(w, &shot)) return false;
    for (int j = shot.top; j < shot.top + shot.height; ++j)
      for (int i = shot.left; i < shot.left + shot.width; ++i) {
        if (!shot.Is(i, j, 0xff0000) || shot.Is(i - 1, j, 0xff0000) || shot.Is(i, j - 1, 0xff0000)) continue;
        int n = 0;
        for (int yy = j; yy < j + 30; ++yy)
          for (int xx = i; xx < i + 40; ++xx) n += shot.Is(xx, yy, 0xff0000);
        if (n == 40 * 30 && !shot.Is(i + 40, j, 0xff0000) && !shot.Is(i, j + 30, 0xff0000)) {
          *x = i;
          *y = j;
          return true;
        }
      }
    return false;
  }
  // A 40 x 30 box all of the colour, none of it to its left or above.
  bool FindBox(Window w, unsigned long rgb) {
    Shot shot;
    if (!Take(w, &shot)) return false;
    for (int j = shot.top; j < shot.top + shot.height; ++j)
      for (int i = shot.left; i < shot.left + shot.width; ++i) {
        if (!shot.Is(i, j, rgb) || shot.Is(i - 1, j, rgb) || shot.Is(i, j - 1, rgb)) continue;
        int n = 0;
        for (int yy = j; yy < j + 30; ++yy)
          for (int xx = i; xx < i + 40; ++xx) n += shot.Is(xx, yy, rgb);
        if (n == 40 * 30) return true;
      }
    return false;
  }
  // A pixel of the colour in the rows [fromY, toY) of the screen.
  bool FindColour(Window w, unsigned long rgb, int fromY, int toY, int* x, int* y) {
    Shot shot;
    if (!Take(w, &shot)) return false;
    for (int j = fromY; j < toY; ++j)
      for (int i = shot.left; i < shot.left + shot.width; ++i)
        if (shot.Is(i, j, rgb)) {
          *x = i;
          *y = j;
          return true;
        }
    return false;
  }
  void Click(int x, int y) {
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
  }
  // Clicks the location field (the white-backed text beside "Location:" on
  // the second toolbox row, about 80 pixels from the top) and empties it.
  void ClearLocationField(Window w) {
    XWindowAttributes a{};
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] { return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable && a.height > 200; }, 10000));
    Window child;
    int rx = 0, ry = 0;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &rx, &ry, &child);
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    Click(rx + a.width / 2, ry + 78);
    KeyCode back = XKeysymToKeycode(display_, XK_BackSpace), del = XKeysymToKeycode(display_, XK_Delete);
    for (int i = 0; i < 200; ++i)
      for (KeyCode k : {back, del}) {
        XTestFakeKeyEvent(display_, k, True, 0);
        XTestFakeKeyEvent(display_, k, False, 0);
      }
  }
  // A top-level window titled so (a dialog shell's), or None.
  Window WindowTitled(const std::string& title) {
    Window found = None;
    std::vector<Window> todo{DefaultRootWindow(display_)};
    while (!todo.empty() && !found) {
      Window w = todo.back();
      todo.pop_back();
      if (w != DefaultRootWindow(display_) && Title(w) == title) {
        XWindowAttributes a;
        if (XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable) found = w;
      }
      Window root, parent, *kids = nullptr;
      unsigned int n = 0;
      if (XQueryTree(display_, w, &root, &parent, &kids, &n)) {
        if (w == DefaultRootWindow(display_))
          for (unsigned int i = 0; i < n; ++i) todo.push_back(kids[i]);
        if (kids) XFree(kids);
      }
    }
    return found;
  }
  void Key(KeySym sym) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
  }
  void Type(const std::string& text) {
    for (char ch : text) {
      KeySym sym = ch == '/'   ? XK_slash
                   : ch == ':' ? XK_colon
                   : ch == '.' ? XK_period
                   : ch == '_' ? XK_underscore
                   : ch == '-' ? XK_minus
                   : ch == ' ' ? XK_space
                   : ch == '#' ? XK_numbersign
                   : ch == '?' ? XK_question
                   : ch == '%' ? XK_percent
                               : XStringToKeysym(std::string(1, ch).c_str());
      KeyCode code = XKeysymToKeycode(display_, sym);
      KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
      bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
      if (shifted) XTestFakeKeyEvent(display_, shift, True, 0);
      XTestFakeKeyEvent(display_, code, True, 0);
      XTestFakeKeyEvent(display_, code, False, 0);
      if (shifted) XTestFakeKeyEvent(display_, shift, False, 0);
    }
    XSync(display_, False);
  }

  // A viewable top-level window whose title starts so, or None.
  Window WindowTitledLike(const std::string& start) {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = None;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) {
        XWindowAttributes a;
        if (Title(kids[i]).rfind(start, 0) == 0 && XGetWindowAttributes(display_, kids[i], &a) &&
            a.map_state == IsViewable)
          found = kids[i];
      }
      if (kids) XFree(kids);
    }
    return found;
  }
  std::string AllTitles() {
    std::string out;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) out += "[" + Title(kids[i]) + "]";
      if (kids) XFree(kids);
    }
    return out;
  }
  // The viewable browser windows' titles.
  std::vector<std::string> BrowserTitles() {
    std::vector<std::string> out;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XClassHint hint{};
        XWindowAttributes a;
        if (XGetClassHint(display_, kids[i], &hint)) {
          if (hint.res_name && std::string(hint.res_name) == "Skeinwalk" &&
              XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable)
            out.push_back(Title(kids[i]));
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
      if (kids) XFree(kids);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Every viewable top-level window titled so.
  std::vector<Window> WindowsTitled(const std::string& title) {
    std::vector<Window> out;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (Title(kids[i]) == title && XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable)
          out.push_back(kids[i]);
      }
      if (kids) XFree(kids);
    }
    return out;
  }
  // Clears the focused field and types the text into it.
  void Retype(Window w, const std::string& text) {
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    KeyCode back = XKeysymToKeycode(display_, XK_BackSpace);
    for (int i = 0; i < 300; ++i) {
      XTestFakeKeyEvent(display_, back, True, 0);
      XTestFakeKeyEvent(display_, back, False, 0);
    }
    Type(text);
  }
  static std::string Remote(const cvtest::ProgramRun::Options& options, const std::string& command) {
    std::string out;
    cvtest::RunProgram({kProgram, "-remote", command}, options, &out);
    return out;
  }

  // The label probe (tests/windows) inside the program, for what only the
  // program sees: a menu entry's text and sensitivity, where a button is.
  cvtest::ProgramRun::Options ProbeOptions() {
    mkdir(probe_.c_str(), 0700);
    cvtest::ProgramRun::Options options = options_;
    options.env.push_back("LD_PRELOAD=" CV_LABEL_PROBE_LIBRARY);
    options.env.push_back("CV_LABEL_PROBE=" + probe_);
#if defined(__SANITIZE_ADDRESS__)
    // The probe is preloaded ahead of the sanitizer's runtime.
    const char* asan = getenv("ASAN_OPTIONS");
    options.env.push_back(std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                          "verify_asan_link_order=0");
#endif
    return options;
  }
  std::vector<std::string> ProbeReport(cvtest::ProgramRun& run) {
    const std::string report = probe_ + "/report";
    unlink(report.c_str());
    std::ofstream((probe_ + "/ask").c_str()) << "\n";
    std::string text;
    cvtest::WaitUntil(
        [&] {
          text = cvtest::ReadFile(report);
          return !text.empty() || !run.Running();
        },
        20000);
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
      end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(at, end - at));
    }
    return lines;
  }
  struct Place {
    bool found = false, sensitive = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::string text;
  };
  // "item MENU NAME on|off X Y W H TEXT" of a posted menu, or "at SHELL
  // NAME X Y W H" of a label in a window.
  static Place Find(const std::vector<std::string>& report, const std::string& kind, const std::string& name) {
    Place p;
    for (const std::string& line : report) {
      std::istringstream in(line);
      std::string k, holder, n, state;
      in >> k >> holder >> n;
      if (k != kind || n != name) continue;
      if (kind == "item") in >> state;
      if (!(in >> p.x >> p.y >> p.width >> p.height)) continue;
      p.found = true;
      p.sensitive = state == "on";
      std::getline(in >> std::ws, p.text);
      return p;
    }
    return p;
  }
  // Alt+key posts a menu of the menu bar; the report once it is up.
  Place MenuEntry(cvtest::ProgramRun& run, Window w, KeySym key, const std::string& name) {
    Place p;
    cvtest::WaitUntil(
        [&] {
          PostMenu(w, key);
          return cvtest::WaitUntil([&] { return (p = Find(ProbeReport(run), "item", name)).found; }, 3000);
        },
        30000);
    return p;
  }

  // cells.html: two frame cells, a green page holding the body given on
  // the left and page.html on the right.
  void WriteCellsPage(const std::string& leftBody) {
    cvtest::WriteFile(nginx_.root() + "/cells.html",
                      "<html><head><title>Cells page</title></head>\n"
                      "<frameset cols=\"50%,50%\"><frame src=\"green.html\"><frame src=\"page.html\"></frameset>"
                      "</html>\n");
    cvtest::WriteFile(
        nginx_.root() + "/green.html",
        "<html><head><title>Green</title></head><body bgcolor=\"#00ff00\">" + leftBody + "</body></html>\n");
  }
  // File > Print, then Return (the command field has the focus: OK); the
  // PostScript the print command wrote, empty when none came.
  std::string PrintWithReturn(cvtest::ProgramRun& run, Window w, const std::string& out) {
    Window dialog = OpenPrintDialog(w);
    EXPECT_NE(dialog, None) << run.Output();
    if (dialog == None) return "";
    XSetInputFocus(display_, dialog, RevertToParent, CurrentTime);
    Key(XK_Return);
    EXPECT_TRUE(cvtest::WaitUntil([&] { return PostScriptEnded(out); }, 30000)) << run.Output();
    return cvtest::ReadFile(out);
  }
  // Alt and a menu's mnemonic post the menu of the menu bar.
  void PostMenu(Window w, KeySym menu) {
    const KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L);
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    XTestFakeKeyEvent(display_, alt, True, 0);
    Key(menu);
    XTestFakeKeyEvent(display_, alt, False, 0);
    XSync(display_, False);
  }
  // The menu, then its item's mnemonic.
  void MenuKeys(Window w, KeySym menu, KeySym item) {
    PostMenu(w, menu);
    usleep(300000);
    Key(item);
  }

  // File > Print from the keyboard: Alt+F posts the File menu, P its Print
  // item; a loaded program may miss the first try, as a user would press
  // again. The print dialog, or None.
  Window OpenPrintDialog(Window w) {
    Window dialog = None;
    cvtest::WaitUntil(
        [&] {
          MenuKeys(w, XK_f, XK_p);
          return cvtest::WaitUntil([&] { return (dialog = WindowTitledLike("Corvanis: Print")) != None; }, 3000);
        },
        30000);
    return dialog;
  }
  // The PostScript file is whole: it ends with its trailer.
  static bool PostScriptEnded(const std::string& path) {
    std::string ps = cvtest::ReadFile(path);
    return ps.size() > 6 && ps.compare(ps.size() - 6, 6, "%%EOF\n") == 0;
  }

  static cvtest::Xvfb* xvfb_;
  cvtest::Nginx nginx_;
  cvtest::TempDir home_{"home"};
  const std::string probe_ = home_ / "probe";
  cvtest::ProgramRun::Options options_;
  Display* display_ = nullptr;
};

cvtest::Xvfb* BrowserWindow::xvfb_ = nullptr;

TEST_F(BrowserWindow, PageIsDrawnAndTheLinkFollowed) {
  cvtest::ProgramRun run;
  std::string page = nginx_.url() + "/page.html";
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", page}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  EXPECT_EQ(Property(w, "_VELLUMO_URL"), page);
  EXPECT_EQ(Property(w, "_VELLUMO_VERSION"), "4.73");

  // The PNG (pure red) and, above it, the link (the link colour) are drawn.
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  int linkX = 0, linkY = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindColour(w, 0x0000ff, y - 60, y, &linkX, &linkY); }, 10000));

  // A click on the link loads the second page; the field shows its address.
  Click(linkX + 2, linkY + 2);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Second page"; }, 20000)) << Title(w);
  EXPECT_EQ(Property(w, "_VELLUMO_URL"), nginx_.url() + "/second.html");

  // Back and Forward (the commands the toolbar and the Go menu run) move
  // between the two; the revisited pages come from the disk cache.
  std::string out;
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "back()"}, options_, &out), 0) << out;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "forward()"}, options_, &out), 0) << out;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Second page"; }, 20000)) << Title(w);

  // Reload asks the server again: a changed page shows its new title.
  cvtest::WriteFile(nginx_.root() + "/second.html",
                    "<html><head><title>Second page, changed</title></head><body><p>Changed.</p></body></html>\n");
  // A later modification time, as an edit a while after the visit leaves it.
  struct utimbuf later {
    time(nullptr) + 60, time(nullptr) + 60
  };
  utime((nginx_.root() + "/second.html").c_str(), &later);
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "reload()"}, options_, &out), 0) << out;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Second page, changed"; }, 20000)) << Title(w);

  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

TEST_F(BrowserWindow, ReturnInTheLocationFieldLoadsAndRemembers) {
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000));
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  // The field is the white-backed text beside "Location:" on the second
  // toolbox row; a click there gives it the keyboard.
  XWindowAttributes a{};
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable && a.height > 200; }, 10000));
  Window child;
  int rx = 0, ry = 0;
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &rx, &ry, &child);
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  // The field sits right of the label, about 80 pixels from the top.
  Click(rx + a.width / 2, ry + 78);
  // Select what is there and replace it.
  for (int i = 0; i < 200; ++i) {
    KeyCode back = XKeysymToKeycode(display_, XK_BackSpace);
    KeyCode del = XKeysymToKeycode(display_, XK_Delete);
    XTestFakeKeyEvent(display_, back, True, 0);
    XTestFakeKeyEvent(display_, back, False, 0);
    XTestFakeKeyEvent(display_, del, True, 0);
    XTestFakeKeyEvent(display_, del, False, 0);
  }
  std::string second = nginx_.url() + "/second.html";
  Type(second);
  KeyCode ret = XKeysymToKeycode(display_, XK_Return);
  XTestFakeKeyEvent(display_, ret, True, 0);
  XTestFakeKeyEvent(display_, ret, False, 0);
  XSync(display_, False);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Second page"; }, 20000)) << Title(w);
  EXPECT_EQ(Property(w, "_VELLUMO_URL"), second);
  std::string want =
      "# Corvanis User History File\n# Version: 4.73\n# This is a generated file!  Do not edit.\n\n" + second + "\n";
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(home_ / "history.list") == want; }, 10000))
      << cvtest::ReadFile(home_ / "history.list") << run.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// The input method opens only when the field is first used: a letter the
// keymap gives accented, and one composed from Multi_key, an apostrophe and
// "e", still reach the field in the locale's encoding, so the address
// typed names the page whose file name holds them.
TEST_F(BrowserWindow, AccentedAndComposedLettersReachTheLocationField) {
  int low = 0, high = 0;
  XDisplayKeycodes(display_, &low, &high);
  std::vector<KeyCode> spare;
  for (int k = high; k >= low && spare.size() < 2; --k)
    if (XkbKeycodeToKeysym(display_, static_cast<KeyCode>(k), 0, 0) == NoSymbol) spare.push_back(k);
  ASSERT_EQ(spare.size(), 2u);
  KeySym accented[1] = {XK_eacute}, multi[1] = {XK_Multi_key};
  XChangeKeyboardMapping(display_, spare[0], 1, accented, 1);
  XChangeKeyboardMapping(display_, spare[1], 1, multi, 1);
  XSync(display_, False);
  // "caf\xc3\xa9-\xc3\xa9.html": the same letter both ways.
  cvtest::WriteFile(nginx_.root() + "/caf\xc3\xa9-\xc3\xa9.html",
                    "<html><head><title>Accented page</title></head><body><p>Caf\xc3\xa9.</p></body></html>\n");
  options_.env.push_back("LC_ALL=C.UTF-8");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000));
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  ASSERT_NO_FATAL_FAILURE(ClearLocationField(w));
  Type(nginx_.url() + "/caf");
  XTestFakeKeyEvent(display_, spare[0], True, 0);
  XTestFakeKeyEvent(display_, spare[0], False, 0);
  Type("-");
  XTestFakeKeyEvent(display_, spare[1], True, 0);
  XTestFakeKeyEvent(display_, spare[1], False, 0);
  Key(XK_apostrophe);
  Type("e.html");
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Accented page"; }, 20000))
      << Title(w) << " " << Property(w, "_VELLUMO_URL");
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// The Basic-authentication page asks for "User ID:" and "Password:"; what
// the user types (by XTest) and OK load it.
TEST_F(BrowserWindow, ALoginIsAskedForAndSent) {
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/private/"}, options_, home_ / "log"));
  Window prompt = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (prompt = WindowTitled("Corvanis: Password")) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_NE(prompt, None);
  XSetInputFocus(display_, prompt, RevertToParent, CurrentTime);
  XSync(display_, False);
  Type("ann");
  Key(XK_Tab);
  Type("s3cret");
  Key(XK_Return);
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None; }, 10000));
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Members page"; }, 20000)) << Title(w);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// Saving the page: by the command with a path (and a format word), and
// through the Save As chooser a user types a path into; an existing file is
// overwritten only when the user says yes; a stopped save leaves no file.
TEST_F(BrowserWindow, SavingThePageWritesWhatTheServerSent) {
  cvtest::ProgramRun run;
  std::string page = cvtest::ReadFile(nginx_.root() + "/page.html");
  cvtest::WriteFile(nginx_.root() + "/slow/big.bin", std::string(200000, 'b'));
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000));
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);

  std::string byCommand = home_ / "by-command.html";
  Remote(options_, "saveAs(" + byCommand + ")");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(byCommand) == page; }, 20000)) << run.Output();
  // As text: the page laid out in characters, the image as its alternative.
  std::string asText = home_ / "as.txt";
  Remote(options_, "saveAs(" + asText + ", text)");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(asText).find("[Image]") != std::string::npos; }, 20000))
      << cvtest::ReadFile(asText) << run.Output();
  std::string text = cvtest::ReadFile(asText);
  EXPECT_EQ(text.rfind("Hello from the first page.\n\nGo to the second page\n\n", 0), 0u) << text;
  // As PostScript: the laid-out page, which ghostscript reads to the end.
  std::string asPs = home_ / "as.ps";
  Remote(options_, "saveAs(" + asPs + ", ps)");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return PostScriptEnded(asPs); }, 20000)) << run.Output();
  std::string ps = cvtest::ReadFile(asPs);
  EXPECT_NE(ps.find("%%Title: First page\n"), std::string::npos) << ps.substr(0, 400);
  EXPECT_NE(ps.find("(Hello"), std::string::npos);
  EXPECT_EQ(system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + asPs + " >/dev/null 2>&1").c_str()), 0);
  // An unknown format word saves nothing and says how to ask.
  std::string refused = home_ / "refused.html";
  Remote(options_, "saveAs(" + refused + ", bogus)");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return run.Output().find("saveAs") != std::string::npos; }, 10000))
      << run.Running() << run.Output();
  EXPECT_NE(access(refused.c_str(), F_OK), 0);

  // The chooser: a typed path and Return save there.
  std::string chosen = home_ / "chosen.html";
  Remote(options_, "saveAs()");
  Window chooser = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Save As...")) != None; }, 20000))
      << run.Output();
  Retype(chooser, chosen);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(chosen) == page; }, 20000)) << run.Output();

  // Shift and a click on the link save what it leads to.
  int x = 0, y = 0, linkX = 0, linkY = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindColour(w, 0x0000ff, y - 60, y, &linkX, &linkY); }, 10000));
  KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
  XTestFakeKeyEvent(display_, shift, True, 0);
  Click(linkX + 2, linkY + 2);
  XTestFakeKeyEvent(display_, shift, False, 0);
  XSync(display_, False);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Save As...")) != None; }, 20000))
      << run.Output();
  std::string linked = home_ / "linked.html";
  Retype(chooser, linked);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::ReadFile(linked) == cvtest::ReadFile(nginx_.root() + "/second.html"); }, 20000))
      << run.Output();
  EXPECT_EQ(Title(w), "Corvanis: First page");  // the window stays on its page
  ASSERT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Corvanis: Saving") == None; }, 20000));

  // The link's popup saves it too: button 3 on the link, then the item's
  // mnemonic once the menu is up.
  auto menuUp = [&] { return PopupMenuUp(display_); };
  // A loaded program may see the release so long after the press that
  // Motif takes it for the end of a drag and takes the menu down again:
  // then the user clicks once more.
  bool posted = false;
  for (int attempt = 0; attempt < 4 && !posted; ++attempt) {
    XTestFakeMotionEvent(display_, -1, linkX + 2, linkY + 2, 0);
    XTestFakeButtonEvent(display_, 3, True, 0);
    XTestFakeButtonEvent(display_, 3, False, 0);
    XSync(display_, False);
    posted = cvtest::WaitUntil(menuUp, 8000);
  }
  ASSERT_TRUE(posted) << run.Output();
  Key(XK_k);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Save As...")) != None; }, 20000))
      << run.Output();
  std::string popupSaved = home_ / "from-popup.html";
  Retype(chooser, popupSaved);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::ReadFile(popupSaved) == cvtest::ReadFile(nginx_.root() + "/second.html"); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Corvanis: Saving") == None; }, 20000));

  // The same path again: the overwrite question; No leaves the file alone
  // (its time stays what the test set).
  struct utimbuf old {
    1000000, 1000000
  };
  utime(chosen.c_str(), &old);
  Remote(options_, "saveAs()");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Save As...")) != None; }, 20000));
  Retype(chooser, chosen);
  Key(XK_Return);
  Window question = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (question = WindowTitledLike("Corvanis: Question")) != None; }, 20000))
      << run.Output();
  XSetInputFocus(display_, question, RevertToParent, CurrentTime);
  Key(XK_Escape);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Corvanis: Question") == None; }, 10000));
  // A save after it has ended shows the No wrote nothing.
  std::string after = home_ / "after.html";
  Remote(options_, "saveAs(" + after + ")");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(after) == page; }, 20000));
  struct stat st {};
  ASSERT_EQ(stat(chosen.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000);

  // A page that trickles in: Stop ends its load and the save of it, which
  // leaves no file behind.
  std::string big = "<html><head><title>Big page</title></head><body>\n";
  while (big.size() < 300000) big += "<p>A line of the big page that trickles in.</p>\n";
  cvtest::WriteFile(nginx_.root() + "/slow/big.html", big + "</body></html>\n");
  Remote(options_, "openURL(" + nginx_.url() + "/slow/big.html)");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Big page"; }, 20000)) << Title(w);
  std::string partial = home_ / "partial.html";
  Remote(options_, "saveAs(" + partial + ")");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return access(partial.c_str(), F_OK) == 0; }, 20000)) << run.Output();
  Remote(options_, "stopLoading()");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return access(partial.c_str(), F_OK) != 0; }, 20000)) << run.Output();

  // Through the chooser the save gets a window of its own, whose Stop ends
  // it: the window goes and so does the partial file.
  cvtest::WriteFile(nginx_.root() + "/slow/big2.html", big + "</body></html>\n");
  Remote(options_, "openURL(" + nginx_.url() + "/slow/big2.html)");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Big page"; }, 20000)) << Title(w);
  Remote(options_, "saveAs()");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Save As...")) != None; }, 20000));
  Retype(chooser, partial);
  Key(XK_Return);
  Window saving = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (saving = WindowTitledLike("Corvanis: Saving")) != None; }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return access(partial.c_str(), F_OK) == 0; }, 20000));
  // The keyboard starts on Stop (pressed again while the window is not
  // yet taking keys).
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        XSetInputFocus(display_, saving, RevertToParent, CurrentTime);
        Key(XK_Return);
        return cvtest::WaitUntil([&] { return WindowTitledLike("Corvanis: Saving") == None; }, 1000);
      },
      20000));
  EXPECT_TRUE(cvtest::WaitUntil([&] { return access(partial.c_str(), F_OK) != 0; }, 20000)) << run.Output();

  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// File > Print from the keyboard (XTest): the print dialog opens, OK sends
// the page through the print command, which here writes a file that
// ghostscript reads to the end; no failure is reported.
TEST_F(BrowserWindow, FilePrintWritesThePageThroughThePrintCommand) {
  std::string out = home_ / "printed.ps";
  std::ofstream((home_ / ".corvanis/preferences.js").c_str(), std::ios::app)
      << "user_pref(\"print.print_command\", \"cat > " << out << "\");\n";
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000));
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);

  const std::string ps = PrintWithReturn(run, w, out);
  EXPECT_NE(ps.find("%%Title: First page\n"), std::string::npos) << ps.substr(0, 400);
  EXPECT_NE(ps.find("(Hello"), std::string::npos);
  EXPECT_EQ(system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + out + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Corvanis: Print") == None; }, 10000));
  EXPECT_EQ(WindowTitledLike("Corvanis: Error"), None) << run.Output();
  EXPECT_EQ(run.Output().find("Printing failed"), std::string::npos) << run.Output();

  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// File > Print to a file, as a user does it (XTest): Shift+Tab from the
// command field reaches the Printer toggle and the arrow key the File
// toggle, Space sets it, the file name is typed into the field that this
// makes active, Return prints: the file holds the whole page, which
// ghostscript reads to the end, the print command is not run, and no
// failure is reported.
TEST_F(BrowserWindow, FilePrintToAFileChosenInTheDialogWritesThatFile) {
  std::string commandRan = home_ / "command-ran";
  std::ofstream((home_ / ".corvanis/preferences.js").c_str(), std::ios::app)
      << "user_pref(\"print.print_command\", \"touch " << commandRan << "\");\n";
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000));
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  Window dialog = OpenPrintDialog(w);
  ASSERT_NE(dialog, None) << run.Output();

  // The command field is the dialog's topmost window of a field's height
  // (the file name field sits under it at the same left edge); the toggle
  // row is just above it: the Printer toggle's indicator and label, then
  // the File toggle's, dark marks separated by gaps on the screen.
  struct Box {
    int x = 0, y = 0, width = 0, height = 0;
  };
  auto commandField = [&] {
    std::vector<Box> boxes;
    std::vector<Window> todo{dialog};
    while (!todo.empty()) {
      Window at = todo.back();
      todo.pop_back();
      Window root, parent, *kids = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, at, &root, &parent, &kids, &count)) continue;
      for (unsigned i = 0; i < count; ++i) {
        todo.push_back(kids[i]);
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display_, kids[i], &a) || a.map_state != IsViewable) continue;
        if (a.height < 18 || a.height > 50 || a.width < 100) continue;
        Box b;
        b.width = a.width;
        b.height = a.height;
        Window child;
        XTranslateCoordinates(display_, kids[i], DefaultRootWindow(display_), 0, 0, &b.x, &b.y, &child);
        boxes.push_back(b);
      }
      if (kids) XFree(kids);
    }
    for (const Box& a : boxes)
      for (const Box& b : boxes)
        if (a.x == b.x && a.y + a.height <= b.y) return a;
    return Box{};
  };
  Box command;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (command = commandField()).width > 0; }, 10000));
  // Columns with dark pixels in the toggle row, grouped into marks.
  std::vector<std::pair<int, int>> marks;
  {
    Shot shot;
    ASSERT_TRUE(Take(DefaultRootWindow(display_), &shot));
    int start = -1, gap = 0;
    for (int x = command.x; x < command.x + command.width; ++x) {
      bool dark = false;
      for (int y = command.y - 20; y < command.y - 2 && !dark; ++y) {
        unsigned long p = XGetPixel(shot.image, x, y);
        dark = ((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) < 150;
      }
      if (dark) {
        if (start < 0) start = x;
        gap = 0;
      } else if (start >= 0 && ++gap >= 5) {
        marks.emplace_back(start, x - gap);
        start = -1;
      }
    }
  }
  // The labels "Printer" and "File" (the indicators are lighter); the last
  // mark is the File toggle's label.
  ASSERT_GE(marks.size(), 2u);
  const int fileX = (marks.back().first + marks.back().second) / 2;
  std::string out = home_ / "chosen.ps";
  XSetInputFocus(display_, dialog, RevertToParent, CurrentTime);
  Click(fileX, command.y - 11);
  usleep(300000);
  // The field holds the last file name with the cursor at its start.
  Key(XK_End);
  Retype(dialog, out);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return PostScriptEnded(out); }, 30000)) << run.Output();
  std::string ps = cvtest::ReadFile(out);
  EXPECT_NE(ps.find("%%Title: First page\n"), std::string::npos) << ps.substr(0, 400);
  EXPECT_NE(ps.find("(Hello"), std::string::npos);
  EXPECT_EQ(system(("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage " + out + " >/dev/null 2>&1").c_str()), 0);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Corvanis: Print") == None; }, 10000));
  EXPECT_EQ(WindowTitledLike("Corvanis: Error"), None);
  EXPECT_EQ(run.Output().find("Printing failed"), std::string::npos) << run.Output();
  EXPECT_NE(access(commandRan.c_str(), F_OK), 0);  // the printer was not used

  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// With a frame cell focused, File > Print is "Print Frame...": what it
// prints is that cell's page (it printed the window's frameset page).
TEST_F(BrowserWindow, PrintFramePrintsTheFocusedCellsPage) {
  std::string out = home_ / "printed.ps";
  std::ofstream((home_ / ".corvanis/preferences.js").c_str(), std::ios::app)
      << "user_pref(\"print.print_command\", \"cat > " << out << "\");\n";
  WriteCellsPage("<p>Left cell.</p>");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/cells.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Cells page"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));  // the second cell is drawn
  // A click beside the picture focuses the second cell.
  Click(x + 100, y + 15);
  const std::string ps = PrintWithReturn(run, w, out);
  EXPECT_NE(ps.find("%%Title: First page\n"), std::string::npos) << ps.substr(0, 400);
  EXPECT_NE(ps.find("(Hello"), std::string::npos);
  EXPECT_EQ(ps.find("(Left"), std::string::npos);
  EXPECT_EQ(run.Output().find("Printing failed"), std::string::npos) << run.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// A script a page loads runs whatever standard type the server gives it,
// and raises no alert.
TEST_F(BrowserWindow, ScriptsServedUnderTheStandardTypesRun) {
  for (std::string folder : {"js-app", "js-text"}) {
    SCOPED_TRACE(folder);
    mkdir((nginx_.root() + "/" + folder).c_str(), 0755);
    cvtest::WriteFile(nginx_.root() + "/" + folder + "/write.js",
                      "document.write('<title>Script ran</title><p>Script ran.</p>');\n");
    cvtest::WriteFile(
        nginx_.root() + "/" + folder + ".html",
        "<html><head><script src=\"" + folder + "/write.js\"></script></head><body>Page.</body></html>\n");
    cvtest::ProgramRun run;
    ASSERT_TRUE(
        run.Start({kProgram, "-no-about-splash", nginx_.url() + "/" + folder + ".html"}, options_, home_ / "log"));
    Window w = None;
    ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000));
    ASSERT_NE(w, None) << run.Output();
    EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Script ran"; }, 20000)) << Title(w);
    EXPECT_EQ(WindowTitled("Corvanis: Error"), None);
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(15000), 0) << run.Output();
  }
}

// Opening a local file: by the command with a path, in a new browser
// window; without one through the "Open File" chooser, where the user types
// the path.
TEST_F(BrowserWindow, OpeningAFileShowsItInABrowserWindow) {
  std::string local = home_ / "local.html", chosen = home_ / "chosen.html";
  cvtest::WriteFile(local, "<html><head><title>Local page</title></head><body>Here.</body></html>\n");
  cvtest::WriteFile(chosen, "<html><head><title>Chosen page</title></head><body>There.</body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000));
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);

  Remote(options_, "openFile(" + local + ")");
  std::vector<std::string> two = {"Corvanis: First page", "Corvanis: Local page"};
  EXPECT_TRUE(cvtest::WaitUntil([&] { return BrowserTitles() == two; }, 20000)) << run.Output();

  Remote(options_, "openFile()");
  Window chooser = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Open File")) != None; }, 20000))
      << run.Output();
  Retype(chooser, chosen);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<std::string> titles = BrowserTitles();
        return std::find(titles.begin(), titles.end(), "Corvanis: Chosen page") != titles.end();
      },
      20000))
      << run.Output();
  EXPECT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Open File") == None; }, 10000));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// A file's own "#", "?", "%", blank or 8-bit byte, in its name or its
// folder's, stays part of the name whichever way it is opened: the command
// line, the openFile remote command, File > Open File and File > Open Page
// ("report #3.html" opened "report ", a blank in Open Page searched).
TEST_F(BrowserWindow, FileNamesWithAddressCharactersOpenTheirFile) {
  const std::string top = home_ / "drafts #2 ?50%";
  mkdir(top.c_str(), 0700);
  const std::vector<std::string> names = {"report #3.html", "what?.html", "100%.html",
                                          "50%25.html",     "a b.html",   "caf\xe9.html"};
  // A folder of the names for each way in, each page titled with both.
  auto path = [&](const std::string& way, size_t i) { return top + "/" + way + "/" + names[i]; };
  for (const char* way : {"remote", "chooser", "openpage"}) {
    mkdir((top + "/" + way).c_str(), 0700);
    for (size_t i = 0; i < names.size(); ++i)
      cvtest::WriteFile(path(way, i), "<html><head><title>" + std::string(way) + " " + std::to_string(i) +
                                          "</title></head><body>Here.</body></html>\n");
  }
  auto shown = [&](const std::string& way, size_t i) {
    std::vector<std::string> titles = BrowserTitles();
    return std::find(titles.begin(), titles.end(), "Corvanis: " + way + " " + std::to_string(i)) != titles.end();
  };
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", path("remote", 0)}, ProbeOptions(), home_ / "log"));
  EXPECT_TRUE(cvtest::WaitUntil([&] { return shown("remote", 0) || !run.Running(); }, 20000))
      << AllTitles() << run.Output();
  for (size_t i = 1; i < names.size(); ++i) {
    Remote(options_, "openFile(" + path("remote", i) + ")");
    EXPECT_TRUE(cvtest::WaitUntil([&] { return shown("remote", i); }, 20000)) << names[i] << AllTitles();
  }
  // The chooser and the Open Page dialog, with every name the keyboard
  // types (not the 8-bit one).
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    Remote(options_, "openFile()");
    Window chooser = None;
    ASSERT_TRUE(cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Open File")) != None; }, 20000))
        << run.Output();
    Retype(chooser, path("chooser", i));
    Key(XK_Return);
    EXPECT_TRUE(cvtest::WaitUntil([&] { return shown("chooser", i); }, 20000)) << names[i] << AllTitles();
    ASSERT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Open File") == None; }, 10000));

    Remote(options_, "openURL()");
    Window dialog = None;
    ASSERT_TRUE(cvtest::WaitUntil([&] { return (dialog = WindowTitledLike("Corvanis: Open Page")) != None; }, 20000))
        << AllTitles() << run.Output();
    // Choose File (it has the focus) fills in the path; Open in Browser
    // opens it.
    XSetInputFocus(display_, dialog, RevertToParent, CurrentTime);
    Key(XK_Return);
    Window browse = None;
    ASSERT_TRUE(cvtest::WaitUntil([&] { return (browse = WindowTitledLike("Corvanis: File Browser")) != None; }, 20000))
        << AllTitles();
    Retype(browse, path("openpage", i));
    Key(XK_Return);
    ASSERT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Corvanis: File Browser") == None; }, 10000));
    Place open = Find(ProbeReport(run), "at", "openInBrowser");
    ASSERT_TRUE(open.found) << run.Output();
    Click(open.x + open.width / 2, open.y + open.height / 2);
    EXPECT_TRUE(cvtest::WaitUntil([&] { return shown("openpage", i); }, 20000)) << names[i] << AllTitles();
    ASSERT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Corvanis: Open Page") == None; }, 10000));
  }
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// A middle click in a frame cell, below the little the cell's page holds,
// loads the address the PRIMARY selection holds (here xclip's) into the
// whole window.
TEST_F(BrowserWindow, MiddleClickInAFrameCellLoadsTheSelectedAddressInTheWindow) {
  cvtest::WriteFile(nginx_.root() + "/frames.html",
                    "<html><head><title>Frames page</title></head>\n"
                    "<frameset cols=\"50%,50%\"><frame src=\"green.html\"><frame src=\"page.html\"></frameset>"
                    "</html>\n");
  cvtest::WriteFile(nginx_.root() + "/green.html",
                    "<html><head><title>Green</title></head><body bgcolor=\"#00ff00\"><p>&nbsp;</p></body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/frames.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000));
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Frames page"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));  // the second cell is drawn
  int greenX = 0, greenY = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindColour(w, 0x00ff00, y - 20, y + 200, &greenX, &greenY); }, 20000));

  // xclip holds the selection until another client takes it; it ends with
  // the X server at the latest.
  const std::string address = nginx_.url() + "/second.html";
  const std::string own = "printf '%s' '" + address + "' | DISPLAY=" + xvfb_->display() +
                          " xclip -selection primary -t STRING -loops 20 >/dev/null 2>&1";
  ASSERT_EQ(system(own.c_str()), 0) << cvtest::MissingProgram("xclip", "xclip");
  const int cellX = greenX + 60, cellY = greenY + 60;
  // A loaded program may take the first click before the selection owner
  // answers: the user clicks again.
  bool loaded = cvtest::WaitUntil(
      [&] {
        XTestFakeMotionEvent(display_, -1, cellX, cellY, 0);
        XTestFakeButtonEvent(display_, 2, True, 0);
        XTestFakeButtonEvent(display_, 2, False, 0);
        XSync(display_, False);
        return cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Second page"; }, 3000);
      },
      30000);
  EXPECT_TRUE(loaded) << Title(w) << " " << run.Output();
  EXPECT_EQ(Property(w, "_VELLUMO_URL"), address);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// View > Character Set from the keyboard (XTest): a charset chosen there is
// the one Set Default Character Set then writes to the preferences.
TEST_F(BrowserWindow, ACharacterSetChosenFromTheMenuIsTheOneSetAsDefault) {
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000));
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));

  // Alt+V posts View, C its Character Set submenu; the arrows walk its
  // toggles (separators are skipped) and Return chooses.
  auto submenu = [&](const std::vector<KeySym>& walk) {
    MenuKeys(w, XK_v, XK_c);
    usleep(300000);
    // One key at a time, as a user's, so the menu moves at each.
    for (KeySym k : walk) {
      Key(k);
      usleep(100000);
    }
    Key(XK_Return);
  };
  // Western (ISO-8859-1) is first; Cyrillic (KOI8-R) the thirteenth toggle.
  submenu(std::vector<KeySym>(12, XK_Down));
  const std::string prefs = home_ / ".corvanis/preferences.js";
  // Up from the first item wraps to the last, Set Default Character Set.
  bool saved = cvtest::WaitUntil(
      [&] {
        submenu({XK_Up});
        return cvtest::WaitUntil(
            [&] { return cvtest::ReadFile(prefs).find("\"intl.character_set\"") != std::string::npos; }, 3000);
      },
      30000);
  ASSERT_TRUE(saved) << cvtest::ReadFile(prefs) << run.Output();
  const std::string text = cvtest::ReadFile(prefs);
  const size_t at = text.find("\"intl.character_set\"");
  const std::string line = text.substr(at, text.find('\n', at) - at);
  // KOI8-R's identifier (39), not Latin-1's (2): the choice reached the window.
  EXPECT_EQ(line, "\"intl.character_set\", 39);") << line;
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// A bare "javascript:" typed into Location opens the script console, a
// second browser window, and the program goes on.
TEST_F(BrowserWindow, TypingJavascriptColonOpensTheConsoleWindow) {
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000));
  ASSERT_NE(w, None) << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  ASSERT_NO_FATAL_FAILURE(ClearLocationField(w));
  Type("javascript:");
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return BrowserTitles().size() == 2 || !run.Running(); }, 20000)) << run.Output();
  ASSERT_TRUE(run.Running()) << run.Output();
  // Its frameset replaces the window's first cells; the program then ends
  // cleanly when told to.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        std::vector<std::string> titles = BrowserTitles();
        return std::find(titles.begin(), titles.end(), "Corvanis: Orchestrelle Console") != titles.end() ||
               !run.Running();
      },
      20000))
      << run.Output();
  EXPECT_TRUE(run.Running()) << run.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

}  // namespace

namespace {

// Button 3 at a point until a popup menu is up: a loaded program may take a
// late release for the end of a drag and take the menu down again.
bool PostPopupAt(Display* display, int x, int y) {
  auto menuUp = [&] { return PopupMenuUp(display); };
  for (int attempt = 0; attempt < 4; ++attempt) {
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XTestFakeButtonEvent(display, 3, True, 0);
    XTestFakeButtonEvent(display, 3, False, 0);
    XSync(display, False);
    if (cvtest::WaitUntil(menuUp, 8000)) return true;
  }
  return false;
}

}  // namespace

// Images held back by the preference come with Load Images (the remote
// command included); the image's popup opens the image itself.
TEST_F(BrowserWindow, HeldBackImagesComeWithLoadImagesAndViewImageOpensOne) {
  std::ofstream((home_ / ".corvanis/preferences.js").c_str(), std::ios::app)
      << "user_pref(\"general.always_load_images\", false);\n";
  cvtest::ProgramRun run;
  std::string page = nginx_.url() + "/page.html";
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", page}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  EXPECT_FALSE(FindImage(w, &x, &y));
  std::string answer;  // printed only when the command failed
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "loadImages()"}, options_, &answer), 0) << answer;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000)) << run.Output();

  ASSERT_TRUE(PostPopupAt(display_, x + 20, y + 15)) << run.Output();
  Key(XK_m);  // View Image
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Property(w, "_VELLUMO_URL") == nginx_.url() + "/red.png"; }, 20000))
      << Property(w, "_VELLUMO_URL") << run.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// A GIF with the looping extension plays its frames again and again: after
// its last frame its first shows again.
TEST_F(BrowserWindow, ALoopingGifPlaysItsFramesAgain) {
  cvtest::WriteFile(nginx_.root() + "/loop.gif", AnimatedGif({0xff0000, 0x00ff00}, true));
  cvtest::WriteFile(nginx_.root() + "/loop.html",
                    "<html><head><title>Looping</title></head><body><p><img src=\"loop.gif\"></p></body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/loop.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Looping"; }, 20000)) << Title(w);
  // No pointer motion or key meanwhile: the frames come by themselves.
  for (unsigned long colour : {0x00ff00ul, 0xff0000ul, 0x00ff00ul, 0xff0000ul})
    ASSERT_TRUE(cvtest::WaitUntil([&] { return FindBox(w, colour); }, 20000)) << std::hex << colour << run.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// Upload File is offered on an FTP directory: the chosen file reaches the
// server and the listing shown after it names the file; a directory is
// refused with the message that says so.
TEST_F(BrowserWindow, UploadFileSendsTheChosenFileToTheFtpDirectory) {
  cvtest::Vsftpd ftp;
  ASSERT_TRUE(ftp.Start()) << ftp.error() << " " << cvtest::MissingProgram("vsftpd", "vsftpd");
  std::string chosen = home_ / "upload-me.txt";
  ASSERT_TRUE(cvtest::WriteFile(chosen, "uploaded by the browser\n"));
  cvtest::ProgramRun run;
  std::string directory = ftp.url("/incoming/");
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", directory}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Directory of /incoming"; }, 20000)) << Title(w);
  auto chooseFile = [&](const std::string& path) {
    std::string answer;
    EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "uploadFile()"}, options_, &answer), 0) << answer;
    Window chooser = None;
    ASSERT_TRUE(cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Upload File")) != None; }, 20000))
        << run.Output() << AllTitles();
    Retype(chooser, path);
    Key(XK_Return);
  };
  chooseFile(home_.path());
  Window error = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (error = WindowTitledLike("Corvanis: Error")) != None; }, 20000))
      << run.Output();
  cvtest::SendDeleteWindow(display_, error);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Corvanis: Error") == None; }, 20000));

  chooseFile(chosen);
  // Sending over plain FTP is a post without security: the warning says so
  // and Return goes on.
  Window warning = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (warning = WindowTitledLike("Corvanis: Security Warning")) != None; }, 20000))
      << run.Output() << AllTitles();
  XSetInputFocus(display_, warning, RevertToParent, CurrentTime);
  Key(XK_Return);
  // A text file goes in ASCII mode; this server keeps the CR LF line ends.
  auto stored = [&] {
    std::string got = cvtest::ReadFile(ftp.pub() + "/incoming/upload-me.txt");
    got.erase(std::remove(got.begin(), got.end(), '\r'), got.end());
    return got;
  };
  EXPECT_TRUE(cvtest::WaitUntil([&] { return stored() == "uploaded by the browser\n"; }, 30000)) << stored();
  // After the STOR the directory is listed again for the window.
  std::vector<std::string> commands;
  auto listedAfterStor = [&] {
    commands = ftp.Commands();
    auto stor = std::find(commands.begin(), commands.end(), "STOR upload-me.txt");
    return stor != commands.end() && std::find(stor, commands.end(), "NLST") != commands.end();
  };
  std::string all;
  EXPECT_TRUE(cvtest::WaitUntil(listedAfterStor, 20000)) << [&] {
    for (const std::string& c : commands) all += c + "|";
    return all;
  }();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// Send Page from the document's popup opens a composition for the page.
TEST_F(BrowserWindow, SendPageFromThePopupOpensACompositionForThePage) {
  std::ofstream((home_ / ".corvanis/preferences.js").c_str(), std::ios::app)
      << "user_pref(\"mail.identity.useremail\", \"ann@example.org\");\n";
  cvtest::ProgramRun run;
  std::string page = nginx_.url() + "/page.html";
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", page}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  // Empty document space right of the image.
  ASSERT_TRUE(PostPopupAt(display_, x + 300, y + 15)) << run.Output();
  Key(XK_d);
  // The composition is titled with its subject, the page's title.
  Window compose = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (compose = WindowTitled("First page")) != None; }, 20000))
      << AllTitles() << run.Output();
  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(display_, compose, &hint));
  std::string name = hint.res_name ? hint.res_name : "";
  XFree(hint.res_name);
  XFree(hint.res_class);
  EXPECT_EQ(name, "Composition");
  run.Signal(SIGTERM);
  run.Wait(15000);
}

// A link to an anchor of the page shown scrolls there without asking the
// server again (the page may not be cached); Back returns to the top.
TEST_F(BrowserWindow, SameDocumentAnchorScrollsWithoutALoad) {
  cvtest::Nginx server;
  ASSERT_TRUE(
      server.Start({"location / { add_header Cache-Control no-store; access_log " + home_ / "access.log" + "; }"}))
      << server.error();
  std::string body = "<html><head><title>Anchors</title></head><body>\n<p><a href=\"#end\">To the end</a></p>\n";
  for (int i = 0; i < 200; ++i) body += "<p>Line " + std::to_string(i) + "</p>\n";
  body += "<a name=\"end\"></a><img src=\"red.png\" width=40 height=30>\n</body></html>\n";
  cvtest::WriteFile(server.root() + "/anchor.html", body);
  cvtest::WriteFile(server.root() + "/red.png", RedPng());
  auto pageRequests = [&] {
    std::string log = cvtest::ReadFile(home_ / "access.log");
    size_t n = 0;
    for (size_t at = log.find("GET /anchor.html"); at != std::string::npos; at = log.find("GET /anchor.html", at + 1))
      ++n;
    return n;
  };
  cvtest::ProgramRun run;
  std::string page = server.url() + "/anchor.html";
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", page}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Anchors"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  EXPECT_FALSE(FindImage(w, &x, &y));  // far below the first screen
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(display_, w, &a));
  Window child;
  int left = 0, top = 0;
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &left, &top, &child);
  int linkX = 0, linkY = 0;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return FindColour(w, 0x0000ff, top + 100, top + a.height, &linkX, &linkY); }, 10000));
  ASSERT_EQ(pageRequests(), 1u);
  Click(linkX + 2, linkY + 2);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000)) << run.Output();
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Property(w, "_VELLUMO_URL") == page + "#end"; }, 10000))
      << Property(w, "_VELLUMO_URL");
  EXPECT_EQ(pageRequests(), 1u);

  std::string out;
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "back()"}, options_, &out), 0) << out;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return !FindImage(w, &x, &y) && Property(w, "_VELLUMO_URL") == page; }, 20000))
      << Property(w, "_VELLUMO_URL");
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// The pointer resting on an image with an alternative text brings up the
// tip window 20 pixels below it; leaving the document takes it down.
TEST_F(BrowserWindow, AnImagesAlternativeTextShowsAsATip) {
  cvtest::WriteFile(
      nginx_.root() + "/alt.html",
      "<html><head><title>Tip page</title></head><body>\n"
      "<p>Rest on the picture.</p><img src=\"red.png\" alt=\"Logo\" width=40 height=30>\n</body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/alt.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Tip page"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  // A small override-redirect window: the tip (menus are taller).
  auto tip = [&](int* tipY) {
    Window root = DefaultRootWindow(display_), parent = None, *kids = nullptr;
    unsigned count = 0;
    bool up = false;
    XSync(display_, False);
    if (XQueryTree(display_, root, &root, &parent, &kids, &count)) {
      for (unsigned i = 0; i < count && !up; ++i) {
        XWindowAttributes a;
        up = XGetWindowAttributes(display_, kids[i], &a) && a.override_redirect && a.map_state == IsViewable &&
             a.height < 60 && a.width < 300 && a.x >= 0 && a.y >= 0;
        if (up && tipY) *tipY = a.y;
      }
      XFree(kids);
    }
    return up;
  };
  EXPECT_FALSE(tip(nullptr));
  XTestFakeMotionEvent(display_, -1, x + 10, y + 10, 0);
  XTestFakeMotionEvent(display_, -1, x + 12, y + 12, 0);
  XSync(display_, False);
  int tipY = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return tip(&tipY); }, 10000)) << run.Output();
  EXPECT_GE(tipY, y + 12 + 15);
  EXPECT_LE(tipY, y + 12 + 25);
  // Out of the window: the tip goes.
  XTestFakeMotionEvent(display_, -1, 1, 1, 0);
  XSync(display_, False);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return !tip(nullptr); }, 10000));
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// The toolbars as the user leaves them come back at the next start: the
// personal toolbar hidden from the View menu stays hidden after a restart
// (the page starts higher in the window), and shown again it returns.
TEST_F(BrowserWindow, AToolbarHiddenFromTheViewMenuStaysHiddenAfterARestart) {
  std::string page = nginx_.url() + "/page.html";
  // The image's height in its window: the toolbox above it decides it.
  auto imageTop = [&](Window w, int* top) {
    int x = 0, y = 0, left = 0, wy = 0;
    Window child;
    if (!FindImage(w, &x, &y)) return false;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &left, &wy, &child);
    *top = y - wy;
    return true;
  };
  auto start = [&](cvtest::ProgramRun* run, Window* w, int* top) {
    ASSERT_TRUE(run->Start({kProgram, "-no-about-splash", page}, options_, home_ / "log"));
    ASSERT_TRUE(cvtest::WaitUntil([&] { return (*w = BrowserWindowId()) != None || !run->Running(); }, 20000))
        << run->Output();
    ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(*w) == "Corvanis: First page"; }, 20000)) << Title(*w);
    ASSERT_TRUE(cvtest::WaitUntil([&] { return imageTop(*w, top); }, 20000)) << run->Output();
  };
  // Alt+V posts View; P is its Personal Toolbar toggle. Tried again only
  // while the page has not moved.
  auto togglePersonal = [&](Window w, int from, int* to) {
    return cvtest::WaitUntil(
        [&] {
          MenuKeys(w, XK_v, XK_p);
          return cvtest::WaitUntil([&] { return imageTop(w, to) && *to != from; }, 5000);
        },
        40000);
  };
  cvtest::ProgramRun first;
  Window w = None;
  int shown = 0, hidden = 0;
  start(&first, &w, &shown);
  ASSERT_TRUE(togglePersonal(w, shown, &hidden)) << first.Output();
  EXPECT_LT(hidden, shown);
  first.Signal(SIGTERM);
  ASSERT_EQ(first.Wait(15000), 0) << first.Output();
  EXPECT_NE(cvtest::ReadFile(home_ / ".corvanis/preferences.js")
                .find("user_pref(\"custtoolbar.Browser.Personal_Toolbar.showing\", false);"),
            std::string::npos)
      << cvtest::ReadFile(home_ / ".corvanis/preferences.js");

  cvtest::ProgramRun second;
  int restarted = 0;
  start(&second, &w, &restarted);
  EXPECT_EQ(restarted, hidden);
  int again = 0;
  ASSERT_TRUE(togglePersonal(w, restarted, &again)) << second.Output();
  EXPECT_EQ(again, shown);
  second.Signal(SIGTERM);
  EXPECT_EQ(second.Wait(15000), 0) << second.Output();
  // Back at its default, the setting leaves the file.
  EXPECT_EQ(cvtest::ReadFile(home_ / ".corvanis/preferences.js").find("Personal_Toolbar.showing"), std::string::npos);
}

// Image maps: a click on a server-side map asks for the link with the point
// inside the image; on a client-side map it follows the area under it.
TEST_F(BrowserWindow, AClickOnAnImageMapSendsThePointOrFollowsItsArea) {
  cvtest::Nginx server;
  ASSERT_TRUE(server.Start({"location / { access_log " + home_ / "access.log" + "; }"})) << server.error();
  cvtest::WriteFile(server.root() + "/red.png", RedPng());
  cvtest::WriteFile(server.root() + "/ismap.html",
                    "<html><head><title>Server map</title></head><body>\n"
                    "<p><a href=\"map.html\"><img src=\"red.png\" ismap width=40 height=30></a></p>\n</body></html>\n");
  cvtest::WriteFile(server.root() + "/map.html", "<html><head><title>Map answer</title></head><body>x</body></html>\n");
  cvtest::WriteFile(server.root() + "/usemap.html",
                    "<html><head><title>Client map</title></head><body>\n"
                    "<p><img src=\"red.png\" usemap=\"#halves\" width=40 height=30></p>\n"
                    "<map name=\"halves\"><area shape=rect coords=\"0,0,19,29\" href=\"left.html\">\n"
                    "<area shape=rect coords=\"20,0,39,29\" href=\"right.html\" alt=\"The right half\"></map>\n"
                    "</body></html>\n");
  cvtest::WriteFile(server.root() + "/left.html", "<html><head><title>Left half</title></head><body>l</body></html>\n");
  cvtest::WriteFile(server.root() + "/right.html",
                    "<html><head><title>Right half</title></head><body>r</body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", server.url() + "/ismap.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Server map"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  Click(x + 12, y + 7);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Map answer"; }, 20000)) << Title(w);
  EXPECT_NE(cvtest::ReadFile(home_ / "access.log").find("GET /map.html?12,7 "), std::string::npos)
      << cvtest::ReadFile(home_ / "access.log");
  EXPECT_EQ(Property(w, "_VELLUMO_URL"), server.url() + "/map.html?12,7");
  // The image's popup takes the point too: Save Link As asks for the link
  // with the point where button 3 went down.
  std::string answer;
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "back()"}, options_, &answer), 0) << answer;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Server map"; }, 20000)) << Title(w);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  // A mapped menu may not take keys yet on a loaded machine: the mnemonic
  // goes again while the menu stays up, and the menu comes again once it
  // went without a chooser.
  auto saveLinkAs = [&](int px, int py) {
    Window found = None;
    for (int attempt = 0; attempt < 4 && found == None; ++attempt) {
      if (!PopupMenuUp(display_) && !PostPopupAt(display_, px, py)) return found;
      Key(XK_k);
      cvtest::WaitUntil([&] { return (found = WindowTitledLike("Save As...")) != None; }, 10000);
    }
    return found;
  };
  Window chooser = saveLinkAs(x + 3, y + 4);
  ASSERT_NE(chooser, static_cast<Window>(None)) << run.Output() << AllTitles();
  std::string saved = home_ / "map-link.html";
  Retype(chooser, saved);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(saved).find("Map answer") != std::string::npos; }, 20000))
      << run.Output();
  EXPECT_NE(cvtest::ReadFile(home_ / "access.log").find("GET /map.html?3,4 "), std::string::npos)
      << cvtest::ReadFile(home_ / "access.log");

  std::string out;
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "openURL(" + server.url() + "/usemap.html)"}, options_, &out), 0)
      << out;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Client map"; }, 20000)) << Title(w);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  Click(x + 30, y + 10);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Right half"; }, 20000)) << Title(w);
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "back()"}, options_, &out), 0) << out;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Client map"; }, 20000)) << Title(w);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  // The popup over an area links to the area's address, not to its ALT text.
  chooser = saveLinkAs(x + 30, y + 10);
  ASSERT_NE(chooser, static_cast<Window>(None)) << run.Output() << AllTitles();
  std::string area = home_ / "area-link.html";
  Retype(chooser, area);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(area).find("Right half") != std::string::npos; }, 20000))
      << run.Output();
  Click(x + 5, y + 25);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Left half"; }, 20000)) << Title(w);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// Save Background As in the page's popup saves the page's background image.
TEST_F(BrowserWindow, SaveBackgroundAsSavesThePagesBackgroundImage) {
  cvtest::WriteFile(nginx_.root() + "/backdrop.html",
                    "<html><head><title>Backdrop</title></head><body background=\"red.png\">\n"
                    "<p>Text over a tiled picture.</p>\n</body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/backdrop.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Backdrop"; }, 20000)) << Title(w);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(display_, w, &a));
  Window child;
  int left = 0, top = 0;
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &left, &top, &child);
  // The tiles are drawn below the chrome (the dashboard's icons are left out).
  int rx = 0, ry = 0;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return FindColour(w, 0xff0000, top + 90, top + a.height - 60, &rx, &ry); }, 20000))
      << run.Output();
  ASSERT_TRUE(PostPopupAt(display_, rx + 3, ry + 3)) << run.Output();
  Key(XK_g);
  Window chooser = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Save As...")) != None; }, 20000))
      << run.Output() << AllTitles();
  std::string saved = home_ / "backdrop.png";
  Retype(chooser, saved);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(saved) == RedPng(); }, 20000)) << run.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// A short page's background picture fills the whole view, not only the
// part its text takes: the tiles reach the view's lower part.
TEST_F(BrowserWindow, ABackgroundPictureFillsTheWholeView) {
  cvtest::WriteFile(nginx_.root() + "/short.html",
                    "<html><head><title>Short</title></head><body background=\"red.png\"><p>One line.</p>"
                    "</body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/short.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Short"; }, 20000)) << Title(w);
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(display_, w, &a));
  Window child;
  int left = 0, top = 0;
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &left, &top, &child);
  // The tiles behind the line of text first, then a row in the view's lower
  // part (above the status bar): across its whole width but the frame.
  int rx = 0, ry = 0;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return FindColour(w, 0xff0000, top + 90, top + a.height - 60, &rx, &ry); }, 20000))
      << run.Output();
  const int row = top + a.height - 80;
  auto redAcross = [&] {
    Shot shot;
    if (!Take(w, &shot)) return 0;
    int n = 0;
    for (int i = shot.left; i < shot.left + shot.width; ++i) n += shot.Is(i, row, 0xff0000);
    return n;
  };
  int across = 0;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (across = redAcross()) > a.width / 2; }, 20000))
      << across << " red pixels of " << a.width << " in the row " << row - top << run.Output();
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// Open URL from Selection loads the address another client holds as the
// primary selection; Save Image As in an image's popup saves the picture.
TEST_F(BrowserWindow, TheSelectionsAddressOpensAndSaveImageAsSavesThePicture) {
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  ASSERT_TRUE(PostPopupAt(display_, x + 20, y + 15)) << run.Output();
  // A menu just mapped on a loaded machine may not hold the keyboard yet:
  // the mnemonic goes again while the menu is still up.
  Window chooser = None;
  for (int attempt = 0; attempt < 4 && chooser == None; ++attempt) {
    if (attempt > 0 && !PopupMenuUp(display_)) break;
    Key(XK_v);
    cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Save As...")) != None || !PopupMenuUp(display_); },
                      8000);
  }
  if (chooser == None) cvtest::WaitUntil([&] { return (chooser = WindowTitledLike("Save As...")) != None; }, 20000);
  ASSERT_NE(chooser, None) << run.Output() << AllTitles();
  std::string saved = home_ / "picture.png";
  Retype(chooser, saved);
  Key(XK_Return);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ReadFile(saved) == RedPng(); }, 20000)) << run.Output();

  // This client owns PRIMARY and answers the program's request for it.
  const std::string address = nginx_.url() + "/second.html";
  Window owner = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display_, XA_PRIMARY, owner, CurrentTime);
  ASSERT_EQ(XGetSelectionOwner(display_, XA_PRIMARY), owner);
  cvtest::ProgramRun remote;
  ASSERT_TRUE(remote.Start({kProgram, "-remote", "openUrlFromSelection()"}, options_, home_ / "log-remote"));
  auto serve = [&] {
    while (XPending(display_)) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type != SelectionRequest) continue;
      XSelectionRequestEvent& r = e.xselectionrequest;
      XSelectionEvent reply{SelectionNotify, 0, True, display_, r.requestor, r.selection, r.target, None, r.time};
      if (r.target == XA_STRING && r.property != None) {
        XChangeProperty(display_, r.requestor, r.property, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(address.data()), static_cast<int>(address.size()));
        reply.property = r.property;
      }
      XSendEvent(display_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      XFlush(display_);
    }
    return Title(w) == "Corvanis: Second page";
  };
  EXPECT_TRUE(cvtest::WaitUntil(serve, 20000)) << Title(w) << run.Output();
  EXPECT_EQ(remote.Wait(15000), 0) << remote.Output();
  XDestroyWindow(display_, owner);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// The popup's Copy Image Location gives the image's address to the
// selections; Open Link in Editor opens the link's page in an editor window.
TEST_F(BrowserWindow, CopyImageLocationAndOpenLinkInEditorFromThePopup) {
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  ASSERT_TRUE(PostPopupAt(display_, x + 20, y + 15)) << run.Output();
  Key(XK_t);
  // PRIMARY's text, asked of its owner as any client would.
  Window asker = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  Atom property = XInternAtom(display_, "CV_TEST_SELECTION", False);
  auto primary = [&] {
    std::string text;
    if (XGetSelectionOwner(display_, XA_PRIMARY) == None) return text;
    XConvertSelection(display_, XA_PRIMARY, XA_STRING, property, asker, CurrentTime);
    XFlush(display_);
    XEvent e;
    if (!cvtest::WaitUntil([&] { return XCheckTypedWindowEvent(display_, asker, SelectionNotify, &e) == True; }, 5000))
      return text;
    if (e.xselection.property == None) return text;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, asker, property, 0, 4096, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      text.assign(reinterpret_cast<char*>(data), count);
      XFree(data);
    }
    return text;
  };
  std::string copied;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (copied = primary()) == nginx_.url() + "/red.png"; }, 20000)) << copied;
  XDestroyWindow(display_, asker);

  // The link above the image.
  int linkX = 0, linkY = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindColour(w, 0x0000ff, y - 60, y, &linkX, &linkY); }, 10000));
  ASSERT_TRUE(PostPopupAt(display_, linkX + 2, linkY + 2)) << run.Output();
  Key(XK_e);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return WindowTitledLike("Corvanis Pagesmith: Second page") != None; }, 30000))
      << AllTitles() << run.Output();
  run.Signal(SIGTERM);
  run.Wait(15000);
}

// A frame cell's popup: Open Frame in New Window opens the cell's page in a
// window of its own, Open Frame Inline shows it in place of the frameset.
TEST_F(BrowserWindow, AFramesPopupOpensItsPageInANewWindowOrInPlace) {
  WriteCellsPage("<p>&nbsp;</p>");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/cells.html"}, options_, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Cells page"; }, 20000)) << Title(w);
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindImage(w, &x, &y); }, 20000));
  int greenX = 0, greenY = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return FindColour(w, 0x00ff00, y - 20, y + 200, &greenX, &greenY); }, 20000));
  const int cellX = greenX + 60, cellY = greenY + 60;
  // The cell is focused by a click in it, then its popup is asked for.
  Click(cellX, cellY);
  ASSERT_TRUE(PostPopupAt(display_, cellX, cellY)) << run.Output();
  Key(XK_n);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return BrowserTitles().size() == 2; }, 20000)) << AllTitles();
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        return BrowserTitles() == std::vector<std::string>{"Corvanis: Cells page", "Corvanis: Green"};
      },
      20000))
      << AllTitles();

  // The new window lies over the first one: it goes first.
  for (Window other : WindowsTitled("Corvanis: Green")) cvtest::SendDeleteWindow(display_, other);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return BrowserTitles().size() == 1; }, 20000)) << AllTitles();
  Click(cellX, cellY);
  ASSERT_TRUE(PostPopupAt(display_, cellX, cellY)) << run.Output();
  Key(XK_i);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Green"; }, 20000)) << Title(w);
  EXPECT_EQ(Property(w, "_VELLUMO_URL"), nginx_.url() + "/green.html");
  run.Signal(SIGTERM);
  run.Wait(15000);
}

// Places, Guide and Search load the addresses the installation's
// configuration gives (an administrator's locked file); the shopping
// button loads the program's own address for it.
TEST_F(BrowserWindow, PlacesGuideSearchAndShopLoadTheConfiguredPages) {
  cvtest::WriteFile(nginx_.root() + "/places.html",
                    "<html><head><title>Places</title></head><body><p>Places.</p></body></html>\n");
  cvtest::WriteFile(nginx_.root() + "/find.html",
                    "<html><head><title>Search page</title></head><body><p>Search.</p></body></html>\n");
  cvtest::TempDir install("install");
  const std::string script = install / "corvanis.cfg.js";
  cvtest::WriteFile(script,
                    "with (PrefConfig) {\n"
                    "defaultPref(\"toolbar.places.default_url\", \"" +
                        nginx_.url() +
                        "/places.html\");\n"
                        "defaultPref(\"internal_url.net_search.url\", \"" +
                        nginx_.url() + "/find.html\");\n}\n");
  ASSERT_EQ(cvtest::RunCommand({"python3", std::string(CV_SOURCE_DIR) + "/scripts/encode-locked-config", script,
                                install / "corvanis.cfg"}),
            0);
  cvtest::ProgramRun::Options options = ProbeOptions();
  options.env.push_back("VELLUMO_HOME=" + install.path());
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, options, home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  std::vector<std::string> report = ProbeReport(run);
  auto press = [&](const std::string& button) {
    Place p = Find(report, "place", button);
    ASSERT_TRUE(p.found) << button;
    Click(p.x + p.width / 2, p.y + p.height / 2);
  };
  press("destinations");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Places"; }, 20000)) << Title(w) << run.Output();

  // Edit > Search Internet.
  Place search = MenuEntry(run, w, XK_e, "search");
  ASSERT_TRUE(search.found) << run.Output();
  EXPECT_TRUE(search.sensitive);
  Click(search.x + search.width / 2, search.y + search.height / 2);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Search page"; }, 20000)) << Title(w);

  // A click on Guide (no wait for its menu) runs its own command.
  press("guide");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Places"; }, 20000)) << Title(w);

  press("divizudazo");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Property(w, "_VELLUMO_URL") == "about:"; }, 20000))
      << Property(w, "_VELLUMO_URL");
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// Page Services is offered exactly on a page whose server names a
// services page, and loads that page.
TEST_F(BrowserWindow, PageServicesIsOfferedWhenTheServerNamesAServicesPage) {
  mkdir((nginx_.root() + "/offers").c_str(), 0755);
  cvtest::WriteFile(nginx_.root() + "/offers/shop.html",
                    "<html><head><title>Offers</title></head><body><p>Offers.</p></body></html>\n");
  cvtest::WriteFile(nginx_.root() + "/services.html",
                    "<html><head><title>Services</title></head><body><p>Services.</p></body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/page.html"}, ProbeOptions(), home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: First page"; }, 20000)) << Title(w);
  Place services = MenuEntry(run, w, XK_v, "pageServices");
  ASSERT_TRUE(services.found) << run.Output();
  EXPECT_FALSE(services.sensitive);
  // Nothing but the page loads, and it is done: the stop entry keeps its
  // own name.
  Place stop = Find(ProbeReport(run), "item", "stopLoading");
  EXPECT_EQ(stop.text, "Stop Page");
  Key(XK_Escape);
  Key(XK_Escape);

  Remote(options_, "openURL(" + nginx_.url() + "/offers/shop.html)");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Offers"; }, 20000)) << Title(w);
  services = MenuEntry(run, w, XK_v, "pageServices");
  ASSERT_TRUE(services.found) << run.Output();
  EXPECT_TRUE(services.sensitive);
  Click(services.x + services.width / 2, services.y + services.height / 2);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Services"; }, 20000)) << Title(w);
  EXPECT_EQ(Property(w, "_VELLUMO_URL"), nginx_.url() + "/services.html");
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}

// While a looping GIF plays, the View menu's stop entry reads "Stop
// Animations" and choosing it stops the frames.
TEST_F(BrowserWindow, StopAnimationsFromTheViewMenuStopsALoopingGif) {
  cvtest::WriteFile(nginx_.root() + "/loop.gif", AnimatedGif({0xff0000, 0x00ff00}, true));
  cvtest::WriteFile(nginx_.root() + "/loop.html",
                    "<html><head><title>Looping</title></head><body><p><img src=\"loop.gif\"></p></body></html>\n");
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", nginx_.url() + "/loop.html"}, ProbeOptions(), home_ / "log"));
  Window w = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (w = BrowserWindowId()) != None || !run.Running(); }, 20000))
      << run.Output();
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Title(w) == "Corvanis: Looping"; }, 20000)) << Title(w);
  // The second pass has begun: the first frame came back.
  for (unsigned long colour : {0x00ff00ul, 0xff0000ul, 0x00ff00ul})
    ASSERT_TRUE(cvtest::WaitUntil([&] { return FindBox(w, colour); }, 20000)) << std::hex << colour;
  Place stop = MenuEntry(run, w, XK_v, "stopLoading");
  ASSERT_TRUE(stop.found) << run.Output();
  EXPECT_EQ(stop.text, "Stop Animations");
  EXPECT_TRUE(stop.sensitive);
  Click(stop.x + stop.width / 2, stop.y + stop.height / 2);
  // Stopped, one frame stays: for ten frame times no other shows.
  auto shown = [&] { return FindBox(w, 0xff0000) ? 0xff0000ul : FindBox(w, 0x00ff00) ? 0x00ff00ul : 0ul; };
  unsigned long still = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (still = shown()) != 0; }, 10000));
  usleep(500000);  // a frame already on its way may still come
  still = shown();
  ASSERT_NE(still, 0ul);
  EXPECT_FALSE(cvtest::WaitUntil([&] { return shown() != still; }, 2000)) << std::hex << still;
  // With nothing playing the entry is "Stop Page" again.
  stop = MenuEntry(run, w, XK_v, "stopLoading");
  EXPECT_EQ(stop.text, "Stop Page");
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(15000), 0) << run.Output();
}
