// A user makes a folder on the IMAP server: `corvanis -mail` under its own
// Xvfb on a profile whose server is Debian's dovecot (server type 1); File,
// New Folder opens the new-folder dialog with the INBOX as the parent; OK
// makes the folder on the server (imaplib lists it) and the folder list
// shows its line; the same name again alerts and keeps the dialog.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"
#include "tests/support/mailpanes.h"
#include "tests/support/testsupport.h"
#include "tests/support/wmclose.h"
#include "tests/support/xprogram.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "prefs/prefobscure.h"

namespace {

const std::string kProgram = CV_CORVANIS;

// The viewable windows below w that look like buttons or fields (at most
// 50 pixels high), top to bottom, then left to right.
std::vector<cvtest::WindowArea> Controls(Display* display, Window w) {
  std::vector<cvtest::WindowArea> all, out;
  cvtest::ViewableAreas(display, w, &all);
  for (const cvtest::WindowArea& a : all)
    if (a.window != w && a.height >= 14 && a.height <= 50 && a.width >= 20) out.push_back(a);
  std::sort(out.begin(), out.end(), [](const cvtest::WindowArea& a, const cvtest::WindowArea& b) {
    return a.rootY != b.rootY ? a.rootY < b.rootY : a.rootX < b.rootX;
  });
  return out;
}

class ImapNewFolder : public ::testing::Test {
 protected:
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
    run_.Signal(SIGTERM);
    run_.Wait(20000);
  }
  // The server's mailboxes, one a line, by imaplib.
  std::string Mailboxes() {
    const std::string script = "import imaplib\nm = imaplib.IMAP4('127.0.0.1', " + std::to_string(server_.port()) +
                               ")\nm.login('test', 'secret')\n"
                               "for line in sorted(m.list()[1]): print(line.decode().split(' \".\" ')[-1])\n";
    std::string out;
    cvtest::ProgramRun::Options options;
    if (cvtest::RunProgram({"python3", "-c", script}, options, &out) != 0) return "<python3 failed> " + out;
    return out;
  }
  // Opens the dialog from the File menu's second item ("New Subfolder..."
  // for a folder on a server); its window.
  Window OpenDialog() {
    // The menu bar: the first wide, short window at the shell's top.
    std::vector<cvtest::WindowArea> all;
    cvtest::ViewableAreas(display_, window_, &all);
    const cvtest::WindowArea* bar = nullptr;
    for (const cvtest::WindowArea& a : all)
      if (a.window != window_ && a.rootY - all.front().rootY < 10 && a.width > all.front().width / 2 && a.height < 50)
        bar = &a;
    if (!bar) return None;
    cvtest::ClickAt(display_, bar->rootX + 25, bar->rootY + bar->height / 2);
    Window menu = None;
    cvtest::WaitUntil(
        [&] {
          Window root, parent, *kids = nullptr;
          unsigned int n = 0;
          XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &kids, &n);
          for (unsigned int i = 0; i < n; ++i) {
            XWindowAttributes a;
            if (kids[i] != window_ && XGetWindowAttributes(display_, kids[i], &a) && a.map_state == IsViewable &&
                a.override_redirect && a.width > 100 && a.height > 150)
              menu = kids[i];
          }
          if (kids) XFree(kids);
          return menu != None;
        },
        20000);
    if (!menu) return None;
    // The items are gadgets: their lines of text say where they are.
    std::vector<cvtest::WindowArea> shown;
    cvtest::ViewableAreas(display_, menu, &shown);
    const std::vector<std::pair<int, int>> items =
        cvtest::TextBands(display_, shown.front(), 4, shown.front().width - 30);
    if (items.size() < 2) return None;
    cvtest::ClickAt(display_, shown.front().rootX + 40, shown.front().rootY + (items[1].first + items[1].second) / 2);
    Window dialog = None;
    cvtest::WaitUntil([&] { return (dialog = cvtest::ViewableTopLevel(display_, "newFolderDialog_popup")) != None; },
                      20000);
    return dialog;
  }
  // Types the name into the dialog's name field, the first control as high
  // as a text field, and presses Return, which OK answers.
  void Submit(Window dialog, const std::string& name) {
    const cvtest::WindowArea* field = nullptr;
    std::vector<cvtest::WindowArea> controls = Controls(display_, dialog);
    for (const cvtest::WindowArea& c : controls)
      if (!field && c.height >= 25) field = &c;
    ASSERT_NE(field, nullptr) << "no name field";
    cvtest::ClickAt(display_, field->rootX + 10, field->rootY + field->height / 2);
    cvtest::TypeKeys(display_, "", {"End"});
    for (int i = 0; i < 30; ++i) cvtest::TypeKeys(display_, "", {"BackSpace"});
    cvtest::TypeKeys(display_, name, {"Return"});
  }

  cvtest::TempDir home_{"mailfolder"};
  cvtest::Xvfb xvfb_;
  cvtest::DovecotImap server_;
  cvtest::ProgramRun run_;
  Display* display_ = nullptr;
  Window window_ = None;
};

TEST_F(ImapNewFolder, TheDialogMakesTheFolderOnTheServerAndRefusesItsNameAgain) {
  ASSERT_TRUE(xvfb_.Start("1024x768x24")) << cvtest::MissingProgram("Xvfb", "xvfb");
  ASSERT_TRUE(server_.Start()) << server_.error() << " (install dovecot-imapd: scripts/setup)";
  ASSERT_TRUE(server_.Save("INBOX", "From: a@example.org\r\nSubject: hello\r\n\r\nbody\r\n")) << server_.error();
  ASSERT_EQ(Mailboxes(), "INBOX\n");
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  char* obscured = SUI_ObscureString(cvtest::DovecotImap::kPassword);
  mkdir((home_ / ".corvanis").c_str(), 0700);
  std::ofstream((home_ / ".corvanis/preferences.js").c_str()) << cvtest::ImapProfilePrefs(home_.path(), host, obscured);
  free(obscured);
  window_ = cvtest::StartMailProgram(&run_, kProgram, xvfb_.display(), home_.path(), &display_);
  ASSERT_NE(window_, static_cast<Window>(None)) << run_.Output();
  cvtest::MailPanes panes;
  ASSERT_TRUE(cvtest::WaitUntil([&] { return cvtest::FindMailPanes(display_, window_, &panes); }, 30000));
  // The INBOX is shown: its message under the heading.
  std::vector<std::pair<int, int>> lines;
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] { return (lines = cvtest::TextBands(display_, panes.messages, 30, panes.messages.width / 4)).size() == 2; },
      60000))
      << lines.size() << " lines; " << run_.Output();
  auto folderLines = [&] { return cvtest::TextBands(display_, panes.folders, 20, 150).size(); };
  const size_t before = folderLines();

  Window dialog = OpenDialog();
  ASSERT_NE(dialog, None) << "no new-folder dialog";
  ASSERT_NO_FATAL_FAILURE(Submit(dialog, "projects"));
  std::string boxes;
  EXPECT_TRUE(cvtest::WaitUntil([&] { return (boxes = Mailboxes()) == "INBOX\nINBOX.projects\n"; }, 60000))
      << boxes << run_.Output();
  EXPECT_TRUE(
      cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display_, "newFolderDialog_popup") == None; }, 30000))
      << "the dialog stayed";
  EXPECT_TRUE(cvtest::WaitUntil([&] { return folderLines() == before + 1; }, 30000))
      << folderLines() << " folder lines, " << before << " before";

  // The same name again: the alert, and the dialog stays for another.
  dialog = OpenDialog();
  ASSERT_NE(dialog, None) << "no new-folder dialog the second time";
  ASSERT_NO_FATAL_FAILURE(Submit(dialog, "projects"));
  EXPECT_TRUE(cvtest::WaitUntil([&] { return cvtest::ViewableTopLevel(display_, "error_popup") != None; }, 30000))
      << "no alert";
  EXPECT_NE(cvtest::ViewableTopLevel(display_, "newFolderDialog_popup"), None);
  EXPECT_EQ(Mailboxes(), "INBOX\nINBOX.projects\n");
}

}  // namespace
