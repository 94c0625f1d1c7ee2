// Joining and comparing the texts held in blobs.
#include "objdb/neoblobtext.h"

#include <cstdlib>
#include <cstring>

#include "objdb/neofail.h"

namespace {
// Joins and compares texts that lie in blobs with their terminator. TextOf turns a blob into a
// pointer and a length without the last byte; Join and Compare work on those views, and the public
// operators only read the sign of Compare. The pointers lead into the blob's own bytes, so a
// NeoBlobInUse must be in place before TextOf and last until the copy or comparison is done.
struct Text {
  const char* bytes;
  uint32_t length;
  bool empty;  // the blob itself has no bytes
};

// The blob's text; the caller keeps the blob in use while it looks.
Text TextOf(ENeoBlob& blob) {
  const char* bytes = static_cast<const char*>(blob.getBlob());
  const uint32_t length = bytes ? blob.getLength() : 0;
  // A blob holding just the terminator has length 1 and a text of length 0, yet is not empty in
  // this sense, so it ranks above a blob without bytes.
  if (length == 0) return {"", 0, true};
  return {bytes, length - 1, false};
}

char* Join(const char* a, size_t aLength, const char* b, size_t bLength) {
  auto* out = static_cast<char*>(std::malloc(aLength + bLength + 1));
  if (!out) {
    NeoFailNil(nullptr);
    return nullptr;
  }
  if (aLength) std::memcpy(out, a, aLength);
  if (bLength) std::memcpy(out + aLength, b, bLength);
  out[aLength + bLength] = '\0';
  return out;
}

// <0, 0, >0 as a is below, equal to or above b.
int Compare(ENeoBlob& a, ENeoBlob& b) {
  // Both marks come before either load, so that loading b cannot cost a its bytes.
  NeoBlobInUse useA(a);
  NeoBlobInUse useB(b);
  const Text ta = TextOf(a);
  const Text tb = TextOf(b);
  // An empty a against a filled b gives 0 - 1 = -1; two empty ones give 0.
  if (ta.empty || tb.empty) return (ta.empty ? 0 : 1) - (tb.empty ? 0 : 1);
  const uint32_t n = ta.length < tb.length ? ta.length : tb.length;
  if (const int c = n ? std::memcmp(ta.bytes, tb.bytes, n) : 0) return c;
  // With an equal common part the shorter text is lower: "ab" is below "abc".
  return ta.length < tb.length ? -1 : ta.length > tb.length ? 1 : 0;
}
}  // namespace

char* NeoJoinBytes(const void* first, int32_t firstLength, const void* second, int32_t secondLength, int32_t* total) {
  const size_t a = first && firstLength > 0 ? static_cast<size_t>(firstLength) : 0;
  const size_t b = second && secondLength > 0 ? static_cast<size_t>(secondLength) : 0;
  // Set before the early return, so a null result comes with a total of 0.
  if (total) *total = static_cast<int32_t>(a + b);
  if (a + b == 0) return nullptr;
  return Join(static_cast<const char*>(first), a, static_cast<const char*>(second), b);
}

char* NeoJoinText(ENeoBlob& first, ENeoBlob& second) {
  NeoBlobInUse useA(first);
  NeoBlobInUse useB(second);
  const Text a = TextOf(first);
  const Text b = TextOf(second);
  return Join(a.bytes, a.length, b.bytes, b.length);
}

char* NeoJoinText(const char* first, ENeoBlob& second) {
  NeoBlobInUse use(second);
  const Text b = TextOf(second);
  return Join(first ? first : "", first ? std::strlen(first) : 0, b.bytes, b.length);
}

char* NeoJoinText(ENeoBlob& first, const char* second) {
  NeoBlobInUse use(first);
  const Text a = TextOf(first);
  return Join(a.bytes, a.length, second ? second : "", second ? std::strlen(second) : 0);
}

bool operator==(ENeoBlob& a, ENeoBlob& b) { return Compare(a, b) == 0; }
bool operator!=(ENeoBlob& a, ENeoBlob& b) { return Compare(a, b) != 0; }
bool operator<(ENeoBlob& a, ENeoBlob& b) { return Compare(a, b) < 0; }
bool operator>(ENeoBlob& a, ENeoBlob& b) { return Compare(a, b) > 0; }
bool operator<=(ENeoBlob& a, ENeoBlob& b) { return Compare(a, b) <= 0; }
bool operator>=(ENeoBlob& a, ENeoBlob& b) { return Compare(a, b) >= 0; }
