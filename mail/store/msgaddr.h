// Address texts of the mail library: quoting a display name or mailbox where
// RFC 822 needs it, and joining a name and a mailbox into the route form.
#pragma once

#include <cstdint>

// Quotes the entry in place when it holds specials or characters to escape;
// the buffer must have room for the grown entry (length * 2 + 3). Answers
// the new length.
int32_t MSG_QuoteIfNeeded(char* buffer, int32_t length, bool isMailbox);
// "name <mailbox>", each quoted as needed; the quoted mailbox alone for an
// empty name; null for an empty mailbox. A new heap text freed with free.
char* MSG_JoinNameAndMailbox(const char* name, const char* mailbox);

// --- address lists ----------------------------------------------------------
// Parsed lists come back as n NUL-terminated strings back to back (the i-th
// name belongs to the i-th mailbox), in malloc'd buffers the caller frees.
// Each function also comes in an ...InCharset form taking the charset id of
// the text first; the charset only decides which bytes make one character,
// so a multibyte character's trail byte is never read as syntax. The forms
// without one use the charset of no particular window.

// Number of addresses (0 for an empty text, -1 for null, -207 out of
// memory); names and mailboxes quoted as needed; either out may be null.
int MSG_SplitAddressList(const char* text, char** names, char** mailboxes);
// 0, -1 out of memory; a leading double quote and the escapes dropped.
int MSG_UnquoteAddressPart(const char* text, char** copy);
char* MSG_AddressListMailboxes(const char* text);
char* MSG_AddressListNames(const char* text);
char* MSG_FirstAddressName(const char* text);
char* MSG_ReformatAddressList(const char* text);
// With fold, lines break before an address that would end past column 76,
// continuing with CR LF TAB.
char* MSG_FormatAddressList(const char* names, const char* mailboxes, int count, bool fold);
// The own-address test of the panes layer, used by the drop below.
using MSG_OwnAddressTest = bool (*)(const char* mailbox);
void MSG_SetOwnAddressTest(MSG_OwnAddressTest test);
char* MSG_DropDuplicateAddresses(const char* text, const char* other, bool dropOwn);
// An address header's encoded words decoded for display in the charset, each
// address staying one: a decoded name is quoted as it then needs. Null where
// nothing was decoded (as I18N_DecodeHeaderText).
char* MSG_DecodeAddressHeader(const char* text, int charset);
char* MSG_MakeMailtoUrl(const char* address);
char* MSG_MakeNewsUrl(const char* prefix, const char* group);
// "name <mailbox>" of the user's identity.
char* MSG_OwnFullAddress();
// 0 when the return address looks usable (or checking is off), else an
// alert is shown and -1 (-207 out of memory) answered.
int MSG_CheckAddressForm(struct ViewContext* context, const char* address);
// 0 for a signature of fewer than 5 lines and lines below 80 bytes, else
// an alert is shown and the message number (-279 lines, -280 columns).
int MSG_CheckSignatureForm(struct ViewContext* context, const char* signature);

int MSG_SplitAddressListInCharset(int charset, const char* text, char** names, char** mailboxes);
int MSG_UnquoteAddressPartInCharset(int charset, const char* text, char** copy);
char* MSG_AddressListMailboxesInCharset(int charset, const char* text);
char* MSG_AddressListNamesInCharset(int charset, const char* text);
char* MSG_FirstAddressNameInCharset(int charset, const char* text);
char* MSG_ReformatAddressListInCharset(int charset, const char* text);
char* MSG_DropDuplicateAddressesInCharset(int charset, const char* text, const char* other, bool dropOwn);
char* MSG_JoinNameAndMailboxInCharset(int charset, const char* name, const char* mailbox);

// --- header pairs -----------------------------------------------------------
// One (header bit, text) pair of a composition's addressing rows: 4 To,
// 2 Reply-To, 8 Cc, 16 Bcc, 64 Newsgroups, 128 Followup-To. Texts are malloc'd.
struct MSG_HeaderEntry {
  uint32_t header;
  char* text;
};
// One pair per header kind present, in the order To, Reply-To, Cc, Bcc,
// Newsgroups, Followup-To, each the texts of that kind joined with "," in
// input order (empty texts skipped): the number of pairs (0 with *out null),
// or -1 out of memory. The caller frees the texts and the array
// (MSG_FreeHeaderEntries); the input stays the caller's.
int MSG_MergeHeaderPairs(const MSG_HeaderEntry* pairs, int count, MSG_HeaderEntry** out);
void MSG_FreeHeaderEntries(MSG_HeaderEntry* pairs, int count);
