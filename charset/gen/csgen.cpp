// Writes the charset subsystem's generated tables (charset/*_table.inc) from
// the published mappings: the single-byte charsets as ICU carries them, the
// CJK standards (JIS X 0208 and 0212, GB 2312, KS C 5601, CNS 11643, Big5)
// and T.61 as glibc's iconv does (ICU's converters of those add vendor rows
// and user areas), perl's Encode for the Symbol and Dingbats fonts. The
// program's own deviations from the current mappings are patched in here, so
// that the committed tables are exactly what this program prints; the
// charset tests hold every CJK code against iconv with the same deviations.
//
//   csgen OUTDIR          write the tables into OUTDIR
//   csgen --check DIR     regenerate in memory; exit 1 when a file in DIR differs
#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>

namespace {

constexpr uint16_t kNone = 0xFFFD;
using Map = std::vector<uint16_t>;  // 65536 entries, kNone where unmapped

Map EmptyMap() { return Map(65536, kNone); }

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "csgen: %s\n", why.c_str());
  std::exit(2);
}

// One ICU converter with stop callbacks both ways, so that an unmapped code
// is an error rather than a substitution character.
class Icu {
 public:
  explicit Icu(const char* name) {
    UErrorCode e = U_ZERO_ERROR;
    cnv_ = ucnv_open(name, &e);
    if (U_FAILURE(e) || !cnv_) Die(std::string("no ICU converter ") + name);
    e = U_ZERO_ERROR;
    ucnv_setToUCallBack(cnv_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
    ucnv_setFromUCallBack(cnv_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
  }
  ~Icu() { ucnv_close(cnv_); }
  Icu(const Icu&) = delete;
  Icu& operator=(const Icu&) = delete;

  // The single UCS-2 unit the bytes decode to, or kNone.
  uint16_t Decode(const std::string& bytes) {
    ucnv_reset(cnv_);
    UChar out[4];
    UChar* o = out;
    const char* s = bytes.data();
    UErrorCode e = U_ZERO_ERROR;
    ucnv_toUnicode(cnv_, &o, out + 4, &s, bytes.data() + bytes.size(), nullptr, true, &e);
    if (U_FAILURE(e) || o - out != 1 || s != bytes.data() + bytes.size()) return kNone;
    if (U_IS_SURROGATE(out[0]) || out[0] == 0xFFFD) return kNone;
    return out[0];
  }
  // The bytes ICU writes for a unit without fallbacks, or "".
  std::string Encode(uint16_t u) {
    ucnv_reset(cnv_);
    UChar in[1] = {u};
    const UChar* s = in;
    char out[8];
    char* o = out;
    UErrorCode e = U_ZERO_ERROR;
    ucnv_fromUnicode(cnv_, &o, out + 8, &s, in + 1, nullptr, true, &e);
    if (U_FAILURE(e)) return "";
    return std::string(out, o);
  }

 private:
  UConverter* cnv_ = nullptr;
};

std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int x : b) s.push_back(static_cast<char>(x));
  return s;
}

// A charset table: the to-Unicode map by the charset's code, and the code
// ICU prefers for a unit when several codes read as it.
struct Table {
  explicit Table(std::string t) : tag(std::move(t)) {}
  std::string tag;
  Map to = EmptyMap();
  std::map<uint16_t, uint16_t> preferred;  // unit -> code
};

// Single-byte table from ICU over the given byte ranges.
Table SingleByte(const std::string& tag, const char* icuName, std::vector<std::pair<int, int>> ranges) {
  Table t(tag);
  Icu icu(icuName);
  for (auto [a, b] : ranges)
    for (int c = a; c <= b; ++c) t.to[c] = icu.Decode(Bytes({c}));
  return t;
}

// Two-byte EUC plane from ICU: the prefix bytes, then two bytes 0xA1-0xFE,
// stored by 7-bit code.
template <class Codec = Icu>
Table EucPlane(const std::string& tag, const char* icuName, const std::string& prefix) {
  Table t(tag);
  Codec icu(icuName);
  for (int h = 0xA1; h <= 0xFE; ++h)
    for (int l = 0xA1; l <= 0xFE; ++l) {
      std::string b = prefix + Bytes({h, l});
      uint16_t u = icu.Decode(b);
      if (u == kNone) continue;
      uint16_t code = static_cast<uint16_t>(((h & 0x7F) << 8) | (l & 0x7F));
      t.to[code] = u;
      if (icu.Encode(u) == b) t.preferred[u] = code;
    }
  return t;
}

Table Perl(const std::string& tag, const char* encoding) {
  Table t(tag);
  std::string cmd = std::string("perl -MEncode -e 'for $i (0x20..0xFF) { my $c = decode(\"") + encoding +
                    "\", chr($i), Encode::FB_QUIET); printf \"%02X %04X\\n\", $i, ord($c) if length $c }'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) Die("cannot run perl");
  unsigned b, u;
  while (std::fscanf(p, "%x %x", &b, &u) == 2)
    if (b < 256 && u < 0x10000 && u != 0xFFFD) t.to[b] = static_cast<uint16_t>(u);
  if (pclose(p) != 0) Die(std::string("perl Encode lacks ") + encoding);
  return t;
}

uint16_t IconvDecode(iconv_t cd, const std::string& bytes) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[8];
  std::memcpy(in, bytes.data(), bytes.size());
  char* ip = in;
  size_t il = bytes.size();
  unsigned char out[8];
  char* op = reinterpret_cast<char*>(out);
  size_t ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return kNone;
  if (iconv(cd, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return kNone;
  if (sizeof out - ol != 2) return kNone;
  uint16_t u = static_cast<uint16_t>(out[0] | (out[1] << 8));
  return u == 0xFFFD ? kNone : u;
}

// One glibc iconv charset both ways, through UCS-2LE: the published
// mappings of the CJK standards without vendor rows or substitutions.
class Iconv {
 public:
  explicit Iconv(const char* name) {
    to_ = iconv_open("UCS-2LE", name);
    from_ = iconv_open(name, "UCS-2LE");
    if (to_ == reinterpret_cast<iconv_t>(-1) || from_ == reinterpret_cast<iconv_t>(-1))
      Die(std::string("glibc iconv lacks ") + name);
  }
  ~Iconv() {
    iconv_close(to_);
    iconv_close(from_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  uint16_t Decode(const std::string& bytes) { return IconvDecode(to_, bytes); }
  std::string Encode(uint16_t u) {
    iconv(from_, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    char* ip = in;
    size_t il = 2;
    char out[16];
    char* op = out;
    size_t ol = sizeof out;
    if (iconv(from_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return "";
    if (iconv(from_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return "";
    return std::string(out, op);
  }

 private:
  iconv_t to_, from_;
};

// T.61: single bytes, and a non-spacing accent 0xC1-0xCF with a letter as
// one two-byte code.
Table T61() {
  Table t("t61");
  iconv_t cd = iconv_open("UCS-2LE", "T.61-8BIT");
  if (cd == reinterpret_cast<iconv_t>(-1)) Die("glibc iconv lacks T.61-8BIT");
  for (int c = 0x20; c <= 0xFF; ++c)
    if (c < 0xC0 || c > 0xCF) t.to[c] = IconvDecode(cd, Bytes({c}));
  for (int a = 0xC1; a <= 0xCF; ++a)
    for (int l = 0x41; l <= 0x7A; ++l) t.to[(a << 8) | l] = IconvDecode(cd, Bytes({a, l}));
  iconv_close(cd);
  return t;
}

// The from-Unicode map: every unit that some code reads as, written as the
// code ICU prefers, else the lowest such code.
Map Invert(const Table& t) {
  Map from = EmptyMap();
  for (int c = 65535; c >= 0; --c)
    if (t.to[c] != kNone) from[t.to[c]] = static_cast<uint16_t>(c);
  for (auto [u, c] : t.preferred)
    if (t.to[c] == u) from[u] = c;
  return from;
}

// The range-list layout: [n, format offset, item offset, mapping offset,
// formats (4 bits an item), items (3 units), mapping]. Long runs of one
// offset become offset ranges, isolated codes single items, and the rest
// ranges through the mapping array (short gaps filled with U+FFFD).
std::vector<uint16_t> Compress(const Map& m) {
  struct Item {
    int format;
    uint16_t a, b, c;
  };
  std::vector<Item> items;
  std::vector<uint16_t> mapping;
  int i = 0;
  auto runEnd = [&](int s) {  // last code of the constant-offset run at s
    int k = s;
    while (k + 1 < 65536 && m[k + 1] != kNone && m[k + 1] - (k + 1) == m[s] - s) ++k;
    return k;
  };
  while (i < 65536) {
    if (m[i] == kNone) {
      ++i;
      continue;
    }
    int k = runEnd(i);
    if (k - i + 1 >= 8) {
      items.push_back({0, uint16_t(i), uint16_t(k), m[i]});
      i = k + 1;
      continue;
    }
    // Gather short runs and small gaps into one mapped range.
    int start = i, last = k;
    int j = k + 1;
    while (j < 65536) {
      int gap = 0;
      while (j < 65536 && m[j] == kNone && gap <= 2) ++j, ++gap;
      if (j >= 65536 || m[j] == kNone) break;
      int r = runEnd(j);
      if (r - j + 1 >= 8) break;
      last = r;
      j = r + 1;
    }
    if (start == last) {
      items.push_back({2, uint16_t(start), 0, m[start]});
    } else {
      items.push_back({1, uint16_t(start), uint16_t(last), uint16_t(mapping.size())});
      for (int c = start; c <= last; ++c) mapping.push_back(m[c]);
    }
    i = last + 1;
  }
  const size_t n = items.size();
  const size_t fmtUnits = (n + 3) / 4;
  std::vector<uint16_t> out;
  out.push_back(uint16_t(n));
  out.push_back(uint16_t(4));
  out.push_back(uint16_t(4 + fmtUnits));
  out.push_back(uint16_t(4 + fmtUnits + 3 * n));
  if (4 + fmtUnits + 3 * n + mapping.size() > 65535) Die("table too large for 16-bit offsets");
  std::vector<uint16_t> fmt(fmtUnits, 0);
  for (size_t k = 0; k < n; ++k) fmt[k / 4] = uint16_t(fmt[k / 4] | (items[k].format << (4 * (k % 4))));
  out.insert(out.end(), fmt.begin(), fmt.end());
  for (const Item& it : items) {
    out.push_back(it.a);
    out.push_back(it.b);
    out.push_back(it.c);
  }
  out.insert(out.end(), mapping.begin(), mapping.end());
  return out;
}

void Array(std::ostringstream& o, const char* type, const std::string& name, const std::vector<unsigned>& v,
           int perLine, int width) {
  o << "static const " << type << " " << name << "[" << v.size() << "] = {\n";
  for (size_t i = 0; i < v.size(); ++i) {
    if (i % perLine == 0) o << "   ";
    char buf[16];
    std::snprintf(buf, sizeof buf, " 0x%0*X,", width, v[i]);
    o << buf;
    if (i % perLine == size_t(perLine - 1) || i + 1 == v.size()) o << "\n";
  }
  o << "};\n";
}

std::vector<unsigned> Widen(const std::vector<uint16_t>& v) { return std::vector<unsigned>(v.begin(), v.end()); }

const char* kHeader = "// Generated by charset/gen/csgen.cpp; do not edit.\n";

// --- the tables -------------------------------------------------------------

struct Tables {
  std::map<std::string, Table> t;
  const Table& operator[](const std::string& k) const { return t.at(k); }
};

Tables Build() {
  Tables all;
  auto add = [&](Table t) { all.t.emplace(t.tag, std::move(t)); };
  const std::vector<std::pair<int, int>> iso = {{0x20, 0x7E}, {0xA0, 0xFF}};
  const std::vector<std::pair<int, int>> win = {{0x20, 0x7E}, {0x80, 0xFF}};

  {
    Table a("ascii");
    for (int c = 0; c < 0x80; ++c) a.to[c] = uint16_t(c);
    add(a);
  }
  add(SingleByte("latin1", "ISO-8859-1", iso));
  add(SingleByte("latin2", "ISO-8859-2", iso));
  add(SingleByte("latin4", "ISO-8859-4", iso));
  add(SingleByte("cyrillic", "ISO-8859-5", iso));
  {
    // As first published: no euro, drachma or ypogegrammeni, and the two
    // quotation marks as modifier letters.
    Table g = SingleByte("greek", "ISO-8859-7", iso);
    g.to[0xA1] = 0x02BD;
    g.to[0xA2] = 0x02BC;
    g.to[0xA4] = g.to[0xA5] = g.to[0xAA] = kNone;
    add(g);
  }
  add(SingleByte("latin5", "ISO-8859-9", iso));
  add(SingleByte("latin9", "ISO-8859-15", iso));
  {
    Table k = SingleByte("koi8r", "KOI8-R", {{0x20, 0xFF}});
    k.to[0x7F] = kNone;
    add(k);
  }
  add(SingleByte("cp866", "ibm-866", {{0x20, 0xFF}}));
  add(SingleByte("cp1250", "windows-1250", win));
  add(SingleByte("cp1251", "windows-1251", win));
  add(SingleByte("cp1253", "windows-1253", win));
  add(SingleByte("cp1257", "windows-1257", win));
  {
    Table s = Perl("symbol", "AdobeSymbol");
    s.to[0xF0] = 0xF8FF;
    add(s);
  }
  add(Perl("dingbats", "AdobeZdingbat"));
  {
    // JIS X 0201: the Roman half keeps backslash and tilde as ASCII.
    Table x("x0201");
    for (int c = 0x20; c <= 0x7E; ++c) x.to[c] = uint16_t(c);
    for (int c = 0xA1; c <= 0xDF; ++c) x.to[c] = uint16_t(0xFF61 + c - 0xA1);
    add(x);
  }
  {
    Table j = EucPlane<Iconv>("jis0208", "EUC-JP", "");
    j.to[0x2140] = 0x005C;  // the full-width backslash position reads as ASCII
    j.preferred.erase(0xFF3C);
    add(j);
    // Shift_JIS: JIS X 0208 by Shift_JIS code, single bytes as JIS X 0201.
    Table s("sjis");
    for (int c = 0x20; c <= 0x7E; ++c) s.to[c] = uint16_t(c);
    for (int c = 0xA1; c <= 0xDF; ++c) s.to[c] = uint16_t(0xFF61 + c - 0xA1);
    for (int code = 0; code < 65536; ++code) {
      if (j.to[code] == kNone) continue;
      int h = code >> 8, l = code & 0xFF;
      int s1 = ((h + 1) >> 1) + (h < 0x5F ? 0x70 : 0xB0);
      int s2 = l + ((h & 1) ? (l >= 0x60 ? 0x20 : 0x1F) : 0x7E);
      uint16_t sc = uint16_t((s1 << 8) | s2);
      s.to[sc] = j.to[code];
      auto p = j.preferred.find(j.to[code]);
      if (p != j.preferred.end() && p->second == code) s.preferred[j.to[code]] = sc;
    }
    add(s);
  }
  add(EucPlane<Iconv>("jis0212", "EUC-JP", Bytes({0x8F})));
  {
    Table g = EucPlane<Iconv>("gb2312", "GB2312", "");
    g.to[0x212C] = 0x2225;  // the parallel sign as first published
    g.preferred.erase(0x2016);
    add(g);
  }
  {
    // As of 1987: the euro, registered and postal marks came in 1998.
    Table k = EucPlane<Iconv>("ksc5601", "EUC-KR", "");
    for (uint16_t code : {0x2266, 0x2267, 0x2268}) {
      k.preferred.erase(k.to[code]);
      k.to[code] = kNone;
    }
    add(k);
  }
  add(EucPlane<Iconv>("cns1", "EUC-TW", ""));
  add(EucPlane<Iconv>("cns2", "EUC-TW", Bytes({0x8E, 0xA2})));
  {
    Table b("big5");
    Iconv icu("BIG5");
    for (int h = 0x81; h <= 0xFE; ++h)
      for (int l = 0x40; l <= 0xFE; ++l) {
        if (l > 0x7E && l < 0xA1) continue;
        std::string by = Bytes({h, l});
        uint16_t u = icu.Decode(by);
        if (u == kNone) continue;
        b.to[(h << 8) | l] = u;
        if (icu.Encode(u) == by) b.preferred[u] = uint16_t((h << 8) | l);
      }
    add(b);
  }
  add(T61());
  return all;
}

std::string MapTables(const Tables& all) {
  std::ostringstream o;
  o << kHeader
    << "// Charset mapping tables: to-Unicode by the charset's code, from-Unicode by\n"
       "// the UCS-2 value, each in the range-list layout.\n";
  for (const auto& [tag, t] : all.t) {
    Array(o, "uint16_t", "kToU_" + tag, Widen(Compress(t.to)), 12, 4);
    Array(o, "uint16_t", "kFromU_" + tag, Widen(Compress(Invert(t))), 12, 4);
  }
  return o.str();
}

// 128-byte tables for the byte-to-byte pairs.
std::string EightBit(const Tables& all) {
  std::ostringstream o;
  o << kHeader
    << "// Byte tables for 0x80-0xFF of the single-byte pairs; \"?\" where the\n"
       "// target has no counterpart.\n";
  struct Pair {
    const char *name, *from, *to;
  } pairs[] = {
      {"Latin2ToCp1250", "latin2", "cp1250"},     {"Cp1250ToLatin2", "cp1250", "latin2"},
      {"CyrillicToKoi8r", "cyrillic", "koi8r"},   {"Koi8rToCyrillic", "koi8r", "cyrillic"},
      {"Koi8rToCp1251", "koi8r", "cp1251"},       {"Cp1251ToKoi8r", "cp1251", "koi8r"},
      {"CyrillicToCp1251", "cyrillic", "cp1251"}, {"Cp1251ToCyrillic", "cp1251", "cyrillic"},
      {"GreekToCp1253", "greek", "cp1253"},       {"Cp1253ToGreek", "cp1253", "greek"},
  };
  for (const Pair& p : pairs) {
    const Map from = Invert(all[p.to]);
    std::vector<unsigned> v(128);
    for (int b = 0x80; b <= 0xFF; ++b) {
      uint16_t u = all[p.from].to[b];
      uint16_t c = u == kNone ? kNone : from[u];
      v[b - 0x80] = (c == kNone || c > 0xFF) ? '?' : c;
    }
    if (std::string(p.name) == "Cp1251ToKoi8r") {
      // Punctuation that koi8-r lacks, as ASCII look-alikes.
      v[0x82 - 0x80] = ',';
      v[0x8B - 0x80] = '<';
      v[0x95 - 0x80] = '*';
      v[0x96 - 0x80] = v[0x97 - 0x80] = '-';
      v[0x9B - 0x80] = '>';
    }
    Array(o, "unsigned char", std::string("k8Bit") + p.name, v, 16, 2);
  }
  return o.str();
}

// Lower- and upper-case tables for 0x80-0xFF of the single-byte charsets.
std::string CaseTables(const Tables& all) {
  std::ostringstream o;
  o << kHeader << "// Case tables for the bytes 0x80-0xFF.\n";
  struct Cs {
    const char* tag;
    const char* name;
    bool upper;
  } sets[] = {{"latin1", "Latin1", true},     {"latin2", "Latin2", true}, {"latin4", "Latin4", true},
              {"cyrillic", "Cyrillic", true}, {"greek", "Greek", true},   {"latin5", "Latin5", true},
              {"koi8r", "Koi8r", false},      {"cp866", "Cp866", false}};
  for (const Cs& s : sets) {
    const Table& t = all[s.tag];
    const Map from = Invert(t);
    for (int up = 0; up < (s.upper ? 2 : 1); ++up) {
      std::vector<unsigned> v(128);
      for (int b = 0x80; b <= 0xFF; ++b) {
        v[b - 0x80] = b;
        uint16_t u = t.to[b];
        if (u == kNone) continue;
        UChar32 f = up ? u_toupper(u) : u_tolower(u);
        if (f != u && f < 0x10000 && from[f] != kNone && from[f] >= 0x80 && from[f] <= 0xFF) v[b - 0x80] = from[f];
      }
      std::string tag = s.tag;
      if (tag == "latin5") {
        // The windows-1254 pairs in the control range, and dotted capital I
        // with dotless small i.
        const int pairs[][2] = {{0x8A, 0x9A}, {0x8C, 0x9C}, {0x9F, 0xFF}, {0xDD, 0xFD}};
        for (auto& p : pairs) {
          if (up) v[p[1] - 0x80] = p[0];
          else v[p[0] - 0x80] = p[1];
        }
      }
      if (tag == "koi8r") {
        const int box[][2] = {{0xB2, 0xB1}, {0xB4, 0xA4}, {0xB6, 0xA6}, {0xB7, 0xA7}, {0xBC, 0xBD}};
        for (auto& p : box) v[p[0] - 0x80] = p[1];
      }
      Array(o, "unsigned char", std::string(up ? "kUpper" : "kLower") + s.name, v, 16, 2);
    }
  }
  return o.str();
}

// Half-width katakana 0xA1-0xDF to the Shift_JIS code of the full-width form.
uint16_t FullWidth(uint16_t u) {
  UErrorCode e = U_ZERO_ERROR;
  const UNormalizer2* nfkc = unorm2_getNFKCInstance(&e);
  UChar in[1] = {u}, out[8];
  int32_t n = unorm2_normalize(nfkc, in, 1, out, 8, &e);
  if (U_FAILURE(e) || n != 1) return kNone;
  return out[0];
}

std::string KanaTable(const Tables& all) {
  const Map from = Invert(all["sjis"]);
  std::vector<unsigned> v;
  for (int c = 0xA1; c <= 0xDF; ++c) {
    uint16_t f = FullWidth(uint16_t(0xFF61 + c - 0xA1));
    if (c == 0xDE) f = 0x309B;  // the spacing sound signs, not the combining ones
    if (c == 0xDF) f = 0x309C;
    if (f == kNone || from[f] == kNone) Die("no full-width form for a half-width kana");
    v.push_back(from[f]);
  }
  std::ostringstream o;
  o << kHeader
    << "// Shift_JIS codes of the full-width forms of the half-width katakana\n"
       "// 0xA1-0xDF.\n";
  Array(o, "uint16_t", "kHalfToFullSjis", v, 12, 4);
  return o.str();
}

// Search folding of a UCS-2 value: small letters, katakana for hiragana,
// full-size kana for small ones, full width for half-width kana.
uint16_t SearchFold(uint16_t u) {
  static const std::map<uint16_t, uint16_t> small = {
      {0x30A1, 0x30A2}, {0x30A3, 0x30A4}, {0x30A5, 0x30A6}, {0x30A7, 0x30A8}, {0x30A9, 0x30AA}, {0x30C3, 0x30C4},
      {0x30E3, 0x30E4}, {0x30E5, 0x30E6}, {0x30E7, 0x30E8}, {0x30EE, 0x30EF}, {0x30F5, 0x30AB}, {0x30F6, 0x30B1}};
  if (u >= 0xFF66 && u <= 0xFF9D) {
    uint16_t f = FullWidth(u);
    if (f != kNone) u = f;
  }
  if (u >= 0x3041 && u <= 0x3096) u = uint16_t(u + 0x60);  // hiragana to katakana
  auto s = small.find(u);
  if (s != small.end()) u = s->second;
  UChar32 l = u_tolower(u);
  if (l < 0x10000) u = uint16_t(l);
  return u;
}

// Entries (lead, first second byte, last second byte, new lead, new first)
// for the two-byte characters of an EUC charset (7-bit codes of the table,
// written with bit 7 set) and, for EUC-JP, the half-width kana 0x8E xx.
std::string FoldTable(const std::string& name, const Table& t, bool sevenBit, const Table* halfWidth) {
  const Map from = Invert(t);
  struct E {
    unsigned lead, first, last, nlead, nfirst;
  };
  std::vector<E> entries;
  auto add = [&](unsigned lead, unsigned second, unsigned nlead, unsigned nsecond) {
    if (!entries.empty()) {
      E& p = entries.back();
      if (p.lead == lead && p.last + 1 == second && p.nlead == nlead && p.nfirst + (second - p.first) == nsecond) {
        p.last = second;
        return;
      }
    }
    entries.push_back({lead, second, second, nlead, nsecond});
  };
  for (int code = 0; code < 65536; ++code) {
    uint16_t u = t.to[code];
    if (u == kNone || code < 0x100) continue;
    uint16_t f = SearchFold(u);
    if (f == u || from[f] == kNone || from[f] < 0x100) continue;
    unsigned c = sevenBit ? (code | 0x8080) : code, n = sevenBit ? (from[f] | 0x8080) : from[f];
    add(c >> 8, c & 0xFF, n >> 8, n & 0xFF);
  }
  if (halfWidth) {
    for (int b = 0xA6; b <= 0xDF; ++b) {
      uint16_t f = SearchFold(uint16_t(0xFF61 + b - 0xA1));
      if (from[f] == kNone) continue;
      unsigned n = from[f] | 0x8080;
      add(0x8E, b, n >> 8, n & 0xFF);
    }
  }
  std::sort(entries.begin(), entries.end(),
            [](const E& a, const E& b) { return a.lead != b.lead ? a.lead < b.lead : a.first < b.first; });
  std::vector<unsigned> v;
  for (const E& e : entries) v.insert(v.end(), {e.lead, e.first, e.last, e.nlead, e.nfirst});
  std::ostringstream o;
  Array(o, "unsigned char", "kFold" + name, v, 15, 2);
  return o.str();
}

std::string FoldTables(const Tables& all) {
  std::ostringstream o;
  o << kHeader
    << "// Search folding of two-byte characters: rows of (lead byte, first and\n"
       "// last second byte, new lead byte, new first second byte), sorted.\n";
  o << FoldTable("EucJp", all["jis0208"], true, &all["x0201"]);
  o << FoldTable("EucKr", all["ksc5601"], true, nullptr);
  o << FoldTable("EucTw", all["cns1"], true, nullptr);
  o << FoldTable("Big5", all["big5"], false, nullptr);
  return o.str();
}

// Big5 to CNS 11643 through the Unicode both read as: ranges over the Big5
// running index (157 codes per lead byte) with the plane and first code, and
// per plane ranges over the CNS running index (94 by 94) back to Big5.
std::string Big5Cns() {
  Iconv big5("BIG5"), tw("EUC-TW");
  struct R {
    unsigned from, plane, to, count;
  };
  std::vector<R> fwd;
  std::vector<std::vector<std::pair<unsigned, unsigned>>> back(5);  // plane -> (cns index, big5 index)
  for (int h = 0xA1; h <= 0xF9; ++h)
    for (int l = 0x40; l <= 0xFE; ++l) {
      if (l > 0x7E && l < 0xA1) continue;
      uint16_t u = big5.Decode(Bytes({h, l}));
      if (u == kNone) continue;
      std::string e = tw.Encode(u);
      unsigned plane, c1, c2;
      if (e.size() == 2 && (unsigned char)e[0] >= 0xA1) {
        plane = 1, c1 = (unsigned char)e[0], c2 = (unsigned char)e[1];
      } else if (e.size() == 4 && (unsigned char)e[0] == 0x8E) {
        plane = (unsigned char)e[1] - 0xA0, c1 = (unsigned char)e[2], c2 = (unsigned char)e[3];
      } else {
        continue;
      }
      if (plane < 1 || plane > 4) continue;
      unsigned bi = (h - 0xA1) * 157 + (l <= 0x7E ? l - 0x40 : l - 0xA1 + 63);
      unsigned ci = (c1 - 0xA1) * 94 + (c2 - 0xA1);
      if (!fwd.empty() && fwd.back().plane == plane && fwd.back().from + fwd.back().count == bi &&
          fwd.back().to + fwd.back().count == ci)
        ++fwd.back().count;
      else fwd.push_back({bi, plane, ci, 1});
    }
  // Back: every CNS code to the code Big5 itself writes for what it reads as
  // (a hanzi that a radical code also reads as goes to the hanzi's code).
  for (unsigned plane = 1; plane <= 4; ++plane)
    for (int c1 = 0xA1; c1 <= 0xFE; ++c1)
      for (int c2 = 0xA1; c2 <= 0xFE; ++c2) {
        const std::string code = plane == 1 ? Bytes({c1, c2}) : Bytes({0x8E, int(0xA0 + plane), c1, c2});
        const uint16_t u = tw.Decode(code);
        if (u == kNone) continue;
        const std::string b = big5.Encode(u);
        if (b.size() != 2 || big5.Decode(b) != u) continue;
        const unsigned h = (unsigned char)b[0], l = (unsigned char)b[1];
        if (h < 0xA1 || h > 0xF9 || (l > 0x7E && l < 0xA1) || l < 0x40) continue;
        back[plane].push_back(
            {unsigned((c1 - 0xA1) * 94 + (c2 - 0xA1)), (h - 0xA1) * 157 + (l <= 0x7E ? l - 0x40 : l - 0xA1 + 63)});
      }
  std::ostringstream o;
  o << kHeader << "// Big5 <-> CNS 11643 ranges: {first index, plane, first index, count}.\n";
  std::vector<unsigned> v;
  for (const R& r : fwd) v.insert(v.end(), {r.from, r.plane, r.to, r.count});
  Array(o, "uint16_t", "kBig5ToCns", v, 8, 4);
  std::vector<unsigned> w;
  for (unsigned p = 1; p <= 4; ++p) {
    auto& b = back[p];
    std::sort(b.begin(), b.end());
    std::vector<R> rs;
    for (auto [ci, bi] : b) {
      if (!rs.empty() && rs.back().from + rs.back().count == ci && rs.back().to + rs.back().count == bi)
        ++rs.back().count;
      else rs.push_back({ci, p, bi, 1});
    }
    for (const R& r : rs) w.insert(w.end(), {r.from, r.plane, r.to, r.count});
  }
  Array(o, "uint16_t", "kCnsToBig5", w, 8, 4);
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (!(argc == 2 || check)) {
    std::fprintf(stderr, "usage: csgen OUTDIR | csgen --check DIR\n");
    return 2;
  }
  const std::string dir = argv[argc - 1];
  const Tables all = Build();
  const std::pair<std::string, std::string> files[] = {
      {"csmap_table.inc", MapTables(all)},   {"cs8bit_table.inc", EightBit(all)},
      {"cscase_table.inc", CaseTables(all)}, {"cskana_table.inc", KanaTable(all)},
      {"csfold_table.inc", FoldTables(all)}, {"csbig5cns_table.inc", Big5Cns()},
  };
  int differ = 0;
  for (const auto& [name, text] : files) {
    const std::string path = dir + "/" + name;
    if (check) {
      std::ifstream in(path, std::ios::binary);
      std::stringstream have;
      have << in.rdbuf();
      if (have.str() != text) {
        std::fprintf(stderr, "csgen: %s differs from what the generator writes\n", path.c_str());
        differ = 1;
      }
    } else {
      std::ofstream out(path, std::ios::binary);
      out << text;
      if (!out) Die("cannot write " + path);
    }
  }
  return differ;
}
