// Plain functions over completion cookies and adding people from
// addresses on behalf of a pane's window.
#pragma once

#include <cstdint>

#include "addrbook/containers/abcodes.h"

class AB_ContainerInfo;
class MSG_Pane;
struct AB_NameCompletionCookie;

// 290 (UTF-8) means the default window charset. New texts, or null.
char* AB_CookieDisplayString(const AB_NameCompletionCookie* cookie, int16_t charset);
char* AB_CookieText(const AB_NameCompletionCookie* cookie, int16_t charset);
char* AB_CookieNakedAddress(const AB_NameCompletionCookie* cookie, int16_t charset);
char* AB_CookieTypedText(const AB_NameCompletionCookie* cookie, int16_t charset);
// 0 list, 1 person, 2 an address in no book (also for no cookie).
int32_t AB_CookieEntryKind(const AB_NameCompletionCookie* cookie);
AB_NameCompletionCookie* AB_CookieFromAddress(const char* text, int16_t charset);

struct AB_CookieSummary {
  char* text;  // owned
  int32_t matched, several, unmatched;
};
// What a completion field shows for its cookies; null without cookies.
AB_CookieSummary* AB_SummarizeCookies(AB_NameCompletionCookie** cookies, int32_t count, const char* typed,
                                      int16_t charset);
AB_Status AB_ReleaseCookieSummary(AB_CookieSummary* summary);

// Adds an entry for the pane's window; a null container is the first
// personal address book. 8 without a pane, 3 without a book.
AB_Status AB_AddEntryForPane(MSG_Pane* pane, AB_ContainerInfo* container, const AB_EntryValue* values, uint16_t count,
                             bool ask);
// A person from a name (made from the address when empty) and an address.
AB_Status AB_AddAddressToAddressBook(MSG_Pane* pane, AB_ContainerInfo* container, const char* name, const char* address,
                                     bool ask);
// The first "to" recipient of a "mailto:?to=" URL and every "cc" one.
AB_Status AB_AddMailtoRecipients(MSG_Pane* pane, AB_ContainerInfo* container, const char* name, const char* url);
// Puts the two adding operations above into the mail panes' address-book
// table (start-up).
void AB_InstallPaneAddressCalls();
