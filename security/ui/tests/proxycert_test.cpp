// A proxy's certificate challenge answered with the proxy certificate of
// the preferences: openssl checks the signature over the challenge and the
// random bytes with the certificate's key, and the chain starts with the
// certificate.
#include <gtest/gtest.h>
#include "security/ui/tests/tokenfixture.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "security/token/secb64.h"
#include "security/ui/suipkcs12.h"
#include "security/ui/suistartup.h"

namespace {

// Puts Alice's certificate and private key into the token by importing a PKCS #12 file, so that
// the nickname "Alice" can be named as the proxy certificate.
struct ProxyCert : suitest::TokenFixture {
  void SetUp() override {
    suitest::TokenFixture::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so this one has to stop
    // by itself.
    if (HasFatalFailure()) return;
    std::string p12 = pki.Path("alice.p12");
    ASSERT_TRUE(pki.Run({"pkcs12", "-export", "-legacy", "-in", pki.Path("alice.pem"), "-inkey", pki.Path("alice.key"),
                         "-name", "Alice", "-passout", "pass:pw", "-out", p12}));
    std::vector<uint8_t> bytes = pki.File("alice.p12");
    SuiPkcs12Import request{};
    request.slot = P11W_AddRefSlot(slot);
    request.keep = true;
    request.password = "pw";
    request.data = bytes.data();
    request.dataLength = uint32_t(bytes.size());
    int cancelled = 0;
    int rc = SUI_ImportPkcs12(&request, &cancelled);
    // Released before the result is checked, since a failing ASSERT leaves SetUp at once.
    P11W_ReleaseSlot(request.slot);  // a kept request is the caller's
    ASSERT_EQ(rc, 0) << request.error;
  }
  void TearDown() override {
    SUI_SetDefaultProxyCert(nullptr);
    suitest::TokenFixture::TearDown();
  }
  // Drops spaces before decoding, so a text broken up by them decodes like an unbroken one. The
  // result is built with its length because the bytes may contain zeros.
  static std::string Decoded(const char* text) {
    std::string compact;
    for (const char* p = text; *p; p++)
      if (*p != ' ') compact += *p;
    uint32_t n = 0;
    uint8_t* bytes = SB64_Decode(compact.c_str(), &n);
    std::string out(reinterpret_cast<char*>(bytes), n);
    free(bytes);
    return out;
  }
};

TEST_F(ProxyCert, TheChallengeIsSignedWithTheProxyCertificatesKey) {
  // These 75 bytes become 100 base64 characters, more than fit on one customary line of 64 or 76.
  const std::string challenge = "a proxy's challenge, long enough to wrap its base64 text over a line or two";
  char* encoded = SB64_Encode(reinterpret_cast<const uint8_t*>(challenge.data()), uint32_t(challenge.size()));
  // The old values make it visible whether a failed call touched its outputs.
  char* signature = strdup("old");
  char* random = strdup("old");
  char* chain = strdup("old");
  // No proxy certificate named, or one the user has not: nothing changes.
  for (const char* pref : {"undefined", "Select Automatically", "Nobody"}) {
    SUI_SetDefaultProxyCert(pref);
    EXPECT_EQ(SUI_SignProxyChallenge_(nullptr, encoded, &signature, &random, &chain), -1) << pref;
    EXPECT_STREQ(signature, "old") << pref;
  }
  SUI_SetDefaultProxyCert("Alice");
  ASSERT_EQ(SUI_SignProxyChallenge_(nullptr, encoded, &signature, &random, &chain), 0);
  for (const char* text : {signature, random, chain}) EXPECT_EQ(strchr(text, '\n'), nullptr);
  std::string nonce = Decoded(random);
  EXPECT_EQ(nonce.size(), 20u);
  // The signature covers the challenge followed by the random bytes, here 75 + 20 = 95 bytes. In
  // the other order the digest would differ and the check would fail.
  ASSERT_TRUE(cvtest::WriteFile(pki.Path("signed.bin"), challenge + nonce));
  ASSERT_TRUE(cvtest::WriteFile(pki.Path("signature.bin"), Decoded(signature)));
  // The dgst command verifies with a bare public key, so the key is first taken out of the
  // certificate.
  ASSERT_TRUE(pki.Run({"x509", "-in", pki.Path("alice.pem"), "-pubkey", "-noout", "-out", pki.Path("alice.pub")}));
  EXPECT_TRUE(pki.Run({"dgst", "-sha1", "-verify", pki.Path("alice.pub"), "-signature", pki.Path("signature.bin"),
                       pki.Path("signed.bin")}));
  std::vector<uint8_t> der = pki.Der("alice");
  // Only the beginning is compared, because other certificates may follow the user's own in the
  // chain.
  EXPECT_EQ(Decoded(chain).substr(0, der.size()), std::string(der.begin(), der.end()));
  free(encoded);
  free(signature);
  free(random);
  free(chain);
}

}  // namespace
