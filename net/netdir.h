// Directory entries: what the local-file module, the FTP listing parser and
// the HTTP index reader make of one listed file, and what the listing writer
// turns into HTML.
#pragma once

#include <cstdint>
#include <ctime>

struct ContentInfo;

enum DirEntryKind : int32_t {
  DIR_FILE = 0,
  DIR_DIRECTORY = 1,
  DIR_SYMLINK = 2,
  DIR_SYM_DIRECTORY = 3,
  DIR_SYM_FILE = 4,
};

struct DirEntry {
  char* name;                // owned
  ContentInfo* contentInfo;  // borrowed from the file-type registry; may be null
  char* contentType;         // owned; may be null
  int32_t kind;              // DirEntryKind
  time_t modified;           // 0 when unknown
  int32_t size;
  int32_t permissions;  // 4 read, 2 write, 1 execute; -1 unknown
  uint8_t ftpFlag;      // FTP listings: the entry is shown
};

void NET_FreeDirEntry(DirEntry* entry);

DirEntry* NET_NewDirEntry();

// A growable list of entries; it owns its array, not the entries.
struct DirEntryList {
  int32_t capacity;
  int32_t count;
  DirEntry** items;
};
DirEntryList* NET_EntryListNew();
bool NET_EntryListAppend(DirEntryList* list, DirEntry* entry);
void NET_EntryListSort(DirEntryList* list, int (*compare)(const void*, const void*));
DirEntry* NET_EntryListAt(DirEntryList* list, int32_t index);
void NET_EntryListFree(DirEntryList* list);

struct NetStream;
// Writes the sorted entries as HTML lines and ends the preformatted block;
// frees the entries and the list and clears the slot. 1, or the first
// negative stream status.
int NET_WriteDirectoryListing(DirEntryList** slot, NetStream* stream, const char* basePath);

// The local path an address names (file: on no host or LOCALHOST, a
// mailbox: path), or null; the caller frees it.
char* NET_LocalPathOf(const char* address);
bool NET_MapsToLocalFile(const char* address);
