/*
 * Passes parsed headers, with the record's mailData, to the mail library; without a record,
 * nothing happens.
 */
#include "mail/protocols/mpheaders.h"

#include "mail/protocols/mpservices.h"
#include "net/netload.h"
#include "net/neturl.h"

char* MP_HeadersToPane(void*, void* closure, MimeHeaderSet* headers) {
  auto* e = static_cast<ConnectionEntry*>(closure);
  if (e && e->record) MSG_ShownMessageHeaders(e->context, e->record->mailData, headers);
  return nullptr;
}
