// The disk cache's hot paths against the bare Berkeley DB calls under them.
//
// ours/store: 10,000 stores of small cache files through NET_StoreCacheEntry
// (the no-overwrite put, stat of the file, counters, a flush every 30) and
// then 10,000 lookups through NET_FindInCaches; goal under 3 s together.
// ours/cleanup: one clean-up walk over the 10,000 entries removing 100 of
// them; goal under 0.3 s.
// The peer, db/...: the same keys and values put, got and walked with the
// 1.85 interface directly, in a database with the same hash parameters, so
// the ratio shows what the cache adds over its database. The sides run in
// turns, in rounds; medians are compared.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "net/diskcache.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "runtime/xp_file.h"

namespace {

constexpr int kEntries = 10000;

std::string Address(int i) { return "http://bench.example/doc/" + std::to_string(i) + ".html"; }

// The kEntries cache files' names, and a folder holding them made once:
// each round links them into its cache directory, quicker than writing
// them again (the cache empties its directory after every round).
std::vector<std::string> g_names;
std::string g_filesDir;

void MakeFiles(const std::string& dir) {
  g_filesDir = dir;
  for (int i = 0; i < kEntries; ++i) {
    std::string name = "cachebench" + std::to_string(i) + ".html";
    cvtest::WriteFile(dir + "/" + name, "<p>cached document body</p>");
    g_names.push_back(name);
  }
}

bool LinkFiles(const std::string& dir) {
  for (const std::string& name : g_names)
    if (link((g_filesDir + "/" + name).c_str(), (dir + "/" + name).c_str()) != 0) return false;
  return true;
}

// Each side's clean-up walks, for the closing line.
std::vector<double> g_oursCleanupMs, g_dbCleanupMs;

double OursStore() {
  cvtest::TempDir dir("cachebench");
  if (!LinkFiles(dir.path())) {
    std::fprintf(stderr, "the cache files could not be linked into %s\n", dir.path().c_str());
    return -1;
  }
  XP_SetCacheDirectorySetting(dir.path().c_str());
  NET_SetDiskCacheSize(1 << 30);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kEntries; ++i) {
    auto* e = static_cast<CacheEntry*>(calloc(1, sizeof(CacheEntry)));
    e->address = strdup(Address(i).c_str());
    e->fileName = strdup(g_names[i].c_str());
    e->contentType = strdup("text/html");
    e->relativePath = 1;
    NET_StoreCacheEntry(e, nullptr, false, false);
    NET_FreeCacheEntry(e);
  }
  int hits = 0;
  for (int i = 0; i < kEntries; ++i) {
    URLRecord* r = NET_AllocURLRecord(Address(i).c_str(), 0);
    r->useCachedCopy = 1;
    hits += NET_FindInCaches(r, nullptr) == 12;
    NET_ReleaseURLRecord(r);
  }
  double ms = cvbench::MsSince(start);

  start = std::chrono::steady_clock::now();
  NET_RemoveOldestCacheEntries(100);
  g_oursCleanupMs.push_back(cvbench::MsSince(start));
  NET_SetDiskCacheSize(0);
  XP_SetCacheDirectorySetting(nullptr);
  if (hits == kEntries) return ms;
  std::fprintf(stderr, "lookups missed: %d of %d found\n", hits, kEntries);
  return -1;
}

double DbStore() {
  cvtest::TempDir dir("dbbench");
  HASHINFO info{};
  info.bsize = 4096, info.cachesize = 98304, info.lorder = 1234;
  DB* db = dbopen((dir / "index.db").c_str(), O_RDWR | O_CREAT, 0600, DB_HASH, &info);
  if (!db) {
    std::fprintf(stderr, "dbopen failed\n");
    return -1;
  }
  CacheEntry e{};
  std::string type = "text/html";
  e.contentType = type.data();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kEntries; ++i) {
    std::string name = "cachebench" + std::to_string(i) + ".html";
    e.fileName = name.data();
    DBT* key = NET_MakeCacheKey(Address(i).c_str(), nullptr, 0);
    DBT* value = NET_CacheEntryToValue(&e);
    db->put(db, key, value, R_NOOVERWRITE);
    NET_FreeDatum(key);
    NET_FreeDatum(value);
    if (i % 30 == 29) db->sync(db, 0);
  }
  int hits = 0;
  for (int i = 0; i < kEntries; ++i) {
    DBT* key = NET_MakeCacheKey(Address(i).c_str(), nullptr, 0);
    DBT value{};
    hits += db->get(db, key, &value, 0) == 0;
    NET_FreeDatum(key);
  }
  double ms = cvbench::MsSince(start);
  start = std::chrono::steady_clock::now();
  DBT k{}, v{};
  int walked = 0;
  for (int r = db->seq(db, &k, &v, R_FIRST); r == 0; r = db->seq(db, &k, &v, R_NEXT)) ++walked;
  g_dbCleanupMs.push_back(cvbench::MsSince(start));
  db->close(db);
  if (hits == kEntries && walked == kEntries) return ms;
  std::fprintf(stderr, "database lost entries: %d found, %d walked of %d\n", hits, walked, kEntries);
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 5, 3);
  benchmark::Initialize(&argc, argv);
  cvtest::TempDir files("cachefiles");
  MakeFiles(files.path());
  // The two sides in turns, in rounds after a warm-up one: the disk is
  // shared, and its load changes from one second to the next.
  auto ms = cvbench::RegisterTimedPair("db", "store_lookup_10k", OursStore, DbStore, rounds, benchmark::kMillisecond);
  cvbench::RatioReporter reporter("db", "disk cache");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (ms->size() != 2) return 1;
  std::printf(
      "clean-up removing 100 of %d entries: %.1f ms (goal under 300 ms); the database's walk over them %.1f ms\n",
      kEntries, cvbench::Median(g_oursCleanupMs), cvbench::Median(g_dbCleanupMs));
  return 0;
}
