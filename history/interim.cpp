// Interim history: the real subsystem keeps the global history store (visits
// recorded, skipping internal kinds and removing passwords, flushed when
// dirty) and each window's back-and-forward list. Until it exists no visit is
// recorded and no window has a current entry. Weak, so the real definitions
// replace these.
#include "history/ghist.h"

__attribute__((weak)) void GH_RecordVisit(URLRecord*) {}
__attribute__((weak)) void GH_FlushIfDirty() {}
__attribute__((weak)) int GH_VisitedState(const char*) { return -1; }
__attribute__((weak)) HistoryEntry* SHL_CurrentEntry(ViewHistory*) { return nullptr; }
__attribute__((weak)) bool SHL_EntryWasSecure(const HistoryEntry*) { return false; }
__attribute__((weak)) const char* SHL_EntryAddress(const HistoryEntry*) { return nullptr; }
__attribute__((weak)) bool SHL_EntryIsLonePage(const HistoryEntry*) { return false; }

// No related-links request is ever made yet, so no record carries one: the
// converter has nothing to parse into.
#include "history/rlstream.h"
__attribute__((weak)) NetStream* RL_StreamConverter(OutputFormat, void*, URLRecord*, ViewContext*) { return nullptr; }
