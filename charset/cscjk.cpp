// CJK routines of the conversion table. Every routine reads the pending
// bytes joined with its input and writes at most a bounded multiple of that
// length; what cannot finish a character or escape sequence goes back into
// the pending bytes (never more than I18N_MAX_PENDING).
#include "charset/cscjk.h"

#include <cstdlib>
#include <cstring>

namespace {

#include "charset/csbig5cns_table.inc"
#include "charset/cskana_table.inc"

constexpr unsigned char ESC = 0x1B, SO = 0x0E, SI = 0x0F;

// The input of one call: pending bytes, then the new bytes.
struct Input {
  unsigned char* data = nullptr;
  int32_t n = 0;
};

// Joins the pending bytes and the new ones into one buffer. When memory runs out it returns before
// pending is cleared, so the held bytes are not lost.
bool Take(CharsetConverter* c, const unsigned char* in, int32_t len, Input* out) {
  const int32_t p = static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(c->pending)));
  if (len < 0) len = 0;
  out->data = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(p) + len + 1));
  if (!out->data) {
    c->error = I18N_ERR_OUT_OF_MEMORY;
    return false;
  }
  std::memcpy(out->data, c->pending, p);
  if (len) std::memcpy(out->data + p, in, len);
  out->n = p + len;
  // The extra NUL lets a routine look one byte past the last one; I18N_HzDecode does so for a
  // final ASCII byte.
  out->data[out->n] = 0;
  // From here on the held bytes exist only in the joined buffer, and Finish has to put back what
  // was not read.
  c->pending[0] = 0;
  return true;
}

// The buffers of one call: the joined input, the output (outSize(n) bytes
// and the NUL) and its write position.
struct Call {
  Input in;
  unsigned char* out = nullptr;
  unsigned char* o = nullptr;
};

// Allocates both buffers of a call; outSize must give an upper bound, since the routines write
// without checking for space. After true, Finish has to run once, because it frees the input and
// hands over the output. After false nothing is left to free.
bool Open(CharsetConverter* c, unsigned char* buffer, int32_t length, size_t (*outSize)(size_t n), Call* k) {
  if (!c || !buffer) return false;
  if (!Take(c, buffer, length, &k->in)) return false;
  k->out = static_cast<unsigned char*>(std::malloc(outSize(static_cast<size_t>(k->in.n)) + 1));
  if (!k->out) {
    c->error = I18N_ERR_OUT_OF_MEMORY;
    std::free(k->in.data);
    return false;
  }
  k->o = k->out;
  return true;
}

// Ends a call: the bytes from `stop` go pending; null (no output length)
// when the call consumed nothing of a non-empty input.
unsigned char* Finish(CharsetConverter* c, Call& k, int32_t stop, bool nullWhenNothing) {
  int32_t keep = k.in.n - stop;
  if (keep > I18N_MAX_PENDING) keep = I18N_MAX_PENDING;
  // The rest must be copied before the joined input is freed. For example, an input ending in ESC
  // $ stops at the ESC and leaves these two bytes for the next call.
  std::memcpy(c->pending, k.in.data + stop, keep);
  c->pending[keep] = 0;
  std::free(k.in.data);
  // The bytes are already pending when null is returned, so null here means that more input is
  // needed; c->error is set only when memory runs out.
  if (nullWhenNothing && stop == 0 && k.in.n > 0) {
    std::free(k.out);
    return nullptr;
  }
  *k.o = 0;
  c->outputLength = static_cast<int32_t>(k.o - k.out);
  return k.out;
}

// Reads character by character from the start: step(s, n, i) converts the
// character at s[i] and moves i past it, or returns false, leaving i, when
// the character is cut off. Where it stopped.
template <class Step>
int32_t Scan(const Input& in, Step step) {
  int32_t i = 0;
  // The loop has no body: a step must either move i forward or return false, or it would never
  // end.
  while (i < in.n && step(in.data, in.n, i)) {
  }
  return i;
}

// A whole call of a routine without state around its loop; step(s, n, i, o)
// as in Scan, writing at o.
template <class Step>
unsigned char* Convert(CharsetConverter* c, unsigned char* buffer, int32_t length, size_t (*outSize)(size_t n),
                       bool nullWhenNothing, Step step) {
  Call k;
  if (!Open(c, buffer, length, outSize, &k)) return nullptr;
  // k.o is passed by reference, so the step moves the write position from which Finish computes
  // the output length.
  const int32_t stop = Scan(k.in, [&](const unsigned char* s, int32_t n, int32_t& i) { return step(s, n, i, k.o); });
  return Finish(c, k, stop, nullWhenNothing);
}

uint64_t Word(const unsigned char* p) {
  uint64_t w;
  // memcpy allows any alignment, which a cast to uint64_t* would not.
  std::memcpy(&w, p, 8);
  return w;
}

// Whether a byte of w is below 0x20 (escape, line ends and other controls).
bool HasControl(uint64_t w) { return ((w - 0x2020202020202020ull) & ~w & 0x8080808080808080ull) != 0; }

// Output bounds for Open: Same for conversions that never lengthen the text, Twice where one byte
// can become two or two can become four.
size_t Same(size_t n) { return n; }
size_t Twice(size_t n) { return 2 * n; }

// Two JIS rows share one Shift_JIS lead byte, the odd row in the lower trail bytes and the even
// row from 0x9F. For example 30 21 gives (0x31 >> 1) + 0x70 = 0x88 and 0x21 + 0x7E = 0x9F.
void JisToSjis(unsigned j1, unsigned j2, unsigned char* o) {
  o[0] = static_cast<unsigned char>(((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
  // In odd rows the offset grows by one from 0x60 on, so that the trail byte 0x7F is skipped: 25
  // 5F gives 83 7E, and 25 60 gives 83 80.
  o[1] = static_cast<unsigned char>(j2 + ((j1 & 1) ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E));
}

void SjisToJis(unsigned s1, unsigned s2, unsigned* j1, unsigned* j2) {
  // A trail byte below 0x9F belongs to the odd row of the pair. 83 4B therefore gives (0x13 << 1)
  // - 1 = 0x25 and 0x4B - 0x1F = 0x2C.
  const unsigned adjust = s2 < 0x9F;
  const unsigned row = s1 < 0xA0 ? 0x70 : 0xB0;
  const unsigned cell = adjust ? (s2 > 0x7F ? 0x20 : 0x1F) : 0x7E;
  *j1 = (((s1 - row) << 1) - adjust) & 0xFF;
  *j2 = (s2 - cell) & 0xFF;
}

// The Shift_JIS code of the full-width form of half-width kana k, merged
// with a following voiced (0xDE) or semi-voiced (0xDF) sign; *merged says
// whether the sign was taken.
uint16_t WidenKana(unsigned k, int next, bool* merged) {
  *merged = false;
  // k must be within 0xA1 to 0xDF; the callers check that before they get here.
  uint16_t code = kHalfToFullSjis[k - 0xA1];
  // Only kana that have a voiced form take the sign. Their voiced code directly follows the plain
  // one, as 0x834A and 0x834B for 0xB6; 0xB3 is the exception and has its own code.
  if (next == 0xDE && (k == 0xB3 || (k >= 0xB6 && k <= 0xC4) || (k >= 0xCA && k <= 0xCE))) {
    *merged = true;
    return k == 0xB3 ? 0x8394 : static_cast<uint16_t>(code + 1);
  }
  if (next == 0xDF && k >= 0xCA && k <= 0xCE) {
    *merged = true;
    // The semi-voiced form comes after the plain and the voiced one, so 0xCA goes from 0x836E to
    // 0x8370.
    return static_cast<uint16_t>(code + 2);
  }
  return code;
}

// ISO-2022-JP writer: switches mode before a character, back to ASCII at the
// end of every call.
struct JisWriter {
  unsigned char* o;
  // Starting in ASCII matches the end of the previous call, which always switches back.
  uint32_t mode = 0;
  // The mode indexes the escape table: 0 ASCII, 1 JIS X 0208, 2 half-width kana, 3 JIS X 0212.
  // Nothing is written when the mode stays the same, so a run of characters costs one escape.
  void Mode(uint32_t m) {
    if (m == mode) return;
    static const char* const kEsc[] = {"\x1B(B", "\x1B$B", "\x1B(I", "\x1B$(D"};
    for (const char* s = kEsc[m]; *s; ++s) *o++ = static_cast<unsigned char>(*s);
    mode = m;
  }
  void Byte(unsigned b) { *o++ = static_cast<unsigned char>(b); }
  // Writes one kana and reports in *used how many kana codes it took: 2 when a following sign was
  // merged, otherwise 1. Callers turn that into bytes for their own encoding.
  void Kana(unsigned k, int next, bool hankaku, int* used) {
    *used = 1;
    // Half-width output keeps the sign as a character of its own, so nothing is merged and next is
    // ignored.
    if (hankaku) {
      Mode(2);
      Byte(k & 0x7F);
      return;
    }
    bool merged;
    const uint16_t code = WidenKana(k, next, &merged);
    if (merged) *used = 2;
    unsigned j1, j2;
    SjisToJis(code >> 8, code & 0xFF, &j1, &j2);
    Mode(1);
    Byte(j1);
    Byte(j2);
  }
};

}  // namespace

uint32_t I18N_SetHankakuBit(CharsetConverter* c, bool on) {
  // The setting exists only for a JIS target. For any other target the result is the masked
  // charset number, not the state word, and nothing changes.
  if ((c->toCharset & 0xF7FF) != CS_JIS) return static_cast<uint32_t>(c->toCharset & 0xF7FF);
  c->state = on ? (c->state | 0x80) : (c->state & ~0x80u);
  return c->state;
}

uint32_t I18N_HankakuBit(CharsetConverter* c) {
  if ((c->toCharset & 0xF7FF) != CS_JIS) return 0;
  return c->state & 0x80;
}

unsigned char* I18N_Iso2022JpDecode(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  // Bit 0 of the state selects EUC-JP output, otherwise Shift_JIS is written. c is tested here
  // because this line runs before Open makes its own check.
  const bool euc = c && (c->state & 1);
  // Half-width kana into EUC-JP doubles every byte (8E and the byte).
  return Convert(c, buffer, length, Twice, true, [&](const unsigned char* s, int32_t n, int32_t& i, unsigned char*& o) {
    const unsigned char b = s[i];
    // A line end returns to ASCII even without an escape, so a lost escape spoils one line at
    // most. Otherwise the mode stays in c->mode between calls.
    if (b == '\r' || b == '\n') {
      c->mode = 0;
      *o++ = b;
      ++i;
      return true;
    }
    if (b == ESC) {
      // Returning with i still on the ESC sends the whole sequence to pending, so the next call
      // reads it again from its start.
      if (i + 1 >= n) return false;
      const unsigned char b1 = s[i + 1];
      if (b1 == '$' || b1 == '(' || b1 == '-') {
        if (i + 2 >= n) return false;
        const unsigned char b2 = s[i + 2];
        if (b1 == '$' && (b2 == '@' || b2 == 'B')) {
          c->mode = 1, i += 3;
          return true;
        }
        if (b1 == '$' && b2 == '(') {
          if (i + 3 >= n) return false;
          if (s[i + 3] == 'D') {
            c->mode = euc ? 3 : 1, i += 4;
            return true;
          }
        }
        if (b1 == '(' && (b2 == 'B' || b2 == 'J')) {
          c->mode = 0, i += 3;
          return true;
        }
        if (b1 == '(' && b2 == 'I') {
          c->mode = 2, i += 3;
          return true;
        }
        if (b1 == '-' && b2 == 'A') {
          c->mode = 0, i += 3;
          return true;
        }
        *o++ = b, *o++ = b1, i += 2;
        // An unknown sequence such as ESC ( X goes out as its first two bytes; X is then read as
        // text in the current mode.
        return true;
      }
      *o++ = b, ++i;
      return true;
    }
    // Whole runs up to the next line end or escape: ASCII copied a word at a
    // time, JIS X 0208 pairs without going back through the state per pair.
    // Local pointers: a byte stored through o could be the state itself.
    // The output takes at most twice the input, so whole words fit.
    const int mode = c->mode;
    if (mode == 0) {
      const unsigned char* p = s + i;
      const unsigned char* const end = s + n;
      unsigned char* q = o;
      // The length test must come first, since Word reads eight bytes. A tab also ends this loop;
      // the byte loop below then takes the rest of the run.
      for (uint64_t w; p + 8 <= end && !HasControl(w = Word(p)); p += 8, q += 8) std::memcpy(q, &w, 8);
      for (; p < end && *p != ESC && *p != '\r' && *p != '\n'; ++p) *q++ = *p;
      o = q;
      // At least one byte was copied, because line ends and ESC were handled above, so the scan
      // always moves on.
      i = static_cast<int32_t>(p - s);
      return true;
    }
    if (mode == 1 && euc) {
      const unsigned char* p = s + i;
      const unsigned char* const end = s + n;
      unsigned char* q = o;
      // Four pairs at once while none of the eight bytes is a control (every
      // byte of a pair is then a plain half of a character).
      for (uint64_t w; p + 8 <= end && !HasControl(w = Word(p)); p += 8, q += 8) {
        // Setting the high bit of all eight bytes turns four JIS pairs into EUC-JP: 24 22 becomes
        // A4 A2.
        w |= 0x8080808080808080ull;
        std::memcpy(q, &w, 8);
      }
      // Looks only at the first byte of each pair for the end of a run, and needs the second byte
      // to be present.
      for (; p + 1 < end && *p != ESC && *p != '\r' && *p != '\n'; p += 2, q += 2) {
        q[0] = static_cast<unsigned char>(p[0] | 0x80);
        q[1] = static_cast<unsigned char>(p[1] | 0x80);
      }
      if (p == s + i) return false;  // a pair cut by the end of the input
      o = q;
      i = static_cast<int32_t>(p - s);
      return true;
    }
    // What is left here is JIS X 0208 going to Shift_JIS, JIS X 0212 pairs and half-width kana,
    // one character per step.
    switch (c->mode) {
      case 1:
      case 3:
        if (i + 1 >= n) return false;
        // EUC-JP marks a JIS X 0212 character with 0x8F before its two bytes.
        if (c->mode == 3) *o++ = 0x8F;
        if (euc || c->mode == 3) {
          *o++ = static_cast<unsigned char>(b | 0x80);
          *o++ = static_cast<unsigned char>(s[i + 1] | 0x80);
        } else {
          JisToSjis(b & 0x7F, s[i + 1] & 0x7F, o);
          o += 2;
        }
        i += 2;
        break;
      case 2:
        // Shift_JIS holds a half-width kana in one byte, EUC-JP needs 0x8E before it: 0x31 becomes
        // B1 or 8E B1.
        if (euc) *o++ = 0x8E;
        *o++ = static_cast<unsigned char>(b | 0x80);
        ++i;
        break;
      default:
        *o++ = b;
        ++i;
        break;
    }
    return true;
  });
}

unsigned char* I18N_SjisToEucJp(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  return Convert(c, buffer, length, Twice, false, [](const unsigned char* s, int32_t n, int32_t& i, unsigned char*& o) {
    const unsigned char b = s[i];
    if (b < 0x80 || b == 0xA0 || b == 0x80) {
      *o++ = b, ++i;
    } else if (b >= 0xA1 && b <= 0xDF) {
      *o++ = 0x8E, *o++ = b, ++i;
    } else {
      if (i + 1 >= n) return false;
      // From 0xF0 on the formula leaves the JIS rows, which end at 0x7E: (0xF0 - 0xB0) * 2 - 1 is
      // already 0x7F. Such pairs are copied as they are.
      if (b >= 0xF0) {
        *o++ = b, *o++ = s[i + 1];
      } else {
        unsigned j1, j2;
        SjisToJis(b, s[i + 1], &j1, &j2);
        *o++ = static_cast<unsigned char>(j1 | 0x80), *o++ = static_cast<unsigned char>(j2 | 0x80);
      }
      i += 2;
    }
    return true;
  });
}

unsigned char* I18N_EucJpToSjis(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  // The output cannot outgrow the input: a pair stays a pair, and 8E with its kana shrinks to one
  // byte.
  return Convert(c, buffer, length, Same, true, [](const unsigned char* s, int32_t n, int32_t& i, unsigned char*& o) {
    const unsigned char b = s[i];
    if (b == 0x8E) {
      if (i + 1 >= n) return false;
      *o++ = s[i + 1], i += 2;
    } else if (b == 0x8F) {
      *o++ = b, ++i;  // the two bytes after it read as an ordinary pair
    } else if (b >= 0xA0) {
      if (i + 1 >= n) return false;
      // When the second byte is no high byte, only the first is copied. The second is read again
      // by itself, so a line end after a stray byte is kept.
      if (s[i + 1] >= 0xA0) {
        JisToSjis(b & 0x7F, s[i + 1] & 0x7F, o);
        o += 2, i += 2;
      } else {
        *o++ = b, ++i;
      }
    } else {
      *o++ = b, ++i;
    }
    return true;
  });
}

namespace {

// A call of an ISO-2022-JP writer: step(s, n, i, w, hankaku) as in Scan,
// writing through w; the call ends in ASCII.
template <class Step>
unsigned char* ConvertToJis(CharsetConverter* c, unsigned char* buffer, int32_t length, bool nullWhenNothing,
                            Step step) {
  // One kana byte widened after an ASCII one costs an escape and two bytes,
  // five in all; the escape back to ASCII ends the call.
  Call k;
  // For a single kana byte the bound is 5 * 1 + 4 = 9, and it uses 8: an escape of three, the
  // pair, and the escape of three back to ASCII.
  if (!Open(
          c, buffer, length, [](size_t n) { return 5 * n + 4; }, &k))
    return nullptr;
  const bool hankaku = c->state & 0x80;
  JisWriter w{k.o};
  const int32_t stop =
      Scan(k.in, [&](const unsigned char* s, int32_t n, int32_t& i) { return step(s, n, i, w, hankaku); });
  w.Mode(0);
  c->mode = 0;
  // The writer moved its own copy of the pointer, so it has to be handed back before Finish
  // measures the output.
  k.o = w.o;
  return Finish(c, k, stop, nullWhenNothing);
}

}  // namespace

unsigned char* I18N_EucJpToIso2022Jp(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  return ConvertToJis(c, buffer, length, true,
                      [](const unsigned char* s, int32_t n, int32_t& i, JisWriter& w, bool hankaku) {
                        const unsigned char b = s[i];
                        if (b == 0x8E) {
                          if (i + 1 >= n) return false;
                          const unsigned k = s[i + 1];
                          // 0x8E without a kana byte after it is copied alone as an ASCII-mode
                          // byte, and the byte after it is read afresh.
                          if (k < 0xA1 || k > 0xDF) {
                            w.Mode(0), w.Byte(b), ++i;
                            return true;
                          }
                          // A sign may follow as 8E DE / 8E DF; wait for it when cut off.
                          if (!hankaku && i + 2 < n && s[i + 2] == 0x8E && i + 3 >= n) return false;
                          // The sign counts only when it has its own 0x8E; -1 matches no sign.
                          const int next = (i + 3 < n && s[i + 2] == 0x8E) ? s[i + 3] : -1;
                          int used;
                          w.Kana(k, next, hankaku, &used);
                          // A kana takes two bytes in EUC-JP, so a merged pair takes four: 8E B6
                          // 8E DE becomes the single character 25 2C.
                          i += used == 2 ? 4 : 2;
                        } else if (b == 0x8F) {
                          if (i + 2 >= n) return false;
                          if (s[i + 1] > 0xA0 && s[i + 2] > 0xA0) {
                            w.Mode(3), w.Byte(s[i + 1] & 0x7F), w.Byte(s[i + 2] & 0x7F), i += 3;
                          } else {
                            w.Mode(0), w.Byte(b), ++i;
                          }
                        } else if (b >= 0xA0) {
                          if (i + 1 >= n) return false;
                          // A high byte without a high byte after it goes out alone, which keeps a
                          // following ASCII byte from being taken as half of a character.
                          if (s[i + 1] > 0x9F) {
                            w.Mode(1), w.Byte(b & 0x7F), w.Byte(s[i + 1] & 0x7F), i += 2;
                          } else {
                            w.Mode(0), w.Byte(b), ++i;
                          }
                        } else {
                          w.Mode(0), w.Byte(b), ++i;
                        }
                        return true;
                      });
}

unsigned char* I18N_SjisToIso2022Jp(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  return ConvertToJis(c, buffer, length, false,
                      [](const unsigned char* s, int32_t n, int32_t& i, JisWriter& w, bool hankaku) {
                        const unsigned char b = s[i];
                        if (b < 0x80 || b == 0xA0) {
                          w.Mode(0), w.Byte(b), ++i;
                        } else if (b >= 0xA1 && b <= 0xDF) {
                          int used;
                          w.Kana(b, i + 1 < n ? s[i + 1] : -1, hankaku, &used);
                          // In Shift_JIS one kana is one byte, so the count is also the step: B6
                          // DE moves on by 2 and writes 25 2C.
                          i += used;
                        } else {
                          if (i + 1 >= n) return false;
                          w.Mode(1);
                          if (b >= 0xF0) {
                            w.Byte(b), w.Byte(s[i + 1]);
                          } else {
                            unsigned j1, j2;
                            SjisToJis(b, s[i + 1], &j1, &j2);
                            w.Byte(j1), w.Byte(j2);
                          }
                          i += 2;
                        }
                        return true;
                      });
}

// Returns a charset number, 1 when the bytes do not decide, or 0 when a byte fits neither
// Shift_JIS nor EUC-JP. An escape sequence decides at once, then bytes only one encoding can hold,
// and last a check of the remaining text against both encodings.
int I18N_DetectJapaneseCharset(int, const unsigned char* s, int32_t n) {
  if (!s || n <= 0) return 1;
  int32_t i = 0;
  for (; i < n && (s[i] < 0x80 || s[i] == 0xA0); ++i) {
    // Only an ESC with two bytes after it is examined. ESC ( B does not count as evidence, since
    // it merely selects ASCII.
    if (s[i] != ESC || i + 2 >= n) continue;
    const unsigned char a = s[i + 1], b = s[i + 2];
    if ((a == '$' && (b == 'B' || b == '@')) || (a == '(' && (b == 'J' || b == 'I')) ||
        (a == '$' && b == '(' && i + 3 < n && s[i + 3] == 'D'))
      return CS_JIS;
  }
  for (;;) {
    if (i >= n) return 1;
    const unsigned char b = s[i];
    if (b == 0x80 || b == 0xFF) return 0;
    // These bytes start a Shift_JIS character but none in EUC-JP.
    if (b >= 0x81 && b <= 0x8D) return CS_SJIS;
    if (b >= 0xF0 && b <= 0xFE) return CS_EUCJP;
    if (b >= 0xE0 && b <= 0xEF) {
      if (i + 1 >= n) return 1;
      // 0xE0 to 0xEF can start a character in both encodings, so the second byte has to decide.
      // Values from 0xA1 to 0xFC fit both; that pair and any ASCII after it are skipped and the
      // search goes on.
      const unsigned char t = s[i + 1];
      if (t >= 0x41 && t <= 0xA0) return CS_SJIS;
      if (t <= 0x40) return 0;
      if (t > 0xFC) return CS_EUCJP;
      i += 2;
      while (i < n && s[i] < 0x80) ++i;
      continue;
    }
    break;  // 0x8E-0x9F or 0xA1-0xDF: undecided
  }
  // Both validity checks over the rest.
  int sj = 0, eu = 0;  // 0 consistent, 1 certain, -1 invalid
  // Each check stops at its first verdict; a character cut off by the end of the block leaves the
  // verdict as it was.
  for (int32_t k = i; k < n && sj == 0;) {
    const unsigned char b = s[k];
    if (b < 0x80 || (b >= 0xA0 && b <= 0xDF)) {
      ++k;
    } else if (b == 0x80 || b >= 0xF0) {
      sj = -1;
    } else if (k + 1 >= n) {
      break;
    } else if (b == 0x8E || b == 0x8F) {
      if (s[k + 1] <= 0xA0) sj = 1;
      else if (s[k + 1] < 0x40 || s[k + 1] > 0xFC) sj = -1;
      k += 2;
    } else {
      const unsigned char t = s[k + 1];
      if (t < 0x40 || t > 0xFC) sj = -1;
      else if (b <= 0x9F) sj = 1;
      k += 2;
    }
  }
  for (int32_t k = i; k < n && eu == 0;) {
    const unsigned char b = s[k];
    if (b < 0x80 || b == 0xA0) {
      ++k;
    } else if (b == 0xFF) {
      eu = -1;
    } else if (k + 1 >= n) {
      break;
    } else if (b == 0x8E) {
      // 0x8E must be followed by a half-width kana, 0x8F by two high bytes.
      if (s[k + 1] < 0xA1 || s[k + 1] > 0xDF) eu = -1;
      k += 2;
    } else if (b == 0x8F) {
      if (k + 2 >= n) break;
      if (s[k + 1] < 0xA1 || s[k + 1] > 0xFE || s[k + 2] < 0xA1 || s[k + 2] > 0xFE) eu = -1;
      k += 3;
    } else if (b >= 0xA1) {
      const unsigned char t = s[k + 1];
      if (t < 0xA1 || t > 0xFE) eu = -1;
      else if (b >= 0xF0) eu = 1;
      k += 2;
    } else {
      eu = -1;  // 0x81-0x8D, 0x90-0xA0 lead no EUC-JP character
    }
  }
  // Certain EUC-JP wins, then Shift_JIS if it is certain or alone still possible. If both remain
  // possible the answer is EUC-JP: A4 A2 reads as two kana in one and as one character in the
  // other, and gives EUC-JP.
  if (eu == 1) return CS_EUCJP;
  if (sj == 1 || (eu == -1 && sj == 0)) return CS_SJIS;
  if (eu == 0 && sj == -1) return CS_EUCJP;
  // Neither encoding fits, which is reported as undecided, not as 0, so the caller passes the
  // block through and tries again.
  if (eu == -1 && sj == -1) return 1;
  return CS_EUCJP;
}

int I18N_DetectKoreanCharset(int, const unsigned char* s, int32_t n) {
  // The first telling byte decides, so a high byte before any shift code means EUC-KR. Null or
  // plain ASCII input gives 1.
  for (int32_t i = 0; s && i < n; ++i) {
    if (s[i] >= 0x80) return CS_EUCKR;
    if (s[i] == SO || s[i] == SI) return 525;
    if (s[i] == ESC && i + 3 < n && s[i + 1] == '$' && s[i + 2] == ')' && s[i + 3] == 'C') return 525;
  }
  return 1;
}

namespace {

// Returns the caller's own buffer, while Finish returns new memory. Whoever frees results has to
// compare the two pointers first.
unsigned char* Passthrough(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  c->outputLength = length;
  return buffer;
}

}  // namespace

unsigned char* I18N_DetectJapanese(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  if (!c || !buffer) return nullptr;
  const int found = I18N_DetectJapaneseCharset(c->defaultCharset & 0xF7FF, buffer, length);
  // The converter is left as it is, so this routine sees the next block too and can decide then.
  if (found == 1) return Passthrough(c, buffer, length);
  if (found == 0) {
    I18N_SetupConverter(c->defaultCharset & 0xF7FF, c->toCharset, c);
    c->ops->notify(c, 0);
  } else {
    I18N_SetupConverter(found, c->toCharset, c);
    c->ops->notify(c, found | CS_AUTO);
  }
  // The routine is read again after the setup, which may have replaced it; without one the bytes
  // go through unchanged. The new routine gets the whole block, including the bytes that led to
  // the decision.
  if (!c->routine) return Passthrough(c, buffer, length);
  return c->routine(c, buffer, length);
}

unsigned char* I18N_DetectKorean(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  if (!c || !buffer) return nullptr;
  const int found = I18N_DetectKoreanCharset(c->defaultCharset & 0xF7FF, buffer, length);
  if (found == 1) return Passthrough(c, buffer, length);
  I18N_SetupConverter(found, c->toCharset, c);
  c->ops->notify(c, found);
  if (!c->routine) return Passthrough(c, buffer, length);
  return c->routine(c, buffer, length);
}

unsigned char* I18N_EucKrToIso2022Kr(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  Call k;
  // The designator line takes 6 bytes, and each input byte adds itself and at most one shift code,
  // so 2 * n + 8 is enough.
  if (!Open(
          c, buffer, length, [](size_t n) { return 2 * n + 8; }, &k))
    return nullptr;
  const Input& in = k.in;
  unsigned char*& o = k.o;
  // The low four bits hold 4 once the designator has been written, so it appears once per
  // converter and not in every block.
  if ((c->mode & 0xF) != 4) {
    for (const char* d = "\x1B$)C\r\n"; *d; ++d) *o++ = static_cast<unsigned char>(*d);
    c->mode = (c->mode & ~0xFu) | 4;
  }
  bool korean = ((c->mode >> 4) & 0xF) == 1;
  for (int32_t i = 0; i < in.n; ++i) {
    const unsigned char b = in.data[i];
    if (b >= 0x80) {
      // Shift codes are written only when the kind of text changes: B0 A1 41 becomes SO 30 21 SI
      // 41.
      if (!korean) *o++ = SO, korean = true;
      *o++ = static_cast<unsigned char>(b & 0x7F);
    } else {
      if (korean) *o++ = SI, korean = false;
      *o++ = b;
    }
  }
  // The next four bits carry the shift state into the next block, since a call may end in the
  // middle of Korean text.
  c->mode = (c->mode & 0xFu) | (korean ? 0x10u : 0u);
  // Bytes are converted singly, so nothing ever has to wait and the stop is the end of the input.
  return Finish(c, k, in.n, false);
}

unsigned char* I18N_Iso2022KrToEucKr(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  Call k;
  if (!Open(c, buffer, length, Same, &k)) return nullptr;
  // The shift state lives in the mode word, so Korean text split between
  // two blocks stays Korean.
  bool korean = ((c->mode >> 4) & 0xF) == 1;
  unsigned char*& o = k.o;
  const int32_t stop = Scan(k.in, [&](const unsigned char* s, int32_t n, int32_t& i) {
    const unsigned char b = s[i];
    if (b == ESC) {
      // Compares the one to three bytes that are left with the start of the designator. Only a
      // real beginning is held back; any other ESC is treated as ordinary text.
      if (i + 3 >= n && std::memcmp(s + i, "\x1B$)C", n - i) == 0) return false;
      if (i + 3 < n && s[i + 1] == '$' && s[i + 2] == ')' && s[i + 3] == 'C') {
        c->mode = (c->mode & ~0xFu) | 4;
        i += 4;
        return true;
      }
    }
    if (b == SO) {
      korean = true, ++i;
      return true;
    }
    if (b == SI) {
      korean = false, ++i;
      return true;
    }
    if (korean) {
      // A space stands alone even in shifted text; taking it as half of a pair would misalign
      // everything after it.
      if (b == ' ') {
        *o++ = b, ++i;
        return true;
      }
      if (i + 1 >= n) return false;
      *o++ = static_cast<unsigned char>(b | 0x80), *o++ = static_cast<unsigned char>(s[i + 1] | 0x80);
      i += 2;
      return true;
    }
    // Bytes that already have the high bit set are taken as EUC-KR pairs and copied.
    if (b >= 0xA1 && b <= 0xFE) {
      if (i + 1 >= n) return false;
      *o++ = b, *o++ = s[i + 1], i += 2;
      return true;
    }
    *o++ = static_cast<unsigned char>(b & 0x7F), ++i;
    return true;
  });
  // The state is stored before Finish, so a shift code read in this block holds even if its last
  // character is cut off.
  c->mode = (c->mode & 0xFu) | (korean ? 0x10u : 0u);
  return Finish(c, k, stop, true);
}

unsigned char* I18N_HzDecode(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  Call k;
  if (!Open(c, buffer, length, Same, &k)) return nullptr;
  // State word: 0 ASCII, 2 GB (between "~{" and "~}").
  bool gb = c->state == 2;
  unsigned char*& o = k.o;
  const int32_t stop = Scan(k.in, [&](const unsigned char* s, int32_t n, int32_t& i) {
    const unsigned char b = s[i];
    // A tilde, a high byte and anything inside GB text need a second byte. Past this test only a
    // plain ASCII byte can be last, and t is then the NUL that Take added.
    if (i + 1 >= n && (b == '~' || b >= 0x80 || gb)) return false;
    const unsigned char t = s[i + 1];
    if (gb) {
      if (b == '~') {
        if (t == '}') {
          gb = false;
        } else {
          *o++ = 0xFE, *o++ = static_cast<unsigned char>(t | 0x80);
        }
      } else {
        *o++ = static_cast<unsigned char>(b | 0x80), *o++ = static_cast<unsigned char>(t | 0x80);
      }
      i += 2;
    } else if (b == '~') {
      // "~{" opens GB text, "~~" is one tilde, and a tilde before a line end disappears together
      // with it. Any other pair is kept, so "a~~b" gives "a~b" and "~x" stays "~x".
      if (t == '{') {
        gb = true;
      } else if (t == '~') {
        *o++ = '~';
      } else if (t != '\n') {
        *o++ = b, *o++ = t;
      }
      i += 2;
    } else if (b >= 0x80) {
      *o++ = b, *o++ = t, i += 2;
    } else {
      *o++ = b, ++i;
    }
    return true;
  });
  c->state = gb ? 2 : 0;
  return Finish(c, k, stop, false);
}

namespace {

// Numbers the cells of a lead byte without the gap: 63 for 0x40 to 0x7E, then 94 from 0xA1, 157 in
// all. A4 40 gives 3 * 157 = 471 and A4 A1 gives 534. The trail byte must be in one of the two
// ranges.
unsigned Big5Index(unsigned h, unsigned l) { return (h - 0xA1) * 157 + (l <= 0x7E ? l - 0x40 : l - 0xA1 + 63); }

// Binary search of {first, plane, first, count} rows for `key` in `plane`
// (0: any plane); the row's mapped value, or -1.
int Lookup(const uint16_t* rows, size_t count, unsigned plane, unsigned key, unsigned* outPlane) {
  // Finds the first row that does not end before the key, so the rows must be sorted by key, and
  // by plane first when a plane is given.
  size_t lo = 0, hi = count;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const uint16_t* r = rows + 4 * mid;
    const bool before = plane ? (r[1] < plane || (r[1] == plane && r[0] + r[3] <= key)) : r[0] + r[3] <= key;
    if (before) lo = mid + 1;
    else hi = mid;
  }
  if (lo >= count) return -1;
  const uint16_t* r = rows + 4 * lo;
  // The row found may start after the key or belong to another plane; the key then lies in a gap
  // and has no mapping.
  if ((plane && r[1] != plane) || key < r[0] || key >= r[0] + r[3]) return -1;
  if (outPlane) *outPlane = r[1];
  // A row maps a run of codes: first 100, mapped first 500 and count 10 turn key 104 into 504.
  return r[2] + (key - r[0]);
}

}  // namespace

unsigned char* I18N_Big5ToEucTw(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  return Convert(c, buffer, length, Twice, false, [](const unsigned char* s, int32_t n, int32_t& i, unsigned char*& o) {
    const unsigned char b = s[i];
    if (b < 0xA1 || b == 0xFF) {
      *o++ = b, ++i;
      return true;
    }
    if (i + 1 >= n) return false;
    const unsigned char t = s[i + 1];
    i += 2;
    unsigned plane = 0;
    // The trail byte is checked first because Big5Index would give a wrong cell for others. A row
    // is four 16-bit values, hence the division by 8.
    const int cns = (t >= 0x40 && t <= 0x7E) || (t >= 0xA1 && t <= 0xFE)
                        ? Lookup(kBig5ToCns, sizeof kBig5ToCns / 8, 0, Big5Index(b, t), &plane)
                        : -1;
    if (cns < 0) {
      *o++ = '?', *o++ = '?';
      return true;
    }
    // Plane 1 has the short two-byte form. Higher planes need 0x8E and a plane byte, 0xA2 for
    // plane 2, which makes four bytes out of two.
    if (plane >= 2) *o++ = 0x8E, *o++ = static_cast<unsigned char>(0xA0 + plane);
    *o++ = static_cast<unsigned char>(0xA1 + cns / 94), *o++ = static_cast<unsigned char>(0xA1 + cns % 94);
    return true;
  });
}

unsigned char* I18N_EucTwToBig5(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  return Convert(c, buffer, length, Same, false, [](const unsigned char* s, int32_t n, int32_t& i, unsigned char*& o) {
    const unsigned char b = s[i];
    unsigned plane, c1, c2;
    if (b >= 0xA1 && b <= 0xFE) {
      if (i + 1 >= n) return false;
      plane = 1, c1 = b, c2 = s[i + 1], i += 2;
    } else if (b == 0x8E) {
      if (i + 3 >= n) return false;
      // 0xA1 to 0xB0 name planes 1 to 16; any other byte gives 0 and ends in the question marks
      // below.
      plane = s[i + 1] >= 0xA1 && s[i + 1] <= 0xB0 ? s[i + 1] - 0xA0u : 0u;
      c1 = s[i + 2], c2 = s[i + 3], i += 4;
    } else {
      *o++ = b, ++i;
      return true;
    }
    int big5 = -1;
    // Plane 0 must not reach Lookup, where it means any plane and could match a wrong character.
    if (plane >= 1 && plane <= 4 && c1 >= 0xA1 && c1 <= 0xFE && c2 >= 0xA1 && c2 <= 0xFE)
      big5 = Lookup(kCnsToBig5, sizeof kCnsToBig5 / 8, plane, (c1 - 0xA1) * 94 + (c2 - 0xA1), nullptr);
    if (big5 < 0) {
      *o++ = '?', *o++ = '?';
      return true;
    }
    // Reverses Big5Index: 534 / 157 = 3 gives the lead 0xA4, and the remainder 63 is the first
    // cell of the upper range, 0xA1.
    const unsigned lead = 0xA1 + big5 / 157, cell = big5 % 157;
    *o++ = static_cast<unsigned char>(lead),
    *o++ = static_cast<unsigned char>(cell < 63 ? 0x40 + cell : 0xA1 + cell - 63);
    return true;
  });
}
