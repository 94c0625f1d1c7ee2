// The subscription dialog over INN on Xvfb, its loads run as the program's
// main loop runs them: the missing group list is fetched at once, typing a
// name selects its first line (opening the levels above it) and clears the
// selection when nothing matches, the buttons follow the selection, the New
// tab asks the server at once, OK puts the marks in the newsrc and the new
// group in the folder tree; every label has its text; a second dialog
// replaces the first.
#include <gtest/gtest.h>
#include "tests/support/inn_fixture.h"
#include "xframe/tests/shell_doubles.h"
#include "xmail/tests/mailviews.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <Xm/Gadget.h>
#include <Xm/List.h>
#include <Xm/TextF.h>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgiface.h"
#include "mail/panes/msgmast.h"
#include "mail/panes/msgsubpane.h"
#include "mail/protocols/nntp.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"
#include "runtime/xp_file.h"
#include "xmail/xmfront.h"
#include "xmail/xmsubscribe.h"

namespace xmtest {
namespace {

// Runs the subscription dialog against a local INN server, with loads that really go over the
// network. SetUp starts the server, points the news directory and preferences at it, and makes
// RunLoad the shell's openURL, so a load the dialog starts goes through NET_BeginURLLoad and ends
// in LoadEnded. The test waits for loads through Serve, which polls connections and drains X
// events until its condition holds. Results are read from the list rows, the newsrc on disk and
// the news host's folders.
void LoadEnded(URLRecord* url, int32_t status, ViewContext*) {
  if (status != 4 && url) NET_ReleaseURLRecord(url);
}
int RunLoad(ViewContext* context, URLRecord* url) {
  // Taken before the load begins, so the reference is already held whenever LoadEnded runs.
  // LoadEnded gives one back for a status other than 4.
  NET_RetainURLRecord(url);
  return NET_BeginURLLoad(url, 65, context, LoadEnded);
}

std::string Read(const std::string& path) {
  // A file that cannot be opened reads as an empty string, not as an error.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class SubscribeWindow : public Profile {
 protected:
  void SetUp() override {
    Profile::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function, so the failure has to be
    // checked here.
    if (HasFatalFailure()) return;
    // SetUp runs before each test, but a function's static is initialised once, so PR_Init runs
    // once per process. The comma expression drops its result and stores true.
    static const bool runtime = (PR_Init("main", 24, 0, 0), true);
    (void)runtime;
    // The server must be up before the preferences are written, because the port comes from
    // inn_.port().
    ASSERT_TRUE(inn_.Start({"local.test", "local.other", "comp.lang.c", "comp.lang.cpp", "comp.os.linux"}))
        << inn_.error();
    // The counter gives each test a directory of its own (subscribe-news1, then subscribe-news2),
    // so marks written by one test do not reach the next.
    news_ = Scratch() + "/subscribe-news" + std::to_string(++serial_);
    mkdir(news_.c_str(), 0700);
    // The temporary stream closes at the end of the statement, so the line is in the file before
    // the news code starts. The colon means subscribed, and 1 is the article already read.
    std::ofstream(news_ + "/.newsrc") << "local.test: 1\n";
    XP_SetNewsDirectorySetting(news_.c_str());
    XP_SetNewsHostResolver([](const char*) { return true; });
    PREF_WriteBool("news.enabled", true);
    PREF_WriteString("network.hosts.nntp_server", "127.0.0.1");
    PREF_WriteInt("news.server_port", inn_.port());
    NET_CleanupNews();
    NET_RegisterNewsModule();
    xfdouble::shell().openURL = RunLoad;
    FreshMaster(dir_);
    master_ = fe_EnsureMailMaster();
    ASSERT_NE(master_, nullptr);
    master_->FolderTreeRoot();
    frame_ = new MailFrame();
  }
  void TearDown() override {
    // The dialog goes before the frame it was opened on. Deleting null does nothing when the test
    // has already closed it.
    delete VOR_SubscribeDialog::current();
    // SetUp may have stopped before making the frame. Loads are stopped and their connections
    // given 500 steps to close while the frame and its context still exist.
    if (frame_ && frame_->getContext()) NET_StopWindowLoadsQuiet(frame_->getContext());
    Serve([] { return NET_OpenConnectionCount() == 0; }, 500);
    delete frame_;
    NET_CleanupNews();
    xfdouble::shell().openURL = nullptr;
    PREF_WriteBool("news.enabled", false);
    PREF_ClearUserPref("network.hosts.nntp_server");
    PREF_ClearUserPref("news.server_port");
    XP_SetNewsDirectorySetting(nullptr);
    XP_SetNewsHostResolver(nullptr);
    Profile::TearDown();
  }
  template <typename Condition>
  static bool Serve(Condition condition, int steps = 10000) {
    // Each step sleeps 2 ms, so the default 10000 steps last at least 20 seconds and 500 at least
    // one. The condition is tested before each step and once more after the last.
    for (int i = 0; i < steps; ++i) {
      if (condition()) return true;
      NET_PollConnections(-1, 3);
      X()->Drain();
      usleep(2000);
    }
    return condition();
  }
  VOR_SubscribeDialog* Open() {
    VOR_SubscribeDialog* d = fe_OpenSubscribeDialog(frame_, frame_->mainWidget(), frame_->getContext(), nullptr);
    // Clicks need a window on the screen, so the dialog is waited for before it is handed to the
    // test.
    if (d) X()->WaitViewable(d->dialogWidget());
    return d;
  }
  static std::vector<std::string> Rows(Widget list) {
    XmStringTable items = nullptr;
    int count = 0;
    // The item table belongs to the list and is not freed here; only the unparsed text of each row
    // is.
    XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
      char* text = static_cast<char*>(
          XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
      out.push_back(text ? text : "");
      XtFree(text);
    }
    return out;
  }
  static std::vector<std::string> Selected(Widget list) {
    int* positions = nullptr;
    int count = 0;
    std::vector<std::string> out;
    std::vector<std::string> rows = Rows(list);
    // With nothing selected this returns False and there is no array to free. Positions count from
    // 1, so position 3 is rows[2].
    if (XmListGetSelectedPos(list, &positions, &count)) {
      for (int i = 0; i < count; ++i) out.push_back(rows[static_cast<size_t>(positions[i] - 1)]);
      XtFree(reinterpret_cast<char*>(positions));
    }
    return out;
  }
  // Tells a running load by whether the dialog would let it be stopped.
  static bool Loading(VOR_SubscribeDialog* d) { return d->commandEnabled("stopLoading"); }
  // A user's click in the middle of the button.
  static void Click(Widget w) {
    Dimension width = 0, height = 0;
    Position x = 0, y = 0;
    // x and y are relative to the parent, so they are added only for a gadget: one at x 10 with
    // width 80 is clicked at 50 in the parent.
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, XmNx, &x, XmNy, &y, nullptr);
    // A gadget draws in its parent's window.
    if (XmIsGadget(w)) X()->Click(XtParent(w), x + width / 2, y + height / 2);
    else X()->Click(w, width / 2, height / 2);
  }

  cvtest::InnServer inn_;
  std::string news_;
  MailFrame* frame_ = nullptr;
  static int serial_;
};
int SubscribeWindow::serial_ = 0;

TEST_F(SubscribeWindow, TypingSelectsTheGroupAndOkPutsTheMarksInTheNewsrc) {
  VOR_SubscribeDialog* d = Open();
  ASSERT_NE(d, nullptr);
  std::vector<std::string> named;
  // OK and Cancel are proper button texts even where they equal the widget's name, so they do not
  // count as missing labels.
  for (const std::string& n : NameLabels(XtParent(d->dialogWidget())))
    if (n != "OK" && n != "Cancel") named.push_back(n);
  EXPECT_EQ(named, std::vector<std::string>{});
  // The list was never fetched: the dialog asks for it at once.
  Widget list = d->list(0);
  // The end of the load alone is not enough; the rows must be there too.
  ASSERT_TRUE(Serve([&] { return !Loading(d) && Rows(list).size() >= 2; })) << Rows(list).size();
  std::vector<std::string> rows = Rows(list);
  // comp.lang.c, comp.lang.cpp and comp.os.linux are the three groups counted in the one closed
  // line.
  EXPECT_NE(std::find(rows.begin(), rows.end(), "+     comp.* (3 groups)"), rows.end());
  ExpectDialogLooksLike(XtParent(d->dialogWidget()), "subscribe");

  // Each keystroke selects the first line the text begins.
  XmTextFieldSetString(d->entry(0), const_cast<char*>("local.o"));
  EXPECT_EQ(Selected(list), (std::vector<std::string>{"     [ ] local.other"}));
  EXPECT_TRUE(XtIsSensitive(d->button(0, "setSubscribe")));
  EXPECT_FALSE(XtIsSensitive(d->button(0, "clearSubscribe")));
  XmTextFieldSetString(d->entry(0), const_cast<char*>("local.zz"));
  EXPECT_EQ(Selected(list), std::vector<std::string>{});
  EXPECT_FALSE(XtIsSensitive(d->button(0, "setSubscribe")));
  XmTextFieldSetString(d->entry(0), const_cast<char*>("local.o"));
  Click(d->button(0, "setSubscribe"));
  EXPECT_EQ(Selected(list), (std::vector<std::string>{"     [x] local.other"}));
  XmTextFieldSetString(d->entry(0), const_cast<char*>("local.t"));
  // This group shows as marked without a click because SetUp's newsrc subscribes to it.
  EXPECT_EQ(Selected(list), (std::vector<std::string>{"     [x] local.test"}));
  Click(d->button(0, "clearSubscribe"));
  // Lets any load finish first, so the one seen after the tab change belongs to the New tab.
  Serve([&] { return !Loading(d); });

  // The New tab asks the server for new groups as soon as it shows.
  d->selectTab(2);
  EXPECT_TRUE(Loading(d));
  ASSERT_TRUE(Serve([&] { return !Loading(d); }));
  EXPECT_EQ(Rows(d->list(2)), std::vector<std::string>{});

  // The dialog is gone after this click, so d is not used again; the rest is checked through the
  // file and the host.
  Click(d->okButton());
  EXPECT_EQ(VOR_SubscribeDialog::current(), nullptr);
  std::string newsrc = Read(news_ + "/.newsrc");
  // The new group has a colon and no read articles. The dropped one keeps its line and its 1, with
  // an exclamation mark for unsubscribed.
  EXPECT_NE(newsrc.find("local.other: \n"), std::string::npos) << newsrc;
  EXPECT_NE(newsrc.find("local.test! 1\n"), std::string::npos) << newsrc;
  MSG_NewsHost* host = master_->DefaultNewsHost();
  ASSERT_NE(host, nullptr);
  MSG_FolderInfoNews* other = host->GroupFolderNamed("local.other");
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->Subscribed());
  EXPECT_EQ(other->Parent(), reinterpret_cast<MSG_FolderInfo*>(host->Container()));
}

TEST_F(SubscribeWindow, CancelDropsTheMarksAndASecondDialogReplacesTheFirst) {
  VOR_SubscribeDialog* d = Open();
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(Serve([&] { return !Loading(d) && Rows(d->list(0)).size() >= 2; }));
  XmTextFieldSetString(d->entry(0), const_cast<char*>("comp.os"));
  ASSERT_EQ(Selected(d->list(0)).size(), 1u);
  Click(d->button(0, "setSubscribe"));
  Serve([&] { return !Loading(d); });
  // The first dialog is still open with an uncommitted mark. Neither replacing it nor cancelling
  // the second may write that mark, and d is not used after this.
  VOR_SubscribeDialog* again = Open();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(VOR_SubscribeDialog::current(), again);
  Serve([&] { return !Loading(again); });
  Click(again->cancelButton());
  EXPECT_EQ(VOR_SubscribeDialog::current(), nullptr);
  EXPECT_EQ(Read(news_ + "/.newsrc").find("comp.os.linux"), std::string::npos);
}

TEST_F(SubscribeWindow, OkWhileTheListLoadsStopsItAndCommits) {
  VOR_SubscribeDialog* d = Open();
  ASSERT_NE(d, nullptr);
  // Nothing has called Serve yet, so the load begun on opening is still running when OK is
  // clicked.
  ASSERT_TRUE(Loading(d));
  EXPECT_TRUE(XtIsSensitive(d->button(0, "stopLoading")));
  Click(d->okButton());
  EXPECT_EQ(VOR_SubscribeDialog::current(), nullptr);
  // The dialog has closed, but its connection needs further polling to end.
  EXPECT_TRUE(Serve([] { return NET_OpenConnectionCount() == 0; }));
  // The subscription already in the newsrc stays.
  EXPECT_NE(Read(news_ + "/.newsrc").find("local.test: 1"), std::string::npos);
}

}  // namespace
}  // namespace xmtest
