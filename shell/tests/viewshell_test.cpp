// The shell's side of document views on a test's own Xvfb: the window-gravity
// mode from its resource text and the server probe, the view size and the
// room the scroll bars take, and the view compositor's two drawables over
// the one backing pixmap the views share.
#include <gtest/gtest.h>
#include "shell/tests/shellx.h"
#include "tests/support/testsupport.h"

#include <cstdlib>
#include <string>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>

#include "image/imglib.h"
#include "layout/lyrcomp.h"
#include "runtime/xp_observer.h"
#include "shell/fe_front.h"
#include "shell/shellint.h"
#include "xview/xvscroll.h"

namespace {

class ViewShell : public shelltest::XSuite {
 protected:
  static void SetUpTestSuite() { OpenDisplay(); }
  static void TearDownTestSuite() { CloseDisplay(); }
  void SetUp() override { AssertDisplay(); }
  void TearDown() override {
    for (ViewContext* c : made_) {
      if (c->compositor) LYR_FreeCompositor(c->compositor);
      c->compositor = nullptr;
      if (fe_ContextIsLive(c)) fe_DisposeContext(c);
    }
  }
  ViewContext* MakeView(int width, int height) {
    Widget shell = XtVaAppCreateShell("view", "Corvanis", topLevelShellWidgetClass, display_, XmNwidth, width,
                                      XmNheight, height, nullptr);
    ViewContext* c = fe_MakeContext(VC_Browser, shell);
    c->feData->scrollbarsActive = 1;
    Widget scroller = fe_MakeDocumentView(c, shell, "view");
    XtManageChild(scroller);
    XtRealizeWidget(shell);
    fe_AddLiveContext(c);
    made_.push_back(c);
    Drain();
    return c;
  }
  void Drain() {
    for (int i = 0; i < 3; ++i) {
      XSync(display_, False);
      while (XtAppPending(fe_appContext)) XtAppProcessEvent(fe_appContext, XtIMAll);
    }
  }
  std::vector<ViewContext*> made_;
};

TEST_F(ViewShell, GravityModeFromTheResourceText) {
  struct {
    const char* text;
    int mode;
  } cases[] = {{"yes", 1}, {"TRUE", 1}, {"partial", 2}, {"KindOf", 2}, {"no", 0}, {"false", 0}};
  for (auto& k : cases) EXPECT_EQ(fe_SetWindowGravityMode(display_, k.text), k.mode) << k.text;
  // Xvfb keeps a static-gravity child still: the probe says it works.
  EXPECT_TRUE(fe_ProbeWindowGravity(display_));
  EXPECT_EQ(fe_SetWindowGravityMode(display_, "guess"), 1);
  EXPECT_EQ(fe_SetWindowGravityMode(display_, nullptr), 1);
  // Inside a window of the program, away from the root's origin, as at
  // start-up.
  ViewContext* v = MakeView(300, 200);
  XtMoveWidget(reinterpret_cast<Widget>(v->feData->shell), 200, 150);
  EXPECT_EQ(fe_SetWindowGravityMode(display_, "guess", XtWindow(reinterpret_cast<Widget>(v->feData->shell))), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(fe_SetWindowGravityMode(display_, "maybe"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string(fe_ProgramName()) + ": windowGravityWorks: maybe must be yes, no, or guess.\n");
  fe_WindowGravityMode = 0;
}

TEST_F(ViewShell, ViewSizeAndScrollBarRoom) {
  ViewContext* c = MakeView(300, 200);
  c->feData->docWidth = 3000;
  c->feData->docHeight = 3000;
  fe_SetScrollOrigin(c, 0, 0);
  Drain();
  fe_NoteViewSize(c);
  Widget area = reinterpret_cast<Widget>(c->feData->drawingArea);
  Widget scroller = reinterpret_cast<Widget>(c->feData->scroller);
  EXPECT_EQ(c->feData->visibleWidth, area->core.width);
  EXPECT_EQ(c->feData->visibleHeight, area->core.height);
  EXPECT_EQ(c->feData->vScrollWidth, scroller->core.width - area->core.width);
  EXPECT_GT(c->feData->vScrollWidth, 0);
}

TEST_F(ViewShell, CompositorDrawsIntoTheWindowAndSharesOneBackingPixmap) {
  ViewContext* a = MakeView(300, 200);
  ViewContext* b = MakeView(200, 300);
  a->compositor = fe_MakeViewCompositor(a);
  b->compositor = fe_MakeViewCompositor(b);
  ASSERT_TRUE(a->compositor);
  ASSERT_TRUE(b->compositor);
  Widget area = reinterpret_cast<Widget>(a->feData->drawingArea);
  ASSERT_TRUE(a->feData->drawable);
  EXPECT_EQ(a->feData->drawable->xDrawable, XtWindow(area));

  LYR_Surface* backA = a->compositor->backing;
  LYR_Surface* backB = b->compositor->backing;
  backA->operations.prepare(backA);
  backB->operations.prepare(backB);
  backA->operations.resize(backA, 300, 200);
  fe_Drawable* ra = static_cast<fe_Drawable*>(LYR_SurfaceOwnerData(backA));
  ASSERT_NE(ra->xDrawable, 0UL);
  EXPECT_EQ(backA->operations.access(backA, LYR_ACCESS_WRITE), 1);
  EXPECT_EQ(backA->operations.access(backA, LYR_ACCESS_READ), 1);
  backB->operations.resize(backB, 100, 100);  // fits: the same pixmap
  fe_Drawable* rb = static_cast<fe_Drawable*>(LYR_SurfaceOwnerData(backB));
  EXPECT_EQ(rb->xDrawable, ra->xDrawable);
  EXPECT_EQ(backB->operations.access(backB, LYR_ACCESS_READ), 0);  // a drew into it last
  EXPECT_EQ(backB->operations.access(backB, LYR_ACCESS_WRITE), 1);
  EXPECT_EQ(backA->operations.access(backA, LYR_ACCESS_READ), 0);  // now b did
  backB->operations.resize(backB, 400, 400);                       // larger: replaced
  EXPECT_EQ(backA->operations.access(backA, LYR_ACCESS_WRITE), 1);
  EXPECT_NE(rb->xDrawable, 0UL);
  backA->operations.giveBack(backA);
  backB->operations.giveBack(backB);
  EXPECT_EQ(backA->operations.access(backA, LYR_ACCESS_WRITE), 0);  // freed with its last user

  // Origins and limits reach the view's drawable record.
  LYR_Surface* win = a->compositor->window;
  win->operations.placeOrigin(win, 5, 7);
  EXPECT_EQ(a->feData->drawable->xOrigin, 5);
  EXPECT_EQ(a->feData->drawable->yOrigin, 7);
  LYR_Region r = FE_RgnNew();
  win->operations.limit(win, r);
  EXPECT_EQ(a->feData->drawable->clipRegion, r);
  win->operations.unlimit(win);
  EXPECT_EQ(a->feData->drawable->clipRegion, nullptr);
  FE_RgnFree(r);
  LYR_FreeCompositor(a->compositor);
  a->compositor = nullptr;
  EXPECT_EQ(a->feData->drawable, nullptr);  // no drawing through freed records
}

TEST_F(ViewShell, ImageGroupIsMadeOnceAndItsMessagesSetTheViewFlags) {
  ViewContext* c = MakeView(120, 80);
  ASSERT_TRUE(fe_InitImageGroup(c));
  auto* group = static_cast<IMG_DisplayGroup*>(c->imageGroup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->displayContext, c);  // the X display slots draw into this view
  ASSERT_TRUE(fe_InitImageGroup(c));
  EXPECT_EQ(c->imageGroup, group);

  FrontEndViewData* fe = c->feData;
  IMG_GroupMessageData data{c, group};
  struct {
    int32_t message;
    uint8_t loading, looping, interrupted;
  } steps[] = {{IMG_GroupStartedLoading, 1, 0, 0},
               {IMG_GroupStartedLooping, 1, 1, 0},
               {IMG_GroupAborted, 1, 1, 1},
               {IMG_GroupFinishedLoading, 0, 1, 1},
               {IMG_GroupFinishedLooping, 0, 0, 1}};
  for (auto s : steps) {
    XP_ObserverListNotify(group->observers, s.message, &data);
    EXPECT_EQ(fe->imagesLoading, s.loading) << s.message;
    EXPECT_EQ(fe->imagesLooping, s.looping) << s.message;
    EXPECT_EQ(fe->imagesInterrupted, s.interrupted) << s.message;
  }

  fe_FreeImageGroup(c);
  EXPECT_EQ(c->imageGroup, nullptr);
  fe_FreeImageGroup(c);  // nothing left to free
  EXPECT_FALSE(fe_InitImageGroup(nullptr));
}

}  // namespace
