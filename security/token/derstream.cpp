// The streaming DER codec. The decoder is a recursive descent over the
// template that runs on its own stack (SecCoroutine): when the input runs
// out in the middle of an element it hands control back to the caller and
// resumes there on the next update, so callbacks see each byte once, in
// order, as it arrives. The encoder runs the same way so that a field can
// wait for the caller's data in the middle of the encoding.
#include <cstring>
#include <vector>

#include "security/token/coroutine.h"
#include "security/token/secder.h"
#include "security/token/secerr.h"

namespace {
constexpr uint64_t kNoLimit = UINT64_MAX;
// Results shared by the decoding methods. kMissing means an optional row found no matching element
// and consumed nothing, so the next row can try the same bytes. kStop ends the walk early and
// counts as success. kFail covers malformed input, a failed allocation and input that ran out
// during SDER_StreamFinish.
enum { kOk = 0, kMissing = 1, kFail = 2, kStop = 3 };

// Types whose value may be split into pieces. The decoder accepts them with or without the
// constructed bit, and the encoder can write them from caller data with an indefinite length.
bool IsStringType(uint32_t tagnum) {
  return tagnum == SDER_BIT_STRING || tagnum == SDER_OCTET_STRING || tagnum == SDER_PRINTABLE_STRING ||
         tagnum == SDER_T61_STRING || tagnum == SDER_IA5_STRING || tagnum == SDER_UTC_TIME || tagnum == SDER_BMP_STRING;
}

const SecStreamTemplate* Sub(const SecStreamTemplate* t, uint8_t* field, int encoding) {
  return SDER_ChooseTemplate(t, field, encoding);
}

SecDatum* ItemAt(uint8_t* p) { return reinterpret_cast<SecDatum*>(p); }
}  // namespace

// A chooser row stores a SecStreamChooser in sub instead of a template, and its function gets the
// start of the record, not the field. For a field at base + 16 in a row with offset 16, choose
// receives base. While decoding, a chooser that reads the record sees just the rows decoded before
// it. The result can be null, and the callers test for that.
const SecStreamTemplate* SDER_ChooseTemplate(const SecStreamTemplate* row, void* field, int encoding) {
  if (!(row->kind & SSTR_CHOOSER)) return static_cast<const SecStreamTemplate*>(row->sub);
  const auto* chooser = static_cast<const SecStreamChooser*>(row->sub);
  if (!chooser || !chooser->choose) return nullptr;
  return chooser->choose(static_cast<uint8_t*>(field) - row->offset, encoding);
}

// ======================= decoder =======================

struct SecStreamDecoder {
  ArenaPool* work = nullptr;
  ArenaPool* destPool = nullptr;
  void* dest = nullptr;
  const SecStreamTemplate* templ = nullptr;
  int status = SSTR_NEED_DATA;
  SecStreamOutput filter = nullptr;
  void* filterArg = nullptr;
  bool filterOnly = false;
  // Callbacks run inside the coroutine, in the middle of the walk. They may change the filter,
  // because Take reads it afresh for each chunk, but they must not call SDER_StreamFinish, which
  // would delete the decoder under the running code.
  SecStreamNotify notify = nullptr;
  void* notifyArg = nullptr;
  void* checkpoint = nullptr;
  SecCoroutine co;
  bool finishing = false;

  // The stream, and memory sources pushed for saved elements.
  std::vector<uint8_t> buf;
  size_t cursor = 0;
  uint64_t streamPos = 0;  // bytes of the stream consumed so far
  // A source borrowed from a vector held by Row. While one is on the stack, reads, positions and
  // availability refer to it and the stream does not move.
  struct Memory {
    const uint8_t* data;
    size_t len, pos;
  };
  std::vector<Memory> memory;

  struct Bound {
    uint64_t limit;  // position where the enclosing contents end, or kNoLimit
    bool indefinite;
  };

  // Positions are relative to the current source: the stream offset, or the offset within the
  // innermost saved element. A Bound therefore has meaning only for the source it was made in.
  uint64_t Pos() const { return memory.empty() ? streamPos : memory.back().pos; }

  // At least n unread bytes, waiting for more input when needed.
  bool Need(size_t n) {
    // A memory source is complete from the start, so a shortage there cannot be cured by waiting
    // and fails at once.
    if (!memory.empty()) return memory.back().len - memory.back().pos >= n;
    // The test repeats after each yield because an update may bring fewer bytes than needed, or
    // none. SDER_StreamFinish sets finishing before its resume, which turns the wait into a
    // failure.
    while (buf.size() - cursor < n) {
      if (finishing) return false;
      status = SSTR_NEED_DATA;
      co.Yield();
      status = SSTR_WORKING;
    }
    return true;
  }
  // The pointer lasts only until the next Need that waits or Take that compacts: an update appends
  // to buf and may move it. Callers fetch it again instead of keeping it.
  const uint8_t* Peek() const { return memory.empty() ? buf.data() + cursor : memory.back().data + memory.back().pos; }
  // Consumes n available bytes, showing them to the filter.
  void Take(uint8_t* out, size_t n, int depth, int part) {
    const uint8_t* p = Peek();
    if (out) std::memcpy(out, p, n);
    // Bytes from a memory source are not shown to the filter, since it already saw them when Raw
    // read the element from the stream.
    if (memory.empty()) {
      if (filter && n) filter(filterArg, p, uint32_t(n), depth, part);
      cursor += n;
      streamPos += n;
      // Drops consumed bytes once they pass 64 KiB and make up more than half of the buffer. Fewer
      // bytes are then moved than were consumed, so the copying stays proportional to the input
      // while the buffer does not keep the whole stream.
      if (cursor > 65536 && cursor * 2 > buf.size()) {
        buf.erase(buf.begin(), buf.begin() + long(cursor));
        cursor = 0;
      }
    } else {
      memory.back().pos += n;
    }
  }
  // Appends n bytes to out as they arrive: a declared length is not
  // trusted with an allocation before its bytes are there.
  bool ReadAppend(std::vector<uint8_t>* out, uint64_t n, int depth, int part) {
    while (n) {
      if (!Need(1)) return false;
      // Takes whatever is available up to n instead of waiting for all of it. With n = 1000 and
      // 300 bytes buffered, one chunk of 300 goes out now and the other 700 follow in later
      // rounds. With a null out the bytes are still consumed and filtered.
      size_t have = memory.empty() ? buf.size() - cursor : memory.back().len - memory.back().pos;
      size_t chunk = size_t(n < have ? n : have);
      if (out) {
        size_t at = out->size();
        out->resize(at + chunk);
        Take(out->data() + at, chunk, depth, part);
      } else {
        Take(nullptr, chunk, depth, part);
      }
      n -= chunk;
    }
    return true;
  }

  void* Alloc(size_t n) {
    if (!n) n = 1;
    // Without a destination pool, results come from the heap and are not covered by the rewind on
    // failure.
    return destPool ? SPOOL_Alloc(destPool, n) : SMEM_Alloc(n);
  }
  void* ZAlloc(size_t n) {
    if (!n) n = 1;
    return destPool ? SPOOL_ZAlloc(destPool, n) : SMEM_ZAlloc(n);
  }
  int Bad() {
    SERR_Set(SECERR_BAD_DER);
    return kFail;
  }

  void Notify(int before, void* rec, int depth) {
    if (notify) notify(notifyArg, before, rec, depth);
  }

  // True when the enclosing contents end here (nothing more to read).
  bool AtEnd(const Bound& b, bool* ok) {
    *ok = true;
    // A position past the limit also counts as the end; Close then rejects it because it wants an
    // exact match.
    if (b.limit != kNoLimit) return Pos() >= b.limit;
    // The outermost element has neither a limit nor a terminator, so it never reports an end and
    // the reader waits for its bytes.
    if (!b.indefinite) return false;
    // Waiting for two bytes does not hold up valid input, since the shortest element, an
    // identifier plus a zero length, is also two bytes. The terminator is only looked at here and
    // is consumed by EndOfContents. A false ok means the input ended, which callers must check
    // before trusting the false result.
    if (!Need(2)) {
      *ok = false;
      return false;
    }
    return Peek()[0] == 0 && Peek()[1] == 0;
  }

  struct Ident {
    uint32_t size;  // identifier bytes
    uint8_t first;  // class, constructed bit and low tag bits
    uint32_t tagnum;
  };
  // Looks at the identifier without consuming it.
  int PeekIdent(Ident* id) {
    if (!Need(1)) return kFail;
    uint8_t b = Peek()[0];
    *id = {1, b, uint32_t(b & 0x1f)};
    // Low tag bits that are all ones announce a tag number in the following bytes, seven bits
    // each, with the high bit set on all but the last. For 1f 81 00 the loop computes (1 << 7) | 0
    // = 128 and sets size to 3. At most six such bytes are accepted, and the number must fit 32
    // bits.
    if ((b & 0x1f) != 0x1f) return kOk;
    uint64_t tag = 0;
    for (uint32_t i = 1;; ++i) {
      if (i > 6 || !Need(i + 1)) return i > 6 ? Bad() : kFail;
      uint8_t c = Peek()[i];
      tag = (tag << 7) | (c & 0x7f);
      if (tag > UINT32_MAX) return Bad();
      if (!(c & 0x80)) {
        id->size = i + 1;
        id->tagnum = uint32_t(tag);
        return kOk;
      }
    }
  }

  // Length after the identifier. *indef for 0x80.
  int Length(uint64_t* len, bool* indef, const Bound& b, int depth) {
    uint8_t l;
    if (!Need(1)) return kFail;
    Take(&l, 1, depth, 1);
    *indef = false;
    *len = 0;
    if (l < 0x80) {
      *len = l;
    } else if (l == 0x80) {
      *indef = true;
    } else {
      uint32_t n = l & 0x7f;
      uint32_t acc = 0;
      for (uint32_t i = 0; i < n; ++i) {
        uint8_t c;
        if (!Need(1)) return kFail;
        Take(&c, 1, depth, 1);
        // Tests the top byte before shifting, so the value cannot overflow 32 bits; leading zero
        // bytes are accepted. For 82 01 00 the accumulator goes 0, 1, 256.
        if (acc >> 24) return Bad();
        acc = (acc << 8) | c;
      }
      *len = acc;
    }
    // A child may not reach past its parent's definite end: at position 6 with a limit of 10, a
    // length of 4 passes and 5 is refused. Inside an indefinite parent there is no limit to
    // compare with.
    if (!*indef && b.limit != kNoLimit && Pos() + *len > b.limit) return Bad();
    return kOk;
  }

  int EndOfContents(int depth) {
    uint8_t z[2];
    if (!Need(2)) return kFail;
    Take(z, 2, depth, 3);
    return (z[0] || z[1]) ? Bad() : kOk;
  }

  // Closes an element's contents: the end-of-contents bytes, or exactly the
  // definite length consumed.
  int Close(bool indef, uint64_t end, int depth) {
    if (indef) return EndOfContents(depth);
    return Pos() == end ? kOk : Bad();
  }

  // Copies a whole element (header included, nested elements walked for
  // indefinite lengths) into out when given; used for any and skip rows.
  int Raw(std::vector<uint8_t>* out, const Bound& b, int depth) {
    // Nesting depth is chosen by the input, so this limit is what bounds the recursion.
    if (depth > SDER_MAX_DEPTH) return Bad();
    Ident id;
    int r = PeekIdent(&id);
    if (r != kOk) return r;
    std::vector<uint8_t> hdr(id.size);
    Take(hdr.data(), id.size, depth, 0);
    uint64_t start = Pos();
    (void)start;
    uint8_t l;
    if (!Need(1)) return kFail;
    size_t before = out ? out->size() : 0;
    if (out) out->insert(out->end(), hdr.begin(), hdr.end());
    // Length bytes, kept verbatim.
    Take(&l, 1, depth, 1);
    if (out) out->push_back(l);
    uint64_t len = 0;
    bool indef = false;
    if (l == 0x80) {
      indef = true;
      // An indefinite length needs nested elements to find its end, so a primitive element cannot
      // use it.
      if (!(id.first & SDER_CONSTRUCTED)) return Bad();
    } else if (l < 0x80) {
      len = l;
    } else {
      uint32_t acc = 0;
      for (uint32_t i = 0; i < uint32_t(l & 0x7f); ++i) {
        uint8_t c;
        if (!Need(1)) return kFail;
        Take(&c, 1, depth, 1);
        if (out) out->push_back(c);
        if (acc >> 24) return Bad();
        acc = (acc << 8) | c;
      }
      len = acc;
    }
    if (!indef) {
      if (b.limit != kNoLimit && Pos() + len > b.limit) return Bad();
      // Definite contents are copied as they stand, without parsing what is nested in them. Only
      // indefinite contents have to be walked, because their end is found by stepping over whole
      // children.
      return ReadAppend(out, len, depth, 2) ? kOk : kFail;
    }
    Bound inner = {kNoLimit, true};
    for (;;) {
      bool ok;
      if (AtEnd(inner, &ok)) break;
      if (!ok) return kFail;
      // Children append their own headers, contents and terminators to the same vector, so 24 80
      // 04 01 41 00 00 comes out byte for byte the same.
      r = Raw(out, inner, depth + 1);
      if (r != kOk) return r;
    }
    if (EndOfContents(depth) != kOk) return kFail;
    if (out) {
      out->push_back(0);
      out->push_back(0);
    }
    (void)before;
    return kOk;
  }

  int StoreItem(uint8_t* field, const std::vector<uint8_t>& bytes) {
    // Rows are still read and checked when nothing is to be stored; this is where filterOnly and
    // null targets part from normal decoding.
    if (filterOnly || !field) return kOk;
    SecDatum* it = ItemAt(field);
    it->data = nullptr;
    it->len = uint32_t(bytes.size());
    // An empty value is stored as a null pointer with length zero, without an allocation.
    if (bytes.empty()) return kOk;
    it->data = static_cast<uint8_t*>(Alloc(bytes.size()));
    if (!it->data) return kFail;
    std::memcpy(it->data, bytes.data(), bytes.size());
    return kOk;
  }

  // Contents of a string-like element: primitive copied, constructed pieces
  // of the same type joined. bitString strips each piece's unused-bit byte.
  int StringContents(std::vector<uint8_t>* out, bool constructed, bool indef, uint64_t len, uint32_t tagnum,
                     int* unused, int depth) {
    if (!constructed) {
      if (indef) return Bad();
      size_t at = out->size();
      // The first content byte of a BIT STRING piece counts the unused bits at its end. It must
      // exist, be at most 7, and be zero when no data follows. It is read apart from the rest so
      // that it does not end up among the joined bytes.
      if (tagnum == SDER_BIT_STRING) {
        if (len == 0) return Bad();
        uint8_t u;
        if (!Need(1)) return kFail;
        Take(&u, 1, depth, 2);
        if (u > 7 || (len == 1 && u)) return Bad();
        *unused = u;
        --len;
      }
      (void)at;
      // With filterOnly the contents are not collected, but they still pass through Take and so
      // reach the filter.
      return ReadAppend(filterOnly ? nullptr : out, len, depth, 2) ? kOk : kFail;
    }
    if (depth > SDER_MAX_DEPTH) return Bad();
    uint64_t end = indef ? kNoLimit : Pos() + len;
    Bound inner = {end, indef};
    for (;;) {
      bool ok;
      if (AtEnd(inner, &ok)) break;
      if (!ok) return kFail;
      Ident id;
      int r = PeekIdent(&id);
      if (r != kOk) return r;
      // Pieces must carry the universal tag of the string type, even when the outer element has an
      // implicit tag. Either form is allowed, so a piece may itself be made of pieces, down to the
      // depth limit.
      if ((id.first & ~SDER_CONSTRUCTED) != tagnum) return Bad();
      Take(nullptr, id.size, depth + 1, 0);
      uint64_t plen;
      bool pindef;
      r = Length(&plen, &pindef, inner, depth + 1);
      if (r != kOk) return r;
      // All levels append to the same out, which joins the pieces in order. unused is overwritten
      // by each primitive BIT STRING piece, so the value left at the end belongs to the last one.
      r = StringContents(out, id.first & SDER_CONSTRUCTED, pindef, plen, tagnum, unused, depth + 1);
      if (r != kOk) return r;
    }
    return Close(indef, end, depth);
  }

  // One element: identifier check against want (ignored when anyIdent),
  // then contents read by contentKind.
  int Element(uint8_t want, bool anyIdent, uint32_t contentKind, const SecStreamTemplate* structure,
              const SecStreamTemplate* elem, uint8_t* target, bool optional, const Bound& b, int depth) {
    if (depth > SDER_MAX_DEPTH) return Bad();
    bool ok;
    // Nothing left in the enclosing contents is how a trailing optional row is found to be absent.
    if (AtEnd(b, &ok)) return optional ? kMissing : Bad();
    if (!ok) return kFail;

    uint32_t tagnum = contentKind & SDER_TAGNUM_MASK;
    bool universalContent = (contentKind & SDER_CLASS_MASK) == 0;
    // These rows have no identifier to compare, so an optional one is missing only when the
    // enclosing contents have ended.
    if ((contentKind & (SDER_ANY | SSTR_SKIP)) && !(contentKind & SDER_OF)) {
      // Any and skip rows take the element whatever its identifier.
      std::vector<uint8_t> bytes;
      int r;
      // SSTR_INNER drops the outer header and keeps the contents. For 30 80 02 01 05 00 00 the
      // stored bytes are 02 01 05: the children are copied whole, while the terminator is consumed
      // but not stored.
      if (contentKind & SSTR_INNER) {
        Ident id;
        r = PeekIdent(&id);
        if (r != kOk) return r;
        Take(nullptr, id.size, depth, 0);
        uint64_t len;
        bool indef;
        r = Length(&len, &indef, b, depth);
        if (r != kOk) return r;
        if (indef) {
          Bound inner = {kNoLimit, true};
          for (;;) {
            if (AtEnd(inner, &ok)) break;
            if (!ok) return kFail;
            r = Raw(filterOnly ? nullptr : &bytes, inner, depth + 1);
            if (r != kOk) return r;
          }
          r = EndOfContents(depth);
        } else {
          r = ReadAppend(filterOnly ? nullptr : &bytes, len, depth, 2) ? kOk : kFail;
        }
      } else {
        r = Raw((contentKind & SSTR_SKIP) || filterOnly ? nullptr : &bytes, b, depth);
      }
      if (r != kOk) return r;
      if (contentKind & SSTR_SKIP) return kOk;
      return StoreItem(target, bytes);
    }

    Ident id;
    int r = PeekIdent(&id);
    if (r != kOk) return r;
    bool seqSet = universalContent && (tagnum == SDER_SEQUENCE || tagnum == SDER_SET);
    bool flexible = universalContent && IsStringType(tagnum) && !(contentKind & SDER_OF);
    // Typed rows match one-byte identifiers only; elements with longer tag numbers can be read
    // just by any and skip rows.
    bool match = id.size == 1;
    if (match && !anyIdent) {
      // String types match in both forms, so a row wanting 04 accepts 24 as well. Sequences, sets
      // and lists need the constructed bit, so a template's 10 is compared as 30.
      uint8_t mask = flexible ? uint8_t(~SDER_CONSTRUCTED) : 0xff;
      uint8_t w = want;
      if (seqSet || (contentKind & SDER_OF)) w |= SDER_CONSTRUCTED;
      match = (id.first & mask) == (w & mask);
    }
    // Nothing has been consumed up to here, which lets the caller try its next row on the same
    // element.
    if (!match) return optional ? kMissing : Bad();
    Take(nullptr, id.size, depth, 0);
    uint64_t len;
    bool indef;
    r = Length(&len, &indef, b, depth);
    if (r != kOk) return r;
    bool constructed = id.first & SDER_CONSTRUCTED;
    uint64_t end = indef ? kNoLimit : Pos() + len;
    Bound inner = {end, indef};

    if (contentKind & SDER_OF) {
      if (!constructed) return Bad();
      std::vector<void*> records;
      for (;;) {
        if (AtEnd(inner, &ok)) break;
        if (!ok) return kFail;
        if (!elem) return Bad();
        // An element template with size zero describes a bare SecDatum, so that much is allocated
        // for each record.
        size_t size = elem->size ? elem->size : sizeof(SecDatum);
        auto* rec = static_cast<uint8_t*>(filterOnly ? nullptr : ZAlloc(size));
        if (!filterOnly && !rec) return kFail;
        Notify(1, rec, depth + 1);
        r = Row(elem, rec, true, false, inner, depth + 1);
        Notify(0, rec, depth + 1);
        // The loop has already established that an element is present, so one that does not match
        // is an error and not the end of the list.
        if (r == kMissing) r = Bad();
        if (r != kOk) return r;
        records.push_back(rec);
      }
      r = Close(indef, end, depth);
      if (r != kOk) return r;
      // An empty list leaves the target as it was; otherwise it receives a null-terminated array
      // of record pointers. The encoder treats a null array as an absent field.
      if (records.empty() || filterOnly || !target) return kOk;
      auto** array = static_cast<void**>(Alloc((records.size() + 1) * sizeof(void*)));
      if (!array) return kFail;
      std::memcpy(array, records.data(), records.size() * sizeof(void*));
      array[records.size()] = nullptr;
      *reinterpret_cast<void***>(target) = array;
      return kOk;
    }
    if (seqSet && tagnum == SDER_SET) return kFail;  // only SET OF is supported
    if (seqSet) {
      if (!constructed || !structure) return Bad();
      for (const SecStreamTemplate* m = structure + 1; m->kind; ++m) {
        // Member offsets count from the sequence's own record. Rows get the record base and add
        // their offset themselves; mf is computed here only for the callbacks, which also run for
        // optional members that turn out to be absent.
        uint8_t* mf = target ? target + m->offset : nullptr;
        Notify(1, mf, depth + 1);
        r = Row(m, target, false, false, inner, depth + 1);
        Notify(0, mf, depth + 1);
        // kMissing needs no handling, since Row returns it only for optional members and reports
        // the others as errors. kStop goes up through all levels without their Close checks,
        // leaving the rest of the input unread.
        if (r == kStop || r == kFail) return r;
        if (m->kind & SSTR_SAVE) ++m;  // the next row decoded the saved bytes
      }
      // An element that no row accepted is still unread at this point, so a definite length does
      // not match and an indefinite one has no terminator here. Both are refused.
      return Close(indef, end, depth);
    }
    if (tagnum == SDER_NULL && universalContent) {
      if (len || indef) return Bad();
      return StoreItem(target, {});
    }
    if (flexible || !universalContent) {
      std::vector<uint8_t> bytes;
      int unused = 0;
      r = StringContents(&bytes, constructed, indef, len, universalContent ? tagnum : SDER_OCTET_STRING, &unused,
                         depth);
      if (r != kOk) return r;
      if (tagnum == SDER_BMP_STRING && universalContent && (bytes.size() & 1)) return kFail;
      r = StoreItem(target, bytes);
      // Bit strings are stored with their length in bits: three data bytes with four unused bits
      // give 3 * 8 - 4 = 20. The encoder expects the same unit.
      if (r == kOk && target && !filterOnly && tagnum == SDER_BIT_STRING && universalContent)
        ItemAt(target)->len = uint32_t(bytes.size() * 8 - unsigned(unused));
      return r;
    }
    // INTEGER, OBJECT IDENTIFIER, BOOLEAN and the other primitive types.
    if (indef || len == 0) return Bad();
    std::vector<uint8_t> bytes;
    if (!ReadAppend(filterOnly ? nullptr : &bytes, len, depth, 2)) return kFail;
    return StoreItem(target, bytes);
  }

  // Decodes the element row t describes into record base rec. firstRow: t
  // starts a template and its members follow it.
  int Row(const SecStreamTemplate* t, uint8_t* rec, bool firstRow, bool forceOptional, const Bound& b, int depth) {
    uint32_t kind = t->kind;
    if (kind == SSTR_STOP) return kStop;
    uint8_t* field = rec ? rec + t->offset : nullptr;
    bool optional = forceOptional || (kind & SDER_OPTIONAL);
    bool hasClass = (kind & SDER_CLASS_MASK) != 0;
    // The sub-template is picked before any byte of this row is read, so a chooser cannot depend
    // on the row itself.
    const SecStreamTemplate* sub =
        (kind & (SDER_INLINE | SDER_POINTER | SDER_EXPLICIT | SDER_OF | SSTR_CHOOSER)) ? Sub(t, field, 0) : nullptr;

    // The element is stored whole and then decoded a second time by the following row. With
    // filterOnly nothing is saved, and the row is read once by its own kind; the sequence loop
    // skips the following row in both cases.
    if ((kind & SSTR_SAVE) && !filterOnly) {
      std::vector<uint8_t> saved;
      int r = Raw(&saved, b, depth);
      if (r != kOk) return r;
      if (StoreItem(field, saved) != kOk) return kFail;
      // The following row decodes the same bytes from memory.
      memory.push_back({saved.data(), saved.size(), 0});
      // The enclosing bound counts stream positions and cannot be used here. An element of 40
      // bytes is decoded from position 0 with a limit of 40, wherever it stood in the stream.
      Bound mb = {saved.size(), false};
      r = Row(t + 1, rec, false, false, mb, depth);
      // The memory entry points into saved, so it has to go before this function returns and frees
      // the vector.
      memory.pop_back();
      return r == kMissing ? Bad() : r;
    }

    // Allocates the zeroed record a pointer field refers to and links it at once, so parts decoded
    // so far can be reached from the parent record. A null result is an error only when filterOnly
    // is off.
    auto pointerTarget = [&](size_t size) -> uint8_t* {
      if (filterOnly || !field) return nullptr;
      auto* p = static_cast<uint8_t*>(ZAlloc(size ? size : sizeof(SecDatum)));
      if (p) *reinterpret_cast<void**>(field) = p;
      return p;
    };

    if (kind & SDER_EXPLICIT) {
      bool ok;
      if (AtEnd(b, &ok)) return optional ? kMissing : Bad();
      if (!ok) return kFail;
      Ident id;
      int r = PeekIdent(&id);
      if (r != kOk) return r;
      // An explicit tag wraps a complete element, so it must be constructed: context tag 0 appears
      // as a0. Its low bits and class come from this row, while the element inside is checked by
      // the sub-template.
      if (id.size != 1 || id.first != ((kind & SDER_TAG_MASK) | SDER_CONSTRUCTED)) return optional ? kMissing : Bad();
      Take(nullptr, 1, depth, 0);
      uint64_t len;
      bool indef;
      r = Length(&len, &indef, b, depth);
      if (r != kOk) return r;
      uint64_t end = indef ? kNoLimit : Pos() + len;
      Bound inner = {end, indef};
      if (!sub) return Bad();
      uint8_t* target = field;
      if (kind & SDER_POINTER) {
        target = pointerTarget(sub->size);
        if (!target && !filterOnly) return kFail;
      }
      r = Row(sub, target, true, false, inner, depth + 1);
      // Once the wrapper has been read its element has to be there, even if the sub-template is
      // optional.
      if (r == kMissing) r = Bad();
      if (r != kOk) return r;
      return Close(indef, end, depth);
    }

    if ((kind & (SDER_INLINE | SDER_POINTER)) && !hasClass) {
      if (!sub) return Bad();
      uint8_t* target = field;
      if (kind & SDER_POINTER) {
        target = pointerTarget(sub->size);
        if (!target && !filterOnly) return kFail;
      }
      // This row has no tag of its own, so the first identifier of the sub-template decides
      // whether it is present. Passing optional down lets that comparison answer kMissing instead
      // of failing.
      int r = Row(sub, target, true, optional, b, depth);
      // The record was allocated before its presence was known. Clearing the link makes an absent
      // field read as null, which is also how the encoder recognises one.
      if (r == kMissing && (kind & SDER_POINTER) && field && !filterOnly) *reinterpret_cast<void**>(field) = nullptr;
      return r;
    }

    uint8_t want = uint8_t(kind & SDER_TAG_MASK);
    uint32_t contentKind = kind;
    const SecStreamTemplate* structure = firstRow ? t : nullptr;
    const SecStreamTemplate* elem = (kind & SDER_OF) ? sub : nullptr;
    uint8_t* target = field;
    if (hasClass) {
      // Implicitly tagged: our tag, contents as the sub-template says.
      const SecStreamTemplate* how = (kind & (SDER_INLINE | SDER_POINTER | SSTR_CHOOSER)) ? sub : nullptr;
      if (how) {
        // The flags removed here belong to the reference and not to the contents. For context tag
        // 0 over a SEQUENCE template, want is 80 and contentKind says sequence, so Element
        // compares with a0 and then decodes the members of how.
        contentKind = how->kind & ~uint32_t(SDER_CLASS_MASK | SDER_OPTIONAL | SDER_POINTER | SDER_INLINE);
        structure = how;
        elem = (how->kind & SDER_OF) ? Sub(how, field, 0) : nullptr;
        if (kind & SDER_POINTER) {
          target = pointerTarget(how->size);
          if (!target && !filterOnly) return kFail;
        }
        // Applies the offset of the sub-template's first row, as Row does when it enters a
        // template directly.
        if (target) target += how->offset;
      } else if (kind & SDER_OF) {
        // The list branch of Element runs before the check on SET, so this value selects only how
        // the contents are read; the identifier still comes from want.
        contentKind = SDER_OF | SDER_SET;
        elem = sub;
      } else {
        // With no sub-template to describe the contents, a tagged row is read as a plain string of
        // bytes.
        contentKind = (kind & (SDER_ANY | SSTR_SKIP | SSTR_INNER)) | SDER_OCTET_STRING;
      }
    }
    if (filterOnly) target = nullptr;
    return Element(want, (kind & (SDER_ANY | SSTR_SKIP)) != 0, contentKind, structure, elem, target, optional, b,
                   depth);
  }

  static void Body(void* arg) {
    auto* d = static_cast<SecStreamDecoder*>(arg);
    d->status = SSTR_WORKING;
    // An endless, non-indefinite bound marks the top level. An optional outermost row can still
    // come back as missing, which is turned into an error below because nothing was decoded.
    int r = d->Row(d->templ, static_cast<uint8_t*>(d->dest), true, false, {kNoLimit, false}, 0);
    if (r == kOk || r == kStop) {
      d->status = SSTR_DONE;
    } else {
      if (r == kMissing) SERR_Set(SECERR_BAD_DER);
      d->status = (d->finishing && r == kFail) ? SSTR_NEED_DATA : SSTR_FAILED;
    }
    d->memory.clear();
  }
};

// The decoder keeps dest and t as plain pointers, so both must outlive it. With a pool, the
// checkpoint is taken before anything is decoded so that a failure can undo the results; other
// allocations made from the same pool in the meantime are undone too.
SecStreamDecoder* SDER_StreamStart(ArenaPool* destPool, void* dest, const SecStreamTemplate* t) {
  ArenaPool* work = SPOOL_New(SPOOL_CHUNK);
  if (!work) return nullptr;
  auto* d = new (std::nothrow) SecStreamDecoder;
  if (!d) {
    SPOOL_Free(work);
    SERR_Set(SECERR_NO_MEMORY);
    return nullptr;
  }
  d->work = work;
  d->destPool = destPool;
  d->dest = dest;
  d->templ = t;
  if (destPool) d->checkpoint = SPOOL_Checkpoint(destPool);
  return d;
}

int SDER_StreamStatus(const SecStreamDecoder* d) { return d->status; }

int SDER_StreamUpdate(SecStreamDecoder* d, const uint8_t* data, uint32_t len) {
  if (d->status == SSTR_FAILED) return -1;
  if (d->status == SSTR_DONE) return 0;
  // The input is copied, so the caller may reuse its buffer after the call. Appending happens
  // while the coroutine is suspended, which is why it must not hold pointers from Peek across a
  // wait.
  d->buf.insert(d->buf.end(), data, data + len);
  // The first update starts the coroutine, which runs until it finishes, fails or needs more
  // bytes. Later ones continue from the wait in Need.
  if (!d->co.Started()) {
    if (!d->co.Start(SecStreamDecoder::Body, d)) {
      d->status = SSTR_FAILED;
      SERR_Set(SECERR_NO_MEMORY);
    }
  } else {
    d->co.Resume();
  }
  if (d->status == SSTR_FAILED) {
    if (d->destPool) SPOOL_Rewind(d->destPool, d->checkpoint);
    return -1;
  }
  return 0;
}

int SDER_StreamFinish(SecStreamDecoder* d) {
  int rc = 0;
  if (d->status == SSTR_NEED_DATA) {
    // The suspended frames own vectors with collected bytes and records. Their destructors run
    // only if Row returns, so the coroutine has to reach its end before the decoder is deleted.
    if (d->co.Started() && !d->co.Finished()) {
      // Let the suspended decoder unwind: every further read fails.
      d->finishing = true;
      d->co.Resume();
    }
    if (d->destPool) SPOOL_Rewind(d->destPool, d->checkpoint);
    SERR_Set(SECERR_BAD_DER);
    rc = -1;
  }
  SPOOL_Free(d->work);
  delete d;
  return rc;
}

// With filterOnly set, values go to the callback and are not stored in the destination. It can be
// switched during decoding from a notify callback.
void SDER_StreamSetFilter(SecStreamDecoder* d, SecStreamOutput fn, void* arg, int filterOnly) {
  d->filter = fn;
  d->filterArg = arg;
  d->filterOnly = filterOnly != 0;
}
void SDER_StreamClearFilter(SecStreamDecoder* d) {
  d->filter = nullptr;
  d->filterArg = nullptr;
  d->filterOnly = false;
}
void SDER_StreamSetNotify(SecStreamDecoder* d, SecStreamNotify fn, void* arg) {
  d->notify = fn;
  d->notifyArg = arg;
}
void SDER_StreamClearNotify(SecStreamDecoder* d) {
  d->notify = nullptr;
  d->notifyArg = nullptr;
}

int SDER_DecodeBuffer(ArenaPool* pool, void* dest, const SecStreamTemplate* t, const uint8_t* data, uint32_t len) {
  SecStreamDecoder* d = SDER_StreamStart(pool, dest, t);
  if (!d) return -1;
  int rc = SDER_StreamUpdate(d, data, len);
  int fin = SDER_StreamFinish(d);
  // The result of the update comes first, because SDER_StreamFinish reports only input that ended
  // too early. Both calls are made in any case, since the second one frees the decoder.
  return rc != 0 ? rc : fin;
}

int SDER_QuickDecodeItem(ArenaPool* pool, void* dest, const SecStreamTemplate* t, const SecDatum* item) {
  return SDER_DecodeBuffer(pool, dest, t, item->data, item->len);
}

// ======================= encoder =======================

struct SecStreamEncoder {
  ArenaPool* work = nullptr;
  const void* src = nullptr;
  const SecStreamTemplate* templ = nullptr;
  int status = SSTR_WORKING;
  bool streaming = false;
  bool takeFromCaller = false;
  SecStreamOutput out = nullptr;
  void* outArg = nullptr;
  SecStreamNotify notify = nullptr;
  void* notifyArg = nullptr;
  SecCoroutine co;
  const uint8_t* pending = nullptr;
  uint32_t pendingLen = 0;
  bool failed = false;

  // What one row will write, worked out before its header, because a definite length precedes the
  // contents. content leaves out the row's own header and terminator; total includes them.
  struct Size {
    bool present;
    bool indefinite;
    bool waits;  // takes its contents from the caller
    uint64_t content;
    uint64_t total;
  };

  // How a row's contents are read and where they are.
  struct Resolved {
    const uint8_t* target;  // null: absent
    uint8_t id;
    uint32_t contentKind;
    const SecStreamTemplate* structure;
    const SecStreamTemplate* elem;
  };

  static uint32_t HeaderSize(uint64_t content) { return 1 + SDER_LengthOctets(uint32_t(content)); }

  // Encoder counterpart of the tag handling in Row: the identifier comes from the referencing row,
  // the contents from the sub-template. A null target, from a null pointer field or a missing
  // sub-template, means the row is absent.
  Resolved Resolve(const SecStreamTemplate* t, const uint8_t* rec, bool firstRow) {
    uint32_t kind = t->kind;
    auto* field = const_cast<uint8_t*>(rec + t->offset);
    Resolved r = {field, uint8_t(kind & SDER_TAG_MASK), kind, firstRow ? t : nullptr, nullptr};
    const SecStreamTemplate* sub =
        (kind & (SDER_INLINE | SDER_POINTER | SDER_OF | SSTR_CHOOSER)) ? Sub(t, field, 1) : nullptr;
    if (kind & SDER_OF) r.elem = sub;
    if (kind & SDER_CLASS_MASK) {
      if (kind & (SDER_INLINE | SDER_POINTER | SSTR_CHOOSER)) {
        if (!sub) return {nullptr, 0, 0, nullptr, nullptr};
        if (kind & SDER_POINTER) r.target = *reinterpret_cast<uint8_t* const*>(field);
        // Adding the first row's offset here matches the base that the chooser lookup below
        // subtracts again.
        if (r.target) r.target += sub->offset;
        r.contentKind = sub->kind & ~uint32_t(SDER_CLASS_MASK | SDER_OPTIONAL | SDER_POINTER | SDER_INLINE);
        r.structure = sub;
        r.elem = (sub->kind & SDER_OF) ? Sub(sub, const_cast<uint8_t*>(r.target), 1) : nullptr;
      } else if (kind & SDER_OF) {
        r.contentKind = SDER_OF | SDER_SET;
      } else {
        r.contentKind = (kind & (SDER_ANY | SSTR_SKIP | SSTR_INNER | SSTR_STREAM)) | SDER_OCTET_STRING;
      }
      r.contentKind = (r.contentKind & ~uint32_t(SDER_CLASS_MASK)) | (kind & SSTR_STREAM);
    }
    uint32_t tagnum = r.contentKind & SDER_TAGNUM_MASK;
    // Lists, sequences and sets are constructed by definition. Strings become so only when Header
    // writes an indefinite length.
    if ((r.contentKind & SDER_OF) || tagnum == SDER_SEQUENCE || tagnum == SDER_SET) r.id |= SDER_CONSTRUCTED;
    return r;
  }

  // Size of the element row t writes from record rec.
  Size Measure(const SecStreamTemplate* t, const uint8_t* rec, bool firstRow) {
    Size none = {false, false, false, 0, 0};
    uint32_t kind = t->kind;
    // These rows only steer the decoder. For a saved element, the following row writes it again
    // from the decoded fields.
    if (kind == SSTR_STOP || (kind & (SSTR_SAVE | SSTR_SKIP))) return none;
    const uint8_t* field = rec + t->offset;
    bool optional = kind & SDER_OPTIONAL;
    if (kind & SDER_EXPLICIT) {
      const SecStreamTemplate* sub = Sub(t, const_cast<uint8_t*>(field), 1);
      const uint8_t* target = field;
      if (kind & SDER_POINTER) target = *reinterpret_cast<const uint8_t* const*>(field);
      if (!sub || !target) return none;
      Size inner = Measure(sub, target, true);
      if (!inner.present) return none;
      Size s = {true, streaming && (kind & SSTR_STREAM), inner.waits, inner.total, 0};
      // An indefinite wrapper costs two header bytes and two terminator bytes. With a definite
      // length, contents of 200 bytes need the header 30 81 c8 or its like, for a total of 203.
      s.total = s.indefinite ? 2 + s.content + 2 : HeaderSize(s.content) + s.content;
      return s;
    }
    if ((kind & (SDER_INLINE | SDER_POINTER)) && !(kind & SDER_CLASS_MASK)) {
      const SecStreamTemplate* sub = Sub(t, const_cast<uint8_t*>(field), 1);
      const uint8_t* target = field;
      if (kind & SDER_POINTER) target = *reinterpret_cast<const uint8_t* const*>(field);
      if (!sub || !target) return none;
      return Measure(sub, target, true);
    }
    Resolved r = Resolve(t, rec, firstRow);
    if (!r.target) return none;
    uint32_t ck = r.contentKind;
    uint32_t tagnum = ck & SDER_TAGNUM_MASK;
    Size s = {true, false, false, 0, 0};
    bool stream = streaming && (kind & SSTR_STREAM);
    if (ck & SDER_ANY) {
      const SecDatum* it = reinterpret_cast<const SecDatum*>(r.target);
      // An any field holds a finished element with its own header, so an empty one cannot be
      // written and counts as absent.
      if (!it->len) return none;
      s.content = s.total = it->len;
      return s;
    }
    if (ck & SDER_OF) {
      auto* const* array = *reinterpret_cast<void* const* const*>(r.target);
      if (!array) return none;
      for (; *array; ++array) {
        if (!r.elem) break;
        Size e = Measure(r.elem, static_cast<const uint8_t*>(*array), true);
        s.content += e.total;
        s.waits |= e.waits;
      }
    } else if ((tagnum == SDER_SEQUENCE || tagnum == SDER_SET) && r.structure) {
      // Absent members have a total of zero and so add nothing to the sum.
      for (const SecStreamTemplate* m = r.structure + 1; m->kind; ++m) {
        Size e = Measure(m, r.target, false);
        s.content += e.total;
        s.waits |= e.waits;
      }
    } else {
      const SecDatum* it = reinterpret_cast<const SecDatum*>(r.target);
      bool flexible = IsStringType(tagnum);
      // Three settings must agree before a string waits for the caller: streaming, the row's
      // SSTR_STREAM flag and takeFromCaller. Otherwise it is written from its SecDatum with a
      // definite length. The total of 4 covers just the header and terminator, as the data is not
      // known yet.
      if (stream && flexible && takeFromCaller) {
        s.indefinite = s.waits = true;
        s.total = 4;
        return s;
      }
      if (tagnum == SDER_BIT_STRING) {
        if (!it->len && optional) return none;
        // The length is in bits, plus one byte for the unused count: 20 bits give (20 + 7) / 8 + 1
        // = 4. Write then derives 3 data bytes and 24 - 20 = 4 unused bits.
        s.content = (uint64_t(it->len) + 7) / 8 + 1;
      } else if (tagnum == SDER_NULL) {
        if (optional) return none;
      } else {
        if (!it->len && optional) return none;
        // Two-byte characters cannot fill an odd length. The outermost Write measures the whole
        // tree before its first output, so a bad value found in that pass stops the encoding with
        // nothing written.
        if (tagnum == SDER_BMP_STRING && (it->len & 1)) failed = true;
        s.content = it->len;
      }
      stream = false;
    }
    s.indefinite = stream;
    s.total = s.indefinite ? 2 + s.content + 2 : HeaderSize(s.content) + s.content;
    return s;
  }

  void Out(const uint8_t* p, uint64_t n, int depth, int part) {
    if (n) out(outArg, p, uint32_t(n), depth, part);
  }
  void Header(uint8_t id, uint64_t content, bool indefinite, int depth) {
    if (indefinite) id |= SDER_CONSTRUCTED;
    Out(&id, 1, depth, 0);
    uint8_t len[5];
    int n = 0;
    if (indefinite) {
      len[n++] = 0x80;
    } else if (content < 0x80) {
      len[n++] = uint8_t(content);
    } else {
      // SDER_LengthOctets includes the leading count byte, which is taken off here. Contents of
      // 300 bytes give 82 01 2c, and the longest form, a count byte plus four, just fills len.
      int bytes = SDER_LengthOctets(uint32_t(content)) - 1;
      len[n++] = uint8_t(0x80 | bytes);
      for (int i = bytes - 1; i >= 0; --i) len[n++] = uint8_t(content >> (8 * i));
    }
    Out(len, n, depth, 1);
  }
  void Eoc(int depth) {
    static const uint8_t z[2] = {0, 0};
    Out(z, 2, depth, 3);
  }

  void Write(const SecStreamTemplate* t, const uint8_t* rec, bool firstRow, int depth) {
    if (failed) return;
    // Measures again at each level, so the sizes must not change between passes: a record altered
    // while it is being encoded would contradict lengths already sent.
    Size s = Measure(t, rec, firstRow);
    // Being present also guarantees that the pointers followed below are not null, which is why
    // Write does not test them again.
    if (!s.present || failed) return;
    uint32_t kind = t->kind;
    const uint8_t* field = rec + t->offset;
    if (kind & SDER_EXPLICIT) {
      const SecStreamTemplate* sub = Sub(t, const_cast<uint8_t*>(field), 1);
      const uint8_t* target = (kind & SDER_POINTER) ? *reinterpret_cast<const uint8_t* const*>(field) : field;
      Header(uint8_t((kind & SDER_TAG_MASK) | SDER_CONSTRUCTED), s.content, s.indefinite, depth);
      Write(sub, target, true, depth + 1);
      if (s.indefinite) Eoc(depth);
      return;
    }
    if ((kind & (SDER_INLINE | SDER_POINTER)) && !(kind & SDER_CLASS_MASK)) {
      const SecStreamTemplate* sub = Sub(t, const_cast<uint8_t*>(field), 1);
      const uint8_t* target = (kind & SDER_POINTER) ? *reinterpret_cast<const uint8_t* const*>(field) : field;
      Write(sub, target, true, depth);
      return;
    }
    Resolved r = Resolve(t, rec, firstRow);
    uint32_t ck = r.contentKind;
    uint32_t tagnum = ck & SDER_TAGNUM_MASK;
    const SecDatum* it = reinterpret_cast<const SecDatum*>(r.target);
    if (ck & SDER_ANY) {
      Out(it->data, it->len, depth, 2);
      return;
    }
    Header(r.id, s.content, s.indefinite, depth);
    if (ck & SDER_OF) {
      for (auto* const* array = *reinterpret_cast<void* const* const*>(r.target); *array && r.elem; ++array) {
        if (notify) notify(notifyArg, 1, *array, depth + 1);
        Write(r.elem, static_cast<const uint8_t*>(*array), true, depth + 1);
        if (notify) notify(notifyArg, 0, *array, depth + 1);
      }
    } else if ((tagnum == SDER_SEQUENCE || tagnum == SDER_SET) && r.structure) {
      for (const SecStreamTemplate* m = r.structure + 1; m->kind; ++m) {
        void* mf = const_cast<uint8_t*>(r.target + m->offset);
        // As in the decoder, callbacks surround a member even when it is absent and writes
        // nothing.
        if (notify) notify(notifyArg, 1, mf, depth + 1);
        Write(m, r.target, false, depth + 1);
        if (notify) notify(notifyArg, 0, mf, depth + 1);
      }
    } else if (s.waits) {
      TakeFromCaller(tagnum, depth);
    } else if (tagnum == SDER_BIT_STRING) {
      uint32_t bytes = uint32_t(s.content - 1);
      uint8_t unused = uint8_t(bytes * 8 - it->len);
      Out(&unused, 1, depth, 2);
      Out(it->data, bytes, depth, 2);
    } else {
      Out(it->data, it->len, depth, 2);
    }
    if (s.indefinite) Eoc(depth);
  }

  // Each caller update becomes one primitive piece of the field's type.
  void TakeFromCaller(uint32_t tagnum, int depth) {
    for (;;) {
      status = SSTR_NEED_DATA;
      co.Yield();
      status = SSTR_WORKING;
      if (!takeFromCaller) return;
      // An update without data adds no piece and just waits again, while a non-null pointer with
      // length zero writes an empty piece.
      if (!pending) continue;
      bool bits = tagnum == SDER_BIT_STRING;
      Header(uint8_t(tagnum), pendingLen + (bits ? 1 : 0), false, depth + 1);
      // Pieces carry whole bytes, so the unused count is always zero and adds one to the piece's
      // length.
      if (bits) {
        uint8_t zero = 0;
        Out(&zero, 1, depth + 1, 2);
      }
      // The caller's buffer is used directly without a copy. That works because the piece is
      // written before SDER_EncoderUpdate returns, and pending is cleared before the next wait.
      Out(pending, pendingLen, depth + 1, 2);
      pending = nullptr;
      pendingLen = 0;
    }
  }

  static void Body(void* arg) {
    auto* e = static_cast<SecStreamEncoder*>(arg);
    e->status = SSTR_WORKING;
    e->Write(e->templ, static_cast<const uint8_t*>(e->src), true, 0);
    e->status = e->failed ? SSTR_FAILED : SSTR_DONE;
  }
};

// The source record, template and callback argument are kept as pointers and are read during the
// updates, so they must stay valid until the encoder has finished.
SecStreamEncoder* SDER_EncoderStart(const void* src, const SecStreamTemplate* t, SecStreamOutput out, void* arg) {
  ArenaPool* work = SPOOL_New(SPOOL_CHUNK);
  if (!work) return nullptr;
  auto* e = new (std::nothrow) SecStreamEncoder;
  if (!e) {
    SPOOL_Free(work);
    SERR_Set(SECERR_NO_MEMORY);
    return nullptr;
  }
  e->work = work;
  e->src = src;
  e->templ = t;
  e->out = out;
  e->outArg = arg;
  return e;
}

int SDER_EncoderUpdate(SecStreamEncoder* e, const uint8_t* data, uint32_t len) {
  if (e->status == SSTR_FAILED) return -1;
  if (e->status == SSTR_DONE) return 0;
  if (!e->co.Started()) {
    if (!e->co.Start(SecStreamEncoder::Body, e)) {
      e->status = SSTR_FAILED;
      SERR_Set(SECERR_NO_MEMORY);
      return -1;
    }
    // Starting runs up to the first field that waits for data. Data given to this first call falls
    // through and is handed to that field; if nothing waits, it is not used.
    if (e->status != SSTR_NEED_DATA || !data) return e->status == SSTR_FAILED ? -1 : 0;
  }
  if (e->status == SSTR_NEED_DATA) {
    e->pending = data;
    e->pendingLen = data ? len : 0;
    e->co.Resume();
  }
  return e->status == SSTR_FAILED ? -1 : 0;
}

void SDER_EncoderFinish(SecStreamEncoder* e) {
  if (!e) return;
  if (e->co.Started() && !e->co.Finished()) {
    // Unwind a waiting encoder without further output.
    e->takeFromCaller = false;
    e->failed = true;
    e->co.Resume();
  }
  SPOOL_Free(e->work);
  delete e;
}

int SDER_EncoderStatus(const SecStreamEncoder* e) { return e->status; }
void SDER_EncoderSetNotify(SecStreamEncoder* e, SecStreamNotify fn, void* arg) {
  e->notify = fn;
  e->notifyArg = arg;
}
void SDER_EncoderClearNotify(SecStreamEncoder* e) {
  e->notify = nullptr;
  e->notifyArg = nullptr;
}
void SDER_EncoderSetStreaming(SecStreamEncoder* e) { e->streaming = true; }
void SDER_EncoderClearStreaming(SecStreamEncoder* e) { e->streaming = false; }
void SDER_EncoderSetTakeFromCaller(SecStreamEncoder* e) { e->takeFromCaller = true; }
void SDER_EncoderClearTakeFromCaller(SecStreamEncoder* e) { e->takeFromCaller = false; }

int SDER_Encode(const void* src, const SecStreamTemplate* t, SecStreamOutput out, void* arg) {
  SecStreamEncoder* e = SDER_EncoderStart(src, t, out, arg);
  if (!e) return -1;
  // Streaming and takeFromCaller are off in a new encoder, so no field can wait and a single
  // update runs to the end.
  int rc = SDER_EncoderUpdate(e, nullptr, 0);
  SDER_EncoderFinish(e);
  return rc;
}

namespace {
struct Sink {
  uint64_t total = 0;
  uint8_t* dst = nullptr;
};
void CountOut(void* arg, const uint8_t*, uint32_t len, int, int) { static_cast<Sink*>(arg)->total += len; }
void CopyOut(void* arg, const uint8_t* data, uint32_t len, int, int) {
  auto* s = static_cast<Sink*>(arg);
  std::memcpy(s->dst + s->total, data, len);
  s->total += len;
}
}  // namespace

// Encodes twice, first to count the bytes and then to copy them into an item of exactly that size.
// The copy has no bounds check of its own, so src and the answers of its choosers must be the same
// in both passes.
SecDatum* SDER_EncodeToItem(ArenaPool* pool, SecDatum* item, const void* src, const SecStreamTemplate* t) {
  Sink count;
  if (SDER_Encode(src, t, CountOut, &count) != 0) return nullptr;
  if (count.total > UINT32_MAX) return SERR_Set(SECERR_INPUT_LEN), nullptr;
  SecDatum* it = SDATUM_Alloc(pool, item, uint32_t(count.total));
  if (!it) return nullptr;
  Sink copy;
  copy.dst = it->data;
  if (SDER_Encode(src, t, CopyOut, &copy) != 0) return nullptr;
  it->len = uint32_t(copy.total);
  return it;
}
