// A news server's hostinfo.dat of 100,000 groups (CV_HOSTINFO_BENCH_GROUPS
// to change it): ours/find opens the host cold and finds 1,000 groups
// spread over the file with FindGroupRecord, which searches the sorted file
// without reading it whole; look/find runs look for the same names over
// the file's group lines (one process per name, as a user's script would;
// this look always searches by halves, the -b of other versions).
// The names each side found are checked equal. ours/loadall reads every
// record with LoadAllGroups (goal: under 1 s). One run each; goal: ratio at
// most 1. Measured on a loaded machine: 66 ms against 3.9 s (0.02), and
// LoadAllGroups 86 ms.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "mail/folders/msgnewshost.h"
#include "prefs/prefapi.h"
#include "runtime/rtinit.h"
#include "runtime/xp_file.h"

namespace {

int g_groups = 100000;
std::string g_dir;
std::vector<std::string> g_wanted;  // the 1,000 names both sides look for
std::set<std::string> g_ours, g_peer;
int32_t g_loaded = 0;

// Twenty hierarchies of fifty levels of groups: names of [a-z0-9.] only,
// where the file's order (by component) and look's (by byte) agree.
std::string GroupName(int i) {
  char name[64];
  std::snprintf(name, sizeof name, "h%02d.s%03d.g%05d", i / 5000, (i / 100) % 50, i);
  return name;
}

void BM_OursFind(benchmark::State& state) {
  for (auto _ : state) {
    g_ours.clear();
    auto start = std::chrono::steady_clock::now();
    {
      MSG_NewsHost host(nullptr, "bench.example", false, 0);
      if (host.AssignNewsrcName("bench.example") != 0) state.SkipWithError("no hostinfo.dat");
      for (const std::string& name : g_wanted)
        if (msg_GroupRecord* r = host.FindGroupRecord(name.c_str()); r && r->IsGroup() && r->FileOffset() > 0)
          g_ours.insert(name);
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_OursLoadAll(benchmark::State& state) {
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    MSG_NewsHost host(nullptr, "bench.example", false, 0);
    host.AssignNewsrcName("bench.example");
    if (host.LoadAllGroups(false) != 0) state.SkipWithError("LoadAllGroups failed");
    g_loaded = host.RootRecord()->GroupsBelow();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_Look(benchmark::State& state) {
  const std::string out = g_dir + "/look.out";
  const std::string command =
      "while read -r n; do look \"$n,\" '" + g_dir + "/groups.txt'; done < '" + g_dir + "/names.txt' > '" + out + "'";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) state.SkipWithError("look failed (install bsdextrautils)");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  g_peer.clear();
  std::ifstream in(out);
  for (std::string line; std::getline(in, line);) g_peer.insert(line.substr(0, line.find(',')));
}

BENCHMARK(BM_OursFind)->Name("ours/find")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Look)->Name("look/find")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursLoadAll)->Name("ours/loadall")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// The file as a host writes it, and its group lines for look.
bool MakeFiles() {
  {
    MSG_NewsHost host(nullptr, "bench.example", false, 0);
    if (host.AssignNewsrcName("bench.example") != 0) return false;
    for (int i = 0; i < g_groups; ++i)
      if (!host.FindGroupRecord(GroupName(i).c_str())) return false;
    if (host.WriteHostInfo() != 0) return false;
  }
  std::ifstream in(g_dir + "/xover-cache/host-bench.example/hostinfo.dat", std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  const size_t begin = text.find("\nbegingroups\n");
  if (begin == std::string::npos) return false;
  std::ofstream(g_dir + "/groups.txt", std::ios::binary) << text.substr(begin + 13);
  std::ofstream names(g_dir + "/names.txt");
  const int step = g_groups / 1000 > 0 ? g_groups / 1000 : 1;
  for (int i = 7 % step; i < g_groups && g_wanted.size() < 1000; i += step) {
    g_wanted.push_back(GroupName(i));
    names << g_wanted.back() << "\n";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (const char* n = std::getenv("CV_HOSTINFO_BENCH_GROUPS")) g_groups = std::atoi(n) > 0 ? std::atoi(n) : g_groups;
  PR_Init("main", 24, 0, 0);
  PREF_Init(nullptr);
  cvtest::TempDir dir("hostinfobench");
  g_dir = dir.path();
  mkdir((g_dir + "/News").c_str(), 0700);
  XP_SetNewsDirectorySetting((g_dir + "/News").c_str());
  XP_SetProfileDirectory(g_dir.c_str());
  XP_SetNewsHostResolver([](const char*) { return true; });
  if (!MakeFiles()) {
    std::fprintf(stderr, "could not write hostinfo.dat of %d groups\n", g_groups);
    return 1;
  }
  cvbench::RatioReporter reporter("look", "hostinfo.dat lookups");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const bool same = g_ours == g_peer && g_ours.size() == g_wanted.size();
  std::printf("found: ours %zu, look %zu of %zu names, %s\n", g_ours.size(), g_peer.size(), g_wanted.size(),
              same ? "the same" : "DIFFERENT");
  std::printf("LoadAllGroups: %d groups (goal: under 1 s)\n", g_loaded);
  XP_SetNewsDirectorySetting(nullptr);
  return same && g_loaded == g_groups ? 0 : 1;
}
