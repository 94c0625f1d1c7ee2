// Mechanism tables and parameters of the token layer.
#include <gtest/gtest.h>

#include "security/token/p11wrap.h"
#include "security/token/secoid.h"
#include "testhex.h"

namespace {
using sectest::ToHex;

TEST(MechanismTables, TypesGenerationBlocksAndIvs) {
  struct {
    CK_MECHANISM_TYPE m;
    uint32_t keyLen;
    CK_KEY_TYPE type;
    CK_MECHANISM_TYPE gen;
    int block, iv;
  } rows[] = {
      {CKM_RSA_PKCS, 0, CKK_RSA, 0x0, -1, 0},
      {CKM_DES3_CBC, 16, CKK_DES2, 0x131, 8, 8},
      {CKM_DES3_CBC, 24, CKK_DES3, 0x131, 8, 8},
      {CKM_RC4, 16, CKK_RC4, 0x110, 0, 0},
      {CKM_RC2_ECB, 16, CKK_RC2, 0x100, 8, 0},
      {CKM_SSL3_MD5_MAC, 0, CKK_GENERIC_SECRET, 0x370, 8, 8},
      {0x80000003, 24, CKK_GENERIC_SECRET, 0x80000003, 8, 8},
      {0x7777, 0, CKK_GENERIC_SECRET, 0x350, 8, 8},  // unlisted: the fallbacks
  };
  for (auto& r : rows) {
    EXPECT_EQ(P11W_KeyTypeOfMechanism(r.m, r.keyLen), r.type) << std::hex << r.m;
    EXPECT_EQ(P11W_KeyGenMechanism(r.m), r.gen) << std::hex << r.m;
    EXPECT_EQ(P11W_BlockSize(r.m, nullptr), r.block) << std::hex << r.m;
    EXPECT_EQ(P11W_IVLength(r.m), r.iv) << std::hex << r.m;
  }
  // Key types of the ciphers that neither built-in slot offers.
  for (auto [m, type] : {std::pair<CK_MECHANISM_TYPE, CK_KEY_TYPE>{0x302, CKK_CAST},
                         {0x312, CKK_CAST3},
                         {0x325, CKK_CAST5},
                         {0x341, CKK_IDEA},
                         {0x1002, CKK_SKIPJACK},
                         {0x1008, CKK_SKIPJACK},
                         {0x1032, CKK_BATON},
                         {0x1062, CKK_JUNIPER},
                         {0x1011, CKK_KEA},
                         {0x1041, CKK_ECDSA},
                         {0x1051, CKK_MAYFLY}})
    EXPECT_EQ(P11W_KeyTypeOfMechanism(m, 0), type) << std::hex << m;
  EXPECT_EQ(P11W_PadMechanism(CKM_DES_CBC), CK_MECHANISM_TYPE(CKM_DES_CBC_PAD));
  EXPECT_EQ(P11W_PadMechanism(CKM_RC4), CK_MECHANISM_TYPE(CKM_RC4));
  for (auto [version, bits] : {std::pair{160, 40}, {120, 64}, {58, 128}}) {
    EXPECT_EQ(P11W_RC2BitsFromVersion(version), bits);
    EXPECT_EQ(P11W_RC2VersionFromBits(bits), version);
  }
  EXPECT_EQ(P11W_RC2BitsFromVersion(7), 128);
  EXPECT_EQ(P11W_RC2VersionFromBits(7), 58);
  EXPECT_EQ(P11W_PBETagOfMechanism(CKM_PBE_MD5_DES_CBC), 22);
}

TEST(MechanismParams, Rc2ParameterRoundTrip) {
  uint8_t ivb[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  SecDatum iv = {0, ivb, 8};
  SecDatum* p = P11W_ParamFromIV(CKM_RC2_CBC, &iv);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->len, sizeof(CK_RC2_CBC_PARAMS));
  EXPECT_EQ(reinterpret_cast<CK_RC2_CBC_PARAMS*>(p->data)->ulEffectiveBits, 128u);
  uint32_t n;
  const uint8_t* back = P11W_IVFromParam(CKM_RC2_CBC, p, &n);
  ASSERT_EQ(n, 8u);
  EXPECT_EQ(ToHex(back, 8), "0102030405060708");
  // Written as an algorithm identifier with 40 bits, read back as 40 bits.
  reinterpret_cast<CK_RC2_CBC_PARAMS*>(p->data)->ulEffectiveBits = 40;
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  SecAlgorithmIdentifier id = {};
  ASSERT_EQ(P11W_AlgIdFromParam(SOID_RC2_CBC, p, pool, &id), 0);
  EXPECT_EQ(ToHex(id.parameters.data, id.parameters.len), "300e020200a004080102030405060708");
  SecDatum* again = P11W_ParamFromAlgId(&id);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(reinterpret_cast<CK_RC2_CBC_PARAMS*>(again->data)->ulEffectiveBits, 40u);
  P11W_FreeParam(again);
  // DES CBC: the IV as an OCTET STRING both ways; a missing one fails.
  SecDatum* des = P11W_ParamFromIV(CKM_DES_CBC, &iv);
  ASSERT_EQ(P11W_AlgIdFromParam(SOID_DES_CBC, des, pool, &id), 0);
  SecDatum* desBack = P11W_ParamFromAlgId(&id);
  ASSERT_NE(desBack, nullptr);
  EXPECT_EQ(ToHex(desBack->data, desBack->len), "0102030405060708");
  id.parameters = {};
  EXPECT_EQ(P11W_ParamFromAlgId(&id), nullptr);
  P11W_FreeParam(des);
  P11W_FreeParam(desBack);
  P11W_FreeParam(p);
  SPOOL_Free(pool);
}

// An empty salt is a salt all the same: the parameters carry no bytes of it.
TEST(MechanismParams, PbeParametersWithAndWithoutSalt) {
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK);
  struct {
    const char* der;
    const char* salt;
    CK_ULONG iterations;
  } cases[] = {{"3007040201020201"
                "05",
                "0102", 5},
               {"3006040002020800", "", 2048}};
  for (const auto& c : cases) {
    auto bytes = sectest::Hex(c.der);
    SecDatum params = {0, bytes.data(), uint32_t(bytes.size())};
    SecAlgorithmIdentifier id = {};
    ASSERT_EQ(SOID_SetAlgorithmID(pool, &id, 22, &params), 0);
    SecDatum* p = P11W_PBEParamFromAlgId(&id);
    ASSERT_NE(p, nullptr) << c.der;
    auto* pbe = reinterpret_cast<CK_PBE_PARAMS*>(p->data);
    EXPECT_EQ(ToHex(pbe->pSalt, uint32_t(pbe->usSaltLen)), c.salt);
    EXPECT_EQ(pbe->usIteration, c.iterations);
    P11W_FreeParam(p);
  }
  SPOOL_Free(pool);
}

TEST(MechanismParams, PadBuffer) {
  uint8_t five[5] = {9, 9, 9, 9, 9};
  SecDatum in = {0, five, 5};
  SecDatum* out = P11W_PadBuffer(&in, 8);
  EXPECT_EQ(ToHex(out->data, out->len), "0909090909030303");
  SecDatum eight = {0, out->data, 8};
  SecDatum* same = P11W_PadBuffer(&eight, 8);
  EXPECT_EQ(same->len, 8u);
  P11W_FreeParam(out);
  P11W_FreeParam(same);
}

}  // namespace
