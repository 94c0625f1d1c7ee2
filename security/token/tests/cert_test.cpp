// Both DER decoders over real certificates made by the openssl command line:
// fields agree with what openssl prints, and the direct encoder gives back
// the exact bytes.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <cstddef>
#include <cstring>

#include "security/token/secb64.h"
#include "security/token/secder.h"
#include "security/token/secerr.h"
#include "security/token/secoid.h"
#include "testhex.h"

using sectest::ToHex;

namespace {

struct Validity {
  SecDatum notBefore, notAfter;
};
struct Spki {
  SecAlgorithmIdentifier alg;
  SecDatum key;
};
struct Tbs {
  SecDatum version, serial;
  SecAlgorithmIdentifier sigAlg;
  SecDatum issuer;
  Validity validity;
  SecDatum subject;
  Spki spki;
  SecDatum extensions;
};
// tbsDer keeps the raw encoding of the element that tbs holds decoded. A certificate's signature
// is computed over those exact bytes.
struct Cert {
  SecDatum tbsDer;
  Tbs tbs;
  SecAlgorithmIdentifier alg;
  SecDatum signature;
};

// The first entry names the outer type and gives the size of the struct to fill; the entries after
// it follow the order of the encoding, each with the offset of its field. An all-zero entry ends
// the list.
const SecDirectTemplate kValidity[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Validity)},
    {SDER_UTC_TIME, offsetof(Validity, notBefore), nullptr, 0},
    {SDER_UTC_TIME, offsetof(Validity, notAfter), nullptr, 0},
    {0, 0, nullptr, 0},
};
const SecDirectTemplate kSpki[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Spki)},
    {SDER_INLINE, offsetof(Spki, alg), SecAlgorithmIdentifierTemplate, 0},
    {SDER_BIT_STRING, offsetof(Spki, key), nullptr, 0},
    {0, 0, nullptr, 0},
};
// The version sits inside an explicit context tag 0 and may be absent. Its inner type,
// SDER_INTEGER, is given in the last slot, which holds the struct size in the leading entry.
// Issuer, subject and extensions are taken as SDER_ANY, so their contents are not broken down.
const SecDirectTemplate kTbs[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Tbs)},
    {SDER_EXPLICIT | SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 0, offsetof(Tbs, version), nullptr,
     SDER_INTEGER},
    {SDER_INTEGER, offsetof(Tbs, serial), nullptr, 0},
    {SDER_INLINE, offsetof(Tbs, sigAlg), SecAlgorithmIdentifierTemplate, 0},
    {SDER_ANY, offsetof(Tbs, issuer), nullptr, 0},
    {SDER_INLINE, offsetof(Tbs, validity), kValidity, 0},
    {SDER_ANY, offsetof(Tbs, subject), nullptr, 0},
    {SDER_INLINE, offsetof(Tbs, spki), kSpki, 0},
    {SDER_OPTIONAL | SDER_ANY, offsetof(Tbs, extensions), nullptr, 0},
    {0, 0, nullptr, 0},
};
// The SDER_NOTE entry records the whole encoding of the element that the next entry decodes, so it
// must stand directly before it. It stands for no element of its own: the encoder run over this
// template gives back the original bytes.
const SecDirectTemplate kCert[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Cert)},
    {SDER_NOTE | SDER_WHOLE, offsetof(Cert, tbsDer), nullptr, 0},
    {SDER_INLINE, offsetof(Cert, tbs), kTbs, 0},
    {SDER_INLINE, offsetof(Cert, alg), SecAlgorithmIdentifierTemplate, 0},
    {SDER_BIT_STRING, offsetof(Cert, signature), nullptr, 0},
    {0, 0, nullptr, 0},
};

// The same shape for the streaming decoder.
const SecStreamTemplate kSAlg[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(SecAlgorithmIdentifier)},
    {SDER_OBJECT_ID, offsetof(SecAlgorithmIdentifier, algorithm), nullptr, 0},
    {SDER_OPTIONAL | SDER_ANY, offsetof(SecAlgorithmIdentifier, parameters), nullptr, 0},
    {0, 0, nullptr, 0},
};
const SecStreamTemplate kSValidity[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Validity)},
    {SDER_UTC_TIME, offsetof(Validity, notBefore), nullptr, 0},
    {SDER_UTC_TIME, offsetof(Validity, notAfter), nullptr, 0},
    {0, 0, nullptr, 0},
};
const SecStreamTemplate kSSpki[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Spki)},
    {SDER_INLINE, offsetof(Spki, alg), kSAlg, 0},
    {SDER_BIT_STRING, offsetof(Spki, key), nullptr, 0},
    {0, 0, nullptr, 0},
};
// Here the inner type of the explicit version is a template of its own, where the direct template
// names the type in its last slot.
const SecStreamTemplate kSInt[] = {{SDER_INTEGER, 0, nullptr, sizeof(SecDatum)}, {0, 0, nullptr, 0}};
const SecStreamTemplate kSTbs[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Tbs)},
    {SDER_EXPLICIT | SDER_OPTIONAL | SDER_CONTEXT | SDER_CONSTRUCTED | 0, offsetof(Tbs, version), kSInt, 0},
    {SDER_INTEGER, offsetof(Tbs, serial), nullptr, 0},
    {SDER_INLINE, offsetof(Tbs, sigAlg), kSAlg, 0},
    {SDER_ANY, offsetof(Tbs, issuer), nullptr, 0},
    {SDER_INLINE, offsetof(Tbs, validity), kSValidity, 0},
    {SDER_ANY, offsetof(Tbs, subject), nullptr, 0},
    {SDER_INLINE, offsetof(Tbs, spki), kSSpki, 0},
    {SDER_OPTIONAL | SDER_ANY, offsetof(Tbs, extensions), nullptr, 0},
    {0, 0, nullptr, 0},
};
// SSTR_SAVE plays the part of the SDER_NOTE entry in kCert and likewise has to come just before
// the element it saves.
const SecStreamTemplate kSCert[] = {
    {SDER_SEQUENCE, 0, nullptr, sizeof(Cert)},
    {SSTR_SAVE, offsetof(Cert, tbsDer), nullptr, 0},
    {SDER_INLINE, offsetof(Cert, tbs), kSTbs, 0},
    {SDER_INLINE, offsetof(Cert, alg), kSAlg, 0},
    {SDER_BIT_STRING, offsetof(Cert, signature), nullptr, 0},
    {0, 0, nullptr, 0},
};

std::string Item(const SecDatum& d) { return ToHex(d.data, d.len); }
// BIT STRING items count bits.
std::string Bits(const SecDatum& d) { return std::to_string(d.len) + ":" + ToHex(d.data, (d.len + 7) / 8); }

TEST(Certificates, AgreeWithOpenssl) {
  std::string openssl = cvtest::FindProgram("openssl");
  if (openssl.empty()) GTEST_SKIP() << cvtest::MissingProgram("openssl", "openssl");
  cvtest::TempDir dir("seccert");
  // Both serials have a clear top bit, so DER adds no leading zero byte and the content bytes
  // equal the digits openssl prints.
  struct {
    const char* bits;
    const char* serial;
    int sigTag;
  } certs[] = {{"1024", "0x0102030405060708090a", SOID_PKCS1_SHA1_WITH_RSA}, {"2048", "0x7f", SOID_PKCS1_MD5_WITH_RSA}};
  for (auto& c : certs) {
    std::string der = dir / "c.der", key = dir / "k.pem";
    ASSERT_EQ(cvtest::RunCommand({openssl, "req", "-x509", "-newkey", std::string("rsa:") + c.bits, "-nodes", "-keyout",
                                  key, "-subj", "/CN=Corvanis Test/O=Security", "-days", "30", "-set_serial", c.serial,
                                  std::string("-") + (c.sigTag == SOID_PKCS1_SHA1_WITH_RSA ? "sha1" : "md5"),
                                  "-outform", "DER", "-out", der}),
              0);
    std::string bytes = cvtest::ReadFile(der);
    ASSERT_FALSE(bytes.empty());
    std::string serialText;
    ASSERT_EQ(cvtest::RunCommand({openssl, "x509", "-inform", "DER", "-in", der, "-noout", "-serial"}, &serialText), 0);
    // "serial=0102..." in upper case.
    std::string want = serialText.substr(serialText.find('=') + 1);
    // Drops the line end, and the loop below lowers the case, because ToHex gives lower-case
    // digits.
    want.erase(want.find_last_not_of("\r\n") + 1);
    for (auto& ch : want) ch = char(std::tolower(static_cast<unsigned char>(ch)));

    SecDatum in = {0, reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())};
    ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
    Cert direct = {};
    ASSERT_EQ(SDER_DecodeItem(pool, &direct, kCert, &in), 0);
    EXPECT_EQ(Item(direct.tbs.serial), want);
    // X.509 writes version 3 as the integer 2.
    EXPECT_EQ(Item(direct.tbs.version), "02");
    EXPECT_EQ(SOID_AlgorithmTag(&direct.alg), c.sigTag);
    EXPECT_EQ(SOID_AlgorithmTag(&direct.tbs.spki.alg), SOID_PKCS1_RSA_ENCRYPTION);
    // The signature algorithm is stored twice, inside the signed part and beside the signature,
    // and the two must agree.
    EXPECT_EQ(SOID_CompareAlgorithmID(&direct.alg, &direct.tbs.sigAlg), 0);
    // An RSA signature is as long as the modulus, and this length counts bits, so it can be
    // compared with the key size directly.
    EXPECT_EQ(direct.signature.len, uint32_t(std::stoi(c.bits)));
    int64_t before, after;
    ASSERT_EQ(SDER_DecodeUTCTime(&before, &direct.tbs.validity.notBefore), 0);
    ASSERT_EQ(SDER_DecodeUTCTime(&after, &direct.tbs.validity.notAfter), 0);
    // The decoded times are in microseconds: 30 days are 30 * 86400 * 1000000 = 2592000000000.
    EXPECT_EQ(after - before, int64_t(30) * 86400 * 1000000);

    SecDatum again = {};
    ASSERT_EQ(SDER_EncodeDirect(pool, &again, kCert, &direct), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(again.data), again.len), bytes);

    // The streaming decoder, fed in uneven pieces, finds the same values.
    Cert streamed = {};
    SecStreamDecoder* d = SDER_StreamStart(pool, &streamed, kSCert);
    // The piece sizes run 1, 14, 27, 40 and so on up to 105, then drop to 21, so the cuts fall
    // inside tags, lengths and contents. The last piece is trimmed to what is left.
    for (size_t off = 0, step = 1; off < bytes.size(); off += step, step = step % 97 + 13)
      ASSERT_EQ(SDER_StreamUpdate(d, in.data + off, uint32_t(std::min(step, bytes.size() - off))), 0);
    ASSERT_EQ(SDER_StreamFinish(d), 0);
    EXPECT_EQ(Item(streamed.tbsDer), Item(direct.tbsDer));
    EXPECT_EQ(Item(streamed.tbs.serial), want);
    EXPECT_EQ(Item(streamed.tbs.issuer), Item(direct.tbs.issuer));
    EXPECT_EQ(Item(streamed.tbs.extensions), Item(direct.tbs.extensions));
    EXPECT_EQ(Bits(streamed.tbs.spki.key), Bits(direct.tbs.spki.key));
    EXPECT_EQ(Bits(streamed.signature), Bits(direct.signature));

    // And the PEM form of it through base64.
    std::string pem;
    ASSERT_EQ(cvtest::RunCommand({openssl, "x509", "-inform", "DER", "-in", der, "-outform", "PEM"}, &pem), 0);
    // Cuts out the text between the BEGIN line and the END line. Its line feeds stay in, as the
    // decoder skips white space.
    size_t b = pem.find('\n') + 1, e = pem.find("-----END");
    uint32_t n = 0;
    uint8_t* back = SB64_Decode(pem.substr(b, e - b).c_str(), &n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back), n), bytes);
    SMEM_Free(back);
    SPOOL_Free(pool);
  }
}

}  // namespace
