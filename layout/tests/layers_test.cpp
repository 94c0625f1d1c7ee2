// A document laid out in a window with a compositor: its named layers, the
// body painted through the content layer, blinking text in layers that one
// timer hides and shows, block backgrounds and the document size.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/imglib.h"
#include "layout/lodisplay.h"
#include "layout/lolayers.h"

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

// Whether the document had a background colour when layout first measured
// text, before its first line ended.
int gColouredAtFirstMeasure = -1;
void NoteFirstMeasure(TestView* v) {
  if (gColouredAtFirstMeasure >= 0 || !v->Page() || !v->Page()->documentLayer) return;
  gColouredAtFirstMeasure = LO_BlockBgColor(v->Page()->documentLayer) ? 1 : 0;
}

TEST(DocumentLayers, BackgroundColourMakesTheBackgroundOpaque) {
  Window w;
  TestView view;
  Prepare(view, w.c);
  gColouredAtFirstMeasure = -1;
  view.onMeasure = NoteFirstMeasure;
  view.Load("text");
  EXPECT_EQ(gColouredAtFirstMeasure, 0);  // transparent until a colour is set
  LYR_Layer* body = LYR_SearchName(w.c, "_DOCUMENT");
  LO_SetDocumentSize(&view.context, 600, 400);
  LYR_Layer* bg = LO_BackgroundLayerOf(body, 0);
  ASSERT_NE(bg, nullptr);
  // Without BODY, the first line's end gave it the document's colour.
  EXPECT_EQ(LYR_FlagWord(bg) & LYR_F_SOLID, LYR_F_SOLID);
  ASSERT_NE(LO_BlockBgColor(body), nullptr);
  EXPECT_EQ(memcmp(LO_BlockBgColor(body), view.Main()->colors[LO_COLOR_BG], 3), 0);
  const uint8_t red[3] = {255, 0, 0};
  LO_SetBlockBgColor(body, red);
  EXPECT_EQ(LYR_FlagWord(bg) & LYR_F_SOLID, LYR_F_SOLID);
  EXPECT_EQ(LO_BlockBgColor(body)[0], 255);
  gDrawn.clear();
  LYR_PaintNow(w.c);
  EXPECT_GT(gErased, 0);
  EXPECT_EQ(gDrawn, (std::vector<std::string>{"text"}));
}

// What goes behind a document that chose no background: the user's default
// backdrop, unless there is none or the user's colours override the
// document's (outside the background context), when it is the colour; with
// an override the backdrop is also there from the start.
TEST(DocumentLayers, DefaultBackgroundOfADocumentThatChoseNone) {
  struct Case {
    const char* html;
    const char* backdrop;
    bool override;
    uint32_t type;
    bool colour, image, imageAtStart;
  } cases[] = {
      {"text", nullptr, false, 0, true, false, false},
      {"text", "file:/pics/paper.gif", false, 0, false, true, false},
      {"text", "file:/pics/paper.gif", true, 0, true, true, true},
      {"text", "file:/pics/paper.gif", true, VC_Dialog, false, true, false},
      // BODY chose its own image (and took the document colour under it).
      {"<BODY BACKGROUND=own.gif>text", "file:/pics/paper.gif", false, 0, true, true, true},
  };
  static bool imageAtStart;
  for (const Case& k : cases) {
    Window w;
    LO_SetBaseBackdrop(k.backdrop);
    LO_SetOverrideDocumentColors(k.override);
    TestView view;
    Prepare(view, w.c);
    view.context.type = k.type;
    imageAtStart = false;
    view.onMeasure = [](TestView* v) {
      if (v->Page() && v->Page()->documentLayer && LO_BlockBackdropURL(v->Page()->documentLayer)) imageAtStart = true;
    };
    view.Load(k.html);
    LYR_Layer* body = LYR_SearchName(w.c, "_DOCUMENT");
    EXPECT_EQ(LO_BlockBgColor(body) != nullptr, k.colour) << k.html << " " << k.override << " " << k.type;
    const char* image = LO_BlockBackdropURL(body);
    EXPECT_EQ(image != nullptr, k.image) << k.html << " " << k.override << " " << k.type;
    if (image) {
      EXPECT_STREQ(image, strstr(k.html, "BODY") ? "http://host/own.gif" : k.backdrop);
    }
    EXPECT_EQ(imageAtStart, k.imageAtStart) << k.html << " " << k.override << " " << k.type;
  }
  LO_SetBaseBackdrop(nullptr);
  LO_SetOverrideDocumentColors(false);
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
        [](LYR_Layer* l, void* cl) {
          static_cast<std::vector<LYR_Layer*>*>(cl)->push_back(l);
          return 1;
        },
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

struct NativeCall {
  int16_t type;
  int32_t x, y;
  bool hidden;
};
std::vector<NativeCall> gNative;

void RecordNative(ViewContext*, int, LO_Item* e) {
  uint16_t flags = e->type == LO_FORM_ELE ? e->form.attrFlags
                   : e->type == LO_EMBED  ? e->embed.attrFlags
                                          : e->java.attrFlags;
  gNative.push_back({e->type, e->any.x, e->any.y, (flags & LO_ELE_LAYER_HIDDEN) != 0});
}

LO_Item Object(int16_t type) {
  LO_Item e{};
  e.type = type;
  e.any.x = 10;
  e.any.y = 20;
  e.any.width = 100;
  e.any.height = 30;
  if (type == LO_FORM_ELE) e.form.hSpace = 3, e.form.vSpace = 4;
  if (type == LO_EMBED) e.embed.hSpace = 3, e.embed.vSpace = 4;
  if (type == LO_JAVA) e.java.hSpace = 3, e.java.vSpace = 4;
  return e;
}

TEST(ObjectLayers, WidgetsAndAppletsAreHolesOnScreenWindowlessPluginsNever) {
  struct Case {
    int16_t type;
    uint32_t kind;
    const char* name;
    bool hole;
  } cases[] = {
      {LO_FORM_ELE, 0, "_FORM_ELEMENT", true},   {LO_JAVA, 0, "_JAVA_APPLET", true},   {LO_EMBED, 0, "_PLUGIN", false},
      {LO_FORM_ELE, 14, "_FORM_ELEMENT", false}, {LO_JAVA, 14, "_JAVA_APPLET", false},
  };
  for (const Case& k : cases) {
    Window w;
    TestView view;
    Prepare(view, w.c);
    view.context.type = static_cast<ViewContextType>(k.kind);
    view.Load("text");
    LO_SetDocumentSize(&view.context, 600, 400);
    LO_Item e = Object(k.type);
    LYR_Layer* l = LO_MakeEmbedLayer(&view.context, view.Main(), &e);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(LYR_NameOf(l), k.name);
    EXPECT_EQ(LYR_ParentOf(l), LYR_SearchName(w.c, "_BODY"));
    EXPECT_EQ((LYR_FlagWord(l) & LYR_F_HOLE) != 0, k.hole) << k.name << " kind " << k.kind;
    EXPECT_EQ(LYR_LayerXInParent(l), 13);  // inside the horizontal and vertical space
    EXPECT_EQ(LYR_LayerYInParent(l), 24);
    LYR_Rect box;
    LYR_FetchBox(l, &box);
    EXPECT_EQ(box.right - box.left, 94);
    EXPECT_EQ(box.bottom - box.top, 22);
    // Freeing the element's data takes its layer along.
    LO_FreeElementData(&view.context, &e);
    EXPECT_EQ(LYR_ChildNamed(LYR_SearchName(w.c, "_BODY"), k.name), nullptr);
  }
  // Other kinds get no layer.
  Window w;
  TestView view;
  Prepare(view, w.c);
  view.Load("text");
  LO_SetDocumentSize(&view.context, 600, 400);
  LO_Item rule = Object(LO_HRULE);
  EXPECT_EQ(LO_MakeEmbedLayer(&view.context, view.Main(), &rule), nullptr);
}

// A widget's layer is placed and shown once by element display; the native
// window follows the layer's visibility and position through the front end.
TEST(ObjectLayers, NativeWindowFollowsTheLayer) {
  Window w;
  TestView view;
  Prepare(view, w.c);
  view.ops.drawFormElement = RecordNative;
  view.Load("text");
  LO_SetDocumentSize(&view.context, 600, 400);
  gNative.clear();
  LO_Item e = Object(LO_FORM_ELE);
  LYR_Layer* l = LO_MakeEmbedLayer(&view.context, view.Main(), &e);
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(e.form.attrFlags & LO_ELE_LAYER_HIDDEN);
  LYR_PaintNow(w.c);
  for (const NativeCall& k : gNative) EXPECT_TRUE(k.hidden);  // the window is kept hidden
  e.any.x = 50;                                               // laid out again elsewhere
  gNative.clear();
  LO_DrawElement(&view.context, &e, 0, 0, 0, 0, 600, 400);
  EXPECT_TRUE(gNative.empty());  // no slot call while a layer hosts it
  LYR_PaintNow(w.c);
  ASSERT_FALSE(gNative.empty());
  EXPECT_EQ(gNative.back().x, 50);  // the layer's origin less the spacing
  EXPECT_EQ(gNative.back().y, 20);
  EXPECT_FALSE(gNative.back().hidden);
  EXPECT_EQ(e.any.x, 50);
  // Later draws leave the layer where it is.
  e.any.x = 80;
  LO_DrawElement(&view.context, &e, 0, 0, 0, 0, 600, 400);
  EXPECT_EQ(LYR_LayerXInParent(l), 53);
  e.any.x = 50;
  // Hiding the body hides the window too.
  gNative.clear();
  LYR_SetHiddenFlag(LYR_SearchName(w.c, "_BODY"), 1);
  LYR_PaintNow(w.c);
  ASSERT_FALSE(gNative.empty());
  EXPECT_TRUE(gNative.back().hidden);
  LO_FreeElementData(&view.context, &e);
}

TEST(ObjectLayers, WindowlessPluginPaintsThroughItsLayer) {
  Window w;
  TestView view;
  Prepare(view, w.c);
  view.ops.drawEmbed = RecordNative;
  view.Load("text");
  LO_SetDocumentSize(&view.context, 600, 400);
  gNative.clear();
  LO_Item e = Object(LO_EMBED);
  LYR_Layer* l = LO_MakeEmbedLayer(&view.context, view.Main(), &e);
  ASSERT_NE(l, nullptr);
  LO_DrawElement(&view.context, &e, 0, 0, 0, 0, 600, 400);
  LYR_PaintNow(w.c);
  ASSERT_EQ(gNative.size(), 1u);  // its painter, at the element's own place
  EXPECT_EQ(gNative[0].x, 10);
  // Made windowed, it becomes a hole whose window moves with the layer.
  gNative.clear();
  LO_SetEmbedWindowed(&e, 1);
  EXPECT_TRUE(LYR_FlagWord(l) & LYR_F_HOLE);
  ASSERT_EQ(gNative.size(), 1u);  // repositioned at once
  EXPECT_EQ(gNative[0].x, 10);
  LO_SetEmbedWindowed(&e, 0);
  EXPECT_FALSE(LYR_FlagWord(l) & LYR_F_HOLE);
  EXPECT_TRUE(LYR_FlagWord(l) & LYR_F_BUFFERED_PAINT);  // not opaque
  LO_FreeElementData(&view.context, &e);
}

std::vector<std::vector<int32_t>> gImages;
std::vector<int32_t> gIcons;

}  // namespace

// The image library's painting calls, recorded (the test link wraps them).
extern "C" void __wrap__Z15IMG_DisplayIconP16IMG_DisplayGroupiii(IMG_DisplayGroup*, int32_t icon, int32_t, int32_t) {
  gIcons.push_back(icon);
}

namespace {

TEST(ImageLayers, ShownOnceAndPaintedInLayerCoordinates) {
  Window w;
  TestView view;
  Prepare(view, w.c);
  view.Load("text");
  LO_SetDocumentSize(&view.context, 600, 400);
  LO_Item im{};
  im.type = LO_IMAGE;
  im.any.x = 40;
  im.any.y = 60;
  im.any.width = 80;
  im.any.height = 50;
  im.image.borderWidth = 1;
  char address[] = "http://host/a.gif";
  im.image.address = address;
  LYR_Layer* body = LYR_SearchName(w.c, "_BODY");
  LYR_Layer* l = LO_MakeImageLayer(&view.context, &im, body);
  ASSERT_NE(l, nullptr);
  EXPECT_STREQ(LYR_NameOf(l), "http://host/a.gif");
  EXPECT_EQ(LYR_FrontSibling(LYR_ChildNamed(body, "_CONTENT")), l);  // just in front of the content
  EXPECT_TRUE(LYR_FlagWord(l) & LYR_F_SOLID);
  EXPECT_EQ(LYR_HiddenFlag(l), 1);
  im.any.x = 100;
  LO_ShowImageLayer(&view.context, &im);
  EXPECT_EQ(LYR_HiddenFlag(l), 0);
  EXPECT_EQ(LYR_LayerXInParent(l), 101);
  im.any.x = 200;
  LO_ShowImageLayer(&view.context, &im);
  EXPECT_EQ(LYR_LayerXInParent(l), 101);  // placed the first time only
  // An internal icon paints the icon at the layer's origin.
  char internal[] = "internal-icon-notfound";
  im.image.address = internal;
  im.image.isIcon = 1;
  im.image.iconNumber = 18;
  gIcons.clear();
  LYR_PaintNow(w.c);
  EXPECT_FALSE(gIcons.empty());
  for (int32_t icon : gIcons) EXPECT_EQ(icon, 18);
  // The destroy hook drops the element's link.
  LYR_UnlinkChild(body, l);
  LYR_FreeLayer(l);
  EXPECT_EQ(im.image.layer, nullptr);
}

TEST(CellBackdrops, MadeBehindTheContentAndShownWhenTheCellIsDrawn) {
  Window w;
  TestView view;
  Prepare(view, w.c);
  view.Load("text");
  LO_SetDocumentSize(&view.context, 600, 400);
  LYR_Layer* body = LYR_SearchName(w.c, "_BODY");
  uint8_t blue[3] = {0, 0, 255};
  LO_Item cell{};
  cell.type = LO_CELL;
  cell.any.x = 30;
  cell.any.y = 40;
  cell.any.width = 100;
  cell.any.height = 20;
  cell.cell.bgColor = static_cast<uint8_t*>(malloc(3));  // owned by the cell
  memcpy(cell.cell.bgColor, blue, 3);
  LYR_Layer* bg = LO_BackgroundLayerOf(body, 1);
  LYR_Layer* l = LO_MakeCellBackdropLayer(&view.context, &cell, body);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(cell.cell.backdropLayer, l);
  EXPECT_EQ(LYR_BackSibling(l), bg);  // in front of the block's background
  EXPECT_EQ(LYR_LayerXInParent(l), 30);
  EXPECT_TRUE(LYR_FlagWord(l) & LYR_F_SOLID);
  EXPECT_EQ(LYR_HiddenFlag(l), 1);
  // A colour of its own stays in PostScript printing, unlike the document's.
  view.context.type = VC_PostScript;
  LO_DrawElement(&view.context, &cell, 0, 0, 0, 0, 600, 400);
  EXPECT_EQ(LYR_HiddenFlag(l), 0);
  gErased = 0;
  LYR_PaintNow(w.c);
  EXPECT_GT(gErased, 0);
  view.context.type = VC_Browser;
  LO_FreeElementData(&view.context, &cell);
  EXPECT_EQ(cell.cell.backdropLayer, nullptr);
}

// A positioned block's content layer paints its cell's elements, moved from
// the block's origin to the layer's.
TEST(BlockContent, PaintsTheCellFromTheBlockOrigin) {
  Window w;
  TestView view;
  Prepare(view, w.c);
  view.ops.drawRule = [](ViewContext*, int, LO_Item* e) {
    gDrawn.push_back("rule " + std::to_string(e->any.x) + "," + std::to_string(e->any.y));
  };
  view.Load("text");
  LO_SetDocumentSize(&view.context, 600, 400);
  LO_Item rule{}, cell{};
  rule.type = LO_HRULE;
  rule.any.x = 210;
  rule.any.y = 120;
  rule.any.width = 50;
  rule.any.height = 2;
  cell.type = LO_CELL;
  cell.cell.cellList = &rule;
  cell.cell.ownLayer = reinterpret_cast<LYR_Layer*>(&cell);
  LYR_Layer* content = LO_NewBlockContentLayer(&view.context, 200, 100, view.Main(), &cell);
  ASSERT_NE(content, nullptr);
  LYR_Layer* block = LO_NewBlockLayer(&view.context, "blk", 200, 100, 1, 0, content, nullptr, nullptr, nullptr);
  ASSERT_NE(block, nullptr);
  LYR_Rect box{0, 0, 50, 100};
  LYR_StoreBox(content, &box);
  LYR_PlaceLayer(block, 200, 100);
  LYR_LinkChild(LYR_SearchName(w.c, "_BODY"), block, nullptr, 0);
  LYR_SetHiddenFlag(block, 0);
  LYR_SetHiddenFlag(content, 0);
  EXPECT_EQ(LO_CellOfLayer(block), &cell);
  EXPECT_EQ(LO_CellOfLayer(LYR_SearchName(w.c, "_BODY")), nullptr);
  gDrawn.clear();
  LYR_PaintNow(w.c);
  EXPECT_NE(std::find(gDrawn.begin(), gDrawn.end(), "rule 10,20"), gDrawn.end());
  EXPECT_EQ(rule.any.x, 210);
}

}  // namespace
