// Interim certificates on tokens. The real code reads every certificate
// object of a token into the slot's certificate list when the token is
// initialised or logged in, keeps them bound to their token, and finds a
// certificate's object (and with it the private key) on the tokens. Until it
// exists a token's certificate list stays empty: nothing is read and no
// certificate is ever found on a token. Weak, so the real definitions
// replace these.
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"

__attribute__((weak)) void P11W_FreeSlotCerts(SecSlot* slot) {
  SMEM_Free(slot->certificates);
  slot->certificates = nullptr;
  slot->certificateCount = 0;
}

__attribute__((weak)) int P11W_LoadCertsOfSlot(SecSlot* slot) {
  P11W_FreeSlotCerts(slot);
  return 0;
}

__attribute__((weak)) SecPrivateKey* P11W_FindPrivateKeyOfCert(SecCertificate*, void*) {
  SERR_Set(SSLERR_NO_CERTIFICATE);
  return nullptr;
}
