// The FIPS list's power-up self-tests: one known-answer run of every
// algorithm the token offers, in a fixed order, each with its own contexts
// and keys and none of the token's sessions or objects. The first failure
// ends the run; its code is the run's result.
#include <cstring>

#include "security/token/secciph.h"
#include "security/token/secdsa.h"
#include "security/token/sechash.h"
#include "security/token/secrsa.h"
#include "security/token/softoken.h"

namespace softoken::fipsvec {
#include "security/token/fipsvectors.inc"
}  // namespace softoken::fipsvec

namespace softoken {
namespace {
using namespace fipsvec;

// Runs fixed inputs through the token's ciphers, digests and signature code and compares the
// output with stored vectors. The ciphers share one template, BlockRun, which makes a fresh
// context for each direction; the digests, RSA and DSA have functions of their own. FipsSelfTests
// calls them in turn and hands back the first code that is not CKR_OK. A context that cannot be
// made gives CKR_HOST_MEMORY, while a failed call, a wrong length or a wrong byte gives
// CKR_DEVICE_ERROR.
SecDatum Item(uint8_t* p, uint32_t n) { return SecDatum{0, p, n}; }
bool Same(const uint8_t* a, const uint8_t* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// One block cipher's run: encrypt to the expected block, decrypt back.
template <typename Cx, typename Make, typename Enc, typename Dec, typename Free>
CK_RV BlockRun(Make make, Enc enc, Dec dec, Free release, const uint8_t* expected) {
  uint8_t out[8];
  uint32_t n = 0;
  // Encrypts on the first pass and decrypts on the second. The second pass starts from the stored
  // ciphertext, not from the first pass's output, so the two directions are checked independently.
  for (int encrypt = 1; encrypt >= 0; --encrypt) {
    // The direction is passed on because a DES context is built for one direction; the RC2 and RC4
    // makers ignore it. A new context per pass also puts the IV or the RC4 keystream back to its
    // start.
    Cx* cx = make(encrypt);
    if (!cx) return CKR_HOST_MEMORY;
    const uint8_t* in = encrypt ? kPlain8 : expected;
    int rv = encrypt ? enc(cx, out, &n, sizeof out, in, 8) : dec(cx, out, &n, sizeof out, in, 8);
    // Released before the checks below, so a mismatch leaves no context behind.
    release(cx, 1);
    if (rv != 0 || n != 8 || !Same(out, encrypt ? expected : kPlain8, 8)) return CKR_DEVICE_ERROR;
  }
  return CKR_OK;
}

CK_RV Rc2() {
  for (int mode : {int(SRC2_ECB), int(SRC2_CBC)}) {
    // Both modes get the same IV, but the expected block depends on the mode, since CBC mixes the
    // IV into the first block.
    CK_RV rv =
        BlockRun<SRc2Context>([&](int) { return SRC2_CreateContext(kRc2Key, sizeof kRc2Key, kIv8, mode, 5); },
                              SRC2_Encrypt, SRC2_Decrypt, SRC2_DestroyContext, mode == SRC2_ECB ? kRc2Ecb : kRc2Cbc);
    if (rv != CKR_OK) return rv;
  }
  return CKR_OK;
}

CK_RV Rc4() {
  return BlockRun<SRc4Context>([](int) { return SRC4_CreateContext(kRc4Key, sizeof kRc4Key); }, SRC4_Encrypt,
                               SRC4_Decrypt, SRC4_DestroyContext, kRc4Out);
}

// Serves single and triple DES: the caller supplies the key and its pair of mode constants, and
// the mode equal to ecb selects ecbOut.
CK_RV Des(const uint8_t* key, int ecb, int cbc, const uint8_t* ecbOut, const uint8_t* cbcOut) {
  for (int mode : {ecb, cbc}) {
    CK_RV rv = BlockRun<SDesContext>([&](int encrypt) { return SDES_CreateContext(key, kIv8, mode, encrypt); },
                                     SDES_Encrypt, SDES_Decrypt, SDES_DestroyContext, mode == ecb ? ecbOut : cbcOut);
    if (rv != CKR_OK) return rv;
  }
  return CKR_OK;
}

CK_RV Digests() {
  // Sized for SHA-1, the longest of the three digests; MD2 and MD5 fill the first 16 bytes.
  uint8_t out[20];
  uint32_t n = 0;
  SMd2Context* md2 = SCRY_Md2NewContext();
  if (!md2) return CKR_HOST_MEMORY;
  SCRY_Md2Begin(md2);
  SCRY_Md2Update(md2, kMsg64, sizeof kMsg64);
  SCRY_Md2End(md2, out, &n, sizeof out);
  SCRY_Md2DestroyContext(md2, 1);
  if (n != 16 || !Same(out, kMd2Out, 16)) return CKR_DEVICE_ERROR;
  if (SCRY_Md5Buffer(out, kMsg64, sizeof kMsg64) != 0 || !Same(out, kMd5Out, 16)) return CKR_DEVICE_ERROR;
  if (SCRY_Sha1Buffer(out, kMsg64, sizeof kMsg64) != 0 || !Same(out, kSha1Out, 20)) return CKR_DEVICE_ERROR;
  return CKR_OK;
}

CK_RV Rsa() {
  // The key structs live on the stack and their items point at the vector arrays and at version.
  // Nothing needs freeing, and version has to stay in scope until the last private-key call.
  SecLowPublicKey pub{};
  pub.keyType = SLOWKEY_RSA;
  pub.u.rsa.modulus = Item(kRsaModulus, sizeof kRsaModulus);
  pub.u.rsa.publicExponent = Item(kRsaPublicExponent, sizeof kRsaPublicExponent);
  SecLowPrivateKey priv{};
  priv.keyType = SLOWKEY_RSA;
  uint8_t version = 0;
  SecLowRsaPrivate& k = priv.u.rsa;
  k.modulus = pub.u.rsa.modulus;
  k.version = Item(&version, 1);
  k.publicExponent = pub.u.rsa.publicExponent;
  k.privateExponent = Item(kRsaPrivateExponent, sizeof kRsaPrivateExponent);
  k.prime1 = Item(kRsaPrime1, sizeof kRsaPrime1);
  k.prime2 = Item(kRsaPrime2, sizeof kRsaPrime2);
  k.exponent1 = Item(kRsaExponent1, sizeof kRsaExponent1);
  k.exponent2 = Item(kRsaExponent2, sizeof kRsaExponent2);
  k.coefficient = Item(kRsaCoefficient, sizeof kRsaCoefficient);
  uint8_t out[64], back[64];
  if (SRSA_PublicOp(&pub, out, kRsaPlain, 64) != 0 || !Same(out, kRsaCipher, 64)) return CKR_DEVICE_ERROR;
  if (SRSA_PrivateOp(&priv, back, out, 64) != 0 || !Same(back, kRsaPlain, 64)) return CKR_DEVICE_ERROR;
  uint32_t n = 0;
  if (SRSA_Sign(&priv, out, &n, sizeof out, kRsaMsg16, sizeof kRsaMsg16) != 0 || n != 64 ||
      !Same(out, kRsaSignature, 64))
    return CKR_DEVICE_ERROR;
  if (SRSA_Verify(&pub, kRsaSignature, 64, kRsaMsg16, sizeof kRsaMsg16) != 0) return CKR_DEVICE_ERROR;
  return CKR_OK;
}

CK_RV Dsa() {
  SecPqgParams pqg{};
  pqg.prime = Item(kDsaPrime, sizeof kDsaPrime);
  pqg.subPrime = Item(kDsaSubPrime, sizeof kDsaSubPrime);
  pqg.base = Item(kDsaBase, sizeof kDsaBase);
  SDsaKeyGen* kg = SDSA_KeyGenNew(&pqg);
  if (!kg) return CKR_HOST_MEMORY;
  SecLowPublicKey* pub = nullptr;
  SecLowPrivateKey* priv = nullptr;
  // The fixed seed here and the fixed kDsaK below make the key pair and the signature repeatable;
  // with a random k, as DSA normally uses, there would be no single expected signature.
  int rv = SDSA_KeyGenFromSeed(kg, &pub, &priv, kDsaSeed);
  SDSA_KeyGenFree(kg);
  if (rv != 0) return CKR_DEVICE_ERROR;
  CK_RV result = CKR_DEVICE_ERROR;
  uint8_t sig[40];
  uint32_t n = 0;
  if (SDsaSignContext* sc = SDSA_SignContextNew(priv)) {
    // Presign comes first because it takes the k that the signature is computed from. The 40 bytes
    // are r and s, 20 bytes each.
    if (SDSA_Presign(sc, kDsaK) == 0 && SDSA_Sign(sc, sig, &n, sizeof sig, kDsaDigest, sizeof kDsaDigest) == 0 &&
        n == 40 && Same(sig, kDsaSignature, 40))
      result = CKR_OK;
    SDSA_SignContextFree(sc, 1);
  } else {
    result = CKR_HOST_MEMORY;
  }
  // Verification is skipped once signing has failed, so the earlier code survives to the return.
  // Both paths go on to destroy the keys.
  if (result == CKR_OK) {
    SDsaVerifyContext* vc = SDSA_VerifyContextNew(pub);
    if (!vc) result = CKR_HOST_MEMORY;
    else if (SDSA_Verify(vc, kDsaSignature, 40, kDsaDigest, sizeof kDsaDigest) != 0) result = CKR_DEVICE_ERROR;
    if (vc) SDSA_VerifyContextFree(vc, 1);
  }
  SKEY_DestroyLowPublicKey(pub);
  SKEY_DestroyLowPrivateKey(priv);
  return result;
}
}  // namespace

CK_RV FipsSelfTests() {
  CK_RV rv;
  if ((rv = Rc2()) != CKR_OK) return rv;
  if ((rv = Rc4()) != CKR_OK) return rv;
  if ((rv = Des(kDesKey, SDES_ECB, SDES_CBC, kDesEcb, kDesCbc)) != CKR_OK) return rv;
  if ((rv = Des(kDes3Key, SDES_EDE3_ECB, SDES_EDE3_CBC, kDes3Ecb, kDes3Cbc)) != CKR_OK) return rv;
  if ((rv = Digests()) != CKR_OK) return rv;
  if ((rv = Rsa()) != CKR_OK) return rv;
  return Dsa();
}

}  // namespace softoken
