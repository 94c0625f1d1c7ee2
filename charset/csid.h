// Charset identifiers and the charset name table: every non-ASCII text in the
// program carries a CharsetID; this module maps the names found in documents,
// headers and preferences to identifiers and back, and gives the converter
// name of the hosted Java machine for each.
//
// Identifier layout: the low byte is unique per charset (lookups by id compare
// the low byte only); 0x100, 0x200, 0x300, 0x500 mark the families that are
// not one byte per character; 0x800 asks for detection from the data.
#pragma once

#include <cstdint>

typedef int16_t CharsetID;  // stored signed 16-bit, passed widened to int

enum : int {
  CS_DEFAULT = 0,  // "x-default": the context's default charset
  CS_ASCII = 1,
  CS_LATIN1 = 2,
  CS_USER_DEFINED = 254,
  CS_UNKNOWN = 255,  // no such name
  CS_SJIS = 260,
  CS_EUCJP = 261,
  CS_UTF8 = 290,
  CS_JIS = 515,
  CS_UCS2 = 800,
  CS_UCS2_SWAP = 819,  // UCS-2 little-endian: no name in the table
  CS_EUCKR = 1292,

  CS_MULTIBYTE = 0x100,
  CS_STATEFUL = 0x200,
  CS_FAMILY_MASK = 0x700,
  CS_AUTO = 0x800,
};

struct CharsetNameEntry {
  char name[64];      // MIME / IANA style name
  char javaName[64];  // converter of the hosted Java machine, or ""
  int16_t id;
  uint16_t spare1;  // 0 in every row
  uint16_t spare2;
};

// The 162 rows and a terminator (empty name, id 255); order matters.
extern const CharsetNameEntry I18N_CharsetNameTable[];
extern const int I18N_CharsetNameRows;

// First row whose name matches ignoring ASCII case; 0 for null, 255 for none.
// Blanks are significant.
int I18N_CharsetIDFromName(const char* name);
// The canonical row of an id: the first row after row 0 with the same low
// byte; a row with an empty name when none matches. Never null.
const CharsetNameEntry* I18N_CharsetEntryForID(int id);
// Copies the canonical name into a buffer of at least 64 bytes.
void I18N_CharsetNameInto(int id, char* buffer);
const char* I18N_JavaCharsetNameFor(int id);
const char* I18N_JavaCharsetName(int id);
void I18N_JavaCharsetNameInto(int id, char* buffer);
