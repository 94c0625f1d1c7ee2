// History and bookmarks: the calls other subsystems make into the global
// history store and the session (back and forward) history.
#pragma once

#include <cstdint>

// GH_Init, GH_RecordVisit, GH_FlushIfDirty, GH_WatchUrlMatchPref and
// GH_WriteAboutPage: the network library calls them through its table.
#include "net/nethistory.h"

// Puts them and the current entry's address, title and security into the
// network library's table (start-up).
void GH_InstallNetHistoryOps();

struct URLRecord;
struct ViewContext;
struct ViewHistory;
struct HistoryEntry;
struct LO_FormValueList;
struct LO_SavedObjectList;
struct LO_SavedFrameset;
struct LkDecoder;
struct BMK_Node;
struct XPObjectList;

// ---- Saved page state ------------------------------------------------------------
// The form values, plug-in data and frame grid an entry keeps are layout's
// records: layout installs how they are held and let go (layout/lopage.cpp),
// so history calls nothing above it. Until then each slot says it is missing
// and holds nothing. See runtime/frontend/feservice.h for the pattern.
struct SHL_SavedStateOps {
  LO_FormValueList* (*holdForms)(LO_FormValueList* list);
  void (*dropForms)(LO_FormValueList* list);
  void (*dropObjects)(LO_SavedObjectList* list);
  void (*dropFrameset)(LO_SavedFrameset* saved);
};
void SHL_InstallSavedStateOps(const SHL_SavedStateOps& ops, const char* by = __builtin_FILE());
void SHL_ResetSavedStateOps();
// The slots as installed now (a test keeps them to put them back).
const SHL_SavedStateOps& SHL_SavedState();

// ---- Global history: history.dat, one record per visited address ---------------
// Main thread only; one store per process, opened on first use.

// A change a view is told of: 1 a record was written, 2 one was removed.
struct GH_Notice {
  int32_t code;
  const char* address;
  void* userData;
};
using GH_NotifyFunc = void (*)(GH_Notice* notice);

// Opens the store when it is closed; every use retries a closed store.
void GH_OpenStore();
// Seconds after which a visit is forgotten: 0 stops recording and the
// views, a negative value never expires.
void GH_SetExpiration(int32_t seconds);
// Sets the expiration from "browser.link_expiration" (days); 0 days also
// clears the store. Returns 0.
int GH_ReadExpirationPref();
// Stores a title for an address already recorded: 0, or -1 when it is not
// in the store or the store is closed.
int GH_SetTitle(URLRecord* record, const char* title, bool shownFlag);
// 1 when the address was visited within the expiry period; -1 when it is
// unknown, expired (it is then removed) or the history is not open.
int GH_VisitedState(const char* address);
void GH_Close();
// Empties the store, keeping its file.
void GH_ClearAll();
void GH_CloseAndRemove();
// Copies the most recently visited address that was shown in a window into
// the buffer; its length, 0 when there is none.
int GH_MostRecentURL(char* buffer, int size);
// Completes a typed address from the store: 0 with a new copy in *out, 1
// none, 2 the scan limit was reached (a later call goes on), 3 the text is
// too generic to complete.
int GH_CompleteURL(const char* typed, char** out, bool restart, bool cycle);
// A free-standing bookmark link: the name, the address, a further text kept
// with it, and the time that is both its last visit and last modified; null
// when none could be made.
BMK_Node* BMK_MakeLinkEntry(const char* name, const char* address, const char* further, int64_t time);
// Writes the bookmark window's own file when its tree changed: 0 when that
// write failed, else 1 (also when there is no bookmark window).
int BM_SaveIfDirty();
// The current entry of a context's back-and-forward list, or null.
HistoryEntry* SHL_CurrentEntry(ViewHistory* list);
// The address of an entry's document (not a copy), or null.
const char* SHL_EntryAddress(const HistoryEntry* entry);
// Whether the entry's page was generated around a document shown alone (an
// image or a full-page plug-in); false for null.
bool SHL_EntryIsLonePage(const HistoryEntry* entry);
// Whether the document of an entry was secure; false for null.
bool SHL_EntryWasSecure(const HistoryEntry* entry);

// ---- Session history: each window's back-and-forward list ----------------------
// Entries count references (a new one starts at 1); the list holds one for
// every entry in it. Main thread only.

// An empty list; the limit from ZQ_HISTORY_LIMIT (3..32766, else 50).
void SHL_InitList(ViewContext* context);
// Releases every entry and frees the list.
void SHL_FreeList(ViewContext* context);
// A new entry with the record's request attributes and the title; null
// when memory is short. With a replace position naming an entry of the same
// document (fragments aside), it shares that record's saved form values.
HistoryEntry* SHL_EntryFromURL(ViewContext* context, URLRecord* record, const char* title);
HistoryEntry* SHL_RetainEntry(HistoryEntry* entry);
// The last release frees the entry, deletes a post-data file it names and
// gives its saved states back to layout.
void SHL_ReleaseEntry(ViewContext* context, HistoryEntry* entry);
// Adds the entry after the current one (dropping those ahead of it) or
// updates the entry its replace position names; the list takes over the
// caller's reference.
void SHL_PushEntry(ViewContext* context, HistoryEntry* entry);
// A new request for the entry's document carrying its request attributes
// and saved states, which update the entry when it is pushed; the second
// asks for the alternate address when the entry has one.
URLRecord* SHL_URLFromEntry(ViewContext* context, HistoryEntry* entry);
URLRecord* SHL_URLFromEntryAltAddress(ViewContext* context, HistoryEntry* entry);
HistoryEntry* SHL_PreviousEntry(ViewContext* context);
HistoryEntry* SHL_NextEntry(ViewContext* context);
bool SHL_CanGoBack(ViewContext* context);
bool SHL_CanGoForward(ViewContext* context);
// 1-based; null or 0 when absent.
HistoryEntry* SHL_EntryAtIndex(ViewHistory* list, int32_t index);
int32_t SHL_IndexOfEntry(ViewHistory* list, HistoryEntry* entry);
void SHL_SetCurrentIndex(ViewHistory* list, int32_t index);
// The element at the top of the view, for showing the entry again.
void SHL_SetPosition(ViewHistory* list, int32_t position);
// Layout's saved states for the current entry; the entry takes over one
// reference of the record (and lets go of the one it had).
void SHL_SetSavedForms(ViewContext* context, LO_FormValueList* forms);
void SHL_SetSavedPlugins(ViewContext* context, LO_SavedObjectList* objects);
void SHL_SetSavedFrames(ViewContext* context, LO_SavedFrameset* frameset);
const char* SHL_EntryTitle(const HistoryEntry* entry);
// When the entry's document was last shown (seconds); 0 for null.
int64_t SHL_EntryVisitTime(const HistoryEntry* entry);
void SHL_SetEntryVisitTime(HistoryEntry* entry, int64_t when);
// The document's last modification as its server told it; 0 for null.
int64_t SHL_EntryLastModified(const HistoryEntry* entry);
int32_t SHL_EntryPosition(const HistoryEntry* entry);
LO_FormValueList* SHL_EntrySavedForms(const HistoryEntry* entry);
LO_SavedObjectList* SHL_EntrySavedPlugins(const HistoryEntry* entry);
LO_SavedFrameset* SHL_EntrySavedFrames(const HistoryEntry* entry);

// The window's script decoder kept with the current entry while its document
// is in the history; a decoder the entry held before is released.
void SHL_SetSavedDecoder(ViewContext* context, LkDecoder* decoder);
LkDecoder* SHL_EntrySavedDecoder(const HistoryEntry* entry);
// Tells the window's frame whether back and forward are possible (a frame
// cell's parent first): forward first, and back only when that was heard.
void SHL_UpdateNavigation(ViewContext* context);
// The current entry's title, passed on to the global history.
void SHL_SetCurrentTitle(ViewHistory* list, const char* title);
// Whether the current entry has an address offered for the page's
// services, and that address (not a copy; null when none).
bool SHL_HasPageServices(ViewContext* context);
const char* SHL_PageServicesAddress(ViewContext* context);
// 0-based access; the list of entries itself, oldest first.
HistoryEntry* SHL_EntryAtOffset(ViewHistory* list, int32_t offset);
XPObjectList* SHL_EntryList(ViewHistory* list);
// A new entry (count 1, new id) with the request attributes of another but
// no saved states; a post-data file is shared with it and goes with the last
// entry that holds it. Null when memory is short.
HistoryEntry* SHL_CopyEntry(const HistoryEntry* entry);
// The context's list becomes copies of the source's entries (with its
// limit), the first current; an editor's unsaved documents are left out.
void SHL_CopyList(ViewContext* context, ViewContext* source);
// A bookmark link for the entry, named by its title or else its address
// without the scheme and its slashes, shortened in the middle to 30 bytes;
// null for an entry with post data.
BMK_Node* SHL_EntryAsBookmark(const HistoryEntry* entry);

// ---- Global-history views: sorted, filtered snapshots for the history window --

struct ViewContext;
struct GH_ViewList;
struct GH_ViewUndoLog;

// One row as the history window reads it; one record for the process,
// overwritten by every GH_ViewRow. The address points into the view; the
// title into a buffer of at most 1022 characters.
struct GH_RowRecord {
  const char* address;
  int32_t lastVisit;
  int32_t firstVisit;
  int32_t visitCount;
  const char* title;
};

enum GH_ViewField : int32_t {
  GH_FieldTitle = 0,
  GH_FieldAddress,
  GH_FieldFirstVisit,
  GH_FieldLastVisit,
  GH_FieldCount
};

// Operators 0-7: equal, not equal, greater, at least, less, at most, and
// for texts contains / does not contain (letter case ignored).
struct GH_FilterTerm {
  GH_ViewField field;
  int32_t op;
  const char* text;  // fields title and address
  int32_t number;    // the dates (seconds) and the visit count
};

struct GH_ViewFilter {
  int32_t count;
  const GH_FilterTerm* terms;
  // count - 1 connectors; connector i joins term i + 1: 0 and, else or.
  const int32_t* connectors;
};

// Sort kinds: 0 title, 1 address, 2 first visit, 3 last visit, 4 count.
// None while the store is closed or the history is switched off.
GH_ViewList* GH_NewViewList(int32_t sortKind, const GH_ViewFilter* filter, GH_NotifyFunc callback, GH_ViewUndoLog* undo,
                            void* userData);
void GH_FreeViewList(GH_ViewList* view, bool freeUndoLog);
int32_t GH_ViewCount(const GH_ViewList* view);
int32_t GH_ViewSortKind(const GH_ViewList* view);
GH_RowRecord* GH_ViewRow(GH_ViewList* view, int32_t index);
int32_t GH_ViewFindRow(const GH_ViewList* view, const char* address);
void GH_ViewDeleteRow(GH_ViewList* view, int32_t index, bool joinNewestGroup);
GH_ViewUndoLog* GH_ViewEnableUndo(GH_ViewList* view);
// The view's undo log, or null (the type's name is taken).
GH_ViewUndoLog* GH_ViewGetUndoLog(GH_ViewList* view);
void GH_ViewUndo(GH_ViewList* view);
void GH_ViewRedo(GH_ViewList* view);
bool GH_ViewCanUndo(const GH_ViewList* view);
bool GH_ViewCanRedo(const GH_ViewList* view);
// Writes the view as an HTML list to a full path (owned, freed here); the
// file is removed when it cannot be written whole.
void GH_ExportHTML(ViewContext* context, char* path, GH_ViewList* view);
