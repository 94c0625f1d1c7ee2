// S/MIME: the cipher policy (which bulk ciphers are enabled and preferred),
// the choice of the cipher every recipient can read, the capabilities
// attribute that announces ours, and the signed and enveloped PKCS #7
// messages that message composition wraps around mail. The MIME library
// passes SMIME_DecryptAllowed as its decryption-allowed callback.
//
// Main thread only: the process-wide state is not locked.
#pragma once

#include <cstdint>

#include "security/ssl/pkcs7.h"

enum : int32_t {
  SMIME_RC2_40 = 0x10001,
  SMIME_RC2_64 = 0x10002,
  SMIME_RC2_128 = 0x10003,
  SMIME_DES = 0x10009,
  SMIME_DES_EDE3 = 0x1000A,
  SMIME_FORTEZZA = 0x10019,
  SMIME_COMMIT = int32_t(0xFFFF0000),
};

int SMIME_SetPreference(int32_t cipher, int enabled);
int SMIME_EnableCipher(int32_t cipher, int on);
int SMIME_IsEnabled(int32_t cipher);
int SMIME_AnyEnabled();
int32_t SMIME_CipherOfAlgId(const SecAlgorithmIdentifier* algid, SecSymKey* key);
int SMIME_DecryptAllowed(const SecAlgorithmIdentifier* algid, SecSymKey* key);
// The S/MIME policy record (built in: every id allowed).
int SMIME_ApplyPolicy();
// The policy record's ids (walk with SPOL_Next, free with SPOL_FreeIterator)
// and one id's policy: 0 not allowed, 1 allowed, 2 with restrictions.
SecPolicyIterator* SMIME_NewPolicyIterator(int onlyAllowed);
int SMIME_PolicyOf(int32_t cipher);
int32_t SMIME_ChooseCipher(SecCertificate* sender, SecCertificate** recipients);
int SMIME_KeyBitsOfCipher(int32_t cipher);
int SMIME_BuildCapabilities(int fortezza);
int SMIME_AddCapabilities(SecCertificate* cert, SecPkcs7Info* signedInfo);
// A capabilities list (SEQUENCE OF SEQUENCE {OID, ANY OPTIONAL}) as the
// cipher-table rows (0 to 5) its elements name, -1 for an unknown one; the
// count of elements (at most max are written), or -1 when it is no list.
int SMIME_DecodeCapabilities(const SecDatum* der, int* rows, int max);
// The cached capabilities encoding (for tests and the front end), or null.
const SecDatum* SMIME_CachedCapabilities();
SecPkcs7Info* SPKCS7_NewSmimeEnveloped(SecCertificate* sender, SecCertificate** recipients, SecCertDB* db, void* pwArg,
                                       void* wincx);
SecPkcs7Info* SPKCS7_NewSmimeSigned(SecCertificate* signer, SecCertificate* encryptionCert, SecCertDB* db,
                                    int digestTag, const SecDatum* digest, void* pwArg, void* wincx);
const SecStreamTemplate* SMIME_ContentTemplate(SecPkcs7Info* info);
// Test access: back to the state at start.
void SMIME_ResetForTest();
