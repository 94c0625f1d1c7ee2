// The defaults of the address-book table: nothing is added; each reports
// its name and fails.
#include "mail/panes/msgabcalls.h"

#include "runtime/frontend/feservice.h"

namespace {

int DefaultAddSender(MSG_Pane*, void*, const char*, const char*, bool) {
  FE_ReportMissingSlot("AB_AddAddressToAddressBook");
  return -1;
}
int DefaultAddMailtoRecipients(MSG_Pane*, void*, const char*, const char*) {
  FE_ReportMissingSlot("AB_AddMailtoRecipients");
  return -1;
}

constexpr MSG_AddressBookCalls kDefaults{DefaultAddSender, DefaultAddMailtoRecipients};
// Constant initialization fills the table before any dynamic initializer runs, so an install made
// during start-up is not overwritten by the defaults.
constinit MSG_AddressBookCalls g_calls = kDefaults;

// Keep these in the member order of MSG_AddressBookCalls, as in kDefaults.
const char* const kSlotNames[] = {"AB_AddAddressToAddressBook", "AB_AddMailtoRecipients"};
FE_ServiceRecord g_record("MSG_AddressBookCalls", "mail/panes/msgabcalls.cpp", &g_calls, &kDefaults, kSlotNames);

}  // namespace

void MSG_InstallAddressBookCalls(const MSG_AddressBookCalls& calls, const char* by) {
  FE_InstallSlots(g_calls, calls, by);
}
void MSG_ResetAddressBookCalls() { g_calls = kDefaults; }
// The reference is to the live table, so a caller holding it sees later installs and resets.
const MSG_AddressBookCalls& MSG_AddressBook() { return g_calls; }
