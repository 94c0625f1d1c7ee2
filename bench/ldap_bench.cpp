// Directory client: 10,000 searches that each return one small entry from a
// local slapd, against ldapsearch doing the same in one run.
//
// The comparison: `ldapsearch -f lines` reads one value per line and runs one
// search per line over a single connection, so both sides do 10,000
// sequential searches on one connection to the same server, with the same
// base, scope and filters, and each side must find one entry per search.
// Ours decodes each entry (DN and every value); ldapsearch prints each as
// LDIF to a file. Its process start and bind are
// part of its time (a few milliseconds of a run that takes seconds).
#include <benchmark/benchmark.h>
#include "tests/support/slapd_fixture.h"
#include "tests/support/testsupport.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/ratio_reporter.h"
#include "ldap/ldap.h"

namespace {

constexpr int kSearches = 10000;
constexpr int kDistinct = 100;
constexpr const char* kBase = "ou=People,dc=example,dc=com";

ldtest::Slapd* g_slapd = nullptr;
std::string g_lines;
double g_best_ours = 1e30, g_best_peer = 1e30;

std::string Key(int i) {
  char b[8];
  snprintf(b, sizeof b, "%03d", i % kDistinct);
  return b;
}

void BM_CorvanisSearches(benchmark::State& state) {
  LdcConnection* ld = LDC_NewConnection("127.0.0.1", g_slapd->port());
  int three = 3;
  LDC_SetOption(ld, LDC_OPT_PROTOCOL_VERSION, &three);
  size_t values = 0;
  for (auto _ : state) {
    int entries = 0;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kSearches; ++i) {
      std::string filter = "(cn=Person " + Key(i) + ")";
      LdcMessage* res = nullptr;
      if (LDC_SearchSync(ld, kBase, LDC_SCOPE_SUBTREE, filter.c_str(), nullptr, 0, &res) != 0) {
        state.SkipWithError("search failed");
        LDC_FreeMessage(res);
        break;
      }
      for (LdcMessage* e = LDC_FirstEntry(ld, res); e; e = LDC_NextEntry(ld, e)) {
        char* dn = LDC_EntryDN(ld, e);
        entries += dn != nullptr;
        LDC_Free(dn);
        BerBuf* it = nullptr;
        for (char* a = LDC_FirstAttribute(ld, e, &it); a; a = LDC_NextAttribute(ld, e, it)) {
          char** v = LDC_GetValues(ld, e, a);
          values += LDC_CountValues(v);
          LDC_FreeValues(v);
          LDC_Free(a);
        }
        if (it) LDC_FreeBer(it, 0);
      }
      LDC_FreeMessage(res);
    }
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (entries != kSearches) {
      state.SkipWithError(("searches found " + std::to_string(entries) + " entries").c_str());
      break;
    }
    state.SetIterationTime(s);
    if (s < g_best_ours) g_best_ours = s;
  }
  benchmark::DoNotOptimize(values);
  state.counters["searches"] = kSearches;
  LDC_Unbind(ld);
}

void BM_LdapsearchSearches(benchmark::State& state) {
  std::string prog = cvtest::FindProgram("ldapsearch");
  if (prog.empty()) {
    state.SkipWithError(cvtest::MissingProgram("ldapsearch", "ldap-utils").c_str());
    return;
  }
  // The entries go to a file, counted afterwards: each search must find one.
  std::string found = g_lines + ".out";
  std::string cmd = prog + " -x -LLL -H " + g_slapd->url() + " -b " + std::string(kBase) + " -f " + g_lines +
                    " '(cn=Person %s)' > " + found;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int rc = cvtest::RunCommand({"/bin/sh", "-c", cmd});
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
      state.SkipWithError("ldapsearch failed");
      break;
    }
    std::string out = cvtest::ReadFile(found);
    int entries = 0;
    for (size_t at = 0; (at = out.find("dn: ", at)) != std::string::npos; ++at)
      if (at == 0 || out[at - 1] == '\n') ++entries;
    if (entries != kSearches) {
      state.SkipWithError(("ldapsearch found " + std::to_string(entries) + " entries").c_str());
      break;
    }
    state.SetIterationTime(s);
    if (s < g_best_peer) g_best_peer = s;
  }
  state.counters["searches"] = kSearches;
}

BENCHMARK(BM_CorvanisSearches)->Name("ours/searches")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LdapsearchSearches)
    ->Name("ldapsearch/searches")
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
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
  cvbench::RatioReporter reporter("ldapsearch", "directory (mean)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_best_ours < 1e30 && g_best_peer < 1e30)
    printf("ours/ldapsearch, best of 3 (%d searches each): %.3f\n", kSearches, g_best_ours / g_best_peer);
  benchmark::Shutdown();
  return 0;
}
