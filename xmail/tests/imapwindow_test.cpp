// The message-list window over dovecot's INBOX in this process, on Xvfb:
// the loads of the window run as the program's main loop runs them (the
// network library's poll, the IMAP connections' queued events, the runtime's
// threads), the folder tree comes from the server's listing. Once the
// selection that brings the headers in has ended, the window shows what it
// shows for a local folder: the first line selected and displayed, the
// banner's counts, "on server." and the folder picker on the INBOX; heading
// clicks sort by date and reverse.
#include <gtest/gtest.h>
#include "tests/support/dovecot_fixture.h"
#include "xframe/tests/shell_doubles.h"
#include "xmail/tests/mailviews.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <Xm/TextF.h>

#include "compat/combobox/vorcombo.h"
#include "mail/folders/msgimapfolder.h"
#include "mail/folders/msgimapurl.h"
#include "mail/panes/msgprotocol.h"
#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapevents.h"
#include "mail/protocols/imap/imaphost.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/mailbox/mailbox.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefobscure.h"
#include "runtime/rtinit.h"
#include "runtime/rtthread.h"
#include "runtime/xp_file.h"
#include "xframe/dashboard.h"
#include "xframe/outliner.h"
#include "xmail/xmbanner.h"
#include "xmail/xmfolderdrop.h"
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

  cvtest::TempDir home_{"xmailimap"};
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

}  // namespace
}  // namespace xmtest
