// Image sizes queued by the image library: applied from a 0 ms timer to the
// image layout waits on, which lets the held tags go on; dropped with the
// page.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

#include <string>

namespace {

using lotest::TestView;

std::string AllText(TestView& view) {
  std::string out;
  for (LO_Item* e : view.Texts()) out.append(e->text.text, e->text.textLength);
  return out;
}

struct Waiting {
  TestView view;
  PARSE_Stream* stream = nullptr;
  LO_Item* image = nullptr;
  int32_t widthDuringResume = -1;

  // A page blocked on an image element, with "later" held behind it.
  explicit Waiting(uint32_t kind = 0) {
    lotest::ClearTimers();
    view.context.type = static_cast<ViewContextType>(kind);
    URLRecord* url = NET_AllocURLRecord("http://host/img.html", 0);
    stream = PARSE_NewParserStream(1, &view.context, LO_TakeParserTag, url);
    NET_ReleaseURLRecord(url);
    PARSE_Tokenize(stream, "first ", 6);
    LO_PageState* page = view.Page();
    image = LO_AllocElement(&view.context, page->head, LO_IMAGE, nullptr, 0);
    image->any.elementId = page->nextElementId++;
    page->blockingElement = image;
    PARSE_Tokenize(stream, "<B>later</B>", 12);
  }
  ~Waiting() {
    PARSE_ReleaseBusy(stream);
    // A queue run by hand leaves its timer pending: let it end.
    for (int i = 0; i < 10 && lotest::NextTimerDelay() == 0; ++i) lotest::RunOneTimer();
    lotest::ClearTimers();
  }
};

TEST(ImageSizes, AppliedFromATimerToTheImageLayoutWaitsOn) {
  Waiting w;
  EXPECT_NE(w.view.Page()->pendingHead, nullptr);                              // "later" is held
  LO_QueueImageSize(&w.view.context, w.image->any.elementId + 1, 5, 5, 0, 0);  // another image
  LO_QueueImageSize(&w.view.context, w.image->any.elementId, 40, 30, 0, 0);
  EXPECT_EQ(w.image->any.width, 0);  // not in the middle of anything
  ASSERT_EQ(lotest::PendingTimers(), 1);
  EXPECT_EQ(lotest::NextTimerDelay(), 0);
  ASSERT_TRUE(lotest::RunOneTimer());
  EXPECT_EQ(w.image->any.width, 40);
  EXPECT_EQ(w.image->any.height, 30);
  EXPECT_EQ(w.view.Page()->blockingElement, nullptr);
  EXPECT_EQ(AllText(w.view), "first later");
}

TEST(ImageSizes, ObjectDrawingContextsLayOutWithTheAlternativeSize) {
  Waiting w(14);
  LO_QueueImageSize(&w.view.context, w.image->any.elementId, 40, 30, 80, 60);
  LO_RunImageSizes();
  EXPECT_EQ(w.image->any.width, 40);  // set back after the layout that used 80
  EXPECT_EQ(AllText(w.view), "first later");
}

TEST(ImageSizes, DroppedWithTheirWindow) {
  Waiting w;
  TestView other;
  LO_QueueImageSize(&w.view.context, w.image->any.elementId, 40, 30, 0, 0);
  LO_QueueImageSize(&other.context, 7, 1, 1, 0, 0);
  LO_DropImageSizes(&w.view.context);
  LO_RunImageSizes();
  EXPECT_EQ(w.image->any.width, 0);
  EXPECT_NE(w.view.Page()->blockingElement, nullptr);
}

}  // namespace
