// The plug-in host's hot paths. The stream: a 100 MiB file from a local
// nginx loaded as an embed's source into the test plug-in, waiting in poll()
// on the descriptors the engine watches as the main loop does, against curl
// of the same file to /dev/null. Before timing, the plug-in checksums what
// it is given once and curl's copy is compared with the file; timed runs
// count the bytes on both sides (the plug-in writes without its checksum),
// curl's process start taken off (the median of curl fetching an empty
// file). The program, nginx and every curl run on one CPU: curl's time
// unpinned spread from 36 to 86 ms within a run, with where nginx and curl
// fell. Medians of --rounds=N rounds in turns after one not counted
// (default 41). Goal: at most 1.5. scan/unchanged_50 is a start-up scan
// of a folder of 50 plug-ins the list file already knows: none is opened
// (checked), goal under 20 ms.
#include <benchmark/benchmark.h>
#include "plugins/tests/testplugin.h"
#include "tests/support/netwait.h"
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ratio_reporter.h"
#include "layout/layout.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/protocols/http.h"
#include "plugins/nphost.h"
#include "runtime/frontend/feservice.h"
#include "runtime/rtlibrary.h"
#include "runtime/viewcontext.h"
#include "xdialogs/xdplugins.h"

namespace {

constexpr long kSize = 100L << 20;
cvtest::Nginx* g_nginx = nullptr;
CvTestState* g_state = nullptr;

// One stream into the plug-in; false when it came short.
bool Ours() {
  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  NPH_ResetForTests();
  fe_ResetPluginList();
  fe_ScanPlugins();
  const int countOnly = g_state->countOnly;
  *g_state = CvTestState{};
  g_state->countOnly = countOnly;
  char name[] = "type", value[] = CVTEST_TYPE, srcName[] = "src", srcValue[] = "big.cvt";
  char* names[] = {name, srcName};
  char* values[] = {value, srcValue};
  LO_Item e{};
  e.type = LO_EMBED;
  e.embed.attributeCount = 2;
  e.embed.attributeNames = names;
  e.embed.attributeValues = values;
  std::string source = g_nginx->url() + "/big.cvt";
  e.embed.source = source.data();
  NPH_EmbedApp* app = NPH_EmbedCreate(&cx, &e);
  e.embed.feData = app;
  NPH_EmbedStart(&cx, &e, app);
  cvtest::NetWait::Until([] { return g_state->destroyStreamCount != 0; });
  NPH_EmbedDelete(&cx, &e);
  NPH_FreeSavedEmbed(&cx, e.embed.savedData);
  return g_state->bytes == kSize;
}

std::string g_curl;

// One download by curl into `to`; false when it failed or its byte count
// was not the file's.
bool Curl(const std::string& to, const char* file = "/big.cvt", long size = kSize) {
  std::string out;
  int rc = cvtest::RunCommand({g_curl, "-s", "-f", "-w", "%{size_download}", "-o", to, g_nginx->url() + file}, &out);
  return rc == 0 && std::strtol(out.c_str(), nullptr, 10) == size;
}

void BM_Scan(benchmark::State& state) {
  for (auto _ : state) {
    NPH_ResetForTests();
    fe_ResetPluginList();
    int before = g_state->describeCount;
    auto start = std::chrono::steady_clock::now();
    fe_ScanPlugins();
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (g_state->describeCount != before) {
      state.SkipWithError("an unchanged plug-in was opened");
      break;
    }
    state.SetIterationTime(t);
  }
}

BENCHMARK(BM_Scan)->Name("scan/unchanged_50")->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 41);
  benchmark::Initialize(&argc, argv);
  g_curl = cvtest::FindProgram("curl");
  if (g_curl.empty()) {
    fprintf(stderr, "%s\n", cvtest::MissingProgram("curl", "curl").c_str());
    return 1;
  }
  RtLibrary* held = PR_LibraryOpen(CV_TEST_PLUGIN);
  auto f = held ? reinterpret_cast<CvTestStateFunc>(PR_LibrarySymbol("cvtest_State", held)) : nullptr;
  if (!f) return 1;
  g_state = f();
  const int cpu = cvbench::PinToOneCpu();
  cvtest::Nginx nginx;
  if (!nginx.Start({"types { application/x-corvanis-test cvt; }"})) {
    fprintf(stderr, "%s\n", nginx.error().c_str());
    return 1;
  }
  std::string chunk(1 << 20, 'P');
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>('A' + i % 53);
  {
    FILE* out = fopen((nginx.root() + "/big.cvt").c_str(), "wb");
    if (!out) return 1;
    for (long i = 0; i < kSize >> 20; ++i) fwrite(chunk.data(), 1, chunk.size(), out);
    fclose(out);
    cvtest::WriteFile(nginx.root() + "/empty.cvt", "");
  }
  g_nginx = &nginx;
  // Fifty plug-ins (links to the one test plug-in), known to the list file
  // after a first scan.
  cvtest::TempDir home("benchhome"), folder("benchplugins");
  mkdir((home / ".corvanis").c_str(), 0700);
  for (int i = 0; i < 50; ++i)
    if (symlink(CV_TEST_PLUGIN, (folder / ("lib" + std::to_string(i) + ".so")).c_str()) != 0) return 1;
  setenv("HOME", home.path().c_str(), 1);
  setenv("NPX_PLUGIN_PATH", folder.path().c_str(), 1);
  fe_InstallPluginSlots();
  NPH_InstallServices();
  NPH_FillBrowserFuncTable();
  fe_ScanPlugins();
  NET_InitNetLib(0, 50);
  cvtest::NetWait::Install();
  cvtest::NetWait::InstallNoDocumentEvents();
  NET_RegisterHTTPModule();

  // The outputs first: the plug-in's checksum of ours, and curl's copy.
  uint32_t want = 2166136261u;
  for (long i = 0; i < kSize >> 20; ++i)
    for (char c : chunk) want = (want ^ static_cast<unsigned char>(c)) * 16777619u;
  g_state->countOnly = 0;
  const bool oursSame = Ours() && g_state->checksum == want;
  cvtest::TempDir copyDir("plugincopy");
  bool curlSame = Curl(copyDir / "copy.cvt");
  if (curlSame) {
    std::string copy = cvtest::ReadFile(copyDir / "copy.cvt");
    curlSame = copy.size() == static_cast<size_t>(kSize);
    for (size_t at = 0; curlSame && at < copy.size(); at += chunk.size())
      curlSame = copy.compare(at, chunk.size(), chunk) == 0;
  }
  printf("check: %ld bytes served; ours %s, curl %s\n", kSize, oursSame ? "the same bytes" : "DIFFERENT",
         curlSame ? "the same bytes" : "DIFFERENT");
  if (!oursSame || !curlSame) return 1;
  g_state->countOnly = 1;
  bool ok = true;
  auto timed = [&ok](bool (*side)()) {
    const auto start = std::chrono::steady_clock::now();
    const bool done = side();
    const double ms = cvbench::MsSince(start);
    ok = done && ok;
    return done ? ms : -1.0;
  };
  auto medians =
      cvbench::InterleavedTimedMs({[&] { return timed(Ours); }, [&] { return timed([] { return Curl("/dev/null"); }); },
                                   [&] { return timed([] { return Curl("/dev/null", "/empty.cvt", 0); }); }},
                                  rounds);
  if (!ok || medians.size() != 3) {
    fprintf(stderr, "a timed stream failed or came short\n");
    return 1;
  }
  const double peer = medians[1] - medians[2];
  printf("\n%-30s %14s %14s %4s %8s\n", "plug-in stream", "ours", "curl", "", "ratio");
  printf("%-30s %14.1f %14.1f %4s %8.2f\n", "stream_100MiB", medians[0], peer, "ms", medians[0] / peer);
  printf("(medians of %d rounds in turns, on CPU %d with nginx and every curl; curl's start, %.1f ms, taken off)\n\n",
         rounds, cpu, medians[2]);

  cvbench::RatioReporter reporter("curl", "plug-in stream");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
