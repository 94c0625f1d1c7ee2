// Processor features, read once.
#include "security/token/seccpu.h"

#include <cpuid.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
// Reads CPUID once, on first use, and answers each query as that fixed record ANDed with one
// process-wide atomic switch. The switch takes its first value from the environment and can be
// flipped later without detecting again.
struct Features {
  bool shaNi = false, bmi2Adx = false, ifma = false;
  Features() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return;
    bool ssse3 = c & bit_SSSE3, sse41 = c & bit_SSE4_1;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return;
    shaNi = ssse3 && sse41 && (b & bit_SHA);
    bmi2Adx = (b & bit_BMI2) && (b & bit_ADX);
    const bool vectors = (b & bit_AVX512F) && (b & bit_AVX512IFMA) && (b & bit_AVX512VL);
    ifma = vectors && osSavesZmm();
  }
  // XCR0 must have the SSE, AVX and all three AVX-512 state bits.
  static bool osSavesZmm() {
    unsigned a, b, c, d;
    // OSXSAVE has to be seen first, since xgetbv faults without it.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // An XCR0 of 0x07, with no AVX-512 state, masks to 0x06 and fails.
    return (lo & 0xe6) == 0xe6;
  }
};
const Features& Cpu() {
  static const Features f;
  return f;
}
std::atomic<bool>& Enabled() {
  static std::atomic<bool> on = [] {
    const char* v = std::getenv("CORVANIS_PORTABLE_CRYPTO");
    // Unset, empty or exactly "0" leaves fast paths on; "00" turns them off.
    return !(v && *v && std::strcmp(v, "0") != 0);
  }();
  return on;
}
}  // namespace

bool SCPU_HasShaNi() { return Enabled() && Cpu().shaNi; }
bool SCPU_HasBmi2Adx() { return Enabled() && Cpu().bmi2Adx; }
bool SCPU_HasAvx512Ifma() { return Enabled() && Cpu().ifma; }
void SCPU_SetFastPaths(bool on) { Enabled() = on; }
