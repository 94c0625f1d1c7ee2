// Charset-aware primitives over byte strings in a document's charset: where
// characters begin and end, how wide they are, shortening, searching,
// folding and comparing, the line-break classes of Chinese, Japanese and
// Korean text, and sort keys (cscollate.h). Charsets whose id has none of
// the bits 0x700 are one byte and one column per character. All walks stop
// at a NUL byte.
#pragma once

#include <cstdint>

#include "charset/cscollate.h"
#include "charset/csid.h"

const char* I18N_NextChar(int charset, const char* text);
int I18N_TrailByteCount(int charset, unsigned char lead);
int I18N_CharByteLen(int charset, const char* text);
int I18N_CharColumns(int charset, const char* text);
bool I18N_IsHalfWidthKana(int charset, const char* text);
int32_t I18N_NextCharOffset(int charset, const char* text, int32_t offset);
int32_t I18N_PrevCharOffset(int charset, const char* text, int32_t offset);
int I18N_SplitCharTail(int charset, const char* text, int32_t length);
int32_t I18N_CharEndAfter(int charset, const char* text, int32_t offset);
int32_t I18N_CharStartOf(int charset, const char* text, int32_t offset);
int32_t I18N_CharCount(int charset, const char* bytes, int32_t length);
int32_t I18N_CharsToBytes(int charset, const char* bytes, int32_t count);

// Head + "..." + tail when the text is longer than maximum bytes; text and
// buffer may be the same. The buffer holds maximum + 1 bytes.
void I18N_MidTruncate(int charset, const char* text, char* buffer, int32_t maximum);
const char* I18N_DefaultNbsp();
const char* I18N_NbspFor(int charset);

bool I18N_CharsEqual(int charset, const char* a, const char* b, int* length);
bool I18N_CharsEqualFolded(int charset, const char* a, const char* b, int* length);

const char* I18N_FindText(int charset, const char* text, const char* pattern);
const char* I18N_FindTextFolded(int charset, const char* text, const char* pattern);
void I18N_FoldForSearch(int charset, char* text);
char* I18N_FoldedCopy(int charset, const char* text);
char* I18N_DecodedFoldedCopy(int charset, const char* header);
int I18N_ContainsAtBoundary(int charset, const char* text, const char* pattern);
int I18N_StringsEqual(int charset, const char* text, const char* pattern);
int I18N_StartsWith(int charset, const char* text, const char* pattern);
int I18N_EndsWith(int charset, const char* text, const char* pattern);

// 0 single byte; 1 half-width kana; 2 letters; 3 kana and Hangul; 4
// ideographs; 5 anything else.
int I18N_CjkCharClass(int charset, const char* text);
// 1 may not begin a line, 2 may not end one, 0 neither; UTF-8 gives 3 for a
// character below the CJK blocks.
int I18N_KinsokuClass(int charset, const char* text);

// A new copy of the default (null) or of the named locale's name; null when
// it cannot be set.
char* I18N_CollationLocale(const char* locale);
char* I18N_HeaderSortKey(const char* header, int charset);

// Makes the runtime's text utilities (wrapping, widths) ask this subsystem.
void I18N_InstallIntlHooks();
