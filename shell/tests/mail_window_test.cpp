// `corvanis -mail` under its own Xvfb: on a profile whose mail directory
// holds an Inbox the program opens the message-list window ("MailThread")
// and no browser window.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>

#include <fstream>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const std::string kProgram = CV_CORVANIS;

// The top-level windows' resource names.
bool HasTopLevel(Display* display, const std::string& name) {
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  bool found = false;
  XSync(display, False);
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n)) return false;
  for (unsigned int i = 0; i < n && !found; ++i) {
    XClassHint hint{};
    XWindowAttributes a;
    if (XGetClassHint(display, kids[i], &hint)) {
      found = hint.res_name && name == hint.res_name && XGetWindowAttributes(display, kids[i], &a) &&
              a.map_state == IsViewable;
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
  }
  if (kids) XFree(kids);
  return found;
}

TEST(MailWindow, DashMailOpensTheInboxList) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  cvtest::TempDir home{"mailwindow"};
  const std::string mail = home / "Mail";
  ASSERT_EQ(cvtest::RunCommand({"python3", CV_SOURCE_DIR "/xmail/tests/data/makeprofile.py", mail}), 0);
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str()) << "// Corvanis User Preferences\n"
                                                             << "user_pref(\"taskbar.floating\", false);\n"
                                                             << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
                                                             << "user_pref(\"mail.use_3pane\", true);\n";
  cvtest::ProgramRun run;
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  ASSERT_TRUE(run.Start({kProgram, "-mail"}, options, home / "log"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  EXPECT_TRUE(cvtest::WaitUntil([&] { return HasTopLevel(display, "MailThread"); }, 60000))
      << (run.Running() ? "running: " : "ended " + std::to_string(run.Wait(1000)) + ": ") << run.Output();
  EXPECT_FALSE(HasTopLevel(display, "Skeinwalk")) << "no browser window";
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
}

}  // namespace
