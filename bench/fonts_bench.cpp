// The font broker's findFont against fontconfig on the same requests, in
// one run. "miss" is a request the font cache has not seen: the broker hands
// it to the default displayer, here one that matches it with FcFontMatch
// against the system's fonts (fonts-dejavu-core), and the peer is that
// FcFontMatch alone, so the ratio is what the broker adds. "hit" is a
// request the font cache answers; the peer is fontconfig behind the least
// cache a program would keep (a hash map from family and weight).
// Patterns are prepared beforehand (substitutions done). Goals: hit <= 2 us,
// miss <= 50 us, and ours / fontconfig <= 1.0 for both. The four sides
// are timed in rounds of about 5 ms each, in turns (--rounds=N, default
// 201), each side's median counting.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include <fontconfig/fontconfig.h>

#include "bench/ratio_reporter.h"
#include "fonts/fbint.h"

namespace {

const char* const kFamilies[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Helvetica", "Times",
                                 "Courier",     "Sans",         "Monospace"};
constexpr size_t kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];

// ---- the default displayer: answers every request with a fresh handle ----------
FB_Object* Query(FB_Object* s, int32_t, const FB_InterfaceId*, FB_ExceptionSlot) { return s; }
int32_t Count(FB_Object* s, int32_t, FB_ExceptionSlot) { return s->refCount; }
uintptr_t Hash(FB_Object* s, int32_t, FB_ExceptionSlot) { return reinterpret_cast<uintptr_t>(s); }
int32_t Same(FB_Object* s, int32_t, FB_Object* o, FB_ExceptionSlot) { return s == o; }
FB_Object* NoClone(FB_Object*, int32_t, FB_ExceptionSlot) { return nullptr; }
const char* NoText(FB_Object*, int32_t, FB_ExceptionSlot) { return nullptr; }
void NoFinalize(FB_Object*, int32_t, FB_ExceptionSlot) {}
// The prepared pattern of each request, for the displayer to match.
std::unordered_map<FB_Object*, FcPattern*> g_patternOf;
FB_FontHandle Find(FB_Object*, int32_t, FB_Object*, FB_Object* request, const char*, FB_ExceptionSlot) {
  auto it = g_patternOf.find(request);
  if (it == g_patternOf.end()) return nullptr;
  FcResult result;
  return FcFontMatch(nullptr, it->second, &result);
}
FB_FontHandle FromFile(FB_Object*, int32_t, FB_Object*, const char*, const char*, const char*, FB_ExceptionSlot) {
  return nullptr;
}
FB_Object* Stream(FB_Object*, int32_t, FB_Object*, const char*, FB_ExceptionSlot) { return nullptr; }
FB_SizeList Sizes(FB_Object*, int32_t, FB_Object*, FB_FontHandle, FB_ExceptionSlot) { return nullptr; }
int32_t GiveBack(FB_Object*, int32_t, FB_FontHandle handle, FB_ExceptionSlot) {
  if (handle) FcPatternDestroy(static_cast<FcPattern*>(handle));
  return 0;
}
int32_t Ask(FB_Object*, int32_t, FB_FontHandle, FB_ExceptionSlot) { return 1; }
FB_Object* Renderable(FB_Object*, int32_t, FB_Object*, FB_FontHandle, double, FB_ExceptionSlot) { return nullptr; }
const char* Name(FB_Object*, int32_t, FB_ExceptionSlot) { return kFbDefaultDisplayerName; }
const char* Mime(FB_Object*, int32_t, FB_ExceptionSlot) { return "application/x-default-font:dft:Default:enable;"; }
FB_Object** List(FB_Object*, int32_t, FB_Object*, FB_Object*, FB_ExceptionSlot) { return nullptr; }
FB_SizeList ListSizes(FB_Object*, int32_t, FB_Object*, FB_Object*, FB_ExceptionSlot) { return nullptr; }
const FB_DisplayerObjectOps kDefaultOps = {Query,      Count, Count,    Hash,   Same,  NoClone,  NoText,
                                           NoFinalize, Find,  FromFile, Stream, Sizes, GiveBack, Ask,
                                           Renderable, Name,  NoText,   Mime,   List,  ListSizes};
FB_Object g_default = {&kDefaultOps, 1, nullptr};

// A request's pattern as fontconfig takes it: the family and the weight.
FcPattern* PatternFor(const char* family, int32_t weight) {
  FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcConfigSubstitute(nullptr, p, FcMatchPattern);
  FcDefaultSubstitute(p);
  return p;
}

struct Broker {
  FB_Object* consumer = FbCreateBroker(nullptr);
  FB_Object* rc = nullptr;
  Broker() {
    FBC(&FbBrokerOf(consumer)->registry, FB_DisplayerRegistryOps, registerDisplayer, &g_default);
    const uintptr_t words[3] = {0, 0, 0};
    rc = FbNewRenderingContext(1, 0, words, 3, nullptr);
  }
  ~Broker() {
    FbRelease(rc);
    FbRelease(consumer);
  }
  FB_Object* Request(const char* family, int32_t weight) {
    const int32_t numbers[7] = {weight, 1, 1, 2, 2, 0, 0};
    FB_Object* r = FbNewMatchInfo(family, nullptr, "iso-8859-1", numbers, nullptr);
    g_patternOf[r] = PatternFor(family, weight);
    return r;
  }
  void Drop(FB_Object* request) {
    FcPatternDestroy(g_patternOf[request]);
    g_patternOf.erase(request);
    FbRelease(request);
  }
};

// Each side's requests, made once and kept for the run; a side's calls
// walk them in a ring.
struct OursHit {
  Broker b;
  std::vector<FB_Object*> requests, held;
  size_t i = 0;
  OursHit() {
    for (const char* f : kFamilies) {
      requests.push_back(b.Request(f, 400));
      held.push_back(FbFindFont(FbBrokerOf(b.consumer), b.rc, requests.back(), nullptr));
    }
  }
  ~OursHit() {
    for (FB_Object* f : held) FbRelease(f);
    for (FB_Object* r : requests) b.Drop(r);
  }
  void Calls(int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
      FB_Object* font = FBC(b.consumer, FB_ConsumerOps, findFont, b.rc, requests[i++ % kFamilyCount], nullptr);
      benchmark::DoNotOptimize(font);
      FbRelease(font);
    }
  }
};

struct OursMiss {
  Broker b;
  // Distinct requests: each font made is released at once, which takes it
  // out of the cache again, so every round misses.
  std::vector<FB_Object*> requests;
  size_t i = 0;
  OursMiss() {
    for (int w = 1; w <= 64; w++)
      for (const char* f : kFamilies) requests.push_back(b.Request(f, w * 10));
  }
  ~OursMiss() {
    for (FB_Object* r : requests) b.Drop(r);
  }
  void Calls(int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
      FB_Object* font = FBC(b.consumer, FB_ConsumerOps, findFont, b.rc, requests[i++ % requests.size()], nullptr);
      benchmark::DoNotOptimize(font);
      FbRelease(font);
    }
  }
  bool CacheEmpty() { return FbBrokerOf(b.consumer)->cache.empty(); }
};

// The same requests as ours/miss: every family at 64 weights.
struct FcMiss {
  std::vector<FcPattern*> patterns;
  size_t i = 0;
  FcMiss() {
    FcInit();
    for (int w = 1; w <= 64; w++)
      for (const char* f : kFamilies) patterns.push_back(PatternFor(f, w * 10));
  }
  ~FcMiss() {
    for (FcPattern* p : patterns) FcPatternDestroy(p);
  }
  void Calls(int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
      FcResult result;
      FcPattern* match = FcFontMatch(nullptr, patterns[i++ % patterns.size()], &result);
      benchmark::DoNotOptimize(match);
      if (match) FcPatternDestroy(match);
    }
  }
};

// The same requests as ours/hit, answered from a cache of earlier matches
// keyed by what the request names (family and weight), made beforehand as
// ours' requests are.
struct FcHit {
  std::vector<std::string> keys;
  std::unordered_map<std::string, FcPattern*> cache;
  size_t i = 0;
  bool missed = false;
  FcHit() {
    FcInit();
    for (const char* f : kFamilies) {
      FcPattern* p = PatternFor(f, 400);
      FcResult result;
      keys.push_back(std::string(f) + '\0' + "400");
      cache[keys.back()] = FcFontMatch(nullptr, p, &result);
      FcPatternDestroy(p);
    }
  }
  ~FcHit() {
    for (auto& [key, match] : cache)
      if (match) FcPatternDestroy(match);
  }
  void Calls(int64_t n) {
    for (int64_t k = 0; k < n; ++k) {
      auto it = cache.find(keys[i++ % keys.size()]);
      if (it == cache.end() || !it->second) {
        missed = true;
        return;
      }
      FcPatternReference(it->second);  // handed out, as the broker hands out a font
      benchmark::DoNotOptimize(it->second);
      FcPatternDestroy(it->second);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N: rounds of the four sides in turns (default 201).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 201, 3);
  benchmark::Initialize(&argc, argv);
  OursHit oursHit;
  OursMiss oursMiss;
  FcHit fcHit;
  FcMiss fcMiss;
  // Hits and misses in the same rounds of about 5 ms a side: a burst of
  // load falls on all four sides alike.
  const std::vector<double> ms =
      cvbench::InterleavedBatchMs({[&](int64_t n) { oursHit.Calls(n); }, [&](int64_t n) { fcHit.Calls(n); },
                                   [&](int64_t n) { oursMiss.Calls(n); }, [&](int64_t n) { fcMiss.Calls(n); }},
                                  rounds);
  if (fcHit.missed) {
    std::fprintf(stderr, "the fontconfig side's cache missed\n");
    return 1;
  }
  if (!oursMiss.CacheEmpty()) {
    std::fprintf(stderr, "the cache kept fonts of misses\n");
    return 1;
  }
  std::printf("\n%-30s %14s %14s %4s %8s\n", "findFont", "ours", "fontconfig", "", "ratio");
  const char* tags[] = {"hit", "miss"};
  for (int k = 0; k < 2; ++k) {
    const double ours = ms[2 * k] * 1e6, peer = ms[2 * k + 1] * 1e6;
    std::printf("%-30s %14.2f %14.2f %4s %8.2f\n", tags[k], ours, peer, "ns", peer > 0 ? ours / peer : 0.0);
  }
  std::printf("(medians of %d rounds of about 5 ms a side, in turns)\n", rounds);
  return 0;
}
