// Tool tips on a real server: a button's tip after the pointer rests on it,
// placed under it; keys hide it; the preference turns tips off but not the
// status line's documentation strings; a callback's text is shown as it is.
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include "prefs/prefapi.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"

namespace {
cvtest::XToolkit* g_tx = nullptr;
ViewContext g_context;
ViewContextOps g_ops;
std::vector<std::string> g_status;
// Texts are kept in order, so a test can tell one call from a repeated one. A null is stored as
// "(null)", because a std::string cannot be built from a null pointer.
void RecordStatus(ViewContext*, const char* text) { g_status.push_back(text ? text : "(null)"); }
}  // namespace

// The window's context, for the status line.
static const FE_AtStart kContextDoubles([] {
  FE_ContextOps live = {};
  // Whatever widget is asked about, the answer is the one g_context, whose ops SetUp fills in
  // before each test.
  live.contextForWidget = [](_WidgetRec*) { return &g_context; };
  FE_InstallContextOps(live);
});

namespace {

// The two strings are bound to the widget name "tipped", so the buttons "other" and "plain" get
// neither from here.
const char* const kTipFallback[] = {"*fontList: fixed", "*tipLabel.fontList: fixed",
                                    "*tipped.tipString: Reload this page",
                                    "*tipped.documentationString: Load this page again", nullptr};

class Tips : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_tx = new cvtest::XToolkit;
    if (!g_tx->Start("corvanis", kTipFallback)) {
      delete g_tx;
      // Back to null when the server cannot be started; SetUp then fails the test before a widget
      // is touched.
      g_tx = nullptr;
      return;
    }
    char path[] = "/tmp/xdialogs-tips-prefs-XXXXXX";
    // mkstemp writes the final name into path, which is why the name is stored for the unlink only
    // afterwards.
    int fd = mkstemp(path);
    if (fd >= 0) {
      close(fd);
      PREF_Init(path);
      prefs_ = path;
    }
  }
  static void TearDownTestSuite() {
    if (!prefs_.empty()) unlink(prefs_.c_str());
    delete g_tx;
    g_tx = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(g_tx, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    g_ops = {};
    g_ops.showProgressText = RecordStatus;
    g_context = {};
    g_context.ops = &g_ops;
    g_status.clear();
    // The preference outlives a test and one test turns tips off, so it is set again here.
    PREF_WriteBool("browser.chrome.toolbar_tips", true);
    shell_ = XtVaCreatePopupShell("tipWindow", topLevelShellWidgetClass, g_tx->top(), XtNx, 100, XtNy, 100, nullptr);
    Widget row = XtVaCreateManagedWidget("row", xmRowColumnWidgetClass, shell_, nullptr);
    button_ = XtVaCreateManagedWidget("tipped", xmPushButtonWidgetClass, row, nullptr);
    other_ = XtVaCreateManagedWidget("other", xmPushButtonWidgetClass, row, nullptr);
    XtPopup(shell_, XtGrabNone);
    ASSERT_TRUE(g_tx->WaitViewable(shell_));
    g_tx->MoveTo(shell_, 400, 400);  // away
  }
  void TearDown() override {
    // The tip window is a popup of the top shell, not of shell_, so it would not go away merely as
    // a child of shell_.
    fe_HideTips();
    XtDestroyWidget(shell_);
    g_tx->Drain();
  }
  template <class F>
  bool Until(F done) {
    // Up to 400 rounds with 5 ms of sleep give at least two seconds, well over the 500 ms a tip
    // waits. The condition is asked once more after the loop, so success in the last round still
    // counts.
    for (int i = 0; i < 400 && !done(); ++i) {
      g_tx->Drain();
      usleep(5000);
    }
    return done();
  }
  // Serves events until a timer longer than the tip's delay has fired.
  void PastTheDelay() {
    // The timer writes into this stack variable, so the wait has to outlast it: 800 ms against the
    // two seconds of Until.
    bool fired = false;
    XtAppAddTimeOut(
        g_tx->app(), 800, [](XtPointer f, XtIntervalId*) { *static_cast<bool*>(f) = true; }, &fired);
    Until([&] { return fired; });
  }
  static Widget TipShell() {
    Widget top = g_tx->top();
    // The tip window is created under the parent of the widget's shell, here the top shell. A
    // destroyed popup can stay in the list until Xt finishes the destruction, hence the
    // being_destroyed test.
    for (Cardinal i = 0; i < top->core.num_popups; ++i)
      if (strcmp(XtName(top->core.popup_list[i]), "tipShell") == 0 && !top->core.popup_list[i]->core.being_destroyed)
        return top->core.popup_list[i];
    return nullptr;
  }
  static std::string TipText() {
    Widget shell = TipShell();
    if (!shell || !VorNumChildren(shell)) return "";
    XmString s = nullptr;
    // The label hands out a copy of its string, which is freed below together with the unparsed
    // text.
    XtVaGetValues(VorChildrenList(shell)[0], XmNlabelString, &s, nullptr);
    char* text =
        static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
    std::string out = text ? text : "";
    XtFree(text);
    XmStringFree(s);
    return out;
  }
  static std::string prefs_;
  Widget shell_ = nullptr, button_ = nullptr, other_ = nullptr;
};
std::string Tips::prefs_;

TEST_F(Tips, ATipComesUnderTheButtonAfterThePointerRestsAndAKeyHidesIt) {
  fe_InstallTipHandlers(button_);
  g_tx->MoveTo(button_, 3, 3);
  EXPECT_FALSE(fe_TipShown());  // not at once
  // The documentation string is sent on entry, without the delay. Exactly one entry also shows
  // that further motion inside the button sends nothing.
  EXPECT_EQ(g_status, std::vector<std::string>{"Load this page again"});
  ASSERT_TRUE(Until([] { return fe_TipShown(); }));
  EXPECT_EQ(TipText(), "Reload this page");
  Position rx = 0, ry = 0, tx = 0, ty = 0;
  XtTranslateCoords(button_, 0, 0, &rx, &ry);
  XtVaGetValues(TipShell(), XtNx, &tx, XtNy, &ty, nullptr);
  // Half the button's width to the right and 5 pixels below its lower edge: a 40 by 20 button at
  // (100, 50) has its tip at (120, 75).
  EXPECT_EQ(tx, rx + button_->core.width / 2);
  EXPECT_EQ(ty, ry + button_->core.height + 5);
  // A key hides the tip but leaves the button as the current widget, so the move away below still
  // finds something to leave and sends the empty text.
  g_tx->Key(XK_Shift_L);
  EXPECT_FALSE(fe_TipShown());
  // Leaving clears the status line.
  g_tx->MoveTo(shell_, 400, 400);
  EXPECT_EQ(g_status.back(), "");
}

TEST_F(Tips, WithTipsOffOnlyTheDocumentationStringShows) {
  PREF_WriteBool("browser.chrome.toolbar_tips", false);
  fe_InstallTipHandlers(button_);
  g_tx->MoveTo(button_, 3, 3);
  // The absence of a tip means something only once the 500 ms have gone by.
  PastTheDelay();
  EXPECT_FALSE(fe_TipShown());
  EXPECT_EQ(g_status, std::vector<std::string>{"Load this page again"});
}

TEST_F(Tips, ACallbacksTextIsShownAndStaysItsOwn) {
  static char text[] = "From the owner";
  struct Owner {
    static void Tip(Widget, XtPointer, TipCallbackData* data) {
      // Reason 1 asks for the tip's text and reason 2 for the documentation string; the latter is
      // left unanswered here.
      if (data->reason == 1) *data->text = text;
    }
  };
  fe_RegisterTipClient(other_, Owner::Tip, nullptr);
  g_tx->MoveTo(other_, 3, 3);
  ASSERT_TRUE(Until([] { return fe_TipShown(); }));
  EXPECT_EQ(TipText(), "From the owner");
  g_tx->Click(other_, 3, 3);  // a button press hides it
  EXPECT_FALSE(fe_TipShown());
  EXPECT_STREQ(text, "From the owner");
  // A widget without a tip resource or callback text shows none.
  Widget plain = XtVaCreateManagedWidget("plain", xmPushButtonWidgetClass, XtParent(other_), nullptr);
  fe_InstallTipHandlers(plain);
  // Lets the row lay out and map the new button before the pointer is sent to it.
  g_tx->Drain();
  g_tx->MoveTo(plain, 3, 3);
  PastTheDelay();
  // The timer does run for this widget, but PopupTip finds no text and returns before creating a
  // window.
  EXPECT_FALSE(fe_TipShown());
}

}  // namespace
