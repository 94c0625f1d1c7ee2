// Decoding 1,000 certificates made by the openssl command line at start
// (one issuer, 1,000 subjects with a few extensions) against libcrypto on
// the same DER, in the same run, each side decoding every field a user's
// certificate window and checks read: serial number, issuer and subject
// names, validity, the subject's RSA key, key usage, basic constraints and
// the e-mail address of the subject's alternative names. Before timing,
// both sides decode every certificate and must agree on every one of those
// fields (printed). "decode" times that on both sides; "import" also enters
// ours in an in-memory certificate database and takes them out again (the
// peer does the same decode). Medians of --rounds=N rounds in turns (at
// least 5).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "bench/ratio_reporter.h"
#include "security/ssl/cert.h"
#include "security/ssl/seckey.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

namespace {

// Used by the shell loop, the read-back loop and main's size check, so the three stay in step. The
// loop also passes its counter as the serial number, so serials run from 1 to 1000.
constexpr int kCount = 1000;

// Returns standard output only and drops the exit status from pclose, so a caller that needs to
// know about success has its script print a word at the end. A failed popen gives an empty string,
// which reads as failure too.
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

// Built once, on the first call, which main makes before any timing. A failure leaves the vector
// empty or short, and main finds that by comparing its size with kCount.
std::vector<std::vector<uint8_t>>& Certs() {
  static std::vector<std::vector<uint8_t>> certs = [] {
    std::vector<std::vector<uint8_t>> out;
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/cvcertbench-XXXXXX";
    if (!mkdtemp(dir)) return out;
    std::string d = dir;
    // One key pair and one request serve all the subjects; only the serial number and the -subj
    // name change from one certificate to the next. Each step is joined by && and the loop exits
    // on its first error, so "ok" is printed only when everything was made.
    std::string script =
        "cd " + d +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj '/O=Bench CA/CN=Root' "
        "-days 3650 -out ca.pem 2>/dev/null && openssl req -new -newkey rsa:2048 -nodes -keyout k.key "
        "-subj '/O=Bench/CN=x' -out k.csr 2>/dev/null && printf '[e]\\nkeyUsage=digitalSignature,keyEncipherment\\n"
        "subjectAltName=email:user@example.org\\nbasicConstraints=CA:FALSE\\n' > e.cnf && "
        "for i in $(seq 1 " +
        std::to_string(kCount) +
        "); do openssl x509 -req -in k.csr -CA ca.pem -CAkey ca.key "
        "-set_serial $i -days 365 -subj \"/O=Bench/CN=user $i\" -extfile e.cnf -extensions e -outform DER "
        "-out c$i.der 2>/dev/null || exit 1; done && echo ok";
    if (Run(script).find("ok") == std::string::npos) return out;
    for (int i = 1; i <= kCount; i++) {
      FILE* f = std::fopen((d + "/c" + std::to_string(i) + ".der").c_str(), "rb");
      if (!f) break;
      std::vector<uint8_t> b(8192);
      // The vector is cut to the bytes really read, because both decoders take its size as the
      // length of the DER.
      b.resize(std::fread(b.data(), 1, b.size(), f));
      std::fclose(f);
      out.push_back(b);
    }
    Run("rm -rf " + d);
    return out;
  }();
  return certs;
}

// The fields both sides read, in one form.
struct Fields {
  std::string serial, issuer, subject, modulus, email;
  int64_t notBefore = 0, notAfter = 0;  // seconds
  uint32_t keyUsage = 0;                // bits as X509_get_key_usage gives them
  // -9 stays when no basic constraints were decoded, so that case differs from a limit of 0 and
  // from no limit at all.
  int authority = -1, pathLength = -9;  // -1: no basic constraints; -2: no limit
  bool operator==(const Fields&) const = default;
};

std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }
// DER integers are signed, so a value with its top bit set carries a leading zero byte: serial 128
// is 00 80 and becomes 80, and a 2048-bit modulus goes from 257 bytes to 256. The last byte is
// always kept, so zero remains one byte.
std::string Unsigned(const uint8_t* p, size_t n) {
  while (n > 1 && p[0] == 0) ++p, --n;
  return Bytes(p, n);
}

// Ours: the record, then each field decoded.
bool OursFields(const std::vector<uint8_t>& der, Fields* f) {
  SecDatum d = {0, const_cast<uint8_t*>(der.data()), uint32_t(der.size())};
  SecCertificate* c = SCERT_DecodeDer(&d, 0, nullptr);
  if (!c) return false;
  bool ok = true;
  f->serial = Unsigned(c->serialNumber.data, c->serialNumber.len);
  f->issuer = Bytes(c->derIssuer.data, c->derIssuer.len);
  f->subject = Bytes(c->derSubject.data, c->derSubject.len);
  int64_t nb = 0, na = 0;
  ok = SCERT_GetValidity(c, &nb, &na) == 0;
  // Microseconds to whole seconds, the unit timegm gives on the other side.
  f->notBefore = nb / 1000000;
  f->notAfter = na / 1000000;
  if (SecPublicKey* key = SKEY_PublicKeyOfCert(c)) {
    f->modulus = Unsigned(key->u.rsa.modulus.data, key->u.rsa.modulus.len);
    SKEY_FreePublicKey(key);
  } else {
    ok = false;
  }
  SecDatum bits = {};
  f->keyUsage = 0;
  if (SCERT_GetKeyUsageBits(c, &bits) == 0 && bits.data) {
    // The length in bits.
    f->keyUsage = bits.len > 0 ? bits.data[0] : 0;
    if (bits.len > 8) f->keyUsage |= uint32_t(bits.data[1]) << 8;
    SMEM_Free(bits.data);
  }
  SecBasicConstraints bc{};
  if (SCERT_GetBasicConstraints(c, &bc) == 0) {
    f->authority = bc.isAuthority ? 1 : 0;
    f->pathLength = bc.pathLength < 0 ? -2 : bc.pathLength;
  }
  const char* email = SCERT_GetEmailAddress(c);
  // Copied into the string before the certificate is released below; a null becomes the empty
  // string, as on the other side when no address is found.
  f->email = email ? email : "";
  SCERT_Release(c);
  return ok;
}

// libcrypto: d2i_X509, then each field decoded.
bool PeerFields(const std::vector<uint8_t>& der, Fields* f) {
  // d2i_X509 moves the pointer it is given past what it read, so it gets a local copy.
  const unsigned char* p = der.data();
  X509* x = d2i_X509(nullptr, &p, long(der.size()));
  if (!x) return false;
  bool ok = true;
  const ASN1_INTEGER* serial = X509_get0_serialNumber(x);
  f->serial = Unsigned(serial->data, size_t(serial->length));
  auto name = [](const X509_NAME* n) {
    unsigned char* out = nullptr;
    // With a null output pointer i2d allocates the buffer, which is why it is freed here. The
    // result is the name's DER, comparable byte for byte with derIssuer and derSubject.
    int len = i2d_X509_NAME(n, &out);
    std::string s = len > 0 ? Bytes(out, size_t(len)) : "";
    OPENSSL_free(out);
    return s;
  };
  f->issuer = name(X509_get_issuer_name(x));
  f->subject = name(X509_get_subject_name(x));
  auto seconds = [&](const ASN1_TIME* t) {
    struct tm tm {};
    if (!ASN1_TIME_to_tm(t, &tm)) ok = false;
    // The broken-down time is in UTC, so timegm is needed; mktime would shift it by the local
    // zone.
    return int64_t(timegm(&tm));
  };
  f->notBefore = seconds(X509_get0_notBefore(x));
  f->notAfter = seconds(X509_get0_notAfter(x));
  BIGNUM* n = nullptr;
  EVP_PKEY* key = X509_get0_pubkey(x);
  // n must start as null so that the call allocates the number, which is then freed here. The key
  // itself is borrowed from x and must not be freed.
  if (key && EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n) && n) {
    std::string bytes(size_t(BN_num_bytes(n)), '\0');
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(bytes.data()));
    f->modulus = bytes;
    BN_free(n);
  } else {
    ok = false;
  }
  const uint32_t usage = X509_get_key_usage(x);
  // UINT32_MAX means the extension is absent; it becomes 0 to match our side's value for that
  // case.
  f->keyUsage = usage == UINT32_MAX ? 0 : usage;
  if (auto* bc = static_cast<BASIC_CONSTRAINTS*>(X509_get_ext_d2i(x, NID_basic_constraints, nullptr, nullptr))) {
    f->authority = bc->ca ? 1 : 0;
    f->pathLength = bc->pathlen ? int(ASN1_INTEGER_get(bc->pathlen)) : -2;
    BASIC_CONSTRAINTS_free(bc);
  }
  // The timed loops reuse one Fields, and the search below runs only while the address is empty.
  // Without this an address from the previous certificate would stop it at once.
  f->email.clear();
  if (auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr))) {
    for (int i = 0; i < sk_GENERAL_NAME_num(names) && f->email.empty(); i++) {
      const GENERAL_NAME* g = sk_GENERAL_NAME_value(names, i);
      if (g->type == GEN_EMAIL)
        f->email = Bytes(ASN1_STRING_get0_data(g->d.rfc822Name), size_t(ASN1_STRING_length(g->d.rfc822Name)));
    }
    GENERAL_NAMES_free(names);
  }
  X509_free(x);
  return ok;
}

// Every certificate's fields alike on both sides; the first difference said.
bool SameFields() {
  for (size_t i = 0; i < Certs().size(); i++) {
    Fields a, b;
    // The tests stop at the first failure, so if our decode fails the peer's is not run and the
    // message shows its defaults, such as ca -1 and path -9.
    if (!OursFields(Certs()[i], &a) || !PeerFields(Certs()[i], &b) || !(a == b)) {
      fprintf(stderr,
              "certificate %zu: the sides differ (validity %lld-%lld / %lld-%lld, usage %x / %x, ca %d/%d, "
              "path %d/%d, e-mail \"%s\" / \"%s\", serial %s, names %s, key %s)\n",
              i, (long long)a.notBefore, (long long)a.notAfter, (long long)b.notBefore, (long long)b.notAfter,
              a.keyUsage, b.keyUsage, a.authority, b.authority, a.pathLength, b.pathLength, a.email.c_str(),
              b.email.c_str(), a.serial == b.serial ? "same" : "differ",
              a.issuer == b.issuer && a.subject == b.subject ? "same" : "differ",
              a.modulus == b.modulus ? "same" : "differ");
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = cvbench::TakeRoundsFlag(&argc, argv, 7, 5);
  if (Certs().size() != size_t(kCount)) {
    fprintf(stderr, "openssl could not make the certificates\n");
    return 1;
  }
  const bool same = SameFields();
  printf("check: %d certificates, every field read alike on both sides: %s\n", kCount, same ? "yes" : "NO");
  if (!same) return 1;
  // Shared by the timed passes, which only record failure. In each, "&& ok" comes after the call:
  // the other way round, one failure would skip all later decodes and shorten the time.
  bool ok = true;
  auto oursDecode = [&] {
    Fields f;
    for (auto& der : Certs()) ok = OursFields(der, &f) && ok;
  };
  auto peerDecode = [&] {
    Fields f;
    for (auto& der : Certs()) ok = PeerFields(der, &f) && ok;
  };
  static SecCertDB db;
  if (SCERTDB_OpenMemoryOnly(&db) != 0) return 1;
  std::vector<SecCertificate*> held(Certs().size());
  auto oursImport = [&] {
    for (size_t i = 0; i < Certs().size(); i++) {
      SecDatum d = {0, Certs()[i].data(), uint32_t(Certs()[i].size())};
      held[i] = SCERTDB_ImportTempCert(&db, &d, nullptr, 0, 1);
      Fields f;
      ok = held[i] && ok;
      // The fields are decoded afresh from the DER, not from held[i], so an import pass costs a
      // full decode pass plus the database work.
      ok = OursFields(Certs()[i], &f) && ok;
    }
    // Released only after the whole loop, so the imported certificates are all held at the same
    // time.
    for (SecCertificate* c : held) SCERT_Release(c);
  };
  // One call is a pass over all 1,000 certificates, so 25.00 ms in the table would mean 25
  // microseconds each.
  auto [od, pd] = cvbench::InterleavedMsPerCall(oursDecode, peerDecode, rounds);
  // The peer is timed again here, so the import ratio uses a median taken in turns with the import
  // rounds and not the one from the decode row.
  auto [oi, pi] = cvbench::InterleavedMsPerCall(oursImport, peerDecode, rounds);
  if (!ok) {
    fprintf(stderr, "a timed decode failed\n");
    return 1;
  }
  printf("\n%-30s %14s %14s %4s %8s\n", "1,000 certificates", "ours", "libcrypto", "", "ratio");
  // Below 1 means ours is faster: 2 ms against 4 ms prints 0.50.
  printf("%-30s %14.2f %14.2f %4s %8.2f\n", "decode", od, pd, "ms", od / pd);
  printf("%-30s %14.2f %14.2f %4s %8.2f\n", "import", oi, pi, "ms", oi / pi);
  printf("(medians of %d rounds in turns)\n", rounds);
  return 0;
}
