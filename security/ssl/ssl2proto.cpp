// The SSL 2.0 protocol after the hellos: the client's master key, the
// server's verify and finished messages, the records with their MD5 MAC and
// stream or block ciphers, and the session reuse of a client.
//
// Keys are made in the token from the key material (raw keys of the cipher
// kind); MAC secrets stay in the security record, wiped when it is freed.
// The server keeps no SSL 2.0 sessions: every offered session ID is unknown.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/ssl/sslint.h"
#include "security/ssl/sslproto.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/secitem.h"
#include "security/token/secoid.h"
#include "security/token/secsign.h"

namespace {

// One row per SSL 2.0 cipher kind. blockShift is the base-2 logarithm of blockSize (8 gives 3),
// and a blockSize of 1 marks a stream cipher, which takes no IV and no padding.
struct KindDef {
  CK_MECHANISM_TYPE mechanism;
  int blockSize;
  int blockShift;
  int bits;  // of the cipher spec
};

// Null means the kind can't be used: it is out of range or, like kind 5, has no mechanism. Callers
// test for this before they read bits or blockSize.
const KindDef* Kind(int kind) {
  static const KindDef kinds[8] = {{0, 0, 0, 0},       {0x111, 1, 0, 128}, {0x111, 1, 0, 128}, {0x102, 8, 3, 128},
                                   {0x102, 8, 3, 128}, {0, 0, 0, 128},     {0x122, 8, 3, 64},  {0x133, 8, 3, 192}};
  return kind >= 1 && kind <= 7 && kinds[kind].mechanism ? &kinds[kind] : nullptr;
}

int CipherOp(void* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t inLen) {
  return P11W_CipherOp(static_cast<SecCryptoContext*>(cx), out, outLen, maxOut, in, inLen);
}
void FreeCx(void* cx, int freeIt) { P11W_FreeContext(static_cast<SecCryptoContext*>(cx), freeIt); }

// Replaces the contents with a copy, wiping the old bytes first. The source must not lie inside
// the old data, which is freed before the copy. At least one byte is allocated, so an empty value
// still has a non-null pointer and null can only mean that memory ran out.
bool SetDatum(SecDatum* d, const uint8_t* bytes, uint32_t n) {
  if (d->data) {
    memset(d->data, 0, d->len);
    free(d->data);
  }
  d->data = static_cast<uint8_t*>(malloc(n ? n : 1));
  d->len = d->data ? n : 0;
  if (d->data && n) memcpy(d->data, bytes, n);
  return d->data != nullptr;
}

void Put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// MD5(secret, data, padding, sequence).
int Mac(const SecDatum& secret, const uint8_t* data, uint32_t length, uint32_t seq, uint8_t out[16]) {
  // The buffer holds the secret, so it is wiped below whether or not the hash succeeded.
  std::vector<uint8_t> all(secret.data, secret.data + secret.len);
  all.insert(all.end(), data, data + length);
  uint8_t s[4];
  Put32(s, seq);
  all.insert(all.end(), s, s + 4);
  int rc = P11W_HashBuffer(3, out, all.data(), uint32_t(all.size()));
  memset(all.data(), 0, all.size());
  return rc;
}

SecSsl2Handshake* Hs(SecureSocket* ss) { return static_cast<SecSsl2Handshake*>(ss->security->handshake); }

}  // namespace

// Each block is MD5 over the master key, a digit counting from '0', the challenge and the
// connection ID. Kind 6 uses one block as 8 + 8 bytes, kind 7 three as 24 + 24, the rest two as 16
// + 16. The result doesn't depend on the side, so client and server derive the same pair; hs must
// already hold both random values.
int SV2_MakeKeyMaterial(SecSsl2Handshake* hs, int kind, const uint8_t* master, uint32_t masterLength) {
  int blocks = kind == 6 ? 1 : kind == 7 ? 3 : 2;
  uint8_t material[48];
  for (int i = 0; i < blocks; i++) {
    std::vector<uint8_t> in(master, master + masterLength);
    in.push_back(uint8_t('0' + i));
    in.insert(in.end(), hs->challenge, hs->challenge + 16);
    in.insert(in.end(), hs->connectionID, hs->connectionID + 16);
    if (P11W_HashBuffer(3, material + 16 * i, in.data(), uint32_t(in.size())) < 0) return -1;
  }
  uint32_t half = kind == 6 ? 8 : kind == 7 ? 24 : 16;
  memcpy(hs->clientReadKey, material, half);
  memcpy(hs->clientWriteKey, material + half, half);
  hs->keyLength = half;
  memset(material, 0, sizeof material);
  return 0;
}

// Derives the keys from the session's master key and readies both directions, but doesn't switch
// encryption on; SV2_StartEncrypted does that. The session must already carry its kind, master key
// and key argument, and the handshake its challenge and connection ID.
int SV2_SetupCipher(SecureSocket* ss, SecSessionEntry* session, int isClient) {
  SecSocketSecurity* sec = ss->security;
  SecSsl2Handshake* hs = Hs(ss);
  const KindDef* k = Kind(session->cipherKind);
  if (!k) return SSL_Fail(SSLERR_NO_CYPHER_OVERLAP);
  if (SV2_MakeKeyMaterial(hs, session->cipherKind, session->masterKey.data, session->masterKey.len) < 0) return -1;
  // Both names take the client's view, so a server writes with clientReadKey and reads with
  // clientWriteKey. Swapping them on one side alone would make its first encrypted record fail the
  // MAC.
  const uint8_t* writeKey = isClient ? hs->clientWriteKey : hs->clientReadKey;
  const uint8_t* readKey = isClient ? hs->clientReadKey : hs->clientWriteKey;
  // The same key serves as cipher key and as MAC secret in each direction.
  if (!SetDatum(&sec->sendMacSecret, writeKey, hs->keyLength) ||
      !SetDatum(&sec->receiveMacSecret, readKey, hs->keyLength))
    return SSL_Fail(SECERR_NO_MEMORY);
  // This only borrows the session's key argument, which is the IV for block ciphers. Stream kinds
  // pass no IV at all.
  SecDatum iv = {0, session->keyArg.data, session->keyArg.len};
  SecDatum* param = P11W_ParamFromIV(k->mechanism, k->blockSize > 1 ? &iv : nullptr);
  SecDatum wk = {0, const_cast<uint8_t*>(writeKey), hs->keyLength};
  SecDatum rk = {0, const_cast<uint8_t*>(readKey), hs->keyLength};
  // Contexts from an earlier setup are destroyed with the hook that belongs to them, before the
  // hook and the pointers are replaced.
  if (sec->destroyContext) {
    if (sec->readContext) sec->destroyContext(sec->readContext, 1);
    if (sec->writeContext) sec->destroyContext(sec->writeContext, 1);
  }
  sec->writeContext = P11W_NewContextForRawKey(nullptr, k->mechanism, 1, CKA_ENCRYPT, &wk, param, sec->promptContext);
  sec->readContext = P11W_NewContextForRawKey(nullptr, k->mechanism, 1, CKA_DECRYPT, &rk, param, sec->promptContext);
  if (param) P11W_FreeParam(param);
  sec->encrypt = CipherOp;
  sec->decrypt = CipherOp;
  sec->destroyContext = FreeCx;
  // Tested after the hooks are in place, so if just one context could be made, destroyContext is
  // already set for freeing it.
  if (!sec->writeContext || !sec->readContext) return -1;
  sec->blockSize = k->blockSize;
  sec->blockShift = k->blockShift;
  sec->cipherIndex = session->cipherKind;
  sec->keyBits = session->keyBits;
  sec->secretKeyBits = session->secretKeyBits;
  return 0;
}

// Switches both directions at once, so it must run after SV2_SetupCipher has set blockSize and
// after the last clear record. The client calls it once its master key message is out, the server
// once that message has been read.
void SV2_StartEncrypted(SecureSocket* ss) {
  ss->gather->encrypted = 1;
  ss->security->sendRecord = ss->security->blockSize == 1 ? SV2_SendStream : SV2_SendBlock;
}

// Each record is a two-byte header and then the encrypted MAC and data. A 17-byte message makes 33
// bytes, with the header 0x80 0x21. The largest chunk, 32736 plus 16 for the MAC, still fits the
// 15-bit length.
int SV2_SendStream(SecureSocket* ss, const uint8_t* bytes, int length, int flags) {
  SecSocketSecurity* sec = ss->security;
  int sent = 0;
  while (sent < length) {
    uint32_t n = uint32_t(length - sent < 32736 ? length - sent : 32736);
    std::vector<uint8_t> plain(16 + n), record(2 + 16 + n);
    if (Mac(sec->sendMacSecret, bytes + sent, n, sec->sendSequence, plain.data()) < 0) return sent ? sent : -1;
    memcpy(plain.data() + 16, bytes + sent, n);
    uint32_t out = 0;
    if (sec->encrypt(sec->writeContext, record.data() + 2, &out, 16 + n, plain.data(), 16 + n) < 0)
      return sent ? sent : -1;
    record[0] = uint8_t(0x80 | ((16 + n) >> 8));
    record[1] = uint8_t(16 + n);
    // The number was used in the MAC above and moves on before sending, since a record that is
    // merely queued has used it up as well.
    sec->sendSequence++;
    if (SSL_SendOrQueue(ss, record.data(), uint32_t(record.size()), flags) < 0) return sent ? sent : -1;
    sent += int(n);
  }
  return length;
}

// As SV2_SendStream, but MAC and data are padded to whole blocks. With 8-byte blocks a 17-byte
// message needs 33 bytes plus 7 of padding, so the header is 0x00 0x28 0x07. The three-byte form
// has 14 bits for the length, and the largest chunk gives 16352 + 16 = 16368, which fits.
int SV2_SendBlock(SecureSocket* ss, const uint8_t* bytes, int length, int flags) {
  SecSocketSecurity* sec = ss->security;
  uint32_t block = uint32_t(sec->blockSize);
  int sent = 0;
  while (sent < length) {
    uint32_t n = uint32_t(length - sent < 16352 ? length - sent : 16352);
    uint32_t pad = (n + 16) % block ? block - (n + 16) % block : 0;
    uint32_t total = 16 + n + pad;
    std::vector<uint8_t> plain(total), record(3 + total);
    memcpy(plain.data() + 16, bytes + sent, n);
    memset(plain.data() + 16 + n, int(pad), pad);
    // The MAC covers the padding too, and the receiver checks it over the same n + pad bytes.
    if (Mac(sec->sendMacSecret, plain.data() + 16, n + pad, sec->sendSequence, plain.data()) < 0)
      return sent ? sent : -1;
    // Without padding the shorter header is used, and its top bit tells the reader that no third
    // byte follows.
    uint32_t head = pad ? 3 : 2;
    uint32_t out = 0;
    if (sec->encrypt(sec->writeContext, record.data() + head, &out, total, plain.data(), total) < 0)
      return sent ? sent : -1;
    if (pad) {
      record[0] = uint8_t((total >> 8) & 0x3F);
      record[1] = uint8_t(total);
      record[2] = uint8_t(pad);
    } else {
      record[0] = uint8_t(0x80 | (total >> 8));
      record[1] = uint8_t(total);
    }
    sec->sendSequence++;
    if (SSL_SendOrQueue(ss, record.data(), head + total, flags) < 0) return sent ? sent : -1;
    sent += int(n);
  }
  return length;
}

// Decrypts the record in place: afterwards the MAC fills the first 16 bytes of the buffer, then
// come dataLength bytes of data, then the padding. SV2_Data and SSL_GatherRecord rely on this
// layout.
int SV2_DecryptRecord(SecureSocket* ss) {
  SecRecordGather* g = ss->gather;
  SecSocketSecurity* sec = ss->security;
  uint32_t length = g->recordLength;
  if (!g->encrypted) {
    g->dataLength = length;
    // Clear records advance the sequence as well, matching the sender's count in SV2_SendClear.
    sec->receiveSequence++;
    return 0;
  }
  // Without the first test the subtraction below would wrap around for a short record. For a
  // length of 40 with 7 bytes of padding it leaves 17 bytes of data.
  if (length < 16 + g->padding || (sec->blockSize > 1 && length % uint32_t(sec->blockSize))) return SSL_Fail(EIO);
  std::vector<uint8_t> plain(length);
  uint32_t out = 0;
  if (sec->decrypt(sec->readContext, plain.data(), &out, length, g->buffer.bytes, length) < 0) return -1;
  memcpy(g->buffer.bytes, plain.data(), length);
  uint32_t data = length - 16 - g->padding;
  uint8_t expect[16];
  if (Mac(sec->receiveMacSecret, g->buffer.bytes + 16, data + g->padding, sec->receiveSequence, expect) < 0) return -1;
  sec->receiveSequence++;
  uint8_t diff = 0;
  // The differences of all 16 bytes are gathered before the result is tested, so the loop doesn't
  // stop at the first mismatch.
  for (int i = 0; i < 16; i++) diff |= uint8_t(expect[i] ^ g->buffer.bytes[i]);
  if (diff) return SSL_Fail(SSLERR_BAD_MAC_READ);
  g->dataLength = data;
  return 0;
}

// The pointer leads into the gather buffer, so it is good only until the next record is read.
// SSL_GatherReset leaves those bytes alone.
const uint8_t* SV2_Data(SecureSocket* ss, uint32_t* length) {
  SecRecordGather* g = ss->gather;
  *length = g->dataLength;
  return g->buffer.bytes + (g->encrypted ? 16 : 0);
}

// The message is type 0 with a two-byte code. It goes through the current sendRecord, so it is
// encrypted once SV2_StartEncrypted has run. A byte count from sendRecord is turned into 0 for
// success.
int SV2_SendError(SecureSocket* ss, int code) {
  const uint8_t e[3] = {0, uint8_t(code >> 8), uint8_t(code)};
  int rc = ss->security->sendRecord(ss, e, 3, 0);
  return rc < 0 ? rc : 0;
}

namespace {

int HandleMessage(SecureSocket* ss);
int HandleServerVerify(SecureSocket* ss);

// Arranges for one more record to be gathered before next runs. It belongs after the current
// message has been handled, as it also resets the gather.
void NextAfter(SecureSocket* ss, SecHandshakeStep next) {
  SSL_GatherReset(ss);
  ss->currentStep = SSOCK_GatherStep;
  ss->nextStep = next;
}

// Sends the finished message when everything else has been seen; ends the
// handshake when all is.
int CheckDone(SecureSocket* ss) {
  // The bits of done and required are 1 for the master key, 2 for the client's certificate, 4 for
  // the peer's finished message and 8 for the server's verify. A server that needs 5 sends its
  // finished message as soon as done is 1, since 1 | 4 is 5; one that needs 7 holds it back until
  // the certificate has set bit 2. A client needs 13 and sends once the verify makes done 9.
  SecSsl2Handshake* hs = Hs(ss);
  SecSocketSecurity* sec = ss->security;
  if (((hs->done | 4) & hs->required) == hs->required && !hs->finishedSent) {
    // Set before sending, so the message goes out at most once however often this is called.
    hs->finishedSent = 1;
    if (!sec->isServer) {
      // The client's finished message returns the connection ID; the server's, below, carries the
      // new session ID.
      uint8_t m[17] = {3};
      memcpy(m + 1, hs->connectionID, 16);
      if (sec->sendRecord(ss, m, 17, 0) < 0) return -1;
    } else {
      uint8_t m[17] = {6};
      memcpy(m + 1, hs->session->sessionID, 16);
      if (sec->sendRecord(ss, m, 17, 0) < 0) return -1;
    }
  }
  if ((hs->done & hs->required) == hs->required) {
    // Both steps null is the sign that the handshake is over. Callers test for it so as not to
    // wait for another record.
    ss->currentStep = nullptr;
    ss->nextStep = nullptr;
  }
  return 0;
}

// Used on both sides: the error names the peer, so a server reports a bad client and a client a
// bad server.
int ClientFailure(SecureSocket* ss) { return SSL_Fail(ss->security->isServer ? SSLERR_BAD_CLIENT : SSLERR_BAD_SERVER); }

// What a client certificate's response signs: both client keys, the
// server's certificate challenge and the server's certificate.
std::vector<uint8_t> CertResponseData(SecSsl2Handshake* hs, const SecDatum& serverCert) {
  std::vector<uint8_t> d(hs->clientReadKey, hs->clientReadKey + hs->keyLength);
  d.insert(d.end(), hs->clientWriteKey, hs->clientWriteKey + hs->keyLength);
  d.insert(d.end(), hs->certChallenge, hs->certChallenge + 16);
  d.insert(d.end(), serverCert.data, serverCert.data + serverCert.len);
  return d;
}

// CLIENT-CERTIFICATE: the certificate and the MD5-with-RSA response.
int SendCertResponse(SecureSocket* ss, SecCertificate* cert, SecPrivateKey* key) {
  SecSocketSecurity* sec = ss->security;
  SecSsl2Handshake* hs = Hs(ss);
  // The server's certificate is part of the signed data, so there is nothing to sign without it.
  if (!sec->peerCert) return SSL_Fail(SSLERR_BAD_SERVER);
  std::vector<uint8_t> data = CertResponseData(hs, sec->peerCert->derCert);
  SecDatum sig = {};
  int rc = SSIG_SignData(&sig, data.data(), uint32_t(data.size()), key, SOID_PKCS1_MD5_WITH_RSA);
  // The signed data begins with both cipher keys, so it is wiped before the result is looked at.
  memset(data.data(), 0, data.size());
  if (rc != 0) return -1;
  const SecDatum& der = cert->derCert;
  std::vector<uint8_t> m = {8, 1, uint8_t(der.len >> 8), uint8_t(der.len), uint8_t(sig.len >> 8), uint8_t(sig.len)};
  m.insert(m.end(), der.data, der.data + der.len);
  m.insert(m.end(), sig.data, sig.data + sig.len);
  SDATUM_Release(&sig, 0);
  // The two length fields above keep only 16 bits. Since this total also bounds both parts, a
  // length that was cut short never gets sent.
  if (der.len > 0xFFFF || m.size() > 32000) return SSL_Fail(SSLERR_BAD_CERTIFICATE);
  return sec->sendRecord(ss, m.data(), int(m.size()), 0) < 0 ? -1 : 0;
}

// Without a certificate the server is told so and the handshake ends here,
// since an SSL 2.0 server that asks cannot finish without one.
int RefuseCertRequest(SecureSocket* ss) {
  if (SV2_SendError(ss, 2) < 0) return -1;
  return SSL_Fail(SSLERR_NO_CERTIFICATE);
}

// The answer to REQUEST-CERTIFICATE; -2 when the front end decides later.
int ClientCertResponse(SecureSocket* ss) {
  SecSocketSecurity* sec = ss->security;
  SecSsl2Handshake* hs = Hs(ss);
  if (hs->authType != 1 || !sec->clientAuthData) return RefuseCertRequest(ss);
  SecCertificate* cert = nullptr;
  SecPrivateKey* key = nullptr;
  int rc = sec->clientAuthData(sec->clientAuthDataArg, ss->fd, nullptr, &cert, &key);
  // No message has been sent at this point; SV2_ResumeClientAuth gives the answer later.
  if (rc == -2) return -2;
  int sent = rc == 0 && cert && key ? SendCertResponse(ss, cert, key) : RefuseCertRequest(ss);
  // The hook's certificate and key are released here whether they were used or refused.
  if (cert) SCERT_Release(cert);
  if (key) P11W_FreePrivateKey(key);
  return sent;
}

// Checks that the client holds the key of the certificate it sent, then leaves the verdict on the
// certificate to the hook. Behind six header bytes (type, certificate type, two lengths) come the
// certificate and the signature.
int HandleClientCertificate(SecureSocket* ss, const uint8_t* m, uint32_t n) {
  SecSocketSecurity* sec = ss->security;
  SecSsl2Handshake* hs = Hs(ss);
  if (!sec->authCertificate) return SSL_Fail(SSLERR_BAD_SERVER);
  if (n <= 5) return ClientFailure(ss);
  if (m[1] != 1) return SSL_Fail(SSLERR_UNSUPPORTED_CERTIFICATE_TYPE);
  uint32_t certLength = uint32_t(m[2]) << 8 | m[3];
  uint32_t responseLength = uint32_t(m[4]) << 8 | m[5];
  // Both lengths come from two bytes each, so this sum can't overflow. Everything read below lies
  // inside the n bytes.
  if (6 + certLength + responseLength > n) return ClientFailure(ss);
  auto refuse = [ss](int32_t error) {
    SV2_SendError(ss, 4);
    // An error of 0 leaves the code that is already set in place, where SSL_Fail would replace it.
    return error ? SSL_Fail(error) : -1;
  };
  SecDatum der = {0, const_cast<uint8_t*>(m + 6), certLength};
  SecCertificate* cert = SCERTDB_ImportTempCert(SCERTDB_GetDefault(), &der, nullptr, 0, 1);
  if (!cert) return refuse(SSLERR_BAD_CERTIFICATE);
  if (sec->peerCert) SCERT_Release(sec->peerCert);
  sec->peerCert = cert;
  SecPublicKey* pub = SKEY_PublicKeyOfCert(cert);
  if (!pub) return refuse(SSLERR_BAD_CERTIFICATE);
  const SecServerConfig* c = SSL_LockServerConfig();
  // The client signed the certificate it was sent in the server hello, so the same bytes must be
  // rebuilt here. They are copied while the configuration is locked.
  std::vector<uint8_t> data = CertResponseData(hs, c->certDer);
  SSL_UnlockServerConfig();
  SecDatum sig = {0, const_cast<uint8_t*>(m + 6 + certLength), responseLength};
  int ok = SVFY_VerifyData(data.data(), uint32_t(data.size()), pub, &sig, SOID_PKCS1_MD5_WITH_RSA, sec->promptContext);
  memset(data.data(), 0, data.size());
  SKEY_FreePublicKey(pub);
  if (ok != 0) return refuse(SSLERR_BAD_CERTIFICATE);
  // The hook's own error (an unknown issuer, say) is the one to keep.
  if (sec->authCertificate(sec->authCertificateArg, ss->fd, 1, 1) != 0) return refuse(0);
  return 0;
}

// A server that wants a client certificate asks once, after SERVER-VERIFY.
int MaybeRequestCertificate(SecureSocket* ss) {
  SecSsl2Handshake* hs = Hs(ss);
  if (!(hs->required & 2) || hs->certRequested) return 0;
  hs->certRequested = 2;
  if (P11W_GenerateRandom(hs->certChallenge, 16) < 0) return -1;
  uint8_t m[18] = {7, 1};
  // The client signs these 16 bytes along with the keys, which ties its answer to this request.
  memcpy(m + 2, hs->certChallenge, 16);
  return ss->security->sendRecord(ss, m, 18, 0) < 0 ? -1 : 0;
}

// Takes the encrypted messages that may come in varying order. Each case checks the side, the
// length and, for most, that the message hasn't been seen before; then done is updated and
// CheckDone decides whether anything is still missing.
int HandleMessage(SecureSocket* ss) {
  SecSsl2Handshake* hs = Hs(ss);
  SecSocketSecurity* sec = ss->security;
  uint32_t n = 0;
  const uint8_t* m = SV2_Data(ss, &n);
  if (n < 1) return ClientFailure(ss);
  switch (m[0]) {
    case 0: {
      // An error message of any length but 3 counts as code 0 and ends in the general error for
      // the peer.
      int code = n == 3 ? m[1] << 8 | m[2] : 0;
      return SSL_Fail(code == 1   ? SSLERR_NO_CYPHER_OVERLAP
                      : code == 2 ? SSLERR_NO_CERTIFICATE
                      : code == 4 ? SSLERR_BAD_CERTIFICATE
                      : code == 6 ? SSLERR_UNSUPPORTED_CERTIFICATE_TYPE
                                  : (sec->isServer ? SSLERR_BAD_CLIENT : SSLERR_BAD_SERVER));
    }
    case 3:
      // The ID went out in the clear, but coming back inside a record with a valid MAC it shows
      // that the client derived the same keys.
      if (!sec->isServer || n != 17 || (hs->done & 4) || memcmp(m + 1, hs->connectionID, 16) != 0)
        return ClientFailure(ss);
      hs->done |= 4;
      break;
    case 6:
      if (sec->isServer || n != 17 || (hs->done & 4)) return ClientFailure(ss);
      memcpy(hs->session->sessionID, m + 1, 16);
      hs->session->sessionIDLength = 16;
      // The session keeps its own reference to the certificate, because a resumed handshake
      // receives none and takes it from there.
      if (!hs->session->peerCert && sec->peerCert) hs->session->peerCert = SCERT_AddRef(sec->peerCert);
      // Caching has to wait until the session ID has been stored just above, as a later hello
      // offers the session by that ID.
      if (!ss->noSessionCache && sec->cacheAdd) sec->cacheAdd(ss);
      hs->done |= 4;
      break;
    case 7: {
      if (sec->isServer || n != 18) return ClientFailure(ss);
      hs->authType = m[1];
      memcpy(hs->certChallenge, m + 2, 16);
      int rc = ClientCertResponse(ss);
      // This covers -2 as well: CheckDone and NextAfter are skipped, and SV2_ResumeClientAuth
      // makes up for both.
      if (rc != 0) return rc;
      break;
    }
    case 8:
      // A certificate is taken only after a request, and only once.
      if (!sec->isServer || !hs->certRequested || (hs->done & 2)) return ClientFailure(ss);
      if (HandleClientCertificate(ss, m, n) < 0) return -1;
      hs->done |= 2;
      break;
    default: return ClientFailure(ss);
  }
  if (CheckDone(ss) < 0) return -1;
  if (ss->nextStep == nullptr && ss->currentStep == nullptr && (hs->done & hs->required) == hs->required) return 0;
  NextAfter(ss, HandleMessage);
  return 0;
}

// The server returns the client's challenge encrypted, which it can do only if it derived the keys
// from the master key. Bit 8 then completes what CheckDone needs to send the client's finished
// message.
int HandleServerVerify(SecureSocket* ss) {
  SecSsl2Handshake* hs = Hs(ss);
  uint32_t n = 0;
  const uint8_t* m = SV2_Data(ss, &n);
  if (n != 17 || m[0] != 5 || memcmp(m + 1, hs->challenge, 16) != 0) return SSL_Fail(SSLERR_BAD_SERVER);
  hs->done |= 8;
  if (CheckDone(ss) < 0) return -1;
  if (ss->currentStep || ss->nextStep || (hs->done & hs->required) != hs->required) NextAfter(ss, HandleMessage);
  return 0;
}

// The strongest of the server's specs this side offers, or the preferred.
int ChooseCipher(SecureSocket* ss, const uint8_t* specs, uint32_t length, int* keyLength) {
  uint32_t mask = SSOCK_Ssl2Allowed() & SSOCK_Ssl2Enabled();
  int preferred = 0;
  for (int k = 1; k <= 7 && !preferred; k++)
    if (mask & (1u << k) && Kind(k)) preferred = k;
  int best = 0, bestStrength = -1, bestBits = 0;
  for (uint32_t i = 0; i + 3 <= length; i += 3) {
    int kind = specs[i];
    int bits = specs[i + 1] << 8 | specs[i + 2];
    if (kind < 1 || kind > 7 || !(mask & (1u << kind)) || !Kind(kind) || bits != Kind(kind)->bits) continue;
    if (kind == preferred) {
      best = kind;
      bestBits = bits;
      break;
    }
    // Kinds 2 and 4 have 128-bit keys but send all except 40 bits in the clear, so they rank by
    // the secret part, below kind 6 with its 64.
    int strength = kind == 2 || kind == 4 ? 40 : bits;
    if (strength > bestStrength) {
      best = kind;
      bestStrength = strength;
      bestBits = bits;
    }
  }
  (void)ss;
  if (!best) {
    // With no match, the kind the server listed first selects the error.
    int first = length >= 3 ? specs[0] : 0;
    return SSL_Fail(first == 1 || first == 3   ? SSLERR_US_ONLY_SERVER
                    : first == 2 || first == 4 ? SSLERR_EXPORT_ONLY_SERVER
                                               : SSLERR_NO_CYPHER_OVERLAP);
  }
  *keyLength = (bestBits + 7) / 8;
  return best;
}

// Makes a master key, stores it in the session and sends it with its secret part encrypted under
// the server's RSA key. sec->peerCert and hs->session must be set. The ciphers are set up here,
// but the message itself still travels in the clear.
int SendClientMasterKey(SecureSocket* ss, const uint8_t* specs, uint32_t specsLength) {
  SecSocketSecurity* sec = ss->security;
  SecSsl2Handshake* hs = Hs(ss);
  int keyLength = 0;
  int kind = ChooseCipher(ss, specs, specsLength, &keyLength);
  if (kind < 0) return -1;
  uint8_t buffer[64];
  if (P11W_GenerateRandom(buffer, sizeof buffer) < 0) return -1;
  // For kinds 2 and 4 the 16-byte key splits into 11 clear bytes and 5 secret ones; the others
  // keep the whole key secret.
  uint32_t clear = kind == 2 || kind == 4 ? uint32_t(keyLength - 5) : 0;
  uint8_t keyArg[8];
  uint32_t keyArgLength = kind == 1 || kind == 2 ? 0 : 8;
  if (keyArgLength && P11W_GenerateRandom(keyArg, 8) < 0) return -1;
  SecSessionEntry* e = hs->session;
  e->version = 2;
  e->cipherKind = kind;
  if (!SetDatum(&e->masterKey, buffer, uint32_t(keyLength)) || !SetDatum(&e->keyArg, keyArg, keyArgLength))
    return SSL_Fail(SECERR_NO_MEMORY);
  e->keyBits = keyLength * 8;
  e->secretKeyBits = (keyLength - int(clear)) * 8;
  if (SV2_SetupCipher(ss, e, 1) < 0) return -1;
  SecPublicKey* pub = SKEY_PublicKeyOfCert(sec->peerCert);
  if (!pub || pub->keyType != SKEY_RSA_KEY) {
    if (pub) SKEY_FreePublicKey(pub);
    return SSL_Fail(SSLERR_BAD_CERTIFICATE);
  }
  uint32_t modulus = pub->u.rsa.modulus.len;
  const uint8_t* mp = pub->u.rsa.modulus.data;
  while (modulus && !*mp) mp++, modulus--;
  uint32_t secret = uint32_t(keyLength) - clear;
  // Eleven bytes are the least PKCS #1 overhead: 0, 2, eight of padding and a closing 0. This also
  // keeps padEnd - 8 at 2 or more, so the marks below can't overwrite the type bytes.
  if (modulus < secret + 11) {
    SKEY_FreePublicKey(pub);
    return SSL_Fail(SECERR_BAD_KEY);
  }
  // PKCS #1 block type 2; with SSL 3.0 on, the padding ends in eight 0x03
  // bytes, which a server that speaks SSL 3.0 takes as a rollback.
  std::vector<uint8_t> block(modulus), encrypted(modulus);
  block[0] = 0;
  block[1] = 2;
  // With a 128-byte modulus and 5 secret bytes the zero sits at 122 and the secret at 123 to 127.
  // The marks then fill 114 to 121, just where HandleClientMasterKey looks for them.
  uint32_t padEnd = modulus - secret - 1;
  for (uint32_t i = 2; i < padEnd; i++) {
    // Padding bytes must not be zero, because the first zero ends the padding.
    do {
      if (P11W_GenerateRandom(&block[i], 1) < 0) return SKEY_FreePublicKey(pub), -1;
    } while (!block[i]);
  }
  if (ss->enableSSL3)
    for (uint32_t i = padEnd - 8; i < padEnd; i++) block[i] = 3;
  block[padEnd] = 0;
  memcpy(block.data() + padEnd + 1, buffer + clear, secret);
  int rc = P11W_PublicEncryptRaw(pub, encrypted.data(), block.data(), modulus, sec->promptContext);
  SKEY_FreePublicKey(pub);
  memset(block.data(), 0, block.size());
  memset(buffer, 0, sizeof buffer);
  if (rc < 0) return SSL_Fail(SECERR_LIBRARY_FAILURE);
  const KindDef* k = Kind(kind);
  std::vector<uint8_t> m = {2,
                            uint8_t(kind),
                            uint8_t(k->bits >> 8),
                            uint8_t(k->bits),
                            uint8_t(clear >> 8),
                            uint8_t(clear),
                            uint8_t(modulus >> 8),
                            uint8_t(modulus),
                            uint8_t(keyArgLength >> 8),
                            uint8_t(keyArgLength)};
  // The clear part is taken from the session's copy, as buffer has already been wiped.
  m.insert(m.end(), e->masterKey.data, e->masterKey.data + clear);
  m.insert(m.end(), encrypted.begin(), encrypted.end());
  m.insert(m.end(), keyArg, keyArg + keyArgLength);
  return SV2_SendClear(ss, m.data(), int(m.size()), 0) < 0 ? -1 : 0;
}

// Recovers the master key, switches encryption on and sends the verify message; unless a client
// certificate is wanted, the finished message follows at once through CheckDone.
int HandleClientMasterKey(SecureSocket* ss) {
  SecSsl2Handshake* hs = Hs(ss);
  uint32_t n = 0;
  const uint8_t* m = SV2_Data(ss, &n);
  if (n <= 9 || m[0] != 2) return SSL_Fail(SSLERR_BAD_CLIENT);
  int kind = m[1];
  int bits = m[2] << 8 | m[3];
  uint32_t clear = uint32_t(m[4]) << 8 | m[5];
  uint32_t encLength = uint32_t(m[6]) << 8 | m[7];
  uint32_t argLength = uint32_t(m[8]) << 8 | m[9];
  // Four two-byte lengths can't overflow this sum, and it keeps every later read inside the
  // message.
  if (10 + clear + encLength + argLength > n) return SSL_Fail(SSLERR_BAD_CLIENT);
  int keyLength = (bits + 7) / 8;
  bool offered = false;
  uint32_t mask = SSOCK_Ssl2Allowed() & SSOCK_Ssl2Enabled();
  offered = kind >= 1 && kind <= 7 && (mask & (1u << kind)) && Kind(kind) && Kind(kind)->bits == bits;
  // The clear length must be exactly 11 for kinds 2 and 4 and 0 for the rest. A client therefore
  // can't reduce the secret part by claiming more clear bytes, and the copies into master stay
  // within its 64 bytes.
  if (!offered || keyLength > 64 || clear != (kind == 2 || kind == 4 ? uint32_t(keyLength - 5) : 0u) ||
      (Kind(kind)->blockSize > 1 && argLength != 8))
    return SSL_Fail(SSLERR_BAD_CLIENT);
  uint32_t secret = uint32_t(keyLength) - clear;
  std::vector<uint8_t> plain(encLength + 16);
  uint32_t got = 0;
  const SecServerConfig* c = SSL_LockServerConfig();
  // The lock is held during the decryption because the key belongs to the shared configuration.
  int rc = c->key
               ? P11W_PrivateDecryptRaw(c->key, plain.data(), &got, uint32_t(plain.size()), m + 10 + clear, encLength)
               : -1;
  SSL_UnlockServerConfig();
  // A bad block or a rollback mark does not end the handshake here: the
  // server goes on with a random master key, and the client's next record
  // fails its MAC.
  bool good = rc == 0 && got >= secret + 11 && plain[0] == 0 && plain[1] == 2 && plain[got - secret - 1] == 0;
  if (good && ss->enableSSL3) {
    bool rollback = true;
    // These are the eight bytes before the closing zero. As got is at least secret + 11, the index
    // starts at 2 or higher. All eight must be 3 for the block to count as a rollback.
    for (uint32_t i = got - secret - 9; i < got - secret - 1; i++) rollback &= plain[i] == 3;
    good = !rollback;
  }
  uint8_t master[64];
  memcpy(master, m + 10, clear);
  if (good) memcpy(master + clear, plain.data() + got - secret, secret);
  else if (P11W_GenerateRandom(master + clear, secret) < 0) return -1;
  memset(plain.data(), 0, plain.size());
  SecSessionEntry* e = hs->session;
  e->version = 2;
  e->cipherKind = kind;
  bool ok = SetDatum(&e->masterKey, master, uint32_t(keyLength)) &&
            SetDatum(&e->keyArg, m + 10 + clear + encLength, argLength);
  memset(master, 0, sizeof master);
  if (!ok) return SSL_Fail(SECERR_NO_MEMORY);
  e->keyBits = keyLength * 8;
  e->secretKeyBits = int(secret) * 8;
  if (SV2_SetupCipher(ss, e, 0) < 0) return -1;
  hs->done |= 1;
  // The verify message below must already be encrypted, as this is how the client learns that the
  // server has the key.
  SV2_StartEncrypted(ss);
  uint8_t verify[17] = {5};
  memcpy(verify + 1, hs->challenge, 16);
  if (ss->security->sendRecord(ss, verify, 17, 0) < 0) return -1;
  if (CheckDone(ss) < 0) return -1;
  NextAfter(ss, HandleMessage);
  // Comes after NextAfter, so the handler for the answer is in place when the request goes out.
  return MaybeRequestCertificate(ss);
}

}  // namespace

int SV2_HandleServerHello(SecureSocket* ss) {
  SecSocketSecurity* sec = ss->security;
  SecSsl2Handshake* hs = Hs(ss);
  uint32_t n = 0;
  const uint8_t* m = SV2_Data(ss, &n);
  if (!ss->enableSSL2) return SSL_Fail(SSLERR_SSL2_DISABLED);
  if (n == 3 && m[0] == 0 && m[1] == 0 && m[2] == 1) return SSL_Fail(SSLERR_NO_CYPHER_OVERLAP);
  // Eleven bytes are the fixed part of the hello; the lengths read below end at m[10].
  if (n <= 10 || m[0] != 4) return SSL_Fail(SSLERR_BAD_SERVER);
  int hit = m[1], certType = m[2];
  uint32_t version = uint32_t(m[3]) << 8 | m[4];
  uint32_t certLength = uint32_t(m[5]) << 8 | m[6];
  uint32_t specsLength = uint32_t(m[7]) << 8 | m[8];
  uint32_t idLength = uint32_t(m[9]) << 8 | m[10];
  if (idLength != 16 || 11 + certLength + specsLength + idLength > n) return SSL_Fail(SSLERR_BAD_SERVER);
  if (version > 2) return SSL_Fail(SSLERR_UNSUPPORTED_VERSION);
  ss->version = 2;
  const uint8_t* cert = m + 11;
  const uint8_t* specs = cert + certLength;
  // The connection ID goes into the key material, so it has to be stored before either branch
  // reaches SV2_SetupCipher.
  memcpy(hs->connectionID, specs + specsLength, 16);
  SecSessionEntry* e = hs->session;
  // A hit means that the server knows the offered session. It then sends neither certificate nor
  // specs, and the client must really have an SSL 2.0 session with a master key.
  if (hit) {
    if (certLength || specsLength || !e || e->version != 2 || !e->masterKey.data) return SSL_Fail(SSLERR_BAD_SERVER);
    if (sec->peerCert) SCERT_Release(sec->peerCert);
    sec->peerCert = e->peerCert ? SCERT_AddRef(e->peerCert) : nullptr;
    if (SV2_SetupCipher(ss, e, 1) < 0) return -1;
  } else {
    if (certType != 1) return SSL_Fail(SSLERR_UNSUPPORTED_CERTIFICATE_TYPE);
    if (!specsLength) return SSL_Fail(SSLERR_NO_CYPHER_OVERLAP);
    if (!certLength) return SSL_Fail(SSLERR_BAD_SERVER);
    // SendClientMasterKey overwrites the kind and keys of the entry. A cached one that the server
    // didn't accept is therefore taken out of the cache and replaced, not changed in place.
    if (e && e->cacheState == 1) {
      if (sec->cacheRemove) sec->cacheRemove(ss);
      SecSessionEntry* fresh =
          SSOCK_NewSession(reinterpret_cast<sockaddr*>(&hs->peer), hs->peerLength, ss->peerID, sec->peerHostName, 2);
      if (!fresh) return -1;
      SSOCK_SessionRelease(e);
      hs->session = e = fresh;
    }
    // The entry may have been created for SSL 3.0 when the client offered both versions, but the
    // server answered in SSL 2.0.
    e->version = 2;
    SecDatum der = {0, const_cast<uint8_t*>(cert), certLength};
    if (sec->peerCert) SCERT_Release(sec->peerCert);
    sec->peerCert = SCERTDB_ImportTempCert(SCERTDB_GetDefault(), &der, nullptr, 0, 1);
    if (!sec->peerCert) {
      SV2_SendError(ss, 4);
      return SSL_Fail(SSLERR_BAD_CERTIFICATE);
    }
    if (SendClientMasterKey(ss, specs, specsLength) < 0) return -1;
  }
  hs->done = 1;
  // 13 is 1 + 4 + 8: the master key, already counted in done, the server's finished message and
  // its verify. A resumed session needs the same.
  hs->required = 13;
  // Without a hook the verdict is a failure. The badCertificate hook may then overrule it with 0
  // or postpone the decision with -2, and SV2_AfterCertificate holds what is left to do.
  int verdict = sec->authCertificate ? sec->authCertificate(sec->authCertificateArg, ss->fd, hit ? 0 : 1, 0) : -1;
  if (verdict != 0) {
    int rc = sec->badCertificate ? sec->badCertificate(sec->badCertificateArg, ss->fd) : -1;
    if (rc == -2) return -2;
    if (rc != 0) return -1;
  }
  return SV2_AfterCertificate(ss);
}

// Completes the step that HandleMessage left when the certificate hook returned -2. A missing
// certificate or key counts as a refusal. Unlike ClientCertResponse, it releases neither of them,
// so they stay with the caller.
int SV2_ResumeClientAuth(SecureSocket* ss, SecCertificate* certificate, SecPrivateKey* privateKey) {
  SecSsl2Handshake* hs = Hs(ss);
  if (!hs || ss->security->isServer) return SSL_Fail(SECERR_INVALID_ARGS);
  int rc = certificate && privateKey ? SendCertResponse(ss, certificate, privateKey) : RefuseCertRequest(ss);
  if (rc < 0 || CheckDone(ss) < 0) return -1;
  if (ss->currentStep || ss->nextStep || (hs->done & hs->required) != hs->required) NextAfter(ss, HandleMessage);
  return 0;
}

// From here the client sends and expects encrypted records. CheckDone has nothing to send yet,
// since bit 8 is set only by the verify message awaited next.
int SV2_AfterCertificate(SecureSocket* ss) {
  SV2_StartEncrypted(ss);
  if (CheckDone(ss) < 0) return -1;
  NextAfter(ss, HandleServerVerify);
  return 0;
}

// Answers with the server's certificate and the specs that both sides can use, in the client's
// order. HandleClientHello has already made sure of the nine fixed bytes read here.
int SV2_HandleV2ClientHello(SecureSocket* ss, const uint8_t* m, uint32_t n) {
  SecSocketSecurity* sec = ss->security;
  SecSsl2Handshake* hs = Hs(ss);
  uint32_t specsLength = uint32_t(m[3]) << 8 | m[4];
  uint32_t idLength = uint32_t(m[5]) << 8 | m[6];
  uint32_t challengeLength = uint32_t(m[7]) << 8 | m[8];
  // The parts must fill the message exactly. The upper limit on the challenge bounds the copy into
  // hs->challenge below.
  if (9 + specsLength + idLength + challengeLength != n || challengeLength > 32 || challengeLength < 16)
    return SSL_Fail(SSLERR_BAD_CLIENT);
  const uint8_t* specs = m + 9;
  uint32_t mask = SSOCK_Ssl2Allowed() & SSOCK_Ssl2Enabled();
  std::vector<uint8_t> kept;
  for (uint32_t i = 0; i + 3 <= specsLength; i += 3) {
    int kind = specs[i];
    if (kind >= 1 && kind <= 7 && (mask & (1u << kind)) && Kind(kind) &&
        (specs[i + 1] << 8 | specs[i + 2]) == Kind(kind)->bits)
      kept.insert(kept.end(), specs + i, specs + i + 3);
  }
  if (kept.empty()) {
    SV2_SendError(ss, 1);
    return SSL_Fail(SSLERR_NO_CYPHER_OVERLAP);
  }
  memcpy(hs->challenge, specs + specsLength + idLength, challengeLength);
  hs->challengeLength = challengeLength;
  ss->version = 2;
  SecSessionEntry* e =
      SSOCK_NewSession(reinterpret_cast<sockaddr*>(&hs->peer), hs->peerLength, ss->peerID, sec->peerHostName, 2);
  if (!e) return -1;
  uint32_t pid = uint32_t(getpid());
  // The new ID is two bytes of the process number followed by 14 random ones.
  e->sessionID[0] = uint8_t(pid >> 8);
  e->sessionID[1] = uint8_t(pid);
  // The entry doesn't belong to the handshake yet, so it has to be released here on failure.
  if (P11W_GenerateRandom(e->sessionID + 2, 14) < 0) return SSOCK_SessionRelease(e), -1;
  e->sessionIDLength = 16;
  if (hs->session) SSOCK_SessionRelease(hs->session);
  hs->session = e;
  // 5 stands for the master key and the client's finished message; 7 adds the client certificate.
  hs->required = ss->requestClientCert ? 7 : 5;
  const SecServerConfig* c = SSL_LockServerConfig();
  // Copied under the lock so that the hello can be built and sent after it has been released.
  std::vector<uint8_t> cert(c->certDer.data, c->certDer.data + c->certDer.len);
  SSL_UnlockServerConfig();
  // In order: type 4, no session hit, certificate type 1, version 2, then the lengths of
  // certificate, specs and connection ID. A 600-byte certificate and two specs make 11 + 600 + 6 +
  // 16 = 633 bytes.
  std::vector<uint8_t> hello = {
      4, 0, 1, 0, 2, uint8_t(cert.size() >> 8), uint8_t(cert.size()), uint8_t(kept.size() >> 8), uint8_t(kept.size()),
      0, 16};
  hello.insert(hello.end(), cert.begin(), cert.end());
  hello.insert(hello.end(), kept.begin(), kept.end());
  hello.insert(hello.end(), hs->connectionID, hs->connectionID + 16);
  if (SV2_SendClear(ss, hello.data(), int(hello.size()), 0) < 0) return -1;
  NextAfter(ss, HandleClientMasterKey);
  return 0;
}
