// The mail download window: made by a mail view's new-mail command over the
// window that asked, it runs the download on a progress pane of its own,
// shows itself past the password check, and goes when the download ends,
// when its loads end, or at once when nothing could start.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"
#include "xmail/tests/xmtest.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <X11/IntrinsicP.h>

#include "mail/panes/msgiface.h"
#include "mail/panes/msgpane.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_list.h"
#include "xframe/app.h"
#include "xframe/command.h"
#include "xmail/xmdownload.h"
#include "xmail/xmfront.h"
#include "xmail/xmview.h"

namespace {

using xmtest::Alerts;

struct MailView : VOR_MNView {
  MailView(VOR_Frame* frame, MSG_Pane* pane) : VOR_MNView(frame, nullptr, frame->getContext(), nullptr) {
    attachPane(pane);
    setMainWidget(XtVaCreateManagedWidget("view", coreWidgetClass, frame->viewParentWidget(), XtNwidth, 500, XtNheight,
                                          400, nullptr));
  }
  ~MailView() override { dropPane(); }
};

VOR_MailDownloadFrame* DownloadWindow() {
  XPObjectList* cursor = VOR_VellumoApp::singleton()->allFrames();
  while (auto* f = static_cast<VOR_Frame*>(XP_ListStepObject(&cursor)))
    if (f->getType() == 9 && !f->deferredDeletion()) return static_cast<VOR_MailDownloadFrame*>(f);
  return nullptr;
}

// A POP3 server that takes the connection and never greets: the download
// stays running until something stops it.
struct SilentServer {
  SilentServer() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), n) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    address = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
  ~SilentServer() { close(fd); }
  int fd;
  std::string address;
};

bool CommandEnabled(MSG_Pane* pane, int32_t command) {
  bool enabled = false;
  return MSG_QueryCommandState(pane, command, nullptr, 0, &enabled, nullptr, nullptr, nullptr) == 0 && enabled;
}

class MailDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(xmtest::X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    Alerts().clear();
    PREF_SetNotify(true);
    PREF_WriteBool("mail.use_movemail", false);
    PREF_WriteBool("network.online", true);
    PREF_WriteInt("mail.server_type", 0);
    frame = new xmtest::MailFrame;
    pane = MSG_NewThreadPane(frame->getContext(), fe_EnsureMailMaster());
    ASSERT_NE(pane, nullptr);
    view = new MailView(frame, pane);
    frame->attachView(view);
    view->manage();
    frame->manage();
    frame->moveTo(200, 150);
    ASSERT_TRUE(xmtest::Eventually([&] { return frame->getX() == 200 && frame->getY() == 150; }));
    VOR_VellumoApp::singleton()->subscribe(VOR_VellumoApp::doneGettingNewMail, &heard, Heard);
  }
  void TearDown() override {
    VOR_VellumoApp::singleton()->unsubscribe(VOR_VellumoApp::doneGettingNewMail, &heard, Heard);
    xmtest::DeleteFrames();
    // The settings as the other suites of the process find them.
    for (const char* name : {"mail.use_movemail", "network.online", "mail.server_type", "network.hosts.pop_server"})
      PREF_ClearUserPref(name);
    PREF_SetNotify(false);
  }
  static void Heard(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void*) {
    ++static_cast<Counter*>(self)->count;
  }
  struct Counter : VOR_NotificationCenter {
    int count = 0;
  } heard;
  xmtest::MailFrame* frame = nullptr;
  MSG_Pane* pane = nullptr;
  MailView* view = nullptr;
};

TEST_F(MailDownload, WindowIsCentredOverTheAskerAndRunsForItsPaneUntilTheDownloadEnds) {
  SilentServer server;
  ASSERT_FALSE(server.address.empty());
  PREF_WriteString("network.hosts.pop_server", server.address.c_str());
  view->fetchNewMail();
  VOR_MailDownloadFrame* w = DownloadWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(XtName(w->shell()), "MessageDownload");
  EXPECT_EQ(xmtest::LabelOf(w->downloadView()->label()), "Getting new messages...");
  EXPECT_EQ(xmtest::LabelOf(w->stopButton()), "Cancel");
  EXPECT_TRUE(xmtest::NameLabels(w->shell()).empty()) << xmtest::NameLabels(w->shell()).front();
  // The label has room for twice its text.
  Dimension labelWidth = 0;
  XtVaGetValues(w->downloadView()->label(), XmNwidth, &labelWidth, nullptr);
  EXPECT_GT(labelWidth, 150);
  ASSERT_TRUE(w->isManaged());
  const int cx = frame->getX() + frame->getWidth() / 2, cy = frame->getY() + frame->getHeight() / 2;
  EXPECT_TRUE(xmtest::Eventually([&] {
    return std::abs(w->getX() + w->getWidth() / 2 - cx) <= 2 && std::abs(w->getY() + w->getHeight() / 2 - cy) <= 2;
  })) << w->getX()
      << "," << w->getY();

  // The download runs on a progress pane for the asking pane, which meanwhile
  // offers no second download.
  MSG_Pane* progress = w->downloadView()->pane();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->PaneKind(), MSG_PROGRESSPANE);
  EXPECT_EQ(progress->OwnerPane(), pane);
  EXPECT_EQ(w->getContext()->type, VC_ProgressPane);
  EXPECT_TRUE(pane->ProgressBusy());
  EXPECT_FALSE(CommandEnabled(pane, 0));
  // The download went to the window's own context.
  EXPECT_EQ(xfdouble::shell().loads.back(), "pop3://" + server.address);

  // Past the password check the window is shown again (it was closed by
  // hand: unmanaged); the end of the download closes it.
  w->unmanage();
  FE_NotifyPaneChange(progress, false, 8, 0);
  EXPECT_TRUE(w->isManaged());
  EXPECT_EQ(heard.count, 0);
  FE_NotifyPaneChange(progress, true, 9, 0);
  ASSERT_TRUE(xmtest::Eventually([&] { return DownloadWindow() == nullptr && heard.count == 1; }));
  EXPECT_FALSE(pane->ProgressBusy());
  EXPECT_TRUE(CommandEnabled(pane, 0));
  EXPECT_TRUE(Alerts().empty());
}

TEST_F(MailDownload, CancelIsOnWhileLoadsRunAndTheEndOfTheLoadsClosesTheWindowOnce) {
  SilentServer server;
  ASSERT_FALSE(server.address.empty());
  PREF_WriteString("network.hosts.pop_server", server.address.c_str());
  view->fetchNewMail();
  VOR_MailDownloadFrame* w = DownloadWindow();
  ASSERT_NE(w, nullptr);
  const char* stop = VOR_CommandNameIntern("stopLoading");
  EXPECT_TRUE(w->knowsCommand(stop, nullptr, nullptr));
  FrontEndViewData* fe = w->getContext()->feData;
  fe->loadCount = 1;
  EXPECT_TRUE(w->commandEnabled(stop, nullptr, nullptr));
  fe->loadCount = 0;
  EXPECT_FALSE(w->commandEnabled(stop, nullptr, nullptr));
  // The loads' end closes the window; the download's own end notice that
  // follows does not close it a second time.
  w->allConnectionsComplete(nullptr);
  MSG_Pane* progress = w->downloadView()->pane();
  FE_NotifyPaneChange(progress, true, 9, 0);
  ASSERT_TRUE(xmtest::Eventually([&] { return DownloadWindow() == nullptr && heard.count == 1; }));
  xmtest::X()->Drain();
  EXPECT_EQ(heard.count, 1);
  EXPECT_FALSE(pane->ProgressBusy());
}

TEST_F(MailDownload, ADownloadThatCannotStartSaysWhyAndTheWindowGoes) {
  PREF_WriteString("network.hosts.pop_server", "");
  view->fetchNewMail();
  ASSERT_TRUE(xmtest::Eventually([&] { return DownloadWindow() == nullptr && heard.count == 1; }));
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_NE(Alerts()[0].find("No mail server has been specified"), std::string::npos) << Alerts()[0];
  EXPECT_FALSE(pane->ProgressBusy());
}

}  // namespace

namespace {

// The news clean-up says so in the window; with no newsgroup asking for a
// purge nothing starts, and the window goes at once as when it is done.
TEST_F(MailDownload, CleaningUpNewsShowsItsLabelAndEndsWhenThereIsNothingToPurge) {
  auto* w = new VOR_MailDownloadFrame(frame->shell(), frame, pane);
  w->cleanUpNews();
  EXPECT_EQ(xmtest::LabelOf(w->downloadView()->label()), "Cleaning up news messages...");
  ASSERT_TRUE(xmtest::Eventually([&] { return DownloadWindow() == nullptr && heard.count == 1; }));
  EXPECT_TRUE(Alerts().empty());
  EXPECT_FALSE(pane->ProgressBusy());
}

}  // namespace
