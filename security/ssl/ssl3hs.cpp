// The SSL 3.0 handshake shared by both sides and its client half: the
// per-socket state, message writing and reassembly, the dispatch, the
// handshake hashes, key derivation in the token, change cipher spec and
// finished, and the client's hello, certificate, key exchange and second
// flight. The server half is in ssl3srv.cpp.
//
// Key material stays in the token: the pre-master secret is generated or
// unwrapped there and the master secret and key block are derived there; a
// cached session keeps the master secret wrapped under the slot's key.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/ssl/sslint.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace {

// An incoming handshake message longer than this is refused in SV3_HandleHandshakeBytes as soon as
// its header is read, before any of its body is buffered.
constexpr uint32_t kMaxMessage = 32767;
// The outgoing buffer starts at this size at the least and grows on demand up to the maximum
// below, where it is flushed.
constexpr uint32_t kMessageBufferMin = 4000;
constexpr uint32_t kMessageBufferMax = 32000;

bool IsServer(SecureSocket* ss) { return ss->security && ss->security->isServer; }

// Takes the pointer by reference and clears it, so calling it again or on a context that was not
// created does nothing. FreeKey follows the same rule.
void FreeCx(SecCryptoContext*& cx) {
  if (cx) P11W_FreeContext(cx, 1);
  cx = nullptr;
}
void FreeKey(SecSymKey*& k) {
  if (k) P11W_FreeSymKey(k);
  k = nullptr;
}

// Overwrites the pointers without freeing them, so it is for fresh memory or a spec whose contexts
// and keys are already released. Setting bulk to cipher 0 lets later code read spec->bulk before a
// suite is chosen.
void InitSpec(SecSsl3CipherSpec* spec) {
  memset(spec, 0, sizeof *spec);
  spec->bulk = SSOCK_BulkCipher(0);
}

// Reads fields of one message; any field past its end marks it bad.
struct Reader {
  const uint8_t* p;
  uint32_t left;
  // Once false it stays false and later reads fail too, so a caller can read a run of fields and
  // test ok once at the end.
  bool ok = true;
  // Reads a big-endian number of n bytes, at most 4 to fit the result. A short message yields 0,
  // which can't be told from a real 0 without checking ok.
  uint32_t Num(int n) {
    if (!ok || left < uint32_t(n)) return ok = false, 0;
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 8 | p[i];
    p += n;
    left -= uint32_t(n);
    return v;
  }
  // Returns a pointer into the message, not a copy, so it is valid just as long as the caller's
  // buffer.
  const uint8_t* Take(uint32_t n) {
    if (!ok || left < n) return ok = false, nullptr;
    const uint8_t* r = p;
    p += n;
    left -= n;
    return r;
  }
  // Reads a length prefix and then that many bytes: 02 AA BB with a one-byte prefix gives n = 2
  // and a pointer to AA. When the body is cut short n still holds the claimed length, so check ok
  // before using it.
  const uint8_t* Var(int lengthBytes, uint32_t* n) {
    *n = Num(lengthBytes);
    return ok ? Take(*n) : nullptr;
  }
};

// Drops the reference held on each certificate and leaves an empty chain, so a repeated call is
// harmless.
void ReleasePeerChain(SecSsl3State* s) {
  for (int i = 0; i < s->peerChainCount; i++) SCERT_Release(s->peerChain[i]);
  free(s->peerChain);
  s->peerChain = nullptr;
  s->peerChainCount = 0;
}

// Takes over the caller's reference to the session and releases the one held before. Passing the
// session already held must not release it, hence the comparison.
void SetSessionOf(SecureSocket* ss, SecSessionEntry* session) {
  SecSsl2Handshake* hs = static_cast<SecSsl2Handshake*>(ss->security->handshake);
  if (hs->session && hs->session != session) SSOCK_SessionRelease(hs->session);
  hs->session = session;
}

SecSessionEntry* NewSession(SecureSocket* ss) {
  SecSsl2Handshake* hs = static_cast<SecSsl2Handshake*>(ss->security->handshake);
  return SSOCK_NewSession(reinterpret_cast<sockaddr*>(&hs->peer), hs->peerLength, ss->peerID,
                          ss->security->peerHostName, 0x0300);
}

// The master secret wrapped under its slot's wrapping key, for the cache.
void WrapMasterSecret(SecureSocket* ss, SecSessionEntry* e, SecSymKey* master) {
  // Starting from length 0 means every early return leaves an entry without a usable secret:
  // Complete then does not add it to the cache and SSL_UnwrapMasterSecret returns null for it.
  e->masterSecretLength = 0;
  SecSlot* slot = master->slot;
  int index = P11W_WrapKeyIndex(slot);
  SecSymKey* wrap = P11W_GetCachedWrapKey(slot, index, P11W_TokenSeries(slot), nullptr);
  SecSymKey* moved = nullptr;
  if (!wrap && P11W_BestCipherOfSlot(slot) == CK_MECHANISM_TYPE(-1)) {
    // A slot that keeps keys but does no ciphers (the built-in key slot,
    // where a server's own key lives, so its master secrets are made
    // there) cannot wrap: the master secret is wrapped on the built-in
    // crypto slot instead, and the session resumes there.
    if (SecSlot* crypto = P11W_InternalCryptoSlot()) {
      moved = P11W_MoveSymKey(crypto, CKM_SSL3_MASTER_KEY_DERIVE, CKA_DERIVE, master);
      P11W_ReleaseSlot(crypto);
    }
    if (!moved) return;
    master = moved;
    slot = moved->slot;
    index = P11W_WrapKeyIndex(slot);
    wrap = P11W_GetCachedWrapKey(slot, index, P11W_TokenSeries(slot), nullptr);
  }
  if (!wrap) {
    CK_MECHANISM_TYPE mech = P11W_BestCipherOfSlot(slot);
    wrap = mech == CK_MECHANISM_TYPE(-1) || !mech ? nullptr : P11W_GenerateSymKey(slot, mech, nullptr, 0, nullptr);
    if (!wrap) {
      if (moved) P11W_FreeSymKey(moved);
      return;
    }
    // The new key goes into the slot's cache under the same index that SSL_UnwrapMasterSecret
    // looks up later; without this the wrapped secret could not be opened again.
    P11W_CacheWrapKey(slot, index, wrap);
  }
  uint8_t out[64];
  SecDatum wrapped = {0, out, sizeof out};
  CK_MECHANISM_TYPE mech = P11W_SymKeyMechanism(wrap);
  // A wrapped form longer than 48 bytes is not stored, and the entry keeps length 0.
  if (P11W_WrapSymKey(mech, nullptr, wrap, master, &wrapped) == 0 && wrapped.len <= 48) {
    memcpy(e->masterSecret, out, wrapped.len);
    e->masterSecretLength = uint8_t(wrapped.len);
    // Module, slot, series and key ID together identify the exact wrapping key, so that unwrapping
    // can tell when the slot or its cached key has changed since.
    e->moduleID = P11W_ModuleID(slot);
    e->slotID = uint32_t(P11W_SlotID(slot));
    e->slotSeries = P11W_TokenSeries(slot);
    e->wrapKeyID = uint32_t(wrap->objectID);
    e->wrapMechanism = uint32_t(mech);
  }
  P11W_FreeSymKey(wrap);
  if (moved) P11W_FreeSymKey(moved);
  (void)ss;
}

}  // namespace

// Returns a key the caller must free, or null when the secret is absent, the slot can't be found,
// its token is gone or changed, or the wrapping key differs. Callers treat null as a session that
// can't be resumed.
SecSymKey* SSL_UnwrapMasterSecret(const SecSessionEntry* e) {
  if (!e->masterSecretLength) return nullptr;
  SecSlot* slot = P11W_FindSlotByIDs(e->moduleID, e->slotID);
  if (!slot) return nullptr;
  SecSymKey* result = nullptr;
  if (P11W_TokenPresent(slot) && P11W_TokenSeries(slot) == e->slotSeries) {
    SecSymKey* wrap = P11W_GetCachedWrapKey(slot, P11W_WrapKeyIndex(slot), e->slotSeries, nullptr);
    // The cache may by now hold another key under this index, so its object ID must match the
    // recorded one before it is used to unwrap.
    if (wrap && uint32_t(wrap->objectID) == e->wrapKeyID) {
      SecDatum wrapped = {0, const_cast<uint8_t*>(e->masterSecret), e->masterSecretLength};
      result = P11W_UnwrapSymKey(wrap, e->wrapMechanism, nullptr, &wrapped, CKM_SSL3_MASTER_KEY_DERIVE, CKA_DERIVE, 48);
    }
    if (wrap) P11W_FreeSymKey(wrap);
  }
  P11W_ReleaseSlot(slot);
  return result;
}

// Brings a used spec back to its initial state. Contexts and keys are released first because
// InitSpec at the end wipes the pointers to them.
void SV3_ResetSpec(SecSsl3CipherSpec* spec) {
  FreeCx(spec->encryptCx);
  FreeCx(spec->decryptCx);
  FreeCx(spec->clientMac);
  FreeCx(spec->serverMac);
  FreeKey(spec->masterSecret);
  FreeKey(spec->clientKey);
  FreeKey(spec->serverKey);
  FreeKey(spec->clientMacKey);
  FreeKey(spec->serverMacKey);
  memset(spec->clientIV, 0, sizeof spec->clientIV);
  memset(spec->serverIV, 0, sizeof spec->serverIV);
  InitSpec(spec);
}

// Also handles a partly built state from SV3_EnsureState, since calloc left the unset pointers
// null. The current and pending pointers refer to specA and specB inside the state and need no
// release of their own. The caller has to clear ss->ssl3 if it points here.
void SV3_FreeState(SecSsl3State* s) {
  if (!s) return;
  SV3_ResetSpec(&s->specA);
  SV3_ResetSpec(&s->specB);
  FreeCx(s->md5Hash);
  FreeCx(s->shaHash);
  free(s->message.bytes);
  free(s->leftover.bytes);
  if (s->clientCert) SCERT_Release(s->clientCert);
  if (s->clientKey) P11W_FreePrivateKey(s->clientKey);
  if (s->clientChain) SCERT_FreeChain(s->clientChain);
  ReleasePeerChain(s);
  free(s);
}

// Starts a new transcript. It has to run before the first byte of a hello is digested, or the
// finished hashes of the two sides would cover different messages.
void SV3_RestartHashes(SecSsl3State* s) {
  P11W_BeginContext(s->md5Hash);
  P11W_BeginContext(s->shaHash);
}

// Safe to call repeatedly: an existing state is returned as it is. ss->ssl3 is set as the last
// step, so a failure on the way leaves the socket without a half-built state.
SecSsl3State* SV3_EnsureState(SecureSocket* ss) {
  if (ss->ssl3) return ss->ssl3;
  if (!ss->security && SSOCK_EnsureSecurity(ss) < 0) return nullptr;
  if (!SSL_Handshake(ss)) return nullptr;
  auto* s = static_cast<SecSsl3State*>(calloc(1, sizeof(SecSsl3State)));
  if (!s) return SSL_Fail(SECERR_NO_MEMORY), nullptr;
  InitSpec(&s->specA);
  InitSpec(&s->specB);
  // Reading and writing both start on specA, the cipher 0 spec, while specB is prepared. Change
  // cipher spec swaps the pointers of one direction at a time, so for a while the two directions
  // can use different specs.
  s->currentRead = s->currentWrite = &s->specA;
  s->pendingRead = s->pendingWrite = &s->specB;
  // A server answers whatever level a client asks for.
  s->policyLevel = IsServer(ss) ? 2 : 1;
  s->md5Hash = P11W_NewDigestContext(3);
  s->shaHash = P11W_NewDigestContext(4);
  if (!s->md5Hash || !s->shaHash) {
    SV3_FreeState(s);
    return SSL_Fail(SECERR_NO_MODULE), nullptr;
  }
  SV3_RestartHashes(s);
  s->state = IsServer(ss) ? SSL3_WAIT_CLIENT_HELLO : SSL3_WAIT_SERVER_HELLO;
  ss->ssl3 = s;
  return s;
}

// ---- message writing ----

int SV3_AppendHandshake(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl2Handshake* hs = SSL_Handshake(ss);
  SecSsl3State* s = ss->ssl3;
  if (!hs || !s) return -1;
  // Every byte written through here enters the transcript before it is buffered. A hash that must
  // not cover a message therefore has to be computed before that message is appended. The change
  // cipher spec byte bypasses this function and so stays out of the hashes.
  if (P11W_DigestOp(s->md5Hash, bytes, length) < 0 || P11W_DigestOp(s->shaHash, bytes, length) < 0) return -1;
  while (length) {
    // A message larger than the free space goes out in pieces. With 31000 bytes buffered,
    // appending 2500 copies 1000, flushes at 32000, then copies the other 1500 into the emptied
    // buffer.
    if (hs->message.length == kMessageBufferMax && SV3_FlushHandshake(ss) < 0) return -1;
    uint32_t room = kMessageBufferMax - hs->message.length;
    uint32_t n = length < room ? length : room;
    uint32_t want = hs->message.length + n;
    // The first allocation is at least 4000 bytes; beyond that the buffer grows to exactly what is
    // wanted, so a total of 4100 gives a capacity of 4100.
    if (want > hs->message.capacity) {
      uint32_t cap = want < kMessageBufferMin ? kMessageBufferMin : want;
      // The result is kept apart until it is checked, so that on failure the old buffer is still
      // owned by the handshake and not leaked.
      auto* b = static_cast<uint8_t*>(realloc(hs->message.bytes, cap));
      if (!b) return SSL_Fail(SECERR_NO_MEMORY);
      hs->message.bytes = b;
      hs->message.capacity = cap;
    }
    memcpy(hs->message.bytes + hs->message.length, bytes, n);
    hs->message.length += n;
    bytes += n;
    length -= n;
  }
  return 0;
}

// Writes the low bytes of value in big-endian order: 0x0300 in 2 bytes becomes 03 00. bytes must
// be 1 to 4, and higher bits that don't fit are dropped.
int SV3_AppendNumber(SecureSocket* ss, uint32_t value, int bytes) {
  uint8_t b[4];
  for (int i = bytes - 1; i >= 0; i--, value >>= 8) b[i] = uint8_t(value);
  return SV3_AppendHandshake(ss, b, uint32_t(bytes));
}

// An empty field still gets its prefix, so a hello without a session ID carries a single 0 byte
// there.
int SV3_AppendVariable(SecureSocket* ss, const uint8_t* bytes, uint32_t length, int lengthBytes) {
  if (SV3_AppendNumber(ss, length, lengthBytes) < 0) return -1;
  return length ? SV3_AppendHandshake(ss, bytes, length) : 0;
}

// Writes the type in one byte and the body length in three. The length can't be corrected later,
// since it is digested and perhaps sent already, so callers work out the exact body size
// beforehand.
int SV3_AppendHeader(SecureSocket* ss, int type, uint32_t length) {
  if (SV3_AppendNumber(ss, uint32_t(type), 1) < 0) return -1;
  return SV3_AppendNumber(ss, length, 3);
}

// ---- hashes and randoms ----

int SSL_Random(uint8_t out[32]) {
  // The first four bytes are the current time in seconds, big-endian and cut to 32 bits; the
  // remaining 28 come from the token's random generator.
  uint32_t now = uint32_t(time(nullptr));
  out[0] = uint8_t(now >> 24);
  out[1] = uint8_t(now >> 16);
  out[2] = uint8_t(now >> 8);
  out[3] = uint8_t(now);
  return P11W_GenerateRandom(out + 4, 28);
}

// Computes hash(master, pad2, hash(messages, sender, master, pad1)) once with MD5 and once with
// SHA-1, giving 16 + 20 = 36 bytes. A sender of 0 leaves that field out, which is the form used
// for certificate verify.
int SV3_ComputeHandshakeHash(SecureSocket* ss, uint32_t sender, uint8_t out[36]) {
  SecSsl3State* s = ss->ssl3;
  // After this side's change cipher spec, pendingWrite points at the other spec, so the one marked
  // by SV3_SetupSuite is preferred. The fallback to currentWrite covers a spec that has no master
  // secret yet.
  SecSsl3CipherSpec* spec = s->negotiated ? s->negotiated : s->pendingWrite;
  SecSymKey* master = spec->masterSecret ? spec->masterSecret : s->currentWrite->masterSecret;
  if (!master) return SSL_Fail(SECERR_LIBRARY_FAILURE);
  uint8_t pad1[48], pad2[48], senderBytes[4];
  memset(pad1, 0x36, sizeof pad1);
  memset(pad2, 0x5C, sizeof pad2);
  for (int i = 0; i < 4; i++) senderBytes[i] = uint8_t(sender >> (24 - 8 * i));
  int rc = -1;
  // The running hashes are cloned because finishing a context ends it, and the transcript must go
  // on to cover the messages that follow.
  SecCryptoContext* inner[2] = {P11W_CloneContext(s->md5Hash), P11W_CloneContext(s->shaHash)};
  SecCryptoContext* outer[2] = {P11W_NewDigestContext(3), P11W_NewDigestContext(4)};
  // SSL 3.0 pads MD5 with 48 bytes and SHA-1 with 40.
  const uint32_t padLen[2] = {48, 40};
  uint32_t offset = 0;
  for (int i = 0; i < 2; i++) {
    if (!inner[i] || !outer[i]) goto done;
    uint8_t digest[20];
    uint32_t n = 0;
    if ((sender && P11W_DigestOp(inner[i], senderBytes, 4) < 0) || P11W_DigestKey(inner[i], master) < 0 ||
        P11W_DigestOp(inner[i], pad1, padLen[i]) < 0 || P11W_FinishContext(inner[i], digest, &n, sizeof digest) < 0)
      goto done;
    if (P11W_BeginContext(outer[i]) < 0 || P11W_DigestKey(outer[i], master) < 0 ||
        P11W_DigestOp(outer[i], pad2, padLen[i]) < 0 || P11W_DigestOp(outer[i], digest, n) < 0 ||
        P11W_FinishContext(outer[i], out + offset, &n, 36 - offset) < 0)
      goto done;
    // offset is 16 after the MD5 round and 36 after the SHA-1 round; any other total means a
    // digest of unexpected size and fails the call.
    offset += n;
  }
  rc = offset == 36 ? 0 : SSL_Fail(SECERR_LIBRARY_FAILURE);
// Success and failure both pass through here, so the clones and the outer contexts are released on
// every path, null ones included.
done:
  for (int i = 0; i < 2; i++) {
    FreeCx(inner[i]);
    FreeCx(outer[i]);
  }
  return rc;
}

// ---- suites and keys ----

int SV3_SetupSuite(SecureSocket* ss, uint16_t suite) {
  SecSsl3State* s = ss->ssl3;
  const SecSuiteDef* d = SSOCK_FindSuite(suite);
  if (!d) return SSL_Fail(SSLERR_NO_CYPHER_OVERLAP);
  SecSsl3CipherSpec* spec = s->pendingWrite;
  // Remembers which spec belongs to this handshake even after the pointers are swapped. Only the
  // parameters are filled in here; keys follow in SV3_InitPendingCipher.
  s->negotiated = spec;
  s->suite = suite;
  s->suiteDef = d;
  s->kea = SSOCK_KeyExchange(d->keyExchange);
  spec->bulk = SSOCK_BulkCipher(d->bulk);
  spec->mac = d->mac;
  spec->macSize = SSOCK_Mac(d->mac)->size;
  SecSocketSecurity* sec = ss->security;
  // The two figures differ for a cipher whose key is partly public: 16 key bytes with 5 secret
  // ones are reported as 128 and 40 bits.
  sec->keyBits = spec->bulk->keyBytes * 8;
  sec->secretKeyBits = spec->bulk->secretKeyBytes * 8;
  sec->cipherIndex = spec->bulk->index;
  return 0;
}

// Fills the pending spec with keys, MAC contexts and cipher contexts for both directions. A full
// handshake passes the pre-master secret; a resumed one passes null after placing the unwrapped
// master secret in the spec. SV3_SetupSuite and both randoms must come first.
int SV3_InitPendingCipher(SecureSocket* ss, SecSymKey* preMaster) {
  SecSsl3State* s = ss->ssl3;
  SecSsl3CipherSpec* spec = s->pendingWrite;
  const SecBulkCipherDef* bulk = spec->bulk;
  // The fips flag of the key exchange switches both derivations below, master secret and key
  // block, to their own mechanism numbers.
  bool fips = s->kea && s->kea->fips;
  if (preMaster) {
    CK_SSL3_MASTER_KEY_DERIVE_PARAMS mp = {};
    mp.RandomInfo = {s->clientRandom, 32, s->serverRandom, 32};
    SecDatum param = {0, reinterpret_cast<uint8_t*>(&mp), sizeof mp};
    FreeKey(spec->masterSecret);
    spec->masterSecret = P11W_DeriveSymKey(preMaster, fips ? 0x80000371 : CKM_SSL3_MASTER_KEY_DERIVE, &param,
                                           CKM_SSL3_MASTER_KEY_DERIVE, CKA_DERIVE, 48);
    if (!spec->masterSecret) return -1;
  }
  if (!spec->masterSecret) return SSL_Fail(SECERR_LIBRARY_FAILURE);
  // These two cipher indexes do no encryption: keys, IVs and cipher contexts are skipped, and just
  // the MAC side is set up.
  bool none = bulk->index == 0 || bulk->index == 10;
  CK_SSL3_KEY_MAT_OUT out = {};
  // The token writes the IVs straight into the spec, while the keys come back as object handles in
  // out.
  out.pIVClient = none ? nullptr : spec->clientIV;
  out.pIVServer = none ? nullptr : spec->serverIV;
  CK_SSL3_KEY_MAT_PARAMS kp = {};
  // Sizes are given in bits: a 20-byte MAC is 160 and an 8-byte IV is 64.
  kp.ulMacSizeInBits = CK_ULONG(spec->macSize) * 8;
  // This is the secret part of the key; the full length goes to the derive call as its last
  // argument, and bIsExport tells the token that the export expansion is needed.
  kp.ulKeySizeInBits = none ? 0 : CK_ULONG(bulk->secretKeyBytes) * 8;
  kp.ulIVSizeInBits = none ? 0 : CK_ULONG(bulk->ivBytes) * 8;
  kp.bIsExport = s->kea && s->kea->exportLimited ? CK_TRUE : CK_FALSE;
  kp.RandomInfo = {s->clientRandom, 32, s->serverRandom, 32};
  kp.pReturnedKeyMaterial = &out;
  SecDatum param = {0, reinterpret_cast<uint8_t*>(&kp), sizeof kp};
  CK_MECHANISM_TYPE target = none ? CKM_SSL3_SHA1_MAC : bulk->mechanism;
  SecSymKey* derived = P11W_DeriveSymKey(spec->masterSecret, fips ? 0x80000372 : CKM_SSL3_KEY_AND_MAC_DERIVE, &param,
                                         target, CKA_ENCRYPT, none ? 0 : bulk->keyBytes);
  if (!derived) return -1;
  SecSlot* slot = derived->slot;
  uint32_t macMech = SSOCK_Mac(spec->mac)->mechanism;
  // The handles from the key block become key objects held by the spec, which is what lets
  // SV3_ResetSpec release them.
  spec->clientMacKey = P11W_WrapHandleAsSymKey(slot, 1, macMech, out.hClientMacSecret, 1, nullptr);
  spec->serverMacKey = P11W_WrapHandleAsSymKey(slot, 1, macMech, out.hServerMacSecret, 1, nullptr);
  if (!none) {
    spec->clientKey = P11W_WrapHandleAsSymKey(slot, 1, bulk->mechanism, out.hClientKey, 1, nullptr);
    spec->serverKey = P11W_WrapHandleAsSymKey(slot, 1, bulk->mechanism, out.hServerKey, 1, nullptr);
  }
  // The derive call's own handle names one of the four; it is not owned.
  derived->owner = 0;
  P11W_FreeSymKey(derived);
  // A suite with a MAC size of 0 may lack MAC keys, so they are required only when the size is
  // nonzero.
  if (spec->macSize && (!spec->clientMacKey || !spec->serverMacKey)) return SSL_Fail(SECERR_LIBRARY_FAILURE);
  if (!none) {
    if (!spec->clientKey || !spec->serverKey) return SSL_Fail(SECERR_LIBRARY_FAILURE);
    // A side encrypts with its own key and IV and decrypts with the peer's. Mixing up the two
    // pairs would leave both ends unable to read each other.
    bool server = IsServer(ss);
    SecDatum civ = {0, spec->clientIV, uint32_t(bulk->ivBytes)};
    SecDatum siv = {0, spec->serverIV, uint32_t(bulk->ivBytes)};
    SecDatum* encParam = P11W_ParamFromIV(bulk->mechanism, server ? &siv : &civ);
    SecDatum* decParam = P11W_ParamFromIV(bulk->mechanism, server ? &civ : &siv);
    SecSymKey* mine = server ? spec->serverKey : spec->clientKey;
    SecSymKey* theirs = server ? spec->clientKey : spec->serverKey;
    spec->encryptCx = P11W_NewContext(bulk->mechanism, mine->slot, CKA_ENCRYPT, mine, encParam);
    spec->decryptCx = P11W_NewContext(bulk->mechanism, theirs->slot, CKA_DECRYPT, theirs, decParam);
    if (encParam) P11W_FreeParam(encParam);
    if (decParam) P11W_FreeParam(decParam);
    // What was created before a failure stays in the spec and is released by the next
    // SV3_ResetSpec or by SV3_FreeState.
    if (!spec->encryptCx || !spec->decryptCx) return -1;
  }
  if (spec->macSize) {
    // macParam points at this local, so it must live until both contexts have been created.
    CK_ULONG macLength = CK_ULONG(spec->macSize);
    SecDatum macParam = {0, reinterpret_cast<uint8_t*>(&macLength), sizeof macLength};
    // Both contexts are opened for signing, including the one that belongs to the peer's
    // direction.
    spec->clientMac = P11W_NewContext(macMech, slot, CKA_SIGN, spec->clientMacKey, &macParam);
    spec->serverMac = P11W_NewContext(macMech, slot, CKA_SIGN, spec->serverMacKey, &macParam);
    if (!spec->clientMac || !spec->serverMac) return -1;
  }
  return 0;
}

// ---- change cipher spec and finished ----

int SV3_SendChangeCipherSpec(SecureSocket* ss) {
  SecSsl3State* s = ss->ssl3;
  // Messages still in the buffer belong to the old spec and must leave before the pointers are
  // swapped; later they would be sent under the new keys.
  if (SV3_FlushHandshake(ss) < 0) return -1;
  const uint8_t one = 1;
  // The record itself, type 20 with the single byte 1, still goes out under the old write spec.
  if (SV3_WriteRecords(ss, 20, &one, 1, 0) < 0) return -1;
  SecSsl3CipherSpec* old = s->currentWrite;
  s->currentWrite = s->pendingWrite;
  s->pendingWrite = old;
  // Record sequence numbers restart at 0 with a new spec, and they feed the MAC, so both ends must
  // begin the count at the same point.
  old->writeSeq = 0;
  s->currentWrite->writeSeq = 0;
  // The old spec is cleared only when reading has left it too. A client that changes first moves
  // writing from A to B while currentRead is still A, so A is kept. A server that has already
  // switched reading to B finds A pending in both directions and resets it.
  if (s->pendingRead == s->pendingWrite) SV3_ResetSpec(s->pendingRead);
  return 0;
}

// The hash is computed before the append because a finished message does not cover itself. Callers
// run SV3_SendChangeCipherSpec first, so this is the first message under the new keys.
int SV3_SendFinished(SecureSocket* ss) {
  uint8_t hash[36];
  if (SV3_ComputeHandshakeHash(ss, IsServer(ss) ? SSL3_SENDER_SERVER : SSL3_SENDER_CLIENT, hash) < 0) return -1;
  if (SV3_AppendHeader(ss, 20, 36) < 0 || SV3_AppendHandshake(ss, hash, 36) < 0) return -1;
  return SV3_FlushHandshake(ss);
}

namespace {

// Ends the handshake. A resumed session already holds these values in its entry, so just a full
// handshake fills it in and offers it to the cache.
void Complete(SecureSocket* ss) {
  SecSsl3State* s = ss->ssl3;
  SecSocketSecurity* sec = ss->security;
  SecSsl2Handshake* hs = static_cast<SecSsl2Handshake*>(sec->handshake);
  SecSessionEntry* e = hs->session;
  if (e && !s->resuming) {
    e->suite = s->suite;
    e->compression = s->compression;
    e->policyLevel = uint8_t(s->policyLevel);
    // By now reading uses the newly negotiated spec, so currentRead holds this handshake's master
    // secret.
    if (s->currentRead->masterSecret) WrapMasterSecret(ss, e, s->currentRead->masterSecret);
    // An entry whose master secret could not be wrapped is useless for resuming and is not added.
    if (!ss->noSessionCache && sec->cacheAdd && e->masterSecretLength) sec->cacheAdd(ss);
  }
  s->state = SSL3_IDLE;
  ss->gather->readOffset = ss->gather->readLength = 0;
}

// expect is the hash SV3_HandleHandshakeMessage took before digesting this message. It is computed
// only in the state tested here, so the state test also guards against reading it unset.
int HandleFinished(SecureSocket* ss, const uint8_t* bytes, uint32_t length, const uint8_t expect[36]) {
  SecSsl3State* s = ss->ssl3;
  if (s->state != SSL3_WAIT_FINISHED || length != 36) return SV3_FailHandshake(ss);
  // Differences are collected over all 36 bytes, so the time taken does not show where the first
  // mismatch is.
  uint8_t diff = 0;
  for (int i = 0; i < 36; i++) diff |= uint8_t(bytes[i] ^ expect[i]);
  if (diff) return SV3_FailHandshake(ss);
  bool server = IsServer(ss);
  // The side that finishes second answers here: the server in a full handshake, the client in a
  // resumed one. The other side has already sent its finished message.
  if ((!server && s->resuming) || (server && !s->resuming)) {
    if (SV3_SendChangeCipherSpec(ss) < 0 || SV3_SendFinished(ss) < 0) return -1;
  }
  if (!server && s->stepUpPending && !s->resuming) {
    // The session of the export handshake is not kept; the next hello
    // offers the suites of the stronger level.
    if (ss->security->cacheRemove) ss->security->cacheRemove(ss);
    // Cleared before the new hello so that the second handshake runs on to Complete instead of
    // starting a third.
    s->stepUpPending = 0;
    return SV3_SendClientHello(ss);
  }
  Complete(ss);
  return 0;
}

// ---- client half ----

int HandleServerHello(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  SecSsl2Handshake* hs = static_cast<SecSsl2Handshake*>(ss->security->handshake);
  // In the alerts, the first number is the level, 1 for warning and 2 for fatal, and the second
  // the description; 10 is an unexpected message.
  if (s->state != SSL3_WAIT_SERVER_HELLO) {
    SV3_SendAlert(ss, 2, 10);
    return SSL_Fail(SSLERR_BAD_SERVER);
  }
  Reader r{bytes, length};
  uint32_t version = r.Num(2);
  const uint8_t* random = r.Take(32);
  uint32_t idLength = 0;
  const uint8_t* id = r.Var(1, &idLength);
  uint32_t suite = r.Num(2);
  uint32_t compression = r.Num(1);
  // The whole message is checked before any field is used: trailing bytes are refused, an ID over
  // 32 bytes would overrun the copy below, and the suite must pass the same test
  // SV3_SendClientHello used when offering suites.
  if (!r.ok || r.left || version != 0x0300 || idLength > 32 || compression != 0 ||
      !SSOCK_SuiteUsable(uint16_t(suite), s->policyLevel))
    return SV3_FailHandshake(ss);
  memcpy(s->serverRandom, random, 32);
  if (SV3_SetupSuite(ss, uint16_t(suite)) < 0) return SV3_FailHandshake(ss);
  s->compression = 0;
  SecSessionEntry* e = hs->session;
  // The server resumes by echoing the offered ID. A fresh entry has an ID length of 0, so the
  // nonzero test keeps an empty ID from counting as a match. The suite must also be the one the
  // session was made with.
  if (idLength && e && e->sessionIDLength == idLength && memcmp(e->sessionID, id, idLength) == 0 && e->suite == suite) {
    SecSymKey* master = SSL_UnwrapMasterSecret(e);
    if (master) {
      // The spec takes over this reference. No key exchange follows in a resumed handshake, so the
      // keys are derived right here and the server's change cipher spec comes next.
      s->pendingWrite->masterSecret = master;
      s->state = SSL3_WAIT_CHANGE_CIPHER;
      s->resuming = 1;
      if (ss->security->peerCert) SCERT_Release(ss->security->peerCert);
      // No certificate message arrives when resuming, so the peer certificate is restored from the
      // session.
      ss->security->peerCert = e->peerCert ? SCERT_AddRef(e->peerCert) : nullptr;
      return SV3_InitPendingCipher(ss, nullptr) < 0 ? SV3_FailHandshake(ss) : 0;
    }
  }
  // The server declined a session that was in the cache, so it is marked and removed before a new
  // entry takes its place.
  if (e && e->cacheState == 1) {
    e->resumable = 0;
    if (ss->security->cacheRemove) ss->security->cacheRemove(ss);
  }
  SecSessionEntry* fresh = NewSession(ss);
  if (!fresh) return SSL_Fail(SECERR_NO_MEMORY);
  // This releases the old session, so e must not be touched afterwards.
  SetSessionOf(ss, fresh);
  // The length may be 0, meaning that the server will not resume this session.
  memcpy(fresh->sessionID, id, idLength);
  fresh->sessionIDLength = uint8_t(idLength);
  s->resuming = 0;
  s->state = SSL3_WAIT_SERVER_CERT;
  return 0;
}

// Serves both sides. The first certificate in the list becomes peerCert; the others are imported
// and held in peerChain until the callbacks have judged the first one.
int HandleCertificate(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  SecSocketSecurity* sec = ss->security;
  bool server = IsServer(ss);
  if ((server && s->state != SSL3_WAIT_CLIENT_CERT) || (!server && s->state != SSL3_WAIT_SERVER_CERT)) {
    SV3_SendAlert(ss, 2, 10);
    return SSL_Fail(server ? SSLERR_BAD_CLIENT : SSLERR_BAD_SERVER);
  }
  // Results of an earlier handshake go first. SendClientKeyExchange prefers serverTempKey to the
  // certificate's key, so a leftover one would be used with the wrong server.
  if (sec->peerCert) SCERT_Release(sec->peerCert);
  sec->peerCert = nullptr;
  if (sec->serverTempKey) SKEY_FreePublicKey(static_cast<SecPublicKey*>(sec->serverTempKey));
  sec->serverTempKey = nullptr;
  ReleasePeerChain(s);
  Reader r{bytes, length};
  uint32_t total = r.Num(3);
  // The list length must cover the rest of the message exactly, and an empty list is refused.
  if (!r.ok || total != r.left || !total) {
    SV3_SendAlert(ss, 2, 42);
    return SSL_Fail(SSLERR_BAD_CERTIFICATE);
  }
  SecCertDB* db = SCERTDB_GetDefault();
  while (r.left) {
    uint32_t n = 0;
    const uint8_t* der = r.Var(3, &n);
    SecCertificate* cert = nullptr;
    if (r.ok && n) {
      SecDatum item = {0, const_cast<uint8_t*>(der), n};
      cert = SCERTDB_ImportTempCert(db, &item, nullptr, 0, 1);
    }
    // Reached on a truncated entry, an empty one or a failed import. Certificates accepted earlier
    // in the list are dropped too.
    if (!cert) {
      ReleasePeerChain(s);
      if (sec->peerCert) SCERT_Release(sec->peerCert);
      sec->peerCert = nullptr;
      SV3_SendAlert(ss, 2, 42);
      return SSL_Fail(SSLERR_BAD_CERTIFICATE);
    }
    if (!sec->peerCert) {
      sec->peerCert = cert;
    } else {
      // The array grows by one. The separate pointer keeps the old array reachable if realloc
      // fails, and the state still owns it then.
      auto* grown =
          static_cast<SecCertificate**>(realloc(s->peerChain, sizeof(SecCertificate*) * size_t(s->peerChainCount + 1)));
      if (!grown) {
        SCERT_Release(cert);
        return SSL_Fail(SECERR_NO_MEMORY);
      }
      s->peerChain = grown;
      s->peerChain[s->peerChainCount++] = cert;
    }
  }
  SKEY_InheritParams(sec->peerCert);
  // Without an authCertificate callback the certificate counts as refused. The badCertificate
  // callback can then overrule with 0, postpone the decision with -2, or let the refusal stand.
  int verdict = sec->authCertificate ? sec->authCertificate(sec->authCertificateArg, ss->fd, 1, server ? 1 : 0) : -1;
  if (verdict != 0) {
    int rc = sec->badCertificate ? sec->badCertificate(sec->badCertificateArg, ss->fd) : -1;
    if (rc != 0 && rc != -2) {
      // The error is read before the alert goes out, so that sending it can't replace the reason
      // reported to the caller.
      int32_t code = SERR_Get();
      SV3_SendAlert(ss, 2, 42);
      return SSL_Fail(code < 0 ? code : SSLERR_BAD_CERTIFICATE);
    }
    if (rc == -2) {
      // Parking: the next state is set now, because SSOCK_ResumeAfterCertificate goes straight on
      // to the waiting messages. The steps below are skipped here and done in that function.
      s->state =
          server ? SSL3_WAIT_CLIENT_KEY : (s->kea->exportLimited ? SSL3_WAIT_SERVER_KEY : SSL3_WAIT_CERT_REQUEST);
      return -2;
    }
  }
  // Step-up: a certificate good for it lets the client ask again at the
  // stronger level once this handshake has finished.
  if (!server && s->policyLevel == 1 && SSOCK_StepUpAllowed() &&
      SCERT_VerifyNow(SCERTDB_GetDefault(), sec->peerCert, 0, SCERT_USAGE_SSL_STEP_UP, sec->promptContext) == 0) {
    // The higher level affects no message of this handshake's hello; HandleFinished sees
    // stepUpPending and starts over with a new hello.
    s->policyLevel = 2;
    s->stepUpPending = 1;
  }
  ReleasePeerChain(s);
  SecSsl2Handshake* hs = static_cast<SecSsl2Handshake*>(sec->handshake);
  // The session keeps its own reference so that HandleServerHello can restore the certificate when
  // resuming.
  if (hs->session) {
    if (hs->session->peerCert) SCERT_Release(hs->session->peerCert);
    hs->session->peerCert = SCERT_AddRef(sec->peerCert);
  }
  if (server) {
    s->gotClientCert = 1;
    s->state = SSL3_WAIT_CLIENT_KEY;
  } else {
    s->state = s->kea->exportLimited || s->kea->kind == 4113 ? SSL3_WAIT_SERVER_KEY : SSL3_WAIT_CERT_REQUEST;
  }
  return 0;
}

// MD5 then SHA-1 over (client random, server random, params).
int ParamsHash(SecSsl3State* s, const uint8_t* params, uint32_t length, uint8_t out[36]) {
  // params is the signed part of the message without the signature. The MD5 digest lands in bytes
  // 0 to 15 of out and the SHA-1 digest in 16 to 35.
  std::vector<uint8_t> all(64 + length);
  memcpy(all.data(), s->clientRandom, 32);
  memcpy(all.data() + 32, s->serverRandom, 32);
  memcpy(all.data() + 64, params, length);
  if (P11W_HashBuffer(3, out, all.data(), uint32_t(all.size())) < 0) return -1;
  return P11W_HashBuffer(4, out + 16, all.data(), uint32_t(all.size()));
}

// Accepts a temporary RSA key from the server, after checking that the certificate's key signed it
// together with both randoms. SendClientKeyExchange then uses it in place of the certificate's
// key.
int HandleServerKeyExchange(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  SecSocketSecurity* sec = ss->security;
  if ((s->state != SSL3_WAIT_SERVER_KEY && s->state != SSL3_WAIT_SERVER_CERT) || !sec->peerCert || s->kea->kind != 1)
    return SV3_FailHandshake(ss);
  Reader r{bytes, length};
  uint32_t modLen = 0, expLen = 0, sigLen = 0;
  const uint8_t* mod = r.Var(2, &modLen);
  const uint8_t* exp = r.Var(2, &expLen);
  // Measured between the two reads, this is the length of the signed part. A 64-byte modulus and a
  // 3-byte exponent give 2 + 64 + 2 + 3 = 71.
  uint32_t paramsLength = length - r.left;
  const uint8_t* sig = r.Var(2, &sigLen);
  if (!r.ok || r.left || !modLen || !expLen) return SV3_FailHandshake(ss);
  uint8_t hash[36];
  if (ParamsHash(s, bytes, paramsLength, hash) < 0) return SV3_FailHandshake(ss);
  SecPublicKey* key = SKEY_PublicKeyOfCert(sec->peerCert);
  if (!key) return SV3_FailHandshake(ss);
  SecDatum digest = {0, hash, 36};
  // DSA-style keys sign just the SHA-1 half, 20 bytes from offset 16; RSA signs all 36.
  if (key->keyType == SKEY_DSA_KEY || key->keyType == SKEY_KEA_KEY) digest = {0, hash + 16, 20};
  else if (key->keyType != SKEY_RSA_KEY) {
    SKEY_FreePublicKey(key);
    return SSL_Fail(SECERR_BAD_KEY);
  }
  SecDatum sigItem = {0, const_cast<uint8_t*>(sig), sigLen};
  int ok = P11W_Verify(key, &sigItem, &digest, sec->promptContext);
  SKEY_FreePublicKey(key);
  if (ok < 0) return SV3_FailHandshake(ss);
  // A bare RSA key record: modulus and exponent.
  std::vector<uint8_t> der;
  // DER integers are signed, so a leading byte of 0x80 or more needs a 0 in front: C1 becomes 00
  // C1, while 01 00 01 stays as it is. Reading p[0] relies on the zero-length check above.
  auto integer = [&](const uint8_t* p, uint32_t n) {
    std::vector<uint8_t> v;
    if (p[0] & 0x80) v.push_back(0);
    v.insert(v.end(), p, p + n);
    return v;
  };
  // Writes tag, length and body. A 65-byte body has the length 41, one of 129 bytes has 81 81, and
  // one of 257 has 82 01 01. Two length bytes are enough because kMaxMessage limits the incoming
  // message.
  auto tlv = [](uint8_t tag, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> o = {tag};
    size_t n = body.size();
    if (n < 0x80) o.push_back(uint8_t(n));
    else if (n < 0x100) o.insert(o.end(), {0x81, uint8_t(n)});
    else o.insert(o.end(), {0x82, uint8_t(n >> 8), uint8_t(n)});
    o.insert(o.end(), body.begin(), body.end());
    return o;
  };
  std::vector<uint8_t> m = tlv(0x02, integer(mod, modLen)), e = tlv(0x02, integer(exp, expLen));
  m.insert(m.end(), e.begin(), e.end());
  der = tlv(0x30, m);
  SecDatum item = {0, der.data(), uint32_t(der.size())};
  SecPublicKey* temp = SKEY_DecodeRsaPublicKey(&item);
  if (!temp) return SV3_FailHandshake(ss);
  // The state moves on below, so a second key message in this handshake is refused and can't
  // overwrite this pointer.
  sec->serverTempKey = temp;
  s->state = SSL3_WAIT_CERT_REQUEST;
  return 0;
}

int HandleCertificateRequest(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  SecSocketSecurity* sec = ss->security;
  if (s->state != SSL3_WAIT_SERVER_KEY && s->state != SSL3_WAIT_CERT_REQUEST) {
    SV3_SendAlert(ss, 2, 10);
    return SSL_Fail(SSLERR_BAD_SERVER);
  }
  Reader r{bytes, length};
  uint32_t typesLength = 0, namesLength = 0;
  // The list of certificate types is stepped over and not used.
  r.Var(1, &typesLength);
  const uint8_t* names = r.Var(2, &namesLength);
  if (!r.ok) {
    SV3_SendAlert(ss, 2, 40);
    return SSL_Fail(SSLERR_BAD_SERVER);
  }
  Reader n{names, namesLength};
  std::vector<SecDatum> caNames;
  while (n.left) {
    uint32_t one = 0;
    const uint8_t* name = n.Var(2, &one);
    if (!n.ok) break;
    // The names point into the message buffer, so the callback has to copy whatever it wants to
    // keep after it returns.
    caNames.push_back({0, const_cast<uint8_t*>(name), one});
  }
  if (!n.ok || r.left) {
    SV3_SendAlert(ss, 2, 10);
    return SSL_Fail(SSLERR_BAD_SERVER);
  }
  // Set before the callback so that a parked handshake can continue with hello done without
  // further changes.
  s->state = SSL3_WAIT_HELLO_DONE;
  SecCertificate* cert = nullptr;
  SecPrivateKey* key = nullptr;
  SecCaNameList list = {int(caNames.size()), caNames.data()};
  // Having no callback counts as declining. On success the state takes over the certificate and
  // key references; -2 parks until SSOCK_ResumeClientAuth supplies them.
  int rc = sec->clientAuthData ? sec->clientAuthData(sec->clientAuthDataArg, ss->fd, &list, &cert, &key) : -1;
  if (rc == -2) return -2;
  if (rc >= 0 && cert && key) {
    s->clientChain = SCERT_BuildChain(cert, SCERT_USAGE_SSL_CLIENT, 0);
    if (s->clientChain) {
      s->clientCert = cert;
      s->clientKey = key;
      return 0;
    }
  }
  if (cert) SCERT_Release(cert);
  if (key) P11W_FreePrivateKey(key);
  // A warning with description 41, no certificate, tells the server that the client has none to
  // send. The handshake continues without one.
  return SV3_SendAlert(ss, 1, 41);
}

// Generates the pre-master secret in a token, encrypts it to the server's RSA key and derives the
// pending keys from it before queuing the message.
int SendClientKeyExchange(SecureSocket* ss) {
  SecSsl3State* s = ss->ssl3;
  SecSocketSecurity* sec = ss->security;
  if (s->kea->kind != 1) return SV3_FailHandshake(ss);
  SecPublicKey* owned = nullptr;
  // The temporary key belongs to the socket and must not be freed here. owned is set only for a
  // key extracted from the certificate, and each exit after that frees it.
  SecPublicKey* key = static_cast<SecPublicKey*>(sec->serverTempKey);
  if (!key) key = owned = SKEY_PublicKeyOfCert(sec->peerCert);
  if (!key || key->keyType != SKEY_RSA_KEY) {
    if (owned) SKEY_FreePublicKey(owned);
    return SV3_FailHandshake(ss);
  }
  const SecDatum& modulus = key->u.rsa.modulus;
  uint32_t size = modulus.len;
  const uint8_t* m = modulus.data;
  while (size && !*m) m++, size--;
  // Leading zeros were stripped above so that the real key size is compared: 65 bytes starting
  // with 00 count as 64, or 512 bits, which passes a limit of 512.
  if (s->kea->exportLimited && int(size) * 8 > s->kea->limitBits) {
    if (owned) SKEY_FreePublicKey(owned);
    return SSL_Fail(SSLERR_BAD_SERVER);
  }
  // A slot that can also do the bulk cipher is tried first; the retry below asks just for
  // generation and RSA. With cipher 0 the third entry is left out.
  CK_MECHANISM_TYPE mechs[3] = {CKM_SSL3_PRE_MASTER_KEY_GEN, CKM_RSA_PKCS, s->pendingWrite->bulk->mechanism};
  SecSlot* slot = P11W_BestSlotForMechanisms(mechs, s->pendingWrite->bulk->index ? 3 : 2, sec->promptContext);
  if (!slot) slot = P11W_BestSlotForMechanisms(mechs, 2, sec->promptContext);
  if (!slot) {
    if (owned) SKEY_FreePublicKey(owned);
    return SSL_Fail(SECERR_NO_MODULE);
  }
  CK_VERSION version = {3, 0};
  SecDatum vparam = {0, reinterpret_cast<uint8_t*>(&version), sizeof version};
  SecSymKey* pms = P11W_GenerateSymKey(slot, CKM_SSL3_PRE_MASTER_KEY_GEN, &vparam, 48, sec->promptContext);
  P11W_ReleaseSlot(slot);
  if (!pms) {
    if (owned) SKEY_FreePublicKey(owned);
    return -1;
  }
  // RSA output is as long as the modulus. At least one byte is allocated so that the buffer
  // pointer is usable even for an empty modulus.
  std::vector<uint8_t> wrapped(size ? size : 1);
  SecDatum out = {0, wrapped.data(), uint32_t(wrapped.size())};
  int rc = P11W_PubWrapSymKey(CKM_RSA_PKCS, key, pms, &out);
  if (owned) SKEY_FreePublicKey(owned);
  if (rc == 0) rc = SV3_InitPendingCipher(ss, pms);
  P11W_FreeSymKey(pms);
  if (rc < 0) return -1;
  // In SSL 3.0 the encrypted secret is the entire body, with no length prefix of its own.
  if (SV3_AppendHeader(ss, 16, out.len) < 0 || SV3_AppendHandshake(ss, out.data, out.len) < 0) return -1;
  return 0;
}

// Each certificate costs its size plus a 3-byte length. Two of 500 and 700 bytes give a list of
// 1206 and a message of 1209 with the list's own length.
int SendCertificateList(SecureSocket* ss, const SecDatum* certs, int count) {
  uint32_t total = 0;
  for (int i = 0; i < count; i++) total += 3 + certs[i].len;
  if (SV3_AppendHeader(ss, 11, total + 3) < 0 || SV3_AppendNumber(ss, total, 3) < 0) return -1;
  for (int i = 0; i < count; i++)
    if (SV3_AppendVariable(ss, certs[i].data, certs[i].len, 3) < 0) return -1;
  return 0;
}

// Signs the transcript so far to prove possession of the client key. The hash uses the master
// secret, so SendClientKeyExchange must have run before.
int SendCertificateVerify(SecureSocket* ss) {
  SecSsl3State* s = ss->ssl3;
  uint8_t hash[36];
  if (SV3_ComputeHandshakeHash(ss, 0, hash) < 0) return -1;
  SecDatum digest = {0, hash, 36};
  if (s->clientKey->keyType == SKEY_DSA_KEY || s->clientKey->keyType == SKEY_KEA_KEY) digest = {0, hash + 16, 20};
  else if (s->clientKey->keyType != SKEY_RSA_KEY) return SSL_Fail(SECERR_INVALID_KEY);
  int len = P11W_SignatureLength(s->clientKey);
  if (len <= 0) return -1;
  std::vector<uint8_t> sig(size_t(len) + 8);
  SecDatum out = {0, sig.data(), uint32_t(sig.size())};
  if (P11W_Sign(s->clientKey, &out, &digest) < 0) return -1;
  if (SV3_AppendHeader(ss, 15, out.len + 2) < 0 || SV3_AppendVariable(ss, out.data, out.len, 2) < 0) return -1;
  // The private key is needed for this one signature and is released straight after it.
  P11W_FreePrivateKey(s->clientKey);
  s->clientKey = nullptr;
  return 0;
}

int HandleServerHelloDone(SecureSocket* ss, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  // Server key exchange and certificate request are optional, so any state in this range is
  // accepted. The test depends on the enum keeping these states in order. A server certificate is
  // required, as its key is needed next.
  if (s->state < SSL3_WAIT_SERVER_CERT || s->state > SSL3_WAIT_HELLO_DONE || !ss->security->peerCert) {
    SV3_SendAlert(ss, 2, 10);
    return SSL_Fail(SSLERR_BAD_SERVER);
  }
  if (length) return SV3_FailHandshake(ss);
  // Taken once up front, because the certificate message and its verify message must be sent
  // together or not at all.
  bool sendCert = s->clientCert && s->clientKey && s->clientChain;
  if (sendCert && SendCertificateList(ss, s->clientChain->certs, s->clientChain->count) < 0) return -1;
  // The order is fixed by the protocol: certificate, key exchange, certificate verify, change
  // cipher spec, finished. The later steps use the keys made by the key exchange.
  if (SendClientKeyExchange(ss) < 0) return -1;
  if (sendCert && SendCertificateVerify(ss) < 0) return -1;
  if (SV3_SendChangeCipherSpec(ss) < 0 || SV3_SendFinished(ss) < 0) return -1;
  s->state = SSL3_WAIT_CHANGE_CIPHER;
  return 0;
}

}  // namespace

// Starts the first handshake as well as a renegotiation, an answer to a hello request and the
// second round of a step-up. The transcript is restarted before anything is appended.
int SV3_SendClientHello(SecureSocket* ss) {
  SecSsl3State* s = SV3_EnsureState(ss);
  if (!s) return -1;
  SecSocketSecurity* sec = ss->security;
  SecSsl2Handshake* hs = SSL_Handshake(ss);
  SV3_RestartHashes(s);
  s->state = SSL3_WAIT_SERVER_HELLO;
  s->resuming = 0;
  SecSessionEntry* e = nullptr;
  if (!ss->noSessionCache) {
    e = SSOCK_SessionLookup(reinterpret_cast<sockaddr*>(&hs->peer), hs->peerLength, ss->peerID, sec->peerHostName);
    // An entry for another protocol version is left in the cache; just the reference from the
    // lookup is given back.
    if (e && e->version != 0x0300) {
      SSOCK_SessionRelease(e);
      e = nullptr;
    }
    if (e) {
      // Tries the unwrap before offering the session, since the token may have changed since it
      // was cached. The key is dropped again; HandleServerHello unwraps it anew if the server
      // agrees to resume.
      SecSymKey* probe = SSL_UnwrapMasterSecret(e);
      if (!probe) {
        SSOCK_SessionUncache(e);
        SSOCK_SessionRelease(e);
        e = nullptr;
      } else {
        P11W_FreeSymKey(probe);
        ss->version = 0x0300;
        // Suites are offered at the level the session was made under, with a stored 0 read as
        // level 1.
        s->policyLevel = e->policyLevel ? e->policyLevel : 1;
      }
    }
  }
  if (!e) {
    e = NewSession(ss);
    if (!e) return SSL_Fail(SECERR_NO_MEMORY);
    // An empty ID asks the server for a new session.
    e->sessionIDLength = 0;
  }
  SetSessionOf(ss, e);
  sec->sendRecord = SV3_SendApplicationData;
  int count = SSOCK_CountUsableSuites(s->policyLevel);
  if (!count) return SSL_Fail(SSLERR_SSL_DISABLED);
  if (SSL_Random(s->clientRandom) < 0) return -1;
  // The 38 is version 2, random 32, ID length 1, suite list length 2 and method count 1; the last
  // 1 is the compression method. An empty ID and 10 suites give 38 + 20 + 1 = 59.
  if (SV3_AppendHeader(ss, 1, 38u + e->sessionIDLength + 2u * uint32_t(count) + 1u) < 0 ||
      SV3_AppendNumber(ss, 0x0300, 2) < 0 || SV3_AppendHandshake(ss, s->clientRandom, 32) < 0 ||
      SV3_AppendVariable(ss, e->sessionID, e->sessionIDLength, 1) < 0 ||
      SV3_AppendNumber(ss, 2u * uint32_t(count), 2) < 0)
    return -1;
  int written = 0;
  for (int i = 0; i < SSOCK_PreferenceCount(); i++) {
    uint16_t suite = SSOCK_PreferenceSuite(i);
    if (!SSOCK_SuiteUsable(suite, s->policyLevel)) continue;
    // The number of suites is already in the header, so a list that turns out longer or shorter
    // than the count stops the hello instead of sending a wrong length.
    if (++written > count || SV3_AppendNumber(ss, suite, 2) < 0) return SSL_Fail(SECERR_LIBRARY_FAILURE);
  }
  if (written != count) return SSL_Fail(SECERR_LIBRARY_FAILURE);
  // One compression method is offered, number 0, which is no compression.
  if (SV3_AppendNumber(ss, 1, 1) < 0 || SV3_AppendNumber(ss, 0, 1) < 0) return -1;
  return SV3_FlushHandshake(ss);
}

// Continues in SSL 3.0 after a version 2 hello was sent. bytes is that hello; it opens the
// transcript in place of a version 3 one, so the hashes must be restarted before it is digested.
int SV3_BeginFromV2Hello(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = SV3_EnsureState(ss);
  if (!s) return -1;
  SecSsl2Handshake* hs = SSL_Handshake(ss);
  // The 16-byte challenge serves as the client random, right-aligned with 16 zero bytes in front.
  memset(s->clientRandom, 0, 16);
  memcpy(s->clientRandom + 16, hs->challenge, 16);
  SV3_RestartHashes(s);
  if (P11W_DigestOp(s->md5Hash, bytes, length) < 0 || P11W_DigestOp(s->shaHash, bytes, length) < 0) return -1;
  s->state = SSL3_WAIT_SERVER_HELLO;
  return 0;
}

// Dispatches one complete message. The type comes from s->header, which must still hold this
// message's header because it is digested here too.
int SV3_HandleHandshakeMessage(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  int type = s->header[0];
  bool server = IsServer(ss);
  uint8_t expect[36];
  // The expected hash covers the messages before this one, so it must be taken before the digest
  // calls below. The same goes for certificate verify.
  if (type == 20 && s->state == SSL3_WAIT_FINISHED &&
      SV3_ComputeHandshakeHash(ss, server ? SSL3_SENDER_CLIENT : SSL3_SENDER_SERVER, expect) < 0)
    return -1;
  if (type == 15 && server && s->state == SSL3_WAIT_CERT_VERIFY && SV3_ComputeHandshakeHash(ss, 0, expect) < 0)
    return -1;
  // A client hello opens a new transcript, so whatever an earlier handshake left is discarded
  // first.
  if (type == 1) SV3_RestartHashes(s);
  // Hello requests (type 0) stay out of the transcript. For other types the header is digested
  // separately, as bytes holds just the body.
  if (type != 0) {
    if (P11W_DigestOp(s->md5Hash, s->header, 4) < 0 || P11W_DigestOp(s->shaHash, s->header, 4) < 0) return -1;
    if (length && (P11W_DigestOp(s->md5Hash, bytes, length) < 0 || P11W_DigestOp(s->shaHash, bytes, length) < 0))
      return -1;
  }
  switch (type) {
    case 0:
      if (server || length) break;
      // A hello is already on its way, so the request needs no answer. In a state other than this
      // one and idle it is an error.
      if (s->state == SSL3_WAIT_SERVER_HELLO) return 0;
      if (s->state != SSL3_IDLE) break;
      if (ss->security->cacheRemove) ss->security->cacheRemove(ss);
      ss->currentStep = SSOCK_GatherStep;
      return SV3_SendClientHello(ss);
    case 1:
      if (!server) break;
      // A client's renegotiation: the runner takes the reads from here.
      if (s->state == SSL3_IDLE) ss->currentStep = SSOCK_GatherStep;
      return SV3_HandleClientHello(ss, bytes, length);
    case 2:
      if (server) break;
      return HandleServerHello(ss, bytes, length);
    case 11: return HandleCertificate(ss, bytes, length);
    case 12:
      if (server) break;
      return HandleServerKeyExchange(ss, bytes, length);
    case 13:
      if (server) break;
      return HandleCertificateRequest(ss, bytes, length);
    case 14:
      if (server) break;
      return HandleServerHelloDone(ss, length);
    case 15:
      if (!server) break;
      return SV3_HandleCertificateVerify(ss, bytes, length, expect);
    case 16:
      if (!server) break;
      return SV3_HandleClientKeyExchange(ss, bytes, length);
    case 20: return HandleFinished(ss, bytes, length, expect);
    default: break;
  }
  return SV3_FailHandshake(ss);
}

// Splits the record stream into messages, which may span records or share one. headerCount and
// message keep the progress between calls.
int SV3_HandleHandshakeBytes(SecureSocket* ss, const uint8_t* bytes, uint32_t length) {
  SecSsl3State* s = ss->ssl3;
  while (length) {
    if (s->headerCount < 4) {
      s->header[s->headerCount++] = *bytes++;
      length--;
      if (s->headerCount < 4) continue;
      s->messageLength = uint32_t(s->header[1]) << 16 | uint32_t(s->header[2]) << 8 | s->header[3];
      if (s->messageLength > kMaxMessage) return SV3_FailHandshake(ss);
      s->message.length = 0;
      // An empty message is dispatched at once. Waiting for body bytes would delay it until the
      // next record, which may not come while the peer waits for an answer.
      if (s->messageLength == 0) {
        s->headerCount = 0;
        int rc = SV3_HandleHandshakeMessage(ss, nullptr, 0);
        if (rc < 0) return rc;
      }
      continue;
    }
    uint32_t need = s->messageLength - s->message.length;
    int rc;
    // When the whole body is in this input it is handled in place without copying.
    if (s->message.length == 0 && length >= need) {
      s->headerCount = 0;
      rc = SV3_HandleHandshakeMessage(ss, bytes, need);
    } else {
      // Collects a split body. If 300 of 1000 bytes arrive first, they are stored and the call
      // returns; a following input of 900 supplies the missing 700, and its last 200 start the
      // next message.
      uint32_t n = length < need ? length : need;
      if (SSOCK_BufferAppend(&s->message, bytes, n) < 0) return -1;
      if (n < need) return 0;
      s->headerCount = 0;
      rc = SV3_HandleHandshakeMessage(ss, s->message.bytes, s->message.length);
      s->message.length = 0;
      need = n;
    }
    bytes += need;
    length -= need;
    if (rc == -2) {
      // Parked: what is left of this record waits for the resume.
      s->leftover.length = 0;
      if (length && SSOCK_BufferAppend(&s->leftover, bytes, length) < 0) return -1;
      return -2;
    }
    if (rc < 0) return rc;
  }
  return 0;
}

// Renegotiates an established, idle SSL 3.0 connection. The cached session is dropped first; a
// server then asks the client for a hello, while a client sends one itself.
int SSOCK_RedoHandshake(int fd) {
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss) return -1;
  if (!ss->useSecurity || !ss->handshakeDone || !ss->ssl3 || ss->version != 0x0300 || ss->ssl3->state != SSL3_IDLE)
    return SSL_Fail(SECERR_INVALID_ARGS);
  if (ss->security->cacheRemove) ss->security->cacheRemove(ss);
  ss->currentStep = SSOCK_GatherStep;
  if (IsServer(ss)) return SV3_SendHelloRequest(ss);
  return SV3_SendClientHello(ss);
}

namespace {

// Handles the handshake bytes that waited behind the parked message.
int ContinueParked(SecureSocket* ss) {
  SecSsl3State* s = ss->ssl3;
  ss->currentStep = SSOCK_GatherStep;
  if (!s->leftover.length) return 0;
  // The bytes are copied and the buffer emptied before they are handled, because another message
  // among them may park again and store its own remainder in the same buffer.
  std::vector<uint8_t> rest(s->leftover.bytes, s->leftover.bytes + s->leftover.length);
  s->leftover.length = 0;
  int rc = SV3_HandleHandshakeBytes(ss, rest.data(), uint32_t(rest.size()));
  // Being parked again is not an error for the caller that resumed.
  return rc == -2 ? 0 : rc;
}

}  // namespace

// Continues after the application has accepted a postponed certificate. It makes up the step-up
// check, the release of the chain and the session's copy of the certificate, which
// HandleCertificate skipped, then handles the waiting messages.
int SSOCK_ResumeAfterCertificate(int fd) {
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss || !ss->security) return -1;
  if (ss->version != 0x0300 || !ss->ssl3) return SV2_AfterCertificate(ss);
  SecSsl3State* s = ss->ssl3;
  SecSocketSecurity* sec = ss->security;
  if (!IsServer(ss) && s->policyLevel == 1 && SSOCK_StepUpAllowed() && sec->peerCert &&
      SCERT_VerifyNow(SCERTDB_GetDefault(), sec->peerCert, 0, SCERT_USAGE_SSL_STEP_UP, sec->promptContext) == 0) {
    s->policyLevel = 2;
    s->stepUpPending = 1;
  }
  ReleasePeerChain(s);
  SecSsl2Handshake* hs = static_cast<SecSsl2Handshake*>(sec->handshake);
  if (hs && hs->session && sec->peerCert) {
    if (hs->session->peerCert) SCERT_Release(hs->session->peerCert);
    hs->session->peerCert = SCERT_AddRef(sec->peerCert);
  }
  if (IsServer(ss)) s->gotClientCert = 1;
  return ContinueParked(ss);
}

// Continues after a postponed client certificate choice. The state takes its own references to the
// certificate and key, so the caller keeps its own, but a chain passed in is taken over on
// success.
int SSOCK_ResumeClientAuth(int fd, SecCertificate* certificate, SecPrivateKey* privateKey, SecCertChain* chain) {
  SecureSocket* ss = SSOCK_FindState(fd);
  if (!ss || !ss->security) return -1;
  if (ss->version != 0x0300 || !ss->ssl3) return SV2_ResumeClientAuth(ss, certificate, privateKey);
  SecSsl3State* s = ss->ssl3;
  if (certificate && privateKey) {
    s->clientChain = chain ? chain : SCERT_BuildChain(certificate, SCERT_USAGE_SSL_CLIENT, 0);
    s->clientKey = SKEY_CopyPrivateKey(privateKey);
    s->clientCert = SCERT_AddRef(certificate);
  }
  // The three are needed together. If one is missing the others are dropped and cleared, so
  // HandleServerHelloDone sends no certificate, and the server gets the same warning as when the
  // callback declines.
  if (!s->clientCert || !s->clientKey || !s->clientChain) {
    if (s->clientCert) SCERT_Release(s->clientCert);
    if (s->clientKey) P11W_FreePrivateKey(s->clientKey);
    // A chain supplied by the caller is not freed here; on this path it still belongs to the
    // caller.
    if (s->clientChain && s->clientChain != chain) SCERT_FreeChain(s->clientChain);
    s->clientCert = nullptr;
    s->clientKey = nullptr;
    s->clientChain = nullptr;
    if (SV3_SendAlert(ss, 1, 41) < 0) return -1;
  }
  return ContinueParked(ss);
}
