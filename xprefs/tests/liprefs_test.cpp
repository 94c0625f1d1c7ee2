// The roaming pages and dialogs under Xvfb with the compiled-in fallback
// texts: the guest rule, the remembered item toggles, the login dialog's
// Cancel and OK, the options dialog, and the conflict dialog's answer,
// each driven by XTest clicks; every label shows a text of its own, and
// the conflict dialog looks like its reference picture.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/refpicture.h"
#include "tests/support/xtoolkit.h"
#include "xframe/tests/shell_doubles.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <X11/keysym.h>
#include <Xm/Form.h>
#include <Xm/TextF.h>
#include <Xm/ToggleBG.h>

#include "prefs/prefapi.h"
#include "prefs/prefobscure.h"
#include "xprefs/liprefs.h"

namespace {

// A click in the middle of a widget (a gadget clicks through its parent).
void ClickWidget(cvtest::XToolkit* x, Widget w, int atX = -1) {
  // A gadget has no window of its own, so its position inside the parent is added to the point. A
  // true widget is clicked in its own window, where the offset stays 0.
  Widget window = XtIsWidget(w) ? w : XtParent(w);
  Position px = 0, py = 0;
  if (!XtIsWidget(w)) XtVaGetValues(w, XmNx, &px, XmNy, &py, nullptr);
  Dimension width = 0, height = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, nullptr);
  // A negative atX means the middle of the width; otherwise it counts from the left edge. Text
  // fields are clicked at 5 and a toggle at 8, close to their left ends.
  x->Click(window, px + (atX >= 0 ? atX : width / 2), py + height / 2);
}

// Labels that show their widget names; the message boxes' own buttons are
// named by their English texts.
void ExpectOwnTexts(Widget w) {
  std::vector<std::string> named;
  int seen = 0;
  cvtest::LabelsShowingTheirNames(w, &named, &seen);
  // Without this, a tree in which no label was found would pass the loop below with nothing
  // checked.
  EXPECT_GT(seen, 0);
  for (const std::string& n : named)
    if (n != "OK" && n != "Cancel" && n != "Apply") ADD_FAILURE() << "label shows its name: " << n;
}

// The X connection is made once and shared by the tests of the suite, while the preference store
// is set up anew for each test. gtest builds a new fixture object per test, so shell_ starts null
// and stays null in tests that open only dialogs.
class Roaming : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    // A failed start leaves x_ null and is reported by the assertion in SetUp, so each test fails
    // with the name of the missing program and none runs without a display.
    if (!x_->Start("corvanis", cvtest::FallbackResources())) {
      delete x_;
      x_ = nullptr;
    }
  }
  static void TearDownTestSuite() {
    delete x_;
    x_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(x_, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    xfdouble::shell().top = x_->top();
    // The store is emptied and started again with no file path, so values written by an earlier
    // test cannot reach this one.
    PREF_Cleanup();
    PREF_Init(nullptr);
    PREF_WriteBool("li.enabled", true);
    PREF_WriteString("li.login.name", "ann");
    fe_InstallRoamingPrefs();
    // Set explicitly because the guest state is a process-wide switch, and a test that turns it on
    // could otherwise affect the next.
    fe_SetRoamingGuest(false);
  }
  void TearDown() override {
    if (shell_) XtDestroyWidget(shell_);
    x_->Drain();
    PREF_Cleanup();
  }
  // A top-level form to embed pages in.
  Widget Form() {
    // The shell is kept for TearDown but not realized yet: pages are created and attached to each
    // other first, and Show realizes the finished tree.
    shell_ = XtVaAppCreateShell("roamPages", "Corvanis", topLevelShellWidgetClass, x_->display(), XtNtitle,
                                "Roaming pages", nullptr);
    Widget form = XtVaCreateManagedWidget("prefs", xmFormWidgetClass, shell_, nullptr);
    return form;
  }
  void Show(VOR_PrefsPage* page) {
    XtManageChild(page->pageWidget());
    XtRealizeWidget(shell_);
    // A fatal assertion in a helper returns from the helper alone; the calling test carries on
    // with the failure recorded.
    ASSERT_TRUE(x_->WaitViewable(shell_));
  }
  void ClickOn(Widget w) { ClickWidget(x_, w); }
  void ExpectLabelsShowText(Widget w) { ExpectOwnTexts(w); }
  static bool On(Widget toggle) { return XmToggleButtonGadgetGetState(toggle); }
  // XtIsSensitive also looks at the ancestors, so a field counts as greyed when the frame around
  // it is.
  static bool Sensitive(Widget w) { return XtIsSensitive(w); }

  // Static so that the timer callbacks, which are lambdas without captures, can reach it.
  static cvtest::XToolkit* x_;
  Widget shell_ = nullptr;
};
cvtest::XToolkit* Roaming::x_ = nullptr;

// The leading star in the names lets the widget be found at any depth. A name not found is
// recorded as a failure and null is returned.
Widget Child(VOR_PrefsPage* page, const char* name) {
  Widget w = XtNameToWidget(page->pageWidget(), name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

TEST_F(Roaming, AGuestsGeneralAndServerPagesAreInsensitiveButNotItsItems) {
  // The guest state is set before the pages are created and filled, and the files page is built
  // under it too, so the difference in sensitivity comes from the pages themselves.
  fe_SetRoamingGuest(true);
  Widget form = Form();
  VOR_PrefsPageLIGeneral general(form, 0);
  general.create();
  general.init();
  VOR_PrefsPageLIServer server(form, 0);
  server.create();
  server.init();
  VOR_PrefsPageLIFiles files(form);
  files.create();
  files.init();
  // The three pages share one form, so they are stacked by attachments: server below general,
  // files below server.
  XtVaSetValues(server.frame(), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, general.pageWidget(), nullptr);
  XtVaSetValues(files.frame(), XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, server.frame(), nullptr);
  XtManageChild(server.frame());
  XtManageChild(files.frame());
  Show(&general);
  for (const char* name : {"*enableToggle", "*userText", "*savePasswordToggle"})
    EXPECT_FALSE(Sensitive(Child(&general, name))) << name;
  for (const char* name : {"*ldapToggle", "*httpToggle", "*ldapAddrText", "*httpBaseText"})
    EXPECT_FALSE(Sensitive(Child(&server, name))) << name;
  for (const char* name : {"*bookmarkToggle", "*cookiesToggle", "*prefsToggle"})
    EXPECT_TRUE(Sensitive(Child(&files, name))) << name;
  ExpectLabelsShowText(shell_);
  fe_SetRoamingGuest(false);
}

TEST_F(Roaming, TheServerPageChoosesByTheExactProtocolAndActsAsARadioPair) {
  PREF_WriteString("li.protocol", "LDAP");  // capitals are not "ldap"
  Widget form = Form();
  VOR_PrefsPageLIServer server(form, 0);
  server.create();
  server.init();
  Show(&server);
  Widget ldap = Child(&server, "*ldapToggle"), http = Child(&server, "*httpToggle");
  // The stored "LDAP" is not an exact match, so the page falls to the HTTP choice and greys the
  // LDAP address.
  EXPECT_TRUE(On(http));
  EXPECT_FALSE(Sensitive(Child(&server, "*ldapAddrText")));
  ClickOn(ldap);
  EXPECT_TRUE(On(ldap));
  EXPECT_FALSE(On(http));
  EXPECT_TRUE(Sensitive(Child(&server, "*ldapAddrText")));
  ClickOn(ldap);  // switched off by the user: on again
  EXPECT_TRUE(On(ldap));
  server.save();
  char* p = nullptr;
  // A result of 0 means the value was read. The text is a copy that the caller releases with free.
  ASSERT_EQ(PREF_ReadStringCopy("li.protocol", &p), 0);
  EXPECT_STREQ(p, "ldap");
  free(p);
}

TEST_F(Roaming, UserPreferencesOffAndOnBringsBackAddressBookAndFilters) {
  PREF_WriteBool("li.client.liprefs", true);
  PREF_WriteBool("li.client.addressbook", true);
  PREF_WriteBool("li.client.filters", false);
  PREF_WriteBool("li.client.cookies", true);
  PREF_LockAtDefault("li.client.cookies");
  Widget form = Form();
  VOR_PrefsPageLIFiles files(form);
  files.create();
  files.init();
  Show(&files);
  Widget prefs = files.toggle("prefsToggle"), book = files.toggle("addrbookToggle"),
         filters = files.toggle("filterToggle");
  EXPECT_TRUE(On(book));
  EXPECT_FALSE(Sensitive(files.toggle("cookiesToggle")));  // locked: shown, not changeable
  // Switching the user preferences off clears and greys the address book. Switching them on again
  // restores what was there before, not a fixed state: the address book was on and returns, the
  // filters were off and stay off.
  ClickOn(prefs);
  EXPECT_FALSE(On(prefs));
  EXPECT_FALSE(On(book));
  EXPECT_FALSE(Sensitive(book));
  ClickOn(prefs);
  EXPECT_TRUE(On(book));
  EXPECT_FALSE(On(filters));
  EXPECT_TRUE(Sensitive(book));
  ExpectLabelsShowText(shell_);
}

// The dialog's whole window against the picture stored beside the test, a
// tenth of its pixels free to differ (labels use the machine's fonts);
// CV_WRITE_REFERENCE=1 stores it.
void ExpectLooksLike(Widget shell, const char* picture) {
  Display* display = XtDisplay(shell);
  Dimension sw = 0, sh = 0;
  XtVaGetValues(shell, XmNwidth, &sw, XmNheight, &sh, nullptr);
  std::string ref = std::string(CV_SOURCE_DIR) + "/xprefs/tests/" + picture;
  // A negative result means there was no comparison, and it would satisfy the upper limit, hence
  // the separate lower check. For a window of 400 by 300 the limit is 12000 of 120000 pixels.
  int differing = cvtest::PixelsDifferingFromReference(display, XtWindow(shell), 0, 0, sw, sh, ref);
  EXPECT_GE(differing, 0) << "reference picture " << ref << " of " << sw << "x" << sh;
  EXPECT_LT(differing, sw * sh / 10) << ref;
}

TEST_F(Roaming, LoginCancelChangesNothingAndOkSavesTheObscuredPassword) {
  PREF_ClearUserPref("li.login.password");
  // Cancel goes first, so its round can show that no password was stored; after the OK round there
  // would be one.
  for (int round = 0; round < 2; ++round) {
    bool ok = round == 1;
    // The dialog call further down returns only once the dialog is answered, so the user's part is
    // queued beforehand and runs from the dialog's own event loop. The round travels as the
    // closure: null for Cancel, non-null for OK.
    XtAppAddTimeOut(
        x_->app(), 10,
        [](XtPointer closure, XtIntervalId*) {
          bool ok = closure != nullptr;
          VOR_LILoginDialog* d = fe_CurrentRoamingLoginDialog();
          ASSERT_NE(d, nullptr);
          ASSERT_TRUE(x_->WaitViewable(d->dialogWidget()));
          Widget pw = XtNameToWidget(d->page()->pageWidget(), "*passwordText");
          ASSERT_NE(pw, nullptr);
          Widget user = XtNameToWidget(d->page()->pageWidget(), "*userText");
          EXPECT_FALSE(XmIsTextField(user)) << "the name is shown, not edited";
          ClickWidget(x_, pw, 5);
          // For these characters the X key symbol equals the character code, so the cast is enough
          // to type the word.
          for (const char* c = "secret"; *c; ++c) x_->Key(static_cast<KeySym>(*c));
          x_->Drain();
          char* shown = XmTextFieldGetString(pw);
          EXPECT_STREQ(shown, "******") << "the password shows only as stars";
          XtFree(shown);
          ExpectOwnTexts(XtParent(d->dialogWidget()));
          if (ok) ExpectLooksLike(XtParent(d->dialogWidget()), "lilogin.ppm");
          ClickWidget(x_, ok ? d->okButton() : d->cancelButton());
        },
        ok ? reinterpret_cast<XtPointer>(1) : nullptr);
    int result = fe_RoamingLoginDialog(x_->top());
    char* stored = nullptr;
    // An empty stored value counts as no password, so the Cancel round passes whether the
    // preference is absent or empty.
    bool have = PREF_ReadStringCopy("li.login.password", &stored) == 0 && stored && *stored;
    if (!ok) {
      EXPECT_EQ(result, 2);
      EXPECT_FALSE(have);
      EXPECT_TRUE(PREF_BoolValue("li.enabled"));
    } else {
      EXPECT_EQ(result, 1);
      ASSERT_TRUE(have);
      EXPECT_STRNE(stored, "secret");  // obscured
      char* plain = SUI_RevealString(stored);
      EXPECT_STREQ(plain, "secret");
      free(plain);
    }
    free(stored);
  }
}

// The window manager's close takes the dialog with its shell: the login
// and the conflict question end as a cancel, not waiting on a dialog gone.
TEST_F(Roaming, ClosingTheLoginOrTheConflictWindowIsACancel) {
  // Once the login (or else the question) shows, its window is closed.
  auto closeWhenShown = [](bool question) {
    XtAppAddTimeOut(
        x_->app(), 10,
        [](XtPointer closure, XtIntervalId*) {
          // The two dialogs have different classes, so both pointers are converted to their common
          // base before the choice between them.
          VOR_Dialog* d = closure ? static_cast<VOR_Dialog*>(fe_CurrentRoamingConflictDialog())
                                  : static_cast<VOR_Dialog*>(fe_CurrentRoamingLoginDialog());
          ASSERT_NE(d, nullptr);
          ASSERT_TRUE(x_->WaitViewable(d->dialogWidget()));
          // The close request goes to the shell, the parent of the dialog widget, since that is
          // the window a window manager handles.
          x_->SendDeleteWindow(XtWindow(XtParent(d->dialogWidget())));
        },
        question ? reinterpret_cast<XtPointer>(1) : nullptr);
  };
  PREF_ClearUserPref("li.login.password");
  closeWhenShown(false);
  EXPECT_EQ(fe_RoamingLoginDialog(x_->top()), 2);
  EXPECT_EQ(fe_CurrentRoamingLoginDialog(), nullptr);
  char* stored = nullptr;
  EXPECT_FALSE(PREF_ReadStringCopy("li.login.password", &stored) == 0 && stored && *stored);
  free(stored);

  closeWhenShown(true);
  // Starts at a value that is no answer, so the check for 2 also proves that the callback ran
  // before the call returned.
  int32_t answer = -1;
  FE_ShowLIConflictDialog([](void* closure, int32_t a) { *static_cast<int32_t*>(closure) = a; }, &answer,
                          "Upload conflict", "Local and server copies of Bookmarks File are in conflict.",
                          "Keep Local File", "Keep Server File");
  EXPECT_EQ(answer, 2);
  EXPECT_EQ(fe_CurrentRoamingConflictDialog(), nullptr);
}

TEST_F(Roaming, TheOptionsDialogSavesServerAndItems) {
  PREF_WriteString("li.protocol", "ldap");
  // This dialog is not modal: manage returns at once, so the test can click and type directly and
  // needs no timer as the login does.
  auto* d = new VOR_LILoginAdvancedDialog(x_->top());
  d->manage();
  ASSERT_TRUE(x_->WaitViewable(d->dialogWidget()));
  Widget http = XtNameToWidget(d->server()->frame(), "*httpToggle");
  ClickOn(http);
  Widget base = XtNameToWidget(d->server()->frame(), "*httpBaseText");
  ClickWidget(x_, base, 5);
  for (const char* c = "store"; *c; ++c) x_->Key(static_cast<KeySym>(*c));
  ExpectLabelsShowText(XtParent(d->dialogWidget()));
  ExpectLooksLike(XtParent(d->dialogWidget()), "lioptions.ppm");
  ClickWidget(x_, d->okButton());
  x_->Drain();
  char* p = nullptr;
  ASSERT_EQ(PREF_ReadStringCopy("li.protocol", &p), 0);
  EXPECT_STREQ(p, "http");
  free(p);
  ASSERT_EQ(PREF_ReadStringCopy("li.server.http.baseURL", &p), 0);
  EXPECT_STREQ(p, "store");
  free(p);
}

int32_t g_answer = -1;

// The answer packs two things: the low part 1 is the second button and the top bit is the toggle.
// As a signed 32-bit number this is negative, so it is compared as unsigned.
TEST_F(Roaming, TheSecondButtonWithTheToggleAnswers0x80000001) {
  XtAppAddTimeOut(
      x_->app(), 10,
      [](XtPointer, XtIntervalId*) {
        VOR_LIConflictDialog* d = fe_CurrentRoamingConflictDialog();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(x_->WaitViewable(d->dialogWidget()));
        // The toggle is set before the picture is compared, so the reference shows it switched on.
        ClickWidget(x_, XtNameToWidget(d->dialogWidget(), "*alwaysToggle"), 8);
        ExpectOwnTexts(XtParent(d->dialogWidget()));
        Widget shell = XtParent(d->dialogWidget());
        Dimension sw = 0, sh = 0;
        XtVaGetValues(shell, XmNwidth, &sw, XmNheight, &sh, nullptr);
        std::string ref = std::string(CV_SOURCE_DIR) + "/xprefs/tests/liconflict.ppm";
        int differing = cvtest::PixelsDifferingFromReference(x_->display(), XtWindow(shell), 0, 0, sw, sh, ref);
        EXPECT_GE(differing, 0) << "reference picture " << ref;
        EXPECT_LT(differing, sw * sh / 10);
        ClickWidget(x_, d->cancelButton());
      },
      nullptr);
  FE_ShowLIConflictDialog([](void*, int32_t a) { g_answer = a; }, nullptr, "Download conflict",
                          "Local and server copies of Cookies File are in conflict.", "Keep Local File",
                          "Keep Server File");
  EXPECT_EQ(static_cast<uint32_t>(g_answer), 0x80000001u);
}

}  // namespace
