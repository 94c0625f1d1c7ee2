// Internal to the network library: the records of the cache databases. A
// key is made from a document's address (cut at "#") and the MD5 of its post
// data; a value describes the cached copy. Both are little-endian 32-bit
// words and length-prefixed strings with their zero byte, written and read
// field by field, so a database outlives the run that wrote it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <db_185.h>

struct URLRecord;

inline constexpr uint32_t kCacheValueVersion = 5;
inline constexpr uint32_t kCacheValueMax = 10000;
inline constexpr uint32_t kCacheFileNameMax = 2048;

// Times are 32-bit seconds since 1970; 0 none, 1 already expired.
struct CacheEntry {
  uint32_t lastModified;
  uint32_t lastAccessed;
  uint32_t expires;
  uint8_t serverIsQuillot;
  uint32_t contentLength;
  char* fileName;
  uint32_t reserved;
  uint8_t relativePath;
  int32_t securityStatus;
  uint8_t* securityInfo;
  uint32_t securityInfoLength;
  uint32_t lockDate;
  int32_t method;
  char* address;           // key only
  int32_t postDataLength;  // key only
  char* postData;          // key only
  char* postHeaders;
  char* contentType;
  char* contentEncoding;
  char* contentCharset;
  uint8_t incomplete;
  uint32_t fullLength;
  char* pageServicesAddress;
};

// A time of the URL record as stored: negative and unrepresentable times
// become 0 and the largest 32-bit time; 0 and 1 stay.
uint32_t NET_CacheTime(time_t t);

// Datums are malloc'ed records whose data is malloc'ed too.
DBT* NET_MakeCacheKey(const char* address, const char* postData, int32_t postDataLength);
const char* NET_CacheKeyAddress(const DBT* key);
DBT* NET_CacheEntryToValue(const CacheEntry* entry);
CacheEntry* NET_CacheValueToEntry(const DBT* value);
CacheEntry* NET_ParseCacheValue(const DBT* value);
bool NET_IsCacheValue(const DBT* value);
uint32_t NET_CacheValueWord(const DBT* value, uint32_t offset);
void NET_SetCacheValueWord(DBT* value, uint32_t offset, uint32_t word);
char* NET_CacheValueFileName(const DBT* value);
DBT* NET_CopyDatum(const DBT* datum);
void NET_FreeDatum(DBT* datum);
void NET_FreeCacheEntry(CacheEntry* entry);
// True for the special records ("INT_" and at least four bytes).
bool NET_IsSpecialCacheKey(const DBT* key);

// The record's security status and info become the entry's (the info copied).
void NET_CopyCacheSecurity(URLRecord* record, const CacheEntry* entry);

// The list files of the external and archive caches: comment lines ("#")
// and blank lines, then one "<path>\t<second>" line per cache. Lines are
// read in file order; trailing blanks and line ends are dropped, lines
// without a tab skipped. False when the file cannot be opened.
using CacheListLine = std::pair<std::string, std::string>;
bool NET_ReadCacheList(const std::string& path, std::vector<CacheListLine>* lines);
// Writes the list through a new file beside it, flushed to disk before it
// replaces the old one (which stays when anything fails: -1). Lines with an
// empty path are left out.
int NET_WriteCacheList(const std::string& path, const std::vector<CacheListLine>& lines);

// The little-endian word at p.
inline uint32_t NET_GetLE32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (uint32_t{b[3]} << 24);
}
inline void NET_PutLE32(void* p, uint32_t v) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = v & 0xff, b[1] = (v >> 8) & 0xff, b[2] = (v >> 16) & 0xff, b[3] = v >> 24;
}
