// Part hooks of displayed IMAP messages. The records hang on the URL
// records they belong to until the display converter takes them or the load
// ends; only the main thread reaches them.
#include "mail/protocols/imap/imaphooks.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mail/protocols/imap/imapconn.h"
#include "mail/protocols/imap/imapload.h"
#include "mail/protocols/imap/imapurl.h"
#include "mail/protocols/mpheaders.h"
#include "mime/mimeobj.h"
#include "net/netload.h"
#include "net/neturl.h"

namespace {

constexpr int kOutOfMemory = -207;

char* AddressLink(const char* reference, void* closure, MimeHeaderSet*) {
  return IMAP_PartAddressForReference(reference, static_cast<ConnectionEntry*>(closure));
}

void PartNotice(MimeObject* part, void* closure) {
  IMAP_NotePartForMessagePane(part, static_cast<ConnectionEntry*>(closure));
}

// The content state of the entry's own IMAP load; a replay from a cache
// carries none.
int32_t ContentStateOf(ConnectionEntry* e) {
  TSkeinwalkImapConnection* c = IMAP_CurrentConnectionOf(e->context);
  return c && c->ActiveEntry() == e ? IMAP_ContentState(c) : 0;
}

}  // namespace

int IMAP_InstallPartHooks(ConnectionEntry* e) {
  if (!e || !e->record || !e->record->address) return -1;
  TIMAPUrl url(e->record->address, e->record->internalLoad);
  if (!url.IsValid()) return -1;
  // Options left by an earlier load of the same record (its entry gone)
  // give way; the same load's options stay.
  if (MimeViewOptions* held = IMAP_PartHooksOf(e->record)) {
    if (held->link_closure == e) return -1;
    IMAP_DropPartHooks(e->record);
  }
  if (e->record->displayOptions) return -1;  // another requester's
  auto* o = static_cast<MimeViewOptions*>(calloc(1, sizeof(MimeViewOptions)));
  if (!o) return kOutOfMemory;
  o->message_id_link = AddressLink;
  o->part_notice = PartNotice;
  o->top_html = MP_HeadersToPane;
  o->link_closure = e;
  o->parts_on_demand = ContentStateOf(e) != 0;
  e->record->displayOptions = o;
  e->record->imapPartsOnDemand = o->parts_on_demand;
  return 0;
}

char* IMAP_PartAddressForReference(const char* reference, ConnectionEntry* e) {
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (!reference || !e || !e->record || !e->record->address || !lib || !lib->messageKeyForReference) return nullptr;
  std::string ref = reference;
  if (!ref.empty() && ref.back() == '>') ref.pop_back();
  if (!ref.empty() && ref.front() == '<') ref.erase(0, 1);
  uint32_t key = 0;
  if (!lib->messageKeyForReference(e->context, ref.c_str(), &key)) return nullptr;
  const char* address = e->record->address;
  const char* last = strrchr(address, '>');
  // An IMAP address without ">" has no id to replace; the key alone would
  // name nothing.
  if (!last) return nullptr;
  size_t head = static_cast<size_t>(last - address) + 1;
  char digits[16];
  int n = snprintf(digits, sizeof digits, "%" PRIu32, key);
  auto* out = static_cast<char*>(malloc(head + static_cast<size_t>(n) + 1));
  if (!out) return nullptr;
  memcpy(out, address, head);
  memcpy(out + head, digits, static_cast<size_t>(n) + 1);
  return out;
}

void IMAP_NotePartForMessagePane(MimeObject* part, ConnectionEntry* e) {
  const ImapMailLibrary* lib = IMAP_MailLibrary();
  if (!e || !lib || !lib->messagePanePart) return;
  lib->messagePanePart(e->context, e->record ? e->record->mailData : nullptr, part);
}

// Only records of the part hooks: other display options are not ours.
MimeViewOptions* IMAP_PartHooksOf(const URLRecord* record) {
  auto* o = record ? static_cast<MimeViewOptions*>(record->displayOptions) : nullptr;
  return o && o->part_notice == PartNotice ? o : nullptr;
}

MimeViewOptions* IMAP_TakePartHooks(URLRecord* record) {
  MimeViewOptions* o = IMAP_PartHooksOf(record);
  if (o) record->displayOptions = nullptr;
  return o;
}

void IMAP_DropPartHooks(URLRecord* record) { free(IMAP_TakePartHooks(record)); }
