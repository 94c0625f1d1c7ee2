// Per-thread error words, error texts, small integer helpers and assertions.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The current thread's error number (the saved copy of errno; runtime calls
// that fail store a negated system error here).
void PR_ErrorSet(int32_t error);
int32_t PR_ErrorGet(void);
// The current thread's last library-loading error text, handed to the caller
// (free it with the process heap); "" when there is none. The field is cleared.
char* PR_ErrorTextTake(void);

// "error %d" with errno, in one buffer allocated once and reused; null when
// that buffer cannot be had.
const char* PR_ErrorText(void);

// The smallest k with 2^k >= n; -1 for 0.
int PR_CeilLog2(uint32_t n);
// Quotient and remainder of an unsigned 64-bit division; either out may be null.
void PR_U64DivMod(uint64_t* quotient, uint64_t* remainder, uint64_t dividend, uint64_t divisor);
// Radix 8 octal, 16 hex, -10 unsigned decimal, anything else signed decimal.
char* PR_Int64ToText(int64_t value, int radix, char* buffer, int size);

void PR_AbortProcess(void) __attribute__((noreturn));
// Writes "Assertion failure: ..." to descriptor 2 and aborts.
void PR_AssertFailed(const char* expression, const char* file, int line) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#define PR_ASSERT(expr) ((expr) ? (void)0 : PR_AssertFailed(#expr, __FILE__, __LINE__))
