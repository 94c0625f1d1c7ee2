// One host lookup of "localhost" through the helper process, request to
// callback (ours/localhost), against the C library's own asynchronous
// lookup, getaddrinfo_a, started and waited for the same way
// (getaddrinfo_a/localhost): both hand the lookup to another flow of control
// and take the answer back. Both must find the address. Each side's median
// of --rounds=N lookups (default 15,001), one of each side in turn: our
// helper forks for every lookup, whose cost moves with the machine's state
// from second to second far more than a thread's hand-over does, so the
// lookups are spread over some 15 s. Goal: median under 5 ms.
#include <benchmark/benchmark.h>

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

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

// Lookups one at a time, one of each side in turn, each side first in
// every other pair, `pairs` of them: each side's median milliseconds of a
// lookup. A lookup waits on other processes or threads being scheduled, so
// now and then one waits long; the median leaves those out, where a mean
// over many calls follows how often the machine's load makes them.
std::pair<double, double> MedianMsInTurns(int pairs, bool* ok) {
  std::vector<double> a, b;
  a.reserve(size_t(pairs));
  b.reserve(size_t(pairs));
  auto timed = [&](bool (*lookup)(), std::vector<double>* into) {
    auto start = std::chrono::steady_clock::now();
    *ok = lookup() && *ok;
    into->push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  };
  for (int i = 0; i < pairs; ++i) {
    if (i % 2 == 0) {
      timed(OursLookup, &a);
      timed(PeerLookup, &b);
    } else {
      timed(PeerLookup, &b);
      timed(OursLookup, &a);
    }
  }
  return {cvbench::Median(a), cvbench::Median(b)};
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
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 15001, 11);
  benchmark::Initialize(&argc, argv);
  if (!OursLookup() || !PeerLookup()) {
    fprintf(stderr, "a lookup of localhost found no address\n");
    return 1;
  }
  bool ok = true;
  auto [ours, peer] = MedianMsInTurns(rounds, &ok);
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
  printf("(medians of %d lookups a side, one of each in turn)\n", rounds);
  benchmark::Shutdown();
  return 0;
}
