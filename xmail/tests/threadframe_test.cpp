// The message-list window over the mbox profile on Xvfb: the Inbox opener
// and its banner, the reuse and raise rules of the openers, the missing
// Inbox, the three-pane view's focus and command routing, the folder list's
// visibility kept for the next window, the Outbox question on closing the
// last window (sending to aiosmtpd), every label's text and the window
// against a stored screenshot.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"
#include "xframe/tests/shell_doubles.h"
#include "xmail/tests/mailviews.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <Xm/MessageB.h>
#include <Xm/PushB.h>

#include "mail/protocols/mailbox/mailbox.h"
#include "mail/protocols/pop3.h"
#include "mail/protocols/pop3state.h"
#include "mail/protocols/smtp.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/frontend/feidentity.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "widgets/Cascade.h"
#include "widgets/HPanedW.h"
#include "xframe/outliner.h"
#include "xframe/toolbox.h"
#include "xframe/urlbar.h"
#include "xmail/xmbanner.h"
#include "xmail/xmfolderdrop.h"
#include "xmail/xmfoldericons.h"
#include "xmail/xmfolderlines.h"
#include "xmail/xmfolderview.h"
#include "xmail/xmmsgview.h"
#include "xmail/xmthreadframe.h"
#include "xmail/xmwindows.h"
#include "xview/xvimage.h"

// The user's address, empty (as the least front end has it) unless a test
// sends mail.
static std::string g_identityEmail;
static const char* TestIdentityEmail() { return g_identityEmail.c_str(); }

namespace xmtest {
namespace {

const char* N(const char* name) { return VOR_CommandNameIntern(name); }

// The shown message box of the dialog shell "<name>_popup", below the
// top-level shell or any frame's (a dialog goes to a shown shell).
Widget FindDialog(const char* name) {
  const std::string shell = std::string(name) + "_popup";
  auto in = [&](Widget top) -> Widget {
    if (!top) return nullptr;
    for (Cardinal i = 0; i < top->core.num_popups; ++i) {
      Widget p = top->core.popup_list[i];
      if (p->core.being_destroyed || shell != XtName(p)) continue;
      Widget box = XtNameToWidget(p, "dialog");
      if (box && XtIsManaged(box)) return box;
    }
    return nullptr;
  };
  if (Widget d = in(X()->top())) return d;
  XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
    if (Widget d = in(f->shell())) return d;
  return nullptr;
}

// Answers the dialog of that name whenever it shows, counting the times.
struct Answer {
  Answer(const char* dialogName, bool pressOk) : name(dialogName), ok(pressOk) { Watch(); }
  ~Answer() {
    if (timer) XtRemoveTimeOut(timer);
  }
  void Watch() { timer = XtAppAddTimeOut(X()->app(), 20, Tick, this); }
  static void Tick(XtPointer closure, XtIntervalId*) {
    auto* a = static_cast<Answer*>(closure);
    a->timer = 0;
    if (Widget dialog = FindDialog(a->name)) {
      ++a->asked;
      a->text = LabelOf(XmMessageBoxGetChild(dialog, XmDIALOG_MESSAGE_LABEL));
      Widget button = XmMessageBoxGetChild(dialog, a->ok ? XmDIALOG_OK_BUTTON : XmDIALOG_CANCEL_BUTTON);
      XmPushButtonCallbackStruct press{XmCR_ACTIVATE, nullptr, 1};
      XtCallCallbacks(button, XmNactivateCallback, &press);
    }
    a->Watch();
  }
  const char* name;
  bool ok;
  XtIntervalId timer = 0;
  int asked = 0;
  std::string text;
};

class ThreadFrame : public Profile {
 protected:
  void SetUp() override {
    Profile::SetUp();
    if (HasFatalFailure()) return;
    PREF_WriteBool("mail.use_3pane", true);
    PREF_WriteBool("mail.threadpane.3pane", true);
    PREF_WriteBool("mailnews.reuse_thread_window", false);
    PREF_WriteInt("mail.threadpane.messagepane_height", 150);
  }
  VOR_ThreadFrame* Open(MSG_FolderInfo* folder, bool reuse = false) {
    ViewContext* c = fe_OpenThreadWindow(X()->top(), nullptr, nullptr, folder, reuse, false, -1);
    VOR_ThreadFrame* frame = c ? dynamic_cast<VOR_ThreadFrame*>(VOR_FrameForContext(c)) : nullptr;
    if (frame) {
      EXPECT_TRUE(X()->WaitViewable(frame->shell()));
      EXPECT_TRUE(Loaded(frame, folder));
    }
    return frame;
  }
  static bool Loaded(VOR_ThreadFrame* frame, MSG_FolderInfo* folder) {
    return Eventually([&] {
      VOR_ThreadView* view = frame->threadView();
      return view->shownFolder() == folder && view->outliner()->rowCount() == folder->MessageTotal();
    });
  }
  static int ThreadWindows() {
    int n = 0;
    XPObjectList* cursor = VOR_VellumoApp::singleton()->framesOfType(6);
    while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
      if (dynamic_cast<VOR_ThreadFrame*>(f)) ++n;
    return n;
  }
  static void Run(VOR_Frame* frame, const char* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
    frame->runCommand(N(command), nullptr, &request);
  }
  static std::string Label(VOR_Frame* frame, const char* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
    char* label = frame->commandLabel(N(command), nullptr, &request);
    return label ? label : "";
  }
  MSG_FolderInfo* Lists() { return master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Lists").c_str()); }
};

TEST_F(ThreadFrame, TheInboxOpensWithItsCountsAndTheFolderList) {
  ViewContext* c = fe_OpenInboxWindow(X()->top(), nullptr, nullptr, false, false);
  ASSERT_NE(c, nullptr);
  auto* frame = dynamic_cast<VOR_ThreadFrame*>(VOR_FrameForContext(c));
  ASSERT_NE(frame, nullptr);
  EXPECT_STREQ(XtName(frame->shell()), "MailThread");
  EXPECT_EQ(frame->getType(), 6);
  ASSERT_TRUE(Loaded(frame, Inbox()));
  // Three of the six Inbox messages are unread.
  EXPECT_TRUE(Eventually([&] { return LabelOf(frame->banner()->infoWidget()) == "3 Unread, 6 Total"; }))
      << LabelOf(frame->banner()->infoWidget());
  EXPECT_EQ(LabelOf(frame->banner()->subtitleWidget()), "on local machine.");
  EXPECT_EQ(frame->folderPicker()->selectedFolder(), Inbox());
  EXPECT_TRUE(frame->threePaneView()->folderListShown());
  EXPECT_TRUE(XmIsHPanedWindow(frame->threePaneView()->mainWidget()));
  EXPECT_STREQ(XtName(frame->threePaneView()->mainWidget()), "hpane");
  EXPECT_EQ(frame->threePaneView()->folderView()->firstSelectedFolder(), Inbox());
  // A pick in the banner loads that folder.
  MSG_FolderInfo* lists = Lists();
  ASSERT_NE(lists, nullptr);
  frame->folderPicker()->showFolder(lists, true);
  ASSERT_TRUE(Loaded(frame, lists));
  EXPECT_TRUE(Eventually([&] { return LabelOf(frame->banner()->infoWidget()) == "1 Unread, 2 Total"; }));
}

// The managed toolbar buttons from the left.
std::vector<std::string> ShownButtons(VOR_Frame* frame) {
  std::vector<std::string> names;
  WidgetList children = nullptr;
  Cardinal count = 0;
  XtVaGetValues(frame->toolbar()->toolBarWidget(), XmNchildren, &children, XmNnumChildren, &count, nullptr);
  for (Cardinal i = 0; i < count; ++i)
    if (XtIsManaged(children[i]) && strcmp(XtName(children[i]), "--") != 0) names.push_back(XtName(children[i]));
  return names;
}

TEST_F(ThreadFrame, ToolbarFollowsTheFolderKindAndItsButtonsOfferTheirPulldowns) {
  VOR_ThreadFrame* frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  // A mail folder: the mail half of each pair, whatever kind of button it is.
  EXPECT_EQ(ShownButtons(frame), (std::vector<std::string>{"getNewMessages", "composeMessage", "replyToSender",
                                                           "replyToAll", "forwardMessage", "moveMessage",
                                                           "nextUnreadMessage", "print", "deleteAny", "stopLoading"}));
  struct Pulldown {
    const char* button;
    std::vector<std::string> items;
  };
  const Pulldown kPulldowns[] = {
      {"composeMessage", {"composeMessagePlain", "composeMessageHTML"}},
      {"replyToSender", {"replyToSender", "replyToNewsgroup"}},
      {"replyToAll", {"replyToAll", "replyToSenderAndNewsgroup"}},
      {"nextUnreadMessage",
       {"nextMessage", "nextUnreadMessage", "nextFlaggedMessage", "nextUnreadThread", "nextCollection",
        "nextUnreadCollection"}},
  };
  for (const Pulldown& p : kPulldowns) {
    Widget button = frame->toolbar()->buttonByName(p.button, VOR_ToolbarItemSpec::Cascade);
    ASSERT_NE(button, nullptr) << p.button;
    // A click runs the button's own command; only a held press opens the pulldown.
    int delay = 0;
    XtVaGetValues(button, XmNmappingDelay, &delay, nullptr);
    EXPECT_EQ(delay, kMailPulldownDelay) << p.button;
    Widget menu = VorCascadeSubMenu(button);
    ASSERT_NE(menu, nullptr) << p.button;
    std::vector<std::string> items;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(menu, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    for (Cardinal i = 0; i < count; ++i) items.push_back(XtName(children[i]));
    EXPECT_EQ(items, p.items) << p.button;
  }
}

// The banner's up button opens the Message Center on the shown folder.
TEST_F(ThreadFrame, UpOpensTheMessageCenter) {
  VOR_ThreadFrame* frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  ASSERT_NE(frame->banner()->upButton(), nullptr);
  EXPECT_NE(LabelOf(frame->banner()->upButton()->mainWidget()), "mommy");
  Widget up = frame->banner()->upButton()->mainWidget();
  ASSERT_TRUE(X()->WaitViewable(up));
  X()->Click(up, up->core.width / 2, up->core.height / 2);
  ASSERT_TRUE(Eventually([&] { return fe_FolderFrame() && fe_FolderFrame()->isManaged(); }));
  EXPECT_TRUE(X()->WaitViewable(fe_FolderFrame()->shell()));
}

TEST_F(ThreadFrame, OpenersRaiseReuseAndSwitch) {
  VOR_ThreadFrame* inbox = Open(Inbox());
  ASSERT_NE(inbox, nullptr);
  VOR_ThreadFrame* lists = Open(Lists());
  ASSERT_NE(lists, nullptr);
  EXPECT_NE(inbox, lists);
  EXPECT_EQ(ThreadWindows(), 2);
  EXPECT_EQ(fe_FindThreadFrame(Lists()), lists);
  EXPECT_EQ(fe_FindThreadFrame(Trash()), nullptr);
  // Shown again without reuse: the same window, not loaded again (the
  // message it shows stays).
  inbox->threadView()->showLine(0);
  ASSERT_TRUE(Eventually([&] { return inbox->threadView()->messageView()->shownKey() != kMsgKeyNone; }));
  MessageKey shown = inbox->threadView()->messageView()->shownKey();
  EXPECT_EQ(Open(Inbox()), inbox);
  EXPECT_EQ(inbox->threadView()->messageView()->shownKey(), shown);
  EXPECT_EQ(ThreadWindows(), 2);
  // With reuse the first window switches to the folder asked for.
  EXPECT_EQ(Open(Trash(), true), inbox);
  EXPECT_EQ(inbox->shownFolder(), Trash());
  EXPECT_EQ(ThreadWindows(), 2);
}

TEST_F(ThreadFrame, NoInboxOpensNothing) {
  Inbox()->ClearFlagBits(folderflag::kInbox);
  EXPECT_EQ(fe_OpenInboxWindow(X()->top(), nullptr, nullptr, false, false), nullptr);
  EXPECT_EQ(ThreadWindows(), 0);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "Default Inbox folder does not exist.\nYou will not be able to get new messages!");
}

TEST_F(ThreadFrame, FocusFollowsClicksAndTheHiddenFolderList) {
  // Trash deletes at once (nothing to move to).
  VOR_ThreadFrame* frame = Open(Trash());
  ASSERT_NE(frame, nullptr);
  VOR_ThreePaneView* three = frame->threePaneView();
  // (The loaded message list took the focus for its first line.)
  EXPECT_EQ(three->focused(), three->threadView());
  frame->broadcast(VOR_MNListView::changeFocus, three->folderView());
  EXPECT_EQ(three->focused(), three->folderView());
  // deleteAny follows the focus: the folder list names a folder deletion.
  three->folderView()->selectFolder(Lists(), false);
  EXPECT_EQ(Label(frame, "deleteAny"), "Delete Folder");
  // composeMessage is the folder list's whichever list has the focus.
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  EXPECT_EQ(three->commandEnabled(N("composeMessage"), nullptr, &request),
            three->folderView()->commandEnabled(N("composeMessage"), nullptr, &request));
  // Hiding the focused list moves the focus to the message list.
  EXPECT_TRUE(three->commandChecked(N("toggleFolderExpansion"), nullptr, &request));
  Run(frame, "toggleFolderExpansion");
  EXPECT_FALSE(three->folderListShown());
  EXPECT_FALSE(three->commandChecked(N("toggleFolderExpansion"), nullptr, &request));
  EXPECT_EQ(three->focused(), three->threadView());
  // With the message list focused deleteAny deletes the selected message.
  three->threadView()->selectLine(0);
  Run(frame, "deleteAny");
  EXPECT_TRUE(Eventually([&] { return three->threadView()->outliner()->rowCount() == 2; }));
  EXPECT_NE(Lists(), nullptr) << "the folder the folder list selected stays";
  Run(frame, "toggleFolderExpansion");
  EXPECT_TRUE(three->folderListShown());
  EXPECT_EQ(three->focused(), three->threadView()) << "showing the list again leaves the focus";
  // A click in the folder list hands it the focus.
  frame->broadcast(VOR_MNListView::changeFocus, three->folderView());
  EXPECT_EQ(three->focused(), three->folderView());
}

TEST_F(ThreadFrame, AWindowClosedWithTheListHiddenStartsTheNextWithoutIt) {
  VOR_ThreadFrame* frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  Run(frame, "toggleFolderExpansion");
  CloseFrames();
  bool shown = true;
  EXPECT_EQ(PREF_ReadBool("mail.use_3pane", &shown), 0);
  EXPECT_FALSE(shown);
  frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  EXPECT_FALSE(frame->threePaneView()->folderListShown());
  EXPECT_EQ(frame->threePaneView()->focused(), frame->threePaneView()->threadView());
}

TEST_F(ThreadFrame, SecurityShowsTheWindowsSecurityInformation) {
  VOR_ThreadFrame* frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  auto& shown = xfdouble::shell().securityInfo;
  shown.clear();
  VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
  ASSERT_TRUE(frame->commandEnabled(N("viewSecurity"), nullptr, &request));
  Run(frame, "viewSecurity");
  EXPECT_EQ(shown, std::vector<ViewContext*>{frame->getContext()});
  shown.clear();
}

TEST_F(ThreadFrame, EveryWidgetShowsItsText) {
  VOR_ThreadFrame* frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  std::vector<std::string> named = NameLabels(frame->shell());
  EXPECT_EQ(named, std::vector<std::string>{});
}

// The Edit menu's search finds messages here, not pages on the Internet as
// the browser's does.
TEST_F(ThreadFrame, EditMenuSearchesMessages) {
  VOR_ThreadFrame* frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  std::vector<std::pair<std::string, std::string>> labels;
  Labels(frame->shell(), &labels);
  std::vector<std::string> search;
  for (const auto& [name, text] : labels)
    if (name == "search") search.push_back(text);
  EXPECT_EQ(search, std::vector<std::string>{"Search Messages..."});
}

// The window's loads run for real, as the shell starts them.
void LoadEnded(URLRecord* url, int32_t status, ViewContext*) {
  if (status != 4 && url) NET_ReleaseURLRecord(url);
}
int RunLoad(ViewContext* context, URLRecord* url) {
  NET_RetainURLRecord(url);
  return NET_BeginURLLoad(url, 65, context, LoadEnded);
}

// The files aiosmtpd stored in its Maildir.
std::vector<std::string> Stored(const std::string& box) {
  std::vector<std::string> out;
  if (DIR* d = opendir((box + "/new").c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(box + "/new/" + e->d_name);
    closedir(d);
  }
  return out;
}

// The last window closing with a queued message: one question each time;
// no lets it close, yes sends the message to the SMTP server and keeps the
// window.
TEST_F(ThreadFrame, ClosingTheLastWindowAsksAboutTheOutbox) {
  cvtest::TempDir smtpDir{"outboxsmtp"};
  const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  ASSERT_EQ(cvtest::RunCommand({python, "-c", "import aiosmtpd"}), 0)
      << cvtest::MissingProgram("aiosmtpd", "python3-aiosmtpd");
  const int port = cvtest::FreePort();
  cvtest::Process smtp;
  ASSERT_TRUE(smtp.Start({python, "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port), "-c",
                          "aiosmtpd.handlers.Mailbox", smtpDir / "Maildir"},
                         smtpDir / "log"));
  ASSERT_TRUE(cvtest::WaitForPort(port)) << cvtest::ReadFile(smtpDir / "log");
  PREF_WriteString("network.hosts.smtp_server", ("127.0.0.1:" + std::to_string(port)).c_str());
  NET_SetSmtpServer(("127.0.0.1:" + std::to_string(port)).c_str());
  NET_RegisterMailboxModule();
  NET_RegisterSmtpModule();
  xfdouble::shell().openURL = RunLoad;
  g_identityEmail = "tess@example.org";
  struct Restore {
    ~Restore() {
      xfdouble::shell().openURL = nullptr;
      g_identityEmail.clear();
    }
  } restore;
  std::ofstream(dir_ + "/Unsent Messages") << "From - Mon Jan  1 00:00:00 2024\nX-Vellumo-Status: 0801\n"
                                              "From: Tess Reader <tess@example.org>\nTo: bob@example.org\n"
                                              "Subject: queued note\n\nSend me.\n\n";
  // The master finds the new folder when it is made again.
  FreshMaster(dir_);
  master_ = fe_EnsureMailMaster();
  folders_[0] = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Inbox").c_str());
  // Shown once, the Outbox knows its count.
  MSG_FolderInfo* outbox = master_->FolderForFlag(folderflag::kQueue, false);
  ASSERT_NE(outbox, nullptr);
  VOR_ThreadFrame* frame = Open(outbox);
  ASSERT_NE(frame, nullptr);
  frame->loadFolder(Inbox());
  ASSERT_TRUE(Loaded(frame, Inbox()));
  {
    Answer no("sendNow", false);
    EXPECT_TRUE(frame->isOkToClose()) << "no: the window may close";
    EXPECT_EQ(no.asked, 1);
    // (The label's lines come back joined.)
    EXPECT_EQ(no.text, "Outbox folder contains unsent messagesSend them now?");
  }
  Answer yes("sendNow", true);
  EXPECT_FALSE(frame->isOkToClose()) << "yes: the window stays";
  EXPECT_EQ(yes.asked, 1) << "asked once";
  std::vector<std::string> sent;
  for (int i = 0; i < 3000 && (sent = Stored(smtpDir / "Maildir")).empty(); ++i) {
    NET_PollConnections(-1, 2);
    X()->Drain();
    usleep(10000);
  }
  ASSERT_EQ(sent.size(), 1u) << testing::PrintToString(Alerts()) << cvtest::ReadFile(smtpDir / "log");
  // Clean by python's parser, as the queue wrote it.
  std::string out;
  cvtest::RunCommand({python, "-c",
                      "import sys, email, email.policy\n"
                      "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)\n"
                      "bad = [str(d) for p in m.walk() for d in p.defects]\n"
                      "print('OK' if not bad else bad, m['To'], '|', m['Subject'], '|', m.get_content().strip(), "
                      "m['X-Vellumo-Status'])\n",
                      sent[0]},
                     &out);
  EXPECT_EQ(out, "OK bob@example.org | queued note | Send me. None\n");
  EXPECT_TRUE(Eventually([&] {
    NET_PollConnections(-1, 2);
    std::string box = cvtest::ReadFile(dir_ + "/Unsent Messages");
    return box.empty() || box.find("X-Vellumo-Status: 0009") != std::string::npos;
  })) << cvtest::ReadFile(dir_ + "/Unsent Messages");
}

// Opening the Inbox window with "get new messages": the POP3 download
// waits for the folder's load to end (also when it ended inside the
// opening), then dovecot's messages move into the Inbox.
TEST_F(ThreadFrame, GetNewMessagesAskedDuringALoadRunsAfterIt) {
  cvtest::DovecotPop3 server;
  std::string mbox;
  for (int i = 1; i <= 2; ++i)
    mbox += "From a@example.org Thu Jan  1 00:00:00 2026\nFrom: a@example.org\nSubject: fetched " + std::to_string(i) +
            "\n\nbody " + std::to_string(i) + "\n\n";
  ASSERT_TRUE(server.Start(mbox)) << server.error() << " (install dovecot-pop3d: scripts/setup)";
  PREF_WriteInt("mail.server_type", 0);
  PREF_WriteString("network.hosts.pop_server", ("127.0.0.1:" + std::to_string(server.port())).c_str());
  PREF_WriteBool("mail.leave_on_server", false);
  PREF_WriteBool("mail.limit_message_size", false);
  // The master's preferences object reads the server when it is made.
  FreshMaster(dir_);
  master_ = fe_EnsureMailMaster();
  NET_SetPop3UserName(cvtest::DovecotPop3::kUser);
  NET_SetPop3Password(cvtest::DovecotPop3::kPassword);
  NET_RegisterMailboxModule();
  NET_RegisterPop3Module();
  xfdouble::shell().loads.clear();
  xfdouble::shell().openURL = RunLoad;
  struct Restore {
    ~Restore() { xfdouble::shell().openURL = nullptr; }
  } restore;
  ViewContext* context = fe_OpenInboxWindow(X()->top(), nullptr, nullptr, false, true);
  ASSERT_NE(context, nullptr);
  auto* frame = dynamic_cast<VOR_ThreadFrame*>(VOR_FrameForContext(context));
  ASSERT_NE(frame, nullptr);
  bool arrived = false;
  for (int i = 0; i < 3000 && !(arrived = cvtest::ReadFile(dir_ + "/Inbox").find("fetched 2") != std::string::npos);
       ++i) {
    NET_PollConnections(-1, 2);
    X()->Drain();
    usleep(10000);
  }
  EXPECT_TRUE(arrived) << testing::PrintToString(Alerts()) << testing::PrintToString(xfdouble::shell().loads);
  // The folder's load came first, the download after it.
  const std::vector<std::string>& loads = xfdouble::shell().loads;
  size_t folder = loads.size(), pop = loads.size();
  for (size_t i = 0; i < loads.size(); ++i) {
    if (folder == loads.size() && loads[i].rfind("mailbox:", 0) == 0) folder = i;
    if (pop == loads.size() && loads[i].rfind("pop3:", 0) == 0) pop = i;
  }
  EXPECT_LT(folder, pop) << testing::PrintToString(loads);
  EXPECT_LT(pop, loads.size()) << testing::PrintToString(loads);
  // Deleted at the session's end.
  bool taken = false;
  for (int i = 0; i < 3000 && !(taken = server.Inbox().find("fetched") == std::string::npos); ++i) {
    NET_PollConnections(-1, 2);
    X()->Drain();
    usleep(10000);
  }
  EXPECT_TRUE(taken) << "taken off the server";
}

// The banner's proxy icon shows the shown folder's icon and, dragged onto a
// line of the folder list (XTest), moves the message list's selected line
// into that folder.
TEST_F(ThreadFrame, TheProxyIconShowsTheFolderAndDragsTheSelectedLines) {
  NET_RegisterMailboxModule();
  xfdouble::shell().openURL = RunLoad;
  struct Restore {
    ~Restore() { xfdouble::shell().openURL = nullptr; }
  } restore;
  VOR_ThreadFrame* frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  VOR_ProxyIcon* proxy = frame->banner()->proxyIcon();
  ASSERT_NE(proxy, nullptr);
  Widget icon = proxy->mainWidget();
  auto shown = [&] {
    Pixmap p = 0;
    XtVaGetValues(icon, XmNlabelPixmap, &p, nullptr);
    return p;
  };
  auto iconOf = [&](MSG_FolderInfo* f) -> Pixmap {
    fe_IconPixmaps* p =
        fe_FolderIconPixmaps(frame->banner()->formWidget(), fe_FolderIcon(f->TreeDepth(), f->FlagWord(), false, false));
    return p ? p->pixmap : 0;
  };
  ASSERT_NE(iconOf(Inbox()), iconOf(Drafts()));
  EXPECT_TRUE(Eventually([&] { return shown() == iconOf(Inbox()); }));
  VOR_ThreadView* view = frame->threadView();
  // The first line is selected once the folder is loaded.
  ASSERT_TRUE(Eventually([&] { return view->displayedLine() == 0; }));
  const int32_t inbox = view->outliner()->rowCount();
  const std::string drafts = cvtest::ReadFile(dir_ + "/Drafts");
  ASSERT_EQ(drafts.find("Subject: Quarterly plans"), std::string::npos);
  VOR_FolderView* folders = frame->threePaneView()->folderView();
  Widget grid = folders->outliner()->mainWidget();
  const int line = fe_LineOfFolder(folders->pane(), Drafts(), true);
  ASSERT_GE(line, 0);
  XRectangle target = {0, 0, 0, 0};
  ASSERT_TRUE(VorGridCellRect(grid, VorGRID_CONTENT, line, 0, &target));
  X()->MoveTo(icon, 4, 4);
  X()->Press();
  for (int step = 1; step <= 4; ++step) X()->MoveTo(icon, 4 + step * 6, 4 + step * 2);
  X()->MoveTo(grid, target.x + 10, target.y + 3);
  X()->MoveTo(grid, target.x + 12, target.y + 4);
  X()->Release();
  // The move is a load of the network library, which the program's main
  // loop steps.
  EXPECT_TRUE(Eventually([&] {
    NET_PollConnections(-1, 2);
    return view->outliner()->rowCount() == inbox - 1;
  }));
  EXPECT_NE(cvtest::ReadFile(dir_ + "/Drafts").find("Subject: Quarterly plans"), std::string::npos);
  frame->loadFolder(Drafts());
  ASSERT_TRUE(Loaded(frame, Drafts()));
  EXPECT_TRUE(Eventually([&] { return shown() == iconOf(Drafts()); }));
}

// The toolbar in pixmap-only style and the strip of the paned window
// between the two lists (no text, so no font differs between machines)
// against the stored pictures; CV_WRITE_REFERENCE=1 stores them.
TEST_F(ThreadFrame, LooksLikeItsReference) {
  PREF_WriteInt("browser.chrome.toolbar_style", 0);
  VOR_ThreadFrame* frame = Open(Inbox());
  ASSERT_NE(frame, nullptr);
  XTestFakeMotionEvent(X()->display(), -1, 1000, 750, CurrentTime);  // nothing raised
  X()->Drain();
  Widget bar = frame->toolbar()->mainWidget();
  const int width = bar->core.width < 400 ? bar->core.width : 400;
  const int height = bar->core.height;
  ASSERT_GT(height, 10);
  int differing = cvtest::PixelsDifferingFromReference(X()->display(), XtWindow(bar), 0, 0, width, height,
                                                       CV_SOURCE_DIR "/xmail/tests/data/threadwindow.ppm");
  ASSERT_GE(differing, 0) << "no reference of this size";
  EXPECT_LE(differing, width * height / 100);
  // The folder list's right edge, the separator and sash, the message
  // list's left edge.
  Widget hpane = frame->threePaneView()->mainWidget();
  Widget folders = frame->threePaneView()->folderView()->mainWidget();
  const int x = folders->core.x + folders->core.width - 2;
  const int strip = hpane->core.height > 200 ? 200 : hpane->core.height;
  differing = cvtest::PixelsDifferingFromReference(X()->display(), XtWindow(hpane), x, hpane->core.height - strip, 14,
                                                   strip, CV_SOURCE_DIR "/xmail/tests/data/threadsash.ppm");
  ASSERT_GE(differing, 0) << "no reference of this size";
  EXPECT_LE(differing, 14 * strip / 50);
  PREF_WriteInt("browser.chrome.toolbar_style", 2);
}

}  // namespace
}  // namespace xmtest

// The doubles above go into the front-end tables, after any real slots.
static const FE_AtStart kTestSlots([] {
  {
    FE_IdentityOps ops = {};
    ops.identityEmail = TestIdentityEmail;
    FE_InstallIdentityOps(ops);
  }
});
