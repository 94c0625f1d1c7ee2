// The X image display against a real 24-bit server: row bytes, rows put
// into the pixmaps, plain, tiled and masked drawing read back with
// XGetImage, icons, the view's image flags, and icon pixels for the
// converters from the built-in icon data.
#include <gtest/gtest.h>
#include "xview/tests/xvfixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "image/imglib.h"
#include "layout/layout.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/frontend/feeditorview.h"
#include "runtime/frontend/feregions.h"
#include "runtime/viewcontext.h"
#include "xview/xvimage.h"

namespace {

// Calls the view's image functions directly and judges them by the pixels that end up in an
// offscreen pixmap. The fixture makes a view whose drawable is a 200 x 200 pixmap filled with
// white, so a pixel that is still white was not drawn. A test writes an image's rows in client
// memory, sends them to the server with fe_UpdatePixmap, draws with fe_DisplayPixmap and reads the
// target back. The icon data and group notice tests need no server, and the 8-bit test builds its
// own view because the fixture is tied to a 24-bit screen.
const uint8_t kLayout[6] = {8, 16, 8, 8, 8, 0};  // 0x00RRGGBB
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// Holds one view and at most one image with its mask per test. The headers start zeroed, so
// TearDown can pass them to fe_DestroyPixmap whether or not the test made an image.
class XImageDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = xvtest::Server::Get("1024x768x24");
    ASSERT_NE(server_, nullptr);
    display_ = server_->display();
    context_ = xvtest::NewContext(server_, VC_Browser);
    Widget shell = reinterpret_cast<Widget>(context_->feData->shell);
    area_ = XtVaCreateManagedWidget("drawingArea", widgetClass, shell, XtNwidth, 200, XtNheight, 200, nullptr);
    // The area must have a window before XtWindow is used below, since XCreatePixmap takes its
    // screen from an existing drawable.
    XtRealizeWidget(area_);
    context_->feData->drawingArea = area_;
    // A depth of 32 gives the four bytes a pixel that MakeImage writes.
    context_->colorSpace = IMG_NewTrueColorSpace(kLayout, 32);
    target_ = XCreatePixmap(display_, XtWindow(area_), 200, 200, DefaultDepth(display_, DefaultScreen(display_)));
    Fill(0, 0, 200, 200, kWhite);
    drawable_ = fe_Drawable{target_, 0, 0, 0, nullptr};
    // The view keeps a pointer to the member, so a test that changes the origin or clip region in
    // drawable_ affects the next draw without installing it again.
    context_->feData->drawable = &drawable_;
    std::memset(&image_, 0, sizeof image_);
    std::memset(&mask_, 0, sizeof mask_);
    mask_.colorSpace = IMG_NewGreyColorSpace(1, 1);  // as the library makes masks
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in SetUp; a null context_ then means that nothing
    // was made.
    if (!context_) return;
    fe_DestroyPixmap(nullptr, 11, context_, &image_);
    fe_DestroyPixmap(nullptr, 11, context_, &mask_);
    // Destroying the pixmap leaves the header's reference to the colour space, which is set only
    // once fe_NewPixmap has run. The mask's space is made in SetUp and so is dropped without a
    // test.
    if (image_.colorSpace) IMG_DropColorSpace(image_.colorSpace);
    IMG_DropColorSpace(mask_.colorSpace);
    if (drawable_.clipRegion) FE_RgnFree(drawable_.clipRegion);
    XFreePixmap(display_, target_);
    IMG_DropColorSpace(context_->colorSpace);
    xvtest::FreeContext(context_);
  }

  void Fill(int x, int y, int w, int h, uint32_t pixel) {
    GC gc = XCreateGC(display_, target_, 0, nullptr);
    XSetForeground(display_, gc, pixel);
    XFillRectangle(display_, target_, gc, x, y, w, h);
    XFreeGC(display_, gc);
  }
  // Needs no XSync after drawing: the server handles one connection's requests in order, so
  // XGetImage sees everything sent before it. The AND drops any bits above the 24 of colour.
  uint32_t At(int x, int y) {
    XImage* image = XGetImage(display_, target_, x, y, 1, 1, AllPlanes, ZPixmap);
    uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
  }
  // An image whose pixel (x, y) is colour(x, y); with a mask of opaque(x, y).
  template <typename C, typename O>
  void MakeImage(uint32_t w, uint32_t h, C colour, O opaque, bool withMask) {
    // The new image takes the view's colour space, so the pixel size follows from what SetUp
    // installed.
    fe_NewPixmap(nullptr, 8, context_, w, h, &image_, withMask ? &mask_ : nullptr);
    ASSERT_NE(image_.bits, nullptr);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        uint32_t pixel = colour(x, y);
        std::memcpy(image_.bits + y * image_.rowBytes + 4 * x, &pixel, 4);
        // Mask rows have the leftmost pixel in the high bit: x = 10 is byte 1, 0x80 >> 2 = 0x20.
        // Bits are only switched on here, so a transparent pixel keeps the value fe_NewPixmap
        // left.
        if (withMask && opaque(x, y)) mask_.bits[y * mask_.rowBytes + x / 8] |= 0x80 >> (x % 8);
      }
    // Until this call the pixels exist only in client memory, while fe_DisplayPixmap draws from
    // the server's pixmap.
    fe_UpdatePixmap(nullptr, 9, context_, &image_, 0, 0, w, h);
    if (withMask) fe_UpdatePixmap(nullptr, 9, context_, &mask_, 0, 0, w, h);
  }
  // Edges come in as left, top, right, bottom but go into the rectangle as top, left, bottom,
  // right. The previous region is freed first; TearDown frees the last one.
  void Clip(int left, int top, int right, int bottom) {
    LYR_Rect rect{top, left, bottom, right};
    if (drawable_.clipRegion) FE_RgnFree(drawable_.clipRegion);
    drawable_.clipRegion = FE_RgnFromRect(&rect);
  }

  xvtest::Server* server_ = nullptr;
  Display* display_ = nullptr;
  ViewContext* context_ = nullptr;
  Widget area_ = nullptr;
  Pixmap target_ = 0;
  fe_Drawable drawable_{};
  IMG_PixmapHeader image_{}, mask_{};
};

TEST_F(XImageDisplay, NewPixmapSizesRowsAndHoldsTheViewColourSpace) {
  struct {
    uint8_t depth;
    uint32_t width;
    // Both kinds of row are padded to a multiple of 4 bytes. Five 8-bit pixels need 5 bytes and
    // get 8; 33 mask bits also need 5 bytes and get 8, while 33 pixels of 32 bits fill exactly
    // 132.
    uint32_t imageRow, maskRow;
  } cases[] = {{24, 3, 12, 4}, {24, 1, 4, 4}, {32, 3, 12, 4}, {32, 33, 132, 8}, {8, 5, 8, 4}};
  for (auto& c : cases) {
    IMG_ColorSpace* space = IMG_NewTrueColorSpace(kLayout, c.depth);
    IMG_ColorSpace* old = context_->colorSpace;
    // fe_NewPixmap reads the colour space from the view, so each case swaps its own in and puts
    // the fixture's back before the next.
    context_->colorSpace = space;
    IMG_PixmapHeader image{}, mask{};
    fe_NewPixmap(nullptr, 8, context_, c.width, 2, &image, &mask);
    ASSERT_NE(image.bits, nullptr);
    ASSERT_NE(mask.bits, nullptr);
    EXPECT_EQ(image.rowBytes, c.imageRow) << int(c.depth) << "x" << c.width;
    EXPECT_EQ(mask.rowBytes, c.maskRow) << c.width;
    EXPECT_EQ(image.width, c.width);
    EXPECT_EQ(mask.height, 2u);
    EXPECT_EQ(image.colorSpace, space);
    // One reference belongs to this test and one to the image header; the mask adds none. Both are
    // dropped below, the header's after fe_DestroyPixmap, which clears the bits and client data
    // but not the colour space.
    EXPECT_EQ(space->refCount, 2);
    ASSERT_NE(image.clientData, nullptr);
    EXPECT_NE(static_cast<fe_PixmapRecord*>(image.clientData)->pixmap, 0u);
    fe_DestroyPixmap(nullptr, 11, context_, &image);
    fe_DestroyPixmap(nullptr, 11, context_, &mask);
    EXPECT_EQ(image.clientData, nullptr);
    EXPECT_EQ(image.bits, nullptr);
    IMG_DropColorSpace(image.colorSpace);
    context_->colorSpace = old;
    IMG_DropColorSpace(space);
  }
  // Without a drawing-area window nothing is made and the bits say so.
  context_->feData->drawingArea = nullptr;
  IMG_PixmapHeader image{};
  fe_NewPixmap(nullptr, 8, context_, 4, 4, &image, nullptr);
  EXPECT_EQ(image.bits, nullptr);
  EXPECT_EQ(image.clientData, nullptr);
  context_->feData->drawingArea = area_;
}

TEST_F(XImageDisplay, RowsReachThePixmapAndDrawAtTheViewPosition) {
  MakeImage(
      4, 3, [](uint32_t x, uint32_t y) { return x == 0 && y == 0 ? kRed : kGreen; },
      [](uint32_t, uint32_t) { return true; }, false);
  // The view position is document minus scroll plus origin: 50 - 10 + 5 = 45 and 60 - 20 + 7 = 47.
  context_->feData->scrollX = 10;
  context_->feData->scrollY = 20;
  drawable_.xOrigin = 5;
  drawable_.yOrigin = 7;
  // Document (50, 60) is view (45, 47); the offsets pick a part of the image.
  fe_DisplayPixmap(nullptr, 12, context_, &image_, nullptr, 50, 60, 0, 0, 4, 3, 0, 0);
  EXPECT_EQ(At(45, 47), kRed);
  EXPECT_EQ(At(48, 49), kGreen);
  EXPECT_EQ(At(49, 47), kWhite);
  EXPECT_EQ(At(44, 47), kWhite);
  Fill(0, 0, 200, 200, kWhite);
  // The offset moves the destination along with the source. Starting at the image's (1, 1), the
  // draw covers (46, 48) to (48, 49) and leaves the image's own corner at (45, 47) white.
  fe_DisplayPixmap(nullptr, 12, context_, &image_, nullptr, 50, 60, 1, 1, 3, 2, 0, 0);
  EXPECT_EQ(At(45, 47), kWhite);
  EXPECT_EQ(At(46, 48), kGreen);
  // An update of part of the rows puts only that part.
  uint32_t blue = kBlue;
  // Changes pixel (3, 2) in client memory, which shows at view (48, 49) once its one-pixel
  // rectangle has been sent.
  std::memcpy(image_.bits + 2 * image_.rowBytes + 4 * 3, &blue, 4);
  fe_UpdatePixmap(nullptr, 9, context_, &image_, 3, 2, 1, 1);
  fe_DisplayPixmap(nullptr, 12, context_, &image_, nullptr, 50, 60, 0, 0, 4, 3, 0, 0);
  EXPECT_EQ(At(48, 49), kBlue);
  EXPECT_EQ(At(47, 49), kGreen);
  // Zero sizes and headers without pixmaps draw nothing.
  Fill(0, 0, 200, 200, kWhite);
  fe_DisplayPixmap(nullptr, 12, context_, &image_, nullptr, 50, 60, 0, 0, 0, 3, 0, 0);
  // An empty header has no client data and therefore no server pixmap to copy from.
  IMG_PixmapHeader bare{};
  fe_DisplayPixmap(nullptr, 12, context_, &bare, nullptr, 50, 60, 0, 0, 4, 3, 0, 0);
  EXPECT_EQ(At(45, 47), kWhite);
}

// Filled by the hook below, a lambda without captures that needs somewhere outside the test body
// to report. Each entry is x, top, width, height.
std::vector<std::array<int32_t, 4>> g_caretBands;

// A picture drawn into an editor's view paints over a caret beside it
// outside any repaint: the editor is told the band, in document
// coordinates, after the pixels are down; a browser view tells nothing.
TEST_F(XImageDisplay, APictureDrawnInAnEditorViewIsFollowedByItsCaretsRedraw) {
  FE_EditorViewOps ops{};
  ops.editorCaretAfterRepaint = [](ViewContext*, int32_t x, int32_t top, int32_t width, int32_t height) {
    g_caretBands.push_back({x, top, width, height});
  };
  FE_InstallEditorViewOps(ops);
  MakeImage(
      4, 3, [](uint32_t, uint32_t) { return kRed; }, [](uint32_t, uint32_t) { return true; }, false);
  context_->feData->scrollY = 20;
  for (uint8_t editor : {0, 1}) {
    g_caretBands.clear();
    context_->isEditor = editor;
    fe_DisplayPixmap(nullptr, 12, context_, &image_, nullptr, 50, 60, 1, 1, 3, 2, 0, 0);
    EXPECT_EQ(At(51, 41), kRed);
    using Bands = std::vector<std::array<int32_t, 4>>;
    // The band is the drawn part, not the whole image: 50 + 1, 60 + 1, then 3 x 2. Its top stays
    // 61 although scrolling puts the pixels at view row 41.
    const Bands expected = editor ? Bands{{51, 61, 3, 2}} : Bands{};
    EXPECT_EQ(g_caretBands, expected);
  }
  g_caretBands.clear();
  // isEditor is still 1 from the loop's last pass, so it is the zero width that keeps the hook
  // from being called.
  fe_DisplayPixmap(nullptr, 12, context_, &image_, nullptr, 50, 60, 0, 0, 0, 3, 0, 0);
  EXPECT_TRUE(g_caretBands.empty());
  context_->isEditor = 0;
  // Takes the hook out again so that drawing in later tests does not reach it.
  FE_ResetEditorViewOps();
}

TEST_F(XImageDisplay, BackgroundTilesStartAtTheImageOrigin) {
  MakeImage(
      10, 10, [](uint32_t x, uint32_t y) { return x == 0 && y == 0   ? kRed
                                                  : x == 5 && y == 5 ? kBlue
                                                                     : kGreen; },
      [](uint32_t, uint32_t) { return true; }, false);
  // An area larger than the image is tiled, with the pattern anchored at (20, 30) rather than at
  // the area's corner (25, 35). Red therefore recurs where x - 20 and y - 30 are multiples of 10,
  // as at (30, 40) and (110, 120). The area ends at (124, 134).
  fe_DisplayPixmap(nullptr, 12, context_, &image_, nullptr, 20, 30, 5, 5, 100, 100, 0, 0);
  EXPECT_EQ(At(25, 35), kBlue) << "the area's corner shows the image's (5, 5)";
  EXPECT_EQ(At(30, 40), kRed);
  EXPECT_EQ(At(110, 120), kRed);
  EXPECT_EQ(At(24, 35), kWhite);
  EXPECT_EQ(At(125, 135), kWhite);
}

TEST_F(XImageDisplay, TransparentImagesDrawOnlyThroughTheClipRegion) {
  // Opaque left half.
  MakeImage(
      8, 8, [](uint32_t, uint32_t) { return kRed; }, [](uint32_t x, uint32_t) { return x < 4; }, true);
  // Unlike an image without a mask, which the other tests draw with no clip region, a masked one
  // needs a region before anything appears.
  fe_DisplayPixmap(nullptr, 12, context_, &image_, &mask_, 40, 40, 0, 0, 8, 8, 0, 0);
  EXPECT_EQ(At(41, 41), kWhite) << "no clip region: not drawn";
  // The right edge is exclusive: column 41 is drawn, while column 42 is opaque in the mask but
  // already outside.
  Clip(0, 0, 42, 200);
  fe_DisplayPixmap(nullptr, 12, context_, &image_, &mask_, 40, 40, 0, 0, 8, 8, 0, 0);
  EXPECT_EQ(At(40, 40), kRed);
  EXPECT_EQ(At(41, 47), kRed);
  EXPECT_EQ(At(42, 40), kWhite) << "outside the clip";
  EXPECT_EQ(At(45, 40), kWhite) << "transparent";
}

TEST_F(XImageDisplay, TransparentBackgroundTilesDrawInsideTheClipRectangles) {
  MakeImage(
      4, 4, [](uint32_t, uint32_t) { return kBlue; }, [](uint32_t x, uint32_t y) { return x == 0 && y == 0; }, true);
  // The only opaque pixel of each 4 x 4 tile falls where both coordinates are multiples of 4. With
  // the clip covering 10 to 29, (12, 12) and (28, 28) show, while (8, 8) and (32, 32) are cut off.
  Clip(10, 10, 30, 30);
  fe_DisplayPixmap(nullptr, 12, context_, &image_, &mask_, 0, 0, 0, 0, 40, 40, 0, 0);
  EXPECT_EQ(At(12, 12), kBlue);
  EXPECT_EQ(At(28, 28), kBlue);
  EXPECT_EQ(At(13, 12), kWhite) << "transparent";
  EXPECT_EQ(At(8, 8), kWhite) << "opaque but outside the clip";
  EXPECT_EQ(At(32, 32), kWhite);
}

TEST_F(XImageDisplay, IconsWithoutPixmapsAreFiftyPixelBoxes) {
  int32_t width = 0, height = 0;
  fe_IconDimensions(nullptr, 14, context_, &width, &height, 40);
  EXPECT_EQ(width, 50);
  EXPECT_EQ(height, 50);
  // The box runs from (20, 20) to (69, 69). Its inside is left alone, so (35, 35) keeps the white
  // of the target.
  fe_DisplayIcon(nullptr, 13, context_, 20, 20, 40);
  EXPECT_TRUE(At(20, 20) != kWhite || At(69, 69) != kWhite) << "the box's shadows";
  EXPECT_EQ(At(35, 35), kWhite);

  // An icon with a pixmap and mask draws its opaque pixels only.
  Pixmap pixmap = XCreatePixmap(display_, target_, 3, 1, DefaultDepth(display_, DefaultScreen(display_)));
  GC gc = XCreateGC(display_, pixmap, 0, nullptr);
  XSetForeground(display_, gc, kGreen);
  XFillRectangle(display_, pixmap, gc, 0, 0, 3, 1);
  XFreeGC(display_, gc);
  // Bitmap data for Xlib has the leftmost pixel in the low bit, the reverse of the image masks
  // above: 0x05 makes columns 0 and 2 opaque.
  static const char maskBits[] = {0x05};
  Pixmap mask = XCreateBitmapFromData(display_, target_, maskBits, 3, 1);
  fe_icons[41] = {pixmap, mask, 3, 1};
  fe_IconDimensions(nullptr, 14, context_, &width, &height, 41);
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 1);
  // The region covers the whole target, so only the icon's mask can keep a pixel from being drawn.
  Clip(0, 0, 200, 200);
  fe_DisplayIcon(nullptr, 13, context_, 100, 100, 41);
  EXPECT_EQ(At(100, 100), kGreen);
  EXPECT_EQ(At(101, 100), kWhite);
  EXPECT_EQ(At(102, 100), kGreen);
  // The table is shared by the whole program, so the entry is cleared before the pixmaps it names
  // are freed.
  fe_icons[41] = {};
  XFreePixmap(display_, pixmap);
  XFreePixmap(display_, mask);
}

TEST(XImageIconData, PixelsForTheConverters) {
  // The converters get the built-in picture: the not-found icon is 29 x 32
  // with transparent pixels around its frame; a number without one is 0 x 0.
  int32_t width = -1, height = -1;
  fe_IconDataSize(18, &width, &height);
  EXPECT_EQ(width, 29);
  EXPECT_EQ(height, 32);
  fe_IconDataSize(3, &width, &height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  const fe_IconData* data = fe_BuiltinIconData(18);
  const fe_IconColor* colors = fe_BuiltinIconColors();
  ASSERT_NE(data, nullptr);
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(colors[21].red, 255);  // the palette's red
  EXPECT_EQ(colors[21].green, 0);

  for (uint8_t depth : {uint8_t(32), uint8_t(16)}) {
    IMG_ColorSpace* space = IMG_NewTrueColorSpace(kLayout, depth);
    // The row length stays 116 bytes at both depths. At 16 bits only 58 of them hold pixels, so
    // the converter has to step by the header's rowBytes and not by width times pixel size.
    const int bpp = depth / 8, rowBytes = 29 * 4;
    std::vector<uint8_t> bits(size_t(rowBytes) * 32, 0);
    IMG_PixmapHeader header{29, 32, rowBytes, space, nullptr, bits.data(), nullptr};
    ASSERT_EQ(fe_IconDataToPixels(18, &header), 1);
    int opaque = 0, clear = 0;
    for (uint32_t y = 0; y < 32; ++y)
      for (uint32_t x = 0; x < 29; ++x) {
        // Starts at zero because a 16-bit pixel fills only two of the four bytes.
        uint32_t got = 0;
        std::memcpy(&got, bits.data() + y * rowBytes + x * bpp, bpp);
        // The icon's mask has 4 bytes a row for 29 pixels, lowest bit first: x = 10 is bit 2 of
        // byte 1. A null mask means that every pixel is opaque.
        bool set = !data->mask || (data->mask[y * 4 + x / 8] >> (x % 8)) & 1;
        const fe_IconColor& c = colors[data->indexes[y * 29 + x]];
        // At 16 bits each component keeps its top four bits, so red (255, 0, 0) becomes 0x0F00.
        // Transparent pixels come out white at both depths, 0xFFFFFF or 0x0FFF.
        uint32_t want = depth == 32
                            ? (set ? uint32_t(c.red) << 16 | c.green << 8 | c.blue : 0xFFFFFFu)
                            : (set ? uint32_t((c.red >> 4) << 8 | (c.green >> 4) << 4 | (c.blue >> 4)) : 0x0FFFu);
        ASSERT_EQ(got, want) << int(depth) << " at " << x << "," << y;
        (set ? opaque : clear)++;
      }
    EXPECT_GT(opaque, 0);
    IMG_DropColorSpace(space);
  }
  IMG_ColorSpace* eight = IMG_NewTrueColorSpace(kLayout, 8);
  uint8_t bits[8] = {};
  IMG_PixmapHeader header{2, 2, 4, eight, nullptr, bits, nullptr};
  // A refused conversion returns 0 and leaves the buffer, 2 rows of 4 bytes, all zero.
  EXPECT_EQ(fe_IconDataToPixels(18, &header), 0);
  EXPECT_EQ(std::count(bits, bits + 8, 0), 8);
  EXPECT_EQ(fe_IconDataToPixels(3, &header), 0);
  IMG_DropColorSpace(eight);
}

TEST(XImageGroupNotice, MessagesSetAndClearTheViewFlags) {
  FrontEndViewData view{};
  ViewContext context{};
  context.feData = &view;
  struct {
    int32_t message;
    uint8_t loading, looping, interrupted;
  } steps[] = {{IMG_GroupStartedLoading, 1, 0, 0},
               {IMG_GroupStartedLooping, 1, 1, 0},
               {IMG_GroupAborted, 1, 1, 1},
               {IMG_GroupFinishedLoading, 0, 1, 1},
               {IMG_GroupFinishedLooping, 0, 0, 1}};
  for (auto& s : steps) {
    fe_ImageGroupNotice(nullptr, s.message, nullptr, &context);
    EXPECT_EQ(view.imagesLoading, s.loading) << s.message;
    EXPECT_EQ(view.imagesLooping, s.looping) << s.message;
    EXPECT_EQ(view.imagesInterrupted, s.interrupted) << s.message;
  }
  // Show images acts on an interrupted view when images load by themselves.
  fe_autoLoadImages = true;
  // With automatic loading on, this call clears the interrupted flag that the messages left set.
  fe_LoadAllDelayedImages(&context);
  EXPECT_EQ(view.imagesInterrupted, 0);
  view.imagesInterrupted = 0;
  fe_LoadDelayedImages(&context, "http://x/a.gif");
  EXPECT_EQ(view.imagesInterrupted, 0);
}

// Show images hands the user's choice to layout, which then loads that
// image (or every one) although images do not load by themselves.
TEST(XImageGroupNotice, ShowImagesReachesLayoutsChoice) {
  FrontEndViewData view{};
  ViewContext context{};
  context.feData = &view;
  // The setting is global, so it is saved here and restored at the end.
  bool autoLoad = fe_autoLoadImages;
  fe_autoLoadImages = false;
  // The counter is shared between tests, so only its increase is compared.
  int reloads = xvtest::doubles().reloads;
  fe_LoadDelayedImages(&context, "http://x/a.gif");
  EXPECT_TRUE(LO_DelayedImageChosen("http://x/a.gif"));
  EXPECT_FALSE(LO_DelayedImageChosen("http://x/b.gif"));
  EXPECT_EQ(xvtest::doubles().reloads, reloads + 1);
  // After this no single address is kept as the choice: b.gif, refused a moment ago, is now
  // accepted too.
  fe_LoadAllDelayedImages(&context);
  EXPECT_TRUE(LO_DelayedImageChosen("http://x/b.gif"));
  // The choice is held by layout and not by the view, so it would outlive this test if it were not
  // cleared.
  LO_SetDelayedImageURL(nullptr, false);
  EXPECT_FALSE(LO_DelayedImageChosen("http://x/a.gif"));
  fe_autoLoadImages = autoLoad;
}

}  // namespace

namespace {

TEST(XImageDisplay8Bit, IndexedRowsReachAnEightBitServer) {
  xvtest::Server* server = xvtest::Server::Get("1024x768x8");
  ASSERT_NE(server, nullptr);
  Display* display = server->display();
  ASSERT_EQ(DefaultDepth(display, DefaultScreen(display)), 8);
  ViewContext* context = xvtest::NewContext(server, VC_Browser);
  Widget area = XtVaCreateManagedWidget("drawingArea", widgetClass, reinterpret_cast<Widget>(context->feData->shell),
                                        XtNwidth, 50, XtNheight, 50, nullptr);
  XtRealizeWidget(area);
  context->feData->drawingArea = area;
  // All eight bits go to the first component at shift 0, so a byte in the row is the pixel value
  // itself.
  const uint8_t indexBits[6] = {8, 0, 0, 0, 0, 0};
  context->colorSpace = IMG_NewTrueColorSpace(indexBits, 8);
  Pixmap target = XCreatePixmap(display, XtWindow(area), 50, 50, 8);
  fe_Drawable drawable{target, 0, 0, 0, nullptr};
  context->feData->drawable = &drawable;

  IMG_PixmapHeader image{};
  fe_NewPixmap(nullptr, 8, context, 5, 2, &image, nullptr);
  ASSERT_NE(image.bits, nullptr);
  EXPECT_EQ(image.rowBytes, 8u);
  // Row 0 gets 1 to 5 and row 1 gets 11 to 15. No two pixels are alike and none is zero, so a
  // swapped row, a shifted column or a missing pixel would show. The rows are 8 bytes apart, not
  // 5.
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 5; ++x) image.bits[y * image.rowBytes + x] = static_cast<uint8_t>(10 * y + x + 1);
  fe_UpdatePixmap(nullptr, 9, context, &image, 0, 0, 5, 2);
  fe_DisplayPixmap(nullptr, 12, context, &image, nullptr, 3, 4, 0, 0, 5, 2, 0, 0);
  // XGetImage returns pixel values rather than colours, so the check does not depend on what the
  // colormap holds.
  XImage* read = XGetImage(display, target, 3, 4, 5, 2, AllPlanes, ZPixmap);
  ASSERT_NE(read, nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(XGetPixel(read, x, y), static_cast<unsigned long>(10 * y + x + 1));
  XDestroyImage(read);
  // The image goes while the view still exists, and its colour space reference is dropped
  // separately from the view's.
  fe_DestroyPixmap(nullptr, 11, context, &image);
  IMG_DropColorSpace(image.colorSpace);
  XFreePixmap(display, target);
  IMG_DropColorSpace(context->colorSpace);
  xvtest::FreeContext(context);
}

}  // namespace
