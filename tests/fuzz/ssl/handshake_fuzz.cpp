// Fuzz target for the SSL handshakes and record layers: the input's first
// byte picks the side (even: the bytes are a server's, fed to this client;
// odd: a client's, fed to this server) and seeds the splits in which the
// rest arrives on a loopback connection. Nothing may crash, hang or read
// outside the records.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "security/ssl/cert.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"
#include "security/token/p11wrap.h"

namespace {

int Accept(void*, int, int, int) { return 0; }

struct Setup {
  int listener = -1;
  sockaddr_in address{};
  SecCertDB db{};
  Setup() {
    P11W_InitModuleList(nullptr);
    SSOCK_InitSecurity();
    SSOCK_ApplyBuiltinPolicy();
    for (int k = 1; k <= 7; k++) SSOCK_EnableCipher(SSL2_CIPHER_BASE + k, 1);
    if (SCERTDB_OpenMemoryOnly(&db) == 0) {
      SCERTDB_SetDefault(&db);
      static SecCertDB* open = &db;
      std::atexit([] {
        SCERTDB_SetDefault(nullptr);
        SCERTDB_Close(open);
      });
    }
    SecSlot* slot = P11W_InternalCryptoSlot();
    int bits = 512;
    SecPublicKey* pub = nullptr;
    SecPrivateKey* key =
        slot ? P11W_GenerateKeyPair(slot, CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, &pub, 0, 0, nullptr) : nullptr;
    if (slot) P11W_ReleaseSlot(slot);
    // The server only sends its certificate, so any bytes do.
    uint8_t fake[] = {0x30, 0x03, 0x02, 0x01, 0x01};
    SecDatum der = {0, fake, sizeof fake};
    if (key) SSOCK_ConfigureServer(&der, key, nullptr, 0, nullptr, 0);
    if (key) P11W_FreePrivateKey(key);
    if (pub) P11W_FreePublicKey(pub);
    listener = socket(AF_INET, SOCK_STREAM, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 4);
    socklen_t n = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &n);
  }
};

}  // namespace

// The certificate database's in-memory side stays for the run by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdb-5.3.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  bool server = data[0] & 1;
  uint32_t seed = data[0];
  data++;
  size--;
  int peer = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(peer, reinterpret_cast<sockaddr*>(&setup.address), sizeof setup.address) < 0) {
    close(peer);
    return 0;
  }
  int ours = accept(setup.listener, nullptr, nullptr);
  fcntl(ours, F_SETFL, O_NONBLOCK);
  fcntl(peer, F_SETFL, O_NONBLOCK);
  if (!SSOCK_AttachState(ours) || SSOCK_SetOption(ours, SSOCK_OPT_SECURITY, 1) < 0 ||
      SSOCK_RestartHandshake(ours, server ? 1 : 0) < 0) {
    close(peer);
    SSOCK_Close(ours);
    return 0;
  }
  SSOCK_SetAuthCertificateHook(ours, Accept, nullptr);
  SSOCK_SetPeerHostName(ours, "localhost");
  size_t at = 0;
  int rc = 0;
  uint8_t sink[65536];
  while (at < size && (rc >= 0 || rc == -2)) {
    seed = seed * 1103515245u + 12345u;
    size_t piece = 1 + (seed >> 16) % 600;
    if (piece > size - at) piece = size - at;
    if (write(peer, data + at, piece) < 0) break;
    at += piece;
    rc = SSOCK_ForceHandshake(ours);
    while (read(peer, sink, sizeof sink) > 0) {
    }
  }
  shutdown(peer, SHUT_WR);
  if (rc >= 0 || rc == -2) SSOCK_ForceHandshake(ours);
  char buf[256];
  if (SSOCK_FindState(ours) && SSOCK_FindState(ours)->handshakeDone) SSOCK_Read(ours, buf, sizeof buf);
  SSOCK_Close(ours);
  close(peer);
  return 0;
}
