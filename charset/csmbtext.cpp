// Multibyte text functions: character boundaries from lead-byte rows,
// folding for search, CJK line-break classes, and the runtime hooks.
#include "charset/csmbtext.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "charset/csmail.h"
#include "charset/csunicode.h"
#include "runtime/xp_intl_default.h"

namespace {

#include "charset/csfold_table.inc"

// A range of lead bytes with the character's total length, lead included, and the columns it takes
// on screen. EntryFor uses the first row that holds the byte. A byte in no row is a character of
// one byte and one column.
struct LeadEntry {
  uint8_t length, width, first, last;
};

// Rows by the low byte of the charset id, ended by a length of 0.
const LeadEntry kSjis[] = {{2, 2, 0x81, 0x9F}, {2, 2, 0xE0, 0xFC}, {0, 0, 0, 0}};
// After 0x8E comes a half-width character, two bytes but one column. 0x8F opens a three-byte
// character of two columns.
const LeadEntry kEucJp[] = {{2, 2, 0xA1, 0xFE}, {2, 1, 0x8E, 0x8E}, {3, 2, 0x8F, 0x8F}, {0, 0, 0, 0}};
const LeadEntry kEuc2[] = {{2, 2, 0xA1, 0xFE}, {0, 0, 0, 0}};
const LeadEntry kEucTw[] = {{2, 2, 0xA1, 0xFE}, {4, 2, 0x8E, 0x8E}, {0, 0, 0, 0}};
const LeadEntry kSeven[] = {{2, 2, 0x21, 0x7E}, {0, 0, 0, 0}};
// Leads past 0xF4 would code beyond U+10FFFF: one-byte characters.
const LeadEntry kUtf8[] = {{2, 2, 0xC0, 0xDF}, {3, 2, 0xE0, 0xEF}, {4, 2, 0xF0, 0xF4}, {0, 0, 0, 0}};
// The lead and the byte after it share one column.
const LeadEntry kT61[] = {{2, 1, 0xC0, 0xCF}, {0, 0, 0, 0}};

// An id without family bits has one byte per character and gets null, as does a family id not
// listed here. 260 is 0x104, so its low byte 4 picks kSjis. 515 is 0x203 with low byte 3 and gets
// null, so its text is stepped through byte by byte.
const LeadEntry* RowsFor(int charset) {
  if ((charset & 0x700) == 0) return nullptr;
  switch (charset & 0xFF) {
    case 4: return kSjis;
    case 5: return kEucJp;
    case 7:
    case 8:
    case 12: return kEuc2;
    case 9: return kEucTw;
    case 24:
    case 25:
    case 26:
    case 27:
    case 29:
    case 30: return kSeven;
    case 34: return kUtf8;
    case 53: return kT61;
    default: return nullptr;
  }
}

const LeadEntry* EntryFor(int charset, unsigned char b) {
  for (const LeadEntry* e = RowsFor(charset); e && e->length; ++e)
    if (b >= e->first && b <= e->last) return e;
  return nullptr;
}

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// Folding table of a double-byte charset: rows of five bytes.
struct FoldTable {
  // Each row holds a lead byte, the first and last second byte of a range, and then the lead and
  // second byte that the range's start maps to. The rows must be sorted by their first two bytes
  // for the binary search in FoldPair.
  const unsigned char* rows;
  size_t count;
};

// A charset without a table gets a count of 0, and FoldPair then leaves its pairs unchanged.
// Shift_JIS and UTF-8 are among these.
FoldTable FoldFor(int charset) {
  switch (charset & 0xF7FF) {
    case CS_EUCJP:
    case 264: return {kFoldEucJp, sizeof kFoldEucJp / 5};
    case 263:
    case 293: return {kFoldBig5, sizeof kFoldBig5 / 5};
    case 265: return {kFoldEucTw, sizeof kFoldEucTw / 5};
    case CS_EUCKR:
    case 284: return {kFoldEucKr, sizeof kFoldEucKr / 5};
    default: return {nullptr, 0};
  }
}

// Folds a two-byte character in place. A pair outside all ranges keeps its bytes.
void FoldPair(int charset, unsigned char* a, unsigned char* b) {
  const FoldTable t = FoldFor(charset);
  size_t lo = 0, hi = t.count;
  while (lo < hi) {  // the last row whose (lead, first) is not above (a, b)
    const size_t mid = (lo + hi) / 2;
    const unsigned char* r = t.rows + 5 * mid;
    if (r[0] < *a || (r[0] == *a && r[1] <= *b)) lo = mid + 1;
    else hi = mid;
  }
  // Either there is no table or the pair sorts before its first row.
  if (lo == 0) return;
  const unsigned char* r = t.rows + 5 * (lo - 1);
  // The row found may end below the pair, so its lead and range are checked. For instance, a row
  // A3 C1 DA A3 E1 turns A3 C5 into A3 E5, since C5 - C1 + E1 is E5.
  if (r[0] == *a && *b >= r[1] && *b <= r[2]) {
    *b = static_cast<unsigned char>(*b - r[1] + r[4]);
    *a = r[3];
  }
}

// ---- line-break lists -------------------------------------------------------

const uint16_t kJaNoBegin[] = {0x0021, 0x0025, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0xFF61,
                               0xFF63, 0xFF64, 0xFF65, 0xFF9E, 0xFF9F, 0x3001, 0x3002, 0xFF0C, 0xFF0E, 0x30FB, 0xFF1A,
                               0xFF1B, 0xFF1F, 0xFF01, 0x309B, 0x309C, 0x30FD, 0x30FE, 0x309D, 0x309E, 0x3005, 0x2019,
                               0x201D, 0xFF09, 0x3015, 0xFF3D, 0xFF5D, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x00B0,
                               0x2032, 0x2033, 0x2103, 0x00A2, 0xFF05, 0x2030, 0};
// Characters that must not end a line; the NoBegin lists hold those that must not start one. The
// values are UTF-16 units ended by 0, and Encode turns them into each charset's own bytes.
const uint16_t kJaNoEnd[] = {0x0024, 0x0028, 0x005B, 0x005C, 0x007B, 0xFF62, 0x2018, 0x201C, 0xFF08, 0x3014, 0xFF3B,
                             0xFF5B, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0xFFE5, 0xFF04, 0x00A3, 0};
const uint16_t kBig5NoBegin[] = {0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0xFF0C,
                                 0x3002, 0xFF0E, 0x2022, 0xFF1B, 0xFF1A, 0xFF1F, 0xFF01, 0xFE30, 0x2026, 0x2025,
                                 0xFE50, 0xFF64, 0x00B7, 0xFE54, 0xFE55, 0xFE56, 0xFE57, 0xFF5C, 0x2013, 0xFE31,
                                 0x2014, 0xFE33, 0x2574, 0xFE34, 0xFE4F, 0xFF09, 0xFE36, 0xFF5D, 0xFE38, 0x3015,
                                 0xFE3A, 0x3011, 0xFE3C, 0x300B, 0xFE3E, 0x3009, 0xFE40, 0x300D, 0xFE42, 0x300F,
                                 0xFE44, 0xFE5A, 0xFE5C, 0xFE5E, 0x2019, 0x201D, 0x301E, 0x2032, 0};
const uint16_t kBig5NoEnd[] = {0x0028, 0x005B, 0x007B, 0xFF08, 0xFE35, 0xFF5B, 0xFE37, 0x3014, 0xFE39,
                               0x3010, 0x300A, 0xFE3D, 0x3008, 0xFE3F, 0x300C, 0xFE41, 0x300E, 0xFE43,
                               0xFE59, 0xFE5B, 0xFE5D, 0x2018, 0x201C, 0x301D, 0x2035, 0};
const uint16_t kGbNoBegin[] = {0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
                               0x3001, 0x3002, 0x30FB, 0x02C9, 0x02C7, 0x00A8, 0x3003, 0x3005, 0x2015,
                               0xFF5E, 0x2016, 0x2026, 0x2019, 0x201D, 0x3015, 0x3009, 0x300B, 0x300D,
                               0x300F, 0x3017, 0x3011, 0x2236, 0xFF01, 0xFF02, 0xFF07, 0xFF09, 0xFF0C,
                               0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF40, 0xFF5C, 0xFF5D, 0};
const uint16_t kGbNoEnd[] = {0x0028, 0x005B, 0x007B, 0x2018, 0x201C, 0x3014, 0x3008, 0x300A, 0x300C,
                             0x300E, 0x3016, 0x3010, 0xFF08, 0xFF0E, 0xFF3B, 0xFF5B, 0};
const uint16_t kKrNoBegin[] = {0x0021, 0x0025, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D,
                               0x007D, 0x3001, 0x2019, 0x201D, 0x3015, 0x3009, 0x300B, 0x300D, 0x300F,
                               0x3011, 0x00B0, 0x2032, 0x2033, 0x2103, 0xFFE0, 0xFF01, 0xFF05, 0xFF09,
                               0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFFE6, 0xFF3D, 0xFF5D, 0};
const uint16_t kKrNoEnd[] = {0x0028, 0x005B, 0x005C, 0x007B, 0x2018, 0x201C, 0x3014, 0x3008, 0x300A,
                             0x300C, 0x300E, 0x3010, 0xFF04, 0xFF08, 0xFF3B, 0xFFE6, 0xFF5B, 0};
const uint16_t kUtf8NoBegin[] = {0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0x00BB, 0x2019,
                                 0x201D, 0x2024, 0x2025, 0x2026, 0x2030, 0x3001, 0x3002, 0x3005, 0x3009, 0x300B, 0x300D,
                                 0x300F, 0x3011, 0x3015, 0x3017, 0x3019, 0x301B, 0x3031, 0x3032, 0x3035, 0x30FC, 0x30FD,
                                 0x30FE, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D,
                                 0xFF61, 0xFF63, 0xFF64, 0xFF65, 0xFF9E, 0xFF9F, 0};
const uint16_t kUtf8NoEnd[] = {0x0024, 0x0028, 0x005B, 0x007B, 0x00A2, 0x00A3, 0x00A5, 0x00AB, 0x2018,
                               0x201C, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x3018,
                               0x301A, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFF62, 0};
// These two lists are written as the charset's own bytes in hex, so they go through Hex and not
// through Encode. Each group is one character and needs an even number of digits.
const char* const kTwNoBegin =
    "21 29 2C 2E 3A 3B 3F 5D 7D A1A2 A1A4 A1A5 A1A6 A1A7 A1A8 A1A9 A1AA A14B A14B A1AC A1AC A1AD A1B1 A1B2 A1B3 "
    "A1B4 A1B5 A1B6 A1B7 A1B8 A1B9 A1BA A1BB A1BC A1BD A1BF A1C1 A1C2 A164 A166 A1C9 A1CB A1CD A1CF A1D1 A1D3 "
    "A1D5 A1D7 A1DA A1DB A1DD A1DF A1E1 A1E3 A1E5 A1E7 A1E9 A1EB";
const char* const kTwNoEnd =
    "28 5B 7B A1BE A1C0 A1C2 A1C4 A1C6 A1C8 A1CA A1CE A1D0 A1D2 A1D4 A1D6 A1D8 A1DA A1DC A1DE A1E0 A1E2 A1E4 A1E6 "
    "A1E8 A1EA";

// Every entry is one character in the bytes of the list's charset, so text can be compared with it
// directly and needs no conversion.
struct BreakLists {
  std::vector<std::string> noBegin, noEnd;
};

std::vector<std::string> Encode(int charset, const uint16_t* units) {
  std::vector<std::string> out;
  for (; *units; ++units) {
    unsigned char buf[8];
    const int32_t n = I18N_UnicodeToText(charset, units, 1, buf, sizeof buf);
    // A lone '?' for any other unit means that the charset lacks the character. Such entries are
    // left out, or every real question mark would match them.
    if (n > 0 && !(n == 1 && buf[0] == '?' && *units != '?')) out.emplace_back(reinterpret_cast<char*>(buf), n);
  }
  return out;
}

std::vector<std::string> Hex(const char* list) {
  std::vector<std::string> out;
  for (const char* p = list; *p;) {
    std::string bytes;
    while (*p && *p != ' ') {
      // Two digits make a byte, so "A1A2" gives A1 A2. An odd digit at the end of the list would
      // carry p beyond the NUL.
      bytes += static_cast<char>(std::strtoul(std::string(p, 2).c_str(), nullptr, 16));
      p += 2;
    }
    out.push_back(bytes);
    while (*p == ' ') ++p;
  }
  return out;
}

// The first call builds the lists of all seven charsets. They are static and not changed
// afterwards, so the returned pointer stays valid. Null means that the charset has no line-break
// rules here.
const BreakLists* ListsFor(int charset) {
  static std::once_flag once;
  static BreakLists sjis, eucjp, big5, gb, kr, tw, utf8;
  std::call_once(once, [] {
    sjis = {Encode(CS_SJIS, kJaNoBegin), Encode(CS_SJIS, kJaNoEnd)};
    eucjp = {Encode(CS_EUCJP, kJaNoBegin), Encode(CS_EUCJP, kJaNoEnd)};
    big5 = {Encode(263, kBig5NoBegin), Encode(263, kBig5NoEnd)};
    gb = {Encode(264, kGbNoBegin), Encode(264, kGbNoEnd)};
    kr = {Encode(CS_EUCKR, kKrNoBegin), Encode(CS_EUCKR, kKrNoEnd)};
    tw = {Hex(kTwNoBegin), Hex(kTwNoEnd)};
    utf8 = {Encode(CS_UTF8, kUtf8NoBegin), Encode(CS_UTF8, kUtf8NoEnd)};
  });
  switch (charset & 0xF7FF) {
    case CS_SJIS: return &sjis;
    case CS_EUCJP: return &eucjp;
    case 263: return &big5;
    case 264: return &gb;
    case 265: return &tw;
    case CS_EUCKR: return &kr;
    case CS_UTF8: return &utf8;
    default: return nullptr;
  }
}

// Matches at the start of `text` only. strncmp stops at the text's NUL, so a short text is not
// read beyond its end.
bool BeginsWithAny(const char* text, const std::vector<std::string>& list) {
  for (const std::string& s : list)
    if (std::strncmp(text, s.c_str(), s.size()) == 0) return true;
  return false;
}

// Tries the pattern at each character start, so a match cannot begin on the second byte of a
// character. An empty or null pattern matches at the start, and a null text gives null.
template <typename Eq>
const char* Find(int charset, const char* text, const char* pattern, Eq eq) {
  if (!text) return nullptr;
  if (!pattern || !*pattern) return text;
  for (const char* t = text; *t; t = I18N_NextChar(charset, t)) {
    const char *a = t, *b = pattern;
    while (*a && *b) {
      int n;
      if (!eq(charset, a, b, &n)) break;
      // One step serves both strings, because `eq` must call two characters equal only when they
      // have the same length.
      a += n, b += n;
    }
    if (!*b) return t;
  }
  return nullptr;
}

}  // namespace

// Judges by the lead byte alone. Whether the trail bytes are really there is left to the caller.
int I18N_TrailByteCount(int charset, unsigned char lead) {
  if (!lead) return 0;
  const LeadEntry* e = EntryFor(charset, lead);
  return e ? e->length - 1 : 0;
}

// The length ends at the NUL: a three-byte lead followed by a single byte counts as 2. Empty text
// gives 0, and loops here that must move on use 1 in its place.
int I18N_CharByteLen(int charset, const char* text) {
  if (!text || !*text) return 0;
  const int trail = I18N_TrailByteCount(charset, static_cast<unsigned char>(*text));
  int n = 1;
  while (n <= trail && text[n]) ++n;
  return n;
}

// If the NUL cuts the character short, this moves one byte, so it does not jump over the end. The
// caller must test for the NUL first, since on it the result lies beyond the text.
const char* I18N_NextChar(int charset, const char* text) {
  const int trail = I18N_TrailByteCount(charset, static_cast<unsigned char>(*text));
  for (int k = 1; k <= trail; ++k)
    if (!text[k]) return text + 1;
  return text + 1 + trail;
}

int I18N_CharColumns(int charset, const char* text) {
  if (!text || !*text) return 0;
  const LeadEntry* e = EntryFor(charset, static_cast<unsigned char>(*text));
  return e ? e->width : 1;
}

// In Shift_JIS these are single bytes from 0xA1 to 0xDF, in EUC-JP two-byte characters led by
// 0x8E.
bool I18N_IsHalfWidthKana(int charset, const char* text) {
  const unsigned char b = text ? static_cast<unsigned char>(*text) : 0;
  if ((charset & 0xF7FF) == CS_SJIS) return b >= 0xA1 && b <= 0xDF;
  if ((charset & 0xF7FF) == CS_EUCJP) return b == 0x8E;
  return false;
}

// At the closing NUL the length is 0, so the offset stays where it is.
int32_t I18N_NextCharOffset(int charset, const char* text, int32_t offset) {
  return offset + I18N_CharByteLen(charset, text + offset);
}

// Lead and trail bytes share values, so a byte's role cannot be told by looking backwards. For the
// EUC bytes A4 A2 A4 A4 and offset 4, the search backs up to 0 and walks 0, 2, 4, which gives 2.
int32_t I18N_PrevCharOffset(int charset, const char* text, int32_t offset) {
  if (offset <= 0) return 0;
  if (!RowsFor(charset)) return offset - 1;
  // Back up over bytes from 0x80 to a byte that starts a character, then walk.
  int32_t k = offset - 1;
  while (k > 0 && static_cast<unsigned char>(text[k - 1]) >= 0x80) --k;
  int32_t prev = k;
  for (int32_t p = k; p < offset;) {
    prev = p;
    const int n = I18N_CharByteLen(charset, text + p);
    p += n ? n : 1;
  }
  return prev;
}

// Counts how many of the first `length` bytes belong to the last character there, if it is a
// multibyte one. With A4 A2 A4 A2 and length 3 the last character starts at 2, and the result is
// 1. A last character that fits whole is counted too.
int I18N_SplitCharTail(int charset, const char* text, int32_t length) {
  if (!RowsFor(charset) || !text) return 0;
  int32_t p = 0, last = -1;
  while (p < length) {
    // A NUL inside the given length means that the text ends there, and the result is 0.
    if (!text[p]) return 0;
    last = p;
    const int n = I18N_CharByteLen(charset, text + p);
    p += n ? n : 1;
  }
  if (last < 0) return 0;
  // Measured in the text itself, so this can read beyond `length`, up to the character's end or a
  // NUL.
  const int n = I18N_CharByteLen(charset, text + last);
  if (n <= 1) return 0;
  return length - last < n ? length - last : n;
}

// The offset just behind the character that holds the byte at `offset`. With two-byte characters,
// offsets 2 and 3 both give 4. The walk begins at the start of the text, because only from there
// are the boundaries certain.
int32_t I18N_CharEndAfter(int charset, const char* text, int32_t offset) {
  if (!RowsFor(charset)) return offset + 1;
  int32_t p = 0;
  while (text[p]) {
    const int n = I18N_CharByteLen(charset, text + p);
    if (p + n > offset) return p + n;
    p += n;
  }
  return offset + 1;
}

// The start of the character that holds the byte before `offset`: with two-byte characters, 3 and
// 4 both give 2. An offset beyond the text falls back to one byte less.
int32_t I18N_CharStartOf(int charset, const char* text, int32_t offset) {
  if (offset <= 0) return 0;
  if (!RowsFor(charset)) return offset - 1;
  int32_t p = 0;
  while (text[p]) {
    const int n = I18N_CharByteLen(charset, text + p);
    if (p + n > offset - 1) return p;
    p += n;
  }
  return offset - 1;
}

// Only lead bytes are read, so a character cut off by `length` counts as one and nothing beyond it
// is touched. A NUL counts as a character.
int32_t I18N_CharCount(int charset, const char* bytes, int32_t length) {
  int32_t count = 0;
  for (int32_t i = 0; i < length; ++count) i += 1 + I18N_TrailByteCount(charset, static_cast<unsigned char>(bytes[i]));
  return count;
}

// Stops at the NUL when the text has fewer characters. Trail bytes are stepped over unread, so the
// text must end with a whole character.
int32_t I18N_CharsToBytes(int charset, const char* bytes, int32_t count) {
  int32_t i = 0;
  for (int32_t c = 0; c < count && bytes[i]; ++c)
    i += 1 + I18N_TrailByteCount(charset, static_cast<unsigned char>(bytes[i]));
  return i;
}

// Shortens the text to at most `maximum` bytes by putting "..." in its middle, cutting between
// characters. The buffer needs room for one more byte, the NUL, and may be the text itself.
void I18N_MidTruncate(int charset, const char* text, char* buffer, int32_t maximum) {
  const int32_t len = static_cast<int32_t>(std::strlen(text));
  if (len <= maximum) {
    if (buffer != text) std::memmove(buffer, text, len + 1);
    return;
  }
  auto charLen = [&](int32_t at) {
    const int n = I18N_CharByteLen(charset, text + at);
    return n > 0 ? n : 1;
  };
  if (maximum < 3) {
    // No room for the ellipsis: the whole characters that fit.
    int32_t keep = 0;
    while (keep < len && keep + charLen(keep) <= maximum) keep += charLen(keep);
    if (keep > 0) std::memmove(buffer, text, keep);
    buffer[keep > 0 ? keep : 0] = '\0';
    return;
  }
  // Bytes for each side of the dots. With a maximum of 10 it is 3, so "abcdefghijkl" becomes
  // "abc...jkl", nine bytes long.
  const int32_t h = (maximum - 3) / 2;
  int32_t head = 0;
  while (head < len) {
    const int n = charLen(head);
    // The head stops before a character that would pass h. The tail below skips forward to a
    // character start, so neither side takes more than h bytes.
    if (head + n > h) break;
    head += n;
  }
  int32_t tail = 0;
  while (tail < len && tail < len - h) tail += charLen(tail);
  if (tail > len) tail = len;
  std::string out(text, head);
  out += "...";
  out.append(text + tail);
  // Written from a separate string, since filling the buffer piece by piece would overwrite the
  // tail when buffer and text are the same.
  std::memcpy(buffer, out.c_str(), out.size() + 1);
}

const char* I18N_DefaultNbsp() { return I18N_NbspFor(CS_LATIN1); }

// Returns a constant string that must not be freed. It can be two bytes long, as for UTF-8, and
// charsets not listed get an ordinary blank.
const char* I18N_NbspFor(int charset) {
  switch (charset & 0xF7FF) {
    case 2:
    case 10:
    case 15:
    case 16:
    case 18:
    case 20:
    case 41:
    case 43:
    case 44:
    case 64: return "\xA0";
    case 6:
    case 11:
    case 40:
    case 42:
    case 46: return "\xCA";
    case 39: return "\x9A";
    case 290: return "\xC2\xA0";
    default: return " ";
  }
}

bool I18N_CharsEqual(int charset, const char* a, const char* b, int* length) {
  const int la = I18N_CharByteLen(charset, a), lb = I18N_CharByteLen(charset, b);
  // Set even when the characters differ, and at least 1, so a caller can step by it.
  if (length) *length = la ? la : 1;
  return la == lb && std::memcmp(a, b, la) == 0;
}

// Characters of different length are unequal before any folding. Single bytes compare in lower
// case and pairs through the fold table, while longer characters must match byte for byte.
bool I18N_CharsEqualFolded(int charset, const char* a, const char* b, int* length) {
  const int la = I18N_CharByteLen(charset, a), lb = I18N_CharByteLen(charset, b);
  if (length) *length = la ? la : 1;
  if (la != lb) return false;
  if (la == 1) return I18N_LowerByte(charset, *U(a)) == I18N_LowerByte(charset, *U(b));
  if (la == 2) {
    // Copies, because FoldPair writes to its arguments and both texts are const.
    unsigned char a0 = U(a)[0], a1 = U(a)[1], b0 = U(b)[0], b1 = U(b)[1];
    FoldPair(charset, &a0, &a1);
    FoldPair(charset, &b0, &b1);
    return a0 == b0 && a1 == b1;
  }
  return std::memcmp(a, b, la) == 0;
}

const char* I18N_FindText(int charset, const char* text, const char* pattern) {
  return Find(charset, text, pattern, I18N_CharsEqual);
}

const char* I18N_FindTextFolded(int charset, const char* text, const char* pattern) {
  return Find(charset, text, pattern, I18N_CharsEqualFolded);
}

// Works in place, which is possible because folding keeps each character's length. Line ends are
// taken out first, so that a folded header matches a pattern across its line break.
void I18N_FoldForSearch(int charset, char* text) {
  if (!text) return;
  char* o = text;
  for (const char* p = text; *p; ++p)
    if (*p != '\r' && *p != '\n') *o++ = *p;
  *o = 0;
  auto* s = reinterpret_cast<unsigned char*>(text);
  if (!RowsFor(charset)) {
    for (; *s; ++s) *s = I18N_LowerByte(charset, *s);
    return;
  }
  while (*s) {
    const int trail = I18N_TrailByteCount(charset, *s);
    // A character cut off by the NUL is left as it is. Stepping over it would go beyond the end of
    // the text.
    for (int k = 1; k <= trail; ++k)
      if (!s[k]) return;
    // Characters of three or four bytes have no fold table and are kept.
    if (trail == 0) *s = I18N_LowerByte(charset, *s);
    else if (trail == 1) FoldPair(charset, s, s + 1);
    s += 1 + trail;
  }
}

char* I18N_FoldedCopy(int charset, const char* text) {
  char* copy = strdup(text ? text : "");
  // A failed strdup needs no test here, as the folding returns at once on null.
  I18N_FoldForSearch(charset, copy);
  return copy;
}

char* I18N_DecodedFoldedCopy(int charset, const char* header) {
  char* decoded = I18N_DecodeHeaderForDisplay(header, charset, false);
  // Nothing was decoded, so the header's own bytes are folded. In both cases the caller frees the
  // result.
  if (!decoded) return I18N_FoldedCopy(charset, header);
  I18N_FoldForSearch(charset, decoded);
  return decoded;
}

int I18N_ContainsAtBoundary(int charset, const char* text, const char* pattern) {
  return I18N_FindText(charset, text, pattern) != nullptr;
}

int I18N_StringsEqual(int, const char* text, const char* pattern) {
  return text && pattern && std::strcmp(text, pattern) == 0;
}

int I18N_StartsWith(int, const char* text, const char* pattern) {
  return text && pattern && std::strncmp(text, pattern, std::strlen(pattern)) == 0;
}

// Matching bytes at the end are not enough. In Shift_JIS, 83 41 ends with the byte of "A", but the
// walk goes from 0 to 2 and misses offset 1, so the answer is 0.
int I18N_EndsWith(int charset, const char* text, const char* pattern) {
  if (!text || !pattern) return 0;
  const size_t lt = std::strlen(text), lp = std::strlen(pattern);
  if (lp > lt || std::strcmp(text + lt - lp, pattern) != 0) return 0;
  size_t p = 0;
  while (p < lt - lp) p += I18N_CharByteLen(charset, text + p);
  return p == lt - lp;
}

// Sorts the first character by its byte range: 0 for a single byte, 1 for half-width kana, 2 for
// letters, 3 for kana or Hangul, 4 for ideographs and 5 for the rest. Within a charset the tests
// run in order, and later ones rely on the earlier ones having failed.
int I18N_CjkCharClass(int charset, const char* text) {
  // Each further byte is read only when the one before it is not NUL, so short text is not
  // overrun.
  const unsigned b = U(text)[0], c = b ? U(text)[1] : 0, d = c ? U(text)[2] : 0;
  auto in = [](unsigned x, unsigned lo, unsigned hi) { return x >= lo && x <= hi; };
  const int id = charset & 0xF7FF;
  if (id == CS_SJIS && in(b, 0xA0, 0xE0)) return 1;
  // Also catches a lead byte whose second byte is missing, so the cases below can count on two
  // bytes.
  if (b < 0x80 || I18N_CharByteLen(charset, text) <= 1) return 0;
  switch (id) {
    case CS_SJIS:
      if ((b == 0x82 && in(c, 0x60, 0x9A)) || (b == 0x83 && (in(c, 0x9F, 0xB6) || in(c, 0xBF, 0xD0))) ||
          (b == 0x84 && (in(c, 0x40, 0x8F) || in(c, 0xBF, 0xD0))))
        return 2;
      if ((b == 0x81 && in(c, 0x5B, 0x5D)) || (b == 0x82 && in(c, 0x9F, 0xF1)) || (b == 0x83 && in(c, 0x40, 0x96)))
        return 3;
      return in(b, 0x88, 0xFC) ? 4 : 5;
    case CS_EUCJP:
      if (b == 0x8E) return 1;
      if ((b == 0x8F && in(c, 0xA6, 0xAF)) || (b == 0xA3 && (in(c, 0xC1, 0xDA) || in(c, 0xE1, 0xFA))) ||
          (b == 0xA6 && (in(c, 0xA1, 0xB8) || in(c, 0xC1, 0xD8))) ||
          (b == 0xA7 && (in(c, 0xA1, 0xC1) || in(c, 0xD1, 0xF1))))
        return 2;
      if (b == 0xA4 || b == 0xA5) return 3;
      return (b >= 0xB0 || (b == 0x8F && c > 0xB0)) ? 4 : 5;
    case 263:
      if ((b == 0xA2 && c > 0xCE) || (b == 0xA3 && in(c, 0x40, 0x73))) return 2;
      if (b == 0xA3 && (in(c, 0x74, 0x7E) || in(c, 0xA1, 0xBF))) return 3;
      return b > 0xA3 ? 4 : 5;
    case 264:
      if ((b == 0xA3 && (in(c, 0xC1, 0xDA) || in(c, 0xE1, 0xFA))) ||
          (b == 0xA6 && (in(c, 0xA1, 0xB8) || in(c, 0xC1, 0xD8))) ||
          (b == 0xA7 && (in(c, 0xA1, 0xC1) || in(c, 0xD1, 0xF1))) || (b == 0xA8 && in(c, 0xA1, 0xBA)))
        return 2;
      if (b == 0xA4 || b == 0xA5 || b == 0xA8) return 3;
      return in(b, 0xB0, 0xF7) ? 4 : 5;
    case 265:
      if ((b == 0xA4 && in(c, 0xC1, 0xFE)) || (b == 0xA5 && in(c, 0xA1, 0xC6))) return 2;
      return (b == 0xA5 && in(c, 0xC7, 0xF0)) ? 3 : 5;
    case CS_UTF8:
      if (in(b, 0xC0, 0xE0) || (b == 0xE1 && (in(c, 0x80, 0x83) || in(c, 0xB8, 0xBF))) ||
          (b == 0xEF && c == 0xBC && in(d, 0xA1, 0xBA)) || (b == 0xEF && c == 0xBD && in(d, 0x81, 0x9A)))
        return 2;
      // U+3042 is E3 81 82 and lands here with class 3.
      if ((b == 0xE1 && in(c, 0x84, 0x87)) || (b == 0xE3 && (in(c, 0x81, 0x85) || (c == 0x86 && d <= 0x8F))) ||
          (b == 0xEA && c >= 0xB0) || b == 0xEB || b == 0xEC || (b == 0xED && c < 0xA0) ||
          (b == 0xEF && c == 0xBD && d >= 0xAC) || (b == 0xEF && c == 0xBE) || (b == 0xEF && c == 0xBF && d < 0x9D))
        return 3;
      // U+4E00 is E4 B8 80, the first ideograph accepted here.
      return ((b == 0xE4 && c >= 0xB8) || in(b, 0xE5, 0xE9)) ? 4 : 5;
    case CS_EUCKR:
      if ((b == 0xA3 && (in(c, 0xC1, 0xDA) || in(c, 0xE1, 0xFA))) ||
          (b == 0xA5 && (in(c, 0xC1, 0xD8) || in(c, 0xE1, 0xF8))) ||
          (b == 0xAC && (in(c, 0xA1, 0xC2) || in(c, 0xD1, 0xF2))))
        return 2;
      if ((b == 0xA4 && in(c, 0xA1, 0xFE)) || in(b, 0xB0, 0xC8)) return 3;
      return in(b, 0xCA, 0xFD) ? 4 : 5;
    default: return 5;
  }
}

// Gives 1 for a character that must not start a line, 2 for one that must not end it and 0 for no
// rule. The value 3 occurs for UTF-8 alone.
int I18N_KinsokuClass(int charset, const char* text) {
  const BreakLists* l = text ? ListsFor(charset) : nullptr;
  if (!l || !*text) return 0;
  // Asked first, so a character in both lists, as 0xFF0E is for charset 264, counts as one that
  // must not start a line.
  if (BeginsWithAny(text, l->noBegin)) return 1;
  if (BeginsWithAny(text, l->noEnd)) return 2;
  // Lead bytes up to 0xE2 cover the code points up to U+2FFF, which lie below the kana and the
  // ideographs.
  if ((charset & 0xF7FF) == CS_UTF8) return U(text)[0] <= 0xE2 ? 3 : 0;
  return 0;
}

char* I18N_CollationLocale(const char* locale) {
  static std::once_flag once;
  static std::string deflt;
  // Keeps the collation locale as it stood at the first call. Later calls with a null locale
  // return this one, whatever is set by then.
  std::call_once(once, [] {
    const char* now = setlocale(LC_COLLATE, nullptr);
    deflt = now ? now : "C";
  });
  if (!locale) return strdup(deflt.c_str());
  const char* now = setlocale(LC_COLLATE, nullptr);
  // Copied, because the string setlocale returns may be overwritten by the next call to it.
  const std::string previous = now ? now : "C";
  const char* set = setlocale(LC_COLLATE, locale);
  // A refused name leaves the locale unchanged, so there is nothing to restore.
  if (!set) return nullptr;
  char* copy = strdup(set);
  // The locale belongs to the whole process, so the earlier one is put back at once. The name has
  // to be copied before this call, which may overwrite it.
  setlocale(LC_COLLATE, previous.c_str());
  return copy;
}

// Returns a string for the caller to free: a collation key if one can be made, otherwise the
// readable text itself. A charset of 0 is taken as Latin-1.
char* I18N_HeaderSortKey(const char* header, int charset) {
  if (!charset) charset = CS_LATIN1;
  char* decoded = I18N_DecodeHeaderForDisplay(header, charset, false);
  const char* text = decoded ? decoded : (header ? header : "");
  const char* locale = setlocale(LC_COLLATE, nullptr);
  char* key = I18N_CollationKey(text, charset, locale);
  if (key) {
    // `text` may point into the decoded string, so it can be freed only now that the key exists.
    std::free(decoded);
    return key;
  }
  return decoded ? decoded : strdup(text);
}

namespace {

// Never 0, so code that steps through text by this value moves on even at a NUL.
int HookByteLen(uint16_t charset, const unsigned char* text) {
  const int n = I18N_CharByteLen(charset, reinterpret_cast<const char*>(text));
  return n ? n : 1;
}

int HookColumns(uint16_t charset, const unsigned char* text) {
  return I18N_CharColumns(charset, reinterpret_cast<const char*>(text));
}

int HookBreakClass(uint16_t charset, const unsigned char* text) {
  const int k = I18N_KinsokuClass(charset, reinterpret_cast<const char*>(text));
  // Class 3 is turned into 0, so the hook's users see only 0, 1 and 2.
  return k == 3 ? 0 : k;
}

// Static, because its address is handed over when the hooks are installed.
const XP_IntlHooks kHooks = {HookByteLen, HookColumns, HookBreakClass, nullptr};

}  // namespace

void I18N_InstallIntlHooks() { XP_SetIntlHooks(&kHooks); }
