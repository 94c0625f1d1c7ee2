// Verifying a 3-certificate RSA-2048 chain (root, intermediate, server;
// SHA-1 signatures, made by the openssl command line at start) with
// signatures checked, against libcrypto's X509_verify_cert on the same chain
// in the same run, medians of --rounds=N rounds of about 5 ms in turns
// (default 201, at least 5).
// Both sides build and check the whole path each time (ours from its
// database's cache of the three certificates, libcrypto from a new store).
// Before timing, both sides must accept the chain, and both must refuse it
// once the root is not trusted; every timed call must accept it. Goals:
// under 5 ms a chain, at most 1.0 of libcrypto.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "bench/ratio_reporter.h"
#include "security/ssl/cert.h"

namespace {

std::string Run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// root, intermediate, leaf.
std::vector<std::vector<uint8_t>>& Chain() {
  static std::vector<std::vector<uint8_t>> chain = [] {
    std::vector<std::vector<uint8_t>> out;
    char dir[] = "/tmp/cvchainbench-XXXXXX";
    if (!mkdtemp(dir)) return out;
    std::string d = dir;
    std::string script =
        "cd " + d +
        " && printf '[ca]\\nbasicConstraints=critical,CA:TRUE\\nkeyUsage=keyCertSign,cRLSign\\n"
        "[leaf]\\nbasicConstraints=CA:FALSE\\nkeyUsage=digitalSignature,keyEncipherment\\n"
        "extendedKeyUsage=serverAuth\\n' > e.cnf && "
        "openssl req -x509 -newkey rsa:2048 -nodes -sha1 -keyout root.key -subj '/O=Bench/CN=Root' -days 3650 "
        "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=keyCertSign -out root.pem 2>/dev/null && "
        "openssl req -new -newkey rsa:2048 -nodes -keyout mid.key -subj '/O=Bench/CN=Intermediate' -out mid.csr "
        "2>/dev/null && openssl x509 -req -sha1 -in mid.csr -CA root.pem -CAkey root.key -set_serial 2 -days 365 "
        "-extfile e.cnf -extensions ca -out mid.pem 2>/dev/null && "
        "openssl req -new -newkey rsa:2048 -nodes -keyout leaf.key -subj '/CN=www.example.org' -out leaf.csr "
        "2>/dev/null && openssl x509 -req -sha1 -in leaf.csr -CA mid.pem -CAkey mid.key -set_serial 3 -days 30 "
        "-extfile e.cnf -extensions leaf -out leaf.pem 2>/dev/null && "
        "for n in root mid leaf; do openssl x509 -in $n.pem -outform DER -out $n.der || exit 1; done && echo ok";
    if (Run(script).find("ok") == std::string::npos) return out;
    for (const char* n : {"root", "mid", "leaf"}) {
      FILE* f = std::fopen((d + "/" + n + ".der").c_str(), "rb");
      if (!f) break;
      std::vector<uint8_t> b(8192);
      b.resize(std::fread(b.data(), 1, b.size(), f));
      std::fclose(f);
      out.push_back(b);
    }
    Run("rm -rf " + d);
    return out;
  }();
  return chain;
}

struct Ours {
  SecCertDB db;
  SecCertificate* certs[3] = {};
  bool ok = false;
  Ours() {
    if (Chain().size() != 3 || SCERTDB_OpenMemoryOnly(&db) != 0) return;
    for (int i = 0; i < 3; i++) {
      SecDatum d = {0, Chain()[size_t(i)].data(), uint32_t(Chain()[size_t(i)].size())};
      certs[i] = SCERTDB_ImportTempCert(&db, &d, nullptr, 0, 1);
      if (!certs[i]) return;
    }
    ok = Trust(true);
  }
  bool Trust(bool on) {
    SecTrustWords t = {on ? 0x18u : 0u, 0, 0};
    return certs[0]->permanent ? SCERTDB_ChangeTrust(&db, certs[0], &t) == 0
                               : SCERTDB_MakePermanent(certs[0], "bench root", &t) == 0;
  }
  int Verify() { return SCERT_Verify(&db, certs[2], 1, SCERT_USAGE_SSL_SERVER, SCERT_Now(), nullptr, nullptr); }
};

struct Theirs {
  X509* certs[3] = {};
  bool ok = false;
  Theirs() {
    if (Chain().size() != 3) return;
    for (int i = 0; i < 3; i++) {
      const unsigned char* p = Chain()[size_t(i)].data();
      certs[i] = d2i_X509(nullptr, &p, long(Chain()[size_t(i)].size()));
      if (!certs[i]) return;
    }
    ok = true;
  }
  // 1 when the chain verifies up to the root, trusted or not.
  int Verify(bool trustRoot) {
    X509_STORE* store = X509_STORE_new();
    if (trustRoot) X509_STORE_add_cert(store, certs[0]);
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    sk_X509_push(untrusted, certs[1]);
    X509_STORE_CTX* cx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(cx, store, certs[2], untrusted);
    // SHA-1 signatures need the lowest security level.
    X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(cx), 0);
    int rc = X509_verify_cert(cx);
    X509_STORE_CTX_free(cx);
    sk_X509_free(untrusted);
    X509_STORE_free(store);
    return rc;
  }
};

Ours& OursSide() {
  static Ours o;
  return o;
}
Theirs& TheirSide() {
  static Theirs t;
  return t;
}

// Both sides accept the trusted chain and refuse the untrusted one.
bool Same() {
  Ours& o = OursSide();
  Theirs& t = TheirSide();
  if (!o.ok || !t.ok) return false;
  bool accepted = o.Verify() == 0 && t.Verify(true) == 1;
  o.Trust(false);
  bool refused = o.Verify() != 0 && t.Verify(false) != 1;
  o.Trust(true);
  return accepted && refused;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 201, 5);
  if (!OursSide().ok || !TheirSide().ok) {
    fprintf(stderr, "openssl could not make the chain\n");
    return 1;
  }
  const bool same = Same();
  printf("check: both accept the trusted chain and refuse it untrusted: %s\n", same ? "yes" : "NO");
  if (!same) return 1;
  bool ok = true;
  const std::vector<double> ms = cvbench::InterleavedBatchMs({[&](int64_t n) {
                                                                for (int64_t i = 0; i < n; ++i)
                                                                  ok = OursSide().Verify() == 0 && ok;
                                                              },
                                                              [&](int64_t n) {
                                                                for (int64_t i = 0; i < n; ++i)
                                                                  ok = TheirSide().Verify(true) == 1 && ok;
                                                              }},
                                                             rounds);
  const double ours = ms[0], peer = ms[1];
  if (!ok) {
    fprintf(stderr, "a timed check did not accept the chain\n");
    return 1;
  }
  printf("\n%-30s %14s %14s %4s %8s\n", "3-certificate chain", "ours", "libcrypto", "", "ratio");
  printf("%-30s %14.5f %14.5f %4s %8.2f\n", "chain", ours, peer, "ms", ours / peer);
  printf("(medians of %d rounds in turns)\n", rounds);
  return 0;
}
