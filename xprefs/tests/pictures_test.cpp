// Every page of the preferences dialog, and the dialogs its buttons open,
// compared under Xvfb with pictures stored beside the test. Only the top
// left corner of each is compared, and a pixel only counts when it differs
// clearly, in fewer than one pixel in three: other fonts move and widen the
// texts, but a page that lost its frames, fields or lists, or one drawn in
// other colours, is far off. Each picture must also show more than a plain
// background. CV_WRITE_REFERENCE=1 stores the pictures anew.
#include <gtest/gtest.h>
#include "tests/support/refpicture.h"
#include "xframe/tests/shell_doubles.h"
#include "xprefs/tests/dialogfixture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <X11/Xutil.h>

#include "mail/panes/msgiface.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fealerts.h"
#include "xmail/xmfront.h"
#include "xprefs/prefsdialog.h"

namespace {

using xptest::PrefsDialog;

constexpr int kWidth = 300;
constexpr int kHeight = 180;

// "Mail & Groups" -> "mail_groups".
std::string PictureName(const std::string& category) {
  std::string out;
  for (char c : category) {
    if (isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    else if (!out.empty() && out.back() != '_') out += '_';
  }
  return out;
}

class PagePictures : public PrefsDialog {
 public:
  void SetUp() override {
    PrefsDialog::SetUp();
    if (HasFatalFailure()) return;
    // Alerts a page might raise at init are recorded, not shown.
    FE_AlertOps ops{};
    ops.showAlert = [](ViewContext*, const char*) {};
    ops.showMessage = [](ViewContext*, const char*) {};
    ops.askConfirm = [](ViewContext*, const char*) { return false; };
    FE_InstallAlertOps(ops);
    xfdouble::shell().top = x_->top();
    std::string cmd = "mkdir -p '" + dir_ + "/Mail' '" + dir_ + "/News'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    PREF_WriteString("mail.directory", (dir_ + "/Mail").c_str());
    PREF_WriteString("news.directory", (dir_ + "/News").c_str());
    PREF_WriteBool("mail.check_new_mail", false);
    PREF_WriteInt("mail.server_type", 0);
    PREF_WriteString("network.hosts.pop_server", "pop.example");
    PREF_WriteString("mail.identity.username", "Ann Example");
    PREF_WriteString("mail.identity.useremail", "ann@example.org");
    // Paths in the pages do not change with the test's temporary folder.
    PREF_WriteString("browser.cache.directory", "/tmp/cache");
    PREF_WriteString("browser.download_directory", "/tmp");
    FreshMaster();
    fe_ReadAllPrefRows(&fe_globalPrefs);
  }
  void TearDown() override {
    if (dialog_) dialog_->cancel();
    dialog_ = nullptr;
    x_->Drain();
    FreshMaster();
    FE_ResetAlertOps();
    PrefsDialog::TearDown();
  }
  static void FreshMaster() {
    if (MSG_Master* master = fe_MailMasterObject()) MSG_DisposeMaster(master);
    MSG_DisposePrefs(fe_EnsureMailPrefs());  // after the master, which listens to them
    fe_ForgetMailStateForTests();
  }
  // The corner of a realized widget (areaWidth x areaHeight) against its
  // picture.
  void ExpectLooksLike(Widget w, const std::string& name, int areaWidth = kWidth, int areaHeight = kHeight) {
    ASSERT_TRUE(x_->WaitViewable(w)) << name;
    x_->Drain();
    XSync(x_->display(), False);
    x_->Drain();
    Dimension width = 0, height = 0;
    XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
    ASSERT_GE(width, areaWidth) << name;
    ASSERT_GE(height, areaHeight) << name;
    std::string path = std::string(CV_SOURCE_DIR) + "/xprefs/tests/pictures/" + name + ".ppm";
    std::vector<unsigned char> rgb, reference;
    ASSERT_TRUE(
        cvtest::ReadAgainstReference(x_->display(), XtWindow(w), 0, 0, areaWidth, areaHeight, path, &rgb, &reference))
        << "reference picture " << path;
    // The background is the commonest colour.
    std::map<uint32_t, int> counts;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) ++counts[rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]];
    int most = 0;
    for (const auto& entry : counts) most = std::max(most, entry.second);
    int differing = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3)
      if (cvtest::ChannelDistance(rgb, reference, i) > 48) ++differing;
    int fromBackground = static_cast<int>(rgb.size() / 3) - most;
    EXPECT_LT(differing, areaWidth * areaHeight / 3) << path;
    EXPECT_GT(fromBackground, areaWidth * areaHeight / 50) << name << " shows hardly more than its background";
  }
};

TEST_F(PagePictures, EveryPageLooksLikeItsPicture) {
  Open(nullptr);
  for (const char* parent : {"Browser", "Mail & Groups", "Editor"}) dialog_->openCategory(parent);
  dialog_->refreshList();
  x_->Drain();
  int pages = 0;
  for (PrefsCategory* category : dialog_->categories()) {
    for (PrefsCategory* c : [&] {
           std::vector<PrefsCategory*> all{category};
           all.insert(all.end(), category->children.begin(), category->children.end());
           return all;
         }()) {
      dialog_->setCurrentCategory(c);
      x_->Drain();
      ASSERT_EQ(dialog_->currentCategory(), c);
      SCOPED_TRACE(c->name);
      ExpectLooksLike(dialog_->pageForm(), "page_" + PictureName((c->parent ? c->parent->name + " " : "") + c->name));
      ++pages;
    }
  }
  EXPECT_EQ(pages, 23);
}

TEST_F(PagePictures, TheDialogsOfThePagesLookLikeTheirPictures) {
  // No POP server yet, so New offers a new server.
  PREF_WriteString("network.hosts.pop_server", "");
  fe_ReadAllPrefRows(&fe_globalPrefs);
  Open(nullptr);
  for (const char* parent : {"Advanced", "Browser", "Mail & Groups"}) dialog_->openCategory(parent);
  dialog_->refreshList();
  struct Row {
    const char* category;
    const char* button;
    const char* dialog;
  };
  const Row rows[] = {
      {"Proxies", "*view", "*prefsProxiesView"},
      {"Languages", "*addButton", "*prefsLang"},
      {"Applications", "*newButton", "*prefsApplEdit"},
      {"Read Receipts", "*customizeButton", "*prefsDialogReceipts"},
      {"Mail Server", "*mailnewsMserver*newButton", "*MailServerInfo"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.dialog);
    dialog_->setCurrentCategory(dialog_->findCategory(row.category));
    x_->Drain();
    Widget button = Find(row.button);
    ASSERT_NE(button, nullptr);
    XtSetSensitive(button, True);
    XtCallCallbacks(button, XmNactivateCallback, nullptr);
    x_->Drain();
    Widget d = XtNameToWidget(XtParent(dialog_->dialogWidget()), row.dialog);
    ASSERT_NE(d, nullptr);
    ExpectLooksLike(XtParent(d), "dialog_" + PictureName(row.dialog));
  }
  // The news-server dialog waits for its answer: it is looked at from a
  // timer inside its wait, then cancelled.
  dialog_->setCurrentCategory(dialog_->findCategory("News Server"));
  x_->Drain();
  Widget news = XtNameToWidget(XtParent(dialog_->dialogWidget()), "*NewsServerInfo");
  ASSERT_NE(news, nullptr);
  struct Look {
    PagePictures* test;
    Widget dialog;
    bool seen;
  } look{this, news, false};
  XtAppAddTimeOut(
      x_->app(), 10,
      [](XtPointer closure, XtIntervalId*) {
        auto* l = static_cast<Look*>(closure);
        l->test->ExpectLooksLike(XtParent(l->dialog), "dialog_newsserverinfo", 240, 120);
        l->seen = true;
        XtCallCallbacks(l->dialog, XmNcancelCallback, nullptr);
      },
      &look);
  XtCallCallbacks(Find("*serverAddButton"), XmNactivateCallback, nullptr);
  x_->Drain();
  EXPECT_TRUE(look.seen);
}

}  // namespace
