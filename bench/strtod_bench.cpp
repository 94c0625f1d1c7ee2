// The runtime's decimal reader (PR_TextToDouble) against the C library's
// strtod on the same texts: short decimals, full 17-digit doubles, integers,
// exponents at the range ends and long inputs. The ratio ours/libc of each
// pair, as medians of rounds of all pairs' sides in turns, is printed at the
// end. Before timing, both must read every input to
// the same double and stop at the same character.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "runtime/rtdtoa.h"

namespace {

std::vector<std::string> MakeInputs(const char* kind) {
  std::mt19937_64 rng(12345);
  std::vector<std::string> v;
  char buf[64];
  for (int i = 0; i < 4096; ++i) {
    uint64_t bits = rng();
    double d;
    if (!strcmp(kind, "short")) {
      snprintf(buf, sizeof buf, "%.3f", static_cast<double>(rng() % 1000000) / 7.0);
    } else if (!strcmp(kind, "full")) {
      do {
        bits = rng();
        memcpy(&d, &bits, sizeof d);
      } while (d != d || d - d != 0);
      snprintf(buf, sizeof buf, "%.17g", d);
    } else if (!strcmp(kind, "integer")) {
      snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(rng() % 10000000000ULL));
    } else if (!strcmp(kind, "extreme")) {
      snprintf(buf, sizeof buf, "%.15e", (i & 1 ? 1e300 : 1e-300) * (1.0 + (rng() % 1000) / 1000.0));
    } else {  // long: 40 significant digits
      std::string s = std::to_string(rng() % 1000000000ULL) + ".";
      for (int k = 0; k < 30; ++k) s.push_back(static_cast<char>('0' + rng() % 10));
      v.push_back(s);
      continue;
    }
    v.push_back(buf);
  }
  return v;
}

const char* const kKinds[] = {"short", "full", "integer", "extreme", "long"};

// The inputs of one kind on which the two readers differ.
int Differences(const char* kind) {
  int n = 0;
  for (const std::string& s : MakeInputs(kind)) {
    char *endOurs = nullptr, *endLibc = nullptr;
    double a = PR_TextToDouble(s.c_str(), &endOurs), b = strtod(s.c_str(), &endLibc);
    if (std::memcmp(&a, &b, sizeof a) != 0 || endOurs != endLibc) {
      if (n == 0) std::fprintf(stderr, "%s: \"%s\" reads %.17g, libc %.17g\n", kind, s.c_str(), a, b);
      ++n;
    }
  }
  return n;
}

// A side that reads n inputs of one kind, in turn.
template <bool kOurs>
std::function<void(int64_t)> Reader(const char* kind) {
  auto in = std::make_shared<std::vector<std::string>>(MakeInputs(kind));
  return [in](int64_t n) {
    for (int64_t i = 0; i < n; ++i) {
      const char* s = (*in)[static_cast<size_t>(i) & 4095].c_str();
      double d = kOurs ? PR_TextToDouble(s, nullptr) : strtod(s, nullptr);
      benchmark::DoNotOptimize(d);
    }
  };
}

}  // namespace

int main(int argc, char** argv) {
  int differ = 0;
  for (const char* kind : kKinds) differ += Differences(kind);
  if (differ) {
    std::fprintf(stderr, "%d inputs read differently\n", differ);
    return 1;
  }
  // Rounds of every kind's two sides in turns, so that a change of the
  // machine's speed falls on all alike; medians compared.
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 101, 3);
  std::vector<cvbench::BatchPair> pairs;
  for (const char* kind : kKinds) pairs.push_back({kind, Reader<true>(kind), Reader<false>(kind)});
  cvbench::RegisterInterleavedPairs("libc", pairs, rounds, benchmark::kNanosecond);
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("libc", "input");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
