// The status strip's widgets under a real X server: the progress bar's
// ranges, pixels and cylon steps, the task bar's action button, and the
// dash board's layout, floating shell checks and docking.
#include <gtest/gtest.h>
#include "widgets/tests/toolkit.h"

#include <string>
#include <utility>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>

#include "widgets/Button.h"
#include "widgets/DashBoard.h"
#include "widgets/Primitive.h"
#include "widgets/ProgressBar.h"
#include "widgets/TaskBar.h"
#include "widgets/ToolBar.h"
#include "widgets/Util.h"

namespace {

using widgettest::g_warnings;

// Drives the widgets through resources, callbacks and pointer input, then reads back resources,
// core geometry and screen pixels. Both fixtures build on the shared shell test: SetUp calls
// Prepare, which empties the recorded warnings and callback reasons, and only then creates shell_,
// under which the helpers make their widgets. Warnings reach g_warnings through the toolkit's
// warning handler and reasons reach g_reasons through Record, so a test clears them again just
// before a step it wants to judge alone. Pixels can be read only after Show, and a later redraw
// needs a Drain before its pixels are read.
Arg A(const char* name, XtArgVal value) { return {const_cast<char*>(name), value}; }

// Suits only resources stored as an int: Xt writes exactly the resource's own size, so a narrower
// one such as a Dimension would overwrite just part of v. If the widget has no such resource, v
// keeps -999 and the comparison fails.
int Int(Widget w, const char* name) {
  int v = -999;
  XtVaGetValues(w, name, &v, nullptr);
  return v;
}
// Boolean is narrower than int, so flags need this reader of their own. The start value 2 is
// neither True nor False, so an unanswered query fails either comparison.
Boolean Flag(Widget w, const char* name) {
  Boolean v = 2;
  XtVaGetValues(w, name, &v, nullptr);
  return v;
}
std::pair<int, int> Range(Widget bar) { return {Int(bar, XmNstartPercent), Int(bar, XmNendPercent)}; }

std::vector<int> g_reasons;
// Relies on Motif's rule that callback structures begin with the reason, so one function serves
// the action, dock and undock lists. The call data must not be null.
void Record(Widget, XtPointer, XtPointer data) { g_reasons.push_back(static_cast<XmAnyCallbackStruct*>(data)->reason); }

// The True lets the shell grant size requests that its child makes after it is realized; the
// shared fixture refuses them by default.
class StatusWidgets : public widgettest::ShellTest {
 protected:
  StatusWidgets() : ShellTest("status", "Status", True) {}
  // Both globals outlive a test, so leftovers from the previous one would otherwise count in this
  // one.
  void Prepare() override {
    g_warnings.clear();
    g_reasons.clear();
  }
  // Makes a bar whose pixels can be computed: 200 wide, so one percent is two pixels, with no
  // shadow or highlight to shift the range and an empty label that draws nothing over it. The
  // preferred sizes are off so that 200 x 20 holds. The bar is returned unmanaged; Show manages
  // it.
  Widget Bar(std::vector<Arg> extra = {}) {
    XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
    std::vector<Arg> args = {A(XmNwidth, 200),
                             A(XmNheight, 20),
                             A(XmNusePreferredWidth, False),
                             A(XmNusePreferredHeight, False),
                             A(XmNshadowThickness, 0),
                             A(XmNhighlightThickness, 0),
                             A(XmNlabelString, reinterpret_cast<XtArgVal>(empty)),
                             A(XmNbarColor, 0x0000ff),
                             A(XmNbackground, 0xc0c0c0)};
    args.insert(args.end(), extra.begin(), extra.end());
    Widget bar = VorCreateProgressBar(shell_, "progress", args.data(), static_cast<Cardinal>(args.size()));
    // Freed as soon as the bar exists, so the bar must not depend on this string afterwards.
    XmStringFree(empty);
    return bar;
  }
};

// ---- Progress bar ---------------------------------------------------------------------

struct ClampCase {
  // The one resource given at creation; the other end of the range keeps its default.
  const char* resource;
  int value;
  // Both ends are expected values, because clamping one can move the other.
  int start, end;
  // Searched for as a substring, since the collected text may hold other messages too.
  const char* warning;
};

// Out-of-range values can come in at creation or through XtVaSetValues, and the test takes both
// ways, as each has to clamp and warn.
TEST_F(StatusWidgets, OutOfRangePercentagesAreClampedWithTheirWarning) {
  // A start of 130 is cut to 100 and the end follows it to 100, so the start never lies beyond the
  // end. An end of 150 is cut to 100 and leaves the start at 0.
  const ClampCase cases[] = {
      {XmNstartPercent, -5, 0, 0, "XmNstartPercent must be >= than 0."},
      {XmNstartPercent, 130, 100, 100, "XmNstartPercent must be <= than 100."},
      {XmNendPercent, -1, 0, 0, "XmNendPercent must be >= than 0."},
      {XmNendPercent, 150, 0, 100, "XmNendPercent must be <= than 100."},
  };
  for (const ClampCase& c : cases) {
    // Cleared for each row, so that a warning from an earlier row cannot satisfy a later one.
    g_warnings.clear();
    Widget bar = Bar({A(c.resource, c.value)});
    EXPECT_EQ(Range(bar), std::make_pair(c.start, c.end)) << c.resource << " " << c.value;
    EXPECT_NE(g_warnings.find(c.warning), std::string::npos) << g_warnings;
    XtDestroyWidget(bar);
  }
  Widget bar = Bar();
  g_warnings.clear();
  XtVaSetValues(bar, XmNendPercent, 150, nullptr);
  EXPECT_EQ(Int(bar, XmNendPercent), 100);
  EXPECT_NE(g_warnings.find("XmNendPercent must be <= than 100."), std::string::npos);
  g_warnings.clear();
  // Two bad values in one call: the width 0 rises to 1 and the offset 80 drops to 50, and each
  // must give its own warning.
  XtVaSetValues(bar, XmNcylonWidth, 0, XmNcylonOffset, 80, nullptr);
  EXPECT_EQ(Int(bar, XmNcylonWidth), 1);
  EXPECT_EQ(Int(bar, XmNcylonOffset), 50);
  EXPECT_NE(g_warnings.find("XmNcylonWidth must be >= 1."), std::string::npos);
  EXPECT_NE(g_warnings.find("XmNcylonOffset must be <= 50."), std::string::npos);
  g_warnings.clear();
  // A client cannot start the cylon through this resource: the value stays False and a warning is
  // given.
  XtVaSetValues(bar, XmNcylonRunning, True, nullptr);
  EXPECT_EQ(Flag(bar, XmNcylonRunning), False);
  EXPECT_NE(g_warnings.find("XmNcylonRunning is a read-only resource."), std::string::npos);
}

TEST_F(StatusWidgets, TheBarFillsItsRangeInTheBarColour) {
  Widget bar = Bar();
  Show(bar);
  // At two pixels per percent, 25 to 75 covers x 50 to 149. The four samples lie on both sides of
  // each edge, so a bar one pixel too long or too short fails.
  VorProgressBarSetPercentages(bar, 25, 75);
  x_->Drain();
  EXPECT_EQ(x_->Pixel(bar, 49, 10), 0xc0c0c0u);
  EXPECT_EQ(x_->Pixel(bar, 50, 10), 0x0000ffu);
  EXPECT_EQ(x_->Pixel(bar, 149, 10), 0x0000ffu);
  EXPECT_EQ(x_->Pixel(bar, 150, 10), 0xc0c0c0u);
  // An empty range draws only the label: no bar at all.
  VorProgressBarSetPercentages(bar, 40, 40);
  x_->Drain();
  // 40 percent falls on x 80, so a stray one-pixel bar would show here.
  EXPECT_EQ(x_->Pixel(bar, 80, 10), 0xc0c0c0u);
  // A null label empties the text and takes the range.
  VorProgressBarSetComponents(bar, nullptr, 0, 50);
  x_->Drain();
  EXPECT_EQ(Range(bar), std::make_pair(0, 50));
  // 50 percent of 200 is 100, so x 99 is the last filled pixel.
  EXPECT_EQ(x_->Pixel(bar, 99, 10), 0x0000ffu);
  EXPECT_EQ(x_->Pixel(bar, 100, 10), 0xc0c0c0u);
}

TEST_F(StatusWidgets, TheCylonBouncesBetweenTheEnds) {
  // Half the bar wide with steps of half the bar: the only possible starts are 0 and 50, so each
  // turn shows within a few ticks.
  Widget bar = Bar({A(XmNcylonWidth, 50), A(XmNcylonOffset, 50)});
  Show(bar);
  std::vector<int> starts;
  for (int i = 0; i < 5; ++i) {
    VorProgressBarCylonTick(bar);
    starts.push_back(Int(bar, XmNstartPercent));
    EXPECT_EQ(Int(bar, XmNendPercent), starts.back() + 50);
  }
  // A step past an end is cut to that end and turns the direction: 0 + 50 = 50, then 100 is cut to
  // 50, 50 - 50 = 0, then -50 is cut to 0, and 0 + 50 = 50 again. Reaching an end exactly does not
  // turn the cylon yet, which is why each end appears twice.
  EXPECT_EQ(starts, (std::vector<int>{50, 50, 0, 0, 50}));
  // Each frame stops the cylon again: nothing runs between ticks.
  EXPECT_EQ(Flag(bar, XmNcylonRunning), False);
}

TEST_F(StatusWidgets, ANarrowerEndClampsTheCylonAndTurnsIt) {
  Widget bar = Bar({A(XmNcylonWidth, 15), A(XmNcylonOffset, 5)});
  Show(bar);
  // 17 steps of 5 bring the start from 0 to 85. With a width of 15 the cylon then just touches 100
  // and still heads right.
  for (int i = 0; i < 17; ++i) VorProgressBarCylonTick(bar);
  ASSERT_EQ(Int(bar, XmNstartPercent), 85);
  // A width of 20 makes 80 the last possible start. The next tick wants 85 + 2 = 87, is cut to 80
  // and turns, so the tick after it gives 80 - 2 = 78.
  XtVaSetValues(bar, XmNcylonWidth, 20, XmNcylonOffset, 2, nullptr);
  VorProgressBarCylonTick(bar);
  EXPECT_EQ(Range(bar), std::make_pair(80, 100));
  VorProgressBarCylonTick(bar);
  EXPECT_EQ(Range(bar), std::make_pair(78, 98));
  VorProgressBarCylonReset(bar);
  // Reset moves the start back to 0 and keeps the new width of 20.
  EXPECT_EQ(Range(bar), std::make_pair(0, 20));
}

// ---- Task bar -------------------------------------------------------------------------

Widget ActionButton(Widget taskBar) {
  // Starts as null, so a task bar that hands out no button gives null and not a stray pointer.
  Widget b = nullptr;
  XtVaGetValues(taskBar, XmNactionButton, &b, nullptr);
  return b;
}

TEST_F(StatusWidgets, WithoutAPixmapTheActionButtonIsSixteenSquareAndFirst) {
  Arg args[] = {A(XmNshowActionButton, True)};
  Widget bar = VorCreateTaskBar(shell_, "taskBar", args, 1);
  XtAddCallback(bar, XmNactionCallback, Record, nullptr);
  Show(bar);
  Widget action = ActionButton(bar);
  ASSERT_NE(action, nullptr);
  EXPECT_TRUE(XtIsManaged(action));
  EXPECT_EQ(action->core.x, 0);
  EXPECT_EQ(action->core.width, 16);
  EXPECT_EQ(action->core.height, 16);
  // Other buttons come after it.
  Arg bargs[] = {A(XmNwidth, 30), A(XmNheight, 16)};
  // Added when the task bar is already on screen, so managing it forces a new layout, in which the
  // action button must keep its place and width.
  Widget other = VorCreateButton(bar, "inbox", bargs, 2);
  XtManageChild(other);
  x_->Drain();
  EXPECT_EQ(action->core.width, 16);
  // At least 16 and not exactly 16, which leaves room for spacing between the buttons.
  EXPECT_GE(other->core.x, 16);
  // A click on it is the task bar's action.
  x_->MoveTo(action, 8, 8);
  x_->Press();
  x_->Release();
  // Comparing with a one-element list also fails if a single click reports the action twice.
  EXPECT_EQ(g_reasons, std::vector<int>{XmCR_ACTION});
  // The read-only resource is put back silently.
  XtVaSetValues(bar, XmNactionButton, other, nullptr);
  EXPECT_EQ(ActionButton(bar), action);
}

// Builds the same three buttons in a task bar and in a tool bar and compares the two layouts, so
// no expected coordinates need to be written down.
TEST_F(StatusWidgets, HiddenActionButtonLaysOutAsAToolBarWithoutMargins) {
  // A shell shows one managed child, so a form has to hold the two bars.
  Widget parent = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell_, nullptr);
  Arg targs[] = {A(XmNshowActionButton, False)};
  // The tool bar's margins must be zeroed by hand for its layout to equal the task bar's, which
  // gets no margin arguments.
  Arg zero[] = {A(XmNmarginLeft, 0), A(XmNmarginRight, 0), A(XmNmarginTop, 0), A(XmNmarginBottom, 0)};
  Widget task = VorCreateTaskBar(parent, "task", targs, 1);
  Widget tool = VorCreateToolBar(parent, "tool", zero, 4);
  std::vector<Widget> taskButtons, toolButtons;
  for (Widget bar : {task, tool})
    for (int i = 0; i < 3; ++i) {
      // The widths 20, 25 and 30 differ, so swapped or shifted buttons show in the comparison.
      Arg b[] = {A(XmNwidth, 20 + 5 * i), A(XmNheight, 18)};
      Widget w = VorCreateButton(bar, "b", b, 2);
      XtManageChild(w);
      (bar == task ? taskButtons : toolButtons).push_back(w);
    }
  // Puts the tool bar below the task bar. The buttons' x is relative to their own bar, so this
  // does not disturb the comparison.
  XtVaSetValues(tool, XmNtopAttachment, XmATTACH_WIDGET, XmNtopWidget, task, nullptr);
  XtManageChild(task);
  XtManageChild(tool);
  Show(parent);
  // Hiding leaves the button in existence but unmanaged, so it takes no part in the layout.
  EXPECT_FALSE(XtIsManaged(ActionButton(task)));
  EXPECT_EQ(task->core.width, tool->core.width);
  EXPECT_EQ(task->core.height, tool->core.height);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(taskButtons[i]->core.x, toolButtons[i]->core.x);
    EXPECT_EQ(taskButtons[i]->core.width, toolButtons[i]->core.width);
  }
}

// A cursor given at creation stays with the task bar and leaves the button's cursor at None; only
// a later XtVaSetValues passes it on.
TEST_F(StatusWidgets, TheActionCursorTakesEffectOnlyWhenSetLater) {
  Cursor cross = XCreateFontCursor(x_->display(), 34);
  Cursor hand = XCreateFontCursor(x_->display(), 60);
  Pixmap picture = XCreatePixmap(x_->display(), DefaultRootWindow(x_->display()), 12, 12, 24);
  Arg args[] = {A(XmNactionCursor, static_cast<XtArgVal>(cross)), A(XmNactionPixmap, static_cast<XtArgVal>(picture)),
                A(XmNshowActionButton, True)};
  Widget bar = VorCreateTaskBar(shell_, "taskBar", args, 3);
  Widget action = ActionButton(bar);
  // Starts as something other than None, so the None checked below must have come from the button.
  Cursor now = 1;
  XtVaGetValues(action, XmNcursor, &now, nullptr);
  EXPECT_EQ(now, static_cast<Cursor>(None));
  XtVaSetValues(bar, XmNactionCursor, hand, nullptr);
  XtVaGetValues(action, XmNcursor, &now, nullptr);
  EXPECT_EQ(now, hand);
  // The task bar goes first, so that no widget still refers to the picture when it is freed.
  XtDestroyWidget(bar);
  XFreePixmap(x_->display(), picture);
}

// ---- Dash board -----------------------------------------------------------------------

class DashBoards : public StatusWidgets {
 protected:
  // The left and right margins differ, 3 and 5, so mixed-up sides show in the sums of the tests.
  // Dock and undock share Record, so g_reasons also keeps their order.
  Widget Board(std::vector<Arg> extra = {}) {
    std::vector<Arg> args = {A(XmNshadowThickness, 1), A(XmNmarginLeft, 3),   A(XmNmarginRight, 5),
                             A(XmNmarginTop, 2),       A(XmNmarginBottom, 2), A(XmNspacing, 4)};
    args.insert(args.end(), extra.begin(), extra.end());
    board_ = VorCreateDashBoard(shell_, "dashBoard", args.data(), static_cast<Cardinal>(args.size()));
    XtAddCallback(board_, XmNdockCallback, Record, nullptr);
    XtAddCallback(board_, XmNundockCallback, Record, nullptr);
    return board_;
  }
  // Needs Board first. With 0 buttons the task bar holds only its built-in action button. The
  // buttons are managed before the task bar, so that it joins the layout with its content in
  // place.
  Widget Docked(int buttons) {
    Widget t = VorCreateTaskBar(board_, "dockedTaskBar", nullptr, 0);
    for (int i = 0; i < buttons; ++i) {
      Arg b[] = {A(XmNwidth, 20), A(XmNheight, 16)};
      XtManageChild(VorCreateButton(t, "task", b, 2));
    }
    XtManageChild(t);
    return t;
  }
  Widget StatusLine() {
    // Without recomputing, the label keeps 100 x 18 whatever its text would need. It takes the
    // board's status slot merely by being a label child.
    Widget s = XtVaCreateManagedWidget("statusBar", xmLabelWidgetClass, board_, XmNwidth, 100, XmNheight, 18,
                                       XmNrecomputeSize, False, nullptr);
    return s;
  }
  // A dialog shell with a form holding a task bar: the floating window.
  Widget FloatingShell(bool withTaskBar = true) {
    Widget shell = XtVaCreatePopupShell("floatingTaskBar_popup", xmDialogShellWidgetClass, shell_, XmNwidth, 100,
                                        XmNheight, 40, nullptr);
    // Left unmanaged on purpose: managing the child of a Motif dialog shell pops the shell up, and
    // that is to happen only when the board undocks.
    Widget form = XtVaCreateWidget("form", xmFormWidgetClass, shell, nullptr);
    if (withTaskBar) {
      Widget t = VorCreateTaskBar(form, "floatingTaskBar", nullptr, 0);
      Arg b[] = {A(XmNwidth, 20), A(XmNheight, 16)};
      XtManageChild(VorCreateButton(t, "task", b, 2));
      XtManageChild(t);
    }
    return shell;
  }
  // Set by Board, which must run before Docked and StatusLine. It is a child of shell_ and is
  // destroyed with it.
  Widget board_ = nullptr;
};

TEST_F(DashBoards, PreferredWidthSumsShownComponentsAndSpacing) {
  Board();
  Arg fixed[] = {A(XmNusePreferredWidth, False), A(XmNusePreferredHeight, False), A(XmNwidth, 40), A(XmNheight, 20)};
  Widget tool = VorCreateToolBar(board_, "toolBar", fixed, 4);
  XtManageChild(tool);
  XmString empty = XmStringCreateLocalized(const_cast<char*>(""));
  // Only 12 high against the tool bar's 20, so the stretching to a common height can be seen.
  Arg pa[] = {A(XmNusePreferredWidth, False), A(XmNwidth, 60), A(XmNheight, 12),
              A(XmNlabelString, reinterpret_cast<XtArgVal>(empty))};
  Widget progress = VorCreateProgressBar(board_, "progressBar", pa, 4);
  XmStringFree(empty);
  XtManageChild(progress);
  Widget task = Docked(2);
  Show(board_);
  Dimension width = 0;
  XtVaGetValues(board_, XmNpreferredWidth, &width, nullptr);
  // Margins 3 + 5, a shadow of 1 on each side, the tool bar's 40, the progress bar's 60 and two
  // gaps of 4 between three components: 118 plus the task bar's own width.
  int expected = 3 + 5 + 2 * 1 + 40 + 60 + task->core.width + 4 * 2;
  EXPECT_EQ(width, expected);
  EXPECT_EQ(board_->core.width, expected);
  EXPECT_GT(task->core.width, 16 + 2 * 20 - 1);  // the action button and both buttons
  // Every component gets the tallest one's height.
  EXPECT_EQ(progress->core.height, 20);
  EXPECT_EQ(progress->core.x, tool->core.x + 40 + 4);
  Widget status = StatusLine();
  Widget slot = nullptr;
  XtVaGetValues(board_, XmNstatusBar, &slot, nullptr);
  EXPECT_EQ(slot, status);
  XtVaGetValues(board_, XmNprogressBar, &slot, nullptr);
  EXPECT_EQ(slot, progress);
  // A second status line has no slot.
  g_warnings.clear();
  // The child is never managed: the board must refuse it when it is created.
  XtVaCreateWidget("second", xmLabelWidgetClass, board_, nullptr);
  EXPECT_NE(g_warnings.find("Cannot accept new child 'second'."), std::string::npos) << g_warnings;
  g_warnings.clear();
  // Writing null to the read-only slot must warn and leave the status line where it was.
  XtVaSetValues(board_, XmNstatusBar, nullptr, nullptr);
  XtVaGetValues(board_, XmNstatusBar, &slot, nullptr);
  EXPECT_EQ(slot, status);
  EXPECT_NE(g_warnings.find("XmNstatusBar is a read-only resource."), std::string::npos);
}

TEST_F(DashBoards, AnActionOnlyTaskBarIsUnmappedAndTheStatusReachesTheMargin) {
  Board({A(XmNwidth, 400), A(XmNheight, 30), A(XmNusePreferredWidth, False)});
  Widget status = StatusLine();
  Widget task = Docked(0);
  Show(board_);
  // The task bar stays managed but is not mapped, so it gives up its room without leaving the
  // board.
  EXPECT_FALSE(task->core.mapped_when_managed);
  EXPECT_EQ(status->core.x, 1 + 3);
  // The right edge is 400 less the margin 5 and the shadow 1, that is 394. The status line is
  // stretched from its own 100 to reach it.
  EXPECT_EQ(status->core.x + status->core.width, 400 - 5 - 1);
  // With a second button it is mapped at the right and the status ends before it.
  Arg b[] = {A(XmNwidth, 20), A(XmNheight, 16)};
  XtManageChild(VorCreateButton(task, "more", b, 2));
  // The spacing goes from 4 to 6, so the last check below proves that the new value was laid out.
  XtVaSetValues(board_, XmNshowDockedTaskBar, True, XmNspacing, 6, nullptr);
  x_->Drain();
  EXPECT_TRUE(task->core.mapped_when_managed);
  EXPECT_EQ(task->core.x + task->core.width, 400 - 5 - 1);
  EXPECT_EQ(status->core.x + status->core.width, task->core.x - 6);
}

TEST_F(DashBoards, BadFloatingShellsAreReportedAndTheBoardStaysDocked) {
  struct Case {
    const char* what;
    const char* warning;
  };
  // Each text has to match the widget's message letter for letter.
  const Case cases[] = {
      {"top-level shell", "The class of XmNfloatingShell must be XmDialogShell."},
      {"empty dialog shell", "The XmNfloatingShell must have a single valid child."},
      {"no task bar", "The XmNfloatingShell must have a vali VorTaskBar descendant."},
  };
  Board();
  Docked(2);
  for (const Case& c : cases) {
    Widget shell;
    // Compares pointers, not text. This works because c refers to a row of this same array.
    if (c.what == cases[0].what) shell = XtVaCreatePopupShell("other", topLevelShellWidgetClass, shell_, nullptr);
    else if (c.what == cases[1].what)
      shell = XtVaCreatePopupShell("empty_popup", xmDialogShellWidgetClass, shell_, nullptr);
    else shell = FloatingShell(false);
    g_warnings.clear();
    XtVaSetValues(board_, XmNfloatingShell, shell, nullptr);
    EXPECT_NE(g_warnings.find(c.warning), std::string::npos) << c.what << ": " << g_warnings;
    EXPECT_EQ(Flag(board_, XmNdocked), True) << c.what;
    // Starts as a non-null value that is never dereferenced, so the null below must have come from
    // the board.
    Widget kept = reinterpret_cast<Widget>(1);
    XtVaGetValues(board_, XmNfloatingShell, &kept, nullptr);
    EXPECT_EQ(kept, nullptr) << c.what;
    XtDestroyWidget(shell);
  }
  // Without a floating shell the action button does nothing visible.
  Widget task = nullptr;
  XtVaGetValues(board_, XmNdockedTaskBar, &task, nullptr);
  // Runs the button's callback list directly, since the board is not on screen and cannot be
  // clicked.
  XtCallCallbacks(ActionButton(task), XmNactivateCallback, nullptr);
  EXPECT_TRUE(XtIsManaged(task));
  EXPECT_TRUE(g_reasons.empty());
}

TEST_F(DashBoards, TheWindowManagerCloseDocksOnceAndResourcesUndockSilently) {
  Board({A(XmNwidth, 300), A(XmNusePreferredWidth, False)});
  Widget docked = Docked(2);
  StatusLine();
  Show(board_);
  Widget shell = FloatingShell();
  XtVaSetValues(board_, XmNfloatingShell, shell, nullptr);
  Widget floating = nullptr;
  // The board was given only the shell and has to find the task bar inside the form by itself.
  XtVaGetValues(board_, XmNfloatingTaskBar, &floating, nullptr);
  ASSERT_NE(floating, nullptr);
  // Only the docked bar keeps its action button; the floating one has it hidden.
  EXPECT_EQ(Flag(floating, XmNshowActionButton), False);
  EXPECT_EQ(Flag(docked, XmNshowActionButton), True);
  // The docked task bar's action button undocks into the floating window.
  x_->MoveTo(ActionButton(docked), 8, 8);
  x_->Press();
  x_->Release();
  // The close request below goes to the shell's window, so the shell must really be on screen
  // first.
  ASSERT_TRUE(x_->WaitViewable(shell));
  EXPECT_EQ(g_reasons, std::vector<int>{XmCR_UNDOCK});
  EXPECT_FALSE(XtIsManaged(docked));
  EXPECT_EQ(Flag(board_, XmNdocked), False);
  // The window manager's close docks it back and says so once.
  g_reasons.clear();
  x_->SendDeleteWindow(XtWindow(shell));
  // The close arrives as an event and takes effect only when served. The limit of 50 turns a lost
  // close into a failed check instead of an endless loop.
  for (int i = 0; i < 50 && XtIsManaged(VorChildrenList(shell)[0]); ++i) x_->Drain();
  // One more round, so that a second dock callback arriving late would still be counted.
  x_->Drain();
  EXPECT_EQ(g_reasons, std::vector<int>{XmCR_DOCK});
  EXPECT_TRUE(XtIsManaged(docked));
  EXPECT_EQ(Flag(board_, XmNdocked), True);
  // "docked" set to False by resources undocks without the callback.
  g_reasons.clear();
  XtVaSetValues(board_, XmNdocked, False, nullptr);
  EXPECT_TRUE(XtIsManaged(VorChildrenList(shell)[0]));
  EXPECT_FALSE(XtIsManaged(docked));
  std::vector<int> undocks;
  // Only undock reasons count here; others are tolerated.
  for (int r : g_reasons)
    if (r == XmCR_UNDOCK) undocks.push_back(r);
  EXPECT_TRUE(undocks.empty());
  // Destroyed while the board is undocked, so docking below has to work without the floating
  // shell.
  XtDestroyWidget(shell);
  x_->Drain();
  XtVaSetValues(board_, XmNdocked, True, nullptr);
  EXPECT_TRUE(XtIsManaged(docked));
}

void DestroyClosure(Widget, XtPointer closure, XtPointer) { XtDestroyWidget(static_cast<Widget>(closure)); }

// A board and the floating shell it shares with the boards of other windows:
// whichever goes first, nothing the other keeps points at it (the sanitizer
// build sees a stale pointer). WithTheBoard is a window whose owner drops
// the floating shell as the board goes, so the shell is marked for
// destruction before the board and destroyed after it.
TEST_F(DashBoards, BoardsAndTheirFloatingShellOutliveEachOtherInAnyOrder) {
  // OneTree destroys shell and board together, BoardFirst the board's window and then the shell's
  // holder, and ShellFirst the shell before either.
  enum Order { OneTree, BoardFirst, ShellFirst, WithTheBoard };
  for (Order order : {OneTree, BoardFirst, ShellFirst, WithTheBoard}) {
    SCOPED_TRACE(order);
    Widget window = XtVaCreatePopupShell("window", topLevelShellWidgetClass, shell_, nullptr);
    // Under OneTree the floating shell is a popup of the board's own window, so one
    // XtDestroyWidget takes both. Otherwise it hangs from a shell of its own.
    Widget holder =
        order == OneTree ? window : XtVaCreatePopupShell("other", topLevelShellWidgetClass, shell_, nullptr);
    Widget shell = XtVaCreatePopupShell("floatingTaskBar_popup", xmDialogShellWidgetClass, holder, nullptr);
    Widget bar = VorCreateTaskBar(shell, "floatingTaskBar", nullptr, 0);
    Arg b[] = {A(XmNwidth, 20), A(XmNheight, 16)};
    XtManageChild(VorCreateButton(bar, "task", b, 2));
    XtManageChild(bar);
    Widget board = VorCreateDashBoard(window, "dashBoard", nullptr, 0);
    // This board is outside the destroyed windows and shares the same floating shell, so it is the
    // one that could keep a stale pointer.
    Widget other = VorCreateDashBoard(shell_, "otherDashBoard", nullptr, 0);
    for (Widget w : {board, other}) {
      XtVaSetValues(w, XmNfloatingShell, shell, nullptr);
      Widget kept = nullptr;
      XtVaGetValues(w, XmNfloatingShell, &kept, nullptr);
      ASSERT_EQ(kept, shell);
    }
    if (order == WithTheBoard) XtAddCallback(board, XmNdestroyCallback, DestroyClosure, shell);
    if (order == ShellFirst) {
      XtDestroyWidget(shell);
      x_->Drain();
      Widget kept = reinterpret_cast<Widget>(1);
      XtVaGetValues(board, XmNfloatingShell, &kept, nullptr);
      EXPECT_EQ(kept, nullptr);
    }
    XtDestroyWidget(window);
    x_->Drain();
    // The comparison comes first: under OneTree the holder is the window just destroyed and must
    // not be read.
    if (holder != window && !holder->core.being_destroyed) XtDestroyWidget(holder);
    x_->Drain();
    Widget kept = reinterpret_cast<Widget>(1);
    XtVaGetValues(other, XmNfloatingShell, &kept, nullptr);
    // In each of the four orders the floating shell is gone by now, so the surviving board must
    // have dropped it.
    EXPECT_EQ(kept, nullptr);
    XtDestroyWidget(other);
    x_->Drain();
  }
}

}  // namespace
