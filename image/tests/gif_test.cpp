// GIF decoder: pixels, write boundaries, LZW corner cases, interlacing,
// transparency, disposal, delays.
#include <gtest/gtest.h>
#include "image/tests/imgharness.h"

#include <random>

using namespace imgtest;

namespace {

// Index i is red i*16, green 255 - i*16, blue 7.
std::vector<uint8_t> Palette16() {
  // Entry 15 is 240, 15, 7, so no channel overflows its byte. The 16 entries take 48 bytes, which
  // the 13 + 48 offsets in the tests below count on.
  std::vector<uint8_t> p;
  for (int i = 0; i < 16; i++) {
    p.push_back(static_cast<uint8_t>(i * 16));
    p.push_back(static_cast<uint8_t>(255 - i * 16));
    p.push_back(7);
  }
  return p;
}
// Packs an entry of Palette16 as red, green, blue from bit 16 down, the form Pixel32 is compared
// in; the two must change together. Index 2 gives 32, 223, 7, or 0x20DF07.
uint32_t Colour(int i) { return static_cast<uint32_t>(i * 16) << 16 | static_cast<uint32_t>(255 - i * 16) << 8 | 7; }

GifFrame Frame(int w, int h, int seed = 0) {
  GifFrame f;
  f.width = w;
  f.height = h;
  // 7 and 16 share no factor, so any 16 pixels in a row use all 16 indices; a 4x4 frame holds each
  // index once. With seed 0 it starts 0, 7, 14, 5.
  for (int i = 0; i < w * h; i++) f.indices.push_back(static_cast<uint8_t>((i * 7 + seed) % 16));
  return f;
}

class GifDecoder : public ImageTest {
 protected:
  // Adds the frame's offset to find its place on the screen. ASSERT_EQ leaves only this helper on
  // a mismatch; the calling test goes on.
  void ExpectPixels(IMG_ImageRequest* r, const GifFrame& f) {
    for (int y = 0; y < f.height; y++)
      for (int x = 0; x < f.width; x++)
        ASSERT_EQ(Pixel32(r, f.left + x, f.top + y), Colour(f.indices[y * f.width + x])) << x << "," << y;
  }
};

TEST_F(GifDecoder, AnyWriteSizeGivesThePixels) {
  GifFrame f = Frame(37, 23);
  std::vector<uint8_t> gif = EncodeGIF(37, 23, Palette16(), {f});
  // Chunk 0 makes Feed send the whole file in one write; 1 puts a write boundary between any two
  // bytes, so the decoder has to resume in the middle of headers, palette and codes.
  for (size_t chunk : {size_t{0}, size_t{1}, size_t{7}, size_t{200}}) {
    IMG_DisplayGroup* g = Group();
    std::string url = "http://h/p" + std::to_string(chunk) + ".gif";
    IMG_ImageRequest* r = Decode(url.c_str(), g, gif, 1, nullptr, chunk);
    ASSERT_EQ(r->container->state, IMG_StateComplete) << chunk;
    ExpectPixels(r, f);
  }
}

TEST_F(GifDecoder, DeferredClearKeepsTwelveBitCodes) {
  // 6000 literal codes without a clear: the table fills at 4096 and stays.
  GifFrame f = Frame(100, 60, 3);
  // With no frames this is just header, palette and trailer. The image is appended by hand because
  // EncodeGIF gives no control over how often LzwEncode clears.
  std::vector<uint8_t> gif = EncodeGIF(100, 60, Palette16(), {});
  gif.pop_back();  // trailer
  const uint8_t desc[] = {',', 0, 0, 0, 0, 100, 0, 60, 0, 0};
  gif.insert(gif.end(), desc, desc + sizeof desc);
  // -1 leaves only the opening clear. Codes start at 5 bits with 18 the first free entry; the
  // first literal adds none, so the table is full after 4079 literals and the other 1921 stay 12
  // bits wide.
  std::vector<uint8_t> data = LzwEncode(f.indices, 4, -1);
  gif.insert(gif.end(), data.begin(), data.end());
  gif.push_back(';');
  IMG_ImageRequest* r = Decode("http://h/deferred.gif", Group(), gif, 1);
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  ExpectPixels(r, f);
}

TEST_F(GifDecoder, BadDataFails) {
  std::vector<uint8_t> good = EncodeGIF(4, 4, Palette16(), {Frame(4, 4)});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"version", good});
  // Byte 4 is the second version digit, so the signature becomes GIF88a.
  cases.back().bytes[4] = '8';
  cases.push_back({"block", good});
  // Offset 69 is where the image separator ',' stood: 13 bytes of header, 48 of palette, 8 of
  // extension.
  cases.back().bytes[13 + 48 + 8] = 'Q';  // after the graphic control extension
  {
    std::vector<uint8_t> b(good.begin(), good.begin() + 13 + 48);
    const uint8_t rest[] = {',', 0, 0, 0, 0, 4, 0, 4, 0, 0, 13, 0};  // code size 13
    b.insert(b.end(), rest, rest + sizeof rest);
    cases.push_back({"code size", b});
  }
  {
    std::vector<uint8_t> b(good.begin(), good.begin() + 13 + 48);
    // Code size 12 (13-bit codes): clear, literal 0, then 4098 three times,
    // each the next free code, which lies past the 4097-entry tables.
    const uint8_t rest[] = {',',  0,    0,    0,    0,    4,    0,    4,    0,    0,    12, 10,
                            0x00, 0x10, 0x00, 0x08, 0x40, 0x01, 0x28, 0x00, 0x03, 0x20, 0,  ';'};
    // Codes are packed low bit first: clear code 4096 sets only bit 12, the 0x10 of the second
    // data byte. End code 4097 closes the ten bytes, so the data is not cut short.
    b.insert(b.end(), rest, rest + sizeof rest);
    cases.push_back({"code size 12", b});
  }
  {
    std::vector<uint8_t> b(good.begin(), good.begin() + 13 + 48);
    // Code size 2: literal 1, then code 7, above the next free code 6.
    const uint8_t rest[] = {',', 0, 0, 0, 0, 4, 0, 4, 0, 0, 2, 1, 0x39, 0, ';'};
    b.insert(b.end(), rest, rest + sizeof rest);
    cases.push_back({"code", b});
  }
  int i = 0;
  for (const Case& c : cases) {
    std::vector<Message> log;
    std::string url = "http://h/bad" + std::to_string(i++) + ".gif";
    IMG_ImageRequest* r = Decode(url.c_str(), Group(), c.bytes, 1, &log);
    EXPECT_TRUE(r->container->state == IMG_StateFailed || r->container->state == IMG_StateAborted) << c.name;
    // log.back() needs a non-empty log, so this one has to be an ASSERT.
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_TRUE(log.back().message == 14 || log.back().message == 15) << c.name;
  }
}

TEST_F(GifDecoder, Gif87TakesTheFirstImageSize) {
  GifFrame f = Frame(5, 3);
  f.left = 9;
  f.top = 9;
  // The screen is declared 200x100 and the frame sits at 9,9, so a decoder going by the screen
  // would report a different size and place.
  std::vector<uint8_t> gif = EncodeGIF(200, 100, Palette16(), {f}, -1, true);
  IMG_ImageRequest* r = Decode("http://h/87.gif", Group(), gif, 1);
  int32_t w = 0, h = 0;
  IMG_GetNaturalSize(r, &w, &h);
  EXPECT_EQ(w, 5);
  EXPECT_EQ(h, 3);
  // The decoded image starts at the origin, and ExpectPixels adds the frame's offset, so that
  // offset has to go first.
  f.left = f.top = 0;
  ExpectPixels(r, f);
}

TEST_F(GifDecoder, InterlacedRowsLandInPlace) {
  // Short heights leave passes empty: 1 fills only the first, 2 the first and last. 17 gives the
  // first pass a third row, 16. Consecutive rows start 5 indices apart (mod 16), so swapped
  // neighbours show up.
  for (int height : {1, 2, 5, 16, 17}) {
    GifFrame f = Frame(3, height, height);
    f.interlaced = true;
    std::vector<uint8_t> gif = EncodeGIF(3, height, Palette16(), {f});
    std::string url = "http://h/i" + std::to_string(height) + ".gif";
    IMG_ImageRequest* r = Decode(url.c_str(), Group(), gif, 1, nullptr, 5);
    ASSERT_EQ(r->container->state, IMG_StateComplete) << height;
    ExpectPixels(r, f);
  }
}

TEST_F(GifDecoder, TransparencyMaskOrBackground) {
  GifFrame f = Frame(4, 4);
  // Index 3 occurs at just one pixel, number 5 (5 * 7 % 16 = 3), which is x 1, y 1.
  f.transparent = 3;
  std::vector<uint8_t> gif = EncodeGIF(4, 4, Palette16(), {f});
  IMG_ImageRequest* masked = Decode("http://h/t.gif", Group(), gif, 1);
  ASSERT_NE(IMG_GetMaskHeader(masked), nullptr);
  for (int i = 0; i < 16; i++) EXPECT_EQ(Opaque(masked, i % 4, i / 4), f.indices[i] != 3) << i;

  IMG_DisplayGroup* g = Group();
  IMG_Pixel grey{0, 50, 60, 70};
  IMG_ImageRequest* r = Request("http://h/t.gif", g, nullptr, &grey);
  // The URL is the same, but a request with a background colour can't share the masked image: its
  // transparent pixels are painted over and it has no mask.
  EXPECT_NE(r->container, masked->container);
  Feed(r->container, gif, 1);
  RunTimers();
  EXPECT_EQ(IMG_GetMaskHeader(r), nullptr);
  for (int i = 0; i < 16; i++) {
    if (f.indices[i] != 3) continue;
    EXPECT_EQ(Pixel32(r, i % 4, i / 4), 50u << 16 | 60u << 8 | 70u);
  }
}

TEST_F(GifDecoder, DisposalTwoClearsBeforeTheNextFrame) {
  GifFrame first = Frame(4, 4);
  // No pixel uses index 15, so the first frame is opaque throughout. Declaring it transparent lets
  // cleared pixels read as not opaque afterwards.
  first.transparent = 15;
  first.disposal = 2;
  first.indices.assign(16, 1);
  GifFrame second;
  second.left = 0;
  second.top = 0;
  second.width = 2;
  second.height = 2;
  second.transparent = 15;
  second.indices = {2, 2, 2, 2};
  std::vector<uint8_t> gif = EncodeGIF(4, 4, Palette16(), {first, second});
  IMG_ImageRequest* r = Decode("http://h/dispose.gif", Group(), gif, 1);
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  // The second frame covers only the top left 2x2. Without the clearing, the other 12 pixels would
  // still be opaque from the first frame.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(Opaque(r, x, y), x < 2 && y < 2) << x << "," << y;
  EXPECT_EQ(Pixel32(r, 1, 1), Colour(2));
}

TEST_F(GifDecoder, FrameDelaysHoldTheStream) {
  GifFrame a = Frame(2, 2), b = Frame(2, 2, 5);
  // Delays are in hundredths of a second: 25 becomes a 250 ms timer, while 0 still gets one of 10
  // ms.
  a.delay = 0;
  b.delay = 25;
  std::vector<uint8_t> gif = EncodeGIF(2, 2, Palette16(), {a, b});
  gif.insert(gif.end(), {'t', 'r', 'a', 'i', 'l'});  // ignored after ";"
  std::vector<Message> log;
  IMG_ImageRequest* r = Request("http://h/delay.gif", Group(), &log);
  Feed(r->container, gif, 1);
  // Held after the first frame until its 10 ms delay fires.
  EXPECT_EQ(TimerDelays().back(), 10u);
  auto n = Numbers(log);
  EXPECT_EQ(std::count(n.begin(), n.end(), 5), 1);
  // All bytes have been fed by now, yet the second frame waits behind the first one's timer, so
  // message 5 has come once and the image isn't complete.
  EXPECT_NE(r->container->state, IMG_StateComplete);
  RunTimers();
  EXPECT_EQ(r->container->state, IMG_StateComplete);
  auto delays = TimerDelays();
  // Searched for rather than read from the end, as the list also keeps timers that have fired.
  EXPECT_NE(std::find(delays.begin(), delays.end(), 250u), delays.end());
  n = Numbers(log);
  EXPECT_EQ(std::count(n.begin(), n.end(), 5), 2);
  EXPECT_EQ(n.back(), 7);
}

TEST_F(GifDecoder, FewColoursOnAPaletteDisplayNeedNoDither) {
  std::vector<uint8_t> palette(256 * 3, 0);
  // Odd entries are red and even ones black, so 256 entries hold two distinct colours. The group
  // asks for dither mode 2 and the decoder must still settle on 0.
  for (int i = 0; i < 256; i++) palette[3 * i] = i % 2 ? 255 : 0;
  GifFrame f = Frame(4, 4);
  std::vector<uint8_t> gif = EncodeGIF(4, 4, palette, {f});
  IMG_ImageRequest* r = Decode("http://h/two.gif", Group(Pseudo256(), 2), gif, 1);
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  EXPECT_EQ(r->container->ditherMode, 0);
  IMG_ImageRequest* rich =
      Decode("http://h/rich.gif", Group(Pseudo256(), 2), EncodeGIF(4, 4, Palette16(), {Frame(4, 4)}), 1);
  EXPECT_EQ(rich->container->ditherMode, 0);  // 16 distinct colours is the limit
}

}  // namespace

namespace {

TEST_F(GifDecoder, WiderLaterFrameWidensTheScreen) {
  GifFrame a = Frame(4, 4), b = Frame(8, 4, 2);
  std::vector<uint8_t> gif = EncodeGIF(4, 4, Palette16(), {a, b});
  // The count runs on across decodes, so only the difference matters: one pixmap for the 4-wide
  // screen and one more when the second frame widens it to 8.
  int pixmaps = Display().newPixmaps;
  IMG_ImageRequest* r = Decode("http://h/wider.gif", Group(), gif, 1, nullptr, 9);
  ASSERT_EQ(r->container->state, IMG_StateComplete);
  EXPECT_EQ(Display().newPixmaps, pixmaps + 2);
  int32_t w, h;
  IMG_GetNaturalSize(r, &w, &h);
  EXPECT_EQ(w, 8);
  IMG_GetTargetSize(r, &w, &h);
  EXPECT_EQ(w, 4);  // the target stays; the wider frame is scaled into it
  // Eight columns are scaled into four, so target column 1 shows source column 2: (2 * 7 + 2) % 16
  // = 0, against index 7 there in the first frame.
  EXPECT_EQ(Pixel32(r, 1, 0), Colour(b.indices[2]));
}

// A looping extension's buffer-size sub-block makes the decoder gather that
// many bytes before it goes on; the end of data flushes what it has. A size
// above the usual 60000-byte hold limit is let in, not refused.
TEST_F(GifDecoder, BufferSizeSubBlockGathersBeforeDecoding) {
  GifFrame f = Frame(20, 10);
  struct Case {
    uint32_t bufferSize;
    size_t padding;  // comment bytes before the image
  } cases[] = {{300, 0}, {100000, 0}, {70000, 65000}};
  for (const Case& k : cases) {
    std::vector<uint8_t> gif = EncodeGIF(20, 10, Palette16(), {f});
    // The literal is split because 'A' is a hex digit and would otherwise be taken into the \x0B
    // escape. The last two bytes open a 5-byte sub-block with id 2.
    std::string ext =
        "!\xFF\x0B"
        "ANIMEXTS1.0"
        "\x05\x02";
    // The size goes low byte first: 300 is 2C 01 00 00.
    for (int i = 0; i < 4; i++) ext += static_cast<char>(k.bufferSize >> (8 * i));
    ext += '\0';
    if (k.padding) ext += "!\xFE";
    // A sub-block holds at most 255 bytes after its length byte: 65000 becomes 254 full ones and
    // one of 230. The zero length after the last ends the comment.
    for (size_t left = k.padding; left > 0;) {
      size_t n = std::min<size_t>(left, 255);
      ext += static_cast<char>(n);
      ext.append(n, 'c');
      left -= n;
      if (left == 0) ext += '\0';
    }
    size_t header = 13 + 48;
    gif.insert(gif.begin() + static_cast<std::ptrdiff_t>(header), ext.begin(), ext.end());
    IMG_ImageRequest* r = Request(("http://h/buf" + std::to_string(k.bufferSize) + ".gif").c_str(), Group(), nullptr);
    size_t firstPart = header + 3 + 11 + 7;  // through the buffer-size sub-block
    int status = Feed(r->container, gif, 1, 1000, true, 0, [&](NetStream* st, size_t pos) {
      EXPECT_NE(st->isWriteReady(st->data), 0u) << k.bufferSize << " at " << pos;
      // Only the padded case sends 1000 bytes beyond the sub-block, so the check for no decoded
      // rows runs there.
      if (pos >= firstPart + 1000 && pos - firstPart < k.bufferSize) {
        EXPECT_EQ(r->container->decodedHeight, 0) << k.bufferSize << " at " << pos;  // still gathering
      }
    });
    ASSERT_EQ(status, 0) << k.bufferSize;
    RunTimers();  // the frame's delay
    ASSERT_EQ(r->container->state, IMG_StateComplete) << k.bufferSize;
    ExpectPixels(r, f);
  }
}

}  // namespace
