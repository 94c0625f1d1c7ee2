// Archive caches.
//
// The list file shares the external cache index's format: a path, a TAB and
// the directory per line, a lone "\" for an archive without directory.
// Entries read are put at the head of the list and the file is written from
// the head. The information record stays inside its database so that an
// archive can be reopened from its file alone.
#include "net/archivecache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <list>

#include "net/cacherecord.h"
#include "net/diskcache.h"
#include "net/neturl.h"
#include "runtime/xp_file.h"

namespace {

// Keeps a process-wide list of archives and, while one is open, its hash database, whose entries
// name files under the archive's directory. The list starts unread: the first walk, search or open
// reads it, and closing the caches writes it back, frees the archives and marks it unread again.
// Totals change in memory and reach the database through NET_SaveArchiveInfo, so code that alters
// them has to save afterwards. The archive pointer kept in a URL record goes through
// NET_LiveArchiveCache before it is used.
constexpr char kInfoKey[] = "CACHE_ExternalSARCacheNameString";
constexpr uint32_t kStringMax = 10000;

// The list owns its archives through raw pointers, so code that erases an entry deletes the
// archive too. While loaded is false the list is empty, and writing it out then would wipe the
// entries on disk.
struct Module {
  std::list<ArchiveCache*> archives;  // head first
  bool loaded = false;
};

Module& M() {
  static Module m;
  return m;
}

// Copies the malloc'd native path into a string and frees it. A null result becomes the empty
// string, which callers test for before touching a file.
std::string KindPath(const char* name, int kind) {
  char* p = XP_FileTypePath(name, kind);
  std::string s = p ? p : "";
  free(p);
  return s;
}

// O_CREAT turns a missing file into an empty database, so a successful open does not prove that
// the archive existed before; ReadInfo finds no record in such a database.
DB* OpenDB(const std::string& name) {
  std::string path = KindPath(name.c_str(), XPFile_ArchiveCacheFile);
  if (path.empty()) return nullptr;
  return dbopen(path.c_str(), O_RDWR | O_CREAT, 0600, DB_HASH, nullptr);
}

// An empty directory, or one starting with a space, becomes the "\" marker that EntryFile tests
// for.
std::string Normalised(const std::string& directory) {
  return directory.empty() || directory[0] == ' ' ? "\\" : directory;
}

// Since ReadList pushes each line to the front, a read followed by a write reverses the file:
// lines A, B load as B, A and are written as B, A.
int WriteList() {
  std::vector<CacheListLine> lines;
  for (ArchiveCache* a : M().archives) lines.emplace_back(a->path, Normalised(a->directory));
  return NET_WriteCacheList(KindPath(nullptr, XPFile_ArchiveCacheIndex), lines);
}

// False when the list file is missing.
bool ReadList() {
  Module& m = M();
  // Set before the read, so a missing list file counts as an empty list and is not looked for
  // again on each call.
  m.loaded = true;
  std::vector<CacheListLine> lines;
  if (!NET_ReadCacheList(KindPath(nullptr, XPFile_ArchiveCacheIndex), &lines)) return false;
  for (CacheListLine& l : lines) {
    auto* a = new ArchiveCache;
    // Only path and directory come from the list file; name, totals and limit keep their defaults
    // until the database is opened.
    a->path = std::move(l.first);
    a->directory = std::move(l.second);
    m.archives.push_front(a);
  }
  return true;
}

// The stored info record, read into `into`; false when there is none.
bool ReadInfo(ArchiveCache* a, ArchiveCache* into) {
  if (!a->database) return false;
  // The key's size leaves out the ending zero. NET_SaveArchiveInfo and NET_EmptyArchiveCache build
  // or compare it the same way, and all three have to agree or the record is not recognised.
  DBT key{const_cast<char*>(kInfoKey), sizeof kInfoKey - 1};
  DBT value{};
  if (a->database->get(a->database, &key, &value, 0) != 0) return false;
  return NET_ReadArchiveInfoValue(&value, into);
}

void CloseFile(ArchiveCache* a) {
  if (a->openFile) fclose(a->openFile);
  a->openFile = nullptr;
}

// The path of an archive entry's file.
std::string EntryFile(const ArchiveCache* a, const char* fileName) {
  // Plain concatenation: no separator is added, so directory "news/" with "M1" gives "news/M1",
  // while "news" would give "newsM1".
  return a->directory == "\\" ? std::string(fileName) : a->directory + fileName;
}

void DeleteEntryFile(const ArchiveCache* a, const char* fileName) {
  std::string path = NET_ArchiveEntryPath(a, fileName);
  if (!path.empty()) unlink(path.c_str());
}

}  // namespace

// Layout: total size, three strings each preceded by its length, one flag byte, four 32-bit words,
// all integers little-endian. The fixed fields take 4 + 12 + 1 + 16 = 33 bytes; the other 28 of
// the 61 stay zero at the end thanks to calloc. The caller frees the result with NET_FreeDatum.
DBT* NET_ArchiveInfoValue(const ArchiveCache* a) {
  // A stored length counts the ending zero, except that an empty string has length 0 and no bytes:
  // "a.db" takes 5, "" takes 0.
  auto length = [](const std::string& s) { return s.empty() ? 0u : static_cast<uint32_t>(s.size() + 1); };
  uint32_t size = 61 + length(a->path) + length(a->directory) + length(a->name);
  auto* out = static_cast<DBT*>(calloc(1, sizeof(DBT)));
  auto* bytes = static_cast<uint8_t*>(calloc(1, size));
  if (!out || !bytes) {
    free(out);
    free(bytes);
    return nullptr;
  }
  uint8_t* p = bytes;
  NET_PutLE32(p, size);
  p += 4;
  for (const std::string* s : {&a->path, &a->directory, &a->name}) {
    uint32_t n = length(*s);
    NET_PutLE32(p, n);
    p += 4;
    if (n) memcpy(p, s->c_str(), n);
    p += n;
  }
  *p++ = a->flags;
  for (uint32_t word : {static_cast<uint32_t>(a->mode), a->total, a->count, a->limit}) {
    NET_PutLE32(p, word);
    p += 4;
  }
  out->data = bytes;
  out->size = size;
  return out;
}

// The size word and the three strings must be sound or the value is refused. `into` is filled only
// after they pass, so a refusal leaves it untouched; its database and openFile are never set here.
bool NET_ReadArchiveInfoValue(const DBT* value, ArchiveCache* into) {
  if (!value || !value->data || value->size < 4) return false;
  const auto* bytes = static_cast<const uint8_t*>(value->data);
  size_t size = value->size;
  if (NET_GetLE32(bytes) != size) return false;
  size_t at = 4;
  std::string strings[3];
  for (std::string& s : strings) {
    if (at + 4 > size) return false;
    uint32_t n = NET_GetLE32(bytes + at);
    at += 4;
    // The cap is tested first, then the remaining room, so a bad length cannot lead the copy past
    // the value. strnlen then drops the ending zero, and also copes with a string that lacks one.
    if (n > kStringMax || at + n > size) return false;
    if (n) s.assign(reinterpret_cast<const char*>(bytes + at), strnlen(reinterpret_cast<const char*>(bytes + at), n));
    at += n;
  }
  into->path = strings[0];
  into->directory = strings[1];
  into->name = strings[2];
  // Flags and words are optional: whatever lies past the end of a short value reads as 0. `at`
  // advances regardless, so once one word does not fit, the later ones do not either.
  into->flags = at < size ? bytes[at] : 0;
  at += 1;
  uint32_t words[4] = {0, 0, 0, 0};
  for (uint32_t& w : words) {
    if (at + 4 <= size) w = NET_GetLE32(bytes + at);
    at += 4;
  }
  into->mode = static_cast<int32_t>(words[0]);
  into->total = words[1];
  into->count = words[2];
  into->limit = words[3];
  return true;
}

ArchiveCache* NET_ArchiveCacheList() {
  Module& m = M();
  if (!m.loaded) ReadList();
  return m.archives.empty() ? nullptr : m.archives.front();
}

// Searches for the pointer again on each step, so an archive that has left the list gives null.
// Fetch the next one before deleting the current one.
ArchiveCache* NET_ArchiveCacheNext(ArchiveCache* a) {
  auto& list = M().archives;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == a) return ++it == list.end() ? nullptr : *it;
  return nullptr;
}

bool NET_ArchiveCachesLoaded() { return M().loaded; }

// Compares addresses only and never reads through the argument, so a pointer to an archive already
// freed may be passed in.
ArchiveCache* NET_LiveArchiveCache(const void* archive) {
  if (!archive) return nullptr;
  for (ArchiveCache* a : M().archives)
    if (a == archive) return a;
  return nullptr;
}

std::string NET_ArchiveEntryPath(const ArchiveCache* a, const char* fileName) {
  if (!a || !NET_CacheFileNameIsSafe(fileName)) return "";
  return KindPath(EntryFile(a, fileName).c_str(), XPFile_ArchiveCacheFile);
}

// All three strings must match exactly, with null taken as empty. An archive read from the list
// has an empty name until NET_OpenArchiveCaches supplies the stored one.
ArchiveCache* NET_FindArchiveCache(const char* directory, const char* path, const char* name) {
  NET_ArchiveCacheList();
  for (ArchiveCache* a : M().archives)
    if (a->directory == (directory ? directory : "") && a->path == (path ? path : "") && a->name == (name ? name : ""))
      return a;
  return nullptr;
}

void NET_SaveArchiveInfo(ArchiveCache* a) {
  if (!a || !a->database) return;
  DBT key{const_cast<char*>(kInfoKey), sizeof kInfoKey - 1};
  DBT* value = NET_ArchiveInfoValue(a);
  if (!value) return;
  a->database->put(a->database, &key, value, 0);
  // Flushes the record to disk at once, so the totals do not wait for the database to be closed.
  a->database->sync(a->database, 0);
  NET_FreeDatum(value);
}

ArchiveCache* NET_OpenArchiveCache(ArchiveCache* request) {
  if (!request) return nullptr;
  // In this mode the request itself comes back with its database opened. It is neither listed nor
  // deleted, so it stays the caller's, and its database may still be null.
  if (request->mode == -1) {
    if (!request->database) request->database = OpenDB(request->path);
    return request;
  }
  Module& m = M();
  request->directory = Normalised(request->directory);
  if (!m.loaded) ReadList();
  ArchiveCache* a = nullptr;
  for (ArchiveCache* k : m.archives)
    if (k->path == request->path) a = k;
  bool fresh = a == nullptr;
  if (a && a->database) {
    // The names are compared before the request is freed. An open archive is handed back as it is,
    // without taking over the request's limit or mode.
    bool same = a->name == request->name;
    delete request;
    return same ? a : nullptr;
  }
  if (fresh) {
    // From here a fresh archive and the request are the same object, which is why the paths below
    // delete one or the other, never both.
    a = request;
    a->total = a->count = 0;
  }
  a->database = OpenDB(a->path);
  if (!a->database) {
    if (fresh) delete a;
    else delete request;
    return nullptr;
  }
  ArchiveCache stored;
  if (ReadInfo(a, &stored)) {
    // The stored name guards against taking over a database that belongs to another archive. A
    // known archive stays listed, but closed.
    if (stored.name != request->name) {
      NET_CloseArchiveDB(a);
      if (fresh) delete a;
      else delete request;
      return nullptr;
    }
    a->total = stored.total;
    a->count = stored.count;
    // Totals come from the record because they describe the files present, while the limit is the
    // caller's to change; it reaches the record at the next save.
    a->limit = request->limit;
    CloseFile(a);
  } else {
    if (!fresh) a->name = request->name;
    NET_SaveArchiveInfo(a);
  }
  a->mode = request->mode;
  if (fresh) {
    // Listed only once the database is open and its record checked, so a failed open leaves no
    // line in the list file.
    m.archives.push_front(a);
    WriteList();
  } else {
    delete request;
  }
  return a;
}

bool NET_StoreInArchiveCache(const char* fileName, URLRecord* r) {
  ArchiveCache* a = r ? NET_LiveArchiveCache(r->archiveCache) : nullptr;
  if (!a || !a->database || !fileName || !r->address) return false;
  auto* e = static_cast<CacheEntry*>(calloc(1, sizeof(CacheEntry)));
  if (!e) return false;
  e->lastModified = NET_CacheTime(r->lastModified);
  // An unknown or negative length is entered as 0, since the entry's fields are unsigned.
  e->contentLength = e->fullLength = r->contentLength > 0 ? static_cast<uint32_t>(r->contentLength) : 0;
  e->fileName = strdup(fileName);
  e->relativePath = 1;
  e->address = strdup(r->address);
  e->contentType = r->contentType ? strdup(r->contentType) : nullptr;
  // The entry is only a carrier for the store call and is freed whether or not that succeeds.
  bool ok = e->fileName && e->address && NET_CacheStoreFile(e, r);
  NET_FreeCacheEntry(e);
  return ok;
}

bool NET_DropFromArchiveCache(URLRecord* r) {
  ArchiveCache* a = r ? NET_LiveArchiveCache(r->archiveCache) : nullptr;
  if (!a || !a->database || !r->address) return false;
  DBT* key = NET_MakeCacheKey(r->address, r->postData, r->postDataLength);
  DBT value{};
  bool dropped = false;
  if (key && a->database->get(a->database, key, &value, 0) == 0) {
    // The database may reuse the memory behind a fetched value on a later call, so the entry is
    // parsed from a copy.
    DBT* copy = NET_CopyDatum(&value);
    if (CacheEntry* e = copy ? NET_ParseCacheValue(copy) : nullptr) {
      DeleteEntryFile(a, e->fileName);
      // Subtracting at most the total keeps the unsigned value from wrapping: with a total of 3000
      // and a rounded size of 4096, 3000 is taken off and 0 remains.
      a->total -= std::min(a->total, NET_RoundToCacheBlock(e->contentLength));
      NET_FreeCacheEntry(e);
    }
    NET_FreeDatum(copy);
    if (a->database->del(a->database, key, 0) == 0) {
      if (a->count) a->count--;
      dropped = true;
    }
    NET_SaveArchiveInfo(a);
  }
  NET_FreeDatum(key);
  return dropped;
}

void NET_EmptyArchiveCache(ArchiveCache* a) {
  if (!a || !a->database) return;
  DBT key{}, value{};
  for (int r = a->database->seq(a->database, &key, &value, R_FIRST); r == 0;
       r = a->database->seq(a->database, &key, &value, R_NEXT)) {
    // These keys do not hold cached documents, so their values must not be parsed as entries.
    // Database keys carry a size and need no ending zero, hence the size test before memcmp.
    if (NET_IsSpecialCacheKey(&key) || (key.size == sizeof kInfoKey - 1 && memcmp(key.data, kInfoKey, key.size) == 0))
      continue;
    DBT* copy = NET_CopyDatum(&value);
    if (CacheEntry* e = copy ? NET_ParseCacheValue(copy) : nullptr) {
      DeleteEntryFile(a, e->fileName);
      NET_FreeCacheEntry(e);
    }
    NET_FreeDatum(copy);
  }
  a->total = a->count = 0;
  NET_SaveArchiveInfo(a);
}

void NET_CloseArchiveDB(ArchiveCache* a) {
  if (!a || !a->database) return;
  if (a->database->close(a->database) == 0) a->database = nullptr;
}

int NET_DeleteArchiveCache(ArchiveCache* a) {
  if (!a) return -1;
  std::string file = KindPath(a->path.c_str(), XPFile_ArchiveCacheFile);
  if (a->database) {
    // The entry files can be found only through the database, so they go first, then the database
    // is closed, and only then is its own file unlinked.
    NET_EmptyArchiveCache(a);
    NET_CloseArchiveDB(a);
  }
  auto& list = M().archives;
  bool listed = false;
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == a) {
      list.erase(it);
      listed = true;
      break;
    }
  int result = file.empty() ? -1 : unlink(file.c_str());
  CloseFile(a);
  delete a;
  // An archive that was never listed, such as one opened with mode -1, leaves the list file alone.
  if (listed) WriteList();
  return result;
}

char* NET_ArchiveFilePath(const char* name) { return XP_FileTypePath(name, XPFile_ArchiveCacheFile); }

void NET_OpenArchiveCaches() {
  NET_ArchiveCacheList();
  for (ArchiveCache* a : M().archives) {
    if (a->database) continue;
    a->database = OpenDB(a->path);
    if (!a->database) continue;
    ArchiveCache stored;
    // Unlike NET_OpenArchiveCache there is no request to compare with, so the record supplies the
    // name and limit as well as the totals.
    if (!ReadInfo(a, &stored)) {
      NET_CloseArchiveDB(a);
      return;  // the rest stay closed
    }
    a->total = stored.total;
    a->count = stored.count;
    a->limit = stored.limit;
    a->name = stored.name;
  }
}

int NET_CloseArchiveCaches(int status) {
  Module& m = M();
  // An unread list must not be written: it is empty in memory and would replace the lines on disk.
  if (!m.loaded) return status;
  for (auto it = m.archives.begin(); it != m.archives.end();) {
    ArchiveCache* a = *it;
    NET_CloseArchiveDB(a);
    CloseFile(a);
    struct stat st;
    std::string file = KindPath(a->path.c_str(), XPFile_ArchiveCacheFile);
    // An archive whose database file is gone is dropped here, before WriteList, so it does not
    // return at the next load.
    if (file.empty() || stat(file.c_str(), &st) != 0) {
      delete a;
      it = m.archives.erase(it);
    } else {
      ++it;
    }
  }
  int result = WriteList();
  for (ArchiveCache* a : m.archives) delete a;
  m.archives.clear();
  m.loaded = false;
  return result;
}

// For the external cache lookup: an archive holding the key, its value, and
// the path of its file.
bool NET_FindInArchives(const DBT* key, DBT* value, ArchiveCache** hit) {
  // The list is searched from the head and the first open archive with the key wins. The list is
  // not loaded here, and the value found is the database's memory, not the caller's.
  for (ArchiveCache* a : M().archives) {
    if (a->database && a->database->get(a->database, key, value, 0) == 0) {
      *hit = a;
      return true;
    }
  }
  return false;
}

// Gives the name relative to the archive file kind and does not check it; NET_ArchiveEntryPath
// checks the name and returns the native path.
std::string NET_ArchiveEntryFile(const ArchiveCache* a, const char* fileName) { return EntryFile(a, fileName); }
