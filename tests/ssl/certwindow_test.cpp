// The running program under Xvfb loads an https page whose certificate comes
// from an authority it does not know: the New Site Certificate dialog window
// appears over the browser at the wizard's size while the load waits on it,
// and the program goes on; a user clicks through the wizard with XTest and
// the page arrives. The server is this program's own SSL server in a child
// process.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "ssltest.h"

using namespace ssltest;

namespace {

// The wizard's buttons, as a user sees them: the viewable windows of a
// push button's size inside the dialog (the page asks for 80 pixels), left
// to right, with their place on the screen.
struct Button {
  Window window;
  int x, y;
};
std::vector<Button> ButtonsOf(Display* d, Window top) {
  std::vector<Button> out;
  std::vector<Window> todo{top};
  while (!todo.empty()) {
    Window w = todo.back();
    todo.pop_back();
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, w, &root, &parent, &kids, &n)) continue;
    for (unsigned int i = 0; i < n; ++i) {
      XWindowAttributes a;
      if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
      todo.push_back(kids[i]);
      if (a.width < 70 || a.width > 110 || a.height < 16 || a.height > 40) continue;
      int rx = 0, ry = 0;
      Window child;
      XTranslateCoordinates(d, kids[i], DefaultRootWindow(d), a.width / 2, a.height / 2, &rx, &ry, &child);
      out.push_back({kids[i], rx, ry});
    }
    if (kids) XFree(kids);
  }
  std::sort(out.begin(), out.end(), [](const Button& a, const Button& b) { return a.x < b.x; });
  return out;
}

// The sizes of the viewable windows under top, for a failure's message.
std::string Tree(Display* d, Window top, int depth = 0) {
  std::string out;
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, top, &root, &parent, &kids, &n)) return out;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    out += std::string(size_t(depth) * 2, ' ') + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
           std::to_string(a.width) + "x" + std::to_string(a.height) + "\n";
    out += Tree(d, kids[i], depth + 1);
  }
  if (kids) XFree(kids);
  return out;
}

// The buttons of the button frame at the dialog's bottom (a page may have
// buttons of its own, as More Info).
std::vector<Button> BottomButtons(Display* d, Window dialog) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, dialog, &a)) return {};
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(d, dialog, DefaultRootWindow(d), 0, 0, &x, &y, &child);
  std::vector<Button> out = ButtonsOf(d, dialog);
  out.erase(std::remove_if(out.begin(), out.end(), [&](const Button& b) { return b.y <= y + a.height - 50; }),
            out.end());
  return out;
}

bool SameButtons(const std::vector<Button>& a, const std::vector<Button>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (a[i].window != b[i].window) return false;
  return true;
}

void Click(Display* d, const Button& b) {
  XTestFakeMotionEvent(d, -1, b.x, b.y, 0);
  XTestFakeButtonEvent(d, 1, True, 0);
  XTestFakeButtonEvent(d, 1, False, 0);
  XFlush(d);
}

TEST(CertificateWindow, AnUnknownAuthorityOpensTheDialogWindow) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("800x600x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  Pki pki;
  REQUIRE_OPENSSL(pki);
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SSOCK_InitSecurity();
  SSOCK_ApplyBuiltinPolicy();
  ASSERT_TRUE(pki.Root("ca", "/CN=Unknown Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  Identity server;
  ASSERT_TRUE(server.Make(pki, "srv", "/CN=localhost/O=Test Site", 1024));
  SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
  ASSERT_EQ(SSOCK_ConfigureServer(&der, server.key, nullptr, 0, nullptr, 0), 0);
  Listener listener;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) {
      int fd = accept(listener.fd, nullptr, nullptr);
      if (fd < 0) continue;
      if (fork() == 0) {
        if (Secure(fd, true) == 0 && SSOCK_ForceHandshake(fd) == 0) {
          char buf[4096];
          SSOCK_Read(fd, buf, sizeof buf);
          WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Secret page</title>hello");
        }
        SSOCK_Close(fd);
        _exit(0);
      }
      close(fd);
    }
  }
  cvtest::TempDir home{"certwindow"};
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"security.warn_entering_secure\", false);\n";
  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  std::string url = "https://localhost:" + std::to_string(listener.port) + "/";
  ASSERT_TRUE(run.Start({CV_CORVANIS, url}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window dialog = None;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (dialog = cvtest::ViewableTopLevel(display, "Dialog")) != None; }, 60000))
      << run.Output();
  if (dialog != None) {
    XWindowAttributes a;
    ASSERT_TRUE(XGetWindowAttributes(display, dialog, &a));
    // The wizard's size, inside the screen.
    EXPECT_EQ(a.width, 550);
    EXPECT_EQ(a.height, 350);
    // Its first page shows, with Next and Cancel in the button frame at
    // the bottom.
    std::vector<Button> buttons;
    EXPECT_TRUE(cvtest::WaitUntil([&] { return (buttons = ButtonsOf(display, dialog)).size() == 2; }, 30000))
        << Tree(display, dialog);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, dialog, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    for (const Button& b : buttons) EXPECT_GT(b.y, y + a.height - 50);
  }
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  SSOCK_ClearServerConfig();
  P11W_ShutdownModuleListForTest();
}

// A user answers the wizard: Next on the first page (Next, Cancel), Next
// on the three middle ones (Back, Next, Cancel; "for this session" is
// chosen), Finish on the last (Back, Finish, Cancel); the page held for
// the certificate then arrives in the browser window. The button frame is
// written by its parent's script, so each click also checks that the
// written page's objects outlive the writer's script.
TEST(CertificateWindow, AUserClicksThroughTheWizardAndThePageArrives) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("800x600x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  Pki pki;
  REQUIRE_OPENSSL(pki);
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SSOCK_InitSecurity();
  SSOCK_ApplyBuiltinPolicy();
  ASSERT_TRUE(pki.Root("ca", "/CN=Unknown Test CA", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
  Identity server;
  ASSERT_TRUE(server.Make(pki, "srv", "/CN=localhost/O=Test Site", 1024));
  SecDatum der = {0, server.der.data(), uint32_t(server.der.size())};
  ASSERT_EQ(SSOCK_ConfigureServer(&der, server.key, nullptr, 0, nullptr, 0), 0);
  Listener listener;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;) {
      int fd = accept(listener.fd, nullptr, nullptr);
      if (fd < 0) continue;
      if (fork() == 0) {
        if (Secure(fd, true) == 0 && SSOCK_ForceHandshake(fd) == 0) {
          char buf[4096];
          SSOCK_Read(fd, buf, sizeof buf);
          WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<title>Secret page</title>hello");
        }
        SSOCK_Close(fd);
        _exit(0);
      }
      close(fd);
    }
  }
  cvtest::TempDir home{"certclick"};
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\nuser_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"security.warn_entering_secure\", false);\n";
  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  std::string url = "https://localhost:" + std::to_string(listener.port) + "/";
  ASSERT_TRUE(run.Start({CV_CORVANIS, url}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int event, error, major, minor;
  ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor)) << "Xvfb lacks XTest";
  Window dialog = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (dialog = cvtest::ViewableTopLevel(display, "Dialog")) != None; }, 60000))
      << run.Output();
  struct Step {
    size_t buttons;  // on the page
    size_t press;    // which, from the left
  } steps[] = {{2, 0}, {3, 1}, {3, 1}, {3, 1}, {3, 1}};
  std::vector<Button> shown;
  for (size_t k = 0; k < std::size(steps); k++) {
    const Step& step = steps[k];
    std::vector<Button> now;
    // Each page comes with buttons of its own.
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] {
          now = BottomButtons(display, dialog);
          return now.size() == step.buttons && !SameButtons(now, shown);
        },
        30000))
        << "page " << k + 1 << ": " << now.size() << " buttons\n"
        << Tree(display, dialog);
    shown = now;
    Click(display, now[step.press]);
  }
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display, "Dialog") == None; }, 30000));
  // The load the dialog held goes on: the page's title shows.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        Window root, parent, *kids = nullptr;
        unsigned int n = 0;
        bool found = false;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n))
          for (unsigned int i = 0; i < n && !found; ++i)
            found = cvtest::WindowTitle(display, kids[i]).find("Secret page") != std::string::npos;
        if (kids) XFree(kids);
        return found;
      },
      30000))
      << run.Output();
  EXPECT_TRUE(run.Running()) << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  SSOCK_ClearServerConfig();
  P11W_ShutdownModuleListForTest();
}

}  // namespace
