// Object database: create a file, insert 100,000 small records with an
// indexed unsigned key, commit (synced to disk), look each one up by its key
// and close; against Berkeley DB 5.3's btree doing the same (create, put,
// sync, get, close) in the same run.
//
// The same work on both sides: 4-byte unsigned keys (big-endian on the
// Berkeley side so that its byte order sorts like the numbers), an 8-byte
// record (key and value), one synced commit after the inserts, every key
// looked up once in insertion order, 64 MiB of memory each (our budget, its
// cache), a file in a fresh temporary folder. Our side stores each record in
// its own block and enters it in its class's id index and key index.
//
// Each round runs both sides back to back, alternating which goes first;
// the summary gives the best and the median of the rounds for every phase,
// their ratios (ours / Berkeley's) and the median of the ratios within each
// round. OBJDB_BENCH_ROUNDS sets the number of rounds (7 by default).
//
// Figures on the 15-core build machine, shared with other builds (ms, 9
// rounds, three runs; best / median per phase, then the median of the
// per-round ratios objdb / Berkeley DB):
//   before:  insert 117-177 / 239-255, commit 142-160 / 194-201,
//            lookup 145-215 / 316-339, total 438-667 / 766-783 vs Berkeley
//            302-366 / 392-396; ratios insert 1.30-1.53, commit 11.1-12.4,
//            lookup 1.55-1.60, total 1.88-2.01.
//   after:   insert 149-178 / 205-211, commit 35-47 / 54-56,
//            lookup 150-238 / 246-272, total 373-480 / 502-551 vs Berkeley
//            324-348 / 389-433; ratios insert 1.10-1.19, commit 3.2-3.4,
//            lookup 1.19-1.33, total 1.29-1.37.
// Syncs by fdatasync, no second journal sync, the id index's append without
// a search, prefetched object walks (7 rounds, three runs each of the old
// and new build taking turns, load average 16-24 on 15 cores; best ms):
//   before:  commit 34-45 vs Berkeley 12.5-13.2 (ratio 2.7-3.6), close
//            3.6-4.3 (Berkeley 0.8-6.1 under that load), total 196-240.
//   after:   commit 33-37 vs 13.2-14.7 (ratio 2.3-2.8), close 2.4-2.9,
//            total 196-252; on a quieter machine commit 19-21 vs 9.6-11
//            (1.9-2.0) and close 2.6 vs 0.6-0.8. The commit spends about
//            8 ms in syncs (30 before) and about 20 ms of CPU writing
//            100,000 records and their leaves; close is the release of
//            100,000 objects, half of it in the allocator's free.
//   final (leaves written in one piece too; three more paired runs, load
//   average 18-19): commit 25-38 before, 17-30 after, against Berkeley's
//   8.9-11.0 (ratio 2.7-4.0 before, 1.8-2.8 after); close 3.2-3.3 before,
//   2.5 after, against 0.4-0.6 (6.2 when its close synced); insert and
//   lookup unchanged at 1.3-1.4.
// Inner nodes steering searches by hints, write-back started during the
// commit, the tree walk without the objects when every change was recorded
// (median of the per-round ratios objdb / Berkeley DB; before: one run at
// load 3; then three paired runs of the old and new build, 7 rounds each,
// load 15):
//   before (quiet): insert 1.21, commit 2.04, lookup 1.28, close 4.10,
//            total 1.28.
//   paired:  insert 1.12, 0.95, 1.15 -> 0.77, 0.76, 1.00; commit 1.93, 1.64,
//            1.92 -> 1.47, 1.44, 1.65; lookup 0.95, 1.15, 1.20 -> 0.66, 0.72,
//            0.82; total 1.09, 1.04, 1.20 -> 0.75, 0.81, 0.96; close 3-4.7
//            both.
// Written objects let go from the record of changes while still in cache,
// held writes joined across the holes index nodes leave between records
// and grown in room kept from the last held megabyte (three paired runs of
// the old and new build, 9 rounds each, load 8-16; median of the per-round
// ratios objdb / Berkeley DB):
//   commit 1.85, 1.77, 1.64 -> 1.45, 1.45, 1.31 (best ms 20-25 -> 15-22
//   against Berkeley's 12-14); the thread CPU of a commit fell by about
//   12%, 10% and 10% over the three steps (builds taking turns, load
//   12-17), to 11-13 ms at best. Insert, lookup and total unchanged
//   within the noise (total 0.7-0.9); close 3.5-5 both, the release of
//   every object.
// Kit objects in slabs of one size (a record takes its 72, then 64 bytes
// instead of a 128-byte chunk), a quarter fewer instructions per record
// written (byte-swapped words, a table for the flag bits, inline failure
// frames and busy marks, no tree walk after a fully written record), an
// object's database named by number so that a two-word record fills one
// cache line (9 rounds each, load 3-8; median of the per-round ratios):
//   commit 1.36 -> 0.93-1.01 (best ms 20 -> 10-12 against Berkeley's
//   11-12), close 4.2 -> 1.9 (ms 4.2 -> 1.5-2.1 against 0.5-1.2), insert
//   0.99 -> 0.7, lookup 0.82 -> 0.6, total 0.94 -> 0.7. Close stays
//   behind: each of the 100,000 objects is still destroyed (its
//   destructor may release what it holds) and so each one's cache line is
//   read and written back, where Berkeley DB frees its cache in one piece.
// Each database's own slabs, plain records (nothing to clean up) counted
// dead there without being read while no object of the database is held
// twice, a closing inode asking for its next children's lines (9 rounds,
// load 7-17; best / median ms, then the median of the per-round ratios):
//   close 1.6 / 1.9 against 0.5 / 0.8 (2.43; 2.2-2.4 in the days before)
//   -> 0.8 / 0.9-1.2 against 0.4-0.5 / 0.5-0.6 (1.84-1.90, three runs);
//   insert, commit and lookup unchanged. What is left: reading the 8,000
//   nodes (the id index's pointers name the slabs), and handing about 10
//   MB of slabs back to the system, a third of it in the kernel's unmap.
// A database's slabs cut from regions given back whole, blocks freed while
// its arena ends only counted (no free list, no slab given back alone), a
// leaf's plain objects dropped by their slabs' size without reading the
// first and without writing the leaf, slab counts changed once per run
// (9 rounds, runs of the old and new build taking turns; median ms, then
// the median of the per-round ratios):
//   load 15: close 0.6-0.8 -> 0.4-0.5 against 0.4-0.6 (1.00, 1.45, 1.47
//   -> 0.75, 0.73, 0.69); load 8-12: 0.7 -> 0.4-0.5 against 0.4-0.5
//   (1.28, 1.46 -> 0.85, 0.97). Insert 0.93-0.95 -> 1.02-1.03 in the same
//   runs (its page faults fell by a third; not yet explained), commit,
//   lookup and total unchanged. Under load 25 Berkeley DB's close takes
//   8-12 ms in its sync, and the ratio says nothing of ours.
//
// What each side's phases do beyond the records themselves:
//   open    Berkeley DB makes its file under a temporary name, writes two
//           pages and syncs it before renaming it; ours makes an empty file
//           and syncs nothing until the commit.
//   commit  ours writes every record, both index trees (ids and keys) and
//           the header after them, with a rollback journal: three syncs
//           (journal, data, header), and a kill at any moment leaves the old
//           or the new state. Berkeley DB's sync writes its dirty pages and
//           syncs twice; a btree without an environment and log has no such
//           guarantee, so ours does the more durable work here.
//   close   Berkeley DB opens its clean file again, syncs it and frees its
//           cache region; ours writes and syncs nothing (the commit did),
//           counts the 100,000 plain records dead in their slabs from the
//           leaves (each would be destroyed were any held twice or its class
//           to own anything), destroys the 8,000 nodes and gives the slabs
//           back in their regions.
// Checked to be the same work: the same 100,000 keys and values, each
// record reachable by its key through an index on both sides (ours keeps an
// id index besides), one synced commit after the inserts and nothing synced
// in between (strace: ours 3 fdatasync at the commit, journal, data and
// header; Berkeley DB 2 at its sync, 1 at open and 1 at close), every key
// looked up once, both closes ending with nothing of the database left in
// memory, the temporary folder removed outside the timed phases.
#include <benchmark/benchmark.h>
#include "objdb/tests/keyed_record.h"
#include "tests/support/testsupport.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <db.h>

#include "bench/ratio_reporter.h"
#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neoindex.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"

namespace {

constexpr uint32_t kRecords = 100000;
constexpr int32_t kRecordClass = 46;
constexpr NeoTag kKey = objdb_test::kKeyedRecordKey;
constexpr int32_t kMemory = 64 << 20;

uint32_t KeyOf(uint32_t i) { return objdb_test::KeyedRecordKeyOf(i); }

enum Phase { kOpen, kInsert, kCommit, kLookup, kClose, kPhaseCount };
const char* const kPhaseNames[kPhaseCount] = {"open", "insert", "commit", "lookup", "close"};
using Sample = std::array<double, kPhaseCount>;  // milliseconds per phase
std::vector<Sample> gOurs, gPeer;

class Lap {
 public:
  // Milliseconds since the previous lap (or the start).
  double next() {
    const auto now = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    return ms;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

using Record = objdb_test::KeyedRecord<kRecordClass>;

bool RunOurs(Sample* sample, std::string* error) {
  cvtest::TempDir dir("odbbench");
  const std::string path = dir / "bench.db";
  Lap lap;
  auto* db = new CNeoDatabase(1024);
  db->setFileName(path.c_str());
  db->setAppFormatNumber(2000016);
  db->createFile();
  bool ok = db->open(O_RDWR) == 0;
  if (!ok) *error = "objdb open failed";
  (*sample)[kOpen] = lap.next();
  for (uint32_t i = 0; ok && i < kRecords; ++i) {
    auto* r = new Record;
    r->key = KeyOf(i);
    r->value = i;
    db->insertObject(r);
    r->release();
  }
  (*sample)[kInsert] = lap.next();
  if (ok && db->commit() != 0) {
    ok = false;
    *error = "objdb commit failed";
  }
  (*sample)[kCommit] = lap.next();
  uint64_t sum = 0;
  CNeoUnsignedLongSelect select(kKey, 0);
  for (uint32_t i = 0; ok && i < kRecords; ++i) {
    select.setValue(KeyOf(i));
    CNeoPersist* o = db->findObject(kRecordClass, &select, false);
    if (!o || static_cast<Record*>(o)->value != i) {
      ok = false;
      *error = "objdb record not found";
      if (o) o->release();
      break;
    }
    sum += static_cast<Record*>(o)->value;
    o->release();
  }
  benchmark::DoNotOptimize(sum);
  (*sample)[kLookup] = lap.next();
  db->close(false);
  delete db;
  NeoMakeDatabaseCurrent(nullptr);
  (*sample)[kClose] = lap.next();
  return ok;
}

bool RunBerkeley(Sample* sample, std::string* error) {
  cvtest::TempDir dir("bdbbench");
  const std::string path = dir / "bench.bdb";
  Lap lap;
  DB* db = nullptr;
  // The same memory as our budget, so that neither side pages for lack of it.
  if (db_create(&db, nullptr, 0) != 0 || db->set_cachesize(db, 0, kMemory, 1) != 0 ||
      db->open(db, nullptr, path.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644) != 0) {
    if (db) db->close(db, 0);
    *error = "bdb open failed";
    return false;
  }
  (*sample)[kOpen] = lap.next();
  bool ok = true;
  for (uint32_t i = 0; ok && i < kRecords; ++i) {
    uint8_t k[4], v[8];
    NeoPutBE32(k, KeyOf(i));
    NeoPutBE32(v, KeyOf(i));
    NeoPutBE32(v + 4, i);
    DBT key{}, data{};
    key.data = k;
    key.size = 4;
    data.data = v;
    data.size = 8;
    if (db->put(db, nullptr, &key, &data, 0) != 0) {
      ok = false;
      *error = "bdb put failed";
    }
  }
  (*sample)[kInsert] = lap.next();
  if (ok && db->sync(db, 0) != 0) {
    ok = false;
    *error = "bdb sync failed";
  }
  (*sample)[kCommit] = lap.next();
  uint64_t sum = 0;
  for (uint32_t i = 0; ok && i < kRecords; ++i) {
    uint8_t k[4];
    NeoPutBE32(k, KeyOf(i));
    DBT key{}, data{};
    key.data = k;
    key.size = 4;
    if (db->get(db, nullptr, &key, &data, 0) != 0 || data.size != 8 ||
        NeoGetBE32(static_cast<uint8_t*>(data.data) + 4) != i) {
      ok = false;
      *error = "bdb record not found";
      break;
    }
    sum += NeoGetBE32(static_cast<uint8_t*>(data.data) + 4);
  }
  benchmark::DoNotOptimize(sum);
  (*sample)[kLookup] = lap.next();
  db->close(db, 0);
  (*sample)[kClose] = lap.next();
  return ok;
}

double Total(const Sample& s) {
  double t = 0;
  for (double ms : s) t += ms;
  return t;
}

void BM_ObjdbVsBerkeley(benchmark::State& state) {
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(kRecordClass)) {
    auto* meta = new CNeoMetaClass(kRecordClass, 1, "Record", Record::Make);
    meta->addIndex(kNeoULongIndexClass, kKey, kRecordClass, false);
  }
  // Room for the working set, as a client would configure.
  NeoSetMemoryBudget(kMemory);
  for (auto _ : state) {
    Sample ours{}, peer{};
    std::string error;
    // Alternating the order keeps either side from always meeting the
    // page cache and the allocator as the other left them.
    const bool oursFirst = gOurs.size() % 2 == 0;
    const bool ok = oursFirst ? RunOurs(&ours, &error) && RunBerkeley(&peer, &error)
                              : RunBerkeley(&peer, &error) && RunOurs(&ours, &error);
    if (!ok) {
      state.SkipWithError(error.c_str());
      break;
    }
    gOurs.push_back(ours);
    gPeer.push_back(peer);
    state.counters["objdb_ms"] = Total(ours);
    state.counters["bdb_ms"] = Total(peer);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

double Best(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }
std::vector<double> Column(const std::vector<Sample>& samples, int phase) {
  std::vector<double> v;
  for (const Sample& s : samples) v.push_back(phase < kPhaseCount ? s[phase] : Total(s));
  return v;
}

void PrintSummary() {
  if (gOurs.empty() || gOurs.size() != gPeer.size()) return;
  std::printf("\nobjdb vs Berkeley DB btree, %u records, %zu rounds (ms; ratio = objdb / bdb)\n", kRecords,
              gOurs.size());
  std::printf("%-8s %10s %10s %10s %10s %8s %8s %8s\n", "phase", "objdb best", "median", "bdb best", "median", "ratio",
              "median", "rounds");
  for (int p = 0; p <= kPhaseCount; ++p) {
    const std::vector<double> a = Column(gOurs, p), b = Column(gPeer, p);
    const double ab = Best(a), am = cvbench::Median(a), bb = Best(b), bm = cvbench::Median(b);
    // The two sides of one round ran back to back under the same load:
    // the median of their ratios is the steadiest figure.
    std::vector<double> perRound;
    for (size_t r = 0; r < a.size(); ++r) perRound.push_back(b[r] > 0 ? a[r] / b[r] : 0.0);
    std::printf("%-8s %10.1f %10.1f %10.1f %10.1f %8.2f %8.2f %8.2f\n", p < kPhaseCount ? kPhaseNames[p] : "total", ab,
                am, bb, bm, bb > 0 ? ab / bb : 0.0, bm > 0 ? am / bm : 0.0, cvbench::Median(perRound));
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  if (const char* env = std::getenv("OBJDB_BENCH_ROUNDS")) rounds = std::max(1, std::atoi(env));
  benchmark::RegisterBenchmark("BM_ObjdbVsBerkeleyInsertCommitLookup", BM_ObjdbVsBerkeley)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(rounds);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
