// Interim secure sockets: the real subsystem keeps a secure-socket state per
// socket, runs SSL (handshake on first use, restart after a proxy tunnel,
// decrypted bytes buffered) and SOCKS through the socket's method table.
// Until it exists every socket is a plain system socket: switching SSL or
// SOCKS on fails, nothing is ever buffered, and the system error of a failed
// call becomes the last error. Weak, so the real definitions replace these.
#include "security/ssl/sslsock.h"

#include "security/token/secerr.h"

#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

int Fail() {
  SERR_Set(errno);
  return -1;
}

}  // namespace

__attribute__((weak)) int SSOCK_OpenStream(int family, int type, int protocol) {
  int fd = socket(family, type, protocol);
  return fd < 0 ? Fail() : fd;
}

__attribute__((weak)) int SSOCK_SetOption(int, int option, int value) {
  if (option == SSOCK_OPT_SECURITY && value) {
    SERR_Set(SSLERR_SSL_DISABLED);
    return -1;
  }
  if (option == SSOCK_OPT_SOCKS && value) {
    errno = EOPNOTSUPP;
    return Fail();
  }
  return 0;
}

__attribute__((weak)) int SSOCK_SetSocksServer(int, uint32_t, uint16_t) {
  errno = EOPNOTSUPP;
  return Fail();
}

__attribute__((weak)) int SSOCK_Ioctl(int socket, unsigned long request, void* argument) {
  return ioctl(socket, request, argument) < 0 ? Fail() : 0;
}

__attribute__((weak)) int SSOCK_Connect(int socket, const sockaddr* address, socklen_t length) {
  return connect(socket, address, length) < 0 ? Fail() : 0;
}

__attribute__((weak)) int SSOCK_Read(int socket, void* buffer, int size) {
  ssize_t n;
  do n = read(socket, buffer, size);
  while (n < 0 && errno == EINTR);
  return n < 0 ? Fail() : static_cast<int>(n);
}

__attribute__((weak)) int SSOCK_Write(int socket, const void* bytes, int length) {
  ssize_t n;
  // A peer that went away must show as EPIPE, not end the program.
  do n = send(socket, bytes, length, MSG_NOSIGNAL);
  while (n < 0 && errno == EINTR);
  if (n < 0 && errno == ENOTSOCK) {
    do n = write(socket, bytes, length);
    while (n < 0 && errno == EINTR);
  }
  return n < 0 ? Fail() : static_cast<int>(n);
}

__attribute__((weak)) int SSOCK_PendingBytes(int) { return 0; }

__attribute__((weak)) int SSOCK_RestartHandshake(int, int) {
  errno = EOPNOTSUPP;
  return Fail();
}

__attribute__((weak)) int SSOCK_Close(int socket) { return close(socket) < 0 ? Fail() : 0; }

__attribute__((weak)) int SSOCK_Bind(int socket, const sockaddr* address, socklen_t length) {
  return bind(socket, address, length) < 0 ? Fail() : 0;
}

__attribute__((weak)) int SSOCK_Listen(int socket, int backlog) { return listen(socket, backlog) < 0 ? Fail() : 0; }

__attribute__((weak)) int SSOCK_Accept(int socket, sockaddr* address, socklen_t* length) {
  int fd;
  do fd = accept(socket, address, length);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? Fail() : fd;
}

__attribute__((weak)) int SSOCK_GetSockName(int socket, sockaddr* address, socklen_t* length) {
  return getsockname(socket, address, length) < 0 ? Fail() : 0;
}

__attribute__((weak)) int SSOCK_UsePreencryptedFile(int, const void*, void*) {
  errno = EOPNOTSUPP;
  return Fail();
}

// ---- Interim key database ----
// The real subsystem opens the key database file (key3.db), stores and
// finds encrypted private keys, and checks and changes the password. Until
// it exists no key database opens: every open fails with -8174, the default
// key database stays null, nothing is found, stored or deleted, and every
// call fails as it does on a database that could not be opened. Only the
// password hash, which needs no file, is computed.
#include <cstring>
#include <string>

#include "security/ssl/keydb.h"
#include "security/token/sechash.h"

namespace {
SecKeyDB* gDefaultKeyDb = nullptr;
int gDefaultAlgorithm = 112;

int NoDatabase() {
  SERR_Set(SECERR_BAD_DATABASE);
  return -1;
}
}  // namespace

__attribute__((weak)) SecKeyDB* SKEYDB_Open(int, SecKeyDBFileName, void*) {
  NoDatabase();
  return nullptr;
}
__attribute__((weak)) void SKEYDB_SetDefault(SecKeyDB* db) { gDefaultKeyDb = db; }
__attribute__((weak)) SecKeyDB* SKEYDB_GetDefault() { return gDefaultKeyDb; }
__attribute__((weak)) void SKEYDB_SetDefaultAlgorithm(int tag) { gDefaultAlgorithm = tag; }
__attribute__((weak)) int SKEYDB_DefaultAlgorithm() { return gDefaultAlgorithm; }

__attribute__((weak)) SecDatum* SKEYDB_HashPassword(const char* password, const SecDatum* salt) {
  auto* out = static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
  if (!out || !SDATUM_Alloc(nullptr, out, SCRY_SHA1_LENGTH)) {
    SMEM_Free(out);
    return nullptr;
  }
  SSha1Context* cx = SCRY_Sha1NewContext();
  if (!cx) {
    SDATUM_Release(out, 1);
    return nullptr;
  }
  SCRY_Sha1Begin(cx);
  if (salt && salt->len) SCRY_Sha1Update(cx, salt->data, salt->len);
  SCRY_Sha1Update(cx, reinterpret_cast<const uint8_t*>(password), uint32_t(std::strlen(password)));
  uint32_t n;
  SCRY_Sha1End(cx, out->data, &n, SCRY_SHA1_LENGTH);
  SCRY_Sha1DestroyContext(cx, 1);
  out->len = n;
  return out;
}

__attribute__((weak)) int SKEYDB_HasPassword(SecKeyDB*) { return -1; }
__attribute__((weak)) int SKEYDB_SetPassword(SecKeyDB*, const SecDatum*) { return NoDatabase(); }
__attribute__((weak)) int SKEYDB_CheckPassword(SecKeyDB*, const SecDatum*) { return -1; }
__attribute__((weak)) int SKEYDB_ChangePassword(SecKeyDB*, const SecDatum*, const SecDatum*) { return NoDatabase(); }
__attribute__((weak)) int SKEYDB_StoreKey(SecKeyDB*, const SecLowPrivateKey*, const SecDatum*, const char*,
                                          SecKeyDBPasswordFn, void*) {
  return NoDatabase();
}
__attribute__((weak)) SecLowPrivateKey* SKEYDB_FindKeyWithKey(const SecDatum*, const SecDatum*, SecKeyDB*) {
  NoDatabase();
  return nullptr;
}
__attribute__((weak)) int SKEYDB_KeyExistsForCert(SecKeyDB*, SecCertificate*) { return NoDatabase(); }
__attribute__((weak)) int SKEYDB_DeleteKey(SecKeyDB*, const SecDatum*) { return NoDatabase(); }
__attribute__((weak)) int SKEYDB_Traverse(SecKeyDB*, SecKeyDBTraverseFn, void*) { return NoDatabase(); }
