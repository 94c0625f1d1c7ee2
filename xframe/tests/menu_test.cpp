/*
 * Drives Motif menus and dialogs without user input: it calls widget callback lists directly, then
 * checks widget state and the commands that reached a view. Static spec tables describe the menus;
 * a test frame installs one, opening a cascade fills it, and findItem fetches the resulting
 * widgets by name and kind. A view supplies the enabled and checked answers that refreshes copy
 * into the items, and it logs what was run. Setup order matters, because several checks tell state
 * read at opening or showing from state pushed by a later broadcast.
 */
#include "xframe/tests/frames.h"

#include <Xm/CascadeBG.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/SelectioB.h>
#include <Xm/SeparatoG.h>
#include <Xm/ToggleBG.h>

#include "compat/vorfolder.h"
#include "xframe/dialog.h"
#include "xframe/menu.h"

namespace xftest {
namespace {

// DialogView compares command names with ==, so the pointers have to come from the intern table. A
// plain literal with the same characters could have another address and fail to match.
const char* Cmd(const char* name) { return VOR_CommandNameIntern(name); }

// Runs the cascade button's cascading callbacks, which is the moment a pull-down is built, with a
// null event in the call data. A failed ASSERT here returns only from this helper, so the calling
// test carries on. In these tests findItem's second argument is 1 for push buttons, 3 for toggles,
// 4 for cascades and 7 for separators.
void Open(VOR_Menu* menu, const char* cascadeName) {
  Widget cascade = menu->findItem(cascadeName, 4);
  ASSERT_NE(cascade, nullptr) << cascadeName;
  XmAnyCallbackStruct cb = {XmCR_CASCADING, nullptr};
  XtCallCallbacks(cascade, XmNcascadingCallback, &cb);
}

// The final True asks Motif to run the value-changed callbacks. With False only the drawn state
// would change, and neither the radio logic nor the command would run.
void Click(Widget toggle) {
  bool on = XmToggleButtonGadgetGetState(toggle);
  XmToggleButtonGadgetSetState(toggle, !on, True);  // what a click does
}

// The row with a null name ends the table. The two sort rows share the group name "sort", which
// makes them exclude each other. Each ConfigPush row carries a preference prefix instead of fixed
// content: a ".url" of "-" yields a separator, a real ".url" with a ".label" yields a push button,
// and a prefix with no preferences yields no item.
VOR_MenuItemSpec g_view[] = {
    {"toggleNavigationToolbar", VOR_MenuItemSpec::Toggle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"reload", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"close", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"sortByDate", VOR_MenuItemSpec::Toggle, nullptr, "sort", nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"sortBySize", VOR_MenuItemSpec::Toggle, nullptr, "sort", nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"custom",
     VOR_MenuItemSpec::ConfigPush,
     nullptr,
     nullptr,
     nullptr,
     const_cast<char*>("menu.test.sep"),
     nullptr,
     nullptr,
     {},
     0},
    {"custom2",
     VOR_MenuItemSpec::ConfigPush,
     nullptr,
     nullptr,
     nullptr,
     const_cast<char*>("menu.test.item"),
     nullptr,
     nullptr,
     {},
     0},
    {"custom3",
     VOR_MenuItemSpec::ConfigPush,
     nullptr,
     nullptr,
     nullptr,
     const_cast<char*>("menu.test.missing"),
     nullptr,
     nullptr,
     {},
     0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
};
VOR_MenuItemSpec g_bar[] = {
    {"view", VOR_MenuItemSpec::Cascade, g_view, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"windowMenu", VOR_MenuItemSpec::Cascade, VOR_WindowMenuSpec, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
};

// The preferences and the view's checked flag are set before the menu is opened, so the first look
// at each item already has to show them. No broadcast is sent until the second half.
TEST_F(Frames, PulldownsAreBuiltAtFirstOpeningAlreadyRefreshed) {
  PREF_WriteDefaultString("menu.test.sep.url", "-");
  PREF_WriteDefaultString("menu.test.item.label", "&Custom page");
  PREF_WriteDefaultString("menu.test.item.url", "http://example.com/");
  auto* f = new TestFrame(x_->top(), 0);
  RecordingView* view = f->addView({"reload", "sortByDate", "sortBySize"});
  view->checked = true;
  f->installMenubarSpec(g_bar);
  f->manage();
  VOR_Menu* bar = f->menubar();
  // Null here shows that installing and managing the menubar does not create the pull-down's
  // items.
  EXPECT_EQ(bar->findItem("reload", 1), nullptr);
  Open(bar, "view");
  Widget reload = bar->findItem("reload", 1);
  ASSERT_NE(reload, nullptr);
  EXPECT_TRUE(XtIsSensitive(reload));
  Widget sort = bar->findItem("sortByDate", 3);
  ASSERT_NE(sort, nullptr);
  EXPECT_TRUE(XmToggleButtonGadgetGetState(sort));         // the view said checked
  EXPECT_FALSE(XtIsSensitive(bar->findItem("close", 1)));  // one counted window
  Widget separator = bar->findItem("custom", 7);
  ASSERT_NE(separator, nullptr);
  EXPECT_TRUE(XmIsSeparatorGadget(separator));
  Widget custom = bar->findItem("custom2", 1);
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(bar->findItem("custom3", 1), nullptr);  // no such preference: no item
  EXPECT_EQ(bar->findItem("custom3", 7), nullptr);

  // Later refreshes follow the view; one command's notice touches only it.
  view->enabled = false;
  // The broadcast's argument is the interned name of the one command to refresh.
  f->broadcast(VOR_View::commandNeedsUpdating, const_cast<char*>(Cmd("reload")));
  EXPECT_FALSE(XtIsSensitive(reload));
  EXPECT_TRUE(XmToggleButtonGadgetGetState(sort));
  view->enabled = true;
  view->checked = false;
  // Without an argument the notice covers the whole menu, so the flipped enabled and checked flags
  // both show up in the widgets.
  f->broadcast(VOR_View::chromeNeedsUpdating);
  EXPECT_TRUE(XtIsSensitive(reload));
  EXPECT_FALSE(XmToggleButtonGadgetGetState(sort));

  // Activating an item dispatches its command.
  XmAnyCallbackStruct cb = {XmCR_ACTIVATE, nullptr};
  XtCallCallbacks(reload, XmNactivateCallback, &cb);
  // The single entry also shows that refreshing the sort toggle from the view never ran its
  // command.
  EXPECT_EQ(view->runs, std::vector<std::string>{"reload"});
}

// Three clicks give two commands. The first turns date on and runs sortByDate, the second is
// undone by the group and runs nothing, and the third turns size on, turns date off and runs
// sortBySize.
TEST_F(Frames, ARadioMemberCannotBeSwitchedOff) {
  auto* f = new TestFrame(x_->top(), 0);
  RecordingView* view = f->addView({"sortByDate", "sortBySize"});
  f->installMenubarSpec(g_bar);
  f->manage();
  Open(f->menubar(), "view");
  Widget date = f->menubar()->findItem("sortByDate", 3);
  Widget size = f->menubar()->findItem("sortBySize", 3);
  Click(date);
  EXPECT_TRUE(XmToggleButtonGadgetGetState(date));
  Click(date);  // a second click puts it back on
  EXPECT_TRUE(XmToggleButtonGadgetGetState(date));
  Click(size);
  EXPECT_TRUE(XmToggleButtonGadgetGetState(size));
  EXPECT_FALSE(XmToggleButtonGadgetGetState(date));
  EXPECT_EQ(view->runs, (std::vector<std::string>{"sortByDate", "sortBySize"}));
  EXPECT_EQ(getRadioGroup("sort", f)->selected(), size);
  // A group is found by name and owner together, so "sort" for this frame is a different group
  // from "sort" with a null owner.
  EXPECT_NE(getRadioGroup("sort", f), getRadioGroup("sort", nullptr));
}

// The first pass checks the hidden items and then sets a calendar path. The second pass builds a
// new frame and still expects the calendar item to be hidden.
TEST_F(Frames, AbsentHelpersAreHiddenInEveryWindowMenu) {
  // Nothing found at start-up: calendar, host-on-demand and conference.
  for (int i = 0; i < 2; ++i) {
    auto* f = new TestFrame(x_->top(), 0);
    f->installMenubarSpec(g_bar);
    f->manage();
    Open(f->menubar(), "windowMenu");
    // The item is created and can be found even when its helper is absent; it is hidden by being
    // left unmanaged.
    Widget calendar = f->menubar()->findItem("openCalendar", 1);
    ASSERT_NE(calendar, nullptr);
    EXPECT_FALSE(XtIsManaged(calendar));
    EXPECT_FALSE(XtIsManaged(f->menubar()->findItem("openConference", 1)));
    EXPECT_TRUE(XtIsManaged(f->menubar()->findItem("openInbox", 1)));
    xfdouble::shell().calendarPath = "/usr/bin/true";  // too late: hidden once for the run
  }
}

// ---- Dialog bases ----------------------------------------------------------------

struct DialogView : VOR_View {
  DialogView() : VOR_View(nullptr, nullptr, nullptr) {}
  // "dialogApply" is not listed, which makes Apply the unknown command in the tests below.
  bool knowsCommand(const char* c, void*, VOR_CommandRequest*) override {
    return c == Cmd("dialogOk") || c == Cmd("dialogHelp") || c == Cmd("dialogCancel");
  }
  bool commandEnabled(const char* c, void*, VOR_CommandRequest*) override { return c != Cmd("dialogCancel"); }
  void runCommand(const char* c, void*, VOR_CommandRequest*) override { (*runs).push_back(c); }
  // Points at a vector owned by the test, so the log can still be read after the dialog has
  // closed. It must be set before any button is pressed.
  std::vector<std::string>* runs;
};

TEST_F(Frames, ViewDialogButtonsRunTheViewsCommands) {
  std::vector<std::string> runs;
  auto* view = new DialogView;
  view->runs = &runs;
  auto* dialog = new VOR_ViewDialog(view, x_->top(), "testDialog", nullptr, true, true, true, true, false, false);
  dialog->manage();
  Widget w = dialog->dialogWidget();
  EXPECT_EQ(XmSelectionBoxGetChild(w, XmDIALOG_HELP_BUTTON), nullptr);  // asked for, never shown
  EXPECT_NE(dialog->applyButton(), nullptr);
  destroyed_ = false;
  // Destruction is observed through a flag, as the dialog pointer cannot be relied on once Cancel
  // has closed it.
  XtAddCallback(
      dialog->mainWidget(), XmNdestroyCallback,
      [](Widget, XtPointer flag, XtPointer) { *static_cast<bool*>(flag) = true; }, &destroyed_);
  XmAnyCallbackStruct cb = {XmCR_HELP, nullptr};
  XtCallCallbacks(w, XmNhelpCallback, &cb);   // the help key still reaches it
  XtCallCallbacks(w, XmNapplyCallback, &cb);  // not known: the bell, nothing else
  EXPECT_FALSE(destroyed_);
  XtCallCallbacks(w, XmNcancelCallback, &cb);  // known but disabled: not run, still closes
  EXPECT_EQ(runs, std::vector<std::string>{"dialogHelp"});
  // No Drain is needed first: outside event dispatch, Xt completes a widget's destruction within
  // the destroy call.
  EXPECT_TRUE(destroyed_);

  auto* view2 = new DialogView;
  view2->runs = &runs;
  auto* keep = new VOR_ViewDialog(view2, x_->top(), "testDialog", nullptr, true, true, false, false, false, false);
  keep->setDestroyAfterOkOrCancel(false);
  keep->manage();
  XtCallCallbacks(keep->dialogWidget(), XmNokCallback, &cb);
  EXPECT_EQ(runs.back(), "dialogOk");
  EXPECT_TRUE(keep->isAlive());
  keep->setDestroyAfterOkOrCancel(true);
  XtCallCallbacks(keep->dialogWidget(), XmNokCallback, &cb);  // runs it again, then goes
  x_->Drain();
  // The three entries are dialogHelp from the first dialog and dialogOk twice from the second; the
  // disabled Cancel added none.
  EXPECT_EQ(runs.size(), 3u);
}

// Pressing the OK button itself (not only calling the dialog's callback)
// reaches the view: the prompt box the dialog is made of still
// reads its hidden text field on every press.
TEST_F(Frames, PressingADialogsButtonsRunsItsCommands) {
  std::vector<std::string> runs;
  auto* view = new DialogView;
  view->runs = &runs;
  auto* dialog = new VOR_ViewDialog(view, x_->top(), "testDialog", nullptr, true, true, false, false, false, false);
  dialog->setDestroyAfterOkOrCancel(false);
  dialog->manage();
  x_->Drain();
  // A push button's activate callback receives this larger structure, whose last field is the
  // click count, here 1.
  XmPushButtonCallbackStruct press{XmCR_ACTIVATE, nullptr, 1};
  XtCallCallbacks(dialog->okButton(), XmNactivateCallback, &press);
  EXPECT_EQ(runs, (std::vector<std::string>{"dialogOk"}));
  // OK leaves this dialog standing because destroy-after was switched off, so the test has to take
  // it down itself.
  XtDestroyWidget(dialog->mainWidget());
  x_->Drain();
}

TEST_F(Frames, ATabPageHidesItsTabWithIt) {
  auto* f = new TestFrame(x_->top(), 3);
  Widget folder = VorCreateFolder(f->viewParentWidget(), "folder", nullptr, 0);
  XtManageChild(folder);
  auto* tabbed = new VOR_View(f, nullptr, f->getContext());
  // The pages are not handed the folder, only the tabbed view, so the folder is set on that view
  // before they are built.
  tabbed->setMainWidget(folder);
  auto* first = new VOR_XmLTabView(f, tabbed, 1464, f->getContext());
  auto* second = new VOR_XmLTabView(f, tabbed, 1532, f->getContext());
  // Constructing a page with a parent view registers it there; no separate call adds it.
  EXPECT_EQ(tabbed->subviewCount(), 2);
  first->manage();
  second->manage();
  ASSERT_NE(second->tabButton(), nullptr);
  EXPECT_NE(second->tabButton(), first->tabButton());
  EXPECT_TRUE(XtIsManaged(second->tabButton()));
  second->unmanage();
  EXPECT_FALSE(XtIsManaged(second->tabButton()));
  EXPECT_FALSE(XtIsManaged(second->mainWidget()));
  EXPECT_TRUE(XtIsManaged(first->tabButton()));
  f->attachView(tabbed);  // the frame deletes the tabbed view, and it its pages
}

}  // namespace
}  // namespace xftest

namespace xftest {
namespace {

TEST_F(Frames, ARadioGroupForgetsMembersThatDie) {
  // Groups live for the whole run, their menus do not.
  auto* f = new TestFrame(x_->top(), 0);
  VOR_RadioGroup* group = getRadioGroup("dying", f);
  Widget a = XmCreateToggleButtonGadget(f->viewParentWidget(), const_cast<char*>("a"), nullptr, 0);
  Widget b = XmCreateToggleButtonGadget(f->viewParentWidget(), const_cast<char*>("b"), nullptr, 0);
  group->addButton(a);
  group->addButton(b);
  XmToggleButtonGadgetSetState(a, True, True);
  EXPECT_EQ(group->selected(), a);
  XtDestroyWidget(a);
  x_->Drain();
  // The selection falls back to null when the selected button dies, rather than keeping a pointer
  // to a destroyed widget.
  EXPECT_EQ(group->selected(), nullptr);
  XmToggleButtonGadgetSetState(b, True, True);  // walks the members: the dead one is gone
  EXPECT_EQ(group->selected(), b);
}

// Only the first of the five flags is true, and of the three buttons checked only OK exists.
TEST_F(Frames, AStatusDialogKeepsOnlyTheButtonsAskedFor) {
  auto* f = new TestFrame(x_->top(), 0);
  f->manage();
  auto* dialog = new VOR_ViewDashBDlg(f->shell(), "status", f->getContext(), true, false, false, false, false);
  Widget area = dialog->buttonArea();
  ASSERT_NE(area, nullptr);
  EXPECT_STREQ(XtName(area), "messagebox");
  EXPECT_NE(XmMessageBoxGetChild(area, XmDIALOG_OK_BUTTON), nullptr);
  EXPECT_EQ(XmMessageBoxGetChild(area, XmDIALOG_CANCEL_BUTTON), nullptr);
  EXPECT_EQ(XmMessageBoxGetChild(area, XmDIALOG_HELP_BUTTON), nullptr);
  EXPECT_FALSE(XtIsManaged(area));
  dialog->showViewArea();
  EXPECT_TRUE(XtIsManaged(area));
  dialog->setShellTitle("Status");
  char* title = nullptr;
  // Xt returns a pointer to the shell's own title string, not a copy, so it must not be freed.
  XtVaGetValues(dialog->mainWidget(), XmNtitle, &title, nullptr);
  EXPECT_STREQ(title, "Status");
  // OK with destroy-after takes the dialog down (its view would handle "dialogOk").
  XmAnyCallbackStruct cb = {XmCR_OK, nullptr};
  XtCallCallbacks(area, XmNokCallback, &cb);
  x_->Drain();
}

}  // namespace
}  // namespace xftest

namespace xftest {
namespace {

// Unlike in the menubar table, sortByDate names no group here, so it is an ordinary toggle.
VOR_MenuItemSpec g_context[] = {
    {"reload", VOR_MenuItemSpec::Push, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {"sortByDate", VOR_MenuItemSpec::Toggle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}, 0},
};

TEST_F(Frames, APopupMenuRefreshesWhenShownAndPopupsGoToTheViewUnderTheWidget) {
  auto* f = new TestFrame(x_->top(), 0);
  RecordingView* view = f->addView({"reload", "sortByDate", "showPopup"});
  f->manage();
  auto* popup = new VOR_PopupMenu("contextMenu", f, view->mainWidget(), g_context);
  // A popup's items can be found straight after construction, before it is first shown, unlike the
  // items of a pull-down.
  Widget sort = popup->findItem("sortByDate", 3);
  ASSERT_NE(sort, nullptr);
  // Set after the popup is built, so the toggle can only pick it up from the refresh done by
  // manage().
  view->checked = true;
  popup->manage();
  EXPECT_TRUE(XmToggleButtonGadgetGetState(sort));
  EXPECT_TRUE(XtIsSensitive(popup->findItem("reload", 1)));
  popup->unmanage();
  delete popup;

  // "showPopup" bound in a view reaches that view without the busy bracket.
  String params[] = {const_cast<char*>("showPopup")};
  Cardinal one = 1;
  // Called as Xt would call an action procedure: the command name is the first string parameter,
  // and the count is passed by address.
  VOR_VellumoApp::DoCommandAction(view->mainWidget(), nullptr, params, &one);
  EXPECT_EQ(view->runs, std::vector<std::string>{"showPopup"});
}

}  // namespace
}  // namespace xftest
