// The start of every SSL handshake and the SSL 2.0 side of the gather: a
// client begins with an SSL 2.0-format hello that offers SSL 3.0 (or an SSL
// 3.0 hello when a cached SSL 3.0 session exists), a server waits for the
// first hello in either form; when an SSL 3.0 record answers, the socket
// switches to the SSL 3.0 record layer. Also the socket I/O all records
// share: sending with an unsent queue, receiving with would-block.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/sslint.h"
#include "security/ssl/sslproto.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace {

// Like its three siblings, this hook reads hs->session when it is called, so it acts on whichever
// entry the handshake holds at that moment and does nothing without one. SV2_HandleServerHello
// therefore has to call cacheRemove before it stores a fresh entry in hs->session.
void ClientCacheAdd(SecureSocket* ss) {
  auto* hs = static_cast<SecSsl2Handshake*>(ss->security->handshake);
  if (hs && hs->session) SSOCK_SessionCacheAdd(hs->session);
}
void ClientCacheRemove(SecureSocket* ss) {
  auto* hs = static_cast<SecSsl2Handshake*>(ss->security->handshake);
  if (hs && hs->session) SSOCK_SessionUncache(hs->session);
}

void ServerCacheAdd(SecureSocket* ss) {
  auto* hs = static_cast<SecSsl2Handshake*>(ss->security->handshake);
  if (hs && hs->session) SSOCK_ServerSessionAdd(hs->session);
}
void ServerCacheRemove(SecureSocket* ss) {
  auto* hs = static_cast<SecSsl2Handshake*>(ss->security->handshake);
  if (hs && hs->session) SSOCK_ServerSessionUncache(hs->session);
}

int HandleServerHello(SecureSocket* ss);
int HandleClientHello(SecureSocket* ss);

// The specs a hello offers: the SSL 2.0 kinds allowed and enabled, then the
// SSL 3.0 suites as (0, high, low).
const uint8_t kKindSpecs[8][3] = {{0, 0, 0},    {1, 0, 0x80}, {2, 0, 0x80}, {3, 0, 0x80},
                                  {4, 0, 0x80}, {5, 0, 0x80}, {6, 0, 0x40}, {7, 0, 0xC0}};
// Gives three bytes per kind: the kind, then its key length in bits, high byte first, so kind 7
// yields 7, 0, 0xC0 for 192 bits. The result is empty when no kind is both allowed and enabled,
// and both start functions then turn SSL 2.0 off.
std::vector<uint8_t> Ssl2Specs() {
  std::vector<uint8_t> specs;
  uint32_t mask = SSOCK_Ssl2Allowed() & SSOCK_Ssl2Enabled();
  for (int k = 1; k <= 7; k++)
    if (mask & (1u << k)) specs.insert(specs.end(), kKindSpecs[k], kKindSpecs[k] + 3);
  return specs;
}

std::vector<uint8_t> CipherSpecs(SecureSocket* ss) {
  std::vector<uint8_t> specs;
  if (ss->enableSSL2) specs = Ssl2Specs();
  if (ss->enableSSL3) {
    for (int i = 0; i < SSOCK_PreferenceCount(); i++) {
      uint16_t suite = SSOCK_PreferenceSuite(i);
      if (!SSOCK_SuiteUsable(suite, 1)) continue;
      // The leading 0 tells a suite from the SSL 2.0 kinds, which run from 1 to 7: suite 0x0004
      // goes out as 0, 0, 4.
      specs.insert(specs.end(), {0, uint8_t(suite >> 8), uint8_t(suite)});
    }
  }
  return specs;
}

// SSOCK_GatherStep chooses its reader by ss->version, so from here on it reads SSL 3.0 records.
// Clearing nextStep drops the SSL 2.0 hello handler, which must not run on what arrives next.
void SwitchToSsl3(SecureSocket* ss) {
  ss->version = 0x0300;
  ss->nextStep = nullptr;
  ss->currentStep = SSOCK_GatherStep;
  ss->security->sendRecord = SV3_SendApplicationData;
  auto* hs = static_cast<SecSsl2Handshake*>(ss->security->handshake);
  if (hs && hs->session) hs->session->version = 0x0300;
}

// One SSL 2.0 record into the gather buffer: 1 done, 3 switched to SSL 3.0,
// 0 end, -2 would block, -1 failure.
int GatherV2(SecureSocket* ss, int flags) {
  // Progress is kept in the gather, not in locals, so a call that would block can be repeated and
  // goes on in mid record. State 0 lies between records, 1 reads the two-byte header, 2 a third
  // header byte and 3 the body.
  SecRecordGather* g = ss->gather;
  for (;;) {
    if (g->state == 0) {
      g->state = 1;
      g->bytesRead = 0;
      g->bytesWanted = 2;
    }
    // In state 2 bytesRead is still 2, so the extra byte lands in header[2].
    uint8_t* dst = g->state <= 2 ? g->header + g->bytesRead : g->buffer.bytes + g->bytesRead;
    int n = SSL_Recv(ss, dst, g->bytesWanted, flags);
    if (n <= 0) return n;
    g->bytesRead += uint32_t(n);
    g->bytesWanted -= uint32_t(n);
    if (g->bytesWanted) continue;
    if (g->state == 1) {
      // 22 is the SSL 3.0 handshake record type. It counts as such only while a first hello is
      // awaited, because a later three-byte SSL 2.0 header may also begin with 0x16, as the high
      // part of a length.
      bool inHello = ss->nextStep == HandleClientHello || ss->nextStep == HandleServerHello;
      if (ss->enableSSL3 && inHello && g->header[0] == 22) {
        SwitchToSsl3(ss);
        // Two bytes of the SSL 3.0 record header have already left the socket and sit in
        // g->header, so this call must come before SV3_GatherHandshake reads on.
        SV3_SwitchFromV2(ss);
        return 3;
      }
      // 21 is the SSL 3.0 alert type. An alert in place of a server hello is reported as having no
      // cipher in common, without reading its body.
      if (ss->enableSSL3 && ss->nextStep == HandleServerHello && g->header[0] == 21)
        return SSL_Fail(SSLERR_NO_CYPHER_OVERLAP);
      // A two-byte header carries no padding count, and SV2_DecryptRecord would otherwise subtract
      // the one left by an earlier record.
      g->padding = 0;
      if (!(g->header[0] & 0x80)) {
        // Three-byte headers belong to block ciphers: one more byte first.
        if (!g->encrypted) {
          g->state = 0;
          return SSL_Fail(ss->security->isServer ? SSLERR_BAD_CLIENT : SSLERR_BAD_SERVER);
        }
        g->state = 2;
        g->bytesWanted = 1;
        continue;
      }
      g->recordLength = uint32_t(g->header[0] & 0x7F) << 8 | g->header[1];
    }
    if (g->state == 1 || g->state == 2) {
      if (g->state == 2) {
        g->padding = g->header[2];
        g->recordLength = g->padding ? uint32_t(g->header[0] & 0x3F) << 8 | g->header[1]
                                     : uint32_t(g->header[0] & 0x7F) << 8 | g->header[1];
      }
      if (g->buffer.capacity < g->recordLength) {
        // The result goes through b first: when realloc fails, the old block is still valid and
        // still belongs to the gather.
        auto* b = static_cast<uint8_t*>(realloc(g->buffer.bytes, g->recordLength));
        if (!b) return SSL_Fail(SECERR_NO_MEMORY);
        g->buffer.bytes = b;
        g->buffer.capacity = g->recordLength;
      }
      g->state = 3;
      g->bytesRead = 0;
      g->bytesWanted = g->recordLength;
      g->buffer.length = g->recordLength;
      // An empty record must not go round the loop again, since recv with a length of 0 returns 0
      // and would pass for the end of the connection.
      if (g->bytesWanted) continue;
    }
    g->state = 0;
    return SV2_DecryptRecord(ss) < 0 ? -1 : 1;
  }
}

int HandleServerHello(SecureSocket* ss) { return SV2_HandleServerHello(ss); }

int HandleClientHello(SecureSocket* ss) {
  SecRecordGather* g = ss->gather;
  const uint8_t* p = g->buffer.bytes;
  uint32_t length = g->recordLength;
  // Nine bytes are the fixed part of a hello: the type, two version bytes and three two-byte
  // lengths. SV2_HandleV2ClientHello reads them without checking again.
  if (length < 9 || p[0] != 1) return SSL_Fail(SSLERR_BAD_CLIENT);
  if (SSL_RecordPeer(ss) < 0) return -1;
  if (p[1] == 3 && ss->enableSSL3) {
    int rc = SV3_HandleV2ClientHello(ss, p, length);
    // This -2 is not passed on as a would-block. The socket moves to the SSL 3.0 gather and the
    // step counts as done.
    if (rc == -2) {
      SwitchToSsl3(ss);
      return 0;
    }
    return rc;
  }
  if (!ss->enableSSL2) return SSL_Fail(SECERR_BAD_DATA);
  // When SSL 3.0 is off, a hello that asks for 3.0 gives 0x0300 here, passes the test and is
  // answered as SSL 2.0.
  uint32_t version = uint32_t(p[1]) << 8 | p[2];
  if (version < 2) return SSL_Fail(SSLERR_UNSUPPORTED_VERSION);
  return SV2_HandleV2ClientHello(ss, p, length);
}

}  // namespace

int SSL_Fail(int code) {
  SERR_Set(code);
  return -1;
}

// Creates the handshake on first use and returns the same one afterwards. The zeroed memory
// matters: done, finishedSent and certRequested start at 0 and session at null, which later tests
// rely on. Null means the error is already set.
SecSsl2Handshake* SSL_Handshake(SecureSocket* ss) {
  if (!ss->security && SSOCK_EnsureSecurity(ss) < 0) return nullptr;
  if (!ss->security->handshake) {
    auto* hs = static_cast<SecSsl2Handshake*>(calloc(1, sizeof(SecSsl2Handshake)));
    if (!hs) return SSL_Fail(SECERR_NO_MEMORY), nullptr;
    ss->security->handshake = hs;
  }
  return static_cast<SecSsl2Handshake*>(ss->security->handshake);
}

void SSL_FreeHandshake(void* handshake) {
  auto* hs = static_cast<SecSsl2Handshake*>(handshake);
  if (!hs) return;
  free(hs->message.bytes);
  // The reference has to be dropped before the memset clears the pointer. The struct also holds
  // both cipher keys, hence the wipe before free.
  if (hs->session) SSOCK_SessionRelease(hs->session);
  memset(hs, 0, sizeof *hs);
  free(hs);
}

int SSL_RecordPeer(SecureSocket* ss) {
  SecSsl2Handshake* hs = SSL_Handshake(ss);
  if (!hs) return -1;
  // Through a proxy getpeername would name the proxy, and sessions are looked up by this address,
  // so the real destination is recorded. Both fields are copied as they are and must already be in
  // network byte order.
  if (ss->socksDestAddr) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = ss->socksDestAddr;
    in.sin_port = ss->socksDestPort;
    memcpy(&hs->peer, &in, sizeof in);
    hs->peerLength = sizeof in;
    return 0;
  }
  socklen_t length = sizeof hs->peer;
  if (getpeername(ss->fd, reinterpret_cast<sockaddr*>(&hs->peer), &length) < 0) return SSL_Fail(errno);
  // A peer address needs more than its family. An unnamed Unix socket, for one, may report the
  // family alone and is refused.
  if (length < socklen_t(sizeof(sa_family_t) + 2)) return SSL_Fail(EIO);
  hs->peerLength = length;
  return 0;
}

// A return of 0 means the bytes were sent or queued, so callers may advance their sequence numbers
// either way. Bytes reach the socket in call order: while older ones are unsent, new ones go
// behind them.
int SSL_SendOrQueue(SecureSocket* ss, const uint8_t* bytes, uint32_t length, int flags) {
  if (ss->unsent.length) {
    SecGrowBuffer& u = ss->unsent;
    int n = SSOCK_FullSend(ss, u.bytes, int(u.length), flags);
    if (n > 0) {
      memmove(u.bytes, u.bytes + n, u.length - uint32_t(n));
      u.length -= uint32_t(n);
    }
    if (u.length) return SSOCK_BufferAppend(&ss->unsent, bytes, length);
  }
  int n = SSOCK_FullSend(ss, bytes, int(length), flags);
  if (n < 0) {
    int32_t code = SERR_Get();
    // Socket errors are kept as plain errno values, which is why the code can be compared with
    // EAGAIN. A would-block counts as nothing sent, and the whole record is queued below.
    if (code != EAGAIN && code != EWOULDBLOCK) return -1;
    n = 0;
  }
  if (uint32_t(n) < length) return SSOCK_BufferAppend(&ss->unsent, bytes + n, length - uint32_t(n));
  return 0;
}

// Returns the byte count, 0 at the end of the connection, -2 for would-block and -1 for failure.
// GatherV2 hands the last three on unchanged, so they must stay distinct.
int SSL_Recv(SecureSocket* ss, uint8_t* dst, uint32_t want, int flags) {
  for (;;) {
    ssize_t n = recv(ss->fd, dst, want, flags);
    if (n > 0) return int(n);
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      SERR_Set(EAGAIN);
      return -2;
    }
    return SSL_Fail(errno);
  }
}

// Call this between records only, since header or body bytes read so far would be forgotten. The
// buffer and its lengths stay untouched, so a message just received can still be read afterwards.
void SSL_GatherReset(SecureSocket* ss) {
  SecRecordGather* g = ss->gather;
  g->state = 0;
  g->bytesRead = g->bytesWanted = 0;
  g->readOffset = g->readLength = 0;
}

int SSOCK_GatherStep(SecureSocket* ss) {
  int rc;
  if (ss->version != 0x0300) {
    rc = GatherV2(ss, 0);
    if (rc == 1) {
      // A null currentStep with nextStep left in place marks the record as ready for its handler.
      // On would-block currentStep stays set, so the gather is tried again.
      ss->currentStep = nullptr;
      return 0;
    }
    if (rc != 3) return rc == 0 ? SSL_Fail(EIO) : rc;
  }
  rc = SV3_GatherHandshake(ss, 0);
  if (rc == 1) {
    ss->currentStep = nullptr;
    return 0;
  }
  if (rc == 0) return SSL_Fail(EIO);
  return rc;
}

int SV2_ClientStart(SecureSocket* ss) {
  if (SSOCK_EnsureSecurity(ss) < 0) return -1;
  SecSocketSecurity* sec = ss->security;
  sec->isServer = 0;
  sec->cacheAdd = ClientCacheAdd;
  sec->cacheRemove = ClientCacheRemove;
  SecSsl2Handshake* hs = SSL_Handshake(ss);
  if (!hs) return -1;
  // A version without a usable cipher is switched off before the hello is built, so the hello's
  // version bytes match what its specs can deliver.
  if (ss->enableSSL2 && Ssl2Specs().empty()) ss->enableSSL2 = 0;
  if (ss->enableSSL3 && SSOCK_CountUsableSuites(1) == 0) ss->enableSSL3 = 0;
  if (!ss->enableSSL2 && !ss->enableSSL3) return SSL_Fail(SSLERR_SSL_DISABLED);
  std::vector<uint8_t> specs = CipherSpecs(ss);
  if (SSL_RecordPeer(ss) < 0) return -1;
  ss->currentStep = SSOCK_GatherStep;
  ss->nextStep = nullptr;
  SSL_GatherReset(ss);
  if (!ss->noSessionCache && sec->peerHostName) {
    SecSessionEntry* e =
        SSOCK_SessionLookup(reinterpret_cast<sockaddr*>(&hs->peer), hs->peerLength, ss->peerID, sec->peerHostName);
    // A session of a version that is now disabled can't be resumed, so it leaves the cache as well
    // as this handshake.
    if (e && ((e->version == 0x0300 && !ss->enableSSL3) || (e->version == 2 && !ss->enableSSL2))) {
      SSOCK_SessionUncache(e);
      SSOCK_SessionRelease(e);
      e = nullptr;
    }
    bool v3 = e && e->version == 0x0300;
    bool v2 = e && e->version == 2 && e->sessionIDLength == 16 && e->masterKey.data;
    if (v2) {
      bool listed = false;
      // The ID is offered only if its cipher kind is among the specs in this hello. Suites can't
      // match by accident, as their first byte is 0.
      for (size_t i = 0; i + 3 <= specs.size(); i += 3) listed |= specs[i] == e->cipherKind;
      v2 = listed;
    }
    if (v3) {
      SSOCK_SessionRelease(e);
      ss->version = 0x0300;
      return SV3_SendClientHello(ss);
    }
    if (v2) {
      if (hs->session) SSOCK_SessionRelease(hs->session);
      // The reference from the lookup moves to the handshake here; the other branches release it.
      hs->session = e;
    } else if (e) {
      SSOCK_SessionRelease(e);
    }
  }
  // Settled before the fresh session is made, because that one may have version 2 too but has no
  // ID to offer.
  bool offerId = hs->session && hs->session->version == 2;
  if (!offerId) {
    SecSessionEntry* fresh = SSOCK_NewSession(reinterpret_cast<sockaddr*>(&hs->peer), hs->peerLength, ss->peerID,
                                              sec->peerHostName, ss->enableSSL3 ? 0x0300 : 2);
    if (!fresh) return -1;
    if (hs->session) SSOCK_SessionRelease(hs->session);
    hs->session = fresh;
  }
  if (P11W_GenerateRandom(hs->challenge, 16) < 0) return -1;
  hs->challengeLength = 16;
  uint8_t idLength = offerId ? 16 : 0;
  // Type, version, then the lengths of specs, session ID and challenge, with the data following in
  // that order. Two specs and no ID give 9 + 6 + 16 = 31 bytes.
  std::vector<uint8_t> hello = {1,
                                uint8_t(ss->enableSSL3 ? 3 : 0),
                                uint8_t(ss->enableSSL3 ? 0 : 2),
                                uint8_t(specs.size() >> 8),
                                uint8_t(specs.size()),
                                0,
                                idLength,
                                0,
                                16};
  hello.insert(hello.end(), specs.begin(), specs.end());
  if (offerId) hello.insert(hello.end(), hs->session->sessionID, hs->session->sessionID + 16);
  hello.insert(hello.end(), hs->challenge, hs->challenge + 16);
  if (SV2_SendClear(ss, hello.data(), int(hello.size()), 0) < 0) return -1;
  // SSL 3.0 is given the same hello bytes without the two-byte record header, which SV2_SendClear
  // adds on its own copy.
  if (ss->enableSSL3 && SV3_BeginFromV2Hello(ss, hello.data(), uint32_t(hello.size())) < 0) return -1;
  ss->nextStep = HandleServerHello;
  return 0;
}

// Sends nothing; it checks that a cipher, a key and a certificate chain exist and then waits for a
// hello. The connection ID is drawn here because it later goes into both the server hello and the
// key material.
int SV2_ServerStart(SecureSocket* ss) {
  if (SSOCK_EnsureSecurity(ss) < 0) return -1;
  SecSocketSecurity* sec = ss->security;
  sec->isServer = 1;
  sec->cacheAdd = ServerCacheAdd;
  sec->cacheRemove = ServerCacheRemove;
  SecSsl2Handshake* hs = SSL_Handshake(ss);
  if (!hs) return -1;
  if (ss->enableSSL2 && Ssl2Specs().empty()) ss->enableSSL2 = 0;
  if (CipherSpecs(ss).empty()) return SSL_Fail(SSLERR_SSL_DISABLED);
  {
    const SecServerConfig* c = SSL_LockServerConfig();
    bool configured = c->key && c->chainCount;
    SSL_UnlockServerConfig();
    if (!configured) return SSL_Fail(SSLERR_BAD_SERVER);
  }
  if (P11W_GenerateRandom(hs->connectionID, 16) < 0) return -1;
  SSL_GatherReset(ss);
  if (ss->enableSSL3 && !SV3_EnsureState(ss)) return -1;
  ss->currentStep = SSOCK_GatherStep;
  ss->nextStep = HandleClientHello;
  return 0;
}

// Splits the bytes into records with two-byte headers, whose length field has 15 bits. For 40000
// bytes the first holds 32736 (header 0xFF 0xE0) and the second 7264 (0x9C 0x60). A failure after
// the first record returns the count sent so far.
int SV2_SendClear(SecureSocket* ss, const uint8_t* bytes, int length, int flags) {
  int sent = 0;
  while (sent < length) {
    int n = length - sent < 32736 ? length - sent : 32736;
    uint8_t header[2] = {uint8_t(0x80 | (n >> 8)), uint8_t(n)};
    std::vector<uint8_t> record(header, header + 2);
    record.insert(record.end(), bytes + sent, bytes + sent + n);
    // Clear records count too: the MAC sequence runs from the first record of the connection, and
    // SV2_DecryptRecord counts the same way.
    ss->security->sendSequence++;
    if (SSL_SendOrQueue(ss, record.data(), uint32_t(record.size()), flags) < 0) return sent ? sent : -1;
    sent += n;
  }
  return length;
}

int SSL_GatherRecord(SecureSocket* ss, int flags) {
  if (ss->version == 2) {
    SecRecordGather* g = ss->gather;
    int rc = GatherV2(ss, flags);
    if (rc != 1) return rc == 3 ? SSL_Fail(SSLERR_BAD_SERVER) : rc;
    // The first 16 bytes of an encrypted record are its MAC, so reading starts behind them.
    g->readOffset = g->encrypted ? 16 : 0;
    g->readLength = g->dataLength;
    return 1;
  }
  if (ss->version != 0x0300 || !ss->ssl3) return SSL_Fail(SSLERR_SSL_DISABLED);
  for (;;) {
    int rc = SV3_GatherData(ss, flags);
    if (rc != 2) return rc;
    // A renegotiation began: the runner takes it from here.
    rc = SSOCK_RunHandshake(ss);
    if (rc < 0) return rc;
  }
}

// Sends a warning-level close alert once an SSL 3.0 handshake is done; otherwise it succeeds
// without sending.
int SSL3_SendCloseNotify(SecureSocket* ss) {
  if (!ss->ssl3 || !ss->handshakeDone) return 0;
  return SV3_SendAlert(ss, 1, 0);
}
