// Processor features, read once.
#include "security/token/seccpu.h"

#include <cpuid.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
struct Features {
  bool shaNi = false, bmi2Adx = false;
  Features() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return;
    bool ssse3 = c & bit_SSSE3, sse41 = c & bit_SSE4_1;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return;
    shaNi = ssse3 && sse41 && (b & bit_SHA);
    bmi2Adx = (b & bit_BMI2) && (b & bit_ADX);
  }
};
const Features& Cpu() {
  static const Features f;
  return f;
}
std::atomic<bool>& Enabled() {
  static std::atomic<bool> on = [] {
    const char* v = std::getenv("CORVANIS_PORTABLE_CRYPTO");
    return !(v && *v && std::strcmp(v, "0") != 0);
  }();
  return on;
}
}  // namespace

bool SCPU_HasShaNi() { return Enabled() && Cpu().shaNi; }
bool SCPU_HasBmi2Adx() { return Enabled() && Cpu().bmi2Adx; }
void SCPU_SetFastPaths(bool on) { Enabled() = on; }
