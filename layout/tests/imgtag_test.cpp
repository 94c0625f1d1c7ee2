// IMG tags laid out: waiting for the size, percentage widths, the spaces of
// floats and inline images, link borders, LOWSRC before SRC, and the room a
// broken image with ALT text takes; with the harness's recording library.
#include <gtest/gtest.h>
#include "layout/tests/layout_harness.h"
#include "layout/tests/test_timers.h"

#include <string>
#include <vector>

#include "image/imglib.h"
#include "prefs/prefapi.h"

using lotest::TestView;

namespace {

// Only the address is used: it gives each view a non-null image group, and the value is never read
// here.
int gGroup = 0;

// Each test loads markup into a view, then plays the image library by sending messages to the
// requests recorded in lotest::imageRequests.
struct Images : ::testing::Test {
  TestView view;
  void SetUp() override {
    PREF_Init(nullptr);
    // The recorded requests are global, so without this reset the counts and indexes the tests
    // check would include those of earlier tests.
    lotest::ResetImageLibrary();
    lotest::ClearTimers();
    view.context.imageGroup = &gGroup;
  }
  void TearDown() override {
    // Work due at once runs while the layout still exists; timers left after the layout is
    // destroyed are cleared, not run.
    RunTimers();
    LO_DestroyDocumentLayout(&view.context);
    lotest::ClearTimers();
  }
  // Runs timers only while the next one is due at 0 ms, so later ones stay pending. The limit of
  // 20 ends the loop even if a timer keeps queuing another.
  void RunTimers() {
    for (int i = 0; i < 20 && lotest::NextTimerDelay() == 0; ++i) lotest::RunOneTimer();
  }
  // Line elements come first and floats after them, so in a page that mixes the two an index here
  // is not the document order.
  std::vector<LO_Item*> Of(int16_t type) {
    std::vector<LO_Item*> out;
    for (LO_Item* e : view.Elements())
      if (e->type == type) out.push_back(e);
    for (LO_Item* f = view.Main()->floats; f; f = f->any.next)
      if (f->type == type) out.push_back(f);
    return out;
  }
  // Text held behind a blocking image is not among the laid out elements, so the result shows how
  // far layout has got.
  std::string Text() {
    std::string out;
    for (LO_Item* e : view.Texts()) out.append(e->text.text, static_cast<size_t>(e->text.textLength));
    return out;
  }
  // This only delivers the message. The waiting layout goes on from a timer, so callers follow it
  // with RunTimers.
  void Dimensions(IMG_ImageRequest* r, uint16_t w, uint16_t h) {
    IMG_MessageData d{};
    d.width = w;
    d.height = h;
    lotest::SendImageMessage(r, IMG_MsgDimensions, d);
  }
};

TEST_F(Images, WithoutSizeLaterTagsWaitForTheDimensions) {
  view.Load("a<IMG SRC=p.gif>b");
  ASSERT_EQ(lotest::imageRequests.size(), 1u);
  EXPECT_EQ(lotest::imageRequests[0].address, "http://host/p.gif");
  LO_Item* blocking = view.Page()->blockingElement;
  ASSERT_NE(blocking, nullptr);
  EXPECT_EQ(blocking->type, LO_IMAGE);
  EXPECT_EQ(Text(), "a");
  Dimensions(lotest::imageRequests[0].request, 40, 30);
  RunTimers();
  EXPECT_EQ(view.Page()->blockingElement, nullptr);
  EXPECT_EQ(Text(), "ab");
  auto images = Of(LO_IMAGE);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0]->any.width, 40);
  EXPECT_EQ(images[0]->any.height, 30);
  EXPECT_EQ(images[0]->any.x, 10);  // after "a"
}

TEST_F(Images, HeldImagesStartLoadingWhileLayoutWaits) {
  view.Load("<IMG SRC=first.gif>x<IMG SRC=second.gif><A HREF=l.html><IMG SRC=third.gif WIDTH=5 HEIGHT=5></A>y");
  // All three were asked for while the first one's size was awaited.
  ASSERT_EQ(lotest::imageRequests.size(), 3u);
  EXPECT_EQ(lotest::imageRequests[1].address, "http://host/second.gif");
  EXPECT_EQ(Text(), "");
  // The second image gets its size while still held, so the text stays empty: the first image is
  // the one blocking. Once that one is sized, a single run of the timers reaches the end of the
  // page.
  Dimensions(lotest::imageRequests[1].request, 7, 8);  // the held one learns its size first
  RunTimers();
  EXPECT_EQ(Text(), "");
  Dimensions(lotest::imageRequests[0].request, 40, 30);
  RunTimers();
  EXPECT_EQ(view.Page()->blockingElement, nullptr);
  EXPECT_EQ(Text(), "xy");
  auto images = Of(LO_IMAGE);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[1]->any.width, 7);
  EXPECT_EQ(images[1]->any.x, 40 + 10);  // after the first image and "x"
  // The index follows document order from 0, not the order in which the sizes arrived.
  EXPECT_EQ(images[1]->image.imageIndex, 1);
  EXPECT_EQ(images[2]->image.borderWidth, 2);   // decided at its turn: in a link
  EXPECT_EQ(lotest::imageRequests.size(), 3u);  // nothing asked twice
}

TEST_F(Images, WithBothSizesLayoutGoesOn) {
  view.Load("a<IMG SRC=p.gif WIDTH=20 HEIGHT=10>b");
  EXPECT_EQ(view.Page()->blockingElement, nullptr);
  EXPECT_EQ(Text(), "ab");
  auto texts = view.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1]->any.x, 10 + 20);
}

// Spaces, borders and sizes far out of range are held where they are read,
// so the sums of an image's place cannot overflow.
TEST_F(Images, HugeSpacesAndSizesAreHeldInRange) {
  // 2147483647 is the largest signed 32-bit value, so merely doubling it for the two sides of the
  // image would overflow.
  view.Load(
      "a<IMG SRC=p.gif WIDTH=20 HEIGHT=10 HSPACE=2147483647 VSPACE=2147483647 BORDER=2147483647>b"
      "<IMG SRC=p.gif WIDTH=2147483647 HEIGHT=2147483647>c");
  auto texts = view.Texts();
  ASSERT_EQ(texts.size(), 3u);
  auto images = Of(LO_IMAGE);
  // Too wide for the line, the image starts the next one.
  EXPECT_EQ(images[0]->any.x, 0);
  // The picture's 20 plus 10000 of space and 10000 of border on each side puts "b" at 40020.
  EXPECT_EQ(texts[1]->any.x, 20 + 2 * 10000 + 2 * 10000);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0]->image.vSpace, 10000);
  EXPECT_EQ(images[0]->image.borderWidth, 10000);
  EXPECT_EQ(images[1]->any.width, LO_MAX_LENGTH);
  EXPECT_EQ(images[1]->any.height, LO_MAX_LENGTH);
  EXPECT_GT(texts[2]->any.x, 0);
  EXPECT_GT(texts[2]->any.y, 0);
}

TEST_F(Images, PercentWidthIsOfTheRoomBetweenTheMargins) {
  view.marginWidth = 50;  // 600 wide, 500 between the margins
  view.Load("<IMG SRC=p.gif WIDTH=50% HEIGHT=10>");
  auto images = Of(LO_IMAGE);
  ASSERT_EQ(images.size(), 1u);
  // The room is 600 - 2 * 50 = 500, and half of it is 250; taking the whole window would give 300.
  EXPECT_EQ(images[0]->any.width, 250);
}

TEST_F(Images, FloatsGetThreePixelsOfSpaceInlineNone) {
  // The last two rows differ in kind: 2147483647 still fits in 32 bits and 99999999999 does not,
  // yet both must end at 10000 and not wrap.
  struct Case {
    const char* html;
    int32_t hspace;
    bool floats;
  } cases[] = {
      {"<IMG SRC=p.gif ALIGN=left WIDTH=20 HEIGHT=10>x", 3, true},
      {"<IMG SRC=p.gif ALIGN=right WIDTH=20 HEIGHT=10>x", 3, true},
      {"<IMG SRC=p.gif ALIGN=left HSPACE=7 WIDTH=20 HEIGHT=10>x", 7, true},
      {"<IMG SRC=p.gif WIDTH=20 HEIGHT=10>x", 0, false},
      {"<IMG SRC=p.gif HSPACE=2147483647 WIDTH=20 HEIGHT=10>x", 10000, false},
      {"<IMG SRC=p.gif ALIGN=right HSPACE=99999999999 WIDTH=20 HEIGHT=10>x", 10000, true},
  };
  for (const Case& c : cases) {
    TestView v;
    v.context.imageGroup = &gGroup;
    v.Load(c.html);
    LO_Item* image = nullptr;
    // A floated image is found in the float list and an inline one among the line elements, so
    // both are searched.
    for (LO_Item* f = v.Main()->floats; f; f = f->any.next)
      if (f->type == LO_IMAGE) image = f;
    for (LO_Item* e : v.Elements())
      if (e->type == LO_IMAGE) image = e;
    ASSERT_NE(image, nullptr) << c.html;
    EXPECT_EQ(image->image.hSpace, c.hspace) << c.html;
    EXPECT_EQ((image->image.layoutFlags & LO_IMG_FLOATS) != 0, c.floats) << c.html;
    // TearDown destroys only the fixture's own view, so each case's layout is destroyed here,
    // before its view goes out of scope.
    LO_DestroyDocumentLayout(&v.context);
  }
}

TEST_F(Images, InALinkTheBorderIsTwo) {
  view.Load(
      "<A HREF=x.html><IMG SRC=p.gif WIDTH=5 HEIGHT=5></A><A HREF=y.html><IMG SRC=q.gif BORDER=0 WIDTH=5 "
      "HEIGHT=5></A><IMG SRC=r.gif WIDTH=5 HEIGHT=5>");
  auto images = Of(LO_IMAGE);
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(images[0]->image.borderWidth, 2);
  EXPECT_TRUE(images[0]->image.dataFlags & LO_IMG_IN_LINK);
  // An explicit BORDER=0 wins over the link's default of 2; the third image has no border because
  // it is outside any link.
  EXPECT_EQ(images[1]->image.borderWidth, 0);
  EXPECT_EQ(images[2]->image.borderWidth, 0);
  EXPECT_EQ(view.Page()->imageCount, 3);
  EXPECT_EQ(images[2]->image.imageIndex, 2);
}

TEST_F(Images, LowSourceFirstThenSourceAndAFailingSourceKeepsTheLowPicture) {
  // With both sizes given layout need not wait, so the test is about the order of loading alone.
  view.Load("<IMG SRC=big.gif LOWSRC=small.gif WIDTH=20 HEIGHT=10>");
  ASSERT_EQ(lotest::imageRequests.size(), 1u);
  EXPECT_EQ(lotest::imageRequests[0].address, "http://host/small.gif");
  IMG_ImageRequest* low = lotest::imageRequests[0].request;
  lotest::SendImageMessage(low, IMG_MsgFrameComplete);
  EXPECT_EQ(lotest::imageRequests.size(), 1u);  // not before the low picture is complete
  lotest::SendImageMessage(low, IMG_MsgImageComplete);
  ASSERT_EQ(lotest::imageRequests.size(), 2u);
  EXPECT_EQ(lotest::imageRequests[1].address, "http://host/big.gif");
  LO_Item* image = Of(LO_IMAGE)[0];
  EXPECT_EQ(image->image.lowRequest, low);
  EXPECT_EQ(image->image.request, lotest::imageRequests[1].request);
  // When the real source fails, the current request goes back to the low one and no icon replaces
  // the picture already shown.
  lotest::SendImageMessage(lotest::imageRequests[1].request, IMG_MsgNotFound);
  EXPECT_EQ(image->image.request, low);
  EXPECT_EQ(image->image.isIcon, 0);
}

TEST_F(Images, BrokenImageWithAltTakesTextIconAndSixteen) {
  // Without WIDTH and HEIGHT the page waits on this image, so the failure message must also
  // release it for "after" to appear.
  view.Load("<IMG SRC=gone.gif ALT=\"no pic\">after");
  ASSERT_EQ(lotest::imageRequests.size(), 1u);
  IMG_MessageData icon{};
  icon.iconWidth = 20;
  icon.iconHeight = 20;
  icon.iconNumber = IMG_IconNotFound;
  lotest::SendImageMessage(lotest::imageRequests[0].request, IMG_MsgNotFound, icon);
  RunTimers();
  EXPECT_EQ(Text(), "after");
  LO_Item* image = Of(LO_IMAGE)[0];
  // The sum is 96: text, icon and 16 more side by side, while the height takes the larger of 28
  // and 12.
  EXPECT_EQ(image->any.width, 60 + 20 + 16);  // "no pic" is 60 px in the test view
  EXPECT_EQ(image->any.height, 28);           // the icon's 20 + 8 beats the text's 12
}

}  // namespace
