// Address book: import N LDIF entries (default 100,000, AB_BENCH_ENTRIES
// sets another) into a new address-book file, then a name-prefix search
// (AB_Table_FindRowByValue, then the rows of the prefix); against slapd
// (mdb back end) loading the same file with slapadd (its server start
// included) and answering the same prefix with ldapsearch, in the same run;
// ldapsearch's start, connection and bind, timed on a search that finds
// nothing, are taken off its time, and both must find the same rows. The
// reporter prints ours / slapd. Also the time of one ab_RowSet::RowAt once
// ordered.
#include <benchmark/benchmark.h>
#include "tests/support/slapd_fixture.h"
#include "tests/support/testsupport.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "addrbook/model/abimport.h"
#include "addrbook/model/abneostore.h"
#include "bench/ratio_reporter.h"

namespace {

int Entries() {
  const char* n = std::getenv("AB_BENCH_ENTRIES");
  return n ? std::atoi(n) : 100000;
}

const std::string kBase = "dc=example,dc=com";
const char kPrefix[] = "Person 0009";  // 100 rows from 1,000 entries on

std::string PersonName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Person %06d", i);
  return name;
}

// The entries, as both sides read them.
const std::string& People() {
  static std::string ldif;
  if (!ldif.empty()) return ldif;
  for (int i = 0; i < Entries(); ++i) {
    std::string name = PersonName(i);
    ldif += "dn: cn=" + name + ",ou=People," + kBase + "\nobjectClass: inetOrgPerson\ncn: " + name + "\nsn: P" +
            std::to_string(i) + "\ngivenName: G" + std::to_string(i % 500) + "\nmail: p" + std::to_string(i) +
            "@example.com\n\n";
  }
  return ldif;
}

struct Ours {
  cvtest::TempDir dir{"abbench"};
  ab_Env ev{ab_Usage::GetStack()};
  ab_NeoStore* store = nullptr;
  ab_Table* top = nullptr;
  ~Ours() {
    if (store) {
      store->CloseStoreContent(&ev);
      store->CloseObject(&ev);
      store->ReleaseObject(&ev);
    }
  }
};

Ours* gOurs = nullptr;
size_t g_oursFound = 0;  // rows of the prefix
ldtest::Slapd* gSlapd = nullptr;

void OursImport(benchmark::State& state) {
  for (auto _ : state) {
    delete gOurs;
    gOurs = new Ours;
    std::string ldif = gOurs->dir / "people.ldif";
    cvtest::WriteFile(ldif, People());
    AB_Env h = gOurs->ev.AsHandle();
    gOurs->store = static_cast<ab_NeoStore*>(AB_Store_OpenStore(h, (gOurs->dir / "book.qa2").c_str(), 0, nullptr, 290));
    gOurs->store->OpenStoreContent(&gOurs->ev);
    ab_File* file = AB_Store_OpenImportFile(h, ldif.c_str());
    ab_Thumb thumb(ab_Usage::GetStack());
    while (AB_Store_ContinueImport(gOurs->store, h, file, &thumb) && gOurs->ev.Good()) {
    }
    file->ReleaseObject(&gOurs->ev);
    thumb.CloseObject(&gOurs->ev);
    gOurs->top = gOurs->store->GetTopTable(&gOurs->ev);
    if (gOurs->ev.Bad()) state.SkipWithError("import failed");
  }
  // Every entry must have become a row (counted once the timing is over).
  uint32_t rows = gOurs->top ? AB_Table_CountRows(gOurs->top, gOurs->ev.AsHandle()) : 0;
  if (rows != static_cast<uint32_t>(Entries()))
    state.SkipWithError(("import made " + std::to_string(rows) + " rows").c_str());
}

void SlapdImport(benchmark::State& state) {
  for (auto _ : state) {
    delete gSlapd;
    gSlapd = new ldtest::Slapd;
    ldtest::Slapd::Config config;
    config.ldif = "dn: " + kBase +
                  "\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
                  "dn: ou=People," +
                  kBase + "\nobjectClass: organizationalUnit\nou: People\n\n" + People();
    config.extra = "maxsize 2147483648\n";  // room for the whole load
    if (!gSlapd->Start(config)) state.SkipWithError(gSlapd->error().c_str());
  }
}

void OursPrefix(benchmark::State& state) {
  if (!gOurs || !gOurs->top) {
    state.SkipWithError("no store");
    return;
  }
  AB_Env h = gOurs->ev.AsHandle();
  AB_Table_CountRows(gOurs->top, h);  // the first order of the rows is made before timing
  size_t found = 0;
  for (auto _ : state) {
    ab_Row row(&gOurs->ev, ab_Usage::GetStack(), gOurs->top, 16);
    uint32_t id = AB_Table_FindRowByValue(gOurs->top, h, kPrefix, AB_Column_kFullName);
    uint32_t pos = id ? AB_Table_PositionOf(gOurs->top, h, id) : 0;
    found = 0;
    for (; pos && (id = AB_Table_RowAt(gOurs->top, h, pos)); ++pos) {
      if (!AB_Row_ReadTableRow(&row, h, id)) break;
      if (std::string(row.GetString(&gOurs->ev, AB_Column_kFullName)).rfind(kPrefix, 0) != 0) break;
      ++found;
    }
    row.CloseObject(&gOurs->ev);
  }
  state.counters["rows"] = static_cast<double>(found);
  g_oursFound = found;
}

void SlapdPrefix(benchmark::State& state) {
  if (!gSlapd || gSlapd->port() < 0) {
    state.SkipWithError("no slapd");
    return;
  }
  std::string base = " -LLL -x -H " + gSlapd->url() + " -b ou=People," + kBase + " ";
  std::string found = "/tmp/abimport_bench_prefix." + std::to_string(getpid());
  auto run = [&](const std::string& filter) {
    std::string command = "ldapsearch" + base + "'" + filter + "' cn > " + found;
    auto start = std::chrono::steady_clock::now();
    int rc = std::system(command.c_str());
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return rc == 0 ? t : -1;
  };
  double empty = 0;
  for (int i = 0; i < 5; ++i) {
    double t = run("(cn=No such person)");
    if (t >= 0 && (empty == 0 || t < empty)) empty = t;
  }
  for (auto _ : state) {
    double t = run(std::string("(cn=") + kPrefix + "*)");
    if (t < 0) {
      state.SkipWithError("ldapsearch failed");
      break;
    }
    state.SetIterationTime(std::max(t - empty, 1e-6));
  }
  std::string out = cvtest::ReadFile(found);
  unlink(found.c_str());
  size_t rows = 0;
  for (size_t at = 0; (at = out.find("dn: ", at)) != std::string::npos; ++at)
    if (at == 0 || out[at - 1] == '\n') ++rows;
  if (rows != g_oursFound) state.SkipWithError(("ldapsearch found " + std::to_string(rows) + " rows").c_str());
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["start_ms"] = empty * 1e3;
}

void OursRowAt(benchmark::State& state) {
  if (!gOurs || !gOurs->top) {
    state.SkipWithError("no store");
    return;
  }
  AB_Env h = gOurs->ev.AsHandle();
  uint32_t n = AB_Table_CountRows(gOurs->top, h);
  std::mt19937 random(7);
  for (auto _ : state) benchmark::DoNotOptimize(AB_Table_RowAt(gOurs->top, h, 1 + random() % n));
}

BENCHMARK(OursImport)->Name("ours/import")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SlapdImport)->Name("slapd/import")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(OursPrefix)->Name("ours/prefix")->Unit(benchmark::kMillisecond);
BENCHMARK(SlapdPrefix)->Name("slapd/prefix")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(OursRowAt)->Name("ours/rowat")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("slapd", "address book");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  delete gOurs;
  delete gSlapd;
  return 0;
}
