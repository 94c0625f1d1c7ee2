// Internal to security/token: the monitors that guard the token layer's
// shared records (module list, slot lists, default sessions, the built-in
// token). They are runtime monitors, so a user-level thread that is switched
// out while holding one keeps the others out.
#pragma once

#include "runtime/rtmonitor.h"

struct SecLock {
  RtMonitor monitor{};
  explicit SecLock(const char* name) { PR_MonitorInit(&monitor, 0, name); }
};

struct SecLockGuard {
  RtMonitor* m;
  explicit SecLockGuard(SecLock& lock) : m(&lock.monitor) { PR_MonitorEnter(m); }
  ~SecLockGuard() { PR_MonitorExit(m); }
  SecLockGuard(const SecLockGuard&) = delete;
  SecLockGuard& operator=(const SecLockGuard&) = delete;
};
