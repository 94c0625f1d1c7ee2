// External caches: read-only cache databases prepared elsewhere (on a
// removable medium, say) in the disk cache's record format, that a page asks
// for with an "EXT-CACHE:" header. Once the user has picked the file, the
// cache lookup also looks there. Known caches are listed in "cachelist".
// Main thread, under the library's monitor.
#pragma once

struct URLRecord;
struct ViewContext;
struct ExternalCache;

void NET_RequestExternalCache(ViewContext* context, const char* name, const char* instructions);
void NET_ExternalCacheChosen(ViewContext* context, char* path, void* cache);
bool NET_OpenExternalCache(ViewContext* context, ExternalCache* cache);
void NET_CloseExternalCache(ExternalCache* cache);
// A new copy of the name the database carries, or null.
char* NET_ExternalCacheName(ExternalCache* cache);
void NET_ReadExternalCacheList();
void NET_WriteExternalCacheList();
// 12 when an open external cache holds a copy of the record (its fields
// then describe the copy), else 0.
int NET_FindInExternalCaches(URLRecord* record, ViewContext* context);
// Closes and forgets every external cache (tests).
void NET_ForgetExternalCaches();
