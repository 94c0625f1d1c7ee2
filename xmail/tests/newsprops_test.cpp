// The news server and newsgroup property dialogs on Xvfb: the server's
// values and its early-login choice stored at the click, the group's
// counts ("???" for an unknown unread count), its HTML setting stored at
// the click; one dialog of each kind; every label has its text.
#include <gtest/gtest.h>
#include "xmail/tests/mailviews.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <Xm/Gadget.h>
#include <Xm/ToggleB.h>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "mail/panes/msgmast.h"
#include "prefs/prefapi.h"
#include "runtime/xp_file.h"
#include "xmail/xmnewsprops.h"

namespace xmtest {
namespace {

// A lookup that found no widget gives "(none)", so a missing child shows up as a failed comparison
// with a readable value.
std::string Text(Widget w) { return w ? LabelOf(w) : "(none)"; }

// Sends a real click to the middle of the widget through the X server. A gadget has no window of
// its own, so both the wait and the click go to its parent, with the gadget's position added: one
// at 10,20 sized 80 by 30 is clicked at 50,35 in the parent.
void Click(Widget w) {
  X()->WaitViewable(XmIsGadget(w) ? XtParent(w) : w);
  Dimension width = 0, height = 0;
  Position x = 0, y = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, XmNx, &x, XmNy, &y, nullptr);
  if (XmIsGadget(w)) X()->Click(XtParent(w), x + width / 2, y + height / 2);
  else X()->Click(w, width / 2, height / 2);
}

// OK and Cancel are left out because their names and texts are the same words. What remains are
// labels still showing their widget names, so callers expect an empty list.
std::vector<std::string> Unlabelled(Widget dialogShell) {
  std::vector<std::string> named;
  for (const std::string& n : NameLabels(dialogShell))
    if (n != "OK" && n != "Cancel") named.push_back(n);
  return named;
}

class NewsProps : public Profile {
 protected:
  void SetUp() override {
    Profile::SetUp();
    // A failed ASSERT in the base class leaves only that function, so the failure has to be
    // checked here before going on.
    if (HasFatalFailure()) return;
    // Each test gets a directory of its own, so one test never reads the .newsrc another has used.
    news_ = Scratch() + "/props-news" + std::to_string(++serial_);
    mkdir(news_.c_str(), 0700);
    // The temporary stream is closed at the end of this statement, so the line is on disk before
    // the master is made. The colon marks the group as subscribed, and 1-3 are its read articles.
    std::ofstream(news_ + "/.newsrc") << "comp.lang.c: 1-3\n";
    XP_SetNewsDirectorySetting(news_.c_str());
    XP_SetNewsHostResolver([](const char*) { return true; });
    PREF_WriteBool("news.enabled", true);
    PREF_WriteString("network.hosts.nntp_server", "news.example");
    // The directory, resolver and preferences above must be in place first, as the new master is
    // to start with them. The pointer from the base set-up is replaced just below.
    FreshMaster(dir_);
    master_ = fe_EnsureMailMaster();
    ASSERT_NE(master_, nullptr);
    master_->FolderTreeRoot();
    host_ = master_->DefaultNewsHost();
    ASSERT_NE(host_, nullptr);
  }
  // The dialogs go first, and their closing is served, before the base class takes the profile
  // down. A test that closed its own dialog leaves current() null and skips the call. The settings
  // outlive the fixture, so they are put back for the next test.
  void TearDown() override {
    if (auto* d = VOR_NewsServerPropDialog::current()) d->close();
    if (auto* d = VOR_NewsgroupPropDialog::current()) d->close();
    X()->Drain();
    PREF_WriteBool("news.enabled", false);
    PREF_ClearUserPref("network.hosts.nntp_server");
    XP_SetNewsDirectorySetting(nullptr);
    XP_SetNewsHostResolver(nullptr);
    Profile::TearDown();
  }
  std::string news_;
  MSG_NewsHost* host_ = nullptr;
  // Static because the test framework makes a new fixture object for each test; a plain member
  // would start at 0 every time.
  static int serial_;
};
int NewsProps::serial_ = 0;

TEST_F(NewsProps, TheServerDialogShowsTheHostAndStoresTheLoginChoiceAtTheClick) {
  // Fixes the starting choice, so the toggle states checked below do not depend on a default.
  host_->SetAuthenticateFirst(false);
  VOR_NewsServerPropDialog* d = fe_OpenNewsServerPropertiesOver(X()->top(), nullptr, host_);
  ASSERT_NE(d, nullptr);
  Widget shell = XtParent(d->dialogWidget());
  EXPECT_EQ(Unlabelled(shell), std::vector<std::string>{});
  ExpectDialogLooksLike(shell, "newsserverprops");
  EXPECT_EQ(Text(XtNameToWidget(shell, "*name_value")), "news.example");
  EXPECT_EQ(Text(XtNameToWidget(shell, "*port_value")), "119");
  EXPECT_EQ(Text(XtNameToWidget(shell, "*security_value")), "None");
  EXPECT_FALSE(XmToggleButtonGetState(d->promptToggle()));
  EXPECT_TRUE(XmToggleButtonGetState(d->anonymousToggle()));
  Click(d->promptToggle());
  // OK has not been pressed: the host already holds the choice after the click alone.
  EXPECT_TRUE(host_->AuthenticateFirst());
  EXPECT_FALSE(XmToggleButtonGetState(d->anonymousToggle()));
  // The set toggle clicked again stays set.
  Click(d->promptToggle());
  EXPECT_TRUE(host_->AuthenticateFirst());
  EXPECT_TRUE(XmToggleButtonGetState(d->promptToggle()));
  Click(d->anonymousToggle());
  EXPECT_FALSE(host_->AuthenticateFirst());
  EXPECT_FALSE(XmToggleButtonGetState(d->promptToggle()));

  // A second dialog replaces the first.
  VOR_NewsServerPropDialog* again = fe_OpenNewsServerPropertiesOver(X()->top(), nullptr, host_);
  // Serves what the first dialog's closing left behind, so the check below also shows that this
  // did not clear the second one from current().
  X()->Drain();
  EXPECT_EQ(VOR_NewsServerPropDialog::current(), again);
  Click(again->cancelButton());
  X()->Drain();
  EXPECT_EQ(VOR_NewsServerPropDialog::current(), nullptr);
}

TEST_F(NewsProps, TheGroupDialogShowsItsCountsAndStoresTheHtmlSettingAtTheClick) {
  // The group exists because of the line set-up wrote to .newsrc.
  MSG_FolderInfoNews* group = host_->GroupFolderNamed("comp.lang.c");
  ASSERT_NE(group, nullptr);
  VOR_NewsgroupPropDialog* d = fe_OpenNewsgroupProperties(X()->top(), nullptr, group);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Unlabelled(XtParent(d->dialogWidget())), std::vector<std::string>{});
  ExpectDialogLooksLike(XtParent(d->dialogWidget()), "newsgroupprops");
  EXPECT_EQ(Text(d->value("name_value")), "comp.lang.c");
  EXPECT_EQ(Text(d->value("location_value")), "news.example");
  // The server was never asked: the unread count is not known.
  MSG_FolderRow row{};
  MSG_FillFolderRow(master_, group, &row);
  EXPECT_EQ(Text(d->value("unread_value")), row.unread < 0 ? "???" : std::to_string(row.unread));
  // Only the unit at the end is checked, not the size itself. A missing widget would end in ")"
  // and fail.
  EXPECT_EQ(Text(d->value("space_value")).back(), 'k');
  EXPECT_FALSE(XmToggleButtonGetState(d->htmlToggle()));  // no group above takes HTML
  Click(d->htmlToggle());
  // The master answers 1 after this click and 0 after the next, so both directions are stored
  // before OK is pressed.
  EXPECT_EQ(master_->GroupAcceptsHtml(group), 1);
  Click(d->htmlToggle());
  EXPECT_EQ(master_->GroupAcceptsHtml(group), 0);
  EXPECT_FALSE(XmToggleButtonGetState(d->htmlToggle()));
  Click(d->okButton());
  X()->Drain();
  EXPECT_EQ(VOR_NewsgroupPropDialog::current(), nullptr);
  // Only newsgroups have this dialog (the Inbox of this master: set-up made
  // a fresh one after the profile's).
  MSG_FolderInfo* inbox = master_->LocalMailRoot()->FindFolderWithPath((dir_ + "/Inbox").c_str());
  ASSERT_NE(inbox, nullptr);
  EXPECT_EQ(fe_OpenNewsgroupProperties(X()->top(), nullptr, inbox), nullptr);
}

}  // namespace
}  // namespace xmtest
