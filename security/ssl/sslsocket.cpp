// The security half of the socket layer: the SOCKS, SSL and SSL-over-SOCKS
// method tables, the security record of a socket, the handshake runner that
// drives the protocol steps from the caller's reads and writes, and the hooks
// of the security front end.
//
// A record's security parts belong to the thread that owns the socket; the
// process-wide parts (the table, the defaults) are guarded in net/.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/ssl/secname.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslint.h"
#include "security/ssl/sslproto.h"
#include "security/ssl/sslsock.h"
#include "security/token/secerr.h"

namespace {

// Runs SSL over a socket by hanging handshake steps on it and letting the caller's own connect,
// accept, read and write calls drive them. Connect, accept, import and restart arm a start step,
// and SSOCK_RunHandshake works through the step slots until they are empty or a step returns a
// negative code. Until then a read reports would-block, and a write's bytes are held back.
// Afterwards writes go through the security record's sendRecord, and reads are served from the
// gather record. The tables built in Layer connect these functions to the socket layer, which also
// uses them to create, copy and free a socket's security parts.
constexpr uint32_t kInitialBuffer = 4096;

int Fail(int code) {
  SERR_Set(code);
  return -1;
}

int WouldBlock() {
  SERR_Set(EAGAIN);
  return -1;
}

// Grows to exactly the requested capacity and never shrinks. When realloc fails the old block and
// capacity stay as they were, so the buffer is still valid and still has to be freed by its owner.
bool Grow(SecGrowBuffer* b, uint32_t capacity) {
  if (b->capacity >= capacity) return true;
  auto* bytes = static_cast<uint8_t*>(realloc(b->bytes, capacity));
  if (!bytes) return false;
  b->bytes = bytes;
  b->capacity = capacity;
  return true;
}

// Leaves the datum empty, so wiping it again does nothing.
void WipeDatum(SecDatum* d) {
  if (d->data) {
    memset(d->data, 0, d->len);
    free(d->data);
  }
  d->data = nullptr;
  d->len = 0;
}

// Overwrites the target without freeing it, so the target must not own data. It is made empty
// before the allocation, so after a failure it can still be wiped. A null or zero-length source
// gives an empty copy and counts as success.
bool CopyDatum(SecDatum* to, const SecDatum* from) {
  to->type = from->type;
  to->len = 0;
  to->data = nullptr;
  if (!from->data || !from->len) return true;
  to->data = static_cast<uint8_t*>(malloc(from->len));
  if (!to->data) return false;
  memcpy(to->data, from->data, from->len);
  to->len = from->len;
  return true;
}

// A null destroyContext marks a record that only borrows its cipher contexts, as
// SSOCK_CopySecurity makes them, and both contexts are then left alone. The hook arguments and the
// prompt context belong to whoever set them and are not freed here.
void FreeSecurity(SecSocketSecurity* sec) {
  if (!sec) return;
  if (sec->destroyContext) {
    if (sec->readContext) sec->destroyContext(sec->readContext, 1);
    if (sec->writeContext) sec->destroyContext(sec->writeContext, 1);
  }
  WipeDatum(&sec->sendMacSecret);
  WipeDatum(&sec->receiveMacSecret);
  free(sec->sendBuffer.bytes);
  SSL_FreeHandshake(sec->handshake);
  if (sec->serverTempKey) SKEY_FreePublicKey(static_cast<SecPublicKey*>(sec->serverTempKey));
  if (sec->peerCert) SCERT_Release(sec->peerCert);
  free(sec->peerHostName);
  free(sec);
}

void FreeGather(SecRecordGather* g) {
  if (!g) return;
  free(g->buffer.bytes);
  free(g->input.bytes);
  free(g);
}

// The gather record is attached only once its buffer exists, so code that finds ss->gather set can
// use buffer.bytes without a check.
bool EnsureGather(SecureSocket* ss) {
  if (ss->gather) return true;
  auto* g = static_cast<SecRecordGather*>(calloc(1, sizeof(SecRecordGather)));
  if (!g || !Grow(&g->buffer, kInitialBuffer)) {
    free(g);
    return false;
  }
  ss->gather = g;
  return true;
}

// ---- SOCKS (socks.cpp) ----

int EnsureSocks(SecureSocket* ss) {
  if (ss->socks) return 0;
  // If either half fails the SOCKS record is dropped again, because the test above takes ss->socks
  // as proof that the setup was completed.
  if (SSOCK_SocksEnsure(ss) < 0 || !EnsureGather(ss)) {
    SSOCK_SocksFree(ss);
    return Fail(SECERR_NO_MEMORY);
  }
  return 0;
}

// ---- SSL ----

// Before a write: -2 holds the caller's bytes (the full length goes back)
// unless writes must not wait.
int HandshakeBeforeWrite(SecureSocket* ss, const void* bytes, int length) {
  int rc = SSOCK_RunHandshake(ss);
  if (rc != -2) return rc;
  // Only one write can be held at a time. With 100 bytes held, a further write of 50 gets EAGAIN.
  // The code -3 keeps this apart from -2, which SslSend reports to its caller as a completed
  // write.
  if (ss->nonBlockingWrites || ss->heldWrite.length) {
    SERR_Set(EAGAIN);
    return -3;
  }
  if (SSOCK_BufferAppend(&ss->heldWrite, bytes, uint32_t(length)) < 0) return -1;
  return -2;
}

// Checks the same three slots that SSOCK_RunHandshake empties; the two must stay in step, or
// application data could flow with a handshake step still waiting.
bool StepPending(const SecureSocket* ss) { return ss->currentStep || ss->nextStep || ss->securityStep; }

// Sends what the socket did not take last time: bytes left, or negative.
int FlushUnsent(SecureSocket* ss) {
  SecGrowBuffer& u = ss->unsent;
  if (!u.length) return 0;
  int n = SSOCK_FullSend(ss, u.bytes, int(u.length), 0);
  if (n < 0) return n;
  // Moves the unsent tail to the front. With 1000 bytes queued and 600 taken, the last 400 move to
  // offset 0 and 400 is returned.
  memmove(u.bytes, u.bytes + n, u.length - uint32_t(n));
  u.length -= uint32_t(n);
  return int(u.length);
}

// Sends the held bytes through whatever sender is installed by now, so it must run only after the
// handshake has finished. The length is cleared only on success, and the allocation is kept for
// later use.
int SendHeld(SecureSocket* ss) {
  SecGrowBuffer& h = ss->heldWrite;
  if (!h.length) return 0;
  int n = ss->security->sendRecord(ss, h.bytes, int(h.length), 0);
  if (n < 0) return -1;
  h.length = 0;
  return 0;
}

// The current slot runs at once. The security slot runs only after the current and next slots are
// empty, which lets SOCKS steps finish before SSL starts. The role is recorded only if a security
// record already exists.
void ArmHandshake(SecureSocket* ss, bool asServer, bool current) {
  SecHandshakeStep start = asServer ? SV2_ServerStart : SV2_ClientStart;
  if (current) ss->currentStep = start;
  else ss->securityStep = start;
  if (ss->security) ss->security->isServer = asServer ? 1 : 0;
}

int SslConnectAfter(SecureSocket* ss) {
  // A handshake restarted before the connect is already the one to run; a
  // second start after it would send a fresh hello once the first ended.
  // (Other steps, a SOCKS reply say, run first and the handshake after them.)
  bool armed = ss->currentStep == SV2_ClientStart || ss->currentStep == SV2_ServerStart;
  if (!armed) ArmHandshake(ss, ss->handshakeAsServer, false);
  // A deferred handshake stays armed, and the first read, write or SSOCK_ForceHandshake starts it.
  if (ss->deferHandshake) return 0;
  // Would-block and progress are a connected socket; a failed first step
  // is the connect's failure, not a success the next write finds out about.
  int rc = SSOCK_RunHandshake(ss);
  return rc >= 0 || rc == -2 ? 0 : rc;
}

int SslConnect(SecureSocket* ss, const sockaddr* address, socklen_t length) {
  // EISCONN counts as success, so a caller repeating connect on a non-blocking socket gets its
  // handshake armed by the call that finds it connected. Other errors, EINPROGRESS included,
  // return before anything is armed.
  if (connect(ss->fd, address, length) < 0 && errno != EISCONN) return Fail(errno);
  return SslConnectAfter(ss);
}

int SslOverSocksConnect(SecureSocket* ss, const sockaddr* address, socklen_t length) {
  if (SSOCK_SocksConnect(ss, address, length) < 0) return -1;
  return SslConnectAfter(ss);
}

// Takes over fd: on failure it is closed here, directly if no socket state was made for it, else
// through the new state's close method. An accepted socket plays the server unless
// handshakeAsClient is set.
int SslAcceptAfter(SecureSocket* ss, int fd) {
  SecureSocket* fresh = SSOCK_CloneState(ss, fd);
  if (!fresh) {
    close(fd);
    return -1;
  }
  ArmHandshake(fresh, !fresh->handshakeAsClient, true);
  if (!fresh->deferHandshake) {
    int rc = SSOCK_RunHandshake(fresh);
    if (rc < 0 && rc != -2) {
      // Closing can send an alert and set its own error, so the handshake's error is saved first
      // and put back afterwards.
      int32_t code = SERR_Get();
      fresh->methods->close(fresh);
      SERR_Set(code);
      return rc;
    }
  }
  return fd;
}

int SslAccept(SecureSocket* ss, sockaddr* address, socklen_t* length) {
  int fd;
  do fd = accept(ss->fd, address, length);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(errno);
  return SslAcceptAfter(ss, fd);
}

int SslOverSocksAccept(SecureSocket* ss, sockaddr* address, socklen_t* length) {
  int fd = SSOCK_SocksAccept(ss, address, length);
  if (fd < 0) return -1;
  return SslAcceptAfter(ss, fd);
}

int SslClose(SecureSocket* ss) {
  // The alert is a courtesy: the socket closes whatever it gives.
  if (ss->version == 0x0300) SSL3_SendCloseNotify(ss);
  return SSOCK_PlainClose(ss);
}

int ReadDecrypted(SecureSocket* ss, void* buffer, int size, int flags) {
  SecRecordGather* g = ss->gather;
  // Bytes left from an earlier record are served first; a new record is gathered only when none
  // remain.
  if (!g->readLength) {
    int rc = SSL_GatherRecord(ss, flags);
    if (rc == 0) return 0;
    if (rc < 0) return rc == -2 ? WouldBlock() : -1;
    // A record may be consumed without yielding application bytes. Returning 0 here would look
    // like the end of the connection, so the caller is told to try again.
    if (!g->readLength) return WouldBlock();
  }
  // A small read takes part of a record. With 1000 bytes decrypted and a size of 300, it returns
  // 300 and leaves readOffset 300 and readLength 700 for the next call.
  uint32_t n = std::min(uint32_t(size), g->readLength);
  memcpy(buffer, g->buffer.bytes + g->readOffset, n);
  g->readOffset += n;
  g->readLength -= n;
  if (!g->readLength) g->readOffset = 0;
  return int(n);
}

int SslRecv(SecureSocket* ss, void* buffer, int size, int flags) {
  // A read also pushes out queued output, since the peer may be waiting for it before it answers.
  // EAGAIN only means the socket is still full and does not stop the read.
  if (ss->unsent.length && FlushUnsent(ss) < 0 && SERR_Get() != EAGAIN) return -1;
  if (!StepPending(ss)) {
    // Tested only when no step is pending, so a zero-size read still moves a handshake along.
    if (size == 0) return 0;
    return ReadDecrypted(ss, buffer, size, flags);
  }
  int rc = SSOCK_RunHandshake(ss);
  if (rc < 0 && rc != -2) return rc;
  // The handshake has just finished, so the write accepted during it goes out now, without waiting
  // for another write call.
  if (rc >= 0 && SendHeld(ss) < 0) return -1;
  // The caller reads again once the handshake has moved on.
  return WouldBlock();
}

int SslRead(SecureSocket* ss, void* buffer, int size) { return SslRecv(ss, buffer, size, 0); }

int SslSend(SecureSocket* ss, const void* bytes, int length, int flags) {
  // Queued bytes may be the tail of a record already begun, so nothing new may be sent until all
  // of them have gone.
  if (ss->unsent.length) {
    int left = FlushUnsent(ss);
    if (left < 0) return left;
    if (left > 0) return WouldBlock();
  }
  if (StepPending(ss)) {
    int rc = HandshakeBeforeWrite(ss, bytes, length);
    // The bytes were copied into heldWrite, so the caller is told that all of them were written
    // and must not send them again.
    if (rc == -2) return length;
    if (rc < 0) return rc;
    // Held bytes are older than this write and have to leave first to keep the stream in order.
    if (SendHeld(ss) < 0) return -1;
  }
  // An empty write still flushes queued output and drives the handshake, but forms no record.
  if (length == 0) return 0;
  return ss->security->sendRecord(ss, static_cast<const uint8_t*>(bytes), length, flags);
}

int SslWrite(SecureSocket* ss, const void* bytes, int length) { return SslSend(ss, bytes, length, 0); }

int SslImport(SecureSocket* ss, int newFd) {
  SecureSocket* fresh = SSOCK_CloneState(ss, newFd);
  if (!fresh) return -1;
  // Armed in the security slot, not the current one as after an accept, so any current or next
  // step on the new state runs first.
  ArmHandshake(fresh, !fresh->handshakeAsClient, false);
  if (!fresh->deferHandshake) {
    int rc = SSOCK_RunHandshake(fresh);
    if (rc < 0 && rc != -2) return rc;
  }
  return newFd;
}

// Layer hands out the addresses of these tables, so they need static lifetime. They are filled
// once, inside its initializer.
SecSocketMethods gSocks, gSsl, gSslOverSocks;

// Each pointer is cleared after its part is freed, so the socket can be given new parts or pass
// through here again.
void FreeParts(SecureSocket* ss) {
  SSOCK_SocksFree(ss);
  FreeSecurity(ss->security);
  ss->security = nullptr;
  FreeGather(ss->gather);
  ss->gather = nullptr;
  SV3_FreeState(ss->ssl3);
  ss->ssl3 = nullptr;
}

// These bytes have already left the kernel, so poll or select on the descriptor does not report
// them.
int PendingBytes(SecureSocket* ss) { return ss->gather ? int(ss->gather->readLength) : 0; }

// Returns the socket to the state before any handshake. The old security record goes, and with it
// the hooks, peer host name and prompt context; the new one has the defaults, so callers must set
// theirs after the restart.
int RestartHandshake(SecureSocket* ss, int asServer) {
  ss->handshakeDone = 0;
  // Placed in the current slot, where SslConnectAfter recognizes it and does not arm a second
  // start.
  ss->currentStep = asServer ? SV2_ServerStart : SV2_ClientStart;
  ss->nextStep = nullptr;
  ss->securityStep = nullptr;
  if (ss->gather) {
    ss->gather->readOffset = ss->gather->readLength = ss->gather->dataLength = 0;
    ss->gather->state = 0;
  }
  SV3_FreeState(ss->ssl3);
  ss->ssl3 = nullptr;
  ss->version = 0;
  FreeSecurity(ss->security);
  ss->security = nullptr;
  if (SSOCK_EnsureSecurity(ss) < 0) return -1;
  ss->security->isServer = asServer ? 1 : 0;
  return 0;
}

const SecSocketLayer& Layer() {
  // Built on the first call, and a local static is initialized once even if threads race for it.
  // Each table starts as a copy of another, so a method that is not replaced keeps the copied
  // behavior.
  static const SecSocketLayer layer = [] {
    const SecSocketMethods* plain = SSOCK_PlainMethods();
    gSocks = *plain;
    gSocks.connect = SSOCK_SocksConnect;
    gSocks.accept = SSOCK_SocksAccept;
    gSocks.bind = SSOCK_SocksBind;
    gSocks.listen = SSOCK_SocksListen;
    gSocks.recv = SSOCK_SocksRecv;
    gSocks.send = SSOCK_SocksSend;
    gSocks.read = SSOCK_SocksRead;
    gSocks.write = SSOCK_SocksWrite;
    gSocks.getsockname = SSOCK_SocksGetSockName;

    gSsl = *plain;
    gSsl.connect = SslConnect;
    gSsl.accept = SslAccept;
    gSsl.close = SslClose;
    gSsl.recv = SslRecv;
    gSsl.send = SslSend;
    gSsl.read = SslRead;
    gSsl.write = SslWrite;
    gSsl.import = SslImport;

    // Must come after gSsl is complete, since it inherits the SSL close, recv, send, read, write
    // and import from it. Only the calls that set up or name a connection go through SOCKS.
    gSslOverSocks = gSsl;
    gSslOverSocks.connect = SslOverSocksConnect;
    gSslOverSocks.accept = SslOverSocksAccept;
    gSslOverSocks.bind = SSOCK_SocksBind;
    gSslOverSocks.listen = SSOCK_SocksListen;
    gSslOverSocks.getsockname = SSOCK_SocksGetSockName;

    SecSocketLayer l{};
    l.socks = &gSocks;
    l.ssl = &gSsl;
    l.sslOverSocks = &gSslOverSocks;
    l.ensureSocks = EnsureSocks;
    l.ensureSecurity = SSOCK_EnsureSecurity;
    l.copySecurity = SSOCK_CopySecurity;
    l.freeParts = FreeParts;
    l.pendingBytes = PendingBytes;
    l.restartHandshake = RestartHandshake;
    l.setSocksServer = SSOCK_SocksSetServer;
    l.flushSessionCache = SSOCK_FlushSessionCache;
    return l;
  }();
  return layer;
}

// With make set, a missing record is created, which lets the hook setters work before connect or
// accept. A null result means the caller only has to return its failure.
SecSocketSecurity* SecurityOf(int fd, bool make) {
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss) return nullptr;
  if (!ss->security && make && SSOCK_EnsureSecurity(ss) < 0) return nullptr;
  if (!ss->security) SERR_Set(SECERR_INVALID_ARGS);
  return ss->security;
}

// The text must not be null, as strdup does not accept it. The result is freed with free.
char* Copy(const char* text) {
  char* c = strdup(text);
  if (!c) SERR_Set(SECERR_NO_MEMORY);
  return c;
}

}  // namespace

void SSOCK_InitSecurity() { SSOCK_InstallLayer(&Layer()); }

int SSOCK_BufferAppend(SecGrowBuffer* buffer, const void* bytes, uint32_t length) {
  // Subtracting avoids the wrap that adding could cause: a length of 0xFFFFFFF0 plus 0x20 would
  // become 0x10 in 32 bits and pass for a small buffer.
  if (length > UINT32_MAX - buffer->length) return Fail(SECERR_NO_MEMORY);
  // Growth may move the block, so the bytes to append must not point into this same buffer.
  if (!Grow(buffer, buffer->length + length)) return Fail(SECERR_NO_MEMORY);
  if (length) memcpy(buffer->bytes + buffer->length, bytes, length);
  buffer->length += length;
  return 0;
}

int SSOCK_EnsureSecurity(SecureSocket* ss) {
  if (ss->security) return 0;
  auto* sec = static_cast<SecSocketSecurity*>(calloc(1, sizeof(SecSocketSecurity)));
  // The record is attached only when all its parts exist. A gather record made here belongs to the
  // socket, so this path does not free it.
  if (!sec || !Grow(&sec->sendBuffer, kInitialBuffer) || !EnsureGather(ss)) {
    if (sec) free(sec->sendBuffer.bytes);
    free(sec);
    return Fail(SECERR_NO_MEMORY);
  }
  // sendRecord is set from the start, so SslSend and SendHeld can call it unchecked. The handshake
  // replaces it once a cipher is chosen.
  sec->sendRecord = SV2_SendClear;
  // One-byte blocks with shift 0 (1 << 0 = 1) mean that no padding is needed until a block cipher
  // is set.
  sec->blockSize = 1;
  sec->blockShift = 0;
  // A socket whose owner installs no hook still has its peer's certificate verified, against the
  // database that is the default at this moment.
  sec->authCertificate = SSOCK_DefaultAuthCertificate;
  sec->authCertificateArg = SCERTDB_GetDefault();
  ss->security = sec;
  return 0;
}

// Meant for a target with a fresh record: its secrets and peer certificate are overwritten, not
// released. The handshake record, temporary server key and peer host name are not copied. A source
// without a security record leaves the target with the defaults.
int SSOCK_CopySecurity(SecureSocket* to, SecureSocket* from) {
  if (SSOCK_EnsureSecurity(to) < 0) return -1;
  SecSocketSecurity* d = to->security;
  const SecSocketSecurity* s = from->security;
  if (!s) return 0;
  d->sendRecord = s->sendRecord;
  d->isServer = s->isServer;
  d->sendSequence = s->sendSequence;
  d->receiveSequence = s->receiveSequence;
  d->macHash = s->macHash;
  if (!CopyDatum(&d->sendMacSecret, &s->sendMacSecret) || !CopyDatum(&d->receiveMacSecret, &s->receiveMacSecret))
    return Fail(SECERR_NO_MEMORY);
  d->cipherIndex = s->cipherIndex;
  d->keyBits = s->keyBits;
  d->secretKeyBits = s->secretKeyBits;
  // Both records release their certificate when freed, so the copy needs a reference of its own.
  d->peerCert = s->peerCert ? SCERT_AddRef(s->peerCert) : nullptr;
  // The copy uses the cipher contexts without owning them.
  d->readContext = s->readContext;
  d->writeContext = s->writeContext;
  d->encrypt = s->encrypt;
  d->decrypt = s->decrypt;
  // With this null, FreeSecurity leaves the shared contexts to the source, which must therefore
  // outlive the copy's use of them.
  d->destroyContext = nullptr;
  d->blockShift = s->blockShift;
  d->blockSize = s->blockSize;
  d->cacheAdd = s->cacheAdd;
  d->cacheRemove = s->cacheRemove;
  d->authCertificate = s->authCertificate;
  d->authCertificateArg = s->authCertificateArg;
  d->clientAuthData = s->clientAuthData;
  d->clientAuthDataArg = s->clientAuthDataArg;
  d->badCertificate = s->badCertificate;
  d->badCertificateArg = s->badCertificateArg;
  d->handshakeDoneCallback = s->handshakeDoneCallback;
  d->handshakeDoneArg = s->handshakeDoneArg;
  d->promptContext = s->promptContext;
  return 0;
}

// Runs steps in slot order: current, next, then security. The loop never clears currentStep after
// a call, so a step must clear or replace it itself to let the handshake advance. A negative
// return leaves the slots as they are, so after -2 the next call enters the same step again.
int SSOCK_RunHandshake(SecureSocket* ss) {
  int rc = 0;
  for (;;) {
    if (!ss->currentStep) {
      ss->currentStep = ss->nextStep;
      ss->nextStep = nullptr;
    }
    if (!ss->currentStep) {
      ss->currentStep = ss->securityStep;
      ss->securityStep = nullptr;
    }
    if (!ss->currentStep) break;
    rc = ss->currentStep(ss);
    if (rc < 0) {
      // A peer that refused us with an alert and closed makes our next
      // send fail; the refusal is what the user needs to see.
      int32_t code = SERR_Get();
      // Reading the alert can change the error code, so when it finds none the original send error
      // is put back.
      if ((code == EPIPE || code == ECONNRESET) && ss->version == 0x0300 && SV3_ReadPendingAlert(ss) == 0)
        SERR_Set(code);
      return rc;
    }
  }
  if (ss->gather) ss->gather->dataLength = 0;
  // The handshakeDone flag keeps the callback to one call per handshake; RestartHandshake clears
  // the flag for the next one.
  if (!ss->handshakeDone && ss->security && ss->security->handshakeDoneCallback)
    ss->security->handshakeDoneCallback(ss->fd, ss->security->handshakeDoneArg);
  ss->handshakeDone = 1;
  // Drops what remains of the last handshake message, so that ReadDecrypted begins with a new
  // record and does not hand handshake bytes to the application.
  if (ss->gather) ss->gather->readOffset = ss->gather->readLength = 0;
  return rc;
}

// Returns 0 at once for a socket without security. A result of -2 means the network or a hook is
// still being waited for and the call has to be repeated.
int SSOCK_ForceHandshake(int fd) {
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss) return -1;
  return ss->useSecurity ? SSOCK_RunHandshake(ss) : 0;
}

int SSOCK_SetAuthCertificateHook(int fd, SecAuthCertificateFn fn, void* arg) {
  SecSocketSecurity* sec = SecurityOf(fd, true);
  if (!sec) return -1;
  sec->authCertificate = fn;
  sec->authCertificateArg = arg;
  return 0;
}

int SSOCK_SetBadCertificateHook(int fd, SecBadCertificateFn fn, void* arg) {
  SecSocketSecurity* sec = SecurityOf(fd, true);
  if (!sec) return -1;
  sec->badCertificate = fn;
  sec->badCertificateArg = arg;
  return 0;
}

int SSOCK_SetClientAuthDataHook(int fd, SecClientAuthDataFn fn, void* arg) {
  SecSocketSecurity* sec = SecurityOf(fd, true);
  if (!sec) return -1;
  sec->clientAuthData = fn;
  sec->clientAuthDataArg = arg;
  return 0;
}

int SSOCK_SetPromptContext(int fd, void* context) {
  SecSocketSecurity* sec = SecurityOf(fd, true);
  if (!sec) return -1;
  sec->promptContext = context;
  return 0;
}

int SSOCK_SetPeerHostName(int fd, const char* text) {
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss) return -1;
  if (!ss->security) return 0;
  // The copy is made before the old name is freed. A failed allocation therefore keeps the old
  // name, and passing in the pointer from SSOCK_PeerHostName works. Null clears the name.
  char* copy = text ? Copy(text) : nullptr;
  if (text && !copy) return -1;
  free(ss->security->peerHostName);
  ss->security->peerHostName = copy;
  return 0;
}

// The text still belongs to the security record and is valid only until the name is replaced or
// the record is freed.
const char* SSOCK_PeerHostName(int fd) {
  SecureSocket* ss = SSOCK_FindState(fd);
  return ss && ss->security ? ss->security->peerHostName : nullptr;
}

int SSOCK_SetHandshakeDoneCallback(int fd, SecHandshakeDoneFn fn, void* arg) {
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss) return -1;
  // Unlike the certificate hooks, this one does not create a security record; the socket must
  // already be secure.
  if (!ss->useSecurity || !ss->security) return Fail(SECERR_INVALID_ARGS);
  ss->security->handshakeDoneCallback = fn;
  ss->security->handshakeDoneArg = arg;
  return 0;
}

// The caller receives its own reference and has to release it.
SecCertificate* SSOCK_GetPeerCertificate(int fd) {
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss || !ss->useSecurity || !ss->security || !ss->security->peerCert) return nullptr;
  return SCERT_AddRef(ss->security->peerCert);
}

namespace {
// The cipher's name and sizes as far as the handshake has chosen them.
void CipherFacts(const SecureSocket* ss, const char** cipher, int* keyBits, int* secretKeyBits) {
  static const char* const kSsl2[] = {"unknown",        "RC4",      "RC4-Export", "RC2-CBC",
                                      "RC2-CBC-Export", "IDEA-CBC", "DES-CBC",    "DES-EDE3-CBC"};
  static const char* const kSsl3[] = {"NULL",    "RC4",          "RC4-40",     "RC4-56",   "RC2-CBC", "RC2-CBC-40",
                                      "DES-CBC", "3DES-EDE-CBC", "DES-CBC-40", "IDEA-CBC", "FORTEZZA"};
  const SecSocketSecurity* sec = ss->security;
  const char* name = "unknown";
  int index = sec->cipherIndex;
  // The same index names different ciphers in the two protocols: 3 is RC2-CBC in SSL 2.0 but
  // RC4-56 in SSL 3.0. An index outside its table keeps the name "unknown".
  if (ss->version == 0x0300) {
    if (index >= 0 && index < int(std::size(kSsl3))) name = kSsl3[index];
  } else if (index >= 0 && index < int(std::size(kSsl2))) {
    name = kSsl2[index];
  }
  // DES keys carry a parity bit in every byte, so only seven eighths of the stored bits count: 64
  // becomes 56 and 192 becomes 168. A 128-bit RC4 key is reported as 128.
  bool des = strstr(name, "DES") != nullptr;
  *cipher = name;
  *keyBits = des ? sec->keyBits * 7 / 8 : sec->keyBits;
  *secretKeyBits = des ? sec->secretKeyBits * 7 / 8 : sec->secretKeyBits;
}
}  // namespace

int SSOCK_GetHandshakeCipher(int fd, char** cipherName, int* keyBits, int* secretKeyBits) {
  *cipherName = nullptr;
  *keyBits = *secretKeyBits = 0;
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss || !ss->useSecurity || !ss->security) return -1;
  const char* name = nullptr;
  CipherFacts(ss, &name, keyBits, secretKeyBits);
  return (*cipherName = Copy(name)) ? 0 : -1;
}

int SSOCK_GetSecurityStatus(int fd, int* level, char** cipherName, int* keyBits, int* secretKeyBits, char** issuerText,
                            char** subjectText) {
  // Every output is optional and gets a defined value first, so the early returns below leave
  // nothing unset.
  if (level) *level = 0;
  if (cipherName) *cipherName = nullptr;
  if (keyBits) *keyBits = 0;
  if (secretKeyBits) *secretKeyBits = 0;
  if (issuerText) *issuerText = nullptr;
  if (subjectText) *subjectText = nullptr;
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss) return -1;
  // An unsecured socket or an unfinished handshake is not an error: the result is 0 with level 0
  // and null texts.
  if (!ss->useSecurity || !ss->security || !ss->handshakeDone) return 0;
  const SecSocketSecurity* sec = ss->security;
  const char* name = nullptr;
  int kb = 0, skb = 0;
  CipherFacts(ss, &name, &kb, &skb);
  if (cipherName && !(*cipherName = Copy(name))) return -1;
  if (keyBits) *keyBits = kb;
  if (secretKeyBits) *secretKeyBits = skb;
  // Uses the record's stored sizes, before the DES parity reduction. No key gives 0, at least 90
  // secret bits give 1 and fewer give 2: 128 or 192 bits yield 1, 40 or 64 yield 2.
  if (level) *level = sec->keyBits == 0 ? 0 : sec->secretKeyBits >= 90 ? 1 : 2;
  // The name is null only when there is no peer certificate, and that case returns before it is
  // used. The converted text is copied so that the caller gets the same kind of heap string either
  // way.
  auto text = [&](const SecName* name) -> char* {
    if (!sec->peerCert) return Copy("no certificate");
    char* t = SNAME_ToText(name);
    if (!t) return nullptr;
    char* c = Copy(t);
    SMEM_Free(t);
    return c;
  };
  if (issuerText) *issuerText = text(sec->peerCert ? &sec->peerCert->issuer : nullptr);
  if (subjectText) *subjectText = text(sec->peerCert ? &sec->peerCert->subject : nullptr);
  return 0;
}

int SSOCK_DefaultAuthCertificate(void* certDb, int fd, int checkSignature, int isServer) {
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss) return -1;
  if (!ss->security || !ss->security->peerCert) return Fail(SSLERR_NO_CERTIFICATE);
  SecCertificate* cert = ss->security->peerCert;
  // The usage describes the peer, not this side: a server checks a client certificate and a client
  // checks a server certificate.
  int usage = isServer ? SCERT_USAGE_SSL_CLIENT : SCERT_USAGE_SSL_SERVER;
  if (SCERT_VerifyNow(static_cast<SecCertDB*>(certDb), cert, checkSignature, usage, ss->security->promptContext) < 0)
    return -1;
  if (isServer || !ss->security->peerHostName) return 0;
  char* host = SCERT_HostPart(ss->security->peerHostName);
  if (!host) return Fail(SECERR_NO_MEMORY);
  int rc = SCERT_VerifyHostName(cert, host);
  free(host);
  return rc;
}
