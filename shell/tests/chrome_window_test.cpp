// What a user meets in the browser window's chrome, played through XTest on
// the program under Xvfb with a window manager (openbox): the Print dialog,
// Help > About, the floating component bar and the commands whose windows
// are not built yet, and remote control from the mail window.
#include <gtest/gtest.h>
#include "tests/support/mailpanes.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmsession.h"
#include "tests/support/xprogram.h"
#include "tests/support/xtoolkit.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

const std::string kProgram = CV_CORVANIS;

using Area = cvtest::WindowArea;

// A window's title, whatever encoding the program set it in.
std::string Title(Display* display, Window window) {
  XTextProperty property{};
  std::string title;
  if (!window || !XGetWMName(display, window, &property) || !property.value) return title;
  char** list = nullptr;
  int count = 0;
  if (XmbTextPropertyToTextList(display, &property, &list, &count) >= Success && count > 0 && list[0]) title = list[0];
  if (list) XFreeStringList(list);
  XFree(property.value);
  return title;
}

Area AreaOf(Display* display, Window window) {
  std::vector<Area> all;
  cvtest::ViewableAreas(display, window, &all);
  return all.empty() ? Area{} : all.front();
}

// The button-sized leaves of the window with the most children below
// window (a toolbar), from the left.
std::vector<Area> Buttons(Display* display, Window window) {
  std::vector<Area> all;
  cvtest::ViewableAreas(display, window, &all);
  Area bar;
  for (const Area& a : all)
    if (a.children > bar.children) bar = a;
  std::vector<Area> buttons;
  for (const Area& a : all)
    if (a.children == 0 && a.width > 15 && a.height > 15 && a.rootY >= bar.rootY &&
        a.rootY + a.height <= bar.rootY + bar.height && a.rootX >= bar.rootX && a.rootX < bar.rootX + bar.width)
      buttons.push_back(a);
  std::sort(buttons.begin(), buttons.end(), [](const Area& a, const Area& b) { return a.rootX < b.rootX; });
  return buttons;
}

std::string Describe(Display* display, Window window) {
  std::vector<Area> all;
  cvtest::ViewableAreas(display, window, &all);
  std::string out;
  for (const Area& a : all)
    out += " [" + std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.rootX) + "+" +
           std::to_string(a.rootY) + " c" + std::to_string(a.children) + "]";
  return out;
}

void ClickMiddle(Display* display, const Area& a) {
  cvtest::ClickAt(display, a.rootX + a.width / 2, a.rootY + a.height / 2);
}

// The top-level window (a window manager's frame) at the middle of a.
Window TopLevelAt(Display* display, const Area& a) {
  Window child = None;
  int x, y;
  XTranslateCoordinates(display, DefaultRootWindow(display), DefaultRootWindow(display), a.rootX + a.width / 2,
                        a.rootY + a.height / 2, &x, &y, &child);
  return child;
}

// The top-level window that holds window.
Window TopLevelOf(Display* display, Window window) {
  for (;;) {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(display, window, &root, &parent, &kids, &n)) return None;
    if (kids) XFree(kids);
    if (parent == root) return window;
    window = parent;
  }
}

// Asks the window manager to bring window to the front, as a pager does.
void Activate(Display* display, Window window) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = 2;  // from a pager
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XSync(display, False);
}

class ChromeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
    ASSERT_TRUE(wm_.Start(xvfb_.display(), home_ / "openbox.log")) << cvtest::MissingProgram("openbox", "openbox");
    display_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display_, nullptr);
    // The program's windows come and go while the test looks at them.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    cvtest::WriteFile(home_ / "page.html",
                      "<html><head><title>Plain page</title></head><body><p>Some text.</p></body></html>\n");
    mkdir((home_ / "Mail").c_str(), 0700);
    cvtest::WriteFile(home_ / "Mail/Inbox", "");
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    run_.Signal(SIGTERM);
    run_.Wait(20000);
  }
  // A profile with its cache folders made (no first-run notices), pictures
  // only on toolbars, the floating bar as asked, local mail only; then the
  // program with those arguments.
  void Start(const std::vector<std::string>& args, bool floatingBar) {
    for (const char* folder : {".corvanis", ".corvanis/cache", ".corvanis/archive"})
      mkdir((home_ / folder).c_str(), 0700);
    auto pref = [](const std::string& name, const std::string& value) {
      return "user_pref(\"" + name + "\", " + value + ");\n";
    };
    cvtest::WriteFile(home_ / ".corvanis/preferences.js",
                      "// Corvanis User Preferences\n" + pref("taskbar.floating", floatingBar ? "true" : "false") +
                          pref("browser.chrome.toolbar_style", "0") +
                          pref("browser.cache.directory", "\"" + home_ / ".corvanis/cache/\"") +
                          pref("browser.sarcache.directory", "\"" + home_ / ".corvanis/archive/\"") +
                          pref("mail.directory", "\"" + home_ / "Mail\"") + pref("mail.server_type", "0") +
                          pref("network.hosts.pop_server", "\"127.0.0.1:1\"") + extraPrefs_);
    cvtest::ProgramRun::Options options;
    options.display = xvfb_.display();
    options.home = home_.path();
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), args.begin(), args.end());
    ASSERT_TRUE(run_.Start(argv, options, home_ / "log"));
  }
  // The browser window showing the page (its title says so).
  Window Browser(const std::string& title = "Corvanis: Plain page") {
    Window found = None;
    cvtest::WaitUntil(
        [&] {
          for (Window w : cvtest::ManagedWindows(display_, "Skeinwalk"))
            if (Title(display_, w) == title) found = w;
          return found != None;
        },
        60000);
    return found;
  }
  std::string Why() { return (run_.Running() ? "running: " : "ended: ") + run_.Output(); }
  std::string PageAddress() { return "file:" + home_ / "page.html"; }

  cvtest::TempDir home_{"chrome"};
  std::string extraPrefs_;  // more user_pref lines for Start
  cvtest::Xvfb xvfb_;
  cvtest::WindowManager wm_;
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
};

// The Print button opens the set-up dialog at the size its rows ask, not
// stretched across the screen, and the form lays it out without giving up.
TEST_F(ChromeWindow, PrintDialogOpensAtItsNaturalSize) {
  ASSERT_NO_FATAL_FAILURE(Start({PageAddress()}, false));
  Window browser = Browser();
  ASSERT_NE(browser, static_cast<Window>(None)) << Why();
  // Back, Forward, Reload, Home, Search, Places, Guide, Print.
  std::vector<Area> buttons;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = Buttons(display_, browser)).size() >= 8; }, 30000));
  ClickMiddle(display_, buttons[7]);
  Window dialog = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (dialog = cvtest::ManagedWindow(display_, "printSetup_popup")) != None; }, 30000))
      << Why();
  Area a;
  // Its size settles once the form has laid out its rows.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        a = AreaOf(display_, dialog);
        return a.height > 150;
      },
      30000));
  const int screen = DisplayWidth(display_, DefaultScreen(display_));
  EXPECT_LT(a.width, screen * 3 / 4) << a.width << "x" << a.height;
  EXPECT_EQ(run_.Output().find("Abandoned edge synchronization"), std::string::npos) << run_.Output();
}

// With a home page set, the Home button is enabled from the start and shows
// it.
TEST_F(ChromeWindow, HomeButtonShowsTheHomePage) {
  cvtest::WriteFile(home_ / "home.html",
                    "<html><head><title>Home page</title></head><body><p>Home.</p></body></html>\n");
  extraPrefs_ = "user_pref(\"browser.startup.homepage\", \"file:" + home_ / "home.html\");\n";
  ASSERT_NO_FATAL_FAILURE(Start({PageAddress()}, false));
  Window browser = Browser();
  ASSERT_NE(browser, static_cast<Window>(None)) << Why();
  // Back, Forward, Reload, Home, ...
  std::vector<Area> buttons;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (buttons = Buttons(display_, browser)).size() >= 7; }, 30000));
  ClickMiddle(display_, buttons[3]);
  EXPECT_NE(Browser("Corvanis: Home page"), static_cast<Window>(None)) << Why();
}

// Help > About shows the about page in the window, as typing about: does.
TEST_F(ChromeWindow, HelpAboutShowsTheAboutPage) {
  ASSERT_NO_FATAL_FAILURE(Start({PageAddress()}, false));
  Window browser = Browser();
  ASSERT_NE(browser, static_cast<Window>(None)) << Why();
  // The menu bar is the first wide, short window of the shell; Help is its
  // last entry, at the right end, and About its first item.
  Area bar;
  std::vector<Area> all;
  cvtest::ViewableAreas(display_, browser, &all);
  const Area shell = all.front();
  for (const Area& a : all)
    if (a.width > shell.width - 20 && a.height > 15 && a.height < 40 && (!bar.window || a.rootY < bar.rootY)) bar = a;
  ASSERT_NE(bar.window, 0u);
  // The pulldown: a viewable override-redirect window just below the bar.
  // A click while the window still settles may find no menu there yet:
  // the user clicks again.
  Area menu;
  auto pulldown = [&] {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    menu = Area{};
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) return false;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable && a.override_redirect &&
          a.y > bar.rootY + bar.height / 2 && a.y < bar.rootY + bar.height + 20 && a.height > 10)
        menu = AreaOf(display_, kids[i]);
    }
    if (kids) XFree(kids);
    return menu.window != 0;
  };
  bool open = false;
  for (int tries = 0; tries < 10 && !open; ++tries) {
    cvtest::ClickAt(display_, bar.rootX + bar.width - 20, bar.rootY + bar.height / 2);
    open = cvtest::WaitUntil(pulldown, 3000);
  }
  ASSERT_TRUE(open) << Describe(display_, browser) << Why();
  cvtest::ClickAt(display_, menu.rootX + menu.width / 2, menu.rootY + 12);
  EXPECT_NE(Browser("Corvanis: About Corvanis"), static_cast<Window>(None))
      << Title(display_, browser) << "; " << Why();
  EXPECT_EQ(run_.Output().find("no about page"), std::string::npos);
}

// On a start with an address, the floating bar shows its five buttons, as
// in the stored picture; the editor's button opens an editor window and
// the address book's the address-book window.
// Alt+Shift+I opens the Security window, titled with its own name.
TEST_F(ChromeWindow, TheSecurityWindowIsTitledSecurityInfo) {
  ASSERT_NO_FATAL_FAILURE(Start({PageAddress()}, false));
  Window browser = Browser();
  ASSERT_NE(browser, None) << Why();
  KeyCode alt = XKeysymToKeycode(display_, XK_Alt_L), shift = XKeysymToKeycode(display_, XK_Shift_L);
  KeyCode i = XKeysymToKeycode(display_, XK_i);
  Window security = None;
  // A loaded program may miss the first press, as a user would press again.
  const bool opened = cvtest::WaitUntil(
      [&] {
        XSetInputFocus(display_, browser, RevertToParent, CurrentTime);
        XTestFakeKeyEvent(display_, alt, True, 0);
        XTestFakeKeyEvent(display_, shift, True, 0);
        XTestFakeKeyEvent(display_, i, True, 0);
        XTestFakeKeyEvent(display_, i, False, 0);
        XTestFakeKeyEvent(display_, shift, False, 0);
        XTestFakeKeyEvent(display_, alt, False, 0);
        XSync(display_, False);
        return cvtest::WaitUntil(
            [&] {
              for (Window w : cvtest::ManagedWindows(display_, "Dialog"))
                if (Title(display_, w) == "Corvanis: Security Info") security = w;
              return security != None;
            },
            5000);
      },
      40000);
  std::string titles;
  for (Window w : cvtest::ManagedWindows(display_, "Dialog")) titles += Title(display_, w) + "; ";
  EXPECT_TRUE(opened) << titles << Why();
}

TEST_F(ChromeWindow, ComponentBarShowsItsButtonsAndOpensTheEditorAndTheAddressBook) {
  ASSERT_NO_FATAL_FAILURE(Start({PageAddress()}, true));
  ASSERT_NE(Browser(), static_cast<Window>(None)) << Why();
  Window bar = None;
  std::vector<Area> buttons;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        bar = cvtest::ManagedWindow(display_, "vellumoComponentBar");
        buttons.clear();
        // The bar's narrow tab at its start is no button.
        for (const Area& b : bar ? Buttons(display_, bar) : std::vector<Area>{})
          if (b.width >= 20) buttons.push_back(b);
        return buttons.size() == 5 && AreaOf(display_, bar).height >= buttons[0].height;
      },
      30000))
      << buttons.size() << " buttons in " << AreaOf(display_, bar).width << "x" << AreaOf(display_, bar).height
      << Describe(display_, bar);
  ASSERT_EQ(buttons.size(), 5u);
  {
    const Area a = AreaOf(display_, bar);
    int differing = -1;
    cvtest::WaitUntil(
        [&] {
          differing = cvtest::PixelsDifferingFromReference(display_, bar, 0, 0, a.width, a.height,
                                                           CV_SOURCE_DIR "/shell/tests/data/chrome_componentbar.ppm");
          return differing >= 0 && differing <= a.width * a.height / 50;
        },
        10000);
    ASSERT_GE(differing, 0) << "no reference of " << a.width << "x" << a.height;
    EXPECT_LE(differing, a.width * a.height / 50);
  }
  // The pointer off the bar between clicks, so that no tip covers it.
  auto click = [&](const Area& button) {
    ClickMiddle(display_, button);
    XTestFakeMotionEvent(display_, -1, 900, 700, CurrentTime);
    XSync(display_, False);
  };
  // The editor's button opens an editor window on the empty page.
  click(buttons[4]);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ManagedWindow(display_, "Editor") != None; }, 30000)) << Why();
  // The address book's button opens its window. The editor may have come
  // up over the bar while the editor button's tip held the bar's raise
  // back; a user then brings the bar forward first.
  const Window barFrame = TopLevelOf(display_, bar);
  if (TopLevelAt(display_, buttons[3]) != barFrame) Activate(display_, bar);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return TopLevelAt(display_, buttons[3]) == barFrame; }, 10000));
  click(buttons[3]);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ManagedWindows(display_, "AddressBook").size() == 1; }, 30000))
      << Why();
  EXPECT_EQ(cvtest::ManagedWindows(display_, "error_popup").size(), 0u);
}

// openURL(URL,new-window) sent while only the mail window is open makes one
// browser window, and it shows the page.
TEST_F(ChromeWindow, RemoteOpenURLInANewWindowFromTheMailWindowMakesOne) {
  ASSERT_NO_FATAL_FAILURE(Start({"-mail"}, false));
  ASSERT_TRUE(cvtest::WaitUntil([&] { return cvtest::ManagedWindow(display_, "MailThread") != None; }, 60000)) << Why();
  ASSERT_TRUE(cvtest::ManagedWindows(display_, "Skeinwalk").empty());
  cvtest::ProgramRun::Options options;
  options.display = xvfb_.display();
  options.home = home_.path();
  std::string out;
  EXPECT_EQ(cvtest::RunProgram({kProgram, "-remote", "openURL(" + PageAddress() + ",new-window)"}, options, &out), 0)
      << out;
  ASSERT_NE(Browser(), static_cast<Window>(None)) << Why();
  EXPECT_EQ(cvtest::ManagedWindows(display_, "Skeinwalk").size(), 1u);
}

}  // namespace
