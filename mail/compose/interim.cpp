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

// Interim message building for the news cancel: fields are kept, but no
// message file can be built yet, so the builder reports failure (-1) and no
// file.
#include <new>

#include "mail/compose/msgbuild.h"

class MSG_CompositionFields {};

__attribute__((weak)) MSG_CompositionFields* MSG_BuildCompositionFields(
    const char*, const char*, const char*, const char*, const char*, const char*, const char*, const char*, const char*,
    const char*, const char*, const char*, const char*, const char*, const char*, bool, bool) {
  return new (std::nothrow) MSG_CompositionFields;
}
__attribute__((weak)) void MSG_FreeCompositionFields(MSG_CompositionFields* fields) { delete fields; }
__attribute__((weak)) void MSG_BuildMessageFile(MSG_Master*, ViewContext* context, MSG_CompositionFields*, const char*,
                                                const char*, int32_t, MSG_BuildDoneFn done, void* closure) {
  if (done) done(context, closure, -1, nullptr, nullptr);
}
