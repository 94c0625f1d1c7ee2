// The SSL 3.0 record layer: forms bytes of the four content types into
// records (MAC, block padding, encryption, header) and gathers incoming
// records, checks and decrypts them and hands their contents to the
// handshake, the change-cipher-spec and alert handlers or the application.
//
// Invariants: a record written carries at most 16384 data bytes; a record
// read may announce at most 18437; sequence numbers are 64-bit and start at
// 0 with each cipher spec. A bad block padding and a bad MAC are one failure
// (bad_record_mac, -12273): the MAC is always computed, over the data as if
// the padding were good, and compared in constant time.
#include <sys/socket.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/sslint.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace {

constexpr uint32_t kMaxFragment = 16384;
constexpr uint32_t kMaxRecord = 18437;
constexpr uint32_t kPlainCapacity = 18432;

// Never shrinks. Contents survive a move, and if realloc fails the old block and its capacity stay
// valid, so the caller loses nothing. Pointers taken into the buffer before a call may dangle
// after it.
bool Grow(SecGrowBuffer* b, uint32_t capacity) {
  if (b->capacity >= capacity) return true;
  auto* bytes = static_cast<uint8_t*>(realloc(b->bytes, capacity));
  if (!bytes) return false;
  b->bytes = bytes;
  b->capacity = capacity;
  return true;
}

// Big-endian: v = 258 gives p[6] = 1, p[7] = 2 and zeros before them.
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 7; i >= 0; i--, v >>= 8) p[i] = uint8_t(v);
}

bool IsServer(SecureSocket* ss) { return ss->security && ss->security->isServer; }

// MAC over (sequence, type, length, fragment) with the given side's context.
int ComputeMac(SecCryptoContext* cx, uint64_t seq, int type, const uint8_t* data, uint32_t length, uint8_t* out,
               uint32_t size) {
  // Eight bytes of sequence number, one of type, two of length. Unlike TLS, SSL 3.0 leaves the
  // protocol version out of the MAC.
  uint8_t head[11];
  Put64(head, seq);
  head[8] = uint8_t(type);
  head[9] = uint8_t(length >> 8);
  head[10] = uint8_t(length);
  uint32_t n = 0;
  if (P11W_BeginContext(cx) < 0 || P11W_DigestOp(cx, head, sizeof head) < 0 ||
      (length && P11W_DigestOp(cx, data, length) < 0) || P11W_FinishContext(cx, out, &n, size) < 0)
    return -1;
  // The comparison in SV3_HandleRecord covers exactly size bytes, so a digest of another length
  // must count as a failure.
  return n == size ? 0 : SSL_Fail(SECERR_LIBRARY_FAILURE);
}

int Cipher(SecCryptoContext* cx, uint8_t* out, uint32_t* outLen, uint32_t capacity, const uint8_t* in, uint32_t len) {
  // Without a context the bytes pass through unencrypted, as in the first handshake before any
  // keys exist.
  if (!cx) {
    if (len > capacity) return SSL_Fail(SECERR_OUTPUT_LEN);
    memmove(out, in, len);
    *outLen = len;
    return 0;
  }
  return P11W_CipherOp(cx, out, outLen, capacity, in, len);
}

int AlertError(int description) {
  switch (description) {
    case 20: return SSLERR_BAD_MAC_ALERT;
    case 42:
    case 43:
    case 46: return SSLERR_BAD_CERT_ALERT;
    case 44: return SSLERR_REVOKED_CERT_ALERT;
    case 45: return SSLERR_EXPIRED_CERT_ALERT;
    default: return SECERR_IO;
  }
}

// SSL 3.0 forbids resuming a session that ended in a fatal alert, so level 2 alerts come through
// here whether received or sent.
void CacheRemove(SecureSocket* ss) {
  if (ss->security && ss->security->cacheRemove) ss->security->cacheRemove(ss);
}

int HandleAlert(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  // One record must hold exactly one alert; an alert split over two records, or two alerts in one,
  // ends the connection.
  if (length != 2) return SV3_FailHandshake(ss);
  int level = bytes[0], description = bytes[1];
  int error = AlertError(description);
  // Description 0 is close_notify. It is noted whatever the level, and the gather loops turn
  // peerClosed into an end-of-data result of 0.
  if (description == 0) ss->peerClosed = 1;
  if (level == 2) {
    CacheRemove(ss);
    // A handshake_failure in answer to the client hello most likely means the server accepted none
    // of the offered ciphers, so the caller gets that more telling error.
    if (s->state == SSL3_WAIT_SERVER_HELLO && description == 40) error = SSLERR_NO_CYPHER_OVERLAP;
    return SSL_Fail(error);
  }
  // In SSL 3.0 a client without a certificate answers the request with the no_certificate warning
  // (41) instead of a certificate message, so the alert itself moves the handshake on to the
  // client key.
  if (description == 41 && IsServer(ss) && s->state == SSL3_WAIT_CLIENT_CERT) {
    SecSocketSecurity* sec = ss->security;
    if (sec->peerCert) SCERT_Release(sec->peerCert);
    sec->peerCert = nullptr;
    s->state = SSL3_WAIT_CLIENT_KEY;
    // During a renegotiation the missing certificate is tolerated, and the connection goes on with
    // peerCert null.
    if (ss->handshakeDone) return 0;
    // A server that asked for a certificate on the first handshake needs one.
    CacheRemove(ss);
    // The alert has to be sent before shutdown closes the sending side, and the error is set last
    // so that neither call can overwrite it.
    SV3_SendAlert(ss, 2, 42);
    shutdown(ss->fd, SHUT_RDWR);
    return SSL_Fail(SSLERR_NO_CERTIFICATE);
  }
  return 0;
}

}  // namespace

int SV3_WriteRecords(SecureSocket* ss, int contentType, const uint8_t* bytes, uint32_t length, int flags) {
  SecSsl3State* s = SV3_EnsureState(ss);
  if (!s) return -1;
  SecSocketSecurity* sec = ss->security;
  bool server = IsServer(ss);
  // The body runs at least once, so length 0 still sends one empty record. 20000 bytes become two
  // records, of 16384 and 3616 bytes.
  do {
    SecSsl3CipherSpec* spec = s->currentWrite;
    uint32_t fragment = length < kMaxFragment ? length : kMaxFragment;
    uint32_t macSize = uint32_t(spec->macSize);
    uint32_t block = spec->bulk && spec->bulk->kind == 1 ? uint32_t(spec->bulk->blockBytes) : 0;
    if (!Grow(&sec->sendBuffer, fragment + 100 + 2 * (macSize + block))) return SSL_Fail(SECERR_NO_MEMORY);
    // Padding adds between 1 and block bytes, so this holds the largest case; the extra byte keeps
    // the vector non-empty when everything else is 0.
    std::vector<uint8_t> plain(fragment + macSize + block + 1);
    if (fragment) memcpy(plain.data(), bytes, fragment);
    uint32_t total = fragment;
    if (macSize) {
      // Each side has its own MAC secret: a server writes with serverMac and reads with clientMac,
      // and SV3_HandleRecord picks the opposite way.
      SecCryptoContext* mac = server ? spec->serverMac : spec->clientMac;
      if (ComputeMac(mac, spec->writeSeq, contentType, bytes, fragment, plain.data() + total, macSize) < 0) return -1;
      total += macSize;
    }
    if (block) {
      // Each padding byte, and the final length byte, holds the count.
      uint32_t p = block - (total % block) - 1;
      // With fragment 16384, MAC 20 and block 8, total is 16404 and 16404 % 8 = 4, so p = 3 and
      // four bytes of value 3 bring it to 16408. A total already on a block boundary gets a whole
      // extra block.
      memset(plain.data() + total, int(p), p + 1);
      total += p + 1;
    }
    uint32_t out = 0;
    // Output starts 5 bytes in, leaving room for the header, which can be filled in only once the
    // encrypted length is known.
    if (Cipher(spec->encryptCx, sec->sendBuffer.bytes + 5, &out, sec->sendBuffer.capacity - 5, plain.data(), total) < 0)
      return -1;
    uint8_t* h = sec->sendBuffer.bytes;
    h[0] = uint8_t(contentType);
    h[1] = 3;
    h[2] = 0;
    h[3] = uint8_t(out >> 8);
    h[4] = uint8_t(out);
    if (SSL_SendOrQueue(ss, h, out + 5, flags) < 0) return -1;
    // The peer counts records the same way, so the number moves by one per record; a mismatch
    // would make every later MAC fail.
    spec->writeSeq++;
    bytes += fragment;
    length -= fragment;
  } while (length > 0);
  return 0;
}

int SV3_SendApplicationData(SecureSocket* ss, const uint8_t* bytes, int length, int flags) {
  if (length < 0) return SSL_Fail(SECERR_INVALID_ARGS);
  if (SV3_WriteRecords(ss, 23, bytes, uint32_t(length), flags) < 0) return -1;
  return length;
}

int SV3_FlushHandshake(SecureSocket* ss) {
  SecSsl2Handshake* hs = SSL_Handshake(ss);
  if (!hs) return -1;
  if (!hs->message.length) return 0;
  int rc = SV3_WriteRecords(ss, 22, hs->message.bytes, hs->message.length, 0);
  // Cleared even when the write failed, so the same handshake bytes are never sent twice.
  hs->message.length = 0;
  return rc;
}

int SV3_SendAlert(SecureSocket* ss, int level, int description) {
  if (!SV3_EnsureState(ss)) return -1;
  if (level == 2) CacheRemove(ss);
  // Callers often send an alert while an error is already set; it is put back after the alert is
  // written, even if that write fails.
  int32_t keep = SERR_Get();
  // Handshake messages still buffered must reach the peer before the alert, in the order they were
  // produced.
  if (SV3_FlushHandshake(ss) < 0) return -1;
  uint8_t body[2] = {uint8_t(level), uint8_t(description)};
  int rc = SV3_WriteRecords(ss, 21, body, 2, 0);
  SERR_Set(keep);
  return rc;
}

int SV3_FailHandshake(SecureSocket* ss) {
  SV3_SendAlert(ss, 2, 40);
  return SSL_Fail(IsServer(ss) ? SSLERR_BAD_CLIENT : SSLERR_BAD_SERVER);
}

// Resumes header reading in GatherOne with two of the five header bytes already in place, so the
// next receive goes to header + 2.
void SV3_SwitchFromV2(SecureSocket* ss) {
  SecRecordGather* g = ss->gather;
  g->state = 1;
  g->bytesRead = 2;
  g->bytesWanted = 3;
}

namespace {

// One record: 1 handled, 0 end of data, -2 would block, -1 failure.
int GatherOne(SecureSocket* ss, int flags) {
  // State 0 is between records, 1 reads the header, 3 reads the body. Progress lives in the
  // gather, so a call that returns -2 midway is picked up by the next one at the same byte.
  SecRecordGather* g = ss->gather;
  for (;;) {
    if (g->state == 0) {
      g->state = 1;
      g->bytesRead = 0;
      g->bytesWanted = 5;
    }
    uint8_t* dst = g->state == 1 ? g->header + g->bytesRead : g->input.bytes + g->bytesRead;
    int n = SSL_Recv(ss, dst, g->bytesWanted, flags);
    if (n <= 0) return n;
    g->bytesRead += uint32_t(n);
    g->bytesWanted -= uint32_t(n);
    if (g->bytesWanted) continue;
    if (g->state == 1) {
      uint32_t length = uint32_t(g->header[3]) << 8 | g->header[4];
      if (length > kMaxRecord) {
        SV3_SendAlert(ss, 2, 10);
        g->state = 0;
        return SSL_Fail(SECERR_IO);
      }
      // An empty body still gets a one-byte buffer so that input.bytes is not null.
      if (!Grow(&g->input, length ? length : 1)) return SSL_Fail(SECERR_NO_MEMORY);
      g->state = 3;
      g->bytesRead = 0;
      g->bytesWanted = length;
      g->input.length = length;
      // A zero-length record has nothing to receive, and asking for 0 bytes would look like end of
      // data, so it goes straight to the handler.
      if (length) continue;
    }
    // Reset before handling, so the next call starts a new header even if this record fails.
    g->state = 0;
    int rc = SV3_HandleRecord(ss);
    return rc < 0 ? rc : 1;
  }
}

}  // namespace

int SV3_HandleRecord(SecureSocket* ss) {
  SecSsl3State* s = SV3_EnsureState(ss);
  if (!s) return -1;
  SecRecordGather* g = ss->gather;
  SecSsl3CipherSpec* spec = s->currentRead;
  g->buffer.length = 0;
  g->readOffset = g->readLength = 0;
  if (g->buffer.capacity <= 16383 && !Grow(&g->buffer, kPlainCapacity)) return SSL_Fail(SECERR_NO_MEMORY);
  uint32_t length = g->input.length;
  // Needed for bodies of 18433 to 18437 bytes, which pass the header check but exceed the usual
  // capacity.
  if (length > g->buffer.capacity && !Grow(&g->buffer, length)) return SSL_Fail(SECERR_NO_MEMORY);
  uint32_t plain = 0;
  if (Cipher(spec->decryptCx, g->buffer.bytes, &plain, g->buffer.capacity, g->input.bytes, length) < 0) return -1;
  uint8_t* p = g->buffer.bytes;
  bool bad = false;
  uint32_t macSize = uint32_t(spec->macSize);
  if (spec->bulk && spec->bulk->kind == 1) {
    uint32_t block = uint32_t(spec->bulk->blockBytes);
    uint32_t pad = plain ? p[plain - 1] : 0;
    // The padding must leave room for the MAC. With block 8 and MAC 20, a 32-byte record ending in
    // 3 leaves 28 bytes, 8 of them data; a 24-byte record ending in 7 fails because 7 + 1 + 20 >
    // 24.
    if (!plain || plain % block || pad >= block || pad + 1 + macSize > plain) {
      bad = true;
      // Go on as if there were no padding, so the MAC work is the same.
      plain = plain >= macSize ? plain : 0;
    } else {
      plain -= pad + 1;
    }
  }
  if (plain < macSize) {
    SV3_SendAlert(ss, 2, 20);
    return SSL_Fail(SSLERR_BAD_MAC_READ);
  }
  uint32_t data = plain - macSize;
  int type = g->header[0];
  if (macSize) {
    uint8_t expect[20];
    SecCryptoContext* mac = IsServer(ss) ? spec->clientMac : spec->serverMac;
    if (ComputeMac(mac, spec->readSeq, type, p, data, expect, macSize) < 0) return -1;
    uint8_t diff = 0;
    // Differences are collected over the full MAC with no early exit, so the time taken does not
    // show where the first wrong byte is.
    for (uint32_t i = 0; i < macSize; i++) diff |= uint8_t(expect[i] ^ p[data + i]);
    if (diff) bad = true;
  }
  if (bad) {
    SV3_SendAlert(ss, 2, 20);
    return SSL_Fail(SSLERR_BAD_MAC_READ);
  }
  // Must come before the dispatch: a change-cipher-spec sets the counters to 0, and a later
  // increment would leave the old spec at 1.
  spec->readSeq++;
  switch (type) {
    case 20: return SV3_HandleChangeCipherSpec(ss, p, data);
    case 21: return HandleAlert(ss, p, data);
    case 22: return SV3_HandleHandshakeBytes(ss, p, data);
    case 23:
      // Before the first finished nothing vouches for application bytes.
      if (s->state != SSL3_IDLE && !ss->handshakeDone) {
        SV3_SendAlert(ss, 2, 10);
        return SSL_Fail(IsServer(ss) ? SSLERR_BAD_CLIENT : SSLERR_BAD_SERVER);
      }
      // The bytes stay in the gather buffer for the reader, and the next record overwrites them,
      // so they must be consumed before gathering again.
      g->buffer.length = data;
      g->readOffset = 0;
      g->readLength = data;
      return 0;
    default: return SSL_Fail(SECERR_BAD_DATA);
  }
}

// Returns 1 with data ready, 0 at the end, 2 when handshake steps are pending, or GatherOne's
// negative code. Empty data records and harmless warnings just loop.
int SV3_GatherData(SecureSocket* ss, int flags) {
  for (;;) {
    int rc = GatherOne(ss, flags);
    if (rc <= 0) return rc;
    if (ss->gather->readLength) return 1;
    if (ss->peerClosed) return 0;
    // A handshake record that began a renegotiation: the runner goes on.
    if (ss->currentStep || ss->nextStep) return 2;
  }
}

// Handles records until the handshake state is idle, which gives 1; a close before that gives 0.
int SV3_GatherHandshake(SecureSocket* ss, int flags) {
  for (;;) {
    int rc = GatherOne(ss, flags);
    if (rc <= 0) return rc;
    if (ss->ssl3->state == SSL3_IDLE) return 1;
    if (ss->peerClosed) return 0;
  }
}

int SV3_ReadPendingAlert(SecureSocket* ss) {
  if (!ss->ssl3 || !ss->gather) return 0;
  for (;;) {
    // Only alert records: anything else would run handshake steps that
    // write to a closed connection.
    uint8_t header[5];
    // Peeking leaves the header in the socket for GatherOne to read. If a record is half gathered,
    // the next bytes are not a header, hence the state check below.
    ssize_t n = recv(ss->fd, header, sizeof header, MSG_PEEK | MSG_DONTWAIT);
    if (n < 5 || header[0] != 21 || ss->gather->state != 0) return 0;
    int rc = GatherOne(ss, MSG_DONTWAIT);
    if (rc < 0 && rc != -2) return -1;
    if (rc != 1) return 0;
  }
}

int SV3_HandleChangeCipherSpec(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  if (s->state != SSL3_WAIT_CHANGE_CIPHER) {
    SV3_SendAlert(ss, 2, 10);
    return SSL_Fail(IsServer(ss) ? SSLERR_BAD_CLIENT : SSLERR_BAD_SERVER);
  }
  if (length != 1 || bytes[0] != 1) return SV3_FailHandshake(ss);
  SecSsl3CipherSpec* old = s->currentRead;
  s->currentRead = s->pendingRead;
  s->pendingRead = old;
  // Both specs start again from 0, so the first record under the new keys is checked with sequence
  // number 0.
  old->readSeq = 0;
  s->currentRead->readSeq = 0;
  s->state = SSL3_WAIT_FINISHED;
  // The old spec is reset only when it is also the pending one for writing; until then the write
  // side may still be encrypting with it.
  if (s->pendingRead == s->pendingWrite) SV3_ResetSpec(s->pendingRead);
  return 0;
}
