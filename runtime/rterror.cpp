// Error texts, small integer helpers and the assertion report.
#include "runtime/rterror.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "runtime/rtio.h"
#include "runtime/rtthread.h"

extern "C" {

const char* PR_ErrorText(void) {
  static char* buffer;
  int saved = errno;
  if (!buffer) buffer = static_cast<char*>(malloc(128));
  if (!buffer) return nullptr;
  snprintf(buffer, 128, "error %d", saved);
  return buffer;
}

int PR_CeilLog2(uint32_t n) {
  if (n == 0) return -1;
  if (n == 1) return 0;
  return 32 - __builtin_clz(n - 1);
}

void PR_U64DivMod(uint64_t* quotient, uint64_t* remainder, uint64_t dividend, uint64_t divisor) {
  if (quotient) *quotient = dividend / divisor;
  if (remainder) *remainder = dividend % divisor;
}

char* PR_Int64ToText(int64_t value, int radix, char* buffer, int size) {
  if (!buffer || size <= 0) return buffer;
  size_t n = static_cast<size_t>(size);
  unsigned long long u = static_cast<unsigned long long>(value);
  switch (radix) {
    case 8: snprintf(buffer, n, "%llo", u); break;
    case 16: snprintf(buffer, n, "%llx", u); break;
    case -10: snprintf(buffer, n, "%llu", u); break;
    default: snprintf(buffer, n, "%lld", static_cast<long long>(value));
  }
  return buffer;
}

void PR_AbortProcess(void) { abort(); }

void PR_AssertFailed(const char* expression, const char* file, int line) {
  PR_InterruptsOff();
  char buffer[400];
  int n = snprintf(buffer, sizeof buffer, "Assertion failure: %s, in file \"%s\" line %d\n", expression, file, line);
  if (n > static_cast<int>(sizeof buffer) - 1) n = sizeof buffer - 1;
  if (n > 0) PR_RawWrite(2, buffer, static_cast<size_t>(n));
  abort();
}

}  // extern "C"
