// Contexts with real widgets on a test's own Xvfb: delete protection of
// modal work, the context of a widget, and the browser a load may reuse.
#include <gtest/gtest.h>
#include "shell/tests/shellx.h"
#include "tests/support/testsupport.h"

#include <cstring>

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <Xm/DrawingA.h>
#include <Xm/Xm.h>

#include "runtime/frontend/fewindows.h"
#include "runtime/xp_context.h"
#include "shell/fe_front.h"
#include "shell/shellint.h"

namespace {

class XContexts : public shelltest::XSuite {
 protected:
  static void SetUpTestSuite() { OpenDisplay(); }
  static void TearDownTestSuite() { CloseDisplay(); }
  void SetUp() override { AssertDisplay(); }
  void TearDown() override {
    for (ViewContext* c : made_)
      if (fe_ContextIsLive(c)) fe_DisposeContext(c);
  }
  ViewContext* MakeWindow(uint32_t type, const char* name = nullptr) {
    Widget shell = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, display_, nullptr);
    XtVaCreateManagedWidget("drawingArea", widgetClass, shell, XtNwidth, 50, XtNheight, 50, nullptr);
    XtRealizeWidget(shell);
    ViewContext* c = fe_MakeContext(type, shell);
    if (name) c->name = strdup(name);
    fe_AddLiveContext(c);
    made_.push_back(c);
    return c;
  }
  unsigned char DeleteResponse(ViewContext* c) {
    unsigned char r = 0;
    XtVaGetValues(c->feData->shell, XmNdeleteResponse, &r, nullptr);
    return r;
  }
  std::vector<ViewContext*> made_;
};

TEST_F(XContexts, NestedDisableDeleteNeedsAsManyEnables) {
  ViewContext* c = MakeWindow(VC_Browser);
  XtVaSetValues(c->feData->shell, XmNdeleteResponse, XmUNMAP, nullptr);
  fe_DisableDelete(c);
  fe_DisableDelete(c);
  EXPECT_EQ(DeleteResponse(c), XmDO_NOTHING);
  fe_EnableDelete(c);
  EXPECT_EQ(DeleteResponse(c), XmDO_NOTHING);
  fe_EnableDelete(c);
  EXPECT_EQ(DeleteResponse(c), XmUNMAP);
  fe_EnableDelete(c);  // unbalanced: nothing changes
  EXPECT_EQ(DeleteResponse(c), XmUNMAP);
}

TEST_F(XContexts, ContextOfAWidgetMovesToTheFront) {
  ViewContext* a = MakeWindow(VC_Browser);
  ViewContext* b = MakeWindow(VC_Mail);
  EXPECT_EQ(fe_liveContexts.front(), b);
  Widget child = XtNameToWidget(a->feData->shell, "drawingArea");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(fe_ContextForWidget(child), a);
  EXPECT_EQ(fe_liveContexts.front(), a);
  EXPECT_TRUE(XP_IsContextRegistered(a));
  fe_DisposeContext(b);
  EXPECT_FALSE(fe_ContextIsLive(b));
  EXPECT_FALSE(XP_IsContextRegistered(b));
}

TEST_F(XContexts, ReusableBrowserSkipsSourceViewsBusyAndNoReuseWindows) {
  ViewContext* source = MakeWindow(VC_Browser, "view-source-1");
  ViewContext* busy = MakeWindow(VC_Browser);
  busy->feData->busy = 1;
  ViewContext* pinned = MakeWindow(VC_Browser);
  pinned->noReuse = pinned;
  ViewContext* editor = MakeWindow(VC_Editor);
  EXPECT_EQ(fe_FindReusableBrowser(editor), nullptr);
  EXPECT_EQ(fe_FindReusableBrowser(source), nullptr);
  ViewContext* plain = MakeWindow(VC_Browser);
  EXPECT_EQ(fe_FindReusableBrowser(plain), plain);
  EXPECT_EQ(fe_FindReusableBrowser(editor), plain);
}

TEST_F(XContexts, XErrorNamesTheWidgetPathOfItsResource) {
  ViewContext* c = MakeWindow(VC_Browser);
  Widget area = XtNameToWidget(c->feData->shell, "drawingArea");
  XErrorEvent e = {};
  e.error_code = BadWindow;
  e.request_code = 4;
  e.resourceid = XtWindow(area);
  testing::internal::CaptureStderr();
  EXPECT_EQ(fe_XErrorHandler(display_, &e), 0);
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.rfind("\ncorvanis:\n", 0), 0u) << out;
  EXPECT_NE(out.find("  Widget hierarchy of resource: drawingArea.Skeinwalk\n"), std::string::npos) << out;
  e.resourceid = 0x7777777;
  testing::internal::CaptureStderr();
  fe_XErrorHandler(display_, &e);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Widget hierarchy of resource: unknown\n"), std::string::npos);
}

TEST_F(XContexts, WidgetWalkVisitsChildrenFirstAndStopsAtAnAnswer) {
  ViewContext* c = MakeWindow(VC_Browser);
  std::vector<std::string> seen;
  auto record = [](Widget w, void* closure) {
    static_cast<std::vector<std::string>*>(closure)->push_back(XtName(w));
    return 0;
  };
  EXPECT_EQ(fe_WalkWidgetTree(c->feData->shell, record, &seen), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"drawingArea", "Skeinwalk"}));
  auto stop = [](Widget w, void*) { return strcmp(XtName(w), "drawingArea") == 0 ? 7 : 0; };
  EXPECT_EQ(fe_WalkWidgetTree(c->feData->shell, stop, nullptr), 7);
  XEvent e = {};
  e.type = ButtonPress;
  e.xbutton.time = 4242;
  EXPECT_EQ(fe_EventTimestamp(&e), 4242u);
  int x, y, w, h;
  fe_ShellGeometry(c, &x, &y, &w, &h);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 50);
}

TEST_F(XContexts, GlobalResourcesTakeTheirDefaults) {
  ViewContext* c = MakeWindow(VC_Browser);
  fe_ReadGlobalResources(c->feData->shell);
  EXPECT_EQ(fe_globalData.saveHistoryInterval, 600);
  EXPECT_TRUE(fe_globalData.sessionManagement);
  EXPECT_FALSE(fe_globalData.pagesmith);
  EXPECT_EQ(fe_globalData.editorUpdateDelay, 20);
  EXPECT_STREQ(fe_GlobalText("reallyQuitMessage"), "ERROR: Resources not installed correctly!");
  EXPECT_STREQ(fe_GlobalText("defaultMailtoText"), "");
  EXPECT_STREQ(fe_globalData.wmIconPolicy, "color");
  EXPECT_EQ(fe_GlobalText("noSuchResource"), nullptr);
}

TEST_F(XContexts, SeedingFromTheScreenReadsTheRootWindow) {
  // Nothing to assert beyond a clean run: the rectangle always lies inside.
  for (int i = 0; i < 20; ++i) fe_SeedFromScreen(display_, DefaultScreenOfDisplay(display_));
}

}  // namespace

namespace {

TEST_F(XContexts, MotifToolTipsAreOffForEveryLaterShell) {
  auto Enabled = [&] {
    Widget shell = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, display_, nullptr);
    Boolean on = False;
    XtVaGetValues(shell, XmNtoolTipEnable, &on, nullptr);
    XtDestroyWidget(shell);
    return on;
  };
  XrmDatabase db = XtDatabase(display_);
  XrmPutStringResource(&db, "*toolTipEnable", "True");
  ASSERT_TRUE(Enabled());
  Widget top = XtVaAppCreateShell("corvanis", "Corvanis", applicationShellWidgetClass, display_, nullptr);
  fe_DisableMotifToolTips(top);
  Boolean on = True;
  XtVaGetValues(top, XmNtoolTipEnable, &on, nullptr);
  EXPECT_FALSE(on);
  EXPECT_FALSE(Enabled());
  XtDestroyWidget(top);
}

}  // namespace

#include <Xm/DisplayP.h>

namespace {

struct DragRun {
  Widget widget;
  int events = 0;
};

void CountEvent(Widget w, XtPointer closure, XEvent* e, Boolean*) {
  if (e->type != ClientMessage) return;
  auto* run = static_cast<DragRun*>(closure);
  if (++run->events == 2) reinterpret_cast<XmDisplay>(XmGetXmDisplay(XtDisplay(w)))->display.activeDC = nullptr;
}

void SendLater(XtPointer closure, XtIntervalId*) {
  auto* run = static_cast<DragRun*>(closure);
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = XtWindow(run->widget);
  e.xclient.format = 32;
  XSendEvent(XtDisplay(run->widget), XtWindow(run->widget), False, NoEventMask, &e);
  XFlush(XtDisplay(run->widget));
}

// While Motif drags, the loop waits for the drag's next event itself: an
// event due later is taken in the same step, where the plain loop would have
// returned once nothing was pending.
TEST_F(XContexts, DuringADragTheLoopWaitsForTheNextEvent) {
  ViewContext* c = MakeWindow(VC_Browser);
  DragRun run{c->feData->shell};
  XtAddEventHandler(run.widget, NoEventMask, True, CountEvent, &run);
  auto* xmDisplay = reinterpret_cast<XmDisplay>(XmGetXmDisplay(display_));
  ASSERT_NE(xmDisplay, nullptr);
  Display* saved = fe_display;
  fe_display = display_;
  // Any widget stands for the drag context: the loop only asks whether one
  // is active.
  xmDisplay->display.activeDC = reinterpret_cast<XmDragContext>(run.widget);
  SendLater(&run, nullptr);
  XtAppAddTimeOut(fe_appContext, 50, SendLater, &run);
  fe_MainLoopOnce();
  EXPECT_EQ(run.events, 2);
  EXPECT_EQ(xmDisplay->display.activeDC, nullptr);
  xmDisplay->display.activeDC = nullptr;
  fe_display = saved;
}

}  // namespace

// Frame cells: each is a context of its own whose form sits in the parent's
// drawing area at the cell's place, 2 pixels of border on each side unless
// it has none; widgets inside belong to the cell, and cells go with their
// parent.
#include "runtime/xp_list.h"
#include "xview/xvscroll.h"

namespace {

class XFrameCells : public XContexts {
 protected:
  ViewContext* MakeBrowser() {
    Widget shell = XtVaAppCreateShell("Skeinwalk", "Corvanis", topLevelShellWidgetClass, display_, XtNwidth, 500,
                                      XtNheight, 300, nullptr);
    ViewContext* c = fe_MakeContext(VC_Browser, shell);
    Widget scroller = fe_MakeDocumentView(c, shell, "scroller");
    XtManageChild(scroller);
    XtRealizeWidget(shell);
    fe_AddLiveContext(c);
    made_.push_back(c);
    return c;
  }
  static Widget Form(ViewContext* cell) { return cell->feData->form; }
};

TEST_F(XFrameCells, CellsSitInTheParentsViewFollowTheirEdgesAndGoWithIt) {
  ViewContext* parent = MakeBrowser();
  ViewContext* left = FE_MakeGridWindow(parent, nullptr, nullptr, 0, 0, 200, 100, nullptr, "left", 1, 0, false);
  ViewContext* right = FE_MakeGridWindow(parent, nullptr, nullptr, 206, 0, 150, 100, nullptr, "right", 0, 0, true);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_TRUE(left->isGridCell);
  EXPECT_EQ(left->gridParent, parent);
  EXPECT_STREQ(left->name, "left");
  EXPECT_EQ(right->feData->scrollingMode, 0);
  EXPECT_EQ(XP_ListLength(parent->gridChildren), 2);
  EXPECT_EQ(XP_FindNamedContextInTree(parent, "right", nullptr), right);

  struct Geometry {
    ViewContext* cell;
    int x, y, width, height, border;
  };
  auto check = [&](Geometry g) {
    Widget form = Form(g.cell);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(XtParent(form), parent->feData->drawingArea);
    EXPECT_EQ(form->core.x, g.x);
    EXPECT_EQ(form->core.y, g.y);
    EXPECT_EQ(form->core.width, g.width);
    EXPECT_EQ(form->core.height, g.height);
    EXPECT_EQ(form->core.border_width, g.border);
  };
  check({left, 0, 0, 196, 96, 2});
  check({right, 206, 0, 150, 100, 0});
  // A dragged edge moves and resizes them, the border kept.
  FE_RestructureGridWindow(left, 0, 0, 260, 100);
  FE_RestructureGridWindow(right, 266, 0, 90, 100);
  check({left, 0, 0, 256, 96, 2});
  check({right, 266, 0, 90, 100, 0});
  FE_RestructureGridWindow(nullptr, 0, 0, 1, 1);

  // The view inside a cell belongs to that cell, not to the window.
  EXPECT_EQ(fe_ContextForWidget(left->feData->drawingArea), left);
  EXPECT_EQ(fe_ContextForWidget(right->feData->drawingArea), right);
  EXPECT_EQ(fe_ContextForWidgetNoCells(right->feData->drawingArea), parent);

  // A new document in the window takes its cells away; so does the window
  // going.
  fe_DisposeGridCells(parent);
  EXPECT_FALSE(fe_ContextIsLive(left));
  EXPECT_FALSE(fe_ContextIsLive(right));
  EXPECT_EQ(XP_ListLength(parent->gridChildren), 0);
  ViewContext* again = FE_MakeGridWindow(parent, nullptr, nullptr, 0, 0, 100, 100, nullptr, "again", 2, 0, false);
  ASSERT_TRUE(fe_ContextIsLive(again));
  fe_DisposeContext(parent);
  EXPECT_FALSE(fe_ContextIsLive(again));
  // Without a view to hold it there is no cell.
  EXPECT_EQ(FE_MakeGridWindow(nullptr, nullptr, nullptr, 0, 0, 10, 10, nullptr, nullptr, 2, 0, false), nullptr);
}

// A cell that scrolls (always or when needed) shows a working vertical bar
// for a document taller than itself, and a cell that never scrolls none.
TEST_F(XFrameCells, ATallDocumentInACellCanBeScrolled) {
  ViewContext* parent = MakeBrowser();
  struct {
    int32_t scrolling;
    bool bar;
  } cases[] = {{2, true}, {1, true}, {0, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.scrolling);
    ViewContext* cell =
        FE_MakeGridWindow(parent, nullptr, nullptr, 0, 0, 200, 100, nullptr, "cell", k.scrolling, 0, false);
    ASSERT_NE(cell, nullptr);
    cell->feData->docWidth = 100;
    cell->feData->docHeight = 2000;
    fe_SetScrollOrigin(cell, 0, 0);    // the document is laid out
    fe_SetScrollOrigin(cell, 0, 300);  // the user scrolls
    Widget bar = cell->feData->vScroll;
    EXPECT_EQ(XtIsManaged(bar), k.bar);
    if (k.bar) {
      int maximum = 0, slider = 0, value = 0;
      XtVaGetValues(bar, XmNmaximum, &maximum, XmNsliderSize, &slider, XmNvalue, &value, nullptr);
      EXPECT_EQ(maximum, 2000);
      EXPECT_LT(slider, maximum);
      EXPECT_EQ(value, 300);
    }
    // A page that fits keeps a bar only where the cell always scrolls.
    cell->feData->docHeight = 50;
    fe_SetScrollOrigin(cell, 0, 0);
    EXPECT_EQ(XtIsManaged(bar), k.scrolling == 1);
    fe_DisposeGridCells(parent);
  }
}

// The cell with the keyboard focus wears the highlight colour: a new cell
// takes the focus, a cell promoted by a click takes it back, and the one
// before returns to the shadow colour.
TEST_F(XFrameCells, FocusedCellBorderFollowsTheFocus) {
  ViewContext* parent = MakeBrowser();
  Pixel highlight = 0;
  XtVaGetValues(parent->feData->drawingArea, XmNhighlightColor, &highlight, nullptr);
  unsigned long shadow = parent->feData->bottomShadowPixel;
  ASSERT_NE(highlight, shadow);
  ViewContext* left = FE_MakeGridWindow(parent, nullptr, nullptr, 0, 0, 200, 100, nullptr, "left", 1, 0, false);
  ViewContext* right = FE_MakeGridWindow(parent, nullptr, nullptr, 206, 0, 150, 100, nullptr, "right", 1, 0, false);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  auto border = [](ViewContext* cell) { return Form(cell)->core.border_pixel; };
  EXPECT_EQ(fe_FocusedFrameCell(parent), right);
  EXPECT_EQ(border(right), highlight);
  EXPECT_EQ(border(left), shadow);
  fe_PromoteContext(left);
  EXPECT_EQ(fe_FocusedFrameCell(parent), left);
  EXPECT_FALSE(right->feData->focusedCell);
  EXPECT_EQ(border(left), highlight);
  EXPECT_EQ(border(right), shadow);
  fe_DisposeContext(parent);
}

// The console and script dialogs come forward through these two: a window
// that was unmapped must show again, and the keyboard must go to the window
// with the chosen cell as its focused one.
TEST_F(XFrameCells, RaisingAndFocusingACellReachItsWindowAndItsView) {
  ViewContext* parent = MakeBrowser();
  ViewContext* left = FE_MakeGridWindow(parent, nullptr, nullptr, 0, 0, 200, 100, nullptr, "left", 1, 0, false);
  ViewContext* right = FE_MakeGridWindow(parent, nullptr, nullptr, 206, 0, 150, 100, nullptr, "right", 1, 0, false);
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  Widget shell = parent->feData->shell;
  XUnmapWindow(display_, XtWindow(shell));  // as a window manager's iconify leaves it
  XSync(display_, False);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, XtWindow(shell), &attributes);
  ASSERT_NE(attributes.map_state, IsViewable);

  fe_RaiseContextShell(left);  // a cell raises its top-level window
  XSync(display_, False);
  XGetWindowAttributes(display_, XtWindow(shell), &attributes);
  EXPECT_EQ(attributes.map_state, IsViewable);

  auto focusWindow = [] {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
  };
  XSetInputFocus(display_, PointerRoot, RevertToPointerRoot, CurrentTime);
  fe_FocusContext(left, nullptr);
  XSync(display_, False);
  EXPECT_EQ(fe_FocusedFrameCell(parent), left);
  EXPECT_EQ(focusWindow(), XtWindow(shell));
  fe_FocusContext(right, nullptr);
  EXPECT_EQ(fe_FocusedFrameCell(parent), right);

  fe_DisposeContext(parent);
  fe_RaiseContextShell(parent);  // a disposed context is left alone
  fe_FocusContext(parent, nullptr);
}

}  // namespace
