// Charset-aware lower-casing and collation keys: the pieces the object
// database's locale-aware string comparison needs.
#pragma once

#include <cstdint>

#include "charset/csid.h"

// The byte in lower case for the charset: below 0x80 through the ASCII
// table, from 0x80 on through the charset's own case table (unchanged for a
// charset without one).
unsigned char I18N_ToLowerByte(int charset, unsigned char byte);
unsigned char I18N_LowerByte(int charset, unsigned char byte);
unsigned char I18N_UpperByte(int charset, unsigned char byte);

// A new text (from malloc, freed by the caller) whose strcmp order follows
// the collation of text in the charset and locale; null for a multibyte
// charset outside the two-byte family or when memory runs out.
char* I18N_CollationKey(const char* text, int charset, const char* locale);

// Byte comparison of two keys; an empty key sorts before a non-empty one.
int I18N_CompareCollationKeys(const char* a, const char* b);
int I18N_CompareKeys(const char* a, const char* b);
