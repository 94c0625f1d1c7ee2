// Quitting ends the program whatever windows were opened: `corvanis -mail`
// under its own Xvfb on a POP3 or IMAP profile (Debian's dovecot), the
// Message Center opened by its key (Alt+Shift+1) and closed again as a
// window manager closes it, then Alt+Q over the mail window, or SIGTERM.
// The process must end with status 0 within 5 s, its profile lock gone and
// its preferences written.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"
#include "tests/support/mailpanes.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "prefs/prefobscure.h"

namespace {

const std::string kProgram = CV_CORVANIS;

enum class Server { kPop3, kImap };
enum class Ending { kAltQ, kSigterm };

struct QuitCase {
  Server server;
  Ending ending;
};

std::ostream& operator<<(std::ostream& os, const QuitCase& c) {
  return os << (c.server == Server::kPop3 ? "POP3" : "IMAP") << (c.ending == Ending::kAltQ ? " Alt+Q" : " SIGTERM");
}

// Presses the keys down in order and lets them go in reverse.
void Chord(Display* display, std::initializer_list<KeySym> keys) {
  for (KeySym k : keys) XTestFakeKeyEvent(display, XKeysymToKeycode(display, k), True, CurrentTime);
  for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, CurrentTime);
  XSync(display, False);
}

// With no window manager the keyboard follows the pointer.
void PointInto(Display* display, Window window) {
  int x = 0, y = 0;
  Window child;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 40, 40, &x, &y, &child);
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Quit : public ::testing::TestWithParam<QuitCase> {
 protected:
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    if (run_.Running()) {
      run_.Signal(SIGKILL);
      run_.Wait(5000);
    }
  }
  cvtest::TempDir home_{"quit"};
  cvtest::Xvfb xvfb_;
  cvtest::DovecotPop3 pop_;
  cvtest::DovecotImap imap_;
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
};

TEST_P(Quit, AfterTheMessageCenterEndsTheProcessAndRemovesTheLock) {
  const QuitCase& c = GetParam();
  ASSERT_TRUE(xvfb_.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  mkdir((home_ / ".corvanis").c_str(), 0700);
  const std::string prefs = home_ / ".corvanis/preferences.js";
  if (c.server == Server::kPop3) {
    ASSERT_TRUE(pop_.Start("")) << pop_.error() << " (install dovecot-pop3d: scripts/setup)";
    const std::string mail = home_ / "Mail";
    mkdir(mail.c_str(), 0700);
    ASSERT_TRUE(cvtest::WriteFile(mail + "/Inbox", ""));
    std::ofstream(prefs.c_str()) << "// Corvanis User Preferences\n"
                                 << "user_pref(\"taskbar.floating\", false);\n"
                                 << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
                                 << "user_pref(\"mail.server_type\", 0);\n"
                                 << "user_pref(\"network.hosts.pop_server\", \"127.0.0.1:" << pop_.port() << "\");\n"
                                 << "user_pref(\"mail.pop_name\", \"" << cvtest::DovecotPop3::kUser << "\");\n";
  } else {
    ASSERT_TRUE(imap_.Start()) << imap_.error() << " (install dovecot-imapd: scripts/setup)";
    char* obscured = SUI_ObscureString(cvtest::DovecotImap::kPassword);
    std::ofstream(prefs.c_str()) << cvtest::ImapProfilePrefs(home_.path(), "127.0.0.1:" + std::to_string(imap_.port()),
                                                             obscured);
    free(obscured);
  }
  Window mail = cvtest::StartMailProgram(&run_, kProgram, xvfb_.display(), home_.path(), &display_);
  ASSERT_NE(mail, static_cast<Window>(None))
      << (run_.Running() ? "running: " : "ended " + std::to_string(run_.Wait(1000)) + ": ") << run_.Output();
  const std::string lock = home_ / ".corvanis/lock";
  ASSERT_TRUE(Exists(lock));

  // The Message Center opens by its key and closes as a window manager
  // closes it.
  PointInto(display_, mail);
  Chord(display_, {XK_Alt_L, XK_Shift_L, XK_1});
  Window center = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (center = cvtest::ViewableTopLevel(display_, "MailFolder")) != None; }, 60000))
      << run_.Output();
  cvtest::SendDeleteWindow(display_, center);
  ASSERT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display_, "MailFolder") == None; }, 30000))
      << run_.Output();
  ASSERT_TRUE(run_.Running()) << run_.Output();

  if (c.ending == Ending::kAltQ) {
    PointInto(display_, mail);
    Chord(display_, {XK_Alt_L, XK_q});
  } else {
    run_.Signal(SIGTERM);
  }
  EXPECT_EQ(run_.Wait(5000), 0) << run_.Output();
  EXPECT_FALSE(Exists(lock));
  EXPECT_NE(Contents(prefs).find("This is a generated file!"), std::string::npos) << Contents(prefs);
}

INSTANTIATE_TEST_SUITE_P(Cases, Quit,
                         ::testing::Values(QuitCase{Server::kPop3, Ending::kAltQ},
                                           QuitCase{Server::kImap, Ending::kAltQ},
                                           QuitCase{Server::kImap, Ending::kSigterm}));

}  // namespace
