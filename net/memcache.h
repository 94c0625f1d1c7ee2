// The memory cache: recently loaded documents kept as lists of blocks, a
// tee stream ("Cache stream") that fills a new object while a load passes
// through, lookups that find, pin and drop copies, and the protocol module
// of URL kind 13 that replays an object into a stream. Shares its budget
// with the image cache. Main thread, under the "libnet" monitor.
#pragma once

#include <cstdint>

#include "net/netstream.h"

struct URLRecord;
struct ViewContext;

// Converter data of NET_MemoryCacheConverter: the stream to feed, and
// whether the record is read again at completion (its dates and charset).
struct MemCacheConverterData {
  NetStream* next;
  bool rememberRecord;
};

void NET_SetMemoryCacheSize(int32_t bytes);
int32_t NET_MemoryCacheSize();
int32_t NET_MemoryCacheLimit();
int32_t NET_EvictOneMemoryObject();
int32_t NET_MemoryCacheObjectCount();
// Takes over data->next: on null the caller still owns it.
NetStream* NET_MemoryCacheConverter(OutputFormat format, void* data, URLRecord* record, ViewContext* context);
bool NET_IsInMemoryCache(URLRecord* record);
void NET_PinMemoryCopy(URLRecord* record, bool lock);
void NET_DropMemoryCopy(URLRecord* record);
int NET_FindInMemoryCache(URLRecord* record, ViewContext* context);
// A new source stream (the scripting side's) fed with the first byteCount
// bytes of the record's copy, also while it is still being written; null
// when there is no copy or it holds fewer bytes.
NetStream* NET_StreamFromMemoryCopy(ViewContext* context, URLRecord* record, int32_t byteCount, const char* contentType,
                                    const char* prefix);
struct ConnectionEntry;
// Writes about:memory-cache for the entry's record; 0, or a negative status.
int NET_DisplayMemoryCacheInfo(ConnectionEntry* entry);
// Registers the replay module for URL kind 13.
void NET_RegisterMemoryCacheModule();
// The ELF string hash over the part of the address that names the object.
uint32_t NET_MemCacheHash(const char* address);
