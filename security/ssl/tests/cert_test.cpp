// Certificate records over certificates made by openssl: what decoding
// derives (key usage, type, key identifier, e-mail), what it refuses,
// sharing through the in-memory database, packages; names and their text;
// extension decoders.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <cstring>
#include <string>

#include "security/ssl/cert.h"
#include "security/ssl/secname.h"
#include "security/token/secb64.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"

using namespace certtest;

namespace {

// The non-const reference keeps a temporary from being passed, so the bytes stay in a named vector
// of the caller's. Null means the certificate was refused, with the reason in SERR_Get; otherwise
// the caller owes one SCERT_Release.
SecCertificate* Decode(std::vector<uint8_t>& der) {
  SecDatum d = Item(der);
  return SCERT_DecodeDer(&d, 1, nullptr);
}

TEST(CertificateRecord, NoExtensionsGiveTheDefaults) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  // Serial 258 is 0x0102: two different bytes, so a swapped or shortened serial would show in the
  // checks below.
  ASSERT_TRUE(pki.Issue("leaf", "/C=US/O=Example/CN=Test Server", "ca", 258));
  std::vector<uint8_t> der = pki.Der("leaf");
  SecCertificate* c = Decode(der);
  ASSERT_NE(c, nullptr) << SERR_Get();
  // Without a key usage extension the mask falls back to 0xFE; keyUsagePresent staying 0 is what
  // tells this default from a usage the certificate really states.
  EXPECT_EQ(c->keyUsage, 0xFEu);
  EXPECT_EQ(c->rawKeyUsage, 0xFEu);
  EXPECT_EQ(c->keyUsagePresent, 0);
  EXPECT_EQ(c->certType, 0xE0u);
  EXPECT_EQ(c->extensions, nullptr);
  EXPECT_EQ(Hex(c->serialNumber), "0102");
  // The text runs opposite to the encoded order: the name was given to openssl as C, O, CN and
  // reads back as CN, O, C.
  EXPECT_STREQ(c->subjectText, "CN=Test Server, O=Example, C=US");
  EXPECT_STREQ(c->issuerText, "CN=Root, O=Example CA");
  // The key identifier is SHA-1 of the public-key info as openssl writes it.
  ASSERT_TRUE(pki.Run({"x509", "-in", pki.Path("leaf.pem"), "-noout", "-pubkey", "-out", pki.Path("pub.pem")}));
  ASSERT_TRUE(pki.Run({"pkey", "-pubin", "-in", pki.Path("pub.pem"), "-outform", "DER", "-out", pki.Path("pub.der")}));
  // pub.der holds the whole public-key info, algorithm included, so the digest covers more than
  // the bare key bits.
  std::vector<uint8_t> spki = pki.File("pub.der");
  uint8_t sha[20];
  SCRY_Sha1Buffer(sha, spki.data(), uint32_t(spki.size()));
  EXPECT_EQ(Hex(c->subjectKeyId), Hex(sha, 20));
  // The certificate key is the serial's contents, then the DER issuer.
  EXPECT_EQ(Hex(c->certKey), "0102" + Hex(c->derIssuer));
  SCERT_Release(c);
}

// One extension setup and its outcome. ext is openssl extension configuration, one extension per
// line, so "\n" separates several. keyUsage and certType are compared only when error is 0.
struct ExtCase {
  const char* what;
  const char* ext;
  int32_t error;  // 0: decodes
  uint32_t keyUsage, certType;
};

class CertificateExtensions : public ::testing::TestWithParam<ExtCase> {};

TEST_P(CertificateExtensions, DecodeAsTheyShould) {
  const ExtCase& k = GetParam();
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  ASSERT_TRUE(pki.Issue("leaf", "/O=Example/CN=Alice", "ca", 7, k.ext));
  std::vector<uint8_t> der = pki.Der("leaf");
  // Clears any earlier code, so the comparison below can only match an error set by this decode.
  SERR_Set(0);
  SecCertificate* c = Decode(der);
  if (k.error) {
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(SERR_Get(), k.error);
    SCERT_Release(c);
    return;
  }
  ASSERT_NE(c, nullptr) << SERR_Get();
  EXPECT_EQ(c->keyUsage, k.keyUsage);
  EXPECT_EQ(c->certType, k.certType);
  SCERT_Release(c);
}

// The masks add up by bits. CA:TRUE puts 0x06 on the default type 0xE0, giving 0xE6, while
// nsCertType=sslCA replaces the default and leaves 0x06 alone. A client type is 0x80, and an
// e-mail address adds 0x20 to make 0xA0. Key usage keeps the bit string's order: digitalSignature
// 0x80 plus keyEncipherment 0x20 is 0xA0. The extended usage adds 0x8000 to the default 0xFE.
INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateExtensions,
    ::testing::Values(
        ExtCase{"policy mappings", "policyMappings=critical,1.2.3.4:1.2.3.5", SECERR_UNKNOWN_CRITICAL_EXTENSION, 0, 0},
        ExtCase{"basic constraints", "basicConstraints=critical,CA:TRUE", 0, 0xFE, 0xE6},
        ExtCase{"client and e-mail", "nsCertType=client\nsubjectAltName=email:Alice@Example.COM", 0, 0xFE, 0xA0},
        ExtCase{"client without e-mail", "nsCertType=client", 0, 0xFE, 0x80},
        ExtCase{"key usage", "keyUsage=critical,digitalSignature,keyEncipherment", 0, 0xA0, 0xE0},
        ExtCase{"export approval", "extendedKeyUsage=2.16.840.1.113730.4.1", 0, 0x80FE, 0xE0},
        ExtCase{"SSL CA type", "nsCertType=sslCA", 0, 0xFE, 0x06}),
    [](const auto& info) {
      std::string n = info.param.what;
      // gtest accepts only letters, digits and underscores in a test name, so "SSL CA type"
      // becomes "SSL_CA_type". Names must also be unique: two labels that differ only in
      // punctuation would clash.
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(CertificateRecord, EmailAddressesAndGeneralizedTime) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  // The DNS entry stands before the address, so the search has to pass over names of another kind.
  // The capitals show that the stored address is lower-cased.
  ASSERT_TRUE(pki.Issue("san", "/O=Example/CN=Bob", "ca", 3, "subjectAltName=DNS:x.example,email:Bob@Example.Org"));
  ASSERT_TRUE(pki.Issue("attr", "/O=Example/CN=Carol/emailAddress=Carol@Example.Net", "ca", 4,
                        "subjectAltName=email:other@example.org"));
  std::vector<uint8_t> san = pki.Der("san"), attr = pki.Der("attr");
  SecCertificate* a = Decode(san);
  SecCertificate* b = Decode(attr);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(a->emailAddress, "bob@example.org");
  EXPECT_STREQ(b->emailAddress, "carol@example.net");  // the subject's own comes first
  SCERT_Release(a);
  SCERT_Release(b);

  // After 2049 openssl writes GeneralizedTime, which certificates may not use.
  ASSERT_TRUE(pki.Issue("late", "/O=Example/CN=Late", "ca", 5, "", {"-days", "12000"}));
  // 12000 days is nearly 33 years, which carries the end date past 2049 for a run in 2018 or
  // later.
  std::vector<uint8_t> late = pki.Der("late");
  SERR_Set(0);
  EXPECT_EQ(Decode(late), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DER);
}

// A common name may have at most 64 characters, and this one has 65. Only the readable text is
// lost: the record is still returned, subjectText is null and the error code is set. Callers must
// therefore judge success by the pointer, not by SERR_Get, and check subjectText before using it.
TEST(CertificateRecord, NameOutOfBoundsStillDecodes) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Key("k"));
  // openssl will not write a common name this long: put it together here.
  std::vector<uint8_t> der =
      HandCert(9, NameDer({{kO, 0x13, "Example CA"}, {kCN, 0x13, "Root"}}),
               NameDer({{kO, 0x13, "Example"}, {kCN, 0x13, std::string(65, 'x')}}), pki.Spki("k"));
  SERR_Set(0);
  SecCertificate* c = Decode(der);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->subjectText, nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_INVALID_AVA);
  EXPECT_STREQ(c->issuerText, "CN=Root, O=Example CA");
  SCERT_Release(c);
}

TEST(CertificateRecord, TheSameDerIsOneRecordInTheTemporaryDatabase) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  // Declared after pki, so it is destroyed before pki, whose directory it was given.
  Db db(pki.dir());
  std::vector<uint8_t> der = pki.Der("ca");
  SecDatum d = Item(der);
  SecCertificate* a = SCERTDB_ImportTempCert(&db.db, &d, "ignored", 0, 1);
  SecCertificate* b = SCERTDB_ImportTempCert(&db.db, &d, nullptr, 0, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  // Each import hands out a reference of its own even when the record already exists, so two
  // imports need the two releases below.
  EXPECT_EQ(a->refCount.load(), 2);
  EXPECT_EQ(a->nickname, nullptr);  // temporary certificates take no caller's nickname
  EXPECT_EQ(a->inTempDb, 1);
  SCERT_Release(b);
  SCERT_Release(a);
  // Gone with its last reference: a lookup finds nothing.
  EXPECT_EQ(SCERTDB_LookupByDer(&db.db, &d), nullptr);
}

// ---- packages ----

int Collect(void* arg, SecDatum* certs, int count) {
  // The bytes become hex text during the callback, so the results do not depend on how long the
  // walker keeps its array.
  auto* out = static_cast<std::vector<std::string>*>(arg);
  for (int i = 0; i < count; i++) out->push_back(Hex(certs[i]));
  return 0;
}

TEST(CertificatePackages, KindsAndCertificates) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  ASSERT_TRUE(pki.Issue("leaf", "/O=Example/CN=Leaf", "ca", 2));
  std::vector<uint8_t> ca = pki.Der("ca"), leaf = pki.Der("leaf");
  // The leaf goes first because the order matters: the PEM case yields only the first certificate,
  // and SCERT_FromPackage must give the leaf in every case.
  std::string both = pki.Pem("leaf") + pki.Pem("ca");
  cvtest::WriteFile(pki.Path("both.pem"), both);
  ASSERT_TRUE(pki.Run(
      {"crl2pkcs7", "-nocrl", "-certfile", pki.Path("both.pem"), "-outform", "DER", "-out", pki.Path("p7.der")}));
  std::vector<uint8_t> p7 = pki.File("p7.der");
  // A sequence of an octet string holding the word "certificate" and then the certificate itself.
  std::vector<uint8_t> wrapped = Tlv(0x30, Cat({Tlv(0x04, Bytes("certificate")), leaf}));
  // An object identifier followed by a context tag 0 element, which holds a sequence of the
  // certificates.
  std::vector<uint8_t> sequence = Tlv(0x30, Cat({Tlv(0x06, {0x60, 0x86, 0x48, 0x01, 0x86, 0xf8, 0x42, 0x02, 0x05}),
                                                 Tlv(0xA0, Tlv(0x30, Cat({leaf, ca})))}));
  // certs lists the expected certificates in walk order, since the vectors are compared element by
  // element.
  struct {
    std::vector<uint8_t> bytes;
    int kind;
    std::vector<std::string> certs;
  } cases[] = {
      {leaf, SCERT_PACKAGE_CERT, {Hex(leaf.data(), leaf.size())}},
      {wrapped, SCERT_PACKAGE_WRAPPED, {Hex(leaf.data(), leaf.size())}},
      {p7, SCERT_PACKAGE_PKCS7, {Hex(leaf.data(), leaf.size()), Hex(ca.data(), ca.size())}},
      {sequence, SCERT_PACKAGE_SEQUENCE, {Hex(leaf.data(), leaf.size()), Hex(ca.data(), ca.size())}},
      {Bytes(both), SCERT_PACKAGE_UNKNOWN, {Hex(leaf.data(), leaf.size())}},  // PEM: the first only
  };
  for (auto& k : cases) {
    SecDatum d = Item(k.bytes);
    // PEM text is reported as an unknown kind, yet the walk below succeeds on it. An unknown kind
    // alone does not mean the input is unusable.
    EXPECT_EQ(SCERT_PackageKind(&d, nullptr), k.kind);
    std::vector<std::string> got;
    EXPECT_EQ(SCERT_WalkPackage(k.bytes.data(), uint32_t(k.bytes.size()), Collect, &got), 0);
    EXPECT_EQ(got, k.certs) << "kind " << k.kind;
    SecCertificate* first = SCERT_FromPackage(k.bytes.data(), uint32_t(k.bytes.size()));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->subjectText, "CN=Leaf, O=Example");
    SCERT_Release(first);
  }
}

TEST(CertificatePackages, BrokenInputFails) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root"));
  std::string pem = pki.Pem("ca");
  std::vector<std::string> got;
  // The end marker lies past the given length: not read.
  size_t end = pem.find("-----END");
  // This must stop the test: npos cast to uint32_t would be a length of 0xFFFFFFFF, far beyond the
  // string.
  ASSERT_NE(end, std::string::npos);
  // The marker is still in memory right after the given range, so a search that ignored the length
  // would find it and succeed.
  EXPECT_EQ(SCERT_WalkPackage(reinterpret_cast<const uint8_t*>(pem.data()), uint32_t(end), Collect, &got), -1);
  // A length that disagrees with the input is PEM text, and none here.
  std::vector<uint8_t> der = pki.Der("ca");
  EXPECT_EQ(SCERT_WalkPackage(der.data(), uint32_t(der.size() - 1), Collect, &got), -1);
  // An unknown identifier.
  std::vector<uint8_t> odd = Tlv(0x30, Cat({Tlv(0x06, {0x2a, 0x03, 0x04}), Tlv(0x05, {})}));
  EXPECT_EQ(SCERT_WalkPackage(odd.data(), uint32_t(odd.size()), Collect, &got), -1);
  // PEM whose body is PEM again is not unwrapped twice.
  std::string inner = pki.Pem("ca");
  // The outer markers and base64 are well formed, so the first layer decodes. What comes out is
  // PEM text where a binary package is needed.
  std::string twice = "-----BEGIN CERTIFICATE-----\n" +
                      std::string(Text(reinterpret_cast<char*>(
                          SB64_Encode(reinterpret_cast<const uint8_t*>(inner.data()), uint32_t(inner.size()))))) +
                      "\n-----END CERTIFICATE-----\n";
  EXPECT_EQ(SCERT_WalkPackage(reinterpret_cast<const uint8_t*>(twice.data()), uint32_t(twice.size()), Collect, &got),
            -1);
  // All four walks share this vector, so one check shows that none of them delivered a certificate
  // before failing.
  EXPECT_TRUE(got.empty());
}

// ---- names ----

TEST(DistinguishedNames, TextOfNames) {
  // Keywords are read in either case and ";" separates like ",", but output uses capitals and ",
  // ". A value with a comma or quote is written in quotes, with inner quotes escaped. Refused are
  // two attributes joined by "+", a country not of two letters, an unknown keyword and an empty
  // value.
  struct {
    const char* in;
    const char* out;  // null: fails
    int32_t error;
  } cases[] = {
      {"CN=Test Server, O=Example, C=US", "CN=Test Server, O=Example, C=US", 0},
      {"cn=Test; c=US", "CN=Test, C=US", 0},
      {"O=\"Example, Inc.\", C=US", "O=\"Example, Inc.\", C=US", 0},
      {"CN=say \\\"hi\\\"", "CN=\"say \\\"hi\\\"\"", 0},
      {"CN=a + OU=b", nullptr, SECERR_INVALID_AVA},
      {"C=USA", nullptr, SECERR_INVALID_AVA},
      {"XX=1", nullptr, SECERR_INVALID_AVA},
      {"CN=", nullptr, SECERR_INVALID_AVA},
      {"E=Alice@Example.com, CN=Alice", "E=Alice@Example.com, CN=Alice", 0},
  };
  for (auto& k : cases) {
    SERR_Set(0);
    SecName* n = SNAME_ParseText(k.in);
    if (!k.out) {
      EXPECT_EQ(n, nullptr) << k.in;
      EXPECT_EQ(SERR_Get(), k.error) << k.in;
      SNAME_Free(n);
      continue;
    }
    ASSERT_NE(n, nullptr) << k.in;
    EXPECT_EQ(Text(SNAME_ToText(n)), k.out);
    SNAME_Free(n);
  }
}

TEST(DistinguishedNames, DerOrderStringTypesAndRoundTrip) {
  SecName* n = SNAME_ParseText("cn=Test; c=US");
  ASSERT_NE(n, nullptr);
  ASSERT_NE(n->rdns[0], nullptr);
  // Parsing reverses the text, so C, written last, becomes the first entry. The list ends with a
  // null pointer, which is why rdns[2] is checked below.
  EXPECT_EQ(SNAME_AvaTag(n->rdns[0][0]), 42);  // C first in DER order
  EXPECT_EQ(SNAME_AvaTag(n->rdns[1][0]), 41);
  EXPECT_EQ(n->rdns[2], nullptr);
  // The value keeps its own DER header, so its first byte is the string type: 0x13,
  // PrintableString, for "US".
  EXPECT_EQ(n->rdns[0][0]->value.data[0], 0x13);
  SecDatum der = {};
  // No pool is given, so the result is released on its own below. It is used after the name is
  // freed and so must not point into it.
  ASSERT_EQ(SNAME_Encode(nullptr, &der, n), 0);
  SNAME_Free(n);
  // The lengths check by hand: the country set takes 2 + 11 = 13 bytes and the name set 2 + 13 =
  // 15, together 28, which is the 0x1c after the first tag.
  EXPECT_EQ(Hex(der), "301c310b3009060355040613025553310d300b06035504031304" + Hex(Bytes("Test").data(), 4) + "");
  EXPECT_EQ(Text(SNAME_DerToText(&der)), "CN=Test, C=US");
  SDATUM_Release(&der, 0);

  SecName* t61 = SNAME_ParseText("CN=Jos\xc3\xa9");
  ASSERT_NE(t61, nullptr);
  // The bytes of the accented letter do not fit PrintableString, so the value is typed 0x14,
  // T61String.
  EXPECT_EQ(t61->rdns[0][0]->value.data[0], 0x14);
  SecName* mail = SNAME_ParseText("MAIL=X@Y.org, CN=X");
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(Text(SNAME_GetEmail(mail)), "x@y.org");
  EXPECT_EQ(Text(SNAME_GetCommonName(mail)), "X");
  EXPECT_EQ(SNAME_GetOrg(mail), nullptr);
  EXPECT_NE(SNAME_Compare(t61, mail), 0);
  SecName copy;
  // The copy's storage comes from this pool, so it goes with SPOOL_Free and gets no SNAME_Free.
  // The pool has to outlast the comparison.
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  ASSERT_EQ(SNAME_Copy(pool, &copy, mail), 0);
  EXPECT_EQ(SNAME_Compare(&copy, mail), 0);
  SPOOL_Free(pool);
  SNAME_Free(t61);
  SNAME_Free(mail);
}

// ---- extension decoders ----

TEST(ExtensionDecoders, BitsAndBasicConstraints) {
  // A bit string of two content bytes: 5 unused bits, then 0xA0. That leaves 8 - 5 = 3 meaningful
  // bits.
  uint8_t ku[] = {0x03, 0x02, 0x05, 0xA0};
  uint8_t oid[] = {0x55, 0x1d, 0x0f};
  SecExtension e = {{0, oid, 3}, {}, {0, ku, 4}};
  SecExtension* exts[] = {&e, nullptr};
  SecDatum bits = {};
  ASSERT_EQ(SEXT_DecodeBits(exts, 77, &bits), 0);
  // After decoding, len counts bits, not bytes.
  EXPECT_EQ(bits.len, 3u);
  EXPECT_EQ(bits.data[0], 0xA0);
  SMEM_Free(bits.data);
  SERR_Set(0);
  EXPECT_EQ(SEXT_DecodeBits(exts, 61, &bits), -1);
  EXPECT_EQ(SERR_Get(), SECERR_EXTENSION_NOT_FOUND);

  // A path of -2 means that no path length was given, as in the first and third rows. An empty
  // sequence is valid and means no authority. When rc is -1, ca and path are not compared.
  struct {
    std::vector<uint8_t> der;
    int rc;
    int ca, path;
  } bc[] = {
      {{0x30, 0x03, 0x01, 0x01, 0xFF}, 0, 1, -2},
      {{0x30, 0x06, 0x01, 0x01, 0xFF, 0x02, 0x01, 0x03}, 0, 1, 3},
      {{0x30, 0x00}, 0, 0, -2},
      {{0x30, 0x03, 0x02, 0x01, 0x03}, -1, 0, 3},  // a path length needs the authority flag
  };
  for (auto& k : bc) {
    SecDatum v = Item(k.der);
    // Left uninitialised, so on success the decoder has to fill both fields, including the
    // defaults for absent ones.
    SecBasicConstraints out;
    SERR_Set(0);
    EXPECT_EQ(SEXT_DecodeBasicConstraints(&v, &out), k.rc);
    if (k.rc == 0) {
      EXPECT_EQ(out.isAuthority, k.ca);
      EXPECT_EQ(out.pathLength, k.path);
    } else {
      EXPECT_EQ(SERR_Get(), SECERR_BAD_DER);
    }
  }
}

TEST(ExtensionDecoders, OpensslExtensionsReadBack) {
  Pki pki;
  REQUIRE_OPENSSL(pki);
  ASSERT_TRUE(pki.Root("ca", "/O=Example CA/CN=Root",
                       "basicConstraints=critical,CA:TRUE,pathlen:2\n"
                       "subjectKeyIdentifier=hash"));
  ASSERT_TRUE(pki.Issue("leaf", "/O=Example/CN=Leaf", "ca", 11,
                        "authorityKeyIdentifier=keyid\n"
                        "certificatePolicies=1.2.3.4,2.16.840.1.113733.1.7.1.1\n"
                        "crlDistributionPoints=URI:http://crl.example/ca.crl\n"
                        "nsComment=\"a comment\"\n"
                        "nsSslServerName=first.example\n"
                        "nsRevocationUrl=revoke?\n"
                        "nsBaseUrl=http://base.example/\n"));
  std::vector<uint8_t> caDer = pki.Der("ca"), leafDer = pki.Der("leaf");
  SecCertificate* ca = Decode(caDer);
  SecCertificate* leaf = Decode(leafDer);
  ASSERT_NE(ca, nullptr);
  ASSERT_NE(leaf, nullptr);
  SecBasicConstraints bc;
  ASSERT_EQ(SCERT_GetBasicConstraints(ca, &bc), 0);
  EXPECT_EQ(bc.isAuthority, 1);
  EXPECT_EQ(bc.pathLength, 2);
  EXPECT_EQ(ca->certType, 0xE6u);
  SecAuthorityKeyId* aki = SCERT_GetAuthorityKeyId(leaf);
  ASSERT_NE(aki, nullptr);
  // openssl's "hash" covers only the key bits, unlike the digest used when a certificate has no
  // identifier extension. The two match only if the CA's record took its identifier from the
  // extension.
  EXPECT_EQ(Hex(aki->keyId), Hex(ca->subjectKeyId));
  SecDatum value = {};
  ASSERT_EQ(SCERT_GetExtensionByTag(leaf, 84, &value), 0);
  SecPolicies* pol = SEXT_DecodePolicies(&value);
  // The raw value can go now, because the decoded policies are read only after this and must not
  // depend on it.
  SDATUM_Release(&value, 0);
  ASSERT_NE(pol, nullptr);
  ASSERT_NE(pol->policies[1], nullptr);
  // An identifier the library has no tag for is kept in the list with tag 0 instead of failing the
  // decode.
  EXPECT_EQ(pol->policies[0]->tag, 0);
  EXPECT_EQ(pol->policies[1]->tag, 122);
  EXPECT_EQ(pol->policies[2], nullptr);
  // The policies live in their own pool, so freeing it releases the whole result.
  SPOOL_Free(pol->pool);
  SecCrlDistPoints* dp = SCERT_GetCrlDistPoints(leaf);
  ASSERT_NE(dp, nullptr);
  ASSERT_NE(dp->points[0], nullptr);
  EXPECT_EQ(dp->points[0]->nameKind, 1);
  auto* uri = static_cast<const SecDatum*>(SGNAME_Find(dp->points[0]->fullName, SGNAME_URI, 0));
  ASSERT_NE(uri, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(uri->data), uri->len), "http://crl.example/ca.crl");
  EXPECT_EQ(Text(SCERT_GetExtensionText(leaf, 73)), "a comment");
  EXPECT_EQ(Text(SCERT_GetExtensionText(leaf, 72)), "first.example");
  // A URL without a colon takes the certificate's base URL in front.
  EXPECT_EQ(Text(SCERT_GetExtensionUrl(leaf, 63, 0)), "http://base.example/revoke?");
  // The base URL has a colon of its own, so it comes back as it stands and is not put in front of
  // itself.
  EXPECT_EQ(Text(SCERT_GetExtensionUrl(leaf, 62, 0)), "http://base.example/");
  // The CA has no such extension, which gives null, not a bare base URL.
  EXPECT_EQ(SCERT_GetExtensionUrl(ca, 63, 0), nullptr);
  SCERT_Release(ca);
  SCERT_Release(leaf);
}

}  // namespace
