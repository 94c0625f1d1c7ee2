// The token layer: the module database's records, modules over a test
// PKCS #11 module with knobs, the start-up test, the login loop and the
// password timeout, and a real outside token (softhsm2).
#include <gtest/gtest.h>
#include "tests/support/softhsm_fixture.h"
#include "tests/support/testsupport.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <db_185.h>

#include "pkitest.h"
#include "runtime/rtinit.h"
#include "runtime/rtthread.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secsign.h"
#include "security/token/tokendb.h"
#include "testhex.h"

namespace {
using sectest::Hex;
using sectest::ToHex;
namespace fs = std::filesystem;

#include "rc4vectors.inc"

// Makes an empty scratch directory whose name joins the tag and the process id, so tag "db" in
// process 4242 gives cvtoken-db-4242 under the system temp path. The tag keeps tests of one
// process apart and the id keeps parallel runs apart. Whatever an earlier process with the same id
// left there is deleted first.
std::string TempDir(const char* tag) {
  std::string d =
      (fs::temp_directory_path() / (std::string("cvtoken-") + tag + "-" + std::to_string(getpid()))).string();
  fs::remove_all(d);
  fs::create_directories(d);
  return d;
}

// Reads one record straight through the hash database library, bypassing the module code under
// test. An empty result means the file did not open, the name was not found or the value has no
// bytes; callers use it to check that a record is gone. Without O_CREAT, looking at a missing file
// does not make one.
std::vector<uint8_t> ReadRecord(const std::string& path, const std::string& name) {
  DB* db = dbopen(path.c_str(), O_RDONLY, 0600, DB_HASH, nullptr);
  if (!db) return {};
  // The key is the bare name without a terminating NUL, so its size must match the stored key byte
  // for byte.
  DBT key = {const_cast<char*>(name.data()), name.size()}, value;
  std::vector<uint8_t> out;
  // The value points into memory that belongs to the open database, so the bytes are copied out
  // before the close below.
  if (db->get(db, &key, &value, 0) == 0)
    out.assign(static_cast<uint8_t*>(value.data), static_cast<uint8_t*>(value.data) + value.size);
  db->close(db);
  return out;
}

// Returns the raw bytes of a file, which lets tests show that nothing in it moved at all, not just
// that one record still reads the same. A file that cannot be opened reads as empty.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

TEST(ModuleDatabase, FreshFileHoldsTheBuiltinRecord) {
  // The module list is global to the process, so one left behind by an earlier test has to go
  // before the new path can take effect.
  P11W_ShutdownModuleListForTest();
  std::string dir = TempDir("db");
  std::string path = dir + "/secmodule.db";
  P11W_InitModuleList(path.c_str());
  ASSERT_NE(P11W_InternalModule(), nullptr);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  std::vector<uint8_t> rec = ReadRecord(path, "Corvanis Internal PKCS #11 Module");
  // 22 fixed bytes, the 33 letters of the name and one slot entry of 32 make 87. Record() further
  // down builds the same layout field by field.
  ASSERT_EQ(rec.size(), 22u + 33 + 32);
  // In the first 18 bytes, 0x0004 is the version and 0x0035 is 53, the offset of the slot count:
  // 18 bytes up to the name, 33 of name and 2 for an empty library path. The final 0x0021 is the
  // name length, 33.
  EXPECT_EQ(ToHex(rec.data(), 18), "000400100035010000000000000000000021");
  EXPECT_EQ(std::string(rec.begin() + 18, rec.begin() + 51), "Corvanis Internal PKCS #11 Module");
  // Offset 51 is the end of the name: two zero bytes stand for the empty library path, then a slot
  // count of 1.
  EXPECT_EQ(ToHex(rec.data() + 51, 4), "00000001");
  // The slot entry starts at 55 with three big-endian words, slot 1, flags 0x8000071F and timeout
  // 30 (0x1E), and then the ask byte, where 0xFF stands for -1. The 19 bytes up to the end at 87
  // are zero.
  EXPECT_EQ(ToHex(rec.data() + 55, 13), "000000018000071f0000001eff");
  EXPECT_EQ(ToHex(rec.data() + 68, 19), std::string(38, '0'));

  // A duplicate name is refused before anything is written.
  std::vector<uint8_t> before = FileBytes(path);
  // The two failures have different codes: -2 for a name already in the list, -1 for a library
  // that cannot be loaded. The path here does not exist either, so getting -2 shows that the name
  // is checked before the library is tried.
  EXPECT_EQ(P11W_AddModule("Corvanis Internal PKCS #11 Module", "/nonexistent/lib.so", 0, 0), -2);
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_EQ(P11W_AddModule("nowhere", "/nonexistent/lib.so", 0, 0), -1);
  int kind = 0;
  // A built-in module cannot be deleted. The refusal still fills in the kind, 1 here and 2 for the
  // FIPS module in the switching test below.
  EXPECT_EQ(P11W_DeleteModule("Corvanis Internal PKCS #11 Module", &kind), -1);
  EXPECT_EQ(kind, 1);
  P11W_ShutdownModuleListForTest();
  fs::remove_all(dir);
}

// Settings saved as they are (as every start-up does) leave the file as it
// was, not written or synced again; a changed setting reaches it.
TEST(ModuleDatabase, UnchangedSettingsAreNotWrittenAgain) {
  P11W_ShutdownModuleListForTest();
  std::string dir = TempDir("same");
  std::string path = dir + "/secmodule.db";
  P11W_InitModuleList(path.c_str());
  SecModule* m = P11W_InternalModule();
  ASSERT_NE(m, nullptr);
  const std::vector<uint8_t> before = FileBytes(path);
  // Equal bytes alone would not show a rewrite with the same content, so the modification time is
  // compared too.
  const auto stamp = fs::last_write_time(path);
  ASSERT_EQ(P11W_WriteModuleRecord(m), 0);
  EXPECT_EQ(FileBytes(path), before);
  EXPECT_EQ(fs::last_write_time(path), stamp);
  const std::vector<uint8_t> rec = ReadRecord(path, "Corvanis Internal PKCS #11 Module");
  SecSlot* slot = P11W_InternalKeySlot();
  ASSERT_NE(slot, nullptr);
  // Any change of the preferences will do here. The record is then compared with the one read just
  // before it and has to differ.
  P11W_SetAskPassword(slot, 1, 17);
  P11W_ReleaseSlot(slot);
  ASSERT_EQ(P11W_WriteModuleRecord(m), 0);
  EXPECT_NE(ReadRecord(path, "Corvanis Internal PKCS #11 Module"), rec);
  P11W_ShutdownModuleListForTest();
  fs::remove_all(dir);
}

// FIPS mode on and off: the other built-in module replaces the list entry and
// the database record, and its key slot is the FIPS slot.
TEST(ModuleDatabase, SwitchingFipsModeReplacesTheBuiltinModule) {
  P11W_ShutdownModuleListForTest();
  std::string dir = TempDir("fips");
  std::string path = dir + "/secmodule.db";
  P11W_InitModuleList(path.c_str());
  ASSERT_NE(P11W_InternalModule(), nullptr);
  // The argument names the built-in module now in place, not the one wanted. An unknown name
  // fails, and the two successful switches in this test each pass the name of the module that is
  // about to leave.
  EXPECT_EQ(P11W_SwitchInternalModule("nowhere"), -1);
  ASSERT_EQ(P11W_SwitchInternalModule("Corvanis Internal PKCS #11 Module"), 0);
  EXPECT_EQ(P11W_IsFipsMode(), 1);
  EXPECT_TRUE(ReadRecord(path, "Corvanis Internal PKCS #11 Module").empty());
  std::vector<uint8_t> rec = ReadRecord(path, "Corvanis Internal FIPS PKCS #11 Module");
  ASSERT_GT(rec.size(), 8u);
  EXPECT_EQ(rec[6], 1);  // internal
  EXPECT_EQ(rec[7], 1);  // FIPS
  SecSlot* key = P11W_InternalKeySlot();
  ASSERT_NE(key, nullptr);
  // The key slot's number tells the two modules apart: 3 in FIPS mode here, 2 after switching
  // back. Each lookup hands out a reference that is released before the next switch.
  EXPECT_EQ(key->slotID, CK_SLOT_ID(3));
  P11W_ReleaseSlot(key);
  int kind = 0;
  EXPECT_EQ(P11W_DeleteModule("Corvanis Internal FIPS PKCS #11 Module", &kind), -1);
  EXPECT_EQ(kind, 2);

  ASSERT_EQ(P11W_SwitchInternalModule("Corvanis Internal FIPS PKCS #11 Module"), 0);
  EXPECT_EQ(P11W_IsFipsMode(), 0);
  EXPECT_FALSE(ReadRecord(path, "Corvanis Internal PKCS #11 Module").empty());
  EXPECT_TRUE(ReadRecord(path, "Corvanis Internal FIPS PKCS #11 Module").empty());
  key = P11W_InternalKeySlot();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->slotID, CK_SLOT_ID(2));
  P11W_ReleaseSlot(key);
  P11W_ShutdownModuleListForTest();
  fs::remove_all(dir);
}

// A file that is no database is kept under a new name and a fresh one is started in its place. The
// 22 bytes written here must turn up whole in the .unreadable file, while the new file holds the
// usual 87-byte built-in record.
TEST(ModuleDatabase, UnreadableFileIsMovedAsideNotTruncated) {
  P11W_ShutdownModuleListForTest();
  std::string dir = TempDir("bad");
  std::string path = dir + "/secmodule.db";
  std::ofstream(path) << "not a hash file at all";
  P11W_InitModuleList(path.c_str());
  EXPECT_TRUE(fs::exists(path + ".unreadable"));
  EXPECT_EQ(FileBytes(path + ".unreadable").size(), 22u);
  EXPECT_EQ(ReadRecord(path, "Corvanis Internal PKCS #11 Module").size(), 87u);
  P11W_ShutdownModuleListForTest();
  fs::remove_all(dir);
}

// Builds a module record by hand, so the decoder is tested against bytes that its own encoder did
// not make. Each slot is given as id, flags, timeout and ask byte. The lengths are written into
// single bytes, so a name may have at most 235 letters (20 + 235 = 255) and the list at most 255
// slots.
std::vector<uint8_t> Record(uint8_t version, uint8_t internal, const std::string& name,
                            std::vector<std::array<uint32_t, 4>> slots) {
  // Bytes 4 and 5 hold the offset of the slot count, 20 plus the name length: 16 header bytes, 2
  // for the name length, the name and 2 for the empty library path. For the name "old" that is 23.
  std::vector<uint8_t> r = {0, version, 0, 16, 0, uint8_t(20 + name.size()), internal, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  r.push_back(0);
  r.push_back(uint8_t(name.size()));
  r.insert(r.end(), name.begin(), name.end());
  r.push_back(0);
  r.push_back(0);
  r.push_back(0);
  r.push_back(uint8_t(slots.size()));
  for (auto& s : slots) {
    // The three words go out high byte first, so 0x8000071F becomes 80 00 07 1F. With the ask byte
    // and 19 zeros after them an entry takes 12 + 1 + 19 = 32 bytes.
    for (int i = 0; i < 3; i++)
      for (int b = 3; b >= 0; b--) r.push_back(uint8_t(s[i] >> (8 * b)));
    r.push_back(uint8_t(s[3]));
    r.insert(r.end(), 19, 0);
  }
  return r;
}

// Covers what changes when an old record is read and written again. In version 3, flags of zero on
// the built-in module's slot 1 come back as the full default set, while the explicit 0x4 on slot 2
// is kept. Encoding then gives version 4 at the same length.
TEST(ModuleRecords, OldFormatAndAskValue) {
  auto v3 = Record(3, 1, "old", {{1, 0, 30, 0xFF}, {2, 0x4, 10, 1}});
  SecModule* m = P11W_DecodeModuleRecord(v3.data(), uint32_t(v3.size()));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->defaultCount, 2);
  EXPECT_EQ(m->defaults[0].defaultFlags, 0x8000071Fu);
  EXPECT_EQ(m->defaults[0].askPassword, -1);
  EXPECT_EQ(m->defaults[1].defaultFlags, 0x4u);
  SecDatum out = {};
  ASSERT_EQ(P11W_EncodeModuleRecord(m, &out), 0);
  ASSERT_EQ(out.len, v3.size());
  EXPECT_EQ(out.data[1], 4);
  // The first slot entry starts at 22 + 3 = 25 for a three-letter name, and its ask byte sits 12
  // further on. The -1 read from 0xFF must go back out as 0xFF.
  EXPECT_EQ(out.data[20 + 3 + 2 + 12], 0xFF);
  SDATUM_Release(&out, 0);
  P11W_ReleaseModule(m);
  // Records whose fields run past their end are refused.
  auto v4 = Record(4, 0, "x", {{1, 1, 1, 1}});
  // With a one-letter name the record has 55 bytes. A cut at 19 ends right after the name, one at
  // 21 ends before the slot count, and one at 54 takes the last byte off the slot entry.
  for (uint32_t cut : {19u, 21u, uint32_t(v4.size() - 1)})
    EXPECT_EQ(P11W_DecodeModuleRecord(v4.data(), cut), nullptr) << cut;
  v4[17] = 200;  // name length beyond the record
  EXPECT_EQ(P11W_DecodeModuleRecord(v4.data(), uint32_t(v4.size())), nullptr);
}

// A test module over the built-in token, with knobs.
struct Knobs {
  // Tests also fill this struct by position, as in {true, false, true} for an absent token in a
  // removable slot. New knobs therefore belong at the end, and the order of the first three must
  // stay.
  bool absentToken = false;
  bool wrongRc4 = false;
  bool removable = false;
  bool oneSession = false;
  bool rsaOnly = false;
  bool skipjackAsDes = false;  // Skipjack CBC64 runs as DES CBC
  bool noUnwrap = false;
  bool yieldInOperations = false;  // other runtime threads run between encryption and digest calls
  bool refuseDes = false;          // DES CBC listed but refused, as softhsm2 over OpenSSL 3 does
} gKnobs;
// One table serves all the test modules, and its functions read gKnobs at the time of the call.
// Changing a knob thus acts at once on modules already loaded, which is why tests check a module
// before they load the next one.
CK_FUNCTION_LIST gTestList;
CK_FUNCTION_LIST_PTR gBuiltin;
// The mechanism last asked for, noted before any aliasing. C_Encrypt and C_EncryptFinal are not
// told the mechanism, so their doubles look it up here.
CK_MECHANISM_TYPE gLastEncrypt;

// Lets the built-in token answer first and then edits the flags. Clearing "token present" while
// "removable" is set looks like an empty card reader; clearing it alone looks like a fixed slot
// without its token.
CK_RV TestSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info) {
  CK_RV rv = gBuiltin->C_GetSlotInfo(id, info);
  if (gKnobs.absentToken) info->flags &= ~CK_FLAGS(CKF_TOKEN_PRESENT);
  if (gKnobs.removable) info->flags |= CKF_REMOVABLE_DEVICE;
  return rv;
}
CK_RV TestTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO_PTR info) {
  CK_RV rv = gBuiltin->C_GetTokenInfo(id, info);
  if (gKnobs.oneSession) info->ulMaxSessionCount = 1;
  return rv;
}
// Follows the two-call convention of PKCS #11: with a null list the count alone is returned, and a
// buffer for fewer than 3 entries gets the needed count together with CKR_BUFFER_TOO_SMALL.
CK_RV TestMechanisms(CK_SLOT_ID id, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
  if (!gKnobs.rsaOnly) return gBuiltin->C_GetMechanismList(id, list, count);
  static const CK_MECHANISM_TYPE rsa[] = {CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_RSA_PKCS, CKM_RSA_X_509};
  if (list) {
    if (*count < 3) return *count = 3, CKR_BUFFER_TOO_SMALL;
    std::memcpy(list, rsa, sizeof rsa);
  }
  *count = 3;
  return CKR_OK;
}
// Works on a copy, so the caller's mechanism keeps its Skipjack type. The copy shares the
// parameter pointer, and the 8-byte IV serves DES CBC unchanged.
CK_MECHANISM Aliased(CK_MECHANISM_PTR m) {
  CK_MECHANISM a = *m;
  if (gKnobs.skipjackAsDes && a.mechanism == CKM_SKIPJACK_CBC64) a.mechanism = CKM_DES_CBC;
  return a;
}
CK_RV TestEncryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) {
  gLastEncrypt = m->mechanism;
  // Refused here although C_GetMechanismList still names DES. That mismatch between the list and
  // the answer is what the start-up test has to cope with.
  if (gKnobs.refuseDes && m->mechanism == CKM_DES_CBC) return CKR_MECHANISM_INVALID;
  CK_MECHANISM a = Aliased(m);
  CK_RV rv = gBuiltin->C_EncryptInit(h, &a, k);
  // The yield falls between two calls of one operation, while its state sits in the session.
  // Another thread using that session can then get in between, which the thread test near the end
  // relies on.
  if (gKnobs.yieldInOperations) PR_ThreadYield();
  return rv;
}
CK_RV TestEncryptUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  CK_RV rv = gBuiltin->C_EncryptUpdate(h, in, n, out, outLen);
  if (gKnobs.yieldInOperations) PR_ThreadYield();
  return rv;
}
CK_RV TestDigestInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m) {
  CK_RV rv = gBuiltin->C_DigestInit(h, m);
  if (gKnobs.yieldInOperations) PR_ThreadYield();
  return rv;
}
CK_RV TestDigestUpdate(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG n) {
  CK_RV rv = gBuiltin->C_DigestUpdate(h, in, n);
  if (gKnobs.yieldInOperations) PR_ThreadYield();
  return rv;
}
CK_RV TestDecryptInit(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k) {
  CK_MECHANISM a = Aliased(m);
  return gBuiltin->C_DecryptInit(h, &a, k);
}
// A Skipjack token ends an encryption finished without an output buffer.
CK_RV TestEncryptFinal(CK_SESSION_HANDLE h, CK_BYTE_PTR out, CK_ULONG_PTR n) {
  // In PKCS #11 a null output buffer normally just asks for the length and leaves the operation
  // open. The Skipjack case has to end it instead, so a scratch buffer is passed, the result is
  // dropped and a length of 0 is reported. Other calls go through untouched.
  if (out || !gKnobs.skipjackAsDes || gLastEncrypt != CKM_SKIPJACK_CBC64) return gBuiltin->C_EncryptFinal(h, out, n);
  uint8_t scratch[16];
  CK_ULONG len = sizeof scratch;
  CK_RV rv = gBuiltin->C_EncryptFinal(h, scratch, &len);
  *n = 0;
  return rv;
}
CK_RV TestCreateObject(CK_SESSION_HANDLE h, CK_ATTRIBUTE_PTR t, CK_ULONG n, CK_OBJECT_HANDLE_PTR out) {
  // The template is copied so that a Skipjack key type can be pointed at the local DES value
  // without writing to the caller's array. The length is compared before the value is read as a
  // key type. The local stays alive through the C_CreateObject call.
  std::vector<CK_ATTRIBUTE> copy(t, t + n);
  CK_KEY_TYPE des = CKK_DES;
  for (auto& a : copy)
    if (gKnobs.skipjackAsDes && a.type == CKA_KEY_TYPE && a.ulValueLen == sizeof des &&
        *static_cast<CK_KEY_TYPE*>(a.pValue) == CKK_SKIPJACK)
      a.pValue = &des;
  return gBuiltin->C_CreateObject(h, copy.data(), n, out);
}
CK_RV TestEncrypt(CK_SESSION_HANDLE h, CK_BYTE_PTR in, CK_ULONG n, CK_BYTE_PTR out, CK_ULONG_PTR outLen) {
  CK_RV rv = gBuiltin->C_Encrypt(h, in, n, out, outLen);
  // Flipping one bit leaves the status and length correct, so a comparison with the expected bytes
  // is the way to notice it.
  if (rv == CKR_OK && gKnobs.wrongRc4 && gLastEncrypt == CKM_RC4 && *outLen) out[0] ^= 1;
  return rv;
}
CK_RV TestUnwrapKey(CK_SESSION_HANDLE h, CK_MECHANISM_PTR m, CK_OBJECT_HANDLE k, CK_BYTE_PTR in, CK_ULONG n,
                    CK_ATTRIBUTE_PTR t, CK_ULONG tn, CK_OBJECT_HANDLE_PTR out) {
  if (gKnobs.noUnwrap) return CKR_FUNCTION_NOT_SUPPORTED;
  return gBuiltin->C_UnwrapKey(h, m, k, in, n, t, tn, out);
}
CK_RV TestGetList(CK_FUNCTION_LIST_PTR_PTR list) {
  P11W_InternalFunctionList(&gBuiltin);
  // Taken as a whole, so functions not replaced below go straight to the built-in token and share
  // its session and object handles. The replacements call through gBuiltin, which must be set
  // before they run.
  gTestList = *gBuiltin;
  gTestList.C_GetSlotInfo = TestSlotInfo;
  gTestList.C_GetTokenInfo = TestTokenInfo;
  gTestList.C_GetMechanismList = TestMechanisms;
  gTestList.C_EncryptInit = TestEncryptInit;
  gTestList.C_DecryptInit = TestDecryptInit;
  gTestList.C_EncryptFinal = TestEncryptFinal;
  gTestList.C_CreateObject = TestCreateObject;
  gTestList.C_UnwrapKey = TestUnwrapKey;
  gTestList.C_Encrypt = TestEncrypt;
  gTestList.C_EncryptUpdate = TestEncryptUpdate;
  gTestList.C_DigestInit = TestDigestInit;
  gTestList.C_DigestUpdate = TestDigestUpdate;
  *list = &gTestList;
  return CKR_OK;
}

// Loads a new module over the shared function table and returns it; the caller releases it with
// P11W_ReleaseModule. EXPECT is used because a fatal ASSERT cannot return from a function with a
// result, so a failed load marks the test and still returns the module.
SecModule* LoadTestModule(Knobs knobs) {
  // Set before the load, because loading already asks for slot and token details and runs the
  // start-up test through the doubles. The whole struct is replaced, so no knob carries over from
  // an earlier module.
  gKnobs = knobs;
  SecModule* m = P11W_NewModule();
  m->commonName = SPOOL_StrDup(m->pool, "test module");
  m->getFunctionList = TestGetList;
  EXPECT_EQ(P11W_LoadModule(m), 0);
  return m;
}

// Gives each test a new module list without a database file. Tests that need a file shut this list
// down and start another with a path. TearDown also runs after a fatal assertion, so hooks, clock
// and token database do not leak into the next test.
struct TokenLayer : ::testing::Test {
  void SetUp() override {
    P11W_ShutdownModuleListForTest();
    P11W_InitModuleList(nullptr);
  }
  void TearDown() override {
    P11W_SetPasswordHook(nullptr);
    P11W_SetClockForTest(nullptr);
    P11W_SetTokenDatabase(nullptr);
    P11W_ShutdownModuleListForTest();
  }
};

// A fixed slot without a token is disabled as "not present", and a wrong RC4 answer disables it as
// a start-up failure. A refused DES does neither, but it must not hide the wrong RC4 answer when
// both happen together.
TEST_F(TokenLayer, StartupTestAndAbsentToken) {
  SecModule* good = LoadTestModule({});
  ASSERT_EQ(good->slotCount, 2);
  EXPECT_FALSE(good->slots[0]->disabled);
  EXPECT_FALSE(good->slots[0]->needsStartupTest);
  SecModule* absent = LoadTestModule({true, false});
  EXPECT_TRUE(absent->slots[0]->disabled);
  EXPECT_EQ(absent->slots[0]->disableReason, SSLOT_REASON_NOT_PRESENT);
  SecModule* rc4 = LoadTestModule({false, true});
  EXPECT_TRUE(rc4->slots[0]->disabled);
  EXPECT_EQ(rc4->slots[0]->disableReason, SSLOT_REASON_STARTUP);
  // A cipher refused is no wrong answer; a wrong one still fails the token.
  Knobs refusing;
  refusing.refuseDes = true;
  SecModule* des = LoadTestModule(refusing);
  EXPECT_FALSE(des->slots[0]->disabled);
  EXPECT_FALSE(des->slots[0]->needsStartupTest);
  refusing.wrongRc4 = true;
  SecModule* both = LoadTestModule(refusing);
  EXPECT_TRUE(both->slots[0]->disabled);
  EXPECT_EQ(both->slots[0]->disableReason, SSLOT_REASON_STARTUP);
  for (SecModule* m : {good, absent, rc4, des, both}) P11W_ReleaseModule(m);
}

// The slot that is disabled when fixed and empty stays usable when it is removable: it has no
// session yet and waits for a token. The second half treats a token that allows a single session.
TEST_F(TokenLayer, RemovableTokenAndSingleSession) {
  SecModule* m = LoadTestModule({true, false, true});
  SecSlot* slot = m->slots[0];
  EXPECT_FALSE(slot->disabled);
  EXPECT_EQ(slot->defaultSession, 0u);
  EXPECT_EQ(P11W_TokenPresent(slot), 0);
  uint32_t series = slot->series;
  // Changing the live knob is enough, since the next presence check asks the slot again. That
  // check notices the token, opens the default session and raises the series by exactly one, so
  // holders of older handles can tell that the token was changed.
  gKnobs.absentToken = false;  // the token goes in
  EXPECT_EQ(P11W_TokenPresent(slot), 1);
  EXPECT_EQ(slot->series, series + 1);
  EXPECT_NE(slot->defaultSession, 0u);
  P11W_ReleaseModule(m);

  Knobs one;
  one.oneSession = true;
  m = LoadTestModule(one);
  SecSlot* writable = m->slots[1];  // slot 1 is write-protected
  // Both slots report a limit of one session, yet only the writable one is put in single-session
  // mode. There the default session doubles as the operation session, so it has to be opened
  // read-write from the start.
  EXPECT_FALSE(m->slots[0]->singleSession);
  ASSERT_TRUE(writable->singleSession);
  EXPECT_EQ(P11W_GetOpSession(writable), writable->defaultSession);
  CK_SESSION_INFO si;
  ASSERT_EQ(writable->functionList->C_GetSessionInfo(writable->defaultSession, &si), CKR_OK);
  EXPECT_TRUE(si.flags & CKF_RW_SESSION);
  P11W_ReleaseModule(m);
}

// The token offers just RSA mechanisms, so it cannot generate the pair itself, yet the private key
// must end up on it. Signing there and verifying with the returned public key shows that the two
// halves still belong together.
TEST_F(TokenLayer, DsaPairOnAnRsaOnlyTokenIsMadeOnTheBuiltinToken) {
  Knobs rsaOnly;
  rsaOnly.rsaOnly = true;
  SecModule* m = LoadTestModule(rsaOnly);
  SecSlot* slot = m->slots[0];
  ASSERT_FALSE(P11W_DoesMechanism(slot, CKM_DSA_KEY_PAIR_GEN));
  sectest::DsaDomain d;
  SecPqgItems pqg = {{0, d.p.data(), uint32_t(d.p.size())},
                     {0, d.q.data(), uint32_t(d.q.size())},
                     {0, d.g.data(), uint32_t(d.g.size())}};
  SecPublicKey* pub = nullptr;
  SecPrivateKey* priv = P11W_GenerateKeyPair(slot, CKM_DSA_KEY_PAIR_GEN, &pqg, &pub, 0, 0, nullptr);
  ASSERT_NE(priv, nullptr);
  EXPECT_EQ(priv->slot, slot);
  EXPECT_EQ(priv->keyType, SKEY_DSA_KEY);
  // A DSA signature with a 160-bit subprime is two 20-byte numbers, hence the 40 bytes.
  uint8_t digest[20] = {7}, sigb[40];
  SecDatum sig = {0, sigb, 40}, dig = {0, digest, 20};
  ASSERT_EQ(P11W_Sign(priv, &sig, &dig), 0);
  EXPECT_EQ(P11W_Verify(pub, &sig, &dig, nullptr), 0);
  P11W_FreePublicKey(pub);
  P11W_FreePrivateKey(priv);
  P11W_ReleaseModule(m);
}

// Built-in slot 2 with a key database in memory whose password is "secret".
std::string gCheck;
int HasPw() { return 1; }
// Turns a password into the 20-byte SHA-1 value that CheckPw compares with gCheck. The item and
// its data are both allocated here and handed over to the caller.
SecDatum* HashPw(const uint8_t* pin, uint32_t len) {
  auto* item = static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
  SDATUM_Alloc(nullptr, item, 20);
  SCRY_Sha1Buffer(item->data, pin, len);
  item->len = 20;
  return item;
}
int CheckPw(const SecDatum* key) {
  // The hash is compared as a string built with its length, because a digest may contain zero
  // bytes. As in the rest of the layer, 0 means a match and -1 a mismatch.
  return gCheck == std::string(reinterpret_cast<char*>(key->data), key->len) ? 0 : -1;
}
// Filled by position: the three password functions come first and the remaining entries are null,
// so tests with this database must stay away from key storage.
const SecTokenDatabase kDb = {HasPw, HashPw, CheckPw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

std::vector<int> gRetries;
std::vector<std::string> gAnswers;
// Plays a user at the password prompt. Each call notes the retry flag and takes the next prepared
// answer from the front; with none left it returns null, which counts as cancelling. The answer
// goes out as a heap copy, since the local string ends with the call.
char* Prompt(SecSlot*, int retry, void*) {
  gRetries.push_back(retry);
  if (gAnswers.empty()) return nullptr;
  std::string a = gAnswers.front();
  gAnswers.erase(gAnswers.begin());
  return strdup(a.c_str());
}
int64_t gNow = 1000000;
// Stands still until a test moves gNow, so timeouts can be tested without waiting.
int64_t TestClock() { return gNow; }

// Two wrong answers and a right one give the retry flags 0, 1, 1: the first prompt is not a retry
// and the loop goes on until the password fits. The second part moves the clock to test the
// timeout, and the last one cancels the prompt.
TEST_F(TokenLayer, LoginLoopAndPasswordTimeout) {
  uint8_t key[20];
  SCRY_Sha1Buffer(key, reinterpret_cast<const uint8_t*>("secret"), 6);
  gCheck.assign(reinterpret_cast<char*>(key), 20);
  P11W_SetTokenDatabase(&kDb);
  SecModule* m = LoadTestModule({});
  SecSlot* slot = m->slots[1];
  ASSERT_TRUE(slot->needsLogin);
  P11W_SetPasswordHook(Prompt);
  P11W_SetClockForTest(TestClock);
  gRetries.clear();
  gAnswers = {"one", "two", "secret"};
  EXPECT_EQ(P11W_Authenticate(slot, 0, nullptr), 0);
  EXPECT_EQ(gRetries, (std::vector<int>{0, 1, 1}));
  EXPECT_TRUE(P11W_IsLoggedIn(slot));

  slot->defaultFlags |= 0x20000000;
  slot->askPassword = 1;
  slot->timeout = 5;
  // With a timeout of 5 minutes, or 300 seconds, a step of 240 passes without a prompt. The next
  // step of 360 exceeds the limit whether it is counted from the login or from the last check.
  gNow += 4 * 60;
  gRetries.clear();
  P11W_CheckPasswordPolicy(slot, nullptr);
  EXPECT_TRUE(gRetries.empty());
  gNow += 6 * 60;
  gAnswers = {"secret"};
  P11W_CheckPasswordPolicy(slot, nullptr);
  EXPECT_EQ(gRetries.size(), 1u);
  EXPECT_TRUE(P11W_IsLoggedIn(slot));

  // Cancelling at once reports a wrong password.
  P11W_Logout(slot);
  gAnswers.clear();
  // Cleared first, so the code read afterwards must come from this call. Other tests here do the
  // same before an expected failure.
  SERR_Set(0);
  EXPECT_EQ(P11W_Authenticate(slot, 0, nullptr), -1);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_PASSWORD);
  P11W_ReleaseModule(m);
}

// RC4 contexts on the built-in token over one key, fed as SSL feeds them.
struct Rc4Contexts {
  // The slot reference, both keys and both contexts belong to this object, which frees them in its
  // destructor. Use it in place: a copy would release the same pointers a second time.
  SecSlot* slot = P11W_InternalCryptoSlot();
  SecSymKey* encKey = nullptr;
  SecSymKey* decKey = nullptr;
  SecCryptoContext* enc = nullptr;
  SecCryptoContext* dec = nullptr;
  explicit Rc4Contexts(std::vector<uint8_t> key) {
    if (!slot) return;
    // RC4 takes no IV, so the contexts are given an empty parameter.
    SecDatum value = {0, key.data(), uint32_t(key.size())}, none = {0, nullptr, 0};
    encKey = P11W_ImportSymKey(slot, CKM_RC4, 0, CKA_ENCRYPT, &value, nullptr);
    decKey = P11W_ImportSymKey(slot, CKM_RC4, 0, CKA_DECRYPT, &value, nullptr);
    if (encKey) enc = P11W_NewContext(CKM_RC4, slot, CKA_ENCRYPT, encKey, &none);
    if (decKey) dec = P11W_NewContext(CKM_RC4, slot, CKA_DECRYPT, decKey, &none);
  }
  ~Rc4Contexts() {
    // Contexts go before the keys they were made with, and the slot goes last. Null checks cover a
    // constructor that stopped halfway, so a failed setup can still be destroyed.
    for (SecCryptoContext* c : {enc, dec})
      if (c) P11W_FreeContext(c, 1);
    for (SecSymKey* k : {encKey, decKey})
      if (k) P11W_FreeSymKey(k);
    if (slot) P11W_ReleaseSlot(slot);
  }
  bool Ok() const { return enc && dec; }
  // Runs cx over in, in calls whose lengths the function gives; false at a
  // failed call or a short answer.
  template <typename Len>
  bool Run(SecCryptoContext* cx, const std::vector<uint8_t>& in, std::vector<uint8_t>& out, Len next) {
    // Output has the size of the input, since a stream cipher adds nothing. Writing at the running
    // offset puts the pieces back together whatever their lengths.
    out.assign(in.size(), 0);
    for (uint32_t off = 0, k = 0; off < in.size(); ++k) {
      // The last call is cut to what is left. The length function must return at least 1, because
      // a length of 0 would never move the offset on; the ones used here end in "+ 1" or return
      // 16.
      uint32_t len = std::min(next(k), uint32_t(in.size()) - off), n = 0;
      if (P11W_CipherOp(cx, out.data() + off, &n, len, in.data() + off, len) != 0 || n != len) return false;
      off += len;
    }
    return true;
  }
};

// The published keystreams to 4 KiB through 16-byte encrypting calls, and
// back to zeros through decrypting calls of other lengths. A call with too
// little room fails and leaves the stream where it was.
TEST_F(TokenLayer, Rc4ContextsGiveThePublishedKeystreams) {
  // RC4 adds its keystream to the data by XOR, so encrypting zeros yields the keystream itself.
  // The 16 bytes beyond 4096 leave room to compare a full block at offset 4096.
  const std::vector<uint8_t> zero(4096 + 16, 0);
  for (const Rc4Vector& v : kRc4Vectors) {
    Rc4Contexts rc4(Hex(v.key));
    ASSERT_TRUE(rc4.Ok()) << v.key;
    uint8_t first[16];
    uint32_t n = 0;
    // 16 bytes of input with room for 15 must fail. The run below starts from the same context and
    // has to match from the first byte, so it would show a keystream that had moved on.
    EXPECT_EQ(P11W_CipherOp(rc4.enc, first, &n, 15, zero.data(), 16), -1);
    std::vector<uint8_t> ks, back;
    ASSERT_TRUE(rc4.Run(rc4.enc, zero, ks, [](uint32_t) { return 16u; }));
    for (size_t o = 0; o < std::size(kRc4VectorOffsets); ++o)
      EXPECT_EQ(ToHex(ks.data() + kRc4VectorOffsets[o], 16), v.stream[o])
          << "key " << v.key << " at " << kRc4VectorOffsets[o];
    // The lengths run through 1 to 37 and start over, so calls begin at many different positions
    // and not on 16-byte boundaries.
    ASSERT_TRUE(rc4.Run(rc4.dec, ks, back, [](uint32_t k) { return k % 37 + 1; }));
    EXPECT_EQ(back, zero) << v.key;
  }
}

// Random keys and messages through the token in records of 16 bytes and of
// uneven lengths, against libcrypto's RC4 (the openssl command line).
TEST_F(TokenLayer, Rc4ThroughTheTokenMatchesOpenssl) {
  const std::string openssl = cvtest::FindProgram("openssl");
  if (openssl.empty()) GTEST_SKIP() << cvtest::MissingProgram("openssl", "openssl");
  cvtest::TempDir dir("tokenrc4");
  // The fixed seed makes the same keys and messages in each run, so a failure can be repeated.
  std::mt19937 rng(4242);
  // openssl's rc4 takes 16-byte keys, rc4-40 5-byte ones.
  for (uint32_t keyLen : {5u, 16u}) {
    std::vector<uint8_t> key(keyLen), msg(3000 + rng() % 3000);
    for (auto& b : key) b = uint8_t(rng());
    for (auto& b : msg) b = uint8_t(rng());
    const std::string in = dir.path() + "/in", out = dir.path() + "/out";
    ASSERT_TRUE(cvtest::WriteFile(in, std::string(msg.begin(), msg.end())));
    // RC4 lives in OpenSSL 3's legacy provider. Naming a provider on the command line stops the
    // default one from loading by itself, so both are listed. With -K the key is used as given,
    // without a password or salt.
    ASSERT_EQ(cvtest::RunCommand({openssl, "enc", keyLen == 5 ? "-rc4-40" : "-rc4", "-K", ToHex(key.data(), key.size()),
                                  "-nopad", "-in", in, "-out", out, "-provider", "legacy", "-provider", "default"}),
              0);
    const std::string theirs = cvtest::ReadFile(out);
    for (int uneven = 0; uneven < 2; uneven++) {
      Rc4Contexts rc4(key);
      ASSERT_TRUE(rc4.Ok());
      std::vector<uint8_t> ours, back;
      // For the uneven run the lengths are 1, 8, 15 and so on up to 85, repeating after 13 calls.
      // The other run uses plain 16-byte records.
      ASSERT_TRUE(rc4.Run(rc4.enc, msg, ours, [&](uint32_t k) { return uneven ? k * 7 % 91 + 1 : 16u; }));
      EXPECT_TRUE(std::string(ours.begin(), ours.end()) == theirs) << keyLen << "-byte key, uneven " << uneven;
      ASSERT_TRUE(rc4.Run(rc4.dec, ours, back, [](uint32_t) { return 16u; }));
      EXPECT_EQ(back, msg);
    }
  }
}

// Three checks share this test: one-shot and streaming digests against the published values for
// "abc", two cipher contexts used in turn, and the error code of a derivation without parameters.
TEST_F(TokenLayer, DigestContextsAndSigningRunOnTheToken) {
  uint8_t md[20];
  ASSERT_EQ(P11W_HashBuffer(4, md, reinterpret_cast<const uint8_t*>("abc"), 3), 0);
  EXPECT_EQ(ToHex(md, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  SecDigestContext* a = SDIGEST_New(SHASH_MD5);
  ASSERT_NE(a, nullptr);
  SDIGEST_Start(a);
  SDIGEST_Feed(a, reinterpret_cast<const uint8_t*>("ab"), 2);
  // Cloned in the middle of a message. Both contexts then get their own "c", so equal and correct
  // results show that the clone took over "ab" and that the two no longer affect each other.
  SecDigestContext* b = SDIGEST_Clone(a);
  ASSERT_NE(b, nullptr);
  uint8_t d1[16], d2[16];
  uint32_t l1, l2;
  SDIGEST_Feed(a, reinterpret_cast<const uint8_t*>("c"), 1);
  SDIGEST_Feed(b, reinterpret_cast<const uint8_t*>("c"), 1);
  ASSERT_EQ(SDIGEST_Finish(a, d1, &l1, 16), 0);
  ASSERT_EQ(SDIGEST_Finish(b, d2, &l2, 16), 0);
  EXPECT_EQ(ToHex(d1, 16), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(ToHex(d2, 16), ToHex(d1, 16));
  SDIGEST_Free(a);
  SDIGEST_Free(b);

  // Two DES contexts sharing nothing but the slot, fed alternately.
  SecSlot* crypto = P11W_InternalCryptoSlot();
  uint8_t kv[8] = {1, 35, 69, 103, 137, 171, 205, 239}, iv[8] = {};
  SecDatum value = {0, kv, 8}, param = {0, iv, 8};
  SecSymKey* k = P11W_ImportSymKey(crypto, CKM_DES_CBC, 0, CKA_ENCRYPT, &value, nullptr);
  ASSERT_NE(k, nullptr);
  SecCryptoContext* c1 = P11W_NewContext(CKM_DES_CBC, crypto, CKA_ENCRYPT, k, &param);
  SecCryptoContext* c2 = P11W_NewContext(CKM_DES_CBC, crypto, CKA_ENCRYPT, k, &param);
  uint8_t in[16] = "abcdefghijklmno", o1[16], o2[16];
  uint32_t n;
  // In CBC the second block depends on the first ciphertext block. If one context disturbed the
  // other's chaining between the halves, the second halves would differ.
  for (int half = 0; half < 2; half++) {
    ASSERT_EQ(P11W_CipherOp(c1, o1 + 8 * half, &n, 8, in + 8 * half, 8), 0);
    ASSERT_EQ(P11W_CipherOp(c2, o2 + 8 * half, &n, 8, in + 8 * half, 8), 0);
  }
  EXPECT_EQ(ToHex(o1, 16), ToHex(o2, 16));
  P11W_FreeContext(c1, 1);
  P11W_FreeContext(c2, 1);
  P11W_FreeSymKey(k);

  // A failed derivation says why.
  SERR_Set(0);
  SecSymKey* base = P11W_ImportSymKey(crypto, CKM_SSL3_MASTER_KEY_DERIVE, 0, CKA_DERIVE, &value, nullptr);
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(P11W_DeriveSymKey(base, CKM_SSL3_MASTER_KEY_DERIVE, nullptr, CKM_SSL3_MASTER_KEY_DERIVE, CKA_DERIVE, 0),
            nullptr);
  EXPECT_NE(SERR_Get(), 0);
  P11W_FreeSymKey(base);
  P11W_ReleaseSlot(crypto);
}

// A digest context restarts whether its last digest was finished or left
// half fed.
TEST_F(TokenLayer, DigestContextRestartsAfterFinishedAndUnfinishedDigests) {
  const SecHashObject& tok = SecHashObjectTable[SHASH_SHA1];
  void* cx = tok.create();
  ASSERT_NE(cx, nullptr);
  uint8_t md[20];
  uint32_t n = 0;
  for (const char* before : {"", "left over"}) {
    tok.begin(cx);
    tok.update(cx, reinterpret_cast<const uint8_t*>(before), uint32_t(std::strlen(before)));
    // The empty string takes the finished path. With "left over" the digest stays open with nine
    // bytes in it, and these must not show up in the hash of "abc" that follows.
    if (!*before) tok.end(cx, md, &n, sizeof md);
    tok.begin(cx);
    tok.update(cx, reinterpret_cast<const uint8_t*>("abc"), 3);
    tok.end(cx, md, &n, sizeof md);
    EXPECT_EQ(ToHex(md, n), "a9993e364706816aba3e25717850c26c9cd0d89d") << "after \"" << before << "\"";
  }
  tok.destroy(cx, 1);
}

// The first login by the prompt runs the token's start-up test: softhsm2
// lists single DES but refuses it, and the token stays in use.
TEST_F(TokenLayer, SoftHsmLoggedInByThePromptStaysInUse) {
  std::string dir = TempDir("prompt"), why;
  if (!cvtest::SoftHsmInitToken(dir, "cvtest", "1234", "5678", &why)) FAIL() << why;
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList((dir + "/secmodule.db").c_str());
  ASSERT_EQ(P11W_AddModule("softhsm", cvtest::kSoftHsmLibrary, 0, 0), 0);
  SecSlot* slot = P11W_FindSlotByTokenName("cvtest");
  ASSERT_NE(slot, nullptr);
  ASSERT_TRUE(slot->needsStartupTest);
  // The hook gives the right PIN whenever it is asked, so a login that fails here points to the
  // start-up test and not to the password.
  P11W_SetPasswordHook([](SecSlot*, int, void*) { return strdup("1234"); });
  EXPECT_EQ(P11W_Authenticate(slot, 1, nullptr), 0) << SERR_Get();
  EXPECT_FALSE(slot->disabled);
  EXPECT_TRUE(P11W_IsLoggedIn(slot));
  P11W_ReleaseSlot(slot);
  // Looks the token up by name once more, to show that the login left it in the list as a usable
  // slot. This lookup has its own reference to release.
  SecSlot* again = P11W_FindSlotByTokenName("cvtest");
  EXPECT_NE(again, nullptr);
  if (again) P11W_ReleaseSlot(again);
  fs::remove_all(dir);
}

// Runs a real library through the layer: load, find by label, log in, sign. The key pair is made
// and the signature checked through the token's raw functions, so the layer's own signing is
// judged from outside.
TEST_F(TokenLayer, SoftHsmLoadsAndSigns) {
  const char* lib = cvtest::kSoftHsmLibrary;
  std::string dir = TempDir("hsm"), why;
  if (!cvtest::SoftHsmInitToken(dir, "cvtest", "1234", "5678", &why)) FAIL() << why;
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList((dir + "/secmodule.db").c_str());
  ASSERT_EQ(P11W_AddModule("softhsm", lib, 0, 0), 0);
  SecSlot* slot = P11W_FindSlotByTokenName("cvtest");
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->needsLogin);
  ASSERT_EQ(P11W_Login(slot, "1234"), 0);
  CK_SESSION_HANDLE h = P11W_GetOpSession(slot);
  ASSERT_NE(h, 0u);
  CK_ULONG bits = 1024;
  uint8_t e[] = {1, 0, 1};
  CK_BBOOL t = CK_TRUE;
  CK_ATTRIBUTE pubT[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_PUBLIC_EXPONENT, e, 3}, {CKA_VERIFY, &t, 1}};
  CK_ATTRIBUTE privT[] = {{CKA_SIGN, &t, 1}};
  CK_MECHANISM gen = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pub = 0, priv = 0;
  ASSERT_EQ(slot->functionList->C_GenerateKeyPair(h, &gen, pubT, 3, privT, 1, &pub, &priv), CKR_OK);
  SecPrivateKey* key = P11W_NewPrivateKey(slot, 0, 0, priv, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(P11W_SignatureLength(key), 128);
  // CKM_RSA_PKCS pads and signs the bytes as they come, without hashing. For a 1024-bit key the
  // padding takes at least 11 of the 128 bytes, so 35 bytes fit easily.
  uint8_t digest[35] = {0x30, 0x21};
  uint8_t sig[128];
  SecDatum s = {0, sig, sizeof sig}, d = {0, digest, sizeof digest};
  ASSERT_EQ(P11W_Sign(key, &s, &d), 0);
  EXPECT_EQ(s.len, 128u);
  CK_MECHANISM rsa = {CKM_RSA_PKCS, nullptr, 0};
  ASSERT_EQ(slot->functionList->C_VerifyInit(h, &rsa, pub), CKR_OK);
  EXPECT_EQ(slot->functionList->C_Verify(h, digest, sizeof digest, sig, 128), CKR_OK);
  // Given back after the verification, since the key pair was generated in this session without
  // CKA_TOKEN and session objects do not outlive the session that made them.
  P11W_ReleaseOpSession(slot, h);
  P11W_FreePrivateKey(key);
  P11W_ReleaseSlot(slot);
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Signs with a 512-bit RSA key, so both lengths are 64 bytes, and verifies through the layer above
// the token. The flipped bit at the end shows that verification really looks at the signature.
TEST_F(TokenLayer, KeyPairsSignThroughTheSignatureLayer) {
  SecSlot* crypto = P11W_InternalCryptoSlot();
  int bits = 512;
  SecPublicKey* pub = nullptr;
  SecPrivateKey* priv = P11W_GenerateKeyPair(crypto, CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, &pub, 0, 0, nullptr);
  ASSERT_NE(priv, nullptr);
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(P11W_SignatureLength(priv), 64);
  EXPECT_EQ(P11W_ModulusLength(priv), 64);
  SSIG_SetTokenOpsForTest(nullptr);
  const uint8_t data[] = "signed on the built-in token";
  SecDatum sig = {};
  ASSERT_EQ(SSIG_SignData(&sig, data, sizeof data, priv, SOID_PKCS1_SHA1_WITH_RSA), 0);
  // Verification goes through a fresh copy of the public key.
  SecPublicKey copy = *pub;
  copy.slot = nullptr;
  copy.objectID = 0;
  EXPECT_EQ(SVFY_VerifyData(data, sizeof data, &copy, &sig, SOID_PKCS1_SHA1_WITH_RSA, nullptr), 0);
  sig.data[5] ^= 0x10;
  EXPECT_NE(SVFY_VerifyData(data, sizeof data, &copy, &sig, SOID_PKCS1_SHA1_WITH_RSA, nullptr), 0);
  // Verification may have put the copy on a slot. The copy lives on the stack and does not own the
  // numbers, so only that slot reference is given up by hand.
  if (copy.slot) P11W_ReleaseSlot(copy.slot);
  SDATUM_Release(&sig, 0);
  P11W_FreePublicKey(pub);
  P11W_FreePrivateKey(priv);
  P11W_ReleaseSlot(crypto);
}

// Follows symmetric keys through the layer: the strength reported for triple-DES, a wrap and
// unwrap round trip, and a move between slots for a key whose bytes cannot be read.
TEST_F(TokenLayer, KeyStrengthWrapAndMove) {
  SecSlot* crypto = P11W_InternalCryptoSlot();
  uint8_t b24[24];
  for (int i = 0; i < 24; i++) b24[i] = uint8_t(0x10 + 3 * i);
  // Each DES key counts for 56 bits, so 16 bytes give 2 * 56 = 112 and 24 bytes give 3 * 56 = 168.
  // The bytes in b24 all differ, so no two of the parts are equal.
  for (auto [len, bits] : {std::pair{16u, 112}, {24u, 168}}) {
    SecDatum v = {0, b24, len};
    SecSymKey* k = P11W_ImportSymKey(crypto, CKM_DES3_CBC, 0, CKA_ENCRYPT, &v, nullptr);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(P11W_SymKeyStrength(k, nullptr), bits);
    P11W_FreeSymKey(k);
  }
  // Wrap a DES key under a triple-DES key and unwrap it again.
  SecDatum wv = {0, b24, 24}, kv = {0, b24 + 3, 8};
  SecSymKey* wrapping = P11W_ImportSymKey(crypto, CKM_DES3_ECB, 0, CKA_WRAP, &wv, nullptr);
  SecSymKey* key = P11W_ImportSymKey(crypto, CKM_DES_CBC, 0, CKA_ENCRYPT, &kv, nullptr);
  ASSERT_TRUE(wrapping && key);
  uint8_t buf[32];
  SecDatum wrapped = {0, buf, sizeof buf};
  SecDatum empty = {};
  ASSERT_EQ(P11W_WrapSymKey(CKM_DES3_ECB, &empty, wrapping, key, &wrapped), 0);
  // A DES key is exactly one 8-byte block, so ECB wraps it without padding. The length went in as
  // the room in the buffer, 32, and came back as the size used.
  EXPECT_EQ(wrapped.len, 8u);
  SecSymKey* back = P11W_UnwrapSymKey(wrapping, CKM_DES3_ECB, &empty, &wrapped, CKM_DES_CBC, CKA_ENCRYPT, 8);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(P11W_ExtractSymKeyValue(back), 0);
  ASSERT_EQ(P11W_ExtractSymKeyValue(key), 0);
  ASSERT_EQ(back->value.len, 8u);
  for (int i = 0; i < 8; i++) EXPECT_EQ(back->value.data[i] & 0xFE, key->value.data[i] & 0xFE) << i;  // parity aside
  P11W_FreeSymKey(back);

  // A key whose value cannot be read moves under a fresh RSA transport pair.
  SecModule* other = LoadTestModule({});
  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  CK_KEY_TYPE kt = CKK_DES;
  CK_BBOOL t = CK_TRUE;
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls},
                         {CKA_KEY_TYPE, &kt, sizeof kt},
                         {CKA_SENSITIVE, &t, 1},
                         {CKA_ENCRYPT, &t, 1},
                         {CKA_VALUE, kv.data, 8}};
  CK_OBJECT_HANDLE obj = 0;
  ASSERT_EQ(crypto->functionList->C_CreateObject(crypto->defaultSession, tmpl, 5, &obj), CKR_OK);
  SecSymKey* hidden = P11W_WrapHandleAsSymKey(crypto, 2, CKM_DES_ECB, obj, 1, nullptr);
  SecSymKey* moved = P11W_MoveSymKey(other->slots[0], CKM_DES_ECB, CKA_ENCRYPT, hidden);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->slot, other->slots[0]);
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8}, o1[8], o2[8];
  uint32_t n;
  SecDatum none = {};
  // The hidden value cannot be compared directly, so both keys encrypt the same block, each on its
  // own slot. Equal output means that the move kept the key.
  for (auto [k, out] : {std::pair{hidden, o1}, {moved, o2}}) {
    SecCryptoContext* cx = P11W_NewContext(CKM_DES_ECB, k->slot, CKA_ENCRYPT, k, &none);
    ASSERT_NE(cx, nullptr);
    ASSERT_EQ(P11W_CipherOp(cx, out, &n, 8, block, 8), 0);
    P11W_FreeContext(cx, 1);
  }
  EXPECT_EQ(ToHex(o1, 8), ToHex(o2, 8));
  for (SecSymKey* k : {moved, hidden, key, wrapping}) P11W_FreeSymKey(k);
  P11W_ReleaseModule(other);
  P11W_ReleaseSlot(crypto);
}

}  // namespace

namespace {

// Elements are added at the front, so the order is the reverse of the calls. The walk takes the
// middle element out while standing on it and must neither use freed memory nor miss the rest.
TEST_F(TokenLayer, SlotListIterationSurvivesUnlinking) {
  SecModule* m = LoadTestModule({});
  SecSlotList* list = P11W_NewSlotList();
  for (int i = 0; i < m->slotCount; i++) ASSERT_EQ(P11W_SlotListAdd(list, m->slots[i]), 0);
  SecSlot* crypto = P11W_InternalCryptoSlot();
  ASSERT_EQ(P11W_SlotListAdd(list, crypto), 0);  // front: crypto, slot 2, slot 1
  SecSlotListElement* e = P11W_SlotListFirst(list);
  ASSERT_EQ(e->slot, crypto);
  SecSlotListElement* next = P11W_SlotListNext(list, e, 0);
  ASSERT_EQ(next->slot, m->slots[1]);
  // The element we stand on goes; with the restart flag the walk resumes at the head.
  P11W_SlotListRemove(list, next);
  EXPECT_EQ(next->slot, m->slots[1]);  // still valid: the iterator holds it
  // After the removal the walk starts over at the head, so crypto is seen a second time. Callers
  // that use the restart flag must therefore accept meeting a slot twice.
  SecSlotListElement* again = P11W_SlotListNext(list, next, 1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->slot, crypto);
  SecSlotListElement* last = P11W_SlotListNext(list, again, 1);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->slot, m->slots[0]);
  EXPECT_EQ(P11W_SlotListNext(list, last, 1), nullptr);
  P11W_FreeSlotList(list);
  P11W_ReleaseSlot(crypto);
  P11W_ReleaseModule(m);
}

// Choosing a slot for a digest must not ask for a password, although a hook is set. The second
// half shows that the choice follows the default list of the mechanism and not what tokens are
// able to do.
TEST_F(TokenLayer, DigestsNeverPromptAndDefaultListsStandAlone) {
  P11W_SetPasswordHook(Prompt);
  gRetries.clear();
  SecSlot* s = P11W_BestSlotForMechanism(CKM_MD5, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->internal);
  EXPECT_TRUE(gRetries.empty());
  P11W_ReleaseSlot(s);
  // Without a usable slot in the DES default list the request fails, even
  // though a token outside the list could do DES.
  SecSlot* crypto = P11W_InternalCryptoSlot();
  // This takes the built-in crypto slot out of the DES defaults. The same index with 1 at the end
  // later puts the test slot in, and the same request then succeeds.
  ASSERT_EQ(P11W_SetDefaultFlag(crypto, 5, 0), 0);
  SecModule* m = LoadTestModule({});
  SERR_Set(0);
  EXPECT_EQ(P11W_BestSlotForMechanism(CKM_DES_CBC, nullptr), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_NO_TOKEN);
  ASSERT_EQ(P11W_SetDefaultFlag(m->slots[0], 5, 1), 0);
  SecSlot* des = P11W_BestSlotForMechanism(CKM_DES_CBC, nullptr);
  EXPECT_EQ(des, m->slots[0]);
  if (des) P11W_ReleaseSlot(des);
  // Taken back out of the default lists before its module is released, so that no list is left
  // naming this slot.
  P11W_ClearDefaults(m->slots[0]);
  P11W_ReleaseSlot(crypto);
  P11W_ReleaseModule(m);
}

}  // namespace

namespace {

// Hashing before start-up already creates a module list, without a database. When the path arrives
// later, the saved settings must still reach the slot that is in use.
TEST(ModuleDatabase, ReadLaterWhenDigestsCameFirst) {
  P11W_ShutdownModuleListForTest();
  std::string dir = TempDir("late");
  std::string path = dir + "/secmodule.db";
  // A profile whose built-in record turned RC4 off on slot 1.
  auto rec = Record(4, 1, "Corvanis Internal PKCS #11 Module", {{1, 0x8000071F & ~0x8u, 30, 0xFF}});
  DB* db = dbopen(path.c_str(), O_RDWR | O_CREAT, 0600, DB_HASH, nullptr);
  ASSERT_NE(db, nullptr);
  std::string name = "Corvanis Internal PKCS #11 Module";
  // Written directly with the database library, under the bare name as its key, just as ReadRecord
  // looks it up.
  DBT key = {name.data(), name.size()}, value = {rec.data(), rec.size()};
  ASSERT_EQ(db->put(db, &key, &value, 0), 0);
  db->close(db);
  uint8_t md[20];
  ASSERT_EQ(P11W_HashBuffer(4, md, md, 1), 0);  // the list starts without a database
  P11W_InitModuleList(path.c_str());
  SecSlot* crypto = P11W_InternalCryptoSlot();
  ASSERT_NE(crypto, nullptr);
  EXPECT_EQ(crypto->defaultFlags, 0x8000071F & ~0x8u);
  EXPECT_EQ(crypto->askPassword, -1);
  // Both lists are checked: clearing the one flag removes the slot from RC4's defaults, and DES
  // must stay as it was.
  EXPECT_EQ(P11W_SlotListFind(P11W_DefaultList(CKM_RC4), crypto), nullptr);
  EXPECT_NE(P11W_SlotListFind(P11W_DefaultList(CKM_DES_CBC), crypto), nullptr);
  P11W_ReleaseSlot(crypto);
  P11W_ShutdownModuleListForTest();
  fs::remove_all(dir);
}

// Start-up sets the password preferences on the key slot every run; a
// profile that already holds them is not written (each write syncs).
TEST(ModuleDatabase, AskSettingRewritesTheRecordOnlyWhenItChanges) {
  P11W_ShutdownModuleListForTest();
  std::string dir = TempDir("ask");
  std::string path = dir + "/secmodule.db";
  const std::string name = "Corvanis Internal PKCS #11 Module";
  P11W_InitModuleList(path.c_str());
  SecSlot* key = P11W_InternalKeySlot();
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(P11W_SetAskPassword(key, 0, 30), 0);
  std::vector<uint8_t> first = ReadRecord(path, name);
  // Two slot entries now, 2 * 32 = 64, which gives 119 bytes in all.
  ASSERT_EQ(first.size(), 22u + 33 + 64);  // the key slot's entry joined slot 1's
  P11W_ReleaseSlot(key);
  P11W_ShutdownModuleListForTest();

  // The next run reads the same settings back: nothing is written, so a file
  // taken away meanwhile is not made again.
  P11W_InitModuleList(path.c_str());
  fs::remove(path);
  key = P11W_InternalKeySlot();
  ASSERT_NE(key, nullptr);
  // Starting values that differ from the expected 0 and 30, so a call that left them alone would
  // be noticed.
  int ask = 9, timeout = 0;
  P11W_GetAskPassword(key, &ask, &timeout);
  EXPECT_EQ(ask, 0);
  EXPECT_EQ(timeout, 30);
  EXPECT_EQ(P11W_SetAskPassword(key, 0, 30), 0);
  EXPECT_FALSE(fs::exists(path));
  // A changed value is written.
  EXPECT_EQ(P11W_SetAskPassword(key, 1, 30), 0);
  std::vector<uint8_t> changed = ReadRecord(path, name);
  ASSERT_EQ(changed.size(), first.size());
  // 22 + 33 is the start of the slot entries, 32 skips the first one, and the ask byte is 12 into
  // the second.
  EXPECT_EQ(changed[22 + 33 + 32 + 12], 1);
  P11W_ReleaseSlot(key);
  P11W_ShutdownModuleListForTest();
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Creates a public key object on the slot's default session and returns its handle; the caller
// destroys it. The buffers in extra stay the caller's and must be valid during the call. On
// failure the test is marked and the handle is 0.
CK_OBJECT_HANDLE PublicObject(SecSlot* slot, CK_KEY_TYPE kt, std::vector<CK_ATTRIBUTE> extra) {
  CK_OBJECT_CLASS cls = CKO_PUBLIC_KEY;
  std::vector<CK_ATTRIBUTE> t = {{CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kt, sizeof kt}};
  t.insert(t.end(), extra.begin(), extra.end());
  CK_OBJECT_HANDLE h = 0;
  EXPECT_EQ(slot->functionList->C_CreateObject(slot->defaultSession, t.data(), t.size(), &h), CKR_OK);
  return h;
}

// Reads attributes into a pool and onto the heap, then builds public keys from raw objects. The
// RSA object has no label, so that attribute must come back with length 0 and not as an error.
TEST_F(TokenLayer, AttributesReadInTwoPassesAndPublicKeysFromObjects) {
  SecSlot* slot = P11W_InternalCryptoSlot();
  ASSERT_NE(slot, nullptr);
  std::vector<uint8_t> mod(64, 0x5a), exp = {1, 0, 1};
  mod[0] = 0xC1;  // top bit set
  CK_OBJECT_HANDLE rsa = PublicObject(
      slot, CKK_RSA, {{CKA_MODULUS, mod.data(), mod.size()}, {CKA_PUBLIC_EXPONENT, exp.data(), exp.size()}});
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  // With a pool the values go away when the pool does. With a null pool each value is a heap block
  // of its own, which the loop at the end frees.
  for (ArenaPool* p : {pool, static_cast<ArenaPool*>(nullptr)}) {
    CK_ATTRIBUTE t[] = {{CKA_MODULUS, nullptr, 0}, {CKA_LABEL, nullptr, 0}, {CKA_PUBLIC_EXPONENT, nullptr, 0}};
    ASSERT_EQ(P11W_ReadAttributes(p, slot, rsa, t, 3), CKR_OK);
    EXPECT_EQ(ToHex(static_cast<uint8_t*>(t[0].pValue), t[0].ulValueLen), ToHex(mod));
    EXPECT_EQ(t[1].ulValueLen, 0u);
    EXPECT_EQ(ToHex(static_cast<uint8_t*>(t[2].pValue), t[2].ulValueLen), "010001");
    if (!p)
      for (auto& a : t) SMEM_Free(a.pValue);
  }
  // A missing or sensitive attribute leaves nothing allocated.
  void* before = SPOOL_Checkpoint(pool);
  // The modulus exists but an RSA public key has no CKA_PRIME. One bad attribute fails the whole
  // read, and the good one must be given back too: the pool returns to its checkpoint and the
  // pointer is null in both modes.
  CK_ATTRIBUTE missing[] = {{CKA_MODULUS, nullptr, 0}, {CKA_PRIME, nullptr, 0}};
  EXPECT_EQ(P11W_ReadAttributes(pool, slot, rsa, missing, 2), CKR_ATTRIBUTE_TYPE_INVALID);
  EXPECT_EQ(SPOOL_Checkpoint(pool), before);
  EXPECT_EQ(missing[0].pValue, nullptr);
  EXPECT_EQ(P11W_ReadAttributes(nullptr, slot, rsa, missing, 2), CKR_ATTRIBUTE_TYPE_INVALID);
  EXPECT_EQ(missing[0].pValue, nullptr);
  SPOOL_Free(pool);

  // Integers read back positive: a leading zero goes in front of the top bit.
  SecPublicKey* pub = P11W_PublicKeyFromObject(slot, 0, rsa);
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(pub->keyType, SKEY_RSA_KEY);
  EXPECT_EQ(ToHex(pub->u.rsa.modulus.data, pub->u.rsa.modulus.len), "00" + ToHex(mod));
  EXPECT_EQ(ToHex(pub->u.rsa.publicExponent.data, pub->u.rsa.publicExponent.len), "010001");
  EXPECT_EQ(pub->objectID, rsa);
  P11W_FreePublicKey(pub);
  // An object of another key type that happens to carry the same attributes
  // is refused.
  sectest::DsaDomain d;
  std::vector<uint8_t> y(64, 0x33);
  CK_OBJECT_HANDLE dsa = PublicObject(slot, CKK_DSA,
                                      {{CKA_PRIME, d.p.data(), d.p.size()},
                                       {CKA_SUBPRIME, d.q.data(), d.q.size()},
                                       {CKA_BASE, d.g.data(), d.g.size()},
                                       {CKA_VALUE, y.data(), y.size()},
                                       {CKA_MODULUS, mod.data(), mod.size()},
                                       {CKA_PUBLIC_EXPONENT, exp.data(), exp.size()}});
  SERR_Set(0);
  // The DSA object carries a complete RSA modulus and exponent. Asking for an RSA key must still
  // fail, so the key type has to be compared and not guessed from the attributes; with type 0 the
  // same object gives a DSA key.
  EXPECT_EQ(P11W_PublicKeyFromObject(slot, SKEY_RSA_KEY, dsa), nullptr);
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DATA);
  pub = P11W_PublicKeyFromObject(slot, 0, dsa);
  ASSERT_NE(pub, nullptr);
  EXPECT_EQ(pub->keyType, SKEY_DSA_KEY);
  EXPECT_EQ(ToHex(pub->u.dsa.publicValue.data, pub->u.dsa.publicValue.len), ToHex(y));
  P11W_FreePublicKey(pub);
  for (auto h : {rsa, dsa}) P11W_DestroyObject(slot, h);
  P11W_ReleaseSlot(slot);
}

}  // namespace

namespace {

// Encrypting with an unwrapped key puts one random block in front of the data, and decrypting with
// a generated key drops it again. Both keys hold the same value, so one can undo the other's work.
TEST_F(TokenLayer, SkipjackStreamsCarryAThrowAwayFirstBlock) {
  Knobs knobs;
  knobs.skipjackAsDes = true;
  SecModule* m = LoadTestModule(knobs);
  SecSlot* slot = m->slots[0];
  std::vector<uint8_t> value(8, 0x3e), ivb = {1, 2, 3, 4, 5, 6, 7, 8};
  SecDatum kv = {0, value.data(), 8}, iv = {0, ivb.data(), 8};
  // Origin 3: unwrapped; origin 2: generated on the token.
  SecSymKey* unwrapped = P11W_ImportSymKey(slot, CKM_SKIPJACK_CBC64, 3, CKA_ENCRYPT, &kv, nullptr);
  SecSymKey* generated = P11W_ImportSymKey(slot, CKM_SKIPJACK_CBC64, 2, CKA_DECRYPT, &kv, nullptr);
  ASSERT_TRUE(unwrapped && generated);
  std::string text = "twenty-four bytes of it!";
  auto* plain = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t ct[64], pt[64];
  uint32_t n1 = 0, n2 = 0, n = 0;

  SecCryptoContext* enc = P11W_NewContext(CKM_SKIPJACK_CBC64, slot, CKA_ENCRYPT, unwrapped, &iv);
  ASSERT_NE(enc, nullptr);
  ASSERT_EQ(P11W_CipherOp(enc, ct, &n1, sizeof ct, plain, 16), 0);
  EXPECT_EQ(n1, 24u);  // the random block comes first
  ASSERT_EQ(P11W_CipherOp(enc, ct + n1, &n2, sizeof ct - n1, plain + 16, 8), 0);
  EXPECT_EQ(n2, 8u);  // only once
  P11W_FreeContext(enc, 1);

  SecCryptoContext* dec = P11W_NewContext(CKM_SKIPJACK_CBC64, slot, CKA_DECRYPT, generated, &iv);
  ASSERT_NE(dec, nullptr);
  // 24 + 8 = 32 bytes go in and 24 come out. The dropped block still chains into the next one, so
  // it has to pass through the cipher before it is thrown away.
  ASSERT_EQ(P11W_CipherOp(dec, pt, &n, sizeof pt, ct, n1 + n2), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(pt), n), text);
  P11W_FreeContext(dec, 1);

  // Other origins and directions carry no extra block.
  for (auto [key, op] : {std::pair{generated, CKA_ENCRYPT}, {unwrapped, CKA_DECRYPT}}) {
    SecCryptoContext* cx = P11W_NewContext(CKM_SKIPJACK_CBC64, slot, op, key, &iv);
    ASSERT_NE(cx, nullptr);
    ASSERT_EQ(P11W_CipherOp(cx, pt, &n, sizeof pt, ct, 16), 0);
    EXPECT_EQ(n, 16u);
    P11W_FreeContext(cx, 1);
  }
  P11W_FreeSymKey(unwrapped);
  P11W_FreeSymKey(generated);
  P11W_ReleaseModule(m);
}

}  // namespace

namespace {

// A fresh softhsm2 token with the label, logged in; null when softhsm2 is
// missing.
SecSlot* SoftHsmToken(const std::string& dir, const char* label) {
  const char* lib = cvtest::kSoftHsmLibrary;
  // Besides a missing softhsm2, a module that does not load, a token that is not found and a
  // refused PIN give null as well. On success the caller holds one reference to the slot, and the
  // list started by the fixture has been replaced by one with a database in dir.
  if (!cvtest::SoftHsmInitToken(dir, label, "1234", "5678", nullptr)) return nullptr;
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList((dir + "/secmodule.db").c_str());
  if (P11W_AddModule("softhsm", lib, 0, 0) != 0) return nullptr;
  SecSlot* slot = P11W_FindSlotByTokenName(label);
  if (slot && P11W_Login(slot, "1234") != 0) {
    P11W_ReleaseSlot(slot);
    return nullptr;
  }
  return slot;
}

// Stores a small certificate object on the token and returns its handle. The tag is the last byte
// of the value, so objects made with different tags differ even under the same label.
CK_OBJECT_HANDLE CertObject(SecSlot* slot, const std::string& label, std::vector<uint8_t> id, uint8_t tag) {
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_CERTIFICATE_TYPE type = CKC_X_509;
  CK_BBOOL t = CK_TRUE;
  std::vector<uint8_t> der = {0x30, 0x03, 0x02, 0x01, tag}, subject = {0x30, 0x00};
  std::vector<CK_ATTRIBUTE> tmpl = {{CKA_CLASS, &cls, sizeof cls},
                                    {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                                    {CKA_TOKEN, &t, 1},
                                    {CKA_VALUE, der.data(), der.size()},
                                    {CKA_SUBJECT, subject.data(), subject.size()},
                                    {CKA_ID, id.data(), id.size()}};
  // An empty label leaves the attribute out altogether. The length is passed explicitly, so a
  // label may contain a NUL.
  if (!label.empty()) tmpl.push_back({CKA_LABEL, const_cast<char*>(label.data()), label.size()});
  CK_OBJECT_HANDLE h = 0;
  CK_SESSION_HANDLE s = P11W_GetOpSession(slot);
  EXPECT_EQ(slot->functionList->C_CreateObject(s, tmpl.data(), tmpl.size(), &h), CKR_OK);
  P11W_ReleaseOpSession(slot, s);
  return h;
}

// Takes over the string from the layer, frees it and returns a copy, so the comparisons can use it
// inline. A null answer reads as "(null)".
std::string Text(char* p) {
  std::string s = p ? p : "(null)";
  SMEM_Free(p);
  return s;
}

// Works through nicknames, matching certificates with keys by id, the all-zero id and searches on
// a token outside the process's built-in ones.
TEST_F(TokenLayer, CertificateObjectsOnAnOutsideToken) {
  std::string dir = TempDir("card");
  SecSlot* slot = SoftHsmToken(dir, "Card");
  if (!slot) FAIL() << "install softhsm2 (scripts/setup)";

  // Nicknames: the label, the other label, else the tail of the id.
  std::vector<uint8_t> idb = {1, 2, 0x0A, 0x0B, 0x0C};
  SecDatum alice = {0, reinterpret_cast<uint8_t*>(const_cast<char*>("Alice")), 5};
  SecDatum bob = {0, reinterpret_cast<uint8_t*>(const_cast<char*>("Bob")), 3};
  SecDatum id = {0, idb.data(), 5}, shortId = {0, idb.data() + 3, 2}, empty = {};
  EXPECT_EQ(Text(P11W_TokenNickname(slot, &alice, &bob, &id)), "Card:Alice");
  EXPECT_EQ(Text(P11W_TokenNickname(slot, &empty, &bob, &id)), "Card:Bob");
  // The tail is at most the last four bytes, so 01 02 0A 0B 0C shows as 020a0b0c. The two-byte id
  // is shown in full.
  EXPECT_EQ(Text(P11W_TokenNickname(slot, nullptr, nullptr, &id)), "Card:Cert ID 020a0b0c");
  EXPECT_EQ(Text(P11W_TokenNickname(slot, nullptr, nullptr, &shortId)), "Card:Cert ID 0b0c");
  SERR_Set(0);
  EXPECT_EQ(Text(P11W_TokenNickname(slot, nullptr, nullptr, nullptr)), "(null)");
  EXPECT_EQ(SERR_Get(), SECERR_BAD_DATA);
  SecSlot* builtin = P11W_InternalKeySlot();
  EXPECT_EQ(Text(P11W_TokenNickname(builtin, &alice, nullptr, &id)), "(null)");
  P11W_ReleaseSlot(builtin);

  // Alice's label was stored with its NUL; her key shares the certificate's id.
  CK_OBJECT_HANDLE aliceCert = CertObject(slot, std::string("Alice", 6), idb, 1);
  CK_OBJECT_HANDLE zeroCert = CertObject(slot, "Zero", {0, 0}, 2);
  CK_OBJECT_HANDLE noIdCert = CertObject(slot, "", {}, 3);
  CK_ULONG bits = 1024;
  uint8_t e[] = {1, 0, 1};
  CK_BBOOL t = CK_TRUE;
  CK_ATTRIBUTE pubT[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_PUBLIC_EXPONENT, e, 3}, {CKA_ID, idb.data(), 5}};
  CK_ATTRIBUTE privT[] = {{CKA_SIGN, &t, 1}, {CKA_ID, idb.data(), 5}};
  CK_MECHANISM gen = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pub = 0, priv = 0;
  ASSERT_EQ(slot->functionList->C_GenerateKeyPair(slot->defaultSession, &gen, pubT, 3, privT, 2, &pub, &priv), CKR_OK);

  SecCertNicknameQuery q = {"Card:Alice", nullptr, nullptr};
  // On success the query also returns the slot, with a reference that must be released; on failure
  // the slot stays null.
  EXPECT_EQ(P11W_FindCertObjectByNickname(&q), aliceCert);
  EXPECT_EQ(q.slot, slot);
  if (q.slot) P11W_ReleaseSlot(q.slot);
  q = {"Card:Carol", nullptr, nullptr};
  SERR_Set(0);
  EXPECT_EQ(P11W_FindCertObjectByNickname(&q), 0u);
  EXPECT_EQ(q.slot, nullptr);
  EXPECT_EQ(SERR_Get(), SSLERR_NO_CERTIFICATE);

  EXPECT_EQ(P11W_FindRelatedObject(slot, aliceCert, CKO_PRIVATE_KEY), priv);
  EXPECT_EQ(P11W_FindRelatedObject(slot, aliceCert, CKO_PUBLIC_KEY), pub);
  EXPECT_EQ(P11W_FindRelatedObject(slot, zeroCert, CKO_PRIVATE_KEY), 0u);
  EXPECT_EQ(P11W_FindPrivateKeyById(slot, &id), priv);
  SecPrivateKey* key = P11W_PrivateKeyById(slot, &id, nullptr);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->keyType, SKEY_RSA_KEY);
  EXPECT_EQ(key->owner, 0);  // a token object stays
  P11W_FreePrivateKey(key);

  // Two zero bytes count as a zero id, but a certificate stored with an empty id does not.
  EXPECT_EQ(P11W_ObjectHasZeroId(slot, zeroCert), 1);
  EXPECT_EQ(P11W_ObjectHasZeroId(slot, aliceCert), 0);
  EXPECT_EQ(P11W_ObjectHasZeroId(slot, noIdCert), 0);

  // Counting and visiting go past the ten handles of one search call.
  for (uint8_t i = 0; i < 10; i++) CertObject(slot, "many", {i}, uint8_t(10 + i));
  CK_OBJECT_CLASS cls = CKO_CERTIFICATE;
  CK_ATTRIBUTE certs[] = {{CKA_CLASS, &cls, sizeof cls}};
  // Three certificates from above and ten new ones make 13, so the search has to ask for a second
  // batch.
  EXPECT_EQ(P11W_CountObjects(slot, certs, 1), 13);
  std::vector<CK_OBJECT_HANDLE> seen;
  SecObjectTraversal visit = {[](SecSlot*, CK_OBJECT_HANDLE h, void* arg) {
                                static_cast<std::vector<CK_OBJECT_HANDLE>*>(arg)->push_back(h);
                                // The visitor returns 0 to go on, and the count afterwards shows
                                // that no object was passed over.
                                return 0;
                              },
                              &seen, certs, 1};
  EXPECT_EQ(P11W_TraverseObjects(slot, &visit), 0);
  EXPECT_EQ(seen.size(), 13u);

  SecSlot* where = nullptr;
  CK_ATTRIBUTE zero[] = {{CKA_LABEL, const_cast<char*>("Zero"), 4}, {CKA_CLASS, &cls, sizeof cls}};
  EXPECT_EQ(P11W_FindObjectInAnySlot(&where, zero, 2, nullptr), zeroCert);
  EXPECT_EQ(where, slot);
  if (where) P11W_ReleaseSlot(where);
  P11W_ReleaseSlot(slot);
  fs::remove_all(dir);
}

TEST(TokenTags, MissiTagsAreDsa) {
  // Three tags are mapped to 119, and 119 itself stays. The neighbours 51 and 56 and the unrelated
  // 16 come back unchanged, which catches a range test where single values are meant.
  for (auto [tag, want] : {std::pair{52, 119}, {55, 119}, {121, 119}, {119, 119}, {16, 16}, {56, 56}, {51, 51}})
    EXPECT_EQ(P11W_NormalizeDsaTag(tag), want) << tag;
}

}  // namespace

namespace {

// The target refuses C_UnwrapKey, so the key has to be unwrapped on the built-in token and then
// copied over. The result must live on the target and have the same modulus as the original.
TEST_F(TokenLayer, PrivateKeyThatATokenCannotUnwrapIsCopiedThere) {
  Knobs knobs;
  knobs.noUnwrap = true;
  SecModule* m = LoadTestModule(knobs);
  SecSlot* target = m->slots[0];
  SecSlot* crypto = P11W_InternalCryptoSlot();
  int bits = 512;
  SecPublicKey* pub = nullptr;
  SecPrivateKey* priv = P11W_GenerateKeyPair(crypto, CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, &pub, 0, 0, nullptr);
  ASSERT_NE(priv, nullptr);
  std::vector<uint8_t> kekBytes(24, 0x4b), ivb(8, 0x21), wrapped(1024);
  SecDatum kv = {0, kekBytes.data(), 24}, iv = {0, ivb.data(), 8};
  SecSymKey* kek = P11W_ImportSymKey(crypto, CKM_DES3_CBC_PAD, 2, CKA_WRAP, &kv, nullptr);
  ASSERT_NE(kek, nullptr);
  CK_MECHANISM pad = {CKM_DES3_CBC_PAD, ivb.data(), 8};
  // Holds the room in the buffer before the call and the real length after it, which w then uses.
  CK_ULONG wl = wrapped.size();
  ASSERT_EQ(
      crypto->functionList->C_WrapKey(crypto->defaultSession, &pad, kek->objectID, priv->objectID, wrapped.data(), &wl),
      CKR_OK);
  SecDatum w = {0, wrapped.data(), uint32_t(wl)};
  SecPrivateKey* copy =
      P11W_UnwrapPrivateKey(target, kek, CKM_DES3_CBC_PAD, &iv, &w, "copied", &pub->u.rsa.modulus, 0, 0, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->slot, target);
  EXPECT_EQ(copy->keyType, SKEY_RSA_KEY);
  SecDatum a = {}, b = {};
  ASSERT_EQ(P11W_ReadAttribute(target, copy->objectID, CKA_MODULUS, nullptr, &a), 0);
  ASSERT_EQ(P11W_ReadAttribute(crypto, priv->objectID, CKA_MODULUS, nullptr, &b), 0);
  auto digits = [](const SecDatum& d) {
    std::string h = ToHex(d.data, d.len);
    // Cuts leading zeros in whole bytes: rounding the position down to an even number turns "00c1"
    // into "c1" but leaves "05" as it is.
    return h.substr(h.find_first_not_of('0') & ~size_t(1));
  };
  EXPECT_EQ(digits(a), digits(b));  // the copy drops the leading zero
  SDATUM_Release(&a, 0);
  SDATUM_Release(&b, 0);
  // Wrong bytes fail on both tokens.
  wrapped[0] ^= 0xff;
  // The last byte damages the block that holds the padding and the first one damages the start of
  // the key. w points at the same buffer, so it sees both changes.
  wrapped[wl - 1] ^= 0xff;
  EXPECT_EQ(P11W_UnwrapPrivateKey(target, kek, CKM_DES3_CBC_PAD, &iv, &w, "copied", &pub->u.rsa.modulus, 0, 0, nullptr),
            nullptr);
  P11W_FreePrivateKey(copy);
  P11W_FreeSymKey(kek);
  P11W_FreePrivateKey(priv);
  P11W_FreePublicKey(pub);
  P11W_ReleaseSlot(crypto);
  P11W_ReleaseModule(m);
}

// SHA-1 over three updates through a digest context on the slot; empty on
// failure.
std::string Sha1Three(SecSlot* slot, uint8_t fill) {
  SecCryptoContext* cx = P11W_NewContext(CKM_SHA_1, slot, P11W_DIGEST_OPERATION, nullptr, nullptr);
  if (!cx) return {};
  std::vector<uint8_t> in(16, fill);
  // Once a step fails the later ones are skipped through ok, but the context is freed on either
  // path.
  bool ok = P11W_BeginContext(cx) == 0;
  for (int i = 0; i < 3 && ok; i++) ok = P11W_DigestOp(cx, in.data(), 16) == 0;
  uint8_t out[20];
  uint32_t n = 0;
  ok = ok && P11W_FinishContext(cx, out, &n, sizeof out) == 0 && n == 20;
  P11W_FreeContext(cx, 1);
  return ok ? ToHex(out, 20) : std::string();
}

// Passed to the second thread by pointer. The thread sets done after out, so the test reads out
// once it has seen done.
struct DigestJob {
  SecSlot* slot;
  std::string out;
  bool done = false;
};

TEST_F(TokenLayer, ThreadsSharingTheDefaultSessionKeepTheirOwnOperations) {
  // Time slices off: the token double's yields alone switch threads, in the
  // middle of each context's calls on the one shared session.
  static const bool runtime = (setenv("ZQPR_NOCLOCK", "1", 0), PR_Init("main", 24, 0, 0), true);
  // The static initialiser above runs once per process, however often the test is repeated. It
  // sets the variable before PR_Init, so the runtime starts with it in place, and an existing
  // value is kept.
  ASSERT_TRUE(runtime);
  std::string wantA, wantB;
  for (auto [fill, want] : {std::pair{uint8_t(0xa1), &wantA}, std::pair{uint8_t(0xb2), &wantB}}) {
    // 48 bytes in one call must hash to the same value as the three updates of 16 in Sha1Three.
    std::vector<uint8_t> all(48, fill);
    uint8_t d[20];
    ASSERT_EQ(P11W_HashBuffer(4, d, all.data(), 48), 0);
    *want = ToHex(d, 20);
  }
  Knobs one;
  one.oneSession = true;
  SecModule* m = LoadTestModule(one);
  SecSlot* shared = m->slots[1];
  ASSERT_TRUE(shared->singleSession);
  ASSERT_EQ(Sha1Three(shared, 0xa1), wantA);  // alone, it works
  // Turned on after the load and the solo run, so the yields begin where the two digests overlap.
  // A session holds one digest operation at a time, so without care in the layer the second start
  // would disturb the first.
  gKnobs.yieldInOperations = true;
  DigestJob other{shared, {}};
  RtThread* t = PR_ThreadCreate("other", 24, 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(PR_ThreadStart(
                t,
                [](void* a, void*) {
                  auto* job = static_cast<DigestJob*>(a);
                  job->out = Sha1Three(job->slot, 0xb2);
                  job->done = true;
                },
                &other, nullptr),
            0);
  std::string mine = Sha1Three(shared, 0xa1);
  // The limit turns a hang into a failed test. The job sits on this stack, so the test has to wait
  // for the thread before it may end.
  for (int i = 0; i < 100000 && !other.done; i++) PR_ThreadYield();
  gKnobs.yieldInOperations = false;
  ASSERT_TRUE(other.done);
  EXPECT_EQ(mine, wantA);
  EXPECT_EQ(other.out, wantB);
  P11W_ReleaseModule(m);
}

// Copies a sensitive private key inside the token and signs with the copy after the original is
// gone. The public half from the generation still has to verify the signature.
TEST_F(TokenLayer, AnOwnedCopyOfAPrivateKeySigns) {
  SecSlot* crypto = P11W_InternalCryptoSlot();
  int bits = 512;
  SecPublicKey* pub = nullptr;
  SecPrivateKey* priv = P11W_GenerateKeyPair(crypto, CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, &pub, 0, 1, nullptr);
  ASSERT_NE(priv, nullptr);
  CK_OBJECT_HANDLE copied = P11W_CopyObject(crypto, priv->objectID);
  ASSERT_NE(copied, 0u);
  // A sensitive key: its private values live only inside the token.
  SecPrivateKey* copy = P11W_NewPrivateKey(crypto, priv->keyType, 1, copied, nullptr);
  ASSERT_NE(copy, nullptr);
  // The original goes first: the copy stands alone.
  P11W_FreePrivateKey(priv);
  const uint8_t digest[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  SecDatum d = {0, const_cast<uint8_t*>(digest), 20};
  std::vector<uint8_t> sig(64);
  SecDatum s = {0, sig.data(), 64};
  ASSERT_EQ(P11W_Sign(copy, &s, &d), 0) << SERR_Get();
  EXPECT_EQ(P11W_Verify(pub, &s, &d, nullptr), 0);
  // Still sensitive: the private exponent does not come out.
  SecDatum exponent = {};
  // Two outcomes are accepted: the read fails, or it succeeds with no bytes. Any bytes of the
  // exponent would fail the test.
  if (P11W_ReadAttribute(crypto, copy->objectID, CKA_PRIVATE_EXPONENT, nullptr, &exponent) == 0) {
    EXPECT_EQ(exponent.len, 0u);
    SDATUM_Release(&exponent, 0);
  }
  P11W_FreePrivateKey(copy);
  P11W_FreePublicKey(pub);
  P11W_ReleaseSlot(crypto);
}

}  // namespace
