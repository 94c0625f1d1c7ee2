// Internal to the charset subsystem: a charset of one byte a character
// written as UTF-8 (Latin-1 and the other single-byte charsets read into
// UTF-8), many bytes a step and without a branch per letter outside ASCII.
// A table gives each byte's UTF-8 bytes (one to three, the last
// character's length in the top byte). Each kernel converts whole steps
// while a step's input is there and its widest output fits before
// size - 1 (the terminating NUL's room), moves *i and *o past what it did
// and leaves the rest to the caller's general loop.
#pragma once

#include <cstdint>

namespace cs {

struct ByteToUtf8 {
  uint32_t bytes[256];  // the UTF-8 bytes, first in the lowest; the length in bits 24-31
  // Every byte outside 0x7F-0x9F is its own code point (Latin-1), so that
  // the vector kernel can compute them; 0x7F-0x9F go by the table.
  bool latin1;
};

// Eight bytes a step, in portable code.
void ByteToUtf8Portable(const ByteToUtf8& table, const unsigned char* text, int32_t bytes, int32_t* i,
                        unsigned char* out, int32_t size, int32_t* o);
// Sixteen bytes a step with the processor's vector shuffles, for a Latin-1
// table only, and only where ByteToUtf8HasVectors() says so.
void ByteToUtf8Vector(const ByteToUtf8& table, const unsigned char* text, int32_t bytes, int32_t* i, unsigned char* out,
                      int32_t size, int32_t* o);
bool ByteToUtf8HasVectors();
// The fastest of the two that the table and this processor allow.
void ByteToUtf8Run(const ByteToUtf8& table, const unsigned char* text, int32_t bytes, int32_t* i, unsigned char* out,
                   int32_t size, int32_t* o);

}  // namespace cs
