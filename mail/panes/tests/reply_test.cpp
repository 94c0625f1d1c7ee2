// Composition URLs and the reply URLs of a message's headers.
#include <gtest/gtest.h>
#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mail/panes/msgchain.h"
#include "mail/panes/msgcmd.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgpane.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgreply.h"
#include "mime/mimehdrs.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"

// The user's address in this binary.
static const char* TestIdentityEmail() { return "c@x.org"; }

namespace {

std::string Take(char* text) {
  std::string s = text ? text : "(none)";
  free(text);
  return s;
}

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

class Replies : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(PREF_Init(nullptr), 1);
    // A mail root made here lives in this folder, not in $HOME.
    PREF_WriteString("mail.directory", mail.path().c_str());
  }
  cvtest::TempDir mail{"replies"};
  ViewContext context{};
};

TEST_F(Replies, ComposeUrlMergesTheLists) {
  MSG_Pane pane(&context, nullptr);
  EXPECT_EQ(
      Take(pane.ComposeUrl("a@x.org", "a@x.org, b@x.org", nullptr, nullptr, nullptr, nullptr, nullptr, false, false)),
      "mailto:?to=a@x.org&cc=b@x.org");
  // No primary list: the copies (own address kept) become it.
  EXPECT_EQ(
      Take(pane.ComposeUrl(nullptr, "c@x.org, b@x.org", nullptr, nullptr, nullptr, nullptr, nullptr, false, false)),
      "mailto:?to=c@x.org%2C%20b@x.org");
  // The user's own address leaves the primary list when there are copies.
  EXPECT_EQ(
      Take(pane.ComposeUrl("c@x.org, a@x.org", "b@x.org", nullptr, nullptr, nullptr, nullptr, nullptr, false, false)),
      "mailto:?to=a@x.org&cc=b@x.org");
  EXPECT_EQ(Take(pane.ComposeUrl(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false, false)),
            "mailto:");
  EXPECT_EQ(Take(pane.ComposeUrl(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, false, true)),
            "mailto:?sign=true");
  EXPECT_EQ(
      Take(pane.ComposeUrl(nullptr, nullptr, "g.h,i.j", "a&b=c", "<r@x>", "mailbox:/f?id=1", "news.x:119", true, true)),
      "mailto:?newsgroups=g.h%2Ci.j&subject=a%26b%3Dc&references=%3Cr@x%3E&attachment=mailbox%3A%2Ff%3Fid%3D1"
      "&newshost=news.x%3A119&encrypt=true&sign=true");
}

TEST_F(Replies, ReplyToAndFollowupToStandIn) {
  MSG_Pane pane(&context, nullptr);
  struct Case {
    const char* headers;
    const char* toSender;
    const char* postReply;
    const char* postAndMail;
  } cases[] = {
      {"From: a@x.org\nReply-To: r@x.org\nSubject: Re: hi\nMessage-ID: <m@x>\n",
       "mailto:?to=r@x.org&subject=Re%3A%20hi&references=%3Cm@x%3E", "(none)",
       "mailto:?to=r@x.org&subject=Re%3A%20hi&references=%3Cm@x%3E"},
      {"From: a@x.org\nNewsgroups: g.h\nFollowup-To: f.g\nSubject: s\n", "mailto:?to=a@x.org&subject=Re%3A%20s",
       "mailto:?newsgroups=f.g&subject=Re%3A%20s", "mailto:?to=a@x.org&newsgroups=f.g&subject=Re%3A%20s"},
      {"From: a@x.org\nNewsgroups: g.h\nFollowup-To: Poster\nSubject: s\n", "mailto:?to=a@x.org&subject=Re%3A%20s",
       "mailto:?to=a@x.org&subject=Re%3A%20s", "mailto:?to=a@x.org&subject=Re%3A%20s"},
      {"Newsgroups: poster\nSubject: s\n", "(none)", "(none)", "(none)"},
  };
  for (const Case& c : cases) {
    MimeHeaderSet* h = Headers(c.headers);
    MSG_ReplyUrls urls;
    ASSERT_EQ(MSG_BuildReplyUrls(&pane, h, nullptr, false, false, &urls), 0);
    EXPECT_EQ(Take(urls.toSender ? strdup(urls.toSender) : nullptr), c.toSender) << c.headers;
    EXPECT_EQ(Take(urls.postReply ? strdup(urls.postReply) : nullptr), c.postReply) << c.headers;
    EXPECT_EQ(Take(urls.postAndMailReply ? strdup(urls.postAndMailReply) : nullptr), c.postAndMail) << c.headers;
    MimeHeaderSet_Free(h);
  }
  // To all: the sender, then To and CC as copies, the user left out.
  MimeHeaderSet* h = Headers("From: a@x.org\nTo: c@x.org, b@x.org\nCC: d@x.org\nSubject: s\n");
  MSG_ReplyUrls urls;
  ASSERT_EQ(MSG_BuildReplyUrls(&pane, h, nullptr, false, false, &urls), 0);
  EXPECT_EQ(Take(strdup(urls.toAll)), "mailto:?to=a@x.org&cc=b@x.org%2C%20d@x.org&subject=Re%3A%20s");
  MimeHeaderSet_Free(h);
}

// A display name whose encoded words hold a comma ("Last, First") stays one
// address in the replies: decoded as one text it read as a second recipient.
TEST_F(Replies, AnEncodedNameWithACommaStaysOneAddress) {
  MSG_Pane pane(&context, nullptr);
  MimeHeaderSet* h = Headers(
      "From: =?us-ascii?Q?Doe=2C_John?= <j@x.org>\n"
      "To: c@x.org, =?utf-8?Q?Roe=2C_Ann?= <a@x.org>\nCC: \"Poe, Ed\" <e@x.org>\nSubject: s\n");
  MSG_ReplyUrls urls;
  ASSERT_EQ(MSG_BuildReplyUrls(&pane, h, nullptr, false, false, &urls), 0);
  EXPECT_EQ(Take(strdup(urls.toSender)), "mailto:?to=%22Doe%2C%20John%22%20%3Cj@x.org%3E&subject=Re%3A%20s");
  EXPECT_EQ(Take(strdup(urls.toAll)),
            "mailto:?to=%22Doe%2C%20John%22%20%3Cj@x.org%3E"
            "&cc=%22Roe%2C%20Ann%22%20%3Ca@x.org%3E%2C%20%22Poe%2C%20Ed%22%20%3Ce@x.org%3E&subject=Re%3A%20s");
  MimeHeaderSet_Free(h);
}

}  // namespace

namespace {

// A pane whose loads are caught.
class LoadingPane : public MSG_Pane {
 public:
  LoadingPane(ViewContext* context, MSG_Master* master) : MSG_Pane(context, master) {}
  int RunUrl(URLRecord* record, bool) override {
    loaded.push_back(record->address);
    onlineDuring.push_back(!NET_WorkingOffline());
    // The load ends well at once.
    record->mailData = this;
    if (record->preExitRoutine) record->preExitRoutine(record, 0, nullptr);
    NET_ReleaseURLRecord(record);
    return 0;
  }
  std::vector<std::string> loaded;
  std::vector<bool> onlineDuring;
};

TEST_F(Replies, GetNewMailAsksThePop3Server) {
  PREF_SetNotify(true);  // as start-up turns it on: the preferences object follows changes
  PREF_WriteBool("network.online", true);
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("network.hosts.pop_server", "pop.example.org");
  MSG_Prefs prefs;
  MSG_Master master(&prefs);
  LoadingPane pane(&context, &master);
  EXPECT_EQ(pane.RunCommand(MSG_CMD_GetNewMail, nullptr, 0), eSUCCESS);
  pane.SetUidl("UID 7");
  EXPECT_EQ(pane.GetNewMailFor(&pane, nullptr, true), eSUCCESS);
  EXPECT_EQ(pane.loaded, (std::vector<std::string>{"pop3://pop.example.org", "pop3://pop.example.org?uidl=UID 7"}));
  pane.SetUidl("x&uidl=y");
  EXPECT_EQ(pane.GetNewMailFor(&pane, nullptr, true), -410);
  pane.SetUidl(nullptr);
  PREF_WriteString("network.hosts.pop_server", "");
  EXPECT_EQ(pane.GetNewMailFor(&pane, nullptr, true), -410);
  PREF_WriteString("network.hosts.pop_server", "pop.example.org");
  // Offline, the going-online chain turns the network on, sends the queued
  // mail, then gets the mail and leaves the program online; the chain is
  // gone afterwards.
  PREF_WriteBool("network.online", false);
  EXPECT_EQ(pane.GetNewMailFor(&pane, nullptr, true), eSUCCESS);
  ASSERT_EQ(pane.loaded.size(), 4u);
  EXPECT_EQ(pane.loaded[2], "mailbox:?deliver-queued");
  EXPECT_EQ(pane.loaded.back(), "pop3://pop.example.org");
  EXPECT_TRUE(pane.onlineDuring.back());
  EXPECT_FALSE(NET_WorkingOffline());
  EXPECT_EQ(pane.UrlChain(), nullptr);
}

TEST_F(Replies, ChainsRunTheirStepsAndMayGoOffline) {
  PREF_SetNotify(true);
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("network.hosts.pop_server", "pop.example.org");
  MSG_Prefs prefs;
  MSG_Master master(&prefs);
  LoadingPane pane(&context, &master);
  panes_test::Notices().clear();
  // No step and go offline: offline at once, and the window hears the end.
  PREF_WriteBool("network.online", true);
  EXPECT_EQ(MSG_StartUrlChain(&master, &pane, false, false, false, false, true), 0);
  EXPECT_TRUE(NET_WorkingOffline());
  ASSERT_EQ(panes_test::Notices().size(), 1u);
  EXPECT_EQ(panes_test::Notices()[0].code, 9);
  // Every step and go offline: online while the mail comes, offline after.
  EXPECT_EQ(MSG_StartUrlChain(&master, &pane, true, true, true, true, true), 0);
  EXPECT_EQ(pane.loaded, (std::vector<std::string>{"mailbox:?deliver-queued", "pop3://pop.example.org"}));
  ASSERT_EQ(pane.onlineDuring.size(), 2u);
  EXPECT_TRUE(pane.onlineDuring[0]);
  EXPECT_TRUE(pane.onlineDuring[1]);
  EXPECT_TRUE(NET_WorkingOffline());
  EXPECT_EQ(panes_test::Notices().size(), 1u);  // a step ran: its load ended the chain
  EXPECT_EQ(pane.UrlChain(), nullptr);
  PREF_WriteBool("network.online", true);
}

}  // namespace

#include "mail/panes/tests/fe_doubles.h"
#include "tests/support/scripted_loader.h"

#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/feservice.h"

namespace {

TEST_F(Replies, OnlyWebPagesOpenAsTheAccountPage) {
  PREF_WriteInt("mail.server_type", 0);
  MSG_Prefs prefs;
  MSG_Master master(&prefs);
  MSG_Pane pane(&context, &master);
  scripted_loader::Reset();
  panes_test::Alerts().clear();
  for (const char* page : {"javascript:alert(1)", "file:///etc/passwd", "mailbox:/tmp/x", "HTTPX://a"}) {
    master.SetAccountManagementUrl(page);
    EXPECT_EQ(pane.RunCommand(MSG_CMD_ManageMailAccount, nullptr, 0), -1) << page;
  }
  EXPECT_TRUE(scripted_loader::Started().empty());
  EXPECT_EQ(panes_test::Alerts().size(), 4u);
  master.SetAccountManagementUrl("HTTPS://account.example.org/manage");
  EXPECT_EQ(pane.RunCommand(MSG_CMD_ManageMailAccount, nullptr, 0), eSUCCESS);
  EXPECT_EQ(scripted_loader::Started(), (std::vector<std::string>{"HTTPS://account.example.org/manage"}));
  while (scripted_loader::FinishNext(0)) {
  }
}

// Without a page of its own, a POP3 account asks its server for one; a
// server that does not answer brings the alert once, and the load's end
// gives back its record.
TEST_F(Replies, APopServerIsAskedForTheAccountPage) {
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("network.hosts.pop_server", "127.0.0.1:1");
  MSG_Prefs prefs;
  MSG_Master master(&prefs);
  MSG_Pane pane(&context, &master);
  panes_test::Alerts().clear();
  EXPECT_EQ(pane.RunCommand(MSG_CMD_ManageMailAccount, nullptr, 0), eSUCCESS);
  for (int i = 0; i < 10000 && panes_test::Alerts().empty(); i++) {
    NET_PollConnections(-1, 2);
    usleep(1000);
  }
  ASSERT_EQ(panes_test::Alerts().size(), 1u);
  EXPECT_EQ(panes_test::Alerts()[0], FE_MessageText(15101));
  PREF_ClearUserPref("network.hosts.pop_server");
}

}  // namespace

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_IdentityOps ops = {};
    ops.identityEmail = TestIdentityEmail;
    FE_InstallIdentityOps(ops);
  }
});
