// Feeds arbitrary bytes to one image decoder (chosen at build time) through
// a decode stream, in write sizes drawn from the input itself, on a 32-bit
// true-colour display whose pixmaps are real buffers. A pixmap larger than
// 8000 x 8000 aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/imgint.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/frontend/feevents.h"
#include "runtime/frontend/feservice.h"

namespace {

// A display interface made from kOps stands in for a screen, and requesting an image on it leads
// to StartLoad, which keeps the load's record in gRecord. The entry point opens a decode stream on
// that record, feeds it the input in pieces, completes or aborts it and reports the end through
// IMG_LoadExit. NewPixmap supplies zeroed pixel and mask buffers, and Update aborts when reported
// rows reach below the pixmap.
void NewPixmap(IMG_DisplayInterface*, int32_t, void* context, uint32_t width, uint32_t height, IMG_PixmapHeader* image,
               IMG_PixmapHeader* mask) {
  if (width > 8000 || height > 8000) abort();
  auto* space = static_cast<IMG_ColorSpace*>(context);
  if (image->colorSpace != space) {
    IMG_DropColorSpace(image->colorSpace);
    image->colorSpace = IMG_HoldColorSpace(space);
  }
  image->width = width;
  image->height = height;
  image->rowBytes = IMG_RowBytes(space->pixelDepth, width);
  // A header may arrive with bits from an earlier call, so the old buffer is freed before the new
  // one replaces it.
  free(image->bits);
  image->bits = static_cast<uint8_t*>(calloc(size_t{image->rowBytes} * height, 1));
  if (mask) {
    mask->width = width;
    mask->height = height;
    mask->rowBytes = IMG_RowBytes(1, width);
    free(mask->bits);
    mask->bits = static_cast<uint8_t*>(calloc(size_t{mask->rowBytes} * height, 1));
  }
}
void Update(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader* h, int32_t, int32_t y, uint32_t, uint32_t rows) {
  // With a height of 10, rows 8 and 9 pass as y 8 and rows 2, while y 8 with rows 3 gives 11 and
  // aborts.
  if (y + rows > h->height) abort();
}
void Control(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, int32_t) {}
void Destroy(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader* h) {
  free(h->bits);
  // Clearing the pointer keeps a later free of the same header, here or in NewPixmap, from
  // releasing the buffer twice.
  h->bits = nullptr;
}
void Draw(IMG_DisplayInterface*, int32_t, void*, IMG_PixmapHeader*, IMG_PixmapHeader*, int32_t, int32_t, int32_t,
          int32_t, int32_t, int32_t, int32_t, int32_t) {}
void Icon(IMG_DisplayInterface*, int32_t, void*, int32_t, int32_t, int32_t) {}
void IconSize(IMG_DisplayInterface*, int32_t, void*, int32_t* w, int32_t* h, int32_t) { *w = *h = 16; }

// The entries are matched by position, so their order must follow the members of IMG_DisplayOps.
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

// No main loop: no timer can be set (a decoder then flushes at once), as
// the stand-ins answer, without a line each.
const FE_AtStart kNoTimers([] {
  FE_EventOps events = {};
  events.timerAdd = [](FE_TimerCallback, void*, uint32_t) -> uint32_t { return 0; };
  events.timerRemove = [](uint32_t) { return false; };
  FE_InstallEventOps(events);
});

URLRecord* gRecord = nullptr;
// Nothing is fetched and the exit callback is not called from here; the entry point feeds the data
// and ends the load itself.
int StartLoad(URLRecord* record, int32_t, ViewContext*, void (*)(URLRecord*, int32_t, ViewContext*)) {
  gRecord = record;
  return 0;
}

// FUZZ_DECODER is a string set at build time, and any name other than the three tested gives 5.
int32_t Guess() {
  const char* d = FUZZ_DECODER;
  return strcmp(d, "gif") == 0 ? 1 : strcmp(d, "xbm") == 0 ? 2 : strcmp(d, "jpeg") == 0 ? 3 : 5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IMG_SetLoadStarter(StartLoad);
  static const uint8_t layout[6] = {8, 16, 8, 8, 8, 0};
  IMG_ColorSpace* space = IMG_NewTrueColorSpace(layout, 32);
  IMG_DisplayGroup* group = IMG_CreateDisplayGroup(space, IMG_NewDisplayInterface(&kOps, nullptr));
  IMG_DisplayAttributes a{};
  a.colorSpace = space;
  a.progressive = 1;
  IMG_SetDisplayAttributes(group, IMG_AttrColorSpace | IMG_AttrProgressive, &a);
  IMG_NetContext net{nullptr, 0};
  // Cleared first so that a request which starts no load skips decoding instead of using the
  // previous run's record.
  gRecord = nullptr;
  IMG_ImageRequest* request = IMG_RequestImage("http://fuzz/image", group, nullptr, nullptr, 0, 0, &net);
  if (gRecord) {
    NetStream* s = IMG_NewDecodeStream(2, Guess(), gRecord);
    uint32_t seed = 2166136261u;
    // The piece sizes depend only on the first 64 bytes, so the same input is always cut the same
    // way and a failure can be repeated.
    for (size_t i = 0; i < size && i < 64; i++) seed = (seed ^ data[i]) * 16777619u;
    size_t pos = 0;
    int status = 0;
    while (s && pos < size) {
      seed = seed * 1103515245u + 12345u;
      // The result runs from 1 to 700, so each pass moves forward: a shifted seed of 1405 gives 1
      // + 5 = 6. The next line trims the last piece to what is left.
      size_t n = 1 + (seed >> 16) % 700;
      if (n > size - pos) n = size - pos;
      status = s->putBlock(s->data, reinterpret_cast<const char*>(data + pos), static_cast<int32_t>(n));
      pos += n;
      if (status < 0) break;
    }
    if (s) {
      // The stream gets exactly one ending, abort after a negative status or complete otherwise,
      // and its structure is freed only after that.
      if (status < 0) s->abort(s->data, status);
      else s->complete(s->data);
      free(s);
    }
    IMG_LoadExit(gRecord, status < 0 ? status : 0, nullptr);
  }
  IMG_ReleaseImageRequest(request);
  IMG_DestroyDisplayGroup(group);
  IMG_DropColorSpace(space);
  // Every run asks for the same address, so the cache is emptied to keep one run's image from
  // serving the next.
  IMG_SetCacheSize(0);
  IMG_FlushCache();
  return 0;
}
