// The runtime's bounded printf (PR_PrintfInto) against the C library's
// snprintf on the same formats and arguments. Each format runs as an
// "ours/..." and a "libc/..." benchmark, measured together in interleaved
// rounds; the ratio ours/libc of their median times is printed at the end
// (these machines are noisy; read the ratio). Before timing, every format
// must give the same text and length on both sides.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "runtime/rtprintf.h"

namespace {

char g_buf[256];

struct Check {
  const char* tag;
  bool (*same)(std::string* ours, std::string* libc);
  void (*ours)(int64_t calls);
  void (*libc)(int64_t calls);
};
std::vector<Check>& Checks() {
  static std::vector<Check> checks;
  return checks;
}

#define FORMAT_ARGS(...) __VA_ARGS__
// Each side's format and arguments, in parentheses.
#define FORMAT_PAIR(tag, ours, libc)                                                  \
  void Ours_##tag(int64_t n) {                                                        \
    for (int64_t i = 0; i < n; ++i) {                                                 \
      benchmark::DoNotOptimize(PR_PrintfInto(g_buf, sizeof g_buf, FORMAT_ARGS ours)); \
      benchmark::ClobberMemory();                                                     \
    }                                                                                 \
  }                                                                                   \
  void Libc_##tag(int64_t n) {                                                        \
    for (int64_t i = 0; i < n; ++i) {                                                 \
      benchmark::DoNotOptimize(snprintf(g_buf, sizeof g_buf, FORMAT_ARGS libc));      \
      benchmark::ClobberMemory();                                                     \
    }                                                                                 \
  }                                                                                   \
  bool Same_##tag(std::string* oursText, std::string* libcText) {                     \
    char a[256], b[256];                                                              \
    int na = static_cast<int>(PR_PrintfInto(a, sizeof a, FORMAT_ARGS ours));          \
    int nb = snprintf(b, sizeof b, FORMAT_ARGS libc);                                 \
    *oursText = a;                                                                    \
    *libcText = b;                                                                    \
    return na == nb && *oursText == *libcText;                                        \
  }                                                                                   \
  [[maybe_unused]] const bool kChecked_##tag = (Checks().push_back({#tag, Same_##tag, Ours_##tag, Libc_##tag}), true);
#define FORMAT_CASE(tag, ...) FORMAT_PAIR(tag, (__VA_ARGS__), (__VA_ARGS__))

FORMAT_CASE(int, "%d", 123456789)
FORMAT_CASE(int_width, "[%08d] [%-6d] [%+d]", -4242, 17, 99)
FORMAT_CASE(hex64, "%llx %lX", 0x1234abcd5678ef01ULL, 0xfeedfaceUL)
FORMAT_CASE(string, "%s: %-12s|%.3s", "Subject", "hello", "abcdef")
FORMAT_CASE(mixed, "GET %s HTTP/1.%d\r\nContent-Length: %ld\r\n", "/index.html", 0, 123456L)
FORMAT_CASE(numbered, "%2$s wrote %1$d lines in %3$s", 42, "alice", "inbox")
// This runtime writes %p as bare hex digits: the C library's side writes the
// same text through %lx.
FORMAT_PAIR(pointer, ("%p", static_cast<void*>(g_buf)), ("%lx", reinterpret_cast<unsigned long>(g_buf)))

}  // namespace

int main(int argc, char** argv) {
  for (const Check& c : Checks()) {
    std::string ours, libc;
    if (!c.same(&ours, &libc)) {
      std::fprintf(stderr, "format %s: ours \"%s\", libc \"%s\"\n", c.tag, ours.c_str(), libc.c_str());
      return 1;
    }
  }
  // Rounds of every format's two sides in turns, so that the machine's load
  // falls on all alike; medians compared.
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 151, 3);
  std::vector<cvbench::BatchPair> pairs;
  for (const Check& c : Checks()) pairs.push_back({c.tag, c.ours, c.libc});
  cvbench::RegisterInterleavedPairs("libc", pairs, rounds, benchmark::kNanosecond);
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("libc", "format");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
