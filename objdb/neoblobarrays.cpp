// Chunk sequences and value arrays over blob bytes. Every change builds the
// new bytes first and hands them to setBlob, so that the block follows the
// length and the owner is marked changed.
#include "objdb/neoblobarrays.h"

#include <cstdlib>
#include <cstring>

#include "objdb/neofail.h"

namespace {
// Keeps chunk sequences and arrays of 32-bit values in a blob's bytes. An operation that changes
// the length copies the old bytes into a new malloc block, adds or leaves out the part concerned
// and hands the block to setBlob, which then owns it. ENeoInt32Array::set is the exception: it
// writes into the loaded bytes and so has to record the change itself. Values pass through
// byte-wise helpers, low byte first, whatever the alignment of the block.
int32_t GetLE32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}
void PutLE32(uint8_t* p, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
}  // namespace

bool ENeoBlobStream::appendChunk(int32_t length, const void* bytes) {
  if (length < 0 || length > kMaxChunk || (length > 0 && !bytes)) return false;
  const void* old = getBlob();
  // Stored bytes that cannot be read now are not silently replaced.
  if (!old && getLength()) return false;
  const uint32_t oldLength = old ? getLength() : 0;
  // Summed in 64 bits, so that the limit is tested on the true total. A 3-byte chunk after 10 old
  // bytes gives 10 + 2 + 3 = 15.
  const uint64_t total = static_cast<uint64_t>(oldLength) + 2 + static_cast<uint32_t>(length);
  if (total > 0x7FFFFFFF) return false;
  auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
  if (!block) return false;
  if (oldLength) std::memcpy(block, old, oldLength);
  // Low byte of the length first: 300 (0x012C) is stored as 2C 01.
  block[oldLength] = static_cast<uint8_t>(length);
  block[oldLength + 1] = static_cast<uint8_t>(length >> 8);
  if (length) std::memcpy(block + oldLength + 2, bytes, static_cast<size_t>(length));
  setBlob(block, static_cast<uint32_t>(total));
  return true;
}

int32_t ENeoInt32Array::at(int32_t index) {
  const int32_t* p = address(index);
  return p ? GetLE32(reinterpret_cast<const uint8_t*>(p)) : 0;
}

bool ENeoInt32Array::set(int32_t index, int32_t value) {
  int32_t* p = address(index);
  if (!p) return false;
  PutLE32(reinterpret_cast<uint8_t*>(p), value);
  setDirty(true);
  return true;
}

int32_t* ENeoInt32Array::address(int32_t index) {
  if (index < 0 || index >= count()) return nullptr;
  auto* bytes = static_cast<uint8_t*>(getBlob());
  return bytes ? reinterpret_cast<int32_t*>(bytes + static_cast<size_t>(index) * 4) : nullptr;
}

int32_t ENeoInt32Array::append(int32_t value) {
  const int32_t n = count();
  const void* old = n ? getBlob() : nullptr;
  if (n && !old) return n;
  // Whole values only: a length of 10 counts as 2 values, so 8 bytes are kept and the new length
  // is 12.
  const size_t oldBytes = static_cast<size_t>(n) * 4;
  auto* block = static_cast<uint8_t*>(std::malloc(oldBytes + 4));
  if (!block) {
    NeoFailNil(nullptr);
    return n;
  }
  if (oldBytes) std::memcpy(block, old, oldBytes);
  PutLE32(block + oldBytes, value);
  setBlob(block, static_cast<uint32_t>(oldBytes + 4));
  return count();
}

void ENeoInt32Array::removeRange(int32_t index, int32_t n) {
  const int32_t total = count();
  if (index < 0 || index >= total || n <= 0) return;
  if (n > total - index) n = total - index;
  const int32_t left = total - n;
  if (left == 0) {
    clear();
    return;
  }
  const auto* old = static_cast<const uint8_t*>(getBlob());
  if (!old) return;
  auto* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(left) * 4));
  if (!block) {
    NeoFailNil(nullptr);
    return;
  }
  std::memcpy(block, old, static_cast<size_t>(index) * 4);
  // Closes the gap: with 5 values, index 1 and n 2, the first copy takes 4 bytes and this one
  // takes 8 bytes from offset 12 to offset 4.
  std::memcpy(block + static_cast<size_t>(index) * 4, old + static_cast<size_t>(index + n) * 4,
              static_cast<size_t>(total - index - n) * 4);
  setBlob(block, static_cast<uint32_t>(left) * 4);
}

void ENeoInt32Array::clear() { setBlob(nullptr, 0); }
