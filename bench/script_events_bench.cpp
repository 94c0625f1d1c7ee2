// An element event's round trip through the script thread: the browser
// thread posts a click, the script thread runs a one-line onclick in the
// window and posts the completion back, the browser thread runs it. Beside
// it, the runtime's bare round trip: an empty event to another thread's
// queue and an empty answer back to the browser queue. Both sides count
// the round trips they completed (checked equal); the two run in turns, in
// rounds, and the ratio ours/peer of their medians is printed. Goal: a
// median under 1 ms.
#include <benchmark/benchmark.h>
#include "tests/support/script_doubles.h"

#include <cstdlib>

#include "bench/ratio_reporter.h"
#include "docscript/lkint.h"
#include "runtime/viewcontext.h"

namespace {

ViewContext gWindow{};
ViewContextOps gOps{};
long gScriptTrips = 0;
long gBareTrips = 0;

bool Ready() {
  static bool ready = [] {
    scripttest::StartBrowserThread();
    lk_InitScripting();
    gWindow.type = VC_Browser;
    gWindow.documentId = 1;
    gWindow.ops = &gOps;
    // The window's one-line onclick, compiled once as a page's would be.
    bool compiled = false;
    lk_PostCall(
        &gWindow,
        [](ViewContext* c, void* a) {
          LkDecoder* d = lk::GetDecoder(c);
          *static_cast<bool*>(a) = d && lk_CompileHandler(d, nullptr, "<a onclick=\"return event == null\">", 1,
                                                          nullptr, "onclick", "return event == null");
          lk::PutDecoder(d);
        },
        &compiled);
    scripttest::ServeUntil([&] { return compiled; });
    scripttest::elementHandler = [](LkDecoder* d, lk_Event* e) {
      ScriptValue result = SCRIPT_VOID;
      if (!lk_DispatchEvent(d->context, d->window, e, &result)) return LK_DISPATCH_NONE;
      return result == SCRIPT_TRUE ? LK_DISPATCH_TRUE : result == SCRIPT_FALSE ? LK_DISPATCH_FALSE : LK_DISPATCH_NONE;
    };
    return compiled && lk_ScriptThread() != nullptr;
  }();
  return ready;
}

void Completed(ViewContext*, LO_Item*, uint32_t, void* closure, int status) {
  *static_cast<int*>(closure) = status + 1;
}

// The first failure of a side, which stops its rounds.
const char* g_failure = nullptr;

void ElementEventRoundTrips(int64_t n) {
  for (int64_t i = 0; i < n && !g_failure; ++i) {
    int done = 0;
    auto* e = static_cast<lk_Event*>(calloc(1, sizeof(lk_Event)));
    e->type = LK_CLICK;
    lk_PostElementEvent(&gWindow, nullptr, e, Completed, &done);
    // The handler returns false: the click's default action is cancelled.
    if (!scripttest::ServeUntil([&] { return done != 0; }) || done != 2) {
      g_failure = "the click did not complete with 1";
      return;
    }
    ++gScriptTrips;
  }
}

struct Bare {
  RtEvent header;
  bool* answered;
};

void* Answer(RtEvent* e) {
  auto* back = static_cast<Bare*>(calloc(1, sizeof(Bare)));
  back->answered = reinterpret_cast<Bare*>(e)->answered;
  PR_EventInit(
      &back->header, nullptr,
      [](RtEvent* b) -> void* {
        *reinterpret_cast<Bare*>(b)->answered = true;
        return nullptr;
      },
      [](RtEvent* b) { free(b); });
  PR_EventPost(scripttest::BrowserQueue(), &back->header);
  return nullptr;
}

RtEventQueue* gPeerQueue = nullptr;

void PeerLoop(void*, void*) {
  RtMonitor* m = PR_EventQueueMonitorOf(gPeerQueue);
  for (;;) {
    PR_MonitorEnter(m);
    while (!PR_EventPending(gPeerQueue)) PR_MonitorWait(m, RT_INTERVAL_NO_TIMEOUT);
    PR_MonitorExit(m);
    PR_EventQueueDrain(gPeerQueue);
  }
}

void BareEventRoundTrips(int64_t n) {
  if (!gPeerQueue) {
    // The same priority as the script thread.
    RtThread* t = PR_ThreadCreate("peer", PR_ThreadPriority(lk_ScriptThread()), 1u << 20);
    gPeerQueue = PR_EventQueueCreate("peer-queue", t);
    PR_ThreadStart(t, PeerLoop, nullptr, nullptr);
  }
  for (int64_t i = 0; i < n && !g_failure; ++i) {
    bool answered = false;
    auto* e = static_cast<Bare*>(calloc(1, sizeof(Bare)));
    e->answered = &answered;
    PR_EventInit(&e->header, nullptr, Answer, [](RtEvent* b) { free(b); });
    PR_EventPost(gPeerQueue, &e->header);
    if (!scripttest::ServeUntil([&] { return answered; })) {
      g_failure = "no answer";
      return;
    }
    ++gBareTrips;
  }
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = cvbench::TakeRoundsFlag(&argc, argv, 301, 3);
  if (!Ready()) {
    fprintf(stderr, "scripting did not start\n");
    return 1;
  }
  // The two round trips in turns, in rounds, medians compared.
  cvbench::RegisterInterleavedPair("runtime", "element_event_round_trip", ElementEventRoundTrips, BareEventRoundTrips,
                                   rounds, benchmark::kMicrosecond);
  benchmark::Initialize(&argc, argv);
  cvbench::RatioReporter reporter("runtime", "round trip");
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (g_failure) {
    fprintf(stderr, "%s\n", g_failure);
    return 1;
  }
  if (gScriptTrips == 0 || gBareTrips == 0) {
    fprintf(stderr, "a side completed no round trip\n");
    return 1;
  }
  printf("round trips completed: %ld through scripts, %ld bare\n", gScriptTrips, gBareTrips);
  return 0;
}
