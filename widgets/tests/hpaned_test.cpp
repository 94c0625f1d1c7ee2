// The horizontal paned window under a real X server: panes side by side
// (and stacked with the vertical orientation) with sashes in the spacing,
// sash drags through XTest, a keyboard burst moving a sash in one step,
// fixed panes without a sash, insertion order, the sash indent and the
// warnings on bad constraints.
#include <gtest/gtest.h>
#include "widgets/tests/toolkit.h"

#include <algorithm>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <Xm/Form.h>
#include <Xm/SashP.h>
#include <Xm/SeparatoG.h>

#include "widgets/HPanedW.h"

// Motif's paned-window warning texts.
extern "C" {
// Matched as substrings of the collected warnings, so the checks follow whatever wording the Motif
// library in use carries.
extern char* _XmMsgPanedW_0000;
extern char* _XmMsgPanedW_0001;
extern char* _XmMsgPanedW_0002;
extern char* _XmMsgPanedW_0004;
extern char* _XmMsgPanedW_0005;
}

namespace {

using widgettest::g_warnings;

// Make and Pane build the window under test, Children finds the parts it created for itself, and
// Drag and Key are two ways of moving a sash: real pointer input and a direct callback.
class HPaned : public widgettest::ShellTest {
 protected:
  HPaned() : ShellTest("test", "Test", True) {}
  // The warning text is shared by all tests, so text left from an earlier one could satisfy a
  // search here.
  void Prepare() override { g_warnings.clear(); }

  // The extra resources are taken by value so that the orientation can be appended to them before
  // creation.
  Widget Make(unsigned char orientation = XmHORIZONTAL, std::vector<Arg> extra = {}) {
    extra.push_back({const_cast<char*>(XmNorientation), orientation});
    return XmCreateHPanedWindow(shell_, "hpane", extra.data(), static_cast<Cardinal>(extra.size()));
  }
  // The size is given as both width and height, so the same pane serves either orientation. Equal
  // minimum and maximum make a fixed pane, and a negative index leaves the position resource
  // unset.
  Widget Pane(Widget pw, const char* name, int size, int min = 1, int max = 1000, short index = -1) {
    Widget c = XtVaCreateManagedWidget(name, xmFormWidgetClass, pw, XmNwidth, size, XmNheight, size, XmNpaneMinimum,
                                       min, XmNpaneMaximum, max, nullptr);
    if (index >= 0) XtVaSetValues(c, XmNpositionIndex, index, nullptr);
    return c;
  }
  // Sashes and separators are made by the paned window, so they can only be reached through its
  // child list. Unmanaged ones are skipped, which makes a hidden sash count as none. The result is
  // in child list order, not necessarily in screen order.
  std::vector<Widget> Children(Widget pw, WidgetClass kind) {
    std::vector<Widget> out;
    CompositeWidget cw = reinterpret_cast<CompositeWidget>(pw);
    for (Cardinal i = 0; i < cw->composite.num_children; ++i)
      if (XtIsSubclass(cw->composite.children[i], kind) && XtIsManaged(cw->composite.children[i]))
        out.push_back(cw->composite.children[i]);
    return out;
  }
  // Drags the sash by dx along x (or dy) through the server.
  void Drag(Widget sash, int dx, int dy) {
    x_->MoveTo(sash, 4, 4);
    x_->Press();
    // Multiplying before dividing makes the last step land on the full distance: 30 goes 7, 15,
    // 22, 30.
    for (int step = 1; step <= 4; ++step) x_->MoveTo(sash, 4 + dx * step / 4, 4 + dy * step / 4);
    x_->Release();
    x_->Drain();
  }
  // Calls the sash callback directly with a key event and three parameters, so no keyboard focus
  // is needed. The record and its parameters live on the stack, which is enough because the
  // callbacks run before the call returns.
  void Key(Widget sash, const char* increment, const char* way) {
    XEvent event = {};
    event.type = KeyPress;
    event.xkey.display = x_->display();
    event.xkey.window = XtWindow(sash);
    String params[] = {const_cast<char*>("Key"), const_cast<char*>(increment), const_cast<char*>(way)};
    SashCallDataRec data = {&event, params, 3};
    XtCallCallbacks(sash, XmNcallback, &data);
  }
  void CheckLayout(unsigned char orientation);
};

// Three panes of 100, 120 and 80 along the major axis.
void HPaned::CheckLayout(unsigned char orientation) {
  Widget pw = Make(orientation);
  Widget a = Pane(pw, "a", 100), b = Pane(pw, "b", 120), c = Pane(pw, "c", 80);
  Show(pw);
  // The four helpers below swap axes by this flag, so one set of expected numbers covers both
  // orientations.
  const bool h = orientation == XmHORIZONTAL;
  auto major = [&](Widget w) { return h ? w->core.x : w->core.y; };
  auto size = [&](Widget w) { return h ? w->core.width : w->core.height; };
  auto minor = [&](Widget w) { return h ? w->core.y : w->core.x; };
  auto across = [&](Widget w) { return h ? w->core.height : w->core.width; };
  // margin 3, spacing 8: 3 + 100 + 8 + 120 + 8 + 80 + 3
  EXPECT_EQ(size(pw), 322);
  // Each pane starts after the previous one plus the spacing: 3 + 100 + 8 = 111, then 111 + 120 +
  // 8 = 239.
  EXPECT_EQ(major(a), 3);
  EXPECT_EQ(major(b), 111);
  EXPECT_EQ(major(c), 239);
  for (Widget p : {a, b, c}) {
    EXPECT_EQ(minor(p), 3);
    EXPECT_EQ(across(p), across(pw) - 6);
  }
  std::vector<Widget> sashes = Children(pw, xmSashWidgetClass);
  ASSERT_EQ(sashes.size(), 2u);  // none after the last pane
  // The checks below take the first and second gap by index, so the sashes must be in screen
  // order.
  std::sort(sashes.begin(), sashes.end(), [&](Widget l, Widget r) { return major(l) < major(r); });
  EXPECT_EQ(Children(pw, xmSeparatorGadgetClass).size(), 2u);
  // Centred in the spacing after its pane; 10 from the far edge across.
  EXPECT_EQ(major(sashes[0]) + size(sashes[0]) / 2, 3 + 100 + 4);
  EXPECT_EQ(major(sashes[1]) + size(sashes[1]) / 2, 111 + 120 + 4);
  // The border lies outside the core size, so both of its sides are subtracted too.
  EXPECT_EQ(minor(sashes[0]), across(pw) - 10 - across(sashes[0]) - 2 * sashes[0]->core.border_width);
}

TEST_F(HPaned, PanesSitSideBySideWithSashesInTheSpacing) { CheckLayout(XmHORIZONTAL); }
TEST_F(HPaned, VerticalPanesStackTheSameWay) { CheckLayout(XmVERTICAL); }

TEST_F(HPaned, DraggingASashMovesSpaceBetweenItsNeighbours) {
  Widget pw = Make();
  Widget a = Pane(pw, "a", 100), b = Pane(pw, "b", 100);
  Show(pw);
  Widget sash = Children(pw, xmSashWidgetClass).at(0);
  Drag(sash, 40, 0);
  EXPECT_EQ(a->core.width, 140);
  EXPECT_EQ(b->core.width, 60);
  EXPECT_EQ(b->core.x, 3 + 140 + 8);
  // Starts from the result of the first drag: 140 - 70 = 70 and 60 + 70 = 130.
  Drag(sash, -70, 0);
  EXPECT_EQ(a->core.width, 70);
  EXPECT_EQ(b->core.width, 130);
  EXPECT_EQ(pw->core.width, 3 + 200 + 8 + 3) << "the paned window keeps its size";
}

TEST_F(HPaned, AFixedPaneHasNoSashAndTheNextAdjustablePaneGives) {
  Widget pw = Make();
  Widget a = Pane(pw, "a", 100), b = Pane(pw, "b", 60, 60, 60), c = Pane(pw, "c", 100);
  Show(pw);
  std::vector<Widget> sashes = Children(pw, xmSashWidgetClass);
  ASSERT_EQ(sashes.size(), 1u) << "only the first pane's sash";
  // The middle pane is fixed at 60, so the 30 gained by the first pane comes out of the last: 100
  // - 30 = 70.
  Drag(sashes[0], 30, 0);
  EXPECT_EQ(a->core.width, 130);
  EXPECT_EQ(b->core.width, 60);
  EXPECT_EQ(c->core.width, 70);
}

TEST_F(HPaned, AKeyboardBurstMovesTheSashInOneStep) {
  Widget pw = Make();
  Widget a = Pane(pw, "a", 100), b = Pane(pw, "b", 100);
  Show(pw);
  Widget sash = Children(pw, xmSashWidgetClass).at(0);
  // Each large increment is worth 10, so the burst adds up to 30.
  for (int i = 0; i < 3; ++i) Key(sash, "LargeIncr", "Right");
  EXPECT_EQ(a->core.width, 100) << "nothing moves before the burst ends";
  // Waits up to about four seconds, draining events so that the delayed move can run. It stops at
  // the first change of width, so a burst applied piecemeal could be caught at 110 instead of 130.
  for (int i = 0; i < 400 && a->core.width == 100; ++i) {
    x_->Drain();
    usleep(10000);
  }
  EXPECT_EQ(a->core.width, 130);
  EXPECT_EQ(b->core.width, 70);
  // A default increment is worth 1, hence 129.
  Key(sash, "DefaultIncr", "Left");
  for (int i = 0; i < 400 && a->core.width == 130; ++i) {
    x_->Drain();
    usleep(10000);
  }
  EXPECT_EQ(a->core.width, 129);
}

TEST_F(HPaned, InsertionOrderSeparatorsAndIndent) {
  Widget pw = Make(XmHORIZONTAL, {{const_cast<char*>(XmNseparatorOn), False}});
  Widget a = Pane(pw, "a", 50);
  Widget b =
      XtVaCreateManagedWidget("b", xmFormWidgetClass, pw, XmNwidth, 50, XmNheight, 50, XmNpositionIndex, 0, nullptr);
  Show(pw);
  EXPECT_LT(b->core.x, a->core.x) << "positionIndex 0 given last still comes first";
  EXPECT_TRUE(Children(pw, xmSeparatorGadgetClass).empty());
  ASSERT_EQ(Children(pw, xmSashWidgetClass).size(), 1u);
  // Far more than the window's height, so the sash is put at 0 rather than out of sight.
  XtVaSetValues(pw, XmNsashIndent, 500, nullptr);
  x_->Drain();
  EXPECT_EQ(Children(pw, xmSashWidgetClass)[0]->core.y, 0) << "an indent beyond the minor size";
  // A positive indent counts from the near edge, while the default checked in CheckLayout counts
  // from the far one.
  XtVaSetValues(pw, XmNsashIndent, 5, nullptr);
  x_->Drain();
  EXPECT_EQ(Children(pw, xmSashWidgetClass)[0]->core.y, 5);
}

TEST_F(HPaned, BadConstraintsAndSashActionsWarn) {
  Widget pw = Make();
  // A minimum of 0 is raised to 1, and a maximum not above the minimum becomes the minimum plus
  // one, here 2. The second pane's 20 and 10 give 21 the same way.
  Widget a = Pane(pw, "a", 50, 0, 0);
  // These must be Dimension, because XtVaGetValues writes a value of the resource's own size
  // through each pointer.
  Dimension min = 0, max = 0;
  XtVaGetValues(a, XmNpaneMinimum, &min, XmNpaneMaximum, &max, nullptr);
  EXPECT_EQ(min, 1);
  EXPECT_EQ(max, 2);
  Widget b = Pane(pw, "b", 50, 20, 10);
  XtVaGetValues(b, XmNpaneMinimum, &min, XmNpaneMaximum, &max, nullptr);
  EXPECT_EQ(max, 21);
  Show(pw);
  for (const char* text : {_XmMsgPanedW_0000, _XmMsgPanedW_0001, _XmMsgPanedW_0002})
    EXPECT_NE(g_warnings.find(text), std::string::npos) << g_warnings;
  // From here on, only warnings from the sash callbacks should be found.
  g_warnings.clear();
  Pane(pw, "c", 50);
  x_->Drain();
  Widget sash = Children(pw, xmSashWidgetClass).back();
  // Two malformed calls follow, one with neither event nor parameters and one with an unknown
  // action word. Their warnings are checked together at the end.
  SashCallDataRec none = {nullptr, nullptr, 0};
  XtCallCallbacks(sash, XmNcallback, &none);
  String odd[] = {const_cast<char*>("Xyz")};
  XEvent press = {};
  press.type = ButtonPress;
  SashCallDataRec unknown = {&press, odd, 1};
  XtCallCallbacks(sash, XmNcallback, &unknown);
  EXPECT_NE(g_warnings.find(_XmMsgPanedW_0004), std::string::npos) << g_warnings;
  EXPECT_NE(g_warnings.find(_XmMsgPanedW_0005), std::string::npos) << g_warnings;
}

}  // namespace
