// Cache keys and values. The reader checks every field against the end of
// the value before it touches it, so a damaged or truncated record yields
// null (or the fields it wholly holds) and never reads past its datum.
#include "net/cacherecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "net/neturl.h"
#include "security/token/sechash.h"

namespace {

DBT* NewDatum(size_t size) {
  auto* d = static_cast<DBT*>(malloc(sizeof(DBT)));
  if (!d) return nullptr;
  d->size = size;
  d->data = calloc(1, size ? size : 1);
  if (!d->data) {
    free(d);
    return nullptr;
  }
  return d;
}

size_t StringSize(const char* s) { return s ? strlen(s) + 1 : 0; }

class Writer {
 public:
  explicit Writer(uint8_t* p) : p_(p) {}
  void Word(uint32_t v) { NET_PutLE32(p_, v), p_ += 4; }
  void Flag(bool v) { *p_++ = v ? 1 : 0; }
  void Bytes(const void* b, size_t n) {
    Word(static_cast<uint32_t>(n));
    if (n) memcpy(p_, b, n), p_ += n;
  }
  void String(const char* s) { Bytes(s, StringSize(s)); }

 private:
  uint8_t* p_;
};

// Reads a value from its start; every read says whether the field fitted.
class Reader {
 public:
  Reader(const uint8_t* p, size_t size) : p_(p), end_(p + size) {}
  bool Word(uint32_t* v) {
    if (end_ - p_ < 4) return false;
    *v = NET_GetLE32(p_), p_ += 4;
    return true;
  }
  bool Flag(uint8_t* v) {
    if (end_ - p_ < 1) return false;
    *v = *p_++ != 0;
    return true;
  }
  // 1 read (null for length 0), 0 the value ended before the length word,
  // -1 rejected (too long, cut short, or no memory).
  int Bytes(void** out, uint32_t* length, bool limited) {
    uint32_t n;
    if (!Word(&n)) return 0;
    if ((limited && n > kCacheValueMax) || n > static_cast<size_t>(end_ - p_)) return -1;
    *length = n;
    if (n == 0) return 1;
    void* b = malloc(limited ? n + 1 : n);
    if (!b) return -1;
    memcpy(b, p_, n);
    if (limited) static_cast<char*>(b)[n] = '\0';  // a name without its zero stays a string
    p_ += n;
    *out = b;
    return 1;
  }
  int String(char** out) {
    uint32_t n;
    return Bytes(reinterpret_cast<void**>(out), &n, true);
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

CacheEntry* gParsed = nullptr;

}  // namespace

uint32_t NET_CacheTime(time_t t) {
  if (t <= 0) return 0;
  if (static_cast<uint64_t>(t) > UINT32_MAX) return UINT32_MAX;
  return static_cast<uint32_t>(t);
}

DBT* NET_MakeCacheKey(const char* address, const char* postData, int32_t postDataLength) {
  if (!address) return NewDatum(0);
  size_t length = strcspn(address, "#");
  uint32_t l = static_cast<uint32_t>(length + 1);
  bool post = postDataLength != 0 && postData;
  DBT* key = NewDatum(l + (post ? 28 : 12));
  if (!key) return nullptr;
  auto* p = static_cast<uint8_t*>(key->data);
  NET_PutLE32(p, static_cast<uint32_t>(key->size));
  NET_PutLE32(p + 4, l);
  memcpy(p + 8, address, length);
  p[8 + length] = 0;
  NET_PutLE32(p + 8 + l, post ? 16 : 0);
  if (post) {
    uint32_t n = postDataLength < 0 ? 0 : static_cast<uint32_t>(postDataLength);
    if (SDIGEST_OneShot(SHASH_MD5, p + 12 + l, reinterpret_cast<const uint8_t*>(postData), n) != 0) {
      NET_FreeDatum(key);
      return nullptr;
    }
  }
  return key;
}

const char* NET_CacheKeyAddress(const DBT* key) {
  if (!key || key->size <= 9) return nullptr;
  const auto* p = static_cast<const uint8_t*>(key->data);
  if (NET_GetLE32(p) != key->size) return nullptr;
  uint32_t l = NET_GetLE32(p + 4);
  if (l == 0 || l > key->size - 8 || p[8 + l - 1] != 0) return nullptr;
  if (8 + l < key->size && p[8 + l] != 0) return nullptr;
  return reinterpret_cast<const char*>(p + 8);
}

DBT* NET_CacheEntryToValue(const CacheEntry* e) {
  if (!e) return nullptr;
  size_t size = 88 + StringSize(e->address) + (e->postDataLength > 0 ? e->postDataLength : 0) + 1 +
                StringSize(e->postHeaders) + StringSize(e->contentType) + StringSize(e->contentEncoding) +
                StringSize(e->contentCharset) + StringSize(e->fileName) + StringSize(e->pageServicesAddress) + 4 +
                (e->securityInfo ? e->securityInfoLength : 0);
  if (size > UINT32_MAX) return nullptr;
  DBT* value = NewDatum(size);
  if (!value) return nullptr;
  Writer w(static_cast<uint8_t*>(value->data));
  w.Word(static_cast<uint32_t>(size));
  w.Word(kCacheValueVersion);
  w.Word(e->lastModified);
  w.Word(e->lastAccessed);
  w.Word(e->expires);
  w.Word(e->contentLength);
  w.Flag(e->serverIsQuillot);
  w.Word(e->lockDate);
  w.String(e->fileName);
  w.Word(e->reserved);
  w.Flag(e->relativePath);
  w.Word(static_cast<uint32_t>(e->securityStatus));
  w.Bytes(e->securityInfo, e->securityInfo ? e->securityInfoLength : 0);
  w.Word(static_cast<uint32_t>(e->method));
  w.String(e->postHeaders);
  w.String(e->contentType);
  w.String(e->contentEncoding);
  w.String(e->contentCharset);
  w.Flag(e->incomplete);
  w.Word(e->fullLength);
  w.String(e->pageServicesAddress);
  return value;
}

CacheEntry* NET_CacheValueToEntry(const DBT* value) {
  if (!value || value->size < 8) return nullptr;
  const auto* p = static_cast<const uint8_t*>(value->data);
  if (NET_GetLE32(p) != value->size || NET_GetLE32(p + 4) != kCacheValueVersion) return nullptr;
  auto* e = static_cast<CacheEntry*>(calloc(1, sizeof(CacheEntry)));
  if (!e) return nullptr;
  Reader r(p + 8, value->size - 8);
  auto reject = [e] {
    NET_FreeCacheEntry(e);
    return nullptr;
  };
  uint32_t word;
  if (!r.Word(&e->lastModified) || !r.Word(&e->lastAccessed) || !r.Word(&e->expires) || !r.Word(&e->contentLength) ||
      !r.Flag(&e->serverIsQuillot) || !r.Word(&e->lockDate))
    return e;
  if (r.String(&e->fileName) != 1) return reject();
  if (!r.Word(&e->reserved) || !r.Flag(&e->relativePath) || !r.Word(&word)) return e;
  e->securityStatus = static_cast<int32_t>(word);
  // The security information is optional: a value that ends before it, or
  // whose blob cannot be read, keeps what came before.
  if (r.Bytes(reinterpret_cast<void**>(&e->securityInfo), &e->securityInfoLength, false) != 1) {
    e->securityInfoLength = 0;
    return e;
  }
  if (!r.Word(&word)) return e;
  e->method = static_cast<int32_t>(word);
  for (char** s : {&e->postHeaders, &e->contentType, &e->contentEncoding, &e->contentCharset})
    if (r.String(s) != 1) return reject();
  if (!r.Flag(&e->incomplete) || !r.Word(&e->fullLength)) return e;
  if (r.String(&e->pageServicesAddress) != 1) return reject();
  return e;
}

CacheEntry* NET_ParseCacheValue(const DBT* value) {
  NET_FreeCacheEntry(gParsed);
  gParsed = NET_CacheValueToEntry(value);
  return gParsed;
}

bool NET_IsCacheValue(const DBT* value) {
  if (!value || value->size <= 8 || value->size > kCacheValueMax) return false;
  const auto* p = static_cast<const uint8_t*>(value->data);
  return NET_GetLE32(p) == value->size && NET_GetLE32(p + 4) == kCacheValueVersion;
}

uint32_t NET_CacheValueWord(const DBT* value, uint32_t offset) {
  if (!NET_IsCacheValue(value) || offset > value->size - 4) return 0;
  return NET_GetLE32(static_cast<const uint8_t*>(value->data) + offset);
}

void NET_SetCacheValueWord(DBT* value, uint32_t offset, uint32_t word) {
  if (!NET_IsCacheValue(value) || offset > value->size - 4) return;
  NET_PutLE32(static_cast<uint8_t*>(value->data) + offset, word);
}

char* NET_CacheValueFileName(const DBT* value) {
  if (!value || value->size <= 32 || !NET_IsCacheValue(value)) return nullptr;
  const auto* p = static_cast<const uint8_t*>(value->data);
  if (value->size < 33) return nullptr;
  uint32_t n = NET_GetLE32(p + 29);
  if (n == 0 || n - 1 > kCacheFileNameMax || n > value->size - 33) return nullptr;
  auto* name = static_cast<char*>(malloc(n + 1));
  if (!name) return nullptr;
  memcpy(name, p + 33, n);
  name[n] = '\0';
  return name;
}

DBT* NET_CopyDatum(const DBT* datum) {
  if (!datum) return nullptr;
  DBT* copy = NewDatum(datum->size);
  if (copy && datum->size) memcpy(copy->data, datum->data, datum->size);
  return copy;
}

void NET_FreeDatum(DBT* datum) {
  if (!datum) return;
  free(datum->data);
  free(datum);
}

void NET_FreeCacheEntry(CacheEntry* e) {
  if (!e) return;
  if (e == gParsed) gParsed = nullptr;
  for (char* s : {e->fileName, e->address, e->postData, e->postHeaders, e->contentType, e->contentEncoding,
                  e->contentCharset, e->pageServicesAddress})
    free(s);
  free(e->securityInfo);
  free(e);
}

bool NET_IsSpecialCacheKey(const DBT* key) { return key && key->size >= 4 && memcmp(key->data, "INT_", 4) == 0; }

void NET_CopyCacheSecurity(URLRecord* record, const CacheEntry* entry) {
  record->securityStatus = entry->securityStatus;
  free(record->securityInfo);
  record->securityInfo = nullptr;
  if (entry->securityInfo && entry->securityInfoLength) {
    record->securityInfo = static_cast<uint8_t*>(malloc(entry->securityInfoLength));
    if (record->securityInfo) memcpy(record->securityInfo, entry->securityInfo, entry->securityInfoLength);
  }
}

bool NET_ReadCacheList(const std::string& path, std::vector<CacheListLine>* lines) {
  FILE* f = fopen(path.c_str(), "r");
  if (!f) return false;
  char line[2048];
  while (fgets(line, sizeof line, f)) {
    if (line[0] == '\0' || line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
      text.pop_back();
    size_t tab = text.find('\t');
    if (tab == std::string::npos) continue;
    lines->emplace_back(text.substr(0, tab), text.substr(tab + 1));
  }
  fclose(f);
  return true;
}

int NET_WriteCacheList(const std::string& path, const std::vector<CacheListLine>& lines) {
  if (path.empty()) return -1;
  std::string temp = path + ".new";
  unlink(temp.c_str());
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  FILE* f = fdopen(fd, "w");
  if (!f) {
    close(fd);
    unlink(temp.c_str());
    return -1;
  }
  fputs("# Corvanis External Cache Index\n# This is a generated file!  Do not edit.\n\n", f);
  for (const CacheListLine& l : lines)
    if (!l.first.empty()) fprintf(f, "%s\t%s\n", l.first.c_str(), l.second.c_str());
  bool ok = fflush(f) == 0 && fsync(fileno(f)) == 0;
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return -1;
  }
  return 0;
}
