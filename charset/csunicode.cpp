// Charsets to and from UCS-2 through the generated mapping tables.
//
// The committed range lists (csmap_table.inc) are the data of record; the
// first use of a table turns it into a FlatMap so that a character costs two
// array reads. A charset's Codec lists its sub-charsets with their flat maps
// and byte shapes; both are built once under a lock and then only read.
#include "charset/csunicode.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "charset/cslatin1.h"
#include "charset/cstables.h"

namespace {

#include "charset/csmap_table.inc"

// Identity over 0x0000-0xFFFF: one offset range.
const uint16_t kIdentity[] = {1, 4, 5, 8, 0x0000, 0x0000, 0xFFFF, 0x0000};

// Ties a charset id to its two range lists, one for each direction. Several ids may point at the
// same lists (263 and 293, 264 and 287, 284 and 1292); they then share one flat map and differ in
// the byte shape chosen by TextShape and FontShape.
struct TablePair {
  int16_t id;
  const uint16_t* to;
  const uint16_t* from;
};

const TablePair kTables[] = {
    {1, kToU_ascii, kFromU_ascii},        {2, kToU_latin1, kFromU_latin1},      {10, kToU_latin2, kFromU_latin2},
    {15, kToU_latin4, kFromU_latin4},     {16, kToU_cyrillic, kFromU_cyrillic}, {18, kToU_greek, kFromU_greek},
    {20, kToU_latin5, kFromU_latin5},     {66, kToU_latin9, kFromU_latin9},     {39, kToU_koi8r, kFromU_koi8r},
    {61, kToU_cp866, kFromU_cp866},       {41, kToU_cp1251, kFromU_cp1251},     {43, kToU_cp1253, kFromU_cp1253},
    {44, kToU_cp1250, kFromU_cp1250},     {64, kToU_cp1257, kFromU_cp1257},     {21, kToU_symbol, kFromU_symbol},
    {22, kToU_dingbats, kFromU_dingbats}, {27, kToU_x0201, kFromU_x0201},       {260, kToU_sjis, kFromU_sjis},
    {282, kToU_jis0208, kFromU_jis0208},  {286, kToU_jis0212, kFromU_jis0212},  {263, kToU_big5, kFromU_big5},
    {293, kToU_big5, kFromU_big5},        {264, kToU_gb2312, kFromU_gb2312},    {287, kToU_gb2312, kFromU_gb2312},
    {280, kToU_cns1, kFromU_cns1},        {281, kToU_cns2, kFromU_cns2},        {284, kToU_ksc5601, kFromU_ksc5601},
    {1292, kToU_ksc5601, kFromU_ksc5601}, {290, kIdentity, kIdentity},          {800, kIdentity, kIdentity},
    {309, kToU_t61, kFromU_t61},
};

// Clears bit 0x800 before the search, so an id with or without that bit finds the same pair.
// Composite charsets such as 261 and 265 have no row here and give null; CodecFor puts them
// together from rows that do exist.
const TablePair* PairFor(int charset) {
  const int id = charset & 0xF7FF;
  for (const TablePair& p : kTables)
    if (p.id == id) return &p;
  return nullptr;
}

// Stands in for each page of a flat map that holds no mapping, so FlatMap::Get never has to test
// for null. Flatten fills it with kUnmapped under the lock before the first map is published.
// FillFontRows recognizes it by address, so a page without mappings must point here and not to a
// copy.
uint16_t kEmptyPage[256];

// Flat maps by the address of their range list.
std::mutex gBuildLock;
// One published flat map. The flat pointer is stored before the table pointer, so a reader that
// sees its table in a slot can already use the map.
struct FlatSlot {
  std::atomic<const uint16_t*> table;
  std::atomic<cs::FlatMap*> flat;
};
// Room for both directions of each row in kTables, so the slots cannot run out even if no two rows
// shared a list.
FlatSlot gFlat[2 * (sizeof kTables / sizeof kTables[0])];

// Expands a range list into pages of 256 units, allocating a page when the first code in it is
// set. Codes that no item covers stay kUnmapped.
void FillFlat(cs::FlatMap* m, const uint16_t* t) {
  const uint16_t n = t[0];
  uint16_t* pages[256] = {};
  auto set = [&](uint32_t code, uint16_t value) {
    uint16_t*& pg = pages[code >> 8];
    if (!pg) {
      pg = static_cast<uint16_t*>(std::malloc(256 * sizeof(uint16_t)));
      for (int i = 0; i < 256; ++i) pg[i] = cs::kUnmapped;
    }
    pg[code & 0xFF] = value;
  };
  // Later items first, so that the first item covering a code wins.
  for (int i = n - 1; i >= 0; --i) {
    // Four formats are packed in one unit, lowest four bits first: item 5 is in the second format
    // unit (5 / 4 = 1), shifted down by 4 bits (5 % 4 = 1).
    const int fmt = (t[t[1] + i / 4] >> (4 * (i % 4))) & 0xF;
    const uint16_t* item = t + t[2] + 3 * i;
    const uint16_t* mapping = t + t[3];
    if (fmt == 0) {
      // The counter is wider than 16 bits because a range may end at 0xFFFF, as kIdentity's does;
      // a uint16_t would wrap to 0 and the loop would not end. With first 0x0410 and result 0xC0,
      // code 0x0412 gets 0xC2.
      for (uint32_t c = item[0]; c <= item[1]; ++c) set(c, static_cast<uint16_t>(c - item[0] + item[2]));
    } else if (fmt == 1) {
      // The third unit of the item is a start index into the mapping array, not a result: with
      // start 10, the code two past the first takes mapping[12].
      for (uint32_t c = item[0]; c <= item[1]; ++c) set(c, mapping[item[2] + c - item[0]]);
    } else if (fmt == 2) {
      set(item[0], item[2]);
    }
  }
  for (int p = 0; p < 256; ++p) m->page[p] = pages[p] ? pages[p] : kEmptyPage;
}

// Gives the one shared flat map of a range list, keyed by the list's address. The first scan takes
// no lock; only a miss locks gBuildLock. A caller must therefore not hold gBuildLock already, as
// the mutex is not recursive.
const cs::FlatMap* Flatten(const uint16_t* table) {
  if (!table) return nullptr;
  // Slots are claimed in order under the lock and never given back, so a
  // reader that meets an empty slot has seen every claimed one.
  for (FlatSlot& s : gFlat) {
    const uint16_t* t = s.table.load(std::memory_order_acquire);
    if (!t) break;
    if (t == table) {
      if (cs::FlatMap* f = s.flat.load(std::memory_order_acquire)) return f;
      break;
    }
  }
  std::lock_guard<std::mutex> lock(gBuildLock);
  // The shared page starts as zeros, which would read as a mapping to U+0000. It gets its real
  // contents here, before any map that points at it is stored.
  if (kEmptyPage[0] == 0)
    for (uint16_t& u : kEmptyPage) u = cs::kUnmapped;
  // Searches again under the lock, because another thread may have built the map since the first
  // scan. The loop stops at the slot of this table or at the first free one, which keeps the used
  // slots contiguous.
  for (FlatSlot& s : gFlat) {
    const uint16_t* t = s.table.load(std::memory_order_acquire);
    if (t && t != table) continue;
    if (cs::FlatMap* f = s.flat.load(std::memory_order_acquire)) return f;
    auto* f = new cs::FlatMap;
    FillFlat(f, table);
    // The order of these two stores matters: the table address is what readers look for, so it
    // goes last, once the map behind it is complete.
    s.flat.store(f, std::memory_order_release);
    s.table.store(table, std::memory_order_release);
    return f;
  }
  return nullptr;
}

using cs::ByteShape;
using cs::ShapeRange;

// The shapes with count 0 treat all lead bytes alike and need no range list; ReadCode and
// WriteCode handle them by kind alone.
constexpr ByteShape kShapeOne = {0, cs::kOneByte, {}};
constexpr ByteShape kShapeTwo = {0, cs::kTwoByte, {}};
// The table code has seven bits in each byte and the text sets the high bits: code 0x3021 is
// written as B0 A1.
constexpr ByteShape kShapeEuc = {0, cs::kEuc, {}};
constexpr ByteShape kShapeEuc3 = {0, cs::kEuc3, {}};
constexpr ByteShape kShapeEuc4 = {0, cs::kEuc4, {}};
// Reading picks a range by the lead byte alone, writing by the high and low byte of the code, each
// against its own bounds. Code 0x8140 has high byte 0x81 and low byte 0x40 and is written by the
// third range as 81 40.
constexpr ByteShape kShapeSjis = {4,
                                  cs::kRanges,
                                  {{cs::kR1, 1, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F},
                                   {cs::kR1, 1, 0xA1, 0xDF, 0x00, 0xA1, 0x00, 0xDF},
                                   {cs::kR2, 2, 0x81, 0x9F, 0x81, 0x40, 0x9F, 0xFC},
                                   {cs::kR2, 2, 0xE0, 0xFC, 0xE0, 0x40, 0xFC, 0xFC}}};
constexpr ByteShape kShapeBig5 = {
    2,
    cs::kRanges,
    {{cs::kR1, 1, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F}, {cs::kR2, 2, 0xA1, 0xFE, 0xA1, 0x40, 0xFE, 0xFE}}};
// The second range writes a one-byte code with a prefix: code 0xB1 becomes 8E B1. In reading, a
// lone 0xB1 matches no range here.
constexpr ByteShape kShapeX0201 = {
    2,
    cs::kRanges,
    {{cs::kR1, 1, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F}, {cs::kRSecond, 2, 0x8E, 0x8E, 0x00, 0xA1, 0x00, 0xDF}}};
// The code bounds overlap, since 0x41 also lies within the second range. The one-byte range has to
// come first so that ASCII takes one byte, and the three-byte range starts at 0x0800, where the
// second ends.
constexpr ByteShape kShapeUtf8 = {3,
                                  cs::kRanges,
                                  {{cs::kR1, 1, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x7F},
                                   {cs::kRUtf8_2, 2, 0xC0, 0xDF, 0x00, 0x00, 0x07, 0xFF},
                                   {cs::kRUtf8_3, 3, 0xE0, 0xEF, 0x08, 0x00, 0xFF, 0xFF}}};
constexpr ByteShape kShapeT61 = {3,
                                 cs::kRanges,
                                 {{cs::kR1, 1, 0x00, 0xBF, 0x00, 0x00, 0x00, 0xBF},
                                  {cs::kR1, 1, 0xD0, 0xFF, 0x00, 0xD0, 0x00, 0xFF},
                                  {cs::kR2, 2, 0xC0, 0xCF, 0xC0, 0x41, 0xCF, 0x7A}}};

// Ids with none of the bits 0x700 set count as one byte a character unless TextShape names them in
// its switch, as it does for 27.
bool SingleByteId(int id) { return (id & 0x700) == 0; }

// Indexed by the low eleven bits of the id. A charset without tables also keeps its entry, with
// count 0, so that the failed build is not repeated.
std::atomic<cs::Codec*> gCodecs[0x800];

}  // namespace

namespace cs {

// How a charset's characters look in running text. Composite ids such as 261 fall to the default
// and give null, because their shapes belong to the sub-charsets in the Codec.
const ByteShape* TextShape(int charset) {
  const int id = charset & 0xF7FF;
  switch (id) {
    case 260: return &kShapeSjis;
    case 263:
    case 293: return &kShapeBig5;
    case 264:
    case 1292:
    case 280:
    case 282:
    case 284:
    case 287: return &kShapeEuc;
    case 281: return &kShapeEuc4;
    case 286: return &kShapeEuc3;
    case 27: return &kShapeX0201;
    case 290: return &kShapeUtf8;
    case 309: return &kShapeT61;
    default: return SingleByteId(id) ? &kShapeOne : nullptr;
  }
}

// How the same table codes look to a font. Code 0x3021 is written as 30 21 for 287, but as B0 A1
// for 264, which keeps its text shape though it uses the same table. Null for 290 means that no
// font is addressed by that charset.
const ByteShape* FontShape(int charset) {
  const int id = charset & 0xF7FF;
  switch (id) {
    case 280:
    case 281:
    case 282:
    case 284:
    case 286:
    case 287: return &kShapeTwo;
    case 27:
    case 254: return &kShapeOne;
    case 290: return nullptr;
    default: return TextShape(id);
  }
}

const FlatMap* FlatToUnicode(int charset) {
  const TablePair* p = PairFor(charset);
  return p ? Flatten(p->to) : nullptr;
}

const FlatMap* FlatFromUnicode(int charset) {
  const TablePair* p = PairFor(charset);
  return p ? Flatten(p->from) : nullptr;
}

// Builds the charset's reading tables without holding a lock and publishes them with one exchange.
// Flatten takes gBuildLock itself, so this must not be called with that lock held.
const Codec* CodecFor(int charset) {
  const int id = charset & 0x7FF;  // the auto-detect bit never selects tables
  Codec* c = gCodecs[id].load(std::memory_order_acquire);
  if (c) return c->count ? c : nullptr;
  struct Part {
    int16_t id;
    uint8_t first, last;
  };
  Part parts[4];
  int n = 0;
  switch (id) {
    case 261:
      // 27 appears twice because a part has one lead range: first for plain bytes 0x20-0x7E, then
      // for the prefix 0x8E. The order also decides writing, where EncodeMapFor takes the first
      // sub-charset that has the unit.
      parts[0] = {27, 0x20, 0x7E}, parts[1] = {282, 0xA1, 0xFE}, parts[2] = {27, 0x8E, 0x8E},
      parts[3] = {286, 0x8F, 0x8F}, n = 4;
      break;
    case 263: parts[0] = {1, 0x00, 0x7E}, parts[1] = {293, 0x81, 0xFC}, n = 2; break;
    case 265: parts[0] = {1, 0x00, 0x7E}, parts[1] = {280, 0xA1, 0xFE}, parts[2] = {281, 0x8E, 0x8E}, n = 3; break;
    case 264: parts[0] = {1, 0x00, 0x7E}, parts[1] = {287, 0xA1, 0xFE}, n = 2; break;
    case 1292 & 0x7FF: parts[0] = {1, 0x00, 0x7E}, parts[1] = {284, 0xA1, 0xFE}, n = 2; break;
    case 254:
    case 38: parts[0] = {1, 0x00, 0x7E}, n = 1; break;
    // Any other id is its own single part over all lead bytes. Without a table or shape, that part
    // is dropped below and the codec ends up empty.
    default: parts[0] = {static_cast<int16_t>(id), 0x00, 0xFF}, n = 1; break;
  }
  auto* made = new Codec{};
  for (int i = 0; i < n; ++i) {
    // The next slot is filled in place and counted only if it has both a table and a shape; a
    // rejected part is overwritten by the next one or lies beyond count.
    SubCharset& s = made->sub[made->count];
    s.id = parts[i].id;
    s.firstLead = parts[i].first;
    s.lastLead = parts[i].last;
    s.toU = FlatToUnicode(s.id);
    s.fromU = FlatFromUnicode(s.id);
    s.shape = TextShape(s.id);
    if (s.toU && s.shape) ++made->count;
  }
  for (int b = 0; b < 256; ++b) {
    LeadInfo& li = made->lead[b];
    // A lead byte keeps at most two readings, the size of LeadInfo::read, in the order of the
    // parts. Readers try them in that order.
    for (int k = 0; k < made->count && li.count < 2; ++k) {
      const SubCharset& s = made->sub[k];
      if (b < s.firstLead || b > s.lastLead) continue;
      LeadRead r{static_cast<uint8_t>(k), 0, 0};
      const ByteShape* sh = s.shape;
      // Whole shapes get 0x10 added to their kind, because the two enums overlap: kOneByte and kR1
      // are both 0.
      if (sh->kind != kRanges) {
        r.kind = static_cast<uint8_t>(0x10 + sh->kind);
        r.length = sh->kind == kOneByte ? 1 : sh->kind == kEuc3 ? 3 : sh->kind == kEuc4 ? 4 : 2;
      } else {
        int i = 0;
        for (; i < sh->count; ++i)
          if (b >= sh->range[i].firstLead && b <= sh->range[i].lastLead) break;
        // A lead byte may lie in the part's range but in none of the shape's. For 263, byte 0x85
        // is within 0x81-0xFC, yet the Big5 shape starts its two-byte range at 0xA1, so the byte
        // gets no reading and decodes as one unmapped byte.
        if (i == sh->count) continue;
        r.kind = sh->range[i].kind;
        r.length = sh->range[i].length;
      }
      li.read[li.count++] = r;
    }
    FastLead& f = made->fast[b];
    // Length 0 sends the byte to the slow path through the LeadInfo. Only a byte with exactly one
    // reading can be fast, since with two the second must be tried when the first does not map.
    f = FastLead{nullptr, 0, 0xFF};
    if (li.count != 1) continue;
    const LeadRead& r = li.read[0];
    const FlatMap* to = made->sub[r.sub].toU;
    if (r.kind == 0x10 + kOneByte || r.kind == kR1) {
      f = FastLead{to->page[0], 1, 0xFF};
    } else if (r.kind == 0x10 + kTwoByte || r.kind == kR2) {
      f = FastLead{to->page[b], 2, 0xFF};
    } else if (r.kind == 0x10 + kEuc || r.kind == kR2Low7) {
      // Resolves the high half of the code now and leaves the low half to the mask. Lead 0xB0
      // selects page 0x30, and a second byte 0xA1 & 0x7F then picks entry 0x21, which is code
      // 0x3021.
      f = FastLead{to->page[b & 0x7F], 2, 0x7F};
    }
  }
  Codec* expected = nullptr;
  // If two threads built the same codec, the first to store wins and the other deletes its own, so
  // pointers handed out stay valid. The deleted one owns nothing else: flat maps are shared and
  // shapes are static.
  if (!gCodecs[id].compare_exchange_strong(expected, made)) {
    delete made;
    made = expected;
  }
  return made->count ? made : nullptr;
}

// Works from the shape alone and does not check that the code is mapped. A failure leaves code and
// length as they were.
bool ReadCode(const ByteShape* shape, const unsigned char* p, int32_t left, uint16_t* code, int* length) {
  if (!shape || left < 1) return false;
  switch (shape->kind) {
    case kOneByte: *code = p[0], *length = 1; return true;
    case kTwoByte:
      if (left < 2) return false;
      *code = static_cast<uint16_t>((p[0] << 8) | p[1]), *length = 2;
      return true;
    case kEuc:
      if (left < 2) return false;
      *code = static_cast<uint16_t>(((p[0] & 0x7F) << 8) | (p[1] & 0x7F)), *length = 2;
      return true;
    case kEuc3:
      if (left < 3) return false;
      *code = static_cast<uint16_t>(((p[1] & 0x7F) << 8) | (p[2] & 0x7F)), *length = 3;
      return true;
    case kEuc4:
      if (left < 4) return false;
      *code = static_cast<uint16_t>(((p[2] & 0x7F) << 8) | (p[3] & 0x7F)), *length = 4;
      return true;
    default: break;
  }
  for (int i = 0; i < shape->count; ++i) {
    const ShapeRange& r = shape->range[i];
    // A range that needs more bytes than are left is passed over, so a cut-off character ends in
    // false and no byte past the input is read.
    if (p[0] < r.firstLead || p[0] > r.lastLead || r.length > left) continue;
    switch (r.kind) {
      case kR1: *code = p[0]; break;
      case kR2: *code = static_cast<uint16_t>((p[0] << 8) | p[1]); break;
      case kR2Low7: *code = static_cast<uint16_t>(((p[0] & 0x7F) << 8) | (p[1] & 0x7F)); break;
      case kRSecond: *code = p[1]; break;
      case kRUtf8_2: *code = static_cast<uint16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F)); break;
      case kRUtf8_3: *code = static_cast<uint16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F)); break;
      default: return false;
    }
    *length = r.length;
    return true;
  }
  return false;
}

// The reverse of ReadCode. The output needs room for four bytes, the longest form, and gets no
// terminating NUL.
int WriteCode(const ByteShape* shape, uint16_t code, unsigned char* out) {
  if (!shape) return 0;
  const unsigned hi = code >> 8, lo = code & 0xFF;
  switch (shape->kind) {
    case kOneByte: out[0] = static_cast<unsigned char>(lo); return 1;
    case kTwoByte: out[0] = static_cast<unsigned char>(hi), out[1] = static_cast<unsigned char>(lo); return 2;
    case kEuc: out[0] = static_cast<unsigned char>(hi | 0x80), out[1] = static_cast<unsigned char>(lo | 0x80); return 2;
    case kEuc3:
      out[0] = 0x8F, out[1] = static_cast<unsigned char>(hi | 0x80), out[2] = static_cast<unsigned char>(lo | 0x80);
      return 3;
    case kEuc4:
      // A fixed prefix 8E A2 goes before the two code bytes. EncodeMapFor stores the last three of
      // these bytes, and PutUnit puts the 0x8E back.
      out[0] = 0x8E, out[1] = 0xA2, out[2] = static_cast<unsigned char>(hi | 0x80);
      out[3] = static_cast<unsigned char>(lo | 0x80);
      return 4;
    default: break;
  }
  for (int i = 0; i < shape->count; ++i) {
    const ShapeRange& r = shape->range[i];
    if (hi < r.hiFirst || hi > r.hiLast || lo < r.loFirst || lo > r.loLast) continue;
    switch (r.kind) {
      case kR1: out[0] = static_cast<unsigned char>(lo); return 1;
      case kR2: out[0] = static_cast<unsigned char>(hi), out[1] = static_cast<unsigned char>(lo); return 2;
      case kR2Low7:
        out[0] = static_cast<unsigned char>(hi | 0x80), out[1] = static_cast<unsigned char>(lo | 0x80);
        return 2;
      case kRSecond: out[0] = 0x8E, out[1] = static_cast<unsigned char>(lo); return 2;
      case kRUtf8_2:
        // Code 0x00E9 splits into 0xC0 | 3 and 0x80 | 0x29 and gives C3 A9.
        out[0] = static_cast<unsigned char>(0xC0 | (code >> 6)),
        out[1] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 2;
      case kRUtf8_3:
        // Code 0x20AC splits into 2, 2 and 0x2C and gives E2 82 AC.
        out[0] = static_cast<unsigned char>(0xE0 | (code >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (code & 0x3F));
        return 3;
      default: return 0;
    }
  }
  return 0;
}

}  // namespace cs

const uint16_t* I18N_ToUnicodeTable(int charset) {
  const TablePair* p = PairFor(charset);
  return p ? p->to : nullptr;
}

const uint16_t* I18N_FromUnicodeTable(int charset) {
  const TablePair* p = PairFor(charset);
  return p ? p->from : nullptr;
}

// Searches the range list itself and returns the first item that covers the code. FillFlat reaches
// the same answer by setting items from last to first, so the two must keep the same precedence.
uint16_t I18N_MapTableLookup(const uint16_t* t, uint16_t code) {
  if (!t) return cs::kUnmapped;
  for (int i = 0; i < t[0]; ++i) {
    const int fmt = (t[t[1] + i / 4] >> (4 * (i % 4))) & 0xF;
    const uint16_t* item = t + t[2] + 3 * i;
    if (fmt == 2) {
      if (item[0] == code) return item[2];
    } else if (code >= item[0] && code <= item[1]) {
      return fmt == 0 ? static_cast<uint16_t>(code - item[0] + item[2]) : t[t[3] + item[2] + code - item[0]];
    }
  }
  return cs::kUnmapped;
}

namespace {

// ReadCode's arithmetic for a reading already chosen by lead byte. It makes no length check: the
// caller must have compared the reading's length with the bytes left.
inline uint16_t CodeOf(uint8_t kind, const unsigned char* p) {
  switch (kind) {
    case 0x10 + cs::kOneByte:
    case cs::kR1: return p[0];
    case 0x10 + cs::kTwoByte:
    case cs::kR2: return static_cast<uint16_t>((p[0] << 8) | p[1]);
    case 0x10 + cs::kEuc:
    case cs::kR2Low7: return static_cast<uint16_t>(((p[0] & 0x7F) << 8) | (p[1] & 0x7F));
    case 0x10 + cs::kEuc3: return static_cast<uint16_t>(((p[1] & 0x7F) << 8) | (p[2] & 0x7F));
    case 0x10 + cs::kEuc4: return static_cast<uint16_t>(((p[2] & 0x7F) << 8) | (p[3] & 0x7F));
    case cs::kRSecond: return p[1];
    case cs::kRUtf8_2: return static_cast<uint16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
    case cs::kRUtf8_3: return static_cast<uint16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
    default: return cs::kUnmapped;
  }
}

std::atomic<cs::EncodeMap*> gEncoders[0x800];
// All zeros, which in an EncodeMap entry means that no sub-charset writes the unit. Maps share it
// for their empty pages.
uint32_t kEmptyEncodePage[256];

}  // namespace

// Inverts the codec by encoding each of the 65536 units once, so that writing a unit later costs
// two array reads.
const cs::EncodeMap* cs::EncodeMapFor(int charset) {
  const int id = charset & 0x7FF;
  if (EncodeMap* e = gEncoders[id].load(std::memory_order_acquire)) return e;
  // Fetched before taking the lock on purpose: building a codec can reach Flatten, which locks the
  // same gBuildLock and would deadlock.
  const Codec* codec = CodecFor(charset);
  if (!codec) return nullptr;
  std::lock_guard<std::mutex> lock(gBuildLock);
  // Another thread may have finished this map while this one waited for the lock.
  if (EncodeMap* e = gEncoders[id].load(std::memory_order_acquire)) return e;
  auto* map = new EncodeMap{};
  std::vector<uint32_t> all(65536, 0);
  bool compact = true;
  for (uint32_t u = 0; u < 65536; ++u) {
    uint32_t v = 0;
    // The first sub-charset that has the unit decides its bytes; later ones are asked only while
    // nothing is written.
    for (int s = 0; s < codec->count && !v; ++s) {
      const uint16_t c = codec->sub[s].fromU->Get(static_cast<uint16_t>(u));
      // In the identity table U+FFFD maps to itself, which equals kUnmapped. It therefore counts
      // as not written even for UTF-8, and PutUnit puts a question mark.
      if (c == kUnmapped) continue;
      unsigned char b[4];
      const int n = WriteCode(codec->sub[s].shape, c, b);
      // The bytes are packed with the first one lowest and the length on top: 81 40 becomes
      // 0x02004081.
      if (n == 1) v = (1u << 24) | b[0];
      else if (n == 2) v = (2u << 24) | b[0] | (b[1] << 8);
      else if (n == 3) v = (3u << 24) | b[0] | (b[1] << 8) | (b[2] << 16);
      else if (n == 4) v = (4u << 24) | b[1] | (b[2] << 8) | (b[3] << 16);
    }
    // The half-size map uses 0 for none and values below 0x100 for one byte. A written NUL, a
    // two-byte form starting with 0 or a form longer than two bytes would be misread there, and
    // one such unit makes the whole charset use full entries.
    if ((v >> 24) > 2 || ((v >> 24) == 1 && (v & 0xFF) == 0) || ((v >> 24) == 2 && (v & 0xFF) == 0)) compact = false;
    all[u] = v;
  }
  map->compact = compact;
  for (int p = 0; p < 256; ++p) {
    bool any = false;
    for (int lo = 0; lo < 256 && !any; ++lo) any = all[(p << 8) | lo] != 0;
    if (compact) {
      static const uint16_t kNone16[256] = {};
      uint16_t* page = any ? static_cast<uint16_t*>(std::calloc(256, sizeof(uint16_t))) : nullptr;
      for (int lo = 0; page && lo < 256; ++lo) {
        const uint32_t v = all[(p << 8) | lo];
        // Turns the pair around to put the first byte high: 0x02004081 becomes 0x8140.
        page[lo] = (v >> 24) == 2 ? static_cast<uint16_t>(((v & 0xFF) << 8) | ((v >> 8) & 0xFF))
                                  : static_cast<uint16_t>(v & 0xFF);
      }
      map->page16[p] = page ? page : kNone16;
      // In a compact map the wide pages all read as unwritten, and in a wide map page16 stays
      // null. Readers therefore have to test compact before choosing an array.
      map->page[p] = kEmptyEncodePage;
    } else {
      uint32_t* page = any ? static_cast<uint32_t*>(std::malloc(256 * sizeof(uint32_t))) : nullptr;
      for (int lo = 0; page && lo < 256; ++lo) page[lo] = all[(p << 8) | lo];
      map->page[p] = page ? page : kEmptyEncodePage;
    }
  }
  gEncoders[id].store(map, std::memory_order_release);
  return map;
}

// Stops at the first NUL, at the end of the bytes or when one unit is left, which is kept for the
// terminator. The result is the count without that terminator.
int32_t I18N_TextToUnicodeN(int charset, const unsigned char* text, int32_t bytes, uint16_t* ucs2, int32_t units) {
  if (!ucs2 || units < 1) return 0;
  int32_t n = 0;
  if (!text || bytes <= 0) {
    ucs2[0] = 0;
    return 0;
  }
  const cs::Codec* codec = cs::CodecFor(charset);
  int32_t i = 0;
  if ((charset & 0xF7FF) == CS_UTF8) {
    // The identity table through the UTF-8 shape, read directly.
    while (i < bytes && text[i] && units - n > 1) {
      const unsigned char b = text[i];
      if (b < 0x80) {
        ucs2[n++] = b;
        ++i;
      } else if (b >= 0xE0 && b <= 0xEF && bytes - i >= 3) {
        ucs2[n++] = static_cast<uint16_t>(((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
        i += 3;
      } else if (b >= 0xC0 && b <= 0xDF && bytes - i >= 2) {
        ucs2[n++] = static_cast<uint16_t>(((b & 0x1F) << 6) | (text[i + 1] & 0x3F));
        i += 2;
      } else {
        // A lead byte that fits no form, or whose character is cut off by the end, gives one
        // unmapped unit and costs one byte, so the loop always advances.
        ucs2[n++] = cs::kUnmapped;
        ++i;
      }
    }
    ucs2[n] = 0;
    return n;
  }
  while (i < bytes && text[i] && units - n > 1) {
    const unsigned char b = text[i];
    // Control bytes stand for themselves whatever the charset, even when its tables do not cover
    // them or it has none.
    if (b < 0x20) {
      ucs2[n++] = b;
      ++i;
      continue;
    }
    if (codec) {
      const cs::FastLead& f = codec->fast[b];
      if (f.length == 1) {
        ucs2[n++] = f.page[b];
        ++i;
        continue;
      }
      // When the second byte is missing, control falls to the lead readings below. These skip the
      // reading as too long, and the lone byte becomes one unmapped unit.
      if (f.length == 2 && bytes - i >= 2) {
        ucs2[n++] = f.page[text[i + 1] & f.mask];
        i += 2;
        continue;
      }
    }
    // Remembers the length of the last reading tried, so that a complete character without a
    // mapping is consumed whole and its second byte is not taken for a new character.
    int lastLen = 0;
    uint16_t out = cs::kUnmapped;
    if (codec) {
      const cs::LeadInfo& li = codec->lead[b];
      for (int k = 0; k < li.count; ++k) {
        const cs::LeadRead& r = li.read[k];
        if (r.length > bytes - i) continue;
        lastLen = r.length;
        const uint16_t u = codec->sub[r.sub].toU->Get(CodeOf(r.kind, text + i));
        if (u != cs::kUnmapped) {
          out = u;
          break;
        }
      }
    }
    ucs2[n++] = out;
    i += lastLen ? lastLen : 1;
  }
  ucs2[n] = 0;
  return n;
}

namespace {

// Writes one unit as I18N_UnicodeToText does; false when it does not fit.
inline bool PutUnit(const cs::EncodeMap* enc, uint16_t u, unsigned char* buffer, int32_t size, int32_t* at) {
  // The position moves only when the whole character was written. All the size tests are strict,
  // to keep one byte for the NUL the caller writes.
  int32_t o = *at;
  if (enc && enc->compact) {
    const uint16_t c = enc->page16[u >> 8][u & 0xFF];
    if (c >= 0x100 && o + 2 < size) {
      buffer[o] = static_cast<unsigned char>(c >> 8);
      buffer[o + 1] = static_cast<unsigned char>(c);
      *at = o + 2;
      return true;
    }
    if (c && c < 0x100 && o + 1 < size) {
      buffer[o] = static_cast<unsigned char>(c);
      *at = o + 1;
      return true;
    }
    // The unit has bytes but they did not fit. Without this return it would fall through to the
    // line that writes a question mark.
    if (c) return false;
    if (o + 1 >= size) return false;
    // Units without a mapping up to blank are kept as they are, so control characters survive;
    // others become a question mark.
    buffer[(*at)++] = u <= 0x20 ? static_cast<unsigned char>(u) : '?';
    return true;
  }
  const uint32_t v = enc ? enc->page[u >> 8][u & 0xFF] : 0;
  const int n = static_cast<int>(v >> 24);
  // With room to spare, four bytes are copied at once and the position advances by the real
  // length; the surplus is overwritten by the next unit or the NUL. Near the end of the buffer the
  // exact byte loop below takes over.
  if (n && n < 4 && o + 4 < size) {
    const unsigned char w[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), 0};
    std::memcpy(buffer + o, w, 4);
    *at = o + n;
    return true;
  }
  if (!n) {
    if (o + 1 >= size) return false;
    buffer[o++] = u <= 0x20 ? static_cast<unsigned char>(u) : '?';
  } else {
    if (o + n >= size) return false;
    if (n == 4) buffer[o++] = 0x8E;
    for (int k = 0; k < (n == 4 ? 3 : n); ++k) buffer[o++] = static_cast<unsigned char>(v >> (8 * k));
  }
  *at = o;
  return true;
}

// Whether printable ASCII (0x20-0x7E) reads and writes as itself between the
// two charsets, so that runs of it can be copied as they are. The last pair
// asked is remembered: text comes in many blocks of one pair.
bool AsciiPassesThrough(int from, int to, const cs::Codec* codec, bool utf8, const cs::EncodeMap* enc) {
  // Per thread, so no lock is needed. The answer stays right for a pair because codecs and writing
  // maps do not change once built.
  thread_local int lastFrom = -1, lastTo = -1;
  thread_local bool lastAnswer = false;
  if (from == lastFrom && to == lastTo) return lastAnswer;
  bool same = enc && (utf8 || codec);
  for (int b = 0x20; same && b < 0x7F; ++b) {
    if (!utf8) same = codec->fast[b].length == 1 && codec->fast[b].page[b] == b;
    if (same && enc->compact) same = enc->page16[0] && enc->page16[0][b] == b;
    else if (same) same = enc->page[0] && enc->page[0][b] == (1u << 24 | uint32_t(b));
  }
  lastFrom = from, lastTo = to, lastAnswer = same;
  return same;
}

// The pair's table for the single-byte kernels when every byte of `from`
// is one character whose UTF-8 takes at most three bytes, as the loop
// below would write it (an unmapped unit as PutUnit writes it); null
// otherwise. Remembered per pair as above.
const cs::ByteToUtf8* ByteTableInto(int from, int to, const cs::Codec* codec, const cs::EncodeMap* enc) {
  // The table belongs to the thread and is rewritten when another pair is asked, so the returned
  // pointer holds only until then.
  thread_local int lastFrom = -1, lastTo = -1;
  thread_local cs::ByteToUtf8 table;
  thread_local bool lastAnswer = false;
  if (from == lastFrom && to == lastTo) return lastAnswer ? &table : nullptr;
  // Compact targets are left out because entries are read from the wide pages, which are empty in
  // a compact map.
  bool ok = codec && enc && !enc->compact;
  bool latin1 = ok;
  for (unsigned b = 0; ok && b < 0x100; ++b) {
    uint16_t u = static_cast<uint16_t>(b);
    if (b >= 0x20) {
      ok = codec->fast[b].length == 1;
      if (!ok) break;
      u = codec->fast[b].page[b];
    }
    const uint32_t v = enc->page[u >> 8] ? enc->page[u >> 8][u & 0xFF] : 0;
    const uint32_t n = v >> 24;
    if (n >= 1 && n <= 3) table.bytes[b] = v;
    else if (n == 0) table.bytes[b] = 1u << 24 | (u <= 0x20 ? u : '?');
    else ok = false;
    // The plain UTF-8 form of the byte value, packed like an EncodeMap entry: 0xE9 gives
    // 0x0200A9C3, the bytes C3 A9. The latin1 flag holds when all bytes outside 0x7F-0x9F come out
    // this way, so those 33 bytes may still differ.
    const uint32_t utf8 = b < 0x80 ? (1u << 24 | b) : (2u << 24 | (0x80 | (b & 0x3F)) << 8 | (0xC0 | b >> 6));
    if ((b < 0x7F || b > 0x9F) && table.bytes[b] != utf8) latin1 = false;
  }
  table.latin1 = latin1;
  lastFrom = from, lastTo = to, lastAnswer = ok;
  return ok ? &table : nullptr;
}

// Copies the run of printable ASCII at text[i], in words of eight while it
// lasts, leaving room for the terminating NUL.
inline void CopyAsciiRun(const unsigned char* text, int32_t bytes, unsigned char* buffer, int32_t size, int32_t* i,
                         int32_t* o) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  while (*i + 8 <= bytes && *o + 8 < size) {
    uint64_t w;
    std::memcpy(&w, text + *i, 8);
    // DEL becomes a zero byte, which the usual subtract-and-mask test finds. In both subtractions
    // a borrow starts only at a byte that is itself a hit, so a word of printable characters is
    // never refused. A word that fails is left to the byte loop, which stops at the exact
    // character.
    const uint64_t del = w ^ (0x7F * kOnes);
    // A high byte, one below blank, or DEL ends the run.
    if ((w & kHigh) || ((w - 0x20 * kOnes) & ~w & kHigh) || ((del - kOnes) & ~del & kHigh)) break;
    std::memcpy(buffer + *o, &w, 8);
    *i += 8;
    *o += 8;
  }
  while (*i < bytes && *o + 1 < size && text[*i] >= 0x20 && text[*i] < 0x7F) buffer[(*o)++] = text[(*i)++];
}

// The unit of the character at text[*i] by its lead byte's readings, the
// first that maps; moves *i past the bytes of the last reading tried.
inline uint16_t ReadByLead(const cs::Codec* codec, const unsigned char* text, int32_t bytes, int32_t* i) {
  // The same rule as in I18N_TextToUnicodeN; the two have to agree, since Transcode promises the
  // result of the two-step conversion.
  int lastLen = 0;
  uint16_t u = cs::kUnmapped;
  if (codec) {
    const cs::LeadInfo& li = codec->lead[text[*i]];
    for (int k = 0; k < li.count; ++k) {
      const cs::LeadRead& r = li.read[k];
      if (r.length > bytes - *i) continue;
      lastLen = r.length;
      const uint16_t m = codec->sub[r.sub].toU->Get(CodeOf(r.kind, text + *i));
      if (m != cs::kUnmapped) {
        u = m;
        break;
      }
    }
  }
  *i += lastLen ? lastLen : 1;
  return u;
}

}  // namespace

// Tries the fast loops first and lets the general loop finish. All of them share the positions i
// and o, so each can stop at any character boundary and the next continues there.
int32_t cs::Transcode(int from, int to, const unsigned char* text, int32_t bytes, unsigned char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  const EncodeMap* enc = EncodeMapFor(to);
  const Codec* codec = CodecFor(from);
  const bool utf8 = (from & 0xF7FF) == CS_UTF8;
  const bool ascii = AsciiPassesThrough(from, to, codec, utf8, enc);
  int32_t o = 0, i = 0;
  if (utf8 && enc && enc->compact) {
    // UTF-8 into a charset of one- and two-byte characters: the common case
    // of outgoing text, in one tight loop; the last bytes take the general
    // path below.
    while (i + 3 <= bytes && o + 3 < size) {
      if (ascii && text[i] >= 0x20 && text[i] < 0x7F) {
        CopyAsciiRun(text, bytes, buffer, size, &i, &o);
        // The copied run may have used up the bytes or the room that the loop condition promised,
        // and the code below reads up to three bytes without a check of its own.
        if (i + 3 > bytes || o + 3 >= size) break;
      }
      const unsigned char b = text[i];
      uint16_t u;
      if (b < 0x80) {
        u = b;
        ++i;
      } else if (b >= 0xE0 && b <= 0xEF) {
        u = static_cast<uint16_t>(((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
        i += 3;
      } else if (b >= 0xC0 && b <= 0xDF) {
        u = static_cast<uint16_t>(((b & 0x1F) << 6) | (text[i + 1] & 0x3F));
        i += 2;
      } else {
        u = kUnmapped;
        ++i;
      }
      const uint16_t c = enc->page16[u >> 8][u & 0xFF];
      if (c >= 0x100) {
        buffer[o] = static_cast<unsigned char>(c >> 8);
        buffer[o + 1] = static_cast<unsigned char>(c);
        o += 2;
      } else if (c) {
        buffer[o++] = static_cast<unsigned char>(c);
      } else {
        buffer[o++] = u <= 0x20 ? static_cast<unsigned char>(u) : '?';
      }
    }
  }
  // Set when a unit did not fit. The general loop must not run then, or a shorter character after
  // the refused one could still slip in and the output would have a gap.
  bool stopped = false;
  if (!utf8 && codec && enc && !enc->compact) {
    // A charset of one- and two-byte characters into UTF-8: the common case
    // of incoming text, one unit at a time without the checks for other
    // pairs; a unit written past three bytes or not at all takes PutUnit.
    if (const ByteToUtf8* table = ByteTableInto(from, to, codec, enc))
      ByteToUtf8Run(*table, text, bytes, &i, buffer, size, &o);
    // Two bytes left cover a fast two-byte character without a further check, and the room covers
    // the four-byte copy below plus the NUL. Longer characters go through ReadByLead, which tests
    // their length.
    while (i + 2 <= bytes && o + 4 < size) {
      const unsigned char b = text[i];
      if (ascii && b >= 0x20 && b < 0x7F) {
        CopyAsciiRun(text, bytes, buffer, size, &i, &o);
        continue;
      }
      uint16_t u;
      const FastLead& f = codec->fast[b];
      if (b < 0x20) {
        u = b, ++i;
      } else if (f.length == 1) {
        u = f.page[b], ++i;
      } else if (f.length == 2) {
        u = f.page[text[i + 1] & f.mask], i += 2;
      } else {
        u = ReadByLead(codec, text, bytes, &i);
      }
      const uint32_t v = enc->page[u >> 8][u & 0xFF];
      const int n = static_cast<int>(v >> 24);
      if (n && n < 4) {
        // Drops the length and copies four bytes in one step; only n of them count, and the rest
        // is overwritten.
        const uint32_t w = v & 0xFFFFFF;
        std::memcpy(buffer + o, &w, 4);
        o += n;
      } else if (!PutUnit(enc, u, buffer, size, &o)) {
        stopped = true;
        break;
      }
    }
  }
  // Handles any pair, including missing tables, and the last few bytes the fast loops leave. All
  // its lookups check the remaining length.
  while (!stopped && i < bytes) {
    if (ascii && text[i] >= 0x20 && text[i] < 0x7F) {
      CopyAsciiRun(text, bytes, buffer, size, &i, &o);
      if (i >= bytes) break;
    }
    const unsigned char b = text[i];
    uint16_t u;
    if (b < 0x20) {  // NUL included: the block is taken in NUL-free pieces
      u = b;
      ++i;
    } else if (utf8) {
      if (b < 0x80) {
        u = b, ++i;
      } else if (b >= 0xE0 && b <= 0xEF && bytes - i >= 3) {
        u = static_cast<uint16_t>(((b & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F));
        i += 3;
      } else if (b >= 0xC0 && b <= 0xDF && bytes - i >= 2) {
        u = static_cast<uint16_t>(((b & 0x1F) << 6) | (text[i + 1] & 0x3F));
        i += 2;
      } else {
        u = kUnmapped, ++i;
      }
    } else if (codec && codec->fast[b].length == 1) {
      u = codec->fast[b].page[b], ++i;
    } else if (codec && codec->fast[b].length == 2 && bytes - i >= 2) {
      u = codec->fast[b].page[text[i + 1] & codec->fast[b].mask], i += 2;
    } else {
      u = ReadByLead(codec, text, bytes, &i);
    }
    // Ends at the first character that does not fit, so the output stays a whole-character prefix
    // of the full conversion.
    if (!PutUnit(enc, u, buffer, size, &o)) break;
  }
  buffer[o] = 0;
  return o;
}

int32_t I18N_TextToUnicode(int charset, const unsigned char* text, uint16_t* ucs2, int32_t units) {
  return I18N_TextToUnicodeN(
      charset, text, text ? static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(text))) : 0, ucs2, units);
}

// Each unit produced uses up at least one input byte, so the byte count plus a terminator is
// enough for any charset.
int32_t I18N_UnicodeLenForText(int, const unsigned char*, int32_t bytes) { return bytes + 1; }

int32_t I18N_UnicodeLenForString(int charset, const unsigned char* text) {
  return I18N_UnicodeLenForText(charset, text,
                                text ? static_cast<int32_t>(std::strlen(reinterpret_cast<const char*>(text))) : 0);
}

// Takes exactly the given number of units; a zero unit does not end the text. It stops at the
// first unit that does not fit, and a null ucs2 gives an empty result.
int32_t I18N_UnicodeToText(int charset, const uint16_t* ucs2, int32_t units, unsigned char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  int32_t o = 0;
  const cs::EncodeMap* enc = cs::EncodeMapFor(charset);
  for (int32_t i = 0; ucs2 && i < units; ++i)
    if (!PutUnit(enc, ucs2[i], buffer, size, &o)) break;
  buffer[o] = 0;
  return o;
}

int32_t I18N_TextLenForUnicode(int charset, const uint16_t*, int32_t units) {
  // Ids with bit 0x100 are counted at four bytes a unit, the others at one, plus the NUL. Ten
  // units give 41 for 290 (0x122) and 11 for 2.
  return ((charset & 0x100) ? 4 : 1) * units + 1;
}

int32_t I18N_UnicodeStrLen(const uint16_t* ucs2) {
  int32_t n = 0;
  if (ucs2)
    while (ucs2[n]) ++n;
  return n;
}

// Returns the character's length, -1 when the bytes cannot form one and -2 when more bytes are
// needed. E2 82 with length 2 gives -2, while E2 41 gives -1 at once. Unlike the converter loops
// above, it checks the continuation bytes.
int I18N_Utf8CharDecode(const unsigned char* p, int32_t length, uint16_t* unit) {
  if (!p || length <= 0) return -2;
  const unsigned char b = p[0];
  if (b < 0x80) {
    if (unit) *unit = b;
    return 1;
  }
  int need;
  if (b >= 0xC0 && b <= 0xDF) need = 2;
  else if (b >= 0xE0 && b <= 0xEF) need = 3;
  else return -1;
  for (int k = 1; k < need; ++k) {
    if (k >= length) return -2;
    if ((p[k] & 0xC0) != 0x80) return -1;
  }
  if (unit)
    *unit = need == 2 ? static_cast<uint16_t>(((b & 0x1F) << 6) | (p[1] & 0x3F))
                      : static_cast<uint16_t>(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
  return need;
}

// Stops before a character cut off by the end and reports through consumed how far it got, so a
// caller can put the rest in front of the next block. No terminator is written.
int32_t I18N_Utf8ToUcs2N(const unsigned char* text, int32_t bytes, int32_t* consumed, int32_t* invalid, uint16_t* units,
                         int32_t capacity) {
  int32_t i = 0, n = 0, bad = 0;
  while (text && i < bytes && n < capacity) {
    uint16_t u;
    const int r = I18N_Utf8CharDecode(text + i, bytes - i, &u);
    if (r == -2) break;
    if (r == -1) {
      // An invalid byte is kept as the unit of the same value and counted, and decoding resumes at
      // the next byte.
      units[n++] = text[i++];
      ++bad;
      continue;
    }
    units[n++] = u;
    i += r;
  }
  if (consumed) *consumed = i;
  if (invalid) *invalid = bad;
  return n;
}

uint16_t* I18N_Utf8ToUcs2String(const char* text, int32_t* count) {
  const int32_t len = text ? static_cast<int32_t>(std::strlen(text)) : 0;
  // One unit for each byte is the most the text can give. The result is terminated below and is
  // the caller's to release with free.
  auto* out = static_cast<uint16_t*>(std::malloc((len + 1) * sizeof(uint16_t)));
  if (!out) return nullptr;
  const int32_t n = I18N_Utf8ToUcs2N(reinterpret_cast<const unsigned char*>(text), len, nullptr, nullptr, out, len);
  out[n] = 0;
  if (count) *count = n;
  return out;
}

// A negative count means that the units end with a zero unit; otherwise zero units within the
// count are written as NUL bytes. The result comes from malloc and belongs to the caller.
char* I18N_Ucs2ToUtf8String(const uint16_t* units, int32_t count) {
  if (count < 0) count = I18N_UnicodeStrLen(units);
  // Three bytes is the longest form of a 16-bit unit.
  auto* out = static_cast<unsigned char*>(std::malloc(3 * static_cast<size_t>(count) + 1));
  if (!out) return nullptr;
  size_t o = 0;
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t u = units[i];
    if (u < 0x80) {
      out[o++] = static_cast<unsigned char>(u);
    } else if (u < 0x800) {
      out[o++] = static_cast<unsigned char>(0xC0 | (u >> 6));
      out[o++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    } else {
      out[o++] = static_cast<unsigned char>(0xE0 | (u >> 12));
      out[o++] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
      out[o++] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    }
  }
  out[o] = 0;
  return reinterpret_cast<char*>(out);
}

// ---- Font map -----------------------------------------------------------------

namespace {

// For the 256 units sharing a high byte, the code and the charset of the font that draws each. The
// charset is kept as one byte to save room, and IdOfLowByte restores the full id.
struct FontRow {
  uint16_t code[256];
  uint8_t charset[256];  // low byte of the charset id
};

std::mutex gFontLock;
FontRow* gFontRows[256];
int16_t gFontCharsets[64];
int gFontCount;
// The rows are filled at the first lookup after the list changes: start-up
// sets the list, and only Unicode text drawn later needs the rows.
std::atomic<bool> gFontRowsPending{false};

// Merges the reverse tables of the listed charsets in list order. Runs under gFontLock.
void FillFontRows() {
  for (int i = 0; i < gFontCount; ++i) {
    const int id = gFontCharsets[i];
    // The identity table would claim nearly every unit, but FontShape has no form for this
    // charset, so none of them could be written.
    if ((id & 0xF7FF) == CS_UTF8) continue;
    const cs::FlatMap* from = cs::FlatFromUnicode(id);
    if (!from) continue;
    // Most pages of a table map nothing; they all share the empty page.
    for (int p = 0; p < 256; ++p) {
      const uint16_t* page = from->page[p];
      if (page == kEmptyPage) continue;
      FontRow*& row = gFontRows[p];
      for (int low = 0; low < 256; ++low) {
        const uint16_t c = page[low];
        if (c == cs::kUnmapped) continue;
        if (!row) {
          row = new FontRow;
          for (uint16_t& x : row->code) x = cs::kUnmapped;
          std::memset(row->charset, 0, sizeof row->charset);
        }
        // A unit already claimed stays with the earlier charset, so the order of the list is the
        // order of preference.
        if (row->code[low] != cs::kUnmapped) continue;
        row->code[low] = c;
        row->charset[low] = static_cast<uint8_t>(id & 0xFF);
      }
    }
  }
}

// Tests the flag again under the lock so that one thread fills the rows; the release store then
// shows them complete to threads that skip the lock.
void EnsureFontRows() {
  if (!gFontRowsPending.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(gFontLock);
  if (!gFontRowsPending.load(std::memory_order_relaxed)) return;
  FillFontRows();
  gFontRowsPending.store(false, std::memory_order_release);
}

// Undoes the cut to one byte: 1292 is 0x50C, was stored as 12 and comes back as 1292. A charset
// added to the font list needs its low byte covered here and distinct from the others, or lookups
// will report another id.
int16_t IdOfLowByte(uint8_t low) {
  switch (low) {
    case 3: return 515;
    case 4: return 260;
    case 5: return 261;
    case 7: return 263;
    case 8: return 264;
    case 9: return 265;
    case 12: return 1292;
    case 13: return 525;
    case 24: return 280;
    case 25: return 281;
    case 26: return 282;
    case 28: return 284;
    case 30: return 286;
    case 31: return 287;
    case 37: return 293;
    case 53: return 309;
    case 54: return 566;
    case 126: return 254;
    default: break;
  }
  if (low <= 2 || low == 6 || low == 10 || low == 11 || (low >= 14 && low <= 23) || low == 27 || low == 29 ||
      (low >= 39 && low <= 46) || (low >= 55 && low <= 66))
    return low;
  return 255;
}

}  // namespace

// Replaces the font list, which ends at a zero id and is cut at 64 entries. Lookups read the rows
// without the lock, so no other thread may be in one while the rows are deleted here.
void I18N_BuildFontMap(const int16_t* charsets) {
  std::lock_guard<std::mutex> lock(gFontLock);
  for (FontRow*& r : gFontRows) {
    delete r;
    r = nullptr;
  }
  gFontCount = 0;
  for (int i = 0; charsets && charsets[i] && gFontCount < 64; ++i) gFontCharsets[gFontCount++] = charsets[i];
  // An empty list leaves nothing pending, and lookups then fail on the null rows.
  gFontRowsPending.store(gFontCount > 0, std::memory_order_release);
}

// Finds the preferred font charset of a unit and the bytes that draw it. On failure the outputs
// are untouched; on success the bytes have no terminator.
bool I18N_FontMapLookup(uint16_t unit, unsigned char* buffer, int32_t size, int32_t* bytes, int16_t* charset) {
  EnsureFontRows();
  const FontRow* row = gFontRows[unit >> 8];
  if (!row || row->code[unit & 0xFF] == cs::kUnmapped) return false;
  const int16_t id = IdOfLowByte(row->charset[unit & 0xFF]);
  unsigned char tmp[4];
  const int n = cs::WriteCode(cs::FontShape(id), row->code[unit & 0xFF], tmp);
  if (n == 0 || n > size) return false;
  std::memcpy(buffer, tmp, n);
  if (bytes) *bytes = n;
  if (charset) *charset = id;
  return true;
}

// Takes characters as long as they share a font charset and returns the input bytes used, so the
// caller goes on from there for the next run. It returns 0 when the first character is cut off or
// does not fit, and a calling loop must stop then.
int32_t I18N_NextFontRun(const unsigned char* text, int32_t bytes, unsigned char* buffer, int32_t size,
                         int32_t* outBytes, int16_t* charset) {
  int32_t i = 0, o = 0;
  int16_t runCharset = 0;
  bool first = true;
  while (i < bytes) {
    uint16_t u;
    int len = I18N_Utf8CharDecode(text + i, bytes - i, &u);
    if (len == -2) break;
    unsigned char tmp[4];
    int32_t n = 1;
    int16_t cs;
    if (len == -1) {
      // Two marks stand in for a charset: -1 for invalid bytes passed on as they are, -2 for
      // characters no listed font has. Being compared like ids, they form runs of their own.
      cs = -1;
      tmp[0] = text[i];
      len = 1;
    } else if (!I18N_FontMapLookup(u, tmp, sizeof tmp, &n, &cs)) {
      cs = -2;
      tmp[0] = '?';
      n = 1;
    }
    if (first) {
      runCharset = cs;
      first = false;
    } else if (cs != runCharset) {
      break;
    }
    // Checked before anything is consumed, with one byte kept for the NUL, so a character that
    // does not fit starts the next call.
    if (o + n + 1 > size) break;
    std::memcpy(buffer + o, tmp, n);
    o += n;
    i += len;
  }
  if (size > 0) buffer[o < size ? o : size - 1] = 0;
  if (outBytes) *outBytes = o;
  if (charset) *charset = runCharset;
  return i;
}

int16_t I18N_BestCharsetForUnicode(const uint16_t* units, int32_t count, unsigned char* buffer, int32_t size) {
  // Question marks already in the text are not losses. A text with one of its own that converts to
  // two has lost one character.
  int32_t asked = 0;
  for (int32_t i = 0; i < count; ++i) asked += units[i] == '?';
  // Counts on a buffer that holds the complete conversion: a cut-off result contains fewer
  // question marks and would look better than it is.
  auto loss = [&](int cs) {
    const int32_t n = I18N_UnicodeToText(cs, units, count, buffer, size);
    int32_t q = 0;
    for (int32_t i = 0; i < n; ++i) q += buffer[i] == '?';
    return q - asked;
  };
  int16_t best = CS_LATIN1;
  int32_t bestLoss = loss(CS_LATIN1);
  // Ends as soon as a charset loses nothing. Only a strictly smaller loss replaces the best, so
  // ties go to Latin-1 and then to the earlier font.
  for (int k = 0; k < gFontCount && bestLoss > 0; ++k) {
    const int16_t cs = gFontCharsets[k];
    if (cs == CS_LATIN1 || cs == 21 || cs == 22) continue;
    const int32_t l = loss(cs);
    if (l < bestLoss) best = cs, bestLoss = l;
  }
  // The trials share the caller's buffer, which now holds the last one tried, so the winner has to
  // be converted again.
  I18N_UnicodeToText(best, units, count, buffer, size);
  return best;
}

// Copies the text and returns the head of the list, which is the new run when the list was empty.
// If no run can be allocated, the list comes back unchanged.
UnicodeRun* I18N_AppendRun(UnicodeRun* list, int16_t charset, const char* text) {
  auto* run = static_cast<UnicodeRun*>(std::malloc(sizeof(UnicodeRun)));
  if (!run) return list;
  run->charset = charset;
  run->text = strdup(text ? text : "");
  run->next = nullptr;
  if (!list) return run;
  UnicodeRun* last = list;
  while (last->next) last = last->next;
  last->next = run;
  return list;
}

UnicodeRun* I18N_UnicodeToRunList(const uint16_t* units, int32_t count) {
  UnicodeRun* list = nullptr;
  char text[256];
  int32_t o = 0;
  int16_t runCs = 0;
  for (int32_t i = 0; i < count; ++i) {
    unsigned char tmp[4];
    int32_t n = 1;
    int16_t cs;
    if (!I18N_FontMapLookup(units[i], tmp, sizeof tmp, &n, &cs)) {
      // A unit without a font goes into a Latin-1 run, as itself when ASCII and as a question mark
      // otherwise.
      cs = CS_LATIN1;
      tmp[0] = units[i] < 0x80 ? static_cast<unsigned char>(units[i]) : '?';
      n = 1;
    }
    // Closes the run when the charset changes or the next character would pass 255 bytes, the last
    // place of text being for the NUL. With 254 bytes held, a two-byte character starts a new run
    // and is not split.
    if (o && (cs != runCs || o + n > 255)) {
      text[o] = 0;
      list = I18N_AppendRun(list, runCs, text);
      o = 0;
    }
    runCs = cs;
    std::memcpy(text + o, tmp, n);
    o += n;
  }
  if (o) {
    text[o] = 0;
    list = I18N_AppendRun(list, runCs, text);
  }
  return list;
}

UnicodeRun* I18N_CopyRunList(const UnicodeRun* list) {
  UnicodeRun* copy = nullptr;
  for (; list; list = list->next) copy = I18N_AppendRun(copy, list->charset, list->text);
  return copy;
}

void I18N_FreeRunList(UnicodeRun* list) {
  while (list) {
    // The link has to be read before the run that holds it is freed.
    UnicodeRun* next = list->next;
    std::free(list->text);
    std::free(list);
    list = next;
  }
}
