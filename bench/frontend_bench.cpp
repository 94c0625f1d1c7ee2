// A call through a front-end service table (the thin FE_TimerAdd, then its
// installed slot) against a direct call of the same function: the table's
// cost per call, which should stay within a couple of nanoseconds.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "runtime/frontend/feevents.h"

namespace {

uint32_t g_count = 0;

__attribute__((noinline)) uint32_t CountingTimerAdd(FE_TimerCallback, void* closure, uint32_t milliseconds) {
  benchmark::DoNotOptimize(closure);
  return g_count += milliseconds;
}

void Fired(void*) {}

void BM_DirectCall(benchmark::State& state) {
  g_count = 0;
  for (auto _ : state) benchmark::DoNotOptimize(CountingTimerAdd(Fired, nullptr, 1));
  if (g_count != state.iterations()) state.SkipWithError("calls lost");
}
BENCHMARK(BM_DirectCall);

void BM_TableCall(benchmark::State& state) {
  FE_EventOps ops = {};
  ops.timerAdd = CountingTimerAdd;
  FE_InstallEventOps(ops);
  g_count = 0;
  for (auto _ : state) benchmark::DoNotOptimize(FE_TimerAdd(Fired, nullptr, 1));
  if (g_count != state.iterations()) state.SkipWithError("calls lost");
  FE_ResetEventOps();
}
BENCHMARK(BM_TableCall);

}  // namespace

BENCHMARK_MAIN();
