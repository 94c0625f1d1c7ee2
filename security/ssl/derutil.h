// Internal to security/ssl: a small definite-length DER reader, and the
// byte helpers the certificate code shares.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "security/token/secder.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"

namespace sslder {

struct Tlv {
  uint8_t tag = 0;
  const uint8_t* start = nullptr;    // identifier byte
  const uint8_t* content = nullptr;  // contents
  uint32_t len = 0;                  // contents length
  uint32_t total = 0;                // whole element
  SecDatum Whole() const { return {0, const_cast<uint8_t*>(start), total}; }
  SecDatum Content() const { return {0, len ? const_cast<uint8_t*>(content) : nullptr, len}; }
};

// One element at p; p moves past it. Indefinite lengths, bad headers and
// lengths that run past end fail with -8183.
inline bool Next(const uint8_t*& p, const uint8_t* end, Tlv* t) {
  if (end - p < 2) return SERR_Set(SECERR_BAD_DER), false;
  if ((p[0] & 0x1f) == 0x1f || p[1] == 0x80 || p[1] > 0x84) return SERR_Set(SECERR_BAD_DER), false;
  uint64_t hdr = 2, clen = p[1];
  if (p[1] & 0x80) {
    unsigned n = p[1] & 0x7f;
    if (uint64_t(end - p) < 2 + n) return SERR_Set(SECERR_BAD_DER), false;
    clen = 0;
    for (unsigned i = 0; i < n; i++) clen = (clen << 8) | p[2 + i];
    hdr += n;
  }
  if (hdr + clen > uint64_t(end - p)) return SERR_Set(SECERR_BAD_DER), false;
  t->tag = p[0];
  t->start = p;
  t->content = p + hdr;
  t->len = uint32_t(clen);
  t->total = uint32_t(hdr + clen);
  p += t->total;
  return true;
}

// Next element only when it has the tag.
inline bool Expect(const uint8_t*& p, const uint8_t* end, uint8_t tag, Tlv* t) {
  const uint8_t* q = p;
  if (!Next(q, end, t)) return false;
  if (t->tag != tag) return SERR_Set(SECERR_BAD_DER), false;
  p = q;
  return true;
}

// Peeks the tag of the element at p (0 when none).
inline uint8_t PeekTag(const uint8_t* p, const uint8_t* end) { return p < end ? p[0] : 0; }

inline bool Same(const SecDatum& a, const SecDatum& b) {
  return a.len == b.len && (a.len == 0 || std::memcmp(a.data, b.data, a.len) == 0);
}

inline char* HeapText(const std::string& s) {
  auto* out = static_cast<char*>(SMEM_Alloc(s.size() + 1));
  if (out) std::memcpy(out, s.c_str(), s.size() + 1);
  return out;
}

inline std::string Str(const SecDatum& d) {
  return d.len ? std::string(reinterpret_cast<const char*>(d.data), d.len) : std::string();
}

inline void PutBe16(std::string& out, uint32_t v) {
  out.push_back(char((v >> 8) & 0xff));
  out.push_back(char(v & 0xff));
}
inline uint32_t GetBe16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

// Copies bytes into pool (or the heap when pool is null).
inline int CopyBytes(ArenaPool* pool, SecDatum* out, const uint8_t* data, uint32_t len) {
  SecDatum src = {0, const_cast<uint8_t*>(data), len};
  return SDATUM_CopyInto(pool, out, &src);
}

}  // namespace sslder
