// A line-limited document drops its oldest lines into a fresh pool: the
// kept lines, the image waiting for its size and the early elements of held
// images move with their requests, which go on telling the copies.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

#include <string>
#include <vector>

#include "layout/loform.h"
#include "layout/lolayers.h"
#include "prefs/prefapi.h"

namespace {

using lotest::TestView;

int gGroup = 0;

struct Window {
  int owner = 0;
  LYR_Compositor* c = nullptr;
  Window() { c = LYR_NewCompositor(LYR_MakeSurface(600, 400, 0, nullptr, &owner), nullptr, 0, 0, 600, 400, 0); }
  ~Window() { LYR_FreeCompositor(c); }
};

struct DropView : TestView {
  DropView() {
    PREF_Init(nullptr);
    lotest::ResetImageLibrary();
    lotest::ClearTimers();
    context.imageGroup = reinterpret_cast<IMG_DisplayGroup*>(&gGroup);
  }
  ~DropView() {
    LO_DestroyDocumentLayout(&context);
    lotest::ClearTimers();
    lotest::ResetImageLibrary();
  }
  // Sizes queued by the image messages are handed to layout.
  void RunSizes() {
    for (int i = 0; i < 10 && lotest::PendingTimers() > 0 && lotest::NextTimerDelay() == 0; ++i) lotest::RunOneTimer();
  }
};

IMG_ImageRequest* RequestFor(const std::string& address) {
  for (const auto& r : lotest::imageRequests)
    if (r.address.find(address) != std::string::npos) return r.request;
  return nullptr;
}

LO_Item* ImageOnLines(LO_DocState* s, int32_t width) {
  for (LO_Item* e = LO_LineStart(s, 0); e; e = e->any.next)
    if (e->type == LO_IMAGE && e->any.width == width) return e;
  return nullptr;
}

TEST(DropLines, HeldImagesFollowTheirCopies) {
  {
    DropView view;
    view.LoadPieces({"a<br>b<br>c<br><img src=h.gif>d<br>e<br><img src=k.gif width=5 height=5>f<br>g<br>"},
                    "http://host/log.html", 3);
    // Layout waits for the first image's size; the second was asked for
    // while its tag was held.
    IMG_ImageRequest* h = RequestFor("h.gif");
    IMG_ImageRequest* k = RequestFor("k.gif");
    ASSERT_NE(h, nullptr);
    ASSERT_NE(k, nullptr);
    ASSERT_NE(view.Page()->blockingElement, nullptr);
    IMG_MessageData d{};
    d.width = 20;
    d.height = 12;
    lotest::SendImageMessage(h, IMG_MsgDimensions, d);
    view.RunSizes();
    LO_DocState* s = view.Main();
    ASSERT_TRUE(view.Page()->finished);
    EXPECT_EQ(LO_LineCount(s), 3);
    EXPECT_EQ(LO_LineStart(s, 0)->any.y, 0);
    LO_Item* small = ImageOnLines(s, 5);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->image.request, k);
    // The library's later messages reach the copy.
    lotest::SendImageMessage(k, IMG_MsgImageComplete);
    EXPECT_EQ(small->image.status, IMG_MsgImageComplete);
    // The page's image list holds what stays, in order, and ends there.
    EXPECT_EQ(view.Page()->lastImage, small);
    int images = 0;
    for (LO_Item* im = view.Page()->firstImage; im; im = im->image.nextImage) ++images;
    EXPECT_LE(images, 2);
  }
}

TEST(DropLines, KeptImageKeepsItsRequest) {
  {
    DropView view;
    static LO_ElementPool* firstPool;
    firstPool = nullptr;
    view.onMeasure = [](TestView* v) {
      if (!firstPool && v->Page()) firstPool = v->Page()->pool;
    };
    view.LoadPieces({"a<br>b<br>c<br>x<img src=m.gif width=7 height=7><br>d<br>e<br>"}, "http://host/log.html", 3);
    // The kept lines live in a pool of their own now.
    ASSERT_NE(firstPool, nullptr);
    EXPECT_NE(view.Page()->pool, firstPool);
    LO_DocState* s = view.Main();
    EXPECT_EQ(LO_LineCount(s), 3);
    LO_Item* first = LO_LineStart(s, 0);
    ASSERT_EQ(first->type, LO_TEXT);
    EXPECT_STREQ(first->text.text, "x");
    LO_Item* im = ImageOnLines(s, 7);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->any.y, 0);
    lotest::SendImageMessage(RequestFor("m.gif"), IMG_MsgFrameComplete);
    EXPECT_EQ(im->image.status, IMG_MsgFrameComplete);
  }
}

// Embeds and applets on kept lines are copied: the page's lists name the
// copies in their order, those of dropped lines leave them, and an element
// layer knows its copy and moved up with it.
TEST(DropLines, EmbedAndAppletListsNameTheCopies) {
  {
    Window w;
    LO_SetJavaAllowedQuery([] { return true; });
    DropView view;
    view.context.compositor = w.c;
    view.LoadPieces({"<embed src=gone.mid width=9 height=9><br>b<br>c<br>"
                     "<embed src=one.mid width=10 height=10><br>"
                     "<applet code=A.class width=20 height=20></applet><br>"
                     "<embed src=two.mid width=11 height=11>"},
                    "http://host/log.html", 3);
    LO_PageState* page = view.Page();
    ASSERT_TRUE(page->finished);
    std::vector<LO_Item*> onLines;
    for (LO_Item* e = LO_LineStart(view.Main(), 0); e; e = e->any.next)
      if (e->type == LO_EMBED || e->type == LO_JAVA) onLines.push_back(e);
    ASSERT_EQ(onLines.size(), 3u);
    // Newest first, as layout keeps them.
    std::vector<LO_Item*> embeds;
    for (LO_Item* e = page->embeds; e; e = e->embed.nextEmbed) embeds.push_back(e);
    EXPECT_EQ(embeds, (std::vector<LO_Item*>{onLines[2], onLines[0]}));
    EXPECT_STREQ(embeds[1]->embed.source, "http://host/one.mid");
    ASSERT_EQ(page->applets, onLines[1]);
    EXPECT_EQ(page->applets->java.nextApplet, nullptr);
    for (LO_Item* e : onLines) {
      LYR_Layer* layer = e->type == LO_EMBED ? e->embed.layer : e->java.layer;
      ASSERT_NE(layer, nullptr);
      EXPECT_EQ(static_cast<LO_LayerClient*>(LYR_OwnerData(layer))->element, e);
      EXPECT_EQ(LYR_LayerYInParent(layer), e->any.y + e->any.yOffset);
    }
    EXPECT_EQ(onLines[0]->any.y, 0);
  }
  LO_SetJavaAllowedQuery(nullptr);
}

// Elements that stand off the lines (cells of tables, boxes and blocks,
// form fields, the element a table is placing) are where the page's lists
// point: dropping lines must never free them with an old pool.
bool InPool(const LO_ElementPool* pool, const void* p) {
  for (const LO_PoolBlock* b = pool ? pool->first : nullptr; b; b = b->next) {
    const char* start = b->end - kPoolBlockBytes;
    if (p >= start && p < b->end) return true;
  }
  return false;
}

TEST(DropLines, ElementsOffTheLinesStayInThePool) {
  const char* const kPages[] = {
      "a<br>b<br><table><tr><td>x</td></tr></table>c<br>d<br>e<br>",
      "<table border=1><tr><td>x<br>y<br>z</td></tr></table>c<br>d<br>e<br>",
      "a<br><form><input name=q><br><select name=s><option>o</select></form>b<br>c<br>d<br>",
      "a<br>b<br><ul><li>c<table><tr><td>x</table></ul>d<br>e",
      "a<br><layer>in<br>in</layer>b<br>c<br>d<br>",
  };
  for (const char* html : kPages) {
    Window w;
    DropView view;
    view.context.compositor = w.c;
    view.LoadPieces({html}, "http://host/log.html", 1);
    LO_PageState* page = view.Page();
    ASSERT_NE(page, nullptr) << html;
    EXPECT_TRUE(page->finished) << html;
    for (LO_Item* c = page->madeCells; c; c = c->cell.nextMade) EXPECT_TRUE(InPool(page->pool, c)) << html;
    for (LO_FormRecord* f = page->forms; f; f = f->next)
      for (int32_t i = 0; i < f->elementCount; ++i) EXPECT_TRUE(InPool(page->pool, f->elements[i])) << html;
    for (int32_t i = 0; page->layerRecords && i < page->layerCapacity; ++i)
      if (LO_LayerRecord* r = page->layerRecords[i]; r && r->cell) {
        EXPECT_TRUE(InPool(page->pool, r->cell)) << html;
      }
    for (LO_Item* e = LO_LineStart(view.Main(), 0); e; e = e->any.next) EXPECT_TRUE(InPool(page->pool, e)) << html;
    LO_DestroyDocumentLayout(&view.context);
    view.context.compositor = nullptr;
  }
}

// A word too long for its line goes back to a break in an earlier text
// element: the line that ends there may push the first lines out, but the
// split element, its tail and what stood after it stay in the pool, and
// the lines kept are the last lines of the whole document.
std::vector<std::string> LineTexts(DropView& view) {
  std::vector<std::string> lines;
  LO_DocState* s = view.Main();
  for (int32_t i = 0; i < LO_LineCount(s); ++i) {
    std::string line;
    LO_Item* stop = i + 1 < LO_LineCount(s) ? LO_LineStart(s, i + 1) : nullptr;
    for (LO_Item* e = LO_LineStart(s, i); e && e != stop; e = e->any.next) {
      EXPECT_TRUE(InPool(view.Page()->pool, e));
      if (e->type == LO_TEXT) line += std::string(e->text.text, size_t(e->text.textLength)) + "|";
      if (e->type == LO_IMAGE) line += "img|";
    }
    lines.push_back(line);
  }
  return lines;
}

TEST(DropLines, ARewrapAtAnEarlierBreakKeepsItsElements) {
  const std::string zs(70, 'z');
  const std::string pages[] = {
      "a<br>b<br>c<br>xx yy<b>" + zs + "</b> w<br>v",
      "a<br>b<br>c<br>xx yy<img width=5 height=5><b>" + zs + "</b> w<br>v",
      "a<br>b<br>c<br>xx <b></b><img width=5 height=5><i>" + zs + "</i> w<br>v",
      "a<br>b<br>c<br>xx yy<img width=5 height=5><b>" + zs + "</b><br>v",
  };
  for (const std::string& html : pages) {
    std::vector<std::string> whole;
    {
      DropView view;
      view.LoadPieces({html});
      whole = LineTexts(view);
    }
    for (int32_t limit : {1, 2, 3}) {
      DropView view;
      view.LoadPieces({html}, "http://host/log.html", limit);
      ASSERT_NE(view.Page(), nullptr) << html;
      EXPECT_TRUE(view.Page()->finished) << html;
      std::vector<std::string> kept = LineTexts(view);
      ASSERT_LE(kept.size(), whole.size()) << html;
      std::vector<std::string> tail(whole.end() - std::ptrdiff_t(kept.size()), whole.end());
      EXPECT_EQ(kept, tail) << html << " limit " << limit;
    }
  }
}

}  // namespace
