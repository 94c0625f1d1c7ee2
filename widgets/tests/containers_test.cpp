// The containers of the widget set under a real X server: the oriented base
// and its pointer hooks, tabs painted from pixmaps, cascades posting their
// menus, tool bars laying out buttons and separators, and tool boxes
// opening, closing and reordering their items by tab clicks and drags.
#include <gtest/gtest.h>
#include "widgets/tests/toolkit.h"

#include <cstring>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <Xm/Form.h>
#include <Xm/PushB.h>
#include <Xm/Separator.h>

#include "widgets/Button.h"
#include "widgets/Cascade.h"
#include "widgets/Label.h"
#include "widgets/Manager.h"
#include "widgets/Oriented.h"
#include "widgets/Primitive.h"
#include "widgets/ToolBar.h"
#include "widgets/ToolBox.h"
#include "widgets/Util.h"

namespace {

using widgettest::g_warnings;

// One record serves the three callbacks below, and what a callback does not supply keeps its
// default. A swap leaves index at -1, and an item event leaves from and to at -1.
struct Call {
  int reason;
  Widget item = nullptr;
  int index = -1;
  int from = -1, to = -1;
};
std::vector<Call> g_calls;
// Motif callback structures begin with the reason, so this works for callbacks of different kinds
// as long as no more than the reason is wanted.
void Record(Widget, XtPointer, XtPointer data) { g_calls.push_back({static_cast<XmAnyCallbackStruct*>(data)->reason}); }
void RecordItem(Widget, XtPointer, XtPointer data) {
  auto* s = static_cast<VorToolBoxCallbackStruct*>(data);
  g_calls.push_back({s->reason, s->item, s->index});
}
void RecordSwap(Widget, XtPointer, XtPointer data) {
  auto* s = static_cast<VorToolBoxSwapCallbackStruct*>(data);
  g_calls.push_back({s->reason, s->swapped, -1, s->from, s->to});
}
std::vector<int> Reasons() {
  std::vector<int> out;
  for (auto& c : g_calls) out.push_back(c.reason);
  return out;
}

// The caller owns the pixmap. At the default depth of 24 the pixel values can be written as red,
// green and blue bytes, which the colour checks rely on. The GC is made on the pixmap itself
// because a GC fits only drawables of its own depth.
Pixmap Filled(Display* dpy, int w, int h, unsigned long pixel, int depth = 24) {
  Pixmap p = XCreatePixmap(dpy, DefaultRootWindow(dpy), w, h, depth);
  GC gc = XCreateGC(dpy, p, 0, nullptr);
  XSetForeground(dpy, gc, pixel);
  XFillRectangle(dpy, p, gc, 0, 0, w, h);
  XFreeGC(dpy, gc);
  return p;
}

Arg A(const char* name, XtArgVal value) { return {const_cast<char*>(name), value}; }

class Containers : public widgettest::ShellTest {
 protected:
  Containers() : ShellTest("test", "Test", True) {}
  void Prepare() override {
    g_warnings.clear();
    g_calls.clear();
    Away();
  }
  // Parks the pointer at (1000, 700) of the screen it is on, and handles the events that follow.
  // Starting from there keeps a new widget from finding the pointer already inside it, and later
  // it serves to make a leave.
  void Away() {
    XTestFakeMotionEvent(x_->display(), -1, 1000, 700, CurrentTime);
    x_->Drain();
  }
  static Boolean Flag(Widget w, const char* name) {
    // The start value is neither True nor False, so EXPECT_FALSE also fails when the resource is
    // unknown and nothing is written.
    Boolean v = 2;
    XtVaGetValues(w, name, &v, nullptr);
    return v;
  }
  static Dimension Preferred(Widget w, bool width) {
    Dimension v = 0;
    XtVaGetValues(w, width ? XmNpreferredWidth : XmNpreferredHeight, &v, nullptr);
    return v;
  }
  // Asks the server, not the toolkit. IsViewable needs the ancestors to be mapped too, so a mapped
  // window in a hidden parent does not count.
  static bool Mapped(Widget w) {
    XWindowAttributes a;
    return XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) && a.map_state == IsViewable;
  }
};

// ---- VorOriented and VorTab -------------------------------------------------------------

// A cursor resource holds its default's name, or one from a resource file,
// until the widget shows the cursor; the cursor made then is the one the
// name converts to. A cursor given by code is kept as it is.
TEST_F(Containers, NamedCursorsAreMadeWhenFirstShown) {
  Widget o = XtCreateWidget("oriented", vorOrientedWidgetClass, shell_, nullptr, 0);
  // Runs the toolkit's converter for the given type and returns what it stored. The source size
  // counts the closing null byte, and the target size tells Xt how much room it may write to.
  auto convert = [&](const char* name, const char* type) {
    Cursor made = None;
    XrmValue from = {static_cast<unsigned>(strlen(name) + 1), const_cast<XPointer>(name)};
    XrmValue to = {sizeof made, reinterpret_cast<XPointer>(&made)};
    EXPECT_TRUE(XtConvertAndStore(o, XtRString, &from, type, &to)) << name;
    return made;
  };
  Cursor held = None;
  XtVaGetValues(o, XmNverticalCursor, &held, nullptr);
  EXPECT_EQ(held, VorCursorByName);
  const Cursor arrows = convert("sb_v_double_arrow", XtRCursor);
  ASSERT_NE(arrows, None);
  // The slot is passed by address because the call replaces the placeholder in it with the real
  // cursor, besides returning that cursor. The next check reads the slot to see this.
  EXPECT_EQ(VorNamedCursor(o, &held, "sb_v_double_arrow"), arrows);
  EXPECT_EQ(held, arrows);

  Cursor named = convert("watch", VorRCursorName);
  EXPECT_EQ(named, convert("watch", VorRCursorName));
  EXPECT_NE(named, convert("hand2", VorRCursorName));
  // The name held in the slot wins over the default passed in: the result is the watch cursor, not
  // hand2.
  EXPECT_EQ(VorNamedCursor(o, &named, "hand2"), convert("watch", XtRCursor));

  Cursor given = XCreateFontCursor(XtDisplay(o), 52);  // fleur
  Cursor slot = given;
  EXPECT_EQ(VorNamedCursor(o, &slot, "hand2"), given);
  // The test made this cursor, so it frees it. The call above handed back the same one and did not
  // take it over.
  XFreeCursor(XtDisplay(o), given);
  XtDestroyWidget(o);
}

TEST_F(Containers, OrientedCursorFollowsThePointerButNotDuringADrag) {
  // With the preferred sizes off the widget keeps its 120 by 60 pixels, so the point (30, 30) is
  // sure to lie inside.
  Arg args[] = {A(XmNallowDrag, True), A(XmNwidth, 120), A(XmNheight, 60), A(XmNusePreferredWidth, False),
                A(XmNusePreferredHeight, False)};
  Widget o = XtCreateWidget("oriented", vorOrientedWidgetClass, shell_, args, XtNumber(args));
  Show(o);
  x_->MoveTo(o, 30, 30);
  EXPECT_TRUE(Flag(o, XmNcursorOn));
  x_->Press();
  EXPECT_TRUE(Flag(o, XmNdragInProgress));
  Away();  // the leave is ignored while dragging: the cursor stays
  EXPECT_TRUE(Flag(o, XmNcursorOn));
  x_->Release();
  EXPECT_FALSE(Flag(o, XmNdragInProgress));
  // The release happened with the pointer already outside, so a fresh enter and leave are needed
  // to see the cursor go off once the drag has ended.
  x_->MoveTo(o, 30, 30);
  Away();
  EXPECT_FALSE(Flag(o, XmNcursorOn));

  // A child marked with the constraint is a descendant: entering it (the
  // primitive route, through its enter callback) turns the cursor on again.
  Arg childArgs[] = {A(XmNallowDrag, True)};
  Widget label = VorCreateLabel(o, "label", childArgs, XtNumber(childArgs));
  XtManageChild(label);
  VorConfigureWidget(label, 60, 10, 40, 30);
  x_->Drain();
  // The label covers x 60 to 99 and y 10 to 39 of its parent. The pointer goes from the bare
  // corner at (5, 5) to (70, 20) in parent coordinates, and so crosses from parent to child.
  x_->MoveTo(o, 5, 5);
  x_->MoveTo(label, 10, 10);
  EXPECT_TRUE(Flag(o, XmNcursorOn));

  XtVaSetValues(o, XmNcursorOn, False, nullptr);
  EXPECT_TRUE(Flag(o, XmNcursorOn));
  EXPECT_NE(g_warnings.find("XmNcursorOn is a read-only resource."), std::string::npos);
  EXPECT_FALSE(VorOrientedSetAllowDrag(nullptr, True));  // warns without a widget to name
  EXPECT_FALSE(VorOrientedDescendantSetAllowDrag(o, nullptr, True));
  EXPECT_NE(g_warnings.find("is not alive."), std::string::npos);
  EXPECT_NE(g_warnings.find("Filename:      Oriented"), std::string::npos);
}

// A child's position index from a resource file fills the whole int field
// (read as a short it kept only two bytes: -1 came back as 65535).
TEST_F(Containers, PositionIndexFromAResourceFileKeepsItsValue) {
  XrmDatabase db = XtDatabase(x_->display());
  // The entries must be in the display's database before the children are created, since Xt looks
  // resources up at creation. They name indexBar, so bars of other names do not pick them up. The
  // value 70000 needs more than two bytes: cut to 16 bits it would read 4464.
  XrmPutStringResource(&db, "*indexBar.first.positionIndex", "-1");
  XrmPutStringResource(&db, "*indexBar.second.positionIndex", "70000");
  Widget bar = VorCreateToolBar(shell_, "indexBar", nullptr, 0);
  Widget first = VorCreateButton(bar, "first", nullptr, 0);
  Widget second = VorCreateButton(bar, "second", nullptr, 0);
  int a = 0, b = 0;
  XtVaGetValues(first, XmNpositionIndex, &a, nullptr);
  XtVaGetValues(second, XmNpositionIndex, &b, nullptr);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, 70000);
}

// The two kinds of tracking are separate here. Press and release set and clear the drag flag on a
// plain tool bar, while the cursor flag stays off even with the pointer inside.
TEST_F(Containers, ToolBarsWithoutHooksStillTrackTheDrag) {
  Arg args[] = {A(XmNallowDrag, True)};
  Widget bar = VorCreateToolBar(shell_, "bar", args, XtNumber(args));
  XtManageChild(VorCreateButton(bar, "b", nullptr, 0));
  Show(bar);
  x_->MoveTo(bar, 1, 1);
  EXPECT_FALSE(Flag(bar, XmNcursorOn));  // no enter hook
  x_->Press();
  EXPECT_TRUE(Flag(bar, XmNdragInProgress));
  x_->Release();
  EXPECT_FALSE(Flag(bar, XmNdragInProgress));
}

class Tabs : public Containers {
 protected:
  // The base set-up comes first because the pixmaps need its display. Every pixmap has its own
  // colour, so a single pixel tells which one was painted there.
  void SetUp() override {
    Containers::SetUp();
    Display* d = x_->display();
    top_ = Filled(d, 12, 6, 0xff0000);
    bottom_ = Filled(d, 12, 6, 0x0000ff);
    tile_ = Filled(d, 8, 4, 0x00ff00);
    raised_ = Filled(d, 8, 4, 0xffff00);
  }
  // Without shadow and highlight the pixmaps start right at the window's edge, and with the
  // preferred sizes off the tab stays 20 wide and as high as asked. This lets the tests name exact
  // pixels.
  Widget MakeTab(int height, Pixmap raisedTile) {
    Arg args[] = {A(XmNtopPixmap, top_),
                  A(XmNbottomPixmap, bottom_),
                  A(XmNverticalPixmap, tile_),
                  A(XmNverticalRaisedPixmap, raisedTile),
                  A(XmNshadowThickness, 0),
                  A(XmNhighlightThickness, 0),
                  A(XmNwidth, 20),
                  A(XmNheight, height),
                  A(XmNusePreferredWidth, False),
                  A(XmNusePreferredHeight, False)};
    return VorCreateTab(shell_, "tab", args, XtNumber(args));
  }
  Pixmap top_, bottom_, tile_, raised_;
};

TEST_F(Tabs, VerticalTabsTileBetweenTheirEnds) {
  // The ends are 6 high, so they fill rows 0 to 5 and 34 to 39, and the tile has the 28 rows
  // between. Centred in 20 columns, the 8 of the tile are 6 to 13, which is why column 10 shows it
  // and column 1 does not.
  Widget tab = MakeTab(40, raised_);
  Show(tab);
  EXPECT_EQ(x_->Pixel(tab, 10, 2), 0xff0000u);   // top end
  EXPECT_EQ(x_->Pixel(tab, 10, 37), 0x0000ffu);  // bottom end
  EXPECT_EQ(x_->Pixel(tab, 10, 20), 0x00ff00u);  // the tile, centred
  EXPECT_NE(x_->Pixel(tab, 1, 20), 0x00ff00u);
  x_->MoveTo(tab, 10, 20);
  EXPECT_EQ(x_->Pixel(tab, 10, 20), 0xffff00u);  // raised while the pointer is in
  EXPECT_EQ(x_->Pixel(tab, 10, 2), 0xff0000u);   // no raised end: the plain one
  // The preferred width is at least that of the end pixmaps.
  EXPECT_GE(Preferred(tab, true), 12);
}

TEST_F(Tabs, HorizontalTabsAreTheTranspose) {
  Display* d = x_->display();
  // Widths and heights change places: the ends are 6 wide and 12 high, the tile 4 wide and 8 high.
  // In a tab of 40 by 20 the tile then covers rows 6 to 13, so row 10 shows it and row 1 does not.
  Arg args[] = {A(XmNorientation, XmHORIZONTAL),
                A(XmNleftPixmap, Filled(d, 6, 12, 0xff0000)),
                A(XmNrightPixmap, Filled(d, 6, 12, 0x0000ff)),
                A(XmNhorizontalPixmap, Filled(d, 4, 8, 0x00ff00)),
                A(XmNshadowThickness, 0),
                A(XmNhighlightThickness, 0),
                A(XmNwidth, 40),
                A(XmNheight, 20),
                A(XmNusePreferredWidth, False),
                A(XmNusePreferredHeight, False)};
  Widget tab = VorCreateTab(shell_, "tab", args, XtNumber(args));
  Show(tab);
  EXPECT_EQ(x_->Pixel(tab, 2, 10), 0xff0000u);
  EXPECT_EQ(x_->Pixel(tab, 37, 10), 0x0000ffu);
  EXPECT_EQ(x_->Pixel(tab, 20, 10), 0x00ff00u);
  EXPECT_NE(x_->Pixel(tab, 20, 1), 0x00ff00u);  // the tile is centred vertically
  EXPECT_GE(Preferred(tab, false), 12);
}

TEST_F(Tabs, ShortTabsDrawNoTileAndBadPixmapsNothing) {
  // A raised tile of another depth is reported and never drawn.
  Pixmap bitmap = Filled(x_->display(), 8, 4, 1, 1);
  // At a height of 12 the two ends of 6 rows meet and no row is left for the tile. The depth
  // warning is due at creation, before the tab is shown.
  Widget tab = MakeTab(12, bitmap);
  EXPECT_NE(g_warnings.find("The pixmap needs to have the same depth as the widget."), std::string::npos);
  Show(tab);
  // Fetches the whole tab in one request and then searches the copy for the tile's green.
  XImage* image = XGetImage(x_->display(), XtWindow(tab), 0, 0, 20, 12, AllPlanes, ZPixmap);
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 20; ++x) EXPECT_NE(XGetPixel(image, x, y), 0x00ff00u) << x << "," << y;
  XDestroyImage(image);
  x_->MoveTo(tab, 10, 6);  // would copy the bitmap into a 24-bit window
  x_->Drain();
  EXPECT_EQ(x_->Pixel(tab, 10, 2), 0xff0000u);
}

// ---- VorCascade ----------------------------------------------------------------------------

class Cascades : public Containers {
 protected:
  // The cascade brings its own menu, which is read back through XmNsubMenuId to put the item in.
  // Without an item the menu stays empty, a case of its own for posting. The three callbacks go
  // into g_calls in the order they run.
  Widget MakeCascade(int delay, bool withItem) {
    Arg args[] = {A(XmNmappingDelay, delay)};
    Widget c = VorCreateCascade(shell_, "cascade", args, XtNumber(args));
    for (const char* cb : {XmNcascadingCallback, XmNpopupCallback, XmNpopdownCallback})
      XtAddCallback(c, cb, Record, nullptr);
    Widget menu = nullptr;
    XtVaGetValues(c, XmNsubMenuId, &menu, nullptr);
    if (withItem) XtVaCreateManagedWidget("item", xmPushButtonWidgetClass, menu, nullptr);
    return c;
  }
  void Settle() {
    // Twenty rounds with a pause of 10 ms take at least 200 ms, longer than the 150 ms delay used
    // below, so a timer of that length fires while events are still being handled.
    for (int i = 0; i < 20; ++i) {
      x_->Drain();
      usleep(10000);
    }
  }
};

TEST_F(Cascades, ZeroDelayPostsOnThePress) {
  Widget c = MakeCascade(0, true);
  Show(c);
  x_->MoveTo(c, c->core.width / 2, c->core.height / 2);
  x_->Press();
  Settle();
  EXPECT_TRUE(Flag(c, XmNpoppedUp));
  EXPECT_EQ(Reasons(), (std::vector<int>{XmCR_CASCADING, XmCR_POPUP}));
  Widget menu = nullptr;
  XtVaGetValues(c, XmNsubMenuId, &menu, nullptr);
  // The parent of the menu is its shell, whose y is in root coordinates, so the button's bottom
  // edge is converted to root coordinates too. Three pixels are allowed for borders.
  EXPECT_LE(std::abs(XtParent(menu)->core.y - (VorRootY(c) + c->core.height)), 3);
  // The menu is taken down by the call while the button is still held, and the release comes after
  // it.
  EXPECT_TRUE(VorCascadeDisarmAndUnpost(c, nullptr));
  x_->Release();
  Settle();
  EXPECT_FALSE(Flag(c, XmNpoppedUp));
  EXPECT_EQ(Reasons().back(), XmCR_POPDOWN);
}

TEST_F(Cascades, ADelayedPostNeedsThePointerToStay) {
  Widget c = MakeCascade(150, true);
  Show(c);
  x_->MoveTo(c, c->core.width / 2, c->core.height / 2);
  x_->Press();
  // The pointer leaves straight after the press, before the 150 ms are up. The two waits that
  // follow last at least 400 ms, so a post that was still going to happen would show.
  Away();
  Settle();
  Settle();
  EXPECT_FALSE(Flag(c, XmNpoppedUp));
  x_->Release();
  // Destroying a cascade with a post pending leaves no timer behind.
  x_->MoveTo(c, c->core.width / 2, c->core.height / 2);
  x_->Press();
  // The widget is destroyed while the button is down. The waits below outlast the delay, so a
  // timer left over would run on a widget that is gone.
  XtDestroyWidget(c);
  Settle();
  Settle();
  x_->Release();
}

TEST_F(Cascades, ArmAndPostSkipsTheDelay) {
  // Five seconds is far longer than Settle waits, so a menu that is up after one Settle cannot
  // have come through the delay.
  Widget c = MakeCascade(5000, true);
  Show(c);
  g_calls.clear();
  EXPECT_TRUE(VorCascadeArmAndPost(c, nullptr));
  Settle();
  EXPECT_TRUE(Flag(c, XmNpoppedUp));
  EXPECT_EQ(Reasons(), (std::vector<int>{XmCR_CASCADING, XmCR_POPUP}));
  EXPECT_FALSE(VorCascadeArmAndPost(c, nullptr));  // already up
  EXPECT_TRUE(VorCascadeDisarmAndUnpost(c, nullptr));
  Settle();
  EXPECT_FALSE(Flag(c, XmNpoppedUp));
  // Both calls report whether they changed anything: arming a posted cascade and disarming one
  // that is down return False.
  EXPECT_FALSE(VorCascadeDisarmAndUnpost(c, nullptr));
}

TEST_F(Cascades, EmptyMenusArmWithoutPosting) {
  Widget c = MakeCascade(0, false);
  Show(c);
  x_->Click(c, c->core.width / 2, c->core.height / 2);
  Settle();
  // The cascading callback runs even for an empty menu, which gives a program the chance to fill
  // it. No popup callback follows.
  EXPECT_EQ(Reasons(), std::vector<int>{XmCR_CASCADING});
  EXPECT_FALSE(Flag(c, XmNpoppedUp));

  // Matching the width of an empty menu keeps the button's own width.
  Dimension before = Preferred(c, true);
  XtVaSetValues(c, XmNmatchSubMenuWidth, True, nullptr);
  EXPECT_EQ(Preferred(c, true), before);

  XtVaSetValues(c, XmNpoppedUp, True, nullptr);
  EXPECT_FALSE(Flag(c, XmNpoppedUp));
  EXPECT_NE(g_warnings.find("XmNpoppedUp is a read-only resource."), std::string::npos);
}

TEST_F(Cascades, OtherButtonsLeaveNoGrab) {
  Widget c = MakeCascade(0, false);
  Show(c);
  // A second connection is needed because X lets a client grab the pointer again over its own
  // grab. Another client gets AlreadyGrabbed as long as the first one holds it.
  Display* other = XOpenDisplay(DisplayString(x_->display()));
  ASSERT_NE(other, nullptr);
  for (unsigned button : {2u, 3u}) {
    x_->MoveTo(c, c->core.width / 2, c->core.height / 2);
    x_->Press(button);
    Settle();
    // The button is still down at this point, so success shows that the toolkit's connection holds
    // no grab on the pointer in the middle of the click.
    int result = XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                              None, None, CurrentTime);
    EXPECT_EQ(result, GrabSuccess) << "button " << button;
    XUngrabPointer(other, CurrentTime);
    // The ungrab must reach the server before the release is sent on the first connection. Left in
    // the buffer, the second client's grab would still be active and the release would go there.
    XSync(other, False);
    x_->Release(button);
  }
  XCloseDisplay(other);
}

TEST_F(Cascades, FlatArrowsSitInTheCorner) {
  Arg args[] = {A(XmNdrawCascadeArrow, True), A(XmNemulateMotif, False),      A(XmNcascadeArrowWidth, 8),
                A(XmNcascadeArrowHeight, 4),  A(XmNshadowThickness, 0),       A(XmNhighlightThickness, 0),
                A(XmNraiseOnEnter, False),    A(XmNusePreferredWidth, False), A(XmNwidth, 60)};
  Widget c = VorCreateCascade(shell_, "c", args, XtNumber(args));
  Show(c);
  XRectangle r;
  VorPrimitiveWidgetRect(c, &r);
  Pixel fg = 0;
  XtVaGetValues(c, XmNforeground, &fg, nullptr);
  // South-west: the bottom-right corner of the widget rectangle; pointing down.
  int ax = r.x + r.width - 8, ay = r.y + r.height - 4;
  ASSERT_EQ(ay + 4, c->core.height);
  // (ax, ay) is the top left corner of the 8 by 4 arrow. Its middle column on the second row is
  // filled, the left end of its last row is not, and neither is the space 2 pixels to its left.
  EXPECT_EQ(x_->Pixel(c, ax + 4, ay + 1), fg);
  EXPECT_NE(x_->Pixel(c, ax, ay + 3), fg);  // the tip narrows downwards
  EXPECT_NE(x_->Pixel(c, ax - 2, ay + 1), fg);
}

TEST_F(Cascades, TornTitlesFollowTheResource) {
  Widget c = MakeCascade(0, true);
  Widget menu = nullptr;
  XtVaGetValues(c, XmNsubMenuId, &menu, nullptr);
  // Reads the title from both places, the menu's compound string and the cascade's plain one, and
  // requires them to agree on each call. The compound string and the text taken from it are freed
  // here. The cascade's own string is not, as it still belongs to the widget.
  auto title = [&] {
    XmString s = nullptr;
    XtVaGetValues(menu, XmNtearOffTitle, &s, nullptr);
    char* text = nullptr;
    XmStringGetLtoR(s, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text);
    std::string out = text ? text : "(none)";
    XtFree(text);
    XmStringFree(s);
    String own = nullptr;
    XtVaGetValues(c, XmNtornShellTitle, &own, nullptr);
    EXPECT_EQ(out, own ? own : "(null)");
    return out;
  };
  EXPECT_EQ(title(), "cascade");  // the widget's name
  XtVaSetValues(c, XmNtornShellTitle, "History", nullptr);
  EXPECT_EQ(title(), "History");
  // The first nullptr is the value and the second ends the list. A null title comes back as a
  // single space, from the cascade as well as from the menu.
  XtVaSetValues(c, XmNtornShellTitle, nullptr, nullptr);
  EXPECT_EQ(title(), " ");
  EXPECT_EQ(VorCascadeSubMenu(c), menu);
  WidgetList children;
  Cardinal count = 0;
  VorCascadeGetChildren(c, &children, &count);
  EXPECT_EQ(count, 1u);
  VorCascadeDestroyChildren(c);
  x_->Drain();
  VorCascadeGetChildren(c, &children, &count);
  EXPECT_EQ(count, 0u);
}

// ---- VorToolBar ---------------------------------------------------------------------------

TEST_F(Containers, SeparatorBarsPreferTheirLengthsAndSpanByPercent) {
  Arg args[] = {A(XmNspacing, 3),         A(XmNmarginLeft, 2), A(XmNmarginRight, 4), A(XmNraiseBorderThickness, 3),
                A(XmNshadowThickness, 2), A(XmNmarginTop, 1),  A(XmNmarginBottom, 1)};
  Widget bar = VorCreateToolBar(shell_, "bar", args, XtNumber(args));
  Show(bar);
  std::vector<Widget> seps;
  for (int w : {5, 7, 9})
    seps.push_back(XtVaCreateManagedWidget("sep", xmSeparatorWidgetClass, bar, XmNorientation, XmVERTICAL, XmNwidth, w,
                                           XmNheight, 20, nullptr));
  // The separators give 21, the spacing 9, the margins 6, the raise border 6 and the shadows 4,
  // which makes 46. Spacing is counted once per child, not once per gap.
  EXPECT_EQ(Preferred(bar, true), 5 + 7 + 9 + 3 * 3 + 2 + 4 + 2 * 3 + 2 * 2);
  // With the preferred height off the bar keeps the 40 it is given next, instead of going back to
  // the height its children ask for.
  XtVaSetValues(bar, XmNusePreferredHeight, False, nullptr);
  VorConfigureWidget(bar, 0, 0, bar->core.width, 40);
  x_->Drain();
  EXPECT_EQ(seps[0]->core.height, 20);  // 50 percent of 40
  EXPECT_EQ(seps[0]->core.y, 10);
  // The percentage is taken of the bar's full height. At 100 a separator is 40 high and starts at
  // 0, so margins, shadow and border take nothing off it.
  XtVaSetValues(bar, XmNseparatorThickness, 100, nullptr);
  EXPECT_EQ(seps[1]->core.height, 40);
  EXPECT_EQ(seps[1]->core.y, 0);
  XtVaSetValues(bar, XmNseparatorThickness, 0, nullptr);
  x_->Drain();
  EXPECT_FALSE(Mapped(seps[2]));  // no length: not shown
  XtVaSetValues(bar, XmNseparatorThickness, 50, nullptr);
  x_->Drain();
  EXPECT_TRUE(Mapped(seps[2]));

  XtVaSetValues(bar, XmNmaxChildWidth, 77, nullptr);
  EXPECT_NE(g_warnings.find("XmNmaxChildWidth is a read-only resource."), std::string::npos);
  // Only buttons and separator-like children are taken.
  Widget refused = XtCreateWidget("form", xmFormWidgetClass, bar, nullptr, 0);
  EXPECT_NE(g_warnings.find("Cannot accept new child 'form'."), std::string::npos);
  XtDestroyWidget(refused);  // not the bar's child, so the bar will not take it down
  x_->Drain();
}

// The compound string is freed right after the call, so this relies on the button keeping a copy
// of its own.
void SetLabel(Widget w, const char* text) {
  XmString s = XmStringCreateLocalized(const_cast<char*>(text));
  XtVaSetValues(w, XmNlabelString, s, nullptr);
  XmStringFree(s);
}

TEST_F(Containers, ForcedWidthsGrowOnlyWithTheBar) {
  Arg args[] = {A(XmNchildUsePreferredWidth, True)};
  Widget bar = VorCreateToolBar(shell_, "bar", args, XtNumber(args));
  Show(bar);
  Widget a = VorCreateButton(bar, "a", nullptr, 0);
  Widget b = VorCreateButton(bar, "bbbbbbbb", nullptr, 0);
  XtManageChild(a);
  XtManageChild(b);
  x_->Drain();
  // Both buttons get the width of the widest, so a longer label on one of them has to widen the
  // other as well.
  EXPECT_EQ(a->core.width, b->core.width);
  Dimension before = a->core.width;
  SetLabel(a, "a much longer label");
  x_->Drain();
  EXPECT_GT(a->core.width, before);
  EXPECT_EQ(a->core.width, b->core.width);

  // From here on the shell turns down requests to grow, so the bar has no room to give and both
  // widths must stay as they are.
  XtVaSetValues(shell_, XtNallowShellResize, False, nullptr);
  Dimension now = a->core.width;
  SetLabel(b, "an even much longer label than that");
  x_->Drain();
  EXPECT_EQ(b->core.width, now);  // refused: the bar could not grow
  EXPECT_EQ(a->core.width, now);
}

// Holds the armed and selected flags of each report. Prepare does not clear this list, so a test
// that counts reports empties it first.
std::vector<std::pair<Boolean, Boolean>> g_values;
void RecordValue(Widget, XtPointer, XtPointer data) {
  auto* s = static_cast<VorToolBarCallbackStruct*>(data);
  EXPECT_EQ(s->reason, XmCR_TOOL_BAR_VALUE_CHANGED);
  g_values.push_back({s->armed, s->selected});
}

TEST_F(Containers, RadioBarsReportOnlyChanges) {
  Widget bar = VorCreateToolBar(shell_, "bar", nullptr, 0);
  XtAddCallback(bar, XmNvalueChangedCallback, RecordValue, nullptr);
  Show(bar);
  Widget early = VorCreateButton(bar, "early", nullptr, 0);
  XtManageChild(early);
  // The switch is turned on between the two buttons on purpose: one that is already there keeps
  // its push type, and one created afterwards becomes a toggle.
  XtVaSetValues(bar, XmNradioBehavior, True, nullptr);
  unsigned char type = 0;
  XtVaGetValues(early, XmNbuttonType, &type, nullptr);
  EXPECT_EQ(type, XmBUTTON_PUSH);  // hooked at once, type left as it was
  Widget late = VorCreateButton(bar, "late", nullptr, 0);
  XtManageChild(late);
  XtVaGetValues(late, XmNbuttonType, &type, nullptr);
  EXPECT_EQ(type, XmBUTTON_TOGGLE);
  x_->Drain();
  g_values.clear();
  x_->Click(late, late->core.width / 2, late->core.height / 2);
  x_->Click(late, late->core.width / 2, late->core.height / 2);  // already active: no report
  ASSERT_EQ(g_values.size(), 1u);
  EXPECT_TRUE(g_values[0].first);
  EXPECT_TRUE(Flag(late, XmNarmed));  // the second click toggled it off, the bar armed it again
  Widget active = nullptr;
  XtVaGetValues(bar, XmNactiveButton, &active, nullptr);
  EXPECT_EQ(active, late);
  // The early button is still of the push type, yet clicking it is reported and disarms the late
  // one, so it takes part in the radio group.
  x_->Click(early, early->core.width / 2, early->core.height / 2);
  EXPECT_EQ(g_values.size(), 2u);
  EXPECT_FALSE(Flag(late, XmNarmed));
  EXPECT_FALSE(VorToolBarSetActiveButton(bar, early));  // already active
  EXPECT_TRUE(VorToolBarSetActiveButton(bar, late));
  EXPECT_EQ(g_values.size(), 2u);  // without callbacks
}

TEST_F(Containers, SingleSelectionKeepsTheSelectedButton) {
  // AnyModifier lets a plain click select, with no key held down.
  Arg args[] = {A(XmNselectionPolicy, XmTOOL_BAR_SELECT_SINGLE), A(XmNselectionModifiers, AnyModifier)};
  Widget bar = VorCreateToolBar(shell_, "bar", args, XtNumber(args));
  XtAddCallback(bar, XmNvalueChangedCallback, RecordValue, nullptr);
  Widget a = VorCreateButton(bar, "a", nullptr, 0);
  Widget b = VorCreateButton(bar, "b", nullptr, 0);
  XtManageChild(a);
  XtManageChild(b);
  Show(bar);
  g_values.clear();
  x_->Click(a, a->core.width / 2, a->core.height / 2);
  ASSERT_EQ(g_values.size(), 1u);
  EXPECT_TRUE(g_values[0].second);
  x_->Click(a, a->core.width / 2, a->core.height / 2);
  EXPECT_EQ(g_values.size(), 1u);
  EXPECT_TRUE(Flag(a, XmNselected));
  x_->Click(b, b->core.width / 2, b->core.height / 2);
  EXPECT_EQ(g_values.size(), 2u);
  EXPECT_FALSE(Flag(a, XmNselected));
  // The call returns False when nothing changes: here because b is already selected, and further
  // down because the policy no longer allows a selection.
  EXPECT_FALSE(VorToolBarSetSelectedButton(bar, b));
  XtVaSetValues(bar, XmNselectionPolicy, XmTOOL_BAR_SELECT_NONE, nullptr);
  EXPECT_FALSE(Flag(b, XmNselected));
  EXPECT_FALSE(VorToolBarSetSelectedButton(bar, a));
}

TEST_F(Containers, RightClicksOnABarPrintNothing) {
  // The left margin leaves 20 pixels free of the button, so the click at x 5 lands on the bar
  // itself.
  Arg args[] = {A(XmNmarginLeft, 20)};
  Widget bar = VorCreateToolBar(shell_, "bar", args, XtNumber(args));
  XtAddCallback(bar, XmNbutton3DownCallback, Record, nullptr);
  XtAddCallback(bar, XmNbutton3UpCallback, Record, nullptr);
  XtManageChild(VorCreateButton(bar, "b", nullptr, 0));
  Show(bar);
  testing::internal::CaptureStdout();
  x_->Click(bar, 5, bar->core.height / 2, 3);
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Reasons(), (std::vector<int>{XmCR_BUTTON_3_DOWN, XmCR_BUTTON_3_UP}));
}

TEST_F(Containers, RaisedBarsDrawTheirBorder) {
  Arg args[] = {A(XmNraiseBorderThickness, 4), A(XmNraised, True), A(XmNmarginLeft, 10)};
  Widget bar = VorCreateToolBar(shell_, "bar", args, XtNumber(args));
  XtManageChild(VorCreateButton(bar, "b", nullptr, 0));
  Show(bar);
  Pixel hl = 0, top = 0, bottom = 0;
  XtVaGetValues(bar, XmNhighlightColor, &hl, XmNtopShadowColor, &top, XmNbottomShadowColor, &bottom, nullptr);
  // Of the 4 pixels of border the outer two have the highlight colour and the inner ones the
  // shadow colour. On the right the order is mirrored, which puts the bottom shadow 3 pixels in
  // from the width. Row 5 lies below the top border, and the margin keeps the button away from the
  // left one.
  EXPECT_EQ(x_->Pixel(bar, 0, 5), hl);
  EXPECT_EQ(x_->Pixel(bar, 1, 5), hl);
  EXPECT_EQ(x_->Pixel(bar, 2, 5), top);
  EXPECT_EQ(x_->Pixel(bar, bar->core.width - 3, 5), bottom);
}

// ---- VorToolBox ---------------------------------------------------------------------------

class ToolBoxes : public Containers {
 protected:
  // The callbacks are added before the items, so that the new item callback is recorded for each
  // of them. The items come after the box is shown and therefore go through the layout of a live
  // box. The uneven margins and spacings let the sums in the tests tell one from another.
  Widget MakeBox(int items, int height = 30) {
    Arg args[] = {A(XmNmarginTop, 2),        A(XmNmarginBottom, 3),      A(XmNshadowThickness, 1),
                  A(XmNverticalSpacing, 2),  A(XmNhorizontalSpacing, 4), A(XmNclosedHeight, 8),
                  A(XmNdragThreshold, 1000), A(XmNswapThreshold, 5)};
    box_ = VorCreateToolBox(shell_, "box", args, XtNumber(args));
    XtAddCallback(box_, XmNnewItemCallback, RecordItem, nullptr);
    for (const char* cb : {XmNopenCallback, XmNcloseCallback, XmNsnapCallback})
      XtAddCallback(box_, cb, RecordItem, nullptr);
    XtAddCallback(box_, XmNswapCallback, RecordSwap, nullptr);
    Show(box_);
    for (int i = 0; i < items; ++i) {
      char name[16];
      snprintf(name, sizeof name, "item%d", i);
      XtVaCreateManagedWidget(name, xmFormWidgetClass, box_, XmNwidth, 200, XmNheight, height, nullptr);
    }
    x_->Drain();
    return box_;
  }
  // Returns a copy, so a vector taken before a swap keeps the old order for comparison. Call it
  // again to see the new one.
  std::vector<Widget> Items() {
    WidgetList list = nullptr;
    Cardinal count = 0;
    XtVaGetValues(box_, XmNitems, &list, XmNitemCount, &count, nullptr);
    return std::vector<Widget>(list, list + count);
  }
  // The tab list is as long as the item list and runs parallel to it: tab i belongs to item i. Its
  // length is therefore taken from the items.
  std::vector<Widget> TabList() {
    WidgetList list = nullptr;
    XtVaGetValues(box_, XmNtabs, &list, nullptr);
    return std::vector<Widget>(list, list + Items().size());
  }
  // Indices, tabs and states of every item agree.
  void ExpectAligned() {
    std::vector<Widget> items = Items(), tabs = TabList();
    for (size_t i = 0; i < items.size(); ++i) {
      int position = -1;
      XtVaGetValues(items[i], XmNpositionIndex, &position, nullptr);
      EXPECT_EQ(position, static_cast<int>(i));
      EXPECT_EQ(VorToolBoxItemGetIndex(box_, items[i]), static_cast<int>(i));
      EXPECT_EQ(XtParent(tabs[i]), box_);
      EXPECT_FALSE(tabs[i]->core.being_destroyed);
      // The tab of an open item starts at the item's own y. Closed tabs are laid out in a row of
      // their own, so they have no such position to compare.
      if (VorToolBoxItemGetOpen(box_, items[i])) {
        EXPECT_EQ(tabs[i]->core.y, items[i]->core.y) << i;
      }
    }
  }
  // The tab is looked up again on each call, since closing, moving or destroying items changes
  // which tab has an index and where it lies.
  void ClickTab(int i) {
    Widget tab = TabList()[i];
    x_->Click(tab, tab->core.width / 2, tab->core.height / 2);
  }
  Widget box_ = nullptr;
};

TEST_F(ToolBoxes, ItemsGetNamedTabsAndOpenStacked) {
  MakeBox(2);
  std::vector<Widget> items = Items(), tabs = TabList();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_STREQ(XtName(tabs[0]), "Tab0");
  EXPECT_STREQ(XtName(tabs[1]), "Tab1");
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].reason, XmCR_NEW_ITEM);
  EXPECT_EQ(g_calls[1].index, 1);
  EXPECT_EQ(g_calls[1].item, items[1]);
  // margins 2 + 3, shadows 2, two open items of 30 with their spacing
  EXPECT_EQ(box_->core.height, 2 + 3 + 2 + 2 * (30 + 2));
  // The first item starts after the shadow of 1 and the top margin of 2. The second adds the first
  // one's 30 and the spacing of 2, which gives 35. Items begin 10 pixels to the right of their
  // tabs.
  EXPECT_EQ(items[0]->core.y, 3);
  EXPECT_EQ(items[1]->core.y, 3 + 30 + 2);
  EXPECT_EQ(items[0]->core.x, tabs[0]->core.x + 10);
  ExpectAligned();
  // Setting states equal to the current ones still lays the items out.
  VorMoveWidget(items[1], items[1]->core.x, 50);
  Boolean same[] = {True, True};
  VorToolBoxItemStatesSet(box_, same);
  EXPECT_EQ(items[1]->core.y, 3 + 30 + 2);
  EXPECT_TRUE(VorToolBoxIsNeeded(box_));
  EXPECT_EQ(VorToolBoxItemGetByIndex(box_, 2), nullptr);
}

TEST_F(ToolBoxes, TabsCloseAndOpenTheirItems) {
  MakeBox(3, 20);
  std::vector<Widget> items = Items();
  g_calls.clear();
  for (int i = 0; i < 3; ++i) ClickTab(i);
  x_->Drain();
  ASSERT_EQ(g_calls.size(), 3u);
  EXPECT_EQ(g_calls[0].reason, XmCR_CLOSE);
  EXPECT_EQ(g_calls[2].index, 2);
  for (Widget item : items) EXPECT_FALSE(Mapped(item));
  // With all items closed what remains is one row of closed tabs: 2 + 3 for the margins, 2 for the
  // shadows and 8 for the tabs, 15 in all.
  EXPECT_EQ(box_->core.height, 2 + 3 + 2 + 8);
  EXPECT_GE(box_->core.width, 3 * (20 + 4));
  std::vector<Widget> tabs = TabList();
  EXPECT_EQ(tabs[0]->core.height, 8);  // flat closed tabs, side by side
  EXPECT_EQ(tabs[1]->core.x, tabs[0]->core.x + 20);
  g_calls.clear();
  ClickTab(1);
  x_->Drain();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].reason, XmCR_OPEN);
  EXPECT_TRUE(Mapped(items[1]));
  EXPECT_TRUE(VorToolBoxItemGetOpen(box_, items[1]));
  // Opening an item by call changes its state as a click does, but the callback count stays at
  // one.
  VorToolBoxItemSetOpen(box_, items[0], True);
  EXPECT_EQ(g_calls.size(), 1u);  // no callback
  EXPECT_TRUE(VorToolBoxItemGetOpen(box_, items[0]));
}

TEST_F(ToolBoxes, OneOpenItemNeverDrags) {
  MakeBox(2);
  std::vector<Widget> items = Items();
  // Closing the second item leaves the first as the only open one, with nothing to change places
  // with. The press and the move must then leave its y alone, and the release must not report a
  // snap.
  VorToolBoxItemSetOpen(box_, items[1], False);
  x_->Drain();
  g_calls.clear();
  Position y = items[0]->core.y;
  x_->MoveTo(items[0], 50, 10);
  x_->Press();
  x_->MoveTo(items[0], 50, 25);
  EXPECT_EQ(items[0]->core.y, y);
  x_->Release();
  EXPECT_TRUE(g_calls.empty());
  ClickTab(0);  // a plain click on its tab still toggles it
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].reason, XmCR_CLOSE);
}

TEST_F(ToolBoxes, DragsSwapAndSwapBackThenSnap) {
  MakeBox(3);
  std::vector<Widget> items = Items();
  g_calls.clear();
  x_->MoveTo(items[0], 50, 5);
  x_->Press();
  // The item follows the pointer by 20, so its top goes from 3 to 23 and its bottom to 53. The
  // neighbour's top is at 35, which is 18 pixels back and well over the swap threshold of 5.
  x_->MoveTo(items[0], 50, 5 + 20);  // past item1's top by more than the threshold
  ASSERT_FALSE(g_calls.empty());
  EXPECT_EQ(g_calls[0].reason, XmCR_SWAP);
  EXPECT_EQ(g_calls[0].item, items[0]);
  EXPECT_EQ(g_calls[0].from, 0);
  EXPECT_EQ(g_calls[0].to, 1);
  EXPECT_EQ(Items()[1], items[0]);
  // Back up over the same neighbour: it swaps back once the direction turns.
  x_->MoveTo(box_, 50, items[0]->core.y - 2 + 5);
  // The pointer holds the item 5 below its top. The first move goes 2 pixels up from there to turn
  // the direction, and this one brings the item back over its neighbour.
  x_->MoveTo(box_, 50, 6);
  std::vector<int> reasons = Reasons();
  EXPECT_EQ(std::count(reasons.begin(), reasons.end(), XmCR_SWAP), 2);
  EXPECT_EQ(Items()[0], items[0]);
  // Never above the top margin.
  x_->MoveTo(box_, 50, -40);
  // The limit is the shadow of 1 plus the top margin of 2. The pointer itself is above the box by
  // then.
  EXPECT_GE(items[0]->core.y, 1 + 2);
  x_->Release();
  ExpectAligned();
  EXPECT_EQ(items[0]->core.y, 3);

  // A short drag that swaps nothing snaps back on release.
  g_calls.clear();
  x_->MoveTo(items[0], 50, 5);
  x_->Press();
  x_->MoveTo(items[0], 50, 10);
  // Moved by 5, the item has its bottom at 38, just 3 past the neighbour's top at 35. That is
  // under the swap threshold, so the release finds an item out of place but in its old slot, and
  // reports a snap.
  EXPECT_EQ(items[0]->core.y, 3 + 5);
  x_->Release();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].reason, XmCR_SNAP);
  EXPECT_EQ(g_calls[0].index, 0);
  EXPECT_EQ(items[0]->core.y, 3);
}

TEST_F(ToolBoxes, DestroyedItemsLeaveTheRestAligned) {
  MakeBox(3);
  std::vector<Widget> items = Items();
  std::vector<Widget> tabs = TabList();
  // The last item is closed before the middle one goes, so that it has a state of its own to carry
  // along. Its tab and its closed state must move with it from slot 2 to slot 1.
  VorToolBoxItemSetOpen(box_, items[2], False);
  XtDestroyWidget(items[1]);
  x_->Drain();
  std::vector<Widget> left = Items();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0], items[0]);
  EXPECT_EQ(left[1], items[2]);
  EXPECT_EQ(TabList()[1], tabs[2]);
  EXPECT_FALSE(VorToolBoxItemGetOpen(box_, items[2]));
  EXPECT_EQ(VorNumChildren(box_), 4u);  // two items, two tabs
  ExpectAligned();

  g_calls.clear();
  VorToolBoxItemSetPosition(box_, items[2], 0);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].reason, XmCR_SWAP);
  // The numbers describe the way of the item that was pushed aside: item0 goes from 0 to 1 while
  // the other moves to the front.
  EXPECT_EQ(g_calls[0].from, 0);
  EXPECT_EQ(g_calls[0].to, 1);
  EXPECT_EQ(Items()[0], items[2]);
  ExpectAligned();
  VorToolBoxItemSetPosition(box_, items[2], 5);  // out of range: nothing
  EXPECT_EQ(g_calls.size(), 1u);

  // Two items are left, so 9 is out of range and is answered with a warning naming the widget. The
  // valid index 0 then moves the item, so the resource works like the call above.
  XtVaSetValues(items[0], XmNpositionIndex, 9, nullptr);
  EXPECT_NE(g_warnings.find("XmNpositionIndex out of range for item0"), std::string::npos) << g_warnings;
  XtVaSetValues(items[0], XmNpositionIndex, 0, nullptr);
  EXPECT_EQ(Items()[0], items[0]);
  ExpectAligned();
}

TEST_F(ToolBoxes, FormsKeepTheirViewBelowTheBox) {
  Widget form = XtVaCreateWidget("form", xmFormWidgetClass, shell_, XmNwidth, 300, XmNheight, 200, nullptr);
  Arg args[] = {A(XmNclosedHeight, 8)};
  box_ = VorCreateToolBox(form, "box", args, XtNumber(args));
  XtManageChild(box_);
  Widget view = XtVaCreateManagedWidget("view", xmFormWidgetClass, form, nullptr);
  // The box is still empty when it is attached. The item added later makes it grow and the click
  // on its tab makes it shrink, and the view's top edge has to follow both times.
  VorToolBoxAttachToForm(form, box_);
  Show(form);
  XtVaCreateManagedWidget("item0", xmFormWidgetClass, box_, XmNwidth, 200, XmNheight, 30, nullptr);
  x_->Drain();
  EXPECT_EQ(view->core.y, box_->core.y + box_->core.height);
  ClickTab(0);
  x_->Drain();
  EXPECT_EQ(view->core.y, box_->core.y + box_->core.height);
  EXPECT_LT(box_->core.height, 30);
}

}  // namespace
