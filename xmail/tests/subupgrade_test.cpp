// The subscription upgrade question on Xvfb, answered from inside its own
// modal loop with the pointer: automatic is the first choice, a click on
// the other toggle and OK answer custom, Cancel and the window's close
// answer cancel, no window asks nothing; every label shows its text.
#include <gtest/gtest.h>
#include "xmail/tests/xmtest.h"

#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/ToggleB.h>

#include "runtime/frontend/femail.h"
#include "widgets/Label.h"
#include "xmail/xmsubupgrade.h"

namespace xmtest {
namespace {

// Asks the upgrade question and answers it from inside the call, since FE_PromptSubscribeUpgrade
// returns only once the dialog is answered. Ask sets a timer before the call; the dialog's own
// loop fires WhenUp, which waits for the dialog, records its texts and runs the case's act. An
// Answer carries the action in and the findings out, and lives on the test's stack while the
// prompt runs.
struct Answer {
  void (*act)(Widget dialog, Answer* self);
  std::vector<std::string> named;
  std::string automaticText;
  int seen = 0;
  bool ran = false;
};

std::string TextOf(Widget w) {
  XmString s = nullptr;
  // The label string handed back is a copy, so it is freed here along with the unparsed text.
  XtVaGetValues(w, XmNlabelString, &s, nullptr);
  char* text =
      s ? static_cast<char*>(XmStringUnparse(s, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL))
        : nullptr;
  std::string out = text ? text : "";
  XtFree(text);
  XmStringFree(s);
  return out;
}

void WhenUp(XtPointer closure, XtIntervalId*) {
  auto* answer = static_cast<Answer*>(closure);
  VOR_SubUpgradeDialog* running = VOR_SubUpgradeDialog::running();
  Widget dialog = running ? running->dialogWidget() : nullptr;
  // The order matters: the dialog must exist before its toggle is asked for, and the toggle must
  // be realized before its window can be waited on.
  if (!dialog || !XtIsManaged(dialog) || !XtIsRealized(running->customToggle()) ||
      !X()->WaitViewable(running->customToggle(), 1)) {
    // An Xt timeout fires once, so it is set again every 20 ms until the dialog is up.
    XtAppAddTimeOut(XtWidgetToApplicationContext(X()->top()), 20, WhenUp, closure);
    return;
  }
  // Everything is recorded before act runs, because act closes the dialog and its widgets may not
  // be read afterwards.
  answer->ran = true;
  answer->automaticText = TextOf(running->automaticToggle());
  cvtest::LabelsShowingTheirNames(dialog, &answer->named, &answer->seen, VorIsLabel);
  answer->act(dialog, answer);
}

void Ask(Answer* answer) { XtAppAddTimeOut(XtWidgetToApplicationContext(X()->top()), 20, WhenUp, answer); }

// The middle of a widget or gadget (a gadget is clicked in its parent).
void ClickMiddle(Widget w) {
  Dimension width = 0, height = 0;
  Position x = 0, y = 0;
  XtVaGetValues(w, XmNwidth, &width, XmNheight, &height, XmNx, &x, XmNy, &y, nullptr);
  // XtIsWidget is false for a gadget, which has no window. One at x 20 with width 100 is clicked
  // at 70 in its parent.
  if (XtIsWidget(w)) X()->Click(w, width / 2, height / 2);
  else X()->Click(XtParent(w), x + width / 2, y + height / 2);
}

class SubUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    XM_InstallSubUpgradeSlots();
    frame_ = new MailFrame;
    frame_->resize(400, 300);
    frame_->manage();
    ASSERT_TRUE(X()->WaitViewable(frame_->shell()));
  }
  void TearDown() override { DeleteFrames(); }
  MailFrame* frame_ = nullptr;
};

TEST_F(SubUpgrade, TheAnswersOfTheQuestion) {
  struct Case {
    const char* name;
    // The actions capture nothing, so they convert to plain function pointers and reach the dialog
    // through running().
    void (*act)(Widget, Answer*);
    int answer;
  } cases[] = {
      {"OK as it opens",
       [](Widget, Answer*) {
         EXPECT_TRUE(XmToggleButtonGetState(VOR_SubUpgradeDialog::running()->automaticToggle()));
         EXPECT_FALSE(XmToggleButtonGetState(VOR_SubUpgradeDialog::running()->customToggle()));
         ClickMiddle(VOR_SubUpgradeDialog::running()->okButton());
       },
       0},
      {"the other choice, then OK",
       [](Widget, Answer*) {
         ClickMiddle(VOR_SubUpgradeDialog::running()->customToggle());
         // Checked before OK, while the dialog still exists: choosing one toggle must release the
         // other.
         EXPECT_FALSE(XmToggleButtonGetState(VOR_SubUpgradeDialog::running()->automaticToggle()));
         ClickMiddle(VOR_SubUpgradeDialog::running()->okButton());
       },
       1},
      {"Cancel", [](Widget, Answer*) { ClickMiddle(VOR_SubUpgradeDialog::running()->cancelButton()); }, 2},
      {"the window closed", [](Widget dialog, Answer*) { X()->SendDeleteWindow(XtWindow(XtParent(dialog))); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Answer for each case, so ran and the recorded labels cannot come from the case before.
    Answer answer;
    answer.act = c.act;
    Ask(&answer);
    EXPECT_EQ(FE_PromptSubscribeUpgrade(frame_->getContext(), "imap.example.org"), c.answer);
    // Shows that the answer came from the dialog and not from a prompt that returned without
    // opening one.
    ASSERT_TRUE(answer.ran);
    EXPECT_EQ(answer.automaticText, "Automatically subscribe to all my folders on \"imap.example.org\"");
    // Without labels seen, the empty list expected below would prove nothing.
    EXPECT_GE(answer.seen, 3);
    std::vector<std::string> named;
    for (const std::string& n : answer.named)
      if (n != "OK" && n != "Cancel" && n != "Apply") named.push_back(n);
    EXPECT_EQ(named, std::vector<std::string>{});
  }
  // No timer is set here, so the call has to return by itself, with no dialog to answer.
  EXPECT_EQ(FE_PromptSubscribeUpgrade(nullptr, "imap.example.org"), -1);
}

}  // namespace
}  // namespace xmtest
