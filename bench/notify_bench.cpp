// Broadcasting one notification to five subscribers against five direct
// virtual calls, in the same run. Items are deliveries (one per subscriber
// reached); the table at the end gives the rate and ours / direct.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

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
BENCHMARK(BM_Broadcast);

void BM_DirectVirtual(benchmark::State& state) {
  Listener* targets[5];
  for (int i = 0; i < 5; ++i) targets[i] = g_listeners[i];
  benchmark::DoNotOptimize(targets);
  for (auto _ : state)
    for (Listener* l : targets) l->heard(&g_data);
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_DirectVirtual);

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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  VOR_NotificationCenter center;
  for (Listener* l : g_listeners) center.subscribe("VOR_View::chromeNeedsUpdating", l, Listener::Forward);
  Listener* targets[5];
  for (int i = 0; i < 5; ++i) targets[i] = g_listeners[i];
  benchmark::DoNotOptimize(targets);
  double ours = Rate([&] { center.broadcast("VOR_View::chromeNeedsUpdating", &g_data); });
  double direct = Rate([&] {
    for (Listener* l : targets) l->heard(&g_data);
  });
  printf("notification deliveries: %.1f M/s, direct virtual calls %.1f M/s, direct / ours %.2f\n", ours / 1e6,
         direct / 1e6, direct / ours);
  benchmark::Shutdown();
  return 0;
}
