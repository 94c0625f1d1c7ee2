// JPEG, PNG and XBM decoders, and the size step and row output they share.
#include <gtest/gtest.h>
#include "image/tests/imgharness.h"

#include <png.h>

using namespace imgtest;

namespace {

// Copies the text without its terminating zero, so the decoder sees only the characters.
std::vector<uint8_t> Bytes(const char* text) { return std::vector<uint8_t>(text, text + strlen(text)); }

class Decoders : public ImageTest {
 protected:
  // Splits a pixel of the form 0x00RRGGBB; the top byte is ignored.
  static void Rgb(uint32_t v, int* r, int* g, int* b) {
    *r = static_cast<int>(v >> 16 & 0xFF);
    *g = static_cast<int>(v >> 8 & 0xFF);
    *b = static_cast<int>(v & 0xFF);
  }
};

// ---- JPEG -----------------------------------------------------------------------

TEST_F(Decoders, JpegAtAnyWriteSizeMatchesOneWrite) {
  // In these tests the number after the data names the format: 1 for GIF, 2 for XBM, 3 for JPEG
  // and 5 for PNG.
  std::vector<uint8_t> jpeg = EncodeJPEG(40, 24, 3, false);
  IMG_ImageRequest* whole = Decode("http://h/a.jpg", Group(), jpeg, 3);
  ASSERT_EQ(whole->container->state, IMG_StateComplete);
  // The last argument is the write size, here one byte at a time, so the decoder has to suspend
  // and resume at each position in the file. The separate address keeps this request from finding
  // the container of the first.
  IMG_ImageRequest* bytewise = Decode("http://h/b.jpg", Group(), jpeg, 3, nullptr, 1);
  ASSERT_EQ(bytewise->container->state, IMG_StateComplete);
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 40; x++) ASSERT_EQ(Pixel32(whole, x, y), Pixel32(bytewise, x, y));
  int r, g, b;
  // The right end of the top row, where the ramp is strongest; it also catches swapped red and
  // blue.
  Rgb(Pixel32(whole, 39, 0), &r, &g, &b);
  EXPECT_GT(r, 200);  // the encoder's red ramp
  EXPECT_LT(g, 60);
}

// On a plain 32-bit display libjpeg writes the pixmap's rows itself: the
// same colours as the converter writes for a 24-bit display, with every pad
// byte 0 as the converter leaves it, baseline and progressive, whole or
// fed a few bytes at a time.
TEST_F(Decoders, JpegRowsWrittenInPlaceMatchTheConvertedOnes) {
  for (bool progressive : {false, true}) {
    // At 37 pixels a 24-bit row has 111 bytes, not a multiple of 4, so the rows of the two pixmaps
    // have to be found through their own rowBytes.
    std::vector<uint8_t> jpeg = EncodeJPEG(37, 29, 3, progressive);
    for (size_t chunk : {size_t{0}, size_t{7}}) {
      // Makes the addresses differ for each combination, so no request reuses a picture decoded
      // earlier in the loop.
      const std::string tag = std::to_string(progressive) + "-" + std::to_string(chunk);
      IMG_ImageRequest* direct = Decode(("http://h/d" + tag + ".jpg").c_str(), Group(), jpeg, 3, nullptr, chunk);
      IMG_ImageRequest* converted =
          Decode(("http://h/c" + tag + ".jpg").c_str(), Group(TrueColor24()), jpeg, 3, nullptr, chunk);
      ASSERT_EQ(direct->container->state, IMG_StateComplete);
      ASSERT_EQ(converted->container->state, IMG_StateComplete);
      const IMG_PixmapHeader* d = direct->container->image;
      const IMG_PixmapHeader* c = converted->container->image;
      for (uint32_t y = 0; y < 29; y++)
        for (uint32_t x = 0; x < 37; x++) {
          const uint8_t* dp = d->bits + size_t{y} * d->rowBytes + 4 * x;
          const uint8_t* cp = c->bits + size_t{y} * c->rowBytes + 3 * x;
          // The first three bytes of a 4-byte pixel are compared with the 3-byte pixel in memory
          // order, so a channel swap in one path fails here.
          ASSERT_EQ(dp[0], cp[0]) << progressive << " " << x << "," << y;
          ASSERT_EQ(dp[1], cp[1]);
          ASSERT_EQ(dp[2], cp[2]);
          ASSERT_EQ(dp[3], 0) << "pad byte at " << x << "," << y;
        }
    }
  }
}

// The file has one component; equal red, green and blue at each sampled pixel show that it was
// expanded to three.
TEST_F(Decoders, GreyJpegGoesThroughRgb) {
  IMG_ImageRequest* r = Decode("http://h/grey.jpg", Group(), EncodeJPEG(16, 16, 1, false), 3);
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  for (int x = 0; x < 16; x += 5) {
    int red, green, blue;
    Rgb(Pixel32(r, x, 3), &red, &green, &blue);
    EXPECT_EQ(red, green);
    EXPECT_EQ(green, blue);
  }
}

TEST_F(Decoders, ProgressiveJpegEndsWithAFinalPass) {
  std::vector<uint8_t> jpeg = EncodeJPEG(64, 48, 3, true);
  IMG_ImageRequest* base = Decode("http://h/base.jpg", Group(), EncodeJPEG(64, 48, 3, false), 3);
  // Chunk 0 feeds the file in one write, and 97 cuts it at places unrelated to its structure.
  for (size_t chunk : {size_t{0}, size_t{97}}) {
    std::vector<Message> log;
    std::string url = "http://h/prog" + std::to_string(chunk) + ".jpg";
    IMG_ImageRequest* r = Request(url.c_str(), Group(), &log);
    Feed(r->container, jpeg, 3, chunk);
    RunTimers();
    ASSERT_EQ(r->container->state, IMG_StateComplete) << chunk;
    EXPECT_EQ(r->container->decodedHeight, 48);
    // The same image as the sequential file, within the coder's error.
    int r1, g1, b1, r2, g2, b2;
    Rgb(Pixel32(r, 50, 40), &r1, &g1, &b1);
    Rgb(Pixel32(base, 50, 40), &r2, &g2, &b2);
    // The two files are coded separately, so their colours may differ slightly; 12 levels are
    // allowed.
    EXPECT_NEAR(r1, r2, 12);
    EXPECT_NEAR(g1, g2, 12);
    auto n = Numbers(log);
    // Message 4 goes out when rows are shown, as HeldBackRowsUntilTheEnd checks; here at least one
    // is needed.
    EXPECT_NE(std::find(n.begin(), n.end(), 4), n.end());
  }
}

// A CR LF pair and a lone CR each become one LF, and the control character 0x01 is dropped. Writes
// of 3 bytes let the comment arrive in pieces, so the result must not depend on a CR and its LF
// coming together.
TEST_F(Decoders, JpegCommentReadsCrLfAsLf) {
  IMG_ImageRequest* r =
      Decode("http://h/c.jpg", Group(), EncodeJPEG(8, 8, 3, false, 90, "one\r\ntwo\rthree\x01!"), 3, nullptr, 3);
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  ASSERT_NE(r->container->comment, nullptr);
  EXPECT_STREQ(r->container->comment, "one\ntwo\nthree!");
}

TEST_F(Decoders, CorruptJpegFails) {
  std::vector<uint8_t> jpeg = EncodeJPEG(32, 32, 3, false);
  // Keeps only the first 30 bytes and follows them with 40 zeros, so no picture data can be
  // decoded.
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 30);
  cut.insert(cut.end(), 40, 0x00);
  std::vector<Message> log;
  IMG_ImageRequest* r = Decode("http://h/bad.jpg", Group(), cut, 3, &log);
  EXPECT_EQ(r->container->state, IMG_StateFailed);
  ASSERT_FALSE(log.empty());
  // Message 14 has to be the last one: nothing may follow the report of the failure.
  EXPECT_EQ(log.back().message, 14);
}

// ---- PNG ------------------------------------------------------------------------

TEST_F(Decoders, PngFormsBecomeRgb) {
  struct Case {
    const char* name;
    int colorType, depth;
    bool interlace;
    std::vector<uint8_t> pixels;  // one row of 2 pixels
    bool background;
    uint32_t first, second;
  };
  const uint8_t bg[3] = {0, 0, 255};
  // The bytes 10, 20, 30 read as 0x0A141E, and 40, 50, 60 as 0x28323C. Without a background a
  // pixel of alpha 0 keeps its own colour; with one it turns into the blue of bg, while the opaque
  // pixel beside it is unchanged. A 16-bit grey keeps its high byte, so 0x8001 gives 0x80 in each
  // channel.
  const Case cases[] = {
      {"rgb", PNG_COLOR_TYPE_RGB, 8, false, {10, 20, 30, 40, 50, 60}, false, 0x0A141E, 0x28323C},
      {"alpha dropped", PNG_COLOR_TYPE_RGBA, 8, false, {10, 20, 30, 0, 40, 50, 60, 255}, false, 0x0A141E, 0x28323C},
      {"bKGD composited", PNG_COLOR_TYPE_RGBA, 8, false, {200, 200, 200, 0, 40, 50, 60, 255}, true, 0x0000FF, 0x28323C},
      {"grey 16", PNG_COLOR_TYPE_GRAY, 16, false, {0x80, 0x01, 0xFF, 0xFF}, false, 0x808080, 0xFFFFFF},
      {"interlaced", PNG_COLOR_TYPE_RGB, 8, true, {10, 20, 30, 40, 50, 60}, false, 0x0A141E, 0x28323C},
  };
  int i = 0;
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels;
    // Repeats the row three times, since the image is 2 x 3. The checks read the last row, which
    // in the interlaced case also needs the later passes.
    for (int y = 0; y < 3; y++) pixels.insert(pixels.end(), c.pixels.begin(), c.pixels.end());
    std::vector<uint8_t> png = EncodePNG(2, 3, c.colorType, c.depth, c.interlace, pixels, c.background ? bg : nullptr);
    std::string url = "http://h/p" + std::to_string(i++) + ".png";
    // Writes of 11 bytes split both the chunk headers and their data.
    IMG_ImageRequest* r = Decode(url.c_str(), Group(), png, 5, nullptr, 11);
    ASSERT_EQ(r->container->state, IMG_StateComplete) << c.name;
    EXPECT_EQ(Pixel32(r, 0, 2), c.first) << c.name;
    EXPECT_EQ(Pixel32(r, 1, 2), c.second) << c.name;
  }
}

TEST_F(Decoders, PngHeaderBeyondTheLimitAllocatesNothing) {
  // A valid IHDR declaring 1 x 1000000, then nothing more.
  std::vector<uint8_t> big = EncodePNG(1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {0});
  // The 8 signature bytes and the 25 bytes of the IHDR chunk.
  std::vector<uint8_t> header(big.begin(), big.begin() + 33);
  // Bytes 20 to 23 are the height, most significant byte first: 0x000F4240 is 1000000.
  header[20] = 0x00;
  header[21] = 0x0F;
  header[22] = 0x42;
  header[23] = 0x40;
  std::vector<Message> log;
  IMG_ImageRequest* r = Decode("http://h/tall.png", Group(), header, 5, &log);
  EXPECT_EQ(last_status_, IMG_BAD_DATA);
  // The failure has to come before a pixmap is requested from the display.
  EXPECT_EQ(Display().newPixmaps, 0);
  EXPECT_EQ(r->container->state, IMG_StateFailed);
}

// ---- Size step and rows -------------------------------------------------------------

TEST_F(Decoders, SizeLimitsAndNaturalSize) {
  std::vector<uint8_t> tiny = EncodePNG(1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {9});
  IMG_ImageRequest* r = Decode("http://h/1.png", Group(), tiny, 5);
  // No size was requested, so the picture keeps its own, and the target size below is 1 x 1.
  EXPECT_TRUE(r->container->naturalSize);
  int32_t w, h;
  IMG_GetTargetSize(r, &w, &h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(h, 1);

  // A GIF screen of 8001 pixels fails with -277 before any pixmap.
  GifFrame f;
  f.width = 8001;
  f.height = 1;
  std::vector<uint8_t> gif = EncodeGIF(8001, 1, {0, 0, 0, 9, 9, 9}, {});
  // Removes the trailer byte so that an image block can be appended by hand.
  gif.pop_back();
  // An image descriptor with its numbers least significant byte first: position 0, 0, width 0x1F41
  // = 8001 and height 1, then no flags. The code size 2 and an empty data block follow.
  const uint8_t desc[] = {',', 0, 0, 0, 0, 0x41, 0x1F, 1, 0, 0, 2, 0};
  gif.insert(gif.end(), desc, desc + sizeof desc);
  std::vector<Message> log;
  // The 1 x 1 picture above has already counted, so the counter starts again.
  Display().newPixmaps = 0;
  IMG_ImageRequest* wide = Decode("http://h/wide.gif", Group(), gif, 1, &log);
  EXPECT_EQ(last_status_, IMG_BAD_DATA);
  EXPECT_EQ(Display().newPixmaps, 0);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().message, 14);
  EXPECT_EQ(wide->container->state, IMG_StateFailed);
}

// Pictures decoded at once take at most 1 GiB: four of 8000 x 8000 pixels
// at four bytes a pixel get their pixmaps, a fifth fails as out of memory
// before it takes any, and one more fits once a picture has gone.
TEST_F(Decoders, PicturesDecodedAtOnceStayWithinAGigabyte) {
  std::vector<uint8_t> gif = EncodeGIF(8000, 8000, {0, 0, 0, 9, 9, 9}, {});
  gif.pop_back();
  // The same hand-made block with 0x1F40 = 8000 for both width and height. It carries no pixel
  // data, which keeps the file tiny while the size step sees the full dimensions.
  const uint8_t desc[] = {',', 0, 0, 0, 0, 0x40, 0x1F, 0x40, 0x1F, 0, 2, 0};
  gif.insert(gif.end(), desc, desc + sizeof desc);
  IMG_DisplayGroup* g = Group();
  Display().newPixmaps = 0;
  std::vector<IMG_ImageRequest*> shown;
  for (int i = 0; i < 5; ++i) {
    shown.push_back(Request(("http://h/huge" + std::to_string(i) + ".gif").c_str(), g, nullptr));
    int status = Feed(shown.back()->container, gif, 1, 0, false);
    // One picture needs 8000 * 8000 * 4 = 256000000 bytes. Four make 1024000000, below the limit
    // of 1073741824, and a fifth would reach 1280000000.
    EXPECT_EQ(status, i < 4 ? 0 : IMG_OUT_OF_MEMORY) << i;
  }
  EXPECT_EQ(Display().newPixmaps, 4);
  EXPECT_LE(IMG_CacheSize(), int64_t{1} << 30);
  IMG_ReleaseImageRequest(shown[0]);
  // Releasing the request only makes the container unused; setting the limit to 0 drops it, and
  // that gives its memory back to the total.
  IMG_SetCacheSize(0);
  IMG_ImageRequest* after = Request("http://h/after.gif", g, nullptr);
  EXPECT_EQ(Feed(after->container, gif, 1, 0, false), 0);
  // Four at first and one now: the refused picture never took a pixmap.
  EXPECT_EQ(Display().newPixmaps, 5);
  // Starts at 1 because the first request has been released above.
  for (size_t i = 1; i < shown.size(); ++i) IMG_ReleaseImageRequest(shown[i]);
  IMG_ReleaseImageRequest(after);
}

TEST_F(Decoders, ScalingTenRowsToThree) {
  GifFrame f;
  f.width = 2;
  f.height = 10;
  // Column 0 alternates black and white from row to row, so its colour tells which source row was
  // used; column 1 is white throughout.
  for (int y = 0; y < 10; y++) f.indices.insert(f.indices.end(), {static_cast<uint8_t>(y % 2), 1});
  std::vector<uint8_t> gif = EncodeGIF(2, 10, {0, 0, 0, 255, 255, 255}, {f});
  IMG_ImageRequest* r = Request("http://h/s.gif", Group(), nullptr, nullptr, 4, 3);
  Feed(r->container, gif, 1);
  RunTimers();
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  IMG_PixmapHeader* h = IMG_GetImageHeader(r);
  EXPECT_EQ(h->width, 4u);
  EXPECT_EQ(h->height, 3u);
  // Source rows whose band maps to no target row are dropped: rows 3, 6
  // and 9 (the last) are shown.
  EXPECT_EQ(Pixel32(r, 0, 0), 0xFFFFFFu);
  // Row 6 is even and so black in column 0, between the odd and white rows 3 and 9.
  EXPECT_EQ(Pixel32(r, 0, 1), 0u);
  EXPECT_EQ(Pixel32(r, 0, 2), 0xFFFFFFu);
  // Two source columns spread over four target columns, so column 3 comes from source column 1 and
  // is white even in this row.
  EXPECT_EQ(Pixel32(r, 3, 1), 0xFFFFFFu);
}

// The third argument of Group is false here, and the rows are then held until the data ends. The
// stream is driven by hand to allow a look at the state between the last block and its completion.
TEST_F(Decoders, HeldBackRowsUntilTheEnd) {
  std::vector<uint8_t> png = EncodePNG(300, 100, PNG_COLOR_TYPE_GRAY, 8, false, std::vector<uint8_t>(30000, 7));
  std::vector<Message> log;
  IMG_ImageRequest* r = Request("http://h/held.png", Group(TrueColor32(), 0, false), &log);
  NetStream* s = IMG_NewDecodeStream(2, 5, r->container->loadRecord);
  for (size_t pos = 0; pos < png.size(); pos += 500)
    s->putBlock(s->data, reinterpret_cast<const char*>(png.data() + pos),
                static_cast<int32_t>(std::min<size_t>(500, png.size() - pos)));
  auto n = Numbers(log);
  EXPECT_EQ(std::find(n.begin(), n.end(), 4), n.end());
  // Not even a delayed update is waiting, so nothing would show the rows before the end.
  EXPECT_EQ(PendingTimers(), 0);
  // The end of the data shows them.
  s->complete(s->data);
  // The stream record is the caller's to free, and only after complete, which still uses its data.
  free(s);
  EXPECT_EQ(r->container->state, IMG_StateComplete);
  n = Numbers(log);
  // A single message reports the picture, rather than one for each block or row.
  EXPECT_EQ(std::count(n.begin(), n.end(), 4), 1);
}

TEST_F(Decoders, WideRowsFlushOneRowAtATime) {
  // 8000 pixels at 32 bits: 32000 bytes a row, more than one flush band.
  std::vector<uint8_t> pixels(8000 * 2, 200);
  std::vector<uint8_t> png = EncodePNG(8000, 2, PNG_COLOR_TYPE_GRAY, 8, false, pixels);
  IMG_ImageRequest* r = Decode("http://h/widest.png", Group(), png, 5);
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  // With a row larger than a band, each of the two rows needs its own update.
  EXPECT_GE(Display().updates, 2);
  // The last pixel of the last row; grey 200 is 0xC8 in each channel.
  EXPECT_EQ(Pixel32(r, 7999, 1), 0xC8C8C8u);
}

// ---- XBM ------------------------------------------------------------------------------

const char kXbm[] =
    "#define tiny_width 10\n#define tiny_height 2\nstatic char tiny_bits[] = {\n 0x01, 0x02, 0xFF, 0x03 };\n";
// The same picture as kXbm with CR LF line ends and a byte in mixed case, so both digit ranges of
// the table are used.
const char kXbmUpper[] =
    "#define tiny_width 10\r\n#define tiny_height 2\r\nstatic char tiny_bits[] = {\n 0x01, 0x02, 0xfF, 0x03 };\n";

TEST_F(Decoders, XbmBitsLeastSignificantFirst) {
  for (const char* text : {kXbm, kXbmUpper}) {
    std::string url = std::string("http://h/") + (text == kXbm ? "a" : "b") + ".xbm";
    // Writes of 4 bytes split the size lines and the hexadecimal numbers, so the decoder has to
    // carry its state over.
    IMG_ImageRequest* r = Decode(url.c_str(), Group(), Bytes(text), 2, nullptr, 4);
    ASSERT_EQ(r->container->state, IMG_StateComplete);
    // Row 0: 0x01 sets pixel 0, 0x02 pixel 9; row 1: 0xFF pixels 0-7, 0x03 pixels 8 and 9.
    const bool set[2][10] = {{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 10; x++) {
        // Set bits are black, and clear ones have all 32 bits set, pad byte included. The mask
        // must agree with the bitmap at each pixel.
        EXPECT_EQ(Pixel32(r, x, y), set[y][x] ? 0u : 0xFFFFFFFFu) << x << "," << y;
        EXPECT_EQ(Opaque(r, x, y), set[y][x]) << x << "," << y;
      }
  }
}

TEST_F(Decoders, XbmWithABackgroundHasNoMaskAndIsNotScaled) {
  IMG_Pixel blue{0, 0, 0, 255};
  // Asks for 20 x 4 although the bitmap is 10 x 2. The pixmap gets the requested size, but the
  // bitmap stays unscaled in its top left corner.
  IMG_ImageRequest* r = Request("http://h/bg.xbm", Group(), nullptr, &blue, 20, 4);
  Feed(r->container, Bytes(kXbm), 2);
  RunTimers();
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  EXPECT_EQ(IMG_GetMaskHeader(r), nullptr);
  EXPECT_EQ(IMG_GetImageHeader(r)->width, 20u);
  EXPECT_EQ(Pixel32(r, 0, 0), 0u);
  EXPECT_EQ(Pixel32(r, 9, 0), 0u);
  EXPECT_EQ(Pixel32(r, 10, 0), 0u);  // beyond the bitmap nothing is drawn
  // On a 32-bit display clear bits are written as all ones; the background colour only removes the
  // mask.
  EXPECT_EQ(Pixel32(r, 1, 0), 0xFFFFFFFFu);
}

TEST_F(Decoders, MonochromeDisplayGetsBitsMostSignificantFirst) {
  GifFrame f;
  f.width = 8;
  f.height = 1;
  f.indices = {0, 0, 0, 0, 1, 1, 1, 1};
  IMG_ImageRequest* r =
      Decode("http://h/mono.gif", Group(Mono(), 0), EncodeGIF(8, 1, {0, 0, 0, 255, 255, 255}, {f}), 1);
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  // The group asked for mode 0, but a one-bit display turns dithering on.
  EXPECT_EQ(r->container->ditherMode, 1);
  uint8_t bits = IMG_GetImageHeader(r)->bits[0];
  // The first four pixels are black and fill the high half of the byte, since the leftmost pixel
  // is the top bit.
  EXPECT_EQ(bits & 0xF0, 0xF0);  // black pixels are set bits
  EXPECT_EQ(bits & 0x0F, 0x00);
}

}  // namespace

namespace {

TEST_F(Decoders, ProgressiveJpegRefinesFromTheTimer) {
  std::vector<uint8_t> jpeg = EncodeJPEG(64, 48, 3, true);
  std::vector<Message> log;
  IMG_ImageRequest* r = Request("http://h/timed.jpg", Group(), &log);
  NetStream* s = IMG_NewDecodeStream(2, 3, r->container->loadRecord);
  size_t half = jpeg.size() / 2;
  // Only half the file is given at first, so the timer has some scans to draw while the load is
  // still open.
  s->putBlock(s->data, reinterpret_cast<const char*>(jpeg.data()), static_cast<int32_t>(half));
  ASSERT_GT(PendingTimers(), 0);
  EXPECT_EQ(TimerDelays().front(), 100u);  // the pass timer of the first scan
  RunTimers(3);                            // pass ticks draw the scans that have arrived
  auto n = Numbers(log);
  EXPECT_NE(std::find(n.begin(), n.end(), 4), n.end());
  // Message 4 shows that rows were drawn, yet the picture can't be complete with half its data.
  EXPECT_NE(r->container->state, IMG_StateComplete);
  // Sends the rest in blocks of 300 bytes with timer ticks between them, so that drawing and input
  // alternate.
  for (size_t pos = half; pos < jpeg.size(); pos += 300) {
    s->putBlock(s->data, reinterpret_cast<const char*>(jpeg.data() + pos),
                static_cast<int32_t>(std::min<size_t>(300, jpeg.size() - pos)));
    RunTimers(2);
  }
  s->complete(s->data);
  free(s);
  // The end of the data may leave passes to the timer, so the remaining ticks have to run before
  // the state is checked.
  RunTimers();
  EXPECT_EQ(r->container->state, IMG_StateComplete);
  IMG_ImageRequest* whole = Decode("http://h/timed-whole.jpg", Group(), jpeg, 3);
  for (int y = 0; y < 48; y += 7)
    for (int x = 0; x < 64; x += 9) EXPECT_EQ(Pixel32(r, x, y), Pixel32(whole, x, y)) << x << "," << y;
  // A finished picture must leave no timer behind that could still refer to its decoder.
  EXPECT_EQ(PendingTimers(), 0);
}

TEST_F(Decoders, PaletteDisplaysGetCubeIndices) {
  GifFrame f;
  f.width = 6;
  f.height = 3;
  f.indices = {0, 1, 0, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1};
  std::vector<uint8_t> gif = EncodeGIF(6, 3, {0, 0, 0, 255, 255, 255}, {f});
  for (int32_t mode : {0, 1}) {
    std::string url = "http://h/cube" + std::to_string(mode) + ".gif";
    IMG_ImageRequest* r = Decode(url.c_str(), Group(Pseudo256(), mode), gif, 1);
    ASSERT_EQ(r->container->state, IMG_StateComplete);
    EXPECT_EQ(r->container->ditherMode, mode);
    IMG_PixmapHeader* h = IMG_GetImageHeader(r);
    const IMG_MapEntry* map = h->colorSpace->mapEntries;
    for (int i = 0; i < 18; i++) {
      // Pixels are compared through the colour map, because the index that stands for black or
      // white depends on the cube.
      const IMG_MapEntry& e = map[h->bits[(i / 6) * h->rowBytes + i % 6]];
      // Black and white are both exact cube colours, so diffusion has no error to spread and the
      // two modes must give the same result.
      EXPECT_EQ(e.red, f.indices[i] ? 255 : 0) << mode << ":" << i;
      EXPECT_EQ(e.blue, e.red);
    }
  }
  // True colour on a palette display always diffuses.
  IMG_ImageRequest* j = Decode("http://h/cube.jpg", Group(Pseudo256(), 0), EncodeJPEG(16, 8, 3, false), 3);
  ASSERT_EQ(j->container->state, IMG_StateComplete);
  EXPECT_EQ(j->container->ditherMode, 1);
}

}  // namespace
