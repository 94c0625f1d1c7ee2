// A page whose body script writes into the page while it loads: the
// browser window (the program under its own Xvfb) must end up looking
// exactly as it does for the same page with the written text typed in
// place, over http: (nginx) and file: alike: a, then b in bold, then c, the
// location field showing the page's address, the load ended.
#include <gtest/gtest.h>
#include "tests/support/mailpanes.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const std::string kProgram = CV_CORVANIS;

const char kWritten[] = "<html><body><p>a</p><script>document.write(\"<b>b</b>\")</script><p>c</p></body></html>\n";
const char kTyped[] = "<html><body><p>a</p><b>b</b><p>c</p></body></html>\n";
const char kPlain[] = "<html><body><p>a</p>b<p>c</p></body></html>\n";

class DocumentWrite : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
    if (GetParam()) {
      ASSERT_TRUE(nginx_.Start()) << nginx_.error() << " " << cvtest::MissingProgram("nginx", "nginx-light");
    }
    mkdir((home_ / ".corvanis").c_str(), 0700);
    std::ofstream((home_ / ".corvanis/preferences.js").c_str()) << "// Corvanis User Preferences\n"
                                                                << "user_pref(\"taskbar.floating\", false);\n"
                                                                << "user_pref(\"browser.chrome.toolbar_style\", 0);\n";
    display_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display_, nullptr);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // The browser window's pixels once they have stopped changing, for the
  // page text served at one address; empty when no window settles.
  std::vector<unsigned long> Settled(const std::string& text, std::string* log) {
    // Each page at an address of its own, so that none comes from the
    // cache of an earlier run; the same name gives the same title.
    const std::string folder = "/run" + std::to_string(++runs_);
    std::string address;
    if (GetParam()) {
      mkdir((nginx_.root() + folder).c_str(), 0755);
      cvtest::WriteFile(nginx_.root() + folder + "/page.html", text);
      address = nginx_.url() + folder + "/page.html";
    } else {
      mkdir((home_.path() + folder).c_str(), 0755);
      cvtest::WriteFile(home_.path() + folder + "/page.html", text);
      address = "file://" + home_.path() + folder + "/page.html";
    }
    cvtest::ProgramRun::Options options;
    options.display = xvfb_.display();
    options.home = home_.path();
    cvtest::ProgramRun run;
    std::vector<unsigned long> last;
    if (!run.Start({kProgram, "-no-about-splash", address}, options, home_ / "log")) return last;
    Window w = None;
    cvtest::WaitUntil([&] { return (w = cvtest::ViewableTopLevel(display_, "Skeinwalk")) != None; }, 30000);
    if (w != None) {
      int same = 0;
      std::vector<unsigned long> now;
      cvtest::WaitUntil(
          [&] {
            now = Picture(w);
            same = !now.empty() && now == last ? same + 1 : 0;
            last = now;
            return same >= 25;
          },
          30000);
      if (same < 25) last.clear();
    }
    *log = run.Output();
    run.Signal(SIGTERM);
    run.Wait(15000);
    return last;
  }
  // The window's title and the top of its document area (the largest
  // viewable window holding no other) where the three lines stand; the rest
  // of the window shows what the machine's fonts and timing make of it.
  std::vector<unsigned long> Picture(Window w) {
    constexpr int kRows = 120;
    std::vector<unsigned long> out;
    std::vector<cvtest::WindowArea> areas;
    cvtest::ViewableAreas(display_, w, &areas);
    const cvtest::WindowArea* page = nullptr;
    for (const cvtest::WindowArea& a : areas)
      if (a.children == 0 && (!page || a.width * a.height > page->width * page->height)) page = &a;
    if (!page || page->width < 100 || page->height < kRows) return out;
    for (char ch : cvtest::WindowTitle(display_, w)) out.push_back(static_cast<unsigned char>(ch));
    XImage* image = XGetImage(display_, page->window, 0, 0, page->width, kRows, AllPlanes, ZPixmap);
    if (!image) return {};
    out.push_back(static_cast<unsigned long>(page->width));
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < page->width; ++x) out.push_back(XGetPixel(image, x, y));
    XDestroyImage(image);
    return out;
  }

  cvtest::Xvfb xvfb_;
  cvtest::Nginx nginx_;
  cvtest::TempDir home_{"docwrite"};
  Display* display_ = nullptr;
  int runs_ = 0;
};

TEST_P(DocumentWrite, TextWrittenByABodyScriptShowsInPlace) {
  std::string log;
  const std::vector<unsigned long> typed = Settled(kTyped, &log);
  ASSERT_FALSE(typed.empty()) << log;
  const std::vector<unsigned long> plain = Settled(kPlain, &log);
  ASSERT_FALSE(plain.empty()) << log;
  // The bold b shows: without it the window looks otherwise.
  ASSERT_NE(typed, plain);
  const std::vector<unsigned long> written = Settled(kWritten, &log);
  ASSERT_FALSE(written.empty()) << "the window never settles: " << log;
  EXPECT_TRUE(written == typed) << log;
  EXPECT_EQ(log.find("JavaScript error"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Schemes, DocumentWrite, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Http" : "File"; });

}  // namespace
