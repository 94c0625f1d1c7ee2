// Secure sockets: the security half of the per-socket layer (net/netsecsock.h
// holds the records, the table and the plain calls). This library installs
// the SOCKS, SSL and SSL-over-SOCKS method tables (SSOCK_InitSecurity, at
// security start-up), makes the security record of a socket, runs the
// handshake in steps that return -2 while the network would block, and keeps
// the hooks the security front end installs.
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "net/netsecsock.h"
#include "security/token/secitem.h"

struct SecCertificate;
struct SecCertDB;
struct SecPrivateKey;
struct SecCertChain;

// fn(arg, fd, checkSignature, isServer): 0 accepts the peer's certificate.
using SecAuthCertificateFn = int (*)(void* arg, int fd, int checkSignature, int isServer);
// fn(arg, fd): 0 goes on, -2 waits for the user, anything else fails.
using SecBadCertificateFn = int (*)(void* arg, int fd);
// The certificate authorities a server's certificate request accepts: DER
// names as the server sent them, valid only during the hook's call.
struct SecCaNameList {
  int count;
  const SecDatum* names;
};
// fn(arg, fd, caNames, &cert, &key): 0 both returned, -2 wait, else none.
// caNames is null when the protocol names none (SSL 2.0).
using SecClientAuthDataFn = int (*)(void* arg, int fd, const SecCaNameList* caNames, SecCertificate** cert,
                                    SecPrivateKey** key);
using SecHandshakeDoneFn = void (*)(int fd, void* arg);
// Forms application bytes into records and sends them: count or negative.
using SecSendRecordFn = int (*)(SecureSocket* ss, const uint8_t* bytes, int length, int flags);

// Input record buffers: the decrypted bytes not yet read sit in
// buffer.bytes[readOffset, readOffset + readLength).
struct SecRecordGather {
  SecGrowBuffer buffer;
  uint32_t readOffset;
  uint32_t readLength;
  uint32_t dataLength;  // bytes of the record being gathered
  int state;            // 0 idle, 1 header, 3 body (SSL 2.0: 2 padding byte)
  int encrypted;        // SSL 2.0 records carry a MAC and cipher
  uint8_t header[5];
  uint32_t bytesRead;
  uint32_t bytesWanted;
  uint32_t recordLength;
  uint32_t padding;
  SecGrowBuffer input;  // SSL 3.0 ciphertext of the record being read
};

struct SecSocketSecurity {
  SecSendRecordFn sendRecord;
  int isServer;
  SecGrowBuffer sendBuffer;
  uint32_t sendSequence;
  uint32_t receiveSequence;
  const void* macHash;
  void* macContext;
  SecDatum sendMacSecret;
  SecDatum receiveMacSecret;
  int cipherIndex;
  int keyBits;
  int secretKeyBits;
  SecCertificate* peerCert;
  void* serverTempKey;
  char* peerHostName;
  void* readContext;
  void* writeContext;
  int (*encrypt)(void* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t inLen);
  int (*decrypt)(void* cx, uint8_t* out, uint32_t* outLen, uint32_t maxOut, const uint8_t* in, uint32_t inLen);
  void (*destroyContext)(void* cx, int freeIt);
  int blockShift;
  int blockSize;
  void (*cacheAdd)(SecureSocket* ss);
  void (*cacheRemove)(SecureSocket* ss);
  void* handshake;
  SecAuthCertificateFn authCertificate;
  void* authCertificateArg;
  SecClientAuthDataFn clientAuthData;
  void* clientAuthDataArg;
  SecBadCertificateFn badCertificate;
  void* badCertificateArg;
  SecHandshakeDoneFn handshakeDoneCallback;
  void* handshakeDoneArg;
  void* promptContext;
};

// The process-wide server identity: the certificate's DER, a copy of its
// private key, the chain sent in SSL 3.0 certificate messages (first the
// server's own) and the CA names sent in certificate requests; a key longer
// than 512 bits gets a 512-bit step-down key for export suites. 0 or -1.
int SSOCK_ConfigureServer(const SecDatum* certificateDer, SecPrivateKey* privateKey, const SecDatum* chain,
                          int chainCount, const SecDatum* caNames, int caCount);
// A new SSL 3.0 handshake on a connection whose first one finished: the
// session leaves the cache, then a server sends hello_request and a client
// a new hello; the handshake runs with the next reads. 0 or -1.
int SSOCK_RedoHandshake(int fd);

// Continue a handshake parked by a hook that answered -2: after the
// bad-certificate decision accepted the peer, and with the client's
// certificate, key (a copy is kept) and chain (built when null; no
// certificate sends no_certificate). 0 or -1; the handshake then runs with
// the next reads or SSOCK_ForceHandshake.
int SSOCK_ResumeAfterCertificate(int fd);
int SSOCK_ResumeClientAuth(int fd, SecCertificate* certificate, SecPrivateKey* privateKey, SecCertChain* chain);

// Drops the server identity (and the step-down key).
void SSOCK_ClearServerConfig();

// Installs the SOCKS, SSL and SSL-over-SOCKS tables in the socket layer.
void SSOCK_InitSecurity();

int SSOCK_EnsureSecurity(SecureSocket* ss);
int SSOCK_CopySecurity(SecureSocket* to, SecureSocket* from);
int SSOCK_RunHandshake(SecureSocket* ss);
int SSOCK_ForceHandshake(int fd);

int SSOCK_SetAuthCertificateHook(int fd, SecAuthCertificateFn fn, void* arg);
int SSOCK_SetBadCertificateHook(int fd, SecBadCertificateFn fn, void* arg);
int SSOCK_SetClientAuthDataHook(int fd, SecClientAuthDataFn fn, void* arg);
int SSOCK_SetPromptContext(int fd, void* context);
// 0 without effect when the socket has no security record.
int SSOCK_SetPeerHostName(int fd, const char* text);
const char* SSOCK_PeerHostName(int fd);
int SSOCK_SetHandshakeDoneCallback(int fd, SecHandshakeDoneFn fn, void* arg);
SecCertificate* SSOCK_GetPeerCertificate(int fd);
// The cipher a handshake under way has chosen so far (the dialogs that
// hold a handshake show it): 0 with a heap name (SMEM_Free), or -1.
int SSOCK_GetHandshakeCipher(int fd, char** cipherName, int* keyBits, int* secretKeyBits);
int SSOCK_GetSecurityStatus(int fd, int* level, char** cipherName, int* keyBits, int* secretKeyBits, char** issuerText,
                            char** subjectText);

// The default certificate hook: verifies the peer's certificate in the
// database given as arg for the SSL server use (client side) or the SSL
// client use (server side), and on a client with a peer host name checks the
// name (-12276 on a mismatch).
int SSOCK_DefaultAuthCertificate(void* certDb, int fd, int checkSignature, int isServer);

// Appends to a growable buffer (exact growth): 0 or -1.
int SSOCK_BufferAppend(SecGrowBuffer* buffer, const void* bytes, uint32_t length);

// ---- SOCKS 4 rules ----
// The rules file (a setting; "/etc/socks.conf" unless set), read at the
// first match.
void SSOCK_SetSocksConfigPath(const char* path);
int SSOCK_SocksReadConfig();
// 1: the destination is reached directly; 0: through the SOCKS server.
int SSOCK_SocksMatch(SecureSocket* ss, const sockaddr_in* destination);
void SSOCK_SocksResetForTest();
