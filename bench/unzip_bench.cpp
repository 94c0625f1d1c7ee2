// The gzip decoder against zlib's own reader. ours/inflate_256MiB: a 256 MiB
// document, compressed once by gzip, read from its file in 16 KiB blocks
// through "UnZiper" into a stream that counts and CRCs the bytes.
// zlib/inflate_256MiB: gzread of the same file in the same blocks, counted
// and CRC'd alike; both CRCs must be the document's. Medians of five.
#include <benchmark/benchmark.h>
#include "tests/support/testsupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "bench/ratio_reporter.h"
#include "net/netstream.h"
#include "net/netunzip.h"
#include "net/neturl.h"

namespace {

constexpr int64_t kSize = int64_t{256} << 20;
std::string g_file;
int64_t g_counted = 0;

uLong g_crc = 0;  // of the decoded bytes, as ours gave them
uLong g_ourCrc = 0;

int CountPut(void*, const char* bytes, int32_t length) {
  g_ourCrc = crc32_z(g_ourCrc, reinterpret_cast<const Bytef*>(bytes), static_cast<size_t>(length));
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
    g_ourCrc = crc32(0, nullptr, 0);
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
    if (status < 0 || g_counted != kSize || g_ourCrc != g_crc) {
      state.SkipWithError("decoding failed or differs from the file");
      break;
    }
    state.SetIterationTime(t);
  }
}

// zlib's own reader over the same file, in the same blocks: the decoder
// ours wraps, called as a program using zlib directly would.
void BM_Zlib(benchmark::State& state) {
  static char block[16384];
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    gzFile f = gzopen(g_file.c_str(), "rb");
    uLong crc = crc32(0, nullptr, 0);
    int64_t counted = 0;
    int n = f ? 0 : -1;
    while (f && (n = gzread(f, block, sizeof block)) > 0) {
      crc = crc32_z(crc, reinterpret_cast<const Bytef*>(block), static_cast<size_t>(n));
      counted += n;
    }
    if (f) gzclose(f);
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (n < 0 || counted != kSize || crc != g_crc) {
      state.SkipWithError("zlib's decoding failed or differs from ours");
      break;
    }
    state.SetIterationTime(t);
  }
}

BENCHMARK(BM_Ours)
    ->Name("ours/inflate_256MiB")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib)
    ->Name("zlib/inflate_256MiB")
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);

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
    g_crc = crc32(0, nullptr, 0);
    for (int64_t i = 0; i < kSize >> 20; ++i) {
      fwrite(chunk.data(), 1, chunk.size(), f);
      g_crc = crc32_z(g_crc, reinterpret_cast<const Bytef*>(chunk.data()), chunk.size());
    }
    fclose(f);
  }
  std::string gzip = cvtest::FindProgram("gzip");
  if (gzip.empty() || system((gzip + " -6 " + plain).c_str()) != 0) {
    fprintf(stderr, "cannot make the compressed file with gzip\n");
    return 1;
  }
  g_file = plain + ".gz";
  NET_AddContentConverter("*", FO_PRESENT, nullptr, Counting);
  cvbench::RatioReporter reporter("zlib", "gzip decoding");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
