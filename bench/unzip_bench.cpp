// The gzip decoder against the gzip program. ours/inflate_256MiB: a 256 MiB
// document, compressed once by gzip, read from its file in 16 KiB blocks
// through "UnZiper" into a counting stream. gzip/inflate_256MiB: gzip -dc
// of the same file to /dev/null. Goal: ratio at most 1.3.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/ratio_reporter.h"
#include "net/netstream.h"
#include "net/netunzip.h"
#include "net/neturl.h"

namespace {

constexpr int64_t kSize = int64_t{256} << 20;
std::string g_file;
int64_t g_counted = 0;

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

void BM_Ours(benchmark::State& state) {
  static char block[16384];
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    g_counted = 0;
    URLRecord* r = NET_AllocURLRecord("http://h/big.txt", 0);
    r->contentType = strdup("text/plain");
    NetStream* s = NET_UnzipStream(FO_PRESENT, nullptr, r, nullptr);
    FILE* f = fopen(g_file.c_str(), "rb");
    int status = s && f ? 1 : -1;
    size_t n;
    while (status >= 0 && (n = fread(block, 1, sizeof block, f)) > 0)
      status = s->putBlock(s->data, block, static_cast<int32_t>(n));
    if (f) fclose(f);
    if (s) {
      if (status < 0) s->abort(s->data, status);
      else s->complete(s->data);
      free(s);
    }
    NET_ReleaseURLRecord(r);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status < 0 || g_counted != kSize) {
      state.SkipWithError("decoding failed or came short");
      break;
    }
    state.SetIterationTime(t);
  }
}

void BM_Gzip(benchmark::State& state) {
  std::string gzip = cvtest::FindProgram("gzip");
  if (gzip.empty()) {
    state.SkipWithError(cvtest::MissingProgram("gzip", "gzip").c_str());
    return;
  }
  std::string command = gzip + " -dc " + g_file + " > /dev/null";
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    int rc = system(command.c_str());
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (rc != 0) {
      state.SkipWithError("gzip failed");
      break;
    }
    state.SetIterationTime(t);
  }
}

BENCHMARK(BM_Ours)->Name("ours/inflate_256MiB")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gzip)->Name("gzip/inflate_256MiB")->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvtest::TempDir dir("unzipbench");
  std::string plain = dir / "big.txt";
  {
    FILE* f = fopen(plain.c_str(), "wb");
    if (!f) return 1;
    std::string chunk;
    for (int i = 0; chunk.size() < (1 << 20); ++i)
      chunk += "line " + std::to_string(i * 2654435761u % 100000) + " of text\n";
    chunk.resize(1 << 20);
    for (int64_t i = 0; i < kSize >> 20; ++i) fwrite(chunk.data(), 1, chunk.size(), f);
    fclose(f);
  }
  std::string gzip = cvtest::FindProgram("gzip");
  if (gzip.empty() || system((gzip + " -6 " + plain).c_str()) != 0) {
    fprintf(stderr, "cannot make the compressed file with gzip\n");
    return 1;
  }
  g_file = plain + ".gz";
  NET_AddContentConverter("*", FO_PRESENT, nullptr, Counting);
  cvbench::RatioReporter reporter("gzip", "gzip decoding");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
