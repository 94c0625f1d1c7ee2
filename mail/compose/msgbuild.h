// Message building: the composition fields and the message file. The news
// cancel of the protocol modules reaches them through the mail library's
// service table (mail/protocols/mpservices.h), which gives the callback type.
#pragma once

#include <cstdint>

#include "mail/protocols/mpservices.h"

struct ViewContext;
class MSG_Master;

// Composition (fifteen header texts: from, reply-to, to, cc, bcc, fcc,
// newsgroups, followup-to, organization, subject, references, other header
// lines, priority, attachment, news posting address; then encrypt and sign).
class MSG_CompositionFields;
MSG_CompositionFields* MSG_BuildCompositionFields(const char* from, const char* replyTo, const char* to, const char* cc,
                                                  const char* bcc, const char* fcc, const char* newsgroups,
                                                  const char* followupTo, const char* organization, const char* subject,
                                                  const char* references, const char* otherHeaders,
                                                  const char* priority, const char* attachment, const char* newsPostUrl,
                                                  bool encrypt, bool sign);
void MSG_FreeCompositionFields(MSG_CompositionFields* fields);
// Reports the built file (type 25) or a failure through done.
void MSG_BuildMessageFile(MSG_Master* master, ViewContext* context, MSG_CompositionFields* fields,
                          const char* contentType, const char* body, int32_t bodyLength, MSG_BuildDoneFn done,
                          void* closure);
