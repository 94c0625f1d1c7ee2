// The mail and news pages of the preferences dialog under Xvfb: what they
// show from the store, what OK writes back, the server lists acting on the
// mail library at once, the sub-dialogs, and every label showing its text.
#include <gtest/gtest.h>
#include "xframe/tests/shell_doubles.h"
#include "xprefs/tests/dialogfixture.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <X11/extensions/XTest.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushBG.h>
#include <Xm/RowColumn.h>
#include <Xm/Text.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "addrbook/containers/ldirserver.h"
#include "compat/combobox/vorcombo.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/store/msgaddr.h"
#include "prefs/prefapi.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/xp_file.h"
#include "xframe/app.h"
#include "xframe/notify.h"
#include "xframe/prefinstall.h"
#include "xmail/xmfolderdrop.h"
#include "xmail/xmfront.h"
#include "xprefs/folderchooser.h"

namespace {

using xptest::FieldText;
using xptest::PrefsDialog;
using xptest::ReadFile;

// Held at file scope because the alert operations are lambdas without captures.
std::vector<std::string> g_alerts, g_messages, g_questions;
bool g_confirmAnswer = false;

// The front end's alerts and questions, recorded.
void InstallAlertDoubles() {
  // The recordings are emptied for each test, but g_confirmAnswer is not, so a test that depends
  // on the answer sets it before the question comes up.
  g_alerts.clear(), g_messages.clear(), g_questions.clear();
  FE_AlertOps ops{};
  ops.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); };
  ops.showMessage = [](ViewContext*, const char* text) { g_messages.push_back(text ? text : ""); };
  ops.askConfirm = [](ViewContext*, const char* text) {
    g_questions.push_back(text ? text : "");
    return g_confirmAnswer;
  };
  FE_InstallAlertOps(ops);
}

class MailPages : public PrefsDialog {
 protected:
  void SetUp() override {
    PrefsDialog::SetUp();
    // A fatal assertion in the base class returns only from the base's SetUp. Without this check
    // the code below would use a null x_ or a folder that was not made.
    if (HasFatalFailure()) return;
    InstallAlertDoubles();
    // The modal questions run the main loop through the shell's double.
    xfdouble::shell().top = x_->top();
    mailDir_ = dir_ + "/Mail";
    std::string cmd = "mkdir -p '" + mailDir_ + "' '" + dir_ + "/News'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    PREF_WriteString("mail.directory", mailDir_.c_str());
    PREF_WriteString("news.directory", (dir_ + "/News").c_str());
    PREF_WriteBool("mail.check_new_mail", false);
    // Runs after the directories are written, so that the mail master made from here on is built
    // from this test's folder.
    FreshMaster();
  }
  void TearDown() override {
    if (dialog_) dialog_->cancel();
    // Cleared so that the base class's TearDown does not cancel the same dialog a second time.
    dialog_ = nullptr;
    x_->Drain();
    // The mail library's state is dropped while the preference store and the folder still exist;
    // the base class removes both.
    FreshMaster();
    FE_ResetAlertOps();
    PrefsDialog::TearDown();
  }
  static void FreshMaster() {
    // The master and its preferences object are process-wide, so they are replaced between tests.
    // A test also calls this midway to act as a restart of the program.
    if (MSG_Master* master = fe_MailMasterObject()) MSG_DisposeMaster(master);
    MSG_DisposePrefs(fe_EnsureMailPrefs());  // after the master, which listens to them
    fe_ForgetMailStateForTests();
  }
  // The dialog at a page of "Mail & Groups".
  void OpenPage(const char* category) {
    // What the program's watcher does: the record follows the store.
    fe_ReadAllPrefRows(&fe_globalPrefs);
    Open(nullptr);
    // The pages sit below this category, so it is opened and the list rebuilt before one of them
    // is looked up and selected.
    dialog_->openCategory("Mail & Groups");
    dialog_->refreshList();
    dialog_->setCurrentCategory(dialog_->findCategory(category));
    x_->Drain();
  }
  // Searches from the dialog's shell, while Find searches below the dialog widget itself. The
  // sub-dialogs hang beside that widget, so they are reached only from here.
  Widget Top(const char* name) { return XtNameToWidget(XtParent(dialog_->dialogWidget()), name); }
  static std::vector<std::string> Items(Widget list) {
    std::vector<std::string> out;
    XmStringTable items = nullptr;
    int count = 0;
    // The item table belongs to the list and is not released here; the text made from each item is
    // a new allocation and is.
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    for (int i = 0; i < count; ++i) {
      char* text = static_cast<char*>(
          XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
      out.push_back(text ? text : "");
      XtFree(text);
    }
    return out;
  }
  void SelectRow(Widget list, int row) {
    // Rows count from 0 here and from 1 in Motif. True makes the list call its selection
    // callbacks, which is how the page learns of the choice.
    XmListSelectPos(list, row + 1, True);
    x_->Drain();
  }
  void Press(const char* name) {
    Widget w = Find(name);
    ASSERT_NE(w, nullptr) << name;
    // The callbacks are called directly, without a pointer event and with null call data. This
    // works on a greyed button as well, so tests check sensitivity separately.
    XtCallCallbacks(w, XmNactivateCallback, nullptr);
    x_->Drain();
  }
  void SetText(const char* name, const char* text) {
    Widget w = Find(name);
    ASSERT_NE(w, nullptr) << name;
    XmTextFieldSetString(w, const_cast<char*>(text));
  }
  void UserToggles(const char* name, bool on) {
    Widget w = Find(name);
    ASSERT_NE(w, nullptr) << name;
    // True runs the value-changed callbacks, as a click would; without it the state would change
    // but the page would not react.
    XmToggleButtonGadgetSetState(w, on, True);
    x_->Drain();
  }
  // An absent preference and an empty one both come back as "", so an expectation of "" does not
  // tell them apart. Tests that need the difference look into the file.
  static std::string Text(const char* name) {
    char* value = nullptr;
    std::string s;
    if (PREF_ReadStringCopy(name, &value) == 0 && value) s = value;
    free(value);
    return s;
  }
  static int32_t Int(const char* name) {
    // An unlikely start value, so that a preference the read does not fill in is not mistaken for
    // a stored 0.
    int32_t n = -12345;
    PREF_ReadInt(name, &n);
    return n;
  }
  static bool Flag(const char* name) {
    bool b = false;
    PREF_ReadBool(name, &b);
    return b;
  }
  std::string mailDir_;
};

}  // namespace

TEST_F(MailPages, ImapHostsListInTableOrderAndSetAsDefaultMovesTheThirdFirst) {
  PREF_WriteInt("mail.server_type", 1);
  PREF_WriteString("network.hosts.imap_servers", "one.example,two.example,three.example");
  OpenPage("Mail Server");
  Widget list = Find("*incomingServerList");
  ASSERT_NE(list, nullptr);
  // Message 1631 is the text appended to the default server's row; reading it from the catalogue
  // keeps the test free of its wording.
  std::string def = FE_MessageText(1631);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"one.example" + def, "two.example", "three.example"}));
  // With no row selected there is nothing to make the default, so the button is greyed until the
  // selection below.
  EXPECT_FALSE(XtIsSensitive(Find("*mailnewsMserver*defaultButton")));
  SelectRow(list, 2);
  EXPECT_TRUE(XtIsSensitive(Find("*mailnewsMserver*defaultButton")));
  Press("*mailnewsMserver*defaultButton");
  // The chosen host moves to the front and the others keep their order: one, two, three becomes
  // three, one, two. The preference changes at once, before any OK, and the first name is the
  // default.
  EXPECT_EQ(Text("network.hosts.imap_servers"), "three.example,one.example,two.example");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"three.example" + def, "one.example", "two.example"}));
  // Delete asks first; a no keeps the host.
  SelectRow(list, 1);
  g_confirmAnswer = false;
  Press("*mailnewsMserver*deleteButton");
  ASSERT_EQ(g_questions.size(), 1u);
  EXPECT_EQ(g_questions[0], FE_MessageText(15400));
  EXPECT_EQ(Items(list).size(), 3u);
  // The row is selected again before the second try. After the reordering, row 1 is one.example,
  // so the yes leaves three and two.
  SelectRow(list, 1);
  g_confirmAnswer = true;
  Press("*mailnewsMserver*deleteButton");
  EXPECT_EQ(Text("network.hosts.imap_servers"), "three.example,two.example");
  EXPECT_EQ(Items(list), (std::vector<std::string>{"three.example" + def, "two.example"}));
}

TEST_F(MailPages, MovemailRefusesASecondServerAndDeleteGoesBackToPop) {
  PREF_WriteInt("mail.server_type", 2);
  OpenPage("Mail Server");
  Widget list = Find("*incomingServerList");
  // Server type 2 shows a single row whose text is message 1637 and not a host name.
  EXPECT_EQ(Items(list), (std::vector<std::string>{FE_MessageText(1637)}));
  Press("*mailnewsMserver*newButton");
  ASSERT_EQ(g_messages.size(), 1u);
  EXPECT_EQ(g_messages[0], FE_MessageText(15399));
  // The refusal comes before the server dialog is built, so there is no such widget to find.
  EXPECT_EQ(Top("*MailServerInfo"), nullptr);
  SelectRow(list, 0);
  Press("*mailnewsMserver*deleteButton");
  // Removing the one row returns to type 0 with an empty POP server, which the list shows as no
  // rows.
  EXPECT_EQ(Int("mail.server_type"), 0);
  EXPECT_EQ(Text("network.hosts.pop_server"), "");
  EXPECT_TRUE(Items(list).empty());
}

TEST_F(MailPages, SwitchingThePopServerToImapMakesTheHost) {
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("network.hosts.pop_server", "pop.example");
  PREF_WriteString("mail.pop_name", "poppy");
  OpenPage("Mail Server");
  SelectRow(Find("*incomingServerList"), 0);
  Press("*mailnewsMserver*editButton");
  Widget server = Top("*MailServerInfo");
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(x_->WaitViewable(server));
  auto in = [&](const char* name) { return XtNameToWidget(server, name); };
  EXPECT_EQ(FieldText(in("*ServerNameText")), "pop.example");
  EXPECT_EQ(FieldText(in("*Username")), "poppy");
  // MoveMail keeps the typed name aside; IMAP brings it back.
  XtCallCallbacks(in("*movemailOption"), XmNactivateCallback, nullptr);
  // The name field now shows the fixed text for this type, and the next step shows that
  // pop.example was set aside and not overwritten.
  EXPECT_EQ(FieldText(in("*ServerNameText")), FE_MessageText(1637));
  XtCallCallbacks(in("*imapOption"), XmNactivateCallback, nullptr);
  EXPECT_EQ(FieldText(in("*ServerNameText")), "pop.example");
  // The POP server becomes a new IMAP host: its name can still be typed.
  EXPECT_TRUE(XtIsSensitive(in("*ServerNameText")));
  XmTextFieldSetString(in("*Username"), const_cast<char*>("imapper"));
  // The OK callback is called on the sub-dialog itself; the main dialog stays open, and the checks
  // below show the result without its OK.
  XtCallCallbacks(server, XmNokCallback, nullptr);
  x_->Drain();
  EXPECT_EQ(Int("mail.server_type"), 1);
  // The user name is stored under the host's own branch, so the edited name lands there while the
  // POP name stays "poppy" and the POP server keeps its value.
  EXPECT_EQ(Text("mail.imap.server.pop.example.userName"), "imapper");
  EXPECT_EQ(Text("network.hosts.imap_servers"), "pop.example");
  EXPECT_EQ(Text("network.hosts.pop_server"), "pop.example");
  EXPECT_EQ(Text("mail.pop_name"), "poppy");
  // The mail library has the host already, not just the preference, so the list on the page and
  // the library agree.
  EXPECT_NE(MSG_GetImapHostNamed(fe_MailMasterObject(), "pop.example"), nullptr);
  EXPECT_EQ(Items(Find("*incomingServerList")),
            (std::vector<std::string>{std::string("pop.example") + FE_MessageText(1631)}));
}

TEST_F(MailPages, ARefusedHostNameMakesNothingAndTheDialogStays) {
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("network.hosts.pop_server", "");
  OpenPage("Mail Server");
  Press("*mailnewsMserver*newButton");
  Widget server = Top("*MailServerInfo");
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(x_->WaitViewable(server));
  auto in = [&](const char* name) { return XtNameToWidget(server, name); };
  XtCallCallbacks(in("*imapOption"), XmNactivateCallback, nullptr);
  // Each name breaks a different rule: empty, a blank inside, a line break that would carry a
  // second protocol line, a path, and a port above 65535.
  for (const char* bad : {"", "evil host", "x\r\nA1 LOGOUT", "h/../etc", "host:99999"}) {
    g_alerts.clear();
    XmTextFieldSetString(in("*ServerNameText"), const_cast<char*>(bad));
    XtCallCallbacks(server, XmNokCallback, nullptr);
    x_->Drain();
    // The alerts are cleared for each name, so this demands exactly one per refusal. The dialog
    // must also stay managed for the user to correct the name.
    EXPECT_EQ(g_alerts.size(), 1u) << bad;
    EXPECT_TRUE(XtIsManaged(server)) << bad;
  }
  EXPECT_EQ(Int("mail.server_type"), 0);
  EXPECT_EQ(Text("network.hosts.imap_servers"), "");
  // A null table of size 0 just asks for the count, and 0 shows that none of the refused names
  // reached the library.
  EXPECT_EQ(MSG_CopyImapHostTable(fe_MailMasterObject(), nullptr, 0), 0);
}

TEST_F(MailPages, ForgettingThePopPasswordRemovesTheStoredOne) {
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("network.hosts.pop_server", "pop.example");
  PREF_WriteBool("mail.remember_password", true);
  PREF_WriteString("mail.pop_password", "c2VjcmV0");
  OpenPage("Mail Server");
  SelectRow(Find("*incomingServerList"), 0);
  Press("*mailnewsMserver*editButton");
  Widget server = Top("*MailServerInfo");
  ASSERT_NE(server, nullptr);
  Widget remember = XtNameToWidget(server, "*RememberPass");
  EXPECT_TRUE(XmToggleButtonGadgetGetState(remember));
  // Switched off with notification, then confirmed twice: the sub-dialog's OK takes the choice and
  // the main dialog's OK below completes it.
  XmToggleButtonGadgetSetState(remember, False, True);
  XtCallCallbacks(server, XmNokCallback, nullptr);
  Ok();
  EXPECT_FALSE(Flag("mail.remember_password"));
  EXPECT_EQ(Text("mail.pop_password"), "");
  // The file is read as well, because an empty value in memory would not show whether the old text
  // is still on disk.
  EXPECT_EQ(ReadFile(xptest::prefsPath).find("c2VjcmV0"), std::string::npos);
}

// The address is required; the optional fields emptied by the user are
// removed, while an emptied name keeps its value.
TEST_F(MailPages, IdentityNeedsAnAddressAndRemovesEmptiedOptionalFields) {
  PREF_WriteString("mail.identity.organization", "Old Org");
  PREF_WriteString("mail.identity.reply_to", "old@reply.example");
  PREF_WriteString("mail.signature_file", "/old/sig");
  PREF_WriteString("mail.identity.username", "Old Name");
  OpenPage("Identity");
  // Blanks alone do not count as an address. The check runs when the page is left, so the switch
  // to another page below is refused and the Identity page stays current.
  SetText("*emailAddrText", "   ");
  dialog_->setCurrentCategory(dialog_->findCategory("Messages"));
  x_->Drain();
  ASSERT_EQ(g_alerts.size(), 1u);
  EXPECT_EQ(g_alerts[0], FE_MessageText(1477));
  EXPECT_EQ(dialog_->currentCategory(), dialog_->findCategory("Identity"));
  SetText("*emailAddrText", " me@example.org ");
  // The four fields are emptied alike, but the name is treated differently: it keeps "Old Name"
  // while the other three lose their values.
  for (const char* field : {"*orgText", "*replyToAddrText", "*sigFileText", "*nameText"}) SetText(field, "");
  Ok();
  EXPECT_EQ(Text("mail.identity.useremail"), " me@example.org ");
  EXPECT_EQ(Text("mail.identity.defaultdomain"), "example.org ");
  EXPECT_EQ(Text("mail.identity.organization"), "");
  EXPECT_EQ(Text("mail.identity.reply_to"), "");
  EXPECT_EQ(Text("mail.signature_file"), "");
  EXPECT_EQ(Text("mail.identity.username"), "Old Name");
  std::string file = ReadFile(xptest::prefsPath);
  // Looks for the preference's name and not its value, which shows that the line is gone and not
  // merely written with an empty text.
  EXPECT_EQ(file.find("mail.identity.reply_to"), std::string::npos) << file;
  EXPECT_EQ(file.find("Old Org"), std::string::npos) << file;
}

// Attaching the personal card needs a card with something in it.
TEST_F(MailPages, AttachCardIsClearedWhileThePersonalCardIsEmpty) {
  PREF_WriteString("mail.identity.useremail", "me@example.org");
  for (bool hasCard : {false, true}) {
    SCOPED_TRACE(hasCard);
    // The whole branch is removed first, so the first round has no card at all and the second has
    // just a formatted name.
    PREF_RemoveBranch("mail.identity.vcard");
    if (hasCard) PREF_WriteString("mail.identity.vcard.fn", "Me Myself");
    PREF_WriteBool("mail.attach_vcard", false);
    OpenPage("Identity");
    UserToggles("*attachCard", true);
    Ok();
    dialog_ = nullptr;
    x_->Drain();
    // The toggle is switched on in both rounds; what gets stored depends on the card alone, so the
    // expected value is hasCard itself.
    EXPECT_EQ(Flag("mail.attach_vcard"), hasCard);
  }
  PREF_RemoveBranch("mail.identity.vcard");
}

// The identity page takes an address only in the form a reply or a new
// message will take it, with the same alert; the check can be turned off.
TEST_F(MailPages, TheIdentityPageAsksTheFormThatReplyAsks) {
  struct Case {
    const char* address;
    bool validate;
    bool taken;
  };
  // The same address appears with the check on and off: test@localhost is refused in the first
  // case and taken in the third. An address without an @ is refused, and a full domain passes with
  // the check on.
  const Case cases[] = {{"test@localhost", true, false},
                        {"test", true, false},
                        {"test@localhost", false, true},
                        {"test@mail.example.org", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    PREF_WriteBool("mail.identity.validate_addr", c.validate);
    OpenPage("Identity");
    g_alerts.clear();
    SetText("*emailAddrText", c.address);
    dialog_->setCurrentCategory(dialog_->findCategory("Messages"));
    x_->Drain();
    if (c.taken) {
      EXPECT_TRUE(g_alerts.empty());
      EXPECT_EQ(dialog_->currentCategory(), dialog_->findCategory("Messages"));
    } else {
      ASSERT_FALSE(g_alerts.empty());
      // The alert must quote the typed address, so that the user sees what was refused.
      EXPECT_NE(g_alerts[0].find(c.address), std::string::npos) << g_alerts[0];
      EXPECT_EQ(dialog_->currentCategory(), dialog_->findCategory("Identity"));
    }
    // Each case opens a new dialog, so the old one is cancelled and forgotten before the next
    // round assigns the pointer.
    dialog_->cancel();
    dialog_ = nullptr;
    x_->Drain();
    // What a reply asks of the same address.
    EXPECT_EQ(MSG_CheckAddressForm(nullptr, c.address) == 0, c.taken);
  }
  // Set back on after the third case turned it off.
  PREF_WriteBool("mail.identity.validate_addr", true);
}

// Counts the openers' calls; it is static because the openers are plain function pointers and
// cannot carry a counter.
static int g_cardOpened = 0;

// "Edit Card..." hands the page's window to the card opener the program
// installs; without one, or when it fails, the user is told.
TEST_F(MailPages, EditCardOpensThePersonalCardOrSaysItCannot) {
  struct Case {
    fe_PersonalCardOpener opener;
    int opened;
    size_t alerts;
  };
  // The three cases are no opener, one that succeeds and one that fails. The comma expression
  // counts the call and then returns the result, so the last two differ only in what they report.
  const Case cases[] = {
      {nullptr, 0, 1},
      {[](ViewContext*) { return ++g_cardOpened, true; }, 1, 0},
      {[](ViewContext*) { return ++g_cardOpened, false; }, 1, 1},
  };
  for (const Case& c : cases) {
    // Packs both expectations into one number for the failure message: 1, 10 and 11 name the three
    // cases.
    SCOPED_TRACE(c.opened * 10 + static_cast<int>(c.alerts));
    fe_SetPersonalCardOpener(c.opener);
    g_cardOpened = 0;
    g_alerts.clear();
    OpenPage("Identity");
    ClickOn(Find("*editCardButton"));
    x_->Drain();
    EXPECT_EQ(g_cardOpened, c.opened);
    ASSERT_EQ(g_alerts.size(), c.alerts);
    if (c.alerts) {
      EXPECT_EQ(g_alerts[0], "Your personal card could not be opened.");
    }
    dialog_->cancel();
    dialog_ = nullptr;
    x_->Drain();
  }
  // The opener is a process-wide setting, so it is removed for the tests that follow.
  fe_SetPersonalCardOpener(nullptr);
}

TEST_F(MailPages, NeverReturningReceiptsGreysCustomizeAndWritesNoReport) {
  PREF_WriteInt("mail.mdn.report.other", 1);
  OpenPage("Read Receipts");
  EXPECT_TRUE(XtIsSensitive(Find("*customizeButton")));
  // The customize dialog's choices reach the store only through OK of both.
  Press("*customizeButton");
  Widget custom = Top("*prefsDialogReceipts");
  ASSERT_NE(custom, nullptr);
  // Combo positions count from 1 and stored values from 0, so the stored 1 shows as position 2.
  EXPECT_EQ(VorComboBoxSelectedPos(XtNameToWidget(custom, "*otherCombo")), 2);
  // Position 3 would be stored as 2, the value that the file check at the end looks for and must
  // not find.
  VorComboBoxSelectPos(XtNameToWidget(custom, "*otherCombo"), 3);
  XtCallCallbacks(custom, XmNokCallback, nullptr);
  UserToggles("*mailnewsReceipts*never", true);
  EXPECT_FALSE(XtIsSensitive(Find("*customizeButton")));
  // With "never" chosen, OK writes that reports are off and leaves the customized values aside, so
  // the old 1 survives although the sub-dialog was confirmed.
  Ok();
  EXPECT_FALSE(Flag("mail.mdn.report.enabled"));
  EXPECT_EQ(Int("mail.mdn.report.other"), 1);
  EXPECT_EQ(ReadFile(xptest::prefsPath).find("mail.mdn.report.other\", 2"), std::string::npos);
}

TEST_F(MailPages, CustomizedReceiptsAreWrittenOnOk) {
  PREF_WriteString("mail.identity.defaultdomain", "");
  PREF_WriteString("mail.identity.useremail", "me@corp.example");
  OpenPage("Read Receipts");
  Press("*customizeButton");
  Widget custom = Top("*prefsDialogReceipts");
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(Text("mail.identity.defaultdomain"), "corp.example");
  XmString label = nullptr;
  // Motif hands out a copy of the label string, so it is freed below, apart from the text made
  // from it.
  XtVaGetValues(XtNameToWidget(custom, "*outsideLabel"), XmNlabelString, &label, nullptr);
  char* text =
      static_cast<char*>(XmStringUnparse(label, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  EXPECT_NE(std::string(text).find("corp.example"), std::string::npos) << text;
  XtFree(text);
  XmStringFree(label);
  // Position 2 stands for the value 1, which is stored only after the OK of both dialogs.
  VorComboBoxSelectPos(XtNameToWidget(custom, "*listCombo"), 2);
  XtCallCallbacks(custom, XmNokCallback, nullptr);
  Ok();
  EXPECT_TRUE(Flag("mail.mdn.report.enabled"));
  EXPECT_EQ(Int("mail.mdn.report.not_in_to_cc"), 1);
}

TEST_F(MailPages, WrapLengthIsStoredOnlyWhenPositive) {
  struct {
    const char* typed;
    int32_t stored;
  } cases[] = {{"0", 72}, {"-1", 72}, {"x", 72}, {"99999999999", 2147483647}, {"100", 100}};
  for (auto c : cases) {
    // Written again for each case, so an unchanged 72 means this input was refused and is not left
    // from an earlier round.
    PREF_WriteInt("mailnews.wraplength", 72);
    OpenPage("Messages");
    SetText("*wrapLengthText", c.typed);
    Ok();
    EXPECT_EQ(Int("mailnews.wraplength"), c.stored) << c.typed;
  }
  PREF_WriteInt("mail.forward_message_mode", 2);
  OpenPage("Messages");
  // The stored mode 2 appears at position 3, one higher because combo positions start at 1.
  EXPECT_EQ(VorComboBoxSelectedPos(Find("*forwardCombo")), 3);
  char* item = VorComboBoxItemText(Find("*forwardCombo"), 3);
  EXPECT_STREQ(item, "Inline");
  free(item);
}

TEST_F(MailPages, HtmlActionLockedGreysTheFourButShowsTheChoice) {
  PREF_WriteInt("mail.default_html_action", 2);
  PREF_Lock("mail.default_html_action");
  int32_t shown = -1;
  // The value is read back after locking, as a lock can change which value is in force. The toggle
  // expected to be on is chosen from this reading and not from the 2 written above.
  PREF_ReadInt("mail.default_html_action", &shown);
  OpenPage("HTML Formatting");
  for (const char* name : {"*noHTMLAsk", "*noHTMLText", "*noHTMLHTML", "*noHTMLBoth"})
    EXPECT_FALSE(XtIsSensitive(Find(name))) << name;
  // The order matters: the stored number is used as the index, so 0 is ask, 1 text, 2 HTML and 3
  // both.
  const char* names[] = {"*noHTMLAsk", "*noHTMLText", "*noHTMLHTML", "*noHTMLBoth"};
  ASSERT_GE(shown, 0);
  ASSERT_LT(shown, 4);
  EXPECT_TRUE(XmToggleButtonGadgetGetState(Find(names[shown])));
  UserToggles("*usePlainToggle", true);
  Ok();
  EXPECT_FALSE(Flag("mail.html_compose"));
}

TEST_F(MailPages, CitationColourAndTheRefreshNotice) {
  int refreshes = 0;
  // The count goes through the data pointer, since a lambda without captures is needed to match
  // the callback type.
  auto count = [](VOR_NotificationCenter*, VOR_NotificationCenter*, void* data, void*) { ++*static_cast<int*>(data); };
  VOR_VellumoApp* app = VOR_VellumoApp::singleton();
  app->subscribe(VOR_VellumoApp::refreshMsgWindow, nullptr, count, &refreshes);
  PREF_WriteString("mail.citation_color", "#");
  OpenPage("Mail & Groups");
  Ok();
  EXPECT_EQ(Text("mail.citation_color"), "#000000") << "a text that is no colour shows and stays black";
  // Replacing the unreadable colour by black does not ask the message window to refresh.
  EXPECT_EQ(refreshes, 0);
  PREF_WriteInt("mail.quoted_style", 0);
  OpenPage("Mail & Groups");
  VorComboBoxSelectPos(Find("*quotedTextStyleMenu"), 2);
  UserToggles("*reuseMsg", true);
  Ok();
  // Two settings were changed on the page, yet one OK sends one notice.
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(Int("mail.quoted_style"), 1);
  EXPECT_FALSE(Flag("mailnews.reuse_message_window"));
  // Removed with the same arguments as it was added. The counter lives on this function's stack,
  // so a later notice would otherwise write through a dead pointer.
  app->unsubscribe(VOR_VellumoApp::refreshMsgWindow, nullptr, count, &refreshes);
}

TEST_F(MailPages, SmartBrowsingStartsOffAndTheSwitchFollowsAtOnce) {
  // The function returns a reference to process-wide values. They are reset here and again at the
  // end, so neither earlier nor later tests see this one's choices.
  fe_SmartBrowsing() = fe_SmartBrowsingValues{};
  fe_ReadAllPrefRows(&fe_globalPrefs);
  Open("Smart Browsing");
  EXPECT_FALSE(XmToggleButtonGadgetGetState(Find("*enableRelated")));
  EXPECT_FALSE(XmToggleButtonGadgetGetState(Find("*enableKeywords")));
  // The autoload choices depend on the related switch: while it is off they are greyed, though the
  // current choice is still shown.
  EXPECT_FALSE(XtIsSensitive(Find("*autoloadNever")));
  EXPECT_TRUE(XmToggleButtonGadgetGetState(Find("*autoloadAlways")));
  UserToggles("*enableRelated", true);
  // True before any OK: the switch acts when it is toggled, whereas the autoload choice and the
  // excluded sites are checked after OK.
  EXPECT_TRUE(fe_SmartBrowsing().related);
  EXPECT_TRUE(XtIsSensitive(Find("*autoloadNever")));
  UserToggles("*autoloadNever", true);
  XmTextSetString(Find("*excludedText"), const_cast<char*>("a.example, b.example"));
  UserToggles("*enableKeywords", true);
  Ok();
  EXPECT_EQ(fe_SmartBrowsing().autoload, 2);
  EXPECT_EQ(fe_SmartBrowsing().excluded, "a.example, b.example");
  EXPECT_TRUE(fe_SmartBrowsing().keywords);
  fe_SmartBrowsing() = fe_SmartBrowsingValues{};
}

TEST_F(MailPages, NewsServersDefaultDeleteAndTheAddDialog) {
  PREF_WriteString("network.hosts.nntp_server", "news.example");
  PREF_WriteInt("news.server_port", 119);
  // The second host is secure with port 563, so making it the default has to change the name, the
  // security flag and the port together.
  ASSERT_NE(MSG_EnsureNewsHost(fe_MailMasterObject(), "other.example", true, 563), nullptr);
  OpenPage("News Server");
  Widget list = Find("*serverList");
  std::string def = FE_MessageText(1631);
  std::vector<std::string> rows = Items(list);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], "news.example" + def);
  EXPECT_EQ(rows[1].find(def), std::string::npos);
  SelectRow(list, 1);
  Press("*serverDefaultButton");
  EXPECT_EQ(Text("network.hosts.nntp_server"), "other.example");
  EXPECT_TRUE(Flag("news.server_is_secure"));
  EXPECT_EQ(Int("news.server_port"), 563);
  rows = Items(list);
  // Here the mark moves and the rows keep their order, unlike the IMAP list, where the default
  // host moves to the front.
  EXPECT_EQ(rows[0].find(def), std::string::npos);
  EXPECT_NE(rows[1].find(def), std::string::npos);
  // Delete asks with the host's label; a no keeps it, a yes removes it.
  SelectRow(list, 0);
  g_confirmAnswer = false;
  Press("*serverDeleteButton");
  ASSERT_EQ(g_questions.size(), 1u);
  EXPECT_NE(g_questions[0].find("news.example"), std::string::npos) << g_questions[0];
  EXPECT_EQ(Items(list).size(), 2u);
  SelectRow(list, 0);
  g_confirmAnswer = true;
  Press("*serverDeleteButton");
  EXPECT_EQ(Items(list).size(), 1u);
  EXPECT_EQ(MSG_CopyNewsHostTable(fe_MailMasterObject(), nullptr, 0), 1);
  // The add dialog: the SSL toggle sets the port; OK with a bad host stays.
  Widget news = Top("*NewsServerInfo");
  ASSERT_NE(news, nullptr);
  // The Add button does not return until its dialog is answered, so the user's part is queued
  // first and runs inside that wait. The dialog widget exists already and can be passed as the
  // closure.
  XtAppAddTimeOut(
      x_->app(), 10,
      [](XtPointer closure, XtIntervalId*) {
        Widget dialog = static_cast<Widget>(closure);
        auto in = [&](const char* name) { return XtNameToWidget(dialog, name); };
        // A typed port does not survive the toggle: 8119 becomes 563 when SSL goes on and 119 when
        // it goes off, not 8119 again.
        XmTextFieldSetString(in("*portText"), const_cast<char*>("8119"));
        XmToggleButtonGadgetSetState(in("*sslToggle"), True, True);
        EXPECT_EQ(FieldText(in("*portText")), "563");
        XmToggleButtonGadgetSetState(in("*sslToggle"), False, True);
        EXPECT_EQ(FieldText(in("*portText")), "119");
        XmTextFieldSetString(in("*serverText"), const_cast<char*>("bad host"));
        XtCallCallbacks(dialog, XmNokCallback, nullptr);
        // Still managed after the refused name, so the same dialog can be corrected and confirmed
        // by the next two lines.
        EXPECT_TRUE(XtIsManaged(dialog));
        XmTextFieldSetString(in("*serverText"), const_cast<char*>("added.example"));
        XtCallCallbacks(dialog, XmNokCallback, nullptr);
      },
      news);
  Press("*serverAddButton");
  // The single alert is for "bad host"; the corrected name must add none.
  EXPECT_EQ(g_alerts.size(), 1u);
  rows = Items(list);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[1].find("added.example"), std::string::npos);
  // The list acts at once, Cancel or not: the next start has what it shows.
  dialog_->cancel();
  dialog_ = nullptr;
  x_->Drain();
  XP_SetNewsHostResolver([](const char*) { return true; });  // no name here resolves
  // Drops the library's state but keeps the preferences, which acts as the next start: the host
  // list is then built from what was stored.
  FreshMaster();
  std::vector<MSG_NewsHost*> hosts(4);
  // The call fills at most four places and returns the count, to which the vector is then cut, so
  // that no null entry is read below.
  hosts.resize(static_cast<size_t>(MSG_CopyNewsHostTable(fe_MailMasterObject(), hosts.data(), 4)));
  std::vector<std::string> names;
  for (MSG_NewsHost* host : hosts) names.push_back(host->HostName());
  XP_SetNewsHostResolver(nullptr);
  EXPECT_NE(std::find(names.begin(), names.end(), "added.example"), names.end()) << testing::PrintToString(names);
}

// The window manager's close of the add dialog is a cancel: nothing is
// added, and the next Add asks again.
TEST_F(MailPages, ClosingTheNewsServerDialogsWindowAddsNothingAndAddAsksAgain) {
  OpenPage("News Server");
  Widget list = Find("*serverList");
  const size_t before = Items(list).size();
  Widget news = Top("*NewsServerInfo");
  ASSERT_NE(news, nullptr);
  // Two rounds, because the first close must leave the dialog usable: the second Add has to show
  // it again and wait for an answer.
  for (int round = 0; round < 2; ++round) {
    XtAppAddTimeOut(
        x_->app(), 10,
        [](XtPointer closure, XtIntervalId*) {
          Widget dialog = static_cast<Widget>(closure);
          ASSERT_TRUE(x_->WaitViewable(dialog));
          // The request is sent to the shell, the dialog's parent, as a window manager would send
          // it.
          x_->SendDeleteWindow(XtWindow(XtParent(dialog)));
        },
        news);
    Press("*serverAddButton");
    EXPECT_EQ(Items(list).size(), before) << "round " << round;
  }
  XtAppAddTimeOut(
      x_->app(), 10,
      [](XtPointer closure, XtIntervalId*) {
        Widget dialog = static_cast<Widget>(closure);
        ASSERT_TRUE(x_->WaitViewable(dialog));
        XmTextFieldSetString(XtNameToWidget(dialog, "*serverText"), const_cast<char*>("asked.example"));
        XtCallCallbacks(dialog, XmNokCallback, nullptr);
      },
      news);
  Press("*serverAddButton");
  // After two closes an OK still adds exactly one row, which shows that the earlier cancels are
  // not remembered as the answer.
  EXPECT_EQ(Items(list).size(), before + 1);
}

TEST_F(MailPages, EveryLabelOfThePagesAndDialogsShowsItsText) {
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("network.hosts.pop_server", "");
  Open(nullptr);
  dialog_->openCategory("Mail & Groups");
  dialog_->refreshList();
  for (const char* category : {"Mail & Groups", "Identity", "Mail Server", "News Server", "Addressing", "Messages",
                               "Message Copies", "HTML Formatting", "Read Receipts"})
    dialog_->setCurrentCategory(dialog_->findCategory(category));
  dialog_->setCurrentCategory(dialog_->findCategory("Smart Browsing"));
  // The label search covers only widgets that exist, so the pages are visited and two sub-dialogs
  // opened before it starts.
  x_->Drain();
  dialog_->setCurrentCategory(dialog_->findCategory("Read Receipts"));
  Press("*customizeButton");
  dialog_->setCurrentCategory(dialog_->findCategory("Mail Server"));
  Press("*mailnewsMserver*newButton");
  std::vector<std::string> named;
  int seen = 0;
  // Starts at the shell and not at the dialog widget, so that the sub-dialogs' labels are
  // included.
  cvtest::LabelsShowingTheirNames(XtParent(dialog_->dialogWidget()), &named, &seen);
  // Guards against a search that found little: with pages missing, the list of bad labels could be
  // empty for the wrong reason.
  EXPECT_GT(seen, 150);
  // The names are gathered into one text, so a single failure lists them together.
  std::string all;
  for (const std::string& n : named)
    // The message boxes' own buttons are named by their English texts, and
    // the editor page's "minutes" label by its own.
    if (n != "OK" && n != "Cancel" && n != "Apply" && n != "minutes") all += n + " ";
  EXPECT_TRUE(all.empty()) << all;
  // The server dialog's tabs are those of a new server: IMAP and its
  // advanced settings, POP and MoveMail offered in the type menu.
  Widget server = Top("*MailServerInfo");
  ASSERT_NE(server, nullptr);
  EXPECT_NE(XtNameToWidget(server, "*popOption"), nullptr);
  // These are the values a new server starts with, checked without typing anything into the
  // dialog.
  EXPECT_TRUE(XmToggleButtonGadgetGetState(XtNameToWidget(server, "*markToggle")));
  EXPECT_TRUE(XmToggleButtonGadgetGetState(XtNameToWidget(server, "*expungeExitToggle")));
  EXPECT_EQ(FieldText(XtNameToWidget(server, "*WaitTime")), "10");
}

TEST_F(MailPages, AddressingOffersTheDirectoryServersAndMovesTheCompletionFlag) {
  // The directory library keeps its server list in memory. Freeing it makes the page build the
  // list from the preferences as they are now, and the later calls do the same after they change.
  LDIR_FreeServerList();
  OpenPage("Addressing");
  Widget combo = Find("*completeDirCombo");
  ASSERT_EQ(VorComboBoxItemCount(combo), 1);
  char* only = VorComboBoxItemText(combo, 1);
  // Without servers the combo holds one entry, the text of message 1657, and the page's OK must
  // cope with that.
  EXPECT_STREQ(only, FE_MessageText(1657));
  free(only);
  Ok();
  LDIR_FreeServerList();

  struct {
    const char* branch;
    const char* description;
    bool completes;
  } servers[] = {{"alpha", "Alpha", false}, {"beta", "Beta", true}};
  int position = 3;
  for (auto s : servers) {
    std::string base = std::string("ldap_2.servers.") + s.branch;
    PREF_WriteString((base + ".description").c_str(), s.description);
    PREF_WriteString((base + ".serverName").c_str(), (std::string(s.branch) + ".example").c_str());
    PREF_WriteInt((base + ".position").c_str(), position++);
    PREF_WriteBool((base + ".autoComplete.enabled").c_str(), s.completes);
  }
  PREF_WriteBool("ldap_2.autoComplete.useDirectory", false);
  OpenPage("Addressing");
  combo = Find("*completeDirCombo");
  ASSERT_EQ(VorComboBoxItemCount(combo), 2);
  // The order of the entries is not assumed: the loop finds each position by its text, and 0 marks
  // a name that did not turn up, since positions start at 1.
  int alpha = 0, beta = 0;
  for (int i = 1; i <= 2; ++i) {
    char* text = VorComboBoxItemText(combo, i);
    (strcmp(text, "Alpha") == 0 ? alpha : beta) = i;
    free(text);
  }
  ASSERT_GT(alpha, 0);
  ASSERT_GT(beta, 0);
  // The selection comes from the servers' own flags: beta is the one with completion enabled.
  EXPECT_EQ(VorComboBoxSelectedPos(combo), beta);
  // Without the directory the single-match toggle has nothing to skip.
  EXPECT_FALSE(XtIsSensitive(Find("*onlyMatchToggle")));
  UserToggles("*completeDirToggle", true);
  EXPECT_TRUE(XtIsSensitive(Find("*onlyMatchToggle")));
  VorComboBoxSelectPos(combo, alpha);
  Ok();
  EXPECT_TRUE(Flag("ldap_2.autoComplete.useDirectory"));
  // Choosing alpha sets its flag and clears beta's, so one of the two completes, as before.
  EXPECT_TRUE(Flag("ldap_2.servers.alpha.autoComplete.enabled"));
  EXPECT_FALSE(Flag("ldap_2.servers.beta.autoComplete.enabled"));
  LDIR_FreeServerList();
}

// ---- Copies and folders ----------------------------------------------------------

namespace {

std::string PrettyName(MSG_FolderInfo* folder) {
  MSG_FolderRow row;
  // A folder whose row cannot be filled, or that has no name, gives "" and not a null pointer,
  // which std::string could not be built from.
  return MSG_FillFolderRow(nullptr, folder, &row) && row.prettyName ? row.prettyName : "";
}

std::string LabelOf(Widget w) {
  XmString s = nullptr;
  // The label is a copy that belongs to the caller, so both it and the text made from it are
  // released before returning.
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* text =
      static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return out;
}

// What the user does inside the modal chooser, run from its own loop.
struct ChooserScript {
  // The script is filled in two stages: the test sets x and act, and the timer callbacks record
  // the rest. The chooser's state is noted before act runs, because the chooser may be gone when
  // the test checks it.
  cvtest::XToolkit* x;
  void (*act)(ChooserScript*, VOR_PrefsMailFolderDialog*);
  VOR_PrefsMailFolderDialog* seen = nullptr;
  bool ran = false;
  bool onServerAtStart = false, folderDropdownSensitive = false, serverDropdownSensitive = false;
  std::string instructions, firstChoice;
};
// The script of the running Choose call, for RunScript, whose timers pass no closure. It is null
// between calls.
ChooserScript* g_script = nullptr;

// A click by XTest that the chooser's own loop delivers.
void ClickLater(Display* dpy, Widget w) {
  // Used from inside a timer of the chooser's loop. The events are sent and flushed but not waited
  // for, so they arrive after the callback has returned to that loop.
  Widget window = XtIsWidget(w) ? w : XtParent(w);
  Position x = 0, y = 0;
  if (!XtIsWidget(w)) XtVaGetValues(w, XmNx, &x, XmNy, &y, nullptr);
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
  Window child;
  int rx = 0, ry = 0;
  // XTest moves the pointer in screen coordinates, so the middle of the widget is first translated
  // to the root window.
  XTranslateCoordinates(dpy, XtWindow(window), DefaultRootWindow(dpy), x + width / 2, y + height / 2, &rx, &ry, &child);
  // Screen -1 means the screen the pointer is on.
  XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  XFlush(dpy);
}

void RunScript(XtPointer, XtIntervalId*) {
  ChooserScript* s = g_script;
  VOR_PrefsMailFolderDialog* chooser = s->seen;
  if (!chooser || !chooser->dialogWidget() || !XtIsManaged(chooser->dialogWidget())) {
    // An Xt timeout fires once, so it is set again every 20 ms until the chooser is managed;
    // before that its toggles and dropdowns cannot be judged.
    XtAppAddTimeOut(s->x->app(), 20, RunScript, nullptr);
    return;
  }
  // Set before act, which may end the chooser, so that Choose stops waiting in either case.
  s->ran = true;
  s->onServerAtStart = XmToggleButtonGadgetGetState(chooser->onServerToggle());
  s->folderDropdownSensitive = XtIsSensitive(chooser->folderDropdown()->mainWidget());
  s->serverDropdownSensitive = XtIsSensitive(chooser->serverDropdown()->mainWidget());
  s->instructions = LabelOf(XtNameToWidget(chooser->dialogWidget(), "*instructions"));
  s->firstChoice = LabelOf(chooser->onServerToggle());
  s->act(s, chooser);
}

}  // namespace

class CopiesPage : public MailPages {
 protected:
  void SetUp() override {
    MailPages::SetUp();
    if (HasFatalFailure()) return;
    PREF_WriteString("mail.identity.useremail", "me@example.org");
  }
  // Runs the Choose button with the script acting in the chooser.
  void Choose(const char* button, void (*act)(ChooserScript*, VOR_PrefsMailFolderDialog*)) {
    // A new script for each call, so a chooser or a `ran` left from the call before cannot be
    // taken for this one's.
    script_ = ChooserScript{};
    script_.x = x_;
    script_.act = act;
    g_script = &script_;
    // Queued before the click, since the chooser runs its own loop and the click may not return
    // until it ends.
    XtAppAddTimeOut(x_->app(), 20, FindChooser, this);
    ClickOn(Find(button));
    // The click may be delivered after ClickOn returns, so events are handled until the script has
    // run, with a limit of 500 rounds so that a chooser that does not appear fails the test and
    // does not hang this loop.
    for (int i = 0; i < 500 && !script_.ran; ++i) x_->Drain();
    x_->Drain();
    g_script = nullptr;
  }
  static void FindChooser(XtPointer closure, XtIntervalId*) {
    auto* self = static_cast<CopiesPage*>(closure);
    VOR_PrefsMailFolderDialog* chooser = fe_PrefsCopiesChooser(self->dialog_);
    if (!chooser) {
      XtAppAddTimeOut(x_->app(), 20, FindChooser, closure);
      return;
    }
    self->script_.seen = chooser;
    // Called directly and not through a timer; if the chooser is not managed yet, RunScript sets
    // its own timer.
    RunScript(nullptr, nullptr);
  }
  MSG_FolderInfo* Folder(const char* url) { return MSG_FolderForUrl(fe_EnsureMailMaster(), url, false); }
  MSG_IMAPHost* AddImapHost(const char* name) {
    // The server type is set to IMAP before the host is added, matching how the tests use the
    // host.
    PREF_WriteInt("mail.server_type", 1);
    return MSG_AddImapHost(fe_EnsureMailMaster(), name, false, "me", false, 10, false, false, false, "", "", "");
  }
  ChooserScript script_{};
};

// A new profile has no Sent folder yet: the toggles name the folder the
// first copy will make, never an empty name.
// The window manager's close of the chooser is its Cancel: the choice
// stays, and the next Choose asks again.
TEST_F(CopiesPage, ClosingTheChoosersWindowKeepsTheChoiceAndChooseAsksAgain) {
  OpenPage("Message Copies");
  const std::string before = LabelOf(Find("*dSaveLabel"));
  // The second round matters as much as the first: it shows that a closed chooser can be opened
  // again.
  for (int round = 0; round < 2; ++round) {
    Choose("*dFccButton", [](ChooserScript* s, VOR_PrefsMailFolderDialog* chooser) {
      s->x->SendDeleteWindow(XtWindow(XtParent(chooser->dialogWidget())));
    });
    EXPECT_TRUE(script_.ran) << "round " << round;
    EXPECT_EQ(LabelOf(Find("*dSaveLabel")), before) << "round " << round;
  }
}

TEST_F(CopiesPage, ANewProfilesSentFolderIsNamedBeforeItExists) {
  OpenPage("Message Copies");
  // The server's name is taken from the mail library and not written out, as it is not fixed by
  // the test.
  std::string root = PrettyName(MSG_LocalMailRoot(fe_EnsureMailMaster()));
  EXPECT_EQ(LabelOf(Find("*mailFccToggle")), "Place a copy in folder: 'Sent' on '" + root + "'");
  EXPECT_EQ(LabelOf(Find("*newsFccToggle")), "Place a copy in folder: 'Sent' on '" + root + "'");
  for (const char* label : {"*mailFccToggle", "*newsFccToggle", "*dSaveLabel", "*tSaveLabel"})
    EXPECT_EQ(LabelOf(Find(label)).find("''"), std::string::npos) << label << ": " << LabelOf(Find(label));
}

TEST_F(CopiesPage, NoSentFolderShowsTheStandardNameAndSaveWritesNoLocation) {
  // The stored location names a server nobody configured, and the mail
  // directory holds no "Sent".
  PREF_WriteString("mail.default_fcc", (dir_ + "/elsewhere/Sent").c_str());
  PREF_WriteBool("mail.use_imap_sentmail", true);
  PREF_WriteString("mail.imap_sentmail_path", "IMAP://unknown.example/Sent");
  PREF_WriteBool("mail.cc_self", true);
  PREF_WriteString("news.default_cc", "a@b.example");
  OpenPage("Message Copies");
  std::string root = PrettyName(MSG_LocalMailRoot(fe_EnsureMailMaster()));
  EXPECT_FALSE(root.empty());
  // The stored IMAP location matches no host, so the label falls back to the standard name on the
  // local server.
  EXPECT_EQ(LabelOf(Find("*mailFccToggle")), "Place a copy in folder: 'Sent' on '" + root + "'");
  EXPECT_EQ(LabelOf(Find("*mailSelfToggle")), "BCC: me@example.org");
  EXPECT_EQ(LabelOf(Find("*newsSelfToggle")), "BCC: me@example.org");
  EXPECT_TRUE(XmToggleButtonGadgetGetState(Find("*mailSelfToggle")));
  EXPECT_EQ(FieldText(Find("*newsOtherText")), "a@b.example");
  UserToggles("*mailOtherToggle", true);
  SetText("*mailOtherText", "boss@example.org");
  Ok();
  // The shown folder is a fallback that the user did not choose, so OK leaves the three stored
  // location preferences as they were, while the copy addresses changed on the same page are
  // saved.
  EXPECT_EQ(Text("mail.default_fcc"), dir_ + "/elsewhere/Sent");
  EXPECT_TRUE(Flag("mail.use_imap_sentmail"));
  EXPECT_EQ(Text("mail.imap_sentmail_path"), "IMAP://unknown.example/Sent");
  EXPECT_TRUE(Flag("mail.use_default_cc"));
  EXPECT_EQ(Text("mail.default_cc"), "boss@example.org");
  // The drafts folder the mail library keeps is stored as its URL.
  EXPECT_EQ(Text("mail.default_drafts"), "mailbox:" + mailDir_ + "/Drafts");
}

TEST_F(CopiesPage, AnImapSentPathIsFoundAndMadeAndSavedBack) {
  ASSERT_NE(AddImapHost("imap.example"), nullptr);
  PREF_WriteBool("mail.use_imap_sentmail", true);
  PREF_WriteString("mail.imap_sentmail_path", "IMAP://imap.example/Sent Items");
  OpenPage("Message Copies");
  // The preference has a plain blank and the folder's URL has %20. Both must lead to the same
  // folder, and the escaped form is the one saved back.
  MSG_FolderInfo* sent = Folder("IMAP://imap.example/Sent%20Items");
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(LabelOf(Find("*mailFccToggle")),
            "Place a copy in folder: 'Sent Items' on '" + PrettyName(MSG_ServerRootOfFolder(sent)) + "'");
  Ok();
  EXPECT_TRUE(Flag("mail.use_imap_sentmail"));
  EXPECT_EQ(Text("mail.imap_sentmail_path"), "IMAP://imap.example/Sent%20Items");
}

TEST_F(CopiesPage, TheFirstChoiceForTemplatesMakesTheFolderOnTheServer) {
  ASSERT_NE(AddImapHost("imap.example"), nullptr);
  OpenPage("Message Copies");
  Choose("*tFccButton", [](ChooserScript* s, VOR_PrefsMailFolderDialog* chooser) {
    // Pick the server, take the standard folder there, and OK by a click.
    VOR_FolderDropdown* servers = chooser->serverDropdown();
    // The dropdown lists local entries too; those have no host, so the test picks the entry for
    // which a host is returned.
    for (int i = 0; i < servers->itemCount(); ++i)
      if (MSG_HostOfFolder(servers->itemAt(i))) servers->pick(i);
    XmToggleButtonGadgetSetState(chooser->onServerToggle(), True, True);
    ClickLater(s->x->display(), chooser->okButton());
  });
  ASSERT_TRUE(script_.ran);
  EXPECT_EQ(script_.instructions, "Choose where you would like your Templates messages to be stored:");
  // The instructions and the first choice name the kind of folder the chooser was opened for, here
  // templates.
  EXPECT_EQ(script_.firstChoice, "Folder 'Templates' on");
  MSG_FolderInfo* made = Folder("IMAP://imap.example/Templates");
  // The folder exists in the library before the page's OK; the preference is checked only after
  // it.
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(LabelOf(Find("*tSaveLabel")),
            "Keep templates in: 'Templates' on '" + PrettyName(MSG_ServerRootOfFolder(made)) + "'");
  Ok();
  EXPECT_EQ(Text("mail.default_templates"), "IMAP://imap.example/Templates");
}

TEST_F(CopiesPage, CancelKeepsTheFolderAndTheChooserStartsByTheFolderName) {
  // An empty file is enough for a local mail folder to exist. The sent folder is stored below as a
  // plain path and the drafts folder as a mailbox URL, and both notations must be understood.
  ASSERT_TRUE(cvtest::WriteFile(mailDir_ + "/Sent", ""));
  ASSERT_TRUE(cvtest::WriteFile(mailDir_ + "/Archive", ""));
  PREF_WriteString("mail.default_fcc", (mailDir_ + "/Sent").c_str());
  PREF_WriteString("mail.default_drafts", ("mailbox:" + mailDir_ + "/Archive").c_str());
  OpenPage("Message Copies");
  std::string before = LabelOf(Find("*mailFccToggle"));
  EXPECT_NE(before.find("'Sent'"), std::string::npos) << before;
  // A folder of the standard name: the server choice, the list greyed.
  Choose("*mailChooseButton", [](ChooserScript* s, VOR_PrefsMailFolderDialog* chooser) {
    ClickLater(s->x->display(), chooser->cancelButton());
  });
  ASSERT_TRUE(script_.ran);
  // The starting choice follows the folder's name: 'Sent' is the standard name, so the server
  // choice is on and the folder list greyed. 'Archive' is not, and the second run expects the
  // opposite on each point.
  EXPECT_TRUE(script_.onServerAtStart);
  EXPECT_FALSE(script_.folderDropdownSensitive);
  EXPECT_TRUE(script_.serverDropdownSensitive);
  EXPECT_EQ(LabelOf(Find("*mailFccToggle")), before);
  // Another name: the specific folder, the servers greyed.
  std::string drafts = LabelOf(Find("*dSaveLabel"));
  EXPECT_NE(drafts.find("Keep drafts in: 'Archive'"), std::string::npos) << drafts;
  // Cancelled by a direct call this time, while the first run used a click, so both ways must
  // leave the folder unchanged.
  Choose("*dFccButton", [](ChooserScript*, VOR_PrefsMailFolderDialog* chooser) { chooser->cancel(); });
  ASSERT_TRUE(script_.ran);
  EXPECT_FALSE(script_.onServerAtStart);
  EXPECT_TRUE(script_.folderDropdownSensitive);
  EXPECT_FALSE(script_.serverDropdownSensitive);
  EXPECT_EQ(LabelOf(Find("*dSaveLabel")), drafts);
  // Choosing the local server's standard folder makes "Drafts" there.
  Choose("*dFccButton", [](ChooserScript*, VOR_PrefsMailFolderDialog* chooser) {
    XmToggleButtonGadgetSetState(chooser->onServerToggle(), True, True);
    chooser->ok();
  });
  Ok();
  // Drafts moves from Archive to the standard folder. The sent folder, whose chooser was
  // cancelled, is saved back as the same plain path and with IMAP off.
  EXPECT_EQ(Text("mail.default_drafts"), "mailbox:" + mailDir_ + "/Drafts");
  EXPECT_EQ(Text("mail.default_fcc"), mailDir_ + "/Sent");
  EXPECT_FALSE(Flag("mail.use_imap_sentmail"));
}
