// The disk cache: copies of loaded documents in files of the cache
// directory, indexed by "index.db" (a Berkeley DB hash file of the records
// in cacherecord.h). NET_FindInCaches points a load at a cached copy before
// the network is touched; NET_CacheConverter copies an arriving document
// into a new cache file and stores its entry when the stream completes. A
// running total and count keep the size under the limit by removing the
// least recently used entries. Main thread, under the "libnet" monitor.
#pragma once

#include <cstdint>

#include "net/cacherecord.h"
#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

int NET_FindInCaches(URLRecord* record, ViewContext* context);
NetStream* NET_CacheConverter(OutputFormat format, void* closure, URLRecord* record, ViewContext* context);
bool NET_PinCachedCopy(URLRecord* record, bool pin);
void NET_RefreshCachedCopy(URLRecord* record);
bool NET_IsInDiskCache(URLRecord* record);
void NET_DropFromCaches(URLRecord* record);
// A file name a cache record may have deleted: relative, without "..".
bool NET_CacheFileNameIsSafe(const char* name);
void NET_SetDiskCacheSize(int32_t bytes);
uint32_t NET_DiskCacheUsed();
uint32_t NET_DiskCacheLimit();
bool NET_DiskCacheIsOpen();
uint32_t NET_DiskCacheCount();
void NET_DontDiskCacheSSL(bool flag);
void NET_OpenDiskCacheAtStartup();
void NET_SyncDiskCache();
void NET_CloseDiskCache();
uint32_t NET_RemoveOldestCacheEntries(uint32_t n);
void NET_SweepCacheDirectory(const char* directory, const char* prefix);

DB* NET_OpenDiskCacheDB();
void NET_ReadDiskCacheCounters();
void NET_WriteDiskCacheCounters();
bool NET_StoreCacheEntry(CacheEntry* entry, URLRecord* record, bool partialAllowed, bool updateOnly);
bool NET_CacheStoreFile(CacheEntry* entry, URLRecord* record);
void NET_ShrinkDiskCache(ViewContext* context, uint32_t target, int depth);
void NET_EmptyDiskCache();
uint32_t NET_RoundToCacheBlock(uint32_t size);
// The cache file name for a new entry: a fresh temporary name of the cache
// file kind with the document's extension; null when none can be made.
char* NET_MakeCacheFileName(URLRecord* record);

// For the scripting side: a new source stream fed with the first byteCount
// bytes of the record's cached document (its cache file, the file an open
// cache stream is writing, or its memory copy); null when that many bytes
// are not there.
NetStream* NET_ReplayCachedDocument(ViewContext* context, URLRecord* record, int32_t byteCount, const char* contentType,
                                    const char* prefix);
// Registers the cache-file reader for URL kind 12.
void NET_RegisterDiskCacheModule();
