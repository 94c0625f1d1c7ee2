// String helpers over allocated, zero-terminated byte strings. "ASCII case"
// folds only bytes below 0x80; higher bytes compare as signed values and so
// sort below every ASCII byte. Returned new strings belong to the caller,
// who frees them with free().
#pragma once

#include <cstddef>
#include <cstdint>

// The program's own case-blind search (folded to upper case). Kept under
// this name: the C library's strcasestr serves everything else in the process.
char* XP_StrCaseStr(const char* text, const char* pattern);
// First position below length where the whole pattern occurs and the byte
// after it is still inside length; a zero byte ends a candidate.
char* XP_StrNCaseStr(const char* buffer, const char* pattern, int length);
int XP_CompareNoCase(const char* a, const char* b);
int XP_CompareNoCaseN(const char* a, const char* b, int n);
int XP_StrColl(const char* a, const char* b);
bool XP_HasPrefix(const char* prefix, const char* text);
bool XP_MatchPrefixPattern(const char* pattern, const char* text);

char* XP_StrReplaceCopy(char** dest, const char* source);
char* XP_MemReplaceCopy(char** dest, const void* source, size_t length);
char* XP_StrAppendCopy(char** dest, const char* source);
char* XP_BufferAppend(char** buffer, size_t offset, const char* source, size_t length);
char* XP_StrGrowCat(char* string, const char* source);
// Arguments end with a null pointer.
char* XP_StrJoin(const char* first, ...);
char* XP_StrCatBounded(char* dest, const char* source, size_t room);
char* XP_StrCopyBounded(char* dest, const char* source, size_t size);
char* XP_TrimInPlace(char* string);
char* XP_TokenNext(char* string, const char* delimiters, char** cursor);
void* XP_NewZeroed(size_t size);
void XP_DiagnosticNote(const char* format, ...);

// Shell patterns: "*", "?", "$", "[set]", "(a|b)", one "~exclusion", "\" escapes.
constexpr int XP_SHEXP_VALID = 1;
constexpr int XP_SHEXP_PLAIN = -1;
constexpr int XP_SHEXP_INVALID = -2;
int XP_ShellPatternCheck(const char* pattern);
// 0 on a match, 1 otherwise; the pattern must be valid.
int XP_ShellMatch(const char* text, const char* pattern, bool ignoreCase);
int XP_PatternMatch(const char* text, const char* pattern);
int XP_PatternCaseMatch(const char* text, const char* pattern);

// HTML colour names, ignoring ASCII case: 0 and the values when known, else 1.
int XP_ColorNameToRGB(const char* name, uint8_t* red, uint8_t* green, uint8_t* blue);

// Word wrapping at a column, charset-aware through xp_intl_default.h.
char* XP_WrapText(uint16_t charset, const char* text, int column, bool quoting);
char* XP_WrapTextEx(uint16_t charset, const char* text, int column, bool quoting, const char* linePrefix, bool crlf);
