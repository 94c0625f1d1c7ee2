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

// What the bookmark and address-book windows do for the model, all taking
// the window context; any slot may be null. Clipboard get answers data the
// model reads but does not free.
struct BMK_ViewCallbacks {
  void (*menuChanged)(ViewContext* context);
  void (*redrawLines)(ViewContext* context, int32_t first, int32_t last, bool flag);
  void (*redrawAll)(ViewContext* context);
  void (*entrySize)(ViewContext* context, BMK_Node* entry, int32_t* width, int32_t* height);
  const void* (*clipboardGet)(ViewContext* context, int32_t* length);
  void (*clipboardPut)(ViewContext* context, const void* data, int32_t length);
  void (*editProperties)(ViewContext* context);
  void (*selectionChanged)(ViewContext* context, BMK_Node* entry);
  void (*entryGoingAway)(ViewContext* context, BMK_Node* entry);
  void (*openAddress)(ViewContext* context, const char* address);
  void (*showFindDialog)(ViewContext* context, BMK_FindSpec* spec);
  void (*makeVisible)(ViewContext* context, BMK_Node* entry);
  void (*batchBegins)(ViewContext* context);
  void (*batchEnds)(ViewContext* context);
  void (*checkProgress)(ViewContext* context, const char* address, int32_t done, int32_t total, const char* timeLeft);
  void (*checkSummary)(ViewContext* context, int32_t total, int32_t done, int32_t changed);
};
// The windows install their callbacks once; null takes them away.
void BMK_SetViewCallbacks(const BMK_ViewCallbacks* callbacks);

// Makes the window data and its root for a bookmark or address-book
// context; 0, or -1 for another kind of context or when memory is short.
int BMK_InitWindow(ViewContext* context);
void BMK_CloseWindow(ViewContext* context);
BMK_WindowData* BMK_WindowDataOf(ViewContext* context);
BMK_Node* BMK_Root(ViewContext* context);

// A new entry, not yet in any tree; the caller places it.
BMK_Node* BMK_NewEntry(int16_t kind);
// Frees an entry that is in no tree and, for a folder, everything inside it.
void BMK_FreeEntry(BMK_Node* entry);
// Places an entry last in a folder; the tree's counts are recomputed.
void BMK_AppendChild(ViewContext* context, BMK_Node* folder, BMK_Node* entry);

bool BMK_KindIsFolder(const BMK_Node* e);
bool BMK_KindIsLink(const BMK_Node* e);
bool BMK_KindIsMailAddress(const BMK_Node* e);
bool BMK_KindIsDivider(const BMK_Node* e);
bool BMK_KindIsAlias(const BMK_Node* e);
int16_t BMK_EntryKind(const BMK_Node* e);
// Address of a link or mail address, following aliases; null otherwise.
const char* BMK_EntryTargetAddress(const BMK_Node* e);
// Target window of a folder or link; with inherit, an empty one comes from
// the nearest folder above. Null when there is none.
const char* BMK_EntryTarget(const BMK_Node* e, bool inherit);
const char* BMK_EntryDescription(const BMK_Node* e);
const char* BMK_EntryNickname(const BMK_Node* e);
BMK_Node* BMK_FirstChild(const BMK_Node* e);
BMK_Node* BMK_NextSibling(const BMK_Node* e);
BMK_Node* BMK_Parent(const BMK_Node* e);
bool BMK_HasNextSibling(const BMK_Node* e);
bool BMK_HasPreviousSibling(const BMK_Node* e);
int32_t BMK_LastVisit(const BMK_Node* e);
int32_t BMK_AddDate(const BMK_Node* e);
void BMK_SetView(ViewContext* context, void* view);
void* BMK_GetView(ViewContext* context);
BMK_Node* BMK_MenuFolder(ViewContext* context);
BMK_Node* BMK_NewBookmarksFolder(ViewContext* context);
const char* BMK_FilePath(ViewContext* context);
// A link (or an alias of one): -1 unknown, 1 changed since the last visit,
// 0 not changed.
int BMK_ChangeStatus(const BMK_Node* e);
// Age of a link's last visit ("" for never); null for other entries. The
// text is in a buffer the next call overwrites.
const char* BMK_LastVisitText(const BMK_Node* e);
// The add date in the system's "%c" form, or null when unknown.
const char* BMK_AddDateText(const BMK_Node* e);
// "There are 2 aliases to this bookmark" and its kin; a new string.
char* BMK_AliasCountText(ViewContext* context, BMK_Node* e);
int32_t BMK_TreeDepth(ViewContext* context);
bool BMK_FolderIsCollapsed(const BMK_Node* e);
bool BMK_IsSelected(const BMK_Node* e);
// The entry an alias shows; none for other entries.
BMK_Node* BMK_AliasedEntry(const BMK_Node* e);
// Name of a folder, link or mail address (an alias's from its entry); a
// link without a name shows its address.
const char* BMK_EntryTitle(const BMK_Node* e);

// Lines to draw (first <= 0 or last < first: all), merged with the lines
// pending; drawn at once outside an edit batch, else when the outermost
// batch ends. A batch is also one batch of the undo log.
void BMK_RedrawLines(ViewContext* context, int32_t first, int32_t last);
void BMK_BeginBatch(ViewContext* context);
void BMK_EndBatch(ViewContext* context);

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
// Asks the view for its find dialog over the window's find spec.
void BMK_ShowFindDialog(ViewContext* context);

// Sort kinds 0-8 (8 the natural order) of the selection: one selected
// folder's children, or the selected entries when they form one unbroken
// run of visible lines.
bool BMK_SortEnabled(ViewContext* context);
void BMK_SortSelection(ViewContext* context, int32_t kind);

struct URLRecord;
// Every link of every bookmark window whose address is the record's gets
// the visit time as its last visit (and as last modified when that is 0).
void BMK_NoteVisit(URLRecord* record, int32_t when);

// Window commands 1-30: run inside an edit batch when enabled.
enum : int32_t {
  BMK_CmdOpenFile = 1,
  BMK_CmdImport,
  BMK_CmdSaveAs,
  BMK_CmdSave,
  BMK_CmdUndo,
  BMK_CmdRedo,
  BMK_CmdCut,
  BMK_CmdCopy,
  BMK_CmdPaste,
  BMK_CmdDelete,
  BMK_CmdSelectAll,
  BMK_CmdFind,
  BMK_CmdFindAgain,
  BMK_CmdProperties,
  BMK_CmdOpenSelected,
  BMK_CmdSortFirst = 16,  // 16-24: sort kinds 0-8
  BMK_CmdSortLast = 24,
  BMK_CmdNewBookmark = 25,
  BMK_CmdNewFolder,
  BMK_CmdNewSeparator,
  BMK_CmdMakeAlias,
  BMK_CmdSetNewBookmarksFolder,
  BMK_CmdSetMenuFolder,
};
bool BMK_CommandEnabled(ViewContext* context, int32_t command);
void BMK_Command(ViewContext* context, int32_t command);

// ---- Editing: every change records its inverse in the window's undo log ----------
// Free-standing entries, not yet in any tree.
BMK_Node* BMK_NewFolder(const char* name);
BMK_Node* BMK_NewMailEntry(const char* name, const char* address);
BMK_Node* BMK_NewSeparator();
// Places the entry first in the folder.
void BMK_InsertFirst(ViewContext* context, BMK_Node* folder, BMK_Node* entry);
// Places the entry after the sibling (null: last in the root); with reset,
// the line counts are recomputed afterwards.
void BMK_InsertAfter(ViewContext* context, BMK_Node* sibling, BMK_Node* entry, bool reset);
// Address-book placement: folders after other entries, then by name; an
// entry that shows the same entry as a child replaces it (a new alias of it
// is dropped instead).
void BMK_InsertSorted(ViewContext* context, BMK_Node* folder, BMK_Node* entry);
void BMK_RemoveChild(ViewContext* context, BMK_Node* folder, BMK_Node* entry);
// Appends in an edit batch and redraws from the entry's line on.
void BMK_AddChildEntry(ViewContext* context, BMK_Node* folder, BMK_Node* entry);
// Places a new entry where the selection says (selected may be null).
void BMK_PlaceNewEntry(ViewContext* context, BMK_Node* selected, BMK_Node* entry);
// Deletes an entry already taken out of its folder, with everything below
// it; undoable when the window has an undo log.
void BMK_DeleteEntry(ViewContext* context, BMK_Node* entry);
// A deep copy: folders with all children, names, descriptions, nicknames
// and dates.
BMK_Node* BMK_CopyEntry(ViewContext* context, const BMK_Node* entry);
// A new alias of the entry (which is marked as having aliases).
BMK_Node* BMK_NewAlias(BMK_Node* entry);
int32_t BMK_CountAliases(ViewContext* context, BMK_Node* entry);
void BMK_SetName(ViewContext* context, BMK_Node* entry, const char* text);
void BMK_SetAddress(ViewContext* context, BMK_Node* entry, const char* text);
void BMK_SetTarget(ViewContext* context, BMK_Node* entry, const char* text);
void BMK_SetDescription(ViewContext* context, BMK_Node* entry, const char* text);
// 1 accepted, 0 refused (after an alert); null removes the nickname.
int BMK_SetNickname(ViewContext* context, BMK_Node* entry, const char* text);
// The properties dialog was cancelled: a new, never edited entry without
// aliases goes.
void BMK_DropIfUnedited(ViewContext* context, BMK_Node* entry);
void BMK_SetMenuFolder(ViewContext* context, BMK_Node* folder);
void BMK_SetNewBookmarksFolder(ViewContext* context, BMK_Node* folder);
void BMK_SelectAliases(ViewContext* context, BMK_Node* entry);
void BMK_AliasSelectedLinks(ViewContext* context);
void BMK_DeleteSelection(ViewContext* context);
void BMK_CutSelection(ViewContext* context);
void BMK_CopySelection(ViewContext* context);
void BMK_PasteClipboard(ViewContext* context);
// Pastes clipboard data (internal form when `internal`, else text lines)
// after or into the target (null: the first selected entry or the root).
void BMK_PasteData(ViewContext* context, const void* data, int32_t length, BMK_Node* target, bool internal);
// The selection as clipboard data, a new buffer (free) with its length;
// internal form when `internal`, else text lines.
char* BMK_SelectionData(ViewContext* context, bool internal, int32_t* length);
struct GH_ViewList;
// Link records for global-history rows, the same internal form.
char* BMK_HistoryRowsData(GH_ViewList* view, const int32_t* rows, int32_t count, int32_t* length, bool internal);
// Moves the selection by drag and drop to the line's entry.
void BMK_MoveSelection(ViewContext* context, int32_t line, bool intoOpenFolders);
bool BMK_CanDropInto(ViewContext* context, int32_t line, bool intoOpenFolders);
// The undo and redo of the window's log; whether they can run.
bool BMK_CanUndo(ViewContext* context);
bool BMK_CanRedo(ViewContext* context);

// Bookmark window: asks every link's server (with selectedOnly, the
// selected links and those in selected folded folders) for its last
// modification, marking the links changed since their last visit; progress
// and the summary go to the view.
void BMK_StartChangeCheck(ViewContext* context, bool selectedOnly);

// Address book: opens a composition for the selected addresses (nothing
// when the selection holds none).
void BMK_MailToSelection(ViewContext* context);
// Address book: selects the root entry with the "mailto:?to=" address's
// mailbox, or adds one; either way its properties are shown.
void BMK_AddFromMailto(ViewContext* context, const char* mailto);
// Address book: the list with nicknames replaced by their entries (folders
// by all their addresses when expandFolders); a new string, null when no
// nickname matched.
char* BMK_ExpandAddressList(ViewContext* context, const char* list, bool expandFolders);

// ---- The bookmarks file -----------------------------------------------------------
// Replaces the window's tree with the file's; the path becomes the window's
// file. Nothing is read for another kind of context.
void BMK_ReadFile(ViewContext* context, const char* path, const char* baseAddress);
// Writes the tree to the path (through a temporary file renamed over it):
// 1 written, -1 failure (the old file is kept). Without a path the own file
// is written, after the check for outside changes (0: nothing written, the
// file may have been read again); while the profile is locked out that
// answers 1 and writes nothing.
int BMK_WriteFile(ViewContext* context, const char* path);
// Records the modified flag; when set, the own file is saved in a minute
// (a pending save is put off).
void BMK_ScheduleSave(ViewContext* context, bool modified);

// The older bookmark list: one process-wide list of links, folders and
// separators read from and written to the older file form.
struct BMK_OldEntry {
  int32_t kind = 0;  // 0 link, 1 folder, 2 separator
  bool folded = false;
  BMK_OldEntry* children = nullptr;  // folders
  BMK_OldEntry* next = nullptr;
  BMK_OldEntry* parent = nullptr;
  std::string name;
  std::string address;
  std::string description;
  int32_t lastVisit = 0;
  int32_t addDate = 0;
  int32_t position = 0;
};
// Writes the list to a full path when it is dirty; 0, or -1 on failure.
int BMK_OldListWrite(const char* path);
// Replaces the list with the file's; 0, or -1 when it cannot be opened.
int BMK_OldListRead(const char* path, const char* baseAddress);
// The root's children, or null when no list exists.
BMK_OldEntry* BMK_OldListEntries();
void BMK_OldListFree();
// Marks the list changed (the next write writes it).
void BMK_OldListSetDirty();
