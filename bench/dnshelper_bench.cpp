// One host lookup of "localhost" through the helper process, request to
// callback (ours/localhost), against the C library's own asynchronous
// lookup, getaddrinfo_a, started and waited for the same way
// (getaddrinfo_a/localhost): both hand the lookup to another flow of control
// and take the answer back. Both must find the address. Medians of
// --rounds=N rounds in turns (default 31): the helper's answer waits on
// another process being scheduled, which a changing load moves. Goal:
// median under 5 ms.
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

// One lookup through the helper, request to callback; false when it was
// refused or no answer came.
bool OursLookup() {
  g_answered = false;
  uint32_t id = 0;
  if (DNS_Lookup("localhost", Answered, nullptr, &id) != 0 && !g_answered) return false;
  while (!g_answered) {
    pollfd p{g_fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1 || DNS_PollReplies(g_fd) < 0) break;
  }
  return g_answered;
}

bool PeerLookup() {
  addrinfo hints{};
  hints.ai_family = AF_INET;  // as the helper's lookup answers
  hints.ai_socktype = SOCK_STREAM;
  gaicb request{};
  request.ar_name = "localhost";
  request.ar_request = &hints;
  gaicb* list[1] = {&request};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return false;
  const gaicb* wait[1] = {&request};
  while (gai_error(&request) == EAI_INPROGRESS) gai_suspend(wait, 1, nullptr);
  bool found = gai_error(&request) == 0 && request.ar_result;
  if (request.ar_result) freeaddrinfo(request.ar_result);
  return found;
}

// The table shows each side's median of the rounds taken in turns.
void Replay(benchmark::State& state, double ms) {
  for (auto _ : state) state.SetIterationTime(ms / 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  // The helper is this program again, started before anything else runs.
  if (argc > 0 && strcmp(argv[0], "(dns helper)") == 0) return DNS_StartHelper(argc, argv);
  g_fd = DNS_StartHelper(argc, argv);
  if (g_fd < 0) {
    fprintf(stderr, "the host-lookup helper did not start\n");
    return 1;
  }
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 31, 5);
  benchmark::Initialize(&argc, argv);
  if (!OursLookup() || !PeerLookup()) {
    fprintf(stderr, "a lookup of localhost found no address\n");
    return 1;
  }
  bool ok = true;
  auto [ours, peer] = cvbench::InterleavedMsPerCall([&] { ok = OursLookup() && ok; }, [&] { ok = PeerLookup() && ok; },
                                                    rounds);
  if (!ok) {
    fprintf(stderr, "a timed lookup found no address\n");
    return 1;
  }
  benchmark::RegisterBenchmark("ours/localhost", Replay, ours)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("getaddrinfo_a/localhost", Replay, peer)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMicrosecond);
  cvbench::RatioReporter reporter("getaddrinfo_a", "host lookup");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printf("(medians of %d rounds in turns, each side looking up for about 50 ms a round)\n", rounds);
  benchmark::Shutdown();
  return 0;
}
