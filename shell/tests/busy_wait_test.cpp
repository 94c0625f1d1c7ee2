// Waiting costs the program no CPU, and work handed to another thread goes
// on at once: the program under its own Xvfb, measured from outside. An
// open IMAP password prompt (dovecot) uses no CPU time worth the name over
// five seconds; a click on a javascript: link shows the script's alert
// with nothing else happening in the window.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"
#include "tests/support/mailpanes.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/wmsession.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

const std::string kProgram = CV_CORVANIS;

// The user and system time the process has used so far, in seconds; -1
// when it cannot be read.
double CpuSeconds(pid_t pid) {
  const std::string stat = cvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream in(stat.substr(end + 2));
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  // From the state on: utime and stime are the 12th and 13th.
  if (fields.size() < 13) return -1;
  return static_cast<double>(std::stoull(fields[11]) + std::stoull(fields[12])) / sysconf(_SC_CLK_TCK);
}

// The CPU time the process uses over the next seconds of wall time.
double CpuOver(pid_t pid, int seconds) {
  const double before = CpuSeconds(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double after = CpuSeconds(pid);
  return before < 0 || after < 0 ? 1e9 : after - before;
}

std::string Message(const std::string& subject) {
  return "From: Bob <bob@example.org>\r\nTo: test@example.org\r\nSubject: " + subject +
         "\r\nDate: Mon, 2 Jan 2006 10:00:00 +0000\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\nbody\r\n";
}

TEST(BusyWait, AnOpenImapPasswordPromptCostsNoCpu) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
  ASSERT_TRUE(server.Save("INBOX", Message("alpha")));
  cvtest::TempDir home("busywait");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // The profile of the IMAP window tests without a kept password, so the
  // INBOX's first load asks for it.
  std::string prefs = cvtest::ImapProfilePrefs(home.path(), host, "");
  const std::string kept = "\"mail.imap.server." + host + ".remember_password\", true";
  ASSERT_NE(prefs.find(kept), std::string::npos);
  prefs.replace(prefs.find(kept), kept.size(), "\"mail.imap.server." + host + ".remember_password\", false");
  const std::string saved = "user_pref(\"mail.imap.server." + host + ".password\", \"\");\n";
  ASSERT_NE(prefs.find(saved), std::string::npos);
  prefs.erase(prefs.find(saved), saved.size());
  mkdir((home / ".corvanis").c_str(), 0700);
  ASSERT_TRUE(cvtest::WriteFile(home / ".corvanis/preferences.js", prefs));

  cvtest::ProgramRun run;
  Display* display = nullptr;
  Window window = cvtest::StartMailProgram(&run, kProgram, xvfb.display(), home.path(), &display);
  ASSERT_NE(window, static_cast<Window>(None)) << run.Output();
  Window prompt = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (prompt = cvtest::ViewableTopLevel(display, "password_popup")) != None; }, 60000))
      << run.Output();
  // Whatever start-up work is left may end first; then the prompt alone.
  double spent = 0;
  for (int attempt = 0; attempt < 3; ++attempt)
    if ((spent = CpuOver(run.pid(), 5)) < 0.1) break;
  EXPECT_LT(spent, 0.1) << "CPU seconds over 5 s of an open prompt";

  // The prompt still answers: the typed password opens the INBOX, whose
  // first message is shown and so marked read on the server.
  std::vector<cvtest::WindowArea> parts;
  cvtest::ViewableAreas(display, prompt, &parts);
  const cvtest::WindowArea* field = nullptr;
  for (const cvtest::WindowArea& p : parts)
    if (p.window != prompt && p.height >= 20 && p.height <= 50 && (!field || p.width > field->width)) field = &p;
  ASSERT_NE(field, nullptr) << "no password field";
  cvtest::ClickAt(display, field->rootX + 10, field->rootY + field->height / 2);
  cvtest::TypeKeys(display, cvtest::DovecotImap::kPassword, {"Return"});
  std::string flags;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        flags = server.Oracle(
            "m.select('INBOX', readonly=True)\n"
            "typ, d = m.fetch('1', '(FLAGS)')\n"
            "print(int(b'\\\\Seen' in d[0]))\n",
            {});
        return flags == "1\n";
      },
      60000))
      << flags << run.Output();
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(20000), 0) << run.Output();
}

// The document area: the largest viewable window holding no other.
cvtest::WindowArea PageArea(Display* display, Window shell) {
  std::vector<cvtest::WindowArea> areas;
  cvtest::ViewableAreas(display, shell, &areas);
  cvtest::WindowArea page;
  for (const cvtest::WindowArea& a : areas)
    if (a.children == 0 && a.width * a.height > page.width * page.height) page = a;
  return page;
}

// The middle of the link's blue text in the area; false when none shows.
bool LinkPoint(Display* display, const cvtest::WindowArea& area, int* x, int* y) {
  XImage* image = XGetImage(display, area.window, 0, 0, area.width, area.height, AllPlanes, ZPixmap);
  if (!image) return false;
  int left = area.width, right = -1, top = area.height, bottom = -1;
  for (int row = 0; row < area.height; ++row)
    for (int col = 0; col < area.width; ++col) {
      const unsigned long p = XGetPixel(image, col, row);
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (b > 150 && r < 100 && g < 100) {
        left = std::min(left, col), right = std::max(right, col);
        top = std::min(top, row), bottom = std::max(bottom, row);
      }
    }
  XDestroyImage(image);
  if (right < 0) return false;
  *x = area.rootX + (left + right) / 2;
  *y = area.rootY + (top + bottom) / 2;
  return true;
}

TEST(BusyWait, AJavascriptLinkRunsAtOnce) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  cvtest::TempDir home("scriptlink");
  cvtest::WindowManager wm;
  ASSERT_TRUE(wm.Start(xvfb.display(), home / "wm.log")) << cvtest::MissingProgram("openbox", "openbox");
  mkdir((home / ".corvanis").c_str(), 0700);
  ASSERT_TRUE(cvtest::WriteFile(home / ".corvanis/preferences.js",
                                "// Corvanis User Preferences\n"
                                "user_pref(\"taskbar.floating\", false);\n"
                                "user_pref(\"browser.chrome.toolbar_style\", 0);\n"));
  ASSERT_TRUE(cvtest::WriteFile(home / "page.html",
                                "<html><head><script>var n = 0;</script></head><body onload=\"n = 1\"><p>top</p><a "
                                "href=\"javascript:alert('from the link')\">"
                                "<font size=7>THE SCRIPT LINK</font></a></body></html>\n"));
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  cvtest::ProgramRun::Options options;
  options.display = xvfb.display();
  options.home = home.path();
  cvtest::ProgramRun run;
  ASSERT_TRUE(run.Start({kProgram, "-no-about-splash", "file://" + (home / "page.html")}, options, home / "log"));
  Window shell = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (shell = cvtest::ManagedWindow(display, "Skeinwalk")) != None; }, 30000))
      << run.Output();
  int x = 0, y = 0;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return LinkPoint(display, PageArea(display, shell), &x, &y); }, 30000))
      << "no link shows; " << run.Output();
  // The pointer comes to rest over the link before the click, so that the
  // click is the last thing the window is told.
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XSync(display, False);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ManagedWindow(display, "error_popup") != None; }, 20000))
      << "no alert; " << run.Output();
  double spent = 0;
  for (int attempt = 0; attempt < 3; ++attempt)
    if ((spent = CpuOver(run.pid(), 5)) < 0.1) break;
  EXPECT_LT(spent, 0.1) << "CPU seconds over 5 s of an open alert";
  XCloseDisplay(display);
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(20000), 0) << run.Output();
}

}  // namespace
