// Shared fixtures of the public-key tests: a 1024/160 DSA domain, key
// records built from it, and the token double the signing layer runs on.
#pragma once

#include <string>
#include <vector>

#include "security/token/secdsa.h"
#include "security/token/secrsa.h"
#include "security/token/secsign.h"
#include "testhex.h"

namespace sectest {

inline const char* kDsaP =
    "00caee643711a624236b4fbfbaeaba0e778dd6eb394778797d8b062b9d29e0469553b78e"
    "16be1ab343bb8e11383e81f40d5eb921a42d983fafdafc51a953640a79457d1ac8c120bb"
    "e944cde95c3758bf683dd84735ed2ce08fe310be655122bb929fddb4ee80af5faa6b5203"
    "b1c7cd11b0c2d0770f0b24b6f187f77c30bd9d38b1";
inline const char* kDsaQ = "00a03f571a480fab531207a658b2f4d10c80f081c9";
inline const char* kDsaG =
    "1598b2cf3be48106ff1745eb82898ae88aca92f89d39adfc42ee7ccc12c9a51695193c52"
    "2659fd541f7377c205fcb5f7ac2904ea5497344854dc681afa7efee469dd4f3d20798d7e"
    "800c54f1702ca17307443cca1db241cb1b1c5f6b6f1021ca28ecc33d881d2a54fd022b79"
    "1efb863e9daa1d6d90b42a4e081d25bb0452448e";

// Holds the bytes that a SecPqgParams points at.
struct DsaDomain {
  std::vector<uint8_t> p = Hex(kDsaP), q = Hex(kDsaQ), g = Hex(kDsaG);
  SecPqgParams params() {
    return SecPqgParams{nullptr,
                        {0, p.data(), uint32_t(p.size())},
                        {0, q.data(), uint32_t(q.size())},
                        {0, g.data(), uint32_t(g.size())}};
  }
};

// A key pair from a fixed seed.
inline bool MakeDsaKey(SecLowPublicKey** pub, SecLowPrivateKey** priv, uint8_t seedByte = 0x42) {
  DsaDomain d;
  SecPqgParams pqg = d.params();
  SDsaKeyGen* kg = SDSA_KeyGenNew(&pqg);
  if (!kg) return false;
  uint8_t seed[20];
  for (int i = 0; i < 20; i++) seed[i] = uint8_t(seedByte + i);
  int rc = SDSA_KeyGenFromSeed(kg, pub, priv, seed);
  SDSA_KeyGenFree(kg);
  return rc == 0;
}

// The four token signature calls over in-memory keys (tokendouble.cpp).
extern const SecSignTokenOps kTokenDouble;
CK_OBJECT_HANDLE RegisterLowKey(SecLowPrivateKey* key);

// A low-level key with the token-layer records that name it.
struct KeyPair {
  SecLowPrivateKey* low = nullptr;
  SecLowPublicKey* lowPub = nullptr;  // DSA only
  SecPrivateKey priv = {};
  SecPublicKey pub = {};
  KeyPair() = default;
  ~KeyPair();
  KeyPair(const KeyPair&) = delete;
  KeyPair& operator=(const KeyPair&) = delete;
  void AdoptRsa(SecLowPrivateKey* key);
  void AdoptDsa(SecLowPublicKey* pub, SecLowPrivateKey* priv);
};

}  // namespace sectest
