// Interim global history: the real store records visits (skipping internal
// kinds and removing passwords), flushes when dirty and answers whether an
// address was visited. Until it exists no visit is recorded and nothing was
// visited. Weak, so the real definitions replace these.
#include "history/ghist.h"

__attribute__((weak)) void GH_RecordVisit(URLRecord*) {}
__attribute__((weak)) void GH_FlushIfDirty() {}
__attribute__((weak)) int GH_VisitedState(const char*) { return -1; }

// No related-links request is ever made yet, so no record carries one: the
// converter has nothing to parse into.
#include "history/rlstream.h"
__attribute__((weak)) NetStream* RL_StreamConverter(OutputFormat, void*, URLRecord*, ViewContext*) { return nullptr; }
