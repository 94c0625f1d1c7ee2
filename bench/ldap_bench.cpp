// Directory client: 10,000 searches that each return one small entry from a
// local slapd, against ldapsearch doing the same in one run.
//
// The comparison: `ldapsearch -f lines` reads one value per line and runs one
// search per line over a single connection, so both sides do 10,000
// sequential searches on one connection to the same server, with the same
// base, scope and filters, and each side must find one entry per search.
// Ours decodes each entry (DN and every value); ldapsearch prints each as
// LDIF to a file. Its process start and bind are
// part of its time (a few milliseconds of a run that takes seconds). One
// run of each side a round, each side first in every other round, after a
// round that is not counted; medians of --rounds=N rounds (default 11). All
// on one CPU: this process, slapd and every ldapsearch.
#include <benchmark/benchmark.h>
#include "tests/support/slapd_fixture.h"
#include "tests/support/testsupport.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "ldap/ldap.h"

namespace {

constexpr int kSearches = 10000;
constexpr int kDistinct = 100;
constexpr const char* kBase = "ou=People,dc=example,dc=com";

ldtest::Slapd* g_slapd = nullptr;
std::string g_lines, g_ldapsearch;
LdcConnection* g_ld = nullptr;

std::string Key(int i) {
  char b[8];
  snprintf(b, sizeof b, "%03d", i % kDistinct);
  return b;
}

double Since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Our 10,000 searches on the one connection; seconds, or -1 (why on
// stderr) when a search failed or they found other than one entry each.
double OursRound() {
  size_t values = 0;
  int entries = 0;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kSearches; ++i) {
    std::string filter = "(cn=Person " + Key(i) + ")";
    LdcMessage* res = nullptr;
    if (LDC_SearchSync(g_ld, kBase, LDC_SCOPE_SUBTREE, filter.c_str(), nullptr, 0, &res) != 0) {
      fprintf(stderr, "ours: search failed\n");
      LDC_FreeMessage(res);
      return -1;
    }
    for (LdcMessage* e = LDC_FirstEntry(g_ld, res); e; e = LDC_NextEntry(g_ld, e)) {
      char* dn = LDC_EntryDN(g_ld, e);
      entries += dn != nullptr;
      LDC_Free(dn);
      BerBuf* it = nullptr;
      for (char* a = LDC_FirstAttribute(g_ld, e, &it); a; a = LDC_NextAttribute(g_ld, e, it)) {
        char** v = LDC_GetValues(g_ld, e, a);
        values += LDC_CountValues(v);
        LDC_FreeValues(v);
        LDC_Free(a);
      }
      if (it) LDC_FreeBer(it, 0);
    }
    LDC_FreeMessage(res);
  }
  double s = Since(start);
  benchmark::DoNotOptimize(values);
  if (entries != kSearches) {
    fprintf(stderr, "ours: searches found %d entries\n", entries);
    return -1;
  }
  return s;
}

// ldapsearch's run, its entries to a file counted afterwards (not timed):
// each search must find one.
double PeerRound() {
  std::string found = g_lines + ".out";
  std::string cmd = g_ldapsearch + " -x -LLL -H " + g_slapd->url() + " -b " + std::string(kBase) + " -f " + g_lines +
                    " '(cn=Person %s)' > " + found;
  auto start = std::chrono::steady_clock::now();
  int rc = cvtest::RunCommand({"/bin/sh", "-c", cmd});
  double s = Since(start);
  if (rc != 0) {
    fprintf(stderr, "ldapsearch failed\n");
    return -1;
  }
  std::string out = cvtest::ReadFile(found);
  int entries = 0;
  for (size_t at = 0; (at = out.find("dn: ", at)) != std::string::npos; ++at)
    if (at == 0 || out[at - 1] == '\n') ++entries;
  if (entries != kSearches) {
    fprintf(stderr, "ldapsearch found %d entries\n", entries);
    return -1;
  }
  return s;
}

// The table shows each side's median of the rounds.
void Replay(benchmark::State& state, double seconds) {
  for (auto _ : state) state.SetIterationTime(seconds);
  state.counters["searches"] = kSearches;
}

}  // namespace

int main(int argc, char** argv) {
  // 11 rounds: with 5, a few seconds in which another process shared the
  // CPU could fall on three rounds of one side and move its median by a
  // tenth.
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 11, 3);
  // This process, slapd and every ldapsearch on one CPU (slapd starts
  // below): each search is a request and slapd's reply, and a wake-up on
  // another CPU, whose speed differs and changes for minutes, comes on top
  // of both sides' work (placed by the system, the ratio went from 0.85 to
  // 0.94 from one run to the next; here 0.94 to 0.97).
  const int cpu = cvbench::PinToOneCpu();
  benchmark::Initialize(&argc, argv);
  g_ldapsearch = cvtest::FindProgram("ldapsearch");
  if (g_ldapsearch.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("ldapsearch", "ldap-utils").c_str());
    return 1;
  }
  ldtest::Slapd slapd;
  ldtest::Slapd::Config cfg;
  cfg.ldif = ldtest::PeopleLdif(kDistinct);
  if (!slapd.Start(cfg)) {
    fprintf(stderr, "%s\n", slapd.error().c_str());
    return 1;
  }
  g_slapd = &slapd;
  cvtest::TempDir dir("ldapbench");
  std::string lines;
  for (int i = 0; i < kSearches; ++i) lines += Key(i) + "\n";
  g_lines = dir / "lines.txt";
  cvtest::WriteFile(g_lines, lines);
  g_ld = LDC_NewConnection("127.0.0.1", g_slapd->port());
  int three = 3;
  LDC_SetOption(g_ld, LDC_OPT_PROTOCOL_VERSION, &three);
  // Each side first in every other round; a round of each first, not counted.
  std::vector<double> ours, peer;
  for (int round = 0; round <= rounds; ++round) {
    double a = -1, b = -1;
    if (round % 2 == 0) {
      a = OursRound();
      b = a < 0 ? -1 : PeerRound();
    } else {
      b = PeerRound();
      a = b < 0 ? -1 : OursRound();
    }
    if (a < 0 || b < 0) return 1;
    if (round == 0) continue;
    ours.push_back(a);
    peer.push_back(b);
  }
  LDC_Unbind(g_ld);
  const double a = cvbench::Median(ours), b = cvbench::Median(peer);
  benchmark::RegisterBenchmark("ours/searches", Replay, a)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ldapsearch/searches", Replay, b)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  cvbench::RatioReporter reporter("ldapsearch", "directory (median)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("%d searches a run, medians of %d rounds in turns%s: %.1f ms / ldapsearch %.1f ms = %.3f\n", kSearches, rounds,
         cpu >= 0 ? " (on one CPU with slapd and ldapsearch)" : "", a * 1e3, b * 1e3, a / b);
  benchmark::Shutdown();
  return 0;
}
