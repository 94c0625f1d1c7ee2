// The preference table's hot paths: reading an integer preference (a million
// reads per iteration) against the same lookups in a std::unordered_map of
// std::string keys, the container a reader would pick instead; and loading
// the built-in defaults into a fresh module (goal: well under 50 ms).
#include <benchmark/benchmark.h>

#include "prefs/prefapi.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace {

constexpr int kReads = 1000000;

void BM_ReadIntMillion(benchmark::State& st) {
  PREF_Cleanup();
  PREF_Init(nullptr);
  int32_t v = 0;
  for (auto _ : st) {
    for (int i = 0; i < kReads; ++i) {
      PREF_ReadInt("network.max_connections", &v);
      benchmark::DoNotOptimize(v);
    }
  }
  st.SetItemsProcessed(st.iterations() * kReads);
  PREF_Cleanup();
}
BENCHMARK(BM_ReadIntMillion)->Name("ours/read_int_x1M")->Unit(benchmark::kMillisecond);

void BM_StdMapReadMillion(benchmark::State& st) {
  // About as many names as the defaults have.
  std::unordered_map<std::string, int32_t> map;
  for (int i = 0; i < 900; ++i) map["group" + std::to_string(i % 40) + ".name_" + std::to_string(i)] = i;
  map["network.max_connections"] = 4;
  int32_t v = 0;
  for (auto _ : st) {
    for (int i = 0; i < kReads; ++i) {
      // A caller holds a C string, as preference callers do.
      auto it = map.find("network.max_connections");
      v = it->second;
      benchmark::DoNotOptimize(v);
    }
  }
  st.SetItemsProcessed(st.iterations() * kReads);
}
BENCHMARK(BM_StdMapReadMillion)->Name("peer/unordered_map_x1M")->Unit(benchmark::kMillisecond);

void BM_LoadDefaults(benchmark::State& st) {
  for (auto _ : st) {
    PREF_Cleanup();
    benchmark::DoNotOptimize(PREF_Init(nullptr));
  }
  PREF_Cleanup();
}
BENCHMARK(BM_LoadDefaults)->Name("ours/load_defaults")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
