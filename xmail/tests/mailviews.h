// What the message-list and message-window tests share: a profile made by
// python3's mailbox module (Inbox, Drafts, Templates, Trash) in a folder of
// its own for each test, a mail master over it, and the message-list
// window open on it. Test code only.
#pragma once

#include "tests/support/mailpanes.h"
#include "tests/support/testsupport.h"
#include "xmail/tests/xmtest.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compat/vorgrid.h"
#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "xframe/command.h"
#include "xmail/xmfront.h"
#include "xmail/xmthreadframe.h"
#include "xmail/xmthreadview.h"
#include "xmail/xmwindows.h"

namespace xmtest {

// A dialog's top left corner (its first rows of widgets), text left out,
// against the picture stored as data/NAME.ppm; CV_WRITE_REFERENCE=1 stores
// it. Fonts move text and grow fields by a few pixels on other machines:
// one pixel in fifty may differ.
inline void ExpectDialogLooksLike(Widget shell, const std::string& name) {
  constexpr int kWidth = 160, kHeight = 48;
  X()->Drain();
  cvtest::WindowArea area;
  area.window = XtWindow(shell);
  area.width = shell->core.width;
  area.height = shell->core.height;
  const int differing = cvtest::SettledPixelsDifferingBesideText(X()->display(), area, kWidth, kHeight,
                                                                 CV_SOURCE_DIR "/xmail/tests/data/" + name + ".ppm");
  ASSERT_GE(differing, 0) << name << ": no reference of " << kWidth << "x" << kHeight << " in " << area.width << "x"
                          << area.height;
  EXPECT_LE(differing, kWidth * kHeight / 50) << name;
}

// Chooses the menu bar's item as a user does: a click on the cascade posts
// its pulldown, a click on the item runs it. A greyed item fails the test.
inline void ChooseFromMenu(Widget shell, const char* menu, const char* item) {
  Widget cascade = XtNameToWidget(shell, (std::string("*menuBar*") + menu).c_str());
  ASSERT_NE(cascade, nullptr) << menu;
  X()->Click(cascade, 6, 6);
  Widget button = nullptr;
  ASSERT_TRUE(Eventually([&] {
    button = XtNameToWidget(shell, (std::string("*menuBar*") + item).c_str());
    XWindowAttributes a;
    return button && XtWindowOfObject(button) && XGetWindowAttributes(X()->display(), XtWindowOfObject(button), &a) &&
           a.map_state == IsViewable;
  })) << item;
  ASSERT_TRUE(XtIsSensitive(button)) << item << " is greyed";
  X()->Click(button, 8, 4);
}

// The windows' loads run for real (queued copies and moves are loads of
// the mailbox module), as the shell starts them; the test's TearDown sets
// the shell's openURL back to null.
inline void WindowLoadEnded(URLRecord* url, int32_t status, ViewContext*) {
  if (status != 4 && url) NET_ReleaseURLRecord(url);
}
inline int RunWindowLoad(ViewContext* context, URLRecord* url) {
  NET_RetainURLRecord(url);
  return NET_BeginURLLoad(url, 65, context, WindowLoadEnded);
}
inline void RunWindowLoads() {
  NET_RegisterMailboxModule();
  xfdouble::shell().openURL = RunWindowLoad;
}

// Serves X events and steps the network library's loads (the program's
// main loop does both) until the condition holds or about 30 seconds pass.
// The condition may read files: it is asked every 50 ms.
template <typename Condition>
inline bool Settles(Condition condition) {
  for (int i = 0; i < 600; ++i) {
    if (condition()) return true;
    for (int j = 0; j < 10; ++j) {
      NET_PollConnections(-1, 2);
      X()->Drain();
      usleep(5000);
    }
  }
  return condition();
}

class Profile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    static int serial = 0;
    dir_ = Scratch() + "/profile" + std::to_string(++serial);
    std::string command = "python3 '" CV_SOURCE_DIR "/xmail/tests/data/makeprofile.py' '" + dir_ + "'";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    // Navigation goes on to the next folder without asking (the question
    // is the back end's).
    PREF_WriteInt("mailnews.nav_crosses_folders", 0);
    FreshMaster(dir_);
    master_ = fe_EnsureMailMaster();
    ASSERT_NE(master_, nullptr);
    MSG_FolderInfoMail* root = master_->LocalMailRoot();
    ASSERT_NE(root, nullptr);
    for (const char* name : {"Inbox", "Drafts", "Templates", "Trash"})
      folders_.push_back(root->FindFolderWithPath((dir_ + "/" + name).c_str()));
    for (MSG_FolderInfo* f : folders_) ASSERT_NE(f, nullptr);
    Alerts().clear();
  }
  void TearDown() override {
    CloseFrames();
    FreshMaster(MailDirectory());
  }
  // Closes the mail windows as the user would: a frame deleted outright
  // stays subscribed to the application's frame-list notice.
  static void CloseFrames() {
    std::vector<VOR_Frame*> open;
    std::vector<Window> windows;
    XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
    while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
      if (f->getType() != 14 && f->getType() != 13) open.push_back(f);
    for (VOR_Frame* f : open) {
      if (f->shell() && XtWindow(f->shell())) windows.push_back(XtWindow(f->shell()));
      f->doClose();
    }
    // A frame goes with its shell, on the loop's turn after the close.
    Eventually([&] {
      for (Window w : windows)
        if (XtWindowToWidget(X()->display(), w)) return false;
      return true;
    });
    X()->Drain();
  }
  // Drops the master (and what it holds) and points the next at dir.
  static void FreshMaster(const std::string& dir) {
    if (MSG_Master* master = fe_MailMasterObject()) MSG_DisposeMaster(master);
    fe_ForgetMailStateForTests();
    PREF_WriteString("mail.directory", dir.c_str());
  }
  MSG_FolderInfo* Inbox() { return folders_[0]; }
  MSG_FolderInfo* Drafts() { return folders_[1]; }
  MSG_FolderInfo* Templates() { return folders_[2]; }
  MSG_FolderInfo* Trash() { return folders_[3]; }

  std::string dir_;
  MSG_Master* master_ = nullptr;
  std::vector<MSG_FolderInfo*> folders_;
};

// The message-list window over the profile as the program opens it (the
// folder list beside the list, the banner's folder picker, the message
// pane below), shown, with its thread view.
class ThreadWindow : public Profile {
 protected:
  void SetUp() override {
    Profile::SetUp();
    if (HasFatalFailure()) return;
    PREF_WriteBool("mail.use_3pane", true);
    PREF_WriteBool("mail.threadpane.3pane", true);
    PREF_WriteBool("mailnews.reuse_thread_window", false);
    OpenWindow(Inbox());
  }
  // Opens the window on the folder and waits until it is shown and loaded.
  void OpenWindow(MSG_FolderInfo* folder) {
    // The message pane's height and the window's size are kept from the
    // window before: the rows and headings the tests click must stay in
    // view beside the folder list and above the message pane.
    PREF_WriteInt("mail.threadpane.messagepane_height", 150);
    PREF_WriteInt("mail.thread.win_width", 1000);
    PREF_WriteInt("mail.thread.win_height", 700);
    frame_ = nullptr;
    view_ = nullptr;
    ViewContext* context = fe_OpenThreadWindow(X()->top(), nullptr, nullptr, folder, false, false, -1);
    ASSERT_NE(context, nullptr);
    frame_ = dynamic_cast<VOR_ThreadFrame*>(VOR_FrameForContext(context));
    ASSERT_NE(frame_, nullptr);
    view_ = frame_->threadView();
    ASSERT_NE(view_, nullptr);
    ASSERT_TRUE(X()->WaitViewable(view_->outliner()->mainWidget()));
    ASSERT_TRUE(Eventually([&] {
      return view_->shownFolder() == folder && !view_->folderLoading() &&
             view_->outliner()->rowCount() == folder->MessageTotal();
    }));
  }
  // Shows the folder as a pick in the folder list or the banner does.
  void Load(MSG_FolderInfo* folder) { frame_->loadFolder(folder); }
  Widget Grid() { return view_->outliner()->mainWidget(); }
  XRectangle Cell(int row, int position) {
    XRectangle r = {0, 0, 0, 0};
    EXPECT_TRUE(VorGridCellRect(Grid(), row < 0 ? VorGRID_HEADING : VorGRID_CONTENT, row < 0 ? 0 : row, position, &r));
    return r;
  }
  // Clicks at (dx, dy) inside the cell; waits for the click time to pass
  // first so that no two clicks of a test make a double click by chance.
  void ClickCell(int row, int position, int dx = 8, int dy = 3) {
    XRectangle r = Cell(row, position);
    usleep(static_cast<useconds_t>(XtGetMultiClickTime(X()->display())) * 1000 + 50000);
    X()->Click(Grid(), r.x + dx, r.y + dy);
  }
  std::vector<std::string> Column(int column) {
    std::vector<std::string> out;
    for (int row = 0; row < view_->outliner()->rowCount(); ++row) {
      if (!view_->acquireRow(row)) {
        out.push_back("(none)");
        continue;
      }
      const char* t = view_->cellText(column);
      out.push_back(t ? t : "");
      view_->releaseRow();
    }
    return out;
  }
  int32_t Toggle(int32_t command) { return MSG_QueryToggleState(view_->pane(), command, nullptr, 0); }
  void Run(const char* name) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, view_->mainWidget());
    view_->runCommand(VOR_CommandNameIntern(name), nullptr, &request);
  }
  // The subjects as the list shows them.
  std::vector<std::string> Subjects() { return Column(0); }
  int Line(const std::string& subject) {
    std::vector<std::string> s = Subjects();
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == subject) return static_cast<int>(i);
    return -1;
  }

  VOR_ThreadFrame* frame_ = nullptr;
  VOR_ThreadView* view_ = nullptr;
};

}  // namespace xmtest
