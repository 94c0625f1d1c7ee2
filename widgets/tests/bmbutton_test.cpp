// The bookmark menu items: where the accent lands for a pointer height,
// what the accent draws and erases, the pixmap's room in the preferred
// size, and the read-only accent resource.
#include <gtest/gtest.h>
#include "widgets/tests/toolkit.h"

#include <X11/IntrinsicP.h>
#include <Xm/CascadeB.h>
#include <Xm/PushB.h>
#include <Xm/RowColumn.h>

#include "widgets/BmButton.h"
#include "widgets/BmCascade.h"
#include "widgets/Util.h"

namespace {

using widgettest::g_warnings;

// Each row gives a height and the accent expected for it from the button, the cascade and the
// cascade in box-only mode. Here 2 is above, 1 below, 3 the box and 0 none. For a height of 20 the
// button changes after 10, and the cascade after 5 and after 15. Both 0 and the full height count
// as inside, while -1 and 21 are outside. The rows of height 3 pin the integer rounding.
TEST(BmAccentGeometry, ButtonHalvesAndCascadeQuarters) {
  struct {
    int y, h;
    unsigned char button, cascade, boxOnly;
  } cases[] = {
      {-1, 20, 0, 0, 0}, {0, 20, 2, 2, 3},  {5, 20, 2, 2, 3},  {6, 20, 2, 3, 3},  {10, 20, 2, 3, 3}, {11, 20, 1, 3, 3},
      {15, 20, 1, 3, 3}, {16, 20, 1, 1, 3}, {20, 20, 1, 1, 3}, {21, 20, 0, 0, 0}, {0, 3, 2, 2, 3},   {2, 3, 1, 3, 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VorBmButtonAccentFor(c.y, c.h), c.button) << c.y << "/" << c.h;
    EXPECT_EQ(VorBmCascadeAccentFor(c.y, c.h, false), c.cascade) << c.y << "/" << c.h;
    EXPECT_EQ(VorBmCascadeAccentFor(c.y, c.h, true), c.boxOnly) << c.y << "/" << c.h;
  }
}

class BmItems : public widgettest::ShellTest {
 protected:
  BmItems() : ShellTest("bmtest", "BmTest") {}
  // The accent switches take no widget, so their settings would carry over from one test to the
  // next. Accents start off and box-only mode starts off.
  void Prepare() override {
    g_warnings.clear();
    VorBmAccentDisable();
    VorBmAccentSetBoxOnly(0);
  }
  void TearDown() override {
    VorBmAccentDisable();
    widgettest::ShellTest::TearDown();
  }
  Pixmap Square(int size) {
    Display* dpy = x_->display();
    return XCreatePixmap(dpy, DefaultRootWindow(dpy), size, size, DefaultDepth(dpy, DefaultScreen(dpy)));
  }
  unsigned char Accent(Widget w) {
    // The variable has to be an unsigned char, as Xt copies as many bytes as the resource holds.
    // The 9 is no accent value, so a read that writes nothing cannot pass for "no accent".
    unsigned char a = 9;
    XtVaGetValues(w, XmNaccentType, &a, nullptr);
    return a;
  }
  // The pixel is fetched from the server, with coordinates relative to the window given. Reading
  // through the row column also shows what lies in the gaps between its items.
  unsigned long PixelAt(Widget w, int x, int y) {
    XImage* image = XGetImage(x_->display(), XtWindow(w), x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
  }
  // A column of three items of the class, shown.
  Widget Column(bool cascades, Widget items[3]) {
    Widget rc = XtVaCreateWidget("column", xmRowColumnWidgetClass, shell_, XmNspacing, 4, nullptr);
    const char* names[3] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
      items[i] = cascades ? VorCreateBmCascade(rc, names[i], nullptr, 0) : VorCreateBmButton(rc, names[i], nullptr, 0);
      XtManageChild(items[i]);
    }
    Show(rc);
    return rc;
  }
  // The action is called directly with a made-up event, so the real pointer plays no part. Apart
  // from the type, display and window, y is the one field filled in, and it is measured from the
  // top of the item.
  static void Motion(Widget w, int y) {
    XEvent event = {};
    event.xmotion.type = MotionNotify;
    event.xmotion.display = XtDisplay(w);
    event.xmotion.window = XtWindow(w);
    event.xmotion.y = y;
    XtCallActionProc(w, "Motion", &event, nullptr, 0);
  }
};

TEST_F(BmItems, ButtonAccentDrawsAboveThenBelowAndLeavingErases) {
  Widget items[3];
  Widget rc = Column(false, items);
  Widget mid = items[1];
  int h = mid->core.height;
  Pixel background = rc->core.background_pixel;
  int x = mid->core.x + VorBmAccentGetOffsetLeft() + 2;
  int t = VorBmAccentGetThickness() + 2 * VorBmAccentGetShadowThickness();
  // The rows lie half the accent's full thickness above the item's top and bottom edges. With a
  // thickness of 4 and an item at y 30 that is 28 high, they are rows 28 and 56 of the column.
  int aboveRow = mid->core.y - t / 2, belowRow = mid->core.y + h - t / 2;

  Motion(mid, 0);  // accents off: nothing happens
  EXPECT_EQ(Accent(mid), 0);
  VorBmAccentEnable();
  // The loop includes h / 2, because the middle row still belongs to the upper half. The first row
  // of the lower half is h / 2 + 1.
  for (int y = 0; y <= h / 2; ++y) {
    Motion(mid, y);
    EXPECT_EQ(Accent(mid), VorAccentAbove) << y;
  }
  XSync(x_->display(), False);
  EXPECT_NE(PixelAt(rc, x, aboveRow), background);
  Motion(mid, h / 2 + 1);
  EXPECT_EQ(Accent(mid), VorAccentBelow);
  XSync(x_->display(), False);
  // Crossing the middle has to erase the old accent as well as draw the new one, so both rows are
  // read.
  EXPECT_EQ(PixelAt(rc, x, aboveRow), background);
  EXPECT_NE(PixelAt(rc, x, belowRow), background);
  // A height of -1 is outside the item, which stands for the pointer leaving: the accent goes to
  // none and the column's background comes back.
  VorBmButtonUpdateAccent(mid, -1);
  EXPECT_EQ(Accent(mid), VorAccentNone);
  XSync(x_->display(), False);
  EXPECT_EQ(PixelAt(rc, x, belowRow), background);

  // Below the last item the accent stays inside it.
  Widget last = items[2];
  // The item's full height still counts as below. The row read is a whole thickness up from the
  // bottom edge, not half a thickness as for the middle item.
  VorBmButtonUpdateAccent(last, last->core.height);
  XSync(x_->display(), False);
  EXPECT_NE(PixelAt(rc, x, last->core.y + last->core.height - t), background);
}

TEST_F(BmItems, CascadeShowsBoxInTheMiddleAndOnlyBoxInBoxOnlyMode) {
  Widget items[3];
  Column(true, items);
  Widget mid = items[1];
  int h = mid->core.height;
  VorBmAccentEnable();
  Motion(mid, 1);
  EXPECT_EQ(Accent(mid), VorAccentAbove);
  Motion(mid, h / 2);
  EXPECT_EQ(Accent(mid), VorAccentBox);
  Motion(mid, h);
  EXPECT_EQ(Accent(mid), VorAccentBelow);
  VorBmCascadeUpdateAccent(mid, -1);
  EXPECT_EQ(Accent(mid), VorAccentNone);
  VorBmAccentSetBoxOnly(1);
  // Without box-only mode a height of 0 gives the accent above, as the table in the first test
  // shows, so the box here comes from the mode alone.
  Motion(mid, 0);
  EXPECT_EQ(Accent(mid), VorAccentBox);
}

TEST_F(BmItems, PixmapWidensThePreferredSizeBySpacingAndWidth) {
  Widget rc = XtVaCreateWidget("column", xmRowColumnWidgetClass, shell_, nullptr);
  XmString label = XmStringCreateLocalized(const_cast<char*>("Bookmark"));
  // Plain Motif buttons with the same label serve as the measure, which keeps the comparison
  // independent of the font in use.
  Widget plain = XtVaCreateWidget("plain", xmPushButtonWidgetClass, rc, XmNlabelString, label, nullptr);
  Widget plainCascade =
      XtVaCreateWidget("plainCascade", xmCascadeButtonWidgetClass, rc, XmNlabelString, label, nullptr);
  Pixmap icon = Square(16);
  Arg args[2];
  XtSetArg(args[0], XmNlabelString, label);
  XtSetArg(args[1], XmNlabelPixmap, icon);
  Widget bm = VorCreateBmButton(rc, "bm", args, 2);
  Widget bmCascade = VorCreateBmCascade(rc, "bmCascade", args, 2);
  Widget bare = VorCreateBmButton(rc, "bare", args, 1);
  XmStringFree(label);
  XtWidgetGeometry p = {}, b = {}, pc = {}, bc = {}, nb = {};
  XtQueryGeometry(plain, nullptr, &p);
  XtQueryGeometry(bm, nullptr, &b);
  XtQueryGeometry(plainCascade, nullptr, &pc);
  XtQueryGeometry(bmCascade, nullptr, &bc);
  XtQueryGeometry(bare, nullptr, &nb);
  // The 20 is the icon's 16 pixels plus 4 of spacing between icon and label.
  EXPECT_EQ(b.width, p.width + 20);
  EXPECT_EQ(bc.width, pc.width + 20);
  EXPECT_GE(b.height, 16);
  EXPECT_EQ(nb.width, p.width);  // without a pixmap: the push button's size
  XFreePixmap(x_->display(), icon);
}

TEST_F(BmItems, AccentTypeIsReadOnly) {
  Widget rc = XtVaCreateWidget("column", xmRowColumnWidgetClass, shell_, nullptr);
  Widget b = VorCreateBmButton(rc, "b", nullptr, 0);
  Widget c = VorCreateBmCascade(rc, "c", nullptr, 0);
  XtVaSetValues(b, XmNaccentType, 2, nullptr);
  EXPECT_NE(g_warnings.find("XmNaccentType is a read-only reasource."), std::string::npos);
  EXPECT_EQ(Accent(b), 0);
  // Cleared so that the button's warning cannot satisfy the check made for the cascade.
  g_warnings.clear();
  XtVaSetValues(c, XmNaccentType, 3, nullptr);
  EXPECT_NE(g_warnings.find("XmNaccentType is a read-only reasource."), std::string::npos);
  EXPECT_EQ(Accent(c), 0);
  EXPECT_TRUE(XmIsPushButton(b));
  EXPECT_TRUE(XmIsCascadeButton(c));
}

TEST_F(BmItems, PixmapIsDrawnLeftOfTheLabel) {
  Widget rc = XtVaCreateWidget("column", xmRowColumnWidgetClass, shell_, nullptr);
  Display* dpy = x_->display();
  Pixmap icon = Square(16);
  GC gc = XCreateGC(dpy, icon, 0, nullptr);
  XSetForeground(dpy, gc, BlackPixel(dpy, DefaultScreen(dpy)));
  // A new pixmap has undefined contents, so it is filled with black before the button shows it.
  XFillRectangle(dpy, icon, gc, 0, 0, 16, 16);
  XFreeGC(dpy, gc);
  Widget b = XtVaCreateManagedWidget("b", vorBmButtonWidgetClass, rc, XmNlabelPixmap, icon, nullptr);
  Show(rc);
  // A width and height of 0 reach to the window's far edges, and True asks for expose events, so
  // the button paints itself again while Drain handles them.
  XClearArea(dpy, XtWindow(b), 0, 0, 0, 0, True);
  x_->Drain();
  Dimension shadow = 0, highlight = 0, margin = 0;
  XtVaGetValues(b, XmNshadowThickness, &shadow, XmNhighlightThickness, &highlight, XmNmarginWidth, &margin, nullptr);
  // Shadow, highlight and margin lead to the icon's left edge. Adding 8 reaches the middle of its
  // 16 columns.
  int x = shadow + highlight + margin + 8, y = b->core.height / 2;
  EXPECT_EQ(PixelAt(b, x, y), BlackPixel(dpy, DefaultScreen(dpy)));
  XtDestroyWidget(rc);
  XFreePixmap(dpy, icon);
}

}  // namespace
