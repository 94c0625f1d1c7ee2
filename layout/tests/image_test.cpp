// Image requests of elements and backdrops, what the library's messages do
// to an element, backdrop painting and the placeholder of a picture still
// to come, with the harness's recording image library.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/imglib.h"
#include "layout/lodisplay.h"
#include "layout/lolayers.h"
#include "prefs/prefapi.h"

using lotest::TestView;

namespace {

int gGroupStandIn = 0;
IMG_DisplayGroup* Group() { return reinterpret_cast<IMG_DisplayGroup*>(&gGroupStandIn); }

struct Drawn {
  std::string what;
  int32_t x, y, w, h, extra;
};
std::vector<Drawn> gDrawn;
std::vector<int32_t> gErased;  // x of each fill

struct Fixture : ::testing::Test {
  TestView view;
  int owner = 0;
  LYR_Compositor* compositor = nullptr;
  char address[32] = "http://host/a.gif";
  char alt[8] = "broken";

  void SetUp() override {
    PREF_Init(nullptr);
    lotest::ResetImageLibrary();
    lotest::ClearTimers();
    gDrawn.clear();
    gErased.clear();
    LO_SetDelayedImageURL(nullptr, false);
    view.context.imageGroup = Group();
    view.ops.drawText = [](ViewContext*, int, LO_Item* e) {
      gDrawn.push_back(
          {std::string(e->text.text, static_cast<size_t>(e->text.textLength)), e->any.x, e->any.y, 0, 0, 0});
    };
    view.ops.drawBorder = [](ViewContext*, int, int32_t x, int32_t y, int32_t w, int32_t h, int32_t b, uint8_t, uint8_t,
                             uint8_t, int style) {
      gDrawn.push_back({"border", x, y, w, h, b * 10 + style});
    };
    view.ops.eraseBackground = [](ViewContext*, int, int32_t x, int32_t, uint32_t, uint32_t, void*) {
      gErased.push_back(x);
    };
  }
  void TearDown() override {
    // Sizes the messages queued are handed out, so the queue's timer ends.
    for (int i = 0; i < 10 && lotest::NextTimerDelay() == 0; ++i) lotest::RunOneTimer();
    // Clearing a pref that has no default leaves its value in place, so the
    // default's value is written back instead.
    PREF_WriteBool("general.always_load_images", true);
    LO_SetDelayedImageURL(nullptr, false);
    LO_DestroyDocumentLayout(&view.context);
    if (compositor) LYR_FreeCompositor(compositor);
    lotest::ClearTimers();
  }
  void WithCompositor() {
    compositor = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0);
    view.context.compositor = compositor;
  }
  LO_Item Image(int32_t width = 0, int32_t height = 0) {
    LO_Item e{};
    e.type = LO_IMAGE;
    e.any.elementId = 7;
    e.any.width = width;
    e.any.height = height;
    e.image.address = address;
    e.image.style = LO_TopTextStyle(view.Main());
    return e;
  }
};

// Whether to load now, with which reload method and background.
TEST_F(Fixture, LoadDecision) {
  view.Load("x");
  struct Case {
    uint32_t type;
    bool always;
    const char* delayed;  // "*" every image
    const char* source;
    int32_t method;  // the request's
    uint8_t loadState;
  } cases[] = {
      {0, true, nullptr, "http://host/a.gif", 1, 1},
      {0, false, nullptr, "http://host/a.gif", 4, 0},
      {0, false, "*", "http://host/a.gif", 1, 1},
      {0, false, "http://host/a.gif", "http://host/a.gif", 1, 1},
      {0, false, "http://host/b.gif", "http://host/a.gif", 4, 0},
      {14, false, nullptr, "http://host/a.gif", 1, 1},
      {0, true, nullptr, "javascript:'x'", 0, 1},
  };
  for (const Case& c : cases) {
    lotest::ResetImageLibrary();
    view.context.type = c.type;
    PREF_WriteBool("general.always_load_images", c.always);
    LO_SetDelayedImageURL(c.delayed && strcmp(c.delayed, "*") != 0 ? c.delayed : nullptr,
                          c.delayed && !strcmp(c.delayed, "*"));
    LO_Item e = Image(30, 20);
    strcpy(address, c.source);
    ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &e, 1)) << c.source;
    ASSERT_EQ(lotest::imageRequests.size(), 1u);
    EXPECT_EQ(lotest::imageRequests[0].method, c.method) << c.type << " " << c.always << " " << c.source;
    EXPECT_EQ(e.image.loadState, c.loadState) << c.source;
    EXPECT_EQ(e.image.loadFlags & LO_LOAD_PUT_OFF, c.loadState ? 0 : LO_LOAD_PUT_OFF);
    EXPECT_EQ(lotest::imageRequests[0].width, 30u);
    EXPECT_EQ(e.image.request, lotest::imageRequests[0].request);
    LO_FreeElementData(&view.context, &e);
    EXPECT_EQ(e.image.request, nullptr);
  }
  view.context.type = 0;
  // Printing asks for a white background; no group, no request.
  view.context.type = VC_PostScript;
  lotest::ResetImageLibrary();
  LO_Item printed = Image(10, 10);
  strcpy(address, "http://host/p.gif");
  ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &printed, 0));
  EXPECT_TRUE(lotest::imageRequests[0].hasBackground);
  EXPECT_EQ(lotest::imageRequests[0].background[0], 255);
  LO_FreeElementData(&view.context, &printed);
  view.context.type = 0;
  LO_Item none = Image();
  EXPECT_FALSE(LO_RequestElementImage(&view.context, nullptr, &none, 0));
  lotest::refuseImageRequests = true;
  EXPECT_FALSE(LO_RequestElementImage(&view.context, Group(), &none, 0));  // the closure is not leaked
  EXPECT_EQ(none.image.observers, nullptr);
}

// The library's messages: size, transparency, decoded area, completion,
// and the icon standing in for a picture that failed.
TEST_F(Fixture, MessagesChangeTheElement) {
  WithCompositor();
  view.Load("x");
  view.context.convertPixX = 2;
  LO_Item e = Image();
  LYR_Layer* layer = LO_MakeImageLayer(&view.context, &e, LYR_SearchName(compositor, "_BODY"));
  ASSERT_NE(layer, nullptr);
  ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &e, 0));
  IMG_ImageRequest* r = e.image.request;
  IMG_MessageData d{};
  d.width = 40;
  d.height = 30;
  lotest::SendImageMessage(r, IMG_MsgDimensions, d);
  EXPECT_EQ(e.any.width, 80);  // times the horizontal scale
  EXPECT_EQ(e.any.height, 30);
  lotest::SendImageMessage(r, IMG_MsgTransparent);
  EXPECT_EQ(e.image.transparent, 1);
  EXPECT_FALSE(LYR_FlagWord(layer) & LYR_F_SOLID);
  EXPECT_TRUE(LYR_FlagWord(layer) & LYR_F_BUFFERED_PAINT);
  IMG_MessageData u{};
  u.updateX = 0, u.updateY = 0, u.updateWidth = 10, u.updateHeight = 5;
  lotest::SendImageMessage(r, IMG_MsgPixmapUpdate, u);
  u.updateY = 5, u.updateHeight = 10;
  lotest::SendImageMessage(r, IMG_MsgPixmapUpdate, u);
  EXPECT_EQ(e.image.validRight, 20);
  EXPECT_EQ(e.image.validBottom, 15);
  lotest::SendImageMessage(r, IMG_MsgFrameComplete);
  EXPECT_EQ(e.image.status, IMG_MsgFrameComplete);
  EXPECT_EQ(e.image.loadState, 2);
  LO_FreeElementData(&view.context, &e);
  EXPECT_EQ(lotest::releasedRequests, 1);

  struct IconCase {
    const char* address;
    const char* alt;
    int32_t width, height;
  } icons[] = {
      {"http://host/gone.gif", nullptr, 28, 28},   // icon plus 8
      {"internal-icon-x", nullptr, 20, 20},        // exactly the icon
      {"http://host/gone.gif", "broken", 96, 28},  // text 60 + icon 20 + 16
  };
  view.context.convertPixX = 1;
  for (const IconCase& c : icons) {
    LO_Item broken = Image();
    strcpy(address, c.address);
    if (c.alt) {
      broken.image.altText = alt;
      broken.image.altLength = 6;
    }
    ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &broken, 0));
    IMG_MessageData icon{};
    icon.iconWidth = icon.iconHeight = 20;
    icon.iconNumber = IMG_IconNotFound;
    lotest::SendImageMessage(broken.image.request, IMG_MsgNotFound, icon);
    EXPECT_EQ(broken.image.isIcon, 1) << c.address;
    EXPECT_EQ(broken.image.iconNumber, IMG_IconNotFound);
    EXPECT_EQ(broken.any.width, c.width) << c.address;
    EXPECT_EQ(broken.any.height, c.height) << c.address;
    LO_FreeElementData(&view.context, &broken);
  }
}

// A request that fails while a low-resolution picture waits gives its place
// to that picture and leaves the element at once; it is released from a
// timer, not inside the library's message.
TEST_F(Fixture, FailedRequestGivesWayToLowResolution) {
  view.Load("x");
  for (int32_t message : {IMG_MsgNotFound, IMG_MsgAborted, IMG_MsgNotInCache, IMG_MsgImageError}) {
    SCOPED_TRACE(message);
    lotest::ResetImageLibrary();
    LO_Item low = Image();
    ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &low, 0));
    LO_Item e = Image();
    ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &e, 0));
    IMG_ImageRequest* high = e.image.request;
    IMG_ImageRequest* lowRequest = low.image.request;
    e.image.lowRequest = lowRequest;
    low.image.request = nullptr;
    lotest::SendImageMessage(high, message);
    EXPECT_EQ(e.image.request, lowRequest);
    EXPECT_EQ(e.image.lowRequest, nullptr);
    EXPECT_EQ(e.image.isIcon, 0);
    EXPECT_EQ(lotest::releasedRequests, 0);
    IMG_MessageData d{};
    d.width = 50;
    d.height = 50;
    lotest::SendImageMessage(high, IMG_MsgDimensions, d);  // no longer the element's
    EXPECT_EQ(e.any.width, 0);
    EXPECT_EQ(e.image.request, lowRequest);
    ASSERT_TRUE(lotest::RunOneTimer());
    EXPECT_EQ(lotest::releasedRequests, 1);
    LO_FreeElementData(&view.context, &e);
    EXPECT_EQ(lotest::releasedRequests, 2);  // nothing left behind
  }
}

// A picture still loading gets the placeholder: the delayed icon 4 units in,
// its alternative text beside it and a thin frame, until its own size is
// known; a finished picture gets none.
TEST_F(Fixture, PlaceholderWhileLoading) {
  WithCompositor();
  view.Load("x");
  LO_Item e = Image(100, 40);
  e.any.x = 10;
  e.any.y = 20;
  e.image.altText = alt;
  e.image.altLength = 6;
  ASSERT_NE(LO_MakeImageLayer(&view.context, &e, LYR_SearchName(compositor, "_BODY")), nullptr);
  ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &e, 0));
  LO_ShowImageLayer(&view.context, &e);
  ASSERT_EQ(gDrawn.size(), 2u);
  EXPECT_EQ(gDrawn[0].what, "broken");
  EXPECT_EQ(gDrawn[0].x, 10 + 20 + 7);             // beside the icon
  EXPECT_EQ(gDrawn[0].y, 20 + 4 + (20 - 12) / 2);  // centred on it
  EXPECT_EQ(gDrawn[1].what, "border");
  EXPECT_EQ(gDrawn[1].extra, 12);  // one unit, style 2
  gDrawn.clear();
  LO_ShowImageLayer(&view.context, &e);
  EXPECT_EQ(gDrawn.size(), 2u);  // same size: drawn again
  gDrawn.clear();
  IMG_MessageData d{};
  d.width = 60;
  d.height = 40;
  lotest::SendImageMessage(e.image.request, IMG_MsgDimensions, d);
  LO_ShowImageLayer(&view.context, &e);
  EXPECT_TRUE(gDrawn.empty());
  LO_FreeElementData(&view.context, &e);

  // Too small for the icon, and text that does not fit: only the frame.
  gDrawn.clear();
  LO_Item small = Image(12, 12);
  small.image.altText = alt;
  small.image.altLength = 6;
  ASSERT_NE(LO_MakeImageLayer(&view.context, &small, LYR_SearchName(compositor, "_BODY")), nullptr);
  ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &small, 0));
  LO_ShowImageLayer(&view.context, &small);
  ASSERT_EQ(gDrawn.size(), 1u);
  EXPECT_EQ(gDrawn[0].what, "border");
  // Finished: nothing stands in.
  gDrawn.clear();
  lotest::SendImageMessage(small.image.request, IMG_MsgFrameComplete);
  LO_ShowImageLayer(&view.context, &small);
  EXPECT_TRUE(gDrawn.empty());
  LO_FreeElementData(&view.context, &small);
}

// BODY BACKGROUND is requested through the library as the body's backdrop;
// while it loads the colour fills, once complete the picture is tiled and
// the colour no longer fills (unless tiling is restricted).
TEST_F(Fixture, BodyBackdropIsRequestedAndTiledWhenComplete) {
  WithCompositor();
  view.Load("<BODY BACKGROUND=\" tile.gif \">x<BODY BACKGROUND=other.gif>");
  ASSERT_EQ(lotest::imageRequests.size(), 1u);  // only the first counts
  EXPECT_EQ(lotest::imageRequests[0].address, "http://host/tile.gif");
  EXPECT_EQ(lotest::imageRequests[0].width, 0u);  // the picture's own size
  LYR_Layer* body = LYR_SearchName(compositor, "_DOCUMENT");
  EXPECT_STREQ(LO_BlockBackdropURL(body), "http://host/tile.gif");
  LO_Item* backdrop = LO_BlockBackdropImage(body);
  ASSERT_NE(backdrop, nullptr);
  EXPECT_EQ(backdrop->any.elementId, -1);
  EXPECT_TRUE(backdrop->image.dataFlags & LO_IMG_BACKGROUND);
  uint8_t grey[3] = {200, 200, 200};
  LO_SetBlockBgColor(body, grey);
  LO_SetDocumentSize(&view.context, 600, 400);
  LYR_PaintNow(compositor);
  EXPECT_FALSE(gErased.empty());  // still loading: the colour fills
  EXPECT_TRUE(lotest::imagePaints.empty());
  IMG_MessageData d{};
  d.width = 50;
  d.height = 50;
  lotest::SendImageMessage(backdrop->image.request, IMG_MsgDimensions, d);
  EXPECT_TRUE(lotest::imageRequests.size() == 1u);
  lotest::SendImageMessage(backdrop->image.request, IMG_MsgFrameComplete);
  EXPECT_TRUE(LYR_FlagWord(LO_BackgroundLayerOf(body, 0)) & LYR_F_SOLID);
  gErased.clear();
  LYR_Rect all{0, 0, 400, 600};
  LYR_DamageLayerRect(compositor, LO_BackgroundLayerOf(body, 0), &all, 1);
  EXPECT_TRUE(gErased.empty());
  ASSERT_FALSE(lotest::imagePaints.empty());
  int32_t widest = 0;
  for (auto& p : lotest::imagePaints) widest = std::max(widest, p[2] + p[4]);
  EXPECT_EQ(widest, 600);  // tiled over the whole width
  // No horizontal tiling: painting stops at the picture's width, and the
  // colour fills the rest.
  LO_SetBlockBackdropRepeat(body, 2);
  lotest::imagePaints.clear();
  LYR_DamageLayerRect(compositor, LO_BackgroundLayerOf(body, 0), &all, 1);
  EXPECT_FALSE(gErased.empty());
  for (auto& p : lotest::imagePaints) EXPECT_LE(p[2] + p[4], 50);
  // A second address replaces the request; teardown releases it.
  LO_SetBlockBackdropURL(body, "b2.gif");
  EXPECT_EQ(lotest::releasedRequests, 1);
  EXPECT_EQ(lotest::imageRequests.back().address, "http://host/b2.gif");
  EXPECT_FALSE(LYR_FlagWord(LO_BackgroundLayerOf(body, 0)) & LYR_F_SOLID);
  LO_DestroyDocumentLayout(&view.context);
  EXPECT_EQ(lotest::releasedRequests, 2);
}

// A cell's BACKGROUND goes to its backdrop layer; printing draws no
// backdrop picture.
TEST_F(Fixture, CellBackdropImage) {
  WithCompositor();
  view.Load("x");
  LO_SetDocumentSize(&view.context, 600, 400);
  LO_Item cell{};
  cell.type = LO_CELL;
  cell.any.width = 100;
  cell.any.height = 20;
  char tile[] = "cell.gif";
  cell.cell.backdrop = tile;
  LYR_Layer* l = LO_MakeCellBackdropLayer(&view.context, &cell, LYR_SearchName(compositor, "_BODY"));
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(lotest::imageRequests.size(), 1u);
  EXPECT_EQ(lotest::imageRequests[0].address, "http://host/cell.gif");
  LO_Item* backdrop = LO_BackdropImageOf(l, 0);
  ASSERT_NE(backdrop, nullptr);
  EXPECT_TRUE(backdrop->image.attrFlags & LO_ELE_CELL_BACKDROP);
  IMG_MessageData d{};
  d.width = d.height = 10;
  lotest::SendImageMessage(backdrop->image.request, IMG_MsgDimensions, d);
  lotest::SendImageMessage(backdrop->image.request, IMG_MsgFrameComplete);
  LYR_SetHiddenFlag(l, 0);
  LYR_Rect all{0, 0, 20, 100};
  LYR_DamageLayerRect(compositor, l, &all, 1);
  EXPECT_FALSE(lotest::imagePaints.empty());
  view.context.type = VC_PostScript;
  lotest::imagePaints.clear();
  LYR_DamageLayerRect(compositor, l, &all, 1);
  EXPECT_TRUE(lotest::imagePaints.empty());
  view.context.type = 0;
  cell.cell.backdrop = nullptr;  // the test's text
  LO_FreeElementData(&view.context, &cell);
  EXPECT_EQ(lotest::releasedRequests, 1);
}

}  // namespace

// A script's new address: the old request leaves the element (the library
// tells it nothing more and it is released from a timer), the new picture
// is asked for at the element's size, and a page's own texts stay intact.
TEST_F(Fixture, AScriptsNewAddressReplacesTheRequest) {
  WithCompositor();
  view.Load("x");
  LO_Item e = Image(30, 20);
  e.image.address = strdup("http://host/a.gif");
  e.image.altText = strdup("alt");
  e.image.ownsTexts = 1;
  LYR_Layer* layer = LO_MakeImageLayer(&view.context, &e, LYR_SearchName(compositor, "_BODY"));
  ASSERT_NE(layer, nullptr);
  ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &e, 0));
  IMG_ImageRequest* old = e.image.request;
  IMG_MessageData d{};
  d.width = 30;
  d.height = 20;
  lotest::SendImageMessage(old, IMG_MsgDimensions, d);
  lotest::SendImageMessage(old, IMG_MsgImageComplete);
  ASSERT_EQ(e.image.loadState, 2);
  int released = lotest::releasedRequests;

  ASSERT_TRUE(LO_LoadScriptImage(&view.context, &e, "http://host/b.gif"));
  ASSERT_EQ(lotest::imageRequests.size(), 2u);
  EXPECT_EQ(lotest::imageRequests[1].address, "http://host/b.gif");
  EXPECT_EQ(lotest::imageRequests[1].width, 30u);
  EXPECT_EQ(lotest::imageRequests[1].height, 20u);
  EXPECT_EQ(e.image.request, lotest::imageRequests[1].request);
  EXPECT_STREQ(e.image.address, "http://host/b.gif");
  EXPECT_STREQ(e.image.altText, "alt");
  EXPECT_EQ(e.image.loadState, 1);
  // The old request's late messages no longer reach the element.
  lotest::SendImageMessage(old, IMG_MsgImageError);
  EXPECT_EQ(e.image.request, lotest::imageRequests[1].request);
  EXPECT_EQ(e.image.loadState, 1);
  while (lotest::NextTimerDelay() == 0 && lotest::RunOneTimer()) {
  }
  EXPECT_EQ(lotest::releasedRequests, released + 1);
  lotest::SendImageMessage(e.image.request, IMG_MsgImageComplete);
  EXPECT_EQ(e.image.loadState, 2);

  // A script's own element (id -1): its texts stay its object's.
  LO_Item own{};
  own.type = LO_IMAGE;
  own.any.elementId = -1;
  ASSERT_TRUE(LO_LoadScriptImage(&view.context, &own, "http://host/c.gif"));
  EXPECT_STREQ(own.image.address, "http://host/c.gif");
  EXPECT_EQ(own.image.ownsTexts, 0);
  LO_ReleaseScriptImage(&own);
  EXPECT_EQ(own.image.request, nullptr);
  EXPECT_EQ(own.image.observers, nullptr);
  free(own.image.address);
  while (lotest::NextTimerDelay() == 0 && lotest::RunOneTimer()) {
  }
  LO_FreeElementData(&view.context, &e);
}

// A request given up for a new address, or because its script object went,
// waits for a timer; when its display group frees it first (the window
// closed), the timer must not free it again. The same for a failed request
// that gave way to its low-resolution picture.
TEST_F(Fixture, ARetiredRequestItsGroupFreedFirstIsNotReleasedAgain) {
  view.Load("x");
  LO_Item own{};
  own.type = LO_IMAGE;
  own.any.elementId = -1;
  ASSERT_TRUE(LO_LoadScriptImage(&view.context, &own, "http://host/c.gif"));
  IMG_ImageRequest* first = own.image.request;
  ASSERT_TRUE(LO_LoadScriptImage(&view.context, &own, "http://host/d.gif"));  // retires the first
  IMG_ImageRequest* second = own.image.request;
  LO_ReleaseScriptImage(&own);     // retires the second
  IMG_ReleaseImageRequest(first);  // the group going
  IMG_ReleaseImageRequest(second);
  EXPECT_EQ(lotest::releasedRequests, 2);
  while (lotest::NextTimerDelay() == 0 && lotest::RunOneTimer()) {
  }
  EXPECT_EQ(lotest::staleReleases, 0);
  EXPECT_EQ(lotest::releasedRequests, 2);
  free(own.image.address);

  LO_Item low = Image();
  ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &low, 0));
  LO_Item e = Image();
  ASSERT_TRUE(LO_RequestElementImage(&view.context, Group(), &e, 0));
  IMG_ImageRequest* high = e.image.request;
  e.image.lowRequest = low.image.request;
  low.image.request = nullptr;
  lotest::SendImageMessage(high, IMG_MsgNotFound);
  ASSERT_EQ(e.image.lowRequest, nullptr);
  IMG_ReleaseImageRequest(high);
  while (lotest::NextTimerDelay() == 0 && lotest::RunOneTimer()) {
  }
  EXPECT_EQ(lotest::staleReleases, 0);
  EXPECT_EQ(lotest::releasedRequests, 3);
  LO_FreeElementData(&view.context, &e);
  EXPECT_EQ(lotest::releasedRequests, 4);
  LO_FreeElementData(&view.context, &low);
}
