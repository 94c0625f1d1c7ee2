// Servers added on the mail and news pages, as a user adds them (XTest
// clicks and keys under Xvfb), are the ones the mail library then reaches:
// a news server added with the dialog lists its groups from INN, an IMAP
// server added with the server dialog lists dovecot's Inbox.
#include <gtest/gtest.h>
#include "mail/panes/tests/imap_loads.h"
#include "tests/support/dovecot_fixture.h"
#include "tests/support/inn_fixture.h"
#include "tests/support/testsupport.h"
#include "xframe/tests/shell_doubles.h"
#include "xprefs/tests/dialogfixture.h"

#include <poll.h>

#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <Xm/SelectioB.h>

#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mpservices.h"
#include "mail/protocols/nntp.h"
#include "mail/store/msgregistry.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "objdb/neoapp.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/rtinit.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"
#include "xframe/prefinstall.h"
#include "xmail/xmfront.h"

namespace {

// Global because the alert slot is a plain function pointer, and a lambda without captures can
// only reach globals. SetUp empties it for each test.
std::vector<std::string> g_alerts;

// Fixture for tests that add a server through the dialog and then let the mail library talk to it.
// SetUp points mail and news at the test's own folders, OpenPage brings up a page, and Click and
// Retype act as the user.
class ServersLive : public xptest::PrefsDialog {
 protected:
  void SetUp() override {
    PrefsDialog::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // code below would run without a display.
    if (HasFatalFailure()) return;
    g_alerts.clear();
    FE_AlertOps ops{};
    ops.showAlert = [](ViewContext*, const char* text) { g_alerts.push_back(text ? text : ""); };
    FE_InstallAlertOps(ops);
    xfdouble::shell().top = x_->top();
    std::string cmd = "mkdir -p '" + dir_ + "/Mail' '" + dir_ + "/News'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    PREF_WriteString("mail.directory", (dir_ + "/Mail").c_str());
    PREF_WriteString("news.directory", (dir_ + "/News").c_str());
    fe_InstallNewsPrefs();
    PREF_WriteBool("mail.check_new_mail", false);
    PREF_WriteBool("news.enabled", true);
    PREF_WriteBool("news.notify.on", false);
    // Comes after the preferences are written, so that mail objects made from here on start from
    // them.
    FreshMaster();
  }
  void TearDown() override {
    // The dialog goes first, and the drain runs its remaining events while the mail objects still
    // exist. The base TearDown comes last because x_ is needed until then.
    if (dialog_) dialog_->cancel();
    dialog_ = nullptr;
    x_->Drain();
    FreshMaster();
    NET_CleanupNews();
    XP_SetNewsDirectorySetting(nullptr);
    FE_ResetAlertOps();
    PrefsDialog::TearDown();
  }
  // Drops the mail objects so that the next user builds new ones. The master goes before the
  // preferences it listens to, and the front end forgets its pointers last, when both are gone.
  static void FreshMaster() {
    if (MSG_Master* master = fe_MailMasterObject()) MSG_DisposeMaster(master);
    MSG_DisposePrefs(fe_EnsureMailPrefs());
    fe_ForgetMailStateForTests();
  }
  void OpenPage(const char* category) {
    // The global record is filled before the dialog opens, so the page shows what the test has
    // just written to the store.
    fe_ReadAllPrefRows(&fe_globalPrefs);
    Open(nullptr);
    dialog_->openCategory("Mail & Groups");
    dialog_->refreshList();
    dialog_->setCurrentCategory(dialog_->findCategory(category));
    x_->Drain();
  }

 public:
  // Public, as Retype is, for the timer step, which is no member and reaches the fixture through a
  // pointer.
  void Click(Widget w) { ClickOn(w); }
  // Into a text field as a user types: a click, the old text rubbed out.
  void Retype(Widget field, const std::string& text) {
    ClickOn(field);
    x_->Key(XK_End);
    // Starting from the end of the text, this clears up to 40 characters; a longer old text would
    // keep its beginning. Surplus backspaces do nothing.
    for (int i = 0; i < 40; ++i) x_->Key(XK_BackSpace);
    Display* display = x_->display();
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    for (char c : text) {
      // For printable ASCII the keysym equals the character code, so no table is needed.
      const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(c));
      const KeyCode code = XKeysymToKeycode(display, sym);
      // ':' and the like sit on a shifted key.
      const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
      if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
      XTestFakeKeyEvent(display, code, True, CurrentTime);
      XTestFakeKeyEvent(display, code, False, CurrentTime);
      if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
      x_->Drain();
    }
  }
};

// What the user does in the modal add-server dialog, once it shows.
struct AddServer {
  // The timer step cannot capture, so all it needs from the test travels in this struct.
  ServersLive* test;
  Widget dialog;
  std::string host, port;
  // Set by the timer step after its last click and polled by the test.
  bool done = false;
};

}  // namespace

TEST_F(ServersLive, ANewsServerAddedWithTheDialogListsItsGroups) {
  cvtest::InnServer inn;
  ASSERT_TRUE(inn.Start({"local.test", "local.other"})) << inn.error();
  OpenPage("News Server");
  Widget news = XtNameToWidget(XtParent(dialog_->dialogWidget()), "*NewsServerInfo");
  ASSERT_NE(news, nullptr);
  static AddServer add;
  // Assigned on each run, since a static keeps its old value; done is not listed and so falls back
  // to false.
  add = AddServer{this, news, "127.0.0.1", std::to_string(inn.port())};
  // Static so that the lambda can name itself without a capture when it arms the timer again.
  static XtTimerCallbackProc step = [](XtPointer, XtIntervalId*) {
    XWindowAttributes a;
    // XtIsRealized is asked first because an unrealized widget has no window to query.
    if (!XtIsRealized(add.dialog) || !XGetWindowAttributes(XtDisplay(add.dialog), XtWindow(add.dialog), &a) ||
        a.map_state != IsViewable) {
      // An Xt timer fires once, so it is armed again every 20 ms until the dialog can be seen;
      // clicks and keys sent earlier would miss it.
      XtAppAddTimeOut(XtWidgetToApplicationContext(add.dialog), 20, step, nullptr);
      return;
    }
    add.test->Retype(XtNameToWidget(add.dialog, "*serverText"), add.host);
    add.test->Retype(XtNameToWidget(add.dialog, "*portText"), add.port);
    add.test->Click(XmSelectionBoxGetChild(add.dialog, XmDIALOG_OK_BUTTON));
    add.done = true;
  };
  // Armed before the click: the add dialog waits for its answer inside the button's callback, and
  // only a timer running in that wait can fill it in.
  XtAppAddTimeOut(x_->app(), 20, step, nullptr);
  ClickOn(Find("*serverAddButton"));
  // Gives up after 400 rounds of at least 5 ms, about two seconds, so a dialog that never shows
  // fails the test instead of hanging it.
  for (int i = 0; i < 400 && !add.done; ++i) {
    x_->Drain();
    usleep(5000);
  }
  ASSERT_TRUE(add.done);
  for (int i = 0; i < 200 && XtIsManaged(news); ++i) x_->Drain();
  // The message is evaluated only when the check fails, and then the list has a first entry.
  EXPECT_TRUE(g_alerts.empty()) << g_alerts.front();
  Ok();

  MSG_Master* master = fe_MailMasterObject();
  ASSERT_NE(master, nullptr);
  MSG_NewsHost* host = nullptr;
  // The port tells the new host from any other in the table, as it is the one the test's INN
  // listens on.
  for (int32_t i = 0; i < master->NewsHostList()->Count(); ++i)
    if (master->NewsHostList()->At(i)->Port() == inn.port()) host = master->NewsHostList()->At(i);
  ASSERT_NE(host, nullptr) << "the added server is not in the host table";
  EXPECT_STREQ(host->HostName(), "127.0.0.1");

  // The mail library asks that server for its groups.
  NET_CleanupNews();
  NET_RegisterNewsModule();
  ViewContextOps ops{};
  ViewContext context{};
  context.ops = &ops;
  context.type = 1;
  MSG_Pane* pane = MSG_NewThreadPane(&context, master);
  std::string url = std::string(host->ServerUrlPrefix()) + "/*";
  URLRecord* list = NET_AllocURLRecord(url.c_str(), 0);
  list->mailData = pane;
  // The test plays the network loop itself, so it fills in the connection entry by hand.
  ConnectionEntry entry{};
  entry.record = list;
  // -1 stands for "no socket". Zero is a valid descriptor, and the loop below would poll it.
  entry.socket = -1;
  entry.connectSocket = -1;
  entry.context = &context;
  entry.format = FO_PRESENT;
  int rc = NET_NewsLoad(&entry, nullptr);
  // Ends on a negative result, when the protocol has dropped its data, or after 20000 steps.
  for (int i = 0; rc >= 0 && entry.protocolData && i < 20000; ++i) {
    int fd = entry.connectSocket >= 0 ? entry.connectSocket : entry.socket;
    if (fd >= 0) {
      // While connecting, a writable socket means the attempt has finished; after that the wait is
      // for data from the server. A timeout of two seconds still leads to the next step.
      pollfd p{fd, static_cast<short>(entry.connectSocket >= 0 ? POLLOUT : POLLIN), 0};
      poll(&p, 1, 2000);
    }
    rc = NET_ProcessNews(&entry);
  }
  EXPECT_GE(entry.status, 0);
  NET_ReleaseURLRecord(list);
  MSG_DisposePane(pane);
  EXPECT_NE(host->LastGroupDate(), 0u);
  for (const char* group : {"local.test", "local.other"}) {
    msg_GroupRecord* record = host->FindGroupRecord(group);
    EXPECT_TRUE(record && record->IsGroup()) << group;
  }
}

TEST_F(ServersLive, AnImapServerAddedWithTheServerDialogListsItsInbox) {
  PR_Init("main", 24, 0, 0);
  // The application object outlives a test, so it is made only if nothing in this process has made
  // it yet.
  if (!NeoVellumoApplication()) {
    MSG_MakeSummaryApp();
    MSG_RegisterSummaryClasses();
  }
  cvtest::DovecotImap imap;
  ASSERT_TRUE(imap.Start()) << imap.error();
  ASSERT_TRUE(imap.Save("INBOX", "From: Amy <amy@example.org>\r\nSubject: alpha\r\n\r\nbody\r\n"));
  // The port is part of the host name throughout: this one string is typed, looked up, put in the
  // URL and compared with the folder tree.
  const std::string host = "127.0.0.1:" + std::to_string(imap.port());
  PREF_WriteString("mail.imap.root_dir", (dir_ + "/imap").c_str());
  XP_SetFilePrefReader(PREF_ReadStringCopy);
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("network.hosts.pop_server", "");
  IMAP_ModuleStart();
  IMAP_ForgetPrefs();
  IMAP_HostInfoDestroyAll();
  IMAP_SetMailLibrary(MSG_ImapMailLibrary());
  // SetUp did this already, but before the server preferences above were written; the mail objects
  // must be made from those.
  FreshMaster();

  OpenPage("Mail Server");
  // The page's name is part of the path because the Applications page has a newButton too.
  ClickOn(Find("*mailnewsMserver*newButton"));
  x_->Drain();
  // Unlike the news dialog, this one does not hold up the click, so it can be found and filled in
  // straight from the test.
  Widget server = XtNameToWidget(XtParent(dialog_->dialogWidget()), "*MailServerInfo");
  ASSERT_NE(server, nullptr);
  ASSERT_TRUE(x_->WaitViewable(server));
  auto in = [&](const char* name) { return XtNameToWidget(server, name); };
  // The option menu's choice; the rest is typed and clicked.
  XtCallCallbacks(in("*imapOption"), XmNactivateCallback, nullptr);
  x_->Drain();
  Retype(in("*ServerNameText"), host);
  Retype(in("*Username"), cvtest::DovecotImap::kUser);
  ClickOn(XmSelectionBoxGetChild(server, XmDIALOG_OK_BUTTON));
  for (int i = 0; i < 200 && XtIsManaged(server); ++i) x_->Drain();
  EXPECT_FALSE(XtIsManaged(server));
  EXPECT_TRUE(g_alerts.empty()) << g_alerts.front();
  Ok();

  MSG_Master* master = fe_MailMasterObject();
  ASSERT_NE(master, nullptr);
  MSG_IMAPHost* added = MSG_GetImapHostNamed(master, host.c_str());
  ASSERT_NE(added, nullptr) << "the added server is not in the host table";
  EXPECT_STREQ(added->UserName(), cvtest::DovecotImap::kUser);

  // The library logs in with the typed user, asking for the password.
  static int asked;
  // Set on each run, because the static keeps its count if the test is repeated in one process.
  asked = 0;
  ViewContextOps ops{};
  ops.askPassword = [](ViewContext*, const char*) -> char* {
    ++asked;
    // A new heap copy for each question, so the caller may free it without touching the constant.
    return strdup(cvtest::DovecotImap::kPassword);
  };
  ViewContext context{};
  context.ops = &ops;
  context.type = VC_Mail;
  MSG_Pane* threads = MSG_NewThreadPane(&context, master);
  MSG_FolderInfo* tree = master->FolderTreeRoot();
  ASSERT_NE(tree, nullptr);
  char* url = MSG_ImapDiscoverAllBoxesUrl(host.c_str());
  URLRecord* record = NET_AllocURLRecord(url, 0);
  // The string belongs to the test and is freed as soon as the record has been made from it.
  free(url);
  record->internalLoad = 1;
  EXPECT_GE(panes_test::RunImapLoad(record, &context, FO_PRESENT), 0) << imap.Log();
  NET_ReleaseURLRecord(record);
  // One question must do for the whole load, however many connections or commands it takes.
  EXPECT_EQ(asked, 1);
  MSG_IMAPFolderInfoContainer* root = nullptr;
  // Both conditions matter: the kind makes the cast below valid, and the name picks this server
  // among others.
  for (int i = 0; i < tree->ChildCount(); ++i)
    if (tree->ChildAt(i)->FolderKind() == 5 && host == tree->ChildAt(i)->FolderName())
      root = static_cast<MSG_IMAPFolderInfoContainer*>(tree->ChildAt(i));
  ASSERT_NE(root, nullptr) << "no server line for " << host;
  MSG_IMAPFolderInfoMail* inbox = root->FindOrCreateFolder("INBOX", false);
  ASSERT_NE(inbox, nullptr) << imap.Log();
  // Asked for by its protocol name "INBOX", the folder shows itself as "Inbox".
  EXPECT_STREQ(inbox->FolderName(), "Inbox");
  // The pane goes while its context is still in scope; then the cached connections are closed and
  // ended, so that the check below finds none alive.
  MSG_DisposePane(threads);
  master->CloseCachedImapConnections(nullptr);
  panes_test::EndConnections();
  EXPECT_TRUE(IMAP_LiveConnections().empty());
  // The reader is a global hook, so it is taken out before the fixture closes the preference
  // store.
  XP_SetFilePrefReader(nullptr);
}
