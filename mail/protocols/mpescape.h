// Percent signs that begin no escape, written as escapes of themselves, for
// addresses that will later be percent-decoded.
#pragma once

// A new copy in which every "%" not followed by two hexadecimal digits is
// followed by "25"; null on out of memory.
char* NET_EscapeStrayPercent(const char* text);
