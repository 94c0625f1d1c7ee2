// Element display through a recording view: the selected part of text runs
// with exchanged colours, line feeds, the clip test and image painting,
// whole or in part, through a recording image library.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/imglib.h"
#include "layout/lodisplay.h"
#include "layout/tests/layout_harness.h"

namespace {

struct Call {
  std::string what;
  int32_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  uint8_t fg0 = 0, bg0 = 0;
};
std::vector<Call> gCalls;

}  // namespace

// Layout's calls of IMG_DisplayImage are redirected here by the test link.
extern "C" void __wrap__Z16IMG_DisplayImageP16IMG_ImageRequestiiiiii(IMG_ImageRequest*, int32_t x, int32_t y,
                                                                     int32_t xOffset, int32_t yOffset,
                                                                     int32_t width, int32_t height) {
  gCalls.push_back({"image", x, y, xOffset, yOffset, width, height});
}

namespace {

struct Display : ::testing::Test {
  ViewContext context{};
  ViewContextOps ops{};
  LO_TextStyle style{};
  LO_Item item{};
  char text[8] = "abcdef";

  void SetUp() override {
    gCalls.clear();
    context.ops = &ops;
    context.convertPixX = context.convertPixY = 1;
    ops.drawText = [](ViewContext*, int, LO_Item* e) { gCalls.push_back({"text", 0, 0, 0, 0, 0, 0, e->text.style->fgColor[0]}); };
    ops.drawTextRange = [](ViewContext*, int, LO_Item* e, int32_t first, int32_t last) {
      gCalls.push_back({"range", first, last, 0, 0, 0, 0, e->text.style->fgColor[0], e->text.style->bgColor[0]});
    };
    ops.drawLineFeed = [](ViewContext*, int, LO_Item* e) {
      gCalls.push_back({"linefeed", 0, 0, 0, 0, 0, 0, e->lineFeed.style->fgColor[0], e->lineFeed.style->bgColor[0]});
    };
    ops.drawBorder = [](ViewContext*, int, int32_t x, int32_t y, int32_t w, int32_t h, int32_t b, uint8_t, uint8_t,
                        uint8_t, int style) { gCalls.push_back({"border", x, y, w, h, b, style}); };
    style.fgColor[0] = 10;
    style.bgColor[0] = 200;
  }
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
    if (selected) item.text.attrFlags |= LO_ELE_SELECTED;
    return &item;
  }
  void Draw(LO_Item* e) { LO_DrawElement(&context, e, 0, 0, 0, 0, 1000, 1000); }
};

TEST_F(Display, SelectedTextRanges) {
  struct Case {
    int16_t start, end;
    std::vector<std::pair<int32_t, int32_t>> ranges;
    int swappedIndex;
  } cases[] = {
      {0, 5, {{0, 5}}, 0},
      {-1, -1, {{0, 5}}, 0},          // unset bounds: the whole run
      {2, -1, {{0, 1}, {2, 5}}, 1},   // end unset: through the last byte
      {1, 3, {{0, 0}, {1, 3}, {4, 5}}, 1},
  };
  for (const Case& c : cases) {
    gCalls.clear();
    Draw(Text(c.start, c.end, true));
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

TEST_F(Display, UnselectedTextAndClipping) {
  Draw(Text(-1, -1, false));
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].what, "text");
  gCalls.clear();
  LO_Item* e = Text(-1, -1, false);
  e->any.x = 100;
  LO_DrawElement(&context, e, 0, 0, 0, 0, 100, 100);  // box starts where the clip ends
  EXPECT_TRUE(gCalls.empty());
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
  ASSERT_EQ(gCalls.size(), 1u);
  EXPECT_EQ(gCalls[0].fg0, 200);
  EXPECT_EQ(item.lineFeed.style, &style);
}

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

}  // namespace
