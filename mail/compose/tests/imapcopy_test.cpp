// Sent, draft and template copies into IMAP folders of Debian's dovecot:
// python's imaplib reads back what the server holds; a blind-copy list
// reaches the filed copy only, its temporary file is gone afterwards, and a
// folder whose name would move the append URL's fields gets no load.
#include <gtest/gtest.h>
#include "mail/compose/tests/send_fixture.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/imap_mainthread.h"

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgqueue.h"
#include "mail/compose/msgsend.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgurlq.h"
#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapevents.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/smtp.h"
#include "mail/store/maildb.h"
#include "mail/store/msghdr.h"
#include "mail/store/offlineop.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/rtinit.h"
#include "runtime/rtthread.h"
#include "runtime/xp_file.h"

namespace composetest {
namespace {

// Runs the network library and the IMAP connections' events, as the
// program's main loop does, until done holds.
template <typename Done>
void Pump(Done done, int seconds = 60) {
  cvtest::PumpNetAndImap(done, seconds, true);
}

struct ImapCopyTest : SendTest {
  cvtest::DovecotImap server;
  std::string host;
  MSG_Prefs* prefs = nullptr;
  MSG_Master* master = nullptr;

  void SetUp() override {
    SendTest::SetUp();
    PR_Init("main", 24, 0, 0);
    ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
    for (const char* box : {"INBOX.Sent", "INBOX.Drafts", "INBOX.Templates", "INBOX.a>b"})
      ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", box})) << server.error();
    host = "127.0.0.1:" + std::to_string(server.port());
    panes_test::WriteDovecotServerPrefs(host);
    PREF_WriteBool("mail.imap.hide_unused_namespaces", false);
    PREF_WriteString("mail.imap.root_dir", (dir / "imap").c_str());
    // Host directories follow "mail.imap.root_dir" only through this: the
    // summaries stay in this test's folder, out of $HOME and of other runs.
    XP_SetFilePrefReader(PREF_ReadStringCopy);
    PREF_WriteBool("network.online", true);
    NET_RegisterImapModule();
    IMAP_ModuleStart();
    IMAP_ForgetPrefs();
    IMAP_HostInfoDestroyAll();
    IMAP_SetMailLibrary(MSG_ImapMailLibrary());
    prefs = MSG_NewPrefs();
    master = MSG_OpenMaster(prefs);
    delete pane;
    pane = new MSG_Pane(&context, master);
    ASSERT_NE(master->ImapMailRoot(), nullptr);
    // The folder list, as the mail window's first look at the server.
    char* url = MSG_ImapDiscoverAllBoxesUrl(host.c_str());
    URLRecord* record = NET_AllocURLRecord(url, 0);
    free(url);
    record->internalLoad = 1;
    ASSERT_GE(panes_test::RunImapLoad(record, &context, 65), 0) << server.Log();
    NET_ReleaseURLRecord(record);
    ASSERT_NE(master->FindImapFolder(host.c_str(), "INBOX/Drafts"), nullptr) << server.Log();
  }
  void TearDown() override {
    delete pane;
    pane = nullptr;
    if (master) {
      master->CloseCachedImapConnections(nullptr);
      panes_test::EndConnections();
      MSG_DisposeMaster(master);
    }
    if (prefs) MSG_DisposePrefs(prefs);
    PREF_WriteInt("mail.server_type", 0);
    PREF_WriteString("network.hosts.imap_servers", "");
    for (const char* name : {"mail.default_drafts", "mail.default_templates"}) PREF_ClearUserPref(name);
    IMAP_HostInfoDestroyAll();
    XP_SetFilePrefReader(nullptr);
    pane = new MSG_Pane(&context, nullptr);
    SendTest::TearDown();
  }
  std::string Folder(const char* name) { return "IMAP://test@" + host + "/" + name; }
  SendResult Send(MSG_CompositionFields* fields, MSG_SendMode mode) {
    SendResult result;
    MSG_SendComposition(pane, &result, fields, false, false, mode, "text/plain", "Body\nFrom here\n", 15, nullptr,
                        nullptr, RecordExit);
    Pump([&] { return result.calls > 0; });
    return result;
  }
  // "subject|bcc|body" of each message in the mailbox, one a line.
  std::string OnServer(const char* box, const char* criteria = "ALL") {
    std::string text = server.Oracle(
        "import email\n"
        "m.select(sys.argv[1], readonly=True)\n"
        "typ, data = m.search(None, sys.argv[2])\n"
        "for n in data[0].split():\n"
        "    typ, d = m.fetch(n, '(BODY.PEEK[])')\n"
        "    e = email.message_from_bytes(d[0][1])\n"
        "    print('%s|%s|%s' % (e['Subject'], e['Bcc'], e.get_payload().strip().replace('\\r\\n', '/')))\n",
        {box, criteria});
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
};

TEST_F(ImapCopyTest, SentDraftAndTemplateCopiesArriveOnTheServer) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  MSG_CompositionFields* fields = Fields();
  fields->SetFccText(Folder("INBOX/Sent").c_str());
  fields->SetBccText("hidden@x.test");
  SendResult sent = Send(fields, MSG_DeliverNow);
  ASSERT_EQ(sent.calls, 1);
  EXPECT_EQ(sent.status, 0) << sent.text;
  EXPECT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(OnServer("INBOX.Sent"), "Hello|hidden@x.test|Body/From here") << server.Log();

  PREF_WriteString("mail.default_drafts", Folder("INBOX/Drafts").c_str());
  PREF_WriteString("mail.default_templates", Folder("INBOX/Templates").c_str());
  fields->SetBccText("");
  fields->SetSubjectText("draft");
  SendResult draft = Send(fields, MSG_SaveAsDraft);
  EXPECT_EQ(draft.status, 0) << draft.text;
  fields->SetSubjectText("template");
  SendResult tmpl = Send(fields, MSG_SaveAsTemplate);
  EXPECT_EQ(tmpl.status, 0) << tmpl.text;
  EXPECT_EQ(OnServer("INBOX.Drafts"), "draft|None|Body/From here");
  EXPECT_EQ(OnServer("INBOX.Templates"), "template|None|Body/From here");
  EXPECT_EQ(sink.Messages().size(), 1u);
  EXPECT_EQ(TempFileCount(), 0);
  delete fields;
}

// Saving a draft twice from one composition leaves only the newest copy on
// the server: the first save learns the new message's UID from the server,
// and the second deletes that message once its own copy is in. A draft
// reopened from the folder is replaced the same way.
TEST_F(ImapCopyTest, ASecondSaveReplacesTheEarlierDraftOnTheServer) {
  PREF_WriteString("mail.default_drafts", Folder("INBOX/Drafts").c_str());
  MSG_CompositionFields* fields = Fields();
  for (const char* subject : {"first", "second"}) {
    fields->SetSubjectText(subject);
    SendResult saved = Send(fields, MSG_SaveAsDraft);
    ASSERT_EQ(saved.calls, 1) << subject;
    ASSERT_EQ(saved.status, 0) << subject << " " << saved.text;
    Pump([&] { return MSG_UrlQueue::FindQueueOfPane(pane) == nullptr; });
  }
  EXPECT_EQ(OnServer("INBOX.Drafts", "UNDELETED"), "second|None|Body/From here") << server.Log();
  EXPECT_EQ(OnServer("INBOX.Drafts", "DELETED"), "first|None|Body/From here");
  MSG_AfterDeliveryRecord* after = pane->PostDeliveryInfo();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->action, 8);
  ASSERT_EQ(after->keys.Count(), 1u);
  EXPECT_EQ(after->keys.Item(0), 2u);

  // A new composition's record names a draft as its reopening would.
  pane->SetPostDeliveryInfo(nullptr);
  auto* reopened = new MSG_AfterDeliveryRecord(master->FindImapFolder(host.c_str(), "INBOX/Drafts"));
  reopened->action = 8;
  reopened->keys.Append(2);
  pane->SetPostDeliveryInfo(reopened);
  fields->SetSubjectText("third");
  SendResult third = Send(fields, MSG_SaveAsDraft);
  ASSERT_EQ(third.status, 0) << third.text;
  Pump([&] { return MSG_UrlQueue::FindQueueOfPane(pane) == nullptr; });
  EXPECT_EQ(OnServer("INBOX.Drafts", "UNDELETED"), "third|None|Body/From here") << server.Log();
  EXPECT_EQ(TempFileCount(), 0);
  delete fields;
}

// A folder the tree does not list is looked for on the server: one the
// server lacks is made, one it has is subscribed; the copy then arrives.
// Offline, or on a host the program does not know, the save fails.
TEST_F(ImapCopyTest, AFolderTheTreeDoesNotListIsMadeOrSubscribedThenTakesTheCopy) {
  ASSERT_TRUE(server.Doveadm({"mailbox", "create", "-u", "test", "INBOX.Kept"})) << server.error();
  ASSERT_EQ(master->FindImapFolder(host.c_str(), "INBOX/Kept"), nullptr);
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  MSG_CompositionFields* fields = Fields();
  fields->SetFccText(Folder("INBOX/Later").c_str());
  fields->SetBccText("hidden@x.test");
  SendResult sent = Send(fields, MSG_DeliverNow);
  ASSERT_EQ(sent.calls, 1);
  EXPECT_EQ(sent.status, 0) << sent.text << server.Log();
  Pump([&] { return MSG_UrlQueue::FindQueueOfPane(pane) == nullptr; });
  EXPECT_EQ(OnServer("INBOX.Later"), "Hello|hidden@x.test|Body/From here") << server.Log();

  fields->SetBccText("");
  fields->SetSubjectText("kept");
  PREF_WriteString("mail.default_drafts", Folder("INBOX/Kept").c_str());
  SendResult draft = Send(fields, MSG_SaveAsDraft);
  EXPECT_EQ(draft.status, 0) << draft.text << server.Log();
  Pump([&] { return MSG_UrlQueue::FindQueueOfPane(pane) == nullptr; });
  EXPECT_EQ(OnServer("INBOX.Kept"), "kept|None|Body/From here") << server.Log();
  std::string subscribed = server.Oracle("typ, d = m.lsub()\nprint(b' '.join(d).decode())\n");
  EXPECT_NE(subscribed.find("INBOX.Kept"), std::string::npos) << subscribed;
  EXPECT_EQ(pane->PendingFolderName(), nullptr);
  EXPECT_TRUE(alerts.empty()) << (alerts.empty() ? "" : alerts.front());
  EXPECT_EQ(TempFileCount(), 0);

  const struct {
    std::string box;
    bool offline;
  } failing[] = {{Folder("INBOX/Elsewhere"), true},
                 {"IMAP://test@unknown.invalid/INBOX/Drafts", false},
                 {"IMAP://test@unknown.invalid/INBOX/Drafts", true}};
  for (const auto& c : failing) {
    PREF_WriteString("mail.default_drafts", c.box.c_str());
    PREF_WriteBool("network.online", !c.offline);
    SendResult failed = Send(fields, MSG_SaveAsDraft);
    EXPECT_LT(failed.status, 0) << c.box << c.offline;
    PREF_WriteBool("network.online", true);
  }
  EXPECT_EQ(server.Oracle("print(m.select('INBOX.Elsewhere')[0])\n"), "NO\n") << "nothing was made offline";
  EXPECT_EQ(sink.Messages().size(), 1u);
  delete fields;
}

// A folder whose name holds ">" ends the save with an error and starts no
// append; nothing is left behind.
TEST_F(ImapCopyTest, UnknownOrUnsafeFoldersFailWithoutALoad) {
  MSG_CompositionFields* fields = Fields();
  fields->SetBccText("hidden@x.test");
  for (const char* box : {"INBOX/a>b"}) {
    PREF_WriteString("mail.default_drafts", Folder(box).c_str());
    alerts.clear();
    SendResult draft = Send(fields, MSG_SaveAsDraft);
    ASSERT_EQ(draft.calls, 1) << box;
    EXPECT_LT(draft.status, 0) << box;
    EXPECT_EQ(draft.text, "IMAP Error: The online folder information could not be retrieved.") << box;
    EXPECT_EQ(alerts.size(), 1u) << box;
    EXPECT_EQ(TempFileCount(), 0) << box;
  }
  EXPECT_EQ(OnServer("INBOX.a>b"), "");
  delete fields;
}

// Offline a draft goes into the Drafts folder's offline store with its
// upload queued for going online; a second save replaces the first there.
TEST_F(ImapCopyTest, OfflineDraftsWaitInTheOfflineStoreWithTheirUploadQueued) {
  PREF_WriteString("mail.default_drafts", Folder("INBOX/Drafts").c_str());
  MSG_IMAPFolderInfoMail* drafts = master->FindImapFolder(host.c_str(), "INBOX/Drafts");
  ASSERT_NE(drafts, nullptr);
  master->CloseCachedImapConnections(nullptr);
  panes_test::EndConnections();
  PREF_WriteBool("network.online", false);
  MSG_CompositionFields* fields = Fields();
  fields->SetBccText("hidden@x.test");
  for (const char* subject : {"first", "second"}) {
    fields->SetSubjectText(subject);
    SendResult saved = Send(fields, MSG_SaveAsDraft);
    ASSERT_EQ(saved.calls, 1) << subject;
    EXPECT_EQ(saved.status, 0) << subject << " " << saved.text;
  }
  ImapMailDB* db = drafts->OpenImapSummary(false);
  ASSERT_NE(db, nullptr);
  XPUint32Array keys, ops;
  db->ListAllKeys(&keys);
  db->ListOfflineOpKeys(&ops);
  ASSERT_EQ(keys.Count(), 1u);
  ASSERT_EQ(ops.Count(), 1u);
  EXPECT_EQ(keys.Item(0), ops.Item(0));
  MailMessageHdr* h = db->GetMailHdrForKey(keys.Item(0));
  ASSERT_NE(h, nullptr);
  // The stored text is what the upload sends: the second save's, with its
  // blind copies.
  std::string stored(h->OfflineBodySize(db->Database()), '\0');
  ASSERT_GT(stored.size(), 0u);
  h->ReadOfflineBody(stored.data(), int32_t(stored.size()), 0, db->Database());
  h->release();
  EXPECT_EQ(stored.rfind("Bcc: hidden@x.test\r\n", 0), 0u) << stored;
  EXPECT_NE(stored.find("Subject: second"), std::string::npos) << stored;
  NeoOfflineImapOperation* op = db->FindOrQueueOfflineOp(keys.Item(0), false);
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->Kinds(), offlinekind::kAppendMessage);
  ENeoBlob destination(nullptr);
  ASSERT_TRUE(op->DestinationText(&destination));
  EXPECT_STREQ(static_cast<const char*>(destination.getBlob()), "INBOX/Drafts");
  op->release();
  db->Close(true);
  EXPECT_EQ(OnServer("INBOX.Drafts"), "");
  EXPECT_EQ(TempFileCount(), 0);

  PREF_WriteBool("network.online", true);
  delete fields;
}

// A message sent later whose copy goes to an IMAP folder reaches that
// folder, with its blind copies, when the outbox is sent.
TEST_F(ImapCopyTest, AQueuedMessageIsCopiedToItsImapFolderWhenSent) {
  SmtpSink sink;
  std::string why;
  ASSERT_TRUE(sink.Start(&why)) << why;
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(sink.port())).c_str());
  MSG_CompositionFields* fields = Fields();
  fields->SetFccText(Folder("INBOX/Sent").c_str());
  fields->SetBccText("hidden@x.test");
  fields->SetSubjectText("later");
  SendResult queued = Send(fields, MSG_QueueForLater);
  ASSERT_EQ(queued.status, 0) << queued.text;
  EXPECT_EQ(OnServer("INBOX.Sent"), "");
  {
    const std::string outbox = dir / "Unsent Messages";
    MSG_DeliverQueuedMailState state(outbox.c_str(), pane);
    int rv = 100;
    Pump([&] { return (rv = state.Step()) != 100; });
    EXPECT_EQ(rv, 101);
    EXPECT_EQ(state.Failures(), 0);
  }
  EXPECT_EQ(sink.Messages().size(), 1u);
  // The outbox keeps a body line beginning "From " escaped, as it went out.
  EXPECT_EQ(OnServer("INBOX.Sent"), "later|hidden@x.test|Body/>From here") << server.Log();
  EXPECT_EQ(TempFileCount(), 0);
  delete fields;
}

}  // namespace
}  // namespace composetest
