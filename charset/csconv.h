// The converter object: every conversion of text from one charset to another
// goes through one CharsetConverter, set up for a pair of charsets (which
// picks a routine from the fixed conversion table) and run over buffers. State
// that spans buffers (escape modes, a character split between two reads) lives
// in the converter, so one converter serves a whole document or message.
//
// A ConversionRoutine returns either the buffer it was given (converted in
// place or untouched) or a new malloc'd buffer the caller frees; the output is
// always NUL-terminated and its length is the converter's outputLength. Null
// means failure (error -207 after a failed allocation) or, for the
// escape-sequence readers, bytes held back that still make no whole character.
#pragma once

#include <cstdint>

#include "charset/csid.h"

struct CharsetConverter;

typedef unsigned char* (*ConversionRoutine)(CharsetConverter* conv, unsigned char* buffer, int32_t length);
typedef int (*CharsetNotifyFunc)(void* closure, CharsetConverter* conv, int16_t charset);

// The 19 operations, in slot order.
struct CharsetConverterOps {
  void (*setNotify)(CharsetConverter*, CharsetNotifyFunc, void*);
  int (*notify)(CharsetConverter*, int charset);
  void (*setRoutine)(CharsetConverter*, ConversionRoutine);
  ConversionRoutine (*routine)(CharsetConverter*);
  void (*setMode)(CharsetConverter*, uint32_t);
  uint32_t (*mode)(CharsetConverter*);
  void (*setState)(CharsetConverter*, uint32_t);
  uint32_t (*state)(CharsetConverter*);
  unsigned char* (*pendingBytes)(CharsetConverter*);
  void (*setDefaultCharset)(CharsetConverter*, int);
  int (*defaultCharset)(CharsetConverter*);
  void (*setFromCharset)(CharsetConverter*, int);
  int (*fromCharset)(CharsetConverter*);
  void (*setToCharset)(CharsetConverter*, int);
  int (*toCharset)(CharsetConverter*);
  void (*setError)(CharsetConverter*, int32_t);
  int32_t (*error)(CharsetConverter*);
  void (*setOutputLength)(CharsetConverter*, int32_t);
  int32_t (*outputLength)(CharsetConverter*);
};

struct CharsetConverter {
  const CharsetConverterOps* ops;
  CharsetNotifyFunc notifyFunc;
  void* notifyClosure;
  ConversionRoutine routine;  // null: no conversion for the pair
  uint32_t mode;              // escape / shift state
  uint32_t state;             // the row's argument, plus routine state
  unsigned char pending[8];   // held-back bytes, NUL-terminated
  int16_t defaultCharset;
  int16_t fromCharset;
  int16_t toCharset;
  int32_t error;
  int32_t outputLength;
};

// Most bytes a routine holds back (the pending buffer keeps its NUL).
inline constexpr int I18N_MAX_PENDING = 7;
inline constexpr int32_t I18N_ERR_OUT_OF_MEMORY = -207;

// One row of the conversion table; a row with from 0 ends it.
struct ConversionRow {
  int16_t from;
  int16_t to;
  ConversionRoutine routine;
  uint32_t argument;
};
extern const ConversionRow I18N_ConversionTable[];

CharsetConverter* I18N_MakeConverter();
// Non-zero when the pair has a routine. A `to` of 0 means the display
// charset of `from`; a `from` of 0 means the converter's default charset.
int I18N_SetupConverter(int from, int to, CharsetConverter* conv);
unsigned char* I18N_RunConverter(CharsetConverter* conv, unsigned char* buffer, int32_t length);
void I18N_DisposeConverter(CharsetConverter* conv);

// A new buffer the caller frees, or null when the text is to be used as it
// is (no routine, failure, or converted in place in the caller's buffer).
unsigned char* I18N_ConvertBetween(int from, int to, unsigned char* buffer, int32_t length);
// Converts a copy: the converted length, the new buffer in *out.
int32_t I18N_ConvertCopy(int from, int to, const unsigned char* source, int32_t length, unsigned char** out);

// Routines of the table defined by this module.
unsigned char* I18N_Convert8Bit(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_KeepWholeChars(CharsetConverter* conv, unsigned char* buffer, int32_t length);
unsigned char* I18N_ConvertViaUnicode(CharsetConverter* conv, unsigned char* buffer, int32_t length);

// Length of the character a byte begins under one of the seven rules the
// argument of the two routines above selects.
int I18N_CharLenByRule(uint32_t rule, unsigned char byte);
// The 256 lengths of one rule.
const uint8_t* I18N_RuleLengths(uint32_t rule);
