// Element drawing and the view's slots, checked by reading pixels back from
// an off-screen pixmap that stands as the view's current drawable.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <Xm/SashP.h>

#include "layout/layout.h"
#include "layout/lodisplay.h"
#include "xview/xvcolor.h"
#include "xview/xvdraw.h"
#include "xview/xvfont.h"
#include "xview/xvint.h"
#include "xview/xvscroll.h"

namespace {

using xvtest::Server;

// Pixel values are written as 0xRRGGBB, which fits the depth 24 TrueColor screen these tests run
// on. Red stands for untouched: the pixmap is filled with it, and whatever is not red counts as
// drawn.
constexpr unsigned long kRed = 0xff0000, kBlack = 0x000000, kWhite = 0xffffff;

// Gives each test a real view whose drawing is diverted to a pixmap, which can be read back
// whether or not the window is on the screen. The drawable, the font handle and the style are
// members because the view data and the elements keep pointers to them for the whole test.
class Draw : public ::testing::Test {
 protected:
  void SetUp() override {
    s = Server::Get("1024x768x24");
    ASSERT_TRUE(s);
    c = xvtest::NewContext(s, VC_Browser, 500, 300);
    c->feData->colormap = fe_MakeColormapInfo(s->screen(), DefaultVisualOfScreen(s->screen()),
                                              DefaultColormapOfScreen(s->screen()), false);
    Widget scroller = fe_MakeDocumentView(c, reinterpret_cast<Widget>(c->feData->shell), "view");
    XtManageChild(scroller);
    XtRealizeWidget(reinterpret_cast<Widget>(c->feData->shell));
    s->Drain();
    // The shell has to be realized first, since the pixmap is created against its window. The
    // depth must be the screen's 24, or copying and drawing with the view's GCs would fail.
    pixmap = XCreatePixmap(s->display(), XtWindow(reinterpret_cast<Widget>(c->feData->shell)), kWidth, kHeight, 24);
    Fill(kRed);
    drawable = fe_Drawable{pixmap, 0, 0, 0, nullptr};
    c->feData->drawable = &drawable;
    // The view is told that it is as large as the pixmap, so elements placed anywhere in it are
    // not culled as invisible.
    c->feData->visibleWidth = kWidth;
    c->feData->visibleHeight = kHeight;
    c->feData->selectionForeground = kWhite;
    c->feData->selectionBackground = 0x0000ff;
    font = XLoadQueryFont(s->display(), "fixed");
    ASSERT_TRUE(font) << "the fixed font (xfonts-base)";
    handle = fe_FontHandle{FE_FONT_8BIT, font};
    style = LO_TextStyle{};
    style.fgColor[0] = style.fgColor[1] = style.fgColor[2] = 0;
    style.bgColor[0] = style.bgColor[1] = style.bgColor[2] = 255;
    style.charset = 2;
    style.feFont = &handle;
  }
  // The colour record is fetched before the context is freed, since the pointer to it lives in the
  // context's view data. The GC cache outlives a test, so it is emptied last to let the next one
  // start from nothing.
  void TearDown() override {
    if (!s) return;
    XFreePixmap(s->display(), pixmap);
    if (font) XFreeFont(s->display(), font);
    auto* info = static_cast<fe_ColormapInfo*>(c->feData->colormap);
    xvtest::FreeContext(c);
    fe_FreeColormapInfo(info);
    fe_ResetGCCache();
  }
  // Uses a GC of its own and not the cache, so that clearing the pixmap does not change the cache
  // that a test may be counting.
  void Fill(unsigned long pixel) {
    GC gc = XCreateGC(s->display(), pixmap, 0, nullptr);
    XSetForeground(s->display(), gc, pixel);
    XFillRectangle(s->display(), pixmap, gc, 0, 0, kWidth, kHeight);
    XFreeGC(s->display(), gc);
  }
  // The pixel must lie inside the pixmap, because XGetImage answers a rectangle that reaches
  // outside with an error. Bits above the 24 of the colour are masked off.
  unsigned long Pixel(int x, int y) {
    XImage* im = XGetImage(s->display(), pixmap, x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long p = XGetPixel(im, 0, 0) & 0xffffff;
    XDestroyImage(im);
    return p;
  }
  // Bounding box of pixels that are not red, within (x, y, w, h).
  XRectangle Painted(int x, int y, int w, int h) {
    XImage* im = XGetImage(s->display(), pixmap, x, y, w, h, AllPlanes, ZPixmap);
    // The box starts inside out, so the first painted pixel sets all four sides. If none is found,
    // right is still -1 and an empty rectangle at the origin is returned, which the tests
    // recognise by its width of 0.
    int left = w, top = h, right = -1, bottom = -1;
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i)
        if ((XGetPixel(im, i, j) & 0xffffff) != kRed) {
          left = std::min(left, i);
          right = std::max(right, i);
          top = std::min(top, j);
          bottom = std::max(bottom, j);
        }
    XDestroyImage(im);
    if (right < 0) return XRectangle{0, 0, 0, 0};
    // The sides are inclusive and relative to the part that was read, hence the + 1 and the added
    // x and y: columns 10 to 21 give a width of 12.
    return XRectangle{static_cast<short>(x + left), static_cast<short>(y + top),
                      static_cast<unsigned short>(right - left + 1), static_cast<unsigned short>(bottom - top + 1)};
  }
  // Builds an element that borrows the string and the fixture's style, so the string must outlive
  // it and a later change to the style still reaches it. The y is the top of the character cell,
  // not the baseline, and the length has to fit in 16 bits.
  LO_Item Text(const char* text, int x, int y) {
    LO_Item item{};
    item.text.any.type = LO_TEXT;
    item.text.any.x = x;
    item.text.any.y = y;
    item.text.text = const_cast<char*>(text);
    item.text.textLength = static_cast<int16_t>(strlen(text));
    item.text.style = &style;
    item.text.any.width = XTextWidth(font, text, item.text.textLength);
    item.text.any.height = item.text.any.lineHeight = font->ascent + font->descent;
    return item;
  }

  // Wide enough for the longest text drawn here, 600 characters, in a font of up to 7 pixels a
  // character: 600 * 7 = 4200.
  static constexpr int kWidth = 4400, kHeight = 120;
  Server* s = nullptr;
  ViewContext* c = nullptr;
  Pixmap pixmap = None;
  fe_Drawable drawable{};
  XFontStruct* font = nullptr;
  fe_FontHandle handle{};
  LO_TextStyle style{};
};

TEST_F(Draw, CacheGivesOneGCPerRequestAndWrapsAfterThirty) {
  XGCValues v;
  // Everything but the foreground holds 0xff bytes, which are no usable GC values. The mask names
  // only GCForeground, so the cache must neither pass on nor rely on the other fields.
  memset(&v, 0xff, sizeof v);
  v.foreground = 1;
  GC a = fe_LookupGCInCache(s->display(), pixmap, GCForeground, &v, nullptr);
  GC b = fe_LookupGCInCache(s->display(), pixmap, GCForeground, &v, nullptr);
  EXPECT_EQ(a, b);
  Region r1 = XCreateRegion(), r2 = XCreateRegion();
  XRectangle box{0, 0, 10, 10};
  XUnionRectWithRegion(&box, r1, r1);
  // The two regions are separate objects with the same rectangle. Comparing their pointers would
  // give a second GC; comparing their contents gives the first one again.
  XUnionRectWithRegion(&box, r2, r2);
  GC clipped = fe_LookupGCInCache(s->display(), pixmap, GCForeground, &v, r1);
  EXPECT_NE(clipped, a);
  EXPECT_EQ(fe_LookupGCInCache(s->display(), pixmap, GCForeground, &v, r2), clipped);  // equal as regions
  XDestroyRegion(r1);
  XDestroyRegion(r2);
  // Forty new foregrounds after the two GCs above make 42 different requests, well past the limit,
  // so old entries have to be reused for the count to stay at 30.
  for (int i = 0; i < 40; ++i) {
    v.foreground = 100 + i;
    fe_LookupGCInCache(s->display(), pixmap, GCForeground, &v, nullptr);
  }
  EXPECT_EQ(fe_GCCacheCount(), 30);
}

TEST_F(Draw, MeasureTextWithoutAFontGivesTheDefaults) {
  LO_Item item = Text("abc", 0, 0);
  // The item points to the style, so taking the font away after the item was built still affects
  // it. With no face name either, there is nothing to load a font by.
  style.feFont = nullptr;
  style.fontFace = nullptr;
  // All fields start with values other than the defaults, so a field left unwritten would be seen.
  LO_TextMetrics m{123, 1, 1, 1, 1};
  EXPECT_EQ(c->ops->measureText(c, &item, &m), 0);
  EXPECT_EQ(m.width, 0);
  EXPECT_EQ(m.ascent, 14);
  EXPECT_EQ(m.descent, 3);
}

TEST_F(Draw, MeasureTextAddsChunksOfAtMost600Bytes) {
  std::string long_(1000, 'a');
  LO_Item item = Text(long_.c_str(), 0, 0);
  LO_TextMetrics m{};
  c->ops->measureText(c, &item, &m);
  // The 1000 bytes are measured as 600 and 400 and the widths added. The sum is simply 1000 times
  // one character because the fixed font gives every character the same width.
  EXPECT_EQ(m.width, 1000 * XTextWidth(font, "a", 1));
  EXPECT_EQ(m.ascent, font->ascent);
  EXPECT_EQ(m.descent, font->descent);
}

TEST_F(Draw, TextFillsItsBackgroundUnlessNoBackgroundIsSet) {
  LO_Item item = Text("HH", 10, 10);
  c->ops->drawText(c, 1, &item);
  XRectangle box = Painted(0, 0, 100, 60);
  EXPECT_EQ(box.x, 10);
  EXPECT_EQ(box.width, item.text.any.width);
  EXPECT_EQ(box.height, font->ascent + font->descent);  // the whole cell, white and black
  Fill(kRed);
  style.noBackground = 1;
  c->ops->drawText(c, 1, &item);
  // This is the top left corner of the cell, where an H has no ink, so only a background fill
  // could have changed it.
  EXPECT_EQ(Pixel(10, 10), kRed);  // no fill above the glyphs
  XRectangle ink = Painted(0, 0, 100, 60);
  EXPECT_GT(ink.width, 0);
  // Without the fill only the glyphs are painted, and these are lower than ascent plus descent.
  EXPECT_LT(ink.height, font->ascent + font->descent);
}

TEST_F(Draw, SelectionColoursOnlyForARangeWhollyInsideTheSelection) {
  LO_Item item = Text("abcdef", 0, 20);
  item.text.attrFlags = LO_ELE_SELECTED;
  // Both ends of the selection are inclusive, so 0 to 2 covers "abc". The range 0 to 2 drawn first
  // lies wholly inside it; 1 to 4 runs past byte 2 and gets no selection colours at all, not even
  // for the part that is selected.
  item.text.selStart = 0;
  item.text.selEnd = 2;
  int cw = XTextWidth(font, "a", 1);
  c->ops->drawTextRange(c, 1, &item, 0, 2);
  EXPECT_EQ(Pixel(1, 21), 0x0000ffUL);  // selection background
  Fill(kRed);
  c->ops->drawTextRange(c, 1, &item, 1, 4);  // straddles the end: normal colours
  // One pixel into the second character and one below the top of the cell, where the background
  // shows and not the glyph.
  EXPECT_EQ(Pixel(cw + 1, 21), kWhite);
  EXPECT_EQ(Pixel(1, 21), kRed);  // drawn from the range's start
}

// The frame of a byte range is the compositor's rectangle (top, left,
// bottom, right), which layout damages to repaint the range.
TEST_F(Draw, TextFrameIsTheRangesDocumentRectangle) {
  LO_Item item = Text("abcdef", 30, 40);
  item.text.any.xOffset = 5;
  item.text.any.yOffset = 2;
  int cw = XTextWidth(font, "a", 1);
  LYR_Rect frame{-1, -1, -1, -1};
  c->ops->getTextFrame(c, &item, 2, 4, &frame);
  EXPECT_EQ(frame.top, 42);
  // The offset is added to the position, 30 + 5 = 35, and two characters lie before the range. The
  // last byte is included, so the right side comes after five characters and not after four; the
  // top is 40 + 2 in the same way.
  EXPECT_EQ(frame.left, 35 + 2 * cw);
  EXPECT_EQ(frame.right, 35 + 5 * cw);
  EXPECT_EQ(frame.bottom, 42 + font->ascent + font->descent);
}

TEST_F(Draw, ARangeDrawsAtMost600BytesAndStopsAtTheTextEnd) {
  std::string text(700, 'x');
  LO_Item item = Text(text.c_str(), 0, 0);
  int cw = XTextWidth(font, "x", 1);
  c->ops->drawTextRange(c, 1, &item, 0, 699);
  XRectangle box = Painted(0, 0, kWidth, 40);
  // Of the 700 bytes asked for only the first 600 are drawn. Unlike measuring, drawing a range
  // does not go on with further chunks.
  EXPECT_EQ(box.width, 600 * cw);
  Fill(kRed);
  LO_Item shortItem = Text("xyz", 0, 0);
  // The end is beyond the text, so the range 1 to 50 is cut to bytes 1 and 2: two characters,
  // starting one character width in.
  c->ops->drawTextRange(c, 1, &shortItem, 1, 50);
  box = Painted(0, 0, 200, 40);
  EXPECT_EQ(box.x, cw);
  EXPECT_EQ(box.width, 2 * cw);
  Fill(kRed);
  LO_Item empty = Text("", 0, 0);
  c->ops->drawText(c, 1, &empty);
  EXPECT_EQ(Painted(0, 0, 200, 40).width, 0);
}

TEST_F(Draw, LayoutDrawsItsElementsThroughTheTable) {
  LO_Item item = Text("layout", 100, 40);
  LO_DrawElement(c, &item, 0, 0, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE, LO_CLIP_ALL_SIZE);
  XRectangle box = Painted(0, 0, 300, 100);
  EXPECT_EQ(box.x, 100);
  EXPECT_EQ(box.y, 40);
  EXPECT_EQ(box.width, item.text.any.width);
  // Scrolled by (30, 20) and drawn through a drawable whose origin is (5, 6).
  Fill(kRed);
  c->feData->scrollX = 30;
  c->feData->scrollY = 20;
  drawable.xOrigin = 5;
  drawable.yOrigin = 6;
  LO_DrawElement(c, &item, 0, 0, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_ORIGIN, LO_CLIP_ALL_SIZE, LO_CLIP_ALL_SIZE);
  box = Painted(0, 0, 300, 100);
  // Document coordinates lose the scroll offset and gain the drawable's origin: 100 - 30 + 5 = 75
  // across and 40 - 20 + 6 = 26 down.
  EXPECT_EQ(box.x, 100 - 30 + 5);
  EXPECT_EQ(box.y, 40 - 20 + 6);
}

TEST_F(Draw, UnderlineSpansTheDrawnText) {
  style.attrFlags = LO_ATTR_UNDERLINE;
  // Without a background fill the pixels beside the line stay red, so its exact end can be tested.
  style.noBackground = 1;
  LO_Item item = Text("____", 0, 0);
  item.text.any.lineHeight = 40;
  c->ops->drawText(c, 1, &item);
  int y = font->ascent + 1;  // baseline + underline offset 1
  EXPECT_EQ(Pixel(0, y), kBlack);
  // The line includes both of its end points, so it is one pixel longer than the text is wide:
  // column width is painted, column width + 1 is not.
  EXPECT_EQ(Pixel(item.text.any.width, y), kBlack);
  EXPECT_EQ(Pixel(item.text.any.width + 1, y), kRed);
}

struct BulletCase {
  int size;
  int drawn;
};
void PrintTo(const BulletCase& c, std::ostream* os) { *os << c.size << " drawn " << c.drawn; }

class Bullet : public Draw, public ::testing::WithParamInterface<BulletCase> {};

// An even size loses one pixel, 6 becoming 5 and 10 becoming 9, while 7 stays as it is. Comparing
// with an arc drawn directly by the server avoids assumptions about which pixels the server fills
// for a circle.
TEST_P(Bullet, DiscsAreDrawnWithOddDiameters) {
  LO_Item item{};
  item.bullet.any.type = LO_BULLET;
  item.bullet.any.x = 20;
  item.bullet.any.y = 20;
  item.bullet.any.width = item.bullet.any.height = GetParam().size;
  item.bullet.bulletKind = 1;
  item.bullet.style = &style;
  c->ops->drawBullet(c, 1, &item);
  // The same disc drawn by hand with the expected diameter, 40 pixels on.
  GC gc = XCreateGC(s->display(), pixmap, 0, nullptr);
  XSetForeground(s->display(), gc, 0);
  // X measures angles in 64ths of a degree, so a full circle is 360 * 64.
  XFillArc(s->display(), pixmap, gc, 60, 20, GetParam().drawn, GetParam().drawn, 0, 360 * 64);
  XFreeGC(s->display(), gc);
  // The largest disc covers 20 to 28, so the square from 18 to 33 also checks that nothing is
  // painted around it.
  for (int y = 18; y < 34; ++y)
    for (int x = 18; x < 34; ++x) EXPECT_EQ(Pixel(x, y), Pixel(x + 40, y)) << x << "," << y;
  XRectangle box = Painted(0, 0, 50, 50);
  EXPECT_LE(box.width, GetParam().drawn);
}
INSTANTIATE_TEST_SUITE_P(Sizes, Bullet, ::testing::Values(BulletCase{6, 5}, BulletCase{7, 7}, BulletCase{10, 9}),
                         [](const ::testing::TestParamInfo<BulletCase>& info) {
                           return "size" + std::to_string(info.param.size);
                         });

TEST_F(Draw, SolidFrameOfEqualWidthsIsOneOutlineInsetByHalf) {
  fe_FrameRect r{10, 10, 40, 30};
  fe_PaintSolidFrame(c, &r, fe_FrameWidths{3, 3, 3, 3}, kBlack);
  EXPECT_EQ(r.x, 11);
  EXPECT_EQ(r.y, 11);
  EXPECT_EQ(r.width, 37);
  EXPECT_EQ(r.height, 27);
  XRectangle box = Painted(0, 0, 80, 80);
  EXPECT_EQ(box.x, 10);
  EXPECT_EQ(box.y, 10);
  EXPECT_EQ(box.width, 40);
  EXPECT_EQ(Pixel(12, 20), kBlack);
  EXPECT_EQ(Pixel(13, 20), kRed);

  Fill(kRed);
  fe_FrameRect bands{10, 10, 40, 30};
  // Unequal widths cannot be one outline, so they are drawn as filled bands. The bottom corners
  // are at 10 + 30 - 1 = 39 and 10 + 40 - 1 = 49.
  fe_PaintSolidFrame(c, &bands, fe_FrameWidths{3, 0, 3, 0}, kBlack);
  EXPECT_EQ(bands.x, 10);  // bands leave the rectangle alone
  EXPECT_EQ(Pixel(10, 39), kBlack);
  EXPECT_EQ(Pixel(49, 39), kBlack);
  EXPECT_EQ(Pixel(30, 10), kRed);  // no top band
}

TEST_F(Draw, TableBordersByStyle) {
  LO_Item item{};
  item.table.any.type = LO_TABLE;
  item.table.any.x = 10;
  item.table.any.y = 10;
  item.table.any.width = 40;
  item.table.any.height = item.table.any.lineHeight = 30;
  item.table.borderStyle = 1;
  item.table.borderLeft = item.table.borderTop = item.table.borderRight = item.table.borderBottom = 3;
  c->ops->drawTable(c, 1, &item);
  EXPECT_EQ(Pixel(10, 10), kBlack);  // the outline of width 3 at (11, 11)
  EXPECT_EQ(Pixel(12, 20), kBlack);
  EXPECT_EQ(Pixel(13, 20), kRed);
  // Double: two frames of width 1 with a gap of 2.
  Fill(kRed);
  item.table.borderStyle = 4;
  c->ops->drawTable(c, 1, &item);
  // In a double border of width 3, columns 10 and 12 carry the two lines and column 11 between
  // them is left unpainted.
  EXPECT_EQ(Pixel(10, 20), kBlack);
  EXPECT_EQ(Pixel(11, 20), kRed);
  EXPECT_EQ(Pixel(12, 20), kBlack);
  // No border: nothing.
  Fill(kRed);
  item.table.borderLeft = item.table.borderTop = item.table.borderRight = item.table.borderBottom = 0;
  c->ops->drawTable(c, 1, &item);
  EXPECT_EQ(Painted(0, 0, 80, 80).width, 0);
  // Outside the view: culled.
  item.table.borderLeft = 3;
  // The element starts 10 pixels beyond the right edge of the visible area, and it has a border
  // again, so an empty result can only come from the culling.
  item.table.any.x = kWidth + 10;
  c->ops->drawTable(c, 1, &item);
  EXPECT_EQ(Painted(0, 0, kWidth, kHeight).width, 0);
}

TEST_F(Draw, CellsAreInsetShadowsOfTheirBorderWidth) {
  c->feData->topShadowPixel = 0x00ff00;
  c->feData->bottomShadowPixel = 0x0000ff;
  LO_Item item{};
  item.cell.any.type = LO_CELL;
  item.cell.any.x = 20;
  item.cell.any.y = 20;
  item.cell.any.width = 30;
  item.cell.any.height = item.cell.any.lineHeight = 20;
  item.cell.borderWidth = 2;
  c->ops->drawCell(c, 1, &item);
  // The border takes columns 20 and 21 on the left and 48 and 49 on the right, 20 + 30 - 2 being
  // 48. For a sunken look the bottom shadow colour is used at the left and the top shadow colour
  // at the right.
  EXPECT_EQ(Pixel(21, 30), 0x0000ffUL);  // in: dark at the left
  EXPECT_EQ(Pixel(48, 30), 0x00ff00UL);  // light at the right
  EXPECT_EQ(Pixel(30, 30), kRed);
}

struct EdgeMove {
  LO_Item* edge;
  int x, y;
};
// Filled by LO_MoveFrameEdge at the end of this file, which is where the view reports a finished
// drag. It is global, so a test clears it before it counts.
std::vector<EdgeMove> g_moves;

TEST_F(Draw, FrameEdgesAreSashesThatMoveOncePerSecond) {
  LO_Item item{};
  item.edge.any.type = LO_EDGE;
  item.edge.any.x = 100;
  item.edge.any.y = 0;
  item.edge.any.width = 5;
  item.edge.any.height = 200;
  item.edge.vertical = 1;
  item.edge.movable = 1;
  item.edge.lowest = 0;
  item.edge.highest = 400;
  c->ops->drawEdge(c, 1, &item);
  // Drawing an edge creates its sash the first time and keeps it in the element, where later draws
  // and freeEdge find it again.
  ASSERT_TRUE(item.any.editorElement);
  auto* area = reinterpret_cast<CompositeWidget>(c->feData->drawingArea);
  ASSERT_EQ(area->composite.num_children, 1u);
  Widget sash = area->composite.children[0];
  EXPECT_STREQ(XtName(sash), "sash");
  EXPECT_EQ(sash->core.x, 100);
  EXPECT_EQ(sash->core.height, 200);
  EXPECT_TRUE(XtIsSensitive(sash));
  item.edge.any.x = 150;
  c->ops->drawEdge(c, 1, &item);  // the same second: nothing
  EXPECT_EQ(sash->core.x, 100);

  // A drag: press, move beyond the limit, release.
  XEvent e{};
  // The call data holds the address of the event, so each change to e below is seen by the next
  // callback without rebuilding the record.
  SashCallDataRec data{&e, nullptr, 0};
  e.type = ButtonPress;
  XtCallCallbacks(sash, XmNcallback, &data);
  Window child;
  int rootX = 0, rootY = 0;
  Widget w = reinterpret_cast<Widget>(area);
  // The drag is read from root coordinates, so the place of the drawing area on the root window
  // has to be added to a position meant relative to the view.
  XTranslateCoordinates(s->display(), XtWindow(w), DefaultRootWindow(s->display()), 0, 0, &rootX, &rootY, &child);
  e.type = MotionNotify;
  // The pointer is at 390 in the view, but the edge may go no further than 400 - 20 = 380, and
  // that is the position reported on release.
  e.xmotion.x_root = rootX + 390;  // clamped to highest - 20
  XtCallCallbacks(sash, XmNcallback, &data);
  e.type = ButtonRelease;
  g_moves.clear();
  XtCallCallbacks(sash, XmNcallback, &data);
  ASSERT_EQ(g_moves.size(), 1u);
  EXPECT_EQ(g_moves[0].edge, &item);
  EXPECT_EQ(g_moves[0].x, 380);
  EXPECT_EQ(g_moves[0].y, 0);
  // Another drag released in the same second changes nothing.
  time_t second = time(nullptr);
  for (int type : {ButtonPress, MotionNotify, ButtonRelease}) {
    e.type = type;
    XtCallCallbacks(sash, XmNcallback, &data);
  }
  // The limit works on whole clock seconds. If the clock has moved on during the drag, a second
  // move is allowed, so the count is only checked when the second is still the same.
  if (time(nullptr) == second) {
    EXPECT_EQ(g_moves.size(), 1u);
  }

  // Freeing the edge destroys its sash and clears the element's pointer, so no later draw can use
  // a dead widget.
  c->ops->freeEdge(c, &item);
  EXPECT_EQ(item.any.editorElement, nullptr);
  s->Drain();
  EXPECT_EQ(area->composite.num_children, 0u);
}

TEST_F(Draw, ParagraphMarksGoStraightToTheWindowInEditingViews) {
  Widget shell = reinterpret_cast<Widget>(c->feData->shell);
  XtPopup(shell, XtGrabNone);
  Widget area = reinterpret_cast<Widget>(c->feData->drawingArea);
  // Reading pixels from a window that is not viewable is an X error, and mapping takes a while.
  // This waits up to 100 times 5 milliseconds, handling events in between.
  for (int i = 0; i < 100; ++i) {
    s->Drain();
    XWindowAttributes a;
    if (XGetWindowAttributes(s->display(), XtWindow(area), &a) && a.map_state == IsViewable) break;
    usleep(5000);
  }
  XClearWindow(s->display(), XtWindow(area));
  LO_Item item{};
  item.lineFeed.any.type = LO_LINEFEED;
  item.lineFeed.any.x = 40;
  item.lineFeed.any.y = 30;
  item.lineFeed.any.height = 20;
  item.lineFeed.breakKind = 1;
  item.lineFeed.style = &style;
  // Reads the drawing area's own window and not the pixmap, because the marks bypass the view's
  // current drawable.
  auto windowPixel = [&](int x, int y) {
    XImage* im = XGetImage(s->display(), XtWindow(area), x, y, 1, 1, AllPlanes, ZPixmap);
    unsigned long p = XGetPixel(im, 0, 0) & 0xffffff;
    XDestroyImage(im);
    return p;
  };
  c->ops->drawLineFeed(c, 1, &item);  // a browser view shows no marks
  EXPECT_EQ(windowPixel(42, 31), kWhite);
  c->isEditor = 1;
  c->displayParagraphMarks = 1;
  c->ops->drawLineFeed(c, 1, &item);
  XSync(s->display(), False);
  // Row 1 of the mark is 0xBC: pixels 2 to 5 set, least significant bit first.
  EXPECT_EQ(windowPixel(40, 31), kWhite);
  // The element is at x 40, so bit n of the row falls on column 40 + n: bits 2 and 5 are set and
  // give 42 and 45, bits 0 and 6 are clear and leave 40 and 46 white. Row 1 is at 30 + 1 = 31.
  EXPECT_EQ(windowPixel(42, 31), kBlack);
  EXPECT_EQ(windowPixel(45, 31), kBlack);
  EXPECT_EQ(windowPixel(46, 31), kWhite);
  EXPECT_EQ(Painted(0, 0, 100, 100).width, 0);  // nothing in the drawable
}

TEST_F(Draw, ShadedRuleIsTwoPixelsHighAtThicknessOne) {
  c->feData->topShadowPixel = 0x00ff00;
  c->feData->bottomShadowPixel = 0x0000ff;
  LO_Item item{};
  item.rule.any.type = LO_HRULE;
  item.rule.any.x = 5;
  item.rule.any.y = 30;
  item.rule.any.width = 50;
  // The element itself claims a height of 1, yet two rows are painted, because each of the two
  // shadows needs at least one.
  item.rule.any.height = item.rule.any.lineHeight = 1;
  item.rule.thickness = 1;
  item.rule.attrFlags = 0x20;
  c->ops->drawRule(c, 1, &item);
  // Shadow in: the dark colour at the top, the light one below.
  EXPECT_EQ(Pixel(20, 30), 0x0000ffUL);
  EXPECT_EQ(Pixel(20, 31), 0x00ff00UL);
  EXPECT_EQ(Pixel(20, 32), kRed);
  // Over a document colour the shadows are stippled white and black (the
  // dark one on top again), every other pixel left alone.
  Fill(kRed);
  // A background other than the default one switches to stippling, since the shadow colours were
  // chosen to suit the default background.
  c->feData->backgroundPixel = 0x123456;
  c->ops->drawRule(c, 1, &item);
  // The stipple is a checkerboard: row 30 paints the even column 20 and skips 21, row 31 does the
  // opposite.
  EXPECT_EQ(Pixel(20, 30), kBlack);
  EXPECT_EQ(Pixel(21, 30), kRed);
  EXPECT_EQ(Pixel(21, 31), kWhite);
  EXPECT_EQ(Pixel(20, 31), kRed);
}

TEST_F(Draw, ZeroSizedBordersAndErasesDrawNothing) {
  c->ops->drawBorder(c, 1, 10, 10, 30, 30, 0, 0, 0, 0, 0);
  // Either dimension being 0 is enough to draw nothing. An X rectangle of width or height 0 must
  // not be widened to a line here.
  c->ops->eraseBackground(c, 1, 10, 10, 0, 30, nullptr);
  c->ops->eraseBackground(c, 1, 10, 10, 30, 0, nullptr);
  EXPECT_EQ(Painted(0, 0, 100, 100).width, 0);
  uint8_t green[3] = {0, 255, 0};
  c->ops->eraseBackground(c, 1, 10, 10, 5, 5, green);
  EXPECT_EQ(Pixel(12, 12), 0x00ff00UL);
  // A border of width 2 covers 40 and 41 in both directions and leaves the inside, from 42 on,
  // untouched.
  c->ops->drawBorder(c, 1, 40, 40, 20, 20, 2, 0, 0, 0, 0);
  EXPECT_EQ(Pixel(40, 40), kBlack);
  EXPECT_EQ(Pixel(41, 41), kBlack);
  EXPECT_EQ(Pixel(42, 42), kRed);
}

TEST_F(Draw, NoBreakSpacesBecomeSpacesOutsideMultibyteCharsets) {
  // The literal is split because a hexadecimal escape takes in every hex digit that follows, so
  // the b would become part of it. The text is an array and not a literal pointer because it is
  // changed in place.
  char latin[] =
      "a\xa0"
      "b";
  EXPECT_EQ(c->ops->adjustTextForDisplay(c, 2, latin), latin);
  EXPECT_STREQ(latin, "a b");
  char wide[] =
      "a\xa0"
      "b";
  // In a multibyte charset the byte 0xa0 can be half of a character, so replacing it would damage
  // the text.
  c->ops->adjustTextForDisplay(c, 0x105, wide);
  EXPECT_STREQ(wide,
               "a\xa0"
               "b");
  EXPECT_EQ(c->ops->adjustTextForDisplay(c, 2, nullptr), nullptr);
}

// The title is read from the shell widget, which still owns the returned string. It is copied here
// and must not be freed; a null title becomes an empty string.
std::string TitleOf(ViewContext* c) {
  String title = nullptr;
  XtVaGetValues(reinterpret_cast<Widget>(c->feData->shell), XtNtitle, &title, nullptr);
  return title ? title : "";
}

struct TitleCase {
  uint32_t kind;
  const char* title;
  const char* shown;
};
void PrintTo(const TitleCase& c, std::ostream* os) {
  *os << "kind " << c.kind << " \"" << (c.title ? c.title : "(null)") << '"';
}

class Title : public Draw, public ::testing::WithParamInterface<TitleCase> {};

// The context was created as a browser; changing its type afterwards is enough, because the prefix
// is chosen when the title is set.
TEST_P(Title, WindowTitleByKind) {
  c->type = GetParam().kind;
  c->ops->setDocumentTitle(c, GetParam().title);
  EXPECT_EQ(TitleOf(c), GetParam().shown);
}
// An empty and a missing title are treated alike, and the word "untitled" is shown with a capital.
// The address book is the one kind here that shows its title without a prefix.
INSTANTIATE_TEST_SUITE_P(Kinds, Title,
                         ::testing::Values(TitleCase{VC_Compose, "", "Compose: (no subject)"},
                                           TitleCase{VC_Compose, nullptr, "Compose: (no subject)"},
                                           TitleCase{VC_Compose, "Hello", "Compose: Hello"},
                                           TitleCase{VC_Browser, "Page", "Corvanis: Page"},
                                           TitleCase{VC_Browser, "untitled", "Corvanis: Untitled"},
                                           TitleCase{VC_Editor, "", "Corvanis Pagesmith: Untitled"},
                                           TitleCase{VC_News, "Group", "Corvanis Newsgroups: Group"},
                                           TitleCase{VC_AddressBook, "Book", "Book"}),
                         [](const ::testing::TestParamInfo<TitleCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in test
                           // names, so other characters are dropped. The index keeps names
                           // distinct when what remains is the same.
                           std::string name = "kind" + std::to_string(info.param.kind) + "_";
                           for (const char* p = info.param.title ? info.param.title : "null"; *p; ++p)
                             if (isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name + "_" + std::to_string(info.index);
                         });

TEST_F(Draw, FrameCellTitlesLeaveTheWindowAlone) {
  c->ops->setDocumentTitle(c, "Outer");
  c->isGridCell = 1;
  // A frame's cell has its own document title but shares the window, so its title must not replace
  // that of the outer document.
  c->ops->setDocumentTitle(c, "Inner");
  c->isGridCell = 0;
  EXPECT_EQ(TitleOf(c), "Corvanis: Outer");
}

TEST(TitleFallback, AddressComponentThenUntitled) {
  char buffer[1024];
  // A title of "Untitled" counts as none, so the last component of the address is used instead.
  fe_TitleFallbackName("Untitled", "http://host/dir/page.html", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "page.html");
  fe_TitleFallbackName(nullptr, "file:///Untitled", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Untitled");
  // A page a javascript: address wrote has no path to name it by.
  fe_TitleFallbackName(nullptr, "javascript:'<h1>Generated</h1>'", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Untitled");
  // The scheme is recognised in any case of letters, and the slash in the script is not taken as a
  // path separator, which would have given "b'" as the name.
  fe_TitleFallbackName("", "JavaScript:'a/b'", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "Untitled");
  std::string longTitle(300, 't');
  fe_TitleFallbackName(longTitle.c_str(), nullptr, buffer, sizeof buffer);
  // The name is cut to 200 characters by a limit of its own, although the buffer has room for all
  // 300.
  EXPECT_EQ(strlen(buffer), 200u);
}

TEST_F(Draw, NewDocumentGivesTheViewSizeAndLimitedMargins) {
  Widget scroller = reinterpret_cast<Widget>(c->feData->scroller);
  c->feData->scrollX = 40;
  c->feData->scrollY = 50;
  // The title is allocated with strdup because the context owns it, and starting a new document
  // discards it and leaves a null pointer.
  c->title = strdup("old");
  // The sizes are pure results, while the margins go in as requests and come out limited: 0 is
  // raised to 8, and 1000 is cut to one less than half the view's height, so that the two margins
  // leave room for content.
  int32_t w = -1, h = -1, mw = 0, mh = 1000;
  c->ops->startDocumentView(c, nullptr, &w, &h, &mw, &mh);
  EXPECT_EQ(w, scroller->core.width - c->feData->vScrollWidth - 2);
  EXPECT_EQ(h, scroller->core.height - c->feData->hScrollHeight);
  EXPECT_EQ(mw, 8);
  EXPECT_EQ(mh, h / 2 - 1);
  EXPECT_EQ(c->title, nullptr);
  EXPECT_EQ(c->feData->scrollX, 0);
  EXPECT_EQ(c->feData->scrollY, 0);
  EXPECT_EQ(c->feData->backgroundPixel, c->feData->defaultBackground);
}

}  // namespace

// Defined outside the unnamed namespace because the view code links to it by name. It only records
// the call, so a test can see which edge was moved and where to.
void LO_MoveFrameEdge(ViewContext*, LO_Item* edge, int32_t x, int32_t y) { g_moves.push_back({edge, x, y}); }
