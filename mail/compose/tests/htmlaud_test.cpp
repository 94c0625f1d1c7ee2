// Who an HTML composition goes to and what they accept: the security
// record of the recipients, the body check, the audience (addresses, their
// domains, groups and hierarchies), the action chosen, the recipients
// dialog's page and form, and storing the user's corrections.
#include <gtest/gtest.h>
#include "mail/compose/tests/send_fixture.h"

#include <map>

#include "mail/compose/msgcompfields.h"
#include "mail/compose/msgcpane.h"
#include "mail/compose/msghtmlaud.h"
#include "mail/panes/msgprefs.h"
#include "mail/panes/msgsecinfo.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fesecurity.h"

namespace composetest {
namespace {

TEST(SecurityInfo, RecordsEveryMailboxInOrderWithDuplicates) {
  ASSERT_EQ(PREF_Init(nullptr), 1);
  MSG_SecurityInfo info;
  EXPECT_EQ(info.RecordRecipients("", nullptr, ""), 0);
  EXPECT_EQ(info.RecipientCount(), 0);
  EXPECT_EQ(info.RecordRecipients("Ann <ann@x.test>, bob@y.test", "", "cy@z.test"), 1);
  EXPECT_EQ(info.RecordRecipients("ann@x.test", nullptr, nullptr), 1);
  ASSERT_EQ(info.RecipientCount(), 4);
  // The extracted list keeps the blank after a comma.
  EXPECT_EQ(info.Recipients()[0].mailbox, "ann@x.test");
  EXPECT_EQ(info.Recipients()[1].mailbox, " bob@y.test");
  EXPECT_EQ(info.Recipients()[2].mailbox, "cy@z.test");
  EXPECT_EQ(info.Recipients()[3].mailbox, "ann@x.test");
  EXPECT_FALSE(info.IsNotRecipient("ann@x.test"));
  EXPECT_TRUE(info.IsNotRecipient("Ann@x.test"));
  EXPECT_EQ(MSG_SecurityState(nullptr), 1);
  EXPECT_EQ(MSG_SecurityRecipients(nullptr), nullptr);
}

TEST(HtmlBody, OnlyPlainMarkupConvertsToPlainText) {
  struct Case {
    const char* html;
    bool plain;
  } cases[] = {
      {"<HTML><BODY bgcolor=white><P>hi<BR>there</P></BODY></HTML>", true},
      {"<!DOCTYPE HTML PUBLIC \"x\"><p>see <A HREF=\"http://h/\">http://h/</A> now</p>", true},
      {"<A HREF=\"http://h/\">home</A>", false},
      {"<P>hi <B>bold</B></P>", false},
      {"<blockquote type=cite>q</blockquote>", true},
      {"text < without an end", true},
      {"<A HREF=http://h/>http://h/</A>", false},
      {"", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MSG_HtmlConvertsToPlainText(c.html), c.plain) << c.html;
}

// The HTML dialog calls, recorded: the page's arguments and the form
// handler the dialog would call.
struct Dialog {
  int shown = 0;
  XPMessageId page = 0, title = 0;
  std::map<int, std::string> args;
  HtmlDialogReply reply = nullptr;
  int32_t width = 0, height = 0;
} gDialog;
char gTemplate, gState;

struct AudienceTest : SendTest {
  MSG_Prefs* prefs = nullptr;
  MSG_CompositionPane* cpane = nullptr;
  void SetUp() override {
    SendTest::SetUp();
    gDialog = Dialog{};
    FE_SecurityOps ops = {};
    ops.newTemplate = [](XPMessageId id) {
      gDialog.page = id;
      return reinterpret_cast<HtmlDialogTemplate*>(&gTemplate);
    };
    ops.setTemplateArg = [](HtmlDialogTemplate*, int n, const char* text) { gDialog.args[n] = text; };
    ops.show = [](ViewContext*, const HtmlDialogDescriptor* d, XPMessageId title, HtmlDialogTemplate*, void*) {
      gDialog.shown++;
      gDialog.title = title;
      gDialog.reply = d->reply;
      gDialog.width = d->width;
      gDialog.height = d->height;
      return reinterpret_cast<HtmlDialogState*>(&gState);
    };
    ops.freeTemplate = [](HtmlDialogTemplate*) {};
    FE_InstallSecurityOps(ops);
    PREF_ClearUserPref("mail.htmldomains");
    PREF_ClearUserPref("mail.default_html_action");
    prefs = new MSG_Prefs;
    MSG_CompositionFields* fields = Fields("Ann <ann@mail.example.com>");
    cpane = new MSG_CompositionPane(&context, &context, prefs, fields, nullptr);
    delete fields;  // the pane keeps its own copy
    cpane->SetHTMLMode(true);
  }
  void TearDown() override {
    delete cpane;
    delete prefs;
    FE_ResetSecurityOps();
    PREF_ClearUserPref("mail.htmldomains");
    PREF_ClearUserPref("mail.default_html_action");
    SendTest::TearDown();
  }
  // Display texts of a view.
  std::vector<std::string> View(int which) {
    std::vector<std::string> out;
    for (const MSG_HTMLAudienceList::View* v = cpane->Audience()->GetView(which); v->index >= 0; v++)
      out.push_back(v->display);
    return out;
  }
};

// Three labels, the last two listed: the address, the full domain and the
// listed one; the address counts as accepting HTML, so HTML goes alone.
TEST_F(AudienceTest, ListedParentDomainMakesTheAddressAcceptHtml) {
  PREF_WriteString("mail.htmldomains", "other.org,EXAMPLE.COM");
  PREF_WriteInt("mail.default_html_action", 1);
  bool lacks = true, groupLacks = true;
  ASSERT_EQ(cpane->CollectRecipients(&lacks, &groupLacks), 0);
  EXPECT_FALSE(lacks);
  EXPECT_FALSE(groupLacks);
  ASSERT_EQ(cpane->Audience()->Count(), 3);
  EXPECT_EQ(View(0), (std::vector<std::string>{"ann@mail.example.com", "<everyone>@mail.example.com"}));
  EXPECT_EQ(View(1), (std::vector<std::string>{"<everyone>@example.com"}));
  EXPECT_EQ(cpane->DecideHTMLAction(), 2);
}

TEST_F(AudienceTest, ActionFollowsTheBodyThePreferenceAndAnEarlierAnswer) {
  cpane->SetBodyText("<P>plain enough</P>");
  EXPECT_EQ(cpane->DecideHTMLAction(), 1);
  cpane->SetBodyText("<P><B>bold</B></P>");
  EXPECT_EQ(cpane->DecideHTMLAction(), 0);  // no preference: ask
  for (int32_t pref : {1, 2, 3, 7}) {
    PREF_WriteInt("mail.default_html_action", pref);
    EXPECT_EQ(cpane->DecideHTMLAction(), pref == 7 ? 0 : pref);
  }
  cpane->SetHtmlAction(3);
  PREF_WriteInt("mail.default_html_action", 1);
  EXPECT_EQ(cpane->DecideHTMLAction(), 3);
}

// The built-in dialog: escaped display texts in both lists (the other
// list's entries as placeholders), then OK with one domain moved writes the
// domain list sorted; a forged or missing index changes nothing.
TEST_F(AudienceTest, RecipientsDialogStoresMovedDomainSorted) {
  PREF_WriteString("mail.htmldomains", "zeta.test,alpha.test");
  ASSERT_EQ(cpane->ShowHTMLRecipientsDialog(nullptr), 0);
  EXPECT_EQ(gDialog.shown, 1);
  EXPECT_EQ(gDialog.width, 600);
  EXPECT_EQ(gDialog.height, 375);
  EXPECT_NE(gDialog.args[0].find("function Scour(src)"), std::string::npos);
  EXPECT_EQ(gDialog.args[1],
            "<OPTION value=0>ann@mail.example.com\n<OPTION value=1>&lt;everyone&gt;@mail.example.com\n"
            "<OPTION value=2>&lt;everyone&gt;@example.com\n");
  EXPECT_EQ(gDialog.args[2],
            "<OPTION value=-1>ann@mail.example.com\n<OPTION value=-1>&lt;everyone&gt;@mail.example.com\n"
            "<OPTION value=-1>&lt;everyone&gt;@example.com\n");
  ASSERT_TRUE(gDialog.reply);

  // Every index must be named; out of range is refused.
  const int32_t none[] = {0, 1, -1}, forged[] = {2, 99, -1}, html[] = {2, -1};
  EXPECT_EQ(cpane->ApplyHTMLRecipients(false, none, none + 2), -1);
  EXPECT_EQ(cpane->ApplyHTMLRecipients(false, none, forged), -1);
  char* value = nullptr;
  PREF_ReadStringCopy("mail.htmldomains", &value);
  EXPECT_STREQ(value, "zeta.test,alpha.test");
  free(value);
  EXPECT_EQ(cpane->ApplyHTMLRecipients(true, none, html), 0);

  // OK in the page: the lists as the form submits them.
  const char* fields[] = {"cmd", "0", "nohtml", "0", "nohtml", "1", "html", "2"};
  char* reply[8];
  for (int i = 0; i < 8; i++) reply[i] = const_cast<char*>(fields[i]);
  EXPECT_EQ(gDialog.reply(reinterpret_cast<HtmlDialogState*>(&gState), reply, 8, 0), 0);
  PREF_ReadStringCopy("mail.htmldomains", &value);
  EXPECT_STREQ(value, "alpha.test,example.com,zeta.test");
  free(value);
  EXPECT_EQ(View(1), (std::vector<std::string>{"<everyone>@example.com"}));
}

TEST_F(AudienceTest, FrontEndHookReplacesTheBuiltInDialog) {
  static int calls;
  static size_t withoutCount;
  calls = 0;
  MSG_RecipientsDialogHook hook{nullptr, [](MSG_Pane*, void* data, const MSG_HTMLAudienceList::View* none,
                                            const MSG_HTMLAudienceList::View*, void*) {
                                  calls++;
                                  withoutCount = 0;
                                  for (; none->index >= 0; none++) withoutCount++;
                                  return *static_cast<int*>(data);
                                }};
  static int answer = 0;
  cpane->SetRecipientsDialogHook(&hook, &answer);
  EXPECT_EQ(cpane->ShowHTMLRecipientsDialog(nullptr), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(withoutCount, 3u);
  EXPECT_EQ(gDialog.shown, 0);
  answer = -1;  // the hook declines: the built-in page opens
  EXPECT_EQ(cpane->ShowHTMLRecipientsDialog(nullptr), 0);
  EXPECT_EQ(gDialog.shown, 1);
}

// Encryption asked for, and an addressee with no certificate to encrypt
// to: the warning comes before the news checks; the send records every
// recipient in the pane's security record.
TEST_F(AudienceTest, AddresseeWithoutCertificateWarnsBeforeAnEncryptedSend) {
  cpane->SetHTMLMode(false);
  cpane->SetBodyText("typed\n");
  EXPECT_EQ(cpane->CheckBeforeSend(0), 0);
  cpane->SetOptionFlag(MSG_OptEncrypt, true);
  EXPECT_EQ(cpane->CheckBeforeSend(0), MSG_WarnCannotEncrypt);
  EXPECT_EQ(cpane->CheckBeforeSend(MSG_WarnCannotEncrypt), 0);
  EXPECT_EQ(MSG_SecurityState(cpane), 1);
  const std::vector<MSG_SecurityRecipient>* recorded = MSG_SecurityRecipients(cpane);
  ASSERT_TRUE(recorded);
  ASSERT_EQ(recorded->size(), 1u);
  EXPECT_EQ((*recorded)[0].mailbox, "ann@mail.example.com");
}

}  // namespace
}  // namespace composetest
