// Link clicks across documents, end to end: the program under its own Xvfb
// loads pages from nginx on loopback and a user clicks (XTest) a page's
// script links, a link whose script replaces the document, and then, on a
// page loaded another way, a link that opens a window. The objects the
// first documents reflected for their links and form must never answer for
// the elements of a later one: the program keeps running and every click
// does what its page says. Keys typed into a page's form field go where
// the user put the caret, and a new window the user opens shows the home
// page; Page Info opens a window of its own on the page shown; a mailto:
// address on the command line opens a composition.
#include <gtest/gtest.h>
#include "tests/support/mailpanes.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const std::string kProgram = CV_CORVANIS;

// A one-pixel GIF of the colour; pages scale it into a block to click.
std::string Gif(unsigned char r, unsigned char g, unsigned char b) {
  const unsigned char bytes[] = {'G', 'I',  'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, r,    g,    b, 0,   0,
                                 0,   0x2c, 0,   0,   0,   0,   1, 0, 1, 0, 0,    2, 2, 0x44, 0x01, 0, 0x3b};
  return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

class LinkClicks : public ::testing::Test {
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
    log_ = nginx_.dir() + "/access.log";
    ASSERT_TRUE(nginx_.Start({"access_log " + log_ + " combined;"}))
        << nginx_.error() << " " << cvtest::MissingProgram("nginx", "nginx-light");
    for (auto [name, rgb] : {std::pair{"red", 0xff0000}, std::pair{"green", 0x00ff00}, std::pair{"blue", 0x0000ff},
                             std::pair{"yellow", 0xffff00}, std::pair{"magenta", 0xff00ff}})
      cvtest::WriteFile(nginx_.root() + "/" + name + ".gif", Gif(rgb >> 16, (rgb >> 8) & 0xff, rgb & 0xff));
    mkdir((home_ / ".corvanis").c_str(), 0700);
    mkdir((home_ / ".corvanis/cache").c_str(), 0700);
    mkdir((home_ / ".corvanis/archive").c_str(), 0700);
    options_.display = xvfb_->display();
    options_.home = home_.path();
    display_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    run_.Signal(SIGTERM);
    run_.Wait(20000);
    if (display_) XCloseDisplay(display_);
  }
  void Prefs(bool scripts, const std::string& homePage = "") {
    std::ofstream((home_ / ".corvanis/preferences.js").c_str())
        << "// Corvanis User Preferences\n"
        << "user_pref(\"browser.startup.homepage\", \"" << homePage << "\");\n"
        << "user_pref(\"taskbar.floating\", false);\n"
        // Pictures only: the location field is at a fixed height.
        << "user_pref(\"browser.chrome.toolbar_style\", 0);\n"
        << "user_pref(\"mail.identity.useremail\", \"me@example.test\");\n"
        << "user_pref(\"mail.directory\", \"" << home_ / "Mail"
        << "\");\n"
        << "user_pref(\"javascript.enabled\", " << (scripts ? "true" : "false") << ");\n"
        << "user_pref(\"browser.cache.directory\", \"" << home_ / ".corvanis/cache/"
        << "\");\n"
        << "user_pref(\"browser.sarcache.directory\", \"" << home_ / ".corvanis/archive/"
        << "\");\n";
  }
  void Page(const std::string& name, const std::string& title, const std::string& body) {
    cvtest::WriteFile(nginx_.root() + "/" + name,
                      "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>\n");
  }
  // A clickable block of the colour, 60 by 40.
  static std::string Block(const std::string& colour) {
    return "<img src=\"" + colour + ".gif\" width=60 height=40 border=0>";
  }
  // What the program printed, and how it ended when it did.
  std::string Ended() {
    std::string out = run_.Output();
    if (!run_.Running()) out += "\nexit status " + std::to_string(run_.Wait(1000));
    return out;
  }
  std::string Url(const std::string& page) { return nginx_.url() + "/" + page; }
  void Start(const std::string& page) {
    ASSERT_TRUE(run_.Start({kProgram, "-no-about-splash", Url(page)}, options_, home_ / "log"));
  }
  // A remote command, to the window given or to the one the program picks.
  int Remote(const std::string& command, Window to = None) {
    std::string out;
    std::vector<std::string> argv = {kProgram};
    if (to != None) {
      char id[32];
      snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(to));
      argv.insert(argv.end(), {"-id", id});
    }
    argv.insert(argv.end(), {"-remote", command});
    return cvtest::RunProgram(argv, options_, &out, 30000);
  }
  // How many requests the access log has whose target starts so.
  int Requests(const std::string& target) {
    std::ifstream in(log_);
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l.find("\"GET " + target) != std::string::npos;
    return n;
  }
  bool WaitRequests(const std::string& target, int count) {
    return cvtest::WaitUntil([&] { return Requests(target) >= count || !run_.Running(); }, 30000) &&
           Requests(target) >= count;
  }
  std::vector<Window> Browsers() {
    std::vector<Window> found;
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
            found.push_back(kids[i]);
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
      if (kids) XFree(kids);
    }
    return found;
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
  Window WindowTitled(const std::string& title) {
    Window found = None;
    cvtest::WaitUntil(
        [&] {
          for (Window w : Browsers())
            if (Title(w) == title) found = w;
          return found != None || !run_.Running();
        },
        30000);
    return found;
  }
  // The middle of the block of the colour in the window, in root
  // coordinates; false when it is not drawn (yet).
  bool FindBlock(Window w, unsigned long rgb, int* x, int* y) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_, w, &a)) return false;
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &left, &top, &child);
    int sw = DisplayWidth(display_, DefaultScreen(display_)), sh = DisplayHeight(display_, DefaultScreen(display_));
    int width = std::min(a.width, sw - left), height = std::min(a.height, sh - top);
    if (width <= 0 || height <= 0) return false;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), left, top, width, height, AllPlanes, ZPixmap);
    if (!image) return false;
    auto is = [&](int i, int j) {
      return i >= 0 && j >= 0 && i < width && j < height && (XGetPixel(image, i, j) & 0xffffff) == rgb;
    };
    bool found = false;
    for (int j = 0; j < height && !found; ++j)
      for (int i = 0; i < width && !found; ++i)
        if (is(i, j) && is(i + 59, j) && is(i, j + 39) && is(i + 59, j + 39) && !is(i - 1, j) && !is(i, j - 1)) {
          *x = left + i + 30;
          *y = top + j + 20;
          found = true;
        }
    XDestroyImage(image);
    return found;
  }
  // Clicks the block once it is drawn; false when it never is.
  bool ClickBlock(Window w, unsigned long rgb) {
    int x = 0, y = 0;
    if (!cvtest::WaitUntil([&] { return FindBlock(w, rgb, &x, &y) || !run_.Running(); }, 20000) || !run_.Running())
      return false;
    XTestFakeMotionEvent(display_, -1, x, y, 0);
    XSync(display_, False);
    XTestFakeButtonEvent(display_, 1, True, 0);
    XTestFakeButtonEvent(display_, 1, False, 0);
    XSync(display_, False);
    return true;
  }
  // Moves the pointer off the page, so that the next page's first motion
  // is a fresh entry.
  void Key(KeySym sym, KeySym modifier = NoSymbol) {
    KeyCode code = XKeysymToKeycode(display_, sym);
    KeyCode mod = modifier != NoSymbol ? XKeysymToKeycode(display_, modifier) : 0;
    if (mod) XTestFakeKeyEvent(display_, mod, True, 0);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    if (mod) XTestFakeKeyEvent(display_, mod, False, 0);
    XSync(display_, False);
  }
  void Type(const std::string& text) {
    for (char ch : text) {
      KeySym sym = ch == '/'   ? XK_slash
                   : ch == ':' ? XK_colon
                   : ch == '.' ? XK_period
                               : XStringToKeysym(std::string(1, ch).c_str());
      KeyCode code = XKeysymToKeycode(display_, sym);
      bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != sym;
      Key(sym, shifted ? XK_Shift_L : NoSymbol);
    }
  }
  // Posts a menu of the window's menu bar by its mnemonic (Alt+letter) and
  // picks the items by theirs; a loaded program may miss the first try,
  // as a user would press again. True once done holds.
  template <typename F>
  bool ThroughMenu(Window w, KeySym menu, std::vector<KeySym> items, F done) {
    return cvtest::WaitUntil(
               [&] {
                 XSetInputFocus(display_, w, RevertToParent, CurrentTime);
                 Key(menu, XK_Alt_L);
                 for (KeySym item : items) {
                   usleep(300000);
                   Key(item);
                 }
                 return cvtest::WaitUntil([&] { return done() || !run_.Running(); }, 3000);
               },
               30000) &&
           run_.Running();
  }
  void PointerAway() {
    XTestFakeMotionEvent(display_, -1, 1000, 760, 0);
    XSync(display_, False);
  }

  static cvtest::Xvfb* xvfb_;
  cvtest::Nginx nginx_;
  std::string log_;
  cvtest::TempDir home_{"linkclick"};
  cvtest::ProgramRun::Options options_;
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
};

cvtest::Xvfb* LinkClicks::xvfb_ = nullptr;

// Script links, one of which writes the document, then a page loaded from
// outside whose link opens a window: twenty times in one run.
TEST_F(LinkClicks, ScriptLinksAndAWindowOpeningLinkOnTheNextPage) {
  Prefs(true);
  Page("script.html", "Script page",
       "<form name=f><input name=t size=10></form>"
       "<p><a href=\"report.gif?clicked\" onclick=\"document.forms[0].t.value='y'; (new Image()).src='report.gif?"
       "onclick=' + document.forms[0].t.value; return false\">" +
           Block("red") +
           "</a></p>"
           "<p><a href=\"javascript:void(document.forms[0].t.value='x'); void((new Image()).src='report.gif?void=' + "
           "document.forms[0].t.value)\">" +
           Block("green") +
           "</a></p>"
           "<p><a href=\"javascript:'<h1>Generated</h1>'\">" +
           Block("blue") + "</a></p>");
  Page("opener.html", "Opener page",
       "<form><input name=u size=10></form>"
       "<p><a href=\"javascript:void(window.open('table.html?' + (new "
       "Date()).getTime(),'pop','width=300,height=200'))\">" +
           Block("yellow") + "</a></p>");
  Page("table.html", "Table page", "<table border=1><tr><td>one</td><td>two</td></tr></table>");
  Start("script.html");
  Window w = WindowTitled("Corvanis: Script page");
  ASSERT_NE(w, static_cast<Window>(None)) << Ended();
  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE(round);
    if (round > 1) {
      ASSERT_EQ(Remote("openURL(" + Url("script.html") + ")", w), 0);
      ASSERT_EQ(WindowTitled("Corvanis: Script page"), w) << Ended();
    }
    ASSERT_TRUE(ClickBlock(w, 0xff0000)) << Ended();
    ASSERT_TRUE(WaitRequests("/report.gif?onclick=y", round)) << Ended();
    ASSERT_TRUE(ClickBlock(w, 0x00ff00)) << Ended();
    ASSERT_TRUE(WaitRequests("/report.gif?void=x", round)) << Ended();
    ASSERT_TRUE(ClickBlock(w, 0x0000ff)) << Ended();
    // The written document has no blocks left to find.
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] {
          int x = 0, y = 0;
          return !FindBlock(w, 0x0000ff, &x, &y) || !run_.Running();
        },
        20000));
    // It has no title, and its address no path to name it by.
    ASSERT_EQ(WindowTitled("Corvanis: Untitled"), w) << Title(w) << Ended();
    PointerAway();
    ASSERT_EQ(Remote("openURL(" + Url("opener.html") + ")", w), 0);
    ASSERT_EQ(WindowTitled("Corvanis: Opener page"), w) << Ended();
    const int tables = Requests("/table.html");
    ASSERT_TRUE(ClickBlock(w, 0xffff00)) << Ended();
    ASSERT_TRUE(WaitRequests("/table.html", tables + 1)) << Ended();
    ASSERT_NE(WindowTitled("Corvanis: Table page"), static_cast<Window>(None)) << Ended();
    PointerAway();
    ASSERT_TRUE(run_.Running()) << Ended();
  }
  EXPECT_EQ(Requests("/report.gif?clicked"), 0);  // the handler's false kept the link from loading
}

// Without scripts: a plain link followed on a page that holds a form, the
// next page loaded from outside, and a link clicked there.
TEST_F(LinkClicks, WithoutScriptsALinkOnAPageLoadedFromOutsideIsFollowed) {
  Prefs(false);
  Page("form.html", "Form page",
       "<form><input name=t size=10><input type=submit></form><p><a href=\"plain.html\">" + Block("red") + "</a></p>");
  Page("plain.html", "Plain page", "<p>Plain.</p>");
  Page("next.html", "Next page", "<p><a href=\"last.html\">" + Block("magenta") + "</a></p>");
  Page("last.html", "Last page", "<p>Last.</p>");
  Start("form.html");
  Window w = WindowTitled("Corvanis: Form page");
  ASSERT_NE(w, static_cast<Window>(None)) << Ended();
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    if (round > 1) {
      ASSERT_EQ(Remote("openURL(" + Url("form.html") + ")", w), 0);
      ASSERT_EQ(WindowTitled("Corvanis: Form page"), w) << Ended();
    }
    ASSERT_TRUE(ClickBlock(w, 0xff0000)) << Ended();
    ASSERT_EQ(WindowTitled("Corvanis: Plain page"), w) << Ended();
    PointerAway();
    ASSERT_EQ(Remote("openURL(" + Url("next.html") + ")", w), 0);
    ASSERT_EQ(WindowTitled("Corvanis: Next page"), w) << Ended();
    ASSERT_TRUE(ClickBlock(w, 0xff00ff)) << Ended();
    ASSERT_EQ(WindowTitled("Corvanis: Last page"), w) << Ended();
    PointerAway();
    ASSERT_TRUE(run_.Running()) << Ended();
  }
}

// Ctrl+A in a text field (the location field) goes to the start of the
// line: the next letter is typed there, and no control character joins
// the address.
TEST_F(LinkClicks, CtrlAInATextFieldMovesToItsStart) {
  Prefs(true);
  Page("first.html", "First page", "<p>First.</p>");
  Page("typed.html", "Typed page", "<p>Typed.</p>");
  Start("first.html");
  Window w = WindowTitled("Corvanis: First page");
  ASSERT_NE(w, static_cast<Window>(None)) << Ended();
  XWindowAttributes a{};
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return XGetWindowAttributes(display_, w, &a) && a.map_state == IsViewable && a.height > 200; }, 10000));
  Window child;
  int rx = 0, ry = 0;
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &rx, &ry, &child);
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  // The field sits right of "Location:", about 80 pixels from the top.
  XTestFakeMotionEvent(display_, -1, rx + a.width / 2, ry + 78, 0);
  XTestFakeButtonEvent(display_, 1, True, 0);
  XTestFakeButtonEvent(display_, 1, False, 0);
  for (int i = 0; i < 200; ++i)
    for (KeySym k : {XK_BackSpace, XK_Delete}) Key(k);
  const std::string address = Url("typed.html");
  Type(address.substr(1));
  Key(XK_a, XK_Control_L);
  Type(address.substr(0, 1));
  Key(XK_Return);
  EXPECT_EQ(WindowTitled("Corvanis: Typed page"), w) << Title(w) << Ended();
}

// File > New > Browser Window opens a window on the home page.
TEST_F(LinkClicks, ANewBrowserWindowShowsTheHomePage) {
  Prefs(true, Url("home.html"));
  Page("first.html", "First page", "<p>First.</p>");
  Page("home.html", "Home page", "<p>Home.</p>");
  Start("first.html");
  Window w = WindowTitled("Corvanis: First page");
  ASSERT_NE(w, static_cast<Window>(None)) << Ended();
  Window opened = None;
  ASSERT_TRUE(ThroughMenu(w, XK_f, {XK_n, XK_b}, [&] {
    for (Window b : Browsers())
      if (b != w && Title(b) == "Corvanis: Home page") opened = b;
    return opened != None;
  })) << Ended();
  EXPECT_EQ(Title(w), "Corvanis: First page");
}

// View > Page Info shows the page's information in a
// window of its own and leaves the page where it is; a second request
// reuses that window.
TEST_F(LinkClicks, PageInfoOpensItsOwnWindowOnThePageShown) {
  Prefs(true);
  Page("shown.html", "Shown page", "<form><input name=t></form><p><a href=\"other.html\">other</a></p>");
  Start("shown.html");
  Window w = WindowTitled("Corvanis: Shown page");
  ASSERT_NE(w, static_cast<Window>(None)) << Ended();
  const int shown = Requests("/shown.html");
  auto infoWindows = [&] {
    std::vector<Window> found;
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (kids[i] != w && Title(kids[i]) == "Corvanis: Page Info" && XGetWindowAttributes(display_, kids[i], &a) &&
            a.map_state == IsViewable)
          found.push_back(kids[i]);
      }
      if (kids) XFree(kids);
    }
    return found;
  };
  ASSERT_TRUE(ThroughMenu(w, XK_v, {XK_i}, [&] { return infoWindows().size() == 1; })) << Ended();
  EXPECT_EQ(Title(w), "Corvanis: Shown page");
  ASSERT_EQ(Remote("vorDoCommand(viewPageInfo)", w), 0);
  ASSERT_EQ(Remote("ping()"), 0);
  EXPECT_EQ(infoWindows().size(), 1u);
  EXPECT_EQ(Title(w), "Corvanis: Shown page");
  EXPECT_EQ(Requests("/shown.html"), shown);  // the page was not loaded again
  EXPECT_TRUE(run_.Running());
}

// A mailto: address given on the command line opens a composition with
// the address's recipient and subject.
TEST_F(LinkClicks, AMailtoAddressOnTheCommandLineOpensAComposition) {
  Prefs(true);
  mkdir((home_ / "Mail").c_str(), 0700);
  ASSERT_TRUE(
      run_.Start({kProgram, "-no-about-splash", "mailto:ann@example.test?subject=Hi"}, options_, home_ / "log"));
  Window compose = None;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        Window root, parent, *kids = nullptr;
        unsigned int n = 0;
        XSync(display_, False);
        if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
          for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            XClassHint hint{};
            if (XGetClassHint(display_, kids[i], &hint)) {
              // The composition window is titled with its subject.
              if (hint.res_name && std::string(hint.res_name) == "Composition" && Title(kids[i]) == "Hi" &&
                  XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable)
                compose = kids[i];
              XFree(hint.res_name);
              XFree(hint.res_class);
            }
          }
          if (kids) XFree(kids);
        }
        return compose != None || !run_.Running();
      },
      30000))
      << Ended();
  ASSERT_NE(compose, static_cast<Window>(None)) << Ended();
  EXPECT_EQ(run_.Output().find("no window of kind"), std::string::npos) << run_.Output();
  EXPECT_TRUE(run_.Running());
}

}  // namespace
