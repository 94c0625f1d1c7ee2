// Monitor wait/notify ping-pong between two runtime threads against two
// peers on the same number of round trips: a pthread mutex and condition
// variable ping-pong between two OS threads (the kernel hand-off a program
// would otherwise use), and a swapcontext ping-pong between two contexts on
// one OS thread (the same kind of switch the runtime's threads make).
// BM_HandOffRatio reports ours/peer for each.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <ucontext.h>

#include <chrono>

#include "runtime/rtinit.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

namespace {

// ---- runtime monitors --------------------------------------------------------
struct MonitorPair {
  RtMonitor* m = nullptr;
  int turn = 0;  // 1: partner's move, 0: main's
  bool stop = false;
  RtThread* partner = nullptr;

  MonitorPair() {
    // The monitor must exist before the partner starts, since the partner's first act is to enter
    // it through this object.
    PR_Init("main", 24, 0, 0);
    m = PR_MonitorNewNamed("ping-pong");
    partner = PR_ThreadCreate("partner", 24, 0);
    PR_ThreadStart(partner, Partner, this, nullptr);
  }
  // Holds the monitor for its whole life except inside the wait, so turn and stop are read and
  // changed only under it. Looping on turn makes an early notify harmless: if turn is already 1,
  // the wait is skipped.
  static void Partner(void* a, void*) {
    auto* p = static_cast<MonitorPair*>(a);
    PR_MonitorEnter(p->m);
    for (;;) {
      while (p->turn != 1 && !p->stop) PR_MonitorWait(p->m, RT_INTERVAL_NO_TIMEOUT);
      if (p->stop) break;
      p->turn = 0;
      PR_MonitorNotify(p->m);
    }
    PR_MonitorExit(p->m);
  }
  // Turn goes 0 to 1 here and back to 0 in Partner, so n = 1000 means 2000 hand-offs. Notify alone
  // doesn't let the partner proceed; it needs the monitor, which this side gives up in the wait.
  // On return turn is 0 again, ready for the next call.
  void RoundTrips(int64_t n) {
    PR_MonitorEnter(m);
    for (int64_t i = 0; i < n; i++) {
      turn = 1;
      PR_MonitorNotify(m);
      while (turn == 1) PR_MonitorWait(m, RT_INTERVAL_NO_TIMEOUT);
    }
    PR_MonitorExit(m);
  }
  ~MonitorPair() {
    PR_MonitorEnter(m);
    stop = true;
    PR_MonitorNotify(m);
    PR_MonitorExit(m);
    PR_ThreadSleep(1000);
  }
};

// ---- pthreads ----------------------------------------------------------------
struct PthreadPair {
  pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
  int turn = 0;
  bool stop = false;
  pthread_t partner;

  // The member initializers have run by now, so the new thread finds the mutex, condition and
  // flags ready whenever it is scheduled.
  PthreadPair() { pthread_create(&partner, nullptr, Partner, this); }
  static void* Partner(void* a) {
    auto* p = static_cast<PthreadPair*>(a);
    pthread_mutex_lock(&p->mu);
    for (;;) {
      while (p->turn != 1 && !p->stop) pthread_cond_wait(&p->cv, &p->mu);
      if (p->stop) break;
      p->turn = 0;
      pthread_cond_broadcast(&p->cv);
    }
    pthread_mutex_unlock(&p->mu);
    return nullptr;
  }
  void RoundTrips(int64_t n) {
    pthread_mutex_lock(&mu);
    for (int64_t i = 0; i < n; i++) {
      turn = 1;
      pthread_cond_broadcast(&cv);
      while (turn == 1) pthread_cond_wait(&cv, &mu);
    }
    pthread_mutex_unlock(&mu);
  }
  // The join keeps the mutex and condition alive until the partner has left them; a PthreadPair on
  // the stack depends on this.
  ~PthreadPair() {
    pthread_mutex_lock(&mu);
    stop = true;
    pthread_cond_broadcast(&cv);
    pthread_mutex_unlock(&mu);
    pthread_join(partner, nullptr);
  }
};

// ---- swapcontext ---------------------------------------------------------------
struct ContextPair {
  ucontext_t main{}, partner{};
  // The partner context runs on this array inside the object, so the object must stay at one
  // address while the context is in use.
  char stack[64 * 1024];
  int64_t left = 0;

  ContextPair() {
    // makecontext only modifies a context that getcontext has already filled in.
    getcontext(&partner);
    partner.uc_stack.ss_sp = stack;
    partner.uc_stack.ss_size = sizeof stack;
    partner.uc_link = nullptr;
    makecontext(&partner, reinterpret_cast<void (*)()>(Partner), 1, this);
  }
  // One argument word is enough on x86_64, where makecontext passes it whole.
  static void Partner(ContextPair* p) {
    // The first switch enters at the top; each later one resumes after this swapcontext and loops
    // straight back. It must not return: with a null uc_link that would end the thread.
    for (;;) swapcontext(&p->partner, &p->main);
  }
  void RoundTrips(int64_t n) {
    for (int64_t i = 0; i < n; i++) swapcontext(&main, &partner);
  }
};

MonitorPair& Monitors() {
  // Both benchmarks share this pair, so PR_Init and the partner's start happen once.
  static MonitorPair* p = new MonitorPair;  // lives for the run
  return *p;
}

void BM_MonitorPingPong(benchmark::State& state) {
  MonitorPair& p = Monitors();
  for (auto _ : state) p.RoundTrips(1000);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_MonitorPingPong)->Unit(benchmark::kMicrosecond);

void BM_PthreadPingPong(benchmark::State& state) {
  // Built and joined outside the timed loop, so thread creation isn't counted.
  PthreadPair p;
  for (auto _ : state) p.RoundTrips(1000);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_PthreadPingPong)->Unit(benchmark::kMicrosecond);

void BM_HandOffRatio(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  MonitorPair& mp = Monitors();
  PthreadPair pp;
  auto* cp = new ContextPair;
  double monitorNs = 0, pthreadNs = 0, contextNs = 0;
  const int64_t n = 2000;
  for (auto _ : state) {
    // Neighbouring laps share a clock reading, so the three peers are timed back to back within
    // each iteration.
    auto t0 = Clock::now();
    mp.RoundTrips(n);
    auto t1 = Clock::now();
    pp.RoundTrips(n);
    auto t2 = Clock::now();
    cp->RoundTrips(n);
    auto t3 = Clock::now();
    monitorNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    pthreadNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    contextNs += std::chrono::duration<double, std::nano>(t3 - t2).count();
  }
  delete cp;  // its partner context is parked and never resumed
  // With 3 iterations, trips is 6000, and 12,000,000 ns in total would give 2000 ns a round trip.
  double trips = double(state.iterations()) * n;
  state.counters["monitor_ns_per_round_trip"] = monitorNs / trips;
  state.counters["pthread_ns_per_round_trip"] = pthreadNs / trips;
  state.counters["swapcontext_ns_per_round_trip"] = contextNs / trips;
  // Trips cancels out, so the totals divide directly; below 1 means the monitors were faster.
  state.counters["ours_over_pthread"] = monitorNs / pthreadNs;
  state.counters["ours_over_swapcontext"] = monitorNs / contextNs;
}
BENCHMARK(BM_HandOffRatio)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
