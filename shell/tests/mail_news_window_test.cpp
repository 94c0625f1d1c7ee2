// A user reads news: `corvanis -mail` under its own Xvfb on a profile whose
// news server is Debian's INN with one subscribed group. A double click on
// the server's line in the folder list shows the group, a click on the
// group lists its articles from the server, a click on an article shows it,
// "Subscribe to Discussion Groups..." subscribes to the group typed into its
// prompt; after the window is closed the newsrc says which articles were
// read and which groups are subscribed.
#include <gtest/gtest.h>
#include "tests/support/inn_fixture.h"
#include "tests/support/mailpanes.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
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

// Presses the key with Alt held, as a menu mnemonic is typed.
void AltKey(Display* display, const char* key) {
  const KeyCode alt = XKeysymToKeycode(display, XStringToKeysym("Alt_L"));
  const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
  XTestFakeKeyEvent(display, alt, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  XTestFakeKeyEvent(display, alt, False, CurrentTime);
  XSync(display, False);
}

// The viewable windows at the top of the screen's tree.
std::set<Window> ViewableTopLevels(Display* display) {
  Window root, parent, *kids = nullptr;
  unsigned int n = 0;
  std::set<Window> viewable;
  XSync(display, False);
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &kids, &n)) return viewable;
  for (unsigned int i = 0; i < n; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, kids[i], &a) && a.map_state == IsViewable) viewable.insert(kids[i]);
  }
  if (kids) XFree(kids);
  return viewable;
}

// A viewable top-level window that is none of those, or None.
Window NewTopLevel(Display* display, const std::set<Window>& known) {
  for (Window w : ViewableTopLevels(display))
    if (!known.count(w)) return w;
  return None;
}

void ClickLine(Display* display, const Area& area, const std::pair<int, int>& band) {
  ClickAt(display, area.rootX + 60, area.rootY + (band.first + band.second) / 2);
}

TEST(NewsWindow, AGroupOfTheServerListsItsArticlesAndAReadOneReachesTheNewsrc) {
  cvtest::Xvfb xvfb;
  ASSERT_TRUE(xvfb.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  cvtest::InnServer inn;
  ASSERT_TRUE(inn.Start({"local.test", "local.other"})) << inn.error() << " (install inn2: scripts/setup)";
  for (const char* subject : {"alpha", "beta"}) {
    const std::string reply =
        inn.Post(std::string("From: Ann <ann@example.com>\nNewsgroups: local.test\nSubject: ") + subject +
                 "\nMessage-ID: <" + subject + ".win@example.com>\n\n" + subject + " body\n");
    ASSERT_EQ(reply.substr(0, 3), "240") << reply;
  }

  cvtest::TempDir home{"newswindow"};
  // The newsrc lives where "news.directory" says; the one in HOME is
  // someone else's and stays as it is.
  const std::string mail = home / "Mail", newsrcPath = home / "News/.newsrc", other = home / ".newsrc";
  ASSERT_EQ(cvtest::RunCommand({"python3", CV_SOURCE_DIR "/xmail/tests/data/makeprofile.py", mail}), 0);
  mkdir((home / "News").c_str(), 0700);
  std::ofstream(newsrcPath.c_str()) << "local.test:\n";
  std::ofstream(other.c_str()) << "local.other! 1\n";
  mkdir((home / ".corvanis").c_str(), 0700);
  std::ofstream((home / ".corvanis/preferences.js").c_str())
      << "// Corvanis User Preferences\n"
      << "user_pref(\"taskbar.floating\", false);\n"
      << "user_pref(\"mail.directory\", \"" << mail << "\");\n"
      << "user_pref(\"mail.use_3pane\", true);\n"
      << "user_pref(\"browser.chrome.toolbar_style\", 0);\n"
      << "user_pref(\"news.enabled\", true);\n"
      << "user_pref(\"news.directory\", \"~/News\");\n"
      << "user_pref(\"network.hosts.nntp_server\", \"127.0.0.1\");\n"
      << "user_pref(\"news.server_port\", " << inn.port() << ");\n";

  cvtest::ProgramRun run;
  Display* display = nullptr;
  Window window = cvtest::StartMailProgram(&run, kProgram, xvfb.display(), home.path(), &display);
  ASSERT_NE(window, static_cast<Window>(None))
      << (run.Running() ? "running: " : "ended " + std::to_string(run.Wait(1000)) + ": ") << run.Output();
  cvtest::MailPanes panes;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return cvtest::FindMailPanes(display, window, &panes); }, 30000));

  // The folder list: Local Mail with the profile's five folders and the
  // Sent and Unsent Messages folders the program makes, then the news
  // server's line, closed. The list fills in steps, so a count taken before
  // it is whole would take a local folder for the server's line.
  const size_t kWholeList = 9;
  std::vector<std::pair<int, int>> folders;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        if (!cvtest::FindMailPanes(display, window, &panes)) return false;
        return (folders = Lines(display, panes.folders, 20, 150)).size() == kWholeList;
      },
      30000))
      << folders.size() << " folder lines; " << run.Output();
  // A double click opens the server. Once only: a second one would close
  // it again while the first is still being drawn.
  const std::pair<int, int> server = folders.back();
  cvtest::DoubleClickAt(display, panes.folders.rootX + 60, panes.folders.rootY + (server.first + server.second) / 2);
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return (folders = Lines(display, panes.folders, 20, 150)).size() == kWholeList + 1; }, 60000))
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
  EXPECT_TRUE(
      cvtest::WaitUntil([&] { return cvtest::WindowTitle(display, window).find("beta") != std::string::npos; }, 30000))
      << cvtest::WindowTitle(display, window);

  // Subscribing: File, "Subscribe to Discussion Groups...", the group's
  // name typed into the prompt; the folder list then shows the group.
  const size_t shown = folders.size();
  std::set<Window> known = ViewableTopLevels(display);
  AltKey(display, "f");
  Window menu = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (menu = NewTopLevel(display, known)) != None; }, 30000)) << run.Output();
  known.insert(menu);
  cvtest::TypeKeys(display, "b");
  Window prompt = None;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return (prompt = NewTopLevel(display, known)) != None; }, 30000)) << "no prompt";
  // Without a window manager the keys go where the pointer is.
  XWindowAttributes a;
  ASSERT_TRUE(XGetWindowAttributes(display, prompt, &a));
  XTestFakeMotionEvent(display, -1, a.x + a.width / 2, a.y + a.height / 3, CurrentTime);
  XSync(display, False);
  cvtest::TypeKeys(display, "local");
  cvtest::TypeKeys(display, "", {"period"});
  cvtest::TypeKeys(display, "other", {"Return"});
  EXPECT_TRUE(cvtest::WaitUntil(
      [&] {
        return cvtest::FindMailPanes(display, window, &panes) &&
               (folders = Lines(display, panes.folders, 20, 150)).size() == shown + 1;
      },
      30000))
      << folders.size() << " folder lines after subscribing";

  // Closing the window as the window manager does ends the program, which
  // writes what was read.
  cvtest::SendDeleteWindow(display, window);
  XCloseDisplay(display);
  EXPECT_NE(run.Wait(30000), -1) << run.Output();
  const std::string newsrc = cvtest::ReadFile(newsrcPath);
  EXPECT_EQ(newsrc, "local.test: 2\nlocal.other: \n");
  EXPECT_EQ(cvtest::ReadFile(other), "local.other! 1\n");
}

}  // namespace
