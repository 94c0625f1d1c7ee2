// HTTP loads from a local nginx into a counting stream, against curl fetching
// the same list in one run.
//
// The comparison: both sides fetch 1,000 copies of a 4 KiB file and 20 of a
// 64 MiB file, one after another, reusing kept-alive connections (ours
// HTTP/1.0 with keep-alive, curl its own reuse within one process), and
// throw the bytes away. Caches are off (none is built yet). Ours runs the
// load engine's polls in a busy loop as the main loop does while loads are
// active; curl's time includes its process start.
#include <benchmark/benchmark.h>
#include "tests/support/nginx_fixture.h"
#include "tests/support/testsupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/ratio_reporter.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "net/protocols/http.h"
#include "runtime/viewcontext.h"

namespace {

constexpr int kSmall = 1000;
constexpr int kLarge = 20;
constexpr size_t kSmallSize = 4096;
constexpr size_t kLargeSize = 64u << 20;

cvtest::Nginx* g_nginx = nullptr;
std::string g_curlConfig;
double g_best_ours = 1e30, g_best_peer = 1e30;
int64_t g_counted = 0;
bool g_done = false;
int32_t g_status = 0;

int CountPut(void*, const char*, int32_t length) {
  g_counted += length;
  return 0;
}
unsigned CountReady(void*) { return 1u << 30; }
void CountComplete(void*) {}
void CountAbort(void*, int) {}

NetStream* CountingConverter(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("count", CountPut, CountComplete, CountAbort, CountReady, nullptr, cx);
}

void Exit(URLRecord*, int32_t status, ViewContext*) {
  g_done = true;
  g_status = status;
}

bool Load(ViewContext* cx, const std::string& address) {
  URLRecord* r = NET_AllocURLRecord(address.c_str(), 0);
  g_done = false;
  NET_BeginURLLoad(r, FO_PRESENT, cx, Exit);
  while (!g_done) NET_PollConnections(-1, 2);
  NET_ReleaseURLRecord(r);
  return g_status >= 0;
}

void BM_CorvanisLoads(benchmark::State& state) {
  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  std::string small = g_nginx->url() + "/small.bin", large = g_nginx->url() + "/large.bin";
  for (auto _ : state) {
    g_counted = 0;
    auto start = std::chrono::steady_clock::now();
    bool ok = true;
    for (int i = 0; i < kSmall && ok; ++i) ok = Load(&cx, small);
    for (int i = 0; i < kLarge && ok; ++i) ok = Load(&cx, large);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ok || g_counted != static_cast<int64_t>(kSmall * kSmallSize + kLarge * kLargeSize)) {
      state.SkipWithError("a load failed or came short");
      break;
    }
    state.SetIterationTime(s);
    if (s < g_best_ours) g_best_ours = s;
  }
  state.counters["bytes"] = static_cast<double>(g_counted);
}

void BM_CurlLoads(benchmark::State& state) {
  std::string curl = cvtest::FindProgram("curl");
  if (curl.empty()) {
    state.SkipWithError(cvtest::MissingProgram("curl", "curl").c_str());
    return;
  }
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int rc = cvtest::RunCommand({curl, "-s", "-f", "-K", g_curlConfig});
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    state.SetIterationTime(s);
    if (s < g_best_peer) g_best_peer = s;
  }
}

BENCHMARK(BM_CorvanisLoads)->Name("ours/loads")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlLoads)->Name("curl/loads")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvtest::Nginx nginx;
  if (!nginx.Start()) {
    fprintf(stderr, "%s\n", nginx.error().c_str());
    return 1;
  }
  g_nginx = &nginx;
  std::string small(kSmallSize, 's'), large(kLargeSize, 'L');
  cvtest::WriteFile(nginx.root() + "/small.bin", small);
  cvtest::WriteFile(nginx.root() + "/large.bin", large);
  cvtest::TempDir dir("httpbench");
  std::string config;
  for (int i = 0; i < kSmall; ++i) config += "url = \"" + nginx.url() + "/small.bin\"\noutput = \"/dev/null\"\n";
  for (int i = 0; i < kLarge; ++i) config += "url = \"" + nginx.url() + "/large.bin\"\noutput = \"/dev/null\"\n";
  g_curlConfig = dir / "curl.conf";
  cvtest::WriteFile(g_curlConfig, config);

  NET_InitNetLib(0, 50);
  NET_RegisterHTTPModule();
  NET_AddContentConverter("*", FO_PRESENT, nullptr, CountingConverter);
  cvbench::RatioReporter reporter("curl", "HTTP loads (mean)");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_best_ours < 1e30 && g_best_peer < 1e30)
    printf("ours/curl, best of 3 (%d + %d loads each): %.3f\n", kSmall, kLarge, g_best_ours / g_best_peer);
  benchmark::Shutdown();
  return 0;
}
