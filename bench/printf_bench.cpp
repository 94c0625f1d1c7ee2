// The runtime's bounded printf (PR_PrintfInto) against the C library's
// snprintf on the same formats and arguments. Each format runs as an
// "ours/..." and a "libc/..." benchmark; the ratio ours/libc of their times
// is printed at the end (these machines are noisy; read the ratio).
#include <benchmark/benchmark.h>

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

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    printf("\n%-12s %12s %12s %8s\n", "format", "ours ns", "libc ns", "ratio");
    for (const auto& [name, t] : times_) {
      if (name.rfind("ours/", 0) != 0) continue;
      std::string tag = name.substr(5);
      auto it = times_.find("libc/" + tag);
      if (it == times_.end() || it->second <= 0) continue;
      printf("%-12s %12.1f %12.1f %8.2f\n", tag.c_str(), t, it->second, t / it->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
