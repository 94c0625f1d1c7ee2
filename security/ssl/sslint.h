// Internal to security/ssl: the per-socket records of the SSL 2.0 and 3.0
// protocols (handshake record, SSL 3.0 state and cipher specs) and the calls
// the two protocol halves and the record layers make of each other.
#pragma once

#include <sys/socket.h>

#include <cstdint>

#include "net/netsecsock.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"

struct SecCryptoContext;
struct SecSymKey;
struct SecCertificate;
struct SecPrivateKey;
struct SecPublicKey;
struct SecCertChain;

// One per socket handshake (the security record's handshake member).
struct SecSsl2Handshake {
  SecGrowBuffer message;  // outgoing handshake messages (SSL 3.0 too)
  sockaddr_storage peer;
  socklen_t peerLength;
  SecSessionEntry* session;
  uint8_t done;
  uint8_t required;
  uint8_t certRequested;
  uint8_t finishedSent;
  uint32_t challengeLength;
  uint8_t authType;
  uint8_t challenge[32];
  uint8_t connectionID[16];
  uint8_t certChallenge[16];
  uint8_t clientReadKey[64];
  uint8_t clientWriteKey[64];
  uint32_t keyLength;
  uint8_t serverSpecs[256 * 3];  // the SSL 2.0 server's specs, kept for the cipher choice
};

struct SecSsl3CipherSpec {
  const SecBulkCipherDef* bulk;
  int mac;  // 0 null, 1 MD5, 2 SHA
  int macSize;
  SecCryptoContext* encryptCx;  // null: bytes are copied
  SecCryptoContext* decryptCx;
  SecSymKey* masterSecret;
  uint8_t clientIV[24];
  SecSymKey* clientKey;
  SecSymKey* clientMacKey;
  SecCryptoContext* clientMac;
  uint8_t serverIV[24];
  SecSymKey* serverKey;
  SecSymKey* serverMacKey;
  SecCryptoContext* serverMac;
  uint64_t writeSeq;
  uint64_t readSeq;
};

enum : int {
  SSL3_WAIT_CLIENT_HELLO = 0,
  SSL3_WAIT_CLIENT_CERT = 1,
  SSL3_WAIT_CLIENT_KEY = 2,
  SSL3_WAIT_CERT_VERIFY = 3,
  SSL3_WAIT_CHANGE_CIPHER = 4,
  SSL3_WAIT_FINISHED = 5,
  SSL3_WAIT_SERVER_HELLO = 6,
  SSL3_WAIT_SERVER_CERT = 7,
  SSL3_WAIT_SERVER_KEY = 8,
  SSL3_WAIT_CERT_REQUEST = 9,
  SSL3_WAIT_HELLO_DONE = 10,
  SSL3_IDLE = 11,
};

struct SecSsl3State {
  SecSsl3CipherSpec specA, specB;
  uint8_t serverRandom[32];
  uint8_t clientRandom[32];
  int state;
  SecCryptoContext* md5Hash;
  SecCryptoContext* shaHash;
  const SecKeyExchangeDef* kea;
  uint16_t suite;
  const SecSuiteDef* suiteDef;
  uint8_t compression;
  SecGrowBuffer message;  // a handshake message split over records
  uint32_t headerCount;
  uint8_t header[4];
  uint32_t messageLength;
  int resuming;
  int stepUpPending;
  // Handshake bytes of a record left when a handshake parked.
  SecGrowBuffer leftover;
  SecCertificate* clientCert;
  SecPrivateKey* clientKey;
  SecCertChain* clientChain;
  SecSsl3CipherSpec* currentRead;
  SecSsl3CipherSpec* pendingRead;
  SecSsl3CipherSpec* currentWrite;
  SecSsl3CipherSpec* pendingWrite;
  int policyLevel;
  SecCertificate** peerChain;
  int peerChainCount;
  int gotClientCert;
  // The spec this handshake negotiates (its master secret makes the
  // finished values, before and after the write side switched to it).
  SecSsl3CipherSpec* negotiated;
};

// ---- shared ----
SecSsl2Handshake* SSL_Handshake(SecureSocket* ss);  // made on first need; null: -8173 set
void SSL_FreeHandshake(void* handshake);
void SV3_FreeState(SecSsl3State* state);
int SSL_RecordPeer(SecureSocket* ss);
int SSL_Random(uint8_t out[32]);
int SSL_Fail(int code);
// Sends a whole record, or queues what the socket does not take: 0 or -1.
int SSL_SendOrQueue(SecureSocket* ss, const uint8_t* bytes, uint32_t length, int flags);
// recv() into dst: count, 0 at the end, -2 would block, -1 failure.
int SSL_Recv(SecureSocket* ss, uint8_t* dst, uint32_t want, int flags);
void SSL_GatherReset(SecureSocket* ss);
int SSOCK_GatherStep(SecureSocket* ss);

// ---- SOCKS 4 (socks.cpp): the record and the SOCKS slots ----
int SSOCK_SocksEnsure(SecureSocket* ss);
void SSOCK_SocksFree(SecureSocket* ss);
int SSOCK_SocksCopy(SecureSocket* to, const SecureSocket* from);
int SSOCK_SocksSetServer(SecureSocket* ss, uint32_t address, uint16_t port);
int SSOCK_SocksConnect(SecureSocket* ss, const sockaddr* address, socklen_t length);
int SSOCK_SocksAccept(SecureSocket* ss, sockaddr* address, socklen_t* length);
int SSOCK_SocksBind(SecureSocket* ss, const sockaddr* address, socklen_t length);
int SSOCK_SocksListen(SecureSocket* ss, int backlog);
int SSOCK_SocksRecv(SecureSocket* ss, void* buffer, int size, int flags);
int SSOCK_SocksSend(SecureSocket* ss, const void* bytes, int length, int flags);
int SSOCK_SocksRead(SecureSocket* ss, void* buffer, int size);
int SSOCK_SocksWrite(SecureSocket* ss, const void* bytes, int length);
int SSOCK_SocksGetSockName(SecureSocket* ss, sockaddr* address, socklen_t* length);

// ---- SSL 2.0 ----
int SV2_MakeKeyMaterial(SecSsl2Handshake* hs, int kind, const uint8_t* master, uint32_t masterLength);
int SV2_SetupCipher(SecureSocket* ss, SecSessionEntry* session, int isClient);
void SV2_StartEncrypted(SecureSocket* ss);
int SV2_SendStream(SecureSocket* ss, const uint8_t* bytes, int length, int flags);
int SV2_SendBlock(SecureSocket* ss, const uint8_t* bytes, int length, int flags);
int SV2_SendError(SecureSocket* ss, int code);
// Decrypts and checks the gathered record in place: 0 or -1.
int SV2_DecryptRecord(SecureSocket* ss);
// The gathered record's message bytes.
const uint8_t* SV2_Data(SecureSocket* ss, uint32_t* length);
int SV2_HandleServerHello(SecureSocket* ss);
// Step 7 of the server hello after a parked certificate decision.
int SV2_AfterCertificate(SecureSocket* ss);
// Answers a parked REQUEST-CERTIFICATE: the response with the certificate
// and key (the caller keeps both), or ERROR 2 without them.
int SV2_ResumeClientAuth(SecureSocket* ss, SecCertificate* certificate, SecPrivateKey* privateKey);
int SV2_HandleV2ClientHello(SecureSocket* ss, const uint8_t* bytes, uint32_t length);

// ---- SSL 3.0 ----
SecSsl3State* SV3_EnsureState(SecureSocket* ss);
int SV3_WriteRecords(SecureSocket* ss, int contentType, const uint8_t* bytes, uint32_t length, int flags);
int SV3_SendApplicationData(SecureSocket* ss, const uint8_t* bytes, int length, int flags);
int SV3_FlushHandshake(SecureSocket* ss);
int SV3_SendAlert(SecureSocket* ss, int level, int description);
int SV3_FailHandshake(SecureSocket* ss);
int SV3_GatherData(SecureSocket* ss, int flags);
int SV3_GatherHandshake(SecureSocket* ss, int flags);
// After a send failed because the peer closed: the error of a fatal alert
// the peer sent first and that is still waiting to be read (then -1, that
// error set), else 0.
int SV3_ReadPendingAlert(SecureSocket* ss);
int SV3_HandleRecord(SecureSocket* ss);
// The gather continues an SSL 3.0 header whose first two bytes arrived.
void SV3_SwitchFromV2(SecureSocket* ss);
int SV3_HandleHandshakeBytes(SecureSocket* ss, const uint8_t* bytes, uint32_t length);
int SV3_HandleHandshakeMessage(SecureSocket* ss, const uint8_t* bytes, uint32_t length);
int SV3_HandleChangeCipherSpec(SecureSocket* ss, const uint8_t* bytes, uint32_t length);
int SV3_SendClientHello(SecureSocket* ss);
int SV3_BeginFromV2Hello(SecureSocket* ss, const uint8_t* bytes, uint32_t length);
int SV3_HandleV2ClientHello(SecureSocket* ss, const uint8_t* bytes, uint32_t length);
// Releases a spec's keys and contexts; it holds the null cipher again.
void SV3_ResetSpec(SecSsl3CipherSpec* spec);
// The cached master secret in its recorded slot, or null.
SecSymKey* SSL_UnwrapMasterSecret(const SecSessionEntry* entry);
int SV3_SetupSuite(SecureSocket* ss, uint16_t suite);
int SV3_InitPendingCipher(SecureSocket* ss, SecSymKey* preMaster);
int SV3_ComputeHandshakeHash(SecureSocket* ss, uint32_t sender, uint8_t out[36]);
int SV3_SendHelloRequest(SecureSocket* ss);
// Handshake message writing into the handshake buffer and both hashes.
int SV3_AppendHandshake(SecureSocket* ss, const uint8_t* bytes, uint32_t length);
int SV3_AppendNumber(SecureSocket* ss, uint32_t value, int bytes);
int SV3_AppendVariable(SecureSocket* ss, const uint8_t* bytes, uint32_t length, int lengthBytes);
int SV3_AppendHeader(SecureSocket* ss, int type, uint32_t length);
void SV3_RestartHashes(SecSsl3State* s);
int SV3_SendChangeCipherSpec(SecureSocket* ss);
int SV3_SendFinished(SecureSocket* ss);
// Server half.
int SV3_HandleClientHello(SecureSocket* ss, const uint8_t* bytes, uint32_t length);
int SV3_HandleClientKeyExchange(SecureSocket* ss, const uint8_t* bytes, uint32_t length);
int SV3_HandleCertificateVerify(SecureSocket* ss, const uint8_t* bytes, uint32_t length, const uint8_t hash[36]);

// The process-wide server configuration (taken and released around use).
struct SecServerConfig {
  SecDatum certDer;
  SecPrivateKey* key;
  SecDatum* chain;
  int chainCount;
  SecDatum* caNames;
  int caCount;
  SecPrivateKey* stepDownKey;
  SecPublicKey* stepDownPublic;
};
const SecServerConfig* SSL_LockServerConfig();
void SSL_UnlockServerConfig();

constexpr uint32_t SSL3_SENDER_CLIENT = 0x434C4E54;
constexpr uint32_t SSL3_SENDER_SERVER = 0x53525652;
