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
