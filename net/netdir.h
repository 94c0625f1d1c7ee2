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
  int32_t permissions;       // 4 read, 2 write, 1 execute; -1 unknown
};

void NET_FreeDirEntry(DirEntry* entry);
