// The key database over real key3.db files in a temporary folder: creation
// and reopening, keys stored and found under the password, duplicates, the
// password check and change (all or nothing), conversion of an old key.db,
// files that are not key databases, and malformed entries.
#include <gtest/gtest.h>
#include "tests/support/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include <db_185.h>

#include "security/ssl/keydb.h"
#include "security/token/p11wrap.h"
#include "security/token/secciph.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secrand.h"
#include "security/token/secrsa.h"
#include "security/token/tokendb.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the key database on real files in a directory of its own for each test, and judges it by
// lookups, by reopening and by the files left on disk. The fixture holds the one open database and
// owns every hashed password and generated key, so tests can pass plain pointers around until
// TearDown. Passwords are hashed with the salt of the open database, so Open comes before
// Password. Files in the old format are written record by record with dbopen, and one test puts
// the database behind the token. The last test decodes raw entries without any file.
bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The result points into b, which must stay alive and keep its size while the datum is in use.
SecDatum View(Bytes& b) { return {0, b.data(), uint32_t(b.size())}; }
Bytes Of(const SecDatum& d) { return Bytes(d.data, d.data + d.len); }

struct KeyDb : ::testing::Test {
  cvtest::TempDir dir{"cvkeydb"};
  std::string path;
  SecKeyDB* db = nullptr;
  std::vector<SecDatum*> passwords;
  std::vector<SecLowPrivateKey*> keys;

  void SetUp() override {
    // The random generator has to be ready before a test creates a salt or a key.
    SRAND_EnsureGlobal();
    path = dir.path() + "/key3.db";
  }
  void TearDown() override {
    // Closes whatever database the test left open. A test that closes it by itself must set db to
    // null, or it would be closed twice.
    SKEYDB_Close(db);
    for (SecDatum* p : passwords) SDATUM_WipeRelease(p, 1);
    for (SecLowPrivateKey* k : keys) SKEY_DestroyLowPrivateKey(k);
  }
  // The old handle is closed first, so a second call is a true reopen that sees only what reached
  // the disk. After a failed open db is null, which the next close has to accept.
  SecKeyDB* Open(int readOnly = 0) {
    SKEYDB_Close(db);
    db = SKEYDB_OpenFixed(readOnly, path.c_str());
    return db;
  }
  // Needs an open database for its salt. The hash stays valid after a reopen, because the salt is
  // kept in the file, and the fixture frees it.
  const SecDatum* Password(const char* text) {
    passwords.push_back(SKEYDB_HashPassword(text, SKEYDB_GlobalSalt(db)));
    return passwords.back();
  }
  // Keys are kept in the order of creation, so a test can find the i-th one again as keys[i].
  SecLowPrivateKey* NewKey() {
    keys.push_back(SRSA_GenerateKeyPair(nullptr, 512, nullptr));
    return keys.back();
  }
  // Hands out a clone, so that the fixture's own datum has one owner only, whatever the receiver
  // does with its copy.
  static SecDatum* Give(void* arg, SecKeyDB*) { return SDATUM_Clone(static_cast<const SecDatum*>(arg)); }
  // The modulus is the record key, and the lookups, deletions and duplicate checks for these keys
  // go by it.
  int Store(SecLowPrivateKey* key, const char* nickname, const SecDatum* password) {
    return SKEYDB_StoreKey(db, key, &key->u.rsa.modulus, nickname, Give, const_cast<SecDatum*>(password));
  }
  // Compares the private exponent, since a record found under the right modulus does not yet prove
  // that it was decrypted correctly. "(none)" tells a missing nickname from an empty one.
  bool Finds(SecLowPrivateKey* key, const SecDatum* password, std::string* nickname = nullptr) {
    char* nick = nullptr;
    SecLowPrivateKey* found = SKEYDB_FindKeyAndNickname(&key->u.rsa.modulus, password, db, &nick);
    bool same = found && SDATUM_Compare(&found->u.rsa.privateExponent, &key->u.rsa.privateExponent) == 0;
    if (nickname) *nickname = nick ? nick : "(none)";
    free(nick);
    SKEY_DestroyLowPrivateKey(found);
    return same;
  }
};

TEST_F(KeyDb, CreatedWithASaltAndReopenedUnchanged) {
  EXPECT_EQ(Open(1), nullptr);  // read-only never creates
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DATABASE);
  EXPECT_FALSE(Exists(path));
  ASSERT_NE(Open(), nullptr);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_NE(SKEYDB_GlobalSalt(db), nullptr);
  EXPECT_EQ(SKEYDB_GlobalSalt(db)->len, 16u);
  Bytes salt = Of(*SKEYDB_GlobalSalt(db));
  // -1 means that no password has been set. After SKEYDB_SetPassword the same call gives 0, also
  // on the reopened file.
  EXPECT_EQ(SKEYDB_HasPassword(db), -1);
  const SecDatum* pw = Password("secret");
  ASSERT_EQ(SKEYDB_SetPassword(db, pw), 0);
  SecLowPrivateKey* k = NewKey();
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(Store(k, nullptr, pw), 0);
  ASSERT_NE(Open(), nullptr);
  // A changed salt would make the hash in pw useless, though the password itself is the same.
  EXPECT_EQ(Of(*SKEYDB_GlobalSalt(db)), salt);
  EXPECT_EQ(SKEYDB_HasPassword(db), 0);
  EXPECT_EQ(SKEYDB_CheckPassword(db, pw), 0);
  EXPECT_EQ(SKEYDB_CheckPassword(db, Password("wrong")), -1);
  std::string nick;
  EXPECT_TRUE(Finds(k, pw, &nick));
  EXPECT_EQ(nick, "(none)");
  EXPECT_EQ(SKEYDB_EntryAlgorithm(db, &k->u.rsa.modulus), 112);
  EXPECT_FALSE(Finds(k, Password("wrong")));
  // A wrong password has its own error. A record that is not there gives SECERR_BAD_DATABASE
  // instead, as the next test shows.
  EXPECT_EQ(SERR_Get(), SECERR_BAD_PASSWORD);
}

TEST_F(KeyDb, ADuplicateRecordKeyKeepsTheOldEntry) {
  ASSERT_NE(Open(), nullptr);
  const SecDatum* pw = Password("pw");
  SecLowPrivateKey* k = NewKey();
  ASSERT_EQ(Store(k, "first", pw), 0);
  EXPECT_EQ(Store(k, "second", pw), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DATABASE);
  std::string nick;
  EXPECT_TRUE(Finds(k, pw, &nick));
  EXPECT_EQ(nick, "first");
  // The walk shows keys only.
  int count = 0;
  // The callback raises the counter behind its void pointer and returns 0 to keep the walk going.
  SKEYDB_Traverse(
      db, [](const SecDatum*, const SecDatum*, void* n) { return ++*static_cast<int*>(n), 0; }, &count);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(SKEYDB_DeleteKey(db, &k->u.rsa.modulus), 0);
  EXPECT_FALSE(Finds(k, pw));
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DATABASE);
}

TEST_F(KeyDb, APasswordChangeMovesEveryKeyOrNone) {
  ASSERT_NE(Open(), nullptr);
  const SecDatum* a = Password("alpha");
  const SecDatum* b = Password("beta");
  const SecDatum* other = Password("other");
  ASSERT_EQ(SKEYDB_SetPassword(db, a), 0);
  // Key 2 is stored under a different password, so a change that walks the keys meets one it
  // cannot decrypt after others have already worked.
  for (int i = 0; i < 5; i++) ASSERT_EQ(Store(NewKey(), ("k" + std::to_string(i)).c_str(), i == 2 ? other : a), 0);
  // The third key does not decrypt under the old password: nothing changes.
  EXPECT_EQ(SKEYDB_ChangePassword(db, a, b), -1);
  EXPECT_EQ(SKEYDB_CheckPassword(db, a), 0);
  for (int i = 0; i < 5; i++) EXPECT_TRUE(Finds(keys[size_t(i)], i == 2 ? other : a)) << i;
  // The change is prepared in a second file, which must not stay behind after a failure.
  EXPECT_FALSE(Exists(path + ".new"));
  // Without it, the change moves all four, and survives a reopen.
  ASSERT_EQ(SKEYDB_DeleteKey(db, &keys[2]->u.rsa.modulus), 0);
  ASSERT_EQ(SKEYDB_ChangePassword(db, a, b), 0);
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(SKEYDB_CheckPassword(db, b), 0);
  EXPECT_EQ(SKEYDB_CheckPassword(db, a), -1);
  // Index 2 is left out because that key was deleted above.
  for (int i : {0, 1, 3, 4}) {
    std::string nick;
    EXPECT_TRUE(Finds(keys[size_t(i)], b, &nick)) << i;
    EXPECT_EQ(nick, "k" + std::to_string(i));
    EXPECT_FALSE(Finds(keys[size_t(i)], a)) << i;
  }
  EXPECT_EQ(SKEYDB_ChangePassword(db, a, b), -1);  // the old password is checked
}

// The record key is exactly the bytes of the string, so a terminating zero is stored only if the
// string contains one. A failed assertion leaves this helper but not the calling test.
void WriteRecord(DB* f, const std::string& key, const Bytes& value) {
  DBT k{const_cast<char*>(key.data()), key.size()}, v{const_cast<uint8_t*>(value.data()), value.size()};
  ASSERT_EQ(f->put(f, &k, &v, 0), 0);
}

// The key is the MD5 of the salt followed by the hashed password, 16 bytes in all. RC4 is a stream
// cipher, so the output is as long as the input.
Bytes Rc4(const Bytes& salt, const SecDatum* pw, const Bytes& in) {
  Bytes keyIn = salt;
  keyIn.insert(keyIn.end(), pw->data, pw->data + pw->len);
  uint8_t key[16];
  SCRY_Md5Buffer(key, keyIn.data(), uint32_t(keyIn.size()));
  SRc4Context* cx = SRC4_CreateContext(key, 16);
  Bytes out(in.size());
  uint32_t n = 0;
  SRC4_Encrypt(cx, out.data(), &n, uint32_t(out.size()), in.data(), uint32_t(in.size()));
  SRC4_DestroyContext(cx, 1);
  return out;
}

// The layout is the version, the salt length in one byte, the salt, and then the encrypted data up
// to the end. There is no field for a nickname.
Bytes Version2Entry(const Bytes& salt, const Bytes& data) {
  Bytes e{2, uint8_t(salt.size())};
  e.insert(e.end(), salt.begin(), salt.end());
  e.insert(e.end(), data.begin(), data.end());
  return e;
}

TEST_F(KeyDb, AnOldKeyDbConvertsAndMovesToTheDefaultAtTheFirstCheck) {
  std::string oldPath = dir.path() + "/key.db";
  // Three different salts, so that using one in the place of another would make the decryption
  // fail.
  Bytes globalSalt(16, 0x5a), checkSalt(16, 0x11), keySalt(16, 0x22);
  SecDatum gs = View(globalSalt);
  // No database is open yet, so the hash is made directly with the salt that is about to be
  // written. Pushing it to passwords hands it to the fixture.
  SecDatum* pw = SKEYDB_HashPassword("old secret", &gs);
  passwords.push_back(pw);
  SecLowPrivateKey* k = NewKey();
  SecDatum pkcs8{};
  ASSERT_EQ(SKEY_EncodeLowPrivateKeyInfo(k, &pkcs8), 0);
  {
    DB* f = dbopen(oldPath.c_str(), O_RDWR | O_CREAT, 0600, DB_HASH, nullptr);
    ASSERT_NE(f, nullptr);
    WriteRecord(f, "Version", {2});
    WriteRecord(f, "global-salt", globalSalt);
    // The check record is a known text encrypted under the password. Whoever decrypts it to that
    // text has the right password.
    WriteRecord(
        f, "password-check",
        Version2Entry(checkSalt,
                      Rc4(checkSalt, pw, Bytes{'p', 'a', 's', 's', 'w', 'o', 'r', 'd', '-', 'c', 'h', 'e', 'c', 'k'})));
    // The length 7 takes in the terminating zero, so the record key is the six characters of the
    // name plus a zero byte.
    WriteRecord(f, std::string("My Key", 7), Version2Entry(keySalt, Rc4(keySalt, pw, Of(pkcs8))));
    // The file is closed before the database opens it, so that all records are on disk.
    f->close(f);
  }
  SDATUM_WipeRelease(&pkcs8, 0);
  // The callback names the file for each version: key3.db for 3 and key.db otherwise. Only key.db
  // exists at this point, so the keys have to come from the conversion.
  db = SKEYDB_Open(
      0,
      [](void* arg, int version) {
        std::string* d = static_cast<std::string*>(arg);
        return strdup((*d + (version == 3 ? "/key3.db" : "/key.db")).c_str());
      },
      const_cast<std::string*>(&dir.path()));
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(Of(*SKEYDB_GlobalSalt(db)), globalSalt);
  Bytes recordKey(std::begin("My Key"), std::end("My Key"));
  SecDatum rk = View(recordKey);
  // The conversion happens without a password, so the entry is carried over still encrypted the
  // old way. The first successful password check supplies what is needed to encrypt it anew, and
  // the algorithm changes from 6 to 112.
  EXPECT_EQ(SKEYDB_EntryAlgorithm(db, &rk), 6);
  ASSERT_EQ(SKEYDB_CheckPassword(db, pw), 0);
  EXPECT_EQ(SKEYDB_EntryAlgorithm(db, &rk), 112);
  char* nick = nullptr;
  SecLowPrivateKey* found = SKEYDB_FindKeyAndNickname(&rk, pw, db, &nick);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(SDATUM_Compare(&found->u.rsa.modulus, &k->u.rsa.modulus), 0);
  // An old entry has no nickname of its own, so the name comes from the record key.
  EXPECT_STREQ(nick, "My Key");
  free(nick);
  SKEY_DestroyLowPrivateKey(found);
  // The check record was rewritten too and must still accept the same password.
  EXPECT_EQ(SKEYDB_CheckPassword(db, pw), 0);
}

TEST_F(KeyDb, AFileThatIsNoKeyDatabaseIsKeptAside) {
  const std::string junk = "not a hash file, but somebody's data";
  cvtest::WriteFile(path, junk);
  EXPECT_EQ(Open(1), nullptr);
  // A read-only open fails without touching the file. Only the writable open below moves it aside
  // and creates a new database in its place.
  EXPECT_EQ(cvtest::ReadFile(path), junk);
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(cvtest::ReadFile(path + ".unusable"), junk);
  SKEYDB_Close(db);
  db = nullptr;
  // A hash file whose version is not 3 is kept aside too.
  std::string v2 = dir.path() + "/v2.db";
  DB* f = dbopen(v2.c_str(), O_RDWR | O_CREAT, 0600, DB_HASH, nullptr);
  WriteRecord(f, "Version", {2});
  f->close(f);
  // Read after the close, so that the bytes compared later are the complete file.
  std::string before = cvtest::ReadFile(v2);
  db = SKEYDB_OpenFixed(0, v2.c_str());
  ASSERT_NE(db, nullptr);
  EXPECT_EQ(cvtest::ReadFile(v2 + ".unusable"), before);
}

// Gives -1 when the search cannot start, and otherwise at most 8, the size of found. n starts at
// 0, so a failed C_FindObjects counts as no keys.
int CountPrivateKeys(SecSlot* slot) {
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_ATTRIBUTE t[] = {{CKA_CLASS, &cls, sizeof cls}};
  CK_OBJECT_HANDLE found[8];
  CK_ULONG n = 0;
  if (slot->functionList->C_FindObjectsInit(h, t, 1) != CKR_OK) return -1;
  slot->functionList->C_FindObjects(h, found, 8, &n);
  // PKCS #11 allows one search per session, so this one must end before the session is given back.
  slot->functionList->C_FindObjectsFinal(h);
  P11W_ReleaseOpSession(slot, h);
  return int(n);
}

TEST_F(KeyDb, AGeneratedKeyPairOfTheKeySlotSurvivesARestartOfTheToken) {
  ASSERT_NE(Open(), nullptr);
  SKEYDB_SetDefault(db);
  // The previous database is remembered, so that the last line can restore it for later tests.
  const SecTokenDatabase* before = P11W_SetTokenDatabase(SKEYDB_TokenDatabase());
  // The module list is started again so that the token comes up with the database set above.
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SecSlot* slot = P11W_InternalKeySlot();
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(P11W_InitUserPassword(slot, "", "token pw"), 0);
  ASSERT_EQ(P11W_Login(slot, "token pw"), 0);
  int bits = 512;
  SecPublicKey* pub = nullptr;
  SecPrivateKey* priv = P11W_GenerateKeyPair(slot, CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, &pub, 1, 1, nullptr);
  ASSERT_NE(priv, nullptr);
  P11W_FreePrivateKey(priv);
  P11W_FreePublicKey(pub);
  P11W_ReleaseSlot(slot);
  int stored = 0;
  SKEYDB_Traverse(
      db, [](const SecDatum*, const SecDatum*, void* n) { return ++*static_cast<int*>(n), 0; }, &stored);
  // The key handles are already freed, so the one entry counted shows that the pair was stored and
  // did not merely live in the session.
  EXPECT_EQ(stored, 1);
  // C_Finalize and C_Initialize: the key comes back from key3.db.
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  slot = P11W_InternalKeySlot();
  ASSERT_NE(slot, nullptr);
  // The password is tested against what the file holds, as nothing from the first login remains
  // after the restart.
  EXPECT_NE(P11W_Login(slot, "wrong"), 0);
  ASSERT_EQ(P11W_Login(slot, "token pw"), 0);
  EXPECT_GE(CountPrivateKeys(slot), 1);
  P11W_ReleaseSlot(slot);
  // The modules go down before the database is swapped back, so no running token uses the one that
  // TearDown closes.
  P11W_ShutdownModuleListForTest();
  P11W_SetTokenDatabase(before);
}

// version is what the caller expects to read. The value's own first byte must agree with it, which
// "other version" checks.
struct EntryCase {
  const char* name;
  Bytes value;
  int version;
  bool ok;
};

TEST(KeyDbEntry, LengthsMustStayInsideTheValue) {
  // A version 3 value starts with the version, the salt length and the nickname length. In "plain"
  // these are 3, 2 and 1: the salt is AA BB, the nickname is a lone zero byte, and 30 00 is the
  // data. The nickname length counts the terminating zero, so even an empty nickname needs 1 and a
  // length of 0 is refused. An old entry goes straight from the salt to the data.
  const EntryCase cases[] = {
      {"plain", {3, 2, 1, 0xaa, 0xbb, 0, 0x30, 0x00}, 3, true},
      {"nickname", {3, 0, 3, 'a', 'b', 0, 0x30}, 3, true},
      {"salt past the end", {3, 9, 1, 0xaa, 0}, 3, false},
      {"nickname past the end", {3, 1, 40, 0xaa, 'a', 0}, 3, false},
      {"nickname not terminated", {3, 0, 2, 'a', 'b', 0x30}, 3, false},
      {"no nickname field", {3, 0, 0}, 3, false},
      {"short", {3}, 3, false},
      {"other version", {2, 0, 1, 0}, 3, false},
      {"old entry", {2, 2, 0xaa, 0xbb, 0x01, 0x02}, 2, true},
      {"old salt past the end", {2, 7, 0xaa}, 2, false},
  };
  for (const EntryCase& c : cases) {
    SecKeyDBEntry e{};
    int rc = SKEYDB_DecodeEntry(c.value.data(), uint32_t(c.value.size()), c.version, &e);
    EXPECT_EQ(rc == 0, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(SERR_Get(), SECERR_BAD_DATABASE) << c.name;
    }
  }
}

}  // namespace
