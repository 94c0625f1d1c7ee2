// Shared helpers of the runtime core tests: start the runtime once, run a
// function on a runtime thread, and let the main thread wait for others.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/rtinit.h"
#include "runtime/rtmonitor.h"
#include "runtime/rtthread.h"

namespace rttest {

inline void Init() { PR_Init("main", 24, 0, 0); }

// A started thread running fn; the record goes away when the thread ends.
inline RtThread* Spawn(const char* name, int priority, std::function<void()> fn) {
  auto* box = new std::function<void()>(std::move(fn));
  RtThread* t = PR_ThreadCreate(name, priority, 0);
  if (!t) return nullptr;
  PR_ThreadStart(
      t,
      [](void* a, void*) {
        auto* f = static_cast<std::function<void()>*>(a);
        (*f)();
        delete f;
      },
      box, nullptr);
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
