// Element display through a recording view: the selected part of text runs
// with exchanged colours, line feeds, the clip test and image painting,
// whole or in part, through a recording image library.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"

#include <cstring>
#include <string>
#include <vector>

#include "history/ghist.h"
#include "image/imglib.h"
#include "layout/lodisplay.h"
#include "layout/lolayers.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/feconvert.h"
#include "runtime/frontend/feservice.h"

namespace {

// One recorded drawing call. The recorders fill it by position, so a to f mean whatever the
// recorder for that kind puts there, and trailing members left out stay zero. fg0 and bg0 keep the
// first colour byte as it was during the call, because exchanged colours are gone once the draw
// returns.
struct Call {
  std::string what;
  int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  uint8_t fg0 = 0, bg0 = 0;
};
// Shared by every recorder here and kept in call order, so an index also states the drawing order.
// The Display fixture empties it before each test, and tests that draw repeatedly clear it between
// draws.
std::vector<Call> gCalls;

}  // namespace

// Layout's calls of IMG_DisplayImage are redirected here by the test link.
extern "C" void __wrap__Z16IMG_DisplayImageP16IMG_ImageRequestiiiiii(IMG_ImageRequest*, int32_t x, int32_t y,
                                                                     int32_t xOffset, int32_t yOffset, int32_t width,
                                                                     int32_t height) {
  // a and b hold the position, c and d the offset into the image, e and f the painted size. The
  // request is never read, which lets tests pass any pointer for it.
  gCalls.push_back({"image", x, y, xOffset, yOffset, width, height});
  lotest::imagePaints.push_back({x, y, xOffset, yOffset, width, height});
}

// The text converter's image writer, installed in its table.
const FE_AtStart kImageWriter([] {
  FE_ConvertOps ops{};
  ops.textImageWriter = [](ViewContext*, int location, LO_Item* image) {
    // The location goes to a and the element's x to b, so the conversion test looks for the
    // position in b.
    gCalls.push_back({"alt", location, image->any.x});
  };
  FE_InstallConvertOps(ops);
});

// The natural size the tests give the image library.
int32_t gNaturalWidth = 0, gNaturalHeight = 0;
// Answers with whatever the two globals hold, where zero stands for a side that is not known.
// Nothing resets them between tests, so a test that depends on them has to set both.
extern "C" void __wrap__Z17IMG_GetTargetSizeP16IMG_ImageRequestPiS1_(IMG_ImageRequest*, int32_t* w, int32_t* h) {
  *w = gNaturalWidth;
  *h = gNaturalHeight;
}

namespace {

// Fixture with a bare view whose drawing slots append to gCalls. It owns one style and one element
// that the tests reuse, and the pointers set up here refer to its own members.
struct Display : ::testing::Test {
  ViewContext context{};
  ViewContextOps ops{};
  LO_TextStyle style{};
  LO_Item item{};
  char text[8] = "abcdef";

  void SetUp() override {
    gCalls.clear();
    // The context keeps a pointer to ops, so a slot that a test assigns later still takes effect
    // without touching the context again.
    context.ops = &ops;
    context.convertPixX = context.convertPixY = 1;
    ops.drawText = [](ViewContext*, int, LO_Item* e) {
      // The six zeros fill a to f so that the colour byte lands in fg0. Dropping one would shift
      // it into f.
      gCalls.push_back({"text", 0, 0, 0, 0, 0, 0, e->text.style->fgColor[0]});
    };
    // first and last are both inclusive: the full six-byte run arrives as 0 and 5.
    ops.drawTextRange = [](ViewContext*, int, LO_Item* e, int32_t first, int32_t last) {
      gCalls.push_back({"range", first, last, 0, 0, 0, 0, e->text.style->fgColor[0], e->text.style->bgColor[0]});
    };
    ops.drawLineFeed = [](ViewContext*, int, LO_Item* e) {
      gCalls.push_back({"linefeed", 0, 0, 0, 0, 0, 0, e->lineFeed.style->fgColor[0], e->lineFeed.style->bgColor[0]});
    };
    ops.drawBorder = [](ViewContext*, int, int32_t x, int32_t y, int32_t w, int32_t h, int32_t b, uint8_t, uint8_t,
                        uint8_t, int style) {
      // a to d are the frame's box, e its thickness and f its style. The three colour bytes are
      // not recorded.
      gCalls.push_back({"border", x, y, w, h, b, style});
    };
    // The two first bytes differ, so an exchange shows up as 200 in fg0 and 10 in bg0. The
    // expectations below rely on these numbers.
    style.fgColor[0] = 10;
    style.bgColor[0] = 200;
  }
  // Rebuilds the shared element as a six-byte run in a 60 by 12 box at 0,0 and returns its
  // address. Each call overwrites the element from the previous one, so two runs cannot be held at
  // once.
  LO_Item* Text(int16_t selStart, int16_t selEnd, bool selected) {
    item = LO_Item{};
    item.type = LO_TEXT;
    item.any.width = 60;
    item.any.height = 12;
    item.text.text = text;
    item.text.textLength = 6;
    item.text.style = &style;
    item.text.selStart = selStart;
    item.text.selEnd = selEnd;
    // The flag is set apart from the bounds: -1,-1 with it selects the whole run, while without it
    // the run is drawn as plain text.
    if (selected) item.text.attrFlags |= LO_ELE_SELECTED;
    return &item;
  }
  // Draws with no origin shift and a clip of 1000 by 1000 from 0,0, wide enough that only elements
  // placed far out are cut. The arguments after the element are origin, clip corner and clip size.
  void Draw(LO_Item* e) { LO_DrawElement(&context, e, 0, 0, 0, 0, 1000, 1000); }
};

// A selected run is split into at most three ranges: before, inside and after the selection, with
// empty ones left out. Bounds 1 and 3 on six bytes give 0-0, 1-3 and 4-5, and only the middle one
// has its colours exchanged.
TEST_F(Display, SelectedTextRanges) {
  struct Case {
    int16_t start, end;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    int swappedIndex;
  } cases[] = {
      {0, 5, {{0, 5}}, 0},
      {-1, -1, {{0, 5}}, 0},         // unset bounds: the whole run
      {2, -1, {{0, 1}, {2, 5}}, 1},  // end unset: through the last byte
      {1, 3, {{0, 0}, {1, 3}, {4, 5}}, 1},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    Draw(Text(c.start, c.end, true));
    // Has to stop the test on a mismatch, since the loop below indexes the expected ranges by the
    // recorded count.
    ASSERT_EQ(gCalls.size(), c.ranges.size()) << c.start << "," << c.end;
    for (size_t i = 0; i < gCalls.size(); ++i) {
      EXPECT_EQ(gCalls[i].what, "range");
      EXPECT_EQ(std::make_pair(gCalls[i].a, gCalls[i].b), c.ranges[i]);
      bool swapped = static_cast<int>(i) == c.swappedIndex;
      EXPECT_EQ(gCalls[i].fg0, swapped ? 200 : 10) << i;
      EXPECT_EQ(gCalls[i].bg0, swapped ? 10 : 200) << i;
    }
    EXPECT_EQ(item.text.style, &style);  // the element keeps its own attributes
  }
}

// An unselected run takes the drawText slot in one call and never the range slot. The clip end is
// exclusive: a box starting at 100 lies outside a clip covering 0 to 100.
TEST_F(Display, UnselectedTextAndClipping) {
  Draw(Text(-1, -1, false));
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].what, "text");
  gCalls.clear();
  LO_Item* e = Text(-1, -1, false);
  e->any.x = 100;
  LO_DrawElement(&context, e, 0, 0, 0, 0, 100, 100);  // box starts where the clip ends
  EXPECT_TRUE(gCalls.empty());
  // The box moves from 100 to 50 for this call and so overlaps the clip, which itself is not
  // shifted by the origin.
  LO_DrawElement(&context, e, -50, 0, 0, 0, 100, 100);  // the origin brings it in
  EXPECT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(e->any.x, 100);  // and is taken off again
}

TEST_F(Display, SelectedLineFeedSwapsColours) {
  item = LO_Item{};
  item.type = LO_LINEFEED;
  item.any.width = item.any.height = 10;
  item.lineFeed.style = &style;
  item.lineFeed.attrFlags = LO_ELE_SELECTED;
  Draw(&item);
  // A single call with the exchanged colour shows that a line feed is drawn once, not once plain
  // and once selected.
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].fg0, 200);
  EXPECT_EQ(item.lineFeed.style, &style);
}

// The clip starts at the image's left edge, so the width cut off is 100 less the clip width. At 98
// two units are lost and the full 100 is still painted; at 97 three are lost and the paint shrinks
// to 97.
TEST_F(Display, ImagesPaintWholeUntilThreeUnitsAreCut) {
  struct Case {
    int32_t clipWidth;
    bool whole;
  } cases[] = {{100, true}, {98, true}, {97, false}};
  for (const Case& c : cases) {
    gCalls.clear();
    item = LO_Item{};
    item.type = LO_IMAGE;
    item.any.x = 10;
    item.any.y = 20;
    item.any.width = 100;
    item.any.height = 50;
    item.image.request = reinterpret_cast<IMG_ImageRequest*>(&item);  // only passed through
    LO_DrawElement(&context, &item, 0, 0, 10, 0, c.clipWidth, 1000);
    ASSERT_EQ(gCalls.size(), 1u) << c.clipWidth;
    const Call& k = gCalls[0];
    EXPECT_EQ(k.what, "image");
    if (c.whole) {
      EXPECT_EQ((std::vector<int32_t>{k.a, k.b, k.c, k.d, k.e, k.f}), (std::vector<int32_t>{10, 20, 0, 0, 100, 50}));
    } else {
      EXPECT_EQ((std::vector<int32_t>{k.a, k.b, k.c, k.d, k.e, k.f}),
                (std::vector<int32_t>{10, 20, 0, 0, c.clipWidth, 50}));
    }
  }
}

// In text conversion the image goes to the converter's writer in place of the image library. The
// element has a border and the 40 unit clip cuts it, yet the one recorded call shows that no frame
// is drawn and that a partly clipped image is written just once.
TEST_F(Display, TextConversionWritesImagesAsText) {
  context.type = VC_TextConvert;
  for (int32_t clipWidth : {1000, 40}) {  // whole and in part
    gCalls.clear();
    item = LO_Item{};
    item.type = LO_IMAGE;
    item.any.x = 5;
    item.any.width = 100;
    item.any.height = 50;
    item.image.borderWidth = 1;
    item.image.request = reinterpret_cast<IMG_ImageRequest*>(&item);
    LO_DrawElement(&context, &item, 0, 0, 0, 0, clipWidth, 1000);
    ASSERT_EQ(gCalls.size(), 1u) << clipWidth;
    EXPECT_EQ(gCalls[0].what, "alt");
    EXPECT_EQ(gCalls[0].b, 5);
  }
  context.type = VC_Browser;
}

// The border is 2, so the picture itself starts at 2. The clip covers 30 to 70, which gives an
// offset of 30 - 2 = 28 and a width of 40. The frame then surrounds that part: x is 30 - 2 = 28
// and width 40 + 2 x 2 = 44. The image is painted before its frame.
TEST_F(Display, BorderedImagePartFramesThePaintedPart) {
  item = LO_Item{};
  item.type = LO_IMAGE;
  item.any.width = 100;
  item.any.height = 50;
  item.image.borderWidth = 2;
  item.image.request = reinterpret_cast<IMG_ImageRequest*>(&item);
  LO_DrawElement(&context, &item, 0, 0, 30, 0, 40, 1000);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].what, "image");
  EXPECT_EQ(gCalls[0].c, 28);  // from the image's left edge inside the border
  EXPECT_EQ(gCalls[0].e, 40);
  EXPECT_EQ(gCalls[1].what, "border");
  EXPECT_EQ((std::vector<int32_t>{gCalls[1].a, gCalls[1].c, gCalls[1].e}), (std::vector<int32_t>{28, 44, 2}));
}

// Every kind reaches its own slot without a compositor, with the origin
// added for the call only; containers skip the clip test.
TEST_F(Display, EachKindReachesItsSlot) {
  // These recorders store the location in a and the x seen during the call in b, so the origin can
  // be checked while it is applied.
  ops.drawRule = [](ViewContext*, int loc, LO_Item* e) { gCalls.push_back({"rule", loc, e->any.x}); };
  ops.drawBullet = [](ViewContext*, int loc, LO_Item* e) { gCalls.push_back({"bullet", loc, e->any.x}); };
  ops.drawFormElement = [](ViewContext*, int loc, LO_Item* e) { gCalls.push_back({"form", loc, e->any.x}); };
  ops.drawTable = [](ViewContext*, int loc, LO_Item* e) { gCalls.push_back({"table", loc, e->any.x}); };
  ops.drawEmbed = [](ViewContext*, int loc, LO_Item* e) { gCalls.push_back({"embed", loc, e->any.x}); };
  ops.drawEdge = [](ViewContext*, int loc, LO_Item* e) { gCalls.push_back({"edge", loc, e->any.x}); };
  ops.drawJavaApp = [](ViewContext*, int loc, LO_Item* e) { gCalls.push_back({"applet", loc, e->any.x}); };
  // outsideClip puts the element at x 5000, beyond the 1000 wide clip. Tables and applets are
  // still drawn there, while embeds and rules are not.
  struct Case {
    int16_t type;
    bool outsideClip;
    const char* slot;  // null: nothing drawn
  } cases[] = {
      {LO_HRULE, false, "rule"},   {LO_BULLET, false, "bullet"},  {LO_FORM_ELE, false, "form"},
      {LO_TABLE, false, "table"},  {LO_EMBED, false, "embed"},    {LO_EDGE, false, "edge"},
      {LO_JAVA, false, "applet"},  {LO_TABLE, true, "table"},     {LO_JAVA, true, "applet"},
      {LO_EMBED, true, nullptr},   {LO_HRULE, true, nullptr},     {LO_SCRIPT, false, nullptr},
      {LO_OBJECT, false, nullptr}, {LO_BLOCKING, false, nullptr},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    item = LO_Item{};
    item.type = c.type;
    item.any.x = c.outsideClip ? 5000 : 40;
    item.any.width = item.any.height = 10;
    // The LO_EDGE row needs this, because an edge that is not visible is skipped, as the end of
    // this test shows.
    item.edge.visible = 1;
    LO_DrawElement(&context, &item, 7, 0, 0, 0, 1000, 1000);
    if (!c.slot) {
      EXPECT_TRUE(gCalls.empty()) << c.type;
      continue;
    }
    ASSERT_EQ(gCalls.size(), 1u) << c.type;
    EXPECT_EQ(gCalls[0].what, c.slot);
    EXPECT_EQ(gCalls[0].a, 1);                         // location code
    EXPECT_EQ(gCalls[0].b, item.any.x + 7);            // drawn with the origin
    EXPECT_EQ(item.any.x, c.outsideClip ? 5000 : 40);  // and left without it
  }
  // A hidden edge is not drawn.
  gCalls.clear();
  item = LO_Item{};
  item.type = LO_EDGE;
  item.any.width = item.any.height = 10;
  Draw(&item);
  EXPECT_TRUE(gCalls.empty());
}

// Adds a cell at 100 with one rule on its cell list and one on its float list. The children's
// positions are in the same coordinates as the cell's, not relative to it.
struct CellDisplay : Display {
  LO_Item cell, inner, floating;
  void SetUp() override {
    // Must come first: it clears the calls and connects ops, to which the two slots below are then
    // added.
    Display::SetUp();
    // Every byte zero: "{}" promises only the union's first member, and the
    // fixture lives in memory clang's sanitizer fills.
    for (LO_Item* e : {&cell, &inner, &floating}) std::memset(e, 0, sizeof *e);
    ops.drawCell = [](ViewContext*, int, LO_Item* e) { gCalls.push_back({"cell", e->any.x}); };
    // Here a is x and b is y, unlike the rule recorder in EachKindReachesItsSlot, which puts the
    // location first.
    ops.drawRule = [](ViewContext*, int, LO_Item* e) { gCalls.push_back({"rule", e->any.x, e->any.y}); };
    cell.type = LO_CELL;
    cell.any.x = 100;
    cell.any.width = cell.any.height = 50;
    inner.type = floating.type = LO_HRULE;
    inner.any.x = 110;
    floating.any.x = 300;  // outside the clip below
    inner.any.width = inner.any.height = floating.any.width = floating.any.height = 5;
    cell.cell.cellList = &inner;
    cell.cell.floatList = &floating;
  }
};

// With origin 10,20 the cell is drawn at 110 and its inner rule at 110 + 10 = 120, y 20. The float
// would be at 310, past the clip end of 250, so two calls remain. Both elements have their own
// positions back afterwards.
TEST_F(CellDisplay, CellIsFramedThenEnteredWithTheSameOriginAndClip) {
  LO_DrawElement(&context, &cell, 10, 20, 0, 0, 250, 1000);
  ASSERT_EQ(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].what, "cell");
  EXPECT_EQ(gCalls[0].a, 110);
  EXPECT_EQ(gCalls[1].what, "rule");
  EXPECT_EQ(gCalls[1].a, 120);
  EXPECT_EQ(gCalls[1].b, 20);
  EXPECT_EQ(cell.any.x, 100);
  EXPECT_EQ(inner.any.x, 110);
  // Widen the clip: the float is drawn after the list.
  gCalls.clear();
  LO_DrawElement(&context, &cell, 0, 0, 0, 0, 1000, 1000);
  ASSERT_EQ(gCalls.size(), 3u);
  EXPECT_EQ(gCalls[2].a, 300);
}

// The lists are filled and inside the clip, so the empty record is due to ownLayer alone.
TEST_F(CellDisplay, CellWithItsOwnLayerIsNeitherFramedNorEntered) {
  cell.cell.ownLayer = reinterpret_cast<LYR_Layer*>(&cell);  // never touched
  Draw(&cell);
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(CellDisplay, BackdropShowsOnlyWithDocumentColours) {
  int owner = 0;
  LYR_Compositor* c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  context.compositor = c;
  PREF_Init(nullptr);
  for (bool useColors : {false, true}) {
    // Created concealed and anew on each pass, so a flag of 0 can only come from this pass's draw,
    // and the result for one preference value cannot carry over to the next.
    LYR_Layer* backdrop = LYR_MakeLayer(nullptr, 0, 0, nullptr, nullptr, LYR_F_CONCEALED, nullptr);
    cell.cell.backdropLayer = backdrop;
    PREF_WriteBool("browser.use_document_colors", useColors);
    Draw(&cell);
    EXPECT_EQ(LYR_HiddenFlag(backdrop), useColors ? 0 : 1) << useColors;
    LYR_FreeLayer(backdrop);
  }
  // Preferences outlive the fixture, so the value is taken out again for the tests that follow.
  PREF_ClearUserPref("browser.use_document_colors");
  context.compositor = nullptr;
  LYR_FreeCompositor(c);
}

// The sub-document's content origin is its position plus its border: 40 + 2 = 42 and 30 + 2 = 32.
// The frame is drawn first, then the content with that origin added to each text's own position.
TEST_F(Display, SubDocumentDrawsItsContentAtItsOrigin) {
  lotest::TestView view;
  view.ops.drawText = [](ViewContext*, int, LO_Item* e) { gCalls.push_back({"text", e->any.x, e->any.y}); };
  view.ops.drawSubDoc = [](ViewContext*, int, LO_Item* e) { gCalls.push_back({"subdoc", e->any.x, e->any.y}); };
  view.Load("<P>abc<P>de");
  LO_DocState* content = view.Main();
  ASSERT_NE(content, nullptr);
  std::vector<int32_t> xs;
  // Positions are saved before drawing, to compare both the shifted x during the call and the
  // restored x after it.
  for (LO_Item* t : view.Texts()) xs.push_back(t->any.x);
  LO_Item sub{};
  sub.type = LO_SUBDOC;
  sub.any.x = 40;
  sub.any.y = 30;
  sub.any.width = 600;
  sub.any.height = 400;
  sub.subdoc.borderWidth = 2;
  sub.subdoc.state = content;
  gCalls.clear();
  LO_DrawElement(&view.context, &sub, 0, 0, 0, 0, 10, 10);  // containers pass any clip
  ASSERT_GE(gCalls.size(), 2u);
  EXPECT_EQ(gCalls[0].what, "subdoc");
  EXPECT_EQ(content->originX, 42);
  EXPECT_EQ(content->originY, 32);
  EXPECT_EQ(gCalls[1].what, "text");
  EXPECT_EQ(gCalls[1].a, xs[0] + 42);
  EXPECT_EQ(view.Texts()[0]->any.x, xs[0]);
  // Without a state nothing is drawn.
  gCalls.clear();
  sub.subdoc.state = nullptr;
  // The draw leaves the origin stored in the content state, so it is put back to zero by hand.
  content->originX = content->originY = 0;
  LO_DrawElement(&view.context, &sub, 0, 0, 0, 0, 10, 10);
  EXPECT_TRUE(gCalls.empty());
}

// In contexts that draw objects themselves a layered image's border takes
// the image's natural size, derived where only one side is known.
TEST_F(Display, LayeredImageBorderSizes) {
  // The frame is the chosen image size plus the border on both sides. The element's 100 by 50
  // gives 104 by 54, and a natural width of 30 gives 30 + 4 = 34 by 15 + 4 = 19. The known side is
  // scaled by the element's proportions.
  int owner = 0;
  LYR_Compositor* c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  context.compositor = c;
  struct Case {
    uint32_t kind;
    int32_t w0, h0;
    int32_t borderW, borderH;
  } cases[] = {
      {0, 30, 30, 104, 54},  // ordinary windows: the element's size
      {14, 0, 0, 104, 54},   // nothing known
      {14, 30, 0, 34, 19},   // h0 = 30 x 50 / 100 = 15
      {14, 0, 25, 54, 29},   // w0 = 25 x 100 / 50 = 50
      {14, 33, 0, 37, 21},   // 16.5 rounds up to 17
  };
  for (const Case& k : cases) {
    gCalls.clear();
    context.type = static_cast<ViewContextType>(k.kind);
    gNaturalWidth = k.w0;
    gNaturalHeight = k.h0;
    item = LO_Item{};
    item.type = LO_IMAGE;
    item.any.width = 100;
    item.any.height = 50;
    item.image.borderWidth = 2;
    item.image.request = reinterpret_cast<IMG_ImageRequest*>(&item);
    LYR_Layer* layer = LYR_MakeLayer(nullptr, 0, 0, nullptr, nullptr, LYR_F_CONCEALED, nullptr);
    item.image.layer = layer;
    Draw(&item);
    // The border is the only call: an image with a layer is not painted directly through
    // IMG_DisplayImage.
    ASSERT_EQ(gCalls.size(), 1u) << k.w0 << "x" << k.h0;
    EXPECT_EQ(gCalls[0].what, "border");
    EXPECT_EQ(gCalls[0].c, k.borderW) << k.kind << " " << k.w0 << "x" << k.h0;
    EXPECT_EQ(gCalls[0].d, k.borderH) << k.kind << " " << k.w0 << "x" << k.h0;
    // The natural size serves only for the frame; the element keeps its laid-out width.
    EXPECT_EQ(item.any.width, 100);
    EXPECT_EQ(LYR_HiddenFlag(layer), 0);  // shown in its layer
    // The element is at x 0, so the layer sits just inside the 2 unit border.
    EXPECT_EQ(LYR_LayerOffsetX(layer), 2);
    LYR_FreeLayer(layer);
  }
  context.type = VC_Browser;
  context.compositor = nullptr;
  LYR_FreeCompositor(c);
}

TEST(LinkColors, VisitedLinksTakeTheVisitedColourAndDocumentColoursStay) {
  int owner = 0;
  LYR_Compositor* c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  {
    // The view lives in an inner scope so that it is destroyed before the compositor it points to
    // is freed.
    lotest::TestView view;
    view.context.compositor = c;
    view.Load("<A HREF=a.html>one</A> <A HREF=b.html>two</A> <A HREF=c.html>three</A>");
    LO_DocState* state = view.Main();
    ASSERT_NE(state, nullptr);
    std::vector<LO_Item*> links;
    // Only text that carries an anchor counts as a link, which leaves out any text between the
    // links.
    for (LO_Item* t : view.Texts())
      if (t->text.anchor) links.push_back(t);
    ASSERT_EQ(links.size(), 3u);
    const uint8_t* link = state->colors[LO_COLOR_LINK];
    const uint8_t* visited = state->colors[LO_COLOR_VISITED];
    // If the two colours were equal, the comparisons below could not tell a visited link from an
    // unvisited one.
    ASSERT_NE(memcmp(link, visited, 3), 0);
    for (LO_Item* t : links) ASSERT_TRUE(t->text.style->attrFlags & LO_ATTR_ANCHOR);
    // The document gives the second link a colour of its own.
    LO_TextStyle own;
    LO_CopyTextStyle(links[1]->text.style, &own);
    // The exclusive or with a nonzero value guarantees a first byte different from the link
    // colour, whatever that colour is.
    own.fgColor[0] = static_cast<uint8_t>(link[0] ^ 0x55);
    links[1]->text.style = LO_InternTextStyle(state, &own);
    LO_TextStyle* second = links[1]->text.style;
    // The second link is marked visited too, so its unchanged style proves that the document's
    // colour wins, not that the link was passed over as unvisited.
    lotest::visited = {links[0]->text.anchor->address, links[1]->text.anchor->address};
    LO_RefreshLinkColors(&view.context);
    EXPECT_EQ(memcmp(links[0]->text.style->fgColor, visited, 3), 0);
    // Compares the pointer: the element must keep the very same interned style, not just an equal
    // colour.
    EXPECT_EQ(links[1]->text.style, second);
    EXPECT_EQ(memcmp(links[2]->text.style->fgColor, link, 3), 0);
    // Forgotten again: back to the link colour.
    lotest::visited.clear();
    LO_RefreshLinkColors(&view.context);
    EXPECT_EQ(memcmp(links[0]->text.style->fgColor, link, 3), 0);
  }
  LYR_FreeCompositor(c);
}

}  // namespace
