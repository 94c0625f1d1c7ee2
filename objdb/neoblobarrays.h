// Blob fields with a structure: a sequence of length-prefixed chunks and an
// array of 32-bit values. Their bytes are kept in the machine's order
// (little-endian), as every blob keeps its bytes as they are in memory.
#pragma once

#include <cstdint>

#include "objdb/neoblob.h"

// Chunks: each a 16-bit little-endian length followed by that many bytes.
class ENeoBlobStream : public ENeoBlob {
 public:
  static constexpr int32_t kMaxChunk = 32767;

  explicit ENeoBlobStream(CNeoPersist* owner, bool throughHandle = false) : ENeoBlob(owner, throughHandle) {}

  // Appends one chunk of 0 to kMaxChunk bytes. False, with the blob as it
  // was, for a length out of range or when no memory is available.
  bool appendChunk(int32_t length, const void* bytes);
};

// Signed 32-bit values, little-endian; count = length / 4.
class ENeoInt32Array : public ENeoBlob {
 public:
  explicit ENeoInt32Array(CNeoPersist* owner, bool throughHandle = false) : ENeoBlob(owner, throughHandle) {}

  int32_t count() const { return static_cast<int32_t>(getLength() / 4); }
  // 0 when the bytes are missing or index is outside 0 .. count - 1.
  int32_t at(int32_t index);
  // Stores in place; false (nothing stored) for an index outside the array.
  bool set(int32_t index, int32_t value);
  // The value's place in the bytes, or null outside the array.
  int32_t* address(int32_t index);
  // Answers the new count.
  int32_t append(int32_t value);
  // Without the n values from index on (limited to the array).
  void removeRange(int32_t index, int32_t n);
  void clear();
};
