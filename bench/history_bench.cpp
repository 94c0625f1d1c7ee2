// The visited check layout makes for every link it draws, against the bare
// Berkeley DB lookup under it.
//
// ours/visited_100k: GH_VisitedState for every key of a 100,000-record
// history.dat (made once in a temporary profile); goal at most 1.5 times
// the peer.
// db/visited_100k: the same keys got with the 1.85 interface directly from
// the same file, with the same answer counted.
// bookmarks/write_10k, bookmarks/read_10k: a 10,000-entry bookmarks file
// (100 folders of 100 links) written and read back, as figures.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "history/bmtree.h"
#include "history/ghint.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Both visited benchmarks count their hits against this number, so a missing or unreadable record
// shows up as an error and not as a faster time.
constexpr int kRecords = 100000;

// Fills the history database through its raw DB handle, skipping the visit-recording calls; only
// the value encoding comes from the history code. The directory member is declared first, so it
// exists before the constructor points the profile at it.
struct Store {
  cvtest::TempDir dir{"ghbench"};
  std::vector<std::string> keys;
  Store() {
    XP_SetProfileDirectory(dir.path().c_str());
    GH_SetExpiration(9 * 86400);
    GH_OpenStore();
    DB* db = GH_StateOf().store;
    int32_t now = static_cast<int32_t>(std::time(nullptr));
    // Clock and records share one time, so each visit has age zero against an expiration of 9 *
    // 86400 = 777,600 seconds.
    GH_StateOf().clock = now;
    for (int i = 0; i < kRecords; i++) {
      keys.push_back("http://bench" + std::to_string(i % 977) + ".example/page/" + std::to_string(i) + ".html");
      GH_Record r;
      r.lastVisit = r.firstVisit = now;
      r.count = 1;
      r.flags = 1;
      r.title = "A page title";
      std::string value = GH_EncodeValue(r);
      // The stored key includes its terminating NUL, 38 bytes for that 37-character address. A
      // lookup with another length would miss.
      DBT k{keys.back().data(), keys.back().size() + 1};
      DBT v{value.data(), value.size()};
      db->put(db, &k, &v, 0);
    }
    // Flushes the writes during setup, outside the timed loops.
    db->sync(db, 0);
  }
};

// Built on the first call and shared by both visited benchmarks, which call it before their loops
// so that the filling is not timed.
Store& TheStore() {
  static Store s;
  return s;
}

void BM_Ours(benchmark::State& state) {
  Store& s = TheStore();
  for (auto _ : state) {
    int visited = 0;
    auto start = std::chrono::steady_clock::now();
    // Only state 1 counts as visited; any other answer leaves the total short and fails the check
    // below.
    for (const std::string& key : s.keys) visited += GH_VisitedState(key.c_str()) == 1;
    auto end = std::chrono::steady_clock::now();
    if (visited != kRecords) state.SkipWithError("not every record was visited");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

void BM_Db(benchmark::State& state) {
  Store& s = TheStore();
  // Read after TheStore(), whose constructor opens the store.
  DB* db = GH_StateOf().store;
  for (auto _ : state) {
    int visited = 0;
    auto start = std::chrono::steady_clock::now();
    for (const std::string& key : s.keys) {
      DBT k{const_cast<char*>(key.c_str()), key.size() + 1};
      DBT v;
      // get returns 0 for a found key, 1 for an absent one and -1 on error, so only finds are
      // counted.
      visited += db->get(db, &k, &v, 0) == 0;
    }
    auto end = std::chrono::steady_clock::now();
    if (visited != kRecords) state.SkipWithError("not every record was found");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
}

// A window holding 100 folders of 99 links, 10,000 entries with the root.
struct BookmarkWindow {
  cvtest::TempDir dir{"bmbench"};
  std::string path = dir / "bookmarks.html";
  ViewContext context{};
  int32_t entries = 0;
  BookmarkWindow() {
    context.type = VC_Bookmarks;
    BMK_InitWindow(&context);
    BMK_Node* root = BMK_Root(&context);
    for (int f = 0; f < 100; f++) {
      BMK_Node* folder = BMK_NewEntry(BMK_Folder);
      folder->name = "Folder " + std::to_string(f);
      BMK_AppendChild(&context, root, folder);
      for (int i = 0; i < 99; i++) {
        BMK_Node* link = BMK_NewEntry(BMK_Link);
        link->name = "Link " + std::to_string(i);
        link->address = "http://bench.example/" + std::to_string(f) + "/" + std::to_string(i) + ".html";
        link->addDate = link->lastVisit = 900000000 + i;
        BMK_AppendChild(&context, folder, link);
      }
    }
    // 100 folders and 100 * 99 = 9,900 links were appended. The count is taken from the tree, so
    // the later comparison holds however the root is counted.
    entries = BMK_EntryCount(&context);
  }
  ~BookmarkWindow() { BMK_CloseWindow(&context); }
};

void BM_BookmarksWrite(benchmark::State& state) {
  BookmarkWindow w;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (BMK_WriteFile(&w.context, w.path.c_str()) != 1) state.SkipWithError("the file was not written");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_BookmarksRead(benchmark::State& state) {
  BookmarkWindow w;
  // Writes the input once, untimed, from the same tree that gives the expected count.
  if (BMK_WriteFile(&w.context, w.path.c_str()) != 1) state.SkipWithError("the file was not written");
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    BMK_ReadFile(&w.context, w.path.c_str(), nullptr);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    // The context already held a full tree before the read, so an equal count also shows that
    // reading did not add a second copy. Names and addresses are not compared.
    if (BMK_EntryCount(&w.context) != w.entries) state.SkipWithError("the tree read back differs");
  }
}

BENCHMARK(BM_BookmarksWrite)
    ->Name("bookmarks/write_10k")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BookmarksRead)->Name("bookmarks/read_10k")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
// One iteration is already a pass over 100,000 keys.
BENCHMARK(BM_Ours)->Name("ours/visited_100k")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Db)->Name("db/visited_100k")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("db", "global history");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  GH_Close();
  return 0;
}
