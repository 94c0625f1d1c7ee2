// DER templates and the two template codecs: the direct codec (one pass over
// a complete buffer, items point into it) and the streaming codec (input in
// pieces, values copied into a pool, callbacks), plus the integer and length
// helpers both use.
//
// A template is an array of rows ended by a row of kind 0. The first row
// describes the whole element; for a structure, member rows follow it.
// Decoding caps element nesting at SDER_MAX_DEPTH and refuses any length
// that runs past its container.
#pragma once

#include <cstddef>
#include <cstdint>

#include "security/token/secitem.h"

// Tag numbers, class and form bits of the kind word.
inline constexpr uint32_t SDER_BOOLEAN = 0x01;
inline constexpr uint32_t SDER_INTEGER = 0x02;
inline constexpr uint32_t SDER_BIT_STRING = 0x03;
inline constexpr uint32_t SDER_OCTET_STRING = 0x04;
inline constexpr uint32_t SDER_NULL = 0x05;
inline constexpr uint32_t SDER_OBJECT_ID = 0x06;
inline constexpr uint32_t SDER_SEQUENCE = 0x10;
inline constexpr uint32_t SDER_SET = 0x11;
inline constexpr uint32_t SDER_PRINTABLE_STRING = 0x13;
inline constexpr uint32_t SDER_T61_STRING = 0x14;
inline constexpr uint32_t SDER_IA5_STRING = 0x16;
inline constexpr uint32_t SDER_UTC_TIME = 0x17;
inline constexpr uint32_t SDER_BMP_STRING = 0x1e;
inline constexpr uint32_t SDER_TAGNUM_MASK = 0x1f;
inline constexpr uint32_t SDER_CONSTRUCTED = 0x20;
inline constexpr uint32_t SDER_APPLICATION = 0x40;
inline constexpr uint32_t SDER_CONTEXT = 0x80;
inline constexpr uint32_t SDER_PRIVATE = 0xc0;
inline constexpr uint32_t SDER_CLASS_MASK = 0xc0;
inline constexpr uint32_t SDER_TAG_MASK = 0xff;

// Option bits of the direct codec.
inline constexpr uint32_t SDER_OPTIONAL = 0x100;
inline constexpr uint32_t SDER_EXPLICIT = 0x200;
inline constexpr uint32_t SDER_ANY = 0x400;
inline constexpr uint32_t SDER_INLINE = 0x800;
inline constexpr uint32_t SDER_POINTER = 0x1000;
inline constexpr uint32_t SDER_OF = 0x2000;
inline constexpr uint32_t SDER_NOTE = 0x4000;
inline constexpr uint32_t SDER_SKIP = 0x8000;
inline constexpr uint32_t SDER_FREE_TAG = 0x10000;
inline constexpr uint32_t SDER_WHOLE = 0x40000;

// Option bits of the streaming codec (optional, explicit, any, inline,
// pointer and of are shared with the direct codec).
inline constexpr uint32_t SSTR_CHOOSER = 0x4000;
inline constexpr uint32_t SSTR_SKIP = 0x8000;
inline constexpr uint32_t SSTR_INNER = 0x10000;
inline constexpr uint32_t SSTR_SAVE = 0x20000;
inline constexpr uint32_t SSTR_STREAM = 0x40000;
inline constexpr uint32_t SSTR_STOP = 0x80000;

constexpr int SDER_MAX_DEPTH = 64;

struct SecDirectTemplate {
  uint32_t kind;
  uint32_t offset;
  const SecDirectTemplate* sub;
  uint32_t size;
};

struct SecStreamTemplate;
// The chooser record's first word is its function.
using SecTemplateChooser = const SecStreamTemplate* (*)(void* record, int encoding);
struct SecStreamChooser {
  SecTemplateChooser choose;
};
struct SecStreamTemplate {
  uint32_t kind;
  uint32_t offset;
  const void* sub;  // a SecStreamTemplate, or a SecStreamChooser with SSTR_CHOOSER
  uint32_t size;
};

// ---- shared helpers ----
int SDER_ParseHeader(const uint8_t* pos, const uint8_t* end, uint32_t* headerSize, uint32_t* contentLen);
int SDER_ItemHeader(const SecDatum* item, uint32_t* headerSize, uint32_t* contentLen);
uint32_t SDER_LengthFieldSize(uint32_t contentLen);
uint8_t* SDER_WriteHeader(uint8_t* pos, uint32_t kind, uint32_t contentLen);
uint32_t SDER_LengthOctets(uint32_t value);
int SDER_SetUnsignedInt(ArenaPool* pool, SecDatum* item, uint32_t value);
SecDatum* SDER_IntegerToItem(ArenaPool* pool, SecDatum* item, uint32_t value, int leadingZero);
SecDatum* SDER_UIntToItem(ArenaPool* pool, SecDatum* item, uint32_t value);         // no leading zero
SecDatum* SDER_PositiveIntToItem(ArenaPool* pool, SecDatum* item, uint32_t value);  // with it
int32_t SDER_GetInt(const SecDatum* item);
uint32_t SDER_GetUnsignedInt(const SecDatum* item);

// ---- direct codec ----
int SDER_DecodeItem(ArenaPool* pool, void* dest, const SecDirectTemplate* t, const SecDatum* der);
int SDER_EncodeDirect(ArenaPool* pool, SecDatum* out, const SecDirectTemplate* t, const void* src);

// ---- streaming codec ----
// part: 0 identifier, 1 length, 2 contents, 3 end-of-contents.
using SecStreamOutput = void (*)(void* arg, const uint8_t* data, uint32_t len, int depth, int part);
using SecStreamNotify = void (*)(void* arg, int before, void* record, int depth);

struct SecStreamDecoder;
struct SecStreamEncoder;

enum : int { SSTR_DONE = 0, SSTR_FAILED = 1, SSTR_WORKING = 2, SSTR_NEED_DATA = 3 };

SecStreamDecoder* SDER_StreamStart(ArenaPool* destPool, void* dest, const SecStreamTemplate* t);
int SDER_StreamUpdate(SecStreamDecoder* d, const uint8_t* data, uint32_t len);
int SDER_StreamFinish(SecStreamDecoder* d);
void SDER_StreamSetFilter(SecStreamDecoder* d, SecStreamOutput fn, void* arg, int filterOnly);
void SDER_StreamClearFilter(SecStreamDecoder* d);
void SDER_StreamSetNotify(SecStreamDecoder* d, SecStreamNotify fn, void* arg);
void SDER_StreamClearNotify(SecStreamDecoder* d);
int SDER_StreamStatus(const SecStreamDecoder* d);
int SDER_DecodeBuffer(ArenaPool* pool, void* dest, const SecStreamTemplate* t, const uint8_t* data, uint32_t len);
int SDER_QuickDecodeItem(ArenaPool* pool, void* dest, const SecStreamTemplate* t, const SecDatum* item);

SecStreamEncoder* SDER_EncoderStart(const void* src, const SecStreamTemplate* t, SecStreamOutput out, void* arg);
int SDER_EncoderUpdate(SecStreamEncoder* e, const uint8_t* data, uint32_t len);
void SDER_EncoderFinish(SecStreamEncoder* e);
void SDER_EncoderSetNotify(SecStreamEncoder* e, SecStreamNotify fn, void* arg);
void SDER_EncoderClearNotify(SecStreamEncoder* e);
void SDER_EncoderSetStreaming(SecStreamEncoder* e);
void SDER_EncoderClearStreaming(SecStreamEncoder* e);
void SDER_EncoderSetTakeFromCaller(SecStreamEncoder* e);
void SDER_EncoderClearTakeFromCaller(SecStreamEncoder* e);
int SDER_EncoderStatus(const SecStreamEncoder* e);
int SDER_Encode(const void* src, const SecStreamTemplate* t, SecStreamOutput out, void* arg);
SecDatum* SDER_EncodeToItem(ArenaPool* pool, SecDatum* item, const void* src, const SecStreamTemplate* t);
const SecStreamTemplate* SDER_ChooseTemplate(const SecStreamTemplate* row, void* field, int encoding);
