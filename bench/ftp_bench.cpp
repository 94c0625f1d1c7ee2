// FTP downloads from a local vsftpd: ours/retr_256MiB loads one 256 MiB file
// through the FTP module into a counting stream, polling the engine in a
// busy loop as the main loop does while loads run; curl/retr_256MiB is
// curl ftp:// of the same file to /dev/null (its process start included).
// Goal: ratio at most 1.5.
#include <benchmark/benchmark.h>
#include "tests/support/ftp_fixture.h"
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
#include "net/protocols/ftp.h"
#include "runtime/viewcontext.h"

namespace {

constexpr int64_t kSize = int64_t{256} << 20;
cvtest::Vsftpd* g_server = nullptr;
int64_t g_counted = 0;
bool g_done = false;
int32_t g_status = 0;

int CountPut(void*, const char*, int32_t length) {
  g_counted += length;
  return 0;
}
unsigned CountReady(void*) { return 1u << 30; }
void CountEnd(void*) {}
void CountAbort(void*, int) {}
NetStream* Counting(OutputFormat, void*, URLRecord*, ViewContext* cx) {
  return NET_MakeStream("count", CountPut, CountEnd, CountAbort, CountReady, nullptr, cx);
}
void Exit(URLRecord*, int32_t status, ViewContext*) {
  g_done = true;
  g_status = status;
}

void BM_Ours(benchmark::State& state) {
  static ViewContextOps ops{};
  ViewContext cx{};
  cx.ops = &ops;
  for (auto _ : state) {
    g_counted = 0;
    g_done = false;
    auto start = std::chrono::steady_clock::now();
    URLRecord* r = NET_AllocURLRecord(g_server->url("/big.bin").c_str(), 0);
    NET_BeginURLLoad(r, FO_PRESENT, &cx, Exit);
    while (!g_done) NET_PollConnections(-1, 2);
    NET_ReleaseURLRecord(r);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (g_status < 0 || g_counted != kSize) {
      state.SkipWithError("the load failed or came short");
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
    int rc = cvtest::RunCommand({curl, "-s", "-f", "-o", "/dev/null", g_server->url("/big.bin")});
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
      state.SkipWithError("curl failed");
      break;
    }
    state.SetIterationTime(t);
  }
}

BENCHMARK(BM_Ours)->Name("ours/retr_256MiB")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Curl)->Name("curl/retr_256MiB")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvtest::Vsftpd server;
  {
    std::string chunk(1 << 20, 'F');
    FILE* f = nullptr;
    if (!server.pub().empty()) {
      cvtest::WriteFile(server.pub() + "/big.bin", "");
      f = fopen((server.pub() + "/big.bin").c_str(), "wb");
    }
    if (!f) return 1;
    for (int64_t i = 0; i < kSize >> 20; ++i) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
  }
  if (!server.Start()) {
    fprintf(stderr, "%s\n", server.error().c_str());
    return 1;
  }
  g_server = &server;
  NET_InitNetLib(0, 50);
  NET_RegisterFTPModule();
  NET_AddContentConverter("*", FO_PRESENT, nullptr, Counting);
  cvbench::RatioReporter reporter("curl", "FTP download");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
