// The preference table's hot paths: reading an integer preference (a million
// reads a round, medians of --rounds=N rounds in turns, default 51, on the
// thread's CPU clock) against the same lookups in a std::unordered_map of
// std::string keys found by string_view without building a key, the container
// a reader would pick instead, with the ratio ours/peer; and loading
// the built-in defaults into a fresh module (goal: well under 50 ms), and
// then a user file of one line per default through the script engine.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "prefs/prefapi.h"
#include "prefs/prefdefaults.h"
#include "runtime/frontend/fescripting.h"

namespace {

constexpr int kReads = 1000000;

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// A million reads of the name, or false when one failed.
bool OursMillion() {
  int32_t v = 0;
  const char* name = "network.max_connections";
  for (int i = 0; i < kReads; ++i) {
    benchmark::DoNotOptimize(name);
    if (PREF_ReadInt(name, &v) != 0) return false;
    benchmark::DoNotOptimize(v);
  }
  return true;
}

// The same reads in the map, or false when the name was not found.
bool MapMillion(const std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>>& map) {
  int32_t v = 0;
  // A caller holds a C string, as preference callers do: its length is
  // found at each call, as ours must.
  const char* name = "network.max_connections";
  for (int i = 0; i < kReads; ++i) {
    benchmark::DoNotOptimize(name);
    auto it = map.find(std::string_view(name));
    if (it == map.end()) return false;
    v = it->second;
    benchmark::DoNotOptimize(v);
  }
  return true;
}

// Both sides' million reads in rounds taken in turns, the order reversed
// every other round, medians compared, on the thread's CPU clock: run one
// after the other, each for its own half second, they fell under different
// loads and the ratio went from 1.48 to 1.66 from one run to the next.
void RegisterReads(int rounds) {
  cvbench::RegisterMeasuredPair(
      "unordered_map", "read_int_x1M",
      [rounds]() -> std::vector<double> {
        // About as many names as the defaults have.
        std::unordered_map<std::string, int32_t, NameHash, std::equal_to<>> map;
        for (int i = 0; i < 900; ++i) map["group" + std::to_string(i % 40) + ".name_" + std::to_string(i)] = i;
        map["network.max_connections"] = 4;
        PREF_Cleanup();
        PREF_Init(nullptr);
        bool found = true;
        const std::vector<double> ms = cvbench::InterleavedBatchMs({[&](int64_t n) {
                                                                      for (int64_t i = 0; i < n; ++i)
                                                                        found = OursMillion() && found;
                                                                    },
                                                                    [&](int64_t n) {
                                                                      for (int64_t i = 0; i < n; ++i)
                                                                        found = MapMillion(map) && found;
                                                                    }},
                                                                   rounds, 5, cvbench::Clock::kCpu);
        PREF_Cleanup();
        if (!found) return {};
        return ms;
      },
      rounds, benchmark::kMillisecond);
}

void BM_LoadDefaults(benchmark::State& st) {
  for (auto _ : st) {
    PREF_Cleanup();
    if (PREF_Init(nullptr) != 1) {
      st.SkipWithError("the built-in defaults did not load");
      break;
    }
  }
  PREF_Cleanup();
}
BENCHMARK(BM_LoadDefaults)->Name("ours/load_defaults")->Unit(benchmark::kMillisecond);

// A user file as large as the defaults (every default name given a user
// value), read through the script engine as start-up reads prefs.js.
void BM_ReadUserFile(benchmark::State& st) {
  char dirTemplate[] = "/tmp/prefs_bench.XXXXXX";
  if (!mkdtemp(dirTemplate)) {
    st.SkipWithError("no temporary directory");
    return;
  }
  std::string path = std::string(dirTemplate) + "/prefs.js";
  PREF_Cleanup();
  PREF_Init(nullptr);
  size_t rows = 0;
  const PrefDefaultRow* row = PREF_DefaultRows(&rows);
  for (size_t i = 0; i < rows; ++i) {
    if (row[i].type == PREF_STRING) PREF_WriteString(row[i].name, (std::string(row[i].text) + "/user").c_str());
    else if (row[i].type == PREF_INT) PREF_WriteInt(row[i].name, row[i].number + 1);
    else PREF_WriteBool(row[i].name, row[i].number == 0);
  }
  PREF_SaveUserFileAs(path.c_str());
  for (auto _ : st) {
    PREF_Cleanup();
    if (PREF_Init(path.c_str()) != 1) {
      st.SkipWithError("the user file did not read");
      break;
    }
  }
  st.counters["lines"] = (double)rows;
  PREF_Cleanup();
  unlink(path.c_str());
  rmdir(dirTemplate);
}
BENCHMARK(BM_ReadUserFile)->Name("ours/defaults_then_user_file")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RegisterReads(cvbench::TakeRoundsFlag(&argc, argv, 51, 3));
  benchmark::Initialize(&argc, argv);
  // No document scripting here: the configuration scripts' AutoInstall
  // object cannot be defined (as without the slot, but without its line).
  FE_ScriptingOps scripting{};
  scripting.defineAutoInstall = [](ScriptContext*, ScriptObject*) { return false; };
  FE_InstallScriptingOps(scripting);
  cvbench::RatioReporter reporter("unordered_map", "case");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
