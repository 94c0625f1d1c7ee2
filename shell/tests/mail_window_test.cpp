// `corvanis -mail` under its own Xvfb: on a profile whose mail directory
// holds an Inbox the program opens the message-list window ("MailThread")
// and no browser window; the window's title with and without a message, and
// the message pane's pixels once a message shows.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const std::string kProgram = CV_CORVANIS;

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
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display, "MailThread") != None; }, 60000))
      << (run.Running() ? "running: " : "ended " + std::to_string(run.Wait(1000)) + ": ") << run.Output();
  EXPECT_EQ(cvtest::ViewableTopLevel(display, "Skeinwalk"), None) << "no browser window";
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  run.Wait(20000);
}

// Starts `corvanis -mail` on a profile whose Inbox holds the given mbox
// text (null: the test profile's messages) and waits for the window.
class MailWindowRun {
 public:
  void Start(const char* inbox) {
    ASSERT_TRUE(xvfb_.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
    const std::string mail = home_ / "Mail";
    ASSERT_EQ(cvtest::RunCommand({"python3", CV_SOURCE_DIR "/xmail/tests/data/makeprofile.py", mail}), 0);
    if (inbox) std::ofstream((mail + "/Inbox").c_str(), std::ios::trunc) << inbox;
    mkdir((home_ / ".corvanis").c_str(), 0700);
    std::ofstream((home_ / ".corvanis/preferences.js").c_str())
        << "// Corvanis User Preferences\n"
        << "user_pref(\"taskbar.floating\", false);\n"
        << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
        << "user_pref(\"mail.use_3pane\", true);\n";
    cvtest::ProgramRun::Options options;
    options.display = xvfb_.display();
    options.home = home_.path();
    ASSERT_TRUE(run_.Start({kProgram, "-mail"}, options, home_ / "log"));
    display_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_TRUE(
        cvtest::WaitUntil([&] { return (window_ = cvtest::ViewableTopLevel(display_, "MailThread")) != None; }, 60000))
        << run_.Output();
  }
  ~MailWindowRun() {
    if (display_) XCloseDisplay(display_);
    run_.Signal(SIGTERM);
    run_.Wait(20000);
  }
  Display* display() { return display_; }
  Window window() { return window_; }

 private:
  cvtest::Xvfb xvfb_;
  cvtest::TempDir home_{"mailwindow"};
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
  Window window_ = None;
};

TEST(MailWindow, AnEmptyInboxTitlesTheWindowWithTheProgram) {
  MailWindowRun run;
  ASSERT_NO_FATAL_FAILURE(run.Start(""));
  // The resource title, not the shell's widget name.
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::WindowTitle(run.display(), run.window()) == "Corvanis Mail & Newsgroups"; }, 20000))
      << cvtest::WindowTitle(run.display(), run.window());
}

// The first message shows in the pane below the list: in the document's
// background with its text drawn, not on an unpainted (black) area.
TEST(MailWindow, TheMessagePaneShowsTheDocumentsBackgroundAndText) {
  MailWindowRun run;
  ASSERT_NO_FATAL_FAILURE(run.Start(nullptr));
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::WindowTitle(run.display(), run.window()).find("Quarterly plans") != std::string::npos; },
      60000))
      << cvtest::WindowTitle(run.display(), run.window());
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(run.display(), run.window(), &a));
  // The message pane's header lines: the right-hand side, below the list.
  const int x = a.width * 40 / 100, y = a.height * 47 / 100, w = a.width * 25 / 100, h = a.height * 13 / 100;
  int black = 0, common = 0, dark = 0;
  unsigned long commonPixel = 0;
  auto sample = [&] {
    XImage* image = XGetImage(run.display(), run.window(), x, y, w, h, AllPlanes, ZPixmap);
    if (!image) return false;
    std::map<unsigned long, int> counts;
    black = 0;
    for (int row = 0; row < h; ++row)
      for (int col = 0; col < w; ++col) {
        unsigned long p = XGetPixel(image, col, row) & 0xffffff;
        ++counts[p];
        if (p == 0) ++black;
      }
    XDestroyImage(image);
    common = 0;
    for (const auto& [pixel, count] : counts)
      if (count > common) common = count, commonPixel = pixel;
    // Text: pixels much darker than the background.
    auto level = [](unsigned long p) { return ((p >> 16) & 0xff) + ((p >> 8) & 0xff) + (p & 0xff); };
    dark = 0;
    for (const auto& [pixel, count] : counts)
      if (level(pixel) + 200 < level(commonPixel)) dark += count;
    return commonPixel != 0 && dark > 0 && common > w * h / 2;
  };
  EXPECT_TRUE(cvtest::WaitUntil(sample, 20000))
      << "background " << std::hex << commonPixel << std::dec << " on " << common << " of " << w * h << ", " << black
      << " black, " << dark << " text pixels";
  EXPECT_LT(black, w * h / 4);
}

}  // namespace
