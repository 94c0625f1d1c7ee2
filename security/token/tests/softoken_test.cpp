// The built-in token through its own function list: slots and sessions,
// login against an in-memory key database, objects, operations and keys.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "pkitest.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/sechash.h"
#include "security/token/secpbe.h"
#include "security/token/secrsa.h"
#include "security/token/tokendb.h"
#include "testhex.h"

namespace {
using sectest::ToHex;

// Tests the built-in token through its PKCS #11 function list and, in the later key tests, through
// the P11W layer above it. The list is fetched and initialized once here and shared, so tests
// close their sessions to leave no objects or login behind. Slot 1 does cryptography in read-only
// sessions without a login, while slot 2 keeps keys in an installed database. The databases are
// tables of callbacks over memory: a test installs one, clears what it stores and sets it back to
// null at the end. Tests of the P11W layer also shut the module list down and start it again
// around their work.
CK_FUNCTION_LIST_PTR L() {
  static CK_FUNCTION_LIST_PTR list = [] {
    CK_FUNCTION_LIST_PTR l = nullptr;
    P11W_InternalFunctionList(&l);
    l->C_Initialize(nullptr);
    return l;
  }();
  return list;
}

// A key database held in memory: a password check made from the key.
struct MemoryKeyDb {
  // A static inside the function is constructed on first use, and the reference lets callers
  // assign to it. It holds the hash of the password, not the password.
  static std::string& Check() {
    static std::string check;
    return check;
  }
  static bool& Has() {
    static bool has = false;
    return has;
  }
  static int HasPassword() { return Has() ? 1 : 0; }
  // The caller receives a heap item with the 20-byte SHA-1 of the PIN. The other callbacks take
  // such a hash and never see the PIN itself.
  static SecDatum* Hash(const uint8_t* pin, uint32_t len) {
    auto* item = static_cast<SecDatum*>(SMEM_ZAlloc(sizeof(SecDatum)));
    SDATUM_Alloc(nullptr, item, 20);
    SCRY_Sha1Buffer(item->data, pin, len);
    item->len = 20;
    return item;
  }
  static int CheckPassword(const SecDatum* key) {
    // The condition covers the whole of the && expression, so with no password set the answer is
    // -1 even for equal bytes. The string is built with a length because a hash may contain zero
    // bytes.
    return Has() && Check() == std::string(reinterpret_cast<char*>(key->data), key->len) ? 0 : -1;
  }
  static int SetPassword(const SecDatum* key) {
    // Stores the new hash and marks the password as present, which HasPassword reports from then
    // on.
    Check().assign(reinterpret_cast<char*>(key->data), key->len);
    Has() = true;
    return 0;
  }
  static int ChangePassword(const SecDatum* oldKey, const SecDatum* newKey) {
    // With a wrong old password the stored hash stays as it was.
    if (CheckPassword(oldKey) != 0) return -1;
    return SetPassword(newKey);
  }
};

// Filled by position, so the order must follow SecTokenDatabase: five password callbacks, then
// five unused entries. The certificate callbacks come after these and are left empty.
const SecTokenDatabase kMemoryDb = {MemoryKeyDb::HasPassword,
                                    MemoryKeyDb::Hash,
                                    MemoryKeyDb::CheckPassword,
                                    MemoryKeyDb::SetPassword,
                                    MemoryKeyDb::ChangePassword,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr};

// Asks for a read and write session by default. Slot 1 opens it as read-only all the same, and a
// failed open is recorded as a test failure and yields 0.
CK_SESSION_HANDLE Open(CK_SLOT_ID slot, CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION) {
  CK_SESSION_HANDLE h = 0;
  EXPECT_EQ(L()->C_OpenSession(slot, flags, nullptr, nullptr, &h), CKR_OK);
  return h;
}

CK_OBJECT_HANDLE SecretKey(CK_SESSION_HANDLE h, CK_KEY_TYPE kt, std::vector<uint8_t> value, bool sign = false,
                           bool sensitive = false) {
  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  CK_BBOOL t = CK_TRUE, s = sensitive;
  // CKA_SIGN stands last so that it can be cut off: without sign the call passes 4 attributes,
  // with it 5. The template points at the parameters, which live until the call returns.
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls},
                         {CKA_KEY_TYPE, &kt, sizeof kt},
                         {CKA_VALUE, value.data(), value.size()},
                         {CKA_SENSITIVE, &s, 1},
                         {CKA_SIGN, &t, CK_ULONG(sign ? 1 : 0)}};
  CK_OBJECT_HANDLE k = 0;
  EXPECT_EQ(L()->C_CreateObject(h, tmpl, sign ? 5 : 4, &k), CKR_OK);
  return k;
}

// Reads the length with a null pointer, then the bytes. It expects both calls to succeed, so it is
// of no use for a sensitive key.
std::vector<uint8_t> Value(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o) {
  CK_ATTRIBUTE a = {CKA_VALUE, nullptr, 0};
  EXPECT_EQ(L()->C_GetAttributeValue(h, o, &a, 1), CKR_OK);
  std::vector<uint8_t> v(a.ulValueLen);
  a.pValue = v.data();
  EXPECT_EQ(L()->C_GetAttributeValue(h, o, &a, 1), CKR_OK);
  return v;
}

TEST(BuiltinToken, SlotsMechanismsAndSessionHandles) {
  CK_SLOT_ID slots[2];
  CK_ULONG n = 2;
  ASSERT_EQ(L()->C_GetSlotList(CK_FALSE, slots, &n), CKR_OK);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(slots[0], 1u);
  EXPECT_EQ(slots[1], 2u);
  // With room for one handle the call fails but still reports the 2 it needs, so a caller can
  // enlarge its buffer and ask again.
  n = 1;
  EXPECT_EQ(L()->C_GetSlotList(CK_FALSE, slots, &n), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(n, 2u);
  // The mechanism counts per slot are fixed here, so adding or removing a mechanism means changing
  // these numbers.
  for (auto [slot, count] : {std::pair<CK_SLOT_ID, CK_ULONG>{1, 80}, {2, 24}}) {
    CK_ULONG c = 0;
    ASSERT_EQ(L()->C_GetMechanismList(slot, nullptr, &c), CKR_OK);
    EXPECT_EQ(c, count);
  }
  CK_MECHANISM_INFO mi;
  // Slot 2 exists but does not offer DES, which gives a different error from a slot that does not
  // exist, as with 9 below.
  EXPECT_EQ(L()->C_GetMechanismInfo(2, CKM_DES_CBC, &mi), CKR_MECHANISM_INVALID);
  EXPECT_EQ(L()->C_GetMechanismInfo(9, CKM_DES_CBC, &mi), CKR_SLOT_ID_INVALID);
  EXPECT_EQ(L()->C_InitToken(1, nullptr, 0, nullptr), CKR_HOST_MEMORY);
  EXPECT_EQ(L()->version.major, 1);
  EXPECT_EQ(L()->version.minor, 10);

  CK_SESSION_HANDLE s1 = Open(1), s2 = Open(2);
  // The top bit of a session handle tells the slots apart: clear for slot 1 and set for slot 2.
  EXPECT_EQ(s1 & 0x80000000, 0u);
  EXPECT_EQ(s2 & 0x80000000, 0x80000000u);
  CK_SESSION_INFO si;
  ASSERT_EQ(L()->C_GetSessionInfo(s1, &si), CKR_OK);
  // The open asked for writing, and slot 1 answered with a read-only public session. That is why
  // the token object below is refused with CKR_SESSION_READ_ONLY.
  EXPECT_EQ(si.flags & CKF_RW_SESSION, 0u);
  EXPECT_EQ(si.state, CKS_RO_PUBLIC_SESSION);
  // Slot 1 has no user to log in, so the user type is refused and not the PIN.
  EXPECT_EQ(L()->C_Login(s1, CKU_USER, nullptr, 0), CKR_USER_TYPE_INVALID);
  CK_OBJECT_CLASS cls = CKO_DATA;
  CK_BBOOL t = CK_TRUE;
  CK_ATTRIBUTE tok[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_TOKEN, &t, 1}};
  CK_OBJECT_HANDLE o;
  EXPECT_EQ(L()->C_CreateObject(s1, tok, 2, &o), CKR_SESSION_READ_ONLY);
  EXPECT_EQ(L()->C_CloseSession(s1), CKR_OK);
  EXPECT_EQ(L()->C_CloseSession(s2), CKR_OK);
  EXPECT_EQ(L()->C_CloseSession(s2), CKR_SESSION_HANDLE_INVALID);
}

TEST(BuiltinToken, FirstPasswordThroughSecurityOfficer) {
  P11W_SetTokenDatabase(&kMemoryDb);
  // The flag is a static that outlives tests, so it is cleared before the token is asked about its
  // state.
  MemoryKeyDb::Has() = false;
  L()->C_CloseAllSessions(2);  // sessions other code holds would keep the slot logged in
  CK_TOKEN_INFO ti;
  ASSERT_EQ(L()->C_GetTokenInfo(2, &ti), CKR_OK);
  // Without a password the flags are 0x8004. After C_InitPIN they are 0x800C, so setting the
  // password adds the bit 8 and changes nothing else.
  EXPECT_EQ(ti.flags, 0x8004u);
  CK_SESSION_HANDLE h = Open(2);
  // At 256 characters the PIN is turned down for its length, before any question of whether it is
  // right.
  std::string longPin(256, 'x');
  EXPECT_EQ(L()->C_Login(h, CKU_SO, reinterpret_cast<CK_CHAR_PTR>(longPin.data()), 256), CKR_PIN_LEN_RANGE);
  // While no password exists, the security officer logs in with an empty PIN. This is the way to
  // set the first password.
  ASSERT_EQ(L()->C_Login(h, CKU_SO, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>("")), 0), CKR_OK);
  EXPECT_EQ(L()->C_Login(h, CKU_SO, nullptr, 0), CKR_USER_ALREADY_LOGGED_IN);
  CK_SESSION_INFO si;
  L()->C_GetSessionInfo(h, &si);
  EXPECT_EQ(si.state, CKS_RW_SO_FUNCTIONS);
  // The length is 6, without the terminator. The PIN goes into the database as a hash, and the
  // user login further down is checked against it.
  ASSERT_EQ(L()->C_InitPIN(h, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>("secret")), 6), CKR_OK);
  ASSERT_EQ(L()->C_GetTokenInfo(2, &ti), CKR_OK);
  EXPECT_EQ(ti.flags, 0x800Cu);
  // The last session's close logs the slot out.
  ASSERT_EQ(L()->C_CloseSession(h), CKR_OK);
  h = Open(2);
  L()->C_GetSessionInfo(h, &si);
  EXPECT_EQ(si.state, CKS_RW_PUBLIC_SESSION);
  // The wrong PIN hashes to other bytes, so CheckPassword returns -1. The failed try does not stop
  // the right PIN from working next.
  EXPECT_EQ(L()->C_Login(h, CKU_USER, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>("wrong")), 5), CKR_PIN_INCORRECT);
  EXPECT_EQ(L()->C_Login(h, CKU_USER, reinterpret_cast<CK_CHAR_PTR>(const_cast<char*>("secret")), 6), CKR_OK);
  L()->C_GetSessionInfo(h, &si);
  EXPECT_EQ(si.state, CKS_RW_USER_FUNCTIONS);
  // Sessions are closed while the database is still installed, and the static flag is reset for
  // whichever test comes next.
  L()->C_CloseAllSessions(2);
  P11W_SetTokenDatabase(nullptr);
  MemoryKeyDb::Has() = false;
}

TEST(BuiltinToken, ObjectRulesAndAttributes) {
  CK_SESSION_HANDLE h = Open(1);
  CK_OBJECT_CLASS data = CKO_DATA;
  // Only the class is given. The token must supply the other attributes of a data object itself,
  // and the queries below find them present with length 0.
  CK_ATTRIBUTE plain[] = {{CKA_CLASS, &data, sizeof data}};
  CK_OBJECT_HANDLE o;
  ASSERT_EQ(L()->C_CreateObject(h, plain, 1, &o), CKR_OK);
  CK_ATTRIBUTE app[] = {{CKA_APPLICATION, nullptr, 0}, {CKA_VALUE, nullptr, 0}};
  ASSERT_EQ(L()->C_GetAttributeValue(h, o, app, 2), CKR_OK);
  EXPECT_EQ(app[0].ulValueLen, 0u);
  EXPECT_EQ(app[1].ulValueLen, 0u);
  // Starts at 7 so that the 0 checked below must have been written by the call.
  CK_ULONG size = 7;
  EXPECT_EQ(L()->C_GetObjectSize(h, o, &size), CKR_OK);
  EXPECT_EQ(size, 0u);

  CK_OBJECT_HANDLE des = SecretKey(h, CKK_DES, std::vector<uint8_t>(8, 0));
  // DES bytes carry odd parity: 00 has an even number of one bits, so its lowest bit is set and it
  // reads back as 01.
  EXPECT_EQ(ToHex(Value(h, des)), "0101010101010101");
  CK_OBJECT_HANDLE hidden = SecretKey(h, CKK_GENERIC_SECRET, {1, 2, 3}, false, true);
  CK_ATTRIBUTE v = {CKA_VALUE, nullptr, 0};
  // The refusal comes even for a length query, so not so much as the size of a sensitive value is
  // told.
  EXPECT_EQ(L()->C_GetAttributeValue(h, hidden, &v, 1), CKR_ATTRIBUTE_SENSITIVE);
  uint8_t small[1];
  CK_ATTRIBUTE shortBuf = {CKA_VALUE, small, 1};
  EXPECT_EQ(L()->C_GetAttributeValue(h, des, &shortBuf, 1), CKR_BUFFER_TOO_SMALL);
  // A buffer that is too small gets no partial value, and its length is set to the largest
  // CK_ULONG to mark it unusable.
  EXPECT_EQ(shortBuf.ulValueLen, CK_ULONG(-1));

  // Attribute writes: one-way, fixed and missing attributes are refused.
  CK_BBOOL f = CK_FALSE;
  const char label[] = "mine";
  // Sensitive may be turned on but not off, the value and the token mark are fixed at creation,
  // and the last type is one that the key does not have. The label is the one write that passes.
  struct {
    CK_ATTRIBUTE a;
    CK_RV rv;
  } writes[] = {
      {{CKA_SENSITIVE, &f, 1}, CKR_ATTRIBUTE_READ_ONLY},
      {{CKA_LABEL, const_cast<char*>(label), 4}, CKR_OK},
      {{CKA_VALUE, small, 1}, CKR_ATTRIBUTE_READ_ONLY},
      {{CKA_TOKEN, &f, 1}, CKR_ATTRIBUTE_READ_ONLY},
      {{CKA_SUBJECT + 0x1000, small, 1}, CKR_ATTRIBUTE_TYPE_INVALID},
  };
  for (auto& w : writes) EXPECT_EQ(L()->C_SetAttributeValue(h, hidden, &w.a, 1), w.rv) << std::hex << w.a.type;

  CK_BBOOL t = CK_TRUE;
  CK_ATTRIBUTE tokData[] = {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &t, 1}};
  CK_SESSION_HANDLE rw = Open(2);
  // This session may write, unlike the one on slot 1, so here it is the data object itself that is
  // refused as a token object.
  EXPECT_EQ(L()->C_CreateObject(rw, tokData, 2, &o), CKR_ATTRIBUTE_VALUE_INVALID);

  // Search hands the handles out one by one.
  CK_KEY_TYPE kt = CKK_DES;
  CK_ATTRIBUTE byType[] = {{CKA_KEY_TYPE, &kt, sizeof kt}};
  // A second DES key for the search. 0x40 has a single one bit, so its parity is already odd.
  SecretKey(h, CKK_DES, std::vector<uint8_t>(8, 0x40));
  ASSERT_EQ(L()->C_FindObjectsInit(h, byType, 1), CKR_OK);
  std::vector<CK_OBJECT_HANDLE> found;
  CK_OBJECT_HANDLE one;
  CK_ULONG got;
  while (L()->C_FindObjects(h, &one, 1, &got) == CKR_OK && got == 1) found.push_back(one);
  // des and the key just made. The generic secret and the data object do not match the key type.
  // The count also relies on earlier tests having closed their sessions on this slot, since a
  // session's objects go with it.
  EXPECT_EQ(found.size(), 2u);
  EXPECT_EQ(L()->C_DestroyObject(h, des), CKR_OK);
  // A destroyed handle must not be accepted again, either as the old object or as another one.
  EXPECT_EQ(L()->C_DestroyObject(h, des), CKR_OBJECT_HANDLE_INVALID);
  L()->C_CloseSession(h);
  L()->C_CloseSession(rw);
}

TEST(BuiltinToken, PaddedDesAndOperationHolders) {
  CK_SESSION_HANDLE h = Open(1);
  CK_OBJECT_HANDLE key = SecretKey(h, CKK_DES, {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1});
  CK_OBJECT_HANDLE des3 = SecretKey(h, CKK_DES3, std::vector<uint8_t>(24, 0x23));
  uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CK_MECHANISM cbc = {CKM_DES_CBC, iv, 8}, pad = {CKM_DES_CBC_PAD, iv, 8}, md5 = {CKM_MD5, nullptr, 0};
  // Single DES does not take a triple DES key. The failed start leaves no operation behind, as the
  // next one succeeds.
  EXPECT_EQ(L()->C_EncryptInit(h, &cbc, des3), CKR_KEY_TYPE_INCONSISTENT);
  ASSERT_EQ(L()->C_EncryptInit(h, &pad, key), CKR_OK);
  // A session holds one encryption at a time. The digest started below has a place of its own and
  // runs beside it.
  EXPECT_EQ(L()->C_EncryptInit(h, &pad, key), CKR_OPERATION_ACTIVE);
  EXPECT_EQ(L()->C_DigestInit(h, &md5), CKR_OK);
  uint8_t plain[8] = {'c', 'o', 'r', 'v', 'a', 'n', 'i', 's'}, ct[32], back[32];
  // Room for the output, not its size: the 5 input bytes do not fill an 8-byte block, so nothing
  // comes out yet and n becomes 0.
  CK_ULONG n = 5;
  ASSERT_EQ(L()->C_EncryptUpdate(h, plain, 5, ct, &n), CKR_OK);
  EXPECT_EQ(n, 0u);
  CK_ULONG m = sizeof ct;
  ASSERT_EQ(L()->C_EncryptUpdate(h, plain + 5, 3, ct, &m), CKR_OK);
  // The space left after the m bytes written so far. The final call writes behind them.
  CK_ULONG f = sizeof ct - m;
  ASSERT_EQ(L()->C_EncryptFinal(h, ct + m, &f), CKR_OK);
  // The 8 data bytes fill a block exactly, and the padding then adds a whole block of its own: 8 +
  // 8 = 16. How the two calls share the 16 bytes is left open.
  EXPECT_EQ(m + f, 16u);
  // One-shot gives the same bytes, and the decryption drops the pad block.
  uint8_t ct2[32];
  CK_ULONG n2 = sizeof ct2;
  // The same initialization vector comes from pad again, so the bytes must equal those of the run
  // in parts. Its final call has ended that operation, so a new one may start.
  ASSERT_EQ(L()->C_EncryptInit(h, &pad, key), CKR_OK);
  ASSERT_EQ(L()->C_Encrypt(h, plain, 8, ct2, &n2), CKR_OK);
  ASSERT_EQ(n2, 16u);
  EXPECT_EQ(ToHex(ct, 16), ToHex(ct2, 16));
  CK_ULONG bn = sizeof back;
  ASSERT_EQ(L()->C_DecryptInit(h, &pad, key), CKR_OK);
  ASSERT_EQ(L()->C_Decrypt(h, ct2, 16, back, &bn), CKR_OK);
  // bn comes back as 8, not 16, because the decryption has checked and removed the padding.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), bn), "corvanis");
  // A null digest buffer ends the digest.
  CK_ULONG dl = 16;
  EXPECT_EQ(L()->C_DigestFinal(h, nullptr, &dl), CKR_OK);
  EXPECT_EQ(dl, 0u);
  EXPECT_EQ(L()->C_DigestUpdate(h, plain, 1), CKR_OPERATION_NOT_INITIALIZED);
  L()->C_CloseSession(h);
}

// The dual calls give the cipher's bytes and hash the plaintext: the input
// when encrypting, the output when decrypting.
TEST(BuiltinToken, DualCallsHashThePlaintext) {
  CK_SESSION_HANDLE h = Open(1);
  CK_OBJECT_HANDLE des = SecretKey(h, CKK_DES, {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1});
  // Made with the signing mark because the MAC operations below need it. The DES key goes without.
  CK_OBJECT_HANDLE mk = SecretKey(h, CKK_GENERIC_SECRET, std::vector<uint8_t>(20, 0x0b), true);
  uint8_t iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CK_MECHANISM cbc = {CKM_DES_CBC, iv, 8}, md5 = {CKM_MD5, nullptr, 0}, hmac = {CKM_SHA_1_HMAC, nullptr, 0};
  uint8_t plain[16], ct[16], ref[16], back[16], md[16], want[16], mac[20], refMac[20];
  // The values wrap at 256, as in i = 9 giving 262 and so 6. The 16 bytes differ from one another,
  // so swapped or repeated blocks would show.
  for (int i = 0; i < 16; i++) plain[i] = uint8_t(i * 29 + 1);
  SCRY_Md5Buffer(want, plain, 16);
  CK_ULONG n = 16, ml = 16, macLen = 20;
  // Reference results from separate single calls: ref is the ciphertext, want the MD5 and refMac
  // the HMAC of the same plaintext. The dual calls must reproduce them.
  ASSERT_EQ(L()->C_EncryptInit(h, &cbc, des), CKR_OK);
  ASSERT_EQ(L()->C_Encrypt(h, plain, 16, ref, &n), CKR_OK);
  ASSERT_EQ(L()->C_SignInit(h, &hmac, mk), CKR_OK);
  ASSERT_EQ(L()->C_Sign(h, plain, 16, refMac, &macLen), CKR_OK);

  // The one-shot calls above have finished their operations, so neither half of the dual call is
  // under way.
  EXPECT_EQ(L()->C_DigestEncryptUpdate(h, plain, 16, ct, &n), CKR_OPERATION_NOT_INITIALIZED);
  ASSERT_EQ(L()->C_EncryptInit(h, &cbc, des), CKR_OK);
  ASSERT_EQ(L()->C_DigestInit(h, &md5), CKR_OK);
  // The length goes in as room and comes out as size, so it is set anew before it is used again.
  n = 16;
  ASSERT_EQ(L()->C_DigestEncryptUpdate(h, plain, 16, ct, &n), CKR_OK);
  ASSERT_EQ(L()->C_DigestFinal(h, md, &ml), CKR_OK);
  EXPECT_EQ(ToHex(ct, n), ToHex(ref, 16));
  EXPECT_EQ(ToHex(md, ml), ToHex(want, 16));
  // The dual call feeds the cipher but does not end it. Without this, the next C_EncryptInit on
  // the session would find an operation still active.
  L()->C_EncryptFinal(h, ct, &n);

  ASSERT_EQ(L()->C_DecryptInit(h, &cbc, des), CKR_OK);
  ASSERT_EQ(L()->C_DigestInit(h, &md5), CKR_OK);
  n = 16;
  // Starts from the ciphertext and must yield the same MD5 as want. Hashing the input instead
  // would give a different digest.
  ASSERT_EQ(L()->C_DecryptDigestUpdate(h, ref, 16, back, &n), CKR_OK);
  ml = 16;
  ASSERT_EQ(L()->C_DigestFinal(h, md, &ml), CKR_OK);
  EXPECT_EQ(ToHex(back, n), ToHex(plain, 16));
  EXPECT_EQ(ToHex(md, ml), ToHex(want, 16));
  // Ends the decryption, which would otherwise be in the way of the one started for the
  // verification below.
  L()->C_DecryptFinal(h, back, &n);

  ASSERT_EQ(L()->C_EncryptInit(h, &cbc, des), CKR_OK);
  ASSERT_EQ(L()->C_SignInit(h, &hmac, mk), CKR_OK);
  n = 16;
  // The MAC takes the digest's place here, again over the plaintext that goes in.
  ASSERT_EQ(L()->C_SignEncryptUpdate(h, plain, 16, ct, &n), CKR_OK);
  macLen = 20;
  ASSERT_EQ(L()->C_SignFinal(h, mac, &macLen), CKR_OK);
  EXPECT_EQ(ToHex(ct, n), ToHex(ref, 16));
  EXPECT_EQ(ToHex(mac, macLen), ToHex(refMac, 20));
  L()->C_EncryptFinal(h, ct, &n);

  CK_OBJECT_CLASS cls = CKO_SECRET_KEY;
  CK_KEY_TYPE kt = CKK_GENERIC_SECRET;
  CK_BBOOL t = CK_TRUE;
  std::vector<uint8_t> mv(20, 0x0b);
  // The same 20 bytes as mk, but allowed to verify, which SecretKey cannot ask for.
  CK_ATTRIBUTE vt[] = {{CKA_CLASS, &cls, sizeof cls},
                       {CKA_KEY_TYPE, &kt, sizeof kt},
                       {CKA_VALUE, mv.data(), mv.size()},
                       {CKA_VERIFY, &t, 1}};
  CK_OBJECT_HANDLE vk = 0;
  ASSERT_EQ(L()->C_CreateObject(h, vt, 4, &vk), CKR_OK);
  ASSERT_EQ(L()->C_DecryptInit(h, &cbc, des), CKR_OK);
  ASSERT_EQ(L()->C_VerifyInit(h, &hmac, vk), CKR_OK);
  n = 16;
  ASSERT_EQ(L()->C_DecryptVerifyUpdate(h, ref, 16, back, &n), CKR_OK);
  // refMac was made over the plaintext, so success shows that the verification was fed the
  // decrypted output and not ref.
  EXPECT_EQ(L()->C_VerifyFinal(h, refMac, 20), CKR_OK);
  EXPECT_EQ(ToHex(back, n), ToHex(plain, 16));
  L()->C_CloseSession(h);
}

TEST(BuiltinToken, DigestStateMovesBetweenSessions) {
  CK_SESSION_HANDLE a = Open(1), b = Open(1);
  CK_MECHANISM md5 = {CKM_MD5, nullptr, 0};
  ASSERT_EQ(L()->C_DigestInit(a, &md5), CKR_OK);
  // 20 bytes, less than one 64-byte MD5 block. They are still waiting to be hashed when the state
  // is saved, so the state has to carry them along.
  const char* first = "The quick brown fox ";
  const char* second = "jumps over the lazy dog";
  L()->C_DigestUpdate(a, reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>(first)), std::strlen(first));
  CK_ULONG len = 0;
  // A null buffer asks for the size of the state. The expected 96 pins its layout.
  ASSERT_EQ(L()->C_GetOperationState(a, nullptr, &len), CKR_OK);
  EXPECT_EQ(len, 96u);
  std::vector<uint8_t> state(len);
  ASSERT_EQ(L()->C_GetOperationState(a, state.data(), &len), CKR_OK);
  // Session b never started a digest: restoring the state starts it there. The two zeros are key
  // handles, which a plain digest does not need.
  ASSERT_EQ(L()->C_SetOperationState(b, state.data(), len, 0, 0), CKR_OK);
  L()->C_DigestUpdate(b, reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>(second)), std::strlen(second));
  uint8_t md[16];
  CK_ULONG ml = sizeof md;
  ASSERT_EQ(L()->C_DigestFinal(b, md, &ml), CKR_OK);
  // The MD5 of the whole sentence. Losing the first 20 bytes in the move would give another value.
  EXPECT_EQ(ToHex(md, 16), "9e107d9d372bb6826bd81d3542a419d6");
  L()->C_CloseSession(a);
  L()->C_CloseSession(b);
}

// Computes the expected digest with the hash functions themselves, past the token. Both MD5 and
// MD2 give 16 bytes, the starting value of n, and SHA-1 raises it to 20.
std::string Reference(CK_MECHANISM_TYPE mech, const std::string& text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  uint8_t d[20];
  uint32_t n = 16;
  if (mech == CKM_SHA_1) {
    SCRY_Sha1Buffer(d, p, uint32_t(text.size()));
    n = 20;
  } else if (mech == CKM_MD5) {
    SCRY_Md5Buffer(d, p, uint32_t(text.size()));
  } else {
    // MD2 is run through a context of its own, created and destroyed here.
    SMd2Context* cx = SCRY_Md2NewContext();
    SCRY_Md2Begin(cx);
    SCRY_Md2Update(cx, p, uint32_t(text.size()));
    SCRY_Md2End(cx, d, &n, 16);
    SCRY_Md2DestroyContext(cx, 1);
  }
  return ToHex(d, n);
}

// Digests one after another on one session, the mechanism changing, one
// left unfinished by a state restore and one ended without output: each
// starts from nothing, whatever the one before left behind.
TEST(BuiltinToken, SuccessiveDigestsOnASessionStartFresh) {
  CK_SESSION_HANDLE h = Open(1);
  struct Step {
    CK_MECHANISM_TYPE mech;
    // The table repeats mechanisms, switches between them and mixes lengths. 100 and 70 bytes go
    // past a 64-byte block, and the empty text must give the digest of nothing rather than of what
    // came before.
    std::string text;  // fed in two parts
  } steps[] = {
      {CKM_SHA_1, std::string(100, 'a')},
      {CKM_SHA_1, "abc"},
      {CKM_MD5, "abc"},
      {CKM_MD5, std::string(70, 'z')},
      {CKM_SHA_1, ""},
      {CKM_MD2, "abc"},
      {CKM_SHA_1, "abc"},
  };
  for (const Step& st : steps) {
    CK_MECHANISM m = {st.mech, nullptr, 0};
    ASSERT_EQ(L()->C_DigestInit(h, &m), CKR_OK);
    auto* text = reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>(st.text.data()));
    // For 100 bytes the parts are 50 and 50, for 3 they are 1 and 2, and for the empty text two
    // updates of length 0 must both succeed.
    size_t half = st.text.size() / 2;
    ASSERT_EQ(L()->C_DigestUpdate(h, text, half), CKR_OK);
    ASSERT_EQ(L()->C_DigestUpdate(h, text + half, st.text.size() - half), CKR_OK);
    uint8_t md[20];
    CK_ULONG ml = sizeof md;
    ASSERT_EQ(L()->C_DigestFinal(h, md, &ml), CKR_OK);
    // Compares with a digest made outside the session, so any bytes left over from an earlier step
    // would show as a difference.
    EXPECT_EQ(ToHex(md, ml), Reference(st.mech, st.text))
        << "mechanism " << st.mech << " over " << st.text.size() << " bytes";

    // A digest ended without output leaves nothing for the next.
    ASSERT_EQ(L()->C_DigestInit(h, &m), CKR_OK);
    ASSERT_EQ(L()->C_DigestUpdate(h, text, st.text.size()), CKR_OK);
    CK_ULONG none = 0;
    ASSERT_EQ(L()->C_DigestFinal(h, nullptr, &none), CKR_OK);
  }
  L()->C_CloseSession(h);
}

TEST(BuiltinToken, DesMacAndRsaSignatures) {
  CK_SESSION_HANDLE h = Open(1);
  std::vector<uint8_t> kv = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  CK_OBJECT_HANDLE mk = SecretKey(h, CKK_DES, kv, true);
  uint8_t data[16];
  for (int i = 0; i < 16; i++) data[i] = uint8_t(i * 7);
  CK_MECHANISM mac = {CKM_DES_MAC, nullptr, 0};
  uint8_t m1[8], m2[8];
  CK_ULONG l1 = 8, l2 = 8;
  ASSERT_EQ(L()->C_SignInit(h, &mac, mk), CKR_OK);
  ASSERT_EQ(L()->C_Sign(h, data, 16, m1, &l1), CKR_OK);
  ASSERT_EQ(L()->C_SignInit(h, &mac, mk), CKR_OK);
  // The same 16 bytes in two parts. The MAC must not depend on how the data is cut up.
  L()->C_SignUpdate(h, data, 8);
  L()->C_SignUpdate(h, data + 8, 8);
  ASSERT_EQ(L()->C_SignFinal(h, m2, &l2), CKR_OK);
  // The MAC is half a DES block, 4 bytes, although the buffer has room for 8.
  EXPECT_EQ(l1, 4u);
  EXPECT_EQ(ToHex(m1, 4), ToHex(m2, 4));
  uint8_t zero[8] = {}, ct[16];
  // With an initialization vector of zeros, CBC encryption computes the same chain as the MAC.
  CK_MECHANISM cbc = {CKM_DES_CBC, zero, 8};
  // The same key value without the signing mark, used for encryption only.
  CK_OBJECT_HANDLE ek = SecretKey(h, CKK_DES, kv);
  CK_ULONG cl = sizeof ct;
  ASSERT_EQ(L()->C_EncryptInit(h, &cbc, ek), CKR_OK);
  ASSERT_EQ(L()->C_Encrypt(h, data, 16, ct, &cl), CKR_OK);
  // The chain ends in the second block, bytes 8 to 15 of ct, and the MAC is its first 4 bytes.
  EXPECT_EQ(ToHex(ct + 8, 4), ToHex(m1, 4));

  // A generated RSA pair: the one-shot and multi-part signatures agree and verify.
  CK_ULONG bits = 512;
  uint8_t e[] = {1, 0, 1};
  CK_ATTRIBUTE pubT[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_PUBLIC_EXPONENT, e, 3}};
  CK_BBOOL f = CK_FALSE;
  CK_ATTRIBUTE privT[] = {{CKA_SENSITIVE, &f, 1}};
  CK_MECHANISM gen = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pub, priv;
  ASSERT_EQ(L()->C_GenerateKeyPair(h, &gen, pubT, 2, privT, 1, &pub, &priv), CKR_OK);
  CK_MECHANISM sha = {CKM_SHA1_RSA_PKCS, nullptr, 0};
  uint8_t s1[64], s2[64];
  CK_ULONG sl1 = 64, sl2 = 64;
  ASSERT_EQ(L()->C_SignInit(h, &sha, priv), CKR_OK);
  ASSERT_EQ(L()->C_Sign(h, data, 16, s1, &sl1), CKR_OK);
  ASSERT_EQ(L()->C_SignInit(h, &sha, priv), CKR_OK);
  L()->C_SignUpdate(h, data, 16);
  ASSERT_EQ(L()->C_SignFinal(h, s2, &sl2), CKR_OK);
  // PKCS #1 signing with this padding uses no random bytes, so the same data gives the same
  // signature either way.
  EXPECT_EQ(ToHex(s1, sl1), ToHex(s2, sl2));
  ASSERT_EQ(L()->C_VerifyInit(h, &sha, pub), CKR_OK);
  EXPECT_EQ(L()->C_Verify(h, data, 16, s1, sl1), CKR_OK);
  s1[10] ^= 1;
  // The verification above has used up its operation, so the altered signature needs a new start.
  ASSERT_EQ(L()->C_VerifyInit(h, &sha, pub), CKR_OK);
  EXPECT_EQ(L()->C_Verify(h, data, 16, s1, sl1), CKR_SIGNATURE_INVALID);
  CK_MECHANISM raw = {CKM_RSA_PKCS, nullptr, 0};
  uint8_t out[64];
  CK_ULONG ol = sizeof out;
  ASSERT_EQ(L()->C_VerifyRecoverInit(h, &raw, pub), CKR_OK);
  // One byte short of the modulus, 63 instead of 64, which an RSA signature can never be.
  EXPECT_EQ(L()->C_VerifyRecover(h, s2, sl2 - 1, out, &ol), CKR_DEVICE_ERROR);
  ASSERT_EQ(L()->C_EncryptInit(h, &raw, pub), CKR_OK);
  // Plain RSA works on one whole message, so the start is accepted for a single call but feeding
  // it in parts is not.
  EXPECT_EQ(L()->C_EncryptUpdate(h, data, 4, out, &ol), CKR_OPERATION_NOT_INITIALIZED);
  L()->C_CloseSession(h);
}

TEST(BuiltinToken, KeyGenerationAndDerivation) {
  CK_SESSION_HANDLE h = Open(1);
  CK_MECHANISM desGen = {CKM_DES3_KEY_GEN, nullptr, 0};
  CK_OBJECT_HANDLE k;
  ASSERT_EQ(L()->C_GenerateKey(h, &desGen, nullptr, 0, &k), CKR_OK);
  auto v = Value(h, k);
  ASSERT_EQ(v.size(), 24u);
  // Keys from the generator have odd parity too: the count of one bits in each of the 24 bytes
  // must be odd.
  for (uint8_t b : v) EXPECT_EQ(__builtin_popcount(b) & 1, 1);
  CK_MECHANISM rc4Gen = {CKM_RC4_KEY_GEN, nullptr, 0};
  // An RC4 key can have different lengths, so unlike triple DES it needs CKA_VALUE_LEN in the
  // template.
  EXPECT_EQ(L()->C_GenerateKey(h, &rc4Gen, nullptr, 0, &k), CKR_TEMPLATE_INCOMPLETE);
  // One byte over the 256 that RC4 can take.
  CK_ULONG big = 257;
  CK_ATTRIBUTE len[] = {{CKA_VALUE_LEN, &big, sizeof big}};
  EXPECT_EQ(L()->C_GenerateKey(h, &rc4Gen, len, 1, &k), CKR_TEMPLATE_INCONSISTENT);
  CK_VERSION ver = {3, 0};
  CK_MECHANISM pre = {CKM_SSL3_PRE_MASTER_KEY_GEN, &ver, sizeof ver};
  ASSERT_EQ(L()->C_GenerateKey(h, &pre, nullptr, 0, &k), CKR_OK);
  v = Value(h, k);
  ASSERT_EQ(v.size(), 48u);
  // The protocol version from the mechanism parameter fills the first two of the 48 bytes, and the
  // rest is drawn by the token.
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 0);

  CK_OBJECT_HANDLE base = SecretKey(h, CKK_GENERIC_SECRET, {0x12, 0x34, 0x56});
  CK_ULONG two = 2;
  CK_ATTRIBUTE l2[] = {{CKA_VALUE_LEN, &two, sizeof two}};
  // The offset counts bits, not bytes. From 12 34 56 the first 4 bits, the digit 1, are skipped
  // and the next 16 give 23 45.
  CK_EXTRACT_PARAMS bit = 4;
  CK_MECHANISM extract = {CKM_EXTRACT_KEY_FROM_KEY, &bit, sizeof bit};
  ASSERT_EQ(L()->C_DeriveKey(h, &extract, base, l2, 1, &k), CKR_OK);
  EXPECT_EQ(ToHex(Value(h, k)), "2345");
  CK_OBJECT_HANDLE base16 = SecretKey(h, CKK_GENERIC_SECRET, std::vector<uint8_t>(16, 0xF0));
  // The data is 8 bytes and the base 16. Without a length in the template the result is as long as
  // the shorter one: F0 with FF gives 0F, and F0 with 00 gives F0.
  uint8_t eight[8] = {0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0};
  CK_KEY_DERIVATION_STRING_DATA sd = {eight, 8};
  CK_MECHANISM xorm = {CKM_XOR_BASE_AND_DATA, &sd, sizeof sd};
  ASSERT_EQ(L()->C_DeriveKey(h, &xorm, base16, nullptr, 0, &k), CKR_OK);
  EXPECT_EQ(ToHex(Value(h, k)), "0ff00ff00ff00ff0");
  L()->C_CloseSession(h);
}

// These values belong to the inputs set in the test below, and a change to its pre-master or
// randoms makes them stale.
const char SSL3_MASTER[] =
    "c96f37245576f2d84b87b9399a3bd031edf5578c4aecdab52195cf61267352223e034e110155bc2349e76ce525fe426d";
const char SSL3_CLIENT_MAC[] = "a854b9495b8a928785a175d96e9954d35e3506ff";
const char TLS_MASTER[] =
    "80eedbbdc806cc92320027a392f229b43c5f35bf1dc48336987c349ea72d21d27f043c0dbe94eb34af1ad0eb50c9fb01";
const char TLS_CLIENT_MAC[] = "bb78a999caa6f5786632bd4a7203ac9f527ea67a";

// SSL 3.0 and TLS derivations against independent computations of the same
// formulas (hashlib/hmac over pre-master 0x01.., client random 0x11..,
// server random 0x22..).
TEST(BuiltinToken, SslMasterSecretAndKeyBlock) {
  CK_SESSION_HANDLE h = Open(1);
  std::vector<uint8_t> pre(48);
  for (int i = 0; i < 48; i++) pre[i] = uint8_t(i + 1);
  // The first two bytes become the version 3.0, so the secret reads 03 00 03 04 05 and so on up to
  // 48.
  pre[0] = 3, pre[1] = 0;
  CK_OBJECT_HANDLE pk = SecretKey(h, CKK_GENERIC_SECRET, pre);
  uint8_t cr[32], sr[32];
  std::memset(cr, 0x11, 32);
  std::memset(sr, 0x22, 32);
  // Both protocols run through the same steps with their own pair of mechanisms and expected
  // values.
  struct {
    CK_MECHANISM_TYPE master, block;
    const char* masterHex;
    const char* clientMac;
  } cases[] = {
      {CKM_SSL3_MASTER_KEY_DERIVE, CKM_SSL3_KEY_AND_MAC_DERIVE, SSL3_MASTER, SSL3_CLIENT_MAC},
      {0x80000371, 0x80000372, TLS_MASTER, TLS_CLIENT_MAC},
  };
  for (auto& c : cases) {
    // Starts as zero, so the major version 3 seen below must have been read from the start of the
    // pre-master secret.
    CK_VERSION got = {};
    CK_SSL3_MASTER_KEY_DERIVE_PARAMS mp = {{cr, 32, sr, 32}, &got};
    CK_MECHANISM m = {c.master, &mp, sizeof mp};
    CK_OBJECT_HANDLE master;
    ASSERT_EQ(L()->C_DeriveKey(h, &m, pk, nullptr, 0, &master), CKR_OK);
    EXPECT_EQ(got.major, 3);
    EXPECT_EQ(ToHex(Value(h, master)), c.masterHex);
    CK_SSL3_KEY_MAT_OUT out = {};
    // A MAC size of 160 bits gives two 20-byte MAC secrets. The sizes for key and initialization
    // vector are 0, so out.hClientKey stays 0.
    CK_SSL3_KEY_MAT_PARAMS kp = {160, 0, 0, CK_FALSE, {cr, 32, sr, 32}, &out};
    CK_MECHANISM km = {c.block, &kp, sizeof kp};
    // The new handles come back in out, so there is no handle to return through the last argument,
    // and null is passed.
    ASSERT_EQ(L()->C_DeriveKey(h, &km, master, nullptr, 0, nullptr), CKR_OK);
    EXPECT_EQ(ToHex(Value(h, out.hClientMacSecret)), c.clientMac);
    EXPECT_NE(out.hServerMacSecret, 0u);
    EXPECT_EQ(out.hClientKey, 0u);  // template length 0: MAC secrets only
  }
  // 46 bytes where a pre-master secret has 48, so the base key is refused.
  std::vector<uint8_t> shortPre(46, 1);
  CK_OBJECT_HANDLE bad = SecretKey(h, CKK_GENERIC_SECRET, shortPre);
  CK_SSL3_MASTER_KEY_DERIVE_PARAMS mp = {{cr, 32, sr, 32}, nullptr};
  CK_MECHANISM m = {CKM_SSL3_MASTER_KEY_DERIVE, &mp, sizeof mp};
  CK_OBJECT_HANDLE x;
  EXPECT_EQ(L()->C_DeriveKey(h, &m, bad, nullptr, 0, &x), CKR_KEY_TYPE_INCONSISTENT);
  // m points at mp, so the change takes effect without building m again. The key is the good one
  // this time, which leaves the length of the client random, 28 instead of 32, as the reason.
  mp.RandomInfo.ulClientRandomLen = 28;
  EXPECT_EQ(L()->C_DeriveKey(h, &m, pk, nullptr, 0, &x), CKR_MECHANISM_PARAM_INVALID);
  L()->C_CloseSession(h);
}

}  // namespace

namespace {
using sectest::ToHex;

// Private keys filed in memory under their public value.
std::map<std::string, std::vector<std::vector<uint8_t>>>& Filed() {
  static std::map<std::string, std::vector<std::vector<uint8_t>>> m;
  return m;
}
// Built with the length, since the value is binary and may contain zero bytes.
std::string KeyOf(const SecDatum* d) { return std::string(reinterpret_cast<char*>(d->data), d->len); }

int Store(const SecLowPrivateKey* k, const SecDatum* dbKey, const char*, const SecDatum*) {
  if (k->keyType != SLOWKEY_RSA) return -1;
  // Treats the nine SecDatum members that begin with modulus as a row, so Store and Rebuild depend
  // on their order in the struct. The import test below reads the private exponent at index 3.
  const SecDatum* items = &k->u.rsa.modulus;
  std::vector<std::vector<uint8_t>> v;
  for (int i = 0; i < 9; i++) v.emplace_back(items[i].data, items[i].data + items[i].len);
  // Filing under a public value already present replaces the earlier record.
  Filed()[KeyOf(dbKey)] = v;
  return 0;
}
// The reverse of Store: a new key in a pool of its own, filled in the same order of nine. Callers
// get a key that shares nothing with the record.
SecLowPrivateKey* Rebuild(const std::vector<std::vector<uint8_t>>& v) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  auto* k = static_cast<SecLowPrivateKey*>(SPOOL_ZAlloc(pool, sizeof(SecLowPrivateKey)));
  k->pool = pool;
  k->keyType = SLOWKEY_RSA;
  SecDatum* items = &k->u.rsa.modulus;
  for (int i = 0; i < 9; i++) {
    // One byte more than needed, so an empty value still asks for some memory. The true length is
    // set after the copy.
    SDATUM_Alloc(pool, &items[i], uint32_t(v[i].size() + 1));
    std::memcpy(items[i].data, v[i].data(), v[i].size());
    items[i].len = uint32_t(v[i].size());
  }
  return k;
}
// Returns null if nothing is filed under the value.
SecLowPrivateKey* Find(const SecDatum* dbKey, const SecDatum*) {
  auto it = Filed().find(KeyOf(dbKey));
  return it == Filed().end() ? nullptr : Rebuild(it->second);
}
// erase gives the number of records removed, so deleting an unknown key returns -1.
int Delete(const SecDatum* dbKey) { return Filed().erase(KeyOf(dbKey)) ? 0 : -1; }
// Hands out a rebuilt key together with the value it is filed under, and the first nonzero answer
// ends the walk and is returned. The callback must not erase the record it is given, as the loop
// still stands on it.
int Traverse(const SecDatum*, int (*fn)(SecLowPrivateKey*, const SecDatum*, void*), void* arg) {
  for (auto& [key, v] : Filed()) {
    SecDatum d = {0, reinterpret_cast<uint8_t*>(const_cast<char*>(key.data())), uint32_t(key.size())};
    if (int rc = fn(Rebuild(v), &d, arg)) return rc;
  }
  return 0;
}
int NoPassword() { return 0; }

// With no password reported, the test can file and use a private key on slot 2 without logging in.
const SecTokenDatabase kFilingDb = {NoPassword, nullptr, nullptr, nullptr, nullptr,
                                    nullptr,    Find,    Store,   Delete,  Traverse};

TEST(BuiltinToken, TokenKeysLiveInTheKeyDatabase) {
  P11W_SetTokenDatabase(&kFilingDb);
  Filed().clear();
  // Slot 2 gets the filed key and slot 1 the generated pair, so the two halves meet only through
  // their values.
  CK_SESSION_HANDLE h = Open(2);
  CK_SESSION_HANDLE crypto = Open(1);
  // A key pair made on slot 1, then its private half entered as a token key of slot 2.
  CK_ULONG bits = 512;
  uint8_t e[] = {1, 0, 1};
  CK_ATTRIBUTE pubT[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_PUBLIC_EXPONENT, e, 3}};
  CK_BBOOL f = CK_FALSE, t = CK_TRUE;
  // The private key must not be sensitive, since its parts are read out below to be entered on the
  // other slot.
  CK_ATTRIBUTE privT[] = {{CKA_SENSITIVE, &f, 1}};
  CK_MECHANISM gen = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pub, priv;
  ASSERT_EQ(L()->C_GenerateKeyPair(crypto, &gen, pubT, 2, privT, 1, &pub, &priv), CKR_OK);
  CK_ATTRIBUTE_TYPE parts[] = {CKA_MODULUS, CKA_PUBLIC_EXPONENT, CKA_PRIVATE_EXPONENT, CKA_PRIME_1,
                               CKA_PRIME_2, CKA_EXPONENT_1,      CKA_EXPONENT_2,       CKA_COEFFICIENT};
  std::vector<std::vector<uint8_t>> values;
  for (auto type : parts) {
    CK_ATTRIBUTE a = {type, nullptr, 0};
    // The first call fills in the length and the second fetches the bytes into the vector just
    // made for them.
    L()->C_GetAttributeValue(crypto, priv, &a, 1);
    values.emplace_back(a.ulValueLen);
    a.pValue = values.back().data();
    ASSERT_EQ(L()->C_GetAttributeValue(crypto, priv, &a, 1), CKR_OK);
  }
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  CK_KEY_TYPE kt = CKK_RSA;
  std::vector<CK_ATTRIBUTE> tmpl = {{CKA_CLASS, &cls, sizeof cls}, {CKA_KEY_TYPE, &kt, sizeof kt}, {CKA_TOKEN, &t, 1}};
  // The template borrows the bytes in values, which must stay unchanged until the object has been
  // created.
  for (size_t i = 0; i < 8; i++) tmpl.push_back({parts[i], values[i].data(), values[i].size()});
  CK_OBJECT_HANDLE stored;
  ASSERT_EQ(L()->C_CreateObject(h, tmpl.data(), tmpl.size(), &stored), CKR_OK);
  EXPECT_EQ(stored & 0xF0000000, 0x90000000u);
  // Creating the token object has called Store once, so the key is now in the map.
  ASSERT_EQ(Filed().size(), 1u);
  // The filed key signs, fetched from the database for the operation.
  CK_MECHANISM sha = {CKM_SHA1_RSA_PKCS, nullptr, 0};
  uint8_t sig[64];
  CK_ULONG sl = sizeof sig;
  ASSERT_EQ(L()->C_SignInit(h, &sha, stored), CKR_OK);
  ASSERT_EQ(L()->C_Sign(h, e, 3, sig, &sl), CKR_OK);
  // Signed on slot 2 and verified on slot 1 with the public half that never left it, so the filed
  // key must be the private half of the same pair.
  ASSERT_EQ(L()->C_VerifyInit(crypto, &sha, pub), CKR_OK);
  EXPECT_EQ(L()->C_Verify(crypto, e, 3, sig, sl), CKR_OK);
  // Deleting the object deletes the record.
  ASSERT_EQ(L()->C_DestroyObject(h, stored), CKR_OK);
  EXPECT_TRUE(Filed().empty());
  // Sessions go first and the database last, so closing still finds the callbacks in place.
  L()->C_CloseSession(h);
  L()->C_CloseSession(crypto);
  P11W_SetTokenDatabase(nullptr);
}

}  // namespace

namespace {
using sectest::ToHex;

// Unlike Value, this does not record a test failure: a refused query and an empty attribute both
// give an empty vector.
std::vector<uint8_t> Attribute(CK_SESSION_HANDLE h, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE t) {
  CK_ATTRIBUTE a = {t, nullptr, 0};
  if (L()->C_GetAttributeValue(h, o, &a, 1) != CKR_OK) return {};
  std::vector<uint8_t> v(a.ulValueLen);
  a.pValue = v.data();
  L()->C_GetAttributeValue(h, o, &a, 1);
  return v;
}

TEST(BuiltinToken, PrivateKeysWrapAsPkcs8AndUnwrapAgain) {
  CK_SESSION_HANDLE h = Open(1);
  CK_ULONG bits = 512;
  uint8_t e[] = {1, 0, 1};
  CK_ATTRIBUTE pubT[] = {{CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_PUBLIC_EXPONENT, e, 3}};
  CK_BBOOL f = CK_FALSE;
  CK_ATTRIBUTE privT[] = {{CKA_SENSITIVE, &f, 1}};
  CK_MECHANISM gen = {CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pub, priv;
  ASSERT_EQ(L()->C_GenerateKeyPair(h, &gen, pubT, 2, privT, 1, &pub, &priv), CKR_OK);
  CK_OBJECT_HANDLE kek = SecretKey(h, CKK_DES3, std::vector<uint8_t>(24, 0x5d));
  uint8_t iv[8] = {};
  CK_MECHANISM pad = {CKM_DES3_CBC_PAD, iv, 8};
  std::vector<uint8_t> wrapped(2048);
  // Goes in as the capacity of the buffer and comes back as the length of the wrapped key, which
  // the unwrapping needs.
  CK_ULONG wl = wrapped.size();
  ASSERT_EQ(L()->C_WrapKey(h, &pad, kek, priv, wrapped.data(), &wl), CKR_OK);
  CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
  // Has no key type. The type comes from the wrapped PKCS #8 data, so the same template serves for
  // the RSA key here and the DSA key below.
  CK_ATTRIBUTE tmpl[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_SENSITIVE, &f, 1}};
  CK_OBJECT_HANDLE back;
  ASSERT_EQ(L()->C_UnwrapKey(h, &pad, kek, wrapped.data(), wl, tmpl, 2, &back), CKR_OK);
  // Comparing the modulus and the private exponent covers a public and a secret part of the key.
  for (auto t : {CKA_MODULUS, CKA_PRIVATE_EXPONENT})
    EXPECT_EQ(ToHex(Attribute(h, back, t)), ToHex(Attribute(h, priv, t))) << std::hex << t;

  // A DSA key needs its public value in the template.
  sectest::DsaDomain d;
  // Points into d, which must live until the pair has been generated.
  CK_ATTRIBUTE dsaPub[] = {
      {CKA_PRIME, d.p.data(), d.p.size()}, {CKA_SUBPRIME, d.q.data(), d.q.size()}, {CKA_BASE, d.g.data(), d.g.size()}};
  CK_MECHANISM dsaGen = {CKM_DSA_KEY_PAIR_GEN, nullptr, 0};
  ASSERT_EQ(L()->C_GenerateKeyPair(h, &dsaGen, dsaPub, 3, privT, 1, &pub, &priv), CKR_OK);
  wl = wrapped.size();
  ASSERT_EQ(L()->C_WrapKey(h, &pad, kek, priv, wrapped.data(), &wl), CKR_OK);
  // PKCS #8 carries the parameters and the private value of a DSA key but not the public one, so
  // the template is incomplete without it.
  EXPECT_EQ(L()->C_UnwrapKey(h, &pad, kek, wrapped.data(), wl, tmpl, 2, &back), CKR_TEMPLATE_INCOMPLETE);
  auto y = Attribute(h, pub, CKA_VALUE);
  // The public value, read from the public key object, goes in under this attribute. The wrapped
  // bytes are the same as in the refused attempt.
  CK_ATTRIBUTE withY[] = {{CKA_CLASS, &cls, sizeof cls}, {CKA_SENSITIVE, &f, 1}, {0xD5A0DB00, y.data(), y.size()}};
  ASSERT_EQ(L()->C_UnwrapKey(h, &pad, kek, wrapped.data(), wl, withY, 3, &back), CKR_OK);
  EXPECT_EQ(ToHex(Attribute(h, back, CKA_VALUE)), ToHex(Attribute(h, priv, CKA_VALUE)));
  L()->C_CloseSession(h);
}

}  // namespace

namespace {

int AnyPassword() { return 1; }
int AcceptAll(const SecDatum*) { return 0; }
// Files keys in the same map as kFilingDb but reports a password, so the import runs on a slot
// that has to be logged in. Any PIN will do for that.
const SecTokenDatabase kFilingPwDb = {AnyPassword, MemoryKeyDb::Hash, AcceptAll, nullptr, nullptr, nullptr, Find, Store,
                                      Delete,      Traverse};

TEST(TokenLayerKeys, EncryptedPkcs8KeyIsFiledOnTheKeySlot) {
  P11W_SetTokenDatabase(&kFilingPwDb);
  Filed().clear();
  // The module list is shut down and started again after the database has been installed, so the
  // slots are set up with the database in place.
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SecLowPrivateKey* low = SRSA_GenerateKeyPair(nullptr, 512, nullptr);
  ASSERT_NE(low, nullptr);
  SecDatum der = {};
  ASSERT_EQ(SKEY_EncodeLowPrivateKeyInfo(low, &der), 0);
  uint8_t saltb[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SecDatum salt = {0, saltb, 8};
  SecAlgorithmIdentifier* algid = SPBE_NewAlgorithmId(112, &salt, 5);
  ASSERT_NE(algid, nullptr);
  uint8_t pwb[] = "transport";
  SecDatum pw = {0, pwb, 9};
  // A last flag of 1 encrypts. The export test below passes 0 to turn the bytes back.
  SecDatum* ct = SPBE_Crypt(algid, &pw, &der, 1, nullptr);
  ASSERT_NE(ct, nullptr);
  // Copies the two structs but not what they point at. The memory still belongs to algid and ct,
  // which are freed after the last import, and epki has no release of its own.
  SecEncryptedPrivateKeyInfo epki = {nullptr, *algid, *ct};

  SecSlot* slot = P11W_InternalKeySlot();
  ASSERT_NE(slot, nullptr);
  ASSERT_EQ(P11W_Login(slot, "anything"), 0);
  ASSERT_EQ(P11W_ImportEncryptedPrivateKey(slot, &epki, &pw, "mine", &low->u.rsa.modulus, nullptr), 0);
  ASSERT_EQ(Filed().size(), 1u);
  // The record must hold the private exponent of the original key, which shows that the import
  // decrypted the key and filed the right one.
  EXPECT_EQ(ToHex(Filed().begin()->second[3]), ToHex(low->u.rsa.privateExponent.data, low->u.rsa.privateExponent.len));
  // The same bytes with the last character cut off, so the password differs by its length alone.
  SecDatum wrong = {0, pwb, 8};
  EXPECT_EQ(P11W_ImportEncryptedPrivateKey(slot, &epki, &wrong, "mine", &low->u.rsa.modulus, nullptr), -1);
  // Logs out and gives the slot back before the database and the module list go.
  P11W_Logout(slot);
  P11W_ReleaseSlot(slot);
  SPBE_FreeItem(ct);
  SOID_FreeAlgorithmID(algid, 1);
  SDATUM_WipeRelease(&der, 0);
  SKEY_DestroyLowPrivateKey(low);
  P11W_SetTokenDatabase(nullptr);
  P11W_ShutdownModuleListForTest();
}

}  // namespace

namespace {
using sectest::ToHex;

// HMAC (RFC 2202 case 1) and the SSL 3.0 record MAC against hashlib.
TEST(BuiltinToken, HmacAndSsl3Macs) {
  CK_SESSION_HANDLE h = Open(1);
  std::vector<uint8_t> secret(20);
  for (int i = 0; i < 20; i++) secret[i] = uint8_t(i);
  CK_ULONG sixteen = 16, twenty = 20, eight = 8;
  // A null param means a mechanism with a fixed MAC length. Otherwise it points to the length
  // wanted in bytes, as with 16 for the SSL MD5 MAC.
  struct {
    CK_MECHANISM_TYPE mech;
    std::vector<uint8_t> key;
    std::string data;
    CK_ULONG* param;
    const char* mac;
  } rows[] = {
      {CKM_MD5_HMAC, std::vector<uint8_t>(16, 0x0b), "Hi There", nullptr, "9294727a3638bb1c13f48ef8158bfc9d"},
      {CKM_SHA_1_HMAC, std::vector<uint8_t>(20, 0x0b), "Hi There", nullptr, "b617318655057264e28bc0b6fb378c8ef146be00"},
      {CKM_SHA_1_HMAC_GENERAL, std::vector<uint8_t>(20, 0x0b), "Hi There", &eight, "b617318655057264"},
      {CKM_SSL3_MD5_MAC, secret, "record bytes", &sixteen, "8a5c33880c48cecfa39cfaa71f68ef6c"},
      {CKM_SSL3_SHA1_MAC, secret, "record bytes", &twenty, "414f45ffc5e8ba74c666f659c69356b20c202ef3"},
  };
  for (auto& r : rows) {
    CK_OBJECT_HANDLE k = SecretKey(h, CKK_GENERIC_SECRET, r.key, true);
    CK_MECHANISM m = {r.mech, r.param, r.param ? sizeof(CK_ULONG) : 0};
    uint8_t out[20];
    // Set to the full 20 bytes of room each time, so the length compared below is the one the
    // token reports.
    CK_ULONG n = sizeof out;
    ASSERT_EQ(L()->C_SignInit(h, &m, k), CKR_OK) << std::hex << r.mech;
    ASSERT_EQ(L()->C_Sign(h, reinterpret_cast<CK_BYTE_PTR>(r.data.data()), r.data.size(), out, &n), CKR_OK);
    EXPECT_EQ(ToHex(out, n), r.mac) << std::hex << r.mech;
  }
  L()->C_CloseSession(h);
}

}  // namespace

// The certificate side stands in for the token search: the key the test
// names is the certificate's key.
namespace {
// A copy of the fields of a key owned by the test, with no claim on it. A null slot means that no
// key is available.
SecPrivateKey gCertKey = {};
}  // namespace

// Stands outside the unnamed namespace because the token layer must be able to link to it. The
// certificate is not looked at, and each call makes a new key object on the slot and object ID in
// gCertKey.
SecPrivateKey* P11W_FindPrivateKeyOfCert(SecCertificate*, void* wincx) {
  // The comma sets the error first and then returns null, which the export is expected to pass on.
  if (!gCertKey.slot) return SERR_Set(SSLERR_NO_CERTIFICATE), nullptr;
  return P11W_NewPrivateKey(gCertKey.slot, gCertKey.keyType, 0, gCertKey.objectID, wincx);
}

namespace {

// Drops leading zero bytes but keeps the last byte, so 00 00 05 becomes 05 and a lone 00 stays.
// Numbers can then be compared even when one form has a zero in front to keep it positive.
std::vector<uint8_t> Unsigned(const SecDatum& d) {
  size_t z = 0;
  while (z + 1 < d.len && d.data[z] == 0) z++;
  return std::vector<uint8_t>(d.data + z, d.data + d.len);
}

TEST(TokenLayerKeys, ExportedPrivateKeyDecryptsUnderThePassword) {
  P11W_ShutdownModuleListForTest();
  P11W_InitModuleList(nullptr);
  SecSlot* slot = P11W_InternalCryptoSlot();
  ASSERT_NE(slot, nullptr);
  int bits = 512;
  SecPublicKey* pub = nullptr;
  SecPrivateKey* priv = P11W_GenerateKeyPair(slot, CKM_RSA_PKCS_KEY_PAIR_GEN, &bits, &pub, 0, 0, nullptr);
  ASSERT_NE(priv, nullptr);
  auto* cert = reinterpret_cast<SecCertificate*>(&gCertKey);  // never looked into
  uint8_t pwb[] = "export me";
  SecDatum pw = {0, pwb, 9};

  SERR_Set(0);
  // gCertKey has no slot yet, so the lookup fails and its error must come through the export
  // unchanged.
  EXPECT_EQ(P11W_ExportEncryptedPrivateKey(slot, 22, &pw, cert, 10, nullptr), nullptr);
  EXPECT_EQ(SERR_Get(), SSLERR_NO_CERTIFICATE);

  // From here on the lookup finds the generated key. The fields are copied, and priv stays the
  // owner.
  gCertKey = *priv;
  // PKCS #5 MD5-DES, PKCS #12 SHA-1 triple DES, and its second version.
  for (int tag : {22, 112, 129}) {
    SecEncryptedPrivateKeyInfo* epki = P11W_ExportEncryptedPrivateKey(slot, tag, &pw, cert, 10, nullptr);
    ASSERT_NE(epki, nullptr) << tag;
    // The algorithm written into the result must be the one asked for, as a reader picks the
    // decryption by it.
    EXPECT_EQ(SOID_AlgorithmTag(&epki->algorithm), tag);
    SecDatum* der = SPBE_Crypt(&epki->algorithm, &pw, &epki->encryptedData, 0, nullptr);
    ASSERT_NE(der, nullptr) << tag;
    // The export is opened with the lower functions and not with the token, so the bytes
    // themselves are checked.
    SecLowPrivateKey* low = SKEY_DecodeLowPrivateKeyInfo(der);
    ASSERT_NE(low, nullptr) << tag;
    EXPECT_EQ(ToHex(Unsigned(low->u.rsa.modulus)), ToHex(Unsigned(pub->u.rsa.modulus))) << tag;
    SKEY_DestroyLowPrivateKey(low);
    SPBE_FreeItem(der);
    // A wrong password does not give the key back.
    uint8_t wrongb[] = "export m3";
    SecDatum wrong = {0, wrongb, 9};
    SecDatum* bad = SPBE_Crypt(&epki->algorithm, &wrong, &epki->encryptedData, 0, nullptr);
    // With a wrong password either the decryption fails or it yields bytes that do not decode as a
    // key. Both count as refusal.
    SecLowPrivateKey* none = bad ? SKEY_DecodeLowPrivateKeyInfo(bad) : nullptr;
    EXPECT_EQ(none, nullptr) << tag;
    SKEY_DestroyLowPrivateKey(none);
    SPBE_FreeItem(bad);
    // Every export draws a new salt.
    SecEncryptedPrivateKeyInfo* again = P11W_ExportEncryptedPrivateKey(slot, tag, &pw, cert, 10, nullptr);
    ASSERT_NE(again, nullptr);
    // The salt is part of the algorithm's parameters, so two exports under one password must
    // differ there.
    EXPECT_NE(SOID_CompareAlgorithmID(&again->algorithm, &epki->algorithm), 0);
    SKEY_FreeEncryptedKeyInfo(again, 1);
    SKEY_FreeEncryptedKeyInfo(epki, 1);
  }
  // A password key made on another slot moves to the private key's.
  SecSlot* keySlot = P11W_InternalKeySlot();
  ASSERT_NE(keySlot, nullptr);
  // The slot named here is the key slot, while the private key sits on the crypto slot. The result
  // must still decrypt to a readable key.
  SecEncryptedPrivateKeyInfo* moved = P11W_ExportEncryptedPrivateKey(keySlot, 112, &pw, cert, 10, nullptr);
  ASSERT_NE(moved, nullptr);
  SecDatum* der = SPBE_Crypt(&moved->algorithm, &pw, &moved->encryptedData, 0, nullptr);
  ASSERT_NE(der, nullptr);
  SecLowPrivateKey* low = SKEY_DecodeLowPrivateKeyInfo(der);
  EXPECT_NE(low, nullptr);
  SKEY_DestroyLowPrivateKey(low);
  SPBE_FreeItem(der);
  SKEY_FreeEncryptedKeyInfo(moved, 1);
  P11W_ReleaseSlot(keySlot);
  // Emptied before priv is freed, so no copied slot pointer outlives the key it came from.
  gCertKey = {};
  P11W_FreePrivateKey(priv);
  P11W_FreePublicKey(pub);
  P11W_ReleaseSlot(slot);
  P11W_ShutdownModuleListForTest();
}

// What reads as a key writes back and reads again: an INTEGER of no bytes
// (left out when written) makes no key, in any of the DSA values.
TEST(LowPrivateKeyInfo, DsaKeyWithAnEmptyValueIsRefused) {
  // Writes the length in one byte, which holds in DER up to 127. The records built here stay below
  // that.
  auto tlv = [](uint8_t tag, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out = {tag, static_cast<uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
  };
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const std::vector<uint8_t> dsaOid = {0x2a, 0x86, 0x48, 0xce, 0x38, 0x04, 0x01};
  // p, q, g, the public and the private value; -1 leaves none empty.
  for (int empty = -1; empty < 5; ++empty) {
    // One-byte values below 0x80, so none needs a leading zero to be a positive INTEGER.
    std::vector<std::vector<uint8_t>> v = {{0x17}, {0x0b}, {0x02}, {0x05}, {0x03}};
    // An emptied value is written as 02 00, an INTEGER with no content bytes.
    if (empty >= 0) v[empty].clear();
    std::vector<uint8_t> pqg = tlv(0x30, cat({tlv(0x02, v[0]), tlv(0x02, v[1]), tlv(0x02, v[2])}));
    // The public and private values travel together in one SEQUENCE, so this form needs nothing
    // from outside to make a whole key.
    std::vector<uint8_t> values = tlv(0x30, cat({tlv(0x02, v[3]), tlv(0x02, v[4])}));
    std::vector<uint8_t> info =
        tlv(0x30, cat({tlv(0x02, {0}), tlv(0x30, cat({tlv(0x06, dsaOid), pqg})), tlv(0x04, values)}));
    SecDatum der = {0, info.data(), static_cast<uint32_t>(info.size())};
    SecLowPrivateKey* key = SKEY_DecodeLowPrivateKeyInfo(&der);
    if (empty >= 0) {
      EXPECT_EQ(key, nullptr) << empty;
      // Frees the key in the case that one was made against expectation, so a failing run does not
      // also leak.
      SKEY_DestroyLowPrivateKey(key);
      continue;
    }
    ASSERT_NE(key, nullptr);
    SecDatum again{};
    ASSERT_EQ(SKEY_EncodeLowPrivateKeyInfo(key, &again), 0);
    SecLowPrivateKey* back = SKEY_DecodeLowPrivateKeyInfo(&again);
    ASSERT_NE(back, nullptr);
    // The last of the five values, 3, must survive reading, writing and reading again.
    EXPECT_EQ(ToHex(back->u.dsa.privateValue.data, back->u.dsa.privateValue.len), "03");
    SKEY_DestroyLowPrivateKey(back);
    SDATUM_WipeRelease(&again, 0);
    SKEY_DestroyLowPrivateKey(key);
  }
}

}  // namespace
