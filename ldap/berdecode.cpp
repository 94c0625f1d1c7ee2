// BER decoding: socket buffers with read-ahead, resumable reading of whole
// elements from a socket or from memory, and the format-driven decoder.
//
// Outside input decides every length here, so no declared length is trusted:
// a value must fit in what is left of its element, and an element read from
// a socket is refused above the buffer's size limit and otherwise grown only
// as its bytes arrive.
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ldap/ber.h"

namespace {

constexpr size_t kReadAhead = 8192;
// A declared length alone buys at most this much memory; BER_ReadElement allocates more only once
// received bytes have filled the buffer.
constexpr size_t kFirstContentChunk = 64 * 1024;

// 1 complete, 0 more octets needed, -1 invalid.
int parse_header(const uint8_t* p, size_t n, int32_t* tag, size_t* len, size_t* used) {
  if (n < 1) return 0;
  size_t i = 0;
  uint32_t t = p[i++];
  // Low five bits all set mean the tag goes on in further octets, each with its top bit set while
  // more follow. They are packed big-endian, so 1F 81 01 gives 0x1F8101. A fourth octet must have
  // its top bit clear, so no tag can equal LBER_ERROR or LBER_END_OF_SEQ.
  if ((t & 0x1F) == 0x1F) {
    for (;;) {
      if (i >= n) return 0;
      uint8_t c = p[i++];
      t = (t << 8) | c;
      if (!(c & 0x80)) break;
      if (i >= 4) return -1;  // a fourth octet still asking for more
    }
  }
  if (i >= n) return 0;
  uint8_t l = p[i++];
  size_t length = 0;
  // With the top bit set, the low seven bits count the length octets that follow, at most four. So
  // 82 01 2C gives 0x012C, or 300, while a plain 2C is the length 44 itself.
  if (l & 0x80) {
    size_t cnt = l & 0x7F;
    if (cnt > 4) return -1;
    if (n - i < cnt) return 0;
    for (size_t k = 0; k < cnt; ++k) length = (length << 8) | p[i++];
  } else {
    length = l;
  }
  *tag = static_cast<int32_t>(t);
  *len = length;
  *used = i;
  return 1;
}

ssize_t raw_read(BerSockBuf* sb, void* buf, size_t n) {
  if (sb->read_fn) return sb->read_fn(sb->sb_fd, buf, n);
  return ::read(sb->sb_fd, buf, n);
}

// The descriptor is a parameter because BER_Flush also writes to copy_fd; an installed write_fn
// receives those writes too.
ssize_t raw_write(BerSockBuf* sb, int fd, const void* buf, size_t n) {
  if (sb->write_fn) return sb->write_fn(fd, buf, n);
  return ::write(fd, buf, n);
}

// Bytes delivered (from the read-ahead or one refill), or -1 when none.
ssize_t read_sockbuf(BerSockBuf* sb, char* dst, size_t n) {
  BerBuf* rb = &sb->rd;
  // Refills only when drained, so one call makes at most one read and may deliver fewer than n
  // bytes. Callers have to loop.
  if (rb->pos >= rb->end) {
    if (!rb->start) {
      rb->start = static_cast<char*>(BER_Malloc(kReadAhead));
      if (!rb->start) {
        errno = ENOMEM;
        return -1;
      }
      rb->cap = kReadAhead;
    }
    // Without read-ahead only the n bytes asked for are requested, which leaves whatever follows
    // in the socket. Larger requests are still cut to the buffer's size.
    size_t ask = ((sb->options & SB_OPT_NO_READ_AHEAD) && n < kReadAhead) ? n : kReadAhead;
    ssize_t got = raw_read(sb, rb->start, ask);
    // End of file and read errors both give -1. pos and end are untouched, so the buffer still
    // counts as drained and the next call reads again.
    if (got <= 0) return -1;
    rb->pos = 0;
    rb->end = static_cast<size_t>(got);
  }
  size_t avail = rb->end - rb->pos;
  size_t take = avail < n ? avail : n;
  memcpy(dst, rb->start + rb->pos, take);
  rb->pos += take;
  return static_cast<ssize_t>(take);
}

}  // namespace

extern "C" {

BerSockBuf* BER_NewSockBuf(void) {
  // Zeroed memory leaves rd.start null, which makes the first read allocate it. The descriptors
  // need -1 because 0 is a valid one.
  BerSockBuf* sb = static_cast<BerSockBuf*>(BER_Calloc(1, sizeof(BerSockBuf)));
  if (!sb) return nullptr;
  sb->sb_fd = -1;
  sb->copy_fd = -1;
  sb->max_incoming = BER_DEFAULT_MAX_ELEMENT;
  return sb;
}

// Does not close sb_fd or copy_fd.
void BER_FreeSockBuf(BerSockBuf* sb) {
  if (!sb) return;
  if (sb->rd.start && !(sb->rd.flags & BER_FLAG_INLINE)) BER_Free(sb->rd.start);
  BER_Free(sb);
}

int BER_SockBufSetOption(BerSockBuf* sb, int option, const void* value) {
  if (!sb) return -1;
  // What value means depends on the option: for the flags only null or non-null counts, for the
  // limit and the descriptors it points to the new setting, and for the two functions it is the
  // function pointer itself.
  switch (option) {
    case SB_OPT_TEE:
    case SB_OPT_TEE_ONLY:
    case SB_OPT_NO_READ_AHEAD:
      if (value) sb->options |= option;
      else sb->options &= ~static_cast<uint32_t>(option);
      return 0;
    case SB_OPT_MAX_INCOMING:
      if (!value) return -1;
      sb->max_incoming = *static_cast<const uint32_t*>(value);
      sb->options |= SB_OPT_MAX_INCOMING;
      return 0;
    case SB_OPT_DESC:
      if (!value) return -1;
      sb->sb_fd = *static_cast<const int*>(value);
      return 0;
    case SB_OPT_COPY_DESC:
      if (!value) return -1;
      sb->copy_fd = *static_cast<const int*>(value);
      return 0;
    case SB_OPT_READ_FN: sb->read_fn = reinterpret_cast<BerReadFn>(const_cast<void*>(value)); return 0;
    case SB_OPT_WRITE_FN: sb->write_fn = reinterpret_cast<BerWriteFn>(const_cast<void*>(value)); return 0;
    default: return -1;
  }
}

// The function options store the function pointer through out, whereas the setter takes that
// pointer directly as its value.
int BER_SockBufGetOption(const BerSockBuf* sb, int option, void* out) {
  if (!sb || !out) return -1;
  switch (option) {
    case SB_OPT_TEE:
    case SB_OPT_TEE_ONLY:
    case SB_OPT_NO_READ_AHEAD: *static_cast<int*>(out) = (sb->options & option) ? 1 : 0; return 0;
    case SB_OPT_MAX_INCOMING: *static_cast<uint32_t*>(out) = sb->max_incoming; return 0;
    case SB_OPT_DESC: *static_cast<int*>(out) = sb->sb_fd; return 0;
    case SB_OPT_COPY_DESC: *static_cast<int*>(out) = sb->copy_fd; return 0;
    case SB_OPT_READ_FN: *static_cast<BerReadFn*>(out) = sb->read_fn; return 0;
    case SB_OPT_WRITE_FN: *static_cast<BerWriteFn*>(out) = sb->write_fn; return 0;
    default: return -1;
  }
}

// Worth asking before waiting on the descriptor, because bytes already read ahead no longer make
// it readable. True does not promise a whole element.
int BER_SockBufHasData(const BerSockBuf* sb) { return sb && sb->rd.pos < sb->rd.end; }

// Gives an element a heap buffer of at least n bytes for socket content.
static int content_buffer(BerBuf* ber, size_t n) {
  if (n == 0) n = 1;
  if (!(ber->flags & BER_FLAG_INLINE) && ber->start) {
    if (ber->cap >= n) return 0;
    // The bytes received so far must survive, since BER_ReadElement grows the buffer in the middle
    // of an element. On failure start and cap stay as they were.
    char* nb = static_cast<char*>(BER_Realloc(ber->start, n));
    if (!nb) return -1;
    ber->start = nb;
    ber->cap = n;
    return 0;
  }
  // The inline buffer lies inside the record and cannot be reallocated. Its bytes are not carried
  // over, as both readers fill the content from offset 0.
  char* nb = static_cast<char*>(BER_Malloc(n));
  if (!nb) return -1;
  ber->start = nb;
  ber->cap = n;
  ber->flags &= static_cast<uint8_t>(~BER_FLAG_INLINE);
  return 0;
}

// Returns the tag once the whole content has arrived. If a read fails first, the progress stays in
// ber and a later call with the same sb and ber goes on from there: hdr and hdr_n hold a partial
// header, resuming and resume mark partial content. A non-blocking socket can therefore be polled
// with repeated calls.
int32_t BER_ReadElement(BerSockBuf* sb, size_t* len, BerBuf* ber) {
  if (!sb || !ber) return LBER_ERROR;
  if (!ber->resuming) {
    int32_t tag;
    size_t length, used;
    for (;;) {
      int r = parse_header(ber->hdr, ber->hdr_n, &tag, &length, &used);
      if (r == 1) break;
      // A header takes at most four tag octets, one length octet and four more, nine in all, so
      // the ten bytes of hdr suffice.
      if (r < 0 || ber->hdr_n >= static_cast<int>(sizeof ber->hdr)) {
        ber->hdr_n = 0;
        errno = EBADMSG;
        return LBER_ERROR;
      }
      // Fetched one octet at a time, since only the octets themselves tell where the header ends.
      char c;
      if (read_sockbuf(sb, &c, 1) <= 0) return LBER_ERROR;  // header kept for the next call
      ber->hdr[ber->hdr_n++] = static_cast<uint8_t>(c);
    }
    ber->hdr_n = 0;
    if (length > sb->max_incoming) {
      errno = EMSGSIZE;
      return LBER_ERROR;
    }
    size_t first = length < kFirstContentChunk ? length : kFirstContentChunk;
    if (content_buffer(ber, first) < 0) {
      errno = ENOMEM;
      return LBER_ERROR;
    }
    ber->tag = tag;
    ber->len = length;
    ber->pos = 0;
    ber->end = 0;
    // From here on a failed read or allocation returns with resuming set, and the next call skips
    // the header.
    ber->resuming = 1;
    ber->resume = 0;
  }
  while (ber->resume < ber->len) {
    if (ber->resume == ber->cap) {
      // Doubles, but never beyond the declared length: 200000 bytes are held in 65536, then
      // 131072, then 200000. content_buffer keeps cap at 1 or more, so doubling always makes
      // progress.
      size_t ncap = ber->cap * 2 < ber->len ? ber->cap * 2 : ber->len;
      if (content_buffer(ber, ncap) < 0) {
        errno = ENOMEM;
        return LBER_ERROR;
      }
    }
    ssize_t got = read_sockbuf(sb, ber->start + ber->resume, ber->cap - ber->resume);
    if (got <= 0) return LBER_ERROR;
    ber->resume += static_cast<size_t>(got);
  }
  ber->resuming = 0;
  ber->resume = 0;
  ber->pos = 0;
  ber->end = ber->len;
  if (len) *len = ber->len;
  return ber->tag;
}

// Works on a complete element only. A short or invalid input fails with *consumed at 0 and ber
// unchanged, so the caller can retry with more bytes.
int32_t BER_ReadElementFromMem(const void* bytes, size_t n, size_t* len, BerBuf* ber, size_t* consumed) {
  if (consumed) *consumed = 0;
  if (!bytes || !ber) return LBER_ERROR;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  int32_t tag;
  size_t length, used;
  if (parse_header(p, n, &tag, &length, &used) != 1) return LBER_ERROR;
  if (n - used < length) return LBER_ERROR;  // incomplete: nothing allocated
  if (content_buffer(ber, length) < 0) return LBER_ERROR;
  if (length) memcpy(ber->start, p + used, length);
  ber->tag = tag;
  ber->len = length;
  ber->pos = 0;
  ber->end = length;
  ber->resuming = 0;
  if (len) *len = length;
  // Header plus content, the offset of whatever follows: for 02 01 05 it is 2 + 1 = 3.
  if (consumed) *consumed = used + length;
  return tag;
}

// Writes the pos bytes encoded so far. A failed write stores the offset reached, and the next call
// continues there. With free_it the element is released only after everything is written, so after
// -1 the caller still owns it.
int BER_Flush(BerSockBuf* sb, BerBuf* ber, int free_it) {
  if (!sb || !ber) return -1;
  size_t from = ber->resuming ? ber->resume : 0;
  // The copy is made only when a flush starts; a resumed one would otherwise write it twice. With
  // SB_OPT_TEE_ONLY the socket gets nothing, and a short copy counts as failure.
  if (!ber->resuming && (sb->options & (SB_OPT_TEE | SB_OPT_TEE_ONLY))) {
    ssize_t w = raw_write(sb, sb->copy_fd, ber->start, ber->pos);
    if (sb->options & SB_OPT_TEE_ONLY) {
      bool all = w == static_cast<ssize_t>(ber->pos);
      if (all && free_it) BER_FreeElement(ber, 1);
      return all ? 0 : -1;
    }
  }
  while (from < ber->pos) {
    ssize_t w = raw_write(sb, sb->sb_fd, ber->start + from, ber->pos - from);
    if (w <= 0) {
      ber->resuming = 1;
      ber->resume = from;
      return -1;
    }
    from += static_cast<size_t>(w);
  }
  ber->resuming = 0;
  ber->resume = 0;
  if (free_it) BER_FreeElement(ber, 1);
  return 0;
}

// Follows the tag rules of parse_header, but within the element. The position moves only on
// success.
int32_t BER_GetTag(BerBuf* ber) {
  if (!ber || ber->pos >= ber->end) return LBER_ERROR;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(ber->start) + ber->pos;
  size_t avail = ber->end - ber->pos;
  size_t i = 0;
  uint32_t t = p[i++];
  if ((t & 0x1F) == 0x1F) {
    for (;;) {
      if (i >= avail) return LBER_ERROR;
      uint8_t c = p[i++];
      t = (t << 8) | c;
      if (!(c & 0x80)) break;
      if (i >= 4) return LBER_ERROR;
    }
  }
  ber->pos += i;
  return static_cast<int32_t>(t);
}

// Leaves the position on the first content octet, so the caller must consume or skip *len bytes
// next. Every failure puts the position back on the tag. The decoders below rely on the length
// check here and copy content without checking it again.
int32_t BER_SkipTag(BerBuf* ber, size_t* len) {
  if (!ber) return LBER_ERROR;
  size_t save = ber->pos;
  int32_t tag = BER_GetTag(ber);
  if (tag == LBER_ERROR || ber->pos >= ber->end) {
    ber->pos = save;
    return LBER_ERROR;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(ber->start);
  uint8_t l = p[ber->pos++];
  size_t length = 0;
  if (l & 0x80) {
    size_t cnt = l & 0x7F;
    if (cnt > 4 || ber->end - ber->pos < cnt) {
      ber->pos = save;
      return LBER_ERROR;
    }
    for (size_t k = 0; k < cnt; ++k) length = (length << 8) | p[ber->pos++];
  } else {
    length = l;
  }
  if (length > ber->end - ber->pos) {  // a value never reaches past its element
    ber->pos = save;
    return LBER_ERROR;
  }
  if (len) *len = length;
  return tag;
}

int32_t BER_PeekTag(BerBuf* ber, size_t* len) {
  if (!ber) return LBER_ERROR;
  size_t save = ber->pos;
  int32_t tag = BER_SkipTag(ber, len);
  ber->pos = save;
  return tag;
}

// Big-endian two's complement. Starting from all ones extends the sign: FF 38 becomes 0xFFFFFF38,
// or -200, while 200 has to arrive as 00 C8. No octets at all give 0.
static int get_int_bytes(BerBuf* ber, size_t len, int32_t* out) {
  if (len > 4) return -1;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(ber->start) + ber->pos;
  uint32_t v = 0;
  if (len && (p[0] & 0x80)) v = 0xFFFFFFFFu;
  for (size_t i = 0; i < len; ++i) v = (v << 8) | p[i];
  ber->pos += len;
  *out = static_cast<int32_t>(v);
  return 0;
}

int32_t BER_GetInt(BerBuf* ber, int32_t* out) {
  size_t len;
  int32_t tag = BER_SkipTag(ber, &len);
  if (tag == LBER_ERROR) return LBER_ERROR;
  int32_t v;
  if (get_int_bytes(ber, len, &v) < 0) return LBER_ERROR;
  if (out) *out = v;
  return tag;
}

int32_t BER_GetStringBuf(BerBuf* ber, char* buf, size_t* len) {
  size_t n;
  size_t save = ber ? ber->pos : 0;
  int32_t tag = BER_SkipTag(ber, &n);
  if (tag == LBER_ERROR || !buf || !len) return LBER_ERROR;
  // *len holds the buffer's size on entry and the string's length on return. One byte is kept for
  // the NUL, so a 5-byte string needs a size of at least 6. If it does not fit, the position
  // returns to the tag and a larger buffer can be tried.
  if (n + 1 > *len) {
    ber->pos = save;
    return LBER_ERROR;
  }
  memcpy(buf, ber->start + ber->pos, n);
  buf[n] = 0;
  ber->pos += n;
  *len = n;
  return tag;
}

int32_t BER_GetStringAlloc(BerBuf* ber, char** out) {
  size_t n;
  int32_t tag = BER_SkipTag(ber, &n);
  if (tag == LBER_ERROR || !out) return LBER_ERROR;
  // The caller owns the copy. Content may itself hold NUL bytes, and this interface returns no
  // length to reveal them.
  char* s = static_cast<char*>(BER_Malloc(n + 1));
  if (!s) return LBER_ERROR;
  memcpy(s, ber->start + ber->pos, n);
  s[n] = 0;
  ber->pos += n;
  *out = s;
  return tag;
}

// Fills a BerValue that the caller provides and touches it only on success; the caller then owns
// bv_val.
static int32_t get_bv_into(BerBuf* ber, BerValue* bv) {
  size_t n;
  int32_t tag = BER_SkipTag(ber, &n);
  if (tag == LBER_ERROR) return LBER_ERROR;
  char* s = static_cast<char*>(BER_Malloc(n + 1));
  if (!s) return LBER_ERROR;
  memcpy(s, ber->start + ber->pos, n);
  s[n] = 0;
  ber->pos += n;
  bv->bv_val = s;
  bv->bv_len = n;
  return tag;
}

int32_t BER_GetBerValue(BerBuf* ber, BerValue** out) {
  if (!out) return LBER_ERROR;
  BerValue* bv = static_cast<BerValue*>(BER_Malloc(sizeof(BerValue)));
  if (!bv) return LBER_ERROR;
  int32_t tag = get_bv_into(ber, bv);
  if (tag == LBER_ERROR) {
    BER_Free(bv);
    return LBER_ERROR;
  }
  *out = bv;
  return tag;
}

int32_t BER_GetBitString(BerBuf* ber, char** bytes, size_t* bitlen) {
  size_t n;
  size_t save = ber ? ber->pos : 0;
  int32_t tag = BER_SkipTag(ber, &n);
  if (tag == LBER_ERROR || !bytes || !bitlen) return LBER_ERROR;
  if (n < 1) {
    ber->pos = save;
    return LBER_ERROR;
  }
  // The first content octet counts the unused bits at the end of the last one. Content 04 A0 F0
  // has two data octets, giving 2 * 8 - 4 = 12 bits. With no data octets the count must be 0, or
  // the bit length would wrap below zero.
  uint8_t unused = static_cast<uint8_t>(ber->start[ber->pos]);
  if (unused > 7 || (n == 1 && unused)) {
    ber->pos = save;
    return LBER_ERROR;
  }
  // One byte more than is copied, so an empty bit string still gets a real allocation. No NUL is
  // added.
  char* b = static_cast<char*>(BER_Malloc(n));
  if (!b) return LBER_ERROR;
  memcpy(b, ber->start + ber->pos + 1, n - 1);
  ber->pos += n;
  *bytes = b;
  *bitlen = (n - 1) * 8 - unused;
  return tag;
}

int32_t BER_GetNull(BerBuf* ber) {
  size_t n;
  size_t save = ber ? ber->pos : 0;
  int32_t tag = BER_SkipTag(ber, &n);
  if (tag == LBER_ERROR) return LBER_ERROR;
  if (n != 0) {
    ber->pos = save;
    return LBER_ERROR;
  }
  return tag;
}

int32_t BER_GetBoolean(BerBuf* ber, int* out) {
  int32_t v;
  int32_t tag = BER_GetInt(ber, &v);
  if (tag == LBER_ERROR) return LBER_ERROR;
  // The integer is passed on as it is, so an octet of FF arrives as -1. Test for nonzero, not for
  // 1.
  if (out) *out = v;
  return tag;
}

// Steps into a constructed value and peeks at its first child. *eov is the offset just past the
// content, to be handed to BER_NextElement. For empty content *len is not set.
int32_t BER_FirstElement(BerBuf* ber, size_t* len, size_t* eov) {
  size_t n;
  if (BER_SkipTag(ber, &n) == LBER_ERROR) return LBER_ERROR;
  if (eov) *eov = ber->pos + n;
  if (n == 0) return LBER_END_OF_SEQ;
  return BER_PeekTag(ber, len);
}

// Only peeks, so the caller must consume the current child before calling again, or the same child
// comes back.
int32_t BER_NextElement(BerBuf* ber, size_t* len, size_t eov) {
  if (!ber || ber->pos >= eov) return LBER_END_OF_SEQ;
  return BER_PeekTag(ber, len);
}

static int32_t skip_value(BerBuf* ber) {
  size_t n;
  int32_t tag = BER_SkipTag(ber, &n);
  if (tag == LBER_ERROR) return LBER_ERROR;
  ber->pos += n;
  return tag;
}

static int32_t get_string_list(BerBuf* ber, char*** out) {
  size_t len, eov;
  *out = nullptr;
  int32_t tag = BER_FirstElement(ber, &len, &eov);
  if (tag == LBER_ERROR) return LBER_ERROR;
  char** list = nullptr;
  size_t n = 0, cap = 0;
  for (; tag != LBER_END_OF_SEQ; tag = BER_NextElement(ber, &len, eov)) {
    if (tag == LBER_ERROR) goto fail;
    // Keeps a slot for the closing null: 16 slots hold 15 strings, and the sixteenth string
    // doubles the array.
    if (n + 1 >= cap) {
      size_t ncap = cap ? cap * 2 : 16;
      char** nl = static_cast<char**>(BER_Realloc(list, ncap * sizeof(char*)));
      if (!nl) goto fail;
      list = nl;
      cap = ncap;
    }
    if (BER_GetStringAlloc(ber, &list[n]) == LBER_ERROR) goto fail;
    list[++n] = nullptr;
  }
  // Children are checked against the end of ber, not of this list, so the last one could run past
  // eov. An exact match rules that out.
  if (ber->pos != eov) goto fail;
  *out = list;
  // A fixed value, not the tag that was read. An empty list also succeeds, with *out left null.
  return 0x31;
fail:
  // Only the first n entries are complete; slot n was never filled.
  for (size_t i = 0; i < n; ++i) BER_Free(list[i]);
  BER_Free(list);
  return LBER_ERROR;
}

static int32_t get_bv_list(BerBuf* ber, BerValue*** out) {
  size_t len, eov;
  *out = nullptr;
  int32_t tag = BER_FirstElement(ber, &len, &eov);
  if (tag == LBER_ERROR) return LBER_ERROR;
  BerValue** list = nullptr;
  size_t n = 0;
  for (; tag != LBER_END_OF_SEQ; tag = BER_NextElement(ber, &len, eov)) {
    if (tag == LBER_ERROR) goto fail;
    {
      // Room for this value and the closing null. Unlike get_string_list, this reallocates for
      // each element.
      BerValue** nl = static_cast<BerValue**>(BER_Realloc(list, (n + 2) * sizeof(BerValue*)));
      if (!nl) goto fail;
      list = nl;
      list[n] = nullptr;
      if (BER_GetBerValue(ber, &list[n]) == LBER_ERROR) goto fail;
      list[++n] = nullptr;
    }
  }
  if (ber->pos != eov) goto fail;
  *out = list;
  return 0x31;
fail:
  for (size_t i = 0; i < n; ++i) BER_FreeBerValue(list[i]);
  BER_Free(list);
  return LBER_ERROR;
}

// Takes one argument or more for each letter that yields a value, and returns the result of the
// last step that set one. For 30 03 02 01 05, "{i}" skips two octets, stores 5 and returns 2, the
// integer's tag. Decoding stops at the first failure; strings and values already stored by then
// are still the caller's to free.
int32_t BER_Decode(BerBuf* ber, const char* fmt, ...) {
  if (!ber || !fmt) return LBER_ERROR;
  va_list ap;
  va_start(ap, fmt);
  int32_t rc = 0;
  for (const char* p = fmt; *p && rc != LBER_ERROR; ++p) {
    switch (*p) {
      case 'a': rc = BER_GetStringAlloc(ber, va_arg(ap, char**)); break;
      case 's': {
        char* buf = va_arg(ap, char*);
        size_t* len = va_arg(ap, size_t*);
        rc = BER_GetStringBuf(ber, buf, len);
        break;
      }
      case 'O': rc = BER_GetBerValue(ber, va_arg(ap, BerValue**)); break;
      case 'o': {
        BerValue* bv = va_arg(ap, BerValue*);
        rc = bv ? get_bv_into(ber, bv) : LBER_ERROR;
        break;
      }
      case 'b': rc = BER_GetBoolean(ber, va_arg(ap, int*)); break;
      case 'e':
      case 'i': {
        int* out = va_arg(ap, int*);
        int32_t v;
        rc = BER_GetInt(ber, &v);
        if (rc != LBER_ERROR && out) *out = v;
        break;
      }
      case 'l': {
        size_t* out = va_arg(ap, size_t*);
        size_t n;
        rc = BER_PeekTag(ber, &n);
        if (rc != LBER_ERROR && out) *out = n;
        break;
      }
      case 'n': rc = BER_GetNull(ber); break;
      case 't': {
        int* out = va_arg(ap, int*);
        // Peeks, so the next letter still sees the whole value, while T below consumes the header
        // and leaves the position on the content. Both store LBER_ERROR on failure.
        rc = BER_PeekTag(ber, nullptr);
        if (out) *out = rc;
        break;
      }
      case 'T': {
        int* out = va_arg(ap, int*);
        size_t n;
        rc = BER_SkipTag(ber, &n);
        if (out) *out = rc;
        break;
      }
      case 'v': rc = get_string_list(ber, va_arg(ap, char***)); break;
      case 'V': rc = get_bv_list(ber, va_arg(ap, BerValue***)); break;
      case 'x': rc = skip_value(ber); break;
      case '{':
      case '[':
        // The list letters read the outer header themselves, so skipping it here as well would
        // start them one level too deep.
        if (p[1] != 'v' && p[1] != 'V') {
          size_t n;
          rc = BER_SkipTag(ber, &n);
        }
        break;
      case '}':
      // Nothing is checked or skipped: unread children stay in front of the next letter, and rc
      // keeps its value.
      case ']': break;
      default: {
        char msg[32];
        // An unknown letter ends decoding, as its argument's type, and so the place of later
        // arguments, cannot be known.
        snprintf(msg, sizeof msg, "unknown fmt %c\n", *p);
        BER_PrintError(msg);
        rc = LBER_ERROR;
        break;
      }
    }
  }
  va_end(ap);
  return rc;
}

}  // extern "C"
