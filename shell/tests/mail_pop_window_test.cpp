// A user reads POP3 mail: `corvanis -mail` under its own Xvfb on a profile
// whose server is Debian's dovecot (server type 0) and whose Inbox is
// empty. Get Msg asks the password, the user types it, and every message
// on the server comes into the Inbox list, the folder list and the banner;
// a click on a line shows that message in the message pane. Each step's
// panes are compared, text left out, with stored pictures; the mailbox the
// program wrote is read back with python's mailbox module.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"
#include "tests/support/mailpanes.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "prefs/prefobscure.h"

namespace {

const std::string kProgram = CV_CORVANIS;
constexpr int kMessages = 8;
// The part of the message list compared: the heading and the rows' icons,
// subjects and senders.
constexpr int kListWidth = 240, kListHeight = 160;

std::string ServerMailbox() {
  std::string mbox;
  for (int i = 1; i <= kMessages; ++i) {
    const std::string n = std::to_string(i);
    mbox += "From sender" + n + "@example.org Thu Jan  1 00:00:00 2026\nFrom: Sender " + n + " <sender" + n +
            "@example.org>\nTo: test@example.org\nSubject: message " + n + "\nDate: Mon, " + n +
            " Jan 2026 10:00:00 +0000\nMessage-ID: <m" + n + "@example.org>\n\nbody of message " + n + "\n\n";
  }
  return mbox;
}

class PopMailWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    run_.Signal(SIGTERM);
    run_.Wait(20000);
  }
  // The area's top left width x height pixels against the stored picture
  // of that name; CV_WRITE_REFERENCE=1 stores it.
  void ExpectLooksLike(const cvtest::WindowArea& area, int width, int height, const char* name) {
    const std::string path = std::string(CV_SOURCE_DIR "/shell/tests/data/") + name + ".ppm";
    const int differing = cvtest::SettledPixelsDifferingBesideText(display_, area, width, height, path);
    ASSERT_GE(differing, 0) << name << ": no reference of " << width << "x" << height << " in " << area.width << "x"
                            << area.height;
    EXPECT_LE(differing, width * height / 50) << name;
  }
  // "subject|status" of each message in the Inbox file, by python.
  std::string Stored() {
    std::string out;
    const std::string script =
        "import mailbox, sys\n"
        "for m in mailbox.mbox(sys.argv[1]):\n"
        "    print(m['Subject'] + '|' + m.get_payload().strip())\n";
    cvtest::ProgramRun::Options options;
    if (cvtest::RunProgram({"python3", "-c", script, home_ / "Mail/Inbox"}, options, &out) != 0)
      return "<python3 failed> " + out;
    return out;
  }

  cvtest::TempDir home_{"mailpop"};
  cvtest::Xvfb xvfb_;
  cvtest::DovecotPop3 server_;
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
};

TEST_F(PopMailWindow, GetMsgBringsEveryMessageAndAClickShowsOne) {
  ASSERT_TRUE(xvfb_.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  ASSERT_TRUE(server_.Start(ServerMailbox())) << server_.error() << " (install dovecot-pop3d: scripts/setup)";
  const std::string mail = home_ / "Mail";
  mkdir(mail.c_str(), 0700);
  ASSERT_TRUE(cvtest::WriteFile(mail + "/Inbox", ""));
  mkdir((home_ / ".corvanis").c_str(), 0700);
  std::ofstream((home_ / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\n"
      << "user_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
      << "user_pref(\"mail.server_type\", 0);\n"
      << "user_pref(\"network.hosts.pop_server\", \"127.0.0.1:" << server_.port() << "\");\n"
      << "user_pref(\"mail.pop_name\", \"" << cvtest::DovecotPop3::kUser << "\");\n"
      << "user_pref(\"mail.leave_on_server\", false);\n"
      << "user_pref(\"mail.use_3pane\", true);\n"
      << "user_pref(\"mail.threadpane.3pane\", true);\n";
  Window window = cvtest::StartMailProgram(&run_, kProgram, xvfb_.display(), home_.path(), &display_);
  ASSERT_NE(window, static_cast<Window>(None))
      << (run_.Running() ? "running: " : "ended " + std::to_string(run_.Wait(1000)) + ": ") << run_.Output();
  cvtest::MailPanes panes;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return cvtest::FindMailPanes(display_, window, &panes); }, 30000));
  ASSERT_NE(panes.message.window, None) << "no message pane";
  const int subjectEnd = panes.messages.width / 4;
  auto listed = [&] { return cvtest::TextBands(display_, panes.messages, 30, subjectEnd); };
  std::vector<std::pair<int, int>> lines;

  // The empty Inbox: the heading alone.
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (lines = listed()).size() == 1; }, 30000)) << lines.size() << " lines";
  ExpectLooksLike(panes.messages, kListWidth, kListHeight, "popwindow_empty");
  // The counts: the right half of the Inbox's line in the folder list
  // (under the heading and the local mail root) and the banner's right end
  // between the toolbar and the panes.
  std::vector<std::pair<int, int>> folderLines = cvtest::TextBands(display_, panes.folders, 20, panes.folders.width);
  ASSERT_GE(folderLines.size(), 3u);
  const std::pair<int, int> inboxLine = folderLines[2];
  auto inboxCounts = [&] {
    return cvtest::InkPicture(display_, panes.folders.window, panes.folders.width / 2, inboxLine.first,
                              panes.folders.width / 2, inboxLine.second - inboxLine.first + 1);
  };
  XWindowAttributes shell;
  ASSERT_TRUE(XGetWindowAttributes(display_, window, &shell));
  int shellX = 0, shellY = 0;
  Window child;
  XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &shellX, &shellY, &child);
  const int bannerTop = panes.toolbar.rootY - shellY + panes.toolbar.height;
  const int bannerHeight = panes.messages.rootY - shellY - bannerTop;
  ASSERT_GT(bannerHeight, 10);
  auto bannerInfo = [&] {
    return cvtest::InkPicture(display_, window, shell.width - 200, bannerTop, 200, bannerHeight);
  };
  const std::vector<bool> noCounts = inboxCounts(), noInfo = bannerInfo();

  // Get Msg, the first toolbar button, asks the password of the account.
  std::vector<cvtest::WindowArea> buttons;
  cvtest::ViewableAreas(display_, panes.toolbar.window, &buttons);
  const cvtest::WindowArea* first = nullptr;
  for (const cvtest::WindowArea& b : buttons)
    if (b.window != panes.toolbar.window && b.width >= 16 && b.height >= 16 && (!first || b.rootX < first->rootX))
      first = &b;
  ASSERT_NE(first, nullptr) << "no toolbar button";
  cvtest::ClickAt(display_, first->rootX + first->width / 2, first->rootY + first->height / 2);
  Window prompt = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (prompt = cvtest::ViewableTopLevel(display_, "password_popup")) != None; }, 60000))
      << run_.Output();
  // No window manager gives the prompt the keyboard: the user's click does.
  std::vector<cvtest::WindowArea> parts;
  cvtest::ViewableAreas(display_, prompt, &parts);
  const cvtest::WindowArea* field = nullptr;
  for (const cvtest::WindowArea& p : parts)
    if (p.window != prompt && p.height >= 20 && p.height <= 50 && (!field || p.width > field->width)) field = &p;
  ASSERT_NE(field, nullptr) << "no password field";
  cvtest::ClickAt(display_, field->rootX + 10, field->rootY + field->height / 2);
  cvtest::TypeKeys(display_, cvtest::DovecotPop3::kPassword, {"Return"});

  // Every message comes into the list under the heading, and out of the
  // server's mailbox.
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (lines = listed()).size() == kMessages + 1; }, 60000))
      << lines.size() << " lines; " << run_.Output();
  ASSERT_EQ(lines.size(), static_cast<size_t>(kMessages) + 1);
  std::string want;
  for (int i = 1; i <= kMessages; ++i)
    want += "message " + std::to_string(i) + "|body of message " + std::to_string(i) + "\n";
  EXPECT_EQ(Stored(), want);
  EXPECT_TRUE(cvtest::WaitUntil([&] { return server_.Inbox().find("body of message") == std::string::npos; }, 30000))
      << "left on the server";
  ExpectLooksLike(panes.messages, kListWidth, kListHeight, "popwindow_listed");
  EXPECT_TRUE(cvtest::WaitUntil([&] { return inboxCounts() != noCounts; }, 10000)) << "the folder list kept its counts";
  EXPECT_TRUE(cvtest::WaitUntil([&] { return bannerInfo() != noInfo; }, 10000)) << "the banner kept its counts";
  ExpectLooksLike(panes.folders, 250, 140, "popwindow_folders");

  // A click on the third line shows that message: the window names it, and
  // the pane below shows its header lines and its body.
  cvtest::ClickAt(display_, panes.messages.rootX + 60, panes.messages.rootY + (lines[3].first + lines[3].second) / 2);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return cvtest::WindowTitle(display_, window).find("message 3") != std::string::npos; }, 30000))
      << cvtest::WindowTitle(display_, window);
  std::vector<std::pair<int, int>> shown;
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] { return (shown = cvtest::TextBands(display_, panes.message, 0, panes.message.width)).size() >= 3; }, 30000))
      << shown.size() << " lines in the message pane";
  ExpectLooksLike(panes.messages, kListWidth, kListHeight, "popwindow_selected");
  ExpectLooksLike(panes.message, 400, 110, "popwindow_message");
}

// A profile that remembers the password, as an earlier run left it: Get Msg
// after the start asks nothing. A remembered password the server refuses
// is asked for again, and the one typed is remembered in its place.
class PopRememberedPassword : public PopMailWindow, public ::testing::WithParamInterface<bool> {};

TEST_P(PopRememberedPassword, GetMsgAfterTheStartUsesItOrAsksWhenRefused) {
  const bool right = GetParam();
  ASSERT_TRUE(xvfb_.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  ASSERT_TRUE(server_.Start(ServerMailbox())) << server_.error() << " (install dovecot-pop3d: scripts/setup)";
  const std::string mail = home_ / "Mail";
  mkdir(mail.c_str(), 0700);
  ASSERT_TRUE(cvtest::WriteFile(mail + "/Inbox", ""));
  mkdir((home_ / ".corvanis").c_str(), 0700);
  char* obscured = SUI_ObscureString(right ? cvtest::DovecotPop3::kPassword : "an old password");
  std::ofstream((home_ / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\n"
      << "user_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
      << "user_pref(\"mail.server_type\", 0);\n"
      << "user_pref(\"network.hosts.pop_server\", \"127.0.0.1:" << server_.port() << "\");\n"
      << "user_pref(\"mail.pop_name\", \"" << cvtest::DovecotPop3::kUser << "\");\n"
      << "user_pref(\"mail.remember_password\", true);\n"
      << "user_pref(\"mail.pop_password\", \"" << obscured << "\");\n"
      << "user_pref(\"mail.leave_on_server\", false);\n"
      << "user_pref(\"mail.use_3pane\", true);\n";
  free(obscured);
  Window window = cvtest::StartMailProgram(&run_, kProgram, xvfb_.display(), home_.path(), &display_);
  ASSERT_NE(window, static_cast<Window>(None)) << run_.Output();
  cvtest::MailPanes panes;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return cvtest::FindMailPanes(display_, window, &panes); }, 30000));
  std::vector<cvtest::WindowArea> buttons;
  cvtest::ViewableAreas(display_, panes.toolbar.window, &buttons);
  const cvtest::WindowArea* first = nullptr;
  for (const cvtest::WindowArea& b : buttons)
    if (b.window != panes.toolbar.window && b.width >= 16 && b.height >= 16 && (!first || b.rootX < first->rootX))
      first = &b;
  ASSERT_NE(first, nullptr) << "no toolbar button";
  cvtest::ClickAt(display_, first->rootX + first->width / 2, first->rootY + first->height / 2);

  auto fetched = [&] { return server_.Inbox().find("body of message") == std::string::npos; };
  if (right) {
    // Either the mail comes or a prompt shows; the prompt must not.
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] { return fetched() || cvtest::ViewableTopLevel(display_, "password_popup") != None; }, 60000))
        << run_.Output();
    EXPECT_EQ(cvtest::ViewableTopLevel(display_, "password_popup"), None) << "asked for the remembered password";
  } else {
    Window prompt = None;
    ASSERT_TRUE(cvtest::WaitUntil(
        [&] { return (prompt = cvtest::ViewableTopLevel(display_, "password_popup")) != None; }, 60000))
        << run_.Output();
    std::vector<cvtest::WindowArea> parts;
    cvtest::ViewableAreas(display_, prompt, &parts);
    const cvtest::WindowArea* field = nullptr;
    for (const cvtest::WindowArea& p : parts)
      if (p.window != prompt && p.height >= 20 && p.height <= 50 && (!field || p.width > field->width)) field = &p;
    ASSERT_NE(field, nullptr) << "no password field";
    cvtest::ClickAt(display_, field->rootX + 10, field->rootY + field->height / 2);
    cvtest::TypeKeys(display_, cvtest::DovecotPop3::kPassword, {"Return"});
  }
  EXPECT_TRUE(cvtest::WaitUntil(fetched, 60000)) << "left on the server; " << run_.Output();
  EXPECT_TRUE(cvtest::WaitUntil([&] { return Stored().find("message 8|") != std::string::npos; }, 30000)) << Stored();

  // The profile the program writes at its end remembers the password the
  // server took.
  run_.Signal(SIGTERM);
  EXPECT_EQ(run_.Wait(20000), 0) << run_.Output();
  const std::string saved = cvtest::ReadFile(home_ / ".corvanis/preferences.js");
  const std::string key = "user_pref(\"mail.pop_password\", \"";
  const size_t at = saved.find(key);
  ASSERT_NE(at, std::string::npos) << saved;
  const size_t end = saved.find('"', at + key.size());
  char* revealed = SUI_RevealString(saved.substr(at + key.size(), end - at - key.size()).c_str());
  EXPECT_STREQ(revealed, cvtest::DovecotPop3::kPassword);
  free(revealed);
}

INSTANTIATE_TEST_SUITE_P(Remembered, PopRememberedPassword, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Right" : "Refused");
                         });

// A password typed at the prompt and taken by the server reaches the
// preference file at once, obscured, when the profile remembers passwords
// or protects its local cache; with neither, the file keeps no password,
// not even one an earlier run left there.
struct TypedPasswordCase {
  const char* name;
  bool remember, protect;
};

class PopTypedPassword : public PopMailWindow, public ::testing::WithParamInterface<TypedPasswordCase> {
 protected:
  // The obscured text of the file's POP3 password; empty when there is none.
  std::string FilePassword() {
    const std::string saved = cvtest::ReadFile(home_ / ".corvanis/preferences.js");
    const std::string key = "user_pref(\"mail.pop_password\", \"";
    const size_t at = saved.find(key);
    if (at == std::string::npos) return "";
    return saved.substr(at + key.size(), saved.find('"', at + key.size()) - at - key.size());
  }
  std::string Revealed(const std::string& obscured) {
    char* plain = SUI_RevealString(obscured.c_str());
    std::string out = plain ? plain : "<not obscured>";
    free(plain);
    return out;
  }
};

TEST_P(PopTypedPassword, ReachesTheFileAtOnceOnlyWhenKept) {
  const TypedPasswordCase& c = GetParam();
  const bool kept = c.remember || c.protect;
  ASSERT_TRUE(xvfb_.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  ASSERT_TRUE(server_.Start(ServerMailbox())) << server_.error() << " (install dovecot-pop3d: scripts/setup)";
  const std::string mail = home_ / "Mail";
  mkdir(mail.c_str(), 0700);
  ASSERT_TRUE(cvtest::WriteFile(mail + "/Inbox", ""));
  mkdir((home_ / ".corvanis").c_str(), 0700);
  std::ofstream prefs((home_ / ".corvanis/preferences.js").c_str());
  prefs << "// Corvanis User Preferences\n"
        << "user_pref(\"taskbar.floating\", false);\n"
        << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
        << "user_pref(\"mail.server_type\", 0);\n"
        << "user_pref(\"network.hosts.pop_server\", \"127.0.0.1:" << server_.port() << "\");\n"
        << "user_pref(\"mail.pop_name\", \"" << cvtest::DovecotPop3::kUser << "\");\n"
        << "user_pref(\"mail.remember_password\", " << (c.remember ? "true" : "false") << ");\n"
        << "user_pref(\"mail.password_protect_local_cache\", " << (c.protect ? "true" : "false") << ");\n"
        << "user_pref(\"mail.leave_on_server\", false);\n"
        << "user_pref(\"mail.use_3pane\", true);\n";
  if (!c.remember) {
    // Not used without "mail.remember_password", so the prompt still comes.
    char* stale = SUI_ObscureString("an old password");
    prefs << "user_pref(\"mail.pop_password\", \"" << stale << "\");\n";
    free(stale);
  }
  prefs.close();
  Window window = cvtest::StartMailProgram(&run_, kProgram, xvfb_.display(), home_.path(), &display_);
  ASSERT_NE(window, static_cast<Window>(None)) << run_.Output();
  cvtest::MailPanes panes;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return cvtest::FindMailPanes(display_, window, &panes); }, 30000));
  std::vector<cvtest::WindowArea> buttons;
  cvtest::ViewableAreas(display_, panes.toolbar.window, &buttons);
  const cvtest::WindowArea* first = nullptr;
  for (const cvtest::WindowArea& b : buttons)
    if (b.window != panes.toolbar.window && b.width >= 16 && b.height >= 16 && (!first || b.rootX < first->rootX))
      first = &b;
  ASSERT_NE(first, nullptr) << "no toolbar button";
  cvtest::ClickAt(display_, first->rootX + first->width / 2, first->rootY + first->height / 2);
  Window prompt = None;
  ASSERT_TRUE(
      cvtest::WaitUntil([&] { return (prompt = cvtest::ViewableTopLevel(display_, "password_popup")) != None; }, 60000))
      << run_.Output();
  std::vector<cvtest::WindowArea> parts;
  cvtest::ViewableAreas(display_, prompt, &parts);
  const cvtest::WindowArea* field = nullptr;
  for (const cvtest::WindowArea& p : parts)
    if (p.window != prompt && p.height >= 20 && p.height <= 50 && (!field || p.width > field->width)) field = &p;
  ASSERT_NE(field, nullptr) << "no password field";
  cvtest::ClickAt(display_, field->rootX + 10, field->rootY + field->height / 2);
  cvtest::TypeKeys(display_, cvtest::DovecotPop3::kPassword, {"Return"});
  EXPECT_TRUE(cvtest::WaitUntil([&] { return server_.Inbox().find("body of message") == std::string::npos; }, 60000))
      << "left on the server; " << run_.Output();

  // Before the program ends: the server took the password before any
  // message came, so the file was written by then.
  ASSERT_TRUE(run_.Running()) << run_.Output();
  if (kept) {
    EXPECT_EQ(Revealed(FilePassword()), cvtest::DovecotPop3::kPassword) << FilePassword();
    EXPECT_NE(FilePassword(), cvtest::DovecotPop3::kPassword) << "kept in the clear";
  } else {
    EXPECT_EQ(FilePassword(), "");
  }
  run_.Signal(SIGTERM);
  EXPECT_EQ(run_.Wait(20000), 0) << run_.Output();
  if (kept) EXPECT_EQ(Revealed(FilePassword()), cvtest::DovecotPop3::kPassword) << FilePassword();
  else EXPECT_EQ(FilePassword(), "");
}

INSTANTIATE_TEST_SUITE_P(Typed, PopTypedPassword,
                         ::testing::Values(TypedPasswordCase{"Remembered", true, false},
                                           TypedPasswordCase{"ProtectedCache", false, true},
                                           TypedPasswordCase{"NeitherFlag", false, false}),
                         [](const ::testing::TestParamInfo<TypedPasswordCase>& info) { return info.param.name; });

}  // namespace
