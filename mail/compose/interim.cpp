// Interim composition entries of the shell's mail commands: the real ones
// open a composition window addressed to the given address and expand what
// is typed into a header field through the address book. Until then the
// mailto command says why nothing opens, and a field keeps its text. A real
// definition takes its stand-in out of here.
#include <strings.h>

#include <cstdio>

#include "mail/compose/msgcompose.h"

void MSG_ComposeTo(ViewContext*, const char* to) {
  fprintf(stderr, "corvanis: no composition window yet; not writing to %s\n", to ? to : "");
}
// No address book expands what is typed into a header field yet.
char* MSG_RewriteComposeField(void*, uint32_t, const char*) { return nullptr; }
