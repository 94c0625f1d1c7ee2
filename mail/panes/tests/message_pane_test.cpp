// The message pane when a message's headers arrive: its reply URLs, and a
// pending return receipt settled once in the folder's summary.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgmpane.h"
#include "mail/store/maildb.h"
#include "mail/store/mailparse.h"
#include "mail/store/msgflags.h"
#include "mail/store/msghdr.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgview.h"
#include "mail/store/xpuint32array.h"
#include "mime/mimedisp.h"
#include "mime/mimehdrs.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"

namespace {

// Feeds the text to a header set one line at a time, newline included, then a blank line to close
// the headers. Every line of the text must end in a newline, because the loop steps to the
// position just after it. The caller frees the set.
MimeHeaderSet* Headers(const std::string& text) {
  MimeHeaderSet* h = MimeHeaderSet_New();
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find('\n', at) + 1;
    MimeHeaderSet_AddLine(text.data() + at, static_cast<int32_t>(e - at), h);
    at = e;
  }
  MimeHeaderSet_AddLine("\n", 1, h);
  return h;
}

// Reads the flags through a fresh opening of the summary, so the tests see what was stored and not
// what a pane holds in memory. The value 0xdeadbeef stands for a summary that would not open or a
// key that is not there. The header is released before its database closes.
uint32_t FlagsOf(const char* path, MessageKey key) {
  MailDB* db = nullptr;
  if (MailDB::OpenSummary(path, false, &db, false) != 0 || !db) return 0xdeadbeef;
  MailMessageHdr* h = db->GetMailHdrForKey(key);
  uint32_t flags = h ? h->FlagBits() : 0xdeadbeef;
  if (h) h->release();
  db->Close(false);
  return flags;
}

TEST(MessagePane, HeadersGiveRepliesAndSettleTheReceiptOnce) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::TempDir tmp{"msgpane"};
  std::string dir = tmp / "Mail";
  mkdir(dir.c_str(), 0700);
  // Two messages, so that the second's key is its offset.
  std::string first = "From - Mon Jan  2 10:00:00 2006\nSubject: one\n\nbody\n\n";
  std::string second =
      "From - Mon Jan  2 10:00:00 2006\nFrom: a@x.org\nSubject: two\nDisposition-Notification-To: a@x.org\n\nb\n\n";
  cvtest::WriteFile(dir + "/Inbox", first + second);
  // The root owns the folders below it, inbox included, so deleting it at the end of the test is
  // enough.
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  ASSERT_NE(root, nullptr);
  MSG_FolderInfoMail* inbox = root->ChildByName("Inbox")->AsMailFolder();
  const std::string path = inbox->Path();
  MailDB* db = nullptr;
  // This code, not 0, is the expected result: no summary existed, so an empty one was made and the
  // parser below has to fill it.
  ASSERT_EQ(MailDB::OpenSummary(path.c_str(), true, &db, false), MsgErrSummaryCreated);
  {
    // The reader works on db, so its own block ends it before the database is closed.
    ParseMailboxState reader(path.c_str());
    reader.SetSummary(db);
    int step = reader.BeginOpenFolder();
    while (step == kMsgParseContinue) step = reader.ParseMoreFolder();
    reader.CloseFolder();
  }
  // The second message starts where the first one ends: the text of the first is 52 bytes long, so
  // the key is 52.
  const MessageKey key = static_cast<MessageKey>(first.size());
  ASSERT_EQ(db->SetKeyFlag(key, true, kMsgReceiptPending, nullptr), 0u);
  db->Close(true);
  // Opened again after the close, the summary must hold the pending bit, or the checks further
  // down would prove nothing.
  ASSERT_TRUE(FlagsOf(path.c_str(), key) & kMsgReceiptPending);

  ViewContext context{};
  MSG_MessagePane pane(&context, nullptr);
  // HeadersArrived is given headers alone, so the pane must already know which folder and key they
  // belong to.
  pane.SetShownMessage(inbox, key);
  MimeHeaderSet* h = Headers("From: a@x.org\nReply-To: r@x.org\nSubject: two\nNewsgroups: poster\n");
  pane.HeadersArrived(h);
  ASSERT_NE(pane.ReplyUrls().toSender, nullptr);
  // Reply-To is preferred over From, and the subject gets its prefix before it is escaped: "Re:
  // two" becomes "Re%3A%20two".
  EXPECT_STREQ(pane.ReplyUrls().toSender, "mailto:?to=r@x.org&subject=Re%3A%20two");
  // With "poster" as the newsgroup, a posted reply turns into the same mail to the sender.
  EXPECT_STREQ(pane.ReplyUrls().postReply, pane.ReplyUrls().toSender);
  uint32_t flags = FlagsOf(path.c_str(), key);
  EXPECT_FALSE(flags & kMsgReceiptPending);
  EXPECT_TRUE(flags & kMsgReceiptHandled);
  // Once settled, a second arrival leaves the bits alone.
  pane.HeadersArrived(h);
  // The whole flag word is compared, so a change to any other bit would show as well.
  EXPECT_EQ(FlagsOf(path.c_str(), key), flags);
  MimeHeaderSet_Free(h);
  delete root;
}

// Showing a message reads it; a receipt it asked for while unread is still
// settled, once.
TEST(MessagePane, ShownMessageBecomesReadAndKeepsItsReceiptDue) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::TempDir tmp{"msgpane"};
  std::string dir = tmp / "Mail";
  mkdir(dir.c_str(), 0700);
  std::string first = "From - Mon Jan  2 10:00:00 2006\nFrom: b@x.org\nSubject: one\n\nbody\n\n";
  std::string second =
      "From - Mon Jan  2 10:00:00 2006\nFrom: a@x.org\nSubject: two\nDisposition-Notification-To: a@x.org\n\nb\n\n";
  cvtest::WriteFile(dir + "/Inbox", first + second);
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  ASSERT_NE(root, nullptr);
  MSG_FolderInfoMail* inbox = root->ChildByName("Inbox")->AsMailFolder();
  const std::string path = inbox->Path();
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(path.c_str(), true, &db, false), MsgErrSummaryCreated);
  {
    ParseMailboxState reader(path.c_str());
    reader.SetSummary(db);
    int step = reader.BeginOpenFolder();
    while (step == kMsgParseContinue) step = reader.ParseMoreFolder();
    reader.CloseFolder();
  }
  // Here the first message also has a From header, which makes it 66 bytes long and the second
  // one's key 66.
  const MessageKey key = static_cast<MessageKey>(first.size());
  ASSERT_EQ(db->SetKeyFlag(key, true, kMsgReceiptPending, nullptr), 0u);
  db->Commit(false);
  MessageDBView* view = nullptr;
  // The view is opened while db is still open and goes on using the database after the close
  // below, as the later calls through view->Database() show.
  ASSERT_EQ(MessageDBView::OpenViewForDB(db, 0, &view, true), 0u);
  db->Close(true);

  ViewContext context{};
  {
    MSG_MessagePane pane(&context, nullptr);
    // The pane needs the view to mark the message read, a step the test before this one does
    // without.
    pane.SetMessageView(view);
    MimeHeaderSet* h = Headers("From: a@x.org\nSubject: two\n");
    pane.SetShownMessage(inbox, key);
    pane.HeadersArrived(h);
    uint32_t flags = FlagsOf(path.c_str(), key);
    EXPECT_TRUE(flags & msgflag::kRead);
    // The message was unread when it was shown, so its receipt was still due even though showing
    // it also sets the read bit.
    EXPECT_FALSE(flags & kMsgReceiptPending);
    EXPECT_TRUE(flags & kMsgReceiptHandled);
    // The other message was not shown: it stays unread.
    EXPECT_FALSE(FlagsOf(path.c_str(), 0) & msgflag::kRead);
    // Marked unread again and shown again: read, and no second receipt.
    ASSERT_EQ(view->Database()->MarkRead(key, false, nullptr), 0u);
    ASSERT_EQ(view->Database()->SetKeyFlag(key, true, kMsgReceiptPending, nullptr), 0u);
    // Marked read before the headers arrive, and that is what decides: the pending bit put back on
    // the line above has to stay, where an unread message would have had it settled.
    ASSERT_EQ(view->Database()->MarkRead(key, true, nullptr), 0u);
    pane.HeadersArrived(h);
    EXPECT_TRUE(FlagsOf(path.c_str(), key) & kMsgReceiptPending) << "settled for a message already read";
    MimeHeaderSet_Free(h);
    pane.SetMessageView(nullptr);
  }
  delete root;
}

// Delete and Delete Without Trash act on the shown message, so they are on
// exactly while it has its row in the pane's view.
TEST(MessagePane, DeleteIsEnabledForAShownMessageWithItsRow) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::TempDir tmp{"msgpane_delete"};
  std::string dir = tmp / "Mail";
  mkdir(dir.c_str(), 0700);
  cvtest::WriteFile(dir + "/Inbox", "From - Mon Jan  2 10:00:00 2006\nFrom: b@x.org\nSubject: one\n\nbody\n\n");
  MSG_FolderInfoMail* root = MSG_FolderInfoMail::ScanFolderTree(dir.c_str(), 1, nullptr);
  ASSERT_NE(root, nullptr);
  MSG_FolderInfoMail* inbox = root->ChildByName("Inbox")->AsMailFolder();
  MailDB* db = nullptr;
  ASSERT_EQ(MailDB::OpenSummary(inbox->Path(), true, &db, false), MsgErrSummaryCreated);
  {
    ParseMailboxState reader(inbox->Path());
    reader.SetSummary(db);
    int step = reader.BeginOpenFolder();
    while (step == kMsgParseContinue) step = reader.ParseMoreFolder();
    reader.CloseFolder();
  }
  XPUint32Array keys;
  ASSERT_EQ(db->ListAllKeys(&keys), 0u);
  // The table below uses the first key, so the list must hold one. It is taken from the summary
  // and not worked out from an offset.
  ASSERT_EQ(keys.Count(), 1u);
  MessageDBView* view = nullptr;
  ASSERT_EQ(MessageDBView::OpenViewForDB(db, 0, &view, true), 0u);
  db->Close(true);

  ViewContext context{};
  {
    MSG_MessagePane pane(&context, nullptr);
    pane.SetMessageView(view);
    // Three situations: no message shown, the one message that has a row, and a key 7 higher that
    // no row in this view has.
    struct Case {
      MessageKey key;
      bool enabled;
    } cases[] = {{kMsgKeyNone, false}, {keys.Item(0), true}, {keys.Item(0) + 7, false}};
    for (const Case& c : cases)
      for (int32_t command : {MSG_CMD_DeleteMessage, MSG_CMD_DeleteNoTrash}) {
        SCOPED_TRACE(std::to_string(c.key) + " " + std::to_string(command));
        pane.SetShownMessage(inbox, c.key);
        // Each output starts with a value other than the expected one, so a query that left it
        // untouched would fail. For a command that should be on, enabled starts as false.
        bool enabled = !c.enabled;
        int32_t check = -1;
        const char* label = nullptr;
        bool second = true;
        ASSERT_EQ(pane.QueryCommandState(command, nullptr, 0, &enabled, &check, &label, &second), eSUCCESS);
        EXPECT_EQ(enabled, c.enabled);
        EXPECT_EQ(check, 0);
        // Both commands carry the same label here, including the one that bypasses the Trash.
        EXPECT_STREQ(label, "Delete Message");
        EXPECT_FALSE(second);
      }
    pane.SetMessageView(nullptr);
  }
  delete root;
}

TEST(MessagePane, ClosingForgetsTheWindowsMessage) {
  // The context outlives the pane, so the displayed message must be dropped by the pane's
  // destruction and not by the context's.
  ViewContext context{};
  {
    MSG_MessagePane pane(&context, nullptr);
    ASSERT_NE(MIME_DisplayedMessageOf(&context, true), nullptr);
  }
  // Asked with false this time, the lookup has to come back empty now that the pane is gone.
  EXPECT_EQ(MIME_DisplayedMessageOf(&context, false), nullptr);
}

}  // namespace
