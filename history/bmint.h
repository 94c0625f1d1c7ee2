// Internal to history/: a bookmark window's data, shared by the tree and
// its file reader and writer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "history/bmtree.h"

struct UNDO_Log;
struct URLRecord;

struct BMK_WindowData {
  ViewContext* context = nullptr;
  bool addressBook = false;
  BMK_Node* root = nullptr;
  BMK_Node* menuFolder = nullptr;
  BMK_Node* newFolder = nullptr;
  std::string filePath;
  // The own file as last read or written: size, modification time, owner
  // and group (all zero when it could not be examined).
  int64_t fileSize = 0;
  int64_t fileTime = 0;
  uid_t fileOwner = 0;
  gid_t fileGroup = 0;
  bool saveErrorShown = false;
  bool modified = false;
  int32_t entryCount = -1;
  int32_t lineCount = -1;
  int32_t selectionCount = 0;
  int32_t selectionKinds = 0;
  BMK_Node* anchor = nullptr;
  bool findUnfolded = false;
  int32_t sortKind = 8;
  bool sorting = false;
  int32_t nextNaturalOrder = 0;
  // One-entry cache of the line walk.
  int32_t cachedLine = 0;
  BMK_Node* cachedEntry = nullptr;
  void* view = nullptr;
  BMK_FindSpec findSpec;
  int32_t depthCache = 0;
  UNDO_Log* undo = nullptr;
  // Nickname (small letters) to its entry.
  std::unordered_map<std::string, BMK_Node*> nicknames;
  int32_t batchDepth = 0;
  // Lines waiting to be drawn; first <= 0: none.
  int32_t pendingFirst = 0;
  int32_t pendingLast = 0;
  uint32_t saveTimer = 0;
  bool reading = false;  // a file is being read: no save is scheduled
  // Change check: links started, answered from their own address, changed.
  int32_t checkStarted = 0;
  int32_t checkDone = 0;
  int32_t checkChanged = 0;
  int32_t checkStartTime = 0;
  // Entries whose last undo record went while they were out of the tree;
  // freed when the outermost edit batch ends if they still are.
  std::set<BMK_Node*> orphans;
  // Each running check's request and the link it asks about.
  std::map<URLRecord*, BMK_Node*> checking;
};

// Internal flag: the entry is out of the tree and kept by the undo record
// of its deletion, which frees it when it is discarded.
constexpr uint8_t BMK_FlagKept = 0x80;

// Every window's data, for the visit stamp and the process's save.
BMK_WindowData* BMK_FirstWindow();
BMK_WindowData* BMK_NextWindow(BMK_WindowData* w);

// Tree order, into folders; with visibleOnly, not into folded ones.
BMK_Node* BMK_Following(BMK_Node* e, bool visibleOnly);
// The cached counts and the line cache are out of date.
void BMK_InvalidateCounts(BMK_WindowData* w);
// What the view callbacks are told of, when a view is installed.
void BMK_TellMenuChanged(BMK_WindowData* w);
void BMK_TellSelectionChanged(BMK_WindowData* w, BMK_Node* entry);
void BMK_TellGoingAway(BMK_WindowData* w, BMK_Node* entry);
void BMK_TellMakeVisible(BMK_WindowData* w, BMK_Node* entry);
void BMK_TellEditProperties(BMK_WindowData* w);
void BMK_TellOpenAddress(BMK_WindowData* w, const char* address);
void BMK_TellShowFind(BMK_WindowData* w);
void BMK_TellCheckProgress(BMK_WindowData* w, const char* address, int32_t done, int32_t total, const char* left);
void BMK_TellCheckSummary(BMK_WindowData* w, int32_t total, int32_t done, int32_t changed);
void* BMK_ClipboardGet(BMK_WindowData* w, int32_t* length);
void BMK_ClipboardPut(BMK_WindowData* w, const void* data, int32_t length);
// Frees an entry of the window that is in no tree, forgetting it as an
// orphan; and frees the orphans that are still out of the tree.
void BMK_FreeOwned(BMK_WindowData* w, BMK_Node* entry);
void BMK_FreeOrphans(BMK_WindowData* w);
// Sets the modified flag and schedules the own file's save.
void BMK_MarkModified(BMK_WindowData* w);
// The whole-tree sort around saving: every folder's children completely.
void BMK_SortWholeTree(BMK_WindowData* w, int32_t kind);
// Address-book order: folders after other entries, then names (an alias
// by its entry); 0 when both show the same entry.
int BMK_CompareForAddressBook(const BMK_Node* a, const BMK_Node* b);
const BMK_Node* BMK_Shown(const BMK_Node* e);
// BMK_InsertSorted, saying whether the entry was placed (false: it was a
// repeated alias and is freed).
bool BMK_InsertSortedNoted(ViewContext* context, BMK_Node* folder, BMK_Node* entry);

// The entry at the start of its folder, for the undo of a removal.
BMK_Node* BMK_PreviousSibling(const BMK_Node* entry);
