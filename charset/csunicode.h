// Conversion between charsets and UCS-2 (16-bit Unicode units), the UTF-8,
// UCS-2 and UTF-7 routines of the conversion table, and the Unicode font map
// the X front end draws UTF-8 text with.
//
// Text in a charset is read into UCS-2 through the to-Unicode tables of its
// sub-charsets and written back through their from-Unicode tables. Bytes
// below 0x20 pass through both ways; a code no table maps reads as U+FFFD and
// a unit no table maps writes as "?".
#pragma once

#include <cstdint>

#include "charset/csconv.h"

// Up to byte count bytes (stopping at NUL) into a buffer of unit count units
// that keeps room for a terminating 0 unit; the units written.
int32_t I18N_TextToUnicodeN(int charset, const unsigned char* text, int32_t bytes, uint16_t* ucs2, int32_t units);
int32_t I18N_TextToUnicode(int charset, const unsigned char* text, uint16_t* ucs2, int32_t units);
int32_t I18N_UnicodeLenForText(int charset, const unsigned char* text, int32_t bytes);
int32_t I18N_UnicodeLenForString(int charset, const unsigned char* text);
// NUL-terminated text in the charset; the bytes written without the NUL.
// Never writes past size: a character that does not fit ends the text.
int32_t I18N_UnicodeToText(int charset, const uint16_t* ucs2, int32_t units, unsigned char* buffer, int32_t size);
// Bytes to allocate for I18N_UnicodeToText: 4 a unit for charsets with bit
// 0x100, else 1, plus 1.
int32_t I18N_TextLenForUnicode(int charset, const uint16_t* ucs2, int32_t units);
int32_t I18N_UnicodeStrLen(const uint16_t* ucs2);

// One UTF-8 character: its length 1 to 3; -1 invalid; -2 empty or cut off.
int I18N_Utf8CharDecode(const unsigned char* bytes, int32_t length, uint16_t* unit);
// An invalid byte is taken as one unit of its value and counted; a sequence
// cut off by the end stops the conversion. The units written.
int32_t I18N_Utf8ToUcs2N(const unsigned char* text, int32_t bytes, int32_t* consumed, int32_t* invalid, uint16_t* units,
                         int32_t capacity);
uint16_t* I18N_Utf8ToUcs2String(const char* text, int32_t* count);
char* I18N_Ucs2ToUtf8String(const uint16_t* units, int32_t count);

// Conversion-table routines (UCS-2 input is 800 big-endian or 819
// little-endian by the converter's from charset; a signature switches it).
unsigned char* I18N_Ucs2ToUtf8(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_Utf8ToUcs2(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_Utf8ToUcs2Le(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_Utf8ToUtf7(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_Utf8ToImapUtf7(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_Utf7ToUtf8(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_ImapUtf7ToUtf8(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_Ucs2ToUtf7(CharsetConverter* conv, unsigned char* buffer, int32_t length);

// The range-list tables (see cstables.h for the layout); null for a charset
// without tables.
const uint16_t* I18N_ToUnicodeTable(int charset);
const uint16_t* I18N_FromUnicodeTable(int charset);
// Linear look-up in a range-list table: U+FFFD when unmapped.
uint16_t I18N_MapTableLookup(const uint16_t* table, uint16_t code);

// Font map: built from the front end's font charsets (0-terminated, earliest
// wins); see I18N_SetSupportedCharsets.
void I18N_BuildFontMap(const int16_t* charsets);
bool I18N_FontMapLookup(uint16_t unit, unsigned char* buffer, int32_t size, int32_t* bytes, int16_t* charset);
// One run of UTF-8 text drawable in one font charset (-1 raw invalid bytes,
// -2 characters without a font); the input bytes consumed.
int32_t I18N_NextFontRun(const unsigned char* text, int32_t bytes, unsigned char* buffer, int32_t size,
                         int32_t* outBytes, int16_t* charset);

// The font charset that writes the text with the fewest "?", the text left
// written in it.
int16_t I18N_BestCharsetForUnicode(const uint16_t* units, int32_t count, unsigned char* buffer, int32_t size);

// UCS-2 text split into runs each written in one font charset (at most 255
// bytes a run).
struct UnicodeRun {
  int16_t charset;
  char* text;
  UnicodeRun* next;
};
UnicodeRun* I18N_UnicodeToRunList(const uint16_t* units, int32_t count);
UnicodeRun* I18N_CopyRunList(const UnicodeRun* list);
UnicodeRun* I18N_AppendRun(UnicodeRun* list, int16_t charset, const char* text);
void I18N_FreeRunList(UnicodeRun* list);
