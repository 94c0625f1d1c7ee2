// Character references: named (with case), decimal, and the Windows-1252
// reading of 128..159. Decoding works in place; a replacement is never longer
// than the reference it replaces.
#include <cstring>

#include "charset/csid.h"
#include "charset/csmbtext.h"
#include "charset/csunicode.h"
#include "layout/pa_parse.h"

namespace {

// The length leaves out the terminating zero, so it can be used directly with memcmp on text that
// isn't terminated.
struct Entity {
  const char* name;
  uint8_t length;
  uint16_t value;
};

// sizeof a string literal counts its final zero, hence the minus 1. This works only with literals,
// not with pointers.
#define E(n, v) \
  { n, sizeof(n) - 1, v }
// Matching is exact in case, so a name with several accepted spellings, such as "lt" and "LT",
// needs an entry for each.
const Entity kEntities[] = {
    E("lt", 60),      E("gt", 62),      E("amp", 38),     E("quot", 34),    E("LT", 60),      E("GT", 62),
    E("AMP", 38),     E("QUOT", 34),    E("nbsp", 160),   E("reg", 174),    E("REG", 174),    E("copy", 169),
    E("COPY", 169),   E("iexcl", 161),  E("cent", 162),   E("pound", 163),  E("curren", 164), E("yen", 165),
    E("brvbar", 166), E("sect", 167),   E("uml", 168),    E("ordf", 170),   E("laquo", 171),  E("not", 172),
    E("shy", 173),    E("macr", 175),   E("deg", 176),    E("plusmn", 177), E("sup2", 178),   E("sup3", 179),
    E("acute", 180),  E("micro", 181),  E("para", 182),   E("middot", 183), E("cedil", 184),  E("sup1", 185),
    E("ordm", 186),   E("raquo", 187),  E("frac14", 188), E("frac12", 189), E("frac34", 190), E("iquest", 191),
    E("Agrave", 192), E("Aacute", 193), E("Acirc", 194),  E("Atilde", 195), E("Auml", 196),   E("Aring", 197),
    E("AElig", 198),  E("Ccedil", 199), E("Egrave", 200), E("Eacute", 201), E("Ecirc", 202),  E("Euml", 203),
    E("Igrave", 204), E("Iacute", 205), E("Icirc", 206),  E("Iuml", 207),   E("ETH", 208),    E("Ntilde", 209),
    E("Ograve", 210), E("Oacute", 211), E("Ocirc", 212),  E("Otilde", 213), E("Ouml", 214),   E("times", 215),
    E("Oslash", 216), E("Ugrave", 217), E("Uacute", 218), E("Ucirc", 219),  E("Uuml", 220),   E("Yacute", 221),
    E("THORN", 222),  E("szlig", 223),  E("agrave", 224), E("aacute", 225), E("acirc", 226),  E("atilde", 227),
    E("auml", 228),   E("aring", 229),  E("aelig", 230),  E("ccedil", 231), E("egrave", 232), E("eacute", 233),
    E("ecirc", 234),  E("euml", 235),   E("igrave", 236), E("iacute", 237), E("icirc", 238),  E("iuml", 239),
    E("eth", 240),    E("ntilde", 241), E("ograve", 242), E("oacute", 243), E("ocirc", 244),  E("otilde", 245),
    E("ouml", 246),   E("divide", 247), E("oslash", 248), E("ugrave", 249), E("uacute", 250), E("ucirc", 251),
    E("uuml", 252),   E("yacute", 253), E("thorn", 254),  E("yuml", 255),   E("euro", 8364),
};
#undef E
// Adding or removing an entry fails the build until this count is changed too.
static_assert(sizeof(kEntities) / sizeof(kEntities[0]) == 107);

// Marks a number that stands for no character; PARSE_DecodeOneEntity leaves such a reference as it
// was written.
constexpr uint16_t kNone = 0xFFFD;
// Indexed by the value minus 128: reference 145 reads entry 17, which is 8216.
const uint16_t kWindows1252[32] = {kNone, kNone, 8218,  402,   8222,  8230,  8224, 8225,  710,   8240, 352,
                                   8249,  338,   kNone, kNone, kNone, kNone, 8216, 8217,  8220,  8221, 8226,
                                   8211,  8212,  732,   8482,  353,   8250,  339,  kNone, kNone, 376};

// Plain substitutes for when the charset cannot express the character. Null means there is none
// and the question mark stays.
const char* AsciiFallback(uint16_t v) {
  switch (v) {
    case 169: return "(C)";
    case 174: return "(R)";
    case 338: return "OE";
    case 339: return "oe";
    case 352: return "S";
    case 353: return "s";
    case 376: return "Y";
    case 402: return "f";
    case 710: return "^";
    case 732: return "~";
    case 8211:
    case 8212: return "-";
    case 8216: return "`";
    case 8217: return "'";
    case 8218: return ",";
    case 8220:
    case 8221: return "\"";
    case 8222: return ",,";
    case 8226: return "*";
    case 8230: return "...";
    case 8249: return "<";
    case 8250: return ">";
    case 8364: return "EUR";
    case 8482: return "[tm]";
    default: return nullptr;
  }
}

// Setting bit 0x20 folds capitals onto small letters, so one range test serves both. Bytes of 128
// and above fall outside it.
bool IsAlpha(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value as text of the charset, at most 10 bytes.
int32_t ValueText(uint16_t value, int charset, char* out) {
  // Charset 0 means none was given and is read as Latin-1.
  int cs = charset ? charset : CS_LATIN1;
  // The no-break space is taken from the charset's own text for it. If that is missing, empty or
  // over 10 bytes, the single byte 0xA0 is used.
  if (value == 160) {
    const char* nb = I18N_NbspFor(cs);
    if (!nb) nb = I18N_DefaultNbsp();
    size_t n = nb ? strlen(nb) : 0;
    if (n == 0 || n > 10) {
      out[0] = static_cast<char>(0xA0);
      return 1;
    }
    memcpy(out, nb, n);
    return static_cast<int32_t>(n);
  }
  unsigned char buffer[11];
  int32_t n = I18N_UnicodeToText(cs, &value, 1, buffer, sizeof buffer);
  if (n <= 0) {
    buffer[0] = '?';
    n = 1;
  }
  // A lone question mark is taken as a failed conversion. A genuine one, value 63, has no
  // substitute and so passes through unchanged.
  if (n == 1 && buffer[0] == '?') {
    if (const char* f = AsciiFallback(value)) {
      size_t k = strlen(f);
      memcpy(out, f, k);
      return static_cast<int32_t>(k);
    }
  }
  memcpy(out, buffer, static_cast<size_t>(n));
  return n;
}

}  // namespace

int32_t PARSE_ParseDecimalReference(const char* text, int32_t length, int32_t* consumed) {
  int32_t i = 0;
  uint32_t value = 0;
  while (i < length && IsDigit(static_cast<unsigned char>(text[i]))) {
    // Adding stops once the value is over 65535, so it can't pass 655359 and never wraps, however
    // many digits follow. The digits are still consumed, and the result is a question mark.
    if (value <= 65535) value = value * 10 + static_cast<uint32_t>(text[i] - '0');
    ++i;
  }
  *consumed = i;
  if (i == 0 || value > 65535) return '?';
  if (value >= 128 && value <= 159) return kWindows1252[value - 128];
  return static_cast<int32_t>(value);
}

// Returns how many bytes of text the reference takes up, or 0 if it should stay as it is. out
// needs room for 10 bytes.
int32_t PARSE_DecodeOneEntity(const char* text, int32_t length, char* out, int32_t* outLength, int charset) {
  *outLength = 0;
  if (length < 2 || text[0] != '&') return 0;
  int32_t used;
  uint16_t value;
  if (text[1] == '#') {
    int32_t digits;
    int32_t v = PARSE_ParseDecimalReference(text + 2, length - 2, &digits);
    // "&#" without a digit turns into a question mark and uses up just those two bytes.
    if (digits == 0) {
      out[0] = '?';
      *outLength = 1;
      return 2;
    }
    used = 2 + digits;
    value = static_cast<uint16_t>(v);
  } else {
    const Entity* hit = nullptr;
    for (const Entity& e : kEntities) {
      // The length test comes first, so memcmp never reads past the end of the text.
      if (e.length + 1 > length || memcmp(text + 1, e.name, e.length) != 0) continue;
      // A name counts only if no letter or digit follows, so "&notin" is not taken for "not". This
      // also makes the order of the table irrelevant, as no second entry can match. The end of the
      // text counts as a boundary.
      unsigned char next = e.length + 1 < length ? static_cast<unsigned char>(text[e.length + 1]) : 0;
      if (IsAlpha(next) || IsDigit(next)) continue;
      hit = &e;
      break;
    }
    if (!hit) return 0;
    used = 1 + hit->length;
    value = hit->value;
  }
  if (value == kNone) return 0;
  char buffer[11];
  int32_t n = ValueText(value, charset, buffer);
  // The closing semicolon is optional but is swallowed when present: "&lt;" takes 4 bytes and
  // "&lt" takes 3.
  int32_t total = used + (used < length && text[used] == ';' ? 1 : 0);
  if (n > total) return 0;  // never grows the text
  memcpy(out, buffer, static_cast<size_t>(n));
  *outLength = n;
  return total;
}

// r reads and w writes in the same buffer, with w never ahead of r. "a &lt; b" shrinks from 8
// bytes to the 5 of "a < b". A non-null result points at a reference cut off by the block's end;
// it lies unmoved in text, is not counted in outLength, and has to be presented again with the
// next block.
char* PARSE_DecodeEntities(char* text, int32_t length, int32_t* outLength, bool final, int charset) {
  int32_t r = 0, w = 0;
  char* unfinished = nullptr;
  while (r < length) {
    const char* amp = static_cast<const char*>(memchr(text + r, '&', static_cast<size_t>(length - r)));
    int32_t stop = amp ? static_cast<int32_t>(amp - text) : length;
    if (w != r) memmove(text + w, text + r, static_cast<size_t>(stop - r));
    w += stop - r;
    r = stop;
    if (r >= length) break;
    // A lone '&' at the very end could still begin a reference, so it is held back unless this is
    // the final block.
    if (r + 1 >= length) {
      if (!final) {
        unfinished = text + r;
        break;
      }
      text[w++] = '&';
      ++r;
      break;
    }
    unsigned char c = static_cast<unsigned char>(text[r + 1]);
    if (IsAlpha(c) || c == '#') {
      // Whether the reference may go on in the next block: no name or number
      // of a reference is this long, so the look stops there, and a text of
      // many '&' without ';' is read in one pass.
      int32_t e = r + 1;
      const int32_t bound = length - e > 32 ? e + 32 : length;
      while (e < bound && text[e] != ';' && !IsSpace(static_cast<unsigned char>(text[e]))) ++e;
      // Reaching the end of the block without a semicolon or space means the name may be
      // incomplete. In "fish &am" the last three bytes are held back and outLength is 5. With more
      // than 32 bytes left, the look stops before the end and nothing is held back.
      if (e >= length && !final) {
        unfinished = text + r;
        break;
      }
      char out[11];
      int32_t n;
      int32_t used = PARSE_DecodeOneEntity(text + r, length - r, out, &n, charset);
      if (used > 0) {
        // The replacement comes from a separate buffer and is no longer than the bytes used, so
        // writing it can't overrun unread text.
        memcpy(text + w, out, static_cast<size_t>(n));
        w += n;
        r += used;
        continue;
      }
    }
    // Not a reference: only the '&' itself is copied, and the text after it is scanned as usual.
    text[w++] = '&';
    ++r;
  }
  *outLength = w;
  return unfinished;
}
