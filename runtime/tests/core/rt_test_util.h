// Shared helpers of the runtime core tests: start the runtime once, run a
// function on a runtime thread, and let the main thread wait for others.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/rtinit.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

namespace rttest {

inline void Init() { PR_Init("main", 24, 0, 0); }

// A started thread running fn. The function stays with the process, not
// the thread: a test may end before a thread it started has run, and the
// leak checker then still finds it reachable.
inline RtThread* Spawn(const char* name, int priority, std::function<void()> fn) {
  static std::vector<std::unique_ptr<std::function<void()>>> functions;
  RtThread* t = PR_ThreadCreate(name, priority, 0);
  if (!t) return nullptr;
  functions.push_back(std::make_unique<std::function<void()>>(std::move(fn)));
  PR_ThreadStart(
      t, [](void* a, void*) { (*static_cast<std::function<void()>*>(a))(); }, functions.back().get(), nullptr);
  return t;
}

// Counts finished threads; the main thread waits on it (which lets lower
// priority threads run).
class Latch {
 public:
  explicit Latch(int n) : left_(n), m_(PR_MonitorNewNamed("latch")) {}
  ~Latch() { PR_MonitorFree(m_); }
  void Done() {
    PR_MonitorEnter(m_);
    if (--left_ <= 0) PR_MonitorNotifyAll(m_);
    PR_MonitorExit(m_);
  }
  // Returns false when time ran out first.
  bool Wait(int64_t limitUs = 10000000) {
    PR_MonitorEnter(m_);
    int64_t waited = 0;
    while (left_ > 0 && waited < limitUs) {
      PR_MonitorWait(m_, 10000);
      waited += 10000;
    }
    bool ok = left_ <= 0;
    PR_MonitorExit(m_);
    return ok;
  }

 private:
  int left_;
  RtMonitor* m_;
};

}  // namespace rttest
