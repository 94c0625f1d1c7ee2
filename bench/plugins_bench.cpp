// The plug-in host's hot paths. ours/stream_100MiB loads a 100 MiB file from
// a local nginx as an embed's source into the test plug-in (which checksums
// every byte), polling the engine as the main loop does; curl/stream_100MiB
// is curl of the same file to /dev/null (its process start included). Goal:
// ratio at most 2. scan/unchanged_50 is a start-up scan of a folder of 50
// plug-ins the list file already knows: none is opened (checked), goal
// under 20 ms.
#include <benchmark/benchmark.h>
#include "plugins/tests/testplugin.h"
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

void BM_Ours(benchmark::State& state) {
  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  for (auto _ : state) {
    NPH_ResetForTests();
    fe_ResetPluginList();
    fe_ScanPlugins();
    *g_state = CvTestState{};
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
    auto start = std::chrono::steady_clock::now();
    NPH_EmbedApp* app = NPH_EmbedCreate(&cx, &e);
    e.embed.feData = app;
    NPH_EmbedStart(&cx, &e, app);
    while (g_state->destroyStreamCount == 0) NET_PollConnections(-1, 2);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    NPH_EmbedDelete(&cx, &e);
    NPH_FreeSavedEmbed(&cx, e.embed.savedData);
    if (g_state->bytes != kSize) {
      state.SkipWithError("the stream came short");
      break;
    }
    state.SetIterationTime(t);
  }
}

void BM_Curl(benchmark::State& state) {
  std::string curl = cvtest::FindProgram("curl");
  if (curl.empty()) {
    state.SkipWithError(cvtest::MissingProgram("curl", "curl").c_str());
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int rc = cvtest::RunCommand({curl, "-s", "-f", "-o", "/dev/null", g_nginx->url() + "/big.cvt"});
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    state.SetIterationTime(t);
  }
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

BENCHMARK(BM_Ours)->Name("ours/stream_100MiB")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl)->Name("curl/stream_100MiB")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan)->Name("scan/unchanged_50")->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RtLibrary* held = PR_LibraryOpen(CV_TEST_PLUGIN);
  auto f = held ? reinterpret_cast<CvTestStateFunc>(PR_LibrarySymbol("cvtest_State", held)) : nullptr;
  if (!f) return 1;
  g_state = f();
  cvtest::Nginx nginx;
  if (!nginx.Start({"types { application/x-corvanis-test cvt; }"})) {
    fprintf(stderr, "%s\n", nginx.error().c_str());
    return 1;
  }
  {
    std::string chunk(1 << 20, 'P');
    FILE* out = fopen((nginx.root() + "/big.cvt").c_str(), "wb");
    if (!out) return 1;
    for (long i = 0; i < kSize >> 20; ++i) fwrite(chunk.data(), 1, chunk.size(), out);
    fclose(out);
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
  NET_RegisterHTTPModule();
  cvbench::RatioReporter reporter("curl", "plug-in stream");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
