// The per-socket layer every connection of the program goes through: one
// SecureSocket record per descriptor and a method table that routes each
// socket call. The plain table lives here; the SOCKS, SSL and SSL-over-SOCKS
// tables belong to the security library, which installs them (and the code
// that makes and frees its parts of a record) at security start-up. Until
// then switching SSL or SOCKS on fails.
//
// Failures return -1 (or a negative value, or null) with the security
// library's last error (SERR_Get) set to the system error number, 11 when the
// call would block; a descriptor without a record is EBADF.
#pragma once

#include <sys/socket.h>

#include <cstdint>

enum : int {
  SSOCK_OPT_SECURITY = 1,             // run SSL on the socket
  SSOCK_OPT_SOCKS = 2,                // connect and bind through SOCKS
  SSOCK_OPT_REQUEST_CLIENT_CERT = 3,  // a server asks the client for a certificate
  SSOCK_OPT_NONBLOCKING_WRITES = 5,   // a write that would block fails instead of waiting
  SSOCK_OPT_DEFER_HANDSHAKE = 6,      // the handshake starts at the first read or write
  SSOCK_OPT_HANDSHAKE_AS_CLIENT = 7,
  SSOCK_OPT_HANDSHAKE_AS_SERVER = 8,
  SSOCK_OPT_ENABLE_SSL2 = 9,
  SSOCK_OPT_ENABLE_SSL3 = 10,
  SSOCK_OPT_NO_SESSION_CACHE = 11,
};

struct SecureSocket;
struct SecSocksInfo;
struct SecSocketSecurity;
struct SecRecordGather;
struct SecSsl3State;

// 0 or more: done or progress; -2: would block (last error 11); other
// negative values: failure with the last error set.
using SecHandshakeStep = int (*)(SecureSocket* ss);

// Bytes on the heap; appending grows it to exactly the size needed.
struct SecGrowBuffer {
  uint8_t* bytes;
  uint32_t length;
  uint32_t capacity;
};

// The 17 slots, in this order.
struct SecSocketMethods {
  int (*connect)(SecureSocket* ss, const sockaddr* address, socklen_t length);
  int (*accept)(SecureSocket* ss, sockaddr* address, socklen_t* length);
  int (*bind)(SecureSocket* ss, const sockaddr* address, socklen_t length);
  int (*listen)(SecureSocket* ss, int backlog);
  int (*shutdown)(SecureSocket* ss, int how);
  int (*ioctl)(SecureSocket* ss, unsigned long request, void* argument);
  int (*close)(SecureSocket* ss);
  int (*recv)(SecureSocket* ss, void* buffer, int size, int flags);
  int (*send)(SecureSocket* ss, const void* bytes, int length, int flags);
  int (*read)(SecureSocket* ss, void* buffer, int size);
  int (*write)(SecureSocket* ss, const void* bytes, int length);
  int (*getpeername)(SecureSocket* ss, sockaddr* address, socklen_t* length);
  int (*getsockname)(SecureSocket* ss, sockaddr* address, socklen_t* length);
  int (*getsockopt)(SecureSocket* ss, int level, int name, void* value, socklen_t* length);
  int (*setsockopt)(SecureSocket* ss, int level, int name, const void* value, socklen_t length);
  int (*import)(SecureSocket* ss, int newFd);
  int (*dup2)(SecureSocket* ss, int newFd);
};

struct SecureSocket {
  SecureSocket* next;  // hash chain of descriptors above 255
  const SecSocketMethods* methods;
  int fd;
  uint8_t useSocks;
  uint8_t useSecurity;
  uint8_t requestClientCert;
  uint8_t reserved;
  uint8_t handshakeDone;
  uint8_t nonBlockingWrites;
  uint8_t deferHandshake;
  uint8_t handshakeAsClient;
  uint8_t handshakeAsServer;
  uint8_t enableSSL2;
  uint8_t enableSSL3;
  uint8_t noSessionCache;
  uint8_t peerClosed;
  int32_t closePending;
  int32_t parked;
  uint16_t version;
  SecSocksInfo* socks;
  SecSocketSecurity* security;
  SecRecordGather* gather;
  SecHandshakeStep currentStep;
  SecHandshakeStep nextStep;
  SecHandshakeStep securityStep;
  SecGrowBuffer heldWrite;
  SecGrowBuffer unsent;
  uint32_t socksDestAddr;  // network order
  uint16_t socksDestPort;  // network order
  char* peerID;
  SecSsl3State* ssl3;
};

// What the security library plugs in. Every member may be null until it is
// installed; the layer then refuses what needs it.
struct SecSocketLayer {
  const SecSocketMethods* socks;
  const SecSocketMethods* ssl;
  const SecSocketMethods* sslOverSocks;
  int (*ensureSocks)(SecureSocket* ss);     // makes the SOCKS record: 0 or -1
  int (*ensureSecurity)(SecureSocket* ss);  // makes the security record: 0 or -1
  // Copies the security record for an accepted, imported or cloned socket.
  int (*copySecurity)(SecureSocket* to, SecureSocket* from);
  // Frees the SOCKS and security records, the SSL 3.0 state and the gather
  // record of a record about to be freed.
  void (*freeParts)(SecureSocket* ss);
  int (*pendingBytes)(SecureSocket* ss);
  int (*restartHandshake)(SecureSocket* ss, int asServer);
  int (*setSocksServer)(SecureSocket* ss, uint32_t address, uint16_t port);
  void (*flushSessionCache)();
};
void SSOCK_InstallLayer(const SecSocketLayer* layer);
const SecSocketLayer* SSOCK_Layer();
const SecSocketMethods* SSOCK_PlainMethods();

// ---- records ----
SecureSocket* SSOCK_AttachState(int fd);
SecureSocket* SSOCK_FindState(int fd);
SecureSocket* SSOCK_CloneState(SecureSocket* from, int fd);
// Parked: only marks closePending. The descriptor is never touched.
void SSOCK_FreeState(SecureSocket* ss);
// Takes the record out of the table, clears the runtime's pending-data hook,
// frees the record and closes the descriptor (the plain close slot).
int SSOCK_PlainClose(SecureSocket* ss);

// ---- socket calls ----
int SSOCK_OpenStream(int family, int type, int protocol);
int SSOCK_Connect(int socket, const sockaddr* address, socklen_t length);
int SSOCK_Accept(int socket, sockaddr* address, socklen_t* length);
int SSOCK_Bind(int socket, const sockaddr* address, socklen_t length);
int SSOCK_Listen(int socket, int backlog);
int SSOCK_Shutdown(int socket, int how);
int SSOCK_Ioctl(int socket, unsigned long request, void* argument);
int SSOCK_Close(int socket);
int SSOCK_Recv(int socket, void* buffer, int size, int flags);
int SSOCK_Send(int socket, const void* bytes, int length, int flags);
int SSOCK_Read(int socket, void* buffer, int size);
int SSOCK_Write(int socket, const void* bytes, int length);
int SSOCK_GetSockName(int socket, sockaddr* address, socklen_t* length);
int SSOCK_GetSockOpt(int socket, int level, int name, void* value, socklen_t* length);
int SSOCK_SetSockOpt(int socket, int level, int name, const void* value, socklen_t length);

// Writes every byte, waiting for the descriptor while it would block; with
// nonBlockingWrites on a would-block returns the count so far (or fails with
// 11 when nothing went). The plain send and write slots, and every record
// writer of the security library.
int SSOCK_FullSend(SecureSocket* ss, const void* bytes, int length, int flags);

// ---- options ----
// -8187 for numbers outside 1, 2, 3, 5 to 11 and for 7 with 8 (or 8 with 7).
int SSOCK_SetOption(int socket, int option, int on);
int SSOCK_SetDefaultOption(int option, int on);
int SSOCK_GetDefaultOption(int option);
int SSOCK_SetPeerID(int socket, const char* text);
int SSOCK_SetSocksServer(int socket, uint32_t address, uint16_t port);

// Decrypted bytes waiting (0 for a plain socket or one without a record).
int SSOCK_PendingBytes(int socket);
// With security off: 0. Otherwise the security library restarts the
// handshake (as server when asServer is non-zero) after a proxy tunnel or a
// STARTTLS-style switch.
int SSOCK_RestartHandshake(int socket, int asServer);
