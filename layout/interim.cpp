// Interim layout: the real subsystem parses HTML and lays out each window's
// document, keeping a page state per document. Until it exists no context
// has a page state, so there is no editor page whose address could change.
// Weak, so the real definitions replace these.
#include "layout/lonet.h"

__attribute__((weak)) void LO_SetDocumentAddress(ViewContext*, const char*) {}
