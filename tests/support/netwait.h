// A main loop for programs without the shell (benchmarks, network tests):
// it installs the descriptor-watching slots of the front end's event table,
// keeps the descriptors the engine asks it to watch, and between polls of
// the engine sleeps in poll() on them, as the program's main loop sleeps in
// the toolkit, unless a load needs stepping. Header only, so that any
// benchmark or test can take it without another library.
#pragma once

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

#include "net/netload.h"
#include "net/netscript.h"
#include "runtime/frontend/feevents.h"

namespace cvtest {

class NetWait {
 public:
  // Installs the watch slots (once per process is enough; again is harmless).
  static void Install() {
    FE_EventOps ops{};
    ops.watchSocketRead = [](ViewContext*, int fd) { Watch(fd, POLLIN | POLLPRI); };
    ops.watchSocketConnect = [](ViewContext*, int fd) { Watch(fd, POLLOUT | POLLPRI); };
    ops.watchFileRead = [](ViewContext*, int fd) { Watch(fd, POLLIN | POLLPRI); };
    ops.unwatchSocket = [](ViewContext*, int fd) { Watched().erase(fd); };
    ops.unwatchConnect = [](ViewContext*, int fd) { Watched().erase(fd); };
    ops.unwatchFile = [](ViewContext*, int fd) { Watched().erase(fd); };
    ops.raiseNetBusy = [] {};
    ops.lowerNetBusy = [] {};
    ops.timerAdd = [](FE_TimerCallback callback, void* closure, uint32_t ms) -> uint32_t {
      if (!callback) return 0;
      Timers().push_back({++LastTimerId(), Now() + int64_t{ms} * 1000, callback, closure});
      return LastTimerId();
    };
    ops.timerRemove = [](uint32_t id) {
      for (auto it = Timers().begin(); it != Timers().end(); ++it)
        if (it->id == id) {
          Timers().erase(it);
          return true;
        }
      return false;
    };
    FE_InstallEventOps(ops);
  }

  // Back to slots that watch nothing, the watched descriptors forgotten.
  static void Uninstall() {
    FE_EventOps ops{};
    ops.watchSocketRead = ops.watchSocketConnect = ops.watchFileRead = [](ViewContext*, int) {};
    ops.unwatchSocket = ops.unwatchConnect = ops.unwatchFile = [](ViewContext*, int) {};
    // Nothing runs timers now: callers hear that none can be set.
    ops.timerAdd = [](FE_TimerCallback, void*, uint32_t) -> uint32_t { return 0; };
    ops.timerRemove = [](uint32_t) { return false; };
    FE_InstallEventOps(ops);
    Watched().clear();
    Timers().clear();
  }

  // One turn of the loop: a general poll of the engine when a load can be
  // served now; otherwise a sleep of at most timeoutMs on the watched
  // descriptors, then a poll of the engine for each ready one. With nothing
  // watched (a load served by another thread) the sleep is 1 ms at most,
  // unless a timer is set. A sleep ends at the first timer's time too, and
  // the timers due run after it.
  static void Turn(int timeoutMs = 1000) { TurnMicros(timeoutMs < 0 ? -1 : int64_t{timeoutMs} * 1000); }

  // The same with the sleep's bound in microseconds (-1: none).
  static void TurnMicros(int64_t timeoutUs) {
    ++Counters().turns;
    if (NET_LoadsNeedStepping()) {
      ++Counters().steps;
      NET_PollConnections(-1, 2);
      return;
    }
    // A few descriptors, as a load watches, without an allocation per turn
    // (a callback may turn the loop again, so the list is this turn's own).
    pollfd few[8];
    std::vector<pollfd> many;
    pollfd* fds = few;
    size_t count = 0;
    if (Watched().size() > std::size(few)) {
      many.resize(Watched().size());
      fds = many.data();
    }
    for (const auto& [fd, events] : Watched()) fds[count++] = {fd, events, 0};
    if (count == 0 && Timers().empty() && (timeoutUs < 0 || timeoutUs > 1000)) timeoutUs = 1000;
    if (!Timers().empty()) {
      int64_t first = Timers().front().due;
      for (const Timer& t : Timers()) first = std::min(first, t.due);
      int64_t untilFirst = std::max<int64_t>(0, first - Now());
      if (timeoutUs < 0 || untilFirst < timeoutUs) timeoutUs = untilFirst;
    }
    timespec bound{static_cast<time_t>(timeoutUs / 1000000), static_cast<long>(timeoutUs % 1000000) * 1000};
    int ready;
    do ready = ppoll(fds, count, timeoutUs < 0 ? nullptr : &bound, nullptr);
    while (ready < 0 && errno == EINTR);
    if (RunDueTimers() && ready <= 0) {
      ++Counters().timerWakes;
      return;
    }
    if (ready <= 0) {
      ++Counters().timeouts;
      // Timed out: one general poll serves whatever no descriptor announces.
      NET_PollConnections(-1, 2);
      return;
    }
    ++Counters().wakeUps;
    for (size_t i = 0; i < count; ++i)
      if (fds[i].revents) NET_PollConnections(fds[i].fd, 0);
  }

  // For programs without document scripting: the events a finished page
  // posts have no script to reach.
  static void InstallNoDocumentEvents() {
    NET_ScriptOps script{};
    script.postDocumentEvent = [](ViewContext*, uint32_t, void (*)(void*), void*, int32_t, int) {};
    NET_InstallScriptOps(script);
  }

  // Turns until done() holds.
  template <typename Done>
  static void Until(Done done, int timeoutMs = 1000) {
    while (!done()) Turn(timeoutMs);
  }

  struct Count {
    int64_t turns = 0;       // calls of Turn
    int64_t steps = 0;       // turns that polled because a load needed stepping
    int64_t wakeUps = 0;     // turns whose sleep ended on a ready descriptor
    int64_t timeouts = 0;    // turns whose sleep ran out
    int64_t timers = 0;      // timers run
    int64_t timerWakes = 0;  // turns whose sleep ended for a timer, no descriptor ready
  };
  static Count& Counters() {
    static Count count;
    return count;
  }
  static size_t WatchedCount() { return Watched().size(); }

 private:
  static std::map<int, short>& Watched() {
    static std::map<int, short> watched;
    return watched;
  }
  struct Timer {
    uint32_t id;
    int64_t due;  // microseconds of the monotonic clock
    FE_TimerCallback callback;
    void* closure;
  };
  static std::vector<Timer>& Timers() {
    static std::vector<Timer> timers;
    return timers;
  }
  static int64_t Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000 + t.tv_nsec / 1000;
  }
  // Runs the timers that are due, one at a time, so that a callback may
  // cancel another; one that a callback sets waits for a later turn. True
  // when one ran.
  static bool RunDueTimers() {
    if (Timers().empty()) return false;
    const int64_t now = Now();
    const uint32_t newest = LastTimerId();
    bool ran = false;
    for (;;) {
      auto it = std::find_if(Timers().begin(), Timers().end(),
                             [&](const Timer& t) { return t.due <= now && t.id <= newest; });
      if (it == Timers().end()) return ran;
      Timer t = *it;
      Timers().erase(it);
      ++Counters().timers;
      ran = true;
      t.callback(t.closure);
    }
  }
  static uint32_t& LastTimerId() {
    static uint32_t id = 0;
    return id;
  }
  // A watched descriptor keeps its first watch, as the main loop's does.
  static void Watch(int fd, short events) {
    if (fd >= 0) Watched().emplace(fd, events);
  }
};

}  // namespace cvtest
