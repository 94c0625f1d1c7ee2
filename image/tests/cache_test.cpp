// The container cache: keys, reuse rules, reloads, the limit; colour cubes;
// the image information page.
#include <gtest/gtest.h>
#include "image/tests/imgharness.h"

using namespace imgtest;

namespace {

// Two RGB entries: index 0 is black, index 1 white.
const std::vector<uint8_t> kPalette = {0, 0, 0, 255, 255, 255};

// Encodes a single frame that fills the screen with index 1, so every pixel is white.
std::vector<uint8_t> Gif(int w, int h) {
  GifFrame f;
  f.width = w;
  f.height = h;
  f.indices.assign(static_cast<size_t>(w) * h, 1);
  return EncodeGIF(w, h, kPalette, {f});
}

class Cache : public ImageTest {};

// The two groups differ only in their second argument, the dither mode. Three requests for one
// address therefore give two containers: r3 shares the one of r1, and r2 has its own.
TEST_F(Cache, DitherModeEntersTheKey) {
  IMG_DisplayGroup* a = Group(TrueColor32(), 0);
  IMG_DisplayGroup* b = Group(TrueColor32(), 1);
  IMG_ImageRequest* r1 = Request("http://h/x.gif", a, nullptr);
  IMG_ImageRequest* r2 = Request("http://h/x.gif", b, nullptr);
  EXPECT_NE(r1->container, r2->container);
  IMG_ImageRequest* r3 = Request("http://h/x.gif", a, nullptr);
  EXPECT_EQ(r1->container, r3->container);
  EXPECT_EQ(IMG_CacheCount(), 2);
}

// Among many addresses each request finds its own container, the newest
// when a reload made a second one while the first was still in use, and a
// finished load drops the older equivalent that nothing uses.
TEST_F(Cache, ManyAddressesEachFindTheirNewestContainer) {
  IMG_DisplayGroup* g = Group();
  std::vector<IMG_ImageRequest*> requests;
  for (int i = 0; i < 2000; ++i)
    requests.push_back(Request(("http://h/" + std::to_string(i) + ".gif").c_str(), g, nullptr));
  EXPECT_EQ(IMG_CacheCount(), 2000);
  // The first, a middle and the last address, so that a lookup that only works near one end of the
  // cache would show.
  for (int i : {0, 999, 1999}) {
    IMG_ImageRequest* again = Request(("http://h/" + std::to_string(i) + ".gif").c_str(), g, nullptr);
    EXPECT_EQ(again->container, requests[static_cast<size_t>(i)]->container) << i;
    IMG_ReleaseImageRequest(again);
  }
  IMG_ImageRequest* first = Decode("http://h/twice.gif", g, Gif(2, 2), 1);
  // The last argument selects the reload method. Method 3 makes a new container although the first
  // is complete, and the first survives because its request still holds it.
  IMG_ImageRequest* reload = Request("http://h/twice.gif", g, nullptr, nullptr, 0, 0, 3);
  ASSERT_NE(reload->container, first->container);
  IMG_ImageRequest* plain = Request("http://h/twice.gif", g, nullptr);
  EXPECT_EQ(plain->container, reload->container);
  IMG_ReleaseImageRequest(plain);
  IMG_ReleaseImageRequest(first);
  // The 2000 addresses plus two containers for twice.gif: releasing the first request does not
  // drop its container while the reload is unfinished.
  EXPECT_EQ(IMG_CacheCount(), 2002);
  Feed(reload->container, Gif(2, 2), 1);
  RunTimers();
  IMG_ReleaseImageRequest(reload);
  // Finishing the reload dropped the older equivalent. The reloaded container itself stays cached
  // after its last request has gone.
  EXPECT_EQ(IMG_CacheCount(), 2001);
  for (IMG_ImageRequest* r : requests) IMG_ReleaseImageRequest(r);
}

// Walks one address through a normal request, method 2 twice and method 3. Each request is
// released before the next, so that the container is unused and can be discarded.
TEST_F(Cache, ReloadMethodsDiscard) {
  IMG_DisplayGroup* g = Group();
  IMG_ImageRequest* r = Decode("http://h/r.gif", g, Gif(2, 2), 1);
  IMG_ImageContainer* plain = r->container;
  IMG_ReleaseImageRequest(r);
  ASSERT_EQ(IMG_CacheCount(), 1);
  // A normal request reuses; a reload discards a container not loaded by one.
  IMG_ImageRequest* again = Request("http://h/r.gif", g, nullptr);
  EXPECT_EQ(again->container, plain);
  IMG_ReleaseImageRequest(again);
  IMG_ImageRequest* reload = Request("http://h/r.gif", g, nullptr, nullptr, 0, 0, 2);
  (void)plain;  // destroyed: its memory may come back
  // The state shows that this is a new container; comparing pointers could not, as the memory may
  // be reused.
  EXPECT_EQ(reload->container->state, IMG_StateLoadStarted);
  EXPECT_EQ(IMG_CacheCount(), 1);
  Feed(reload->container, Gif(2, 2), 1);
  RunTimers();
  IMG_ImageContainer* reloaded = reload->container;
  // This flag is what lets the next request with method 2 keep the container.
  EXPECT_TRUE(reloaded->reloaded);
  IMG_ReleaseImageRequest(reload);
  // A second reload keeps the reloaded one; a super-reload never does.
  IMG_ImageRequest* reload2 = Request("http://h/r.gif", g, nullptr, nullptr, 0, 0, 2);
  EXPECT_EQ(reload2->container, reloaded);
  IMG_ReleaseImageRequest(reload2);
  IMG_ImageRequest* super = Request("http://h/r.gif", g, nullptr, nullptr, 0, 0, 3);
  EXPECT_EQ(super->container->state, IMG_StateLoadStarted);
  EXPECT_EQ(IMG_CacheCount(), 1);
}

// The natural size is 4 x 2. A request that gives one dimension can share a container whose size
// follows from the natural proportions, but not one where both dimensions were given.
TEST_F(Cache, WidthOnlyReusesUnlessBothWereForced) {
  IMG_DisplayGroup* g = Group();
  IMG_ImageRequest* natural = Decode("http://h/w.gif", g, Gif(4, 2), 1);
  ASSERT_EQ(natural->container->state, IMG_StateComplete);
  IMG_ImageRequest* wide = Decode("http://h/w.gif", g, Gif(4, 2), 1, nullptr);
  EXPECT_EQ(wide->container, natural->container);
  IMG_ImageRequest* scaled = Request("http://h/w.gif", g, nullptr, nullptr, 8, 0);
  EXPECT_NE(scaled->container, natural->container);
  Feed(scaled->container, Gif(4, 2), 1);
  RunTimers();
  // Width 8 is twice the natural 4, so the height becomes 2 * 2 = 4. A request for height 4 alone
  // leads to the same 8 x 4 and shares the container below.
  EXPECT_EQ(scaled->container->targetHeight, 4);
  EXPECT_EQ(Request("http://h/w.gif", g, nullptr, nullptr, 8, 0)->container, scaled->container);
  EXPECT_EQ(Request("http://h/w.gif", g, nullptr, nullptr, 0, 4)->container, scaled->container);

  IMG_ImageRequest* forced = Request("http://h/w.gif", g, nullptr, nullptr, 8, 3);
  Feed(forced->container, Gif(4, 2), 1);
  RunTimers();
  EXPECT_TRUE(forced->container->proportion);
  IMG_ImageRequest* byWidth = Request("http://h/w.gif", g, nullptr, nullptr, 0, 3);
  // Height 3 alone would mean a width of 6, so the forced 8 x 3 picture is not a match.
  EXPECT_NE(byWidth->container, forced->container);
}

TEST_F(Cache, LimitZeroDropsEveryUnrequestedContainer) {
  IMG_DisplayGroup* g = Group();
  IMG_ImageRequest* kept = Decode("http://h/1.gif", g, Gif(8, 8), 1);
  IMG_ReleaseImageRequest(Decode("http://h/2.gif", g, Gif(8, 8), 1));
  IMG_ReleaseImageRequest(Decode("http://h/3.gif", g, Gif(8, 8), 1));
  EXPECT_EQ(IMG_CacheCount(), 3);
  // Each picture has 8 rows of 8 pixels at 4 bytes, so 8 * 32 = 256 bytes, and the three take 768.
  EXPECT_EQ(IMG_CacheSize(), 3 * 8 * 32);
  IMG_SetCacheSize(0);
  // Only the container still held by a request is left, and it remains complete.
  EXPECT_EQ(IMG_CacheCount(), 1);
  EXPECT_EQ(IMG_CacheSize(), 8 * 32);
  EXPECT_EQ(kept->container->state, IMG_StateComplete);
}

TEST_F(Cache, ColourCubes) {
  struct Case {
    int reserved, available, count;
  };
  IMG_MapEntry reserved[4] = {{1, 2, 3, {}}, {4, 5, 6, {}}, {7, 8, 9, {}}, {10, 11, 12, {}}};
  // 216 is 6 x 6 x 6, and 256 has room for 6 x 6 x 7 = 252. With 4 of 100 reserved, 96 remain: 4 x
  // 4 x 5 = 80 fits, while 4 x 5 x 5 = 100 does not. The last case is the smallest cube, 2 x 2 x
  // 2.
  const Case cases[] = {{0, 216, 216}, {0, 256, 252}, {4, 100, 4 + 4 * 4 * 5}, {0, 8, 8}};
  for (const Case& c : cases) {
    IMG_ColorMap* m = IMG_NewColorCube(reserved, c.reserved, c.available);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->count, c.count) << c.available;
    for (int i = 0; i < c.reserved; i++) EXPECT_EQ(m->entries[i].red, reserved[i].red);
    // White lands on the brightest cell of the cube.
    const IMG_MapEntry& white = m->entries[m->cubeTable[32767]];
    // The table index has five bits for each channel, so 32767 is full red, green and blue, and 0
    // is black.
    EXPECT_EQ(white.red, 255);
    EXPECT_EQ(white.blue, 255);
    EXPECT_EQ(m->entries[m->cubeTable[0]].green, 0);
    IMG_FreeColorMap(m);
  }
  // One entry short of 2 x 2 x 2, so there is no cube.
  EXPECT_EQ(IMG_NewColorCube(nullptr, 0, 7), nullptr);
  IMG_ColorMap* blue7 = IMG_NewColorCube(nullptr, 0, 256);
  // 6 x 6 x 7: blue is the fastest-moving level with 7 steps.
  EXPECT_EQ(blue7->cubeTable[31], 6);
  // Full green is level 5 of 0 to 5, and each green step skips the 7 blue entries: 7 * 5 = 35.
  EXPECT_EQ(blue7->cubeTable[31 << 5], 7 * 5);
  IMG_FreeColorMap(blue7);
}

TEST_F(Cache, InfoPageEscapesTheAddress) {
  IMG_DisplayGroup* g = Group();
  const char* url = "http://h/a\"><script>alert(1)</script>.gif";
  IMG_ImageRequest* r = Decode(url, g, Gif(3, 2), 1);
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  // The container owns its comment as malloc memory, so the old one is freed and the new one comes
  // from strdup.
  free(r->container->comment);
  r->container->comment = strdup("<script>x</script>");
  char* page = IMG_ImageInfoPage(url);
  ASSERT_NE(page, nullptr);
  std::string text = page;
  free(page);
  // Covers both the address and the comment, as each contains this tag.
  EXPECT_EQ(text.find("<script"), std::string::npos);
  EXPECT_NE(text.find("a&quot;&gt;&lt;script&gt;"), std::string::npos);
  EXPECT_NE(text.find("3&nbsp;x&nbsp;2"), std::string::npos);
  // The first product is the pixmap: 2 rows of 3 pixels at 4 bytes, 12 bytes a row.
  EXPECT_NE(text.find(std::to_string(2 * 12 + 232)), std::string::npos);
  // An address without a container gives no page.
  EXPECT_EQ(IMG_ImageInfoPage("http://h/other.gif"), nullptr);
}

}  // namespace

namespace {

// With the expiry time in the past, method 4 still returns the old container, while a normal
// request starts a new load.
TEST_F(Cache, ExpiredDocumentsAreFetchedAgainExceptFromTheCacheOnly) {
  IMG_DisplayGroup* g = Group();
  IMG_ImageRequest* r = Decode("http://h/e.gif", g, Gif(2, 2), 1);
  IMG_ImageContainer* old = r->container;
  old->expires = 1;  // already expired
  IMG_ReleaseImageRequest(r);
  IMG_ImageRequest* cacheOnly = Request("http://h/e.gif", g, nullptr, nullptr, 0, 0, 4);
  EXPECT_EQ(cacheOnly->container, old);
  IMG_ReleaseImageRequest(cacheOnly);
  IMG_ImageRequest* fresh = Request("http://h/e.gif", g, nullptr);
  EXPECT_EQ(fresh->container->state, IMG_StateLoadStarted);  // a new container (it may reuse the memory)
  ASSERT_EQ(Loads().size(), 1u);
  EXPECT_EQ(Loads()[0].format, 66);
  // The expired container was replaced, not kept beside the new one.
  EXPECT_EQ(IMG_CacheCount(), 1);
}

}  // namespace
