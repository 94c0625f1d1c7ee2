// The process heap against the C library's malloc on the same workload:
// about 10,000 live blocks of 16 to 2048 bytes, each step freeing a random
// live block and allocating a new one of random size in its place (the first
// bytes are written, as a caller would). Sizes are uniform over the range,
// or log-uniform (as many 16-32 byte blocks as 1024-2048 byte ones) in the
// log_uniform variants. "ours/..." and "glibc/..." of both variants are
// measured together, in rounds of a batch each taken in turns (on the
// thread's CPU clock), and the table at the end gives
// ours / glibc of their medians; BM_HeapVsCLibrary runs both in alternating
// batches within one run and reports their ratio too.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ratio_reporter.h"
#include "runtime/rtmalloc.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void __libc_free(void*);

namespace {

constexpr size_t kLive = 10000;
constexpr size_t kSteps = 1 << 16;  // the precomputed step table, reused in a ring
constexpr size_t kBatch = 4096;

struct Workload {
  std::vector<uint32_t> slot;
  std::vector<uint32_t> size;
  explicit Workload(bool logUniform) : slot(kSteps), size(kSteps) {
    uint64_t x = 0x2545F4914F6CDD1Dull;
    auto next = [&x] {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      return x;
    };
    for (size_t i = 0; i < kSteps; ++i) {
      slot[i] = static_cast<uint32_t>(next() % kLive);
      if (logUniform) {
        // 2^(4 + u * 7) for u uniform in [0, 1): 16 to 2048.
        double u = static_cast<double>(next() >> 11) / 9007199254740992.0;
        size[i] = static_cast<uint32_t>(std::exp2(4.0 + 7.0 * u));
      } else {
        size[i] = static_cast<uint32_t>(16 + next() % (2048 - 16 + 1));
      }
    }
  }
};

const Workload& Table(bool logUniform) {
  static const Workload uniform(false);
  static const Workload skewed(true);
  return logUniform ? skewed : uniform;
}

struct Allocator {
  void* (*alloc)(size_t);
  void (*release)(void*);
};

const Allocator kHeap = {_PR_Malloc, _PR_Free};
const Allocator kCLibrary = {__libc_malloc, __libc_free};

// One allocator's live set and its position in the step table.
struct Run {
  Allocator a;
  const Workload& w;
  std::vector<void*> live;
  size_t at = 0;

  Run(Allocator alloc, bool logUniform) : a(alloc), w(Table(logUniform)), live(kLive) {
    for (size_t i = 0; i < kLive; ++i) {
      live[i] = a.alloc(w.size[i]);
      memset(live[i], 1, 16);
    }
  }
  ~Run() {
    for (void* p : live) a.release(p);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void Steps(size_t n) {
    for (size_t k = 0; k < n; ++k) {
      size_t i = at++ & (kSteps - 1);
      void*& p = live[w.slot[i]];
      a.release(p);
      p = a.alloc(w.size[i]);
      memset(p, static_cast<int>(i), 16);
      benchmark::DoNotOptimize(p);
    }
  }
};

// "ours/<variant>" and "glibc/<variant>": each side's live set kept for the
// whole program, a call being one batch of steps.
cvbench::BatchPair ReplacePair(const char* variant, bool logUniform) {
  auto heap = std::make_shared<Run>(kHeap, logUniform);
  auto clib = std::make_shared<Run>(kCLibrary, logUniform);
  return {variant,
          [heap](int64_t n) {
            for (int64_t i = 0; i < n; ++i) heap->Steps(kBatch);
          },
          [clib](int64_t n) {
            for (int64_t i = 0; i < n; ++i) clib->Steps(kBatch);
          }};
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void BM_HeapVsCLibrary(benchmark::State& state) {
  Run heap(kHeap, state.range(0) != 0);
  Run clib(kCLibrary, state.range(0) != 0);
  heap.Steps(kSteps);  // warm both up before timing
  clib.Steps(kSteps);
  double heapTime = 0, clibTime = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    heap.Steps(kBatch);
    auto t1 = std::chrono::steady_clock::now();
    clib.Steps(kBatch);
    auto t2 = std::chrono::steady_clock::now();
    heapTime += Seconds(t1 - t0);
    clibTime += Seconds(t2 - t1);
  }
  double steps = static_cast<double>(state.iterations()) * kBatch;
  state.counters["heap_ns"] = heapTime / steps * 1e9;
  state.counters["clib_ns"] = clibTime / steps * 1e9;
  state.counters["ours_over_glibc"] = clibTime > 0 ? heapTime / clibTime : 0;
}

}  // namespace

BENCHMARK(BM_HeapVsCLibrary)->Arg(0)->Arg(1)->MinTime(2.0);

int main(int argc, char** argv) {
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 301, 3);
  // Both variants in the same rounds, so that a burst of load falls on all
  // four sides rather than on the variant measured at that moment; on this
  // thread's CPU clock, so that a round another process shares the CPU
  // with counts the steps, not the wait.
  cvbench::RegisterInterleavedPairs("glibc", {ReplacePair("uniform", false), ReplacePair("log_uniform", true)}, rounds,
                                    benchmark::kNanosecond, 5, cvbench::Clock::kCpu);
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("glibc", "replace one block");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
