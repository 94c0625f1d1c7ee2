// Interim composition entry of the shell's mail commands: the real one
// expands what is typed into a header field through the address book. Until
// then a field keeps its text. A real definition takes its stand-in out of
// here.
#include "mail/compose/msgcompose.h"

// No address book expands what is typed into a header field yet.
char* MSG_RewriteComposeField(void*, uint32_t, const char*) { return nullptr; }
