// New message ids and multipart boundaries, for every message the program
// writes (compositions, receipts).
#pragma once

// "<time.random@domain>", or null when the user's address has no usable domain.
char* msg_GenerateMessageId();
// "------------" + prefix + 24 upper-case hex digits of 12 random bytes.
char* msg_MakeBoundary(const char* prefix);
