// A POP3 message over the account's size limit (dovecot): Get Msg stores
// its first lines with the partial mark; shown, it carries the banner with
// its "uidl=" link; following the link fetches the whole message, which
// takes the partial one's place in the folder and the thread pane.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/scripted_loader.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <poll.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/folders/msgfinfo.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgmpane.h"
#include "mail/panes/msgtpane.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/protocols/pop3.h"
#include "mail/protocols/pop3state.h"
#include "mail/store/msgregistry.h"
#include "mail/store/msgview.h"
#include "mime/mimedisp.h"
#include "mime/mimehdrs.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// The converter's callbacks capture nothing, so the page text gathers here. It grows over several
// loads and has to be cleared before a load whose output is checked by itself.
std::string gPage;

NetStream* PageConverter(OutputFormat, void*, URLRecord*, ViewContext* context) {
  return NET_MakeStream(
      "page",
      [](void*, const char* bytes, int32_t length) {
        // The bytes come with a length and need not end in a null, so the length decides how much
        // is appended.
        gPage.append(bytes, static_cast<size_t>(length));
        return 0;
      },
      [](void*) {}, [](void*, int) {}, [](void*) -> unsigned { return UINT_MAX; }, nullptr, context);
}

// Runs a POP3 load to its end, as the network library polls it.
int32_t RunPop3(URLRecord* record, ViewContext* context) {
  ConnectionEntry entry{};
  entry.record = record;
  // The zeroed entry would name descriptor 0, which is standard input; -1 says that no socket is
  // open yet.
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = context;
  int rc = NET_Pop3Load(&entry);
  // A negative result ends the load, for success and failure alike; the outcome is in
  // entry.status. The cap on rounds keeps a stuck server from hanging the test.
  for (int rounds = 0; rc >= 0 && rounds < 10000; ++rounds) {
    // While the connection is being made, the wait is for the connecting socket to become
    // writable; afterwards it is for data to read on the other one. With both at -1, poll ignores
    // the entry and just times out.
    pollfd p{entry.connectSocket >= 0 ? entry.connectSocket : entry.socket,
             static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
    poll(&p, 1, 2000);
    rc = NET_ProcessPop3(&entry);
  }
  // A load that used up its rounds gives -1, so the caller's check for a status of at least 0
  // fails.
  return rc >= 0 ? -1 : entry.status;
}

// Runs a "mailbox:" load into the page, as the window would.
int32_t RunMailbox(URLRecord* record, ViewContext* context) {
  ConnectionEntry entry{};
  entry.record = record;
  entry.context = context;
  // The format has to match the one PageConverter is registered under, or the page would not reach
  // gPage.
  entry.format = FO_PRESENT;
  int rc = NET_MailboxLoad(&entry);
  for (int polls = 0; rc >= 0 && polls < 100000; ++polls) rc = NET_ProcessMailbox(&entry);
  return rc >= 0 ? -1 : entry.status;
}

// Every load the panes started, to its end and its exit routines.
void RunStartedLoads() {
  // The exit routines may queue further loads, so the queue is looked at again after each one, not
  // walked once.
  while (!scripted_loader::Pending().empty()) {
    // A copy, so that the load stays valid whatever happens to the queue while it runs.
    scripted_loader::Load load = scripted_loader::Pending().front();
    // A search from the end limited to position 0 is a prefix test: "pop3:" addresses go to the
    // POP3 loop, the others to the mailbox loop.
    int32_t status = load.address.rfind("pop3:", 0) == 0 ? RunPop3(load.record, load.context)
                                                         : RunMailbox(load.record, load.context);
    EXPECT_GE(status, 0) << load.address;
    scripted_loader::FinishNext(status);
  }
}

// The message as POP3 hands it out, without the dot stuffing (python's
// poplib over the server).
std::string ServerCopy(const cvtest::TempDir& dir, int port, int number) {
  // A separate client reads the message, so the expected text does not depend on the POP3 code
  // under test. The client strips the line ends and the script puts back a bare newline, the form
  // the folder file is compared in.
  std::string script = dir / "retr.py";
  cvtest::WriteFile(script,
                    "import poplib, sys\n"
                    "p = poplib.POP3('127.0.0.1', int(sys.argv[1]))\n"
                    "p.user('test'); p.pass_('secret')\n"
                    "r, lines, n = p.retr(int(sys.argv[2]))\n"
                    "sys.stdout.buffer.write(b''.join(l + b'\\n' for l in lines))\n"
                    "p.quit()\n");
  std::string out;
  cvtest::ProgramRun::Options options;
  // The failure text takes the place of the message, so the caller's next check fails and prints
  // the reason.
  if (cvtest::RunProgram({"python3", script, std::to_string(port), std::to_string(number)}, options, &out) != 0)
    return "<python3 failed> " + out;
  return out;
}

// The stored message of the key without the envelope line and the status
// and UIDL lines the program writes.
std::string StoredMessage(const std::string& path, MessageDB* db, MessageKey key) {
  NeoMessageHdr* h = db->HeaderForKey(key);
  if (!h) return "<no header>";
  const uint32_t at = h->MessageOffset(), length = h->ByteLength();
  // The lookup hands over a reference; the offset and length are read before it is given back.
  h->release();
  std::string text = cvtest::ReadFile(path).substr(at, length);
  std::string out;
  bool first = true, inHeaders = true;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    // A last line without a newline ends at the end of the text; the npos must not be used as a
    // position.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    start = end;
    // The first line is dropped whatever it holds, since the stored range starts at the envelope.
    if (first) {
      first = false;
      continue;
    }
    // Dropped in the headers only: a body line that starts the same way is part of the message and
    // has to stay.
    if (inHeaders && (line.rfind("X-Vellumo-Status", 0) == 0 || line.rfind("X-UIDL: ", 0) == 0)) continue;
    if (line == "\n") inHeaders = false;
    out += line;
  }
  // The folder's separating blank line.
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
  return out;
}

// A failed row request gives an empty list, just as an empty folder does, so a comparison with the
// expected subjects fails in either case.
std::vector<std::string> Subjects(MSG_ThreadPane* pane) {
  std::vector<std::string> out;
  std::vector<MSG_MessageRow> rows(static_cast<size_t>(pane->LineCount()));
  if (rows.empty() || !MSG_GetThreadRows(pane, 0, pane->LineCount(), rows.data())) return out;
  for (const MSG_MessageRow& r : rows) out.push_back(r.subject);
  return out;
}

TEST(PartialPop3, TheBannerLinkFetchesTheWholeMessageInPlaceOfThePartialOne) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  // Another test in the same program may have made the application already; it is made once per
  // process.
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::TempDir home{"partialpop3"};
  std::string big;
  // The 120 lines come to about 5.5 KB, well over the limit of 1 KB set below. The closing line is
  // the marker: it shows up only when the whole body has been fetched.
  for (int i = 0; i < 120; ++i) big += "line " + std::to_string(i) + " of the long body, well past the limit\n";
  big += "the last line\n";
  const std::string mbox =
      "From a@example.org Thu Jan  1 00:00:00 2026\nFrom: A <a@x.test>\nSubject: big\n"
      "Message-ID: <big@x.test>\n\n" +
      big +
      "\nFrom b@example.org Thu Jan  1 00:00:00 2026\nFrom: B <b@x.test>\nSubject: small\n"
      "Message-ID: <small@x.test>\n\nshort\n\n";
  cvtest::DovecotPop3 server;
  ASSERT_TRUE(server.Start(mbox)) << server.error() << " (install dovecot-pop3d: scripts/setup)";
  cvtest::WriteFile(home / "Inbox", "");
  PREF_WriteString("mail.directory", home.path().c_str());
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("network.hosts.pop_server", ("127.0.0.1:" + std::to_string(server.port())).c_str());
  // The message has to stay on the server after the first Get Msg, or neither the link nor
  // ServerCopy could fetch it again.
  PREF_WriteBool("mail.leave_on_server", true);
  PREF_WriteBool("mail.limit_message_size", true);
  PREF_WriteInt("mail.max_size", 1);  // KB
  PREF_WriteString("mail.pop_name", cvtest::DovecotPop3::kUser);
  NET_SetPop3UserName(cvtest::DovecotPop3::kUser);
  NET_SetPop3Password(cvtest::DovecotPop3::kPassword);
  MIME_RegisterMessageConverters();
  NET_AddContentConverter("internal/parser", FO_PRESENT, nullptr, PageConverter);
  // Drops loads an earlier test may have left, since RunStartedLoads would run them and the count
  // of pending loads below would be wrong.
  scripted_loader::Reset();

  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  context.type = VC_Mail;
  const std::string path = home / "Inbox";
  MSG_FolderInfo* inbox = master->LocalMailRoot()->FindFolderWithPath(path.c_str());
  ASSERT_NE(inbox, nullptr);
  auto* threads = static_cast<MSG_ThreadPane*>(MSG_NewThreadPane(&context, master));
  ASSERT_EQ(threads->LoadFolder(inbox, 0), eSUCCESS);
  // LoadFolder and the command only start their loads; nothing reaches the folder or the rows
  // until the queue is run.
  RunStartedLoads();
  ASSERT_EQ(threads->RunCommand(MSG_CMD_GetNewMail, nullptr, 0), eSUCCESS);
  RunStartedLoads();
  ASSERT_EQ(Subjects(threads), (std::vector<std::string>{"big", "small"}));
  auto* view = static_cast<MessageDBView*>(threads->MessageView());
  // The keys are taken now because the later checks need to tell the replaced message from the one
  // that stayed.
  const MessageKey partial = view->KeyAt(0), small = view->KeyAt(1);
  const std::string whole = ServerCopy(home, server.port(), 1);
  ASSERT_NE(whole.find("the last line"), std::string::npos) << whole;
  EXPECT_EQ(StoredMessage(path, view->Database(), partial).find("the last line"), std::string::npos);

  auto* message = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context, master));
  gPage.clear();
  ASSERT_EQ(message->ShowMessage(inbox, partial, nullptr), eSUCCESS);
  RunStartedLoads();
  const size_t banner = gPage.find("Truncated!");
  ASSERT_NE(banner, std::string::npos) << gPage;
  // The search starts at the banner, so a link earlier in the page is not taken for it. The 9
  // below is the length of the tag up to and including the opening quote.
  const size_t href = gPage.find("<A HREF=\"", banner);
  ASSERT_NE(href, std::string::npos) << gPage;
  const std::string link = gPage.substr(href + 9, gPage.find('"', href + 9) - href - 9);
  EXPECT_NE(link.find("&uidl="), std::string::npos) << link;

  // The window loads the link: nothing of the load names the pane.
  gPage.clear();
  URLRecord* record = NET_AllocURLRecord(link.c_str(), 0);
  ASSERT_GE(RunMailbox(record, &context), 0);
  ASSERT_NE(record->preExitRoutine, nullptr);
  // The test plays the network library here: it takes the routine off the record before calling
  // it, so it cannot run a second time, and the call starts the one load expected next.
  NetExitRoutine pre = record->preExitRoutine;
  record->preExitRoutine = nullptr;
  pre(record, 0, &context);
  NET_ReleaseURLRecord(record);
  ASSERT_EQ(scripted_loader::Pending().size(), 1u);
  EXPECT_NE(scripted_loader::Pending()[0].address.find("?uidl="), std::string::npos);
  // Cleared once more so that the final page checks see the reloaded message and not the output of
  // the link's own load.
  gPage.clear();
  RunStartedLoads();

  // The whole message replaced the partial one, and the window shows it.
  EXPECT_EQ(message->Uidl(), nullptr);
  // The fetched message is stored at the end, so the order turns round: "small" keeps its key and
  // moves to row 0, and "big" comes back under a new key in row 1.
  ASSERT_EQ(Subjects(threads), (std::vector<std::string>{"small", "big"}));
  const MessageKey fetched = view->KeyAt(1);
  EXPECT_EQ(view->KeyAt(0), small);
  EXPECT_EQ(message->ShownKey(), fetched);
  EXPECT_EQ(view->Database()->HeaderForKey(partial), nullptr);
  // Compares the whole text with the server's copy, so a lost or doubled line anywhere in the
  // message fails, not just a missing end.
  EXPECT_EQ(StoredMessage(path, view->Database(), fetched), whole);
  EXPECT_NE(gPage.find("the last line"), std::string::npos);
  EXPECT_EQ(gPage.find("Truncated!"), std::string::npos);

  // The panes go before the master they belong to, and the master before the preferences it was
  // opened with.
  MSG_DisposePane(message);
  MSG_DisposePane(threads);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
  // The password, the preferences and the POP3 state file outlast the test, so they are reset here
  // for the tests that follow.
  NET_SetPop3PasswordObscured(nullptr);
  PREF_WriteBool("mail.limit_message_size", false);
  PREF_ClearUserPref("network.hosts.pop_server");
  char* state = XP_FileTypePath("", XPFile_PopState);
  if (state) unlink(state);
  free(state);
}

// Feeds the text to a new header set line by line; the caller frees the set. The text should end
// in a line break, so that the added one forms the blank line that closes the headers.
MimeHeaderSet* Headers(const std::string& text) {
  MimeHeaderSet* set = MimeHeaderSet_New();
  std::string block = text + "\r\n";
  for (size_t start = 0; start < block.size();) {
    // The block always ends in a newline, so the find succeeds. Without that, npos + 1 would be 0
    // and the loop would start over for ever.
    size_t end = block.find('\n', start) + 1;
    std::string line = block.substr(start, end - start);
    MimeHeaderSet_AddLine(line.data(), static_cast<int32_t>(line.size()), set);
    start = end;
  }
  return set;
}

// The banner's conditions, and its link after the message's address.
TEST(PartialPop3, TheBannerNeedsTheUidlAndAStatusOfOneNumberWithThePartialBit) {
  // The rows cover how the link is built: "&uidl=" follows an address that has a query, "?uidl="
  // one that has none. A space in the id becomes %20, and a quote in the address %22, since it
  // would otherwise end the HREF early. Status 0401 has the 0400 bit beside another and passes;
  // 0001 lacks it.
  struct Case {
    const char* headers;
    const char* address;
    const char* link;  // null: no banner
  } cases[] = {
      {"X-UIDL: abc\r\nX-Vellumo-Status: 0401\r\n", "mailbox:/m/Inbox?id=x&number=7",
       "mailbox:/m/Inbox?id=x&number=7&uidl=abc"},
      {"X-UIDL: a b\r\nX-Vellumo-Status: 0400\r\n", "mailbox:/m/Inbox", "mailbox:/m/Inbox?uidl=a%20b"},
      {"X-UIDL: u\r\nX-Vellumo-Status: 0400\r\n", "mailbox:/m/my\"box?number=1", "mailbox:/m/my%22box?number=1&uidl=u"},
      {"X-UIDL: abc\r\nX-Vellumo-Status: 0001\r\n", "mailbox:/m/Inbox", nullptr},
      {"X-UIDL: abc\r\nX-Vellumo-Status: 0400 junk\r\n", "mailbox:/m/Inbox", nullptr},
      {"X-Vellumo-Status: 0400\r\n", "mailbox:/m/Inbox", nullptr},
      {"X-UIDL: abc\r\n", "mailbox:/m/Inbox", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    MimeHeaderSet* set = Headers(c.headers);
    char* notice = MSG_TruncatedMessageNotice(nullptr, c.address, nullptr, set);
    // Freed before the notice is read, so the notice has to own its text and not point into the
    // headers.
    MimeHeaderSet_Free(set);
    if (!c.link) {
      EXPECT_EQ(notice, nullptr);
      // Does nothing for the expected null, but releases the text when the check above has failed.
      free(notice);
      continue;
    }
    ASSERT_NE(notice, nullptr);
    const std::string text = notice;
    free(notice);
    // The banner is compared to the letter, with the link as the one varying piece, so a change to
    // its wording or markup has to be made here too.
    EXPECT_EQ(text,
              std::string("<P><CENTER>\n<TABLE BORDER CELLSPACING=5 CELLPADDING=10 WIDTH=\"80%\">\n"
                          "<TR><TD ALIGN=CENTER><FONT SIZE=\"+1\">Truncated!</FONT><HR>\n<B>This message exceeded "
                          "the Maximum Message Size set in Preferences,\nso we have only downloaded the first few "
                          "lines from the mail server.<P>Click <A HREF=\"") +
                  c.link + "\">here</A> to download the rest of the message.</B></TD></TR></TABLE></CENTER>\n");
  }
}

// A "uidl=" from a link is outside input: only an id POP3 could have sent
// is kept, so that it cannot add a query or a command line to the fetch;
// and only for a load of this pane, whose end fetches the message.
TEST(PartialPop3, OnlyAUsableUidlIsRemembered) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  MSG_Prefs* prefs = MSG_NewPrefs();
  MSG_Master* master = MSG_OpenMaster(prefs);
  ViewContext context{};
  auto* message = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context, master));
  // The longest id POP3 allows is 70 characters: this one is kept, and the row with one more is
  // refused.
  const std::string longest(70, 'u');
  auto* other = static_cast<MSG_MessagePane*>(MSG_NewMessagePane(&context, master));
  struct Case {
    std::string uidl;
    bool kept;
    MSG_Pane* owner;  // the pane the load already belongs to
  } cases[] = {{"abc.123", true, nullptr},      {longest, true, nullptr},
               {longest + "u", false, nullptr}, {"a\r\nDELE 1", false, nullptr},
               {"a?check", false, nullptr},     {"a&b", false, nullptr},
               {"a b", false, nullptr},         {"", false, nullptr},
               {"abc", true, message},          {"abc", false, other}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uidl);
    // Without the reset, an id kept by the row before would make a refused row look as if it had
    // been kept.
    message->SetUidl(nullptr);
    // A new record for each row, so that an exit routine set by an earlier row is not mistaken for
    // this one's.
    URLRecord* record = NET_AllocURLRecord("mailbox:/m/Inbox?number=1", 0);
    record->mailData = c.owner;
    MSG_RememberUidl(message, record, c.uidl.c_str());
    // The three effects go together: a kept id is remembered, gives the record an exit routine and
    // makes the pane its owner. A refused one leaves the record as it was, so in the last row it
    // still belongs to the other pane.
    EXPECT_EQ(message->Uidl() != nullptr, c.kept);
    EXPECT_EQ(record->preExitRoutine != nullptr, c.kept);
    EXPECT_EQ(record->mailData, c.kept ? message : c.owner);
    NET_ReleaseURLRecord(record);
  }
  // The refused load belonged to this pane, but the id must not end up here either.
  EXPECT_EQ(other->Uidl(), nullptr);
  MSG_DisposePane(other);
  MSG_DisposePane(message);
  MSG_DisposeMaster(master);
  MSG_DisposePrefs(prefs);
}

}  // namespace
