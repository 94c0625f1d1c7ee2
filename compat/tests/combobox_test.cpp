// The combo box layer on a real X server: unique items put in at a
// position, ten rows in the list, Return in the text field is one
// activation (and no selection), a pick from the list one selection.
#include <gtest/gtest.h>
#include "tests/support/xtoolkit.h"

#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/keysym.h>
#include <Xm/List.h>
#include <Xm/TextF.h>

#include "compat/combobox/vorcombo.h"

namespace {

const char* const kFallback[] = {"*background: #c0c0c0", "*fontList: fixed", nullptr};

struct Seen {
  int activations = 0;
  std::vector<std::string> selections;
};

void Activated(Widget, XtPointer closure, XtPointer) { ++static_cast<Seen*>(closure)->activations; }
void Selected(Widget, XtPointer closure, XtPointer call) {
  auto* cbs = static_cast<VorComboBoxCallbackStruct*>(call);
  char* text = static_cast<char*>(
      XmStringUnparse(cbs->itemOrText, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
  static_cast<Seen*>(closure)->selections.push_back(std::string(text ? text : "") + "@" +
                                                    std::to_string(cbs->itemPosition));
  XtFree(text);
  EXPECT_EQ(cbs->reason, VorCR_SELECT);
}

class ComboBox : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    x_ = new cvtest::XToolkit;
    if (!x_->Start("corvanis", kFallback)) {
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
    shell_ = XtVaAppCreateShell("test", "Test", topLevelShellWidgetClass, x_->display(), XtNx, 10, XtNy, 10, XtNwidth,
                                300, nullptr);
    box_ = VorCreateComboBox(shell_, "urlComboBox", 10, nullptr, 0);
    VorComboBoxAddActivateCallback(box_, Activated, &seen_);
    VorComboBoxAddSelectionCallback(box_, Selected, &seen_);
  }
  void TearDown() override {
    XtDestroyWidget(shell_);
    x_->Drain();
  }
  void Add(const char* text, int position) {
    XmString item = XmStringCreateLocalized(const_cast<char*>(text));
    VorComboBoxAddItem(box_, item, position, true);
    XmStringFree(item);
  }
  std::vector<std::string> Items() {
    std::vector<std::string> out;
    for (int i = 1; i <= VorComboBoxItemCount(box_); ++i) {
      char* text = VorComboBoxItemText(box_, i);
      out.push_back(text ? text : "");
      XtFree(text);
    }
    return out;
  }
  static cvtest::XToolkit* x_;
  Widget shell_ = nullptr;
  Widget box_ = nullptr;
  Seen seen_;
};

cvtest::XToolkit* ComboBox::x_ = nullptr;

TEST_F(ComboBox, UniqueItemsGoInWhereAsked) {
  int visible = 0;
  XtVaGetValues(box_, XmNvisibleItemCount, &visible, nullptr);
  EXPECT_EQ(visible, 10);
  Add("b", 0);
  Add("c", 0);
  Add("a", 1);
  Add("c", 1);  // already there: stays where it is
  EXPECT_EQ(Items(), (std::vector<std::string>{"a", "b", "c"}));
  XmString b = XmStringCreateLocalized(const_cast<char*>("b"));
  EXPECT_TRUE(VorComboBoxDeleteItem(box_, b));
  EXPECT_FALSE(VorComboBoxDeleteItem(box_, b));
  XmStringFree(b);
  VorComboBoxDeletePos(box_, 2);
  VorComboBoxDeletePos(box_, 7);  // out of range: nothing
  EXPECT_EQ(Items(), std::vector<std::string>{"a"});
  EXPECT_EQ(VorComboBoxItemText(box_, 2), nullptr);
}

TEST_F(ComboBox, ReturnActivatesOnceAndAPickSelects) {
  Add("first", 0);
  Add("second", 0);
  XtManageChild(box_);
  XtRealizeWidget(shell_);
  XtPopup(shell_, XtGrabNone);
  ASSERT_TRUE(x_->WaitViewable(box_));
  Widget text = VorComboBoxTextField(box_);
  ASSERT_NE(text, nullptr);
  XmTextFieldSetString(text, const_cast<char*>("typed"));
  XSetInputFocus(x_->display(), XtWindow(shell_), RevertToParent, CurrentTime);
  XmProcessTraversal(text, XmTRAVERSE_CURRENT);
  x_->Drain();
  KeyCode ret = XKeysymToKeycode(x_->display(), XK_Return);
  XTestFakeKeyEvent(x_->display(), ret, True, 0);
  XTestFakeKeyEvent(x_->display(), ret, False, 0);
  x_->Drain();
  EXPECT_EQ(seen_.activations, 1);
  EXPECT_TRUE(seen_.selections.empty());
  // A pick from the list, as the list's default action reports it.
  Widget list = VorComboBoxList(box_);
  ASSERT_NE(list, nullptr);
  XmListSelectPos(list, 2, True);
  x_->Drain();
  EXPECT_EQ(seen_.activations, 1);
  EXPECT_EQ(seen_.selections, std::vector<std::string>{"second@2"});
}

}  // namespace
