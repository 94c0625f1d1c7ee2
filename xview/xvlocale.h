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
