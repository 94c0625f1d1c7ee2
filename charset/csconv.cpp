// The converter object, the conversion table and the routines that only
// re-cut or re-map bytes (byte tables, whole characters, through UCS-2).
#include "charset/csconv.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "charset/cscjk.h"
#include "charset/csdoc.h"
#include "charset/csfe.h"
#include "charset/csmbtext.h"
#include "charset/cstables.h"
#include "charset/csunicode.h"

namespace {

#include "charset/cs8bit_table.inc"

// iso-8859-1 shown as iso-8859-1: the C1 controls become ASCII look-alikes
// of the windows-1252 characters at those positions, else "?".
const unsigned char k8BitLatin1ToLatin1[128] = {
    '?',  '?',  ',',  'f',  '?',  '?',  '?',  '?',  '^',  '?',  'S',  '<',  '?',  '?',  '?',  '?',  '?',  '?',  '?',
    '?',  '?',  '*',  '-',  '-',  '~',  '?',  's',  '>',  '?',  '?',  '?',  'Y',  0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
    0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8,
    0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB,
    0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE,
    0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1,
    0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

struct EightBitPair {
  int16_t from, to;
  const unsigned char* table;
};

// Holds a pair for each I18N_Convert8Bit row of I18N_ConversionTable. A row added there without
// its pair here would hand the text back unconverted, with no error.
const EightBitPair kEightBit[] = {
    {2, 2, k8BitLatin1ToLatin1},    {10, 44, k8BitLatin2ToCp1250},   {44, 10, k8BitCp1250ToLatin2},
    {16, 39, k8BitCyrillicToKoi8r}, {39, 16, k8BitKoi8rToCyrillic},  {39, 41, k8BitKoi8rToCp1251},
    {41, 39, k8BitCp1251ToKoi8r},   {16, 41, k8BitCyrillicToCp1251}, {41, 16, k8BitCp1251ToCyrillic},
    {18, 43, k8BitGreekToCp1253},   {43, 18, k8BitCp1253ToGreek},
};

// ---- the method table ------------------------------------------------------

void OpSetNotify(CharsetConverter* c, CharsetNotifyFunc f, void* closure) {
  c->notifyFunc = f;
  c->notifyClosure = closure;
}
// The callback's answer replaces the charset passed in; without a callback the charset comes back
// as it was.
int OpNotify(CharsetConverter* c, int charset) {
  if (c->notifyFunc) return c->notifyFunc(c->notifyClosure, c, static_cast<int16_t>(charset));
  return charset;
}
void OpSetRoutine(CharsetConverter* c, ConversionRoutine r) { c->routine = r; }
ConversionRoutine OpRoutine(CharsetConverter* c) { return c->routine; }
void OpSetMode(CharsetConverter* c, uint32_t v) { c->mode = v; }
uint32_t OpMode(CharsetConverter* c) { return c->mode; }
void OpSetState(CharsetConverter* c, uint32_t v) { c->state = v; }
uint32_t OpState(CharsetConverter* c) { return c->state; }
unsigned char* OpPending(CharsetConverter* c) { return c->pending; }
void OpSetDefault(CharsetConverter* c, int id) { c->defaultCharset = static_cast<int16_t>(id); }
int OpDefault(CharsetConverter* c) { return c->defaultCharset; }
void OpSetFrom(CharsetConverter* c, int id) { c->fromCharset = static_cast<int16_t>(id); }
int OpFrom(CharsetConverter* c) { return c->fromCharset; }
void OpSetTo(CharsetConverter* c, int id) { c->toCharset = static_cast<int16_t>(id); }
int OpTo(CharsetConverter* c) { return c->toCharset; }
void OpSetError(CharsetConverter* c, int32_t e) { c->error = e; }
int32_t OpError(CharsetConverter* c) { return c->error; }
void OpSetOutputLength(CharsetConverter* c, int32_t n) { c->outputLength = n; }
int32_t OpOutputLength(CharsetConverter* c) { return c->outputLength; }

// Filled by position, so the order must follow the fields of CharsetConverterOps. Entries with the
// same signature, such as OpSetMode and OpSetState, could be swapped without the compiler
// noticing.
const CharsetConverterOps kOps = {
    OpSetNotify, OpNotify,   OpSetRoutine, OpRoutine,         OpSetMode,      OpMode, OpSetState,
    OpState,     OpPending,  OpSetDefault, OpDefault,         OpSetFrom,      OpFrom, OpSetTo,
    OpTo,        OpSetError, OpError,      OpSetOutputLength, OpOutputLength,
};

// Pending bytes joined in front of the input in a new buffer with room for
// `extra` more bytes; null (error set) when memory runs out.
unsigned char* JoinPending(CharsetConverter* c, const unsigned char* in, int32_t len, int32_t* total) {
  // Pending bytes are kept as a NUL-terminated string, so strlen gives their number and an empty
  // string means that nothing is held.
  const int32_t p = static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(c->pending)));
  auto* buf = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(p) + len + 1));
  if (!buf) {
    c->error = I18N_ERR_OUT_OF_MEMORY;
    return nullptr;
  }
  std::memcpy(buf, c->pending, p);
  if (len) std::memcpy(buf + p, in, len);
  // Cleared after the allocation has succeeded, so the held bytes survive a failed call. CutWhole
  // may fill them again from the joined buffer.
  c->pending[0] = 0;
  *total = p + len;
  buf[*total] = 0;
  return buf;
}

// The length of the whole characters at the start of buf; the cut-off tail
// goes into the pending bytes.
int32_t WholeLength(const unsigned char* buf, int32_t n, uint32_t rule) {
  const uint8_t* len = I18N_RuleLengths(rule);
  // A walk from the start lands on the fourth of any four one-byte
  // characters in a row (no character is longer than four bytes), so the
  // walk may start from the last such place.
  int32_t i = 0;
  // Scanning back from the end spares long texts a walk over every character. For "abcdef" plus a
  // two-byte lead (n = 7) the run reaches 4 at k = 2, so the walk starts at i = 5, steps over "f"
  // and returns 6, because the lead needs 2 bytes and 1 is left.
  for (int32_t k = n - 1, run = 0; k >= 0; --k) {
    run = len[buf[k]] == 1 ? run + 1 : 0;
    if (run == 4) {
      i = k + 3;
      break;
    }
  }
  while (i < n) {
    const int l = len[buf[i]];
    if (l > n - i) return i;
    i += l;
  }
  return n;
}

// At most three bytes go into pending, since the longest character has four. The buffer is
// terminated again at the cut, so its text and the returned length agree.
int32_t CutWhole(CharsetConverter* c, unsigned char* buf, int32_t n, uint32_t rule) {
  const int32_t whole = WholeLength(buf, n, rule);
  if (whole < n) {
    std::memcpy(c->pending, buf + whole, n - whole);
    c->pending[n - whole] = 0;
    buf[whole] = 0;
  }
  return whole;
}

}  // namespace

#define R(f, t, r, a) \
  { f, t, r, a }
// I18N_SetupConverter takes the first row that matches and stops at the row with from 0, which
// must stay last. A null routine means there is nothing to run, just as for a pair that is not
// listed. The last column becomes the converter's state; for I18N_KeepWholeChars and
// I18N_ConvertViaUnicode it is the character-length rule of the from charset.
const ConversionRow I18N_ConversionTable[] = {
    R(2, 2, I18N_Convert8Bit, 0),
    R(2, 1, nullptr, 0),
    R(1, 2, nullptr, 0),
    R(10, 10, nullptr, 0),
    R(44, 10, I18N_Convert8Bit, 0),
    R(10, 44, I18N_Convert8Bit, 0),
    R(10, 1, nullptr, 0),
    R(16, 16, nullptr, 0),
    R(39, 16, I18N_Convert8Bit, 0),
    R(41, 16, I18N_Convert8Bit, 0),
    R(39, 39, nullptr, 0),
    R(16, 39, I18N_Convert8Bit, 0),
    R(41, 39, I18N_Convert8Bit, 0),
    R(41, 41, nullptr, 0),
    R(16, 41, I18N_Convert8Bit, 0),
    R(39, 41, I18N_Convert8Bit, 0),
    R(61, 16, I18N_ConvertViaUnicode, 5),
    R(61, 41, I18N_ConvertViaUnicode, 5),
    R(61, 39, I18N_ConvertViaUnicode, 5),
    R(41, 61, I18N_ConvertViaUnicode, 5),
    R(16, 61, I18N_ConvertViaUnicode, 5),
    R(39, 61, I18N_ConvertViaUnicode, 5),
    R(64, 15, I18N_ConvertViaUnicode, 5),
    R(15, 64, I18N_ConvertViaUnicode, 5),
    R(18, 18, nullptr, 0),
    R(18, 43, I18N_Convert8Bit, 0),
    R(43, 18, I18N_Convert8Bit, 0),
    R(20, 20, nullptr, 0),
    R(66, 66, nullptr, 0),
    R(261, 261, I18N_KeepWholeChars, 1),
    R(515, 261, I18N_Iso2022JpDecode, 1),
    R(260, 261, I18N_SjisToEucJp, 0),
    R(261, 260, I18N_EucJpToSjis, 0),
    R(515, 260, I18N_Iso2022JpDecode, 0),
    R(260, 260, I18N_KeepWholeChars, 0),
    R(261, 515, I18N_EucJpToIso2022Jp, 0),
    R(260, 515, I18N_SjisToIso2022Jp, 0),
    R(2563, 261, I18N_DetectJapanese, 1),
    R(2308, 261, I18N_DetectJapanese, 0),
    R(2309, 261, I18N_DetectJapanese, 0),
    R(2309, 260, I18N_DetectJapanese, 0),
    R(2563, 260, I18N_DetectJapanese, 0),
    R(2308, 260, I18N_DetectJapanese, 0),
    R(1292, 1292, I18N_KeepWholeChars, 2),
    R(525, 1292, I18N_Iso2022KrToEucKr, 0),
    R(1292, 525, I18N_EucKrToIso2022Kr, 0),
    R(3340, 1292, I18N_DetectKorean, 0),
    R(2573, 1292, I18N_DetectKorean, 0),
    R(284, 1292, I18N_KeepWholeChars, 2),
    R(1292, 284, I18N_KeepWholeChars, 2),
    R(264, 264, I18N_HzDecode, 0),
    R(287, 264, I18N_KeepWholeChars, 2),
    R(264, 287, I18N_KeepWholeChars, 2),
    R(566, 264, I18N_HzDecode, 0),
    R(265, 265, I18N_KeepWholeChars, 3),
    R(263, 265, I18N_Big5ToEucTw, 0),
    R(293, 265, I18N_Big5ToEucTw, 0),
    R(265, 263, I18N_EucTwToBig5, 0),
    R(263, 263, I18N_KeepWholeChars, 2),
    R(293, 263, I18N_KeepWholeChars, 2),
    R(265, 293, I18N_EucTwToBig5, 0),
    R(263, 293, I18N_KeepWholeChars, 2),
    R(293, 293, I18N_KeepWholeChars, 2),
    R(38, 38, nullptr, 0),
    R(290, 290, I18N_KeepWholeChars, 4),
    R(309, 290, I18N_ConvertViaUnicode, 6),
    R(290, 309, I18N_ConvertViaUnicode, 4),
    R(290, 800, I18N_Utf8ToUcs2, 0),
    R(290, 547, I18N_Utf8ToUtf7, 0),
    R(290, 819, I18N_Utf8ToUcs2Le, 0),
    R(290, 564, I18N_Utf8ToImapUtf7, 0),
    R(800, 290, I18N_Ucs2ToUtf8, 0),
    R(800, 547, I18N_Ucs2ToUtf7, 0),
    R(819, 290, I18N_Ucs2ToUtf8, 0),
    R(819, 547, I18N_Ucs2ToUtf7, 0),
    R(547, 290, I18N_Utf7ToUtf8, 0),
    R(2, 290, I18N_ConvertViaUnicode, 5),
    R(10, 290, I18N_ConvertViaUnicode, 5),
    R(16, 290, I18N_ConvertViaUnicode, 5),
    R(39, 290, I18N_ConvertViaUnicode, 5),
    R(18, 290, I18N_ConvertViaUnicode, 5),
    R(20, 290, I18N_ConvertViaUnicode, 5),
    R(66, 290, I18N_ConvertViaUnicode, 5),
    R(260, 290, I18N_ConvertViaUnicode, 0),
    R(261, 290, I18N_ConvertViaUnicode, 1),
    R(1292, 290, I18N_ConvertViaUnicode, 2),
    R(263, 290, I18N_ConvertViaUnicode, 2),
    R(265, 290, I18N_ConvertViaUnicode, 3),
    R(264, 290, I18N_ConvertViaUnicode, 2),
    R(290, 2, I18N_ConvertViaUnicode, 4),
    R(290, 10, I18N_ConvertViaUnicode, 4),
    R(290, 16, I18N_ConvertViaUnicode, 4),
    R(290, 39, I18N_ConvertViaUnicode, 4),
    R(290, 18, I18N_ConvertViaUnicode, 4),
    R(290, 20, I18N_ConvertViaUnicode, 4),
    R(290, 66, I18N_ConvertViaUnicode, 4),
    R(290, 260, I18N_ConvertViaUnicode, 4),
    R(290, 261, I18N_ConvertViaUnicode, 4),
    R(290, 1292, I18N_ConvertViaUnicode, 4),
    R(290, 263, I18N_ConvertViaUnicode, 4),
    R(290, 265, I18N_ConvertViaUnicode, 4),
    R(290, 264, I18N_ConvertViaUnicode, 4),
    R(564, 290, I18N_ImapUtf7ToUtf8, 0),
    R(0, 0, nullptr, 0),
};
#undef R

namespace {

// Gives a character's length from its first byte alone. The rule matters: 0x8E starts two bytes
// under rules 0 and 1, four under rule 3, and stands alone under rule 2. Rule 5 has no case and so
// means one byte per character. No result may exceed 4, because the backward scan in WholeLength
// depends on that limit.
int RuleLen(uint32_t rule, unsigned char b) {
  switch (rule) {
    case 0: return ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) ? 2 : 1;
    case 1: return b == 0x8E ? 2 : b == 0x8F ? 3 : (b >= 0xA1 && b <= 0xFE) ? 2 : 1;
    case 2: return (b >= 0xA1 && b <= 0xFE) ? 2 : 1;
    case 3: return b == 0x8E ? 4 : (b >= 0xA1 && b <= 0xFE) ? 2 : 1;
    case 4: return (b >= 0xC0 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : 1;
    case 6: return (b >= 0xC0 && b <= 0xCF) ? 2 : 1;
    default: return 1;
  }
}

// Works the lengths out once so that the walks over text are plain look-ups. A new rule needs the
// 7 raised here, in the loop and in the two accessors below.
struct RuleTables {
  uint8_t len[7][256];
  RuleTables() {
    for (uint32_t r = 0; r < 7; ++r)
      for (int b = 0; b < 256; ++b) len[r][b] = static_cast<uint8_t>(RuleLen(r, static_cast<unsigned char>(b)));
  }
};
// Built along with the other static objects, so no conversion may run from another file's static
// initialiser: a length still 0 would keep WholeLength from moving on.
const RuleTables kRules;

}  // namespace

int I18N_CharLenByRule(uint32_t rule, unsigned char b) { return rule < 7 ? kRules.len[rule][b] : 1; }
// An unknown rule gets table 5, whose lengths are all 1, which matches the answer of
// I18N_CharLenByRule.
const uint8_t* I18N_RuleLengths(uint32_t rule) { return kRules.len[rule < 7 ? rule : 5]; }

// The zeroed memory is itself the starting state: no pending bytes, no callback and no routine, so
// I18N_RunConverter returns null until a set-up finds one.
CharsetConverter* I18N_MakeConverter() {
  auto* c = static_cast<CharsetConverter*>(std::calloc(1, sizeof(CharsetConverter)));
  if (!c) return nullptr;
  c->ops = &kOps;
  c->defaultCharset = cs::DocCharsetOf(nullptr);
  return c;
}

// Returns nonzero when a routine was found. Mode and pending bytes are not reset, so a converter
// used again for another text still carries what the last one left.
int I18N_SetupConverter(int from, int to, CharsetConverter* c) {
  if (!c) return 0;
  // A from of 0 stands for the converter's default charset, so that set-up
  // and the look-ups below agree on the charset being read.
  if ((from & 0xFFFF) == 0) from = c->defaultCharset;
  c->fromCharset = static_cast<int16_t>(from);
  // Must come after the default has replaced a from of 0, because the target is derived from the
  // charset really being read.
  if ((to & 0xFFFF) == 0) to = I18N_DocToWindowCharset(from);
  c->toCharset = static_cast<int16_t>(to);
  const ConversionRow* row = I18N_ConversionTable;
  for (; row->from; ++row)
    if (row->from == static_cast<int16_t>(from) && row->to == static_cast<int16_t>(to)) break;
  // Overwrites the whole state, so a flag such as the half-width katakana bit 0x80 has to be set
  // after set-up.
  c->state = row->argument;
  c->routine = row->routine;
  return c->routine != nullptr;
}

// The result may be the caller's own buffer, as with I18N_Convert8Bit, or a new one. Compare the
// pointers before freeing either.
unsigned char* I18N_RunConverter(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  if (!c || !c->routine) return nullptr;
  return c->routine(c, buffer, length);
}

void I18N_DisposeConverter(CharsetConverter* c) { std::free(c); }

unsigned char* I18N_ConvertBetween(int from, int to, unsigned char* buffer, int32_t length) {
  CharsetConverter* c = I18N_MakeConverter();
  if (!c) return nullptr;
  unsigned char* out = nullptr;
  if (I18N_SetupConverter(from, to, c)) {
    out = I18N_RunConverter(c, buffer, length);
    // A conversion done in place reports null, so the caller does not free its buffer twice. Null
    // therefore also covers text that has been converted inside buffer.
    if (out == buffer) out = nullptr;
  }
  I18N_DisposeConverter(c);
  return out;
}

// On success *out is a malloc buffer the caller must free. Test *out rather than the length: a
// lone lead byte 0xB0 from 1292 to 284 stays pending, which gives length 0 with a buffer that
// still needs freeing.
int32_t I18N_ConvertCopy(int from, int to, const unsigned char* source, int32_t length, unsigned char** out) {
  if (!out) return 0;
  *out = nullptr;
  const int f = from & 0xFFFF, t = to & 0xFFFF;
  // Charsets 0 and 255, equal charsets and empty input are turned away before anything is
  // allocated, leaving *out null.
  if (f == 0 || f == 255 || t == 0 || t == 255 || f == t || !source || length <= 0) return 0;
  auto* copy = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(length) + 1));
  if (!copy) return 0;
  std::memcpy(copy, source, length);
  copy[length] = 0;
  CharsetConverter* c = I18N_MakeConverter();
  if (!c) {
    std::free(copy);
    return 0;
  }
  int32_t n = 0;
  // With no routine for the pair the unconverted copy is handed over, so a nonzero length does not
  // prove that a conversion took place.
  if (!I18N_SetupConverter(from, to, c)) {
    *out = copy;
    n = length;
  } else {
    unsigned char* r = I18N_RunConverter(c, copy, length);
    if (r) {
      n = c->outputLength;
      // A routine working in place returns copy itself, which then belongs to the caller;
      // otherwise copy has served its purpose and is freed here.
      if (r != copy) std::free(copy);
      *out = r;
    } else {
      std::free(copy);
    }
  }
  I18N_DisposeConverter(c);
  return n;
}

// Works in place and holds nothing back, since a character here is one byte. If no pair matches,
// the buffer is returned untouched.
unsigned char* I18N_Convert8Bit(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  if (!c || !buffer || length < 0) return nullptr;
  for (const EightBitPair& p : kEightBit) {
    if (p.from != c->fromCharset || p.to != c->toCharset) continue;
    for (int32_t i = 0; i < length; ++i) {
      // Runs of ASCII, the most of most texts, are passed over a word at a time.
      for (uint64_t word; i + 8 <= length; i += 8) {
        // memcpy allows a read at any alignment. The mask tests the top bit of all eight bytes at
        // once, so byte order does not matter.
        std::memcpy(&word, buffer + i, sizeof word);
        if (word & 0x8080808080808080ull) break;
      }
      // The skipping loop may have reached the end: eight ASCII bytes leave i at 8, and the length
      // test prevents a read past them.
      if (i < length && buffer[i] >= 0x80) buffer[i] = p.table[buffer[i] - 0x80];
    }
    break;
  }
  c->outputLength = length;
  return buffer;
}

// Changes no byte values and just moves the block boundary. Under rule 2, with 0xB0 pending and
// input A1 41 B0, the joined four bytes give B0 A1 41 with length 3, and the last B0 waits for the
// next call.
unsigned char* I18N_KeepWholeChars(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  if (!c || !buffer || length < 0) return nullptr;
  int32_t n;
  unsigned char* buf = JoinPending(c, buffer, length, &n);
  if (!buf) return nullptr;
  c->outputLength = CutWhole(c, buf, n, c->state);
  return buf;
}

// Returns a new buffer, and the input remains the caller's. The text is converted in two parts,
// the character completed in head and then the whole characters of the rest, so the large block
// need not be copied to join the pending bytes.
unsigned char* I18N_ConvertViaUnicode(CharsetConverter* c, unsigned char* buffer, int32_t length) {
  if (!c || !buffer || length < 0) return nullptr;
  // The character held from the last block is finished from the front of
  // this one; the rest is read in place.
  unsigned char head[16];
  int32_t headLen = static_cast<int32_t>(std::strlen(reinterpret_cast<char*>(c->pending)));
  int32_t from = 0;
  if (headLen) {
    std::memcpy(head, c->pending, headLen);
    c->pending[0] = 0;
    // Takes just the bytes the held character lacks: with E3 81 pending under rule 4 the length is
    // 3, so one byte is taken. A shorter block gives what it has.
    const int32_t need = I18N_CharLenByRule(c->state, head[0]) - headLen;
    const int32_t take = need < 0 ? 0 : (need < length ? need : length);
    std::memcpy(head + headLen, buffer, take);
    headLen += take;
    from = take;
  }
  int32_t whole = WholeLength(buffer + from, length - from, c->state);
  // If input is left over, head got all it needed, so this case arises when the block is used up.
  // With E3 pending and 81 as the whole input, head holds two of three bytes; both go back to
  // pending and headLen becomes 0. The tail is then 0 too, so the next step does not overwrite
  // them.
  if (headLen && from == length && whole == 0) {
    // Still not a whole character: keep it all.
    const int32_t l = WholeLength(head, headLen, c->state);
    if (l < headLen) {
      std::memcpy(c->pending, head + l, headLen - l);
      c->pending[headLen - l] = 0;
      headLen = l;
    }
  }
  const int32_t tail = length - from - whole;
  if (tail > 0) {
    const int32_t keep = tail < I18N_MAX_PENDING ? tail : I18N_MAX_PENDING;
    std::memcpy(c->pending, buffer + from + whole, keep);
    c->pending[keep] = 0;
  }
  // As many units as bytes at most, sized as for I18N_UnicodeToText.
  const int32_t size = I18N_TextLenForUnicode(c->toCharset, nullptr, headLen + whole);
  auto* out = static_cast<unsigned char*>(std::malloc(size));
  if (!out) {
    c->error = I18N_ERR_OUT_OF_MEMORY;
    return nullptr;
  }
  int32_t o = cs::Transcode(c->fromCharset, c->toCharset, head, headLen, out, size);
  // Appends behind the head's output with the room that remains. Splitting the work is possible
  // because both parts end on character boundaries.
  o += cs::Transcode(c->fromCharset, c->toCharset, buffer + from, whole, out + o, size - o);
  c->outputLength = o;
  return out;
}
