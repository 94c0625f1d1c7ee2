// The shell's side of document views on a test's own Xvfb: the window-gravity
// mode from its resource text and the server probe, the view size and the
// room the scroll bars take, the view compositor's two drawables over the
// one backing pixmap the views share, and what a new document shows there.
#include <gtest/gtest.h>
#include "shell/tests/shellx.h"
#include "tests/support/testsupport.h"
#include "tests/support/xprogram.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/Xm.h>

#include "image/imglib.h"
#include "layout/layout.h"
#include "layout/lyrcomp.h"
#include "layout/pa_parse.h"
#include "net/neturl.h"
#include "runtime/xp_observer.h"
#include "shell/fe_front.h"
#include "shell/shellint.h"
#include "xview/xvcolor.h"
#include "xview/xvfont.h"
#include "xview/xvscroll.h"
#include "xview/xvshell.h"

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
  // A frame gives its view colours; this one is white under black text.
  fe_ColormapInfo* GiveColoursAndFonts(ViewContext* c) {
    Screen* screen = DefaultScreenOfDisplay(display_);
    fe_ColormapInfo* colours =
        fe_MakeColormapInfo(screen, DefaultVisualOfScreen(screen), DefaultColormapOfScreen(screen), false);
    c->feData->colormap = colours;
    c->feData->defaultBackground = WhitePixelOfScreen(screen);
    c->pixelsPerPointX = WidthOfScreen(screen) * 25.4 / WidthMMOfScreen(screen) / 72.0;
    c->pixelsPerPointY = HeightOfScreen(screen) * 25.4 / HeightMMOfScreen(screen) / 72.0;
    c->feData->docCharset = fe_ContextCharset(nullptr);
    fe_ScanFonts(display_);  // the server's fonts, as start-up sorts them
    return colours;
  }
  void Drain() {
    for (int i = 0; i < 3; ++i) {
      XSync(display_, False);
      while (XtAppPending(fe_appContext)) XtAppProcessEvent(fe_appContext, XtIMAll);
    }
  }
  std::vector<ViewContext*> made_;
};

// Lays out a whole document in the view, as a load would hand it over.
void Show(ViewContext* c, const std::string& html) {
  URLRecord* url = NET_AllocURLRecord("http://host/doc.html", 0);
  PARSE_Stream* s = PARSE_NewParserStream(1, c, LO_TakeParserTag, url);
  ASSERT_NE(s, nullptr);
  ASSERT_GE(PARSE_Tokenize(s, html.data(), static_cast<int32_t>(html.size())), 0);
  PARSE_FinishStream(s);
  NET_ReleaseURLRecord(url);
}

// The view's pixels in a band of rows, left to right, top to bottom.
std::vector<unsigned long> Pixels(Display* d, Window w, int x, int y, int width, int height) {
  std::vector<unsigned long> out;
  XSync(d, False);
  XImage* image = XGetImage(d, w, x, y, width, height, AllPlanes, ZPixmap);
  if (!image) return out;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) out.push_back(XGetPixel(image, i, j));
  XDestroyImage(image);
  return out;
}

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
  // One server release fails without a probe; its neighbours are probed.
  EXPECT_TRUE(fe_GravityProbeKnownToFail("Sun Microsystems, Inc.", 3400));
  EXPECT_FALSE(fe_GravityProbeKnownToFail("Sun Microsystems, Inc.", 3500));
  EXPECT_FALSE(fe_GravityProbeKnownToFail("Sun Microsystems", 3400));
  EXPECT_FALSE(fe_GravityProbeKnownToFail(nullptr, 3400));
}

// The scroll bar's room is measured on the first view of a process with its
// bar shown, so a fresh process of the binary measures this one's.
TEST_F(ViewShell, ViewSizeAndScrollBarRoom) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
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
        _exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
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

// A document without a background colour of its own, shown after one with
// text, in a view that paints through the shared backing pixmap (a block
// without a background asks for it): where only the first had text, the
// second shows the view's background, after its first paint and after a
// full expose; and after a scroll, nothing of the picture before it.
TEST_F(ViewShell, ADocumentWithoutBackgroundShowsNothingOfTheOneBeforeOrOfThePictureBeforeAScroll) {
  ViewContext* c = MakeView(400, 300);
  c->compositor = fe_MakeViewCompositor(c);
  ASSERT_TRUE(c->compositor);
  Widget shell = reinterpret_cast<Widget>(c->feData->shell);
  XtMapWidget(shell);
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        Drain();
        XWindowAttributes a;
        return XGetWindowAttributes(display_, XtWindow(shell), &a) && a.map_state == IsViewable;
      },
      20000));
  fe_ColormapInfo* colours = GiveColoursAndFonts(c);
  const std::string block = "<LAYER LEFT=300 TOP=200>z</LAYER>";
  Window w = XtWindow(reinterpret_cast<Widget>(c->feData->drawingArea));
  // The first line, right of the single letter the second document has there.
  const int x = 40, y = 0, width = 300, height = 40;
  auto painted = [&](const std::vector<unsigned long>& band) {
    const unsigned long bg = c->feData->backgroundPixel;
    return std::count_if(band.begin(), band.end(), [&](unsigned long p) { return p != bg; });
  };
  Show(c, block + "<P>WWWWWWWWWWWWWWWWWWWWWWWWWW</P>");
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        Drain();
        return painted(Pixels(display_, w, x, y, width, height)) > 50;
      },
      20000))
      << "the first document's text is not drawn";

  Show(c, block + "<P>i</P><P>i</P>");
  auto secondShown = [&] {
    Drain();
    return painted(Pixels(display_, w, 0, y, x, 80)) > 0;
  };
  ASSERT_TRUE(cvtest::WaitUntil(secondShown, 20000)) << "the second document's text is not drawn";
  Drain();
  EXPECT_EQ(painted(Pixels(display_, w, x, y, width, height)), 0) << "the first document shows through";

  XClearArea(display_, w, 0, 0, 0, 0, True);
  ASSERT_TRUE(cvtest::WaitUntil(secondShown, 20000));
  Drain();
  EXPECT_EQ(painted(Pixels(display_, w, x, y, width, height)), 0) << "the first document shows through an expose";

  // Scrolled down, the window shows other parts of the document; a repaint
  // through the pixmap brings back nothing of the picture before the scroll:
  // the block now at the top shows once, not also where it was.
  std::string lines = block;
  for (int i = 0; i < 60; ++i) lines += "<P>line " + std::to_string(i) + "</P>";
  Show(c, lines);
  const int bx = 280, by = 150, bw = 100, bh = 100;  // where the block was
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        Drain();
        return painted(Pixels(display_, w, bx, by, bw, bh)) > 0;
      },
      20000));
  c->feData->docHeight = 3000;
  fe_SetScrollOrigin(c, 0, 185);
  ASSERT_EQ(LYR_ViewOriginY(c->compositor), 185);
  XClearArea(display_, w, 0, 0, 0, 0, True);
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        Drain();
        return painted(Pixels(display_, w, bx, 0, bw, 40)) > 0;
      },
      20000))
      << "the block is not drawn at its place after the scroll";
  Drain();
  EXPECT_EQ(painted(Pixels(display_, w, bx, by, bw, bh)), 0) << "the picture before the scroll shows through";
  LO_DestroyDocumentLayout(c);
  c->feData->colormap = nullptr;
  fe_FreeColormapInfo(colours);
}

// Text blinking off in a document without BODY (as every mail message) is
// damage inside the document, with no expose: what it leaves where the text
// was is the document's background, not the text.
TEST_F(ViewShell, TextBlinkingOffInADocumentWithoutBodyLeavesTheBackground) {
  ViewContext* c = MakeView(400, 300);
  c->compositor = fe_MakeViewCompositor(c);
  ASSERT_TRUE(c->compositor);
  Widget shell = reinterpret_cast<Widget>(c->feData->shell);
  XtMapWidget(shell);
  ASSERT_TRUE(cvtest::WaitUntil(
      [&] {
        Drain();
        XWindowAttributes a;
        return XGetWindowAttributes(display_, XtWindow(shell), &a) && a.map_state == IsViewable;
      },
      20000));
  fe_ColormapInfo* colours = GiveColoursAndFonts(c);
  Window w = XtWindow(reinterpret_cast<Widget>(c->feData->drawingArea));
  auto painted = [&] {
    Drain();
    const unsigned long bg = c->feData->backgroundPixel;
    std::vector<unsigned long> band = Pixels(display_, w, 0, 0, 300, 40);
    return std::count_if(band.begin(), band.end(), [&](unsigned long p) { return p != bg; });
  };
  Show(c, "<BLINK>WWWWWWWWWWWWWWWW</BLINK>");
  ASSERT_TRUE(cvtest::WaitUntil([&] { return painted() > 50; }, 20000)) << "the text is not drawn";
  EXPECT_TRUE(cvtest::WaitUntil([&] { return painted() == 0; }, 20000))
      << "the text that blinked off is still there (" << painted() << " pixels)";
  // And it comes back: the background painted under it hides nothing.
  EXPECT_TRUE(cvtest::WaitUntil([&] { return painted() > 50; }, 20000)) << "the text does not blink on";
  LO_DestroyDocumentLayout(c);
  c->feData->colormap = nullptr;
  fe_FreeColormapInfo(colours);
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
