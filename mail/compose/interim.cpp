// Interim message composition: the real subsystem composes and sends mail,
// and turns a mailto: form into a mail posting. Until it exists there is no
// mail posting: the call fails and leaves both outputs empty. Weak, so the
// real definitions replace these.
#include "mail/compose/msgmailto.h"

__attribute__((weak)) int MSG_MailtoPostAddress(const char*, const char*, char** outPostAddress, char** outHeaders) {
  if (outPostAddress) *outPostAddress = nullptr;
  if (outHeaders) *outHeaders = nullptr;
  return -1;
}
