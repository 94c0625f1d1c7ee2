// The message-list window's three-pane view over the mbox profile on Xvfb:
// the banner's folder arrow follows its own setting, with the folder list
// focused "deleteAny" moves the selected folder into the Trash, and the
// compose commands are the folder list's whichever list has the focus.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "xframe/tests/shell_doubles.h"
#include "xmail/tests/mailviews.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include <Xm/ArrowB.h>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "net/netload.h"
#include "runtime/xp_file.h"
#include "xmail/xmbanner.h"
#include "xmail/xmfolderview.h"
#include "xmail/xmthreadframe.h"
#include "xmail/xmwindows.h"

namespace xmtest {
namespace {

const char* N(const char* name) { return VOR_CommandNameIntern(name); }

class ThreePane : public Profile {
 protected:
  void SetUp() override {
    // Read once by the mail preferences the master is made with: folders
    // go into the Trash without the question.
    PREF_WriteBool("mailnews.confirm.moveFoldersToTrash", false);
    Profile::SetUp();
    if (HasFatalFailure()) return;
    PREF_WriteBool("mail.use_3pane", true);
    PREF_WriteBool("mail.threadpane.3pane", true);
    PREF_WriteBool("mailnews.reuse_thread_window", false);
    PREF_WriteInt("mail.threadpane.messagepane_height", 150);
  }
  VOR_ThreadFrame* Open(MSG_FolderInfo* folder) {
    ViewContext* c = fe_OpenThreadWindow(X()->top(), nullptr, nullptr, folder, false, false, -1);
    auto* frame = c ? dynamic_cast<VOR_ThreadFrame*>(VOR_FrameForContext(c)) : nullptr;
    EXPECT_NE(frame, nullptr);
    if (frame) {
      EXPECT_TRUE(X()->WaitViewable(frame->shell()));
      EXPECT_TRUE(Eventually([&] { return frame->threadView()->shownFolder() == folder; }));
    }
    return frame;
  }
  void TearDown() override {
    Profile::TearDown();
    PREF_ClearUserPref("mailnews.confirm.moveFoldersToTrash");
  }
  static void Run(VOR_Frame* frame, const char* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
    frame->runCommand(N(command), nullptr, &request);
  }
  MSG_FolderInfo* Lists() { return master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Lists").c_str()); }
  static bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
  }
};

TEST_F(ThreePane, TheFolderArrowFollowsItsOwnSetting) {
  struct Case {
    bool arrowShown, listShown;
    unsigned char direction;
  };
  // The arrow's setting, not whether the list is shown.
  const Case kCases[] = {{true, false, XmARROW_DOWN}, {false, true, XmARROW_RIGHT}, {true, true, XmARROW_DOWN}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.arrowShown) + "/" + std::to_string(c.listShown));
    PREF_WriteBool("mail.threadpane.3pane", c.arrowShown);
    PREF_WriteBool("mail.use_3pane", c.listShown);
    VOR_ThreadFrame* frame = Open(Inbox());
    ASSERT_NE(frame, nullptr);
    Widget arrow = frame->banner()->arrowWidget();
    ASSERT_NE(arrow, nullptr);
    unsigned char direction = 0;
    XtVaGetValues(arrow, XmNarrowDirection, &direction, nullptr);
    EXPECT_EQ(direction, c.direction);
    EXPECT_EQ(frame->threePaneView()->folderListShown(), c.listShown);
    CloseFrames();
  }
}

TEST_F(ThreePane, DeleteWithTheFolderListFocusedMovesTheFolderIntoTheTrash) {
  VOR_ThreadFrame* frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  VOR_ThreePaneView* three = frame->threePaneView();
  ASSERT_NE(Lists(), nullptr);
  three->folderView()->selectFolder(Lists(), false);
  frame->broadcast(VOR_MNListView::changeFocus, three->folderView());
  ASSERT_EQ(three->focused(), three->folderView());
  const int messages = three->threadView()->outliner()->rowCount();
  Run(frame, "deleteAny");
  EXPECT_TRUE(Eventually([&] {
    NET_PollConnections(-1, 2);
    return !Exists(dir_ + "/Lists") && Exists(dir_ + "/Trash.sbd/Lists");
  }));
  // The messages went with their folder; the list's messages stay.
  std::string out;
  ASSERT_EQ(cvtest::RunCommand(
                {"python3", "-c", "import mailbox, sys\nfor m in mailbox.mbox(sys.argv[1]): print(m['Subject'])\n",
                 dir_ + "/Trash.sbd/Lists"},
                &out),
            0)
      << out;
  EXPECT_EQ(out, "List digest\nList news\n");
  EXPECT_EQ(three->threadView()->outliner()->rowCount(), messages);
  EXPECT_EQ(three->threadView()->shownFolder(), Inbox());
  EXPECT_EQ(Alerts(), std::vector<std::string>{});
}

// A subscribed newsgroup beside the mail folders, its news directory of
// its own; the master is made after the news settings.
class ThreePaneNews : public ThreePane {
 protected:
  void SetUp() override {
    news_ = Scratch() + "/news-threepane" + std::to_string(++serial_);
    mkdir(news_.c_str(), 0700);
    cvtest::WriteFile(news_ + "/.newsrc", "alt.test: 1-3\n");
    XP_SetNewsDirectorySetting(news_.c_str());
    XP_SetNewsHostResolver([](const char*) { return true; });
    PREF_WriteBool("news.enabled", true);
    PREF_WriteString("network.hosts.nntp_server", "news.example");
    PREF_WriteBool("mail.html_compose", false);
    ThreePane::SetUp();
    if (HasFatalFailure()) return;
    group_ = master_->SubscribeToGroup(master_->DefaultNewsHost(), "alt.test");
    ASSERT_NE(group_, nullptr);
  }
  void TearDown() override {
    ThreePane::TearDown();
    PREF_WriteBool("news.enabled", false);
    PREF_ClearUserPref("network.hosts.nntp_server");
    XP_SetNewsDirectorySetting(nullptr);
    XP_SetNewsHostResolver(nullptr);
  }
  std::string news_;
  MSG_FolderInfo* group_ = nullptr;
  static inline int serial_ = 0;
};

TEST_F(ThreePaneNews, ComposeGoesToTheFolderListWhicheverListHasTheFocus) {
  VOR_ThreadFrame* frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  VOR_ThreePaneView* three = frame->threePaneView();
  three->folderView()->selectFolder(group_, false);
  ASSERT_EQ(three->folderView()->firstSelectedFolder(), group_);
  // The message list shows the Inbox: there New Msg would address no
  // newsgroup; only the folder list's command addresses the selected one.
  auto& loads = xfdouble::shell().loads;
  VOR_MNListView* const kFocus[] = {three->folderView(), three->threadView()};
  for (VOR_MNListView* focus : kFocus) {
    SCOPED_TRACE(focus == three->folderView() ? "folder list focused" : "message list focused");
    frame->broadcast(VOR_MNListView::changeFocus, focus);
    ASSERT_EQ(three->focused(), focus);
    for (const char* command : {"composeMessage", "composeMessageHTML"}) {
      SCOPED_TRACE(command);
      loads.clear();
      Run(frame, command);
      EXPECT_EQ(loads, std::vector<std::string>{"mailto:?newsgroups=alt.test&newshost=news.example"});
    }
  }
  if (frame->getContext()->feData) frame->getContext()->feData->invertHtmlCompose = 0;
  EXPECT_EQ(three->threadView()->shownFolder(), Inbox());
}

}  // namespace
}  // namespace xmtest
