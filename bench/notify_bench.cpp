// Broadcasting one notification to five subscribers against five direct
// virtual calls, in the same run. Items are deliveries (one per subscriber
// reached); the tables at the end give the time of each and ours / direct,
// and both sides' counts are checked to have heard the same deliveries.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/ratio_reporter.h"
#include "xframe/notify.h"

namespace {

struct Listener : VOR_NotificationCenter {
  virtual void heard(void* data) { count += data != nullptr; }
  static void Forward(VOR_NotificationCenter*, VOR_NotificationCenter* self, void*, void* call) {
    static_cast<Listener*>(self)->heard(call);
  }
  long count = 0;
};

// Two classes answer, so that neither side's call can be guessed and
// inlined, as with the views, frames and bars that subscribe in the program.
struct Counter : Listener {
  void heard(void* data) override { count += data ? 2 : 0; }
};

Listener g_plain[3];
Counter g_counting[2];
Listener* g_listeners[5] = {&g_plain[0], &g_counting[0], &g_plain[1], &g_counting[1], &g_plain[2]};
int g_data = 1;

void BM_Broadcast(benchmark::State& state) {
  VOR_NotificationCenter center;
  for (Listener* l : g_listeners) center.subscribe("VOR_View::chromeNeedsUpdating", l, Listener::Forward);
  for (auto _ : state) center.broadcast("VOR_View::chromeNeedsUpdating", &g_data);
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_Broadcast)->Name("ours/broadcast_to_5");

void BM_DirectVirtual(benchmark::State& state) {
  Listener* targets[5];
  for (int i = 0; i < 5; ++i) targets[i] = g_listeners[i];
  benchmark::DoNotOptimize(targets);
  for (auto _ : state)
    for (Listener* l : targets) l->heard(&g_data);
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_DirectVirtual)->Name("direct/broadcast_to_5");

// Deliveries per second of a plain timed loop, for the summary line.
template <typename F>
double Rate(F f) {
  auto start = std::chrono::steady_clock::now();
  long n = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300)) {
    for (int i = 0; i < 1000; ++i) f();
    n += 5000;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return n / seconds;
}

long Heard() {
  long n = 0;
  for (Listener* l : g_listeners) n += l->count;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("direct", "notification");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  VOR_NotificationCenter center;
  for (Listener* l : g_listeners) center.subscribe("VOR_View::chromeNeedsUpdating", l, Listener::Forward);
  Listener* targets[5];
  for (int i = 0; i < 5; ++i) targets[i] = g_listeners[i];
  benchmark::DoNotOptimize(targets);
  // One round each first: the broadcast must reach exactly what the direct
  // calls reach.
  long before = Heard();
  center.broadcast("VOR_View::chromeNeedsUpdating", &g_data);
  long viaCenter = Heard() - before;
  for (Listener* l : targets) l->heard(&g_data);
  long direct = Heard() - before - viaCenter;
  if (viaCenter != direct) {
    printf("the broadcast reached %ld deliveries' worth, the direct calls %ld\n", viaCenter, direct);
    return 1;
  }
  double ours = Rate([&] { center.broadcast("VOR_View::chromeNeedsUpdating", &g_data); });
  double plain = Rate([&] {
    for (Listener* l : targets) l->heard(&g_data);
  });
  printf("notification deliveries: %.1f M/s, direct virtual calls %.1f M/s, ours / direct (time) %.2f\n", ours / 1e6,
         plain / 1e6, plain / ours);
  benchmark::Shutdown();
  return 0;
}
