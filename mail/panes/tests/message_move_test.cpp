// Deleting the message a message window shows: it moves to the Trash and,
// once the move is done, the window shows the message after it, else the
// one before, else hears that the last one went.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/scripted_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/store/maildb.h"
#include "mail/store/msgregistry.h"
#include "mail/store/xpuint32array.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

// Opens the folder's summary afresh on each call and copies the keys out, so the result outlives
// the database. A summary that cannot be opened gives an empty list, just as an empty folder does.
std::vector<MessageKey> KeysOf(MSG_FolderInfoMail* folder) {
  std::vector<MessageKey> out;
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(folder->Path(), false, &db, false) != 0 || !db) return out;
  XPUint32Array keys;
  db->ListAllKeys(&keys);
  db->Close(false);
  for (uint32_t i = 0; i < keys.Count(); ++i) out.push_back(keys.Item(i));
  return out;
}

class MessageMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    dir_ = std::string(::testing::TempDir()) + "panes_msgmove_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    PREF_WriteString("mail.directory", dir_.c_str());
    PREF_WriteInt("mail.server_type", 0);
    // Written before the master is opened, so that the tree scan finds the folder. Trash needs no
    // file, as building the tree makes it.
    FILE* f = std::fopen((dir_ + "/Work").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Each message opens with an envelope line and ends with a blank one, which is how the parser
    // tells where the next begins.
    for (const char* subject : {"one", "two", "three"})
      std::fprintf(f,
                   "From - Mon Jan  2 10:00:00 2006\nFrom: A <a@x>\nSubject: %s\nMessage-ID: <%s@x>\n"
                   "X-Vellumo-Status: 0000\n\n%s body\n\n",
                   subject, subject, subject);
    std::fclose(f);
    prefs_ = MSG_NewPrefs();
    master_ = MSG_OpenMaster(prefs_);
    work_ = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Work").c_str());
    trash_ = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Trash").c_str());
    ASSERT_NE(work_, nullptr);
    ASSERT_NE(trash_, nullptr);
    // The summary is built by the folder's first listing.
    MSG_Pane* list = MSG_NewThreadPane(&context_, master_);
    ASSERT_EQ(list->LoadFolder(work_, 0), eSUCCESS);
    MSG_DisposePane(list);
    // Clears what the listing may have started or announced, so that the test sees its own loads
    // and notices.
    scripted_loader::Reset();
    panes_test::Notices().clear();
  }
  void TearDown() override {
    scripted_loader::Reset();
    MSG_DisposeMaster(master_);
    MSG_DisposePrefs(prefs_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // The queued move runs, then its load ends as the window ends it.
  void RunMove() {
    // Both 0 and 100 mean there is more to do, and 101 that the copy has finished. The first
    // call's result goes through the same loop.
    int step = MSG_BeginCopyMessages(&context_);
    while (step == 0 || step == 100) step = MSG_RunCopyStep(&context_);
    EXPECT_EQ(step, 101);
    // Ending the load is what lets the pane move on to another message.
    EXPECT_TRUE(scripted_loader::FinishNext(0));
  }

  std::string dir_;
  MSG_Prefs* prefs_ = nullptr;
  MSG_Master* master_ = nullptr;
  MSG_FolderInfoMail* work_ = nullptr;
  MSG_FolderInfoMail* trash_ = nullptr;
  ViewContext context_{};
};

TEST_F(MessageMoveTest, DeletingTheShownMessageShowsTheNextThenThePreviousThenNothing) {
  const std::vector<MessageKey> keys = KeysOf(work_);
  ASSERT_EQ(keys.size(), 3u);
  auto* pane = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context_, master_));
  ASSERT_NE(pane, nullptr);
  ASSERT_EQ(pane->ShowMessage(work_, keys[1], nullptr), eSUCCESS);
  // Showing a message starts a load; it is ended here so that the next one to finish belongs to
  // the move.
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  // Starts from the middle to reach every outcome: deleting the second shows the third, deleting
  // the third finds nothing after it and falls back to the first, and deleting the first leaves
  // nothing to show.
  struct Step {
    MessageKey deleted, shown;
  } steps[] = {{keys[1], keys[2]}, {keys[2], keys[0]}, {keys[0], kMsgKeyNone}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.deleted);
    ASSERT_EQ(pane->ShownKey(), s.deleted);
    // Both records are emptied for each step, so the checks below cannot be met by an earlier one.
    panes_test::Notices().clear();
    scripted_loader::Started().clear();
    ASSERT_EQ(pane->RunCommand(MSG_CMD_DeleteMessage, nullptr, 0), eSUCCESS);
    // Nothing moves on before the move is done.
    EXPECT_EQ(pane->ShownKey(), s.deleted);
    RunMove();
    EXPECT_EQ(pane->ShownKey(), s.shown);
    bool lastGone = false;
    // Notice code 5 from this pane is how the window hears that the last message went; the first
    // two steps must not send it.
    for (const auto& n : panes_test::Notices()) lastGone = lastGone || (n.pane == pane && n.code == 5);
    EXPECT_EQ(lastGone, s.shown == kMsgKeyNone);
    if (s.shown != kMsgKeyNone) {
      // The next message's load is under way.
      ASSERT_FALSE(scripted_loader::Started().empty());
      // The load's address carries the key of the message to show, as in "number=" followed by the
      // key.
      EXPECT_NE(scripted_loader::Started().back().find("number=" + std::to_string(s.shown)), std::string::npos)
          << scripted_loader::Started().back();
      // Left pending, this load would be the one that the next RunMove ends in place of the move's
      // own.
      ASSERT_TRUE(scripted_loader::FinishNext(0));
    }
  }
  EXPECT_TRUE(KeysOf(work_).empty());
  // All three messages arrived in the Trash, so each delete moved its message rather than just
  // dropping it.
  EXPECT_EQ(KeysOf(trash_).size(), 3u);
  // With nothing shown, a delete does nothing.
  EXPECT_EQ(pane->RunCommand(MSG_CMD_DeleteMessage, nullptr, 0), eSUCCESS);
  // The command reports success yet queues no load, since there is no message to act on.
  EXPECT_TRUE(scripted_loader::Pending().empty());
  MSG_DisposePane(pane);
}

}  // namespace
