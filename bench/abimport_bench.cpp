// Address book: import N LDIF entries (default 100,000, AB_BENCH_ENTRIES
// sets another) into a new address-book file, then a name-prefix search
// (AB_Table_FindRowByValue, then the rows of the prefix); against slapd
// (mdb back end) loading the same file with slapadd (its server start
// included) and answering the same prefix with ldapsearch, in the same run;
// one ldapsearch process makes 100 searches of the prefix on its
// connection, and another, run beside it, 100 of a name that finds
// nothing: their difference over 100 is the peer's prefix, its start,
// connection and bind taken off without weighing on the figure. Both must
// find the same rows. Medians of rounds in turns (--rounds=N imports,
// default 5; three of the prefix after each), all on one CPU. The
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
#include <tuple>
#include <vector>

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
ldtest::Slapd* gSlapd = nullptr;

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our import into a new store, kept for the searches; seconds, or -1 (why
// on stderr) when it failed or made another number of rows (counted after
// the timing).
// The time holds making the store's folder and writing the file, as it
// always has; the last store is put away first.
double OursImport() {
  delete gOurs;
  gOurs = nullptr;
  auto start = std::chrono::steady_clock::now();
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
  const double s = Since(start);
  if (gOurs->ev.Bad()) {
    fprintf(stderr, "import failed\n");
    return -1;
  }
  uint32_t rows = gOurs->top ? AB_Table_CountRows(gOurs->top, gOurs->ev.AsHandle()) : 0;
  if (rows != static_cast<uint32_t>(Entries())) {
    fprintf(stderr, "import made %u rows\n", rows);
    return -1;
  }
  return s;
}

// slapadd and a new slapd's start (the last one stopped before the
// clock starts), kept for the searches; seconds or -1.
double SlapdImport() {
  delete gSlapd;
  gSlapd = nullptr;
  auto start = std::chrono::steady_clock::now();
  gSlapd = new ldtest::Slapd;
  ldtest::Slapd::Config config;
  config.ldif = "dn: " + kBase +
                "\nobjectClass: dcObject\nobjectClass: organization\no: Example\ndc: example\n\n"
                "dn: ou=People," +
                kBase + "\nobjectClass: organizationalUnit\nou: People\n\n" + People();
  config.extra = "maxsize 2147483648\n";  // room for the whole load
  const bool started = gSlapd->Start(config);
  const double s = Since(start);
  if (!started) {
    fprintf(stderr, "%s\n", gSlapd->error().c_str());
    return -1;
  }
  return s;
}

// The rows of the prefix in our store.
size_t OursPrefix() {
  AB_Env h = gOurs->ev.AsHandle();
  ab_Row row(&gOurs->ev, ab_Usage::GetStack(), gOurs->top, 16);
  uint32_t id = AB_Table_FindRowByValue(gOurs->top, h, kPrefix, AB_Column_kFullName);
  uint32_t pos = id ? AB_Table_PositionOf(gOurs->top, h, id) : 0;
  size_t found = 0;
  for (; pos && (id = AB_Table_RowAt(gOurs->top, h, pos)); ++pos) {
    if (!AB_Row_ReadTableRow(&row, h, id)) break;
    if (std::string(row.GetString(&gOurs->ev, AB_Column_kFullName)).rfind(kPrefix, 0) != 0) break;
    ++found;
  }
  row.CloseObject(&gOurs->ev);
  return found;
}

// One ldapsearch process making `searches` searches of a filter on its
// connection (the filter's lines in a file it reads) into `found`; seconds
// or -1.
double Ldapsearch(const std::string& filter, int searches, const std::string& found) {
  const std::string lines = found + ".filters";
  std::string text;
  for (int i = 0; i < searches; ++i) text += filter + "\n";
  if (!cvtest::WriteFile(lines, text)) return -1;
  std::string command =
      "ldapsearch -LLL -x -H " + gSlapd->url() + " -b ou=People," + kBase + " -f " + lines + " '(cn=%s)' cn > " + found;
  auto start = std::chrono::steady_clock::now();
  int rc = std::system(command.c_str());
  const double s = Since(start);
  unlink(lines.c_str());
  return rc == 0 ? s : -1;
}

size_t RowsIn(const std::string& found) {
  std::string out = cvtest::ReadFile(found);
  size_t rows = 0;
  for (size_t at = 0; (at = out.find("dn: ", at)) != std::string::npos; ++at)
    if (at == 0 || out[at - 1] == '\n') ++rows;
  return rows;
}

struct Medians {
  double import = -1, slapdImport = -1, prefix = -1, slapdPrefix = -1, start = -1;
  size_t rows = 0;
};

// Searches of one ldapsearch process: its start, connection and bind
// (about 8 ms) come once, so that its searches, not its start, make most
// of its time.
constexpr int kSearches = 100;

// The prefix on both stores, `times` rounds: ours for about 50 ms, and two
// ldapsearch processes of kSearches searches each, of the prefix and of a
// name that finds nothing, one before the other in turns; the difference
// over kSearches counting, the start taken off as a search that finds
// nothing (both processes start, connect and bind alike). False when a
// side failed or the sides found other rows.
bool PrefixRounds(int times, const std::string& found, std::vector<double>* prefix, std::vector<double>* slapdPrefix,
                  std::vector<double>* starts, size_t* rows) {
  AB_Table_CountRows(gOurs->top, gOurs->ev.AsHandle());  // the first order of the rows is made before timing
  size_t oursRows = OursPrefix();
  for (int round = 0; round < times; ++round) {
    auto start = std::chrono::steady_clock::now();
    int n = 0;
    while (Since(start) < 0.05) {
      if (OursPrefix() != oursRows) oursRows = 0;
      ++n;
    }
    prefix->push_back(Since(start) / n);
    const std::string hit = std::string(kPrefix) + "*", none = "No such person";
    double p = -1, e = -1;
    if (prefix->size() % 2 == 0) {
      p = Ldapsearch(hit, kSearches, found);
      e = Ldapsearch(none, kSearches, found + ".none");
    } else {
      e = Ldapsearch(none, kSearches, found + ".none");
      p = Ldapsearch(hit, kSearches, found);
    }
    const size_t peerRows = RowsIn(found);
    if (p < 0 || e < 0 || peerRows != oursRows * kSearches || oursRows == 0 || RowsIn(found + ".none") != 0) {
      fprintf(stderr, "ldapsearch failed or the sides found other rows (ours %zu, ldapsearch %zu in %d searches)\n",
              oursRows, peerRows, kSearches);
      return false;
    }
    slapdPrefix->push_back(std::max((p - e) / kSearches, 1e-9));
    starts->push_back(e);
  }
  *rows = oursRows;
  return true;
}

// Imports in turns, each side first in every other round, and after each
// round three rounds of the prefix on the stores it made, so that the
// prefix's rounds spread over the whole run. Each figure a median.
Medians Measure(int rounds) {
  Medians m;
  const std::string found = "/tmp/abimport_bench_prefix." + std::to_string(getpid());
  std::vector<double> ours, peer, prefix, slapdPrefix, starts;
  size_t rows = 0;
  bool ok = true;
  for (int round = 0; ok && round < rounds; ++round) {
    double a = -1, b = -1;
    if (round % 2 == 0) {
      a = OursImport();
      b = a < 0 ? -1 : SlapdImport();
    } else {
      b = SlapdImport();
      a = b < 0 ? -1 : OursImport();
    }
    ok = a >= 0 && b >= 0;
    if (!ok) break;
    fprintf(stderr, "round %d: import %.0f ms against %.0f ms\n", round, a * 1e3, b * 1e3);
    ours.push_back(a);
    peer.push_back(b);
    ok = PrefixRounds(3, found, &prefix, &slapdPrefix, &starts, &rows);
  }
  unlink(found.c_str());
  unlink((found + ".none").c_str());
  if (ok)
    m = {cvbench::Median(ours),        cvbench::Median(peer),   cvbench::Median(prefix),
         cvbench::Median(slapdPrefix), cvbench::Median(starts), rows};
  return m;
}

// The table shows the medians.
void Replay(benchmark::State& state, double seconds, size_t rows) {
  for (auto _ : state) state.SetIterationTime(seconds);
  if (rows) state.counters["rows"] = static_cast<double>(rows);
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

BENCHMARK(OursRowAt)->Name("ours/rowat")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // --rounds=N: imports of each side (default 5).
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 5, 1);
  benchmark::Initialize(&argc, argv);
  // The program, its slapd servers and every ldapsearch on one CPU: a
  // search hands over between ldapsearch and slapd without waiting for
  // another CPU to wake (see PinToOneCpu).
  const int cpu = cvbench::PinToOneCpu();
  const Medians m = Measure(rounds);
  if (m.rows == 0) {
    delete gOurs;
    delete gSlapd;
    return 1;
  }
  for (auto [name, seconds, rows] :
       {std::tuple{"ours/import", m.import, size_t{0}}, std::tuple{"slapd/import", m.slapdImport, size_t{0}},
        std::tuple{"ours/prefix", m.prefix, m.rows}, std::tuple{"slapd/prefix", m.slapdPrefix, m.rows}})
    benchmark::RegisterBenchmark(name, Replay, seconds, rows)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  cvbench::RatioReporter reporter("slapd", "address book");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf(
      "(medians: imports of %d rounds in turns; prefix of %d, three after each, ldapsearch of %d prefixes in one "
      "process less %d searches that find nothing in another beside it, %.1f ms)\n",
      rounds, 3 * rounds, kSearches, kSearches, m.start * 1e3);
  printf("(all on CPU %d)\n", cpu);
  delete gOurs;
  delete gSlapd;
  return 0;
}
