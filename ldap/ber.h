// BER codec of the directory client: element records that requests are
// encoded into and responses decoded from, the socket buffer responses
// arrive through, and the format-driven encoder and decoder.
//
// Positions inside an element are kept as offsets from its start so that a
// growing buffer never leaves a stale pointer behind.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

extern "C" {

struct BerValue {
  size_t bv_len;
  char* bv_val;  // owned; the decoder always adds a NUL after the bytes
};

struct BerSeqRec {
  int32_t len;  // content length so far
  int32_t tag;
  size_t first;     // offset of the first octet (tag and length go here)
  size_t pos;       // offset of the current content write position
  BerSeqRec* next;  // next outer record
  int allocated;
};

enum { BER_INLINE_SIZE = 1024, BER_INLINE_SEQS = 8 };

struct BerBuf {
  char* start;
  size_t pos;      // write position while encoding, read position while decoding
  size_t end;      // end of valid data while decoding
  size_t cap;      // bytes allocated at start
  BerSeqRec* seq;  // innermost open constructed value
  int32_t tag;     // tag read from a socket, or the pending tag while encoding
  size_t len;      // length of the element read from a socket
  int tag_pending;
  uint8_t options;
  int resuming;   // an unfinished socket read or write is under way
  size_t resume;  // its offset
  uint8_t flags;  // bit 0: the buffer is the inline one
  int nseq;
  BerSeqRec seqs[BER_INLINE_SEQS];
  // Header octets of an element whose tag and length arrived only in part.
  uint8_t hdr[10];
  int hdr_n;
  char inline_buf[BER_INLINE_SIZE];
};

enum {
  BER_OPT_REMAINING = 1,
  BER_OPT_TOTAL = 2,
  BER_OPT_MINIMAL = 4,
  BER_OPT_BIT8 = 8,
  BER_OPT_CONSUMED = 16,
  BER_OPT_MEMHOOKS = 32,
};
enum { BER_FLAG_INLINE = 1 };

typedef void* (*BerMallocFn)(size_t);
typedef void* (*BerCallocFn)(size_t, size_t);
typedef void* (*BerReallocFn)(void*, size_t);
typedef void (*BerFreeFn)(void*);
struct BerMemHooks {
  BerMallocFn malloc_fn;
  BerCallocFn calloc_fn;
  BerReallocFn realloc_fn;
  BerFreeFn free_fn;
};

typedef ssize_t (*BerReadFn)(int fd, void* buf, size_t len);
typedef ssize_t (*BerWriteFn)(int fd, const void* buf, size_t len);

// Incoming elements above this are refused unless the limit is changed.
enum : uint32_t { BER_DEFAULT_MAX_ELEMENT = 16u * 1024u * 1024u };

struct BerSockBuf {
  int sb_fd;
  BerBuf rd;  // read-ahead: only start, pos, end and the inline flag are used
  uint32_t options;
  int copy_fd;
  uint32_t max_incoming;
  BerReadFn read_fn;
  BerWriteFn write_fn;
};

enum {
  SB_OPT_TEE = 1,
  SB_OPT_TEE_ONLY = 2,
  SB_OPT_MAX_INCOMING = 4,
  SB_OPT_NO_READ_AHEAD = 8,
  SB_OPT_DESC = 16,
  SB_OPT_COPY_DESC = 32,
  SB_OPT_READ_FN = 64,
  SB_OPT_WRITE_FN = 128,
};

// Elements and values (encoding side).
BerBuf* BER_NewElementOpts(int options);
BerBuf* BER_NewElement(void);
BerBuf* BER_NewElementDER(void);
void BER_InitElement(BerBuf* ber, int options);
void* BER_AllocWithSpace(size_t space, BerBuf** ber_out);
void BER_FreeWithSpace(void* block, BerBuf* ber);
BerBuf* BER_DupElement(const BerBuf* ber);
void BER_FreeElement(BerBuf* ber, int free_buf);
void BER_Reset(BerBuf* ber, int was_writing);
int BER_SetOption(BerBuf* ber, int option, const void* value);
int BER_GetOption(const BerBuf* ber, int option, void* out);
int BER_Encode(BerBuf* ber, const char* fmt, ...);
int BER_Flatten(const BerBuf* ber, BerValue** out);
BerBuf* BER_InitFromBerValue(const BerValue* bv);
BerValue* BER_DupBerValue(const BerValue* bv);
void BER_FreeBerValue(BerValue* bv);
void BER_FreeBerValues(BerValue** list);
void* BER_Malloc(size_t n);
void* BER_Calloc(size_t n, size_t size);
void* BER_Realloc(void* p, size_t n);
void BER_Free(void* p);
void BER_PrintError(const char* text);

// Low-level encoding steps (also used by the request code).
int BER_PutLength(BerBuf* ber, size_t len, int nosos);
int BER_LengthSize(size_t len);
int BER_PutIntTagged(BerBuf* ber, int32_t value, int32_t tag);
int BER_WriteElementBytes(BerBuf* ber, const char* bytes, size_t n, int nosos);
int BER_Grow(BerBuf* ber, size_t need);
int BER_StartSeqOrSet(BerBuf* ber, int32_t tag);
int BER_EndSeqOrSet(BerBuf* ber);

// Socket buffers and decoding.
BerSockBuf* BER_NewSockBuf(void);
void BER_FreeSockBuf(BerSockBuf* sb);
int BER_SockBufSetOption(BerSockBuf* sb, int option, const void* value);
int BER_SockBufGetOption(const BerSockBuf* sb, int option, void* out);
int32_t BER_ReadElement(BerSockBuf* sb, size_t* len, BerBuf* ber);
int32_t BER_ReadElementFromMem(const void* bytes, size_t n, size_t* len, BerBuf* ber, size_t* consumed);
int BER_Flush(BerSockBuf* sb, BerBuf* ber, int free_it);
int BER_SockBufHasData(const BerSockBuf* sb);
int32_t BER_GetTag(BerBuf* ber);
int32_t BER_SkipTag(BerBuf* ber, size_t* len);
int32_t BER_PeekTag(BerBuf* ber, size_t* len);
int32_t BER_GetInt(BerBuf* ber, int32_t* out);
int32_t BER_GetStringBuf(BerBuf* ber, char* buf, size_t* len);
int32_t BER_GetStringAlloc(BerBuf* ber, char** out);
int32_t BER_GetBerValue(BerBuf* ber, BerValue** out);
int32_t BER_GetBitString(BerBuf* ber, char** bytes, size_t* bitlen);
int32_t BER_GetNull(BerBuf* ber);
int32_t BER_GetBoolean(BerBuf* ber, int* out);
int32_t BER_FirstElement(BerBuf* ber, size_t* len, size_t* eov);
int32_t BER_NextElement(BerBuf* ber, size_t* len, size_t eov);
int32_t BER_Decode(BerBuf* ber, const char* fmt, ...);

// Bytes between the read position and the end of an element.
size_t BER_Remaining(const BerBuf* ber);

}  // extern "C"

// The value the decoders return on failure and the tag-iteration end mark.
constexpr int32_t LBER_ERROR = -1;
constexpr int32_t LBER_END_OF_SEQ = -2;
