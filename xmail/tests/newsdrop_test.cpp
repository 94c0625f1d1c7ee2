// Article lines of a newsgroup dropped on a mail folder are copied, never
// moved, whether or not the drop asked for a move. Newsgroups list no
// articles yet, so a test double of the message list's pane shows the
// mbox Inbox's lines as a group's: its copies start as the group's own,
// and the group notes what each asked for.
#include <gtest/gtest.h>
#include "xmail/tests/mailviews.h"

#include <string>
#include <vector>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgmove.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "xmail/xmdrag.h"

namespace xmtest {
namespace {

// The group records each copy that reaches it and copies nothing.
struct RecordingGroup : MSG_FolderInfoNews {
  RecordingGroup() : MSG_FolderInfoNews("comp.mail.misc", nullptr, false, nullptr, 2) {}
  int CopyBegin(CopyState* state) override {
    moves.push_back(state->isMove);
    return -1;
  }
  std::vector<bool> moves;
};

// A list whose lines are the loaded folder's, shown as the group's.
struct GroupLines : MSG_ThreadPane {
  GroupLines(ViewContext* context, MSG_Master* master, MSG_FolderInfo* group)
      : MSG_ThreadPane(context, master), group_(group) {}
  MSG_FolderInfo* ShownFolder() override { return asGroup_ ? group_ : MSG_ThreadPane::ShownFolder(); }
  void ShowAsGroup() { asGroup_ = true; }
  MSG_FolderInfo* group_;
  bool asGroup_ = false;
};

void LoadEnded(URLRecord* url, int32_t status, ViewContext*) {
  if (status != 4 && url) NET_ReleaseURLRecord(url);
}
int RunLoad(ViewContext* context, URLRecord* url) {
  NET_RetainURLRecord(url);
  return NET_BeginURLLoad(url, 65, context, LoadEnded);
}

class NewsDrop : public Profile {
 protected:
  void SetUp() override {
    NET_RegisterMailboxModule();
    xfdouble::shell().openURL = RunLoad;
    Profile::SetUp();
    if (HasFatalFailure()) return;
    frame_ = new MailFrame;
    pane_ = new GroupLines(frame_->getContext(), master_, &group_);
    view_ = new VOR_ThreadView(frame_, frame_->viewParentWidget(), nullptr, frame_->getContext(), pane_);
    frame_->attachView(view_);
    view_->manage();
    frame_->resize(800, 600);
    frame_->manage();
    ASSERT_TRUE(X()->WaitViewable(view_->outliner()->mainWidget()));
    view_->loadFolder(Inbox());
    ASSERT_TRUE(Eventually([&] { return view_->outliner()->rowCount() == 6; }));
    pane_->ShowAsGroup();
  }
  void TearDown() override {
    Profile::TearDown();
    xfdouble::shell().openURL = nullptr;
  }
  // Serves X and the loads until the condition holds (about 30 seconds).
  template <typename Condition>
  bool Settles(Condition condition) {
    for (int i = 0; i < 3000; ++i) {
      if (condition()) return true;
      NET_PollConnections(-1, 2);
      X()->Drain();
      usleep(10000);
    }
    return condition();
  }

  RecordingGroup group_;
  MailFrame* frame_ = nullptr;
  GroupLines* pane_ = nullptr;
  VOR_ThreadView* view_ = nullptr;
};

TEST_F(NewsDrop, ArticlesDroppedOnAMailFolderAreCopied) {
  int32_t first = 0;
  EXPECT_EQ(MSG_DragEffect(pane_, &first, 1, Drafts(), 3), 1);
  for (int operation : {kMailDropMove, kMailDropCopy}) {
    SCOPED_TRACE(operation == kMailDropMove ? "move asked" : "copy asked");
    group_.moves.clear();
    view_->outliner()->selectOnlyRow(0);
    view_->outliner()->addRowToSelection(2);
    view_->dropOnFolder(Drafts(), operation);
    ASSERT_TRUE(Settles([&] { return !group_.moves.empty(); }));
    EXPECT_EQ(group_.moves, std::vector<bool>{false});
    // Nothing left the list.
    EXPECT_EQ(view_->outliner()->rowCount(), 6);
  }
}

}  // namespace
}  // namespace xmtest
