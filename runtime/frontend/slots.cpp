// The report of calls into slots nobody installed. Slots are called from the
// browser thread and the network threads alike, so the set of reported
// names is guarded.
#include "runtime/frontend/slots.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace {

std::mutex& ReportLock() {
  static std::mutex lock;
  return lock;
}

std::set<std::string>& Reported() {
  static std::set<std::string> names;
  return names;
}

}  // namespace

void FE_SlotNotInstalled(const char* slot) {
  {
    std::lock_guard<std::mutex> hold(ReportLock());
    if (!Reported().insert(slot).second) return;
  }
  fprintf(stderr, "corvanis: %s: not installed; the call fails\n", slot);
}

void FE_ForgetSlotReports() {
  std::lock_guard<std::mutex> hold(ReportLock());
  Reported().clear();
}
