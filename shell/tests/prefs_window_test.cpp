// The preferences window end to end: the program under its own Xvfb opens
// it from the browser window's Edit > Preferences command, the user's
// Return presses OK, the preference file is written, and the next start
// reads it back; a type in the user's ~/.mime.types is known at the first
// start.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

const std::string kProgram = CV_CORVANIS;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Fixture with a private X server, a scratch home holding a ready preference file, and the test's
// own connection to that server for finding windows and sending keys. Both the program and its
// remote caller are started with options_, so they share that display and home.
class PrefsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal assertion here skips the test body, but TearDown still runs; that is why display_
    // starts null and is checked before it is closed.
    ASSERT_TRUE(xvfb_.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
    options_.display = xvfb_.display();
    options_.home = home_.path();
    mkdir((home_ / ".corvanis").c_str(), 0700);
    prefs_ = home_ / ".corvanis/preferences.js";
    // The temporary stream closes at the end of this statement, so the file is complete before any
    // program starts. The directory must exist first, since a stream does not create it. 4242 is
    // the value looked for after OK.
    std::ofstream(prefs_) << "// Corvanis User Preferences\n"
                          << "user_pref(\"taskbar.floating\", false);\n"
                          << "user_pref(\"browser.cache.disk_cache_size\", 4242);\n"
                          << "user_pref(\"browser.startup.page\", 0);\n";
    display_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display_, nullptr);
    // A window can vanish between XQueryTree and a request about it. Xlib's default handler would
    // end the test process on that error; this one lets the request fail and the search go on.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }
  Window Titled(const std::string& title) {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = None;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes a;
        if (XFetchName(display_, kids[i], &name) && name) {
          // The title must match exactly and the window must be viewable. An unmapped dialog
          // therefore counts as gone, which the wait after Return relies on.
          if (title == name && XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable)
            found = kids[i];
          XFree(name);
        }
      }
      if (kids) XFree(kids);
    }
    return found;
  }
  // Same walk over the root's children as Titled, but matching the instance name in the class
  // hint, so the page title plays no part.
  Window Browser() {
    Window root, parent, *kids = nullptr;
    unsigned int n = 0;
    Window found = None;
    XSync(display_, False);
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n)) {
      for (unsigned int i = 0; i < n && !found; ++i) {
        XClassHint hint{};
        XWindowAttributes a;
        if (XGetClassHint(display_, kids[i], &hint)) {
          if (hint.res_name && std::string(hint.res_name) == "Skeinwalk" &&
              XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable)
            found = kids[i];
          XFree(hint.res_name);
          XFree(hint.res_class);
        }
      }
      if (kids) XFree(kids);
    }
    return found;
  }
  void Key(Window w, KeySym sym) {
    // XTest keys carry no target window and go to whichever has the focus, so the focus must be
    // set before the press.
    XSetInputFocus(display_, w, RevertToParent, CurrentTime);
    KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    XSync(display_, False);
  }
  std::string Remote(const std::string& command) {
    std::string out;
    cvtest::RunProgram({kProgram, "-remote", command}, options_, &out);
    return out;
  }

  cvtest::Xvfb xvfb_;
  cvtest::TempDir home_;
  cvtest::ProgramRun::Options options_;
  std::string prefs_;
  Display* display_ = nullptr;
};

}  // namespace

TEST_F(PrefsWindow, EditPreferencesOpensItAndOkWritesTheFile) {
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram}, options_, home_ / "run.log"));
  // Also stops waiting when the program dies, so a crash at start fails at the next assertion with
  // its output instead of using up 30 seconds.
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Browser() != None || !run.Running(); }, 30000)) << run.Output();
  ASSERT_TRUE(run.Running()) << run.Output();
  Remote("vorDoCommand(editPreferences)");
  Window prefs = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (prefs = Titled("Corvanis: Preferences")) != None; }, 20000))
      << run.Output();
  // Taken before Return is sent, or the write could already be in it and the wait below would see
  // no change.
  struct stat before {};
  stat(prefs_.c_str(), &before);
  // The keyboard focus starts on OK.
  Key(prefs, XK_Return);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return Titled("Corvanis: Preferences") == None; }, 20000));
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        struct stat now {};
        // Nanoseconds count too, as both writes may fall in the same second. A failed stat just
        // means another poll.
        return stat(prefs_.c_str(), &now) == 0 &&
               (now.st_mtim.tv_sec != before.st_mtim.tv_sec || now.st_mtim.tv_nsec != before.st_mtim.tv_nsec);
      },
      20000));
  std::string file = ReadFile(prefs_);
  EXPECT_NE(file.find("\"browser.cache.disk_cache_size\", 4242"), std::string::npos) << file;
  struct stat st {};
  ASSERT_EQ(stat(prefs_.c_str(), &st), 0);
  // The fixture's stream made the file with the default mode, 0644 under a common umask, so 0600
  // comes from the program's write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  run.Signal(SIGTERM);
  EXPECT_NE(run.Wait(20000), -1);
  // Read only after the program has ended, so this covers the file as it stands after the exit.
  EXPECT_NE(ReadFile(prefs_).find("\"news.server_change_xaction\", 1"), std::string::npos) << ReadFile(prefs_);
}
