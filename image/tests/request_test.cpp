// Requests, display groups, replay to a joining request, release and the
// cache rules around it.
#include <gtest/gtest.h>
#include "image/tests/imgharness.h"

using namespace imgtest;

namespace {

// Four RGB triples, black, red, green and blue, so the pixel indices 0 to 3 in SmallGif each name
// a colour of their own.
const std::vector<uint8_t> kPalette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};

// Eight indices fill the 4x2 frame row by row, the second row mirroring the first. More than one
// frame means identical copies of it, enough to make an animation. With transparent at -1 no index
// is see-through.
std::vector<uint8_t> SmallGif(int transparent = -1, int frames = 1) {
  GifFrame f;
  f.width = 4;
  f.height = 2;
  f.transparent = transparent;
  f.indices = {0, 1, 2, 3, 3, 2, 1, 0};
  return EncodeGIF(4, 2, kPalette, std::vector<GifFrame>(frames, f));
}

class Requests : public ImageTest {};

// Neither request gets a container, so nothing enters the cache, yet both observers hear an icon
// at once. A null address reports message 12 with icon 17, while an internal icon name reports 16
// with that icon's own number and size.
TEST_F(Requests, NullUrlAndInternalIcon) {
  IMG_DisplayGroup* g = Group();
  std::vector<Message> a, b;
  IMG_ImageRequest* r = Request(nullptr, g, &a);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->container, nullptr);
  ASSERT_EQ(Numbers(a), (std::vector<int32_t>{12}));
  EXPECT_EQ(a[0].data.iconNumber, 17);
  EXPECT_EQ(a[0].data.iconWidth, 37);

  IMG_ImageRequest* icon = Request("internal-icon-notfound", g, &b);
  ASSERT_EQ(Numbers(b), (std::vector<int32_t>{16}));
  EXPECT_EQ(b[0].data.iconNumber, 18);
  EXPECT_EQ(b[0].data.iconHeight, 48);
  EXPECT_EQ(icon->container, nullptr);
  EXPECT_EQ(IMG_CacheCount(), 0);
  IMG_ReleaseImageRequest(r);
  IMG_ReleaseImageRequest(icon);
  EXPECT_EQ(Numbers(a).back(), 9);
}

// Index 0 is transparent here, so the image has a mask and message 3 belongs to the sequence. The
// joining request must hear the whole sequence inside the request call, before any timer runs.
TEST_F(Requests, JoiningACompleteImageReplaysAtOnce) {
  IMG_DisplayGroup* g = Group();
  std::vector<Message> first, second;
  IMG_ImageRequest* r1 = Decode("http://h/t.gif", g, SmallGif(0), 1, &first);
  ASSERT_EQ(r1->container->state, IMG_StateComplete);
  auto n = Numbers(first);
  EXPECT_NE(std::find(n.begin(), n.end(), 3), n.end());
  EXPECT_EQ(n.back(), 7);

  IMG_ImageRequest* r2 = Request("http://h/t.gif", g, &second);
  EXPECT_EQ(r2->container, r1->container);
  EXPECT_EQ(Numbers(second), (std::vector<int32_t>{2, 3, 4, 5, 7}));
  EXPECT_EQ(second[0].data.width, 4);
  // Entry 2 is message 4. Its update height of 2 shows that one update covers both rows instead of
  // one for each row.
  EXPECT_EQ(second[2].data.updateHeight, 2);
  // Joining started no second load.
  EXPECT_EQ(Loads().size(), 0u);
}

TEST_F(Requests, ReleasingKeepsStillImagesAndDestroysAnimations) {
  IMG_DisplayGroup* g = Group();
  IMG_ImageRequest* still = Decode("http://h/still.gif", g, SmallGif(), 1);
  IMG_ImageRequest* anim = Decode("http://h/anim.gif", g, SmallGif(-1, 2), 1);
  ASSERT_EQ(anim->container->state, IMG_StateComplete);
  // A two-frame GIF ends at 1, because the count stands at 0 during the first frame.
  EXPECT_EQ(anim->container->partCount, 1);
  EXPECT_EQ(IMG_CacheCount(), 2);
  IMG_ReleaseImageRequest(still);
  // The still image stays cached without a request, so the count holds at 2. Releasing the
  // animation then takes its container out and leaves 1.
  EXPECT_EQ(IMG_CacheCount(), 2);
  IMG_ReleaseImageRequest(anim);
  EXPECT_EQ(IMG_CacheCount(), 1);
  EXPECT_GT(IMG_CacheSize(), 0);
}

TEST_F(Requests, StoppedRequestsHearOnlyTheirRelease) {
  IMG_DisplayGroup* g = Group();
  std::vector<Message> log;
  IMG_ImageRequest* r = Request("http://h/s.gif", g, &log);
  IMG_StopDisplayGroup(g);
  // The group was stopped before any byte arrived, so the first write is refused and Feed passes
  // that negative status on. The observer hears nothing of it.
  EXPECT_EQ(Feed(r->container, SmallGif(), 1), IMG_REFUSED);
  EXPECT_TRUE(log.empty());
  IMG_ReleaseImageRequest(r);
  EXPECT_EQ(Numbers(log), (std::vector<int32_t>{9}));
}

// The closure is the test's own vector, which has to outlive the registration.
void CountGroup(void*, int32_t message, void*, void* closure) {
  static_cast<std::vector<int32_t>*>(closure)->push_back(message);
}

TEST_F(Requests, GroupHearsStartAndEndOfLoading) {
  IMG_DisplayGroup* g = Group();
  std::vector<int32_t> messages;
  ASSERT_EQ(IMG_AddGroupObserver(g, CountGroup, &messages), 1);
  IMG_ImageRequest* a = Request("http://h/a.gif", g, nullptr);
  IMG_ImageRequest* b = Request("http://h/b.gif", g, nullptr);
  EXPECT_EQ(g->loadingCount, 2);
  Feed(a->container, SmallGif(), 1);
  RunTimers();
  // Loading of b still runs, so the end of a alone tells the group nothing. Message 0 came once
  // for both loads, and 2 follows only when the last one ends.
  EXPECT_EQ(messages, (std::vector<int32_t>{0}));
  Feed(b->container, SmallGif(), 1);
  RunTimers();
  EXPECT_EQ(messages, (std::vector<int32_t>{0, 2}));
  // The vector is a local and dies before TearDown destroys the group, so the observer has to go
  // here.
  EXPECT_EQ(IMG_RemoveGroupObserver(g, CountGroup, &messages), 1);
}

TEST_F(Requests, MonochromeGroupsAlwaysDither) {
  IMG_DisplayGroup* g = Group(Mono(), 0);
  EXPECT_EQ(g->ditherMode, 1);
  IMG_DisplayAttributes a{};
  // Neither the mode 0 given at creation nor a later change to 2 takes effect on a monochrome
  // colour space.
  a.ditherMode = 2;
  IMG_SetDisplayAttributes(g, IMG_AttrDither, &a);
  EXPECT_EQ(g->ditherMode, 1);
}

TEST_F(Requests, DisplayClipsToTheDecodedArea) {
  IMG_DisplayGroup* g = Group();
  IMG_ImageRequest* r = Decode("http://h/d.gif", g, SmallGif(), 1);
  IMG_DisplayImage(r, 10, 20, 1, 0, 2, 2);
  EXPECT_EQ(Display().displays, 1);
  // The first six values are the call's own arguments, unchanged because the area lies inside the
  // image. The last two match the image's size of 4x2.
  EXPECT_EQ(std::vector<int32_t>(Display().lastDisplay, Display().lastDisplay + 8),
            (std::vector<int32_t>{10, 20, 1, 0, 2, 2, 4, 2}));
  // Set by hand to imitate an image of which only row 0 has arrived. A request starting at row 1
  // then draws nothing, and one for both rows is cut from height 2 to 1.
  r->container->decodedHeight = 1;
  IMG_DisplayImage(r, 10, 20, 0, 1, 4, 1);  // below the decoded row
  EXPECT_EQ(Display().displays, 1);
  IMG_DisplayImage(r, 0, 0, 0, 0, 4, 2);
  EXPECT_EQ(Display().lastDisplay[5], 1);
}

TEST_F(Requests, LoadFailuresMapToStatesAndIcons) {
  struct Case {
    int32_t status;
    int32_t state;
    int32_t message;
    int32_t icon;
  };
  // The last row is a status without a case of its own: it shares the aborted state with an
  // interruption but has its own message and icon.
  const Case cases[] = {
      {IMG_NOT_IN_CACHE, IMG_StateNotInCache, 11, 17},
      {IMG_NOT_FOUND, IMG_StateNotFound, 12, 18},
      {IMG_INTERRUPTED, IMG_StateAborted, 10, 17},
      {-100, IMG_StateAborted, 15, 19},
  };
  IMG_DisplayGroup* g = Group();
  int i = 0;
  for (const Case& c : cases) {
    std::vector<Message> log;
    // A new address each round gives each request its own container and load, instead of joining
    // an earlier one.
    std::string url = "http://h/fail" + std::to_string(i++);
    IMG_ImageRequest* r = Request(url.c_str(), g, &log);
    ASSERT_EQ(Loads().size(), 1u);
    // Copied because the list is cleared next, which keeps the check for exactly one load true in
    // the following round.
    Load load = Loads().back();
    Loads().clear();
    IMG_ImageContainer* container = r->container;
    // The load ends before any stream was made, so the status alone decides the state, message and
    // icon.
    load.exit(load.record, c.status, nullptr);
    EXPECT_EQ(container->state, c.state) << c.status;
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, c.message);
    EXPECT_EQ(log.back().data.iconNumber, c.icon);
    IMG_ReleaseImageRequest(r);
  }
  // Two of the cases aborted, and releasing their requests has brought the group's count back to
  // 0.
  EXPECT_EQ(g->abortedCount, 0);
}

}  // namespace
