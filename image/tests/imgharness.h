// Test doubles of the image library's neighbours: a recording display
// interface that allocates real bits, front-end timers the test fires, a load
// starter that only records, and request observers that log messages.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/imgint.h"
#include "net/netstream.h"
#include "net/neturl.h"

namespace imgtest {

struct DisplayLog {
  int newPixmaps = 0;
  int updates = 0;
  int destroys = 0;
  int complete = 0;  // controlPixmapBits 2
  int displays = 0;
  uint32_t maxWidth = 0, maxHeight = 0;
  int32_t lastDisplay[8] = {};
  bool failBits = false;
};
DisplayLog& Display();

// A display interface whose newPixmap gives the image header the group's
// colour space (passed as display context's space) and zeroed bits.
IMG_DisplayInterface* NewDisplay();

// Colour spaces of typical displays.
IMG_ColorSpace* TrueColor32();
IMG_ColorSpace* TrueColor24();
IMG_ColorSpace* Mono();
IMG_ColorSpace* Pseudo256();

struct Message {
  IMG_ImageRequest* request;
  int32_t message;
  IMG_MessageData data;
  std::string description;
};

// An observer list that logs into `log`.
XPObserverList* Observe(std::vector<Message>* log);
void SetLogging(bool on);
std::vector<int32_t> Numbers(const std::vector<Message>& log);

// Timers.
int PendingTimers();
// Fires due timers (all pending, in order) until none is left or `rounds`.
void RunTimers(int rounds = 1000);
std::vector<uint32_t> TimerDelays();

// Loads the library starts, newest last.
struct Load {
  URLRecord* record;
  int32_t format;
  ViewContext* context;
  void (*exit)(URLRecord*, int32_t, ViewContext*);
};
std::vector<Load>& Loads();
void InstallFakes();
void ResetFakes();

// A display group on a colour space (dither mode and progressive flag).
IMG_DisplayGroup* NewGroup(IMG_ColorSpace* space, int32_t dither = 0, bool progressive = true, void* context = nullptr);

// Feeds bytes through a decode stream in pieces of `chunk` (0: one write),
// then completes it and runs the load's exit with `exitStatus`. Returns the
// first negative put-block status, else 0.
// `afterWrite`, when given, sees the stream and the bytes written so far
// after each write.
int Feed(IMG_ImageContainer* c, const std::vector<uint8_t>& bytes, int32_t typeGuess, size_t chunk = 0,
         bool complete = true, int32_t exitStatus = 0, const std::function<void(NetStream*, size_t)>& afterWrite = {});

// Encoders of fixtures.
std::vector<uint8_t> EncodeJPEG(int width, int height, int components, bool progressive, int quality = 90,
                                const char* comment = nullptr);
std::vector<uint8_t> EncodePNG(int width, int height, int colorType, int bitDepth, bool interlace,
                               const std::vector<uint8_t>& pixels, const uint8_t* background = nullptr);
// A GIF from index rows: one image with a global table, optional extensions.
struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  int transparent = -1;
  int disposal = 0;
  int delay = 0;
  std::vector<uint8_t> indices;
};
std::vector<uint8_t> EncodeGIF(int screenWidth, int screenHeight, const std::vector<uint8_t>& palette,
                               const std::vector<GifFrame>& frames, int loopCount = -1, bool gif87 = false);
// LZW with a fixed code size and a clear before every `clearEvery` codes
// (0: never after the first).
std::vector<uint8_t> LzwEncode(const std::vector<uint8_t>& indices, int minCodeSize, int clearEvery = 0);

}  // namespace imgtest

#include <gtest/gtest.h>

namespace imgtest {

// Fakes installed, a large cache; groups destroyed (with their requests) at
// the end.
class ImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFakes();
    IMG_SetCacheSize(1 << 30);
  }
  void TearDown() override {
    // The tests' logs are gone by now.
    SetLogging(false);
    for (IMG_DisplayGroup* g : groups_) IMG_DestroyDisplayGroup(g);
    SetLogging(true);
    ResetFakes();
  }
  IMG_DisplayGroup* Group(IMG_ColorSpace* space = TrueColor32(), int32_t dither = 0, bool progressive = true) {
    groups_.push_back(NewGroup(space, dither, progressive));
    return groups_.back();
  }
  IMG_ImageRequest* Request(const char* url, IMG_DisplayGroup* g, std::vector<Message>* log,
                            const IMG_Pixel* background = nullptr, uint32_t w = 0, uint32_t h = 0, int32_t reload = 0) {
    IMG_NetContext net{nullptr, reload};
    return IMG_RequestImage(url, g, log ? Observe(log) : nullptr, background, w, h, &net);
  }
  // Requests and decodes a whole image; returns its request.
  IMG_ImageRequest* Decode(const char* url, IMG_DisplayGroup* g, const std::vector<uint8_t>& bytes, int32_t guess,
                           std::vector<Message>* log = nullptr, size_t chunk = 0) {
    IMG_ImageRequest* r = Request(url, g, log);
    if (r && r->container) last_status_ = Feed(r->container, bytes, guess, chunk);
    RunTimers();
    return r;
  }
  static uint32_t Pixel32(IMG_ImageRequest* r, int x, int y) {
    IMG_PixmapHeader* h = IMG_GetImageHeader(r);
    uint32_t v;
    memcpy(&v, h->bits + static_cast<size_t>(y) * h->rowBytes + 4 * x, 4);
    return v;
  }
  static bool Opaque(IMG_ImageRequest* r, int x, int y) {
    IMG_PixmapHeader* m = IMG_GetMaskHeader(r);
    return m->bits[static_cast<size_t>(y) * m->rowBytes + x / 8] & (0x80 >> (x % 8));
  }
  std::vector<IMG_DisplayGroup*> groups_;
  int last_status_ = 0;
};

}  // namespace imgtest
