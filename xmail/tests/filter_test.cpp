// The filter list and the rules editor over the mbox profile on Xvfb,
// opened from the message-list window's command: filters made in the
// editor reach the list and, at OK, the rules file; Up and Down at the
// ends; deletions that Cancel gives back; a filter of seven terms cut to
// five; the value field under "is empty"; the priority entries the
// operators leave; every label's text.
#include <gtest/gtest.h>
#include "xmail/tests/mailviews.h"

#include <Xm/MessageB.h>
#include <Xm/TextF.h>

#include "mail/store/msgfilter.h"
#include "mail/store/msgsearch.h"
#include "runtime/xp_file.h"
#include "xframe/outliner.h"
#include "xmail/xmfilter.h"
#include "xmail/xmfolderdrop.h"

namespace xmtest {
namespace {

class Filters : public ThreadWindow {
 protected:
  void SetUp() override {
    ThreadWindow::SetUp();
    if (HasFatalFailure()) return;
    // The rules file lives in the profile: this test's own.
    char old[XP_MAX_PATH + 1] = "";
    if (XP_ProfileDirectory(old)) oldProfile_ = old;
    XP_SetProfileDirectory(dir_.c_str());
    Open();
  }
  void TearDown() override {
    if (VOR_MailFilterRulesDlg* editor = VOR_MailFilterRulesDlg::current()) XtDestroyWidget(editor->mainWidget());
    if (VOR_MailFilterDlg* dialog = VOR_MailFilterDlg::current()) Press(dialog, XmNcancelCallback);
    XP_SetProfileDirectory(oldProfile_.c_str());
    ThreadWindow::TearDown();
  }
  void Open() {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
    frame_->runCommand(VOR_CommandNameIntern("editMailFilterRules"), nullptr, &request);
    dialog_ = VOR_MailFilterDlg::current();
    ASSERT_NE(dialog_, nullptr);
    list_ = dialog_->filterView();
    ASSERT_NE(list_->list(), nullptr);
    ASSERT_EQ(list_->folder(), Inbox());
  }
  static void Press(VOR_Dialog* dialog, const char* callback) {
    XtCallCallbacks(dialog->dialogWidget(), callback, nullptr);
    X()->Drain();
  }
  // A new filter through the editor: sender contains the text.
  void Make(const char* name, const char* sender) {
    list_->newFilterPressed();
    VOR_MailFilterRulesDlg* editor = VOR_MailFilterRulesDlg::current();
    ASSERT_NE(editor, nullptr);
    VOR_MailFilterRulesView* rules = editor->rulesView();
    EXPECT_EQ(rules->attributeOf(0), attribSender);
    XmTextFieldSetString(rules->nameField(), const_cast<char*>(name));
    XmTextFieldSetString(rules->valueField(0), const_cast<char*>(sender));
    Press(editor, XmNokCallback);
    EXPECT_EQ(VOR_MailFilterRulesDlg::current(), nullptr);
  }
  void Select(int row) {
    OutlinerClickData click{};
    click.row = row;
    click.column = 1;
    click.clicks = 1;
    list_->clicked(&click);
    X()->Drain();
  }
  bool Sensitive(Widget w) { return XtIsSensitive(w) == True; }
  // Motif names the dialog buttons after their English texts.
  static std::vector<std::string> Unlabelled(VOR_Dialog* dialog) {
    std::vector<std::string> named;
    for (const std::string& n : NameLabels(XtParent(dialog->dialogWidget())))
      if (n != "OK" && n != "Cancel") named.push_back(n);
    return named;
  }
  std::string oldProfile_;
  VOR_MailFilterDlg* dialog_ = nullptr;
  VOR_MailFilterView* list_ = nullptr;
};

TEST_F(Filters, MadeFiltersAreListedAndSavedAndTheEndsCannotMoveFurther) {
  EXPECT_EQ(Unlabelled(dialog_), std::vector<std::string>{});
  EXPECT_FALSE(Sensitive(list_->upButton()));
  EXPECT_FALSE(Sensitive(list_->editButton()));
  Make("first", "ann@example.org");
  Make("second", "ben@example.org");
  Make("third", "cy@example.org");
  ASSERT_EQ(list_->filterCount(), 3);
  EXPECT_EQ(list_->outliner()->rowCount(), 3);
  Select(0);
  EXPECT_FALSE(Sensitive(list_->upButton()));
  EXPECT_TRUE(Sensitive(list_->downButton()));
  Select(2);
  EXPECT_TRUE(Sensitive(list_->upButton()));
  EXPECT_FALSE(Sensitive(list_->downButton()));
  list_->moveFilterDown();
  EXPECT_EQ(list_->filterCount(), 3);
  // Up moves the last above the middle one.
  list_->moveFilterUp();
  MSG_Filter* filter = nullptr;
  const char* name = nullptr;
  ASSERT_EQ(MSG_FilterListItem(list_->list(), 1, &filter), FilterError_Success);
  MSG_FilterNameOf(filter, &name);
  EXPECT_STREQ(name, "third");
  Press(dialog_, XmNokCallback);
  EXPECT_EQ(VOR_MailFilterDlg::current(), nullptr);
  // The file has them in that order.
  Open();
  ASSERT_EQ(list_->filterCount(), 3);
  ASSERT_EQ(MSG_FilterListItem(list_->list(), 1, &filter), FilterError_Success);
  MSG_FilterNameOf(filter, &name);
  EXPECT_STREQ(name, "third");
  bool on = false;
  MSG_FilterEnabled(filter, &on);
  EXPECT_TRUE(on);
}

TEST_F(Filters, DeletedFiltersComeBackAfterCancelAndGoAfterOk) {
  Make("one", "a");
  Make("two", "b");
  Make("three", "c");
  Press(dialog_, XmNokCallback);
  Open();
  ASSERT_EQ(list_->filterCount(), 3);
  // Deleting the last selects the new last row.
  Select(2);
  list_->deleteFilter();
  EXPECT_EQ(list_->filterCount(), 2);
  const int* rows = nullptr;
  int count = 0;
  list_->outliner()->selectedRows(&rows, &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(rows[0], 1);
  list_->deleteFilter();
  EXPECT_EQ(list_->deletedCount(), 2);
  Press(dialog_, XmNcancelCallback);
  Open();
  EXPECT_EQ(list_->filterCount(), 3);
  Select(0);
  list_->deleteFilter();
  Press(dialog_, XmNokCallback);
  Open();
  EXPECT_EQ(list_->filterCount(), 2);
}

TEST_F(Filters, SevenTermsAreCutToFiveWithOneAlertAndOkSavesFive) {
  MSG_Filter* filter = nullptr;
  ASSERT_EQ(MSG_FilterNew(filterInboxRule, "long", &filter), FilterError_Success);
  MSG_Rule* rule = nullptr;
  ASSERT_EQ(MSG_FilterRuleOf(filter, &rule), FilterError_Success);
  for (int i = 0; i < 7; ++i) {
    MSG_SearchTermValue v;
    v.attribute = attribSubject;
    std::string text = "word" + std::to_string(i);
    v.u.string = text.data();
    ASSERT_EQ(MSG_RuleAppendTerm(rule, attribSubject, opContains, &v, true, nullptr), FilterError_Success);
  }
  MSG_RuleSetAction(rule, acMarkRead, nullptr);
  ASSERT_EQ(MSG_FilterListInsert(list_->list(), 0, filter), FilterError_Success);
  list_->listChanged(-1);
  Select(0);
  Alerts().clear();
  list_->editFilterPressed();
  VOR_MailFilterRulesDlg* editor = VOR_MailFilterRulesDlg::current();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "The mail filter named 'long' has been truncated because it had more than 5 terms.");
  VOR_MailFilterRulesView* rules = editor->rulesView();
  EXPECT_EQ(rules->rowCount(), 5);
  EXPECT_FALSE(Sensitive(rules->moreButton()));
  EXPECT_EQ(rules->action(), acMarkRead);
  EXPECT_EQ(Unlabelled(editor), std::vector<std::string>{});
  Press(editor, XmNokCallback);
  ASSERT_EQ(MSG_FilterListItem(list_->list(), 0, &filter), FilterError_Success);
  ASSERT_EQ(MSG_FilterRuleOf(filter, &rule), FilterError_Success);
  int32_t terms = 0;
  MSG_RuleTermCount(rule, &terms);
  EXPECT_EQ(terms, 5);
  EXPECT_EQ(list_->filterCount(), 1);
}

// OK on a filter that cannot be made says why, and the editor stays; the
// folder the picker offers first is a target the filter takes.
TEST_F(Filters, OkSaysWhyAFilterCannotBeMadeAndTakesTheFirstFolderOffered) {
  struct Case {
    const char* name;
    int32_t attribute;
    const char* value;
    const char* alert;  // null: the filter is made
  };
  const Case cases[] = {
      {"", attribSender, "ann", "Please enter a name for this filter."},
      {"dated", attribDate, "not a date", "Invalid Date Value."},
      {"first folder", attribSender, "ann", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    list_->newFilterPressed();
    VOR_MailFilterRulesDlg* editor = VOR_MailFilterRulesDlg::current();
    ASSERT_NE(editor, nullptr);
    VOR_MailFilterRulesView* rules = editor->rulesView();
    rules->chooseAction(acMoveToFolder);
    VOR_FolderDropdown* picker = rules->picker();
    ASSERT_GT(picker->itemCount(), 0);
    EXPECT_NE(picker->selectedFolder(), nullptr) << "the picker shows " << picker->labelAt(0);
    rules->chooseAttribute(0, c.attribute);
    XmTextFieldSetString(rules->nameField(), const_cast<char*>(c.name));
    XmTextFieldSetString(rules->valueField(0), const_cast<char*>(c.value));
    const int before = list_->filterCount();
    Alerts().clear();
    Press(editor, XmNokCallback);
    if (c.alert) {
      ASSERT_EQ(Alerts().size(), 1u);
      EXPECT_EQ(Alerts()[0], c.alert);
      EXPECT_EQ(VOR_MailFilterRulesDlg::current(), editor);
      EXPECT_EQ(list_->filterCount(), before);
      Press(editor, XmNcancelCallback);
    } else {
      EXPECT_EQ(Alerts(), std::vector<std::string>{});
      EXPECT_EQ(VOR_MailFilterRulesDlg::current(), nullptr);
      EXPECT_EQ(list_->filterCount(), before + 1);
    }
  }
}

TEST_F(Filters, OperatorsDecideWhichValueShows) {
  list_->newFilterPressed();
  VOR_MailFilterRulesDlg* editor = VOR_MailFilterRulesDlg::current();
  ASSERT_NE(editor, nullptr);
  VOR_MailFilterRulesView* rules = editor->rulesView();
  // "is empty" hides the value, wherever the back end offers it.
  for (int32_t attribute = 0; attribute < kNumSearchAttributes; ++attribute) {
    if (attribute == attribPriority || attribute == attribMsgStatus) continue;
    rules->chooseAttribute(0, attribute);
    if (rules->attributeOf(0) != attribute) continue;
    rules->chooseOperator(0, opIsEmpty);
    if (rules->operatorOf(0) != opIsEmpty) continue;
    EXPECT_FALSE(XtIsManaged(rules->valueField(0))) << attribute;
    rules->chooseOperator(0, opContains);
    if (rules->operatorOf(0) == opContains) {
      EXPECT_TRUE(XtIsManaged(rules->valueField(0))) << attribute;
    }
  }
  rules->chooseAttribute(0, attribSubject);
  EXPECT_TRUE(XtIsManaged(rules->valueField(0)));
  rules->chooseAttribute(0, attribPriority);
  EXPECT_FALSE(XtIsManaged(rules->valueField(0)));
  EXPECT_TRUE(XtIsManaged(rules->priorityMenu(0)));
  rules->chooseOperator(0, opIsHigherThan);
  EXPECT_FALSE(XtIsManaged(rules->priorityEntry(0, 6)));
  EXPECT_TRUE(XtIsManaged(rules->priorityEntry(0, 2)));
  rules->chooseOperator(0, opIsLowerThan);
  EXPECT_FALSE(XtIsManaged(rules->priorityEntry(0, 2)));
  EXPECT_TRUE(XtIsManaged(rules->priorityEntry(0, 6)));
  // More and Fewer keep one to five rows.
  EXPECT_FALSE(XtIsSensitive(rules->fewerButton()));
  for (int i = 0; i < 6; ++i) rules->more();
  EXPECT_EQ(rules->rowCount(), 5);
  EXPECT_FALSE(XtIsSensitive(rules->moreButton()));
  // Change priority shows its menu, hides the folder picker.
  rules->chooseAction(acChangePriority);
  EXPECT_TRUE(XtIsManaged(rules->priorityAction()));
  EXPECT_FALSE(XtIsManaged(rules->picker()->mainWidget()));
  // A name left empty cannot make a filter: the dialog stays.
  Alerts().clear();
  Press(editor, XmNokCallback);
  EXPECT_EQ(VOR_MailFilterRulesDlg::current(), editor);
  EXPECT_EQ(list_->filterCount(), 0);
}

}  // namespace
}  // namespace xmtest
