// The widget set's menu, shell, search and drawing utilities on a real X
// server.
#include <gtest/gtest.h>
#include "widgets/tests/toolkit.h"

#include <chrono>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Xatom.h>
#include <X11/Xproto.h>
#include <Xm/CascadeB.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include "widgets/Manager.h"
#include "widgets/Util.h"

namespace {

// Runs the utilities on real Motif widgets and compares their answers with the widget tree, window
// properties and pixels. Each test of this fixture gets a fresh shell_, and one that needs windows
// or pixels must first realize and show it. The pixmap tests also watch Xlib's request counter and
// swap the process-wide error handler, so they sync the connection to decide which handler sees
// which error. The event test at the end fills its events in by hand and needs no display.
class Utilities : public widgettest::ShellTest {
 protected:
  Utilities() : ShellTest("util", "Util") {}
};

TEST_F(Utilities, OptionMenuIndicesRunOnIntoOverflowMenus) {
  Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, shell_, nullptr);
  Widget pulldown = XmCreatePulldownMenu(form, const_cast<char*>("pulldown"), nullptr, 0);
  Widget more = XmCreatePulldownMenu(pulldown, const_cast<char*>("morePulldown"), nullptr, 0);
  Widget a = XtVaCreateManagedWidget("a", xmPushButtonWidgetClass, pulldown, nullptr);
  Widget b = XtVaCreateManagedWidget("b", xmPushButtonWidgetClass, pulldown, nullptr);
  // The cascade button is the third item of the first menu and links it to the overflow menu;
  // indices past the first menu are looked up there.
  Widget cascade = XtVaCreateManagedWidget("more", xmCascadeButtonWidgetClass, pulldown, XmNsubMenuId, more, nullptr);
  Widget c = XtVaCreateManagedWidget("c", xmPushButtonWidgetClass, more, nullptr);
  Widget d = XtVaCreateManagedWidget("d", xmPushButtonWidgetClass, more, nullptr);
  Arg args[] = {{const_cast<char*>(XmNsubMenuId), reinterpret_cast<XtArgVal>(pulldown)}};
  Widget option = XmCreateOptionMenu(form, const_cast<char*>("option"), args, 1);
  XtManageChild(option);
  EXPECT_TRUE(VorIsOptionMenu(option));
  EXPECT_FALSE(VorIsOptionMenu(pulldown));
  // The order of the rows matters. 4 follows 3 and must leave d in place, and 7 follows 2 and must
  // leave the cascade, so an ignored index shows as the previous row's item. Index 2 is the
  // cascade itself and 3 is already d, so no row selects c.
  struct {
    int index;
    Widget item;
  } cases[] = {{1, b}, {3, d},       {4, d},
               {0, a}, {2, cascade}, {7, cascade}};  // 4 and 7 run past the last menu: no change
  for (auto k : cases) {
    VorOptionMenuSetItem(option, k.index);
    Widget history = nullptr;
    XtVaGetValues(option, XmNmenuHistory, &history, nullptr);
    EXPECT_EQ(history, k.item) << k.index;
  }
  (void)c;
  // The ignored 7 left the cascade selected, and it stands at position 2 of the first menu.
  EXPECT_EQ(VorOptionMenuGetItem(option), 2);
  VorOptionMenuSetItem(option, 3);  // d, in the overflow menu: not among the first menu's items
  EXPECT_EQ(VorOptionMenuGetItem(option), -1);
  EXPECT_EQ(VorMenuItemNextItem(a), b);
  EXPECT_EQ(VorMenuItemPreviousItem(a), nullptr);
  // The cascade is the last item of its menu, and the walk does not go on into the overflow menu.
  EXPECT_EQ(VorMenuItemNextItem(cascade), nullptr);
  EXPECT_EQ(VorMenuFindLastMoreCascade(pulldown, "more"), cascade);
  EXPECT_EQ(VorMenuFindLastMoreCascade(pulldown, "other"), nullptr);
  EXPECT_EQ(VorMenuGetMoreMenu(pulldown, "more"), pulldown);  // not full
}

TEST_F(Utilities, ShellGeometryAndIconicState) {
  // -30 counts from the right edge of the screen and +40 from the top, so the mask carries
  // XNegative but not YNegative, and x comes back as -30.
  XtVaSetValues(shell_, XtNgeometry, "200x100-30+40", nullptr);
  int x = 0, y = 0;
  unsigned int w = 0, h = 0;
  int mask = VorShellGetGeometry(shell_, &x, &y, &w, &h);
  EXPECT_EQ(mask, XValue | YValue | WidthValue | HeightValue | XNegative);
  EXPECT_EQ(x, -30);
  EXPECT_EQ(y, 40);
  EXPECT_EQ(w, 200u);
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, shell_, XmNwidth, 50, XmNheight, 50, nullptr);
  Show(form);
  VorShellSetIconicState(shell_, True);
  EXPECT_TRUE(VorShellGetIconicState(shell_));
  // Reads the hints from the window itself, so the state must have reached the server and not only
  // the widget.
  XWMHints* hints = XGetWMHints(x_->display(), XtWindow(shell_));
  ASSERT_NE(hints, nullptr);
  EXPECT_TRUE(hints->flags & StateHint);
  EXPECT_EQ(hints->initial_state, IconicState);
  XFree(hints);
  // No window manager: the shell's X parent is the root.
  EXPECT_TRUE(VorShellGetFramePosition(shell_, &x, &y));
  EXPECT_EQ(x, 0);
  EXPECT_FALSE(VorShellGetFramePosition(nullptr, &x, &y));

  Atom sun = XInternAtom(x_->display(), "_SUN_WM_PROTOCOLS", False);
  Window root = DefaultRootWindow(x_->display());
  // Asked before and after the property is set, so an answer remembered from the first call would
  // fail the second check.
  EXPECT_FALSE(VorIsSunWindowManager(x_->top()));
  XChangeProperty(x_->display(), root, sun, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&sun), 1);
  XSync(x_->display(), False);
  EXPECT_TRUE(VorIsSunWindowManager(x_->top()));
  // The root window is shared with later tests on this display, so the property must not stay.
  XDeleteProperty(x_->display(), root, sun);
}

TEST_F(Utilities, SearchesByWindowAndPoint) {
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, shell_, XmNwidth, 100, XmNheight, 100, nullptr);
  Widget inner = XtVaCreateManagedWidget("inner", xmFormWidgetClass, form, XmNx, 10, XmNy, 10, XmNwidth, 30, XmNheight,
                                         30, nullptr);
  Show(form);
  XtVaSetValues(inner, XmNleftOffset, 10, XmNtopOffset, 10, XmNleftAttachment, XmATTACH_FORM, XmNtopAttachment,
                XmATTACH_FORM, nullptr);
  x_->Drain();
  // Takes the position the form really gave, after its attachments were applied.
  int x0 = inner->core.x, y0 = inner->core.y;
  EXPECT_EQ(VorDescendantFindByCoordinates(form, x0, y0), inner);
  EXPECT_EQ(VorDescendantFindByCoordinates(form, x0 + 30, y0 + 30), inner);  // edges included
  // One pixel beyond the included edge at x0 + 30. The point still lies in the form, but the form
  // is not its own descendant, so the result is null.
  EXPECT_EQ(VorDescendantFindByCoordinates(form, x0 + 31, y0), nullptr);
  EXPECT_EQ(VorDescendantFindByWindow(shell_, XtWindow(inner), VorFindRealized, False), inner);
  EXPECT_EQ(VorAncestorFindByWindow(inner, XtWindow(form), 0), form);
  // shell_ is a plain top-level shell, so the search upwards finds no application shell; the
  // toolkit's own top widget is one.
  EXPECT_EQ(VorAppShellAncestor(inner), nullptr);
  EXPECT_EQ(VorAppShellAncestor(x_->top()), x_->top());
  VorChildrenDestroy(form);
  x_->Drain();
  EXPECT_EQ(VorChildrenCountAlive(form), 0u);
}

TEST_F(Utilities, DrawingHelpers) {
  // Without shadows of their own, neither form can put the top shadow colour where the pixels are
  // sampled.
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, shell_, XmNwidth, 100, XmNheight, 100, XmNshadowThickness,
                                 0, nullptr);
  Widget inner = XtVaCreateManagedWidget("inner", xmFormWidgetClass, form, XmNleftAttachment, XmATTACH_FORM,
                                         XmNleftOffset, 40, XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 40, XmNwidth,
                                         20, XmNheight, 20, XmNshadowThickness, 0, nullptr);
  Show(form);
  Display* dpy = x_->display();
  Pixel top = 0;
  XtVaGetValues(form, XmNtopShadowColor, &top, nullptr);
  VorDrawShadowsAround(form, inner, 0, 0, 3, 2, XmSHADOW_OUT);
  // Grown by offset + thickness: the top-left corner of the shadow frame.
  EXPECT_EQ(x_->Pixel(form, inner->core.x - 5, inner->core.y - 5), top);
  // Offset and thickness add up to 3 + 2 = 5, so a pixel 6 out lies just beyond the frame.
  EXPECT_NE(x_->Pixel(form, inner->core.x - 6, inner->core.y - 6), top);

  GC gc = XCreateGC(dpy, XtWindow(form), 0, nullptr);
  XSetForeground(dpy, gc, 0xff0000);
  VorFillCross(dpy, XtWindow(form), gc, 0, 0, 30, 30, 4);
  // The reply to the sync shows that the server has handled the drawing before its pixels are
  // read.
  XSync(dpy, False);
  EXPECT_EQ(x_->Pixel(form, 15, 15), 0xff0000u);  // the centre
  EXPECT_EQ(x_->Pixel(form, 1, 1), 0xff0000u);    // a corner of an arm
  EXPECT_NE(x_->Pixel(form, 15, 2), 0xff0000u);   // between the arms
  XFreeGC(dpy, gc);
  unsigned int w = 0, h = 0;
  // Null is passed for the position, so a caller may ask for the size alone.
  EXPECT_TRUE(VorDrawableGeometry(dpy, XtWindow(inner), nullptr, nullptr, &w, &h));
  EXPECT_EQ(w, 20u);
}

// The pixmap check catches only its own request's error: a pixmap that is
// gone reads as 0 x 0, while an earlier request's error still reaches the
// handler it was meant for and spoils no good pixmap's size.
std::vector<unsigned char> g_outerErrors;
// Notes which request failed and returns, so the test goes on; Xlib's default handler would end
// the process.
int OuterHandler(Display*, XErrorEvent* e) {
  g_outerErrors.push_back(e->request_code);
  return 0;
}

TEST_F(Utilities, PixmapCheckKeepsOtherRequestsErrorsForTheirHandler) {
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, shell_, XmNwidth, 50, XmNheight, 50, nullptr);
  Show(form);
  Display* dpy = x_->display();
  // Delivers errors of earlier requests to the old handler, so that they cannot land in
  // g_outerErrors.
  XSync(dpy, False);
  auto before = XSetErrorHandler(OuterHandler);
  g_outerErrors.clear();
  Pixmap good = XCreatePixmap(dpy, DefaultRootWindow(dpy), 7, 5, form->core.depth);
  // Freed at once, so its id is valid in form but names no pixmap on the server.
  Pixmap gone = XCreatePixmap(dpy, DefaultRootWindow(dpy), 3, 3, form->core.depth);
  XFreePixmap(dpy, gone);
  Dimension w = 0, h = 0;
  // An error from a request just before the check, not yet seen.
  XMapWindow(dpy, static_cast<Window>(0x1fffffff));
  VorPixmapCheck(form, good, &w, &h);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(h, 5);
  XSync(dpy, False);
  // Exactly one entry: the earlier request's error was passed on, and the check added none of its
  // own.
  EXPECT_EQ(g_outerErrors, (std::vector<unsigned char>{X_MapWindow}));
  g_outerErrors.clear();
  Pixmap checked = gone;
  VorPixmapCheckResource(form, &checked, &w, &h, "labelPixmap");
  // The variable is passed by address because the check replaces a dead pixmap in it with Motif's
  // unspecified value.
  EXPECT_EQ(checked, XmUNSPECIFIED_PIXMAP);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  XSync(dpy, False);
  EXPECT_TRUE(g_outerErrors.empty());
  XFreePixmap(dpy, good);
  // Any error from the free must arrive before the old handler is put back.
  XSync(dpy, False);
  XSetErrorHandler(before);
}

// A pixmap whose size was noted when it was made is checked without a
// request to the server, in the noted size and depth; once forgotten, the
// check asks the server again, which reads a freed pixmap as 0 x 0.
TEST_F(Utilities, NotedPixmapsAreCheckedWithoutARoundTrip) {
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, shell_, XmNwidth, 50, XmNheight, 50, nullptr);
  Show(form);
  Display* dpy = x_->display();
  const int depth = static_cast<int>(form->core.depth);
  Pixmap icon = XCreatePixmap(dpy, DefaultRootWindow(dpy), 25, 12, depth);
  Pixmap other = XCreatePixmap(dpy, DefaultRootWindow(dpy), 9, 4, depth);
  VorNotePixmapExtent(dpy, icon, 25, 12, depth);
  XSync(dpy, False);
  // The noted pixmap must be answered without a request, and the other one must cause at least
  // one.
  struct {
    Pixmap pixmap;
    Dimension width, height;
    bool asks;
  } cases[] = {{icon, 25, 12, false}, {other, 9, 4, true}};
  for (auto k : cases) {
    // NextRequest is the serial number Xlib will give its next request, so an unchanged value
    // proves that nothing was sent in between.
    unsigned long before = NextRequest(dpy);
    Dimension w = 0, h = 0;
    VorPixmapCheck(form, k.pixmap, &w, &h);
    EXPECT_EQ(w, k.width);
    EXPECT_EQ(h, k.height);
    // A copy, as the check may overwrite it and k.pixmap is still needed for the comparison.
    Pixmap checked = k.pixmap;
    VorPixmapCheckResource(form, &checked, &w, &h, "labelPixmap");
    EXPECT_EQ(checked, k.pixmap);
    EXPECT_EQ(w, k.width);
    int d = 0;
    EXPECT_TRUE(VorPixmapExtent(dpy, k.pixmap, nullptr, nullptr, &d));
    EXPECT_EQ(d, depth);
    EXPECT_EQ(NextRequest(dpy) != before, k.asks) << k.width;
  }
  Dimension w = 0, h = 0;
  // Forgotten before it is freed: a note left behind would go on answering 25 x 12 for an id that
  // names nothing, or later another pixmap.
  VorForgetPixmapExtent(dpy, icon);
  XFreePixmap(dpy, icon);
  Pixmap checked = icon;
  VorPixmapCheckResource(form, &checked, &w, &h, "labelPixmap");
  EXPECT_EQ(checked, XmUNSPECIFIED_PIXMAP);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  XFreePixmap(dpy, other);
  XSync(dpy, False);
}

int g_sleepCalls = 0;
// XtAppProcessEvent blocks until an event, a timer or other input is ready, so a sleep that calls
// this step needs something to wake it.
void SleepStep(Widget w) {
  g_sleepCalls++;
  XtAppProcessEvent(XtWidgetToApplicationContext(w), XtIMAll);
}

TEST_F(Utilities, SleepsGrabsAndViewableShells) {
  // Takes the same steps as Show but without its waiting, so that VorWaitForShellViewable has to
  // do it.
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, shell_, XmNwidth, 40, XmNheight, 40, nullptr);
  XtManageChild(form);
  XtRealizeWidget(shell_);
  XtPopup(shell_, XtGrabNone);
  VorWaitForShellViewable(form);  // serves events until the map arrives
  XWindowAttributes a;
  XGetWindowAttributes(x_->display(), XtWindow(shell_), &a);
  EXPECT_EQ(a.map_state, IsViewable);

  EXPECT_FALSE(VorDisplayGetUserGrabbed(form));
  VorDisplaySetUserGrabbed(form, True);
  EXPECT_TRUE(VorDisplayGetUserGrabbed(form));
  // The display lives on for other tests, so the flag is set back.
  VorDisplaySetUserGrabbed(form, False);

  g_sleepCalls = 0;
  auto start = std::chrono::steady_clock::now();
  VorAppSleep(form, SleepStep, 60);
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GT(g_sleepCalls, 0);
  // 5 ms less than the 60 asked for leaves room for coarse timers. There is no upper limit, so a
  // slow machine does not fail.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 55);
  EXPECT_NE(VorCursorBitmapCursor(form), None);
  // Two widgets on one display must get the same cursor and not a new one for each call.
  EXPECT_EQ(VorCursorBitmapCursor(form), VorCursorBitmapCursor(shell_));
}

}  // namespace

namespace {

// Where an event happened, in window and root coordinates, for every event
// type that has a position, and (0, 0) with False for one that has none.
TEST(UtilityEvents, PositionOfEachKind) {
  struct {
    int type;
    bool has;
  } cases[] = {{ButtonPress, true}, {ButtonRelease, true}, {MotionNotify, true}, {EnterNotify, true},
               {LeaveNotify, true}, {KeyPress, false},     {Expose, false}};
  for (const auto& c : cases) {
    // Zeroed first, so fields not set below have known values.
    XEvent e = {};
    e.type = c.type;
    switch (c.type) {
      case ButtonPress:
      case ButtonRelease: e.xbutton.x = 3, e.xbutton.y = 4, e.xbutton.x_root = 30, e.xbutton.y_root = 40; break;
      case MotionNotify: e.xmotion.x = 3, e.xmotion.y = 4, e.xmotion.x_root = 30, e.xmotion.y_root = 40; break;
      case EnterNotify:
      case LeaveNotify: e.xcrossing.x = 3, e.xcrossing.y = 4, e.xcrossing.x_root = 30, e.xcrossing.y_root = 40; break;
      // The kinds without a position get coordinates too, so the zeros expected for them cannot
      // just be copied from an empty event.
      default: e.xkey.x = 3, e.xkey.y = 4, e.xkey.x_root = 30, e.xkey.y_root = 40;
    }
    // Starts at -1, so a 0 must have been written by the call, even when it returns False.
    int x = -1, y = -1;
    EXPECT_EQ(VorEventGetXY(&e, &x, &y), c.has ? True : False) << c.type;
    EXPECT_EQ(x, c.has ? 3 : 0) << c.type;
    EXPECT_EQ(y, c.has ? 4 : 0) << c.type;
    // x and y still hold the window position here, so the root query has to overwrite both.
    EXPECT_EQ(VorEventGetRootXY(&e, &x, &y), c.has ? True : False) << c.type;
    EXPECT_EQ(x, c.has ? 30 : 0) << c.type;
    EXPECT_EQ(y, c.has ? 40 : 0) << c.type;
  }
  int x = -1, y = -1;
  EXPECT_EQ(VorEventGetXY(nullptr, &x, &y), False);
  // Left untouched, the two would add up to -2, so a null event must clear the outputs as well.
  EXPECT_EQ(x + y, 0);
}

}  // namespace
