// What the panes ask of the address book beside them: adding a name and
// address, and the recipients of a "mailto:" URL, to a book for a pane's
// window. The address-book panes install their functions
// (addrbook/panes/abcookies.cpp); until then each call says it is missing
// and fails. See runtime/frontend/feservice.h for the pattern.
#pragma once

#include "mail/store/msgview.h"

class MSG_Pane;

struct MSG_AddressBookCalls {
  // A person from the name (made from the address when null) and address,
  // into the book (null: the personal address book). 0 or an error.
  MSG_AddSenderCallback addSender;
  // The first "to" recipient of a "mailto:?to=" URL and every "cc" one,
  // named after name when the address has none. 0 or an error.
  int (*addMailtoRecipients)(MSG_Pane* pane, void* book, const char* name, const char* url);
};

// Installs the non-null slots of calls (start-up only).
void MSG_InstallAddressBookCalls(const MSG_AddressBookCalls& calls, const char* by = __builtin_FILE());
// Every slot back to its default.
void MSG_ResetAddressBookCalls();
// The slots as installed now.
const MSG_AddressBookCalls& MSG_AddressBook();
