// Internal to the charset subsystem: the mapping tables, how charsets are
// made of sub-charsets, and how their characters look as bytes.
//
// A CharsetMapTable is a range list of 16-bit units: [0] item count, [1]
// offset of the format array (4 bits an item), [2] offset of the items (3
// units each), [3] offset of the mapping array. Formats: 0 offset range
// (first, last, first result), 1 range through the mapping array (first,
// last, start index), 2 single code (code, unused, result). The tables are
// searched linearly by each item's format; conversions never do that per
// character: the first use of a table builds a flat two-level index of it
// (FlatMap), shared and never freed.
#pragma once

#include <cstdint>

namespace cs {

inline constexpr uint16_t kUnmapped = 0xFFFD;

struct FlatMap {
  const uint16_t* page[256];
  uint16_t Get(uint16_t code) const { return page[code >> 8][code & 0xFF]; }
};

// Byte shapes: kinds of a whole shape and of its ranges.
enum ShapeKind : uint8_t { kOneByte = 0, kTwoByte = 1, kRanges = 2, kEuc = 3, kEuc3 = 4, kEuc4 = 5 };
enum RangeKind : uint8_t { kR1 = 0, kR2 = 1, kR2Low7 = 2, kRSecond = 3, kRUtf8_2 = 4, kRUtf8_3 = 5 };

struct ShapeRange {
  uint8_t kind;
  uint8_t length;
  uint8_t firstLead, lastLead;
  uint8_t hiFirst, loFirst, hiLast, loLast;  // the codes this range writes
};

struct ByteShape {
  uint16_t count;
  uint16_t kind;
  ShapeRange range[4];
};

struct SubCharset {
  int16_t id;
  uint8_t firstLead, lastLead;
  const FlatMap* toU;  // null: no table
  const FlatMap* fromU;
  const ByteShape* shape;
};

// How a lead byte reads: the sub-charsets (in order) whose lead range holds
// it, each with the shape range (or whole-shape kind) that applies.
struct LeadRead {
  uint8_t sub;
  uint8_t kind;  // a RangeKind, or 0x10 + ShapeKind for whole shapes
  uint8_t length;
};
struct LeadInfo {
  uint8_t count;
  LeadRead read[2];
};
// The common case precomputed: a lead byte with one reading of one or two
// bytes whose code the page and mask give directly (length 0: not fast).
struct FastLead {
  const uint16_t* page;  // one-byte: the unit is page[byte]
  uint8_t length;
  uint8_t mask;  // applied to the second byte
};

// A unit written in the charset: up to three bytes in the low 24 bits in
// output order (first byte lowest), the length in the top byte (4: the
// EUC-TW plane-2 form, 0x8E before the three); 0 when no sub-charset writes
// it.
struct EncodeMap {
  const uint32_t* page[256];
  // Charsets whose characters are at most two bytes keep a half-size map
  // instead: 0 none, below 0x100 one byte, else the two bytes high first.
  bool compact;
  const uint16_t* page16[256];
};

// The sub-charsets of a charset (itself over 0x00-0xFF when not composite);
// null when the charset has no tables at all. Built once, never freed.
struct Codec {
  int count;
  SubCharset sub[4];
  LeadInfo lead[256];
  FastLead fast[256];
};
// The writing map of a charset, built on first use; null without tables.
const EncodeMap* EncodeMapFor(int charset);
// Whole characters of one charset written in another through UCS-2 in one
// pass, as I18N_TextToUnicodeN (NUL bytes kept as U+0000) and then
// I18N_UnicodeToText would; the bytes written, NUL-terminated.
int32_t Transcode(int from, int to, const unsigned char* text, int32_t bytes, unsigned char* buffer, int32_t size);
const Codec* CodecFor(int charset);

const ByteShape* TextShape(int charset);
const ByteShape* FontShape(int charset);
const FlatMap* FlatToUnicode(int charset);
const FlatMap* FlatFromUnicode(int charset);

// Reads one character with the shape: true with its code and length, false
// when the shape has no range for the byte or the character is cut off.
bool ReadCode(const ByteShape* shape, const unsigned char* p, int32_t left, uint16_t* code, int* length);
// Writes a code with the shape; the bytes written (0 when no range holds it).
int WriteCode(const ByteShape* shape, uint16_t code, unsigned char* out);

}  // namespace cs
