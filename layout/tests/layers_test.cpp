// A document laid out in a window with a compositor: its named layers, the
// body painted through the content layer, blinking text in layers that one
// timer hides and shows, block backgrounds and the document size.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "layout/lolayers.h"
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

namespace {

using lotest::TestView;

std::vector<std::string> gDrawn;
int gErased = 0;

struct Window {
  int owner = 0;
  LYR_Compositor* c = nullptr;
  Window() {
    lotest::ClearTimers();
    gDrawn.clear();
    gErased = 0;
    c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
  }
  ~Window() {
    LYR_FreeCompositor(c);
    lotest::ClearTimers();
  }
};

void Prepare(TestView& view, LYR_Compositor* c) {
  view.context.compositor = c;
  view.ops.drawText = [](ViewContext*, int, LO_Item* e) { gDrawn.emplace_back(e->text.text, e->text.textLength); };
  view.ops.eraseBackground = [](ViewContext*, int, int32_t, int32_t, uint32_t, uint32_t, void*) { ++gErased; };
}

TEST(DocumentLayers, NamedTreeAndPaintingThroughTheContentLayer) {
  Window w;
  TestView view;
  Prepare(view, w.c);
  view.Load("hello world");
  LYR_Layer* doc = LYR_RootOf(w.c);
  ASSERT_NE(doc, nullptr);
  EXPECT_STREQ(LYR_NameOf(doc), "_DOCUMENT");
  LYR_Layer* body = LYR_SearchName(w.c, "_BODY");
  ASSERT_EQ(LYR_ParentOf(body), doc);
  EXPECT_NE(LYR_ChildNamed(body, "_CONTENT"), nullptr);
  EXPECT_TRUE(LO_IsDocumentLayer(doc));
  EXPECT_EQ(LO_LayerClientKind(body), LO_LAYER_BLOCK);
  LO_SetDocumentSize(&view.context, 600, 300);
  EXPECT_EQ(view.docHeight, 300);
  LYR_PaintNow(w.c);
  EXPECT_EQ(gDrawn, (std::vector<std::string>{"hello world"}));
  // A repaint of one element reaches the content painter again.
  gDrawn.clear();
  LO_RepaintElement(view.Texts()[0], LYR_ChildNamed(body, "_CONTENT"), 1);
  EXPECT_EQ(gDrawn, (std::vector<std::string>{"hello world"}));
  EXPECT_EQ(LO_PageStateOfLayer(body), view.Page());
}

TEST(DocumentLayers, BackgroundColourMakesTheBackgroundOpaque) {
  Window w;
  TestView view;
  Prepare(view, w.c);
  view.Load("text");
  LYR_Layer* body = LYR_SearchName(w.c, "_BODY");
  LO_SetDocumentSize(&view.context, 600, 400);
  LYR_Layer* bg = LO_BackgroundLayerOf(body, 1);
  ASSERT_NE(bg, nullptr);
  EXPECT_EQ(LYR_FlagWord(bg) & LYR_F_SOLID, 0u);  // transparent until a colour is set
  const uint8_t red[3] = {255, 0, 0};
  LO_SetBlockBgColor(body, red);
  EXPECT_EQ(LYR_FlagWord(bg) & LYR_F_SOLID, LYR_F_SOLID);
  EXPECT_EQ(LO_BlockBgColor(body)[0], 255);
  gDrawn.clear();
  LYR_PaintNow(w.c);
  EXPECT_GT(gErased, 0);
  EXPECT_EQ(gDrawn, (std::vector<std::string>{"text"}));
}

TEST(DocumentLayers, BlinkingTextChangesTogetherEvery750Ms) {
  Window w;
  {
    TestView view;
    Prepare(view, w.c);
    view.Load("<BLINK>one</BLINK> two <BLINK>three</BLINK>");
    LYR_PaintNow(w.c);  // the body draws "two" and makes the blink layers
    EXPECT_EQ(gDrawn, (std::vector<std::string>{" two "}));
    gDrawn.clear();
    LYR_PaintNow(w.c);  // the blink layers paint their text (the body its line again)
    EXPECT_EQ(std::count(gDrawn.begin(), gDrawn.end(), "one"), 1);
    EXPECT_EQ(std::count(gDrawn.begin(), gDrawn.end(), "three"), 1);
    ASSERT_EQ(lotest::PendingTimers(), 1);
    EXPECT_EQ(lotest::NextTimerDelay(), 750);
    EXPECT_EQ(LO_BlinkState(&view.context), 0);
    std::vector<LYR_Layer*> blinking;
    LYR_VisitSet(
        w.c, "_BLINKGROUP",
        [](LYR_Layer* l, void* cl) { static_cast<std::vector<LYR_Layer*>*>(cl)->push_back(l); return 1; },
        &blinking);
    ASSERT_EQ(blinking.size(), 2u);
    for (int round = 0; round < 2; ++round) {
      ASSERT_TRUE(lotest::RunOneTimer());
      bool hidden = round == 0;
      EXPECT_EQ(LO_BlinkState(&view.context), hidden ? 1 : 0);
      for (LYR_Layer* l : blinking) EXPECT_EQ(LYR_HiddenFlag(l), hidden ? 1 : 0);
      EXPECT_EQ(lotest::NextTimerDelay(), 750);
    }
  }
  // Teardown stops the timer and takes the layers away.
  EXPECT_EQ(lotest::PendingTimers(), 0);
  EXPECT_EQ(LYR_RootOf(w.c), nullptr);
}

}  // namespace
