// A main loop for programs without the shell (benchmarks, network tests):
// it installs the descriptor-watching slots of the front end's event table,
// keeps the descriptors the engine asks it to watch, and between polls of
// the engine sleeps in poll() on them, as the program's main loop sleeps in
// the toolkit, unless a load needs stepping. Header only, so that any
// benchmark or test can take it without another library.
#pragma once

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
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
    FE_InstallEventOps(ops);
  }

  // Back to slots that watch nothing, the watched descriptors forgotten.
  static void Uninstall() {
    FE_EventOps ops{};
    ops.watchSocketRead = ops.watchSocketConnect = ops.watchFileRead = [](ViewContext*, int) {};
    ops.unwatchSocket = ops.unwatchConnect = ops.unwatchFile = [](ViewContext*, int) {};
    FE_InstallEventOps(ops);
    Watched().clear();
  }

  // One turn of the loop: a general poll of the engine when a load can be
  // served now; otherwise a sleep of at most timeoutMs on the watched
  // descriptors, then a poll of the engine for each ready one. With nothing
  // watched (a load served by another thread) the sleep is 1 ms at most.
  static void Turn(int timeoutMs = 1000) { TurnMicros(timeoutMs < 0 ? -1 : int64_t{timeoutMs} * 1000); }

  // The same with the sleep's bound in microseconds (-1: none).
  static void TurnMicros(int64_t timeoutUs) {
    ++Counters().turns;
    if (NET_LoadsNeedStepping()) {
      ++Counters().steps;
      NET_PollConnections(-1, 2);
      return;
    }
    std::vector<pollfd> fds;
    for (const auto& [fd, events] : Watched()) fds.push_back({fd, events, 0});
    if (fds.empty() && (timeoutUs < 0 || timeoutUs > 1000)) timeoutUs = 1000;
    timespec bound{static_cast<time_t>(timeoutUs / 1000000), static_cast<long>(timeoutUs % 1000000) * 1000};
    int ready;
    do ready = ppoll(fds.data(), fds.size(), timeoutUs < 0 ? nullptr : &bound, nullptr);
    while (ready < 0 && errno == EINTR);
    if (ready <= 0) {
      ++Counters().timeouts;
      // Timed out: one general poll serves whatever no descriptor announces.
      NET_PollConnections(-1, 2);
      return;
    }
    ++Counters().wakeUps;
    for (const pollfd& p : fds)
      if (p.revents) NET_PollConnections(p.fd, 0);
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
    int64_t turns = 0;     // calls of Turn
    int64_t steps = 0;     // turns that polled because a load needed stepping
    int64_t wakeUps = 0;   // turns whose sleep ended on a ready descriptor
    int64_t timeouts = 0;  // turns whose sleep ran out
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
  // A watched descriptor keeps its first watch, as the main loop's does.
  static void Watch(int fd, short events) {
    if (fd >= 0) Watched().emplace(fd, events);
  }
};

}  // namespace cvtest
