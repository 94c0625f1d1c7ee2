// Fast paths of the algorithms chosen at run time by what the processor
// offers (CPUID), with the portable code always kept. The environment
// variable CORVANIS_PORTABLE_CRYPTO=1 turns every fast path off, as do
// tests and benchmarks that measure both.
#pragma once

// SHA-1 instructions (with SSSE3 and SSE4.1).
bool SCPU_HasShaNi();
// mulx, adcx and adox.
bool SCPU_HasBmi2Adx();
// 512-bit vectors with the 52-bit multiply-add (and the system saves
// their registers).
bool SCPU_HasAvx512Ifma();
// Fast paths on or off for the rest of the run (on only where the
// processor has them).
void SCPU_SetFastPaths(bool on);
