// The built-in message table: every user-visible text of the back end by
// its XPMessageId. Code asks the front end's FE_MessageText, which may take
// an X resource or its own default first and falls back to this table.
#pragma once

#include <cstdint>

using XPMessageId = int32_t;

// The text of the id, constant for the process. An id without a text gives
// "XP_GetBuiltinString: %d not found" with the lookup key (id + 7000 as a
// signed 16-bit number) in one static buffer that the next miss overwrites.
const char* XP_GetBuiltinString(XPMessageId id);

// True when the table holds a text for the id (the not-found text aside).
bool XP_HasBuiltinString(XPMessageId id);
