// Interim certificates on tokens. The real code reads every certificate
// object of a token into the slot's certificate list when the token is
// initialised or logged in, and keeps them bound to their token. Until it
// exists a token's certificate list stays empty: nothing is read and no
// certificate is ever reported as found on a token.
#include "security/token/p11wrap.h"

int P11W_LoadCertificates(SecSlot* slot) {
  slot->certificates = nullptr;
  slot->certificateCount = 0;
  return 0;
}
