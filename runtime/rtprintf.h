// The runtime's formatted printing: one formatter over an output sink, with
// three entry families (new string, caller's buffer, append to a string).
//
// Beyond C printf it takes numbered arguments ("%2$s %1$s") so translated
// texts can reorder them; a format must number all of its conversions or none.
// Sizes: "h" (16-bit for the unsigned conversions), none (32-bit), "l" (the
// platform long, 64-bit), "ll"/"L" (64-bit). "%p" prints the pointer in full
// lower-case hexadecimal. Floating-point conversions go through the C
// library; everything else is formatted here.
//
// Strings returned belong to the caller, who frees them with free().
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define PR_PRINTF_FMT(f, a) __attribute__((format(printf, f, a)))

// A new string, or nullptr when memory runs out or the numbered arguments are
// malformed.
char* PR_PrintfNew(const char* fmt, ...) PR_PRINTF_FMT(1, 2);
char* PR_VPrintfNew(const char* fmt, va_list ap) PR_PRINTF_FMT(1, 0);

// Into buf of `size` bytes; returns the characters stored without the
// terminator. The buffer is always terminated within its size; size <= 0
// writes nothing and returns 0. Text that does not fit is dropped.
int32_t PR_PrintfInto(char* buf, int64_t size, const char* fmt, ...) PR_PRINTF_FMT(3, 4);
int32_t PR_VPrintfInto(char* buf, int64_t size, const char* fmt, va_list ap) PR_PRINTF_FMT(3, 0);

// Appends to an allocated string (nullptr starts a new one). The string may
// move; on failure it is freed and nullptr returned.
char* PR_PrintfAppend(char* str, const char* fmt, ...) PR_PRINTF_FMT(2, 3);
char* PR_VPrintfAppend(char* str, const char* fmt, va_list ap) PR_PRINTF_FMT(2, 0);
