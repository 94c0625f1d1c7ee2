// History and bookmarks: the calls other subsystems make into the global
// history store and the session (back and forward) history.
#pragma once

struct URLRecord;
struct ViewHistory;
struct HistoryEntry;

// Records a visit of the record's address in the global history store.
void GH_RecordVisit(URLRecord* record);
// 1 when the address was visited within the expiry period; -1 when it is
// unknown, expired or the history is not open.
int GH_VisitedState(const char* address);
// Writes pending global-history changes.
void GH_FlushIfDirty();
// The current entry of a context's back-and-forward list, or null.
HistoryEntry* SHL_CurrentEntry(ViewHistory* list);
// The address of an entry's document (not a copy), or null.
const char* SHL_EntryAddress(const HistoryEntry* entry);
// Whether the entry's page was generated around a document shown alone (an
// image or a full-page plug-in); false for null.
bool SHL_EntryIsLonePage(const HistoryEntry* entry);
// Whether the document of an entry was secure; false for null.
bool SHL_EntryWasSecure(const HistoryEntry* entry);
