// The search window over the mbox profile on Xvfb: More and Fewer, the
// order rules reach the back end in, a search that lists hits and one that
// finds nothing, Search pressed while "Stop" shows, the value widget of
// each kind, the options dialog, and every label's text.
#include <gtest/gtest.h>
#include "xmail/tests/mailviews.h"

#include <cstring>
#include <string>

#include <Xm/TextF.h>
#include <Xm/ToggleB.h>

#include "mail/protocols/mailbox/mailbox.h"
#include "mail/store/msgsearch.h"
#include "mail/store/msgsearchframe.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_context.h"
#include "xframe/dashboard.h"
#include "xframe/outliner.h"
#include "xmail/xmsearch.h"

namespace xmtest {
namespace {

// The windows' loads run for real here, as the shell starts them.
void LoadEnded(URLRecord* url, int32_t status, ViewContext*) {
  if (status != 4 && url) NET_ReleaseURLRecord(url);
}
int RunLoad(ViewContext* context, URLRecord* url) {
  NET_RetainURLRecord(url);
  return NET_BeginURLLoad(url, 65, context, LoadEnded);
}

class SearchWindow : public ThreadWindow {
 protected:
  void SetUp() override {
    NET_RegisterMailboxModule();
    xfdouble::shell().openURL = RunLoad;
    ThreadWindow::SetUp();
    if (HasFatalFailure()) return;
    PREF_WriteBool("mailnews.searchSubFolders", false);
    // Through the window's menu command, as Edit > Search Messages runs it.
    Run(N("search"));
    search_ = VOR_MNSearchFrame::current();
    ASSERT_NE(search_, nullptr);
    view_s = search_->searchView();
    ASSERT_NE(view_s, nullptr);
    ASSERT_TRUE(X()->WaitViewable(view_s->searchButton()));
  }
  void TearDown() override {
    ThreadWindow::TearDown();
    xfdouble::shell().openURL = nullptr;
  }
  static const char* N(const char* name) { return VOR_CommandNameIntern(name); }
  void Run(const char* command) {
    VOR_CommandRequest request(VOR_CommandRequest::Callback, nullptr);
    ASSERT_TRUE(frame_->commandEnabled(command, nullptr, &request));
    frame_->runCommand(command, nullptr, &request);
  }
  void Press(Widget button) {
    ASSERT_TRUE(X()->WaitViewable(button));
    Dimension w = 0, h = 0;
    XtVaGetValues(button, XmNwidth, &w, XmNheight, &h, nullptr);
    X()->Click(button, w / 2, h / 2);
  }
  // Presses until the rows number count (the window settles its size
  // after each row).
  void PressUntil(Widget button, int count) {
    for (int tries = 0; tries < 5 && view_s->ruleCount() != count; ++tries) {
      Press(button);
      Eventually([&] { return view_s->ruleCount() == count; });
    }
    ASSERT_EQ(view_s->ruleCount(), count);
  }
  void Type(Widget field, const char* text) { XmTextFieldSetString(field, const_cast<char*>(text)); }
  // Chooses the rule's attribute by its code.
  void Attribute(VOR_SearchRuleView* rule, int32_t code) {
    for (int i = 0; i < rule->attributeCount(); ++i) {
      rule->chooseAttribute(i);
      if (rule->attribute() == code) return;
    }
    FAIL() << "no attribute " << code;
  }
  std::string StatusText() {
    auto* dashboard = static_cast<VOR_Dashboard*>(search_->getDashboard());
    return dashboard ? LabelOf(dashboard->statusBar()) : "";
  }
  // Steps the loads as the program's main loop does, until the condition
  // holds or about 20 seconds pass.
  template <typename Condition>
  bool Serve(Condition condition) {
    for (int i = 0; i < 4000; ++i) {
      if (condition()) return true;
      NET_PollConnections(-1, 2);
      X()->Drain();
      usleep(5000);
    }
    return condition();
  }
  VOR_MNSearchFrame* search_ = nullptr;
  VOR_MNSearchView* view_s = nullptr;
};

bool Sensitive(Widget w) { return XtIsSensitive(w) == True; }

TEST_F(SearchWindow, OpensOverTheShownFolderWithOneRowAndMoreAndFewerKeepOneToFive) {
  EXPECT_EQ(view_s->scope(), Inbox());
  ASSERT_EQ(view_s->ruleCount(), 1);
  EXPECT_FALSE(Sensitive(view_s->fewerButton()));
  EXPECT_TRUE(Sensitive(view_s->moreButton()));
  for (int i = 0; i < 4; ++i) PressUntil(view_s->moreButton(), i + 2);
  ASSERT_EQ(view_s->ruleCount(), 5);
  EXPECT_FALSE(Sensitive(view_s->moreButton()));
  EXPECT_TRUE(Sensitive(view_s->fewerButton()));
  // Each new row starts one attribute after the row above.
  for (int i = 1; i < 5; ++i) EXPECT_EQ(view_s->rule(i)->initialPosition(), i);
  EXPECT_NE(view_s->rule(0)->attribute(), view_s->rule(1)->attribute());
  view_s->more();
  EXPECT_EQ(view_s->ruleCount(), 5);
  for (int i = 0; i < 4; ++i) PressUntil(view_s->fewerButton(), 4 - i);
  EXPECT_EQ(view_s->ruleCount(), 1);
  EXPECT_FALSE(Sensitive(view_s->fewerButton()));
  view_s->fewer();
  EXPECT_EQ(view_s->ruleCount(), 1);
  // Opening again reuses the window.
  Run(N("search"));
  EXPECT_EQ(VOR_MNSearchFrame::current(), search_);
  EXPECT_EQ(NameLabels(search_->shell()), std::vector<std::string>{});
}

TEST_F(SearchWindow, RulesReachTheBackEndLastFirstAndHitsAreListed) {
  VOR_SearchRuleView* first = view_s->rule(0);
  Attribute(first, attribSubject);
  Type(first->textField(), "Quarterly");
  Press(view_s->moreButton());
  VOR_SearchRuleView* second = view_s->rule(1);
  Attribute(second, attribSender);
  Type(second->textField(), "example.org");
  Press(view_s->searchButton());
  MSG_SearchFrame* frame = MSG_SearchFrame::FromPane(view_s->pane());
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->Terms()->Count(), 2);
  EXPECT_EQ(frame->Terms()->TermAt(0)->attribute, attribSender);
  EXPECT_STREQ(frame->Terms()->TermAt(0)->value.u.string, "example.org");
  EXPECT_EQ(frame->Terms()->TermAt(1)->attribute, attribSubject);
  ASSERT_TRUE(Serve([&] { return !view_s->stopShown(); }));
  EXPECT_TRUE(view_s->resultShown());
  EXPECT_EQ(view_s->outliner()->rowCount(), 3);
  EXPECT_TRUE(Sensitive(view_s->clearButton()));
  // A hit selected enables the result buttons of a mail scope.
  view_s->selectRow(0);
  OutlinerClickData click{};
  click.row = 0;
  click.clicks = 1;
  view_s->clicked(&click);
  EXPECT_TRUE(Sensitive(view_s->deleteButton()));
  EXPECT_TRUE(Sensitive(view_s->openFolderButton()));
  EXPECT_NE(std::string(view_s->cellText(0)).find("Quarterly"), std::string::npos);
  // Clear keeps one row, hides the results.
  Press(view_s->clearButton());
  EXPECT_EQ(view_s->ruleCount(), 1);
  EXPECT_FALSE(view_s->resultShown());
  EXPECT_EQ(MSG_SearchFrame::FromPane(view_s->pane()), nullptr);
}

TEST_F(SearchWindow, NothingFoundSaysSoAndSearchWhileStopOnlyStops) {
  VOR_SearchRuleView* rule = view_s->rule(0);
  Attribute(rule, attribSubject);
  Type(rule->textField(), "no such subject anywhere");
  view_s->activateSearch();
  ASSERT_TRUE(view_s->stopShown());
  MSG_SearchFrame* started = MSG_SearchFrame::FromPane(view_s->pane());
  ASSERT_NE(started, nullptr);
  // Pressed again before the search ends: it stops, nothing new starts.
  view_s->activateSearch();
  EXPECT_FALSE(view_s->stopShown());
  EXPECT_EQ(MSG_SearchFrame::FromPane(view_s->pane()), started);
  Press(view_s->searchButton());
  ASSERT_TRUE(Serve([&] { return !view_s->stopShown() && StatusText() == "No matches found"; })) << StatusText();
  EXPECT_EQ(view_s->outliner()->rowCount(), 0);
}

TEST_F(SearchWindow, ValueWidgetsFollowTheAttributeAndADateMustParse) {
  VOR_SearchRuleView* rule = view_s->rule(0);
  struct Case {
    int32_t attribute;
    int kind;
    const char* widget;
  };
  const Case cases[] = {{attribSubject, VOR_SearchRuleView::kText, "text_valueField"},
                        {attribDate, VOR_SearchRuleView::kDate, "date_valueField"},
                        {attribPriority, VOR_SearchRuleView::kMenu, "op_valueField"},
                        {attribMsgStatus, VOR_SearchRuleView::kMenu, "op_valueField"}};
  for (const Case& c : cases) {
    Attribute(rule, c.attribute);
    EXPECT_EQ(rule->valueKind(), c.kind) << c.widget;
    ASSERT_NE(rule->valueWidget(), nullptr);
    EXPECT_STREQ(XtName(rule->valueWidget()), c.widget);
  }
  // A priority rule left at its first entry searches for Lowest (2).
  Attribute(rule, attribPriority);
  int32_t attribute = 0, op = 0;
  MSG_SearchTermValue value;
  char header[160];
  bool freeValue = true;
  ASSERT_TRUE(rule->getTerm(&attribute, &op, &value, header, &freeValue));
  EXPECT_EQ(value.u.number, 2u);
  EXPECT_FALSE(freeValue);
  // A date starts as today and must parse.
  Attribute(rule, attribDate);
  char* today = XmTextFieldGetString(rule->dateField());
  EXPECT_EQ(strlen(today), 10u);
  XtFree(today);
  Type(rule->dateField(), "not a date");
  EXPECT_FALSE(rule->getTerm(&attribute, &op, &value, header, &freeValue));
  Alerts().clear();
  view_s->activateSearch();
  EXPECT_FALSE(view_s->stopShown());
  ASSERT_EQ(Alerts().size(), 1u);
  EXPECT_EQ(Alerts()[0], "Invalid Date Value. No search is performed.");
}

TEST_F(SearchWindow, OptionsWriteTheTwoPreferencesOnlyOnOk) {
  PREF_WriteBool("mailnews.searchSubFolders", false);
  PREF_WriteBool("mailnews.searchServer", false);
  for (bool ok : {false, true}) {
    auto* dialog = new VOR_AdvSearchDialog(view_s->mainWidget());
    EXPECT_EQ(NameLabels(XtParent(dialog->dialogWidget())), std::vector<std::string>{});
    XmToggleButtonSetState(dialog->subfolderToggle(), True, False);
    XmToggleButtonSetState(dialog->localToggle(), False, False);
    XmToggleButtonSetState(dialog->serverToggle(), True, False);
    XtAppAddTimeOut(
        X()->app(), 1, [](XtPointer ok, XtIntervalId*) { VOR_AdvSearchDialog::running()->answer(ok != nullptr); },
        ok ? reinterpret_cast<XtPointer>(1) : nullptr);
    EXPECT_EQ(dialog->run(), ok ? 1 : 0);
    delete dialog;
    bool subfolders = !ok, server = !ok;
    PREF_ReadBool("mailnews.searchSubFolders", &subfolders);
    PREF_ReadBool("mailnews.searchServer", &server);
    EXPECT_EQ(subfolders, ok);
    EXPECT_EQ(server, ok);
  }
}

}  // namespace
}  // namespace xmtest
