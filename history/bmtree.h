// History and bookmarks: the bookmark tree behind the bookmark window
// (context kind 11) and the HTML address-book window (kind 12): entries,
// the outline's visible lines, selection, folding, find and sort.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct ViewContext;
struct BMK_WindowData;

enum BMK_Kind : int16_t {
  BMK_Folder = 1,
  BMK_Link = 2,
  BMK_MailAddress = 4,
  BMK_Separator = 8,
  BMK_Alias = 16,
};

enum : uint8_t {
  BMK_FlagFolded = 0x01,
  BMK_FlagSelected = 0x02,
  BMK_FlagNew = 0x04,
  BMK_FlagFindUnfolded = 0x08,
  BMK_FlagHasAliases = 0x10,
  BMK_FlagMailWalked = 0x20,
  BMK_FlagChecking = 0x40,
};

// One entry. The kind-dependent slots are typed fields: a folder uses its
// target, children and count; a link its address, target, extra text and
// two dates; an alias only the entry it shows.
struct BMK_Node {
  int16_t kind = 0;
  uint8_t flags = 0;
  BMK_Node* next = nullptr;
  BMK_Node* parent = nullptr;
  std::string name;
  std::string description;
  int32_t addDate = 0;
  int32_t naturalOrder = 0;
  std::string nickname;
  std::string target;   // folder, link: target window name
  std::string address;  // link, mail address
  BMK_Node* aliasOf = nullptr;
  BMK_Node* firstChild = nullptr;
  BMK_Node* lastChild = nullptr;
  int32_t childCount = 0;
  std::string extra;  // link: kept and copied, not interpreted
  int32_t lastVisit = 0;
  int32_t lastModified = 0;
};

struct BMK_FindSpec {
  std::string text;
  bool nicknames = false;
  bool names = true;
  bool addresses = true;
  bool descriptions = false;
  bool caseSensitive = false;
  bool wholeWord = false;
  BMK_Node* lastFound = nullptr;
};

// Makes the window data and its root for a bookmark or address-book
// context; 0, or -1 for another kind of context or when memory is short.
int BMK_InitWindow(ViewContext* context);
void BMK_CloseWindow(ViewContext* context);
BMK_WindowData* BMK_WindowDataOf(ViewContext* context);
BMK_Node* BMK_Root(ViewContext* context);

// A new entry, not yet in any tree; the caller places it.
BMK_Node* BMK_NewEntry(int16_t kind);
// Places an entry last in a folder; the tree's counts are recomputed.
void BMK_AppendChild(ViewContext* context, BMK_Node* folder, BMK_Node* entry);

bool BMK_KindIsFolder(const BMK_Node* e);
bool BMK_KindIsLink(const BMK_Node* e);
bool BMK_FolderIsCollapsed(const BMK_Node* e);
bool BMK_IsSelected(const BMK_Node* e);
// The entry an alias shows; none for other entries.
BMK_Node* BMK_AliasedEntry(const BMK_Node* e);
// Name of a folder, link or mail address (an alias's from its entry); a
// link without a name shows its address.
const char* BMK_EntryTitle(const BMK_Node* e);

// Visible lines from 1 (the root), skipping folded folders' contents; 0
// for an entry hidden in a folded folder.
BMK_Node* BMK_EntryAtLine(ViewContext* context, int32_t line);
int32_t BMK_LineOfEntry(ViewContext* context, const BMK_Node* entry);
int32_t BMK_LineCount(ViewContext* context);
// The same over every entry, folded or not.
int32_t BMK_EntryCount(ViewContext* context);
int32_t BMK_IndexOfEntry(ViewContext* context, const BMK_Node* entry);
BMK_Node* BMK_EntryAtIndex(ViewContext* context, int32_t index);
int32_t BMK_EntryDepth(const BMK_Node* entry);

void BMK_MarkSelected(ViewContext* context, BMK_Node* entry, bool redraw, bool keep, bool select);
void BMK_ToggleSelected(ViewContext* context, BMK_Node* entry, bool redraw, bool keep);
void BMK_SelectRange(ViewContext* context, BMK_Node* entry);
void BMK_SelectAll(ViewContext* context, bool redraw);
void BMK_DeselectAll(ViewContext* context, bool redraw);
BMK_Node* BMK_FirstSelected(ViewContext* context);
int32_t BMK_SelectionCount(ViewContext* context);
void BMK_SetFolded(ViewContext* context, BMK_Node* folder, bool fold, bool redraw, bool deep);
void BMK_DeselectInside(ViewContext* context, BMK_Node* folder, bool redraw);
bool BMK_IsModified(ViewContext* context);

// Finds the next entry after the one found last, wrapping once round the
// tree; null (after the "Not Found" alert) when none matches.
BMK_Node* BMK_FindEntry(ViewContext* context, BMK_FindSpec* spec);

// Sort kinds 0-8 (8 the natural order) of the selection: one selected
// folder's children, or the selected entries when they form one unbroken
// run of visible lines.
bool BMK_SortEnabled(ViewContext* context);
void BMK_SortSelection(ViewContext* context, int32_t kind);

struct URLRecord;
// Every link of every bookmark window whose address is the record's gets
// the visit time as its last visit (and as last modified when that is 0).
void BMK_NoteVisit(URLRecord* record, int32_t when);

// ---- The bookmarks file -----------------------------------------------------------
// Replaces the window's tree with the file's; the path becomes the window's
// file. Nothing is read for another kind of context.
void BMK_ReadFile(ViewContext* context, const char* path, const char* baseAddress);
// Writes the tree to the path (through a temporary file renamed over it):
// 1 written, -1 failure (the old file is kept).
int BMK_WriteFile(ViewContext* context, const char* path);
