// Cache values and keys as a foreign or damaged index.db holds them: every
// reader must stay inside the datum, and what it reads must write back to
// a value that reads the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/cacherecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so a read past the end is a fault under a sanitizer.
  std::vector<uint8_t> bytes(data, data + size);
  DBT value{bytes.data(), size};
  NET_IsCacheValue(&value);
  for (uint32_t offset : {8u, 12u, 20u, 25u}) NET_CacheValueWord(&value, offset);
  free(NET_CacheValueFileName(&value));
  NET_CacheKeyAddress(&value);
  NET_IsSpecialCacheKey(&value);
  if (CacheEntry* e = NET_CacheValueToEntry(&value)) {
    DBT* again = NET_CacheEntryToValue(e);
    if (again) {
      CacheEntry* back = NET_CacheValueToEntry(again);
      if (!back || (back->fileName == nullptr) != (e->fileName == nullptr) || back->contentLength != e->contentLength)
        abort();
      NET_FreeCacheEntry(back);
      NET_FreeDatum(again);
    }
    NET_FreeCacheEntry(e);
  }
  NET_ParseCacheValue(&value);
  NET_ParseCacheValue(nullptr);
  return 0;
}
