/*
 * Lets the image library run in a test process with its surroundings replaced by recording fakes:
 * timers, loads, the cached test, the titler and the pixmap display. A started load is only queued
 * by StartLoad; Feed then pushes encoded bytes through a decode stream and ends the load, and
 * RunTimers fires the delays that decoding asked for. The encoders build the JPEG, PNG and GIF
 * input in memory. The records are shared by the whole process, so InstallFakes has to come before
 * the first load and ResetFakes between tests.
 */
#include "image/tests/imgharness.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <jpeglib.h>
#include <png.h>

#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feservice.h"
#include "runtime/viewcontext.h"

// ---- Front-end timers: kept until the test fires them -------------------------

namespace {
struct Timer {
  FE_TimerCallback callback;
  void* closure;
  uint32_t delay;
};
// A local static exists from first use, whatever order static objects are built in. The map sorts
// by id, and that is the order timers fire in.
std::map<uint32_t, Timer>& Timers() {
  static std::map<uint32_t, Timer> timers;
  return timers;
}
// Not put back by ResetFakes, so an id left over from an earlier test can't remove a newer timer.
uint32_t gNextTimer = 1;
// Keeps delays of timers that have fired or been removed, so a test can look for one afterwards.
std::vector<uint32_t> gDelays;
}  // namespace

static uint32_t TestTimerAdd(FE_TimerCallback callback, void* closure, uint32_t milliseconds) {
  uint32_t id = gNextTimer++;
  Timers()[id] = {callback, closure, milliseconds};
  gDelays.push_back(milliseconds);
  return id;
}

// False for an id that has already fired, since RunTimers takes a timer out before calling it.
static bool TestTimerRemove(uint32_t id) { return Timers().erase(id) > 0; }

// The event table gets this binary's doubles.
static const FE_AtStart kEventDoubles([] {
  // Entries other than the two timer ones stay null.
  FE_EventOps ops = {};
  ops.timerAdd = TestTimerAdd;
  ops.timerRemove = TestTimerRemove;
  FE_InstallEventOps(ops);
});

// The view stream hands image titles to layout's titler; here a recorder.
std::vector<std::string> gTitles;
// The text is copied into a string, so title must not be null.
static void RecordTitle(ViewContext*, const char* title) { gTitles.push_back(title); }

namespace imgtest {

int PendingTimers() { return static_cast<int>(Timers().size()); }
std::vector<uint32_t> TimerDelays() { return gDelays; }

// Fires the oldest timer first, whatever its delay, and without waiting. A callback may add
// timers, which later rounds run; rounds bounds the loop when an animation keeps adding them.
void RunTimers(int rounds) {
  while (rounds-- > 0 && !Timers().empty()) {
    auto it = Timers().begin();
    // Copied and erased before the call, because the callback may add or remove timers itself.
    Timer t = it->second;
    Timers().erase(it);
    t.callback(t.closure);
  }
}

// ---- Display ----------------------------------------------------------------------

DisplayLog& Display() {
  static DisplayLog log;
  return log;
}

namespace {

void NewPixmap(IMG_DisplayInterface*, int32_t, void* context, uint32_t width, uint32_t height, IMG_PixmapHeader* image,
               IMG_PixmapHeader* mask) {
  DisplayLog& d = Display();
  // Counts calls, not images: an image whose size changes comes here again with the same header,
  // as the frees below allow for.
  d.newPixmaps++;
  d.maxWidth = std::max(d.maxWidth, width);
  d.maxHeight = std::max(d.maxHeight, height);
  EXPECT_LE(width, 8000u);
  EXPECT_LE(height, 8000u);
  // A group's context doubles as the wanted colour space. The header gives up its hold on the old
  // one and takes its own on the new; the row size below depends on the result.
  auto* space = static_cast<IMG_ColorSpace*>(context);
  if (space && image->colorSpace != space) {
    IMG_DropColorSpace(image->colorSpace);
    image->colorSpace = IMG_HoldColorSpace(space);
  }
  image->width = width;
  image->height = height;
  image->rowBytes = IMG_RowBytes(image->colorSpace->pixelDepth, width);
  free(image->bits);
  // Zeroed, so undrawn pixels read as 0. The product is formed in size_t, so it can't wrap at 32
  // bits. failBits plays an allocation failure for the image only; the mask still gets its memory.
  image->bits = d.failBits ? nullptr : static_cast<uint8_t*>(calloc(size_t{image->rowBytes} * height, 1));
  if (mask) {
    mask->width = width;
    mask->height = height;
    mask->rowBytes = IMG_RowBytes(1, width);
    free(mask->bits);
    mask->bits = static_cast<uint8_t*>(calloc(size_t{mask->rowBytes} * height, 1));
  }
}

void UpdatePixmap(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader* h, int32_t x, int32_t y, uint32_t w,
                  uint32_t rows) {
  // Updates must come as full-width bands of rows inside the pixmap; the checks below fail the
  // test otherwise.
  Display().updates++;
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w, h->width);
  EXPECT_LE(y + rows, h->height);
}

void Control(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, int32_t control) {
  // Only control code 2 is counted; other codes leave no trace.
  if (control == 2) Display().complete++;
}

void Destroy(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader* h) {
  Display().destroys++;
  free(h->bits);
  // The header itself stays with its owner. Null bits make a later free in NewPixmap harmless.
  h->bits = nullptr;
}

void Draw(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, IMG_PixmapHeader*, int32_t x, int32_t y, int32_t xo,
          int32_t yo, int32_t w, int32_t h, int32_t tw, int32_t th) {
  DisplayLog& d = Display();
  d.displays++;
  // lastDisplay holds the arguments in this order: position, offset, size, tile size by parameter
  // order.
  int32_t v[8] = {x, y, xo, yo, w, h, tw, th};
  memcpy(d.lastDisplay, v, sizeof v);
}

void Icon(IMG_DisplayInterface*, int32_t, void*, int32_t, int32_t, int32_t) {}
// Sizes depend on the icon number, so a test can tell which icon was asked for: icon 3 is 23 by
// 33.
void IconSize(IMG_DisplayInterface*, int32_t, void*, int32_t* w, int32_t* h, int32_t icon) {
  *w = 20 + icon;
  *h = 30 + icon;
}

// Filled by position, so the order must follow IMG_DisplayOps. The first eight entries are the
// library's own object methods; the rest are the fakes above.
const IMG_DisplayOps kOps = {IMG_DisplayQueryInterface,
                             IMG_DisplayAddRef,
                             IMG_DisplayRelease,
                             IMG_DisplayHash,
                             IMG_DisplayEquals,
                             IMG_DisplayClone,
                             IMG_DisplayFinalize,
                             IMG_DisplayFreeObject,
                             NewPixmap,
                             UpdatePixmap,
                             Control,
                             Destroy,
                             Draw,
                             Icon,
                             IconSize};

// Returns 0 without moving any data. The entry stays queued until Feed ends the load or ResetFakes
// interrupts it.
int StartLoad(URLRecord* record, int32_t format, ViewContext* context,
              void (*exit)(URLRecord*, int32_t, ViewContext*)) {
  Loads().push_back({record, format, context, exit});
  return 0;
}

bool gCached = true;
bool Cached(URLRecord*) { return gCached; }

bool gLogging = true;

void Log(void* subject, int32_t message, void* data, void* closure) {
  if (!gLogging) return;
  // closure is the vector handed to Observe, so that vector must outlive the observer list.
  auto* log = static_cast<std::vector<Message>*>(closure);
  Message m{static_cast<IMG_ImageRequest*>(subject), message, *static_cast<IMG_MessageData*>(data), ""};
  // The text is copied, so a test can read it after the notification is over.
  if (message == IMG_MsgDescription && m.data.description) m.description = m.data.description;
  log->push_back(m);
}

}  // namespace

// ResetFakes doesn't touch this switch: a test that turns logging off has to turn it on again.
void SetLogging(bool on) { gLogging = on; }

IMG_DisplayInterface* NewDisplay() { return IMG_NewDisplayInterface(&kOps, nullptr); }

IMG_ColorSpace* TrueColor32() {
  static const uint8_t layout[6] = {8, 16, 8, 8, 8, 0};
  return IMG_NewTrueColorSpace(layout, 32);
}
IMG_ColorSpace* TrueColor24() {
  static const uint8_t layout[6] = {8, 16, 8, 8, 8, 0};
  return IMG_NewTrueColorSpace(layout, 24);
}
IMG_ColorSpace* Mono() { return IMG_NewGreyColorSpace(1, 1); }
IMG_ColorSpace* Pseudo256() {
  IMG_ColorMap* cube = IMG_NewColorCube(nullptr, 0, 216);
  IMG_ColorSpace* s = IMG_NewPseudoColorSpace(cube, 8, 8);
  // An identity map: an index in the colour map is also the pixel value.
  s->indexMap = static_cast<uint8_t*>(malloc(256));
  for (int i = 0; i < 256; i++) s->indexMap[i] = static_cast<uint8_t>(i);
  return s;
}

XPObserverList* Observe(std::vector<Message>* log) {
  XPObserverList* list = nullptr;
  XP_ObserverListNew(nullptr, &list);
  XP_ObserverListAdd(list, Log, log);
  return list;
}

std::vector<int32_t> Numbers(const std::vector<Message>& log) {
  std::vector<int32_t> out;
  for (const Message& m : log) out.push_back(m.message);
  return out;
}

std::vector<Load>& Loads() {
  static std::vector<Load> loads;
  return loads;
}

void InstallFakes() {
  IMG_SetLoadStarter(StartLoad);
  IMG_SetCachedTest(Cached);
  IMG_SetDocumentTitler(RecordTitle);
}

void ResetFakes() {
  // Loads still running end as interrupted, as a stopped window's would.
  while (!Loads().empty()) {
    // Copied and popped before the exit call, so the entry is gone if that call starts or looks up
    // loads; the loop then picks up whatever was added.
    Load l = Loads().back();
    Loads().pop_back();
    l.exit(l.record, IMG_INTERRUPTED, nullptr);
  }
  // Running loads were ended first, so the flush meets no image that is still loading.
  IMG_SetCacheSize(0);
  IMG_FlushCache();
  // The records are emptied last, since ending loads and flushing images can still add to them.
  // Pending timers are dropped without being fired.
  Timers().clear();
  gDelays.clear();
  gTitles.clear();
  Display() = DisplayLog{};
  gCached = true;
}

// Takes over the caller's hold on space, so a fresh TrueColor32() can be passed straight in; a
// caller that still needs it must hold it again. Without a context, the space itself serves as
// one, which is what NewPixmap casts it to.
IMG_DisplayGroup* NewGroup(IMG_ColorSpace* space, int32_t dither, bool progressive, void* context) {
  IMG_DisplayGroup* g = IMG_CreateDisplayGroup(context ? context : space, NewDisplay());
  IMG_DisplayAttributes a{};
  a.colorSpace = space;
  a.progressive = progressive ? 1 : 0;
  a.ditherMode = dither;
  IMG_SetDisplayAttributes(g, IMG_AttrColorSpace | IMG_AttrProgressive | IMG_AttrDither, &a);
  // Dropped only after the group has been given its attributes, which still name the space.
  IMG_DropColorSpace(space);
  return g;
}

// Returns 0, the first negative status from the stream, -9999 if the container has no load, or
// -9998 if no decode stream could be made. With complete false the load stays queued, so that
// neither the stream's complete nor the load's exit is called.
int Feed(IMG_ImageContainer* c, const std::vector<uint8_t>& bytes, int32_t typeGuess, size_t chunk, bool complete,
         int32_t exitStatus, const std::function<void(NetStream*, size_t)>& afterWrite) {
  URLRecord* record = c->loadRecord;
  if (!record) return -9999;
  // Ending the load may release the container's own reference; this one keeps the record valid to
  // the end of the function.
  NET_RetainURLRecord(record);
  NetStream* s = IMG_NewDecodeStream(2, typeGuess, record);
  if (!s) {
    NET_ReleaseURLRecord(record);
    return -9998;
  }
  int first = 0;
  size_t pos = 0;
  // 0 means one write for everything. Empty input gets 1, but the write loop doesn't run then.
  if (chunk == 0) chunk = bytes.size() ? bytes.size() : 1;
  while (pos < bytes.size()) {
    size_t n = std::min(chunk, bytes.size() - pos);
    int status = s->putBlock(s->data, reinterpret_cast<const char*>(bytes.data() + pos), static_cast<int32_t>(n));
    pos += n;
    // pos already includes the block just written; a refused write doesn't reach the callback.
    if (status >= 0 && afterWrite) afterWrite(s, pos);
    if (status < 0) {
      first = status;
      // A refused write ends in abort, and the test of first below then keeps complete from being
      // called too.
      s->abort(s->data, status);
      break;
    }
  }
  if (first == 0 && complete) s->complete(s->data);
  free(s);
  // A decoder's failure wins over the exit status the caller asked for.
  if (first < 0) exitStatus = first;
  if (complete || first < 0) {
    // Taken out of the queue before the exit, or ResetFakes would end the same load a second time.
    for (auto it = Loads().begin(); it != Loads().end(); ++it)
      if (it->record == record) {
        Loads().erase(it);
        break;
      }
    IMG_LoadExit(record, exitStatus, nullptr);
  }
  NET_ReleaseURLRecord(record);
  return first;
}

// ---- Encoders -------------------------------------------------------------------------

std::vector<uint8_t> EncodeJPEG(int width, int height, int components, bool progressive, int quality,
                                const char* comment) {
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  // The error manager has to be in place before jpeg_create_compress, which can already report
  // errors through it.
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, libjpeg allocates and grows its own, which has to be freed here.
  jpeg_mem_dest(&ci, &out, &size);
  ci.image_width = width;
  ci.image_height = height;
  ci.input_components = components;
  ci.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, and they would overwrite the quality and
  // progression settings, so they go between the two.
  jpeg_set_defaults(&ci);
  jpeg_set_quality(&ci, quality, TRUE);
  if (progressive) jpeg_simple_progression(&ci);
  jpeg_start_compress(&ci, TRUE);
  // A marker may only be written after the start of compression and before the first scanline.
  if (comment) jpeg_write_marker(&ci, JPEG_COM, reinterpret_cast<const JOCTET*>(comment), strlen(comment));
  std::vector<uint8_t> row(static_cast<size_t>(width) * components);
  while (ci.next_scanline < ci.image_height) {
    int y = static_cast<int>(ci.next_scanline);
    // Red rises from left to right, green from top to bottom, blue stays 128; grey images get just
    // the first ramp. Five columns give 0, 63, 127, 191, 255. The max avoids dividing by zero at a
    // width or height of 1.
    for (int x = 0; x < width; x++)
      for (int k = 0; k < components; k++)
        row[x * components + k] = static_cast<uint8_t>(k == 0   ? (x * 255 / std::max(1, width - 1))
                                                       : k == 1 ? (y * 255 / std::max(1, height - 1))
                                                                : 128);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&ci, &r, 1);
  }
  jpeg_finish_compress(&ci);
  // Copied only after jpeg_finish_compress, which flushes the last bytes and sets out and size.
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  jpeg_destroy_compress(&ci);
  return bytes;
}

namespace {
void PngWrite(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
// Nothing is buffered between PngWrite and the vector, so there is nothing to flush.
void PngFlush(png_structp) {}
}  // namespace

std::vector<uint8_t> EncodePNG(int width, int height, int colorType, int bitDepth, bool interlace,
                               const std::vector<uint8_t>& pixels, const uint8_t* background) {
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, width, height, bitDepth, colorType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (background) {
    png_color_16 bg{};
    bg.red = background[0];
    bg.green = background[1];
    bg.blue = background[2];
    // libpng uses gray for grey images and the three colours for RGB, so grey images take their
    // background from the first byte.
    bg.gray = background[0];
    png_set_bKGD(png, info, &bg);
  }
  png_write_info(png, info);
  // Rows in pixels must be packed to this size with no padding between them: 10 pixels of 1-bit
  // grey take 2 bytes, 4 of 8-bit RGB take 12.
  size_t rowBytes = png_get_rowbytes(png, info);
  for (int y = 0; y < height; y++) {
    // Rows given in full; interlacing is done by libpng when asked.
    (void)y;
  }
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; y++) rows[y] = const_cast<uint8_t*>(pixels.data() + y * rowBytes);
  // Adam7 goes over the image several times, so libpng needs all row pointers at once rather than
  // row by row.
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Writes each index as its own literal code and never a string code, but tracks the table a
// decoder would build, since that sets the code width. clearEvery is the number of literals
// between clears: 0 picks a default, a negative value clears only at the start. Indices must be
// below 1 << minCodeSize.
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minCodeSize, int clearEvery) {
  std::vector<uint8_t> packed;
  uint32_t buffer = 0;
  int bits = 0;
  int clear = 1 << minCodeSize;
  int size = minCodeSize + 1, nextFree = clear + 2;
  bool first = true;
  // Codes go in low bit first. At most 7 bits wait from the last call, so a 12-bit code fits the
  // 32-bit buffer easily.
  auto put = [&](int code) {
    buffer |= static_cast<uint32_t>(code) << bits;
    bits += size;
    while (bits >= 8) {
      packed.push_back(static_cast<uint8_t>(buffer & 0xFF));
      buffer >>= 8;
      bits -= 8;
    }
  };
  auto doClear = [&] {
    // The clear code still goes out at the old width; the width is reset after it.
    put(clear);
    size = minCodeSize + 1;
    nextFree = clear + 2;
    first = true;
  };
  // Small enough that the width never grows: for size 4, 14 literals bring nextFree from 18 to 31,
  // one short of the 32 that would need 6 bits.
  if (clearEvery == 0) clearEvery = clear - 2 > 0 ? clear - 2 : 1;
  doClear();
  int sinceClear = 0;
  for (uint8_t v : indices) {
    if (clearEvery > 0 && sinceClear == clearEvery) {
      doClear();
      sinceClear = 0;
    }
    put(v);
    sinceClear++;
    // The first code after a clear has no predecessor to extend, so it adds no table entry.
    if (first) {
      first = false;
    } else if (nextFree < 4096) {
      nextFree++;
      // The width grows when nextFree reaches a power of two: 32 moves 5 bits to 6. At 4096 it
      // stays 12, the widest code GIF allows.
      if ((nextFree & ((1 << size) - 1)) == 0 && nextFree <= 4095) size++;
    }
  }
  put(clear + 1);
  if (bits > 0) packed.push_back(static_cast<uint8_t>(buffer & 0xFF));
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(minCodeSize));
  // The packed bytes go out in sub-blocks of up to 255 with a length byte: 300 become 255 and 45.
  // The zero pushed after the loop ends the list.
  for (size_t i = 0; i < packed.size(); i += 255) {
    size_t n = std::min<size_t>(255, packed.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), packed.begin() + i, packed.begin() + i + n);
  }
  out.push_back(0);
  return out;
}

std::vector<uint8_t> EncodeGIF(int screenWidth, int screenHeight, const std::vector<uint8_t>& palette,
                               const std::vector<GifFrame>& frames, int loopCount, bool gif87) {
  std::vector<uint8_t> out;
  // Low byte first; values must lie between 0 and 65535.
  auto u16 = [&](int v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  };
  const char* sig = gif87 ? "GIF87a" : "GIF89a";
  out.insert(out.end(), sig, sig + 6);
  u16(screenWidth);
  u16(screenHeight);
  int entries = static_cast<int>(palette.size() / 3);
  // Finds the smallest power of two that holds the palette, as the header stores only bits - 1: 16
  // entries give 4 bits and flag byte 0x83, 5 entries give 3 bits and a table padded to 8 with
  // black. More than 256 entries don't fit the field.
  int bits = 1;
  while ((2 << (bits - 1)) < entries) bits++;
  out.push_back(static_cast<uint8_t>(0x80 | (bits - 1)));
  out.push_back(0);
  out.push_back(0);
  std::vector<uint8_t> table(static_cast<size_t>(3) * (2 << (bits - 1)), 0);
  std::copy(palette.begin(), palette.end(), table.begin());
  out.insert(out.end(), table.begin(), table.end());
  // A negative count leaves the extension out; 0 is written like any other count.
  if (loopCount >= 0) {
    const char* id = "CORVANIS2.0";
    out.push_back('!');
    out.push_back(0xFF);
    out.push_back(11);
    out.insert(out.end(), id, id + 11);
    out.push_back(3);
    out.push_back(1);
    u16(loopCount);
    out.push_back(0);
  }
  for (const GifFrame& f : frames) {
    // GIF87a has no such extension, so transparency, disposal and delay are dropped for it.
    if (!gif87) {
      out.push_back('!');
      out.push_back(0xF9);
      out.push_back(4);
      // Bit 0 says whether the transparent index counts, and disposal starts at bit 2: disposal 2
      // with transparency gives 9. Without transparency the index byte below is just a filler 0.
      out.push_back(static_cast<uint8_t>((f.transparent >= 0 ? 1 : 0) | (f.disposal << 2)));
      u16(f.delay);
      out.push_back(static_cast<uint8_t>(f.transparent >= 0 ? f.transparent : 0));
      out.push_back(0);
    }
    out.push_back(',');
    u16(f.left);
    u16(f.top);
    u16(f.width);
    u16(f.height);
    out.push_back(f.interlaced ? 0x40 : 0);
    // Interlaced frames carry their rows in pass order.
    std::vector<uint8_t> ordered;
    if (f.interlaced) {
      // The four passes take rows 0, 8, ...; 4, 12, ...; 2, 6, ...; 1, 3, .... A height of 5 is
      // stored as 0, 4, 2, 1, 3. A pass that starts below the image adds nothing.
      static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; pass++)
        for (int y = kStart[pass]; y < f.height; y += kStep[pass])
          ordered.insert(ordered.end(), f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
    } else {
      ordered = f.indices;
    }
    // GIF's smallest LZW code size is 2, so a two-colour palette, where bits is 1, has to be
    // raised.
    std::vector<uint8_t> data = LzwEncode(ordered, std::max(2, bits));
    out.insert(out.end(), data.begin(), data.end());
  }
  out.push_back(';');
  return out;
}

}  // namespace imgtest
