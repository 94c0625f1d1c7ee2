// The runtime's bounded printf (PR_PrintfInto) against the C library's
// snprintf on the same formats and arguments. Each format runs as an
// "ours/..." and a "libc/..." benchmark; the ratio ours/libc of their times
// is printed at the end (these machines are noisy; read the ratio).
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <string>

#include "runtime/rtprintf.h"

namespace {

char g_buf[256];

#define FORMAT_CASE(tag, ...)                                           \
  void BM_ours_##tag(benchmark::State& st) {                            \
    for (auto _ : st) {                                                 \
      benchmark::DoNotOptimize(PR_PrintfInto(g_buf, sizeof g_buf, __VA_ARGS__)); \
      benchmark::ClobberMemory();                                       \
    }                                                                   \
  }                                                                     \
  void BM_libc_##tag(benchmark::State& st) {                            \
    for (auto _ : st) {                                                 \
      benchmark::DoNotOptimize(snprintf(g_buf, sizeof g_buf, __VA_ARGS__)); \
      benchmark::ClobberMemory();                                       \
    }                                                                   \
  }                                                                     \
  BENCHMARK(BM_ours_##tag)->Name("ours/" #tag);                         \
  BENCHMARK(BM_libc_##tag)->Name("libc/" #tag);

FORMAT_CASE(int, "%d", 123456789)
FORMAT_CASE(int_width, "[%08d] [%-6d] [%+d]", -4242, 17, 99)
FORMAT_CASE(hex64, "%llx %lX", 0x1234abcd5678ef01ULL, 0xfeedfaceUL)
FORMAT_CASE(string, "%s: %-12s|%.3s", "Subject", "hello", "abcdef")
FORMAT_CASE(mixed, "GET %s HTTP/1.%d\r\nContent-Length: %ld\r\n", "/index.html", 0, 123456L)
FORMAT_CASE(numbered, "%2$s wrote %1$d lines in %3$s", 42, "alice", "inbox")
FORMAT_CASE(pointer, "%p", static_cast<void*>(g_buf))


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("libc", "format");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
