// The direct DER codec: decodes a complete buffer in one pass, leaving items
// pointing into it; encodes by computing the exact length first and writing
// into one block. Also the header, length and integer helpers.
#include <climits>
#include <cstring>

#include "security/token/secder.h"
#include "security/token/secerr.h"

namespace {

// Translates between DER bytes and C structs laid out by rows of SecDirectTemplate, where a row of
// kind 0 ends a member list. For decoding, Parse reads one element's header and checks that it
// fits the buffer, and Decoder::Row matches it to a row and calls itself for lists and members.
// For encoding, Measure works out sizes and Write emits the bytes; both go through Resolve, so
// they agree on what is written. Decoded items borrow the input, which must outlive them, while
// records and pointer arrays come from the pool.
struct Header {
  uint32_t hdr;    // identifier and length bytes
  uint32_t clen;   // contents, end-of-contents excluded
  uint32_t total;  // the whole element, end-of-contents included
  bool indefinite;
  uint8_t id;
};

// kNoElement means the input ended exactly where an element could start, which lets Row treat a
// missing optional element differently from a broken one.
enum { kElement = 0, kNoElement = 1, kBad = -1 };

// Identifiers from 0x40 up belong to other classes and pass. Of the universal numbers, 0 to 6, 16,
// 17, 19, 20, 22, 23 and 26 are accepted: 0x30 has number 16 and passes, 0x0a has number 10 and is
// refused.
bool RefusedUniversal(uint8_t id) {
  if (id >= 0x40) return false;
  unsigned n = id & 0x1f;
  return (n >= 7 && n <= 15) || n == 18 || n == 21 || n == 24 || n == 25 || n >= 27;
}

// Parses the element at pos (not past end). Errors set -8183, except a lone
// trailing byte, which is malformed too but reported without a code.
int Parse(const uint8_t* pos, const uint8_t* end, Header* h, int depth) {
  if (end - pos < 2) {
    *h = {};
    return pos == end ? kNoElement : kBad;
  }
  // Indefinite lengths make this function call itself, so input nested deeply enough could exhaust
  // the stack without a limit.
  if (depth > SDER_MAX_DEPTH) return SERR_Set(SECERR_BAD_DER), kBad;
  uint8_t id = pos[0];
  // Low bits of 0x1f announce a tag number in further bytes. Refusing that form is what allows the
  // identifier to be a single byte everywhere below.
  if ((id & 0x1f) == 0x1f || RefusedUniversal(id)) return SERR_Set(SECERR_BAD_DER), kBad;
  uint64_t avail = uint64_t(end - pos);
  uint8_t l = pos[1];
  // The sums are kept in 64 bits because a four-byte length of 0xffffffff plus its header would
  // wrap in 32.
  uint64_t hdr = 2, clen = 0;
  bool indef = false;
  if (l < 0x80) {
    clen = l;
  } else if (l == 0x80) {
    // An indefinite length can be found only by stepping over the inner elements up to the two
    // zero bytes. For 30 80 02 01 05 00 00 that gives a header of 2, contents of 3 and a total of
    // 7.
    indef = true;
    const uint8_t* p = pos + 2;
    for (;;) {
      if (end - p >= 2 && p[0] == 0 && p[1] == 0) break;
      Header n;
      // Running out of input before the two zero bytes is an error as well, so kNoElement is not
      // accepted. A parsed element has at least two bytes, so the loop moves forward.
      if (Parse(p, end, &n, depth + 1) != kElement) return SERR_Set(SECERR_BAD_DER), kBad;
      p += n.total;
    }
    clen = uint64_t(p - (pos + 2));
  } else if (l <= 0x84) {
    unsigned n = l & 0x7f;
    // Checked before the length bytes are read. For 82 01 00 there are two of them, giving
    // contents of 256 and a header of 4.
    if (avail < 2 + n) return SERR_Set(SECERR_BAD_DER), kBad;
    for (unsigned i = 0; i < n; ++i) clen = (clen << 8) | pos[2 + i];
    hdr += n;
  } else {
    return SERR_Set(SECERR_BAD_DER), kBad;
  }
  uint64_t total = hdr + clen + (indef ? 2 : 0);
  if (total > avail) return SERR_Set(SECERR_BAD_DER), kBad;
  *h = {uint32_t(hdr), uint32_t(clen), uint32_t(total), indef, id};
  return kElement;
}

// The class bits must be clear, so a context tag that happens to have number 16 or 17 is not taken
// for a sequence or set.
bool IsSeqOrSet(uint32_t kind) {
  uint32_t n = kind & SDER_TAGNUM_MASK;
  return (kind & SDER_CLASS_MASK) == 0 && (n == SDER_SEQUENCE || n == SDER_SET);
}

// An empty value gets a null pointer, not one to the spot in the input where it would have been.
void SetItem(uint8_t* field, const uint8_t* data, uint32_t len) {
  auto* it = reinterpret_cast<SecDatum*>(field);
  it->data = len ? const_cast<uint8_t*>(data) : nullptr;
  it->len = len;
}

// Holds nothing but the pool, which may be null as long as the template needs no records or lists.
struct Decoder {
  ArenaPool* pool;

  int Fail() { return SERR_Set(SECERR_BAD_DER), -1; }
  void* ZAlloc(size_t n) {
    if (!pool) return SERR_Set(SECERR_INVALID_ARGS), nullptr;  // records need a pool to live in
    return SPOOL_ZAlloc(pool, n);
  }

  // Decodes the element at pos by row t into base + t's offset. structure is
  // the template whose member rows follow its first row, when t is one.
  int Row(uint8_t* base, const SecDirectTemplate* t, bool firstRow, const uint8_t* pos, const uint8_t* end,
          const uint8_t** next, int depth) {
    if (depth > SDER_MAX_DEPTH) return Fail();
    Header h;
    int r = Parse(pos, end, &h, depth);
    if (r == kBad) return Fail();
    uint32_t kind = t->kind;
    if (r == kNoElement) {
      // At the end of the input an optional or any row succeeds and leaves its field untouched, so
      // the destination should be zeroed before decoding.
      if (kind & (SDER_OPTIONAL | SDER_ANY)) {
        *next = pos;
        return 0;
      }
      return Fail();
    }

    uint8_t* field = base + t->offset;
    const SecDirectTemplate* sub = t->sub;
    const SecDirectTemplate* structure = firstRow ? t : nullptr;
    bool hasClass = (kind & SDER_CLASS_MASK) != 0;
    // A row with a class tag keeps the type beneath that tag in its size field. Without a class
    // tag the kind itself is the type, until a sub-template replaces it below.
    uint32_t under = hasClass ? t->size : kind;
    if (kind & (SDER_POINTER | SDER_INLINE)) {
      if (kind & SDER_POINTER) {
        // A pointer row without a sub-template points to a plain SecDatum, so that is the size
        // taken.
        size_t size = sub ? sub->size : sizeof(SecDatum);
        auto* rec = static_cast<uint8_t*>(ZAlloc(size ? size : sizeof(SecDatum)));
        if (!rec) return -1;
        *reinterpret_cast<void**>(field) = rec;
        field = rec;
      }
      if (sub) {
        // From here field is the place the sub-template describes: inside the new record for a
        // pointer row, inside the enclosing struct for an inline one.
        field += sub->offset;
        if (!hasClass) under = sub->kind;
      }
      structure = sub;
    }

    const uint8_t* elem = pos;
    Header e = h;
    bool optional = (kind & SDER_OPTIONAL) != 0;
    if (kind & SDER_EXPLICIT) {
      // The wrapper's identifier is compared with its constructed bit, unlike the tag check
      // further down, which leaves that bit out.
      if (h.id != (kind & SDER_TAG_MASK)) {
        if (optional) {
          *next = pos;
          return 0;
        }
        return Fail();
      }
      elem = pos + h.hdr;
      // The inner element is parsed against the wrapper's end, not the buffer's, so it cannot
      // reach past its wrapper. An empty wrapper fails here.
      if (Parse(elem, elem + h.clen, &e, depth + 1) != kElement) return Fail();
      // Once the wrapper is present its contents are required, so a wrong inner tag is an error
      // and no longer counts as absence.
      optional = false;
    }

    if (!(kind & (SDER_ANY | SDER_NOTE | SDER_SKIP | SDER_FREE_TAG))) {
      // An implicit tag replaces the type's own tag, so the row's tag is expected. Under an
      // explicit tag, or with no class at all, the element shows the tag of the underlying type.
      uint32_t want = (hasClass && !(kind & SDER_EXPLICIT)) ? (kind & SDER_TAG_MASK) : (under & SDER_TAG_MASK);
      bool match = (e.id & ~SDER_CONSTRUCTED) == (want & ~SDER_CONSTRUCTED);
      // The comparison above ignores the constructed bit, so 0x10 would pass for 0x30. Sequences
      // and sets must have the bit, because their contents are read as elements.
      if (IsSeqOrSet(under) && !(e.id & SDER_CONSTRUCTED)) match = false;
      if (!match) {
        if (optional) {
          *next = pos;
          return 0;
        }
        return Fail();
      }
    }

    const uint8_t* content = elem + e.hdr;
    *next = pos + h.total;
    // A note row records where the element lies without consuming it: next goes back to pos, and
    // the following row reads the same element again.
    if (kind & SDER_NOTE) {
      if (kind & SDER_WHOLE) SetItem(field, elem, e.total);
      else SetItem(field, content, e.clen);
      *next = pos;
      return 0;
    }
    if (kind & SDER_ANY) {
      SetItem(field, elem, e.total);
      return 0;
    }
    if (kind & SDER_SKIP) return 0;
    // Empty contents leave the field as it was. Past this point there is at least one byte, which
    // the bit string branch relies on when it reads content[0].
    if (e.clen == 0) return 0;

    const uint8_t* cend = content + e.clen;
    if (under & SDER_OF) {
      // The first pass counts and checks the elements so that the array and its slots can be one
      // allocation; the second pass fills them.
      uint32_t count = 0;
      for (const uint8_t* p = content; p < cend; ++count) {
        Header n;
        if (Parse(p, cend, &n, depth + 1) != kElement) return Fail();
        p += n.total;
      }
      // Plain sequences and sets get a slot of their record size, other elements a SecDatum.
      bool records = sub && IsSeqOrSet(sub->kind) && !(sub->kind & SDER_OF);
      size_t slot = records ? (sub->size ? sub->size : 1) : sizeof(SecDatum);
      // Rounds up to a multiple of 8 so that later slots stay aligned: a record of 20 bytes takes
      // 24.
      slot = (slot + 7) & ~size_t(7);
      // The pointers come first, with one more for the closing null, then the slots. With 8-byte
      // pointers, three elements of 24 bytes need 4 * 8 + 3 * 24 = 104 bytes.
      auto** array = static_cast<void**>(ZAlloc((size_t(count) + 1) * sizeof(void*) + count * slot));
      if (!array) return -1;
      auto* slots = reinterpret_cast<uint8_t*>(array + count + 1);
      const uint8_t* p = content;
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t* s = slots + i * slot;
        array[i] = s;
        if (sub) {
          if (Row(s, sub, true, p, cend, &p, depth + 1) != 0) return -1;
        } else {
          Header n;
          // The result needs no check, as the first pass parsed the same bytes at the same depth.
          Parse(p, cend, &n, depth + 1);
          // Only the contents are kept, so the element's tag is lost; Write puts such elements out
          // as octet strings.
          SetItem(s, p + n.hdr, n.clen);
          p += n.total;
        }
      }
      // The closing null is how the encoder, which has no count, finds the end of the list.
      array[count] = nullptr;
      *reinterpret_cast<void***>(field) = array;
      return 0;
    }

    if (IsSeqOrSet(under) && structure) {
      const uint8_t* p = content;
      // Member offsets count from the struct at field, and p carries the position from one row to
      // the next. An optional row that does not match leaves p in place for the row after it.
      for (const SecDirectTemplate* m = structure + 1; m->kind; ++m)
        if (Row(field, m, false, p, cend, &p, depth + 1) != 0) return -1;
      return 0;
    }

    if ((under & (SDER_TAGNUM_MASK | SDER_CLASS_MASK)) == SDER_BIT_STRING) {
      uint8_t unused = content[0];
      // An unused-bit count above 7, or any with no bits at all, would give a
      // length that is not there.
      if (unused > 7 || (e.clen == 1 && unused)) return Fail();
      // The length is kept in bits and the count byte is skipped: contents 03 A8 give one data
      // byte and (2 - 1) * 8 - 3 = 5 bits.
      reinterpret_cast<SecDatum*>(field)->data = const_cast<uint8_t*>(content + 1);
      reinterpret_cast<SecDatum*>(field)->len = (e.clen - 1) * 8 - unused;
      return 0;
    }
    SetItem(field, content, e.clen);
    return 0;
  }
};

// ---- encoder ----
struct Field {
  const uint8_t* addr;  // null: nothing to write
  const SecDirectTemplate* structure;
  uint32_t under;
};

// The encoder's counterpart to the pointer and inline handling in Row. A null pointer in the
// struct yields a null addr, which makes Measure leave the row out.
Field Resolve(const uint8_t* base, const SecDirectTemplate* t, bool firstRow) {
  uint32_t kind = t->kind;
  bool hasClass = (kind & SDER_CLASS_MASK) != 0;
  Field f = {base + t->offset, firstRow ? t : nullptr, hasClass ? t->size : kind};
  if (kind & (SDER_POINTER | SDER_INLINE)) {
    if (kind & SDER_POINTER) {
      f.addr = *reinterpret_cast<const uint8_t* const*>(f.addr);
      if (!f.addr) return f;
    }
    if (t->sub) {
      f.addr += t->sub->offset;
      if (!hasClass) f.under = t->sub->kind;
    }
    f.structure = t->sub;
  }
  return f;
}

const SecDatum* ItemAt(const uint8_t* p) { return reinterpret_cast<const SecDatum*>(p); }

bool IsBitString(uint32_t under) { return (under & (SDER_TAGNUM_MASK | SDER_CLASS_MASK)) == SDER_BIT_STRING; }
bool IsNull(uint32_t under) { return (under & (SDER_TAGNUM_MASK | SDER_CLASS_MASK)) == SDER_NULL; }

// Gives the inner identifier when the row has an explicit tag, since Write emits the wrapper
// separately. Sequences, sets and lists get the constructed bit, which the decoder demands of
// sequences and sets.
uint8_t Identifier(const SecDirectTemplate* t, uint32_t under) {
  bool hasClass = (t->kind & SDER_CLASS_MASK) != 0;
  uint32_t id = (hasClass && !(t->kind & SDER_EXPLICIT)) ? (t->kind & SDER_TAG_MASK) : (under & SDER_TAG_MASK);
  if (IsSeqOrSet(under) || (under & SDER_OF)) id |= SDER_CONSTRUCTED;
  return uint8_t(id);
}

uint8_t* PutHeader(uint8_t* p, uint8_t id, uint32_t len) {
  *p++ = id;
  if (len < 0x80) {
    *p++ = uint8_t(len);
    return p;
  }
  // Picks the fewest length bytes that hold the value: 300 is written as 82 01 2C.
  int n = len < 0x100 ? 1 : len < 0x10000 ? 2 : len < 0x1000000 ? 3 : 4;
  *p++ = uint8_t(0x80 | n);
  for (int i = n - 1; i >= 0; --i) *p++ = uint8_t(len >> (8 * i));
  return p;
}

// Three content bytes under an explicit tag give content 3, inner 5 and total 7.
struct Size {
  uint64_t content;  // inside the element's own header
  uint64_t inner;    // the element with its header (the bytes alone for any)
  uint64_t total;    // with an explicit wrapper, when there is one
};

// False when the row writes nothing.
bool Measure(const uint8_t* base, const SecDirectTemplate* t, bool firstRow, Size* sz);

// A row that writes nothing counts as 0, so a parent can simply add up its members.
uint64_t RowBytes(const uint8_t* base, const SecDirectTemplate* t, bool firstRow) {
  Size sz;
  return Measure(base, t, firstRow, &sz) ? sz.total : 0;
}

bool Measure(const uint8_t* base, const SecDirectTemplate* t, bool firstRow, Size* sz) {
  *sz = {};
  // The noted bytes belong to an element that another row describes, and writing them here would
  // put them out twice.
  if (t->kind & SDER_NOTE) return false;
  Field f = Resolve(base, t, firstRow);
  if (!f.addr) return false;
  uint64_t cl = 0;
  bool header = true;
  if (t->kind & SDER_ANY) {
    cl = ItemAt(f.addr)->len;
    if (!cl) return false;
    header = false;
  } else if (f.under & SDER_OF) {
    auto* const* array = *reinterpret_cast<void* const* const*>(f.addr);
    // A null list is left out, while a list whose first pointer is null is written as a header
    // with no contents.
    if (!array) return false;
    for (; *array; ++array) {
      const auto* elem = static_cast<const uint8_t*>(*array);
      if (t->sub) cl += RowBytes(elem, t->sub, true);
      else cl += SDER_LengthFieldSize(ItemAt(elem)->len) + ItemAt(elem)->len;
    }
  } else if (IsSeqOrSet(f.under) && f.structure) {
    for (const SecDirectTemplate* m = f.structure + 1; m->kind; ++m) cl += RowBytes(f.addr, m, false);
  } else if (IsBitString(f.under)) {
    uint32_t bits = ItemAt(f.addr)->len;
    if (!bits) return false;
    // One byte is added for the unused-bit count: 5 bits need (5 + 7) / 8 + 1 = 2 bytes.
    cl = (uint64_t(bits) + 7) / 8 + 1;
  } else {
    cl = ItemAt(f.addr)->len;
    // An item without bytes is left out, except for NULL, whose proper encoding is a header with
    // empty contents.
    if (!cl && !IsNull(f.under)) return false;
  }
  sz->content = cl;
  // The sums stay in 64 bits although the header size is taken from 32, so SDER_EncodeDirect can
  // still notice a total that is too large.
  sz->inner = header ? SDER_LengthFieldSize(uint32_t(cl)) + cl : cl;
  sz->total = sz->inner;
  if (t->kind & SDER_EXPLICIT) sz->total += SDER_LengthFieldSize(uint32_t(sz->inner));
  return true;
}

// Must write exactly the number of bytes Measure reports, because the output block has no room to
// spare. It returns the position after the last byte, which is where the next row starts.
uint8_t* Write(uint8_t* p, const uint8_t* base, const SecDirectTemplate* t, bool firstRow) {
  Size sz;
  if (!Measure(base, t, firstRow, &sz)) return p;
  Field f = Resolve(base, t, firstRow);
  if (t->kind & SDER_EXPLICIT)
    p = PutHeader(p, uint8_t((t->kind & SDER_TAG_MASK) | SDER_CONSTRUCTED), uint32_t(sz.inner));
  if (t->kind & SDER_ANY) {
    std::memcpy(p, ItemAt(f.addr)->data, sz.content);
    return p + sz.content;
  }
  p = PutHeader(p, Identifier(t, f.under), uint32_t(sz.content));
  if (f.under & SDER_OF) {
    // The array cannot be null here, since Measure would have returned false for it.
    for (auto* const* array = *reinterpret_cast<void* const* const*>(f.addr); *array; ++array) {
      const auto* elem = static_cast<const uint8_t*>(*array);
      if (t->sub) {
        p = Write(p, elem, t->sub, true);
      } else {
        const SecDatum* it = ItemAt(elem);
        p = PutHeader(p, uint8_t(SDER_OCTET_STRING), it->len);
        if (it->len) std::memcpy(p, it->data, it->len);
        p += it->len;
      }
    }
  } else if (IsSeqOrSet(f.under) && f.structure) {
    for (const SecDirectTemplate* m = f.structure + 1; m->kind; ++m) p = Write(p, f.addr, m, false);
  } else if (IsBitString(f.under)) {
    const SecDatum* it = ItemAt(f.addr);
    // Taking off the count byte leaves the data bytes. For 5 bits that is one byte, and the count
    // written next is 8 - 5 = 3.
    uint32_t bytes = uint32_t(sz.content - 1);
    *p++ = uint8_t(bytes * 8 - it->len);
    std::memcpy(p, it->data, bytes);
    p += bytes;
  } else if (sz.content) {
    std::memcpy(p, ItemAt(f.addr)->data, sz.content);
    p += sz.content;
  }
  return p;
}

}  // namespace

// Empty input succeeds with both sizes 0, so a caller that needs an element has to look at the
// header size. The whole element must lie within the buffer, not just its header.
int SDER_ParseHeader(const uint8_t* pos, const uint8_t* end, uint32_t* headerSize, uint32_t* contentLen) {
  Header h;
  int r = Parse(pos, end, &h, 0);
  if (r == kBad) return -1;
  *headerSize = h.hdr;
  // An indefinite length counts its end-of-contents bytes as contents.
  *contentLen = h.indefinite ? h.clen + 2 : h.clen;
  return 0;
}

int SDER_ItemHeader(const SecDatum* item, uint32_t* headerSize, uint32_t* contentLen) {
  return SDER_ParseHeader(item->data, item->data + item->len, headerSize, contentLen);
}

uint32_t SDER_LengthFieldSize(uint32_t len) {
  // The identifier byte plus the length bytes.
  return len < 0x80 ? 2 : len < 0x100 ? 3 : len < 0x10000 ? 4 : len < 0x1000000 ? 5 : 6;
}

// The caller provides the room, SDER_LengthFieldSize(contentLen) bytes, which is at most 6.
uint8_t* SDER_WriteHeader(uint8_t* pos, uint32_t kind, uint32_t contentLen) {
  uint8_t id = uint8_t(kind & SDER_TAG_MASK);
  uint32_t n = kind & SDER_TAGNUM_MASK;
  if (n == SDER_SEQUENCE || n == SDER_SET) id |= SDER_CONSTRUCTED;
  return PutHeader(pos, id, contentLen);
}

// Counts the length bytes without the identifier, unlike SDER_LengthFieldSize: 300 gives 3 here
// and 4 there.
uint32_t SDER_LengthOctets(uint32_t value) {
  if (value < 0x80) return 1;
  uint32_t n = 0;
  for (uint32_t v = value; v; v >>= 8) ++n;
  return 1 + n;
}

int SDER_SetUnsignedInt(ArenaPool* pool, SecDatum* item, uint32_t value) {
  // The limits sit at half of each byte range so that the top bit stays clear and the value does
  // not read as negative: 127 takes one byte, 128 becomes 00 80.
  uint32_t n = value < 0x80 ? 1 : value < 0x8000 ? 2 : value < 0x800000 ? 3 : value < 0x80000000u ? 4 : 5;
  item->data = static_cast<uint8_t*>(SPOOL_Alloc(pool, n));
  if (!item->data) return -1;
  // The fifth byte is set to 0 directly, because shifting a 32-bit value by 32 is undefined.
  for (uint32_t i = 0; i < n; ++i) item->data[n - 1 - i] = i < 4 ? uint8_t(value >> (8 * i)) : 0;
  item->len = n;
  return 0;
}

SecDatum* SDER_IntegerToItem(ArenaPool* pool, SecDatum* item, uint32_t value, int leadingZero) {
  uint32_t n = 1;
  while (n < 4 && (value >> (8 * n))) ++n;
  // With leadingZero set, 200 becomes 00 C8 and reads as positive; without it the single byte C8
  // is stored. The value 0 still takes one byte.
  bool zero = leadingZero && (uint8_t(value >> (8 * (n - 1))) & 0x80);
  uint32_t total = n + (zero ? 1 : 0);
  SecDatum* it = SDATUM_Alloc(pool, item, total);
  if (!it) return nullptr;
  uint8_t* p = it->data;
  if (zero) *p++ = 0;
  for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(value >> (8 * (n - 1 - i)));
  it->len = total;
  return it;
}

SecDatum* SDER_UIntToItem(ArenaPool* pool, SecDatum* item, uint32_t value) {
  return SDER_IntegerToItem(pool, item, value, 0);
}
SecDatum* SDER_PositiveIntToItem(ArenaPool* pool, SecDatum* item, uint32_t value) {
  return SDER_IntegerToItem(pool, item, value, 1);
}

int32_t SDER_GetInt(const SecDatum* item) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < item->len; ++i) {
    // A set top byte would be shifted out by the next one, so this is the overflow test. Leading
    // zero bytes pass, since v stays 0. The limits returned here are also possible values, so the
    // error code is what tells them apart.
    if (v >> 24) {
      SERR_Set(SECERR_BAD_DER);
      return (v & 0x80000000u) ? INT32_MIN : INT32_MAX;
    }
    v = (v << 8) | item->data[i];
  }
  return int32_t(v);
}

uint32_t SDER_GetUnsignedInt(const SecDatum* item) {
  // A set top bit marks a negative number, which is refused. The 0 returned is also what an empty
  // item or a real zero gives, so callers have to consult the error code.
  if (item->len && (item->data[0] & 0x80)) {
    SERR_Set(SECERR_BAD_DER);
    return 0;
  }
  uint32_t v = 0;
  for (uint32_t i = 0; i < item->len; ++i) {
    if (v >> 24) {
      SERR_Set(SECERR_BAD_DER);
      return UINT32_MAX;
    }
    v = (v << 8) | item->data[i];
  }
  return v;
}

int SDER_DecodeItem(ArenaPool* pool, void* dest, const SecDirectTemplate* t, const SecDatum* der) {
  if (!der || !der->data) return SERR_Set(SECERR_BAD_DER), -1;
  Decoder d{pool};
  // Row needs somewhere to report where the element ended, but that position is not passed back to
  // the caller.
  const uint8_t* next;
  return d.Row(static_cast<uint8_t*>(dest), t, true, der->data, der->data + der->len, &next, 0);
}

int SDER_EncodeDirect(ArenaPool* pool, SecDatum* out, const SecDirectTemplate* t, const void* src) {
  const auto* base = static_cast<const uint8_t*>(src);
  uint64_t len = RowBytes(base, t, true);
  // Checked before allocating, because a SecDatum length and the lengths in the headers hold 32
  // bits.
  if (len > UINT32_MAX) return SERR_Set(SECERR_INPUT_LEN), -1;
  out->data = static_cast<uint8_t*>(SPOOL_Alloc(pool, size_t(len)));
  if (!out->data) return -1;
  uint8_t* end = Write(out->data, base, t, true);
  out->len = uint32_t(end - out->data);
  return 0;
}
