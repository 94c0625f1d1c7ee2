// Fixtures of the SSL protocol tests: a server identity whose RSA key lives
// in the built-in token and whose certificate an openssl-made CA signs, and
// loopback connections between this client and this server.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/frontend/fesecurity.h"
#include "security/ssl/cert.h"
#include "security/ssl/sslciph.h"
#include "security/ssl/sslsock.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace ssltest {

using namespace certtest;

// What the security start-up installs for the loads' secure sockets: the
// host name for the certificate check and the window for prompts.
inline void InstallSocketAttach() {
  FE_SecurityOps ops{};
  ops.attachSocketToContext = [](int socket, const char* host, ViewContext* context) {
    SecureSocket* ss = SSOCK_FindState(socket);
    if (!context || !ss || !ss->useSecurity || !ss->security || SSOCK_SetPeerHostName(socket, host) < 0) return -1;
    return SSOCK_SetPromptContext(socket, context);
  };
  FE_InstallSecurityOps(ops);
}

// Certificates of one CA need serials of their own.
inline int NextSerial() {
  static int serial = 100;
  return ++serial;
}

inline std::vector<uint8_t> Unsigned(const SecDatum& d) {
  std::vector<uint8_t> v(d.data, d.data + d.len);
  while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
  if (v[0] & 0x80) v.insert(v.begin(), 0);
  return v;
}

inline std::vector<uint8_t> RsaSpki(const SecPublicKey* pub) {
  auto key = Tlv(0x30, Cat({Tlv(0x02, Unsigned(pub->u.rsa.modulus)), Tlv(0x02, Unsigned(pub->u.rsa.publicExponent))}));
  std::vector<uint8_t> bits = {0};
  bits.insert(bits.end(), key.begin(), key.end());
  auto alg = Tlv(0x30, Cat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 1, 1, 1}), Tlv(0x05, {})}));
  return Tlv(0x30, Cat({alg, Tlv(0x03, bits)}));
}

// A token key pair of the given size and a certificate for it.
struct Identity {
  SecPrivateKey* key = nullptr;
  SecPublicKey* pub = nullptr;
  std::vector<uint8_t> der;
  ~Identity() {
    if (key) P11W_FreePrivateKey(key);
    if (pub) P11W_FreePublicKey(pub);
  }
  // On the built-in crypto slot unless keySlot (which must be logged in).
  // days -1: a certificate that expired as it was made.
  bool Make(Pki& pki, const std::string& name, const std::string& subject, int bits, const std::string& ext = "",
            bool keySlot = false, int days = 30) {
    SecSlot* slot = keySlot ? P11W_InternalKeySlot() : P11W_InternalCryptoSlot();
    if (!slot) return false;
    key = P11W_GenerateKeyPair(slot, CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, &pub, 0, 0, nullptr);
    P11W_ReleaseSlot(slot);
    if (!key) return false;
    cvtest::WriteFile(pki.Path(name + ".pub.der"),
                      std::string(reinterpret_cast<const char*>(RsaSpki(pub).data()), RsaSpki(pub).size()));
    if (!pki.Run({"pkey", "-pubin", "-inform", "DER", "-in", pki.Path(name + ".pub.der"), "-out",
                  pki.Path(name + ".pub.pem")}))
      return false;
    cvtest::WriteFile(pki.Path(name + ".ext"),
                      "[ext]\nbasicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost\n" + ext + "\n");
    if (!pki.Run({"x509",
                  "-new",
                  "-subj",
                  subject,
                  "-force_pubkey",
                  pki.Path(name + ".pub.pem"),
                  "-CA",
                  pki.Path("ca.pem"),
                  "-CAkey",
                  pki.Path("ca.key"),
                  "-set_serial",
                  std::to_string(NextSerial()),
                  "-days",
                  std::to_string(days),
                  "-sha1",
                  "-extfile",
                  pki.Path(name + ".ext"),
                  "-extensions",
                  "ext",
                  "-out",
                  pki.Path(name + ".pem")}))
      return false;
    der = pki.Der(name);
    return !der.empty();
  }
};

inline int AcceptAll(void*, int, int, int) { return 0; }

// A listening loopback socket on a free port.
struct Listener {
  int fd = -1;
  uint16_t port = 0;
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd, 8);
    socklen_t n = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~Listener() { close(fd); }
};

inline int ConnectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Puts SSL on a connected descriptor, as client or server.
inline int Secure(int fd, bool server, const char* host = "localhost") {
  if (!SSOCK_AttachState(fd)) return -1;
  if (SSOCK_SetOption(fd, SSOCK_OPT_SECURITY, 1) < 0) return -1;
  if (SSOCK_RestartHandshake(fd, server ? 1 : 0) < 0) return -1;
  if (SSOCK_SetAuthCertificateHook(fd, AcceptAll, nullptr) < 0) return -1;
  if (!server && host && SSOCK_SetPeerHostName(fd, host) < 0) return -1;
  return 0;
}

// Reads until n bytes or the end.
inline std::string ReadAll(int fd, size_t n) {
  std::string out;
  std::vector<char> buf(65536);
  while (out.size() < n) {
    int r = SSOCK_Read(fd, buf.data(), int(buf.size()));
    if (r <= 0) break;
    out.append(buf.data(), size_t(r));
  }
  return out;
}

inline bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    int w = SSOCK_Write(fd, s.data() + done, int(s.size() - done));
    if (w <= 0) return false;
    done += size_t(w);
  }
  return true;
}

}  // namespace ssltest
