// Test fixtures of the certificate code: certificates, CRLs and packages
// made by the openssl command line in a temporary folder at run time, and
// certificate databases opened there.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstdio>
#include <string>
#include <vector>

#include "security/ssl/cert.h"
#include "security/token/secerr.h"

namespace certtest {

// Writes two lowercase digits per byte with no separator, so {0x0a, 0xff} gives "0aff" and n = 0
// gives an empty string. b has room for the two digits and the terminating NUL.
inline std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; i++) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}
inline std::string Hex(const SecDatum& d) { return Hex(d.data, d.len); }
inline std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
// The datum points into v and copies nothing, so v must outlive it and must not grow or be
// reassigned meanwhile.
inline SecDatum Item(std::vector<uint8_t>& v) { return {0, v.data(), uint32_t(v.size())}; }
// Takes over p: the text is copied first and p then released, so the caller must not use or free
// it afterwards.
inline std::string Text(char* p) {
  std::string s = p ? p : "(null)";
  SMEM_Free(p);
  return s;
}

// DER helpers for hand-made structures.
inline std::vector<uint8_t> Tlv(uint8_t tag, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> out = {tag};
  size_t n = body.size();
  // A body below 128 bytes has its length in one byte. A longer one gets a byte with the high bit
  // set that counts the length bytes, then the length, highest byte first: 300 is 0x12c, so l
  // becomes {01, 2c} and 82 01 2c follows the tag.
  if (n < 0x80) {
    out.push_back(uint8_t(n));
  } else {
    std::vector<uint8_t> l;
    for (size_t v = n; v; v >>= 8) l.insert(l.begin(), uint8_t(v & 0xff));
    out.push_back(uint8_t(0x80 | l.size()));
    out.insert(out.end(), l.begin(), l.end());
  }
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
inline std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A name of single-AVA RDNs in DER order: {attribute OID contents, string
// tag, value}.
struct Ava {
  std::vector<uint8_t> oid;
  uint8_t tag;
  std::string value;
};
inline const std::vector<uint8_t> kCN = {0x55, 4, 3}, kO = {0x55, 4, 10}, kC = {0x55, 4, 6};
// Each entry becomes a SET holding one SEQUENCE of OID and string. {kCN, 0x13, "a"} alone gives 30
// 0c 31 0a 30 08 06 03 55 04 03 13 01 61.
inline std::vector<uint8_t> NameDer(const std::vector<Ava>& avas) {
  std::vector<uint8_t> body;
  for (auto& a : avas) {
    auto rdn = Tlv(0x31, Tlv(0x30, Cat({Tlv(0x06, a.oid), Tlv(a.tag, Bytes(a.value))})));
    body.insert(body.end(), rdn.begin(), rdn.end());
  }
  return Tlv(0x30, body);
}
// t is YYMMDDHHMMSSZ. X.509 reads years 00 to 49 as 20xx and the rest as 19xx, so the default end
// in HandCert is the last second of 2049.
inline std::vector<uint8_t> UtcTime(const std::string& t) { return Tlv(0x17, Bytes(t)); }

// A certificate put together by hand; its signature is made up, so only
// code that does not check it may use it.
inline std::vector<uint8_t> HandCert(uint8_t serial, const std::vector<uint8_t>& issuer,
                                     const std::vector<uint8_t>& subject, const std::vector<uint8_t>& spki,
                                     const std::vector<uint8_t>& extensions = {},
                                     const std::string& notBefore = "200101000000Z",
                                     const std::string& notAfter = "491231235959Z") {
  std::vector<uint8_t> alg = Tlv(0x30, Cat({Tlv(0x06, {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 1, 1, 5}), Tlv(0x05, {})}));
  // Extensions need a version 3 certificate, so the version field (2 means v3) and the extension
  // block appear together or not at all; without them the empty vectors add nothing and the
  // version defaults to 1. alg goes in here and again outside, since X.509 wants both copies
  // equal. A serial from 0x80 up would read as a negative INTEGER.
  std::vector<uint8_t> tbs =
      Cat({extensions.empty() ? std::vector<uint8_t>() : Tlv(0xA0, Tlv(0x02, {2})), Tlv(0x02, {serial}), alg, issuer,
           Tlv(0x30, Cat({UtcTime(notBefore), UtcTime(notAfter)})), subject, spki,
           extensions.empty() ? std::vector<uint8_t>() : Tlv(0xA3, Tlv(0x30, extensions))});
  return Tlv(0x30, Cat({Tlv(0x30, tbs), alg, Tlv(0x03, {0, 1, 2, 3})}));
}

class Pki {
 public:
  Pki() : openssl_(cvtest::FindProgram("openssl")) {}
  bool ok() const { return !openssl_.empty(); }
  std::string Path(const std::string& name) const { return dir_ / name; }
  const std::string& dir() const { return dir_.path(); }

  // args starts with the openssl subcommand; the program goes in front of it, which makes args[1]
  // the name in the failure message. A nonzero exit marks the test failed without ending it, so
  // callers that drop the result still fail. out is filled in either case.
  bool Run(std::vector<std::string> args, std::string* out = nullptr) {
    args.insert(args.begin(), openssl_);
    std::string o;
    int rc = cvtest::RunCommand(args, &o);
    if (out) *out = o;
    if (rc != 0) ADD_FAILURE() << "openssl " << args[1] << " failed";
    return rc == 0;
  }

  // A key (RSA 1024 unless dsa) and a self-signed certificate with the
  // extensions of ext (an extension-file section body, may be empty).
  bool Root(const std::string& name, const std::string& subject, const std::string& ext = "", int days = 3650) {
    if (!Key(name)) return false;
    std::string conf = Path(name + ".cnf");
    // -config makes openssl read this file instead of the installed one. [dn] can stay empty
    // because -subj gives the name.
    cvtest::WriteFile(conf, "[req]\ndistinguished_name=dn\nstring_mask=default\n[dn]\n[ext]\n" + ext + "\n");
    std::vector<std::string> a = {"req",
                                  "-x509",
                                  "-new",
                                  "-key",
                                  Path(name + ".key"),
                                  "-subj",
                                  subject,
                                  "-days",
                                  std::to_string(days),
                                  "-out",
                                  Path(name + ".pem"),
                                  "-config",
                                  conf};
    if (!ext.empty()) a.insert(a.end(), {"-extensions", "ext"});
    return Run(a);
  }

  // A certificate for subject signed by issuer's key.
  bool Issue(const std::string& name, const std::string& subject, const std::string& issuer, int serial,
             const std::string& ext = "", std::vector<std::string> extra = {"-days", "365"}) {
    // The issuer's .pem and .key must already be in the folder, from Root() or an earlier Issue(),
    // so chains are made from the root down.
    if (!Key(name)) return false;
    if (!Run({"req", "-new", "-key", Path(name + ".key"), "-subj", subject, "-out", Path(name + ".csr")})) return false;
    std::vector<std::string> a = {"x509",        "-req",
                                  "-in",         Path(name + ".csr"),
                                  "-CA",         Path(issuer + ".pem"),
                                  "-CAkey",      Path(issuer + ".key"),
                                  "-set_serial", std::to_string(serial),
                                  "-out",        Path(name + ".pem")};
    // A caller's extra replaces the default, including its -days 365.
    a.insert(a.end(), extra.begin(), extra.end());
    if (!ext.empty()) {
      cvtest::WriteFile(Path(name + ".ext"), "[ext]\n" + ext + "\n");
      a.insert(a.end(), {"-extfile", Path(name + ".ext"), "-extensions", "ext"});
    }
    return Run(a);
  }

  std::vector<uint8_t> Der(const std::string& name) {
    Run({"x509", "-in", Path(name + ".pem"), "-outform", "DER", "-out", Path(name + ".der")});
    return Bytes(cvtest::ReadFile(Path(name + ".der")));
  }
  // The DER public-key info of a key made by Key().
  std::vector<uint8_t> Spki(const std::string& name) {
    Run({"pkey", "-in", Path(name + ".key"), "-pubout", "-outform", "DER", "-out", Path(name + ".spki")});
    return Bytes(cvtest::ReadFile(Path(name + ".spki")));
  }
  // Root() and Issue() call this first. DSA takes two steps, parameters and then the key; a value
  // other than "dsa" gives RSA.
  bool Key(const std::string& name) {
    if (keyAlgorithm == "dsa") {
      if (!Run({"dsaparam", "-out", Path(name + ".dsap"), "1024"})) return false;
      return Run({"gendsa", "-out", Path(name + ".key"), Path(name + ".dsap")});
    }
    return Run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-out", Path(name + ".key")});
  }
  std::string Pem(const std::string& name) { return cvtest::ReadFile(Path(name + ".pem")); }
  std::vector<uint8_t> File(const std::string& name) { return Bytes(cvtest::ReadFile(Path(name))); }

  // Read at each Key() call, so a test can change it between certificates to mix key types in one
  // chain.
  std::string keyAlgorithm = "rsa:1024";

 private:
  cvtest::TempDir dir_{"cvcert"};
  std::string openssl_;
};

// GTEST_FAIL returns from the enclosing function, which must therefore return void, as a test body
// does.
#define REQUIRE_OPENSSL(pki) \
  if (!(pki).ok()) GTEST_FAIL() << cvtest::MissingProgram("openssl", "openssl")

// A fresh certificate database in the folder, default for the test.
struct Db {
  SecCertDB db;
  std::string path;
  explicit Db(const std::string& dir, const std::string& name = "cert7.db") : path(dir + "/" + name) {
    EXPECT_EQ(SCERTDB_OpenFixed(&db, path.c_str(), 0), 0);
    SCERTDB_SetDefault(&db);
  }
  ~Db() {
    SCERTDB_Close(&db);
    // Clears the default only if it is still this one, so a Db opened later keeps its place when
    // an earlier one goes first.
    if (SCERTDB_GetDefault() == &db) SCERTDB_SetDefault(nullptr);
  }
};

}  // namespace certtest
