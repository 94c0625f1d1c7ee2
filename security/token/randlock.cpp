// The process-wide generator shared between threads: every draw of the
// public-key code holds one monitor for the length of the draw.
#include "runtime/rtmonitor.h"
#include "security/token/secrand.h"

namespace {
RtMonitor& GeneratorMonitor() {
  // Set up in place: the record's list links point at itself.
  static RtMonitor monitor{};
  static const bool ready = (PR_MonitorInit(&monitor, 0, "security-random"), true);
  (void)ready;
  return monitor;
}
}  // namespace

int SRAND_GetBytesLocked(void* out, uint32_t count) {
  RtMonitor& m = GeneratorMonitor();
  PR_MonitorEnter(&m);
  int rc = SRAND_GetBytes(out, count);
  PR_MonitorExit(&m);
  return rc;
}

int SRAND_AddNoiseLocked(const void* data, uint32_t len) {
  RtMonitor& m = GeneratorMonitor();
  PR_MonitorEnter(&m);
  int rc = SRAND_AddNoise(data, len);
  PR_MonitorExit(&m);
  return rc;
}
