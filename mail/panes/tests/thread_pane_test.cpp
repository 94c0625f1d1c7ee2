// The thread pane over a real local folder: loading, sorting by command
// (twice reverses), the recipient key of Sent folders, view kinds, threads
// opened and closed as lines, marking with its undo, deleting, and the
// line records and keys the message windows read.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/scripted_loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/folders/msgundo.h"
#include "mail/panes/msgabcalls.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/mpservices.h"
#include "mail/store/maildb.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgview.h"
#include "mail/store/threadhdr.h"
#include "net/neterror.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

// alpha has a reply; beta and gamma stand alone. Dates put the reply first.
void WriteMailbox(const std::string& path) {
  // In file order the messages are alpha, its reply, beta and gamma, which is also the order the
  // tests get when they sort by key. By date the order is reply (10:00:01), beta (:03), gamma
  // (:04), alpha (:05), so a line number means a different message in each sort. Subjects, senders
  // and recipients each sort differently again, which lets a test tell from the list which sort is
  // in force.
  const char* text =
      "From - Mon Jan  2 10:00:00 2006\nFrom: Carol <c@x>\nTo: Zed <z@x>\nSubject: alpha\n"
      "Date: Mon, 2 Jan 2006 10:00:05 +0000\nMessage-ID: <a@x>\nX-Vellumo-Status: 0000\n\nbody\n\n"
      "From - Mon Jan  2 10:00:00 2006\nFrom: Bob <b@x>\nTo: Amy <y@x>\nSubject: Re: alpha\n"
      "Date: Mon, 2 Jan 2006 10:00:01 +0000\nMessage-ID: <b@x>\nReferences: <a@x>\n"
      "X-Vellumo-Status: 0000\n\nbody\n\n"
      "From - Mon Jan  2 10:00:00 2006\nFrom: Alice <al@x>\nTo: Max <m@x>\nSubject: beta\n"
      "Date: Mon, 2 Jan 2006 10:00:03 +0000\nMessage-ID: <c@x>\nX-Vellumo-Status: 0000\n\nbody\n\n"
      "From - Mon Jan  2 10:00:00 2006\nFrom: Eve <e@x>\nTo: Bea <q@x>\nCc: Dan <d@x>, r@x\nSubject: gamma\n"
      "Date: Mon, 2 Jan 2006 10:00:04 +0000\nMessage-ID: <d@x>\nX-Vellumo-Status: 0000\n\nbody\n\n";
  // gtest's ASSERT macros return from the function they stand in, so this helper has to be void,
  // and a failure here ends the helper but not the calling SetUp.
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(text, f);
  std::fclose(f);
}

// Each test gets a fresh mail directory with the same four messages in Work and in Sent, one
// master over it and one thread pane with no folder loaded yet. Tests load a folder, run commands
// by number, and compare the pane's lines with lists worked out from the mailbox text. The
// preferences, the summary application and the recorders of the test doubles outlive a single
// test, so SetUp writes or clears what it depends on.
class ThreadPaneTest : public ::testing::Test {
 protected:
  // The order matters: the directory, preferences and mailbox files have to exist before the
  // master is opened, because the folder tree is read from disk and the two lookups below would
  // otherwise find nothing.
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    // The summary application lives as long as the process, so just the first test to run creates
    // it and registers its classes.
    if (!NeoVellumoApplication()) {
      MSG_MakeSummaryApp();
      MSG_RegisterSummaryClasses();
    }
    // The process id keeps test processes running side by side out of each other's directory.
    // Within one process the tests share the name, hence the removal before mkdir, which fails on
    // an existing directory.
    dir_ = std::string(::testing::TempDir()) + "panes_tpane_" + std::to_string(getpid());
    ASSERT_EQ(std::system(("rm -rf '" + dir_ + "'").c_str()), 0);
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    PREF_WriteString("mail.directory", dir_.c_str());
    PREF_WriteInt("mail.server_type", 0);
    // With this preference on, the By Date command sorts by key instead, and the date orders the
    // tests expect would not come out.
    PREF_WriteBool("mailnews.sort_by_date_received", false);
    PREF_WriteString("mail.default_fcc", (dir_ + "/Sent").c_str());
    WriteMailbox(dir_ + "/Work");
    WriteMailbox(dir_ + "/Sent");
    prefs_ = MSG_NewPrefs();
    master_ = MSG_OpenMaster(prefs_);
    MSG_FolderInfoMail* root = master_->LocalMailRoot();
    ASSERT_NE(root, nullptr);
    work_ = root->FindFolderWithPath((dir_ + "/Work").c_str());
    sent_ = root->FindFolderWithPath((dir_ + "/Sent").c_str());
    ASSERT_NE(work_, nullptr);
    ASSERT_NE(sent_, nullptr);
    pane_ = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context_, master_));
    ASSERT_NE(pane_, nullptr);
    // Notices sent while the master and the pane were being made are dropped, so a test counts
    // just those caused by its own calls.
    panes_test::Notices().clear();
  }
  void TearDown() override {
    // Loads a test left running end with it.
    scripted_loader::Reset();
    // Teardown runs in the reverse of creation: the pane was made from the master, and the master
    // from the preferences object. A test that replaces pane_ or master_ must leave the new one in
    // the member for this to dispose of.
    MSG_DisposePane(pane_);
    MSG_DisposeMaster(master_);
    MSG_DisposePrefs(prefs_);
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  // Reads the lines through the same row call the windows use. A failed read gives an empty list,
  // which then fails the caller's comparison instead of showing half-filled rows. The reply's "Re:
  // alpha" reads as plain "alpha" here, so two equal entries are the root and its reply.
  std::vector<std::string> Subjects() {
    std::vector<std::string> out;
    std::vector<MSG_MessageRow> rows(static_cast<size_t>(pane_->LineCount()));
    if (rows.empty() || !MSG_GetThreadRows(pane_, 0, pane_->LineCount(), rows.data())) return out;
    for (const MSG_MessageRow& r : rows) out.push_back(r.subject);
    return out;
  }
  // Works like Subjects but takes the author column, which in a Sent folder holds the recipient.
  std::vector<std::string> Authors() {
    std::vector<std::string> out;
    std::vector<MSG_MessageRow> rows(static_cast<size_t>(pane_->LineCount()));
    if (rows.empty() || !MSG_GetThreadRows(pane_, 0, pane_->LineCount(), rows.data())) return out;
    for (const MSG_MessageRow& r : rows) out.push_back(r.author);
    return out;
  }
  // Asks for a command's state with no lines selected and returns its check value: 1 where the
  // tests expect the item to be checked, 2 where it is unchecked. The locals start at values a
  // correct answer replaces: check at -1, and second at true, so expecting false proves the pane
  // wrote it.
  int32_t Check(int32_t command, bool* enabled = nullptr, const char** label = nullptr) {
    bool on = false;
    int32_t check = -1;
    const char* text = nullptr;
    bool second = true;
    EXPECT_EQ(pane_->QueryCommandState(command, nullptr, 0, &on, &check, &text, &second), eSUCCESS);
    EXPECT_FALSE(second);
    if (enabled) *enabled = on;
    if (label) *label = text;
    return check;
  }
  // Keeps the order in which this pane's notices came. Notices for other panes are left out, as is
  // code 2, so folder count updates do not disturb the expected sequences.
  std::vector<int32_t> NoticeCodes() {
    std::vector<int32_t> out;
    for (const auto& n : panes_test::Notices())
      if (n.pane == pane_ && n.code != 2) out.push_back(n.code);  // 2: folder counts changed
    return out;
  }

  std::string dir_;
  // Value-initialised, so ops is null and the window has no status callbacks unless a test
  // installs some.
  ViewContext context_{};
  MSG_Prefs* prefs_ = nullptr;
  MSG_Master* master_ = nullptr;
  // The folder pointers come out of the master's tree and are not released here. After a test
  // disposes of master_ they are stale and have to be looked up again.
  MSG_FolderInfoMail* work_ = nullptr;
  MSG_FolderInfoMail* sent_ = nullptr;
  MSG_ThreadPane* pane_ = nullptr;
};

// A known command without a folder reports success and does nothing, while its state says disabled
// but still carries a label for the menu. That differs from a command no pane runs, which returns
// eUNKNOWN.
TEST_F(ThreadPaneTest, WithoutAFolderNothingRunsAndAllIsDisabled) {
  EXPECT_EQ(pane_->PaneKind(), MSG_THREADPANE);
  EXPECT_EQ(MSG_LineCount(pane_), 0);
  EXPECT_EQ(MSG_KeyOfLine(pane_, 0), kMsgKeyNone);
  EXPECT_EQ(MSG_FindLineOfKey(pane_, 5, true), -1);
  MessageKey key = 0;
  int32_t line = 0;
  // The arguments after the pane are the motion, 5, and the starting key, 1. The result is
  // compared as a signed int, so the unsigned constant is cast: 0xff00ffe1 becomes -16711711, a
  // negative error.
  EXPECT_EQ(MSG_NavigateFromKey(pane_, 5, 1, &key, &line), static_cast<int>(0xff00ffe1u));
  EXPECT_EQ(pane_->RunCommand(20, nullptr, 0), eSUCCESS);
  bool on = true;
  const char* label = nullptr;
  Check(20, &on, &label);
  EXPECT_FALSE(on);
  EXPECT_STREQ(label, "By Subject");
  MSG_MessageRow row;
  EXPECT_FALSE(MSG_GetThreadRows(pane_, 0, 1, &row));
  // Other panes get the neutral answers.
  MSG_Pane* message = MSG_NewMessagePane(&context_, master_);
  EXPECT_EQ(MSG_KeyOfLine(message, 0), kMsgKeyNone);
  EXPECT_EQ(MSG_GetThreadLevel(message, 0), 0);
  MSG_DisposePane(message);
}

// Follows one folder through the sort commands in sequence. Each step starts from the sort the
// step before left behind, so moving or removing a command changes what the later lines should
// expect.
TEST_F(ThreadPaneTest, LoadingSortingAndThreads) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  // The first load sends 3 and then 4; loading the same folder again below sends just 3.
  EXPECT_EQ(NoticeCodes(), (std::vector<int32_t>{3, 4}));
  // A new folder keeps the stored sort: by date.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"alpha", "beta", "gamma", "alpha"}));
  EXPECT_EQ(Check(19), 1);
  EXPECT_EQ(Check(20), 2);
  panes_test::Notices().clear();
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  EXPECT_EQ(NoticeCodes(), (std::vector<int32_t>{3}));

  // One sort key twice reverses; another key sorts ascending.
  ASSERT_EQ(pane_->RunCommand(20, nullptr, 0), eSUCCESS);
  // Command 20 was not the current sort, so it starts ascending and 18, the check for descending
  // order, stays at 2. Running 20 again keeps the key and flips the direction, and 18 then reads
  // 1.
  EXPECT_EQ(Check(20), 1);
  EXPECT_EQ(Check(18), 2);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"alpha", "alpha", "beta", "gamma"}));
  ASSERT_EQ(pane_->RunCommand(20, nullptr, 0), eSUCCESS);
  EXPECT_EQ(Check(18), 1);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"gamma", "beta", "alpha", "alpha"}));
  // Command 18 works on the direction alone: the list is descending by subject at this point, so
  // it turns back to ascending by subject.
  ASSERT_EQ(pane_->RunCommand(18, nullptr, 0), eSUCCESS);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"alpha", "alpha", "beta", "gamma"}));
  ASSERT_EQ(pane_->RunCommand(21, nullptr, 0), eSUCCESS);
  EXPECT_EQ(Authors(), (std::vector<std::string>{"Alice", "Bob", "Carol", "Eve"}));

  // By thread: the reply hides under its root until the line opens.
  ASSERT_EQ(pane_->RunCommand(23, nullptr, 0), eSUCCESS);
  // Four messages make three lines, because alpha's reply is folded into its root's line.
  ASSERT_EQ(pane_->LineCount(), 3);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  // The delta tells how many lines opening would add without opening anything; the toggle then
  // reports the change it really made, +1 on opening and -1 on closing.
  EXPECT_EQ(MSG_LineOpenDelta(pane_, 0), 1);
  int32_t change = 0;
  MSG_ToggleLineOpen(pane_, 0, &change);
  EXPECT_EQ(change, 1);
  EXPECT_EQ(MSG_GetThreadLevel(pane_, 1), 1);
  // The reply's key is taken while its thread is open, since once the thread closes no line stands
  // for it.
  MessageKey replyKey = MSG_KeyOfLine(pane_, 1);
  MSG_ToggleLineOpen(pane_, 0, &change);
  EXPECT_EQ(change, -1);
  EXPECT_EQ(MSG_FindLineOfKey(pane_, replyKey, false), -1);
  EXPECT_EQ(MSG_FindLineOfKey(pane_, replyKey, true), 1);
  ASSERT_EQ(pane_->RunCommand(103, nullptr, 0), eSUCCESS);
  EXPECT_EQ(pane_->LineCount(), 3);
  ASSERT_EQ(pane_->RunCommand(102, nullptr, 0), eSUCCESS);
  EXPECT_EQ(pane_->LineCount(), 4);
  MessageKey next = 0;
  int32_t line = 0;
  ASSERT_EQ(MSG_NavigateFromKey(pane_, 1, MSG_KeyOfLine(pane_, 0), &next, &line), 0);
  EXPECT_EQ(next, replyKey);
  EXPECT_EQ(line, 1);

  // A date-received preference turns By Date into By Order Received.
  PREF_WriteBool("mailnews.sort_by_date_received", true);
  // The folder is already loaded when the preference changes, so this shows the preference is
  // consulted when the command runs and not when the folder loads.
  ASSERT_EQ(pane_->RunCommand(19, nullptr, 0), eSUCCESS);
  EXPECT_EQ(pane_->View()->SortType(), viewsort::kKey);
  EXPECT_EQ(Check(22), 1);
  EXPECT_EQ(Check(19), 2);
  PREF_WriteBool("mailnews.sort_by_date_received", false);
}

// The same command 21 that sorts Work by author sorts a Sent folder by recipient, and the author
// column follows. Sorting by sender would have given Max, Amy, Zed, Bea (from Alice, Bob, Carol,
// Eve); the expected Amy, Bea, Max, Zed can come from the recipients alone. Gamma's row shows its
// To address and not the Cc ones.
TEST_F(ThreadPaneTest, SentFoldersSortAndShowByRecipient) {
  ASSERT_TRUE(sent_->FlagWord() & folderflag::kSent);
  ASSERT_EQ(pane_->LoadFolder(sent_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(21, nullptr, 0), eSUCCESS);
  EXPECT_EQ(pane_->View()->SortType(), viewsort::kRecipient);
  EXPECT_EQ(Check(21), 1);
  EXPECT_EQ(Authors(), (std::vector<std::string>{"Amy <y@x>", "Bea <q@x>", "Max <m@x>", "Zed <z@x>"}));
}

// Commands 29 and 31 exclude each other like radio items: choosing the unread view sets 31 to 1
// and 29 to 2, and it also disables 30, which had been enabled.
TEST_F(ThreadPaneTest, ViewKinds) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  bool on = false;
  Check(30, &on);
  EXPECT_TRUE(on);
  EXPECT_EQ(Check(29), 1);
  const int32_t beta[] = {1};
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_MarkMessagesRead, beta, 1), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(31, nullptr, 0), eSUCCESS);
  EXPECT_EQ(pane_->View()->ViewType(), 2u);
  EXPECT_EQ(Check(31), 1);
  EXPECT_EQ(Check(29), 2);
  Check(30, &on);
  EXPECT_FALSE(on);  // ignored threads only in the view of all
  // Beta was marked read before the switch, so the unread view keeps 4 - 1 = 3 lines.
  EXPECT_EQ(pane_->LineCount(), 3);
  ASSERT_EQ(pane_->RunCommand(29, nullptr, 0), eSUCCESS);
  EXPECT_EQ(pane_->View()->ViewType(), 1u);
}

// Two marking commands make two undo entries, one covering three lines and one covering a single
// line, so the two undos below take back different amounts. The last part deletes without a copy
// to the trash, and that takes effect within the command itself.
TEST_F(ThreadPaneTest, MarkingIsUndoneNewestFirstAndDeletingRemovesLines) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(22, nullptr, 0), eSUCCESS);  // key order
  const int32_t three[] = {2, 0, 1};
  bool on = false;
  EXPECT_EQ(pane_->QueryCommandState(MSG_CMD_MarkMessagesRead, three, 3, &on, nullptr, nullptr, nullptr), eSUCCESS);
  EXPECT_TRUE(on);
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_MarkMessagesRead, three, 3), eSUCCESS);
  MessageDBView* view = pane_->View();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(view->FlagsAt(i) & viewrow::kRead) << i;
  EXPECT_FALSE(view->FlagsAt(3) & viewrow::kRead);
  const int32_t last[] = {3};
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_MarkMessages, last, 1), eSUCCESS);
  EXPECT_TRUE(view->FlagsAt(3) & viewrow::kMarked);

  ASSERT_EQ(pane_->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);
  EXPECT_FALSE(view->FlagsAt(3) & viewrow::kMarked);
  EXPECT_TRUE(view->FlagsAt(0) & viewrow::kRead);
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(view->FlagsAt(i) & viewrow::kRead) << i;
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_Redo, nullptr, 0), eSUCCESS);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(view->FlagsAt(i) & viewrow::kRead) << i;

  MessageKey gone = MSG_KeyOfLine(pane_, 1);
  const int32_t one[] = {1};
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_DeleteNoTrash, one, 1), eSUCCESS);
  EXPECT_EQ(pane_->LineCount(), 3);
  // Passing true makes the search look inside closed threads too, so -1 means the message is gone
  // from the list and not merely folded away.
  EXPECT_EQ(MSG_FindLineOfKey(pane_, gone, true), -1);
  EXPECT_FALSE(view->Database()->ContainsKey(gone));
}

// Three outcomes are told apart: a key the folder holds gives the message's address, kMsgKeyNone
// gives the folder's own address, and a missing folder or an unknown key gives null. The caller
// owns each record it gets and releases it.
TEST_F(ThreadPaneTest, MessageUrlsNameTheFolderAndTheMessage) {
  EXPECT_EQ(MSG_GetMessageUrlRecord(pane_, 1), nullptr);
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(22, nullptr, 0), eSUCCESS);
  MessageKey key = MSG_KeyOfLine(pane_, 1);
  URLRecord* record = MSG_GetMessageUrlRecord(pane_, key);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(record->address), "mailbox:" + dir_ + "/Work?id=b@x&number=" + std::to_string(key));
  EXPECT_EQ(MSG_PaneTypeForUrl(record->address), MSG_MESSAGEPANE);
  NET_ReleaseURLRecord(record);
  record = MSG_GetMessageUrlRecord(pane_, kMsgKeyNone);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(std::string(record->address), "mailbox:" + dir_ + "/Work");
  NET_ReleaseURLRecord(record);
  EXPECT_EQ(MSG_GetMessageUrlRecord(pane_, 999999), nullptr);
}

// The recorder is global because DisplayHook is a plain function; a test clears it before the
// calls it wants to count.
std::vector<std::pair<int32_t, bool>> displayCalls;
void DisplayHook(MSG_Pane*, void*, int32_t attachments, bool finished) {
  displayCalls.emplace_back(attachments, finished);
}

// The message pane shows a line's message: its address goes to the window
// and the load's end tells the window's display hook.
TEST_F(ThreadPaneTest, MessagePanesShowALinesMessage) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(22, nullptr, 0), eSUCCESS);
  MessageKey key = MSG_KeyOfLine(pane_, 1);
  auto* message = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context_, master_));
  const MSG_MessagePaneCallbacks hooks{DisplayHook, nullptr};
  // The hooks go in before ShowMessage, because the load they report on is started there.
  MSG_SetMessageViewHooks(message, &hooks, nullptr);
  displayCalls.clear();
  scripted_loader::Reset();
  // ShowMessage returns with the load still pending: the shown key is already set, but Loaded
  // stays false until the scripted loader finishes.
  ASSERT_EQ(message->ShowMessage(work_, key, nullptr), eSUCCESS);
  EXPECT_EQ(message->ShownKey(), key);
  EXPECT_NE(message->MessageView(), nullptr);
  ASSERT_EQ(scripted_loader::Started().size(), 1u);
  EXPECT_EQ(scripted_loader::Started()[0], "mailbox:" + dir_ + "/Work?id=b@x&number=" + std::to_string(key));
  EXPECT_FALSE(message->Loaded());
  ASSERT_TRUE(scripted_loader::FinishNext(0));
  EXPECT_TRUE(message->Loaded());
  // One load gives two calls, the first with finished false and the second with finished true.
  ASSERT_EQ(displayCalls.size(), 2u);
  EXPECT_FALSE(displayCalls[0].second);
  EXPECT_TRUE(displayCalls[1].second);
  // For a message pane kMsgKeyNone stands for the message it shows, so the address equals the one
  // that was loaded. The thread pane answers the same key with the folder's address.
  URLRecord* record = MSG_GetMessageUrlRecord(message, kMsgKeyNone);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(scripted_loader::Started()[0], record->address);
  NET_ReleaseURLRecord(record);
  // No key: nothing shown, nothing loaded.
  EXPECT_EQ(message->ShowMessage(work_, kMsgKeyNone, nullptr), eSUCCESS);
  EXPECT_EQ(scripted_loader::Started().size(), 1u);
  MSG_DisposePane(message);
}

// A move between two shown folders changes both lists.
// The display toggles of a message pane: rot13 rides on the message's
// address, the attachment and wrapping settings are preferences; each
// shows the message again.
TEST_F(ThreadPaneTest, MessagePaneDisplayTogglesShowTheMessageAgain) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(22, nullptr, 0), eSUCCESS);
  const MessageKey key = MSG_KeyOfLine(pane_, 1);
  auto* message = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context_, master_));
  // Before a message is shown these display commands have nothing to act on and are refused
  // instead of reporting success.
  for (int32_t command : {34, 35, 36, 37}) EXPECT_EQ(message->RunCommand(command, nullptr, 0), eUNKNOWN);
  scripted_loader::Reset();
  ASSERT_EQ(message->ShowMessage(work_, key, nullptr), eSUCCESS);
  const std::string plain = "mailbox:" + dir_ + "/Work?id=b@x&number=" + std::to_string(key);
  // Besides returning the check value, this insists that the command is enabled, which holds for
  // the toggles once a message is shown.
  auto state = [&](int32_t command) {
    bool on = false;
    int32_t check = 0;
    EXPECT_EQ(message->QueryCommandState(command, nullptr, 0, &on, &check, nullptr, nullptr), eSUCCESS);
    EXPECT_TRUE(on) << command;
    return check;
  };
  EXPECT_EQ(state(34), 2);
  ASSERT_EQ(MSG_RunPaneCommand(message, 34, nullptr, 0), 0);
  EXPECT_EQ(state(34), 1);
  EXPECT_TRUE(message->Rot13Flag());
  ASSERT_FALSE(scripted_loader::Started().empty());
  // The scrambling choice travels in the address, so turning it on loads the plain address with
  // "&rot13" added and turning it off loads the plain address again. The shown key does not change
  // either way.
  EXPECT_EQ(scripted_loader::Started().back(), plain + "&rot13");
  EXPECT_EQ(message->ShownKey(), key);
  ASSERT_EQ(MSG_RunPaneCommand(message, 34, nullptr, 0), 0);
  EXPECT_EQ(state(34), 2);
  EXPECT_EQ(scripted_loader::Started().back(), plain);

  // The count is taken here so that the total below covers just the preference-backed toggles.
  const size_t loads = scripted_loader::Started().size();
  ASSERT_EQ(MSG_RunPaneCommand(message, 36, nullptr, 0), 0);
  bool inlined = true;
  ASSERT_EQ(PREF_ReadBool("mail.inline_attachments", &inlined), 0);
  EXPECT_FALSE(inlined);
  // Commands 35 and 36 are two sides of the one inline-attachments preference, so checking one
  // unchecks the other.
  EXPECT_EQ(state(36), 1);
  EXPECT_EQ(state(35), 2);
  ASSERT_EQ(MSG_RunPaneCommand(message, 35, nullptr, 0), 0);
  ASSERT_EQ(PREF_ReadBool("mail.inline_attachments", &inlined), 0);
  EXPECT_TRUE(inlined);
  EXPECT_EQ(state(35), 1);

  bool wrap = true;
  // Writing the preference first gives the toggle a known start. The write itself must not reload
  // the message, or the load count below would be too high.
  PREF_WriteBool("mail.wrap_long_lines", false);
  EXPECT_EQ(state(37), 2);
  ASSERT_EQ(MSG_RunPaneCommand(message, 37, nullptr, 0), 0);
  ASSERT_EQ(PREF_ReadBool("mail.wrap_long_lines", &wrap), 0);
  EXPECT_TRUE(wrap);
  EXPECT_EQ(state(37), 1);
  ASSERT_EQ(MSG_RunPaneCommand(message, 37, nullptr, 0), 0);
  ASSERT_EQ(PREF_ReadBool("mail.wrap_long_lines", &wrap), 0);
  EXPECT_FALSE(wrap);
  // The four loads are one each for commands 36 and 35 and two for 37.
  EXPECT_EQ(scripted_loader::Started().size(), loads + 4);  // each showed the message again
  EXPECT_EQ(message->ShownKey(), key);
  MSG_DisposePane(message);
}

// Both panes stay open during the move, so each has to be told of the change by the folders and
// not by a reload.
TEST_F(ThreadPaneTest, MovedMessagesLeaveOneListAndJoinTheOther) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  auto* other = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context_, master_));
  ASSERT_EQ(other->LoadFolder(sent_, 0), eSUCCESS);
  ASSERT_EQ(other->LineCount(), 4);
  scripted_loader::Reset();
  XPUint32Array keys;
  keys.Append(MSG_KeyOfLine(pane_, 0));
  keys.Append(MSG_KeyOfLine(pane_, 2));
  ASSERT_TRUE(work_->QueueCopyInto(sent_, keys, true, pane_));
  // The queued move runs in steps: 0 and 100 keep the loop going, and 101 is the result expected
  // at the end. The load the copy uses is finished separately afterwards.
  int step = MSG_BeginCopyMessages(&context_);
  while (step == 0 || step == 100) step = MSG_RunCopyStep(&context_);
  ASSERT_EQ(step, 101);
  scripted_loader::FinishNext(0);
  // Two of four messages leave Work, 4 - 2 = 2, and join Sent, 4 + 2 = 6.
  EXPECT_EQ(pane_->LineCount(), 2);
  EXPECT_EQ(other->LineCount(), 6);
  MSG_DisposePane(other);
}

// A reply needs one line; the message no window shows is loaded in a
// hidden message pane, which goes away when its load fails.
TEST_F(ThreadPaneTest, RepliesNeedOneLineAndLoadTheMessageInAHiddenPane) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  const int32_t two[] = {0, 1};
  EXPECT_EQ(pane_->RunCommand(52, two, 2), eUNKNOWN);
  bool on = true;
  EXPECT_EQ(pane_->QueryCommandState(52, two, 2, &on, nullptr, nullptr, nullptr), eSUCCESS);
  EXPECT_FALSE(on);
  const int32_t one[] = {0};
  EXPECT_EQ(pane_->QueryCommandState(52, one, 1, &on, nullptr, nullptr, nullptr), eSUCCESS);
  EXPECT_TRUE(on);
  scripted_loader::Reset();
  // Success here means the load was started, not that a reply window is open; the message is still
  // pending in the loader.
  EXPECT_EQ(pane_->RunCommand(52, one, 1), eSUCCESS);
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  const std::string key = std::to_string(MSG_KeyOfLine(pane_, 0));
  EXPECT_NE(scripted_loader::Pending()[0].address.find("&number=" + key), std::string::npos)
      << scripted_loader::Pending()[0].address;
  // The load's record carries the hidden pane as an untyped pointer, so PaneExists is asked before
  // it is cast and used.
  void* hidden = scripted_loader::Pending()[0].record->mailData;
  ASSERT_TRUE(MSG_Pane::PaneExists(hidden));
  ASSERT_EQ(static_cast<MSG_Pane*>(hidden)->PaneKind(), MSG_MESSAGEPANE);
  EXPECT_TRUE(static_cast<MSG_MessagePane*>(hidden)->IsCommandPane());
  ASSERT_TRUE(scripted_loader::FinishNext(-1));
  // The failed load disposed of the hidden pane, so the pointer now serves just as a value to look
  // up and must not be followed.
  EXPECT_FALSE(MSG_Pane::PaneExists(hidden));
}

// The IMAP part hooks ask the window's panes: a reference names the thread
// pane's message, and parts go to the load's message pane.
TEST_F(ThreadPaneTest, PartHooksReachTheWindowsPanes) {
  // Before a folder is loaded the window has no message to match a reference against, so the
  // lookup fails.
  uint32_t key = 0;
  EXPECT_FALSE(MSG_KeyForReferenceInWindow(&context_, "b@x", &key));
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(22, nullptr, 0), eSUCCESS);
  ASSERT_TRUE(MSG_KeyForReferenceInWindow(&context_, "b@x", &key));
  EXPECT_EQ(key, MSG_KeyOfLine(pane_, 1));
  EXPECT_FALSE(MSG_KeyForReferenceInWindow(&context_, "nobody@x", &key));

  auto* message = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context_, master_));
  message->SetShownMessage(work_, key);
  // The first call finds the message pane through its window, the second is handed the pane
  // directly, and the third names a pane of the wrong kind and is ignored, which makes two parts
  // in all.
  MSG_NotePartForMessagePane(&context_, nullptr, nullptr);
  MSG_NotePartForMessagePane(nullptr, message, nullptr);
  MSG_NotePartForMessagePane(nullptr, pane_, nullptr);  // not a message pane
  EXPECT_EQ(message->PartsShown(), 2);
  MSG_DisposePane(message);
}

}  // namespace

namespace {

// Marking without a list of lines: one undo entry holds just the keys the
// command changed, so undoing leaves messages read before as they were.
TEST_F(ThreadPaneTest, MarkingThreadsAndAllReadIsUndoneAsOneEntry) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(22, nullptr, 0), eSUCCESS);  // key order: alpha, its reply, beta, gamma
  MessageDBView* view = pane_->View();
  // Gives one character per line, R for read, so a whole list's state compares as a short string.
  auto readLines = [&] {
    std::string out;
    for (int32_t i = 0; i < pane_->LineCount(); ++i) out += view->FlagsAt(i) & viewrow::kRead ? 'R' : '-';
    return out;
  };
  // Gamma is read beforehand so that the later commands meet a message they must neither change
  // nor record.
  const int32_t gamma[] = {3};
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_MarkMessagesRead, gamma, 1), eSUCCESS);
  ASSERT_EQ(readLines(), "---R");
  bool on = false;
  const int32_t reply[] = {1};
  EXPECT_EQ(pane_->QueryCommandState(MSG_CMD_MarkThreadRead, reply, 1, &on, nullptr, nullptr, nullptr), eSUCCESS);
  EXPECT_TRUE(on);
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_MarkThreadRead, reply, 1), eSUCCESS);
  EXPECT_EQ(readLines(), "RR-R");
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_MarkAllRead, nullptr, 0), eSUCCESS);
  EXPECT_EQ(readLines(), "RRRR");
  UndoManager* undo = pane_->UndoHistory();
  ASSERT_EQ(undo->UndoCount(), 3);
  // Mark-all-read changed just beta, so undoing it gives "RR-R". Had the entry held all four keys,
  // the list would have gone to "----".
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);
  EXPECT_EQ(readLines(), "RR-R");
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);
  EXPECT_EQ(readLines(), "---R");
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_Redo, nullptr, 0), eSUCCESS);
  EXPECT_EQ(readLines(), "RR-R");
  // Nothing left to mark makes no entry.
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_MarkAllRead, nullptr, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_MarkAllRead, nullptr, 0), eSUCCESS);
  // The two undos and one redo leave two entries; the first mark-all-read adds the third by
  // marking beta, and the second finds no unread message and adds nothing.
  EXPECT_EQ(undo->UndoCount(), 3);
}

// Ignored and watched are kept on the thread in the database, not in the view, which is why they
// survive disposing of the pane. The test sets both, reopens the folder in a new pane to see how
// the views treat them, and then clears the ignored state.
TEST_F(ThreadPaneTest, IgnoringAndWatchingThreads) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(23, nullptr, 0), eSUCCESS);  // by thread: alpha (with its reply), beta, gamma
  ASSERT_EQ(Subjects(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  MessageDBView* view = pane_->View();
  MessageDB* db = view->Database();
  const MessageKey alpha = view->KeyAt(0), beta = view->KeyAt(1);
  // The pane's own database, also after the pane below is made again (the
  // first one goes with its pane).
  auto threadFlags = [&](MessageKey key) {
    // ThreadForKey hands out a reference that the caller has to release. A key without a thread
    // reads as no flags.
    NeoThreadMessageHdr* thread = pane_->View()->Database()->ThreadForKey(key);
    uint32_t flags = thread ? thread->Flags() : 0;
    if (thread) thread->release();
    return flags;
  };
  // One line exactly.
  bool on = true;
  const int32_t two[] = {0, 1};
  for (int32_t command : {MSG_CMD_ToggleThreadKilled, MSG_CMD_ToggleThreadWatched}) {
    EXPECT_EQ(pane_->QueryCommandState(command, two, 2, &on, nullptr, nullptr, nullptr), eSUCCESS);
    EXPECT_FALSE(on);
    EXPECT_EQ(pane_->QueryCommandState(command, two, 1, &on, nullptr, nullptr, nullptr), eSUCCESS);
    EXPECT_TRUE(on);
  }

  // Ignoring marks the whole thread read; the view of all hides it next time.
  const int32_t first[] = {0};
  ASSERT_EQ(MSG_RunPaneCommand(pane_, MSG_CMD_ToggleThreadKilled, first, 1), 0);
  EXPECT_TRUE(threadFlags(alpha) & NeoThreadMessageHdr::kFlagIgnored);
  NeoThreadMessageHdr* thread = db->ThreadForKey(alpha);
  ASSERT_NE(thread, nullptr);
  // The member keys are copied out before the thread is released. They include the reply, which
  // has no line of its own while the thread is closed but must be marked read too.
  std::vector<NeoID> members = thread->MemberKeys();
  thread->release();
  ASSERT_EQ(members.size(), 2u);
  for (NeoID member : members) {
    bool read = false;
    EXPECT_EQ(db->IsRead(member, &read), 0);
    EXPECT_TRUE(read) << member;
  }
  const int32_t second[] = {1};
  ASSERT_EQ(MSG_RunPaneCommand(pane_, MSG_CMD_ToggleThreadWatched, second, 1), 0);
  EXPECT_TRUE(threadFlags(beta) & NeoThreadMessageHdr::kFlagWatched);

  // From here view and db belong to a disposed pane and must not be used; the thread keys taken
  // earlier remain valid. The new pane goes into pane_ so that TearDown disposes of it.
  MSG_DisposePane(pane_);
  pane_ = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context_, master_));
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"beta", "gamma"}));
  ASSERT_EQ(pane_->RunCommand(30, nullptr, 0), eSUCCESS);  // show ignored threads
  // With ignored threads shown again the list has three lines and not four, so the sort by thread
  // was kept for the folder as well.
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  // The watched view lists beta while it has unread mail.
  ASSERT_EQ(pane_->RunCommand(32, nullptr, 0), eSUCCESS);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"beta"}));

  // Toggling again clears the state.
  ASSERT_EQ(pane_->RunCommand(29, nullptr, 0), eSUCCESS);
  ASSERT_EQ(pane_->View()->KeyAt(0), alpha);
  ASSERT_EQ(MSG_RunPaneCommand(pane_, MSG_CMD_ToggleThreadKilled, first, 1), 0);
  EXPECT_FALSE(threadFlags(alpha) & NeoThreadMessageHdr::kFlagIgnored);
}

TEST_F(ThreadPaneTest, IgnoreThreadAndGoOnCollapsesItAndMovesToTheNextUnreadThread) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(23, nullptr, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(102, nullptr, 0), eSUCCESS);  // alpha, its reply, beta, gamma
  ASSERT_EQ(pane_->LineCount(), 4);
  bool on = false;
  ASSERT_EQ(pane_->QueryNavigation(63, 1, &on, nullptr), eSUCCESS);
  EXPECT_TRUE(on);
  MessageKey key = kMsgKeyNone;
  int32_t line = -1, threadLine = -1;
  MSG_FolderInfo* folder = nullptr;
  ASSERT_EQ(MSG_NavigateLines(pane_, 63, 1, &key, &line, &threadLine, &folder), 0);
  EXPECT_EQ(pane_->LineCount(), 3);  // the ignored thread is closed
  EXPECT_EQ(line, 1);
  EXPECT_EQ(key, pane_->View()->KeyAt(1));
  EXPECT_EQ(Subjects()[1], "beta");
}

struct HandedAddress {
  std::string name, address;
  bool last;
  // Lets the tests compare whole hand-overs as vectors, names and last flags included.
  bool operator==(const HandedAddress&) const = default;
};
// The address book hook is a plain function pointer and cannot carry state, so it records here.
// The list outlives a test and is cleared before each hand-over.
std::vector<HandedAddress>& Handed() {
  static std::vector<HandedAddress> handed;
  return handed;
}
// gtest finds this operator through the type's namespace and uses it to print readable addresses
// when a comparison fails.
std::ostream& operator<<(std::ostream& out, const HandedAddress& a) {
  return out << a.name << " <" << a.address << ">" << (a.last ? " last" : "");
}

// Senders and all addresses reach the address book one by one, the last of
// the hand-over flagged; in a Sent folder the sender is the recipient.
TEST_F(ThreadPaneTest, AddressesOfLinesGoToTheAddressBook) {
  MSG_InstallAddressBookCalls({[](MSG_Pane*, void* book, const char* name, const char* address, bool last) {
                                 Handed().push_back({name ? name : "", address, last});
                                 return book == nullptr ? 0 : 7;
                               },
                               nullptr});
  // A destructor does the reset because a failing ASSERT returns from the test early, and the hook
  // would otherwise stay installed for later tests.
  struct Reset {
    ~Reset() { MSG_ResetAddressBookCalls(); }
  } reset;
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(22, nullptr, 0), eSUCCESS);  // key order: alpha, its reply, beta, gamma
  ASSERT_EQ(Subjects(), (std::vector<std::string>{"alpha", "alpha", "beta", "gamma"}));
  bool on = false;
  const char* label = nullptr;
  const int32_t gamma[] = {3}, two[] = {2, 0};
  ASSERT_EQ(pane_->QueryCommandState(MSG_CMD_AddAll, gamma, 1, &on, nullptr, &label, nullptr), eSUCCESS);
  EXPECT_TRUE(on);
  EXPECT_STREQ(label, "All");

  Handed().clear();
  ASSERT_EQ(MSG_RunPaneCommand(pane_, MSG_CMD_AddSender, two, 2), 0);
  EXPECT_EQ(Handed(), (std::vector<HandedAddress>{{"Carol", "c@x", false}, {"Alice", "al@x", true}}));
  Handed().clear();
  ASSERT_EQ(MSG_RunPaneCommand(pane_, MSG_CMD_AddAll, gamma, 1), 0);
  // For gamma these are the To and Cc addresses; its sender, Eve, is not among them. An address
  // written without a display name arrives with an empty name.
  EXPECT_EQ(Handed(), (std::vector<HandedAddress>{{"Bea", "q@x", false}, {"Dan", "d@x", false}, {"", "r@x", true}}));
  // A failure of the book ends the hand-over and is returned.
  Handed().clear();
  // The integer's value is unused; its address just makes the book pointer non-null. The hook's 7
  // comes back to the caller as -1, and the other two of gamma's three addresses are not handed
  // over.
  int book = 0;
  EXPECT_EQ(MSG_AddAddressesToBook(pane_, MSG_CMD_AddAll, gamma, 1, &book), -1);
  EXPECT_EQ(Handed().size(), 1u);

  // The same pane over the Sent folder hands over the recipients.
  ASSERT_EQ(pane_->LoadFolder(sent_, 0), eSUCCESS);
  ASSERT_EQ(pane_->RunCommand(22, nullptr, 0), eSUCCESS);
  Handed().clear();
  ASSERT_EQ(MSG_RunPaneCommand(pane_, MSG_CMD_AddSender, gamma, 1), 0);
  EXPECT_EQ(Handed(), (std::vector<HandedAddress>{{"Bea", "q@x", true}}));

  // Without the address book installed nothing claims success.
  MSG_ResetAddressBookCalls();
  // With no calls installed the command has to report failure, or a window would tell the user the
  // address had been added.
  EXPECT_NE(MSG_RunPaneCommand(pane_, MSG_CMD_AddSender, gamma, 1), 0);
}

// The selection behaves as a queue: keys come out in the order they were added, 7 before 9, each
// with the same folder, and asking once more gives false.
TEST_F(ThreadPaneTest, TheUndoSelectionIsHandedBackOnceInOrder) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  UndoManager* undo = pane_->UndoHistory();
  ASSERT_NE(undo, nullptr);
  undo->SetSelectFolder(work_);
  undo->AddSelectKey(7);
  undo->AddSelectKey(9);
  MSG_FolderInfo* folder = nullptr;
  MessageKey key = 0;
  EXPECT_FALSE(MSG_GetUndoSelection(pane_, nullptr, &key));
  EXPECT_FALSE(MSG_GetUndoSelection(pane_, &folder, nullptr));
  ASSERT_TRUE(MSG_GetUndoSelection(pane_, &folder, &key));  // the null asks took nothing
  EXPECT_EQ(folder, work_);
  EXPECT_EQ(key, 7u);
  ASSERT_TRUE(MSG_GetUndoSelection(pane_, &folder, &key));
  EXPECT_EQ(key, 9u);
  EXPECT_FALSE(MSG_GetUndoSelection(pane_, &folder, &key));
}

TEST_F(ThreadPaneTest, ACommandNoPaneRunsFailsInsteadOfSucceeding) {
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  const int32_t first[] = {0};
  // 17 is run by no pane, 94 is no command at all.
  for (int32_t command : {17, 94, 9999}) {
    // The pane reports eUNKNOWN, and the wrapper the windows call turns that into -1. A new
    // command number has to be handled by the pane before the wrapper can return 0 for it.
    EXPECT_EQ(pane_->RunCommand(command, first, 1), eUNKNOWN) << command;
    EXPECT_EQ(MSG_RunPaneCommand(pane_, command, first, 1), -1) << command;
  }
  MSG_Pane* message = MSG_NewMessagePane(&context_, master_);
  EXPECT_EQ(message->RunCommand(94, nullptr, 0), eUNKNOWN);
  MSG_DisposePane(message);
}

}  // namespace

namespace {

// The context's callbacks are captureless lambdas, so the events go to this shared list, and each
// check clears it first.
std::vector<std::string>& ProgressEvents() {
  static std::vector<std::string> events;
  return events;
}

}  // namespace

// A folder whose summary has to be built shows that on the window's status
// line, and the load's end must take the text away again: with an empty
// folder no message load follows to replace it.
TEST_F(ThreadPaneTest, BuildingASummaryEndsTheWindowsProgress) {
  // The callbacks live on this test's stack, so the context must let go of them before the
  // function returns; the last statement does that, since TearDown still works with panes of this
  // context.
  ViewContextOps ops{};
  ops.showProgressText = [](ViewContext*, const char* text) { ProgressEvents().push_back(text ? text : ""); };
  ops.allTransfersComplete = [](ViewContext*) { ProgressEvents().push_back("complete"); };
  context_.ops = &ops;
  std::fclose(std::fopen((dir_ + "/Empty").c_str(), "wb"));
  MSG_FolderInfoMail* empty = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Empty").c_str());
  if (!empty) {
    // The folder tree was read before the file existed.
    MSG_DisposePane(pane_);
    // The pane goes before the master it was made from. The old tree goes with the master, so
    // work_ is looked up again; sent_ is not, and this test must not use it.
    MSG_DisposeMaster(master_);
    master_ = MSG_OpenMaster(prefs_);
    pane_ = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context_, master_));
    empty = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Empty").c_str());
    work_ = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Work").c_str());
  }
  ASSERT_NE(empty, nullptr);
  // The empty folder shows that the closing call does not depend on there being messages, and Work
  // shows that it comes once when there are some.
  struct Case {
    MSG_FolderInfoMail* folder;
    const char* text;
    int32_t lines;
  } cases[] = {{empty, "Building summary file for Empty...", 0}, {work_, "Building summary file for Work...", 4}};
  for (const Case& c : cases) {
    ProgressEvents().clear();
    ASSERT_EQ(pane_->LoadFolder(c.folder, 0), eSUCCESS) << c.text;
    EXPECT_EQ(pane_->LineCount(), c.lines) << c.text;
    // The exact list proves one text followed by one end. A second progress text, or an end sent
    // twice, would fail it.
    EXPECT_EQ(ProgressEvents(), (std::vector<std::string>{c.text, "complete"}));
  }
  // A summary that is up to date shows no progress and ends none.
  ProgressEvents().clear();
  // The loop above built both summaries, so loading the folders again has nothing to build and the
  // event list stays empty.
  ASSERT_EQ(pane_->LoadFolder(empty, 0), eSUCCESS);
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  EXPECT_EQ(ProgressEvents(), std::vector<std::string>{});
  context_.ops = nullptr;
}

namespace {

// Getting new mail from a POP3 server whose name cannot be found: the load
// ends inside the command, and the user is told once, with the name.
TEST_F(ThreadPaneTest, MailFromAServerThatCannotBeFoundIsAlertedOnceWithItsName) {
  PREF_SetNotify(true);  // as start-up turns it on: the preferences object follows changes
  PREF_WriteString("network.hosts.pop_server", "pop.example.invalid");
  ASSERT_EQ(pane_->LoadFolderUrl(work_, nullptr), eSUCCESS);
  scripted_loader::Reset();
  // The expected text comes from the same function that makes the real error message, so the test
  // does not depend on its wording, just on the host name being in it. The caller frees it.
  char* text = NET_ErrorMessageFor(NET_HOST_NOT_FOUND, "pop.example.invalid");
  ASSERT_NE(text, nullptr);
  // This makes the next load fail while it is being started, so the command has its failure in
  // hand before it returns and must neither miss it nor alert twice.
  scripted_loader::FailNextAtOnce(NET_HOST_NOT_FOUND, text);
  panes_test::Alerts().clear();
  EXPECT_LT(MSG_RunPaneCommand(pane_, MSG_CMD_GetNewMail, nullptr, 0), 0);
  ASSERT_EQ(scripted_loader::Started().size(), 1u);
  EXPECT_EQ(scripted_loader::Started()[0], "pop3://pop.example.invalid");
  ASSERT_EQ(panes_test::Alerts().size(), 1u);
  EXPECT_EQ(panes_test::Alerts()[0], text);
  EXPECT_NE(panes_test::Alerts()[0].find("pop.example.invalid"), std::string::npos);
  free(text);
  // A window that refuses the load starts nothing, and the command says so.
  panes_test::Alerts().clear();
  // Here the load is refused at the start instead of failing later, so nothing may be left pending
  // and the command still has to return a negative value.
  scripted_loader::SetStartResult(-1);
  EXPECT_LT(MSG_RunPaneCommand(pane_, MSG_CMD_GetNewMail, nullptr, 0), 0);
  EXPECT_TRUE(scripted_loader::Pending().empty());
  scripted_loader::Reset();
  PREF_WriteString("network.hosts.pop_server", "");
}

// The delete is queued as a move and needs the copy steps to be run, while Undo and Redo finish
// the reverse moves within the command itself. Both folders are counted after each step, so a
// message copied but not removed, or removed but not copied, shows up.
TEST_F(ThreadPaneTest, DeletingMovesToTheTrashAndUndoAndRedoMoveTheMessageBackAndAgain) {
  // The mail root makes its Trash when it opens.
  MSG_FolderInfo* trash = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Trash").c_str());
  ASSERT_NE(trash, nullptr);
  ASSERT_TRUE(trash->FlagWord() & folderflag::kTrash);
  scripted_loader::Reset();
  ASSERT_EQ(pane_->LoadFolder(work_, 0), eSUCCESS);
  // Counts from the folder's summary and not from the pane's lines, so the result is what was
  // stored. It gives -1 when the summary does not open, which no expected count equals.
  auto countOf = [](MSG_FolderInfo* folder) {
    MailDB* db = nullptr;
    if (MailDB::OpenSummary(folder->AsMailFolder()->Path(), false, &db, false) != 0 || !db) return -1;
    XPUint32Array keys;
    db->ListAllKeys(&keys);
    db->Close(false);
    return static_cast<int>(keys.Count());
  };
  // Drives the queued copy to its end, where the result must be 101, and then finishes the load it
  // ran under.
  auto runCopy = [&] {
    int step = MSG_BeginCopyMessages(&context_);
    while (step == 0 || step == 100) step = MSG_RunCopyStep(&context_);
    EXPECT_EQ(step, 101);
    EXPECT_TRUE(scripted_loader::FinishNext(0));
  };
  const int32_t one[] = {2};
  const std::string gone = Subjects()[2];
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_DeleteMessage, one, 1), eSUCCESS);
  runCopy();
  EXPECT_EQ(countOf(work_), 3);
  EXPECT_EQ(countOf(trash), 1);
  UndoManager* undo = pane_->UndoHistory();
  ASSERT_NE(undo, nullptr);
  // Moving to the trash counts as one entry, although it changes two folders.
  ASSERT_EQ(undo->UndoCount(), 1);
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_Undo, nullptr, 0), eSUCCESS);
  EXPECT_EQ(countOf(work_), 4);
  EXPECT_EQ(countOf(trash), 0);
  EXPECT_NE(std::find(Subjects().begin(), Subjects().end(), gone), Subjects().end());
  ASSERT_EQ(pane_->RunCommand(MSG_CMD_Redo, nullptr, 0), eSUCCESS);
  // Redo gives the same counts as the first delete, 3 and 1, so the message went to the trash once
  // and left no second copy.
  EXPECT_EQ(countOf(work_), 3);
  EXPECT_EQ(countOf(trash), 1);
  scripted_loader::Reset();
}

}  // namespace
