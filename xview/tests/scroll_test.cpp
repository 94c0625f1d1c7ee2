// The drawing area and scrolling: the origin's limits, scroll bars against
// the document size, the strips repainted by a scroll, merged exposures in
// the gravity modes, resizes, and the two widget classes.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/Xlib.h>
#include <Xm/PushB.h>
#include <Xm/ScrollBar.h>

#include "layout/pa_parse.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/viewcontext.h"
#include "xview/xvcolor.h"
#include "xview/xvscroll.h"

namespace {

using xvtest::Server;

class View : public ::testing::Test {
 protected:
  void SetUp() override {
    s = Server::Get("1024x768x24");
    ASSERT_TRUE(s);
    // The mode is a global that several tests change, so it is set before the view is built and
    // put back in TearDown.
    fe_WindowGravityMode = 0;
    c = xvtest::NewContext(s, VC_Browser, 400, 300);
    scroller = fe_MakeDocumentView(c, reinterpret_cast<Widget>(c->feData->shell), "view");
    XtManageChild(scroller);
    XtRealizeWidget(reinterpret_cast<Widget>(c->feData->shell));
    fe_RealizeDocumentView(c);
    // The shell has to be mapped: the server sends exposures for viewable windows, and XGetImage
    // fails on a window that is not viewable.
    XtPopup(reinterpret_cast<Widget>(c->feData->shell), XtGrabNone);
    s->Drain();
    area = reinterpret_cast<Widget>(c->feData->drawingArea);
    // The first exposures were handled by the drain above. Dropping their repaints lets a test
    // count its own from zero.
    xvtest::doubles().repaints.clear();
  }
  void TearDown() override {
    if (c) xvtest::FreeContext(c);
    fe_WindowGravityMode = 0;
  }
  int BarValue(_WidgetRec* bar, const char* resource) {
    // The -1 stays if the resource is not fetched. The variable is an int because Xt writes
    // through the pointer at the resource's own size, and these scroll bar resources are ints.
    int v = -1;
    XtVaGetValues(reinterpret_cast<Widget>(bar), resource, &v, nullptr);
    return v;
  }
  // A large page laid out at the view's present size, no reload counted yet.
  void LaidOutAtTheViewsSize() {
    // The resize comes first, so a reload it causes is wiped by the zeroing below. The visible
    // size is then recorded by hand as the one laid out at, and later resizes are judged against
    // 380 x 280.
    XtResizeWidget(scroller, 380, 280, 0);
    s->Drain();
    xvtest::doubles().reloads = 0;
    c->feData->visibleWidth = scroller->core.width;
    c->feData->visibleHeight = scroller->core.height;
    c->feData->docWidth = c->feData->docHeight = 5000;
  }
  void Document(int w, int h) {
    c->feData->docWidth = w;
    c->feData->docHeight = h;
    // Setting the present origin again applies the new size to the origin's limits and to the
    // bars. Repaints this causes are dropped, so call it before the step under test.
    fe_SetScrollOrigin(c, c->feData->scrollX, c->feData->scrollY);
    s->Drain();
    xvtest::doubles().repaints.clear();
  }

  Server* s = nullptr;
  ViewContext* c = nullptr;
  Widget scroller = nullptr;
  Widget area = nullptr;
};

TEST_F(View, WidgetTreeCarriesTheFixedNames) {
  // Resource lines find widgets by name, as the "*.drawingArea.selectForeground" entries in
  // ViewSelection do, so a renamed widget would silently lose its settings.
  EXPECT_STREQ(XtName(area), "drawingArea");
  EXPECT_STREQ(XtName(reinterpret_cast<Widget>(c->feData->hScroll)), "hscroll");
  EXPECT_STREQ(XtName(reinterpret_cast<Widget>(c->feData->vScroll)), "vscroll");
  EXPECT_TRUE(XtIsSubclass(scroller, scrollerWidgetClass));
  EXPECT_TRUE(XtIsSubclass(area, newManageWidgetClass));
  // The exposure tests count on this 0: any spacing would shift their expected rows.
  EXPECT_EQ(fe_ScrollerSpacing(scroller), 0);
}

TEST_F(View, OriginLimits) {
  // The y limits in the table work with a line height L of 17: 5000 + 17 = 5017 is the first value
  // refused, and it falls back to 5000 - 17 = 4983. An origin past the document's end but short of
  // the limit is kept.
  Document(2000, 5000);
  struct {
    int x, y, wantX, wantY;
  } cases[] = {
      {2100, 0, 0, 0},     // document width + 100 resets x
      {2099, 0, 2099, 0},  // + 99 stays
      {0, 5017, 0, 4983},  // at document height + L: height - L
      {0, 5016, 0, 5016},
  };
  for (auto& k : cases) {
    fe_SetScrollOrigin(c, k.x, k.y);
    EXPECT_EQ(c->feData->scrollX, k.wantX) << k.x;
    EXPECT_EQ(c->feData->scrollY, k.wantY) << k.y;
  }
  c->feData->lineHeight = 17;
  Document(2000, 10);  // L not below the height: 0
  // 27 is 10 + 17, the first refused value for this height. Height less L would be -7, so the
  // origin goes to 0 instead.
  fe_SetScrollOrigin(c, 0, 27);
  EXPECT_EQ(c->feData->scrollY, 0);
}

TEST_F(View, ADocumentThatFitsUnmanagesTheBars) {
  Document(2000, 5000);
  // 30 and 40 are within the origin's own limits even for the 100 x 100 document below, so their
  // return to 0 there comes from the document fitting the view.
  fe_SetScrollOrigin(c, 30, 40);
  EXPECT_TRUE(XtIsManaged(reinterpret_cast<Widget>(c->feData->vScroll)));
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNvalue), 40);
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNmaximum), 5000);
  Document(100, 100);
  EXPECT_FALSE(XtIsManaged(reinterpret_cast<Widget>(c->feData->vScroll)));
  EXPECT_FALSE(XtIsManaged(reinterpret_cast<Widget>(c->feData->hScroll)));
  // The range shrinks to 1 with a slider of 1, which leaves 0 as the one value Motif accepts.
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNmaximum), 1);
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNsliderSize), 1);
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNvalue), 0);
  EXPECT_EQ(c->feData->scrollX, 0);
  EXPECT_EQ(c->feData->scrollY, 0);
  // A frame cell scrolling "always" keeps both.
  c->isGridCell = 1;
  c->feData->scrollingMode = 1;
  Document(100, 100);
  EXPECT_TRUE(XtIsManaged(reinterpret_cast<Widget>(c->feData->vScroll)));
  EXPECT_TRUE(XtIsManaged(reinterpret_cast<Widget>(c->feData->hScroll)));
}

TEST_F(View, ScrollingDownCopiesAndRepaintsTheBottomStrip) {
  // The width of 300 fits the view and the height does not, so the scroll is purely vertical.
  Document(300, 5000);
  int W = area->core.width, H = area->core.height;
  // Rows 10..19 black, the rest white.
  Display* d = s->display();
  // The bands are drawn straight into the window, so finding them shifted afterwards shows that
  // the scroll copied pixels.
  GC gc = XCreateGC(d, XtWindow(area), 0, nullptr);
  XSetForeground(d, gc, 0xffffff);
  XFillRectangle(d, XtWindow(area), gc, 0, 0, W, H);
  XSetForeground(d, gc, 0);
  XFillRectangle(d, XtWindow(area), gc, 0, 10, W, 10);
  XFreeGC(d, gc);
  XSync(d, False);
  fe_ScrollViewTo(c, 0, 10);
  EXPECT_EQ(c->feData->scrollY, 10);
  XImage* im = XGetImage(d, XtWindow(area), 5, 0, 1, 12, AllPlanes, ZPixmap);
  // Rows 10..19 land on 0..9. Row 11 shows what was row 21, which is white.
  EXPECT_EQ(XGetPixel(im, 0, 0) & 0xffffff, 0UL);  // moved up by 10
  EXPECT_EQ(XGetPixel(im, 0, 11) & 0xffffff, 0xffffffUL);
  XDestroyImage(im);
  auto& r = xvtest::doubles().repaints;
  ASSERT_EQ(r.size(), 1u);
  int Hb = c->feData->hScrollHeight;
  EXPECT_EQ(r[0].x, 0);
  // The strip is in document coordinates and is taller than the distance by the horizontal bar's
  // height Hb. With H = 300 and Hb = 15 it starts at 285 and is 25 high, ending at 310, the new
  // bottom of the view.
  EXPECT_EQ(r[0].y, 10 + H - Hb - 10);
  EXPECT_EQ(r[0].width, W);
  EXPECT_EQ(r[0].height, 10 + Hb);
}

TEST_F(View, AReportOfTheCurrentValueRepaintsOnlyTheBarStrip) {
  Document(300, 5000);
  XmScrollBarCallbackStruct record{};
  // The origin is already 0, so the distance is 0 and the strip shrinks to the bar's height alone.
  record.value = 0;
  fe_ScrollBarMoved(reinterpret_cast<Widget>(c->feData->vScroll), c, &record);
  auto& r = xvtest::doubles().repaints;
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].height, c->feData->hScrollHeight);
  EXPECT_EQ(r[0].y, area->core.height - c->feData->hScrollHeight);
}

TEST_F(View, ScrollingAWholeViewRepaintsItAll) {
  Document(5000, 5000);
  int W = area->core.width, H = area->core.height;
  // A distance of 2H leaves no row on screen that could be copied. The repaint still begins Hb
  // above the new origin, so it runs from 2H - Hb to 3H.
  fe_ScrollViewTo(c, 0, 2 * H);
  auto& r = xvtest::doubles().repaints;
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].y, 2 * H - c->feData->hScrollHeight);
  EXPECT_EQ(r[0].height, H + c->feData->hScrollHeight);
  r.clear();
  fe_ScrollViewTo(c, 2 * W, 2 * H);
  // A sideways scroll may repaint in more than one piece, so the last one is checked.
  ASSERT_GE(r.size(), 1u);
  EXPECT_EQ(r.back().width, W + c->feData->vScrollWidth);
  r.clear();
  fe_ScrollViewTo(c, 0, 2 * H);  // back left by more than the width
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].x, 0);
  // Going left uncovers the left edge, away from the vertical bar, so the bar's width is not added
  // as it was when going right.
  EXPECT_EQ(r[0].width, W);
}

// The count is the number of exposures still to come in the same run, as X defines it. 0 marks the
// last one, which is when a merged band must be painted.
XEvent ExposeAt(int y, int height, int count) {
  XEvent e{};
  e.type = Expose;
  e.xexpose.x = 0;
  e.xexpose.y = y;
  e.xexpose.width = 100;
  e.xexpose.height = height;
  e.xexpose.count = count;
  return e;
}

TEST_F(View, GravityModesMergeTouchingExposures) {
  fe_WindowGravityMode = 1;
  c->feData->visibleWidth = 300;
  c->feData->visibleHeight = 250;
  // The bands are rows 10..29, 30..39 and 41..45. The one-row gap at 40 still counts as touching,
  // so the result runs from 10 to 46, a height of 36.
  XEvent run[] = {ExposeAt(10, 20, 2), ExposeAt(30, 10, 1), ExposeAt(41, 5, 0)};  // each touches the last band
  for (XEvent& e : run) fe_ExposeView(area, c, &e, nullptr);
  auto& r = xvtest::doubles().repaints;
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].y, 10);
  EXPECT_EQ(r[0].height, 36);
  r.clear();
  // Row 100 is far from the band ending at 30, so that band is painted alone. The rest merges to
  // 100..115, a height of 16.
  XEvent apart[] = {ExposeAt(10, 20, 2), ExposeAt(100, 10, 1), ExposeAt(111, 5, 0)};
  for (XEvent& e : apart) fe_ExposeView(area, c, &e, nullptr);
  ASSERT_EQ(r.size(), 2u);  // the far one flushed the first band
  EXPECT_EQ(r[0].y, 10);
  EXPECT_EQ(r[0].height, 20);
  EXPECT_EQ(r[1].y, 100);
  EXPECT_EQ(r[1].height, 16);
  r.clear();
  // In copy mode every event repaints at once, in document coordinates.
  fe_WindowGravityMode = 0;
  // Written directly and not through a scroll, so no repaint comes before the event's own.
  c->feData->scrollY = 500;
  // A count of 3 promises more events, and copy mode does not wait for them. Row 10 of the window
  // is row 500 + 10 = 510 of the document.
  XEvent one = ExposeAt(10, 20, 3);
  fe_ExposeView(area, c, &one, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].y, 510);
}

TEST_F(View, ConfigureOffsetsMoveTheExposureOfTheSameRequest) {
  fe_WindowGravityMode = 1;
  c->feData->visibleWidth = 300;
  c->feData->visibleHeight = 250;
  c->feData->configureX = 0;
  c->feData->configureY = -20;
  // The offset belongs to one configure request, known by its serial. An exposure with serial 77
  // at row 50 is moved to 50 - 20 = 30, while one with 78 stays at 50.
  c->feData->configureSerial = 77;
  XEvent e = ExposeAt(50, 10, 0);
  e.xexpose.serial = 77;
  fe_ExposeView(area, c, &e, nullptr);
  auto& r = xvtest::doubles().repaints;
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].y, 30);  // spacing S is 0
  r.clear();
  e.xexpose.serial = 78;  // another request: as it came
  fe_ExposeView(area, c, &e, nullptr);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].y, 50);
}

TEST_F(View, FlushingTakesTheQueuedExposuresOfTheArea) {
  fe_WindowGravityMode = 1;
  c->feData->visibleWidth = area->core.width;
  c->feData->visibleHeight = area->core.height;
  // The True asks the server for an Expose event over the cleared part. Together the two calls
  // cover rows 10..49.
  XClearArea(s->display(), XtWindow(area), 10, 10, 50, 20, True);
  XClearArea(s->display(), XtWindow(area), 10, 30, 50, 20, True);
  // No drain comes before this call, so the flush itself has to fetch the events from the server.
  fe_FlushExposures(c);
  auto& r = xvtest::doubles().repaints;
  ASSERT_GE(r.size(), 1u);
  // How many repaints the flush makes is left open, so the test measures the span they cover
  // together.
  int top = r[0].y, bottom = r[0].y + r[0].height;
  for (auto& k : r) {
    top = std::min(top, k.y);
    bottom = std::max(bottom, k.y + k.height);
  }
  EXPECT_EQ(top, 10);
  EXPECT_EQ(bottom, 50);
  r.clear();
  s->Drain();
  EXPECT_TRUE(r.empty());  // nothing left in the queue
}

TEST_F(View, ChildrenOfTheDrawingAreaStayWherePut) {
  Widget button = XtVaCreateManagedWidget("formButton", xmPushButtonWidgetClass, area, XmNx, 30, XmNy, 40, nullptr);
  s->Drain();
  // An ordinary manager could lay its children out again on a resize. Here the button must keep
  // its place.
  XtResizeWidget(area, 200, 150, 0);
  XtVaSetValues(button, XmNwidth, 90, nullptr);  // a geometry request, granted as asked
  s->Drain();
  EXPECT_EQ(button->core.x, 30);
  EXPECT_EQ(button->core.y, 40);
  EXPECT_EQ(button->core.width, 90);
  fe_MoveViewChildren(c, 5, -10);
  // The offsets are added to the present position: 30 + 5 = 35 and 40 - 10 = 30.
  EXPECT_EQ(button->core.x, 35);
  EXPECT_EQ(button->core.y, 30);
}

TEST_F(View, StaticGravityScrollMovesTheWindowUnderItsPixels) {
  fe_WindowGravityMode = 1;
  XSetWindowAttributes a;
  // With static gravity the server keeps pixels and child windows where they are on the screen
  // while their parent is moved or resized. It is set directly because the view was built in copy
  // mode.
  a.bit_gravity = a.win_gravity = StaticGravity;
  XChangeWindowAttributes(s->display(), XtWindow(area), CWBitGravity | CWWinGravity, &a);
  Document(300, 5000);
  Widget button = XtVaCreateManagedWidget("formButton", xmPushButtonWidgetClass, area, XmNx, 30, XmNy, 40, nullptr);
  s->Drain();
  Display* d = s->display();
  int W = area->core.width, H = area->core.height;
  GC gc = XCreateGC(d, XtWindow(area), 0, nullptr);
  XSetForeground(d, gc, 0xffffff);
  XFillRectangle(d, XtWindow(area), gc, 0, 0, W, H);
  XSetForeground(d, gc, 0);
  // The block lies at x 200..219, clear of the button that starts at x 30, so the button cannot
  // hide the pixels read back.
  XFillRectangle(d, XtWindow(area), gc, 200, 30, 20, 10);
  XFreeGC(d, gc);
  XSync(d, False);
  // Creating the button may have caused repaints, and the count at the end is for the scroll
  // alone.
  xvtest::doubles().repaints.clear();
  fe_ScrollViewTo(c, 0, 25);
  EXPECT_EQ(button->core.y, 15);  // the recorded position follows the contents
  Window child;
  int ry = 0, ay = 0, ignored = 0;
  // Both windows are translated to the root and subtracted, which gives the button's place as the
  // server sees it. The widget's own record could be right while its window was not.
  XTranslateCoordinates(d, XtWindow(button), DefaultRootWindow(d), 0, 0, &ignored, &ry, &child);
  XTranslateCoordinates(d, XtWindow(area), DefaultRootWindow(d), 0, 0, &ignored, &ay, &child);
  EXPECT_EQ(ry - ay, 15);  // and so does its window
  XImage* im = XGetImage(d, XtWindow(area), 205, 0, 1, 20, AllPlanes, ZPixmap);
  EXPECT_EQ(XGetPixel(im, 0, 5) & 0xffffff, 0UL);  // rows 30..39 now at 5..14
  EXPECT_EQ(XGetPixel(im, 0, 14) & 0xffffff, 0UL);
  EXPECT_EQ(XGetPixel(im, 0, 15) & 0xffffff, 0xffffffUL);
  XDestroyImage(im);
  Window root;
  int gx, gy;
  unsigned gw, gh, b, depth;
  // Asks the server, since the widget record would not show a window left displaced after the
  // scroll.
  XGetGeometry(d, XtWindow(area), &root, &gx, &gy, &gw, &gh, &b, &depth);
  EXPECT_EQ(gy, area->core.y);  // the window is back in its place
  EXPECT_EQ(static_cast<int>(gh), H);
  ASSERT_EQ(xvtest::doubles().repaints.size(), 1u);
}

TEST_F(View, ResizeRelayoutRules) {
  LaidOutAtTheViewsSize();
  auto& d = xvtest::doubles();
  // A top-level view at the origin takes a new height without laying out again. The new height is
  // still recorded.
  XtResizeWidget(scroller, 380, 250, 0);  // height only, top-level, at (0, 0)
  EXPECT_EQ(d.reloads, 0);
  EXPECT_EQ(c->feData->visibleHeight, 250);
  c->isGridCell = 1;
  // In a cell with this scrolling mode, the height alone is enough to lay out again.
  c->feData->scrollingMode = 2;
  XtResizeWidget(scroller, 380, 230, 0);
  EXPECT_EQ(d.reloads, 1);
  EXPECT_EQ(c->feData->resizeRelayout, 1);
  XtResizeWidget(scroller, 360, 230, 0);  // width: a top-level view too
  c->isGridCell = 0;
  XtResizeWidget(scroller, 340, 230, 0);
  // The cell's change to 360 and the top-level view's change to 340 add one reload each: 1 + 2 =
  // 3.
  EXPECT_EQ(d.reloads, 3);
  // While the view loads the relayout is owed, and runs once loads end.
  d.treeBusy = true;
  XtResizeWidget(scroller, 320, 230, 0);
  EXPECT_EQ(d.reloads, 3);
  EXPECT_EQ(c->feData->relayoutAfterLoad, 1);
  // A call while loads still run does nothing and keeps the debt, so calling it early is harmless.
  fe_RunOwedRelayout(c);  // still loading
  EXPECT_EQ(d.reloads, 3);
  d.treeBusy = false;
  fe_RunOwedRelayout(c);
  EXPECT_EQ(d.reloads, 4);
  EXPECT_EQ(c->feData->relayoutAfterLoad, 0);
  fe_RunOwedRelayout(c);  // owed once
  EXPECT_EQ(d.reloads, 4);
  // A load whose view narrows and widens back while it loads (a new page's
  // scroll bar going and coming) ends at the width it laid out at: nothing
  // is owed, or every such load would start the next.
  d.treeBusy = true;
  XtResizeWidget(scroller, 300, 230, 0);
  // 320 is the width of the last layout. The flag stays set after the return to it, and the
  // comparison is made when the debt is run: the widths match, so the flag is cleared without a
  // reload.
  XtResizeWidget(scroller, 320, 230, 0);
  EXPECT_EQ(c->feData->relayoutAfterLoad, 1);
  d.treeBusy = false;
  fe_RunOwedRelayout(c);
  EXPECT_EQ(d.reloads, 4);
  EXPECT_EQ(c->feData->relayoutAfterLoad, 0);
  // Ending elsewhere still lays it out once.
  d.treeBusy = true;
  XtResizeWidget(scroller, 300, 230, 0);
  // 310 differs from the 320 laid out at, so the debt is real. Two resizes still cost one reload.
  XtResizeWidget(scroller, 310, 230, 0);
  d.treeBusy = false;
  fe_RunOwedRelayout(c);
  EXPECT_EQ(d.reloads, 5);
}

// A document a script opened and still writes has no load, yet is not
// whole: a resize owes its relayout until the document ends, and the end of
// the document (its layout done, its parser gone) runs it.
TEST_F(View, AResizeWhileAWrittenDocumentIsOpenWaitsForItsEnd) {
  LaidOutAtTheViewsSize();
  auto& d = xvtest::doubles();
  // An open parser is all that marks this document as unfinished: treeBusy is not set, so the
  // check for running loads cannot be what holds the relayout back.
  PARSE_Stream* written = PARSE_NewParserStream(
      1, c,
      [](PARSE_Stream*, PARSE_Tag* tag, int) {
        // The callback frees the tag it is handed, and the test allows for a call without one.
        if (tag) PARSE_FreeTagRecord(tag);
        return 1;
      },
      nullptr);
  ASSERT_NE(written, nullptr);
  XtResizeWidget(scroller, 340, 280, 0);
  EXPECT_EQ(d.reloads, 0);
  EXPECT_EQ(c->feData->relayoutAfterLoad, 1);
  c->ops->documentLaidOut(c);  // its end is laid out while the parser still runs
  // The queue is drained before the check, so a relayout left to the event loop would be counted
  // too.
  s->Drain();
  EXPECT_EQ(d.reloads, 0);
  // Ending the parser takes away the last reason to wait, and the next end of layout may then run
  // the debt.
  PARSE_AbortStream(written, 1);
  c->ops->documentLaidOut(c);
  s->Drain();
  EXPECT_EQ(d.reloads, 1);
  EXPECT_EQ(c->feData->relayoutAfterLoad, 0);
}

// Each way of scrolling moves the still-visible pixels by the distance,
// down and right.
class ScrollMode : public View, public ::testing::WithParamInterface<int> {};

TEST_P(ScrollMode, PixelsFollowTheContents) {
  // Both sizes exceed the view, so it can scroll either way.
  Document(5000, 5000);
  fe_WindowGravityMode = GetParam();
  // The view was built in mode 0, so changing the global alone would leave the windows without
  // static gravity, which this mode needs.
  if (GetParam() == 1) fe_SetViewGravity(c, true);
  Display* d = s->display();
  int W = area->core.width, H = area->core.height;
  GC gc = XCreateGC(d, XtWindow(area), 0, nullptr);
  XSetForeground(d, gc, 0xffffff);
  XFillRectangle(d, XtWindow(area), gc, 0, 0, W, H);
  XSetForeground(d, gc, 0);
  XFillRectangle(d, XtWindow(area), gc, 100, 100, 10, 10);
  XFreeGC(d, gc);
  XSync(d, False);
  // Reads one pixel back from the server. The probes below sit at the block's edges, so a shift
  // that is off by one pixel fails.
  auto black = [&](int x, int y) {
    XImage* im = XGetImage(d, XtWindow(area), x, y, 1, 1, AllPlanes, ZPixmap);
    bool b = (XGetPixel(im, 0, 0) & 0xffffff) == 0;
    XDestroyImage(im);
    return b;
  };
  // The 10 x 10 block at (100, 100) moves to rows 70..79, so row 80 is white.
  fe_ScrollViewTo(c, 0, 30);  // contents up by 30
  s->Drain();
  EXPECT_TRUE(black(100, 70));
  EXPECT_TRUE(black(109, 79));
  EXPECT_FALSE(black(100, 80));
  fe_ScrollViewTo(c, 20, 30);  // and left by 20
  s->Drain();
  EXPECT_TRUE(black(80, 70));
  EXPECT_FALSE(black(90, 70));
  // The origin goes from 20 back to 5, so the block moves from columns 80..89 to 95..104.
  fe_ScrollViewTo(c, 5, 30);  // contents right by 15
  s->Drain();
  EXPECT_TRUE(black(95, 70));
  EXPECT_FALSE(black(94, 70));
  // The origin goes from 30 back to 10, and rows 70..79 become 90..99.
  fe_ScrollViewTo(c, 5, 10);  // and down by 20
  s->Drain();
  EXPECT_TRUE(black(95, 90));
  EXPECT_FALSE(black(95, 89));
  Window root;
  int gx, gy;
  unsigned gw, gh, b, depth;
  XGetGeometry(d, XtWindow(area), &root, &gx, &gy, &gw, &gh, &b, &depth);
  EXPECT_EQ(gx, area->core.x);  // the window is back where it was
  EXPECT_EQ(gy, area->core.y);
  EXPECT_EQ(static_cast<int>(gw), W);
  EXPECT_EQ(static_cast<int>(gh), H);
}
std::string ModeName(const ::testing::TestParamInfo<int>& info) {
  // The mode number indexes this table, so a value added to the suite below needs a name here. The
  // names become parts of test names and may hold only letters, digits and underscores.
  static const char* const names[] = {"copy", "staticGravity", "gravityShuffle"};
  return names[info.param];
}
INSTANTIATE_TEST_SUITE_P(Modes, ScrollMode, ::testing::Values(0, 1, 2), ModeName);

TEST_F(View, DocumentSizeReachesTheBarsOncePerSecondAndAtTheEnd) {
  // A time 1000 seconds ahead keeps a refresh from falling due, even if the clock ticks over
  // during the test.
  c->feData->lastScrollRefresh = static_cast<int32_t>(time(nullptr)) + 1000;  // refreshed "this second"
  c->ops->setDocDimension(c, 1, 300, 4000);
  EXPECT_EQ(c->feData->docHeight, 4000);
  EXPECT_FALSE(XtIsManaged(reinterpret_cast<Widget>(c->feData->vScroll)));  // not yet
  // The end of layout passes the size on whatever the time of the last refresh, so the final size
  // cannot be lost to the limit.
  c->ops->documentLaidOut(c);
  EXPECT_TRUE(XtIsManaged(reinterpret_cast<Widget>(c->feData->vScroll)));
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNmaximum), 4000);
  c->ops->setDocDimension(c, 1, 0, 0);  // taken as 1 x 1
  EXPECT_EQ(c->feData->docWidth, 1);
  EXPECT_EQ(c->feData->docHeight, 1);
  // Starting at -1 shows that the call wrote both values.
  int32_t x = -1, y = -1;
  c->ops->getDocPosition(c, 1, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(View, FullViewSizeOfATopLevelViewIsItsScrollersArea) {
  int32_t w = 0, h = 0;
  FE_GetFullViewSize(c, &w, &h);
  EXPECT_EQ(w, scroller->core.width);
  EXPECT_EQ(h, scroller->core.height);
  EXPECT_EQ(area->core.width, scroller->core.width);  // the area takes it all
}

TEST_F(View, BackgroundColourReachesTheWindowAndTheTransparentColour) {
  c->feData->colormap =
      fe_MakeColormapInfo(s->screen(), DefaultVisualOfScreen(s->screen()), DefaultColormapOfScreen(s->screen()), false);
  c->ops->setBackgroundColor(c, 0x10, 0x20, 0x30);
  // On this 24-bit display the pixel is simply the three components side by side.
  EXPECT_EQ(c->feData->backgroundPixel, 0x102030UL);
  EXPECT_EQ(c->feData->bgGreen, 0x20);
  ASSERT_TRUE(c->imageBackground);
  EXPECT_EQ(c->imageBackground->blue, 0x30);
  Pixel bg = 0;
  XtVaGetValues(area, XmNbackground, &bg, nullptr);
  EXPECT_EQ(bg, 0x102030UL);
  // Clearing paints with the background held by the server, so the pixel read back checks the
  // window itself and not just the widget's resource.
  XClearWindow(s->display(), XtWindow(area));
  XImage* im = XGetImage(s->display(), XtWindow(area), 3, 3, 1, 1, AllPlanes, ZPixmap);
  EXPECT_EQ(XGetPixel(im, 0, 0) & 0xffffff, 0x102030UL);
  XDestroyImage(im);
  fe_FreeColormapInfo(static_cast<fe_ColormapInfo*>(c->feData->colormap));
  // The test made this record and has freed it, so the pointer is cleared before TearDown frees
  // the context.
  c->feData->colormap = nullptr;
}

TEST(Margins, DefaultsByKind) {
  // A bare context is enough: the margins need no display or widgets.
  ViewContext c{};
  c.convertPixX = 2;
  int32_t w = 0, h = 0;
  EXPECT_EQ(fe_DefaultMargins(&c, &w, &h), 16);
  EXPECT_EQ(w, 16);
  c.type = VC_Mail;
  // The height may be null. The return value is separate from the width: a mail view returns 0 and
  // still gets a width of 16.
  EXPECT_EQ(fe_DefaultMargins(&c, &w, nullptr), 0);
  EXPECT_EQ(w, 16);
  c.isGridCell = 1;
  fe_DefaultMargins(&c, &w, &h);
  EXPECT_EQ(w, 14);
  EXPECT_EQ(h, 8);
}

// The selection colours come from the view's resources; a pair equal to
// the document's own colours is swapped, so that a selection stays visible.
TEST(ViewSelection, ColoursComeFromTheResources) {
  Server* s = Server::Get("1024x768x24");
  ASSERT_TRUE(s);
  struct {
    const char* name;
    const char* foreground;
    const char* background;
    unsigned long wantForeground, wantBackground;
  } cases[] = {
      {"pale", "#000000", "#FFFFCC", 0x000000, 0xffffcc},
      {"blue", "#FFFFFF", "#0000FF", 0xffffff, 0x0000ff},
      {"asDocument", "#000000", "#FFFFFF", 0xffffff, 0x000000},
  };
  XrmDatabase db = XtDatabase(s->display());
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The line is keyed by the view's name and stays in the display's database, so each case uses
    // a name of its own.
    XrmPutLineResource(&db, (std::string("*") + k.name + ".drawingArea.selectForeground: " + k.foreground).c_str());
    XrmPutLineResource(&db, (std::string("*") + k.name + ".drawingArea.selectBackground: " + k.background).c_str());
    ViewContext* c = xvtest::NewContext(s, VC_Browser, 200, 100);
    ASSERT_NE(fe_MakeDocumentView(c, reinterpret_cast<Widget>(c->feData->shell), k.name), nullptr);
    // The colours are already there although the view is never realized. The mask drops any bits
    // above the 24 of the colour.
    EXPECT_EQ(c->feData->selectionForeground & 0xffffff, k.wantForeground);
    EXPECT_EQ(c->feData->selectionBackground & 0xffffff, k.wantBackground);
    xvtest::FreeContext(c);
  }
}

TEST_F(View, ScrollBarArgumentsAreLimited) {
  Widget bar = reinterpret_cast<Widget>(c->feData->vScroll);
  // The value 90 is cut to the maximum less the slider, 100 - 30 = 70, and both increments of 0
  // are raised to 1.
  fe_SetScrollBar(bar, 100, 0, 0, 30, 90);
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNvalue), 70);
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNincrement), 1);
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNpageIncrement), 1);
  // A negative value is raised to 0, while the page increment of 5 is in range and goes through
  // unchanged.
  fe_SetScrollBar(bar, 100, 5, 2, 30, -4);
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNvalue), 0);
  EXPECT_EQ(BarValue(c->feData->vScroll, XmNpageIncrement), 5);
}

}  // namespace
