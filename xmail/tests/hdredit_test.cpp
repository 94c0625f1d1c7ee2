// The custom header editor on Xvfb, answered from inside its own modal
// loop: the list read from the preference, New, Edit, Delete, a name a
// header cannot carry, OK and Cancel, and the texts of its widgets.
#include <gtest/gtest.h>
#include "xmail/tests/xmtest.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/List.h>

#include "prefs/prefapi.h"
#include "widgets/Label.h"
#include "xmail/xmhdredit.h"

namespace xmtest {
namespace {

// Carries a test's script into the dialog's modal loop and what was seen there back out. It can
// live on the test's stack because Run blocks until the dialog has ended.
struct Answer {
  // A plain function pointer, so the lambdas given here capture nothing; they reach state through
  // their arguments or g_typed.
  void (*act)(VOR_EditHdrDialog* dialog, Answer* self);
  std::vector<std::string> items;
  std::vector<std::string> named;
  int seen = 0;
  // Set just before act runs. Without checking it, a script that was never called would pass, its
  // expectations unevaluated.
  bool ran = false;
};

std::vector<std::string> Items(Widget list) {
  XmStringTable items = nullptr;
  int count = 0;
  // XmNitems hands back the list's own table, so it is read here and not freed.
  XtVaGetValues(list, XmNitems, &items, XmNitemCount, &count, nullptr);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    char* text = nullptr;
    // Allocates the text, freed below; when nothing is extracted the pointer stays null and an
    // empty string keeps the count equal to the list's.
    XmStringGetLtoR(items[i], const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
    out.push_back(text ? text : "");
    XtFree(text);
  }
  return out;
}

// An Xt timeout fires once, so this queues itself again every 20 ms until the dialog is running
// and managed, then plays the script.
void WhenUp(XtPointer closure, XtIntervalId*) {
  auto* answer = static_cast<Answer*>(closure);
  VOR_EditHdrDialog* dialog = VOR_EditHdrDialog::running();
  if (!dialog || !XtIsManaged(dialog->dialogWidget())) {
    XtAppAddTimeOut(XtWidgetToApplicationContext(X()->top()), 20, WhenUp, closure);
    return;
  }
  answer->ran = true;
  // Taken before act changes the list, so it holds what was read from the preference.
  answer->items = Items(dialog->list());
  cvtest::LabelsShowingTheirNames(dialog->dialogWidget(), &answer->named, &answer->seen, VorIsLabel);
  answer->act(dialog, answer);
}

// The next answer to the dialog's prompt; a script sets it before calling newHeader or editHeader.
std::string g_typed;
char* Typed(ViewContext*, const char*) { return strdup(g_typed.c_str()); }

// "(unset)" marks a failed read, which keeps it apart from a preference that is stored but empty.
std::string Pref() {
  char* text = nullptr;
  if (PREF_ReadStringCopy("mailnews.customHeaders", &text) != 0) return "(unset)";
  std::string out = text ? text : "";
  free(text);
  return out;
}

class HeaderEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(X(), nullptr) << cvtest::MissingProgram("Xvfb", "xvfb");
    frame_ = new MailFrame;
    frame_->resize(400, 300);
    frame_->manage();
    ASSERT_TRUE(X()->WaitViewable(frame_->shell()));
    // Lets a test count only the alerts raised after this point.
    Alerts().clear();
  }
  void TearDown() override { DeleteFrames(); }
  char* Run(Answer* answer) {
    auto* dialog = new VOR_EditHdrDialog(frame_->mainWidget(), "editHdrDialog", frame_->getContext());
    dialog->setPrompt(Typed);
    // Queued before runEditHeaders, which returns only once the dialog has been answered.
    XtAppAddTimeOut(XtWidgetToApplicationContext(X()->top()), 20, WhenUp, answer);
    char* chosen = dialog->runEditHeaders();
    delete dialog;
    return chosen;
  }
  MailFrame* frame_ = nullptr;
};

TEST_F(HeaderEditor, NewNamesAreSelectedAndWrittenOnOk) {
  // The uneven runs of spaces must still give three names; OK writes them back with single spaces.
  PREF_WriteString("mailnews.customHeaders", "a  b   X-Mailer");
  Answer answer;
  answer.act = [](VOR_EditHdrDialog* d, Answer*) {
    EXPECT_FALSE(XtIsSensitive(d->editButton()));
    EXPECT_FALSE(XtIsSensitive(d->deleteButton()));
    g_typed = "x:";  // refused: nothing changes
    d->newHeader();
    EXPECT_EQ(Items(d->list()).size(), 3u);
    g_typed = "X-Priority";
    d->newHeader();
    EXPECT_TRUE(XtIsSensitive(d->editButton()));
    d->ok();
  };
  char* chosen = Run(&answer);
  ASSERT_TRUE(answer.ran);
  EXPECT_EQ(answer.items, (std::vector<std::string>{"a", "b", "X-Mailer"}));
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(chosen, "X-Priority");
  free(chosen);
  EXPECT_EQ(Pref(), "a b X-Mailer X-Priority");
  // The one alert comes from refusing "x:".
  EXPECT_EQ(Alerts().size(), 1u);
  EXPECT_GE(answer.seen, 4);
  // Motif names the dialog's buttons after their English texts.
  std::vector<std::string> named;
  for (const std::string& n : answer.named)
    if (n != "OK" && n != "Cancel" && n != "Apply") named.push_back(n);
  EXPECT_EQ(named, std::vector<std::string>{});
}

TEST_F(HeaderEditor, EditDeleteCancelAndAnEmptyList) {
  PREF_WriteString("mailnews.customHeaders", "a b c");
  Answer edit;
  edit.act = [](VOR_EditHdrDialog* d, Answer*) {
    // Motif counts positions from 1, so 2 is "b"; False leaves the selection callbacks uncalled.
    XmListSelectPos(d->list(), 2, False);
    g_typed = "bee";
    d->editHeader();
    EXPECT_EQ(Items(d->list()), (std::vector<std::string>{"a", "bee", "c"}));
    d->cancel();
  };
  EXPECT_EQ(Run(&edit), nullptr);
  EXPECT_EQ(Pref(), "a b c");  // Cancel leaves the preference

  Answer remove;
  remove.act = [](VOR_EditHdrDialog* d, Answer*) {
    // All three selected at once, as a drag over them leaves them.
    XmStringTable items = nullptr;
    XtVaGetValues(d->list(), XmNitems, &items, nullptr);
    XtVaSetValues(d->list(), XmNselectedItems, items, XmNselectedItemCount, 3, nullptr);
    d->deleteHeaders();
    EXPECT_FALSE(XtIsSensitive(d->deleteButton()));
    d->ok();
  };
  EXPECT_EQ(Run(&remove), nullptr);  // nothing selected
  // Empty, not "(unset)": deleting every name still stores the preference.
  EXPECT_EQ(Pref(), "");
}

}  // namespace
}  // namespace xmtest
