// A test CA and Alice's certificate made by openssl, a fresh certificate
// and key database in their folder, and the built-in token with a password,
// logged in.
#pragma once

#include <gtest/gtest.h>
#include "tests/support/pkitest.h"

#include <memory>

#include "security/ssl/keydb.h"
#include "security/ssl/pkcs12.h"
#include "security/token/p11wrap.h"
#include "security/token/secrand.h"
#include "security/token/tokendb.h"

namespace suitest {

inline const char* kUserExt = "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=emailProtection,clientAuth";

// Installs process-wide defaults for the key database, the token database and the module list,
// which TearDown takes back. A derived fixture that overrides SetUp or TearDown has to call these
// itself.
struct TokenFixture : ::testing::Test {
  certtest::Pki pki;
  // Held by pointer because it can be opened only once SetUp has the folder of pki.
  std::unique_ptr<certtest::Db> db;
  SecKeyDB* keys = nullptr;
  // The token database that was installed before SetUp, put back by TearDown.
  const SecTokenDatabase* before = nullptr;
  SecSlot* slot = nullptr;
  // Read inside SetUp, so a derived fixture has to clear it before calling the base version.
  bool withPassword = true;  // false: the token still needs its first password

  void SetUp() override {
    REQUIRE_OPENSSL(pki);
    SRAND_EnsureGlobal();
    ASSERT_TRUE(pki.Root("ca", "/O=Test/CN=Root", "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign"));
    ASSERT_TRUE(pki.Issue("alice", "/O=Example/CN=Alice/emailAddress=alice@example.com", "ca", 2, kUserExt,
                          {"-days", "365", "-sha1"}));
    db = std::make_unique<certtest::Db>(pki.dir());
    keys = SKEYDB_OpenFixed(0, pki.Path("key3.db").c_str());
    ASSERT_NE(keys, nullptr);
    SKEYDB_SetDefault(keys);
    // The key database and its table are in place before the module list is built, so the slot
    // taken from the list starts out with them.
    before = P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
    slot = P11W_InternalKeySlot();
    if (withPassword) {
      // A fresh token has no password yet, so the old one is given as empty. Setting it and
      // logging in are separate steps.
      ASSERT_EQ(P11W_InitUserPassword(slot, "", "token pw"), 0);
      ASSERT_EQ(P11W_Login(slot, "token pw"), 0);
    }
    SPKCS12_ResetPolicyForTest();
    SPKCS12_ApplyPolicy();
    SPKCS12_EnableCipher(0x20001, 1);
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT has stopped SetUp early, and slot is then still null.
    if (slot) P11W_Logout(slot);
    if (slot) P11W_ReleaseSlot(slot);
    P11W_ShutdownModuleListForTest();
    P11W_SetTokenDatabase(before);
    // The default is cleared before the database is closed, so no lookup can reach a closed one.
    SKEYDB_SetDefault(nullptr);
    SKEYDB_Close(keys);
    db.reset();
    SPKCS12_ResetPolicyForTest();
  }
  // openssl's PKCS #12 file of Alice's certificate and key.
  std::string OpensslFile(const std::string& name, const std::string& password) {
    // The name serves as both the file's name and the nickname stored inside it.
    std::string out = pki.Path(name + ".p12");
    pki.Run({"pkcs12", "-export", "-legacy", "-in", pki.Path("alice.pem"), "-inkey", pki.Path("alice.key"), "-name",
             name, "-passout", "pass:" + password, "-out", out});
    return out;
  }
  // A certificate alone isn't enough: its private key must be found too. Both references are given
  // back before returning.
  bool Has(const char* nickname) {
    SecCertificate* c = SCERTDB_LookupByNickname(&db->db, nickname);
    if (!c) return false;
    SecPrivateKey* key = P11W_FindPrivateKeyOfCert(c, nullptr);
    SCERT_Release(c);
    if (key) P11W_FreePrivateKey(key);
    return key != nullptr;
  }
};

}  // namespace suitest
