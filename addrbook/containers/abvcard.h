// vCards of address-book entries and of the user, the address book's side
// of the vCard reader and writer in mime/: entry values to card text and
// back, the cards of a text added to an address book, and the user's own
// card kept in the preferences under "mail.identity.vcard" (one string per
// card line: the line's name with ";" as ".", its value as written). Main
// thread only.
#pragma once

#include <cstdint>

#include "addrbook/containers/abcodes.h"

class AB_ContainerInfo;
struct VCardNode;
struct ViewContext;

// The card of the values as text (caller frees); 0.
int VCARD_FromEntryValues(const AB_EntryValue* values, uint16_t count, char** out);
// The values of one card object, a new array (AB_ReleaseEntryValues);
// 0, or 8 when the array cannot be made.
int VCARD_ToEntryValues(ViewContext* context, VCardNode* object, AB_EntryValue** out, uint16_t* count);
// The values of the text's first card (none when there is none); 0.
int VCARD_TextToEntryValues(ViewContext* context, const char* text, AB_EntryValue** out, uint16_t* count);
// Adds an entry for every card of the text (also its percent-encoded form
// starting "begin%3A"): 0, 8 without a container, 3 when it takes no new
// entries.
int VCARD_AddToAddressBook(ViewContext* context, AB_ContainerInfo* container, const char* text);
// Replaces the user's card in the preferences with the text's lines; 0.
int VCARD_SaveIdentityCard(const char* text);
// The user's card as text from the preferences; 1 without an out argument.
int VCARD_IdentityCardText(char** out);
// Whether the user's card in the preferences has at least one field.
bool AB_HasPersonalCard();
