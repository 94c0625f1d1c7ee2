// Message composition and sending: the calls the network library makes.
#pragma once

// Turns a mailto: form action into the address and header lines of a mail
// posting (new strings); 0 or a negative error.
int MSG_MailtoPostAddress(const char* mailtoAddress, const char* referrer, char** outPostAddress, char** outHeaders);
