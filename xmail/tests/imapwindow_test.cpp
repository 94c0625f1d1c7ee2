// The message-list window over dovecot's INBOX in this process, on Xvfb:
// the loads of the window run as the program's main loop runs them (the
// network library's poll, the IMAP connections' queued events, the runtime's
// threads), the folder tree comes from the server's listing. Once the
// selection that brings the headers in has ended, the window shows what it
// shows for a local folder: the first line selected and displayed, the
// banner's counts, "on server." and the folder picker on the INBOX; heading
// clicks sort by date and reverse, the Subject heading threads near its
// left edge and sorts further right; deleting the displayed message shows
// the one that took its line while the server marks it deleted; the
// collapsed message pane is kept per folder; a double click opens a
// message window.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"
#include "xframe/tests/shell_doubles.h"
#include "xmail/tests/mailviews.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <Xm/TextF.h>

#include "compat/combobox/vorcombo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimaphost.h"
#include "mail/folders/msgimapurl.h"
#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapevents.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "mail/protocols/mpservices.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefobscure.h"
#include "runtime/frontend/femailwin.h"
#include "runtime/rtinit.h"
#include "runtime/rtthread.h"
#include "runtime/xp_file.h"
#include "xframe/app.h"
#include "xframe/dashboard.h"
#include "xframe/outliner.h"
#include "xmail/xmbanner.h"
#include "xmail/xmfolderdrop.h"
#include "xmail/xmmsgframe.h"
#include "xmail/xmmsgview.h"
#include "xmail/xmthreadframe.h"
#include "xmail/xmwindows.h"

namespace xmtest {
namespace {

void LoadEnded(URLRecord* url, int32_t status, ViewContext*) {
  if (status != 4 && url) NET_ReleaseURLRecord(url);
}
// The window's loads start as the shell starts them.
int RunLoad(ViewContext* context, URLRecord* url) {
  NET_RetainURLRecord(url);
  return NET_BeginURLLoad(url, 65, context, LoadEnded);
}

std::string Message(const std::string& from, const std::string& subject, const std::string& date) {
  return "From: " + from + "\r\nTo: test@example.org\r\nSubject: " + subject + "\r\nDate: " + date +
         "\r\nMessage-ID: <" + subject + "@example.org>\r\n\r\n" + subject + " body\r\n";
}

class ImapThreadWindow : public Profile {
 protected:
  // The mbox profile (its Inbox opens the window) beside the server's.
  void SetUp() override {
    Profile::SetUp();
    if (HasFatalFailure()) return;
    static const bool runtime = (PR_Init("main", 24, 0, 0), true);
    (void)runtime;
    ASSERT_TRUE(server_.Start()) << server_.error() << " (install dovecot-imapd: scripts/setup)";
    ASSERT_TRUE(server_.Save("INBOX", Message("Bob <bob@example.org>", "alpha", "Mon, 2 Jan 2006 10:00:00 +0000")));
    ASSERT_TRUE(server_.Save("INBOX", Message("Amy <amy@example.org>", "beta", "Wed, 4 Jan 2006 10:00:00 +0000")));
    ASSERT_TRUE(server_.Save("INBOX", Message("Cy <cy@example.org>", "gamma", "Tue, 3 Jan 2006 10:00:00 +0000")));
    ASSERT_TRUE(server_.Doveadm({"mailbox", "create", "-u", "test", "INBOX.sub"})) << server_.error();

    const std::string host = host_ = "127.0.0.1:" + std::to_string(server_.port());
    const std::string key = "mail.imap.server." + host + ".";
    PREF_WriteString("mail.imap.root_dir", (home_ / "imap").c_str());
    XP_SetFilePrefReader(PREF_ReadStringCopy);
    PREF_WriteInt("mail.server_type", 1);
    PREF_WriteString("network.hosts.imap_servers", host.c_str());
    PREF_WriteString((key + "userName").c_str(), cvtest::DovecotImap::kUser);
    PREF_WriteBool((key + "remember_password").c_str(), true);
    char* obscured = SUI_ObscureString(cvtest::DovecotImap::kPassword);
    PREF_WriteString((key + "password").c_str(), obscured);
    free(obscured);
    PREF_WriteBool((key + "using_subscription").c_str(), false);
    // Read with the host, before the server's listing (which makes the
    // Trash that model 1 moves into).
    if (deleteModel_ >= 0) PREF_WriteInt((key + "delete_model").c_str(), deleteModel_);
    PREF_WriteBool("mail.imap.hide_unused_namespaces", false);
    PREF_WriteBool("mail.use_3pane", true);
    PREF_WriteBool("mail.threadpane.3pane", true);
    PREF_WriteBool("mailnews.reuse_thread_window", false);
    PREF_WriteInt("mail.threadpane.messagepane_height", 150);
    IMAP_ModuleStart();
    IMAP_ForgetPrefs();
    IMAP_HostInfoDestroyAll();
    IMAP_SetMailLibrary(MSG_ImapMailLibrary());
    NET_RegisterImapModule();
    NET_RegisterMailboxModule();
    xfdouble::shell().openURL = RunLoad;
    FreshMaster(dir_);
    master_ = fe_EnsureMailMaster();
    ASSERT_NE(master_, nullptr);
  }
  void TearDown() override {
    CloseFrames();
    // Idle connections kept for the next load end with the master.
    FreshMaster(MailDirectory());
    Serve([] { return IMAP_LiveConnections().empty(); }, 1000);
    PREF_WriteInt("mail.server_type", 0);
    PREF_WriteString("network.hosts.imap_servers", "");
    xfdouble::shell().openURL = nullptr;
    Profile::TearDown();
  }
  // Steps what the program's main loop steps until the condition holds or
  // about 60 seconds pass.
  template <typename Condition>
  static bool Serve(Condition condition, int steps = 12000) {
    for (int i = 0; i < steps; ++i) {
      if (condition()) return true;
      // Only the general poll: the loads whose sockets are quiet must be
      // stepped by it, as the program's main loop steps them.
      NET_PollConnections(-1, 3);
      IMAP_RunPendingEvents();
      PR_ThreadYield();
      X()->Drain();
      if (i % 8 == 7) PR_ThreadSleep(1000);
      usleep(2000);
    }
    return condition();
  }
  // The server's mailboxes listed into the folder tree, in a window's
  // context as the folder list asks for them.
  MSG_IMAPFolderInfoMail* Discover(ViewContext* context, const char* name) {
    char* url = MSG_ImapDiscoverAllBoxesUrl(host_.c_str());
    URLRecord* record = NET_AllocURLRecord(url, 0);
    free(url);
    record->internalLoad = 1;
    EXPECT_GE(RunLoad(context, record), 0);
    NET_ReleaseURLRecord(record);
    auto* container = static_cast<MSG_IMAPFolderInfoContainer*>(master_->ImapMailRoot());
    MSG_IMAPFolderInfoMail* found = nullptr;
    EXPECT_TRUE(Serve([&] { return container && (found = container->FindOrCreateFolder(name, false)) != nullptr; }))
        << testing::PrintToString(Alerts());
    return found;
  }
  // The window on the local Inbox, then on the server's folder once its
  // rows have arrived and the selection's load has ended.
  void OpenOn(const char* name, int rows) {
    ViewContext* context = fe_OpenInboxWindow(X()->top(), nullptr, nullptr, false, false);
    frame_ = context ? dynamic_cast<VOR_ThreadFrame*>(VOR_FrameForContext(context)) : nullptr;
    ASSERT_NE(frame_, nullptr) << (Alerts().empty() ? "" : Alerts().front());
    ASSERT_TRUE(X()->WaitViewable(frame_->shell()));
    view_ = frame_->threadView();
    ShowFolder(Discover(context, name), rows);
  }
  void ShowFolder(MSG_FolderInfo* folder, int rows) {
    ASSERT_NE(folder, nullptr);
    frame_->loadFolder(folder);
    // The load has ended once the first line is displayed; a line shown
    // before that would give way to the first one when the selection ends.
    ASSERT_TRUE(Serve([&] {
      return view_->shownFolder() == folder && !view_->folderLoading() && view_->outliner()->rowCount() == rows &&
             (rows == 0 || view_->displayedLine() == 0);
    })) << server_.Log();
  }
  void Run(const char* name) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, view_->mainWidget());
    view_->runCommand(VOR_CommandNameIntern(name), nullptr, &request);
  }
  Widget Grid() { return view_->outliner()->mainWidget(); }
  XRectangle Cell(int row, int position) {
    XRectangle r = {0, 0, 0, 0};
    EXPECT_TRUE(VorGridCellRect(Grid(), row < 0 ? VorGRID_HEADING : VorGRID_CONTENT, row < 0 ? 0 : row, position, &r));
    return r;
  }
  static void PastClickTime() { usleep(static_cast<useconds_t>(XtGetMultiClickTime(X()->display())) * 1000 + 50000); }
  int32_t Toggle(int32_t command) { return MSG_QueryToggleState(view_->pane(), command, nullptr, 0); }
  // What the server holds, read by another client: the INBOX's subjects,
  // those of its messages marked deleted, and the Trash's, each sorted:
  // "INBOX:beta,gamma deleted:alpha Trash:".
  std::string OnServer() {
    static const char kScript[] = R"py(
import imaplib, sys
m = imaplib.IMAP4("127.0.0.1", int(sys.argv[1]))
m.login(sys.argv[2], sys.argv[3])
def subjects(box, criterion):
    typ, _ = m.select(box, readonly=True)
    if typ != "OK":
        return "-"
    typ, data = m.search(None, criterion)
    out = []
    for n in data[0].split():
        typ, d = m.fetch(n, "(BODY.PEEK[HEADER.FIELDS (SUBJECT)])")
        out.append(d[0][1].decode().strip().split(": ", 1)[-1])
    return ",".join(sorted(out))
print("INBOX:" + subjects("INBOX", "UNDELETED") + " deleted:" + subjects("INBOX", "DELETED") +
      " Trash:" + subjects("INBOX.Trash", "UNDELETED"))
m.logout()
)py";
    std::string out;
    if (cvtest::RunCommand({"python3", "-c", kScript, std::to_string(server_.port()), cvtest::DovecotImap::kUser,
                            cvtest::DovecotImap::kPassword},
                           &out) != 0)
      return "(imaplib failed) " + out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  // Serves the window until the server reads as expected.
  bool ServerBecomes(const std::string& expected, std::string* seen) {
    for (int i = 0; i < 60; ++i) {
      if ((*seen = OnServer()) == expected) return true;
      Serve([] { return false; }, 50);
    }
    return false;
  }
  std::vector<std::string> Subjects(VOR_ThreadView* view) {
    std::vector<std::string> out;
    for (int row = 0; row < view->outliner()->rowCount(); ++row) {
      if (!view->acquireRow(row)) continue;
      const char* t = view->cellText(0);
      out.push_back(t ? t : "");
      view->releaseRow();
    }
    return out;
  }

  std::vector<std::string> Subjects() { return Subjects(view_); }
  int Line(const std::string& subject) {
    std::vector<std::string> s = Subjects();
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == subject) return static_cast<int>(i);
    return -1;
  }

  int deleteModel_ = -1;
  cvtest::TempDir home_{"xmailimap"};
  VOR_ThreadFrame* frame_ = nullptr;
  VOR_ThreadView* view_ = nullptr;
  cvtest::DovecotImap server_;
  std::string host_;
};

TEST_F(ImapThreadWindow, TheInboxListsShowsItsFirstLineAndSortsByHeadingClicks) {
  // The window opens on the local Inbox; the server's INBOX is then picked.
  ViewContext* context = fe_OpenInboxWindow(X()->top(), nullptr, nullptr, false, false);
  auto* frame = context ? dynamic_cast<VOR_ThreadFrame*>(VOR_FrameForContext(context)) : nullptr;
  ASSERT_NE(frame, nullptr) << (Alerts().empty() ? "" : Alerts().front());
  ASSERT_TRUE(X()->WaitViewable(frame->shell()));
  MSG_IMAPFolderInfoMail* inbox = Discover(context, "INBOX");
  ASSERT_NE(inbox, nullptr);
  frame->loadFolder(inbox);
  VOR_ThreadView* view = frame->threadView();
  ASSERT_TRUE(Serve([&] { return view->outliner()->rowCount() == 3; })) << server_.Log();
  EXPECT_EQ(view->outliner()->visibleColumns(), 5);
  // The first line is selected and displayed once the selection has ended.
  EXPECT_TRUE(Serve([&] {
    const int* rows = nullptr;
    int count = 0;
    view->outliner()->selectedRows(&rows, &count);
    return view->displayedLine() == 0 && count == 1 && rows[0] == 0;
  }));
  VOR_MNBanner* banner = frame->banner();
  // Three messages, unread on the server (the shown one may be read by now).
  std::string info;
  EXPECT_TRUE(Serve([&] {
    info = LabelOf(banner->infoWidget());
    return info == "3 Unread, 3 Total" || info == "2 Unread, 3 Total";
  })) << info;
  EXPECT_EQ(LabelOf(banner->subtitleWidget()), "on server.");
  // The header download's progress gives way once its load ends.
  auto* dashboard = dynamic_cast<VOR_Dashboard*>(frame->getDashboard());
  ASSERT_NE(dashboard, nullptr);
  std::string status;
  EXPECT_TRUE(Serve([&] { return (status = LabelOf(dashboard->statusBar())) == "Document: Done."; })) << status;
  // The picker shows the server's INBOX, whose line it gained after the
  // server's listing.
  VOR_FolderDropdown* picker = frame->folderPicker();
  EXPECT_EQ(picker->selectedFolder(), inbox);
  const int position = VorComboBoxSelectedPos(picker->mainWidget()) - 1;
  ASSERT_GE(position, 0);
  char* text = XmTextFieldGetString(VorComboBoxTextField(picker->mainWidget()));
  EXPECT_EQ(std::string(text ? text : ""), picker->labelAt(position));
  EXPECT_NE(std::string(picker->labelAt(position)).find("Inbox"), std::string::npos) << picker->labelAt(position);
  XtFree(text);

  // Date sorts by date, Date again reverses that order.
  usleep(static_cast<useconds_t>(XtGetMultiClickTime(X()->display())) * 1000 + 50000);
  Widget grid = view->outliner()->mainWidget();
  XRectangle date = {0, 0, 0, 0};
  ASSERT_TRUE(VorGridCellRect(grid, VorGRID_HEADING, 0, 3, &date));
  const std::vector<std::string> byDate = {"alpha", "gamma", "beta"};
  const std::vector<std::string> reversed = {"beta", "gamma", "alpha"};
  std::vector<std::string> first;
  X()->Click(grid, date.x + 8, date.y + 3);
  EXPECT_TRUE(Serve([&] { return (first = Subjects(view)) == byDate || first == reversed; }))
      << testing::PrintToString(first);
  usleep(static_cast<useconds_t>(XtGetMultiClickTime(X()->display())) * 1000 + 50000);
  X()->Click(grid, date.x + 8, date.y + 3);
  const std::vector<std::string>& other = first == byDate ? reversed : byDate;
  EXPECT_TRUE(Serve([&] { return Subjects(view) == other; })) << testing::PrintToString(Subjects(view));
}

std::vector<std::string>& Opened() {
  static std::vector<std::string> opened;
  return opened;
}
// The pages the window opens, recorded; they load nothing (the record
// stays its opener's).
int RecordOpen(ViewContext*, URLRecord* url) {
  Opened().push_back(url && url->address ? url->address : "");
  return 0;
}

// "Manage Shared Folders" and "Manage Mailing List" follow the pages the
// server named for the shown folder, and open them in the window.
TEST_F(ImapThreadWindow, TheManageCommandsOpenTheServersPagesOfTheShownFolder) {
  OpenOn("INBOX", 3);
  if (HasFatalFailure()) return;
  auto* inbox = dynamic_cast<MSG_IMAPFolderInfoMail*>(view_->shownFolder());
  ASSERT_NE(inbox, nullptr);
  MSG_IMAPHost* host = inbox->Host();
  ASSERT_NE(host, nullptr);
  auto enabled = [&](const char* name) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, view_->mainWidget());
    return view_->commandEnabled(VOR_CommandNameIntern(name), nullptr, &request);
  };
  EXPECT_FALSE(enabled("managePublicFolders")) << "the server named no pages";
  EXPECT_FALSE(enabled("manageMailingList"));
  host->SetAdminURL("http://127.0.0.1:9/account");
  host->SetManageListsURL("http://127.0.0.1:9/lists");
  inbox->SetPageURL("http://127.0.0.1:9/inbox");
  ASSERT_TRUE(enabled("managePublicFolders"));
  ASSERT_TRUE(enabled("manageMailingList"));
  Opened().clear();
  xfdouble::shell().openURL = RecordOpen;
  Run("managePublicFolders");
  Run("manageMailingList");
  xfdouble::shell().openURL = RunLoad;
  EXPECT_EQ(Opened(), (std::vector<std::string>{"http://127.0.0.1:9/inbox", "http://127.0.0.1:9/lists"}));
}

TEST_F(ImapThreadWindow, TheSubjectHeadingThreadsNearItsLeftEdgeAndSortsFurtherRight) {
  ASSERT_TRUE(server_.Save("INBOX",
                           "From: Amy <amy@example.org>\r\nTo: test@example.org\r\nSubject: Re: alpha\r\n"
                           "Date: Thu, 5 Jan 2006 10:00:00 +0000\r\nMessage-ID: <re-alpha@example.org>\r\n"
                           "In-Reply-To: <alpha@example.org>\r\nReferences: <alpha@example.org>\r\n\r\n"
                           "reply body\r\n"));
  OpenOn("INBOX", 4);
  if (HasFatalFailure()) return;
  // Further right on Subject sorts by subject, the reply beside its root.
  XRectangle subject = Cell(-1, 0);
  PastClickTime();
  X()->Click(Grid(), subject.x + subject.width / 2, subject.y + 3);
  ASSERT_TRUE(Serve([&] { return Toggle(20) == 1; }));
  EXPECT_FALSE(view_->threadedHeading());
  EXPECT_EQ(view_->outliner()->rowCount(), 4);
  std::vector<std::string> sorted = Subjects();
  const std::vector<std::string> ascending = {"alpha", "Re: alpha", "beta", "gamma"};
  EXPECT_TRUE(sorted == ascending || sorted == std::vector<std::string>(ascending.rbegin(), ascending.rend()))
      << testing::PrintToString(sorted);
  // Near its left edge it threads: the reply goes under its root.
  PastClickTime();
  X()->Click(Grid(), subject.x + 3, subject.y + 3);
  ASSERT_TRUE(Serve([&] { return Toggle(23) == 1; }));
  EXPECT_TRUE(view_->threadedHeading());
  EXPECT_EQ(view_->outliner()->rowCount(), 3);
  const int root = Line("alpha");
  ASSERT_GE(root, 0) << testing::PrintToString(Subjects());
  EXPECT_EQ(MSG_LineOpenDelta(view_->pane(), root), 1);
  EXPECT_EQ(Line("Re: alpha"), -1);
}

// The delete models that take a deleted message out of the list: 2 marks
// it deleted on the server, 1 copies it into the server's Trash (which the
// listing makes) and marks the source deleted; either way the INBOX keeps
// it until the folder is expunged.
struct DeleteModel {
  int model;
  // What the server holds after each deletion of the test.
  const char* afterEach[4];
};

void PrintTo(const DeleteModel& m, std::ostream* out) { *out << "delete model " << m.model; }

class ImapDeleting : public ImapThreadWindow, public testing::WithParamInterface<DeleteModel> {
 protected:
  void SetUp() override {
    deleteModel_ = GetParam().model;
    ImapThreadWindow::SetUp();
  }
};

TEST_P(ImapDeleting, TheDisplayedMessageGivesWayToTheOneThatTookItsLine) {
  OpenOn("INBOX", 3);
  if (HasFatalFailure()) return;
  // By date.
  ASSERT_EQ(Subjects(), (std::vector<std::string>{"alpha", "gamma", "beta"}));
  std::string seen;
  ASSERT_TRUE(ServerBecomes(GetParam().afterEach[0], &seen)) << seen;
  auto showAndDelete = [&](int line) {
    view_->outliner()->selectOnlyRow(line);
    view_->showLine(line);
    Run("deleteMessage");
  };
  MSG_Pane* pane = view_->pane();
  // A middle line (gamma): the one that took its line.
  showAndDelete(1);
  ASSERT_TRUE(Serve([&] {
    return view_->outliner()->rowCount() == 2 && view_->messageView()->shownKey() == MSG_KeyOfLine(pane, 1);
  })) << testing::PrintToString(Subjects());
  EXPECT_EQ(view_->displayedLine(), 1);
  EXPECT_EQ(view_->arrowLabel(), "beta");
  EXPECT_TRUE(ServerBecomes(GetParam().afterEach[1], &seen)) << seen;
  // The last line (beta): the new last one.
  showAndDelete(1);
  ASSERT_TRUE(Serve([&] {
    return view_->outliner()->rowCount() == 1 && view_->messageView()->shownKey() == MSG_KeyOfLine(pane, 0);
  })) << testing::PrintToString(Subjects());
  EXPECT_EQ(view_->displayedLine(), 0);
  EXPECT_EQ(view_->arrowLabel(), "alpha");
  EXPECT_TRUE(ServerBecomes(GetParam().afterEach[2], &seen)) << seen;
  // Every message: nothing.
  showAndDelete(0);
  ASSERT_TRUE(
      Serve([&] { return view_->outliner()->rowCount() == 0 && view_->messageView()->shownKey() == kMsgKeyNone; }));
  EXPECT_EQ(view_->displayedLine(), -1);
  EXPECT_EQ(view_->arrowLabel(), "");
  EXPECT_TRUE(ServerBecomes(GetParam().afterEach[3], &seen)) << seen;
}

INSTANTIATE_TEST_SUITE_P(
    Models, ImapDeleting,
    testing::Values(DeleteModel{2,
                                {"INBOX:alpha,beta,gamma deleted: Trash:-", "INBOX:alpha,beta deleted:gamma Trash:-",
                                 "INBOX:alpha deleted:beta,gamma Trash:-", "INBOX: deleted:alpha,beta,gamma Trash:-"}},
                    DeleteModel{1,
                                {"INBOX:alpha,beta,gamma deleted: Trash:", "INBOX:alpha,beta deleted:gamma Trash:gamma",
                                 "INBOX:alpha deleted:beta,gamma Trash:beta,gamma",
                                 "INBOX: deleted:alpha,beta,gamma Trash:alpha,beta,gamma"}}),
    [](const testing::TestParamInfo<DeleteModel>& info) { return "Model" + std::to_string(info.param.model); });

TEST_F(ImapThreadWindow, TheCollapsedMessagePaneIsKeptPerFolder) {
  ASSERT_TRUE(server_.Save("INBOX.sub", Message("Dee <dee@example.org>", "delta", "Fri, 6 Jan 2006 10:00:00 +0000")));
  OpenOn("INBOX", 3);
  if (HasFatalFailure()) return;
  MSG_FolderInfo* inbox = view_->shownFolder();
  // The listing that brought the INBOX brings the subfolder too.
  auto* container = static_cast<MSG_IMAPFolderInfoContainer*>(master_->ImapMailRoot());
  MSG_IMAPFolderInfoMail* sub = nullptr;
  ASSERT_TRUE(Serve([&] { return (sub = container->FindOrCreateFolder("INBOX/sub", false)) != nullptr; }));
  // The subfolder records its pane open, the INBOX its pane closed.
  ShowFolder(sub, 1);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(view_->messagePaneShown());
  Run("toggleMessageExpansion");
  Run("toggleMessageExpansion");
  ShowFolder(inbox, 3);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(view_->messagePaneShown());
  Run("toggleMessageExpansion");
  EXPECT_FALSE(view_->messagePaneShown());
  EXPECT_FALSE(view_->messageView()->isManaged());
  // Each folder shows its own state, however often the window switches.
  const struct {
    MSG_FolderInfo* folder;
    int rows;
    bool shown;
  } kSteps[] = {{sub, 1, true}, {inbox, 3, false}, {sub, 1, true}, {inbox, 3, false}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.folder == sub ? "INBOX.sub" : "INBOX");
    ShowFolder(step.folder, step.rows);
    if (HasFatalFailure()) return;
    EXPECT_EQ(view_->messagePaneShown(), step.shown);
    EXPECT_EQ(view_->messageView()->isManaged(), step.shown);
  }
  // The arrow turns it back on, and the INBOX keeps that.
  Widget arrow = XtNameToWidget(view_->mainWidget(), "*arrowb");
  ASSERT_NE(arrow, nullptr);
  X()->Click(arrow, arrow->core.width / 2, arrow->core.height / 2);
  EXPECT_TRUE(Serve([&] { return view_->messagePaneShown(); }));
  ShowFolder(sub, 1);
  ShowFolder(inbox, 3);
  EXPECT_TRUE(view_->messagePaneShown());
}

TEST_F(ImapThreadWindow, ADoubleClickOpensAMessageWindowAndWithShiftANewOne) {
  OpenOn("INBOX", 3);
  if (HasFatalFailure()) return;
  // The list alone: every row is in view.
  Run("toggleMessageExpansion");
  auto windows = [] { return XP_ListLength(VOR_VellumoApp::singleton()->framesOfType(5)); };
  auto doubleClick = [&](int row, bool shift) {
    // Message windows open over the list: they move aside, and the clicks
    // wait until the list is the window under the pointer.
    XPObjectList* cursor = VOR_VellumoApp::singleton()->framesOfType(5);
    while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
      if (f->shell() && X()->WaitViewable(f->shell())) f->moveTo(805, 0);
    XRectangle r = Cell(row, 3);
    int y = -1;
    for (int at = 0; at < Grid()->core.height && y < 0; ++at)
      if (view_->outliner()->rowAtPoint(r.x + 8, at, nullptr) == row) y = at + 2;
    ASSERT_GE(y, 0) << "row " << row << " is not in view";
    PastClickTime();
    X()->MoveTo(Grid(), r.x + 8, y);
    ASSERT_TRUE(Serve([&] {
      XRaiseWindow(X()->display(), XtWindow(frame_->shell()));
      Window root = DefaultRootWindow(X()->display()), at = root, child = 0;
      int rx, ry, wx, wy;
      unsigned mask;
      XQueryPointer(X()->display(), root, &root, &child, &rx, &ry, &wx, &wy, &mask);
      while (child) {
        at = child;
        XTranslateCoordinates(X()->display(), root, at, rx, ry, &wx, &wy, &child);
      }
      return at == XtWindow(Grid());
    }));
    KeyCode shiftKey = XKeysymToKeycode(X()->display(), XK_Shift_L);
    if (shift) XTestFakeKeyEvent(X()->display(), shiftKey, True, CurrentTime);
    for (int i = 0; i < 2; ++i) {
      XTestFakeButtonEvent(X()->display(), 1, True, CurrentTime);
      XTestFakeButtonEvent(X()->display(), 1, False, CurrentTime);
    }
    if (shift) XTestFakeKeyEvent(X()->display(), shiftKey, False, CurrentTime);
    X()->Drain();
  };
  auto shows = [&](VOR_MsgFrame* window, int row) {
    return window && window->msgView()->shownKey() == MSG_KeyOfLine(view_->pane(), row);
  };
  PREF_WriteBool("mailnews.reuse_message_window", true);
  doubleClick(0, false);
  ASSERT_TRUE(Serve([&] { return windows() == 1; }));
  auto* first = static_cast<VOR_MsgFrame*>(XP_ListFirst(VOR_VellumoApp::singleton()->framesOfType(5)));
  EXPECT_TRUE(Serve([&] { return shows(first, 0); }));
  // Reused for the next message.
  doubleClick(1, false);
  EXPECT_TRUE(Serve([&] { return shows(first, 1); }));
  EXPECT_EQ(windows(), 1);
  // With Shift a new one shows the message; the first keeps its own.
  doubleClick(2, true);
  EXPECT_TRUE(Serve([&] { return windows() == 2; }));
  VOR_MsgFrame* second = nullptr;
  XPObjectList* cursor = VOR_VellumoApp::singleton()->framesOfType(5);
  while (auto* f = static_cast<VOR_MsgFrame*>(XP_ListStepObject(&cursor)))
    if (f != first) second = f;
  EXPECT_TRUE(Serve([&] { return shows(second, 2); }));
  EXPECT_TRUE(shows(first, 1));
  PREF_WriteBool("mailnews.reuse_message_window", false);
}

}  // namespace
}  // namespace xmtest
