// Broadcasting one notification to five subscribers against five direct
// virtual calls, in the same run, the two in turns in rounds of calls. The
// tables at the end give the median time of each and ours / direct, and
// from them the deliveries (one per subscriber reached) a second; both
// sides' counts are checked to have heard the same deliveries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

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

VOR_NotificationCenter& Center() {
  static VOR_NotificationCenter* center = [] {
    auto* c = new VOR_NotificationCenter;
    for (Listener* l : g_listeners) c->subscribe("VOR_View::chromeNeedsUpdating", l, Listener::Forward);
    return c;
  }();
  return *center;
}

void Broadcasts(int64_t n) {
  VOR_NotificationCenter& center = Center();
  for (int64_t i = 0; i < n; ++i) center.broadcast("VOR_View::chromeNeedsUpdating", &g_data);
}

void DirectCalls(int64_t n) {
  Listener* targets[5];
  for (int i = 0; i < 5; ++i) targets[i] = g_listeners[i];
  benchmark::DoNotOptimize(targets);
  for (int64_t i = 0; i < n; ++i)
    for (Listener* l : targets) l->heard(&g_data);
}

long Heard() {
  long n = 0;
  for (Listener* l : g_listeners) n += l->count;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 401, 3);
  // One round each first: the broadcast must reach exactly what the direct
  // calls reach.
  long before = Heard();
  Broadcasts(1);
  long viaCenter = Heard() - before;
  DirectCalls(1);
  long direct = Heard() - before - viaCenter;
  if (viaCenter != direct) {
    printf("the broadcast reached %ld deliveries' worth, the direct calls %ld\n", viaCenter, direct);
    return 1;
  }
  // Both sides in turns, in rounds spread over a few seconds: the machine's
  // speed for each side drifts by a tenth over seconds, not alike.
  auto ms = cvbench::RegisterInterleavedPair("direct", "broadcast_to_5", Broadcasts, DirectCalls, rounds,
                                             benchmark::kNanosecond);
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("direct", "notification");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (ms->size() != 2) return 1;
  double ours = 5 / (*ms)[0] * 1e3, plain = 5 / (*ms)[1] * 1e3;
  printf("notification deliveries: %.1f M/s, direct virtual calls %.1f M/s, ours / direct (time) %.2f\n", ours / 1e6,
         plain / 1e6, plain / ours);
  benchmark::Shutdown();
  return 0;
}
