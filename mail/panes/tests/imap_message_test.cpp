// An IMAP message shown in the message pane, against Debian's dovecot: the
// pane's load goes through the real display converter, and the page it
// hands on holds the header rows (decoded Subject, Date, From) and the body,
// for a plain message, an RFC 2047 subject and a message with an attachment.
// Python's email module says what the headers decode to. Each message shown
// is read on the server, and the INBOX's unread count and its folder line
// drop with it; flags changed by another client count at the next select.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgfpane.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/store/msgregistry.h"
#include "mime/mimedisp.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The page the display converter opens for the window.
struct Page {
  std::string html, type;
  bool completed = false;
};
Page gPage;

NetStream* PageConverter(OutputFormat, void*, URLRecord* record, ViewContext* context) {
  gPage.type = record->contentType ? record->contentType : "";
  return NET_MakeStream(
      "page",
      [](void*, const char* bytes, int32_t length) {
        gPage.html.append(bytes, static_cast<size_t>(length));
        return 0;
      },
      [](void*) { gPage.completed = true; }, [](void*, int) {}, [](void*) -> unsigned { return UINT_MAX; }, nullptr,
      context);
}

struct Shown {
  int32_t attachments = -1;
  bool finished = false;
};
const MSG_MessagePaneCallbacks kHooks = {[](MSG_Pane*, void* data, int32_t attachments, bool finished) {
                                           auto* shown = static_cast<Shown*>(data);
                                           shown->attachments = attachments;
                                           shown->finished = finished;
                                         },
                                         nullptr};

const char kPlain[] =
    "From: Amy <amy@example.org>\r\nTo: test@example.org\r\nSubject: plain words\r\n"
    "Date: Mon, 2 Jan 2006 10:00:00 +0000\r\nMessage-ID: <plain@example.org>\r\n\r\n"
    "the plain body\r\nsecond line\r\n";
const char kEncoded[] =
    "From: =?ISO-8859-1?Q?Jos=E9?= <jose@example.org>\r\nTo: test@example.org\r\n"
    "Subject: =?UTF-8?B?U29tZSBlbmNvZGVkIHdvcmRz?=\r\n"
    "Date: Tue, 3 Jan 2006 11:30:00 +0000\r\nMessage-ID: <encoded@example.org>\r\n\r\n"
    "encoded subject body\r\n";
const char kMixed[] =
    "From: Cy <cy@example.org>\r\nTo: test@example.org\r\nSubject: with a card\r\n"
    "Date: Wed, 4 Jan 2006 12:00:00 +0000\r\nMessage-ID: <mixed@example.org>\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"sep\"\r\n\r\n"
    "--sep\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nthe mixed body text\r\n"
    "--sep\r\nContent-Type: text/x-vcard; name=\"vcard.vcf\"\r\nContent-Description: Office card\r\n"
    "Content-Disposition: attachment; filename=\"vcard.vcf\"\r\n\r\n"
    "begin:vcard\r\nfn:Cy\r\nend:vcard\r\n"
    "--sep--\r\n";

// Python's decoded Subject and From of the message on the server.
std::string Decoded(const cvtest::TempDir& dir, int port, int uid) {
  std::string script = dir / "decode.py";
  cvtest::WriteFile(script,
                    "import imaplib, email, email.header, sys\n"
                    "m = imaplib.IMAP4('127.0.0.1', int(sys.argv[1]))\n"
                    "m.login('test', 'secret')\n"
                    "m.select('INBOX', readonly=True)\n"
                    "typ, d = m.uid('fetch', sys.argv[2], '(BODY.PEEK[HEADER])')\n"
                    "msg = email.message_from_bytes(d[0][1])\n"
                    "def text(v): return str(email.header.make_header(email.header.decode_header(v)))\n"
                    "sys.stdout.buffer.write((text(msg['Subject']) + '|' + text(msg['From'])).encode())\n");
  std::string out;
  cvtest::ProgramRun::Options options;
  if (cvtest::RunProgram({"python3", script, std::to_string(port), std::to_string(uid)}, options, &out) != 0)
    return "<python3 failed> " + out;
  return out;
}

// Another client's STORE on the INBOX: "+FLAGS" or "-FLAGS" of \Seen.
bool StoreSeen(const cvtest::TempDir& dir, int port, int uid, const char* change) {
  std::string script = dir / "store.py";
  cvtest::WriteFile(script,
                    "import imaplib, sys\n"
                    "m = imaplib.IMAP4('127.0.0.1', int(sys.argv[1]))\n"
                    "m.login('test', 'secret')\n"
                    "m.select('INBOX')\n"
                    "typ, d = m.uid('store', sys.argv[2], sys.argv[3], '(\\\\Seen)')\n"
                    "sys.exit(0 if typ == 'OK' else 1)\n");
  std::string out;
  cvtest::ProgramRun::Options options;
  return cvtest::RunProgram({"python3", script, std::to_string(port), std::to_string(uid), change}, options, &out) == 0;
}

// How many times the folder pane was told that the folder changed.
int FolderNotices(MSG_Pane* pane, MSG_FolderInfo* folder) {
  int n = 0;
  for (const panes_test::PaneNotice& notice : panes_test::Notices())
    if (notice.pane == pane && notice.code == 2 && notice.value == reinterpret_cast<uintptr_t>(folder)) ++n;
  return n;
}

TEST(ImapMessage, TheShownPageHoldsTheHeaderRowsAndTheBody) {
  PR_Init("main", 24, 0, 0);
  ASSERT_EQ(PREF_Init(nullptr), 1);
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::DovecotImap server;
  ASSERT_TRUE(server.Start()) << server.error() << " (install dovecot-imapd: scripts/setup)";
  for (const char* message : {kPlain, kEncoded, kMixed}) ASSERT_TRUE(server.Save("INBOX", message));

  cvtest::TempDir home{"imapmessage"};
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string key = "mail.imap.server." + host + ".";
  panes_test::WriteImapAccountPrefs(home, host);
  panes_test::StartImapModule();
  MIME_RegisterMessageConverters();
  NET_AddContentConverter("internal/parser", FO_PRESENT, nullptr, PageConverter);

  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  context.type = VC_Mail;
  auto* threads = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_NE(threads, nullptr);
  auto* container = static_cast<MSG_IMAPFolderInfoContainer*>(master->ImapMailRoot());
  ASSERT_NE(container, nullptr);
  { EXPECT_GE(panes_test::DiscoverImapBoxes(host, &context, FO_PRESENT), 0) << server.Log(); }
  MSG_IMAPFolderInfoMail* inbox = container->FindOrCreateFolder("INBOX", false);
  ASSERT_NE(inbox, nullptr);
  auto* folders = static_cast<MSG_FolderPane*>(MSG_NewFolderPane(&context, master));
  ASSERT_NE(folders, nullptr);
  // What the folder list shows on the INBOX's line.
  auto shownUnread = [&] {
    int32_t line = folders->LineOfFolder(inbox, true);
    return line < 0 ? -100 : folders->FolderAtLine(line)->UnreadCount();
  };
  ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
  panes_test::RunStartedLoads(FO_PRESENT);
  ASSERT_EQ(threads->LineCount(), 3) << server.Log();
  EXPECT_EQ(inbox->UnreadCount(), 3);
  EXPECT_EQ(shownUnread(), 3);

  auto* message = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context, master));
  ASSERT_NE(message, nullptr);
  Shown shown;
  MSG_SetMessageViewHooks(message, &kHooks, &shown);
  struct Case {
    MessageKey uid;
    const char* date;  // as the Date row shows it
    const char* body;  // text of the body part
    int32_t attachments;
  };
  const Case cases[] = {
      {1, "Mon, 2 Jan 2006 10:00:00 +0000", "the plain body\nsecond line", 0},
      {2, "Tue, 3 Jan 2006 11:30:00 +0000", "encoded subject body", 0},
      {3, "Wed, 4 Jan 2006 12:00:00 +0000", "the mixed body text", 1},
  };
  int32_t unread = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    gPage = Page{};
    shown = Shown{};
    panes_test::Notices().clear();
    ASSERT_EQ(message->ShowMessage(inbox, c.uid, nullptr), eSUCCESS);
    ASSERT_EQ(scripted_loader::Pending().size(), 1u);
    panes_test::RunStartedLoads(FO_PRESENT);
    // The body fetch set \Seen on the server; the summary, the folder's
    // count and the folder list follow, and the folder and thread panes
    // (the banner's) are told once.
    --unread;
    EXPECT_EQ(inbox->UnreadCount(), unread);
    EXPECT_EQ(shownUnread(), unread);
    EXPECT_EQ(FolderNotices(folders, inbox), 1);
    EXPECT_EQ(FolderNotices(threads, inbox), 1);
    EXPECT_EQ(gPage.type, "internal/parser");
    EXPECT_TRUE(gPage.completed);
    EXPECT_TRUE(message->Loaded());
    EXPECT_TRUE(shown.finished);
    EXPECT_EQ(shown.attachments, c.attachments);
    const std::string& html = gPage.html;
    // Subject and From as python decodes them, each in its header row.
    std::string decoded = Decoded(home, server.port(), static_cast<int>(c.uid));
    size_t bar = decoded.find('|');
    ASSERT_NE(bar, std::string::npos) << decoded;
    const std::string subject = decoded.substr(0, bar);
    size_t subjectRow = html.find("Subject: ");
    ASSERT_NE(subjectRow, std::string::npos) << html;
    EXPECT_NE(html.find(subject, subjectRow), std::string::npos) << subject << "\n" << html;
    EXPECT_EQ(html.find("=?"), std::string::npos) << html;
    size_t dateRow = html.find("Date: ");
    ASSERT_NE(dateRow, std::string::npos) << html;
    EXPECT_NE(html.find(c.date, dateRow), std::string::npos) << html;
    EXPECT_NE(html.find("From: "), std::string::npos) << html;
    EXPECT_NE(html.find(c.body), std::string::npos) << html;
    // The pane keeps the reply addresses of the message it shows.
    ASSERT_NE(message->ReplyUrls().toSender, nullptr);
  }
  // The attachment is listed by its name, type and description, with an
  // address of the IMAP message's part.
  MimeAttachmentData* list = nullptr;
  ASSERT_EQ(MIME_AttachmentList(&context, &list), 0);
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list[0].file_name, "vcard.vcf");
  EXPECT_STREQ(list[0].content_type, "text/x-vcard");
  EXPECT_STREQ(list[0].description, "Office card");
  ASSERT_NE(list[0].url, nullptr);
  EXPECT_EQ(std::string(list[0].url).rfind("IMAP://" + host + "?fetch>UID>", 0), 0u) << list[0].url;
  EXPECT_EQ(list[1].url, nullptr);
  MIME_FreeAttachmentList(list);

  // Another client marks two messages unread and then one of them read
  // again: each next select brings the count and the folder line along.
  struct Elsewhere {
    int uid;
    const char* change;
    int32_t unread;
  };
  for (const Elsewhere& e : {Elsewhere{1, "-FLAGS", 1}, Elsewhere{2, "-FLAGS", 2}, Elsewhere{1, "+FLAGS", 1}}) {
    SCOPED_TRACE(std::string(e.change) + " " + std::to_string(e.uid));
    ASSERT_TRUE(StoreSeen(home, server.port(), e.uid, e.change));
    panes_test::Notices().clear();
    // Showing the folder anew selects it again.
    ASSERT_EQ(threads->LoadFolderUrl(nullptr, nullptr), eSUCCESS);
    ASSERT_EQ(threads->LoadFolderUrl(inbox, nullptr), eSUCCESS);
    panes_test::RunStartedLoads(FO_PRESENT);
    EXPECT_EQ(inbox->UnreadCount(), e.unread);
    EXPECT_EQ(shownUnread(), e.unread);
    EXPECT_GE(FolderNotices(folders, inbox), 1);
  }

  MSG_DisposePane(folders);
  MSG_DisposePane(message);
  MSG_DisposePane(threads);
  master->CloseCachedImapConnections(nullptr);
  panes_test::EndConnections();
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  panes_test::ForgetImapAccount();
}

}  // namespace
