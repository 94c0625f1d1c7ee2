// Archive caches: named cache databases with their own files and size
// limit, filled by the push channels so that their content stays readable
// offline. Listed in "archive.fat"; each database carries an information
// record with its name, totals and limit. Main thread, under the library's
// monitor.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "net/cacherecord.h"

struct URLRecord;

struct ArchiveCache {
  DB* database = nullptr;
  std::string path;       // database file name, of the archive file kind
  std::string directory;  // prefix of its cache file names; "\" none
  std::string name;
  uint8_t flags = 0;
  int32_t mode = 0;  // in a request, -1: only open an archive already listed
  uint32_t total = 0;
  uint32_t count = 0;
  uint32_t limit = UINT32_MAX;  // all bits: unlimited
  FILE* openFile = nullptr;
};

// The listed archives, read once from the list file; an entry's next one
// follows it (null at the end). The list owns them.
ArchiveCache* NET_ArchiveCacheList();
ArchiveCache* NET_ArchiveCacheNext(ArchiveCache* archive);
ArchiveCache* NET_FindArchiveCache(const char* directory, const char* path, const char* name);
// Opens (and lists) the archive the request describes; the request is
// consumed. Null when it cannot be opened or another archive has its path.
ArchiveCache* NET_OpenArchiveCache(ArchiveCache* request);
// Enters a file the caller wrote (a name of the archive's directory) as the
// copy of the record's address in the archive the record names; the disk
// cache's store does the work, within the archive's limit.
bool NET_StoreInArchiveCache(const char* fileName, URLRecord* record);
void NET_SaveArchiveInfo(ArchiveCache* archive);
// Removes the record's copy from the archive it names: file, entry, totals.
bool NET_DropFromArchiveCache(URLRecord* record);
void NET_EmptyArchiveCache(ArchiveCache* archive);
int NET_DeleteArchiveCache(ArchiveCache* archive);
void NET_CloseArchiveDB(ArchiveCache* archive);
char* NET_ArchiveFilePath(const char* name);
void NET_OpenArchiveCaches();
int NET_CloseArchiveCaches(int status);
// The listed archive at that address, or null: a record's archiveCache
// may outlive its archive (deleted, or closed on going online).
ArchiveCache* NET_LiveArchiveCache(const void* archive);
// The native path of an entry's file: under the archive's directory, where
// the lookup finds it; empty for a name that climbs out of it.
std::string NET_ArchiveEntryPath(const ArchiveCache* archive, const char* fileName);
// True while the archive list is loaded.
bool NET_ArchiveCachesLoaded();
// The cache lookup's: the open archive holding the key (its value out).
bool NET_FindInArchives(const DBT* key, DBT* value, ArchiveCache** hit);
// The file an archive entry names: its directory and the entry's name.
std::string NET_ArchiveEntryFile(const ArchiveCache* archive, const char* fileName);
// The information record's value, and back (tests, golden bytes).
DBT* NET_ArchiveInfoValue(const ArchiveCache* archive);
bool NET_ReadArchiveInfoValue(const DBT* value, ArchiveCache* into);
