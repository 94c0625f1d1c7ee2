// The locale's string order and name, for the document view and the lists
// that sort what they show. Main thread.
#pragma once

// Chooses the process's string collation once at start-up: strcoll when the
// locale orders letters as a dictionary does, else a comparison without
// regard to case (the "C" locale sorts "apple" before "Banana" then).
void fe_PickCollation();
// Negative, 0 or positive through the chosen collation (strcoll before
// fe_PickCollation ran).
int fe_CollateStrings(const char* a, const char* b);
// A new copy (malloc) of the LC_CTYPE locale's name, "C" when unset or empty.
char* fe_LocaleName();

#include <cstddef>

// The conversions the process's libraries expect of mbstowcs and wcstombs,
// kept private to the view (the C library's stay as they are) and using
// conversion state of their own. A null source gives 0.
// Wide characters converted (without the terminator) or -1 for an invalid
// sequence; with a destination at most n are stored, and a 0 when room is
// left.
size_t fe_mbstowcs(wchar_t* to, const char* from, size_t n);
// Bytes written, or -1 when a later character cannot be converted. When the
// first wide character cannot be converted the source is taken as bytes:
// n of them are copied and the smaller of n and its byte length returned.
// Without a destination the lengths are added up to the NUL.
size_t fe_wcstombs(char* to, const wchar_t* from, size_t n);
