// Image decoding to 32-bit display pixels (0x00RRGGBB) in a whole-image
// pixmap, through the image library's decode stream, against the peers a
// user would reach for doing the same: libjpeg-turbo's own decoding loop
// with djpeg's "-dct fast -nosmooth" settings writing BGRX pixels, a minimal
// libpng reader writing BGRX pixels, and giftopnm for GIF (a separate
// process: its start-up, timed on a one-pixel GIF, is taken off). Before
// timing, each peer's pixels must equal ours. Inputs are made at start-up:
// 4000 x 3000 JPEG (baseline and progressive) and PNG, and a 2000 x 2000 GIF.
// Every side is timed in the same rounds, in turns (--rounds=N, default
// 25), after one round not counted; giftopnm's start-up is timed beside it
// in each round, all on one CPU. The ratio table compares each side's
// median.
#include <benchmark/benchmark.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "bench/ratio_reporter.h"
#include "image/imgint.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/frontend/feevents.h"

namespace {

// ---- Inputs -----------------------------------------------------------------------

uint8_t Pattern(int x, int y, int k) {
  return static_cast<uint8_t>((x * (k + 1) + y * (3 - k) + ((x * y) >> 7)) & 0xFF);
}

std::vector<uint8_t> MakeJpeg(bool progressive) {
  const int w = 4000, h = 3000;
  jpeg_compress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  jpeg_create_compress(&ci);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&ci, &out, &size);
  ci.image_width = w;
  ci.image_height = h;
  ci.input_components = 3;
  ci.in_color_space = JCS_RGB;
  jpeg_set_defaults(&ci);
  jpeg_set_quality(&ci, 85, TRUE);
  if (progressive) jpeg_simple_progression(&ci);
  jpeg_start_compress(&ci, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  while (ci.next_scanline < ci.image_height) {
    int y = static_cast<int>(ci.next_scanline);
    for (int x = 0; x < w; x++)
      for (int k = 0; k < 3; k++) row[3 * x + k] = Pattern(x, y, k);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&ci, &r, 1);
  }
  jpeg_finish_compress(&ci);
  std::vector<uint8_t> bytes(out, out + size);
  free(out);
  jpeg_destroy_compress(&ci);
  return bytes;
}

void PngWrite(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void PngFlush(png_structp) {}

std::vector<uint8_t> MakePng() {
  const int w = 4000, h = 3000;
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, PngWrite, PngFlush);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 6);
  png_write_info(png, info);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++)
      for (int k = 0; k < 3; k++) row[3 * x + k] = Pattern(x, y, k);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::string gGifPath, gTinyGifPath;
// The last pixels each side decoded, 4 bytes a pixel, rows one after another.
// Each decode on either side gets a new pixmap, as each picture of a page
// does: fresh pages of a mapping (the front end maps large pixmaps), each
// faulted in by the decoder's first write; the last one is kept for the
// check of pixels.
struct Pixmap {
  uint8_t* bytes = nullptr;
  size_t length = 0;
  uint8_t* Fresh(size_t n) {
    if (bytes) munmap(bytes, length);
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    bytes = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    length = bytes ? n : 0;
    return bytes;
  }
  const uint8_t* data() const { return bytes; }
  size_t size() const { return length; }
};
Pixmap gOursPixmap, gPeerPixmap;

std::vector<uint8_t> MakeGif() {
  const int w = 2000, h = 2000;
  char pgm[] = "/tmp/cv_image_bench_XXXXXX";
  int fd = mkstemp(pgm);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "wb");
  std::fprintf(f, "P5\n%d %d\n255\n", w, h);
  std::vector<uint8_t> row(w);
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) row[x] = static_cast<uint8_t>(((x / 8) ^ (y / 8)) * 7 + (x >> 4));
    fwrite(row.data(), 1, w, f);
  }
  fclose(f);
  gGifPath = std::string(pgm) + ".gif";
  std::string command = "ppmtogif < " + std::string(pgm) + " > " + gGifPath + " 2>/dev/null";
  int rc = std::system(command.c_str());
  // A one-pixel GIF: giftopnm's time on it is its start-up.
  f = fopen(pgm, "wb");
  if (f) {
    std::fprintf(f, "P5\n1 1\n255\n%c", 7);
    fclose(f);
    gTinyGifPath = std::string(pgm) + "-tiny.gif";
    command = "ppmtogif < " + std::string(pgm) + " > " + gTinyGifPath + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) gTinyGifPath.clear();
  }
  unlink(pgm);
  if (rc != 0) return {};
  std::vector<uint8_t> bytes;
  FILE* g = fopen(gGifPath.c_str(), "rb");
  if (!g) return {};
  uint8_t buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, g)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  fclose(g);
  return bytes;
}

const std::vector<uint8_t>& Input(int which) {
  static std::vector<uint8_t> inputs[4] = {MakeJpeg(false), MakeJpeg(true), MakePng(), MakeGif()};
  return inputs[which];
}

// Network-sized writes.
constexpr size_t kWriteBytes = 65536;

// The front end's timers, as a main loop keeps them: the rows' flush timer
// is set once and waits (instead of failing and being asked for again at
// every row), and what is due runs once the data is in.
uint32_t gNextTimer = 1;
std::map<uint32_t, std::pair<FE_TimerCallback, void*>> gTimers;
uint32_t BenchTimerAdd(FE_TimerCallback callback, void* closure, uint32_t) {
  gTimers[gNextTimer] = {callback, closure};
  return gNextTimer++;
}
bool BenchTimerRemove(uint32_t id) { return gTimers.erase(id) > 0; }
void RunTimers() {
  for (int round = 0; round < 1000 && !gTimers.empty(); ++round) {
    auto first = gTimers.begin();
    auto [callback, closure] = first->second;
    gTimers.erase(first);
    callback(closure);
  }
}

// ---- Ours: a request on a 32-bit display, the data through the decode stream --------

void NewPixmap(IMG_DisplayInterface*, int32_t, void* context, uint32_t width, uint32_t height, IMG_PixmapHeader* image,
               IMG_PixmapHeader* mask) {
  auto* space = static_cast<IMG_ColorSpace*>(context);
  if (image->colorSpace != space) {
    IMG_DropColorSpace(image->colorSpace);
    image->colorSpace = IMG_HoldColorSpace(space);
  }
  image->width = width;
  image->height = height;
  image->rowBytes = IMG_RowBytes(32, width);
  // The front end keeps its pixmap memory; so does this one.
  image->bits = gOursPixmap.Fresh(size_t{image->rowBytes} * height);
  if (mask) {
    mask->width = width;
    mask->height = height;
    mask->rowBytes = IMG_RowBytes(1, width);
    mask->bits = static_cast<uint8_t*>(malloc(size_t{mask->rowBytes} * height));
  }
}
void Update(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, int32_t, int32_t, uint32_t, uint32_t) {}
void Control(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, int32_t) {}
void Destroy(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader* h) {
  if (h->colorSpace && h->colorSpace->pixelDepth == 1) free(h->bits);
  h->bits = nullptr;
}
void Draw(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, IMG_PixmapHeader*, int32_t, int32_t, int32_t,
          int32_t, int32_t, int32_t, int32_t, int32_t) {}
void Icon(IMG_DisplayInterface*, int32_t, void*, int32_t, int32_t, int32_t) {}
void IconSize(IMG_DisplayInterface*, int32_t, void*, int32_t* w, int32_t* h, int32_t) { *w = *h = 16; }
const IMG_DisplayOps kOps = {IMG_DisplayQueryInterface,
                             IMG_DisplayAddRef,
                             IMG_DisplayRelease,
                             IMG_DisplayHash,
                             IMG_DisplayEquals,
                             IMG_DisplayClone,
                             IMG_DisplayFinalize,
                             IMG_DisplayFreeObject,
                             NewPixmap,
                             Update,
                             Control,
                             Destroy,
                             Draw,
                             Icon,
                             IconSize};

URLRecord* gRecord = nullptr;
int StartLoad(URLRecord* record, int32_t, ViewContext*, void (*)(URLRecord*, int32_t, ViewContext*)) {
  gRecord = record;
  return 0;
}

// One display group on a 32-bit true-colour space, made once.
struct OursDisplay {
  IMG_ColorSpace* space;
  IMG_DisplayGroup* group;
  IMG_NetContext net{nullptr, 0};
  int n = 0;
  OursDisplay() {
    FE_EventOps events = {};
    events.timerAdd = BenchTimerAdd;
    events.timerRemove = BenchTimerRemove;
    FE_InstallEventOps(events);
    IMG_SetLoadStarter(StartLoad);
    static const uint8_t layout[6] = {8, 16, 8, 8, 8, 0};
    space = IMG_NewTrueColorSpace(layout, 32);
    group = IMG_CreateDisplayGroup(space, IMG_NewDisplayInterface(&kOps, nullptr));
    IMG_DisplayAttributes a{};
    a.colorSpace = space;
    a.progressive = 1;
    IMG_SetDisplayAttributes(group, IMG_AttrColorSpace | IMG_AttrProgressive, &a);
  }
  // Decodes the bytes into gOursPixmap; false when the decode fails.
  bool Decode(const std::vector<uint8_t>& bytes, int32_t type) {
    std::string url = "http://bench/" + std::to_string(n++);
    IMG_ImageRequest* r = IMG_RequestImage(url.c_str(), group, nullptr, nullptr, 0, 0, &net);
    NetStream* s = IMG_NewDecodeStream(2, type, gRecord);
    for (size_t pos = 0; pos < bytes.size(); pos += kWriteBytes)
      s->putBlock(s->data, reinterpret_cast<const char*>(bytes.data() + pos),
                  static_cast<int32_t>(std::min<size_t>(kWriteBytes, bytes.size() - pos)));
    s->complete(s->data);
    free(s);
    RunTimers();
    IMG_LoadExit(gRecord, 0, nullptr);
    bool ok = r->container->state == IMG_StateComplete;
    benchmark::DoNotOptimize(r->container->image->bits[0]);
    IMG_ReleaseImageRequest(r);
    IMG_SetCacheSize(0);
    return ok;
  }
};

OursDisplay& Display() {
  static OursDisplay d;  // lives for the run
  return d;
}

// ---- Peers ---------------------------------------------------------------------------

bool PeerJpegDecode(const std::vector<uint8_t>& bytes) {
  jpeg_decompress_struct ci;
  jpeg_error_mgr err;
  ci.err = jpeg_std_error(&err);
  jpeg_create_decompress(&ci);
  jpeg_mem_src(&ci, bytes.data(), bytes.size());
  jpeg_read_header(&ci, TRUE);
  ci.dct_method = JDCT_IFAST;
  ci.do_fancy_upsampling = FALSE;
  ci.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&ci);
  size_t rowBytes = size_t{ci.output_width} * 4;
  uint8_t* pixmap = gPeerPixmap.Fresh(rowBytes * ci.output_height);
  while (ci.output_scanline < ci.output_height) {
    JSAMPROW r = pixmap + rowBytes * ci.output_scanline;
    jpeg_read_scanlines(&ci, &r, 1);
  }
  benchmark::DoNotOptimize(pixmap[0]);
  jpeg_finish_decompress(&ci);
  jpeg_destroy_decompress(&ci);
  return true;
}

struct PngSource {
  const uint8_t* data;
  size_t size, pos;
};
void PngRead(png_structp png, png_bytep out, size_t length) {
  auto* s = static_cast<PngSource*>(png_get_io_ptr(png));
  if (s->pos + length > s->size) png_error(png, "short");
  memcpy(out, s->data + s->pos, length);
  s->pos += length;
}

bool PeerPngDecode(const std::vector<uint8_t>& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  PngSource src{bytes.data(), bytes.size(), 0};
  png_set_read_fn(png, &src, PngRead);
  png_read_info(png, info);
  png_set_bgr(png);
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_read_update_info(png, info);
  size_t rowBytes = png_get_rowbytes(png, info);
  uint32_t h = png_get_image_height(png, info);
  bool bgrx = rowBytes == size_t{png_get_image_width(png, info)} * 4;
  uint8_t* pixmap = gPeerPixmap.Fresh(rowBytes * h);
  for (uint32_t y = 0; y < h; y++) png_read_row(png, pixmap + rowBytes * y, nullptr);
  benchmark::DoNotOptimize(pixmap[0]);
  png_destroy_read_struct(&png, &info, nullptr);
  return bgrx;
}

double Seconds(const std::string& command) {
  auto t0 = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return rc == 0 ? t : -1;
}

// Milliseconds a call of f takes, or -1 when it fails.
template <typename F>
double TimedMs(F f) {
  auto start = std::chrono::steady_clock::now();
  bool ok = f();
  double ms = cvbench::MsSince(start);
  return ok ? ms : -1;
}

// giftopnm's start-up, each round's on the one-pixel GIF, beside it.
std::vector<double> gGifStarts;

// giftopnm on the GIF less its start-up taken beside it (before it in
// every other round), in milliseconds; -1 when it fails.
double PeerGifMs() {
  const std::string tiny = "giftopnm " + gTinyGifPath + " > /dev/null 2>&1";
  const std::string whole = "giftopnm " + gGifPath + " > /dev/null 2>&1";
  const bool startFirst = gGifStarts.size() % 2 == 0;
  double before = startFirst ? Seconds(tiny) : 0;
  double t = Seconds(whole);
  double after = startFirst ? 0 : Seconds(tiny);
  if (t < 0 || before < 0 || after < 0) return -1;
  gGifStarts.push_back(before + after);
  return std::max(t - before - after, 1e-9) * 1e3;
}

// Pixels of the last decode on each side that differ (the pad byte left out);
// -1 when the sizes differ.
template <typename A, typename B>
long Differences(const A& ours, const B& peer, size_t pixels) {
  if (ours.size() < pixels * 4 || peer.size() < pixels * 4) return -1;
  long n = 0;
  for (size_t p = 0; p < pixels; p++) n += std::memcmp(ours.data() + 4 * p, peer.data() + 4 * p, 3) != 0;
  return n;
}

// giftopnm's pixels of the GIF, as BGRX like ours; empty when it fails.
std::vector<uint8_t> GiftopnmPixels(size_t* pixels) {
  std::string ppm = gGifPath + ".ppm";
  std::vector<uint8_t> out;
  if (std::system(("giftopnm " + gGifPath + " > " + ppm + " 2>/dev/null").c_str()) != 0) return out;
  FILE* f = fopen(ppm.c_str(), "rb");
  unlink(ppm.c_str());
  if (!f) return out;
  char kind[3] = {};
  unsigned w = 0, h = 0, most = 0;
  if (std::fscanf(f, "%2s %u %u %u", kind, &w, &h, &most) == 4 && most == 255 && fgetc(f) != EOF) {
    int channels = std::strcmp(kind, "P6") == 0 ? 3 : std::strcmp(kind, "P5") == 0 ? 1 : 0;
    std::vector<uint8_t> in(size_t{w} * h * channels);
    if (channels && fread(in.data(), 1, in.size(), f) == in.size()) {
      out.resize(size_t{w} * h * 4);
      for (size_t p = 0; p < size_t{w} * h; p++) {
        const uint8_t* px = &in[p * channels];
        out[4 * p] = channels == 3 ? px[2] : px[0];
        out[4 * p + 1] = channels == 3 ? px[1] : px[0];
        out[4 * p + 2] = px[0];
      }
      *pixels = size_t{w} * h;
    }
  }
  fclose(f);
  return out;
}

// Each peer on each input once against ours; false, with a line said, when
// any pixel differs.
bool SamePixels() {
  struct Case {
    const char* name;
    int which;
    int32_t type;
    size_t pixels;
  } cases[] = {{"jpeg_baseline", 0, 3, 4000 * 3000},
               {"jpeg_progressive", 1, 3, 4000 * 3000},
               {"png", 2, 5, 4000 * 3000},
               {"gif", 3, 1, 2000 * 2000}};
  bool same = true;
  for (const Case& c : cases) {
    const std::vector<uint8_t>& bytes = Input(c.which);
    if (bytes.empty() || !Display().Decode(bytes, c.type)) {
      std::fprintf(stderr, "%s: ours did not decode\n", c.name);
      same = false;
      continue;
    }
    long differ;
    if (c.which == 3) {
      size_t pixels = 0;
      std::vector<uint8_t> peer = GiftopnmPixels(&pixels);
      differ = pixels == c.pixels ? Differences(gOursPixmap, peer, pixels) : -1;
    } else {
      bool decoded = c.which == 2 ? PeerPngDecode(bytes) : PeerJpegDecode(bytes);
      differ = decoded ? Differences(gOursPixmap, gPeerPixmap, c.pixels) : -1;
    }
    if (differ != 0) {
      std::fprintf(stderr, "%s: %ld pixels differ from the peer's\n", c.name, differ);
      same = false;
    }
  }
  return same;
}

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N: rounds of all eight sides in turns (default 25).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 25, 3);
  benchmark::Initialize(&argc, argv);
  // The program and every giftopnm on one CPU: a giftopnm placed on another
  // CPU, busy or cold, took from 28 to 49 ms from one run to the next.
  const int cpu = cvbench::PinToOneCpu();
  if (Input(3).empty() || gTinyGifPath.empty()) {
    std::fprintf(stderr, "no GIF input\n");
    return 1;
  }
  // Peers: libjpeg-turbo's loop for JPEG, libpng's row reader for PNG,
  // giftopnm for GIF; all named "peer/<input>" for the ratio table. Every
  // input's two sides in the same rounds, side by side: a burst of load
  // falls on both sides of every input alike.
  auto ours = [](int which, int32_t type) {
    return [which, type] { return TimedMs([&] { return Display().Decode(Input(which), type); }); };
  };
  cvbench::RegisterTimedPairs(
      "peer",
      {{"jpeg_baseline", ours(0, 3), [] { return TimedMs([] { return PeerJpegDecode(Input(0)); }); }},
       {"jpeg_progressive", ours(1, 3), [] { return TimedMs([] { return PeerJpegDecode(Input(1)); }); }},
       {"png", ours(2, 5), [] { return TimedMs([] { return PeerPngDecode(Input(2)); }); }},
       {"gif", ours(3, 1), PeerGifMs}},
      rounds, benchmark::kMillisecond);
  if (!SamePixels()) return 1;
  cvbench::RatioReporter reporter("peer", "input");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf(
      "(medians of %d rounds, all sides in turns, after one not counted; giftopnm less its start-up "
      "beside it, median %.2f ms)\n",
      rounds, cvbench::Median(gGifStarts) * 1e3);
  std::printf("(all on CPU %d)\n", cpu);
  if (!gGifPath.empty()) unlink(gGifPath.c_str());
  if (!gTinyGifPath.empty()) unlink(gTinyGifPath.c_str());
  return 0;
}
