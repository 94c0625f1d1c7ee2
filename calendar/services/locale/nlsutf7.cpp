// UTF-7 (the registry's "UNICODE-1-1-UTF-7") and the modified UTF-7 of IMAP
// mailbox names. The UTF-7 pair keeps nothing between calls; the IMAP pair
// keeps only whether it is inside a base64 run. The bit buffer of a run fills
// a 32-bit word from its most significant end and lives for one call.
#include <new>

#include "calendar/services/locale/nlsbuiltin.h"
#include "runtime/xp_base64.h"

namespace {

// Converts between seven-bit text and 32-bit units in both directions. Both readers are thin calls
// into ReadSeven, which turns six-bit digits into 16-bit units; the two writers are separate loops
// that share ByteOut for room checks and Drain for turning 16-bit units back into digits. The
// tables built here decide which bytes belong to a run and which characters may stand as
// themselves. Past the argument check, the conversions report bytes written and consumed even when
// they stop early. The zero terminator comes last, only if it fits, and is not counted in the
// written length.
struct Classes {
  int8_t base64[128];
  int8_t modified[128];
  bool direct[128];  // written as themselves by the UTF-7 writer
  constexpr Classes() : base64(), modified(), direct() {
    const char* b64 = kXPBase64Alphabet;
    const char* mod = kXPBase64ImapAlphabet;
    // -1 marks a byte outside the alphabet; ReadSeven takes such a byte as the end of a run.
    for (int i = 0; i < 128; ++i) base64[i] = modified[i] = -1;
    for (int i = 0; i < 64; ++i) {
      base64[static_cast<int>(b64[i])] = static_cast<int8_t>(i);
      modified[static_cast<int>(mod[i])] = static_cast<int8_t>(i);
    }
    // '+', '~' and the backslash are in none of the sets, so the UTF-7 writer never copies them as
    // they are.
    const char* sets[] = {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'(),-./:?",
                          "!\"#$%&*;<=>@[]^_`{|}", " \t\r\n\b"};
    for (const char* s : sets)
      for (; *s; ++s) direct[static_cast<int>(*s)] = true;
  }
};
constexpr Classes kClasses;
constexpr const char* kBase64 = kXPBase64Alphabet;
constexpr const char* kModified = kXPBase64ImapAlphabet;

// The range test must come first, because direct has 128 entries and c may be any 32-bit value.
bool Utf7MustShift(uint32_t c) { return c >= 0x80 || !kClasses.direct[c]; }
bool ImapMustShift(uint32_t c) { return c >= 0x7F || c < 0x20 || c == '&'; }

// The shared reader: `open` starts a run, `alphabet` decodes inside one.
// `shifted` carries the IMAP flag in and out; the UTF-7 reader passes a local.
int32_t ReadSeven(void* output, int32_t* written, int32_t capacity, const void* input, int32_t length,
                  int32_t* consumed, bool imap, int32_t* shiftedFlag) {
  if (!output || !written || !input || !consumed || capacity < 0 || length < 0) return kNlsBadArgument;
  const uint8_t* in = static_cast<const uint8_t*>(input);
  uint32_t* out = static_cast<uint32_t*>(output);
  const int8_t* alphabet = imap ? kClasses.modified : kClasses.base64;
  const uint8_t open = imap ? '&' : '+';
  // Whole units only: a capacity of 11 bytes gives room for two.
  const int32_t maxUnits = capacity / 4;
  bool shifted = *shiftedFlag != 0;
  // With these values a resumed run may close at once: '-' is then a plain closer, not the second
  // half of "&-", and the run does not count as empty.
  bool first = false, wrote = true;  // a run resumed from an earlier call
  uint32_t bits = 0;
  int nbits = 0;
  int32_t i = 0, o = 0, result = kNlsOk;
  bool stop = false;
  while (!stop) {
    if (shifted) {
      bool have = i < length;
      uint8_t c = have ? in[i] : 0;
      if (have && c < 0x80 && alphabet[c] >= 0) {
        // Fewer than 16 bits are pending here and the count is even, so nbits is at most 14 and
        // the shift stays at 12 or more.
        bits |= static_cast<uint32_t>(alphabet[c]) << (26 - nbits);
        nbits += 6;
        first = false;
        ++i;
        // "+AGEAYg-" shows the carry: A, G, E make 18 bits, which give 0x0061 and leave two zero
        // bits; A, Y, g add 18 more, which give 0x0062 and leave four zero bits.
        while (nbits >= 16) {
          if (o >= maxUnits) {
            result = kNlsOutputInsideChar;
            stop = true;
            break;
          }
          out[o++] = bits >> 16;
          bits <<= 16;
          nbits -= 16;
          wrote = true;
        }
        continue;
      }
      // The run ends at the end of the input or at a byte outside the alphabet. The caller's flag
      // is cleared too, so it stays set only when a call stops for room inside a run.
      shifted = false;
      *shiftedFlag = 0;
      // A closer is swallowed. Another byte, such as the space in "+AOk ", ends the run but is
      // left for the direct path below.
      bool closer = have && (c == '-' || (imap && c == '&'));
      if (closer) ++i;
      // A run closed by '-' before a single digit stands for the opening byte itself: "+-" gives
      // '+', "&-" gives '&'.
      if (closer && c == '-' && first) {
        if (o >= maxUnits) {
          result = kNlsOutputInsideChar;
          break;
        }
        out[o++] = open;
      } else if (!wrote) {
        // A run that produced no unit is invalid, but reading goes on: "+!" reports the error and
        // still writes '!'.
        result = kNlsInvalidInput;
      }
      // Leftover bits must be zero padding. "+AGF-" writes 'a' and leaves the bits 01, so the
      // result is kNlsInvalidInput.
      if (nbits > 0 && (bits >> (32 - nbits)) != 0) result = kNlsInvalidInput;
      bits = 0;
      nbits = 0;
    }
    if (i >= length) break;
    uint8_t c = in[i];
    if (c == open) {
      shifted = true;
      if (imap) *shiftedFlag = 1;
      first = true;
      wrote = false;
      ++i;
      continue;
    }
    if (o >= maxUnits) {
      result = kNlsOutputInsideChar;
      break;
    }
    out[o++] = c;
    // The high byte has already been written as a unit of the same value; only the result records
    // it.
    if (c >= 0x80) result = kNlsInvalidInput;
    ++i;
  }
  *written = o * 4;
  *consumed = i;
  // This test outranks the stored result. An exact fit, such as two units in 8 bytes, also answers
  // kNlsOutputFull, with both units counted.
  if (capacity - o * 4 < 4) return kNlsOutputFull;
  out[o] = 0;
  return result;
}

// Output with room checks; a failed put ends the conversion with -1303.
struct ByteOut {
  uint8_t* out;
  int32_t capacity;
  int32_t o = 0;
  // A refused byte leaves o unchanged, so o never passes capacity.
  bool Put(uint8_t b) {
    if (o >= capacity) return false;
    out[o++] = b;
    return true;
  }
  bool Room(int32_t n) const { return capacity - o >= n; }
};

// Writes every complete 6-bit group; with `pad` the partial group too.
bool Drain(ByteOut& w, uint32_t& bits, int& nbits, const char* alphabet, bool pad) {
  // The unused low bits are already zero, so raising the count is enough to pad. 0xE9 leaves 1001
  // after "AO"; padded to 100100 it becomes 'k'.
  if (pad && nbits % 6) nbits += 6 - nbits % 6;
  while (nbits >= 6) {
    if (!w.Put(alphabet[bits >> 26])) return false;
    bits <<= 6;
    nbits -= 6;
  }
  return true;
}

}  // namespace

TUTF7ToUnicodeConverter::TUTF7ToUnicodeConverter()
    : TEncodingConverter("UNICODE-1-1-UTF-7", kNlsHubName, nullptr, nullptr, nullptr, 547, 4, nullptr, 0, 0) {}

int32_t TUTF7ToUnicodeConverter::Convert(void* output, int32_t* written, int32_t capacity, const void* input,
                                         int32_t length, int32_t* consumed) {
  // A fresh flag for each call: every UTF-7 call starts outside a run.
  int32_t shifted = 0;
  return ReadSeven(output, written, capacity, input, length, consumed, false, &shifted);
}

TModifiedUTF7ToUnicodeConverter::TModifiedUTF7ToUnicodeConverter()
    : TEncodingConverter("IMAP-MODIFIED-UTF-7", kNlsHubName, nullptr, nullptr, nullptr, 290, 6, nullptr, 0, 0) {}

int32_t TModifiedUTF7ToUnicodeConverter::Convert(void* output, int32_t* written, int32_t capacity, const void* input,
                                                 int32_t length, int32_t* consumed) {
  // The member flag lets a call that stopped for room inside a run be followed by one that starts
  // reading digits.
  return ReadSeven(output, written, capacity, input, length, consumed, true, &shifted_);
}

TUnicodeToUTF7Converter::TUnicodeToUTF7Converter()
    : TEncodingConverter(kNlsHubName, "UNICODE-1-1-UTF-7", nullptr, nullptr, nullptr, 290, 6, nullptr, 0, 1) {}

int32_t TUnicodeToUTF7Converter::Convert(void* output, int32_t* written, int32_t capacity, const void* input,
                                         int32_t length, int32_t* consumed) {
  if (!output || !written || !input || !consumed || capacity < 0 || length < 0) return kNlsBadArgument;
  const uint32_t* in = static_cast<const uint32_t*>(input);
  // One to three trailing bytes that make no whole unit are neither read nor counted as consumed.
  const int32_t units = length / 4;
  ByteOut w{static_cast<uint8_t*>(output), capacity};
  bool shifted = false;
  uint32_t bits = 0;
  int nbits = 0;
  int32_t k = 0, result = kNlsOk;
  for (;;) {
    // The pass with end set handles no character; it exists to flush the last partial digit of an
    // open run.
    bool end = k >= units;
    uint32_t c = end ? 0 : in[k];
    bool must = !end && Utf7MustShift(c);
    if (must && !shifted) {
      // Only outside a run is '+' written as "+-". Inside one it is encoded like the other shifted
      // characters.
      if (c == '+') {
        // Both bytes or neither, since a '+' alone would open a run.
        if (!w.Room(2)) {
          result = kNlsOutputInsideChar;
          break;
        }
        w.Put('+');
        w.Put('-');
        ++k;
        continue;
      }
      if (!w.Put('+')) {
        result = kNlsOutputInsideChar;
        break;
      }
      shifted = true;
    }
    if (shifted) {
      if (must) {
        // Only the low 16 bits are kept. Drain leaves at most four bits pending, so the shift is
        // never below 12.
        bits |= (c & 0xFFFF) << (16 - nbits);
        nbits += 16;
        ++k;  // counts as consumed even when its characters do not all fit
        if (!Drain(w, bits, nbits, kBase64, false)) {
          result = kNlsOutputInsideChar;
          break;
        }
        continue;
      }
      if (!Drain(w, bits, nbits, kBase64, true)) {
        result = kNlsOutputInsideChar;
        break;
      }
      shifted = false;
      // '-' is written only where the next character would be misread: 0xE9 then 'a' gives
      // "+AOk-a", while 0xE9 then a space gives "+AOk ".
      if (!end && ((c < 0x80 && kClasses.base64[c] >= 0) || c == '-') && !w.Put('-')) {
        result = kNlsOutputInsideChar;
        break;
      }
    }
    if (end) break;
    if (!w.Put(static_cast<uint8_t>(c))) {
      result = kNlsOutputInsideChar;
      break;
    }
    ++k;
  }
  *written = w.o;
  *consumed = k * 4;
  // A full buffer replaces the stored result with kNlsOutputFull. If '+' failed with one byte
  // left, the terminator still fits and kNlsOutputInsideChar is returned.
  if (!w.Put(0)) return kNlsOutputFull;
  --w.o;
  return result;
}

TUnicodeToModifiedUTF7Converter::TUnicodeToModifiedUTF7Converter()
    : TEncodingConverter(kNlsHubName, "IMAP-MODIFIED-UTF-7", nullptr, nullptr, nullptr, 290, 6, nullptr, 0, 1) {}

int32_t TUnicodeToModifiedUTF7Converter::Convert(void* output, int32_t* written, int32_t capacity, const void* input,
                                                 int32_t length, int32_t* consumed) {
  if (!output || !written || !input || !consumed || capacity < 0 || length < 0) return kNlsBadArgument;
  const uint32_t* in = static_cast<const uint32_t*>(input);
  const int32_t units = length / 4;
  ByteOut w{static_cast<uint8_t*>(output), capacity};
  uint32_t bits = 0;
  int nbits = 0;
  int32_t k = 0, result = kNlsOk;
  auto fail = [&] { result = kNlsOutputInsideChar; };
  for (;;) {
    bool end = k >= units;
    uint32_t c = end ? 0 : in[k];
    if (!end && c == '&') {
      // '&' is never put into base64, so an open run is padded and closed first: 0xE9 then '&'
      // gives "&AOk-&-".
      if (shifted_) {
        if (!Drain(w, bits, nbits, kModified, true) || !w.Put('-')) {
          fail();
          break;
        }
        shifted_ = 0;
      }
      // Asks for one byte more than it writes, which leaves room for the terminator.
      if (!w.Room(3)) {
        fail();
        break;
      }
      w.Put('&');
      w.Put('-');
      ++k;
      continue;
    }
    bool must = !end && ImapMustShift(c);
    if (must) {
      if (!shifted_) {
        if (!w.Put('&')) {
          fail();
          break;
        }
        shifted_ = 1;
      }
      bits |= (c & 0xFFFF) << (16 - nbits);
      nbits += 16;
      ++k;
      if (!Drain(w, bits, nbits, kModified, false)) {
        fail();
        break;
      }
      continue;
    }
    // Unlike the UTF-7 writer, this one closes each run with '-', at the end of the input as well:
    // 0xE9 alone gives "&AOk-".
    if (shifted_) {
      if (!Drain(w, bits, nbits, kModified, true) || !w.Put('-')) {
        fail();
        break;
      }
      shifted_ = 0;
    }
    if (end) break;
    if (!w.Put(static_cast<uint8_t>(c))) {
      fail();
      break;
    }
    ++k;
  }
  *written = w.o;
  *consumed = k * 4;
  // A normal end has already cleared the flag, so this runs only after a break inside a run.
  // *written is set again to count the '-'.
  if (shifted_) {
    if (!w.Put('-')) return kNlsOutputFull;
    shifted_ = 0;
    *written = w.o;
  }
  if (!w.Put(0)) return kNlsOutputFull;
  return result;
}

// Each factory returns null when memory runs out, and the caller owns the object it gets.
TEncodingConverter* NewUTF7ToUnicodeEncodingConverter() { return new (std::nothrow) TUTF7ToUnicodeConverter(); }
TEncodingConverter* NewUnicodeToUTF7EncodingConverter() { return new (std::nothrow) TUnicodeToUTF7Converter(); }
TEncodingConverter* NewModifiedUTF7ToUnicodeEncodingConverter() {
  return new (std::nothrow) TModifiedUTF7ToUnicodeConverter();
}
TEncodingConverter* NewUnicodeToModifiedUTF7EncodingConverter() {
  return new (std::nothrow) TUnicodeToModifiedUTF7Converter();
}
