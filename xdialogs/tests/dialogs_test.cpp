// Message dialogs under a real X server: the modal loop, answers from the
// buttons and from the window manager, stacking over an open dialog; errno
// texts; the widget-building helpers.
#include <gtest/gtest.h>
#include "tests/support/fallback.h"
#include "tests/support/xtoolkit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/DialogS.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>

#include "docscript/lkevent.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fecontexts.h"
#include "runtime/viewcontext.h"
#include "widgets/Util.h"
#include "xdialogs/dialogs.h"

namespace {

// Opens dialogs on an X server and answers them from inside their own modal wait. A modal call
// blocks while it runs the main loop through TestMainLoopOnce, so a test first queues its answer
// with Later; the timer then fires within that loop, inspects the dialog, clicks or closes it, and
// the results are checked once the call returns. The fixture shares one X connection per suite and
// gives each test its own window and context, which g_live offers as the first live one. Dialogs
// that do not block are found after draining the event queue.
cvtest::XToolkit* g_x = nullptr;
std::vector<ViewContext*> g_live;
Widget g_top = nullptr;

}  // namespace

// The application whose events the modal loop serves (each suite of the
// binary sets its own) and the top-level shell the dialogs read.
XtAppContext g_loopApp = nullptr;
Widget g_loopTop = nullptr;

// The shell's side of the wait, the live list and the message texts.
static void TestMainLoopOnce() { XtAppProcessEvent(g_loopApp ? g_loopApp : g_x->app(), XtIMAll); }
// Set by a test while its dialog waits: the program is to end.
bool g_exitPending = false;
static bool TestExitPending() { return g_exitPending; }
// An index past the end gives null, so with one live window index 0 answers and index 1 does not.
static ViewContext* TestLiveContextAt(int index) {
  return index >= 0 && index < static_cast<int>(g_live.size()) ? g_live[index] : nullptr;
}
static _WidgetRec* TestTopLevelShell() { return g_loopTop ? g_loopTop : g_top; }
const char* FE_MessageText(XPMessageId id) {
  // Text 1065 is a format: error 300 comes out as "unknown error code 300". An id without a case
  // gives "?", which shows up in a comparison instead of crashing.
  switch (id) {
    case 13: return "Permission denied";
    case 1065: return "unknown error code %d";
    case 1494: return "[JavaScript Application]";
  }
  return "?";
}

namespace {

// The program's own fallback resources: titles and labels are checked as
// the program shows them.
const char* const* const kFallback = cvtest::FallbackResources();

// The server connection lasts for the suite, while the window, front-end data and context are made
// anew for each test, so dialogs left open by one test are not found by the next.
class Dialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_x = new cvtest::XToolkit;
    // When the server does not start, g_x goes back to null, and the assertion in SetUp then fails
    // with the name of the program needed instead of the tests running without a display.
    if (!g_x->Start("corvanis", kFallback)) {
      delete g_x;
      g_x = nullptr;
      return;
    }
    g_top = g_x->top();
    g_loopApp = g_x->app();
    g_loopTop = g_top;
  }
  static void TearDownTestSuite() {
    delete g_x;
    g_x = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(g_x, nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    window_ = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, g_x->display(), XtNwidth, 200,
                                 XtNheight, 100, nullptr);
    // The managed child is also the parent the text field test looks up by the name "area".
    XtVaCreateManagedWidget("area", xmRowColumnWidgetClass, window_, XtNwidth, 200, XtNheight, 100, nullptr);
    XtRealizeWidget(window_);
    XtPopup(window_, XtGrabNone);
    ASSERT_TRUE(g_x->WaitViewable(window_));
    // Both records are members, so they are cleared before they are linked again: context to
    // front-end data, front-end data to shell. A dialog finds its parent window along this path.
    fe_ = {};
    fe_.shell = window_;
    context_ = {};
    context_.feData = &fe_;
    g_live = {&context_};
  }
  void TearDown() override {
    // The list points at a member of the fixture, so it is emptied before that goes away.
    // Destroying the window takes its popups with it, such as the error dialog that the errno test
    // leaves open.
    g_live.clear();
    XtDestroyWidget(window_);
    g_x->Drain();
  }
  // The viewable dialog shell called name on or above the window.
  static Widget FindDialog(Widget under, const char* name) {
    // Searches depth first from the newest popup, as Xt appends to the list. The index is
    // unsigned, so it is tested before it is decremented and an empty list is never entered.
    // Stacked dialogs are popups of other dialogs, hence the recursion.
    for (Cardinal i = under->core.num_popups; i-- > 0;) {
      Widget p = under->core.popup_list[i];
      // A widget destroyed during event dispatch stays in its parent's list until the second phase
      // of the destroy, and must not count as an open dialog.
      if (p->core.being_destroyed) continue;
      if (strcmp(XtName(p), name) == 0 && XmIsDialogShell(p)) return p;
      if (Widget deeper = FindDialog(p, name)) return deeper;
    }
    return nullptr;
  }
  static std::string MessageOf(Widget dialogShell) {
    // The message box goes by one of two names, so the second is tried when the first is not
    // found.
    Widget box = XtNameToWidget(dialogShell, "*dialog");
    if (!box) box = XtNameToWidget(dialogShell, "*message");
    XmString s = nullptr;
    XtVaGetValues(box, XmNmessageString, &s, nullptr);
    char* text = nullptr;
    // Fetches the first segment with the default tag, which is the whole text for the one-line
    // messages checked here. Motif hands out a copy of the compound string, so both it and the
    // extracted text are freed.
    XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
    std::string out = text ? text : "";
    XtFree(text);
    XmStringFree(s);
    return out;
  }
  // Runs f from the loop once the dialog is up.
  static void Later(std::function<void()> f) {
    // The function has to outlive this call, so it moves to the heap and Run deletes it. What it
    // captures by reference lives in the test's frame, which is still there because the test is
    // blocked in the modal call when the timer fires.
    auto* copy = new std::function<void()>(std::move(f));
    XtAppAddTimeOut(g_x->app(), 50, Run, copy);
  }
  static void Run(XtPointer closure, XtIntervalId*) {
    // The function may itself open a modal dialog and run a nested loop, so it is deleted only
    // after it has returned.
    auto* f = static_cast<std::function<void()>*>(closure);
    (*f)();
    delete f;
  }
  Widget window_ = nullptr;
  FrontEndViewData fe_;
  ViewContext context_;
};

TEST_F(Dialogs, ErrnoTexts) {
  static const std::string lead(2000, 'a');
  // The lead goes on a line of its own above the error text and is cut to 900 characters: 2000 in
  // gives 900, a newline and "Permission denied". Numbers the system does not know, negative ones
  // too, go through the "unknown error code %d" text.
  struct {
    int error;
    const char* lead;
    std::string text;
  } cases[] = {
      {EACCES, nullptr, "Permission denied"},
      {300, nullptr, "unknown error code 300"},
      {-4, nullptr, "unknown error code -4"},
      {ENOENT, "Cannot open x", "Cannot open x\nNo such file or directory"},
      {EACCES, lead.c_str(), std::string(900, 'a') + "\nPermission denied"},
  };
  for (auto& c : cases) {
    char out[2048];
    fe_ErrnoMessageText(c.error, c.lead, out, sizeof out);
    EXPECT_EQ(out, c.text) << c.error;
  }
  // No error number is passed, so the dialog takes it from errno, which is set directly before the
  // call. The call does not wait for an answer; draining the queue lets the dialog come up and it
  // can then be examined without Later.
  errno = EACCES;
  fe_ShowErrnoMessage(&context_, nullptr);
  g_x->Drain();
  Widget dialog = FindDialog(window_, "error_popup");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(MessageOf(dialog), "Permission denied");
  EXPECT_FALSE(XtIsManaged(XmMessageBoxGetChild(XtNameToWidget(dialog, "*dialog"), XmDIALOG_CANCEL_BUTTON)));
}

TEST_F(Dialogs, AQuestionClosedByTheWindowManagerAnswersNo) {
  std::string title;
  // The title is copied while the dialog is up, because the dialog is already destroyed when the
  // question returns.
  Later([&] {
    Widget dialog = FindDialog(window_, "question_popup");
    ASSERT_NE(dialog, nullptr);
    char* t = nullptr;
    XtVaGetValues(dialog, XtNtitle, &t, nullptr);
    title = t ? t : "";
    EXPECT_EQ(XtParent(dialog), window_);
    g_x->SendDeleteWindow(XtWindow(dialog));
  });
  EXPECT_FALSE(fe_AskQuestion(nullptr, "Close me?"));  // the first live window
  EXPECT_EQ(title, "Corvanis: Question");
  EXPECT_EQ(FindDialog(window_, "question_popup"), nullptr);
}

// The streaming question: its buttons read as the resources say and each
// answer, clicked as a user would, comes back as the caller's 1, 0 or -1.
TEST_F(Dialogs, TheStreamingQuestionAnswersPlaySaveFirstOrCancelled) {
  struct {
    unsigned char button;  // 0: closed by the window manager
    int answer;
  } cases[] = {{XmDIALOG_OK_BUTTON, 1}, {XmDIALOG_APPLY_BUTTON, 0}, {XmDIALOG_CANCEL_BUTTON, -1}, {0, -1}};
  for (auto& c : cases) {
    std::string title, ok, apply, cancel, label;
    Later([&] {
      Widget shell = FindDialog(window_, "streamingAudioQuery_popup");
      ASSERT_NE(shell, nullptr);
      ASSERT_TRUE(g_x->WaitViewable(shell));
      char* t = nullptr;
      XtVaGetValues(shell, XtNtitle, &t, nullptr);
      title = t ? t : "";
      Widget box = XtNameToWidget(shell, "*streamingAudioQuery");
      // Gives the label's text and its line count. A line break leaves no character behind, so
      // "comes", break, "from" reads as "comesfrom" and the count after the slash, 2, is what
      // proves the break is there.
      auto text = [](Widget w) {
        XmString s = nullptr;
        XtVaGetValues(w, XmNlabelString, &s, nullptr);
        char* out =
            static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        // Line breaks are separators, which the text leaves out.
        std::string r = (out ? out : "") + std::string(" / ") + std::to_string(XmStringLineCount(s));
        XtFree(out);
        XmStringFree(s);
        return r;
      };
      ok = text(XmSelectionBoxGetChild(box, XmDIALOG_OK_BUTTON));
      apply = text(XmSelectionBoxGetChild(box, XmDIALOG_APPLY_BUTTON));
      cancel = text(XmSelectionBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
      label = text(XmSelectionBoxGetChild(box, XmDIALOG_SELECTION_LABEL));
      // A zero button stands for closing through the window manager, which must give the same -1
      // as Cancel.
      if (c.button) {
        Widget b = XmSelectionBoxGetChild(box, c.button);
        g_x->Click(b, 5, 5);
      } else {
        g_x->SendDeleteWindow(XtWindow(shell));
      }
    });
    EXPECT_EQ(fe_AskStreamingQuery(&context_), c.answer) << int(c.button);
    EXPECT_EQ(title, "Audio Question");
    EXPECT_EQ(ok, "Play from Network / 1");
    EXPECT_EQ(apply, "Save First / 1");
    EXPECT_EQ(label,
              "Would you like to play the data to the external viewer as it comesfrom the network, or save to a "
              "file and then play from the file? / 2");
    EXPECT_EQ(cancel, "Cancel / 1");
    EXPECT_EQ(FindDialog(window_, "streamingAudioQuery_popup"), nullptr);
  }
}

// The security warnings: each kind its own dialog and title, Cancel only
// where the kind may stop the load (the default for an insecure post from
// a secure page), and a toggle that clears the caller's show-again flag.
TEST_F(Dialogs, SecurityWarningsAskPerKindAndTheirToggleClearsTheFlag) {
  struct {
    int kind;
    const char* dialog;
    const char* title;
    bool cancel;
  } kinds[] = {
      {1, "insecurePostFromSecureDocDialog", "Corvanis: Security Warning", true},
      {2, "insecurePostFromInsecureDocDialog", "Corvanis: Security Warning", true},
      {3, "enteringSecureDialog", "Corvanis: Secure Document", false},
      {4, "leavingSecureDialog", "Corvanis: Security Warning", true},
      {5, "mixedSecurityDialog", "Corvanis: Security Warning", false},
      {6, "redirectionToInsecureDialog", "Corvanis: Security Warning", true},
      {7, "redirectionToSecureDialog", "Corvanis: Security Warning", true},
  };
  for (auto& k : kinds) {
    std::string popup = std::string(k.dialog) + "_popup";
    // With Cancel the user stops the load; without it OK is all there is.
    for (bool untick : {false, true}) {
      // Each kind is asked twice. The first round leaves the toggle alone and presses Cancel where
      // there is one; the second unticks it and presses OK. Kind 1 thus answers 0 with the flag
      // still 1, then 1 with the flag 0; kind 3, which has no Cancel, answers 1 both times.
      std::string title, toggleText;
      bool cancelShown = false, cancelIsDefault = false;
      Later([&] {
        Widget shell = FindDialog(window_, popup.c_str());
        ASSERT_NE(shell, nullptr);
        ASSERT_TRUE(g_x->WaitViewable(shell));
        char* t = nullptr;
        XtVaGetValues(shell, XtNtitle, &t, nullptr);
        title = t ? t : "";
        Widget box = XtNameToWidget(shell, (std::string("*") + k.dialog).c_str());
        Widget cancel = XmSelectionBoxGetChild(box, XmDIALOG_CANCEL_BUTTON);
        cancelShown = XtIsManaged(cancel);
        Widget def = nullptr;
        XtVaGetValues(box, XmNdefaultButton, &def, nullptr);
        // Compares widgets, not labels: the box's default button is Cancel for kind 1 and another
        // button for the other kinds.
        cancelIsDefault = def == cancel;
        Widget toggle = XtNameToWidget(box, "*toggle");
        ASSERT_NE(toggle, nullptr);
        XmString s = nullptr;
        XtVaGetValues(toggle, XmNlabelString, &s, nullptr);
        char* text =
            static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        toggleText = text ? text : "";
        XtFree(text);
        XmStringFree(s);
        // The toggle is clicked before the button, since the button ends the dialog and the flag
        // is read from the toggle's state at that point.
        if (untick) g_x->Click(toggle, 4, 4);
        g_x->Click(XmSelectionBoxGetChild(box, k.cancel && !untick ? XmDIALOG_CANCEL_BUTTON : XmDIALOG_OK_BUTTON), 5,
                   5);
      });
      unsigned char showAgain = 1;
      int answer = FE_SecurityTransitionDialog(&context_, k.kind, &showAgain);
      EXPECT_EQ(answer, k.cancel && !untick ? 0 : 1) << k.dialog;
      EXPECT_EQ(showAgain, untick ? 0 : 1) << k.dialog;
      EXPECT_EQ(title, k.title);
      EXPECT_EQ(cancelShown, k.cancel) << k.dialog;
      EXPECT_EQ(cancelIsDefault, k.kind == 1) << k.dialog;
      EXPECT_EQ(toggleText, "Show this Alert Next Time");
      EXPECT_EQ(FindDialog(window_, popup.c_str()), nullptr);
    }
  }
  // No answer is queued here, so the call has to return 1, meaning go on, without waiting.
  unsigned char off = 0;  // the user turned the warning off: nothing shows
  EXPECT_EQ(FE_SecurityTransitionDialog(&context_, 4, &off), 1);
  EXPECT_EQ(FindDialog(window_, "leavingSecureDialog_popup"), nullptr);
}

TEST_F(Dialogs, AQuestionOverAnOpenModalDialogStacksOnIt) {
  bool inner = false;
  // Two waits are nested. The outer question's loop runs this function, which queues an answer for
  // the inner question and then asks it; the inner loop runs that answer, and only after the inner
  // call has returned is the outer dialog cancelled.
  Later([&] {
    Widget first = FindDialog(window_, "question_popup");
    ASSERT_NE(first, nullptr);
    Later([&, first] {
      Widget second = nullptr;
      // Looks in the first dialog's own popup list instead of using FindDialog from the window,
      // which would also find a dialog that had not been stacked.
      for (Cardinal i = 0; i < first->core.num_popups; ++i)
        if (strcmp(XtName(first->core.popup_list[i]), "question_popup") == 0) second = first->core.popup_list[i];
      ASSERT_NE(second, nullptr);  // a popup of the first dialog, not of the window
      Widget ok = XmMessageBoxGetChild(XtNameToWidget(second, "*dialog"), XmDIALOG_OK_BUTTON);
      XtCallCallbacks(ok, XmNactivateCallback, nullptr);
    });
    // The widget passed is the window, not the open dialog, so choosing the dialog as the parent
    // is the work of the code under test.
    inner = fe_AskQuestion(window_, "Inner?");
    Widget cancel = XmMessageBoxGetChild(XtNameToWidget(first, "*dialog"), XmDIALOG_CANCEL_BUTTON);
    XtCallCallbacks(cancel, XmNactivateCallback, nullptr);
  });
  EXPECT_FALSE(FE_AskConfirm(&context_, "Outer?"));
  EXPECT_TRUE(inner);
}

TEST_F(Dialogs, AlertsWithoutAWindowOrOnTheNotifier) {
  EXPECT_FALSE(FE_AskConfirm(nullptr, "x"));
  // A null context and one without front-end data both answer no at once. Nothing is queued to
  // answer a dialog, so one that did open would leave the test waiting.
  ViewContext bare = {};
  EXPECT_FALSE(FE_AskConfirm(&bare, "x"));
  ViewContext biff = {};
  biff.type = VC_Biff;
  // This context has a usable shell, so its type is the one thing that keeps the two messages from
  // opening a dialog.
  biff.feData = &fe_;
  FE_ShowAlert(&biff, "quiet");
  FE_ShowMessage(&biff, "quiet");
  g_x->Drain();
  EXPECT_EQ(FindDialog(window_, "error_popup"), nullptr);
  EXPECT_EQ(FindDialog(window_, "message_popup"), nullptr);
  FE_ShowMessage(&context_, "Hello");
  g_x->Drain();
  Widget message = FindDialog(window_, "message_popup");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(MessageOf(message), "Hello");
  // With no widget and no live context there is no parent for the dialog, and the answer is 0
  // without a wait.
  g_live.clear();
  EXPECT_EQ(fe_BuildMessageDialog(nullptr, "question", "nobody", true, nullptr, true, false, nullptr), 0);
}

TEST_F(Dialogs, TypedTextComesBackOnlyForOK) {
  Later([&] {
    Widget dialog = FindDialog(window_, "question_popup");
    ASSERT_NE(dialog, nullptr);
    Widget text = XtNameToWidget(dialog, "*text");
    ASSERT_NE(text, nullptr);
    XmTextFieldSetString(text, const_cast<char*>("typed"));
    XtCallCallbacks(XmMessageBoxGetChild(XtNameToWidget(dialog, "*dialog"), XmDIALOG_OK_BUTTON), XmNactivateCallback,
                    nullptr);
  });
  // For a question with a text field the integer result carries a pointer to the typed text. The
  // caller owns it and releases it with free, not XtFree.
  char* text = reinterpret_cast<char*>(
      fe_BuildMessageDialog(window_, "question", "Name?", true, "default", true, true, nullptr));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "typed");
  free(text);
}

// The program is to end while a modal dialog waits, asked from an event
// handler as menus and buttons ask: the wait ends as a Cancel and the
// dialog is wholly gone before the asking code goes on, so nothing of it
// is left to reach the waiter's answer record later.
TEST_F(Dialogs, AWaitEndsWhenTheProgramIsToEnd) {
  // Static so that the table can hold its address. It must still be null after each cancelled
  // wait, which shows that no password was handed over.
  static char* password = nullptr;
  // The cases cover a plain question, one with a text field, one with a name and a password, and
  // one with a password alone, since a cancelled wait has to clean up after each form.
  struct Case {
    const char* defaultText;
    char** passwordMode;
  } cases[] = {{nullptr, nullptr}, {"default", nullptr}, {"user", &password}, {"", kPasswordOnly}};
  for (const Case& c : cases) {
    struct Asked {
      const Case* c;
      Widget window;
      // Both results start at -1, which differs from the expected 0, so a handler that never ran
      // is noticed.
      intptr_t result = -1;
      int left = -1;  // dialog shells still under the window afterwards
    } asked{&c, window_};
    // Asking from within a handler matters: Xt puts off the second phase of a destroy made during
    // dispatch, so a plain XtDestroyWidget would leave the dialog in the popup list until the
    // handler returned. The handler therefore counts the remaining shells itself, before it goes
    // back to the dispatcher.
    XtEventHandler ask = [](Widget, XtPointer closure, XEvent* event, Boolean*) {
      if (event->type != ClientMessage) return;
      auto* a = static_cast<Asked*>(closure);
      a->result = fe_BuildMessageDialog(a->window, "question", "Still there?", true, a->c->defaultText, true, false,
                                        a->c->passwordMode);
      a->left = 0;
      for (Cardinal i = 0; i < a->window->core.num_popups; ++i)
        if (XmIsDialogShell(a->window->core.popup_list[i])) ++a->left;
    };
    // A client message has no event mask, so the handler is registered as nonmaskable. Such a
    // handler also receives other maskless events, hence its check of the type.
    XtAddEventHandler(window_, NoEventMask, True, ask, &asked);
    Later([&] {
      EXPECT_NE(FindDialog(window_, "question_popup"), nullptr);
      g_exitPending = true;
    });
    XEvent event = {};
    // The event is built by hand and dispatched directly, so the handler and the whole modal wait
    // run inside XtDispatchEvent. Xt finds the widget from the display and window fields, which is
    // why both are filled in.
    event.xclient.type = ClientMessage;
    event.xclient.display = g_x->display();
    event.xclient.window = XtWindow(window_);
    event.xclient.format = 8;
    XtDispatchEvent(&event);
    // Cleared straight away, because a later modal wait would otherwise end as soon as it began.
    g_exitPending = false;
    XtRemoveEventHandler(window_, NoEventMask, True, ask, &asked);
    const std::string which = c.defaultText ? c.defaultText : "question";
    EXPECT_EQ(asked.result, 0) << which;
    EXPECT_EQ(asked.left, 0) << which;
    EXPECT_EQ(password, nullptr) << which;
  }
}

std::vector<std::string> g_destroyed;
void Destroyed(Widget w, XtPointer, XtPointer) { g_destroyed.push_back(XtName(w)); }

TEST_F(Dialogs, MenuItemsGoDeepestFirst) {
  Widget bar = XmCreateMenuBar(window_, const_cast<char*>("bar"), nullptr, 0);
  // A pulldown hangs from the popup list of its parent menu, not below the cascade button that
  // opens it, so destroying the button alone would leave the submenu behind.
  Widget pulldown = XmCreatePulldownMenu(bar, const_cast<char*>("pd"), nullptr, 0);
  Widget top = XtVaCreateManagedWidget("top", xmCascadeButtonWidgetClass, bar, XmNsubMenuId, pulldown, nullptr);
  Widget inner = XmCreatePulldownMenu(pulldown, const_cast<char*>("inner"), nullptr, 0);
  Widget middle = XtVaCreateManagedWidget("middle", xmCascadeButtonWidgetClass, pulldown, XmNsubMenuId, inner, nullptr);
  Widget leaf = XtVaCreateManagedWidget("leaf", xmPushButtonWidgetClass, inner, nullptr);
  Widget plain = XtVaCreateManagedWidget("plain", xmPushButtonWidgetClass, pulldown, nullptr);
  for (Widget w : {top, middle, leaf, plain}) XtAddCallback(w, XmNdestroyCallback, Destroyed, nullptr);
  g_destroyed.clear();
  // Only the top button is passed; the other items are reached through the submenu ids. Within a
  // menu the last item goes first and a submenu's items go before the button that opens it: plain,
  // leaf, middle, top.
  Widget items[] = {top};
  fe_DestroyMenuItems(items, 1);
  g_x->Drain();
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"plain", "leaf", "middle", "top"}));
}

TEST_F(Dialogs, StringsShortenedInTheMiddle) {
  XFontStruct* font = XLoadQueryFont(g_x->display(), "fixed");
  ASSERT_NE(font, nullptr);
  XmFontList fonts = XmFontListCreate(font, const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
  std::string text;
  // Two hundred letters are far wider than the 100 pixels allowed. The letter at index 199 is 'a'
  // + 17, an "r", so the shortened text must begin with "abc" and end with "pqr" around the dots.
  for (int i = 0; i < 200; ++i) text += static_cast<char>('a' + i % 26);
  XmString s = fe_XmStringToFit(text.c_str(), const_cast<char*>(XmFONTLIST_DEFAULT_TAG), fonts, 100);
  EXPECT_LT(XmStringWidth(fonts, s), 100);
  char* got = nullptr;
  XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &got);
  std::string shown = got;
  XtFree(got);
  ASSERT_NE(shown.find("..."), std::string::npos) << shown;
  EXPECT_EQ(text.compare(0, 3, shown, 0, 3), 0) << shown;
  EXPECT_EQ(shown.substr(shown.size() - 3), text.substr(text.size() - 3)) << shown;
  // One more character would not fit.
  XmStringFree(s);
  XmString whole = fe_XmStringToFit("abc", const_cast<char*>(XmFONTLIST_DEFAULT_TAG), fonts, 100);
  XmStringGetLtoR(whole, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &got);
  EXPECT_STREQ(got, "abc");
  XtFree(got);
  XmStringFree(whole);
  XmFontListFree(fonts);  // leaves the font itself open
  XFreeFont(g_x->display(), font);
}

TEST(Helpers, CheckWritable) {
  // An array and not a pointer to a literal, since mkdtemp writes the generated name over the X
  // characters.
  char dir[] = "/tmp/cvwritableXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string d = dir, file = d + "/f", locked = d + "/locked";
  close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));
  mkdir(locked.c_str(), 0500);
  // The order counts: the first case accepts a new name and the second demands that the same file
  // exists and fails, so the check itself must not leave a file behind.
  struct {
    std::string path;
    bool rejectDirectory, mustExist, expect;
  } cases[] = {
      {d + "/new", false, false, true},
      {d + "/new", false, true, false},
      {file, false, true, true},
      {d, true, false, false},
      {d, false, false, true},
      {locked + "/x", false, false, false},  // the directory's bits say no, even to root
  };
  for (auto& c : cases) EXPECT_EQ(fe_CheckWritable(c.path.c_str(), c.rejectDirectory, c.mustExist), c.expect) << c.path;
  // The file and the inner directory go first, because rmdir removes only an empty directory.
  unlink(file.c_str());
  rmdir(locked.c_str());
  rmdir(dir);
}

}  // namespace

const char* g_currentAddress = nullptr;
const char* fe_HistoryCurrentAddress(ViewContext*) { return g_currentAddress; }

namespace {

TEST_F(Dialogs, ScriptAlertsAreTitledWithTheirHost) {
  g_currentAddress = "http://example.org:8080/page.html";
  context_.scriptFlags |= LK_CONTEXT_IN_SCRIPT_DIALOG;
  fe_AlertOnContext(&context_, "from a script");
  g_currentAddress = nullptr;
  context_.scriptFlags &= ~LK_CONTEXT_IN_SCRIPT_DIALOG;
  fe_AlertOnContext(&context_, "plain");
  g_x->Drain();
  // The second alert stacks on the first, which is still open.
  std::vector<std::string> titles;
  // Follows the first popup at each level, from the window to the first alert and from there to
  // the second, and stops at a shell without popups. Two titles therefore also prove that the
  // alerts are stacked and not side by side.
  for (Widget w = window_; w->core.num_popups;) {
    w = w->core.popup_list[0];
    char* t = nullptr;
    XtVaGetValues(w, XtNtitle, &t, nullptr);
    titles.push_back(t ? t : "");
  }
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[0], "example.org:8080 - [JavaScript Application]");
  EXPECT_NE(titles[1], titles[0]);
}

}  // namespace

#include "xview/xvtext.h"

namespace {

TEST_F(Dialogs, WidgetTextComesBackInTheWindowCharset) {
  Widget field = fe_NewTextField(XtNameToWidget(window_, "area"), "field", nullptr, 0);
  XmTextFieldSetString(field, const_cast<char*>("caf\xe9"));
  char* text = fe_GetWidgetText(field);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "caf\xe9");  // locale and window charset are both Latin-1 here
  XtFree(text);
  char plain[] = "same";
  // The very same pointer comes back here, not a copy, so a result may share its memory with the
  // argument. Null passes through as null.
  EXPECT_EQ(fe_TextFromLocale(2, plain), plain);
  EXPECT_EQ(fe_TextFromLocale(2, nullptr), nullptr);
}

}  // namespace

namespace {

TEST_F(Dialogs, AQuestionTakesDownAPostedMenuFirst) {
  Widget menu = XmCreatePopupMenu(window_, const_cast<char*>("popup"), nullptr, 0);
  XtVaCreateManagedWidget("item", xmPushButtonWidgetClass, menu, nullptr);
  // Only the root coordinates are filled in, as they are what XmMenuPosition uses to place the
  // menu.
  XButtonPressedEvent press = {};
  press.x_root = 50;
  press.y_root = 50;
  XmMenuPosition(menu, &press);
  XtManageChild(menu);
  g_x->Drain();
  Widget menuShell = XtParent(menu);
  // The menu must be up before the question is asked, or finding it down later would prove
  // nothing.
  ASSERT_TRUE(VorShellIsPoppedUp(menuShell));
  // Starts as true so that the check fails if the queued function never runs. The state is read
  // while the question waits, before the dialog is closed.
  bool upDuringQuestion = true;
  Later([&] {
    upDuringQuestion = VorShellIsPoppedUp(menuShell);
    g_x->SendDeleteWindow(XtWindow(FindDialog(window_, "question_popup")));
  });
  EXPECT_FALSE(fe_AskQuestion(window_, "Menus down?"));
  EXPECT_FALSE(upDuringQuestion);
}

}  // namespace

#include "runtime/frontend/feservice.h"
#include "runtime/frontend/feshell.h"
#include "xview/xvcolor.h"

// The document view's colour allocation, as it answers on a TrueColor
// visual; the test counts what the palette asks of it.
namespace {
// Counts palette entries, not calls: one request for 36 colours adds 36.
int g_pixelRequests = 0;
}  // namespace
void fe_AllocPixelsForRGB(ViewContext* context, const int (*rgb)[3], int count, int kind, unsigned long* pixels) {
  for (int i = 0; i < count; ++i) {
    ++g_pixelRequests;
    // Packs a permanent colour as red, green and blue bytes, so 128, 0, 0 becomes 0x800000. Any
    // other kind, or a context without front-end data, gets 0, which the palette checks would
    // show.
    pixels[i] = !context || !context->feData || kind != FE_COLOR_PERMANENT
                    ? 0
                    : static_cast<unsigned long>(rgb[i][0]) << 16 | static_cast<unsigned long>(rgb[i][1]) << 8 |
                          static_cast<unsigned long>(rgb[i][2]);
  }
}

namespace {

TEST_F(Dialogs, IconPaletteIsAllocatedOncePerWindow) {
  g_pixelRequests = 0;
  fe_AllocateIconColors(&context_);
  // Two flags are involved: this global one says that the shared table is filled, and the one in
  // the front-end data says that this window has had its allocation.
  ASSERT_TRUE(fe_iconColorsAllocated);
  ASSERT_NE(fe_iconColors, nullptr);
  EXPECT_TRUE(fe_.iconColorsAllocated);
  EXPECT_EQ(g_pixelRequests, 36);
  EXPECT_EQ(fe_iconColors[0], 0x000000ul);
  EXPECT_EQ(fe_iconColors[1], 0x800000ul);  // dark red
  EXPECT_EQ(fe_iconColors[3], 0x6666ccul);
  EXPECT_EQ(fe_iconColors[4], 0xc0c0c0ul);  // light grey
  EXPECT_EQ(fe_iconColors[7], 0x000080ul);  // dark blue
  EXPECT_EQ(fe_iconColors[15], 0x429aa7ul);
  EXPECT_EQ(fe_iconColors[27], 0xd4d4fful);
  EXPECT_EQ(fe_iconColors[35], 0x1a5f67ul);  // the last entry
  EXPECT_EQ(fe_iconColors[36], 0ul);         // past the palette
  // A second call for the same window allocates nothing.
  fe_AllocateIconColors(&context_);
  EXPECT_EQ(g_pixelRequests, 36);
  // Another window allocates again; one without a window nothing.
  FrontEndViewData other = fe_;
  // The copy carries over the first window's flag, so it is cleared to make this a window that has
  // not allocated yet. Its 36 requests bring the count to 72, where it stays for the contexts
  // without a window.
  other.iconColorsAllocated = 0;
  ViewContext second = {};
  second.feData = &other;
  fe_AllocateIconColors(&second);
  EXPECT_EQ(g_pixelRequests, 72);
  ViewContext bare = {};
  fe_AllocateIconColors(&bare);
  fe_AllocateIconColors(nullptr);
  EXPECT_EQ(g_pixelRequests, 72);
}

}  // namespace

// The shell's services above go into its table, after any real slots.
static const FE_AtStart kShellDoubles([] {
  // The modal wait reaches the test through these slots. mainLoopOnce handles one event or timer
  // of the test's application, which is how functions queued with Later get to run during a wait,
  // and exitPending lets a test end one.
  FE_ShellOps ops = {};
  ops.mainLoopOnce = TestMainLoopOnce;
  ops.exitPending = TestExitPending;
  ops.topLevelShell = TestTopLevelShell;
  FE_InstallShellOps(ops);
  FE_ContextOps live = {};
  live.liveContextAt = TestLiveContextAt;
  FE_InstallContextOps(live);
});
