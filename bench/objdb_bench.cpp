// Object database: insert and commit 100,000 small records with an indexed
// unsigned key, then look each one up by its key; against Berkeley DB's
// btree doing the same (put, sync, get) in one run.
//
// Both sides write to a file in a fresh temporary folder, commit (sync) once
// after the inserts, and look up every key once in insertion order. Ours
// stores each record in its own block and enters it in its class's id index
// and key index; Berkeley DB stores key and value pairs in its btree. Both
// get 64 MiB of memory (our budget, its cache).
#include <benchmark/benchmark.h>
#include <db.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neoindex.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"
#include "tests/support/testsupport.h"

namespace {

constexpr uint32_t kRecords = 100000;
constexpr int32_t kRecordClass = 46;
constexpr NeoTag kKey = NeoTag4("ukey");
double g_best_ours = 1e30, g_best_peer = 1e30;

uint32_t KeyOf(uint32_t i) { return (i * 2654435761u) ^ 0x5bd1e995u; }

class Record : public CNeoPersist {
 public:
  int32_t classNumber() const override { return kRecordClass; }
  int32_t storedSize(const CNeoFormat* format) const override { return CNeoPersist::storedSize(format) + 8; }
  void readFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::readFields(stream, tag);
    key = stream->readULong(kKey);
    value = stream->readULong(NeoTag4("valu"));
  }
  void writeFields(CNeoStream* stream, NeoTag tag) override {
    CNeoPersist::writeFields(stream, tag);
    stream->writeULong(key, kKey);
    stream->writeULong(value, NeoTag4("valu"));
  }
  bool valueByTag(NeoTag tag, NeoTag type, void* out) override {
    if (tag == kKey) return NeoCoerceValue(&key, kNeoTypeULong, out, type) == 0;
    return CNeoPersist::valueByTag(tag, type, out);
  }
  uint32_t key = 0;
  uint32_t value = 0;
};

CNeoPersist* MakeRecord() { return new Record; }

void BM_ObjdbInsertCommitLookup(benchmark::State& state) {
  NeoKitSetUp();
  if (!CNeoMetaClass::isRegistered(kRecordClass)) {
    auto* meta = new CNeoMetaClass(kRecordClass, 1, "Record", MakeRecord);
    meta->addIndex(kNeoULongIndexClass, kKey, kRecordClass, false);
  }
  // Room for the working set, as a client would configure.
  NeoSetMemoryBudget(64 << 20);
  for (auto _ : state) {
    cvtest::TempDir dir("odbbench");
    const std::string path = dir / "bench.db";
    const auto start = std::chrono::steady_clock::now();
    auto* db = new CNeoDatabase(1024);
    db->setFileName(path.c_str());
    db->setAppFormatNumber(2000016);
    db->createFile();
    if (db->open(O_RDWR) != 0) state.SkipWithError("open failed");
    for (uint32_t i = 0; i < kRecords; ++i) {
      auto* r = new Record;
      r->key = KeyOf(i);
      r->value = i;
      db->insertObject(r);
      r->release();
    }
    const auto inserted = std::chrono::steady_clock::now();
    if (db->commit() != 0) state.SkipWithError("commit failed");
    const auto committed = std::chrono::steady_clock::now();
    uint64_t sum = 0;
    CNeoUnsignedLongSelect select(kKey, 0);
    for (uint32_t i = 0; i < kRecords; ++i) {
      select.setValue(KeyOf(i));
      CNeoPersist* o = db->findObject(kRecordClass, &select, false);
      if (!o) {
        state.SkipWithError("record not found");
        break;
      }
      sum += static_cast<Record*>(o)->value;
      o->release();
    }
    benchmark::DoNotOptimize(sum);
    const auto looked = std::chrono::steady_clock::now();
    state.counters["insert_ms"] = std::chrono::duration<double, std::milli>(inserted - start).count();
    state.counters["commit_ms"] = std::chrono::duration<double, std::milli>(committed - inserted).count();
    state.counters["lookup_ms"] = std::chrono::duration<double, std::milli>(looked - committed).count();
    db->close(false);
    delete db;
    NeoMakeDatabaseCurrent(nullptr);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_best_ours = std::min(g_best_ours, s);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

void BM_BerkeleyBtreeInsertSyncGet(benchmark::State& state) {
  for (auto _ : state) {
    cvtest::TempDir dir("bdbbench");
    const std::string path = dir / "bench.bdb";
    const auto start = std::chrono::steady_clock::now();
    DB* db = nullptr;
    // The same memory as our budget, so neither side pages for lack of it.
    if (db_create(&db, nullptr, 0) != 0 || db->set_cachesize(db, 0, 64 << 20, 1) != 0 || db->open(db, nullptr, path.c_str(), nullptr, DB_BTREE, DB_CREATE, 0644) != 0) {
      state.SkipWithError("bdb open failed");
      break;
    }
    for (uint32_t i = 0; i < kRecords; ++i) {
      uint8_t k[4], v[8];
      NeoPutBE32(k, KeyOf(i));
      NeoPutBE32(v, KeyOf(i));
      NeoPutBE32(v + 4, i);
      DBT key{}, data{};
      key.data = k;
      key.size = 4;
      data.data = v;
      data.size = 8;
      db->put(db, nullptr, &key, &data, 0);
    }
    db->sync(db, 0);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kRecords; ++i) {
      uint8_t k[4];
      NeoPutBE32(k, KeyOf(i));
      DBT key{}, data{};
      key.data = k;
      key.size = 4;
      if (db->get(db, nullptr, &key, &data, 0) == 0) sum += NeoGetBE32(static_cast<uint8_t*>(data.data) + 4);
    }
    benchmark::DoNotOptimize(sum);
    db->close(db, 0);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_best_peer = std::min(g_best_peer, s);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords);
}

BENCHMARK(BM_ObjdbInsertCommitLookup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BerkeleyBtreeInsertSyncGet)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_best_ours < 1e30 && g_best_peer < 1e30)
    std::printf("objdb / Berkeley DB btree (best of runs): %.3f s / %.3f s = %.2fx\n", g_best_ours, g_best_peer,
                g_best_ours / g_best_peer);
  return 0;
}
