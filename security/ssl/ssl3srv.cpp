// The server half of the SSL 3.0 handshake and the process-wide server
// identity it answers with: client hello in either form, the server flight,
// client key exchange and certificate verify.
//
// The server keeps no session cache, so every session ID offered is
// unknown. An RSA unwrap failure, a bad block or the version bytes of the
// pre-master secret never end the handshake where they are found: the
// server goes on with a random pre-master secret, so the failure shows only
// as a finished mismatch and a peer learns nothing from the timing of the
// refusal.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/rtmonitor.h"
#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/ssl/sslint.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace {

// The runtime's monitor, so that a time-sliced thread holding it is never
// spun on by another on the same system thread.
RtMonitor& ConfigLock() {
  static RtMonitor monitor{};
  // The comma expression runs PR_MonitorInit while the static is being initialised. C++ does that
  // once, even when several threads make the first call together, so no caller gets a monitor that
  // is not set up.
  static const bool ready = (PR_MonitorInit(&monitor, 0, "ssl-server-config"), true);
  (void)ready;
  return monitor;
}
// Scope guard for the configuration monitor. Copying is deleted because a copy would leave the
// monitor a second time.
struct Held {
  Held() { PR_MonitorEnter(&ConfigLock()); }
  ~Held() { PR_MonitorExit(&ConfigLock()); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
};
// Guarded by ConfigLock. It owns the certificate copies and key records it points to, and
// ClearLocked is what frees them.
SecServerConfig gConfig;

// Copes with an array CopyItems left half filled: calloc made the unfilled data pointers null, and
// free ignores null. Pointer and count are reset, so a second call does nothing.
void FreeItems(SecDatum*& items, int& count) {
  for (int i = 0; i < count; i++) free(items[i].data);
  free(items);
  items = nullptr;
  count = 0;
}

// Deep copy. A count of zero or less succeeds with a null array. On failure the partial array
// stays in *to, and the caller has to free it.
bool CopyItems(const SecDatum* from, int count, SecDatum** to) {
  *to = nullptr;
  if (count <= 0) return true;
  *to = static_cast<SecDatum*>(calloc(size_t(count), sizeof(SecDatum)));
  if (!*to) return false;
  for (int i = 0; i < count; i++) {
    (*to)[i].data = static_cast<uint8_t*>(malloc(from[i].len ? from[i].len : 1));
    // Empty items still get one byte above, so a null pointer here means out of memory and not a
    // zero length.
    if (!(*to)[i].data) return false;
    memcpy((*to)[i].data, from[i].data, from[i].len);
    (*to)[i].len = from[i].len;
  }
  return true;
}

// The caller holds the configuration lock. The pointers are nulled after freeing, so it can run
// twice in a row, as SSOCK_ConfigureServer does when its new identity is incomplete.
void ClearLocked() {
  free(gConfig.certDer.data);
  gConfig.certDer = {};
  if (gConfig.key) P11W_FreePrivateKey(gConfig.key);
  gConfig.key = nullptr;
  FreeItems(gConfig.chain, gConfig.chainCount);
  FreeItems(gConfig.caNames, gConfig.caCount);
  if (gConfig.stepDownKey) P11W_FreePrivateKey(gConfig.stepDownKey);
  if (gConfig.stepDownPublic) P11W_FreePublicKey(gConfig.stepDownPublic);
  gConfig.stepDownKey = nullptr;
  gConfig.stepDownPublic = nullptr;
}

bool IsServer(SecureSocket* ss) { return ss->security && ss->security->isServer; }

// Bounds-checked cursor over a message body. The first short read clears ok and later reads then
// fail too, so a parser can do several reads and test ok once. It copies nothing, so returned
// pointers live as long as the input.
struct Reader {
  const uint8_t* p;
  uint32_t left;
  bool ok = true;
  // Big-endian number of n bytes, at most 4 to fit the result: bytes 01 2C give 1 << 8 | 0x2C =
  // 300. A short read returns 0, which only ok tells apart from a real zero.
  uint32_t Num(int n) {
    if (!ok || left < uint32_t(n)) return ok = false, 0;
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | p[i];
    p += n;
    left -= uint32_t(n);
    return v;
  }
  const uint8_t* Take(uint32_t n) {
    if (!ok || left < n) return ok = false, nullptr;
    const uint8_t* r = p;
    p += n;
    left -= n;
    return r;
  }
  // Reads a length prefix and then that many bytes. If the body is short, *n still holds the
  // claimed length, so test ok before using it.
  const uint8_t* Var(int lengthBytes, uint32_t* n) {
    *n = Num(lengthBytes);
    return ok ? Take(*n) : nullptr;
  }
};

// Length without leading zero bytes: 00 01 00 01 gives 3, and an all-zero value gives 0. The
// significant bytes then start at data + (len - result).
uint32_t StrippedLength(const SecDatum& d) {
  uint32_t n = d.len;
  const uint8_t* p = d.data;
  while (n && !*p) p++, n--;
  return n;
}

// A new server session with a 32-byte ID: the two low bytes of the process
// ID, high first, then 30 random bytes.
int NewServerSession(SecureSocket* ss) {
  SecSsl2Handshake* hs = SSL_Handshake(ss);
  SecSessionEntry* e = SSOCK_NewSession(reinterpret_cast<sockaddr*>(&hs->peer), hs->peerLength, ss->peerID,
                                        ss->security->peerHostName, 0x0300);
  if (!e) return SSL_Fail(SECERR_NO_MEMORY);
  // Only the low 16 bits of the process ID are kept: 0x1234 gives the bytes 12 34.
  uint32_t pid = uint32_t(getpid());
  e->sessionID[0] = uint8_t(pid >> 8);
  e->sessionID[1] = uint8_t(pid);
  if (P11W_GenerateRandom(e->sessionID + 2, 30) < 0) {
    SSOCK_SessionRelease(e);
    return -1;
  }
  e->sessionIDLength = 32;
  // The old session is dropped only once the new one is complete, so a failure above leaves
  // hs->session as it was. The reference that SSOCK_NewSession returned moves into hs->session.
  if (hs->session) SSOCK_SessionRelease(hs->session);
  hs->session = e;
  return 0;
}

// Sends server hello, certificate chain, optional server key exchange, optional certificate
// request and hello done, then sets the state for the client's reply. The caller must already have
// set hs->session, the suite and the compression.
int SendServerFlight(SecureSocket* ss) {
  SecSsl3State* s = ss->ssl3;
  SecSsl2Handshake* hs = SSL_Handshake(ss);
  SecSessionEntry* e = hs->session;
  if (SSL_Random(s->serverRandom) < 0) return -1;
  // The 38 fixed bytes are version 2, random 32, ID length 1, suite 2 and compression 1. With a
  // 32-byte session ID the body is 70 bytes.
  if (SV3_AppendHeader(ss, 2, 38u + e->sessionIDLength) < 0 || SV3_AppendNumber(ss, 0x0300, 2) < 0 ||
      SV3_AppendHandshake(ss, s->serverRandom, 32) < 0 ||
      SV3_AppendVariable(ss, e->sessionID, e->sessionIDLength, 1) < 0 || SV3_AppendNumber(ss, s->suite, 2) < 0 ||
      SV3_AppendNumber(ss, s->compression, 1) < 0)
    return -1;
  if (SV3_SetupSuite(ss, s->suite) < 0) return -1;
  const SecServerConfig* c = SSL_LockServerConfig();
  int rc = -1;
  // A loop that runs once, so that a break on failure still reaches the unlock below with rc at
  // -1.
  do {
    if (!c->key || !c->chainCount) {
      SSL_Fail(SSLERR_BAD_SERVER);
      break;
    }
    uint32_t total = 0;
    // Each certificate carries a 3-byte length, and the list has one of its own. Certificates of
    // 900 and 1100 bytes give a total of 2006 and a body of 2009.
    for (int i = 0; i < c->chainCount; i++) total += 3 + c->chain[i].len;
    if (SV3_AppendHeader(ss, 11, total + 3) < 0 || SV3_AppendNumber(ss, total, 3) < 0) break;
    bool failed = false;
    for (int i = 0; i < c->chainCount && !failed; i++)
      failed = SV3_AppendVariable(ss, c->chain[i].data, c->chain[i].len, 3) < 0;
    if (failed) break;
    // An export-limited suite is served with the short temporary RSA key, whose public half goes
    // out here signed by the long-term key. SV3_HandleClientKeyExchange picks the matching private
    // half by the same exportLimited test.
    if (s->kea->exportLimited && c->stepDownPublic) {
      const SecDatum& mod = c->stepDownPublic->u.rsa.modulus;
      const SecDatum& exp = c->stepDownPublic->u.rsa.publicExponent;
      uint32_t ml = StrippedLength(mod), el = StrippedLength(exp);
      std::vector<uint8_t> params;
      // Modulus, then exponent, each behind a 2-byte length. A 512-bit modulus gives 00 40 and 64
      // bytes, and exponent 65537 gives 00 03 01 00 01, 71 bytes together.
      params.push_back(uint8_t(ml >> 8));
      params.push_back(uint8_t(ml));
      params.insert(params.end(), mod.data + (mod.len - ml), mod.data + mod.len);
      params.push_back(uint8_t(el >> 8));
      params.push_back(uint8_t(el));
      params.insert(params.end(), exp.data + (exp.len - el), exp.data + exp.len);
      // The signature covers both randoms ahead of the parameters. That ties it to this handshake,
      // so a copy taken from another one would not verify.
      std::vector<uint8_t> all(64 + params.size());
      memcpy(all.data(), s->clientRandom, 32);
      memcpy(all.data() + 32, s->serverRandom, 32);
      memcpy(all.data() + 64, params.data(), params.size());
      uint8_t hash[36];
      if (P11W_HashBuffer(3, hash, all.data(), uint32_t(all.size())) < 0 ||
          P11W_HashBuffer(4, hash + 16, all.data(), uint32_t(all.size())) < 0)
        break;
      // The first hash fills 16 bytes and the second the next 20. An RSA key signs all 36, other
      // key types only the last 20.
      SecDatum digest = {0, hash, 36};
      if (c->key->keyType != SKEY_RSA_KEY) digest = {0, hash + 16, 20};
      int len = P11W_SignatureLength(c->key);
      if (len <= 0) break;
      // out.len goes in as the buffer size and is read after signing as the signature's length,
      // which is why the message header is built only afterwards.
      std::vector<uint8_t> sig(size_t(len) + 8);
      SecDatum out = {0, sig.data(), uint32_t(sig.size())};
      if (P11W_Sign(c->key, &out, &digest) < 0) break;
      if (SV3_AppendHeader(ss, 12, uint32_t(params.size()) + 2 + out.len) < 0 ||
          SV3_AppendHandshake(ss, params.data(), uint32_t(params.size())) < 0 ||
          SV3_AppendVariable(ss, out.data, out.len, 2) < 0)
        break;
    }
    // The body is a count byte, two certificate types, a 2-byte list length and the CA names, each
    // with a 2-byte length. With no CA names configured the request still goes out, with an empty
    // list.
    if (ss->requestClientCert) {
      uint32_t names = 0;
      for (int i = 0; i < c->caCount; i++) names += 2 + c->caNames[i].len;
      const uint8_t types[2] = {1, 2};
      if (SV3_AppendHeader(ss, 13, 1 + 2 + 2 + names) < 0 || SV3_AppendVariable(ss, types, 2, 1) < 0 ||
          SV3_AppendNumber(ss, names, 2) < 0)
        break;
      for (int i = 0; i < c->caCount && !failed; i++)
        failed = SV3_AppendVariable(ss, c->caNames[i].data, c->caNames[i].len, 2) < 0;
      if (failed) break;
    }
    rc = 0;
  } while (false);
  // Released before the flush, so other threads can use the configuration while this one writes to
  // the peer.
  SSL_UnlockServerConfig();
  if (rc < 0) return -1;
  if (SV3_AppendHeader(ss, 14, 0) < 0 || SV3_FlushHandshake(ss) < 0) return -1;
  // A requested certificate comes before the client key exchange, so it is the next message to
  // wait for.
  s->state = ss->requestClientCert ? SSL3_WAIT_CLIENT_CERT : SSL3_WAIT_CLIENT_KEY;
  return 0;
}

}  // namespace

// Returns with the monitor held, so each call needs its SSL_UnlockServerConfig. The pointer is not
// null even when nothing is configured; test key for that. Don't use the pointer, or the keys it
// leads to, after unlocking.
const SecServerConfig* SSL_LockServerConfig() {
  PR_MonitorEnter(&ConfigLock());
  return &gConfig;
}
void SSL_UnlockServerConfig() { PR_MonitorExit(&ConfigLock()); }

// Builds the new identity outside the lock, then swaps it in. The certificates and names are
// copied. If a copy or the key record fails, the previous identity is gone as well and the server
// is left with none.
int SSOCK_ConfigureServer(const SecDatum* certificateDer, SecPrivateKey* privateKey, const SecDatum* chain,
                          int chainCount, const SecDatum* caNames, int caCount) {
  if (!certificateDer || !certificateDer->data || !privateKey) return SSL_Fail(SECERR_INVALID_ARGS);
  SecServerConfig fresh{};
  // The chain sent: the server's own certificate, then the others given.
  std::vector<SecDatum> sent = {*certificateDer};
  // The server's own certificate already leads the list, so a byte-identical copy in the caller's
  // chain is skipped. Given {own, CA}, the list is {own, CA} and not {own, own, CA}.
  for (int i = 0; i < chainCount; i++)
    if (chain[i].len != certificateDer->len || memcmp(chain[i].data, certificateDer->data, chain[i].len) != 0)
      sent.push_back(chain[i]);
  SecDatum* own = nullptr;
  bool ok = CopyItems(certificateDer, 1, &own) && CopyItems(sent.data(), int(sent.size()), &fresh.chain) &&
            CopyItems(caNames, caCount, &fresh.caNames);
  // The bytes of the single copied item pass to fresh.certDer; only the array around it is freed.
  if (own) {
    fresh.certDer = own[0];
    free(own);
  }
  // The count depends on the array pointer and not on ok, so that a half-filled array is still
  // walked and freed by ClearLocked.
  fresh.chainCount = fresh.chain ? int(sent.size()) : 0;
  fresh.caCount = fresh.caNames ? caCount : 0;
  // A record of its own naming the caller's key object.
  fresh.key =
      P11W_NewPrivateKey(privateKey->slot, privateKey->keyType, 0, privateKey->objectID, privateKey->windowContext);
  // Only an RSA key longer than 64 bytes, which is 512 bits, needs a shorter temporary key.
  // Failing to generate one is not an error: the flight then leaves out the server key exchange.
  if (ok && fresh.key && privateKey->keyType == SKEY_RSA_KEY && P11W_ModulusLength(privateKey) > 64) {
    int bits = 512;
    fresh.stepDownKey =
        P11W_GenerateKeyPair(privateKey->slot, CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, &fresh.stepDownPublic, 0, 0, nullptr);
    if (!fresh.stepDownKey) fresh.stepDownPublic = nullptr;
  }
  // The lock is taken this late because key generation is slow and would hold up running
  // handshakes.
  Held held;
  ClearLocked();
  // A shallow copy that hands over ownership, so fresh must not be freed afterwards. Testing for
  // failure after it lets ClearLocked clean up a partial identity.
  gConfig = fresh;
  if (!ok || !gConfig.key) {
    ClearLocked();
    return SSL_Fail(SECERR_NO_MEMORY);
  }
  return 0;
}

// Later handshakes that need a full server flight fail with SSLERR_BAD_SERVER until an identity is
// configured again.
void SSOCK_ClearServerConfig() {
  Held held;
  ClearLocked();
}

// Picks a suite, then either resumes a session or starts a new one with SendServerFlight.
// SSL3_IDLE is accepted too, so a client hello may arrive without a hello request before it.
int SV3_HandleClientHello(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  if (s->state != SSL3_WAIT_CLIENT_HELLO && s->state != SSL3_IDLE) {
    SV3_SendAlert(ss, 2, 10);
    return SSL_Fail(SSLERR_BAD_CLIENT);
  }
  if (SSL_RecordPeer(ss) < 0) return -1;
  Reader r{bytes, length};
  uint32_t version = r.Num(2);
  const uint8_t* random = r.Take(32);
  uint32_t idLength = 0, suitesLength = 0, methodsLength = 0;
  const uint8_t* id = r.Var(1, &idLength);
  const uint8_t* suites = r.Var(2, &suitesLength);
  const uint8_t* methods = r.Var(1, &methodsLength);
  // One test covers the five reads above. A version above 0x0300 is accepted and answered with
  // 0x0300. Bytes left over are tolerated here, but they rule out resumption below.
  if (!r.ok || version < 0x0300 || idLength > 32 || suitesLength % 2) return SV3_FailHandshake(ss);
  memcpy(s->clientRandom, random, 32);
  int chosen = -1;
  // The client's order decides: the first suite it lists that is usable here wins. The SSL 2.0
  // form of the hello goes by the server's order instead.
  for (uint32_t i = 0; i + 1 < suitesLength && chosen < 0; i += 2) {
    uint16_t suite = uint16_t(suites[i] << 8 | suites[i + 1]);
    if (SSOCK_SuiteUsable(suite, s->policyLevel)) chosen = suite;
  }
  bool nullCompression = false;
  for (uint32_t i = 0; i < methodsLength; i++) nullCompression |= methods[i] == 0;
  if (chosen < 0 || !nullCompression) return SV3_FailHandshake(ss);
  s->suite = uint16_t(chosen);
  s->compression = 0;
  s->resuming = 0;
  SecSessionEntry* found = ss->noSessionCache ? nullptr : SSOCK_ServerSessionLookup(id, int(idLength));
  // A session made without a client certificate cannot serve a socket that asks for one. Uncaching
  // drops the cache's reference, and the release drops the one the lookup added.
  if (found && ss->requestClientCert && !found->peerCert) {
    SSOCK_ServerSessionUncache(found);
    SSOCK_SessionRelease(found);
    found = nullptr;
  }
  // Resuming needs the stored suite to equal the chosen one, no trailing bytes and a master secret
  // that unwraps. Otherwise a full handshake follows under a new session ID.
  SecSymKey* master = found && found->suite == chosen && !r.left ? SSL_UnwrapMasterSecret(found) : nullptr;
  if (!master) {
    if (found) SSOCK_SessionRelease(found);
    if (NewServerSession(ss) < 0) return -1;
    return SendServerFlight(ss);
  }
  SecSsl2Handshake* hs = SSL_Handshake(ss);
  if (hs->session) SSOCK_SessionRelease(hs->session);
  // The lookup's reference moves into hs->session, so found is not released on this path.
  hs->session = found;
  s->resuming = 1;
  if (SSL_Random(s->serverRandom) < 0) return -1;
  if (SV3_AppendHeader(ss, 2, 38u + found->sessionIDLength) < 0 || SV3_AppendNumber(ss, 0x0300, 2) < 0 ||
      SV3_AppendHandshake(ss, s->serverRandom, 32) < 0 ||
      SV3_AppendVariable(ss, found->sessionID, found->sessionIDLength, 1) < 0 ||
      SV3_AppendNumber(ss, s->suite, 2) < 0 || SV3_AppendNumber(ss, 0, 1) < 0 || SV3_SetupSuite(ss, s->suite) < 0) {
    P11W_FreeSymKey(master);
    return -1;
  }
  SecSocketSecurity* sec = ss->security;
  // No certificate is exchanged when resuming, so the peer's identity comes from the stored
  // session, with a reference of its own.
  if (sec->peerCert) SCERT_Release(sec->peerCert);
  sec->peerCert = found->peerCert ? SCERT_AddRef(found->peerCert) : nullptr;
  s->pendingWrite->masterSecret = master;
  // No pre-master secret is passed, since the master secret was put in place just above.
  if (SV3_InitPendingCipher(ss, nullptr) < 0) return SV3_FailHandshake(ss);
  // When resuming, the server sends its finished message first and then waits for the client's
  // change cipher spec.
  if (SV3_SendChangeCipherSpec(ss) < 0 || SV3_SendFinished(ss) < 0) return -1;
  s->state = SSL3_WAIT_CHANGE_CIPHER;
  return 0;
}

int SV3_HandleV2ClientHello(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = SV3_EnsureState(ss);
  if (!s) return -1;
  // The fixed part is 9 bytes, with the three lengths at offsets 3, 5 and 7, so nothing may be
  // read from a shorter message.
  if (s->state != SSL3_WAIT_CLIENT_HELLO || length < 9) return SSL_Fail(SSLERR_BAD_CLIENT);
  uint32_t specsLength = uint32_t(bytes[3]) << 8 | bytes[4];
  uint32_t idLength = uint32_t(bytes[5]) << 8 | bytes[6];
  uint32_t challengeLength = uint32_t(bytes[7]) << 8 | bytes[8];
  // The parts must add up exactly: 12 bytes of specs and a 16-byte challenge need 9 + 12 + 0 + 16
  // = 37. Each length is at most 65535, so the sum cannot overflow.
  if (idLength != 0 || challengeLength < 16 || challengeLength > 32 || specsLength % 3 ||
      9 + specsLength + idLength + challengeLength != length)
    return SSL_Fail(SSLERR_BAD_CLIENT);
  const uint8_t* specs = bytes + 9;
  const uint8_t* challenge = specs + specsLength + idLength;
  memset(s->clientRandom, 0, 32);
  // The challenge is right-aligned in the 32-byte random with zeros before it. A 16-byte challenge
  // fills bytes 16 to 31.
  memcpy(s->clientRandom + 32 - challengeLength, challenge, challengeLength);
  int chosen = -1;
  for (int i = 0; i < SSOCK_PreferenceCount() && chosen < 0; i++) {
    uint16_t suite = SSOCK_PreferenceSuite(i);
    if (!SSOCK_SuiteUsable(suite, s->policyLevel)) continue;
    // Specs are 3 bytes long, and a leading zero marks an SSL 3.0 suite: 00 00 04 matches 0x0004.
    // Entries with another first byte are SSL 2.0 ciphers and are passed over.
    for (uint32_t j = 0; j < specsLength; j += 3)
      if (specs[j] == 0 && specs[j + 1] == (suite >> 8) && specs[j + 2] == (suite & 0xFF)) chosen = suite;
  }
  if (chosen < 0) {
    SV3_SendAlert(ss, 2, 40);
    return SSL_Fail(SSLERR_NO_CYPHER_OVERLAP);
  }
  s->suite = uint16_t(chosen);
  s->compression = 0;
  if (NewServerSession(ss) < 0) return -1;
  // The handshake hashes must start with this hello exactly as received, so it is fed in before
  // the server flight is built.
  SV3_RestartHashes(s);
  if (P11W_DigestOp(s->md5Hash, bytes, length) < 0 || P11W_DigestOp(s->shaHash, bytes, length) < 0) return -1;
  if (SendServerFlight(ss) < 0) return -1;
  return -2;
}

int SV3_HandleClientKeyExchange(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  if (s->state != SSL3_WAIT_CLIENT_KEY) {
    SV3_SendAlert(ss, 2, 10);
    return SSL_Fail(SSLERR_BAD_CLIENT);
  }
  if (s->kea->kind != 1) return SV3_FailHandshake(ss);
  const SecServerConfig* c = SSL_LockServerConfig();
  // Has to agree with the key announced in the server flight: the temporary key for an
  // export-limited suite if there is one, else the long-term key.
  SecPrivateKey* key = s->kea->exportLimited && c->stepDownKey ? c->stepDownKey : c->key;
  SecSymKey* pms = nullptr;
  if (key) {
    // The whole body is the encrypted secret; SSL 3.0 puts no length in front of it.
    SecDatum wrapped = {0, const_cast<uint8_t*>(bytes), length};
    pms = P11W_PrivUnwrapSymKey(key, &wrapped, CKM_SSL3_MASTER_KEY_DERIVE, CKA_DERIVE, 48);
  }
  // The slot gets its own reference under the lock, because after the unlock another thread may
  // replace the configuration and free the key.
  SecSlot* slot = key ? P11W_AddRefSlot(key->slot) : nullptr;
  SSL_UnlockServerConfig();
  if (!pms && slot) {
    CK_VERSION version = {3, 0};
    SecDatum vparam = {0, reinterpret_cast<uint8_t*>(&version), sizeof version};
    pms = P11W_GenerateSymKey(slot, CKM_SSL3_PRE_MASTER_KEY_GEN, &vparam, 48, nullptr);
  }
  if (slot) P11W_ReleaseSlot(slot);
  // Reached without a secret when no key is configured or the random one could not be made, and
  // not merely because the unwrap failed.
  if (!pms) return SV3_FailHandshake(ss);
  int rc = SV3_InitPendingCipher(ss, pms);
  P11W_FreeSymKey(pms);
  if (rc < 0) return SV3_FailHandshake(ss);
  // A client that sent a certificate must first prove that it holds the key, so change cipher spec
  // has to wait for certificate verify.
  s->state = s->gotClientCert ? SSL3_WAIT_CERT_VERIFY : SSL3_WAIT_CHANGE_CIPHER;
  return 0;
}

int SV3_HandleCertificateVerify(SecureSocket* ss, const uint8_t* bytes, uint32_t length, const uint8_t hash[36]) {
  SecSsl3State* s = ss->ssl3;
  SecSocketSecurity* sec = ss->security;
  if (s->state != SSL3_WAIT_CERT_VERIFY || !sec->peerCert) return SV3_FailHandshake(ss);
  Reader r{bytes, length};
  uint32_t sigLength = 0;
  const uint8_t* sig = r.Var(2, &sigLength);
  // Unlike in the client hello, bytes after the signature are refused.
  if (!r.ok || r.left) return SV3_FailHandshake(ss);
  SecPublicKey* key = SKEY_PublicKeyOfCert(sec->peerCert);
  if (!key) return SV3_FailHandshake(ss);
  SecDatum digest = {0, const_cast<uint8_t*>(hash), 36};
  // The same split as when signing in SendServerFlight: RSA covers all 36 bytes, other keys only
  // the 20 that start at offset 16.
  if (key->keyType != SKEY_RSA_KEY) digest = {0, const_cast<uint8_t*>(hash) + 16, 20};
  SecDatum sigItem = {0, const_cast<uint8_t*>(sig), sigLength};
  int ok = P11W_Verify(key, &sigItem, &digest, sec->promptContext);
  SKEY_FreePublicKey(key);
  if (ok < 0) return SV3_FailHandshake(ss);
  s->state = SSL3_WAIT_CHANGE_CIPHER;
  return 0;
}

// Asks the client to negotiate again with an empty message of type 0, then goes back to the state
// in which SV3_HandleClientHello takes a hello. Fails unless the socket is the server side.
int SV3_SendHelloRequest(SecureSocket* ss) {
  SecSsl3State* s = SV3_EnsureState(ss);
  if (!s || !IsServer(ss)) return SSL_Fail(SECERR_INVALID_ARGS);
  if (SV3_AppendHeader(ss, 0, 0) < 0 || SV3_FlushHandshake(ss) < 0) return -1;
  s->state = SSL3_WAIT_CLIENT_HELLO;
  return 0;
}
