// One host lookup of "localhost" through the helper process, request to
// callback (ours/localhost), against the C library's own asynchronous
// lookup, getaddrinfo_a, started and waited for the same way
// (getaddrinfo_a/localhost): both hand the lookup to another flow of control
// and take the answer back. Both must find the address. Goal: median under
// 5 ms.
#include <benchmark/benchmark.h>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/ratio_reporter.h"
#include "net/dnshelper/dnshelper.h"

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

void BM_GetaddrinfoA(benchmark::State& state) {
  addrinfo hints{};
  hints.ai_family = AF_INET;  // as the helper's lookup answers
  hints.ai_socktype = SOCK_STREAM;
  for (auto _ : state) {
    gaicb request{};
    request.ar_name = "localhost";
    request.ar_request = &hints;
    gaicb* list[1] = {&request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
      state.SkipWithError("getaddrinfo_a refused the lookup");
      break;
    }
    const gaicb* wait[1] = {&request};
    while (gai_error(&request) == EAI_INPROGRESS) gai_suspend(wait, 1, nullptr);
    bool found = gai_error(&request) == 0 && request.ar_result;
    if (request.ar_result) freeaddrinfo(request.ar_result);
    if (!found) {
      state.SkipWithError("getaddrinfo_a found no address");
      break;
    }
  }
}

BENCHMARK(BM_Ours)->Name("ours/localhost")->Repetitions(5)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetaddrinfoA)->Name("getaddrinfo_a/localhost")->Repetitions(5)->Unit(benchmark::kMicrosecond);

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
  cvbench::RatioReporter reporter("getaddrinfo_a", "host lookup");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
