// One host lookup of "localhost" through the helper process, request to
// callback (ours/localhost), against getent hosts localhost, which starts a
// process per lookup (getent/localhost). Goal: median under 5 ms.
#include <benchmark/benchmark.h>

#include <poll.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/ratio_reporter.h"
#include "net/dnshelper/dnshelper.h"
#include "tests/support/testsupport.h"

namespace {

int g_fd = -1;
bool g_answered = false;

int Answered(uint32_t, void*, int status, const void*) {
  g_answered = status == 1;
  return status;
}

void BM_Ours(benchmark::State& state) {
  for (auto _ : state) {
    g_answered = false;
    uint32_t id = 0;
    if (DNS_Lookup("localhost", Answered, nullptr, &id) != 0 && !g_answered) {
      state.SkipWithError("the helper refused the lookup");
      break;
    }
    while (!g_answered) {
      pollfd p{g_fd, POLLIN, 0};
      if (poll(&p, 1, 5000) != 1 || DNS_PollReplies(g_fd) < 0) break;
    }
    if (!g_answered) {
      state.SkipWithError("no answer from the helper");
      break;
    }
  }
}

void BM_Getent(benchmark::State& state) {
  std::string getent = cvtest::FindProgram("getent");
  if (getent.empty()) {
    state.SkipWithError(cvtest::MissingProgram("getent", "libc-bin").c_str());
    return;
  }
  for (auto _ : state) {
    std::string out;
    if (cvtest::RunCommand({getent, "hosts", "localhost"}, &out) != 0) {
      state.SkipWithError("getent failed");
      break;
    }
  }
}

BENCHMARK(BM_Ours)->Name("ours/localhost")->Repetitions(5)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Getent)->Name("getent/localhost")->Repetitions(5)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The helper is this program again, started before anything else runs.
  if (argc > 0 && strcmp(argv[0], "(dns helper)") == 0) return DNS_StartHelper(argc, argv);
  g_fd = DNS_StartHelper(argc, argv);
  if (g_fd < 0) {
    fprintf(stderr, "the host-lookup helper did not start\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("getent", "host lookup");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
