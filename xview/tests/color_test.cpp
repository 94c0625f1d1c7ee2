// Colour allocation: the context's colour list, shared cells counted per
// document use, the nearest shareable cell of a full PseudoColor colormap,
// the image cube's size and the visuals drawn in monochrome.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "image/imglib.h"
#include "xview/xvcolor.h"
#include "xview/xvvisual.h"

namespace {

using xvtest::Server;

// A context on a colour record of the screen's default visual and colormap.
struct ColourContext {
  ViewContext* context = nullptr;
  fe_ColormapInfo* info = nullptr;
  // Without a record to share, a new one is made on the default colormap. With one, the context is
  // only hung on it: the reference count is not touched here, so a test that shares a record sets
  // the count itself.
  ColourContext(Server* s, fe_ColormapInfo* shared = nullptr) {
    context = xvtest::NewContext(s, VC_Browser);
    info = shared ? shared
                  : fe_MakeColormapInfo(s->screen(), DefaultVisualOfScreen(s->screen()),
                                        DefaultColormapOfScreen(s->screen()), false);
    context->feData->colormap = info;
  }
};

// Sets the resource globals directly and marks them as read, so a test chooses its limit without a
// resource database. The warning flag is cleared as well because it is global: an earlier test
// that showed the alert would otherwise leave it set.
void UseResources(int maxImageColors) {
  fe_colorResourcesRead = true;
  fe_forceMono = false;
  fe_maxImageColors = maxImageColors;
  fe_colorWarningShown = false;
}

TEST(ColourList, TrueColorAnswersRepeatsFromTheListWithoutCells) {
  Server* s = Server::Get("1024x768x24");
  ASSERT_TRUE(s);
  ColourContext a(s);
  // A TrueColor visual computes pixels from its masks, so the record has neither cells nor a flag
  // array. Code that indexes cellFlags by pixel must therefore look at cellCount first.
  EXPECT_EQ(a.info->cellCount, 0);
  EXPECT_EQ(a.info->cellFlags, nullptr);
  unsigned long p = fe_ContextPixelForRGB(a.context, 0x12, 0x80, 0xfe);
  EXPECT_EQ(fe_ContextPixelForRGB(a.context, 0x12, 0x80, 0xfe), p);
  EXPECT_EQ(a.context->feData->colorCount, 1);
  // With eight bits a channel the pixel is just the three bytes side by side: 0x12 at bit 16, 0x80
  // at bit 8 and 0xfe at bit 0.
  EXPECT_EQ(p, 0x1280feUL);
  // The list keeps the requested value, masked by the server's precision.
  const fe_ColorEntry& e = a.context->feData->colors[0];
  // Multiplying by 257 repeats the byte in both halves of the 16-bit value, 0x80 giving 0x8080, so
  // that 255 reaches the full 0xffff. The mask then drops the bits that the server cannot tell
  // apart.
  EXPECT_EQ(e.green, (0x80 * 257) & fe_colorPrecisionMask);
  // A null context is answered with pixel 0 and must not be followed to its colour list.
  EXPECT_EQ(fe_ContextPixelForRGB(nullptr, 1, 2, 3), 0UL);
  xvtest::FreeContext(a.context);
  fe_FreeColormapInfo(a.info);
}

// Many colours at once give what as many single requests in order give:
// the same pixels and list entries, repeats and listed colours included,
// one colour list entry per colour; on a PseudoColor screen too, where they
// are asked for one at a time.
class ColoursTogether : public ::testing::TestWithParam<const char*> {};

// Two contexts with records of their own get the same requests, one by one in the first and as an
// array in the second. Both records stand on the screen's default colormap, where the server gives
// equal read-only colours the same cell, so the pixels can be compared directly.
TEST_P(ColoursTogether, MatchSingleRequests) {
  {
    Server* s = Server::Get(GetParam());
    ASSERT_TRUE(s);
    const int rgb[][3] = {{0, 0, 0},       {0x80, 0, 0},       {0x12, 0x80, 0xfe}, {0x80, 0, 0},
                          {255, 255, 255}, {0x33, 0x33, 0x66}, {0x12, 0x80, 0xfe}, {1, 2, 3}};
    const int n = int(sizeof rgb / sizeof rgb[0]);
    ColourContext single(s), together(s);
    // One colour listed before.
    fe_PermanentPixelForRGB(single.context, 1, 2, 3);
    // Both contexts list (1, 2, 3) beforehand. It is also the last of the eight requests, so that
    // one has to be answered from the list and add no entry.
    fe_PermanentPixelForRGB(together.context, 1, 2, 3);
    // The answers start as 12345, so a slot that the call fails to write shows up as a mismatch
    // rather than as a plausible pixel 0.
    std::vector<unsigned long> want(n), got(n, 12345);
    for (int i = 0; i < n; ++i) want[i] = fe_PermanentPixelForRGB(single.context, rgb[i][0], rgb[i][1], rgb[i][2]);
    fe_AllocPixelsForRGB(together.context, rgb, n, FE_COLOR_PERMANENT, got.data());
    EXPECT_EQ(got, want);
    const FrontEndViewData* a = single.context->feData;
    const FrontEndViewData* b = together.context->feData;
    ASSERT_EQ(b->colorCount, a->colorCount);
    // Eight requests hold two repeats, (0x80, 0, 0) and (0x12, 0x80, 0xfe), which leaves six
    // different colours. The one listed beforehand is among them, so the list ends at six and not
    // at seven.
    EXPECT_EQ(b->colorCount, 6);
    for (int i = 0; i < a->colorCount; ++i) {
      EXPECT_EQ(b->colors[i].pixel, a->colors[i].pixel) << i;
      EXPECT_EQ(b->colors[i].flags, a->colors[i].flags) << i;
      EXPECT_TRUE(b->colors[i].red == a->colors[i].red && b->colors[i].green == a->colors[i].green &&
                  b->colors[i].blue == a->colors[i].blue)
          << i;
    }
    // Only TrueColor has a pixel value that can be worked out in advance; on PseudoColor it is
    // whichever cell the server picked.
    if (DefaultVisualOfScreen(s->screen())->c_class == TrueColor) {
      EXPECT_EQ(got[2], 0x1280feUL);
    }
    xvtest::FreeContext(single.context);
    xvtest::FreeContext(together.context);
    fe_FreeColormapInfo(single.info);
    fe_FreeColormapInfo(together.info);
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, ColoursTogether, ::testing::Values("1024x768x24", "1024x768x8"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           // The prefix "1024x768x" is nine characters long, so the rest of the
                           // string is the depth, "24" or "8".
                           return std::string(i.param).substr(9) == "24" ? "TrueColor" : "PseudoColor";
                         });

TEST(ColourList, TwoContextsShareACellCountedPerDocumentUse) {
  Server* s = Server::Get("1024x768x8");
  ASSERT_TRUE(s);
  ColourContext a(s);
  ColourContext b(s, a.info);
  // The count is set by hand to the two contexts that now hold the record, since neither of them
  // went through fe_InitColormap.
  a.info->refCount = 2;
  unsigned long pa = fe_ContextPixelForRGB(a.context, 10, 200, 30);
  unsigned long pb = fe_ContextPixelForRGB(b.context, 10, 200, 30);
  EXPECT_EQ(pa, pb);
  EXPECT_EQ(a.context->feData->colorCount, 1);
  EXPECT_EQ(b.context->feData->colorCount, 1);
  // The pixel serves as an index into the per-cell arrays below, so the test stops here if it is
  // out of their range.
  ASSERT_LT(pa, static_cast<unsigned long>(a.info->cellCount));
  EXPECT_EQ(a.info->documentUses[pa], 2);
  EXPECT_TRUE(a.info->cellFlags[pa] & FE_CELL_DOCUMENT);
  EXPECT_TRUE(a.info->cellFlags[pa] & FE_CELL_SHARED);

  fe_FreeDocumentColors(a.context);
  EXPECT_EQ(a.context->feData->colorCount, 0);
  // Each context had added one use, 2 in all. Releasing the first context's colours takes away
  // only its own, and the cell keeps its document flag as long as the count is above 0.
  EXPECT_EQ(a.info->documentUses[pa], 1);
  EXPECT_TRUE(a.info->cellFlags[pa] & FE_CELL_DOCUMENT);  // b still draws with it
  // Kinds are released separately: an image colour stays.
  unsigned long image = fe_ImagePixelForRGB(b.context, 1, 2, 3);
  fe_FreeDocumentColors(b.context);
  EXPECT_EQ(a.info->documentUses[pa], 0);
  // With the last use gone all flags of the cell are cleared, the shared one too, so the record no
  // longer regards the cell as held.
  EXPECT_EQ(a.info->cellFlags[pa], FE_CELL_FREE);
  ASSERT_EQ(b.context->feData->colorCount, 1);
  EXPECT_EQ(b.context->feData->colors[0].pixel, image);
  fe_FreeImageColors(b.context);
  EXPECT_EQ(b.context->feData->colorCount, 0);
  xvtest::FreeContext(a.context);
  xvtest::FreeContext(b.context);
  fe_FreeColormapInfo(a.info);
}

// Another client fills the colormap with read-only colours; ours then gets
// the nearest of them, green weighing 4, red 2 and blue 1.
TEST(ColourList, FullColormapAnswersTheNearestShareableCell) {
  Server* s = Server::Get("1024x768x8");
  ASSERT_TRUE(s);
  // A second connection makes the server see a different client, whose cells are not ours and
  // which gives them all back when it closes.
  Display* other = XOpenDisplay(DisplayString(s->display()));
  ASSERT_TRUE(other);
  Colormap map = DefaultColormap(other, DefaultScreen(other));
  auto alloc = [&](int r, int g, int b) {
    XColor c{};
    c.red = static_cast<unsigned short>(r * 257);
    c.green = static_cast<unsigned short>(g * 257);
    c.blue = static_cast<unsigned short>(b * 257);
    c.flags = DoRed | DoGreen | DoBlue;
    // XAllocColor hands out read-only cells, which other clients may share. Cells allocated
    // read-write would not qualify as an answer for us.
    return XAllocColor(other, map, &c) != 0;
  };
  // Target (100, 100, 0): green off by 10 costs 40, red off by 16 costs 32,
  // blue off by 30 costs 30 and wins although it is the furthest.
  ASSERT_TRUE(alloc(100, 110, 0));
  ASSERT_TRUE(alloc(116, 100, 0));
  ASSERT_TRUE(alloc(100, 100, 30));
  int filled = 0;
  // Blue is 255 throughout, so each of these fillers costs at least 255 against the target and
  // cannot beat the three candidates. The 256 fillers and the 3 candidates are 259 different
  // colours, more than the 256 cells can hold.
  for (int r = 0; r < 16 && filled >= 0; ++r)
    for (int g = 0; g < 16; ++g)
      if (alloc(r * 17, g * 17, 255)) ++filled;
  XSync(other, False);
  // Whatever the loop left, nothing is free now.
  unsigned long probe;
  // A read-write request needs a cell that nobody uses, while XAllocColor could still succeed by
  // matching an existing colour. Only the failure of this call proves that the map is full.
  ASSERT_FALSE(XAllocColorCells(other, map, False, nullptr, 0, &probe, 1));

  ColourContext a(s);
  XColor got{};
  got.pixel = fe_ContextPixelForRGB(a.context, 100, 100, 0);
  XQueryColor(s->display(), map, &got);
  // The weighted nearest of every cell, whatever else the server holds.
  std::vector<XColor> cells(a.info->cellCount);
  for (int i = 0; i < a.info->cellCount; ++i) cells[i].pixel = i;
  XQueryColors(s->display(), map, cells.data(), a.info->cellCount);
  auto cost = [](const XColor& c) {
    // The cost is counted on the high bytes. The target's blue is 0, so the blue byte is its own
    // distance; the cell (100, 100, 30) comes to 4 * 0 + 2 * 0 + 30 = 30.
    return 4 * abs((c.green >> 8) - 100) + 2 * abs((c.red >> 8) - 100) + abs(c.blue >> 8);
  };
  int best = cost(cells[0]);
  for (const XColor& c : cells) best = std::min(best, cost(c));
  EXPECT_EQ(cost(got), best);
  // The candidate at cost 30 is known to be in the map, so the best cost cannot be higher. It may
  // be lower if the server already held something closer.
  EXPECT_LE(best, 30);
  // Not one of the two that are nearer by plain distance.
  EXPECT_FALSE(got.red >> 8 == 100 && got.green >> 8 == 110);
  EXPECT_FALSE(got.red >> 8 == 116 && got.green >> 8 == 100);
  // Marks of the search are gone again.
  for (int i = 0; i < a.info->cellCount; ++i) EXPECT_FALSE(a.info->cellFlags[i] & FE_CELL_MARK) << i;

  fe_FreeDocumentColors(a.context);
  xvtest::FreeContext(a.context);
  fe_FreeColormapInfo(a.info);
  XCloseDisplay(other);
  s->Drain();
}

int g_xErrors = 0;
// Xlib's default handler ends the process on a protocol error. This one only counts, so a wrong
// XFreeColors shows as a failed expectation.
int CountError(Display*, XErrorEvent*) {
  ++g_xErrors;
  return 0;
}

// Another client holds every cell of a colormap read-write: nothing can be
// shared, and the colour we get is not ours to free.
TEST(ColourList, ACellNeverGrantedIsNotFreed) {
  Server* s = Server::Get("1024x768x8");
  ASSERT_TRUE(s);
  Display* other = XOpenDisplay(DisplayString(s->display()));
  ASSERT_TRUE(other);
  // A fresh map made with AllocNone starts with all its cells free, which the default colormap
  // does not, so the other client can take the whole of it.
  Colormap map = XCreateColormap(other, DefaultRootWindow(other), DefaultVisual(other, 0), AllocNone);
  unsigned long pixels[256];
  int held = 0;
  // Greedy filling: a request that succeeds is repeated at the same size, one that fails is
  // halved. On an empty map 256 succeeds at once, then 256, 128 and so on down to 1 fail and the
  // loop ends at 0. Each success overwrites the pixel array, which does no harm because only the
  // count is used.
  for (int chunk = 256; chunk > 0;)
    if (XAllocColorCells(other, map, False, nullptr, 0, pixels, chunk)) held += chunk;
    else chunk /= 2;
  ASSERT_EQ(held, 256);
  XSync(other, False);
  ViewContext* c = xvtest::NewContext(s, VC_Browser);
  fe_ColormapInfo* info = fe_MakeColormapInfo(s->screen(), DefaultVisualOfScreen(s->screen()), map, false);
  c->feData->colormap = info;
  info->refCount = 1;
  fe_ContextPixelForRGB(c, 12, 34, 56);
  // The colour is listed although the server granted no cell for it. The release below therefore
  // has to tell such an entry from one that holds a cell.
  ASSERT_EQ(c->feData->colorCount, 1);
  // X errors arrive late. This sync brings in those of earlier requests before the count is
  // zeroed, and the one after the release brings in its errors while the counting handler is still
  // installed.
  XSync(s->display(), False);
  g_xErrors = 0;
  XErrorHandler old = XSetErrorHandler(CountError);
  fe_FreeDocumentColors(c);
  XSync(s->display(), False);
  XSetErrorHandler(old);
  EXPECT_EQ(g_xErrors, 0);
  EXPECT_EQ(c->feData->colorCount, 0);
  xvtest::FreeContext(c);
  fe_FreeColormapInfo(info);
  XFreeColormap(other, map);
  XCloseDisplay(other);
}

TEST(ClosestCell, DistanceAndMaskRules) {
  Server* s = Server::Get("1024x768x8");
  ASSERT_TRUE(s);
  fe_ColormapInfo* info =
      fe_MakeColormapInfo(s->screen(), DefaultVisualOfScreen(s->screen()), DefaultColormapOfScreen(s->screen()), false);
  ASSERT_TRUE(info);
  fe_RefreshCellCache(info);
  // The refresh fills in the colours the server really holds. Clearing the flags then shuts every
  // cell out of the search, so only the cells flagged below can be found.
  for (int i = 0; i < info->cellCount; ++i) info->cellFlags[i] = 0;
  XColor c{};
  c.red = c.green = c.blue = 0x8080;
  EXPECT_EQ(fe_FindClosestCell(info, &c, FE_CELL_SHARED), -1);  // no cell qualifies
  // A search that finds nothing leaves the caller's colour as it was.
  EXPECT_EQ(c.red, 0x8080);
  info->cells[7].red = 0x9000;
  info->cells[7].green = 0x8000;
  info->cells[7].blue = 0x8000;
  info->cells[9] = info->cells[7];
  info->cellFlags[7] = info->cellFlags[9] = FE_CELL_SHARED;
  // Red differs by 0x90 - 0x80 = 0x10 in the high byte and weighs 2, which gives 32. Green and
  // blue are 0x8080 against 0x8000, equal in the high byte, and add nothing.
  EXPECT_EQ(fe_FindClosestCell(info, &c, FE_CELL_SHARED), 2 * 0x10);
  EXPECT_EQ(c.pixel, 7UL);  // the first of equals
  fe_FreeColormapInfo(info);
}

struct CubeCase {
  int maxImageColors;
  bool isPrivate;
  int expected;
};

// GoogleTest calls this to describe the parameter in its messages; without it the struct would be
// shown as raw bytes.
void PrintTo(const CubeCase& c, std::ostream* os) {
  *os << "maxImageColors " << c.maxImageColors << (c.isPrivate ? " private" : " shared");
}

class ImageCube : public ::testing::TestWithParam<CubeCase> {};

TEST_P(ImageCube, SizeFollowsTheResourceOnSharedColormaps) {
  Server* s = Server::Get("1024x768x8");
  ASSERT_TRUE(s);
  const CubeCase& k = GetParam();
  UseResources(k.maxImageColors);
  Visual* v = DefaultVisualOfScreen(s->screen());
  Colormap map = k.isPrivate ? XCreateColormap(s->display(), RootWindowOfScreen(s->screen()), v, AllocNone)
                             : DefaultColormapOfScreen(s->screen());
  ViewContext* c = xvtest::NewContext(s, VC_Browser);
  if (k.isPrivate) {
    // The screen's white pixel means nothing in a map of its own: the
    // window's background is a cell of that map, as the shell allocates it.
    XColor white{};
    white.red = white.green = white.blue = 0xffff;
    ASSERT_TRUE(XAllocColor(s->display(), map, &white));
    // Both pixels are set before fe_InitColormap runs, because the image background checked below
    // is looked up in this map.
    c->feData->defaultBackground = c->feData->backgroundPixel = white.pixel;
  }
  fe_ColormapInfo* info = fe_MakeColormapInfo(s->screen(), v, map, k.isPrivate);
  c->feData->colormap = info;
  fe_InitColormap(c);
  ASSERT_TRUE(c->colorSpace);
  EXPECT_EQ(c->colorSpace->type, IMG_PseudoColor);
  // The transparent colour (the background) may take one more slot.
  EXPECT_GE(c->colorSpace->mapCount, k.expected);
  EXPECT_LE(c->colorSpace->mapCount, k.expected + 1);
  EXPECT_EQ(info->refCount, 1);
  EXPECT_EQ(info->colorSpace, c->colorSpace);
  ASSERT_TRUE(c->imageBackground);
  EXPECT_EQ(c->imageBackground->red, 255);  // the white default background
  // Once fe_InitColormap has counted the context in, the record is given back through
  // fe_ReleaseColormap and not freed directly. The context's colour space stays behind, so it is
  // dropped separately and its pointer cleared before the context goes.
  fe_ReleaseColormap(c);
  EXPECT_EQ(c->feData->colormap, nullptr);
  IMG_DropColorSpace(c->colorSpace);
  c->colorSpace = nullptr;
  xvtest::FreeContext(c);
  s->Drain();
}

// The cube has the same number of levels for each channel: 2 * 2 * 2 = 8 or 6 * 6 * 6 = 216. A
// limit of 5 still gets the 8, 300 gets 216 because 7 * 7 * 7 = 343 would exceed it, and 0 also
// gives 216. A private map gets 216 even with the limit at 5.
INSTANTIATE_TEST_SUITE_P(Resources, ImageCube,
                         ::testing::Values(CubeCase{5, false, 8}, CubeCase{300, false, 216}, CubeCase{0, false, 216},
                                           CubeCase{5, true, 216}),
                         [](const ::testing::TestParamInfo<CubeCase>& info) {
                           return "max" + std::to_string(info.param.maxImageColors) +
                                  (info.param.isPrivate ? "Private" : "Shared");
                         });

TEST(VisualJudgement, DirectColorIsDrawnInMonochromeAfterTheAlert) {
  Server* s = Server::Get("1024x768x24");
  ASSERT_TRUE(s);
  UseResources(0);
  XVisualInfo want;
  // Only the class and the screen are filled in, because the two mask bits passed to
  // XGetVisualInfo name just those fields as the ones to match.
  want.c_class = DirectColor;
  want.screen = 0;
  int n = 0;
  XVisualInfo* found = XGetVisualInfo(s->display(), VisualClassMask | VisualScreenMask, &want, &n);
  ASSERT_TRUE(found && n > 0) << "Xvfb lists a DirectColor visual at depth 24";
  Visual* v = found[0].visual;
  // The array is ours to free, but the Visual it pointed to belongs to the display and stays valid
  // while the connection is open.
  XFree(found);
  Colormap map = XCreateColormap(s->display(), RootWindowOfScreen(s->screen()), v, AllocNone);
  ViewContext* c = xvtest::NewContext(s, VC_Browser);
  fe_ColormapInfo* info = fe_MakeColormapInfo(s->screen(), v, map, true);
  c->feData->colormap = info;
  // The recorded alerts are shared by all tests, so older ones are removed before they are
  // counted.
  xvtest::doubles().alerts.clear();
  fe_InitColormap(c);
  ASSERT_EQ(xvtest::doubles().alerts.size(), 1u);
  const std::string& alert = xvtest::doubles().alerts[0];
  EXPECT_NE(alert.find("is a 24 bit DirectColor visual"), std::string::npos) << alert;
  EXPECT_NE(alert.find("images will be\ndisplayed in monochrome."), std::string::npos) << alert;
  EXPECT_NE(alert.find("start corvanis with"), std::string::npos) << alert;
  ASSERT_TRUE(c->colorSpace);
  EXPECT_EQ(c->colorSpace->type, IMG_GreyScale);
  // Monochrome has no colour space type of its own: it is a grey scale with a single bit per
  // pixel.
  EXPECT_EQ(c->colorSpace->layout[0], 1);
  EXPECT_EQ(c->colorSpace->pixelDepth, 1);
  EXPECT_TRUE(fe_colorWarningShown);
  fe_ReleaseColormap(c);
  IMG_DropColorSpace(c->colorSpace);
  c->colorSpace = nullptr;
  xvtest::FreeContext(c);
}

TEST(VisualJudgement, TrueColorGetsATrueColourSpaceFromItsMasks) {
  Server* s = Server::Get("1024x768x24");
  ASSERT_TRUE(s);
  UseResources(0);
  ViewContext* c = xvtest::NewContext(s, VC_Browser);
  c->feData->colormap =
      fe_MakeColormapInfo(s->screen(), DefaultVisualOfScreen(s->screen()), DefaultColormapOfScreen(s->screen()), false);
  xvtest::doubles().alerts.clear();
  fe_InitColormap(c);
  EXPECT_TRUE(xvtest::doubles().alerts.empty());
  ASSERT_TRUE(c->colorSpace);
  EXPECT_EQ(c->colorSpace->type, IMG_TrueColor);
  // The layout holds a width and a shift for each channel in turn: red 8 bits at 16, green 8 at 8,
  // blue 8 at 0.
  const uint8_t expected[6] = {8, 16, 8, 8, 8, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(c->colorSpace->layout[i], expected[i]) << i;
  // The visual has 24 significant bits, but the server stores each pixel in 32, and image rows
  // must be built to that size.
  EXPECT_EQ(c->colorSpace->pixelDepth, 32);
  // A second context shares the record's space.
  ViewContext* d = xvtest::NewContext(s, VC_Browser);
  d->feData->colormap = c->feData->colormap;
  fe_InitColormap(d);
  EXPECT_EQ(d->colorSpace, c->colorSpace);
  fe_ReleaseColormap(d);
  EXPECT_TRUE(c->feData->colormap);
  fe_ReleaseColormap(c);
  // Both pointers name the same colour space, yet each context holds a reference of its own, so it
  // is dropped twice.
  IMG_DropColorSpace(d->colorSpace);
  IMG_DropColorSpace(c->colorSpace);
  d->colorSpace = c->colorSpace = nullptr;
  xvtest::FreeContext(d);
  xvtest::FreeContext(c);
}

TEST(VisualJudgement, GrayScaleGetsItsRampAndAGreyColourSpace) {
  Server* s = Server::Get("1024x768x8");
  ASSERT_TRUE(s);
  UseResources(0);
  Visual* v = fe_VisualById(s->screen(), 0x22);
  ASSERT_TRUE(v);
  Colormap map = XCreateColormap(s->display(), RootWindowOfScreen(s->screen()), v, AllocNone);
  ViewContext* c = xvtest::NewContext(s, VC_Browser);
  fe_ColormapInfo* info = fe_MakeColormapInfo(s->screen(), v, map, true);
  EXPECT_FALSE(info->isPrivate);  // private only means something for PseudoColor
  c->feData->colormap = info;
  xvtest::doubles().alerts.clear();
  fe_InitColormap(c);
  EXPECT_TRUE(xvtest::doubles().alerts.empty());
  // 256 levels v = i + 0 (256 / 256 * i + 256 / 512), each a permanent colour.
  EXPECT_EQ(c->feData->colorCount, 256);
  EXPECT_EQ(c->feData->colors[0].red, 0);
  // Level 200 is stored as 200 * 257 = 51400, or 0xc8c8, before the server's precision is masked
  // in.
  EXPECT_EQ(c->feData->colors[200].red, (200 * 257) & fe_colorPrecisionMask);
  EXPECT_TRUE(c->feData->colors[200].flags & FE_COLOR_PERMANENT);
  ASSERT_TRUE(c->colorSpace);
  EXPECT_EQ(c->colorSpace->type, IMG_GreyScale);
  EXPECT_EQ(c->colorSpace->layout[0], 8);
  // Releasing document colours leaves the ramp alone.
  fe_FreeDocumentColors(c);
  EXPECT_EQ(c->feData->colorCount, 256);
  fe_ReleaseColormap(c);
  IMG_DropColorSpace(c->colorSpace);
  c->colorSpace = nullptr;
  xvtest::FreeContext(c);
}

// The shift is the number of clear bits below the mask and the width the number of set bits in it:
// 0x7e0 covers bits 5 to 10, which are six. Both variables start at -1, so a result that is never
// written is noticed.
TEST(MaskShift, ShiftAndWidthOfMasks) {
  int shift = -1, width = -1;
  fe_MaskShiftAndWidth(0xff0000, &shift, &width);
  EXPECT_EQ(shift, 16);
  EXPECT_EQ(width, 8);
  fe_MaskShiftAndWidth(0x7e0, &shift, &width);
  EXPECT_EQ(shift, 5);
  EXPECT_EQ(width, 6);
}

}  // namespace
