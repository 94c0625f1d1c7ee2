// Internal to the network library: the about: pages of the disk and memory
// caches and the label lines they are made of.
#pragma once

#include <string>

#include "net/cacherecord.h"
#include "net/netload.h"

// "<tt>", "&nbsp;" up to 16 columns (at least one), the label, " </tt>",
// the value, "<BR>" and a newline.
std::string NET_CacheInfoLine(const char* label, const std::string& value);
// The entry's address as a link to its about: information.
std::string NET_CacheInfoLink(const char* address);
std::string NET_DiskCacheEntryBlock(const char* address, const CacheEntry* entry, bool longListing);
// Writes about:cache for the entry's record; 0, or a negative status.
int NET_DiskCacheInfoPage(ConnectionEntry* entry);
