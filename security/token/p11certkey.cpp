// The private key of a certificate found on a token: the certificate's
// object, a login to its token, then the key with the object's CKA_ID.
// Alone in its file so that a test may supply its own.
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

SecPrivateKey* P11W_FindPrivateKeyOfCert(SecCertificate* cert, void* wincx) {
  SecSlot* slot = nullptr;
  CK_OBJECT_HANDLE object = P11W_FindCertObject(cert, wincx, &slot);
  if (!object) return nullptr;
  SecPrivateKey* key = nullptr;
  if (P11W_EnsureLogin(slot, 1, wincx) == 0) {
    CK_OBJECT_HANDLE priv = P11W_FindRelatedObject(slot, object, CKO_PRIVATE_KEY);
    if (priv) key = P11W_NewPrivateKey(slot, 0, 0, priv, wincx);
  }
  P11W_ReleaseSlot(slot);
  return key;
}
