// A line-limited document drops its oldest lines into a fresh pool: the
// kept lines, the image waiting for its size and the early elements of held
// images move with their requests, which go on telling the copies.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

#include <string>

#include "prefs/prefapi.h"

namespace {

using lotest::TestView;

int gGroup = 0;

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

}  // namespace
