// The news download prompt on Xvfb, answered from inside its own modal
// loop: the number of headers chosen and written back, all headers,
// Cancel, no window to ask over, and the texts of its widgets.
#include <gtest/gtest.h>
#include "xmail/tests/xmtest.h"

#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/SelectioB.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "mail/folders/msgnewsfolder.h"
#include "mail/folders/msgnewshost.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "widgets/Label.h"
#include "xmail/xmentry.h"
#include "xmail/xmnewsprompt.h"

namespace xmtest {
namespace {

// What the user does once the prompt is up; the dialog is found by name.
struct Answer {
  void (*act)(Widget dialog, Answer* self);
  std::string title;
  std::vector<std::string> named;
  int seen = 0;
  bool ran = false;
};

void WhenUp(XtPointer closure, XtIntervalId*) {
  auto* answer = static_cast<Answer*>(closure);
  Widget dialog = VOR_NewsPromptDialog::running() ? VOR_NewsPromptDialog::running()->dialogWidget() : nullptr;
  if (!dialog || !XtIsManaged(dialog)) {
    XtAppAddTimeOut(XtWidgetToApplicationContext(X()->top()), 20, WhenUp, closure);
    return;
  }
  answer->ran = true;
  char* title = nullptr;
  XtVaGetValues(XtParent(dialog), XmNtitle, &title, nullptr);
  answer->title = title ? title : "";
  cvtest::LabelsShowingTheirNames(dialog, &answer->named, &answer->seen, VorIsLabel);
  answer->act(dialog, answer);
}

void Ask(Answer* answer) { XtAppAddTimeOut(XtWidgetToApplicationContext(X()->top()), 20, WhenUp, answer); }

Widget Child(Widget dialog, const char* name) { return XtNameToWidget(dialog, name); }

class NewsPrompt : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    PREF_WriteInt("news.max_articles", 500);
    PREF_WriteBool("news.mark_old_read", false);
    frame_ = new MailFrame;
    frame_->resize(400, 300);
    frame_->manage();
    ASSERT_TRUE(X()->WaitViewable(frame_->shell()));
  }
  void TearDown() override { DeleteFrames(); }
  MailFrame* frame_ = nullptr;
};

TEST_F(NewsPrompt, ANumberChosenIsWrittenBackAndAllIsTheFirstChoice) {
  MSG_FolderInfoNews group("comp.lang.misc", nullptr, false, nullptr, 2);
  Answer answer;
  answer.act = [](Widget dialog, Answer*) {
    Widget all = Child(dialog, "*allToggle");
    Widget number = Child(dialog, "*numMessagesToggle");
    Widget field = Child(dialog, "*numMessagesText");
    Widget markRead = Child(dialog, "*markOthersRead");
    // All is chosen first: the number and the mark toggle wait.
    EXPECT_TRUE(XmToggleButtonGetState(all));
    EXPECT_FALSE(XtIsSensitive(field));
    EXPECT_FALSE(XtIsSensitive(markRead));
    char* shown = XmTextFieldGetString(field);
    EXPECT_STREQ(shown, "500");
    XtFree(shown);
    XmToggleButtonSetState(number, True, True);
    EXPECT_FALSE(XmToggleButtonGetState(all));
    EXPECT_TRUE(XtIsSensitive(field));
    // Turning the chosen one off leaves it on.
    XmToggleButtonSetState(number, False, True);
    EXPECT_TRUE(XmToggleButtonGetState(number));
    XmToggleButtonSetState(markRead, True, True);
    XmTextFieldSetString(field, const_cast<char*>("40"));
    VOR_NewsPromptDialog::running()->ok();
  };
  Ask(&answer);
  bool all = true;
  EXPECT_TRUE(FE_PromptNewsDownload(frame_->getContext(), 1234, &all, &group));
  ASSERT_TRUE(answer.ran);
  EXPECT_FALSE(all);
  int32_t most = 0;
  EXPECT_EQ(PREF_ReadInt("news.max_articles", &most), 0);
  EXPECT_EQ(most, 40);
  bool markOld = false;
  EXPECT_EQ(PREF_ReadBool("news.mark_old_read", &markOld), 0);
  EXPECT_TRUE(markOld);
  EXPECT_EQ(answer.title, "Download headers for: comp.lang.misc");
  EXPECT_GE(answer.seen, 4);
  // Motif names the dialog's buttons after their English texts.
  std::vector<std::string> named;
  for (const std::string& n : answer.named)
    if (n != "OK" && n != "Cancel" && n != "Apply") named.push_back(n);
  EXPECT_EQ(named, std::vector<std::string>{});

  // OK with all chosen: every header, the number untouched.
  answer = Answer{};
  answer.act = [](Widget, Answer*) { VOR_NewsPromptDialog::running()->ok(); };
  Ask(&answer);
  EXPECT_TRUE(FE_PromptNewsDownload(frame_->getContext(), 1234, &all, nullptr));
  EXPECT_TRUE(all);
  EXPECT_EQ(PREF_ReadInt("news.max_articles", &most), 0);
  EXPECT_EQ(most, 40);
}

TEST_F(NewsPrompt, CancelAnswersNoAndNoWindowAsksNothing) {
  Answer answer;
  answer.act = [](Widget, Answer*) { VOR_NewsPromptDialog::running()->cancel(); };
  Ask(&answer);
  bool all = false;
  EXPECT_FALSE(FE_PromptNewsDownload(frame_->getContext(), 10, &all, nullptr));
  EXPECT_TRUE(answer.ran);
  EXPECT_FALSE(FE_PromptNewsDownload(nullptr, 10, &all, nullptr));
}

}  // namespace
}  // namespace xmtest
