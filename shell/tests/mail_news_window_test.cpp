// A user reads news: `corvanis -mail` under its own Xvfb on a profile whose
// news server is Debian's INN with one subscribed group. A double click on
// the server's line in the folder list shows the group, a click on the
// group lists its articles from the server, a click on an article shows it;
// after the window is closed the newsrc says which articles were read.
#include <gtest/gtest.h>
#include "tests/support/inn_fixture.h"
#include "tests/support/mailpanes.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

const std::string kProgram = CV_CORVANIS;

using Area = cvtest::WindowArea;
using cvtest::ClickAt;

// Lines of text at least a few pixels high; focus borders are thinner.
std::vector<std::pair<int, int>> Lines(Display* display, const Area& area, int x0, int x1) {
  std::vector<std::pair<int, int>> kept;
  for (const auto& band : cvtest::TextBands(display, area, x0, x1, 1))
    if (band.second - band.first >= 3) kept.push_back(band);
  return kept;
}

void ClickLine(Display* display, const Area& area, const std::pair<int, int>& band, int clicks = 1) {
  const int x = area.rootX + 60, y = area.rootY + (band.first + band.second) / 2;
  for (int i = 0; i < clicks; ++i) ClickAt(display, x, y);
}

TEST(NewsWindow, AGroupOfTheServerListsItsArticlesAndAReadOneReachesTheNewsrc) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  cvtest::InnServer inn;
  ASSERT_TRUE(inn.Start({"local.test"})) << inn.error() << " (install inn2: scripts/setup)";
  for (const char* subject : {"alpha", "beta"}) {
    const std::string reply = inn.Post(std::string("From: Ann <ann@example.com>\nNewsgroups: local.test\nSubject: ") +
                                       subject + "\nMessage-ID: <" + subject + ".win@example.com>\n\n" + subject +
                                       " body\n");
    ASSERT_EQ(reply.substr(0, 3), "240") << reply;
  }

  cvtest::TempDir home{"newswindow"};
  const std::string mail = home / "Mail", newsrcPath = home / ".newsrc";
  ASSERT_EQ(cvtest::RunCommand({"python3", CV_SOURCE_DIR "/xmail/tests/data/makeprofile.py", mail}), 0);
  std::ofstream(newsrcPath.c_str()) << "local.test:\n";
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\n"
      << "user_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
      << "user_pref(\"mail.use_3pane\", true);\n"
      << "user_pref(\"browser.chrome.toolbar_style\", 0);\n"
      << "user_pref(\"news.enabled\", true);\n"
      << "user_pref(\"network.hosts.nntp_server\", \"127.0.0.1\");\n"
      << "user_pref(\"news.server_port\", " << inn.port() << ");\n";

  cvtest::ProgramRun run;
  Display* display = nullptr;
  Window window = cvtest::StartMailProgram(&run, kProgram, xvfb.display(), home.path(), &display);
  ASSERT_NE(window, static_cast<Window>(None))
      << (run.Running() ? "running: " : "ended " + std::to_string(run.Wait(1000)) + ": ") << run.Output();
  cvtest::MailPanes panes;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return cvtest::FindMailPanes(display, window, &panes); }, 30000));

  // The folder list: the local folders, then the news server's line, closed.
  std::vector<std::pair<int, int>> folders;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        if (!cvtest::FindMailPanes(display, window, &panes)) return false;
        return (folders = Lines(display, panes.folders, 20, 150)).size() >= 2;
      },
      30000))
      << folders.size() << " folder lines; " << run.Output();
  const size_t before = folders.size();
  ClickLine(display, panes.folders, folders.back(), 2);  // a double click opens the server
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (folders = Lines(display, panes.folders, 20, 150)).size() == before + 1; },
                                30000))
      << folders.size() << " folder lines after opening the server; " << run.Output();

  // The group: its two articles under the list's heading.
  ClickLine(display, panes.folders, folders.back());
  std::vector<std::pair<int, int>> listed;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        if (!cvtest::FindMailPanes(display, window, &panes)) return false;
        return (listed = Lines(display, panes.messages, 30, panes.messages.width / 4)).size() == 3;
      },
      60000))
      << listed.size() << " lines in the message list; " << run.Output();

  // The second article shows in the message area.
  ClickLine(display, panes.messages, listed[2]);
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        return cvtest::FindMailPanes(display, window, &panes) && panes.message.window &&
               Lines(display, panes.message, 0, panes.message.width).size() >= 3;
      },
      60000))
      << run.Output();
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::WindowTitle(display, window).find("beta") != std::string::npos; },
                                30000))
      << cvtest::WindowTitle(display, window);

  // Closing the window as the window manager does ends the program, which
  // writes what was read.
  cvtest::SendDeleteWindow(display, window);
  XCloseDisplay(display);
  EXPECT_NE(run.Wait(30000), -1) << run.Output();
  const std::string newsrc = cvtest::ReadFile(newsrcPath);
  EXPECT_EQ(newsrc, "local.test: 2\n");
}

}  // namespace
