// The font broker's findFont against fontconfig's FcFontMatch for the same
// families, in one run: "hit" is a request the font cache answers, "miss" a
// request the cache has not seen, served by the default displayer (a small
// in-process one here, so the figure is the broker's own work). fontconfig
// matches prepared patterns (substitutions done beforehand) against the
// system's fonts (fonts-dejavu-core). Goals: hit <= 2 us, miss <= 50 us, and
// ours / fontconfig <= 1.0 for both.
#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "fonts/fbint.h"

namespace {

const char* const kFamilies[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Helvetica",
                                 "Times",       "Courier",      "Sans",             "Monospace"};
constexpr size_t kFamilyCount = sizeof kFamilies / sizeof kFamilies[0];

// ---- the default displayer: answers every request with a fresh handle ----------
FB_Object* Query(FB_Object* s, int32_t, const FB_InterfaceId*, FB_ExceptionSlot) { return s; }
int32_t Count(FB_Object* s, int32_t, FB_ExceptionSlot) { return s->refCount; }
uintptr_t Hash(FB_Object* s, int32_t, FB_ExceptionSlot) { return reinterpret_cast<uintptr_t>(s); }
int32_t Same(FB_Object* s, int32_t, FB_Object* o, FB_ExceptionSlot) { return s == o; }
FB_Object* NoClone(FB_Object*, int32_t, FB_ExceptionSlot) { return nullptr; }
const char* NoText(FB_Object*, int32_t, FB_ExceptionSlot) { return nullptr; }
void NoFinalize(FB_Object*, int32_t, FB_ExceptionSlot) {}
int g_handle;
FB_FontHandle Find(FB_Object*, int32_t, FB_Object*, FB_Object*, const char*, FB_ExceptionSlot) { return &g_handle; }
FB_FontHandle FromFile(FB_Object*, int32_t, FB_Object*, const char*, const char*, const char*, FB_ExceptionSlot) {
  return nullptr;
}
FB_Object* Stream(FB_Object*, int32_t, FB_Object*, const char*, FB_ExceptionSlot) { return nullptr; }
FB_SizeList Sizes(FB_Object*, int32_t, FB_Object*, FB_FontHandle, FB_ExceptionSlot) { return nullptr; }
int32_t GiveBack(FB_Object*, int32_t, FB_FontHandle, FB_ExceptionSlot) { return 0; }
int32_t Ask(FB_Object*, int32_t, FB_FontHandle, FB_ExceptionSlot) { return 1; }
FB_Object* Renderable(FB_Object*, int32_t, FB_Object*, FB_FontHandle, double, FB_ExceptionSlot) { return nullptr; }
const char* Name(FB_Object*, int32_t, FB_ExceptionSlot) { return kFbDefaultDisplayerName; }
const char* Mime(FB_Object*, int32_t, FB_ExceptionSlot) { return "application/x-default-font:dft:Default:enable;"; }
FB_Object** List(FB_Object*, int32_t, FB_Object*, FB_Object*, FB_ExceptionSlot) { return nullptr; }
FB_SizeList ListSizes(FB_Object*, int32_t, FB_Object*, FB_Object*, FB_ExceptionSlot) { return nullptr; }
const FB_DisplayerObjectOps kDefaultOps = {Query,  Count,    Count,     Hash,       Same,   NoClone,   NoText,
                                           NoFinalize, Find, FromFile,  Stream,     Sizes,  GiveBack,  Ask,
                                           Renderable, Name, NoText,    Mime,       List,   ListSizes};
FB_Object g_default = {&kDefaultOps, 1, nullptr};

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
    return FbNewMatchInfo(family, nullptr, "iso-8859-1", numbers, nullptr);
  }
};

void BM_OursHit(benchmark::State& st) {
  Broker b;
  std::vector<FB_Object*> requests, held;
  for (const char* f : kFamilies) {
    requests.push_back(b.Request(f, 400));
    held.push_back(FbFindFont(FbBrokerOf(b.consumer), b.rc, requests.back(), nullptr));
  }
  size_t i = 0;
  for (auto _ : st) {
    FB_Object* font = FBC(b.consumer, FB_ConsumerOps, findFont, b.rc, requests[i++ % kFamilyCount], nullptr);
    benchmark::DoNotOptimize(font);
    FbRelease(font);
  }
  for (FB_Object* f : held) FbRelease(f);
  for (FB_Object* r : requests) FbRelease(r);
}
BENCHMARK(BM_OursHit)->Name("ours/hit");

void BM_OursMiss(benchmark::State& st) {
  Broker b;
  // Distinct requests: each font made is released at once, which takes it
  // out of the cache again, so every round misses.
  std::vector<FB_Object*> requests;
  for (int w = 1; w <= 64; w++)
    for (const char* f : kFamilies) requests.push_back(b.Request(f, w * 10));
  size_t i = 0;
  for (auto _ : st) {
    FB_Object* font = FBC(b.consumer, FB_ConsumerOps, findFont, b.rc, requests[i++ % requests.size()], nullptr);
    benchmark::DoNotOptimize(font);
    FbRelease(font);
  }
  if (!FbBrokerOf(b.consumer)->cache.empty()) st.SkipWithError("the cache kept fonts of misses");
  for (FB_Object* r : requests) FbRelease(r);
}
BENCHMARK(BM_OursMiss)->Name("ours/miss");

std::vector<FcPattern*> Patterns(int weights) {
  std::vector<FcPattern*> out;
  for (int w = 0; w < weights; w++) {
    for (const char* f : kFamilies) {
      FcPattern* p = FcNameParse(reinterpret_cast<const FcChar8*>(f));
      FcPatternAddInteger(p, FC_WEIGHT, w % 2 ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
      FcConfigSubstitute(nullptr, p, FcMatchPattern);
      FcDefaultSubstitute(p);
      out.push_back(p);
    }
  }
  return out;
}

void FcMatchLoop(benchmark::State& st, int weights) {
  FcInit();
  std::vector<FcPattern*> patterns = Patterns(weights);
  size_t i = 0;
  for (auto _ : st) {
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, patterns[i++ % patterns.size()], &result);
    benchmark::DoNotOptimize(match);
    if (match) FcPatternDestroy(match);
  }
  for (FcPattern* p : patterns) FcPatternDestroy(p);
}
void BM_FcHit(benchmark::State& st) { FcMatchLoop(st, 1); }
void BM_FcMiss(benchmark::State& st) { FcMatchLoop(st, 2); }
BENCHMARK(BM_FcHit)->Name("fontconfig/hit");
BENCHMARK(BM_FcMiss)->Name("fontconfig/miss");

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("fontconfig", "findFont");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
