// The conversion-table routines between UTF-8, UCS-2 and the two UTF-7
// forms. UCS-2 is read and written byte by byte in the order the charset
// names (800 big-endian, 819 little-endian), never by casting buffers.
#include <cstdlib>
#include <cstring>

#include "charset/csunicode.h"
#include "runtime/xp_base64.h"

namespace {

struct Utf7Params {
  const char* alphabet;
  signed char reverse[128];
  bool mustEncode[128];
  char shift;
  char end;
  bool imap;
};

Utf7Params MakeParams(const char* alphabet, char shift, bool imap) {
  Utf7Params p{};
  p.alphabet = alphabet;
  p.shift = shift;
  p.end = '-';
  p.imap = imap;
  for (int i = 0; i < 128; ++i) p.reverse[i] = -1;
  for (int i = 0; i < 64; ++i) p.reverse[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  for (int c = 0; c < 128; ++c) p.mustEncode[c] = c < 0x20 && c != '\t' && c != '\n' && c != '\r';
  p.mustEncode[0x7F] = true;
  p.mustEncode[static_cast<unsigned char>(shift)] = true;
  if (!imap) p.mustEncode[int('\\')] = p.mustEncode[int('~')] = true;
  return p;
}

const Utf7Params& Utf7() {
  static const Utf7Params p = MakeParams(kXPBase64Alphabet, '+', false);
  return p;
}

const Utf7Params& ImapUtf7() {
  static const Utf7Params p = MakeParams(kXPBase64ImapAlphabet, '&', true);
  return p;
}

unsigned char* Alloc(CharsetConverter* c, size_t n) {
  auto* out = static_cast<unsigned char*>(std::malloc(n));
  if (!out) c->error = I18N_ERR_OUT_OF_MEMORY;
  return out;
}

size_t PendingLen(const CharsetConverter* c) { return std::strlen(reinterpret_cast<const char*>(c->pending)); }

int PutUtf8(unsigned char* o, uint16_t u) {
  if (u == 0x2028 || u == 0x2029) {
    o[0] = '\n';
    return 1;
  }
  if (u < 0x80) {
    o[0] = static_cast<unsigned char>(u);
    return 1;
  }
  if (u < 0x800) {
    o[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
    o[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 2;
  }
  o[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
  o[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
  o[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
  return 3;
}

// Lenient UTF-8: a lead from 0xE0 takes three bytes, from 0xC0 two, without
// looking at the continuation bytes. 0 when the character is cut off.
int LenientLen(unsigned char b) { return b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1; }

uint16_t LenientUnit(const unsigned char* p, int len) {
  if (len == 1) return p[0];
  if (len == 2) return static_cast<uint16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
  return static_cast<uint16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
}

// The pending UTF-8 bytes followed by the input, as one view; whatever is
// read from it is taken from the right place.
struct Joined {
  unsigned char head[8];
  size_t headLen;
  const unsigned char* in;
  size_t inLen;
  size_t size() const { return headLen + inLen; }
  unsigned char operator[](size_t i) const { return i < headLen ? head[i] : in[i - headLen]; }
};

Joined Join(CharsetConverter* c, const unsigned char* in, int32_t len) {
  Joined j{};
  j.headLen = PendingLen(c);
  std::memcpy(j.head, c->pending, j.headLen);
  c->pending[0] = 0;
  j.in = in;
  j.inLen = len > 0 ? static_cast<size_t>(len) : 0;
  return j;
}

void KeepTail(CharsetConverter* c, const Joined& j, size_t from) {
  size_t n = j.size() - from;
  if (n > static_cast<size_t>(I18N_MAX_PENDING)) n = I18N_MAX_PENDING;
  for (size_t k = 0; k < n; ++k) c->pending[k] = j[from + k];
  c->pending[n] = 0;
}

// Calls put(unit) for every lenient UTF-8 character of the view; a character
// cut off at the end waits in the pending bytes.
template <typename Put>
void EachLenientUnit(CharsetConverter* c, const Joined& j, Put put) {
  size_t i = 0;
  while (i < j.size()) {
    const int len = LenientLen(j[i]);
    if (i + len > j.size()) {
      KeepTail(c, j, i);
      return;
    }
    unsigned char ch[3] = {j[i], len > 1 ? j[i + 1] : uint8_t{0}, len > 2 ? j[i + 2] : uint8_t{0}};
    put(LenientUnit(ch, len));
    i += len;
  }
}

// ---- UCS-2 input -------------------------------------------------------------

// Calls f(unit) for every pair after the odd byte held from the last call,
// following and dropping byte-order signatures; keeps a new odd byte.
template <typename F>
void ReadUcs2(CharsetConverter* c, const unsigned char* in, int32_t len, F f) {
  int32_t i = 0;
  unsigned char first = 0;
  bool haveFirst = c->pending[0] == 1;
  if (haveFirst) first = c->pending[1];
  c->pending[0] = 0;
  for (;;) {
    if (!haveFirst) {
      if (i >= len) break;
      first = in[i++];
    }
    if (i >= len) {
      c->pending[0] = 1;
      c->pending[1] = first;
      break;
    }
    const unsigned char second = in[i++];
    haveFirst = false;
    if (first == 0xFE && second == 0xFF) {
      c->fromCharset = CS_UCS2;
      continue;
    }
    if (first == 0xFF && second == 0xFE) {
      c->fromCharset = CS_UCS2_SWAP;
      continue;
    }
    const bool little = (c->fromCharset & 0xF7FF) == CS_UCS2_SWAP;
    f(static_cast<uint16_t>(little ? (second << 8) | first : (first << 8) | second));
  }
}

// ---- UTF-7 writer ------------------------------------------------------------

struct Utf7Writer {
  const Utf7Params& p;
  unsigned char* o;
  bool open = false;
  uint32_t bits = 0;
  int count = 0;

  void Close() {
    if (!open) return;
    if (count > 0) *o++ = static_cast<unsigned char>(p.alphabet[(bits << (6 - count)) & 0x3F]);
    *o++ = static_cast<unsigned char>(p.end);
    open = false;
    bits = 0;
    count = 0;
  }
  void Put(uint16_t u) {
    // A mailbox name may not hide a printable character in base64: a
    // server refuses "&" coded there, it must stand as "&-".
    if (p.imap && u == static_cast<unsigned char>(p.shift)) Close();
    if (u < 0x80 && !p.mustEncode[u]) {
      Close();
      *o++ = static_cast<unsigned char>(u);
      return;
    }
    if (!open) {
      *o++ = static_cast<unsigned char>(p.shift);
      if (u == static_cast<unsigned char>(p.shift)) {
        *o++ = static_cast<unsigned char>(p.end);
        return;
      }
      open = true;
    }
    bits = ((bits << 16) | u) & 0x3FFFFF;
    count += 16;
    while (count >= 6) {
      count -= 6;
      *o++ = static_cast<unsigned char>(p.alphabet[(bits >> count) & 0x3F]);
    }
  }
};

unsigned char* Utf8ToUtf7With(CharsetConverter* c, const unsigned char* buffer, int32_t length, const Utf7Params& p) {
  if (!c || !buffer || length < 0) return nullptr;
  Joined j = Join(c, buffer, length);
  // A character to encode may cost a shift, three letters and the end mark.
  unsigned char* out = Alloc(c, 3 * j.size() + 8);
  if (!out) return nullptr;
  Utf7Writer w{p, out};
  EachLenientUnit(c, j, [&](uint16_t u) { w.Put(u); });
  w.Close();
  *w.o = 0;
  c->outputLength = static_cast<int32_t>(w.o - out);
  return out;
}

unsigned char* Utf7ToUtf8With(CharsetConverter* c, const unsigned char* buffer, int32_t length, const Utf7Params& p) {
  if (!c || !buffer || length < 0) return nullptr;
  Joined j = Join(c, buffer, length);
  // Six bits a letter, and up to 14 bits carried from the last call: three
  // letters may finish two units of three bytes each.
  unsigned char* out = Alloc(c, j.size() + j.size() / 4 + 5);
  if (!out) return nullptr;
  unsigned char* o = out;
  // State word: bit 31 open, bits 24-28 bit count, bits 0-23 the bits.
  bool open = (c->state >> 31) & 1;
  int count = (c->state >> 24) & 0x1F;
  uint32_t bits = c->state & 0xFFFFFF;
  size_t i = 0;
  const unsigned char shift = static_cast<unsigned char>(p.shift), end = static_cast<unsigned char>(p.end);
  while (i < j.size()) {
    const unsigned char b = j[i];
    if (!open) {
      if (b >= 0x80) {
        ++i;
      } else if (b == shift) {
        if (i + 1 >= j.size()) {  // "+-" may be split between blocks
          KeepTail(c, j, i);
          break;
        }
        if (j[i + 1] == end) {
          *o++ = shift;
          i += 2;
        } else {
          open = true;
          bits = 0;
          count = 0;
          ++i;
        }
      } else {
        *o++ = b;
        ++i;
      }
      continue;
    }
    if (b >= 0x80 || p.reverse[b] < 0) {
      open = false;
      bits = 0;
      count = 0;
      if (b != end && b < 0x80) *o++ = b;
      ++i;
      continue;
    }
    bits = ((bits << 6) | static_cast<uint32_t>(p.reverse[b])) & 0x3FFFFF;
    count += 6;
    if (count >= 16) {
      count -= 16;
      o += PutUtf8(o, static_cast<uint16_t>(bits >> count));
      bits &= (1u << count) - 1;
    }
    ++i;
  }
  c->state = (open ? 0x80000000u : 0) | (static_cast<uint32_t>(count) << 24) | (bits & 0xFFFFFF);
  *o = 0;
  c->outputLength = static_cast<int32_t>(o - out);
  return out;
}

unsigned char* Utf8ToUcs2With(CharsetConverter* c, const unsigned char* buffer, int32_t length, bool bigEndian) {
  if (!c || !buffer || length < 0) return nullptr;
  Joined j = Join(c, buffer, length);
  unsigned char* out = Alloc(c, 2 * j.size() + 4);
  if (!out) return nullptr;
  unsigned char* o = out;
  auto put = [&](uint16_t u) {
    if (bigEndian) {
      *o++ = static_cast<unsigned char>(u >> 8);
      *o++ = static_cast<unsigned char>(u);
    } else {
      *o++ = static_cast<unsigned char>(u);
      *o++ = static_cast<unsigned char>(u >> 8);
    }
  };
  if (c->state == 0) {
    put(0xFEFF);
    c->state = 1;
  }
  EachLenientUnit(c, j, put);
  o[0] = o[1] = 0;
  c->outputLength = static_cast<int32_t>(o - out);
  return out;
}

}  // namespace

unsigned char* I18N_Ucs2ToUtf8(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  if (!c || !buffer || length < 0) return nullptr;
  unsigned char* out = Alloc(c, (3 * (static_cast<size_t>(length) + 1) + 3) / 2 + 2);
  if (!out) return nullptr;
  unsigned char* o = out;
  ReadUcs2(c, buffer, length, [&](uint16_t u) { o += PutUtf8(o, u); });
  *o = 0;
  c->outputLength = static_cast<int32_t>(o - out);
  return out;
}

unsigned char* I18N_Ucs2ToUtf7(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  if (!c || !buffer || length < 0) return nullptr;
  unsigned char* out = Alloc(c, 3 * (static_cast<size_t>(length) + 1) + 8);
  if (!out) return nullptr;
  Utf7Writer w{Utf7(), out};
  ReadUcs2(c, buffer, length, [&](uint16_t u) { w.Put(u); });
  w.Close();
  *w.o = 0;
  c->outputLength = static_cast<int32_t>(w.o - out);
  return out;
}

unsigned char* I18N_Utf8ToUcs2(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  return Utf8ToUcs2With(c, buffer, length, false);
}

unsigned char* I18N_Utf8ToUcs2Le(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  // The same units with the two bytes of each swapped.
  return Utf8ToUcs2With(c, buffer, length, true);
}

unsigned char* I18N_Utf8ToUtf7(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  return Utf8ToUtf7With(c, buffer, length, Utf7());
}

unsigned char* I18N_Utf8ToImapUtf7(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  return Utf8ToUtf7With(c, buffer, length, ImapUtf7());
}

unsigned char* I18N_Utf7ToUtf8(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  return Utf7ToUtf8With(c, buffer, length, Utf7());
}

unsigned char* I18N_ImapUtf7ToUtf8(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  return Utf7ToUtf8With(c, buffer, length, ImapUtf7());
}
