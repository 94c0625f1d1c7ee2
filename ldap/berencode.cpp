// BER elements, their growth and options, and the format-driven encoder.
// Constructed values are written in place after a 5-octet gap for the length
// and moved down once when they close, so small requests need no allocation.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ldap/ber.h"

// Builds BER data in a growable buffer held by a BerBuf. BER_Encode walks a format string and
// hands each item to the tag, length and content writers, which meet in BER_WriteElementBytes.
// That call writes at the end of the innermost open sequence, or at pos when none is open, so pos
// passes a constructed value once its outermost level closes. Afterwards BER_Flatten copies the
// octets before pos, or BER_Reset(ber, 1) turns them into input. Allocation goes through
// g_ber_mem, a process-wide hook table that should be set before the first element is made.
static BerMemHooks g_ber_mem;

extern "C" {

// Each slot falls back to the C library on its own, so hooks must be installed as a matching set:
// with malloc_fn set and free_fn null, hooked blocks would go to C free.
void* BER_Malloc(size_t n) { return g_ber_mem.malloc_fn ? g_ber_mem.malloc_fn(n) : malloc(n); }
void* BER_Calloc(size_t n, size_t size) { return g_ber_mem.calloc_fn ? g_ber_mem.calloc_fn(n, size) : calloc(n, size); }
void* BER_Realloc(void* p, size_t n) { return g_ber_mem.realloc_fn ? g_ber_mem.realloc_fn(p, n) : realloc(p, n); }
void BER_Free(void* p) {
  if (g_ber_mem.free_fn) g_ber_mem.free_fn(p);
  else free(p);
}

void BER_PrintError(const char* text) {
  fputs(text, stderr);
  fflush(stderr);
}

// Clears the fields that lie before inline_buf and leaves start null, so the caller still has to
// attach a buffer. A tag of -1 means no override is waiting.
void BER_InitElement(BerBuf* ber, int options) {
  memset(ber, 0, offsetof(BerBuf, inline_buf));
  ber->tag = -1;
  ber->options = static_cast<uint8_t>(options);
}

BerBuf* BER_NewElementOpts(int options) {
  BerBuf* ber = static_cast<BerBuf*>(BER_Calloc(1, sizeof(BerBuf)));
  if (!ber) return nullptr;
  BER_InitElement(ber, options);
  ber->start = ber->inline_buf;
  ber->cap = BER_INLINE_SIZE;
  ber->flags = BER_FLAG_INLINE;
  return ber;
}

BerBuf* BER_NewElement(void) { return BER_NewElementOpts(0); }
BerBuf* BER_NewElementDER(void) { return BER_NewElementOpts(BER_OPT_MINIMAL); }

// One zeroed block holds the caller's space first and the element after it, so both go together
// through BER_FreeWithSpace. With nonzero space the element must not go to BER_FreeElement,
// because its address is not that of an allocation.
void* BER_AllocWithSpace(size_t space, BerBuf** ber_out) {
  size_t room = space ? (space + 4) & ~static_cast<size_t>(3) : 0;
  char* block = static_cast<char*>(BER_Calloc(1, room + sizeof(BerBuf)));
  if (!block) {
    if (ber_out) *ber_out = nullptr;
    return nullptr;
  }
  BerBuf* ber = reinterpret_cast<BerBuf*>(block + room);
  BER_InitElement(ber, 0);
  ber->start = ber->inline_buf;
  ber->cap = BER_INLINE_SIZE;
  ber->flags = BER_FLAG_INLINE;
  if (ber_out) *ber_out = ber;
  return block;
}

void BER_FreeWithSpace(void* block, BerBuf* ber) {
  if (ber && !(ber->flags & BER_FLAG_INLINE) && ber->start) BER_Free(ber->start);
  BER_Free(block);
}

BerBuf* BER_DupElement(const BerBuf* ber) {
  BerBuf* dup = static_cast<BerBuf*>(BER_Malloc(sizeof(BerBuf)));
  if (!dup) return nullptr;
  // Copies the header but not inline_buf, so start still points at the source's bytes and the
  // source's buffer must outlive the copy.
  memcpy(dup, ber, offsetof(BerBuf, inline_buf));
  // The copy shares the buffer; it must never free or reallocate it.
  dup->flags |= BER_FLAG_INLINE;
  // The open-sequence records stay with the source; a shared list would have its heap records
  // freed twice.
  dup->seq = nullptr;
  dup->nseq = 0;
  return dup;
}

static void free_seq_records(BerBuf* ber) {
  BerSeqRec* s = ber->seq;
  while (s) {
    BerSeqRec* next = s->next;
    if (s->allocated) BER_Free(s);
    s = next;
  }
  ber->seq = nullptr;
  ber->nseq = 0;
}

// With free_buf 0 a heap buffer survives the element, and whoever kept its address must release it
// with BER_Free. Sequences still open are discarded.
void BER_FreeElement(BerBuf* ber, int free_buf) {
  if (!ber) return;
  free_seq_records(ber);
  if (free_buf && !(ber->flags & BER_FLAG_INLINE) && ber->start) BER_Free(ber->start);
  BER_Free(ber);
}

// Switches direction. After 12 octets are written, a nonzero was_writing makes end 12 and pos 0,
// so BER_Remaining reports 12. With was_writing 0, pos jumps to end, skipping unread input so that
// new octets are appended.
void BER_Reset(BerBuf* ber, int was_writing) {
  if (was_writing) {
    ber->end = ber->pos;
    ber->pos = 0;
  } else {
    ber->pos = ber->end;
  }
  ber->resuming = 0;
  ber->resume = 0;
}

size_t BER_Remaining(const BerBuf* ber) { return ber->end > ber->pos ? ber->end - ber->pos : 0; }

int BER_SetOption(BerBuf* ber, int option, const void* value) {
  if (option == BER_OPT_MEMHOOKS) {
    if (!value) return -1;
    g_ber_mem = *static_cast<const BerMemHooks*>(value);
    return 0;
  }
  if (!ber) return -1;
  switch (option) {
    case BER_OPT_REMAINING: {
      size_t v = *static_cast<const size_t*>(value);
      if (ber->pos + v > ber->cap) return -1;
      ber->end = ber->pos + v;
      return 0;
    }
    case BER_OPT_TOTAL: {
      size_t v = *static_cast<const size_t*>(value);
      if (v > ber->cap) return -1;
      ber->end = v;
      return 0;
    }
    case BER_OPT_MINIMAL:
    case BER_OPT_BIT8:
      // Here value is itself the flag and is not read through: non-null sets the bit and null
      // clears it, so a pointer to an int holding 0 still sets it.
      if (value) ber->options |= static_cast<uint8_t>(option);
      else ber->options &= static_cast<uint8_t>(~option);
      return 0;
    case BER_OPT_CONSUMED: {
      size_t v = *static_cast<const size_t*>(value);
      if (v > ber->end) return -1;
      ber->pos = v;
      return 0;
    }
    default: return -1;
  }
}

int BER_GetOption(const BerBuf* ber, int option, void* out) {
  if (!out) return -1;
  if (option == BER_OPT_MEMHOOKS) {
    *static_cast<BerMemHooks*>(out) = g_ber_mem;
    return 0;
  }
  if (!ber) return -1;
  switch (option) {
    case BER_OPT_REMAINING: *static_cast<size_t*>(out) = BER_Remaining(ber); return 0;
    case BER_OPT_TOTAL: *static_cast<size_t*>(out) = ber->end; return 0;
    case BER_OPT_MINIMAL:
    case BER_OPT_BIT8: *static_cast<int*>(out) = (ber->options & option) ? 1 : 0; return 0;
    case BER_OPT_CONSUMED: *static_cast<size_t*>(out) = ber->pos; return 0;
    default: return -1;
  }
}

// need counts extra octets, not the new total, and growth goes by whole KiB: cap 2048 with need
// 1500 gives 2 + 2 KiB, so 4096. On failure start and cap are unchanged and the old data stays
// usable.
int BER_Grow(BerBuf* ber, size_t need) {
  size_t have_kib = ber->cap / 1024;
  size_t need_kib = (need + 1023) / 1024;
  if (need_kib < 1) need_kib = 1;
  size_t ncap = (have_kib + need_kib) * 1024;
  char* nb;
  if (ber->flags & BER_FLAG_INLINE || !ber->start) {
    nb = static_cast<char*>(BER_Malloc(ncap));
    if (!nb) return -1;
    // Copies the full capacity, not just pos octets, because the contents of open sequences lie
    // beyond pos.
    if (ber->start && ber->cap) memcpy(nb, ber->start, ber->cap);
    ber->flags &= static_cast<uint8_t>(~BER_FLAG_INLINE);
  } else {
    nb = static_cast<char*>(BER_Realloc(ber->start, ncap));
    if (!nb) return -1;
  }
  ber->start = nb;
  ber->cap = ncap;
  return 0;
}

// Makes sure the bytes [at, at + n) exist.
static int ensure(BerBuf* ber, size_t at, size_t n) {
  if (at + n <= ber->cap && ber->start) return 0;
  return BER_Grow(ber, at + n - ber->cap);
}

// A nonzero nosos bypasses open sequences and writes at pos. Otherwise just the innermost record
// advances, and its parent learns of the octets when it closes. Growth can move the buffer, which
// is why records hold offsets and not pointers.
int BER_WriteElementBytes(BerBuf* ber, const char* bytes, size_t n, int nosos) {
  if (ber->seq && !nosos) {
    BerSeqRec* s = ber->seq;
    if (ensure(ber, s->pos, n) < 0) return -1;
    if (n) memcpy(ber->start + s->pos, bytes, n);
    s->pos += n;
    s->len += static_cast<int32_t>(n);
  } else {
    if (ensure(ber, ber->pos, n) < 0) return -1;
    if (n) memcpy(ber->start + ber->pos, bytes, n);
    ber->pos += n;
  }
  return static_cast<int>(n);
}

// A tag is held as its encoded octets read as a big-endian number, so leading zero octets are
// dropped: 0x30 gives one octet, 0x1F22 gives 1F 22, and 0 still gives one.
static int tag_octets(int32_t tag, unsigned char out[4]) {
  uint32_t t = static_cast<uint32_t>(tag);
  int n = 1;
  if (t & 0xFF000000u) n = 4;
  else if (t & 0x00FF0000u) n = 3;
  else if (t & 0x0000FF00u) n = 2;
  for (int i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(t >> (8 * (n - 1 - i)));
  return n;
}

static int put_tag(BerBuf* ber, int32_t tag, int nosos) {
  unsigned char b[4];
  int n = tag_octets(tag, b);
  return BER_WriteElementBytes(ber, reinterpret_cast<char*>(b), n, nosos);
}

int BER_LengthSize(size_t len) {
  if (len < 128) return 1;
  if (len < 256) return 2;
  if (len <= 0xFFFF) return 3;
  if (len < 0x1000000) return 4;
  return 5;
}

// Length 300 becomes 82 01 2C when minimal and 84 00 00 01 2C otherwise. The fixed form fills a
// constructed value's gap exactly, so its content need not move.
static int length_octets(size_t len, unsigned char out[5], int minimal) {
  if (!minimal) {
    out[0] = 0x84;
    for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<unsigned char>(len >> (8 * (3 - i)));
    return 5;
  }
  int n = BER_LengthSize(len);
  if (n == 1) {
    out[0] = static_cast<unsigned char>(len);
    return 1;
  }
  out[0] = static_cast<unsigned char>(0x80 + n - 1);
  for (int i = 1; i < n; ++i) out[i] = static_cast<unsigned char>(len >> (8 * (n - 1 - i)));
  return n;
}

// Uses the minimal form whatever the element's options say; BER_OPT_MINIMAL affects just the
// lengths of constructed values.
int BER_PutLength(BerBuf* ber, size_t len, int nosos) {
  if (len > 0xFFFFFFFFu) return -1;
  unsigned char b[5];
  int n = length_octets(len, b, 1);
  return BER_WriteElementBytes(ber, reinterpret_cast<char*>(b), n, nosos);
}

// Writes the shortest two's complement form. A leading octet can go while the next octet's top bit
// still carries the sign: 127 is 7F, 128 needs 00 80, -128 is 80 and -129 is FF 7F.
int BER_PutIntTagged(BerBuf* ber, int32_t value, int32_t tag) {
  uint32_t u = static_cast<uint32_t>(value);
  int n = 4;
  while (n > 1) {
    unsigned top = (u >> (8 * (n - 1))) & 0xFF;
    unsigned next_bit = (u >> (8 * (n - 1) - 1)) & 1;
    if ((value >= 0 && top == 0x00 && !next_bit) || (value < 0 && top == 0xFF && next_bit)) --n;
    else break;
  }
  unsigned char b[4];
  for (int i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(u >> (8 * (n - 1 - i)));
  int t = put_tag(ber, tag, 0);
  if (t < 0 || BER_PutLength(ber, n, 0) < 0) return -1;
  if (BER_WriteElementBytes(ber, reinterpret_cast<char*>(b), n, 0) < 0) return -1;
  return t + 1 + n;
}

static int put_string(BerBuf* ber, const char* s, size_t n, int32_t tag) {
  int t = put_tag(ber, tag, 0);
  int l = t < 0 ? -1 : BER_PutLength(ber, n, 0);
  if (l < 0 || BER_WriteElementBytes(ber, s, n, 0) < 0) return -1;
  return t + l + static_cast<int>(n);
}

// The content opens with an octet counting the unused bits of the last octet, hence length n + 1.
// Ten bits give n 2, unused 6 and length 3. The outer % 8 turns 8 into 0 for whole octets and for
// zero bits.
static int put_bitstring(BerBuf* ber, const char* bytes, size_t bits, int32_t tag) {
  size_t n = (bits + 7) / 8;
  unsigned char unused = static_cast<unsigned char>((8 - bits % 8) % 8);
  int t = put_tag(ber, tag, 0);
  int l = t < 0 ? -1 : BER_PutLength(ber, n + 1, 0);
  if (l < 0 || BER_WriteElementBytes(ber, reinterpret_cast<char*>(&unused), 1, 0) < 0) return -1;
  if (BER_WriteElementBytes(ber, bytes, n, 0) < 0) return -1;
  return t + l + 1 + static_cast<int>(n);
}

int BER_StartSeqOrSet(BerBuf* ber, int32_t tag) {
  BerSeqRec* s;
  // The last sequence opened is the first to close, so nseq is also the index of a free slot in
  // seqs. Deeper levels use heap records.
  if (ber->nseq < BER_INLINE_SEQS) {
    s = &ber->seqs[ber->nseq];
    s->allocated = 0;
  } else {
    s = static_cast<BerSeqRec*>(BER_Malloc(sizeof(BerSeqRec)));
    if (!s) return -1;
    s->allocated = 1;
  }
  unsigned char b[4];
  int taglen = tag_octets(tag, b);
  // A nested value starts where its parent's content currently ends. The parent's len and pos stay
  // as they are until BER_EndSeqOrSet adds the finished child.
  s->first = ber->seq ? ber->seq->pos : ber->pos;
  s->pos = s->first + taglen + 5;
  s->len = 0;
  s->tag = tag;
  if (ensure(ber, s->first, taglen + 5) < 0) {
    if (s->allocated) BER_Free(s);
    return -1;
  }
  s->next = ber->seq;
  ber->seq = s;
  ber->nseq++;
  return 0;
}

// A SEQUENCE at offset 0 holding the integer 5 has its content at offset 6 and len 3. The minimal
// form writes 30 03, moves 02 01 05 from offset 6 to 2 and leaves pos at 5; the fixed form moves
// nothing and ends at 9. Returns -1 when no sequence is open.
int BER_EndSeqOrSet(BerBuf* ber) {
  BerSeqRec* s = ber->seq;
  if (!s) return -1;
  int minimal = (ber->options & BER_OPT_MINIMAL) != 0;
  size_t L = static_cast<uint32_t>(s->len);
  unsigned char tb[4], lb[5];
  int taglen = tag_octets(s->tag, tb);
  int lenlen = length_octets(L, lb, minimal);
  char* base = ber->start + s->first;
  memcpy(base, tb, taglen);
  memcpy(base + taglen, lb, lenlen);
  // Source and target can overlap, which rules out memcpy. The header just written ends where the
  // target begins, so it is not touched.
  if (lenlen != 5) memmove(base + taglen + lenlen, base + taglen + 5, L);
  size_t total = taglen + lenlen + L;
  BerSeqRec* outer = s->next;
  if (!outer) {
    ber->pos = s->first + total;
  } else {
    // The child's whole size, header included, counts as parent content, and the parent's end is
    // pulled back over the part of the gap the child did not use.
    outer->len += static_cast<int32_t>(total);
    outer->pos = s->first + total;
  }
  ber->seq = outer;
  ber->nseq--;
  if (s->allocated) BER_Free(s);
  return static_cast<int>(total);
}

// Returns -1 on failure, otherwise the result of the last item and not a running total: "{i}"
// returns the size of the sequence, "{i" that of the integer. Open levels live in ber, so a later
// call may close what this one opened. A failure keeps the octets and open levels written so far.
int BER_Encode(BerBuf* ber, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int rc = 0;
  for (const char* p = fmt; *p && rc != -1; ++p) {
    // An override from 't' is stored in ber, so it may come from an earlier call. The next item
    // that takes a tag uses it up; '}' and ']' leave it waiting. -1 cannot serve as an override
    // because it stands for none.
    int32_t pend = ber->tag_pending ? ber->tag : -1;
    auto tag_or = [&](int32_t dflt) {
      int32_t t = pend != -1 ? pend : dflt;
      ber->tag_pending = 0;
      ber->tag = -1;
      return t;
    };
    switch (*p) {
      case 'b': {
        int v = va_arg(ap, int);
        char c = v ? static_cast<char>(0xFF) : 0;
        rc = put_string(ber, &c, 1, tag_or(0x01));
        break;
      }
      case 'e': rc = BER_PutIntTagged(ber, va_arg(ap, int), tag_or(0x0A)); break;
      case 'i': rc = BER_PutIntTagged(ber, va_arg(ap, int), tag_or(0x02)); break;
      case 'n': rc = put_string(ber, "", 0, tag_or(0x05)); break;
      case 'o': {
        const char* s = va_arg(ap, const char*);
        // The length is read as size_t, so the caller must pass exactly that type; a bare int
        // literal does not match.
        size_t n = va_arg(ap, size_t);
        rc = put_string(ber, s ? s : "", s ? n : 0, tag_or(0x04));
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (!s) s = "";
        rc = put_string(ber, s, strlen(s), tag_or(0x04));
        break;
      }
      case 'B': {
        const char* s = va_arg(ap, const char*);
        int bits = va_arg(ap, int);
        rc = put_bitstring(ber, s, bits < 0 ? 0 : static_cast<size_t>(bits), tag_or(0x03));
        break;
      }
      case 't':
        ber->tag = va_arg(ap, int);
        ber->tag_pending = 1;
        rc = 0;
        break;
      case 'v': {
        char** list = va_arg(ap, char**);
        // Taken once before the loop, so an override applies to each string in the list and is
        // used up even by an empty list.
        int32_t t = tag_or(0x04);
        rc = 0;
        for (int i = 0; list && list[i] && rc != -1; ++i) rc = put_string(ber, list[i], strlen(list[i]), t);
        break;
      }
      case 'V': {
        BerValue** list = va_arg(ap, BerValue**);
        int32_t t = tag_or(0x04);
        rc = 0;
        for (int i = 0; list && list[i] && rc != -1; ++i)
          rc = put_string(ber, list[i]->bv_val ? list[i]->bv_val : "", list[i]->bv_val ? list[i]->bv_len : 0, t);
        break;
      }
      case '{': rc = BER_StartSeqOrSet(ber, tag_or(0x30)); break;
      case '[': rc = BER_StartSeqOrSet(ber, tag_or(0x31)); break;
      case '}':
      case ']': rc = BER_EndSeqOrSet(ber); break;
      default: {
        char msg[32];
        snprintf(msg, sizeof msg, "unknown fmt %c\n", *p);
        BER_PrintError(msg);
        rc = -1;
        break;
      }
    }
  }
  va_end(ap);
  return rc;
}

// Copies the octets before pos, so sequences must be closed first, and the call must come before
// BER_Reset(ber, 1) sets pos to 0. The extra zero octet is not counted in bv_len. A null ber
// yields a null bv_val, an empty one a real block of length 0.
int BER_Flatten(const BerBuf* ber, BerValue** out) {
  if (!out) return -1;
  BerValue* bv = static_cast<BerValue*>(BER_Malloc(sizeof(BerValue)));
  if (!bv) return -1;
  if (!ber) {
    bv->bv_len = 0;
    bv->bv_val = nullptr;
  } else {
    size_t n = ber->pos;
    bv->bv_val = static_cast<char*>(BER_Malloc(n + 1));
    if (!bv->bv_val) {
      BER_Free(bv);
      return -1;
    }
    if (n) memcpy(bv->bv_val, ber->start, n);
    bv->bv_val[n] = 0;
    bv->bv_len = n;
  }
  *out = bv;
  return 0;
}

BerBuf* BER_InitFromBerValue(const BerValue* bv) {
  if (!bv) return nullptr;
  BerBuf* ber = BER_NewElementDER();
  if (!ber) return nullptr;
  if (BER_WriteElementBytes(ber, bv->bv_val ? bv->bv_val : "", bv->bv_val ? bv->bv_len : 0, 1) < 0) {
    BER_FreeElement(ber, 1);
    return nullptr;
  }
  BER_Reset(ber, 1);
  return ber;
}

// A null bv_val stays null, while an empty non-null value gets a one-octet block, so the copy
// keeps that difference.
BerValue* BER_DupBerValue(const BerValue* bv) {
  if (!bv) return nullptr;
  BerValue* d = static_cast<BerValue*>(BER_Malloc(sizeof(BerValue)));
  if (!d) return nullptr;
  if (!bv->bv_val) {
    d->bv_len = 0;
    d->bv_val = nullptr;
    return d;
  }
  d->bv_val = static_cast<char*>(BER_Malloc(bv->bv_len + 1));
  if (!d->bv_val) {
    BER_Free(d);
    return nullptr;
  }
  memcpy(d->bv_val, bv->bv_val, bv->bv_len);
  d->bv_val[bv->bv_len] = 0;
  d->bv_len = bv->bv_len;
  return d;
}

// A null bv_val is passed on to BER_Free, so an installed free hook has to accept null.
void BER_FreeBerValue(BerValue* bv) {
  if (!bv) return;
  BER_Free(bv->bv_val);
  BER_Free(bv);
}

void BER_FreeBerValues(BerValue** list) {
  if (!list) return;
  for (int i = 0; list[i]; ++i) BER_FreeBerValue(list[i]);
  BER_Free(list);
}

}  // extern "C"
