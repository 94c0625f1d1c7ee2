// PKCS #7 messages against the openssl command: what we sign verifies there
// and what it signs verifies here; what we envelope it decrypts and what it
// envelopes we decrypt. Alice's key lives on a softhsm2 token, her
// certificate in the certificate database, issued by a trusted root.
#include <gtest/gtest.h>
#include "tests/support/pkitest.h"
#include "tests/support/smimetest.h"
#include "tests/support/softhsm_fixture.h"

#include <cstring>

#include "security/ssl/cert.h"
#include "security/ssl/keydb.h"
#include "security/ssl/p7int.h"
#include "security/ssl/pkcs7.h"
#include "security/ssl/smime.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/tokendb.h"

using namespace certtest;
using smimetest::PutCert;

namespace {

// Output callback handed to the encoder and to the decoder: each call appends one piece, so pieces
// arriving in any sizes add up in order. The cast is unchecked, so whoever passes Collect must
// pass a std::string* as the argument. It appends and does not clear, so a string used for two
// messages holds both.
void Collect(void* arg, const uint8_t* data, uint32_t len) {
  static_cast<std::string*>(arg)->append(reinterpret_cast<const char*>(data), len);
}

// Decryption policy that says yes without looking at the cipher or key, so a failed decode in
// these tests comes from the message or the missing key. Passing a null callback instead makes
// decryption fail with SECERR_DECRYPTION_DISALLOWED.
int AllowAll(const SecAlgorithmIdentifier*, SecSymKey*) { return 1; }

const char* kCa = "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign,cRLSign";
// Both usages are needed because the same certificates sign (digitalSignature) and receive
// enveloped messages (keyEncipherment); emailProtection matches the email signer and recipient
// usages passed to the library.
const char* kUser = "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection";
// 50 bytes with CRLF line ends. The length is no multiple of the 8-byte cipher block, so
// encryption has to pad it to 56. Tests damage a message by searching for "Alice." with the full
// stop, which hits this text and not the bare name in a certificate.
const std::string kBody = "Content-Type: text/plain\r\n\r\nA message for Alice.\r\n";

// Fixture for the tests that need keys: a directory of openssl-made files, a certificate database
// and a softhsm2 token, all set up afresh for each test. Alice can sign and decrypt through the
// token, while Bob's key exists only as a file, so what is encrypted to Bob has to be opened by
// openssl.
struct Pkcs7 : ::testing::Test {
  Pki pki;
  std::unique_ptr<Db> db;
  // The token database hooks found in place at setup. They are process-wide, so TearDown puts them
  // back for whatever test runs next.
  const SecTokenDatabase* before = nullptr;
  SecCertificate* alice = nullptr;
  SecCertificate* bob = nullptr;  // no key here

  void SetUp() override {
    REQUIRE_OPENSSL(pki);
    ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Root", kCa));
    // The serial numbers passed here must stay distinct under the one issuer, since a recipient is
    // found by issuer and serial: 2 is Alice, 3 Bob, and further down 5 is Carol and 6 Dan.
    ASSERT_TRUE(pki.Issue("alice", "/O=Example/CN=Alice/emailAddress=alice@example.com", "ca", 2, kUser,
                          {"-days", "365", "-sha1"}));
    ASSERT_TRUE(
        pki.Issue("bob", "/O=Example/CN=Bob/emailAddress=bob@example.com", "ca", 3, kUser, {"-days", "365", "-sha1"}));
    std::string why;
    if (!cvtest::SoftHsmInitToken(pki.Path("hsm"), "Card", "1234", "5678", &why)) GTEST_FAIL() << why;
    // softhsm2-util imports private keys from PKCS #8 files, so the key is rewritten in that form
    // first, without encryption.
    ASSERT_TRUE(pki.Run({"pkcs8", "-topk8", "-nocrypt", "-in", pki.Path("alice.key"), "-out", pki.Path("alice.p8")}));
    // The id a1 is what ties this key to Alice's certificate, which is stored further down with
    // the id 0xA1. If the two differ, the certificate no longer leads to its private key.
    ASSERT_EQ(cvtest::RunCommand({cvtest::FindProgram("softhsm2-util"), "--import", pki.Path("alice.p8"), "--token",
                                  "Card", "--pin", "1234", "--label", "Alice", "--id", "a1"}),
              0);
    // Carol's key too (for the test of certificates kept only on the
    // token): the module reads the token once, when it is loaded.
    for (auto [name, serial] : {std::pair<const char*, int>{"carol", 5}, {"dan", 6}})
      ASSERT_TRUE(pki.Issue(name, std::string("/O=Example/CN=") + name + "/emailAddress=" + name + "@example.com", "ca",
                            serial, kUser, {"-days", "365", "-sha1"}));
    // Carol's key alone is imported here. Dan gets a certificate but no key on the token, which
    // the test of token-only certificates relies on to show that a recipient without a key is
    // passed over.
    ASSERT_TRUE(pki.Run({"pkcs8", "-topk8", "-nocrypt", "-in", pki.Path("carol.key"), "-out", pki.Path("carol.p8")}));
    ASSERT_EQ(cvtest::RunCommand({cvtest::FindProgram("softhsm2-util"), "--import", pki.Path("carol.p8"), "--token",
                                  "Card", "--pin", "1234", "--label", "Carol", "--id", "c5"}),
              0);
    db = std::make_unique<Db>(pki.dir());
    // The hooks go in before the module list is opened, so that the modules and slots loaded next
    // work with this test's database. The return value is the previous set, kept for TearDown.
    before = P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
    // Any module list still open in the process is closed first; the next call then opens one in
    // this test's own directory, and slots of an earlier test cannot be found by the name "Card".
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(pki.Path("secmodule.db").c_str());
    ASSERT_EQ(P11W_AddModule("softhsm", cvtest::kSoftHsmLibrary, 0, 0), 0);
    SecSlot* slot = P11W_FindSlotByTokenName("Card");
    ASSERT_NE(slot, nullptr);
    // Alice's private key can be used only after login with the user PIN set when the token was
    // initialised. The tests do not log in again, so signing and decrypting depend on this one
    // call.
    ASSERT_EQ(P11W_Login(slot, "1234"), 0);
    PutCert(slot, pki.Der("alice"), "Alice", {0xA1});
    // Finding the slot took a reference, given back here; the module list keeps the slot available
    // to later lookups by name.
    P11W_ReleaseSlot(slot);

    std::vector<uint8_t> root = pki.Der("ca");
    SecDatum r = Item(root);
    SecCertificate* ca = SCERTDB_ImportTempCert(&db->db, &r, nullptr, 0, 1);
    ASSERT_NE(ca, nullptr);
    // The root has to be stored with trust before signatures are checked: verification expects 1
    // for chains that end in it, and the test that takes the default database away expects 0 for
    // the same signer.
    SecTrustWords t = {0x18, 0x18, 0};
    ASSERT_EQ(SCERTDB_MakePermanent(ca, "root", &t), 0);
    SCERT_Release(ca);
    alice = Import("alice");
    bob = Import("bob");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(bob, nullptr);
    // The same bytes as kBody, so that what openssl reads from the file and what the tests compare
    // with in memory cannot drift apart.
    cvtest::WriteFile(pki.Path("body.txt"), kBody);
  }
  // Undoes SetUp in reverse: certificates are released while their database is still open, then
  // the modules go, then the hooks, and the database is closed last. The null checks matter
  // because gtest runs TearDown even when a fatal assertion ended SetUp before the imports.
  void TearDown() override {
    if (alice) SCERT_Release(alice);
    if (bob) SCERT_Release(bob);
    P11W_ShutdownModuleListForTest();
    P11W_SetTokenDatabase(before);
    db.reset();
  }
  // Brings a certificate into the open database as a temporary one. The encoding stays in a local
  // vector until the import returns. The caller owns the result, may get null, and has to release
  // it before the database is closed.
  SecCertificate* Import(const std::string& name) {
    std::vector<uint8_t> der = pki.Der(name);
    SecDatum d = Item(der);
    return SCERTDB_ImportTempCert(&db->db, &d, nullptr, 0, 1);
  }
  // Puts the provider options right after the subcommand: {"smime", "-verify"} becomes smime
  // -provider legacy -provider default -verify. DES and RC2 come from the legacy provider, and
  // default must be named too, because openssl stops loading it by itself once another is asked
  // for. The list must hold at least the subcommand.
  std::vector<std::string> Openssl(std::vector<std::string> args) {
    args.insert(args.begin() + 1, {"-provider", "legacy", "-provider", "default"});
    return args;
  }
  // Decodes in pieces of step bytes; the content comes through the output.
  SecPkcs7Info* Decode(const std::string& der, std::string* content, size_t step = 7,
                       SecPkcs7AllowedFn allowed = AllowAll) {
    // With no string given, the callback is null as well, and the decoder keeps the content in the
    // message, where SPKCS7_GetContent finds it. The nullptr arguments leave the other hooks
    // unset.
    SecPkcs7Decoder* d =
        SPKCS7_DecoderStart(content ? Collect : nullptr, content, nullptr, nullptr, nullptr, nullptr, allowed);
    if (!d) return nullptr;
    // Cuts the message into pieces of step bytes with a shorter last one: 16 bytes in steps of 7
    // go in as 7, 7 and 2. The step must not be zero, or the loop would not advance. An empty
    // message skips the loop and leaves the verdict to the finish.
    for (size_t at = 0; at < der.size(); at += step) {
      size_t n = std::min(step, der.size() - at);
      if (SPKCS7_DecoderUpdate(d, reinterpret_cast<const uint8_t*>(der.data()) + at, uint32_t(n)) != 0) break;
    }
    // Reached after a failed update too, because the finish is what ends the decoder; it then
    // returns null and the reason stays in SERR_Get. On success the caller owns the message and
    // releases it with SPKCS7_Release.
    return SPKCS7_DecoderFinish(d);
  }
};

// Gives the 20 raw digest bytes, not hex. The length is passed to the string explicitly because a
// digest may contain zero bytes.
std::string Sha1Of(const std::string& s) {
  uint8_t out[20];
  SCRY_Sha1Buffer(out, reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()));
  return std::string(reinterpret_cast<char*>(out), 20);
}

// Each case builds a message from scratch, encodes it in one call or as a stream, and has it
// checked twice, by openssl against the root certificate and by our own decoder. Both sides must
// also return the body unchanged.
TEST_F(Pkcs7, WhatWeSignVerifiesInOpenssl) {
  struct Case {
    const char* name;
    int digest;
    // The signing time is an authenticated attribute. With it the signature covers the attributes,
    // which in turn hold the content's digest; without it the signature covers the content's
    // digest directly. The second case is there for that other path.
    bool signingTime, streaming;
  } cases[] = {
      {"SHA-1 with signing time, one call", SOID_SHA1, true, false},
      {"MD5 without attributes, one call", SOID_MD5, false, false},
      {"SHA-1 streamed", SOID_SHA1, true, true},
      {"MD5 streamed", SOID_MD5, true, true},
  };
  for (const Case& c : cases) {
    // No digest is passed, so the encoder has to compute it from the content it is given. The
    // detached test passes one in the same place.
    SecPkcs7Info* info =
        SPKCS7_NewSigned(alice, SCERT_USAGE_EMAIL_SIGNER, &db->db, c.digest, nullptr, nullptr, nullptr);
    ASSERT_NE(info, nullptr) << c.name << " " << SERR_Get();
    if (c.signingTime) {
      ASSERT_EQ(SPKCS7_AddSigningTime(info), 0) << c.name;
    }
    // openssl is told only about the root, so the message itself must carry the signer's
    // certificate for the signature to be checked and the chain to be built.
    ASSERT_EQ(SPKCS7_AddCertificate(info, alice), 0);
    std::string der;
    if (c.streaming) {
      SecPkcs7Encoder* e = SPKCS7_EncoderStart(info, Collect, &der, nullptr);
      ASSERT_NE(e, nullptr) << c.name;
      // One byte per update puts a boundary between any two content bytes, so the result must not
      // depend on how the caller splits its data.
      for (char ch : kBody) {
        ASSERT_EQ(SPKCS7_EncoderUpdate(e, reinterpret_cast<const uint8_t*>(&ch), 1), 0);
      }
      ASSERT_EQ(SPKCS7_EncoderFinish(e, nullptr, nullptr), 0) << c.name << " " << SERR_Get();
    } else {
      // For the one-call encoding the content must already be in the message. Both the datum and
      // its bytes are allocated from the message's pool, so SPKCS7_Release frees them with the
      // rest. The const_cast only satisfies the type; the body is copied and kBody is not written
      // to.
      auto* sd = static_cast<SecPkcs7SignedData*>(info->content);
      sd->contentInfo.content = SPOOL_ZAlloc(info->pool, sizeof(SecDatum));
      SecDatum body = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(kBody.data())), uint32_t(kBody.size())};
      ASSERT_EQ(SDATUM_CopyInto(info->pool, static_cast<SecDatum*>(sd->contentInfo.content), &body), 0);
      ASSERT_EQ(SPKCS7_Encode(info, Collect, &der, nullptr, nullptr, nullptr), 0) << c.name << " " << SERR_Get();
    }
    // The encoding has been collected in der, outside the message's pool, so the message can go
    // before the output is used.
    SPKCS7_Release(info);
    cvtest::WriteFile(pki.Path("signed.der"), der);
    std::string out;
    EXPECT_TRUE(pki.Run(Openssl({"smime", "-verify", "-inform", "DER", "-in", pki.Path("signed.der"), "-CAfile",
                                 pki.Path("ca.pem"), "-out", pki.Path("verified.txt")}),
                        &out))
        << c.name << ": " << out;
    EXPECT_EQ(cvtest::ReadFile(pki.Path("verified.txt")), kBody) << c.name;

    // And here, with the content streamed out.
    std::string content;
    SecPkcs7Info* back = Decode(der, &content);
    ASSERT_NE(back, nullptr) << c.name;
    EXPECT_EQ(content, kBody);
    EXPECT_EQ(SPKCS7_VerifySignature(back, SCERT_USAGE_EMAIL_SIGNER, 0), 1) << c.name << " " << SERR_Get();
    SPKCS7_Release(back);
  }
}

TEST_F(Pkcs7, WhatOpensslSignsVerifiesHere) {
  for (std::string md : {"sha1", "md5"}) {
    // The option -nodetach puts the body inside the message, and -binary keeps openssl from
    // translating line ends, so the decoded content can be compared with kBody byte for byte.
    ASSERT_TRUE(pki.Run(
        Openssl({"smime", "-sign", "-md", md, "-nodetach", "-binary", "-signer", pki.Path("alice.pem"), "-inkey",
                 pki.Path("alice.key"), "-in", pki.Path("body.txt"), "-outform", "DER", "-out", pki.Path("os.der")})));
    std::string der = cvtest::ReadFile(pki.Path("os.der"));
    std::string content;
    SecPkcs7Info* info = Decode(der, &content, 5);
    ASSERT_NE(info, nullptr) << md;
    EXPECT_EQ(content, kBody) << md;
    EXPECT_TRUE(SPKCS7_IsSigned(info));
    EXPECT_EQ(SPKCS7_VerifySignature(info, SCERT_USAGE_EMAIL_SIGNER, 0), 1) << md << " " << SERR_Get();
    EXPECT_EQ(Text(SPKCS7_SignerCommonName(info)), "Alice");
    EXPECT_EQ(Text(SPKCS7_SignerEmailAddress(info)), "alice@example.com");
    // openssl adds the signing time to its signatures by default, so a null here would mean that
    // the attribute was not read.
    EXPECT_NE(SPKCS7_SigningTime(info), nullptr);
    SPKCS7_Release(info);

    // One altered content byte: the digest no longer matches.
    size_t at = der.find("Alice.");
    ASSERT_NE(at, std::string::npos);
    // Replacing a byte keeps all DER lengths right, so the message still decodes and only the
    // signature check can notice. The string content already holds the first body and Collect
    // appends to it, so it is not compared after this decode.
    der[at] = 'B';
    info = Decode(der, &content);
    ASSERT_NE(info, nullptr);
    // Cleared first, so that the code read after the check was set by this call and is not left
    // over from an earlier one.
    SERR_Set(0);
    EXPECT_EQ(SPKCS7_VerifySignature(info, SCERT_USAGE_EMAIL_SIGNER, 0), 0) << md;
    EXPECT_EQ(SERR_Get(), SECERR_PKCS7_BAD_SIGNATURE);
    SPKCS7_Release(info);
  }
}

// Without a default database the check works in one of its own; the signer
// found there stays readable, and releasing the message afterwards touches
// nothing of that database.
TEST_F(Pkcs7, VerifyingWithoutADefaultDatabaseLeavesTheSignerUsable) {
  ASSERT_TRUE(pki.Run(
      Openssl({"smime", "-sign", "-md", "sha1", "-nodetach", "-binary", "-signer", pki.Path("alice.pem"), "-inkey",
               pki.Path("alice.key"), "-in", pki.Path("body.txt"), "-outform", "DER", "-out", pki.Path("os.der")})));
  std::string der = cvtest::ReadFile(pki.Path("os.der"));
  // Takes away only the default; the fixture's database stays open. The trusted root is in that
  // database, so the check below can find the signer but no trust, and returns 0.
  SCERTDB_SetDefault(nullptr);
  // Repeated so that anything one round left behind or released twice has a chance to show in the
  // next.
  for (int round = 0; round < 3; round++) {
    SecPkcs7Info* info = Decode(der, nullptr, 11);
    ASSERT_NE(info, nullptr);
    SERR_Set(0);
    EXPECT_EQ(SPKCS7_VerifySignature(info, SCERT_USAGE_EMAIL_SIGNER, 1), 0);  // no trusted root here
    EXPECT_EQ(Text(SPKCS7_SignerEmailAddress(info)), "alice@example.com");
    SPKCS7_Release(info);
  }
  // The fixture's database becomes the default again before TearDown runs.
  SCERTDB_SetDefault(&db->db);
}

TEST_F(Pkcs7, ADetachedSignatureVerifiesOnlyAgainstItsDigest) {
  // Without -nodetach the signature is written without the body, which is the case wanted here.
  ASSERT_TRUE(pki.Run(
      Openssl({"smime", "-sign", "-md", "sha1", "-binary", "-signer", pki.Path("alice.pem"), "-inkey",
               pki.Path("alice.key"), "-in", pki.Path("body.txt"), "-outform", "DER", "-out", pki.Path("det.der")})));
  SecPkcs7Info* info = Decode(cvtest::ReadFile(pki.Path("det.der")), nullptr);
  ASSERT_NE(info, nullptr);
  SERR_Set(0);
  // The message has no content to compute a digest from, so the ordinary check has nothing to
  // compare with the signed digest and must fail, though the signature itself is good.
  EXPECT_EQ(SPKCS7_VerifySignature(info, SCERT_USAGE_EMAIL_SIGNER, 0), 0);
  EXPECT_EQ(SERR_Get(), SECERR_PKCS7_BAD_SIGNATURE);
  std::string digest = Sha1Of(kBody);
  // Points into the string digest, which therefore has to live on until the message built from d
  // further down has been encoded.
  SecDatum d = {0, reinterpret_cast<uint8_t*>(digest.data()), 20};
  EXPECT_EQ(SPKCS7_VerifyDetachedSignature(info, SCERT_USAGE_EMAIL_SIGNER, &d, SPKCS7_DIGEST_SHA1, 0), 1) << SERR_Get();
  // The same 20 bytes declared as MD5 are refused: the digest type has to agree with the signer's
  // algorithm, not just the bytes.
  EXPECT_EQ(SPKCS7_VerifyDetachedSignature(info, SCERT_USAGE_EMAIL_SIGNER, &d, SPKCS7_DIGEST_MD5, 0), 0);
  SPKCS7_Release(info);

  // Ours, detached with the digest given: openssl checks it over the body.
  info = SPKCS7_NewSigned(alice, SCERT_USAGE_EMAIL_SIGNER, &db->db, SOID_SHA1, &d, nullptr, nullptr);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(SPKCS7_AddSigningTime(info), 0);
  ASSERT_EQ(SPKCS7_AddCertificate(info, alice), 0);
  // The encoding comes back as an item of its own, independent of the message. Releasing it with 1
  // frees the item along with its bytes, unlike the 0 used elsewhere for an item on the stack.
  SecDatum* der = SPKCS7_EncodeToItem(nullptr, nullptr, info, nullptr, nullptr, nullptr);
  ASSERT_NE(der, nullptr) << SERR_Get();
  cvtest::WriteFile(pki.Path("ours.der"), std::string(reinterpret_cast<char*>(der->data), der->len));
  SDATUM_Release(der, 1);
  SPKCS7_Release(info);
  std::string out;
  EXPECT_TRUE(pki.Run(Openssl({"smime", "-verify", "-binary", "-inform", "DER", "-in", pki.Path("ours.der"), "-content",
                               pki.Path("body.txt"), "-CAfile", pki.Path("ca.pem"), "-out", pki.Path("v.txt")}),
                      &out))
      << out;
}

TEST_F(Pkcs7, TwoSignersOrNoneAreRefused) {
  ASSERT_TRUE(pki.Run(Openssl({"cms",       "-sign",
                               "-md",       "sha1",
                               "-nodetach", "-binary",
                               "-signer",   pki.Path("alice.pem"),
                               "-inkey",    pki.Path("alice.key"),
                               "-signer",   pki.Path("bob.pem"),
                               "-inkey",    pki.Path("bob.key"),
                               "-in",       pki.Path("body.txt"),
                               "-outform",  "DER",
                               "-out",      pki.Path("two.der")})));
  // With -nocrl and a certificate file this command writes signed data that holds certificates and
  // no signer at all.
  ASSERT_TRUE(pki.Run(Openssl(
      {"crl2pkcs7", "-nocrl", "-certfile", pki.Path("alice.pem"), "-outform", "DER", "-out", pki.Path("none.der")})));
  // Both files decode without complaint; the refusal belongs to the verification, which takes
  // exactly one signer. Two signers and none end in the same error.
  for (const char* file : {"two.der", "none.der"}) {
    SecPkcs7Info* info = Decode(cvtest::ReadFile(pki.Path(file)), nullptr);
    ASSERT_NE(info, nullptr) << file;
    SERR_Set(0);
    EXPECT_EQ(SPKCS7_VerifySignature(info, SCERT_USAGE_EMAIL_SIGNER, 0), 0) << file;
    EXPECT_EQ(SERR_Get(), SECERR_PKCS7_BAD_SIGNATURE) << file;
    SPKCS7_Release(info);
  }
  // A certificates-only message still carries the certificate.
  SecPkcs7Info* info = Decode(cvtest::ReadFile(pki.Path("none.der")), nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(SPKCS7_ContainsCertsOrCrls(info));
  // The content type alone does not make a message signed: this one is signed data, but without a
  // signer it counts as unsigned.
  EXPECT_FALSE(SPKCS7_IsSigned(info));
  SPKCS7_Release(info);
  // A second signer is refused at creation.
  info = SPKCS7_NewSigned(alice, SCERT_USAGE_EMAIL_SIGNER, &db->db, SOID_SHA1, nullptr, nullptr, nullptr);
  ASSERT_NE(info, nullptr);
  // The refused call leaves the message with its first signer, still owned by the test and
  // released as usual.
  EXPECT_EQ(SPKCS7_AddSigner(info, bob, SCERT_USAGE_EMAIL_SIGNER, &db->db, SOID_SHA1, nullptr), -1);
  SPKCS7_Release(info);
}

TEST_F(Pkcs7, WhatWeEnvelopeOpensslDecrypts) {
  struct Case {
    const char* name;
    // Key sizes here count the parity bits: 192 for 3DES and 64 for DES, where the effective sizes
    // are 168 and 56. RC2 has one tag for all its sizes, so there the bits alone tell the three
    // cases apart.
    int tag, bits;
  } cases[] = {
      {"3DES", SOID_DES_EDE3_CBC, 192}, {"DES", SOID_DES_CBC, 64},      {"RC2-40", SOID_RC2_CBC, 40},
      {"RC2-64", SOID_RC2_CBC, 64},     {"RC2-128", SOID_RC2_CBC, 128},
  };
  for (const Case& c : cases) {
    for (bool streaming : {false, true}) {
      SecPkcs7Info* info =
          SPKCS7_NewEnveloped(bob, SCERT_USAGE_EMAIL_RECIPIENT, &db->db, c.tag, c.bits, nullptr, nullptr);
      ASSERT_NE(info, nullptr) << c.name << " " << SERR_Get();
      std::string der;
      if (streaming) {
        SecPkcs7Encoder* e = SPKCS7_EncoderStart(info, Collect, &der, nullptr);
        ASSERT_NE(e, nullptr) << c.name << " " << SERR_Get();
        // Pieces of 5 do not line up with the 8-byte cipher block, so the encoder has to carry
        // bytes over: after two updates it has 10 bytes, one full block and 2 left to wait for the
        // next piece.
        for (size_t at = 0; at < kBody.size(); at += 5) {
          ASSERT_EQ(SPKCS7_EncoderUpdate(e, reinterpret_cast<const uint8_t*>(kBody.data()) + at,
                                         uint32_t(std::min<size_t>(5, kBody.size() - at))),
                    0);
        }
        ASSERT_EQ(SPKCS7_EncoderFinish(e, nullptr, nullptr), 0) << c.name;
      } else {
        auto* ed = static_cast<SecPkcs7EnvelopedData*>(info->content);
        SecDatum body = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(kBody.data())), uint32_t(kBody.size())};
        // In enveloped data the plain content is a datum inside the structure, so only its bytes
        // need pool memory; signed data holds a pointer, and there the datum is allocated too.
        ASSERT_EQ(SDATUM_CopyInto(info->pool, &ed->encryptedContent.plainContent, &body), 0);
        ASSERT_EQ(SPKCS7_Encode(info, Collect, &der, nullptr, nullptr, nullptr), 0) << c.name << " " << SERR_Get();
      }
      SPKCS7_Release(info);
      cvtest::WriteFile(pki.Path("env.der"), der);
      std::string out;
      EXPECT_TRUE(pki.Run(Openssl({"smime", "-decrypt", "-inform", "DER", "-in", pki.Path("env.der"), "-recip",
                                   pki.Path("bob.pem"), "-inkey", pki.Path("bob.key"), "-out", pki.Path("dec.txt")}),
                          &out))
          << c.name << (streaming ? " streamed: " : ": ") << out;
      EXPECT_EQ(cvtest::ReadFile(pki.Path("dec.txt")), kBody) << c.name;
    }
  }
}

TEST_F(Pkcs7, WhatOpensslEnvelopesWeDecrypt) {
  // The key is on softhsm2, whose ciphers (OpenSSL 3 without the legacy
  // provider) stop at 3DES; DES and RC2 decryption is the bulk cipher's,
  // checked against our own encryption below.
  for (std::string cipher : {"-des3"}) {
    ASSERT_TRUE(pki.Run(Openssl({"smime", "-encrypt", cipher, "-binary", "-in", pki.Path("body.txt"), "-outform", "DER",
                                 "-out", pki.Path("in.der"), pki.Path("alice.pem")})));
    std::string der = cvtest::ReadFile(pki.Path("in.der"));
    // Single bytes, pieces larger than a cipher block, and the whole message at once: the
    // plaintext must come out the same however the encrypted content is split.
    for (size_t step : {size_t(1), size_t(64), der.size()}) {
      std::string content;
      SecPkcs7Info* info = Decode(der, &content, step);
      ASSERT_NE(info, nullptr) << cipher << " " << SERR_Get();
      EXPECT_EQ(content, kBody) << cipher << " in pieces of " << step;
      EXPECT_TRUE(SPKCS7_IsEncrypted(info));
      SPKCS7_Release(info);
    }
    // Kept in the message without an output.
    SecPkcs7Info* info = Decode(der, nullptr, 13);
    ASSERT_NE(info, nullptr);
    // The content belongs to the message, so it has to be compared before the release below.
    SecDatum* plain = SPKCS7_GetContent(info);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(plain->data), plain->len), kBody);
    // The length reported is the effective one: 3DES gives 3 x 56 = 168, though the key takes 192
    // bits with parity.
    EXPECT_EQ(SPKCS7_GetKeyLength(info), cipher == "-des3" ? 168 : 56);
    SPKCS7_Release(info);
    // No allowed callback: refused.
    SERR_Set(0);
    EXPECT_EQ(Decode(der, nullptr, 13, nullptr), nullptr);
    EXPECT_EQ(SERR_Get(), SECERR_DECRYPTION_DISALLOWED);
  }
  // For Bob, whose key is not here: the update where the encrypted content
  // starts fails.
  ASSERT_TRUE(pki.Run(Openssl({"smime", "-encrypt", "-des3", "-binary", "-in", pki.Path("body.txt"), "-outform", "DER",
                               "-out", pki.Path("bob.der"), pki.Path("bob.pem")})));
  std::string der = cvtest::ReadFile(pki.Path("bob.der"));
  // Driven by hand and not through Decode, which hides the position: feeding single bytes gives
  // the exact index at which the update fails.
  SecPkcs7Decoder* d = SPKCS7_DecoderStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, AllowAll);
  ASSERT_NE(d, nullptr);
  size_t failedAt = 0;
  for (size_t at = 0; at < der.size(); at++)
    if (SPKCS7_DecoderUpdate(d, reinterpret_cast<const uint8_t*>(der.data()) + at, 1) != 0) {
      failedAt = at;
      break;
    }
  EXPECT_EQ(SERR_Get(), SECERR_NOT_A_RECIPIENT);
  // The body is 50 bytes, so the failing index must be greater than the size less 90. The
  // recipient list comes earlier in the message, so a failure while reading it would fall short of
  // this bound. failedAt stays 0 if no update fails, which misses the bound as well.
  EXPECT_GT(failedAt, der.size() - kBody.size() - 40);
  EXPECT_EQ(SPKCS7_DecoderFinish(d), nullptr);
}

// A certificate object on the token that names its issuer and serial
// number (as PKCS #11 writers store them), beside the key of the id.
CK_OBJECT_HANDLE PutRecipientCert(SecSlot* slot, std::vector<uint8_t> der, const std::string& label,
                                  std::vector<uint8_t> id, std::vector<uint8_t> issuer, uint8_t serial) {
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL t = CK_TRUE;
  SecDatum d = Item(der), subject = {};
  // EXPECT is used in this function because it returns a value, and gtest's ASSERT macros work
  // only in functions returning void. The subject is allocated by the call and freed at the end,
  // after the token has taken the object.
  EXPECT_EQ(SCERT_ExtractSubject(&d, &subject), 0);
  // The serial number as a DER INTEGER: 5 becomes 02 01 05. One byte is enough for values up to
  // 127; from 128 on a leading zero byte would be needed to keep the number positive.
  uint8_t serialDer[] = {0x02, 0x01, serial};
  // The id links the certificate to a private key with the same id, and issuer and serial number
  // are what a recipient is looked up by. CKA_TOKEN makes it a token object, not one that ends
  // with the session. The count of 9 passed to C_CreateObject must follow any change to this list.
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls},
                         {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                         {CKA_TOKEN, &t, 1},
                         {CKA_VALUE, der.data(), der.size()},
                         {CKA_SUBJECT, subject.data, subject.len},
                         {CKA_ISSUER, issuer.data(), issuer.size()},
                         {CKA_SERIAL_NUMBER, serialDer, sizeof serialDer},
                         {CKA_ID, id.data(), id.size()},
                         {CKA_LABEL, const_cast<char*>(label.data()), label.size()}};
  CK_OBJECT_HANDLE h = 0;
  CK_SESSION_HANDLE session = P11W_GetOpSession(slot);
  EXPECT_EQ(slot->functionList->C_CreateObject(session, tmpl, 9, &h), CKR_OK);
  P11W_ReleaseOpSession(slot, session);
  SMEM_Free(subject.data);
  return h;
}

// Carol's certificate is only on the token, next to her key: a message
// enveloped for her opens, and the token finds her by issuer and serial
// number. Dan's certificate is there too but his key is not, so a message
// for both is Carol's to open.
TEST_F(Pkcs7, ACertificateOnlyOnTheTokenOpensWhatIsEncryptedToIt) {
  std::vector<uint8_t> root = pki.Der("ca");
  SecDatum r = Item(root), rootName = {};
  ASSERT_EQ(SCERT_ExtractSubject(&r, &rootName), 0);
  // The issuer name is copied into a vector so that the allocated one can be freed at once. The
  // vector then backs all the lookups below and must outlive them.
  std::vector<uint8_t> issuer(rootName.data, rootName.data + rootName.len);
  SMEM_Free(rootName.data);
  SecSlot* slot = P11W_FindSlotByTokenName("Card");
  ASSERT_NE(slot, nullptr);
  // The id 0xC5 is that of Carol's imported key. Dan's 0xD6 matches no key on the token.
  PutRecipientCert(slot, pki.Der("carol"), "Carol", {0xC5}, issuer, 5);
  PutRecipientCert(slot, pki.Der("dan"), "Dan", {0xD6}, issuer, 6);

  uint8_t five = 5, six = 6, seven = 7;
  const SecDatum name = {0, issuer.data(), uint32_t(issuer.size())};
  // The serial here is the bare value, one byte 6, while the token stores the DER form 02 01 06.
  // The lookup has to match the two.
  SecIssuerSerialItems dan = {name, {0, &six, 1}};
  SecIssuerSerialItems carol = {name, {0, &five, 1}};
  SecIssuerSerialItems nobody = {name, {0, &seven, 1}};
  // The list ends with a null pointer. Index 0 has no certificate and index 1 has a certificate
  // without a key, so the search has to go past both and report index 2.
  const SecIssuerSerialItems* recipients[] = {&nobody, &dan, &carol, nullptr};
  SecSlot* found = nullptr;
  int matched = -1;
  SecPrivateKey* key = nullptr;
  SecCertificate* cert = P11W_FindRecipientCertAndKey(&found, recipients, &matched, &key, nullptr);
  ASSERT_NE(cert, nullptr);
  EXPECT_EQ(matched, 2);
  // The slot comes back with a reference of its own, released below in addition to the one the
  // test took itself.
  EXPECT_EQ(found, slot);
  EXPECT_NE(key, nullptr);
  EXPECT_STREQ(cert->nickname, "Card:Carol");
  P11W_FreePrivateKey(key);
  SCERT_Release(cert);
  P11W_ReleaseSlot(found);
  // By issuer and serial alone, a certificate without its key is found too.
  cert = P11W_FindCertByIssuerSerial(&found, &dan, nullptr);
  ASSERT_NE(cert, nullptr);
  EXPECT_STREQ(cert->nickname, "Card:Dan");
  SCERT_Release(cert);
  P11W_ReleaseSlot(found);
  // found still holds the slot pointer from the lookup before, already released; the miss must
  // overwrite it with null so that the caller does not release it again.
  EXPECT_EQ(P11W_FindCertByIssuerSerial(&found, &nobody, nullptr), nullptr);
  EXPECT_EQ(found, nullptr);
  const SecIssuerSerialItems* onlyDan[] = {&dan, nullptr};
  // The same certificate that was found by issuer and serial is no recipient, because no key goes
  // with it. The handle is 0, and matched goes from the earlier 2 back to -1.
  EXPECT_EQ(P11W_FindRecipient(&found, onlyDan, &matched, nullptr), 0u);
  EXPECT_EQ(matched, -1);
  ASSERT_TRUE(pki.Run(Openssl({"smime", "-encrypt", "-des3", "-binary", "-in", pki.Path("body.txt"), "-outform", "DER",
                               "-out", pki.Path("both.der"), pki.Path("dan.pem"), pki.Path("carol.pem")})));
  std::string content;
  SecPkcs7Info* info = Decode(cvtest::ReadFile(pki.Path("both.der")), &content, 64);
  ASSERT_NE(info, nullptr) << SERR_Get();
  EXPECT_EQ(content, kBody);
  SPKCS7_Release(info);

  P11W_ReleaseSlot(slot);
}

TEST_F(Pkcs7, BlockPaddingAddsUpToOneBlock) {
  SecSlot* slot = P11W_InternalCryptoSlot();
  ASSERT_NE(slot, nullptr);
  SecSymKey* key = P11W_GenerateSymKey(slot, CKM_DES_CBC, nullptr, 0, nullptr);
  P11W_ReleaseSlot(slot);
  ASSERT_NE(key, nullptr);
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  // Padding is added even to full blocks: 16 bytes become 24, 15 become 16, 0 become 8 and 8
  // become 16, which is (n / 8 + 1) * 8.
  for (uint32_t n : {16u, 15u, 0u, 8u}) {
    SecAlgorithmIdentifier alg = {};
    // Creating the encryptor also fills in alg, with parameters allocated from the pool. The
    // decryptors below read the initialisation vector from it, so the pool must outlive them.
    SecBulkCipher* enc = SBULK_NewEncrypt(pool, key, SOID_DES_CBC, &alg);
    ASSERT_NE(enc, nullptr);
    std::vector<uint8_t> in(n, 0x5a), out(64), back(64);
    uint32_t len = 0, got = 0;
    ASSERT_EQ(SBULK_Encrypt(enc, out.data(), &len, 64, in.data(), n, 1), 0);
    EXPECT_EQ(len, (n / 8 + 1) * 8) << n;
    SBULK_Destroy(enc);
    SecBulkCipher* dec = SBULK_NewDecrypt(key, &alg);
    ASSERT_NE(dec, nullptr);
    // In two steps: the last block is held back until the final one.
    uint32_t first = 0;
    // Not the final call, so the last block stays inside: it may be the padding, which can be
    // judged only once the end is known. For n = 15 the 16 bytes yield 8 now and 7 from the final
    // call; for n = 16 the 24 yield 16 and then 0.
    ASSERT_EQ(SBULK_Decrypt(dec, back.data(), &first, 64, out.data(), len, 0), 0);
    EXPECT_EQ(first, len - 8);
    // The final call brings no input; it releases the block held back and strips its padding. The
    // output goes behind the first part, so the room left is 64 - first.
    ASSERT_EQ(SBULK_Decrypt(dec, back.data() + first, &got, 64 - first, nullptr, 0, 1), 0);
    EXPECT_EQ(first + got, n);
    SBULK_Destroy(dec);
    // A damaged last block breaks the padding.
    out[len - 1] ^= 0x55;
    dec = SBULK_NewDecrypt(key, &alg);
    SERR_Set(0);
    int rc = SBULK_Decrypt(dec, back.data(), &got, 64, out.data(), len, 1);
    // Failure is not demanded, because a garbled block can by chance end in bytes that look like
    // valid padding, such as a single 01. When the call does fail, the error must be the one for
    // bad data.
    if (rc != 0) {
      EXPECT_EQ(SERR_Get(), SECERR_BAD_DATA);
    }
    SBULK_Destroy(dec);
  }
  SPOOL_Free(pool);
  P11W_FreeSymKey(key);
}

// Needs neither token nor database, so it runs without the fixture and without openssl.
TEST(Pkcs7Content, EmptinessAndTypes) {
  SecPkcs7Info* data = SPKCS7_NewData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(SPKCS7_ContentType(data), SPKCS7_DATA);
  EXPECT_TRUE(SPKCS7_IsContentEmpty(data, 0));
  uint8_t one = 'x';
  SecDatum item = {0, &one, 1};
  ASSERT_EQ(SPKCS7_SetContent(data, &item), 0);
  EXPECT_FALSE(SPKCS7_IsContentEmpty(data, 0));
  // The second argument is a length that still counts as empty: one byte is content when measured
  // against 0 and empty when measured against 1.
  EXPECT_TRUE(SPKCS7_IsContentEmpty(data, 1));
  // Encoded and read back.
  SecDatum* der = SPKCS7_EncodeToItem(nullptr, nullptr, data, nullptr, nullptr, nullptr);
  ASSERT_NE(der, nullptr);
  // 30 10 opens a sequence of 16 bytes: 11 for the object identifier of data, then a0 03 around
  // the octet string 04 01 78, the single byte 'x'.
  EXPECT_EQ(Hex(*der), "301006092a864886f70d010701a003040178");
  SPKCS7_Release(data);
  SecPkcs7Info* back = SPKCS7_DecodeItem(der, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Released before the content is read, so the decoded message must not point into the encoding
  // it came from.
  SDATUM_Release(der, 1);
  ASSERT_NE(back, nullptr);
  SecDatum* c = SPKCS7_GetContent(back);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Hex(*c), "78");
  SPKCS7_Release(back);
  SecPkcs7Info* signedData = SPKCS7_NewContentInfo(SPKCS7_SIGNED, 0, nullptr, nullptr);
  // Signed data just created, with no content and no signer, is not reported as empty, yet it does
  // not count as signed either.
  EXPECT_FALSE(SPKCS7_IsContentEmpty(signedData, 0));
  EXPECT_FALSE(SPKCS7_IsSigned(signedData));
  SPKCS7_Release(signedData);
  // Garbage is a DER error, reported by the finish.
  const uint8_t junk[] = {0x30, 0x03, 0x02, 0x01};
  SecDatum j = {0, const_cast<uint8_t*>(junk), sizeof junk};
  EXPECT_EQ(SPKCS7_DecodeItem(&j, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// A failing decoder takes back from the message's pool all it decoded;
// releasing the message then walks none of it. The messages carry a
// certificate, so that the decoded record spans more than the pool's first
// block; each is cut at many points, one with a damaged inner content type.
TEST(Pkcs7Content, AFailedDecodeReleasesWhatItDecodedOnce) {
  std::vector<std::string> inputs;
  for (const char* name : {"streamed_bad_inner_type.bin", "streamed.bin", "signed.bin"}) {
    // The fuzz files open with the harness's step sizes (3, then three).
    std::string file = cvtest::ReadFile(std::string(CV_SOURCE_DIR "/tests/fuzz/pkcs/pkcs7_corpus/") + name);
    // Needed before the loop below: with fewer than 4 bytes the unsigned size() - 4 would wrap to
    // a huge bound.
    ASSERT_GT(file.size(), 4u) << name;
    // The message starts at offset 4, so its full length is size() - 4 and the longest cut is one
    // byte short of that. No input is complete, which is why each decode below must return null.
    for (size_t cut = 40; cut < file.size() - 4; ++cut) inputs.push_back(file.substr(4, cut));
  }
  for (const std::string& in : inputs)
    for (size_t step : {in.size(), size_t{1}, size_t{61}}) {
      SecPkcs7Decoder* d = SPKCS7_DecoderStart(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, AllowAll);
      ASSERT_NE(d, nullptr);
      for (size_t at = 0; at < in.size(); at += step)
        if (SPKCS7_DecoderUpdate(d, reinterpret_cast<const uint8_t*>(in.data()) + at,
                                 uint32_t(std::min(step, in.size() - at))) != 0)
          break;
      EXPECT_EQ(SPKCS7_DecoderFinish(d), nullptr) << in.size() << " in steps of " << step;
    }
}

// Signed, enveloped and digested data decoded without their content encode
// again as the bare content info; a stream of them has nothing to wrap.
TEST(Pkcs7Content, AMessageWithoutItsContentEncodesAgain) {
  for (const char* type : {"02", "03", "05"}) {
    std::string oid = std::string("06092a864886f70d0107") + type;
    // A sequence of indefinite length (30 80) that holds nothing but the content type and is
    // closed by 00 00. The last byte of the identifier selects signed (02), enveloped (03) or
    // digested (05) data.
    std::string hex = "3080" + oid + "0000";
    std::vector<uint8_t> der;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) der.push_back(uint8_t(std::stoi(hex.substr(i, 2), 0, 16)));
    SecDatum item = {0, der.data(), uint32_t(der.size())};
    SecPkcs7Info* info = SPKCS7_DecodeItem(&item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(info, nullptr) << type;
    SecDatum* again = SPKCS7_EncodeToItem(nullptr, nullptr, info, nullptr, nullptr, nullptr);
    ASSERT_NE(again, nullptr) << type;
    // The encoder writes a definite length whatever the input had: 0b is 11, the size of the
    // identifier with its tag and length.
    EXPECT_EQ(Hex(*again), "300b" + oid) << type;
    SDATUM_Release(again, 1);
    std::string streamed;
    EXPECT_EQ(SPKCS7_EncoderStart(info, Collect, &streamed, nullptr), nullptr) << type;
    EXPECT_EQ(SERR_Get(), SECERR_INVALID_ARGS) << type;
    SPKCS7_Release(info);
  }
}

}  // namespace

namespace {

// Adds the S/MIME cipher settings to the token and database. The settings are process-wide, so
// TearDown resets them, and it does so before the base class takes the rest down. Tests change
// them freely and need not restore them.
struct Smime : Pkcs7 {
  void SetUp() override {
    Pkcs7::SetUp();
    smimetest::People::EnableCiphers();
  }
  void TearDown() override {
    SMIME_ResetForTest();
    Pkcs7::TearDown();
  }
  // Stores capabilities for a certificate directly, as if a signed message from its owner had
  // announced them now. The hex must be a complete DER sequence around the entries. The time is
  // encoded into allocated memory, released with 0 because the item itself is on the stack.
  void Profile(SecCertificate* cert, const std::string& capsHex) {
    std::vector<uint8_t> caps;
    for (size_t i = 0; i + 1 < capsHex.size(); i += 2) caps.push_back(uint8_t(std::stoi(capsHex.substr(i, 2), 0, 16)));
    SecDatum c = Item(caps), when = {};
    ASSERT_EQ(SDER_EncodeUTCTime(&when, SCERT_Now()), 0);
    ASSERT_EQ(SCERT_SaveSmimeProfile(cert, &c, &when), 0);
    SDATUM_Release(&when, 0);
  }
};

// SEQUENCE {rc2-cbc, INTEGER 128} and SEQUENCE {des-ede3-cbc}.
const std::string kRc2_128 = "300e06082a864886f70d030202020080";
// This entry is 12 bytes long and the RC2 one 16. Tests that join them must put the matching total
// in the outer sequence header.
const std::string kDes3 = "300a06082a864886f70d0307";

TEST_F(Smime, TheCipherEveryRecipientCanRead) {
  // Recipient lists end with a null pointer and carry no count.
  SecCertificate* both[] = {alice, bob, nullptr};
  // Without profiles, 1024-bit keys: the default row.
  EXPECT_EQ(SMIME_ChooseCipher(alice, both), SMIME_DES_EDE3);
  // Alice prefers 3DES then RC2-128; Bob reads only RC2-128.
  Profile(alice, "301c" + kDes3 + kRc2_128);
  Profile(bob, "3010" + kRc2_128);
  EXPECT_EQ(SMIME_ChooseCipher(alice, both), SMIME_RC2_128);
  SecCertificate* justAlice[] = {alice, nullptr};
  EXPECT_EQ(SMIME_ChooseCipher(alice, justAlice), SMIME_DES_EDE3);
  SMIME_EnableCipher(SMIME_RC2_128, 0);
  // With RC2-128 off the two have no enabled cipher in common, and the choice falls back to RC2-40
  // although neither profile names it.
  EXPECT_EQ(SMIME_ChooseCipher(alice, both), SMIME_RC2_40);
  // Without RC2 40 there is no fallback.
  SMIME_EnableCipher(SMIME_RC2_40, 0);
  SERR_Set(0);
  EXPECT_EQ(SMIME_ChooseCipher(alice, both), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_EXPORT_ALGORITHM);
  // Turned on again so that the next failure comes from switching everything off in the loop, not
  // from this one setting.
  SMIME_EnableCipher(SMIME_RC2_40, 1);
  // Nothing enabled at all.
  for (int32_t id : {int32_t(SMIME_RC2_40), int32_t(SMIME_RC2_64), int32_t(SMIME_DES), int32_t(SMIME_DES_EDE3),
                     int32_t(SMIME_FORTEZZA), 0x10011, 0x10012, 0x10013})
    SMIME_EnableCipher(id, 0);
  SERR_Set(0);
  EXPECT_EQ(SMIME_ChooseCipher(alice, both), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_EXPORT_ALGORITHM);
}

TEST_F(Smime, ASmallKeyWithoutProfileGetsTheWeakestCipher) {
  // Made by hand because the test needs a 512-bit key. The name s is shared by the key, request
  // and certificate, and Import finds the certificate by it; serial 9 is used by no other
  // certificate of this root.
  ASSERT_TRUE(pki.Run({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:512", "-out", pki.Path("s.key")}));
  ASSERT_TRUE(pki.Run({"req", "-new", "-key", pki.Path("s.key"), "-subj", "/CN=Small/emailAddress=s@example.com",
                       "-out", pki.Path("s.csr")}));
  ASSERT_TRUE(pki.Run({"x509", "-req", "-in", pki.Path("s.csr"), "-CA", pki.Path("ca.pem"), "-CAkey",
                       pki.Path("ca.key"), "-set_serial", "9", "-sha1", "-days", "30", "-out", pki.Path("s.pem")}));
  SecCertificate* small = Import("s");
  ASSERT_NE(small, nullptr);
  // Alice alone would get 3DES by default. One recipient with a small key and no profile brings
  // the whole message down to RC2-40, since there is one cipher for all.
  SecCertificate* list[] = {alice, small, nullptr};
  EXPECT_EQ(SMIME_ChooseCipher(alice, list), SMIME_RC2_40);
  SCERT_Release(small);
}

TEST_F(Smime, PreferencesCapabilitiesAndPolicy) {
  // A seventh preference is refused; the list keeps six.
  SMIME_ResetForTest();
  // The list order is the preference order. The first six are kept, so 0x10012 is the one refused,
  // and 0x10011 sits in sixth place, behind the five that have capabilities.
  int32_t seven[] = {SMIME_DES_EDE3, SMIME_RC2_128, SMIME_DES, SMIME_RC2_64, SMIME_RC2_40, 0x10011, 0x10012};
  int refused = 0;
  for (int32_t id : seven) refused += SMIME_SetPreference(id, 1) != 0;
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(SMIME_SetPreference(0x20000, 1), -1);
  // Not a cipher but the end of the list: it is accepted even though the six places are full.
  EXPECT_EQ(SMIME_SetPreference(SMIME_COMMIT, 1), 0);
  // Building stops at the first id without a row (0x10011).
  ASSERT_EQ(SMIME_BuildCapabilities(0), 0);
  const SecDatum* caps = SMIME_CachedCapabilities();
  ASSERT_NE(caps, nullptr);
  const std::string rest =
      "300706052b0e030207"
      "300d06082a864886f70d0302020140"
      "300d06082a864886f70d0302020128";
  // The header 43 is 67 bytes: 12 for 3DES, 16 for RC2-128, 9 for DES and 15 each for RC2-64 and
  // RC2-40, whose key sizes 40 and 28 in hex close the last two entries.
  EXPECT_EQ(Hex(*caps), "3043" + kDes3 + kRc2_128 + rest);
  // Fortezza is announced only by a Fortezza sender.
  SMIME_ResetForTest();
  for (int32_t id : {SMIME_FORTEZZA, SMIME_DES_EDE3}) SMIME_SetPreference(id, 1);
  SMIME_SetPreference(SMIME_COMMIT, 1);
  ASSERT_EQ(SMIME_BuildCapabilities(0), 0);
  EXPECT_EQ(Hex(*SMIME_CachedCapabilities()), "300c" + kDes3);
  // Building again replaces the cached capabilities, so they have to be fetched anew. The header
  // grows from 0c to 19, that is 25: 13 bytes for Fortezza in front of the 12 for 3DES.
  ASSERT_EQ(SMIME_BuildCapabilities(1), 0);
  EXPECT_EQ(Hex(*SMIME_CachedCapabilities()), "3019300b0609608648016502010104" + kDes3);
  // The policy enables every S/MIME cipher; decryption follows the mask.
  EXPECT_FALSE(SMIME_AnyEnabled());
  EXPECT_EQ(SMIME_ApplyPolicy(), 1);
  EXPECT_TRUE(SMIME_IsEnabled(SMIME_RC2_40));
  EXPECT_TRUE(SMIME_IsEnabled(SMIME_FORTEZZA));
  EXPECT_EQ(SMIME_EnableCipher(0x10020, 1), -1);
  EXPECT_EQ(SMIME_EnableCipher(0x20001, 1), -1);
  SecAlgorithmIdentifier des = {};
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  ASSERT_EQ(SOID_SetAlgorithmID(pool, &des, SOID_DES_EDE3_CBC, nullptr), 0);
  EXPECT_EQ(SMIME_CipherOfAlgId(&des, nullptr), SMIME_DES_EDE3);
  EXPECT_TRUE(SMIME_DecryptAllowed(&des, nullptr));
  SMIME_EnableCipher(SMIME_DES_EDE3, 0);
  EXPECT_FALSE(SMIME_DecryptAllowed(&des, nullptr));
  SPOOL_Free(pool);
}

TEST_F(Smime, SignedMessagesCarryTheCapabilitiesAndOnlyGoodOnesAreRemembered) {
  // Ours: the chain once, the signing time, the capabilities.
  SecPkcs7Info* info = SPKCS7_NewSmimeSigned(alice, alice, &db->db, SOID_SHA1, nullptr, nullptr, nullptr);
  ASSERT_NE(info, nullptr) << SERR_Get();
  std::string der;
  SecPkcs7Encoder* e = SPKCS7_EncoderStart(info, Collect, &der, nullptr);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(SPKCS7_EncoderUpdate(e, reinterpret_cast<const uint8_t*>(kBody.data()), uint32_t(kBody.size())), 0);
  ASSERT_EQ(SPKCS7_EncoderFinish(e, nullptr, nullptr), 0) << SERR_Get();
  // Read before the release. A null second entry shows that the message holds a single
  // certificate, so Alice's was not added twice for her two roles.
  EXPECT_EQ(SPKCS7_GetRawCertificates(info)[1], nullptr);
  SPKCS7_Release(info);
  cvtest::WriteFile(pki.Path("smime.der"), der);
  std::string out;
  EXPECT_TRUE(pki.Run(Openssl({"cms", "-verify", "-inform", "DER", "-in", pki.Path("smime.der"), "-CAfile",
                               pki.Path("ca.pem"), "-out", pki.Path("v.txt")}),
                      &out))
      << out;
  EXPECT_EQ(cvtest::ReadFile(pki.Path("v.txt")), kBody);
  // openssl prints the decoded structure, which is how the announced capabilities can be looked
  // for by name.
  EXPECT_TRUE(pki.Run({"cms", "-cmsout", "-print", "-inform", "DER", "-in", pki.Path("smime.der")}, &out));
  EXPECT_NE(out.find("des-ede3-cbc"), std::string::npos) << out;
  EXPECT_EQ(out.find("Fortezza"), std::string::npos);

  // Bob's message from openssl announces RC2-128 among others; with 3DES
  // off that is what he gets, but only once a good signature told us.
  SMIME_EnableCipher(SMIME_DES_EDE3, 0);
  SecCertificate* justBob[] = {bob, nullptr};
  // Bob has no profile yet, and 3DES, the default for a key of his size, is off, so the fallback
  // is all that is left. This is the baseline for the two checks that follow.
  EXPECT_EQ(SMIME_ChooseCipher(alice, justBob), SMIME_RC2_40);
  ASSERT_TRUE(pki.Run(
      Openssl({"smime", "-sign", "-md", "sha1", "-nodetach", "-binary", "-signer", pki.Path("bob.pem"), "-inkey",
               pki.Path("bob.key"), "-in", pki.Path("body.txt"), "-outform", "DER", "-out", pki.Path("bob.der")})));
  std::string bobMsg = cvtest::ReadFile(pki.Path("bob.der"));
  std::string bad = bobMsg;
  bad[bad.find("Alice.")] = 'X';
  info = Decode(bad, nullptr);
  ASSERT_NE(info, nullptr);
  // The damaged message carries the same capabilities, but the failed check must not store them,
  // or a forged message could steer the cipher used for Bob. The choice below is therefore still
  // RC2-40.
  EXPECT_EQ(SPKCS7_VerifySignature(info, SCERT_USAGE_EMAIL_SIGNER, 0), 0);
  SPKCS7_Release(info);
  EXPECT_EQ(SMIME_ChooseCipher(alice, justBob), SMIME_RC2_40);
  info = Decode(bobMsg, nullptr);
  ASSERT_NE(info, nullptr);
  // Success has a lasting effect: the capabilities in the message are saved as Bob's profile, and
  // with 3DES off the choice moves up to RC2-128.
  EXPECT_EQ(SPKCS7_VerifySignature(info, SCERT_USAGE_EMAIL_SIGNER, 0), 1) << SERR_Get();
  SPKCS7_Release(info);
  EXPECT_EQ(SMIME_ChooseCipher(alice, justBob), SMIME_RC2_128);
}

TEST_F(Smime, AnEnvelopedMessageForEveryRecipient) {
  SecCertificate* both[] = {alice, bob, nullptr};
  // No cipher is named; it is picked from what the recipients can read.
  SecPkcs7Info* info = SPKCS7_NewSmimeEnveloped(alice, both, &db->db, nullptr, nullptr);
  ASSERT_NE(info, nullptr) << SERR_Get();
  EXPECT_EQ(p7::Count(static_cast<SecPkcs7EnvelopedData*>(info->content)->recipientInfos), 2);
  std::string der;
  // The setter does not take content for this message, so the plaintext is placed in the enveloped
  // data directly, copied into the message's pool.
  ASSERT_EQ(SPKCS7_SetContent(info, nullptr), -1);
  auto* ed = static_cast<SecPkcs7EnvelopedData*>(info->content);
  SecDatum body = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(kBody.data())), uint32_t(kBody.size())};
  ASSERT_EQ(SDATUM_CopyInto(info->pool, &ed->encryptedContent.plainContent, &body), 0);
  ASSERT_EQ(SPKCS7_Encode(info, Collect, &der, nullptr, nullptr, nullptr), 0);
  SPKCS7_Release(info);
  // Alice reads it here, Bob with openssl.
  std::string content;
  // Uses the real policy in place of AllowAll: decryption works because SetUp enabled the ciphers,
  // so the cipher chosen for sending must be one we also accept for reading.
  SecPkcs7Info* back = Decode(der, &content, 9, SMIME_DecryptAllowed);
  ASSERT_NE(back, nullptr) << SERR_Get();
  EXPECT_EQ(content, kBody);
  SPKCS7_Release(back);
  cvtest::WriteFile(pki.Path("both.der"), der);
  std::string out;
  EXPECT_TRUE(pki.Run(Openssl({"smime", "-decrypt", "-inform", "DER", "-in", pki.Path("both.der"), "-recip",
                               pki.Path("bob.pem"), "-inkey", pki.Path("bob.key"), "-out", pki.Path("b.txt")}),
                      &out))
      << out;
  EXPECT_EQ(cvtest::ReadFile(pki.Path("b.txt")), kBody);
}

}  // namespace
