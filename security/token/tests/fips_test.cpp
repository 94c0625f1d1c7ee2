// The built-in token's FIPS function list: its one slot, the login it asks
// before keys are used, the object and key rules, and the self-tests' sticky
// error state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "security/token/p11wrap.h"
#include "security/token/softoken.h"

namespace {

// The tests reach the token through this table, as an application would, and not by calling its
// functions directly.
CK_FUNCTION_LIST_PTR F() {
  CK_FUNCTION_LIST_PTR l = nullptr;
  P11W_FipsFunctionList(&l);
  return l;
}

// There is no teardown, so C_Initialize runs again for each test without a C_Finalize in between
// and must still answer CKR_OK. That call also clears an error state left by the test before.
struct FipsList : ::testing::Test {
  void SetUp() override { ASSERT_EQ(F()->C_Initialize(nullptr), CKR_OK); }
  CK_SESSION_HANDLE Open(CK_FLAGS flags = CKF_SERIAL_SESSION | CKF_RW_SESSION) {
    CK_SESSION_HANDLE h = 0;
    EXPECT_EQ(F()->C_OpenSession(3, flags, nullptr, nullptr, &h), CKR_OK);
    return h;
  }
  // Without a key database the FIPS slot logs in with the empty password.
  void Login(CK_SESSION_HANDLE h) { ASSERT_EQ(F()->C_Login(h, CKU_USER, nullptr, 0), CKR_OK); }
};

TEST_F(FipsList, ServesOnlySlotThree) {
  CK_SLOT_ID ids[4];
  // On the way in n is the capacity of the array, on the way out the number of slots written.
  CK_ULONG n = 4;
  ASSERT_EQ(F()->C_GetSlotList(CK_FALSE, ids, &n), CKR_OK);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(ids[0], CK_SLOT_ID(3));
  CK_SLOT_INFO si;
  EXPECT_EQ(F()->C_GetSlotInfo(1, &si), CKR_SLOT_ID_INVALID);
  ASSERT_EQ(F()->C_GetSlotInfo(3, &si), CKR_OK);
  // The field is 64 characters padded with blanks and has no terminating null, so the length has
  // to be given.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(si.slotDescription), 64),
            "Corvanis Internal FIPS-140-1 Cryptographic Services             ");
  CK_TOKEN_INFO ti;
  ASSERT_EQ(F()->C_GetTokenInfo(3, &ti), CKR_OK);
  EXPECT_EQ(ti.flags & (CKF_RNG | CKF_LOGIN_REQUIRED), CKF_RNG | CKF_LOGIN_REQUIRED);
  EXPECT_EQ(F()->C_GetTokenInfo(2, &ti), CKR_SLOT_ID_INVALID);
  CK_ULONG mechs = 0;
  // A null list asks for the count alone.
  ASSERT_EQ(F()->C_GetMechanismList(3, nullptr, &mechs), CKR_OK);
  EXPECT_EQ(mechs, 80u);
  CK_SESSION_HANDLE h = 0;
  EXPECT_EQ(F()->C_OpenSession(1, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_SLOT_ID_INVALID);
}

TEST_F(FipsList, KeysWaitForTheLoginDigestsDoNot) {
  CK_SESSION_HANDLE h = Open();
  CK_MECHANISM des = {CKM_DES_ECB, nullptr, 0};
  CK_MECHANISM sha = {CKM_SHA_1, nullptr, 0};
  // No object with handle 1 was created. The login check comes before the key lookup, so the
  // missing login is what gets reported.
  EXPECT_EQ(F()->C_EncryptInit(h, &des, 1), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(F()->C_DigestInit(h, &sha), CKR_OK);
  uint8_t digest[20];
  CK_ULONG n = sizeof digest;
  EXPECT_EQ(F()->C_Digest(h, reinterpret_cast<CK_BYTE_PTR>(const_cast<char*>("abc")), 3, digest, &n), CKR_OK);
  EXPECT_EQ(F()->C_Logout(h), CKR_USER_NOT_LOGGED_IN);

  Login(h);
  CK_SESSION_INFO info;
  ASSERT_EQ(F()->C_GetSessionInfo(h, &info), CKR_OK);
  EXPECT_EQ(info.state, CKS_RW_USER_FUNCTIONS);
  // A second login reruns the self-tests and keeps its answer.
  EXPECT_EQ(F()->C_Login(h, CKU_USER, nullptr, 0), CKR_USER_ALREADY_LOGGED_IN);
  // This entry has no parallel functions to report on, but it checks the login first. The answer
  // therefore changes to CKR_USER_NOT_LOGGED_IN after the logout below.
  EXPECT_EQ(F()->C_GetFunctionStatus(h), CKR_FUNCTION_NOT_PARALLEL);
  EXPECT_EQ(F()->C_Logout(h), CKR_OK);
  EXPECT_EQ(F()->C_GetFunctionStatus(h), CKR_USER_NOT_LOGGED_IN);
  F()->C_CloseSession(h);
}

// The login lasts as long as the token has an open session. Closing the last one drops it, and a
// session opened afterwards has to log in again.
TEST_F(FipsList, ClosingTheLastSessionEndsTheLogin) {
  CK_SESSION_HANDLE h = Open();
  Login(h);
  ASSERT_EQ(F()->C_CloseSession(h), CKR_OK);
  h = Open();
  CK_MECHANISM des = {CKM_DES_ECB, nullptr, 0};
  EXPECT_EQ(F()->C_EncryptInit(h, &des, 1), CKR_USER_NOT_LOGGED_IN);
  F()->C_CloseSession(h);
}

TEST_F(FipsList, NoPlainKeysComeInAndNewKeysAreSensitive) {
  CK_SESSION_HANDLE h = Open();
  Login(h);
  CK_OBJECT_CLASS secret = CKO_SECRET_KEY, priv = CKO_PRIVATE_KEY;
  CK_KEY_TYPE des = CKK_DES;
  uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  CK_OBJECT_HANDLE o = 0;
  CK_ATTRIBUTE secretKey[] = {
      {CKA_CLASS, &secret, sizeof secret}, {CKA_KEY_TYPE, &des, sizeof des}, {CKA_VALUE, value, sizeof value}};
  EXPECT_EQ(F()->C_CreateObject(h, secretKey, 3, &o), CKR_ATTRIBUTE_VALUE_INVALID);
  // The class alone is enough for the refusal: the missing key attributes are not what gets
  // reported.
  CK_ATTRIBUTE privateKey[] = {{CKA_CLASS, &priv, sizeof priv}};
  EXPECT_EQ(F()->C_CreateObject(h, privateKey, 1, &o), CKR_ATTRIBUTE_VALUE_INVALID);
  // Starting at the second attribute leaves out CKA_CLASS, so the token cannot tell what kind of
  // object is meant and calls the template incomplete.
  EXPECT_EQ(F()->C_CreateObject(h, secretKey + 1, 2, &o), CKR_TEMPLATE_INCOMPLETE);

  CK_MECHANISM gen = {CKM_DES_KEY_GEN, nullptr, 0};
  CK_BBOOL no = CK_FALSE, yes = CK_TRUE;
  // Asking for a key that is not sensitive is refused, while saying nothing about it, as in the
  // next template, gives a sensitive key.
  CK_ATTRIBUTE notSensitive[] = {{CKA_SENSITIVE, &no, sizeof no}};
  EXPECT_EQ(F()->C_GenerateKey(h, &gen, notSensitive, 1, &o), CKR_ATTRIBUTE_VALUE_INVALID);
  CK_ATTRIBUTE encrypt[] = {{CKA_ENCRYPT, &yes, sizeof yes}};
  ASSERT_EQ(F()->C_GenerateKey(h, &gen, encrypt, 1, &o), CKR_OK);
  // Starts as false, so the true checked below must have come from the token.
  CK_BBOOL sensitive = CK_FALSE;
  CK_ATTRIBUTE ask[] = {{CKA_SENSITIVE, &sensitive, sizeof sensitive}};
  ASSERT_EQ(F()->C_GetAttributeValue(h, o, ask, 1), CKR_OK);
  EXPECT_EQ(sensitive, CK_TRUE);
  F()->C_CloseSession(h);
}

TEST_F(FipsList, AWrongKnownAnswerIsStickyUntilTheTestsPassAgain) {
  // The expected SHA-1 answer is a global that the self-tests compare against. Flipping one bit
  // makes them fail, and the saved byte has to be put back or later tests could not initialize.
  uint8_t saved = softoken::fipsvec::kSha1Out[0];
  softoken::fipsvec::kSha1Out[0] ^= 1;
  EXPECT_EQ(F()->C_Initialize(nullptr), CKR_DEVICE_ERROR);
  CK_SESSION_HANDLE h = 0;
  EXPECT_EQ(F()->C_OpenSession(3, CKF_SERIAL_SESSION, nullptr, nullptr, &h), CKR_DEVICE_ERROR);
  CK_ULONG mechs = 0;
  EXPECT_EQ(F()->C_GetMechanismList(3, nullptr, &mechs), CKR_DEVICE_ERROR);
  // The entries without checks keep working.
  CK_ULONG n = 0;
  EXPECT_EQ(F()->C_GetSlotList(CK_FALSE, nullptr, &n), CKR_OK);
  CK_TOKEN_INFO ti;
  EXPECT_EQ(F()->C_GetTokenInfo(3, &ti), CKR_OK);

  // Repairing the answer does not end the error state by itself. It takes the C_Initialize below,
  // which runs the self-tests again.
  softoken::fipsvec::kSha1Out[0] = saved;
  ASSERT_EQ(F()->C_Initialize(nullptr), CKR_OK);
  h = Open();
  Login(h);
  // A second login whose tests fail enters the error state too.
  softoken::fipsvec::kSha1Out[0] ^= 1;
  EXPECT_EQ(F()->C_Login(h, CKU_USER, nullptr, 0), CKR_DEVICE_ERROR);
  softoken::fipsvec::kSha1Out[0] = saved;
  CK_SESSION_INFO info;
  // The answer is already correct again, yet the state holds, because no self-test has run since.
  // Closing a session is still allowed, and the test leaves the token in this state for the next
  // C_Initialize to clear.
  EXPECT_EQ(F()->C_GetSessionInfo(h, &info), CKR_DEVICE_ERROR);
  EXPECT_EQ(F()->C_CloseSession(h), CKR_OK);
}

}  // namespace
