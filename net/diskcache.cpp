// The disk cache. The database handle, the counters and the list of open
// cache streams are process state touched only on the main thread under the
// "libnet" monitor. A failed put or flush closes the database; everything
// then behaves as an empty cache until the next open. Names stored in
// records are trusted only when relative and free of "..": any other name
// marks the record damaged, and it is removed without touching a file, so a
// damaged or foreign index.db can never delete a user's file.
#include "net/diskcache.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "net/archivecache.h"
#include "net/cacherecord.h"
#include "net/extcache.h"
#include "net/memcache.h"
#include "net/netdir.h"
#include "net/netengine.h"
#include "net/neterror.h"
#include "net/netfiletypes.h"
#include "net/nethistory.h"
#include "net/netindexconv.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/netprefs.h"
#include "net/netscript.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

// Copies documents to files while they load, indexes them in a hash database and replays them on
// later loads. NET_CacheConverter puts a CacheStream in front of the display stream; when it ends,
// StoreIn measures the file and writes its record. NET_FindInCaches turns a matching record into a
// file name and the answer URL_DISK_CACHE, which FileLoad and FileProcess then serve. State holds
// the handle, the block-rounded totals and the limit, which is 0 until NET_SetDiskCacheSize runs.
// Flush and StoreIn may close the database, so code that runs after them must test the handle
// again.
constexpr char kSizeKey[] = "INT_DiskCacheSize";
// The "INT_" prefix is what NET_IsSpecialCacheKey looks for; scans use it to step over these
// records, whose values do not have the layout of a document's.
constexpr char kCountKey[] = "INT_DiskCacheNumber";
constexpr char kNameKey[] = "INT_ExternalCacheNameString";
constexpr char kCacheName[] = "Corvanis Internal Disk Cache";

// One document being written. The stream owns the entry and the next stream. After a failed write
// file is null: nothing is stored then, but next still receives the data.
struct CacheStream {
  FILE* file;
  NetStream* next;
  URLRecord* record;  // held; null when the converter data was non-zero
  CacheEntry* entry;
  ArchiveCache* archive;  // null: the disk cache; checked live before use
  std::string path;       // the file's native path, whatever became of its archive
};

struct State {
  DB* db = nullptr;
  // total adds up sizes rounded by NET_RoundToCacheBlock, not exact lengths. A limit of 0 keeps
  // documents off the disk unless the record has mustCache; a blockSize of 0 turns rounding off
  // until an open finds one.
  uint32_t total = 0, count = 0, limit = 0, blockSize = 0;
  // reopenTried limits the recovery of an index that does not open to one attempt per run.
  bool noSSL = false, reopenTried = false;
  int storesSinceSync = 0;
  std::list<CacheStream*> streams;
  // Every exit path that skips the shutdown still gets the database written
  // and its library memory back (children leave through _exit).
  ~State() {
    if (db) db->close(db);
  }
};
State& S() {
  static State s;
  return s;
}

DBT Datum(const char* text, size_t size) { return DBT{const_cast<char*>(text), size}; }

// Returns an empty string for a missing path, so callers test empty() before they open or unlink.
std::string Path(const char* name, int kind) {
  char* p = XP_FileTypePath(name, kind);
  std::string s = p ? p : "";
  free(p);
  return s;
}

// A record's file name that may be deleted: relative, without "..".
bool SafeName(const char* name) {
  if (!name || !*name || name[0] == '/') return false;
  std::string n = name;
  // Compares whole components: "00/a.html" and "a..b" pass, while "../a" and "a/../b" are refused.
  size_t at = 0;
  while (true) {
    size_t slash = n.find('/', at);
    std::string part = n.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part == "..") return false;
    if (slash == std::string::npos) return true;
    at = slash + 1;
  }
}

void DeleteFile(const char* name) {
  if (SafeName(name)) XP_FileUnlink(name, XPFile_CacheFile);
}

bool StatFile(const char* name, struct stat* st) {
  return SafeName(name) && XP_FileStatByType(name, st, XPFile_CacheFile) == 0;
}

// The same for the files of an archive cache (null: the disk cache's).
void DeleteFileOf(ArchiveCache* a, const char* name) {
  if (!a) return DeleteFile(name);
  std::string path = NET_ArchiveEntryPath(a, name);
  if (!path.empty()) unlink(path.c_str());
}

bool StatFileOf(ArchiveCache* a, const char* name, struct stat* st) {
  if (!a) return StatFile(name, st);
  std::string path = NET_ArchiveEntryPath(a, name);
  return !path.empty() && stat(path.c_str(), st) == 0;
}

// The archive a record's copies belong in; null for the disk cache. Sets
// gone when the record names an archive that no longer exists.
ArchiveCache* ArchiveOf(const URLRecord* r, bool* gone) {
  ArchiveCache* a = r && r->archiveCache ? NET_LiveArchiveCache(r->archiveCache) : nullptr;
  // A null result alone does not mean the disk cache. No archive named gives null and false, a
  // live one gives the archive and false, a vanished one null and true. A caller that stored on
  // null alone would put an archive's document into the disk cache.
  if (gone) *gone = r && r->archiveCache && !a;
  return a;
}

void CloseDB() {
  State& s = S();
  // Counters changed since the last NET_WriteDiskCacheCounters are not saved here, and that
  // function does nothing once the handle is null, so it has to be called first.
  if (s.db) s.db->close(s.db);
  s.db = nullptr;
}

bool Flush() {
  State& s = S();
  if (!s.db) return false;
  if (s.db->sync(s.db, 0) != 0) {
    CloseDB();
    return false;
  }
  return true;
}

void TakeOut(uint32_t size) {
  State& s = S();
  // With 4096-byte blocks a length of 5000 takes out 8192. The counters may not agree with the
  // records, so a larger amount stops at 0 instead of wrapping to a huge unsigned total.
  uint32_t r = NET_RoundToCacheBlock(size);
  s.total = s.total > r ? s.total - r : 0;
  if (s.count > 0) s.count--;
}

// Removes the record of a key and, when its name is safe, its file.
void RemoveEntry(const DBT* key, const DBT* value) {
  State& s = S();
  if (!s.db) return;
  // Callers pass copies of the key and value, because memory returned by the database library does
  // not outlast later calls to it.
  if (char* name = NET_CacheValueFileName(value)) {
    DeleteFile(name);
    free(name);
  }
  // Offset 20 of a stored value is contentLength. The other offsets passed to the word accessors
  // here are 8 for lastModified, 12 for lastAccessed and 25 for lockDate, which is odd because a
  // one-byte flag sits at 24.
  TakeOut(NET_CacheValueWord(value, 20));
  s.db->del(s.db, key, 0);
}

bool StartsNoCase(const char* text, const char* prefix) {
  return text && strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// Extension rules for a cache file name: ".", then letters and digits.
std::string Extension(URLRecord* r) {
  // The extension comes from dispositionFileName if that has a dot, else from the type for message
  // addresses, else from the address. In "h.x/docs" the last dot lies before the last slash, so
  // there is no extension.
  std::string source;
  size_t dot = std::string::npos;
  if (r->dispositionFileName && strrchr(r->dispositionFileName, '.')) {
    source = r->dispositionFileName;
    dot = source.rfind('.');
  } else if ((StartsNoCase(r->address, "mailbox:") || StartsNoCase(r->address, "news:") ||
              StartsNoCase(r->address, "IMAP:") || StartsNoCase(r->address, "snews:")) &&
             r->contentType && *r->contentType) {
    // Message parts have no name: the registry's extension for their type.
    const char* ext = NET_ExtensionForType(r->contentType);
    if (!ext || !*ext) return "";
    source = std::string(".") + ext;
    dot = 0;
  } else if (r->address) {
    source = r->address;
    size_t slash = source.rfind('/');
    size_t d = source.rfind('.');
    if (d != std::string::npos && (slash == std::string::npos || d > slash)) dot = d;
  }
  if (dot == std::string::npos) return "";
  size_t end = source.size();
  // "x.tar.gz" keeps ".tar": an encoding suffix says nothing of the type.
  if (const char* const* suffixes = fe_EncodingFilterSuffixes()) {
    std::string ext = source.substr(dot);
    for (const char* const* p = suffixes; *p; ++p) {
      if (strcasecmp(ext.c_str(), *p) != 0) continue;
      // The earlier dot must lie in the same path component. In "h.x/a.gz" it belongs to the host,
      // so ".gz" is kept even when it is an encoding suffix.
      size_t component = source.find_last_of("/", dot == 0 ? 0 : dot - 1);
      size_t previous = dot == 0 ? std::string::npos : source.rfind('.', dot - 1);
      if (previous != std::string::npos && (component == std::string::npos || previous > component)) {
        end = dot;
        dot = previous;
      }
      break;
    }
  }
  // The length includes the dot and whatever follows the name, such as a query. ".html?x=1" is 9
  // long and yields ".html", since copying stops at the first character that is not a letter or
  // digit; a tail of 20 or more yields none.
  if (end - dot >= 20) return "";
  std::string out = ".";
  for (size_t i = dot + 1; i < end && isalnum(static_cast<unsigned char>(source[i])); ++i) out += source[i];
  return out.size() > 1 ? out : "";
}

// A cache file at path, whose name the temporary file at placeholder holds:
// that very file when the name has no extension, else a new one beside it,
// and the placeholder goes.
FILE* CreateCacheFile(const std::string& path, const std::string& placeholder) {
  // The placeholder's own path already exists, so it is truncated; a different path must be new,
  // because O_EXCL refuses an existing file. Neither open follows a link in the last component.
  int fd = -1;
  if (!path.empty())
    fd = path == placeholder ? open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC)
                             : open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // The placeholder reserves the name until the real file exists, so it is removed after the open
  // and not before. When both are the same file it goes just on failure.
  if (!placeholder.empty() && (fd < 0 || path != placeholder)) unlink(placeholder.c_str());
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (!f) close(fd);
  return f;
}

CacheEntry* EntryFromRecord(URLRecord* r) {
  // The strings are copied, so the entry does not depend on later changes to the record. fileName
  // stays null until the caller has made a file.
  auto* e = static_cast<CacheEntry*>(calloc(1, sizeof(CacheEntry)));
  if (!e) return nullptr;
  auto dup = [](const char* s) { return s ? strdup(s) : nullptr; };
  e->address = dup(r->address);
  e->method = r->method;
  if (r->postData && r->postDataLength > 0) {
    e->postData = static_cast<char*>(malloc(r->postDataLength));
    if (e->postData) memcpy(e->postData, r->postData, r->postDataLength);
    e->postDataLength = e->postData ? r->postDataLength : 0;
    e->postHeaders = dup(r->postHeaders);
  }
  e->expires = NET_CacheTime(r->expires);
  e->lastModified = NET_CacheTime(r->lastModified);
  // An unknown or negative length becomes 0, which makes StoreIn take the length from the file.
  e->contentLength = e->fullLength = r->contentLength > 0 ? static_cast<uint32_t>(r->contentLength) : 0;
  e->serverIsQuillot = r->serverIsQuillot;
  e->contentType = dup(r->contentType);
  e->contentCharset = dup(r->contentCharset);
  e->contentEncoding = dup(r->contentEncoding);
  e->securityStatus = r->securityStatus;
  if (r->securityInfo) {
    // The blob begins with its own length in two little-endian bytes, counted from the first of
    // them: 0x34 0x01 means 308 bytes, and that many are copied from the start.
    uint32_t n = r->securityInfo[0] | (r->securityInfo[1] << 8);
    e->securityInfo = static_cast<uint8_t*>(malloc(n ? n : 1));
    if (e->securityInfo) memcpy(e->securityInfo, r->securityInfo, n), e->securityInfoLength = n;
  }
  e->pageServicesAddress = dup(r->pageServicesAddress);
  e->relativePath = 1;
  return e;
}

// ---- The cache stream -------------------------------------------------------

unsigned StreamReady(void* data) {
  auto* c = static_cast<CacheStream*>(data);
  // Without a next stream there is nobody to wait for, so the sender may send as much as it likes.
  return c->next ? c->next->isWriteReady(c->next->data) : 2147483647u;
}

int StreamPut(void* data, const char* bytes, int32_t length) {
  auto* c = static_cast<CacheStream*>(data);
  // A failed write must not stop the display: the half-written file goes, dontCache keeps the
  // document from being stored, and the bytes still pass to the next stream.
  if (c->file && length > 0 && fwrite(bytes, 1, length, c->file) != static_cast<size_t>(length)) {
    fclose(c->file);
    c->file = nullptr;
    unlink(c->path.c_str());
    if (c->record) c->record->dontCache = 1;
  }
  if (!c->next) return 1;
  int s = c->next->putBlock(c->next->data, bytes, length);
  return s < 0 ? s : 1;
}

void EndStream(CacheStream* c) {
  // The next stream is not touched here: its complete or abort has to run, and its memory be
  // freed, before this.
  NET_FreeCacheEntry(c->entry);
  S().streams.remove(c);
  if (c->record) NET_ReleaseURLRecord(c->record);
  delete c;
}

bool CloseFile(CacheStream* c) {
  if (!c->file) return false;
  // fclose writes out the buffered rest, so its failure means an incomplete file. It has to happen
  // before the store, which takes the size from the disk. False also means that an earlier write
  // already dropped the file.
  bool ok = fclose(c->file) == 0;
  c->file = nullptr;
  if (!ok) unlink(c->path.c_str());
  return ok;
}

bool StoreIn(ArchiveCache* a, CacheEntry* e, URLRecord* r, bool partialAllowed, bool updateOnly);

// A stream's entry goes where its file was made; an archive deleted or
// closed meanwhile takes nothing, and the file goes.
bool StoreStream(CacheStream* c, URLRecord* r, bool partialAllowed) {
  ArchiveCache* a = nullptr;
  if (c->archive && !(a = NET_LiveArchiveCache(c->archive))) {
    unlink(c->path.c_str());
    return false;
  }
  return StoreIn(a, c->entry, r, partialAllowed, false);
}

void StreamComplete(void* data) {
  auto* c = static_cast<CacheStream*>(data);
  // The name is put on the record before the next stream completes, so that stream already finds
  // it there. Without a record the document is stored but the name is not reported.
  if (CloseFile(c) && StoreStream(c, c->record, false) && c->record) {
    free(c->record->cacheFileName);
    // As the lookup names an archive's copies: under its directory.
    std::string name = c->archive ? NET_ArchiveEntryFile(c->archive, c->entry->fileName) : c->entry->fileName;
    c->record->cacheFileName = strdup(name.c_str());
  }
  if (c->next) {
    c->next->complete(c->next->data);
    free(c->next);
  }
  EndStream(c);
}

void StreamAbort(void* data, int status) {
  auto* c = static_cast<CacheStream*>(data);
  if (c->next) {
    c->next->abort(c->next->data, status);
    free(c->next);
  }
  bool haveFile = CloseFile(c);
  URLRecord* r = c->record;
  // A load that was cut off is kept as partial when the record accepts ranges or asked for
  // caching. With fullLength 10000 and 3000 bytes written, StoreIn records contentLength 3000,
  // fullLength 10000 and incomplete.
  if (haveFile && r && r->contentLength != 0 && (r->rangesAccepted || r->cacheRequested) && !r->dontCache) {
    if (r->fullLength > 0) c->entry->contentLength = static_cast<uint32_t>(r->fullLength);
    StoreStream(c, r, true);
  } else if (haveFile && r && status == NET_INTERRUPTED && r->contentLength != 0 && r->contentType &&
             strcasecmp(r->contentType, "text/html") == 0) {
    // An interrupted page is stored with the length it reached, as a whole document. Its zero
    // lastModified puts it among the first copies to be removed in a later run.
    r->lastModified = 0;
    StoreStream(c, r, false);
  } else if (haveFile) {
    unlink(c->path.c_str());
  }
  EndStream(c);
}

// ---- The cache-file reader (URL kind 12) ------------------------------------

struct FileReplay {
  FILE* file;
  NetStream* stream;
};

int g_replays = 0;  // cached copies being read

int FileLoad(ConnectionEntry* e) {
  URLRecord* r = e->record;
  // Copies found in an archive cache name files of the archive directory,
  // those of an external cache full paths; the disk cache's own are
  // relative names in the cache directory.
  FILE* f = nullptr;
  if (r->cacheFileName && r->fromDiskCache)
    f = XP_FileOpenByType(r->cacheFileName, r->archiveCache ? XPFile_ArchiveCacheFile : XPFile_Other, "rb");
  else if (r->cacheFileName && SafeName(r->cacheFileName))
    f = XP_FileOpenByType(r->cacheFileName, XPFile_CacheFile, "rb");
  if (!f) {
    e->status = NET_NOT_IN_CACHE;
    return -1;
  }
  // Without the cache flag the lookup is for the plain format, so a copy read from the disk is not
  // written to it again.
  e->format &= ~FO_CACHE_AND;
  r->fromDiskCache = 1;
  NetStream* stream = NET_ConverterStreamFor(e->format, r, e->context);
  if (!stream) {
    fclose(f);
    e->status = NET_NO_DATA_CONVERTER;
    return -1;
  }
  e->protocolData = new FileReplay{f, stream};
  e->socket = 1;
  e->localSource = 1;
  // A replay has no socket to wake the main loop: the window's busy count
  // keeps the loop polling until the copy is read.
  if (g_replays++ == 0 && e->context && e->context->ops && e->context->ops->raiseNetBusy)
    e->context->ops->raiseNetBusy(e->context);
  // EndFile undoes this and the busy count, so a path that ends a replay must go through it.
  NET_RaiseCallAlways();
  return 0;
}

void EndFile(ConnectionEntry* e, FileReplay* p) {
  // Frees the stream's memory without ending it, so complete or abort must have run. The null
  // protocolData makes a later FileProcess or FileInterrupt leave the replay alone.
  fclose(p->file);
  free(p->stream);
  delete p;
  e->protocolData = nullptr;
  e->socket = -1;
  NET_LowerCallAlways();
  if (g_replays > 0 && --g_replays == 0 && e->context && e->context->ops && e->context->ops->lowerNetBusy)
    e->context->ops->lowerNetBusy(e->context);
}

int FileProcess(ConnectionEntry* e) {
  auto* p = static_cast<FileReplay*>(e->protocolData);
  if (!p) return -1;
  unsigned ready = p->stream->isWriteReady(p->stream->data);
  // One call handles at most one buffer: 0 asks to be called again, -1 means finished, with the
  // result in status. A stream that is not ready loses nothing, because no byte has been read yet.
  if (ready == 0) return 0;
  char buffer[8192];
  size_t n = fread(buffer, 1, std::min<size_t>(ready, sizeof buffer), p->file);
  if (n > 0) {
    int s = p->stream->putBlock(p->stream->data, buffer, static_cast<int32_t>(n));
    if (s < 0) {
      p->stream->abort(p->stream->data, s);
      e->status = s;
      EndFile(e, p);
      return -1;
    }
    e->bytesRead += static_cast<int32_t>(n);
    return 0;
  }
  // An empty read is either the end or an error, and ferror tells them apart. An error aborts the
  // stream so that a short copy is not taken for the whole document.
  if (ferror(p->file)) {
    p->stream->abort(p->stream->data, NET_NOT_IN_CACHE);
    e->status = NET_NOT_IN_CACHE;
  } else {
    p->stream->complete(p->stream->data);
    e->status = 1;
  }
  EndFile(e, p);
  return -1;
}

void FileInterrupt(ConnectionEntry* e, bool) {
  e->status = NET_INTERRUPTED;
  if (auto* p = static_cast<FileReplay*>(e->protocolData)) {
    p->stream->abort(p->stream->data, NET_INTERRUPTED);
    EndFile(e, p);
  }
}

const NetProtocolModule kFileModule = {FileLoad, FileProcess, FileInterrupt, nullptr};

// Opens the index with the given parameters.
DB* Open(const HASHINFO* info) {
  std::string path = Path("", XPFile_CacheIndex);
  if (path.empty()) return nullptr;
  return dbopen(path.c_str(), O_RDWR | O_CREAT, 0600, DB_HASH, info);
}

// A cache that has no index yet has nothing to read or shrink: its index
// (and the syncs of a new file) waits for the first document stored.
bool IndexThere() {
  std::string path = Path("", XPFile_CacheIndex);
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

}  // namespace

uint32_t NET_RoundToCacheBlock(uint32_t size) {
  uint32_t b = S().blockSize;
  // With 4096-byte blocks 5000 becomes 8192, while 8192 and 0 stay. The sum is done in 64 bits
  // because rounding up a size near 4 GiB would wrap; the result stops at UINT32_MAX.
  if (b == 0 || size % b == 0) return size;
  uint64_t r = (static_cast<uint64_t>(size) / b + 1) * b;
  return r > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(r);
}

DB* NET_OpenDiskCacheDB() {
  State& s = S();
  if (s.db) return s.db;
  HASHINFO info{};
  info.bsize = 4096;
  info.ffactor = 0;
  info.nelem = 0;
  info.cachesize = 98304;
  info.hash = nullptr;
  info.lorder = 1234;
  s.db = Open(&info);
  if (!s.db && !s.reopenTried) {
    // One recovery attempt per run. An empty index, or one whose first line contains the text
    // below, is deleted; other contents stay on disk. Then the open is repeated with the library's
    // default parameters.
    s.reopenTried = true;
    std::string path = Path("", XPFile_CacheIndex);
    struct stat st;
    // lstat and S_ISREG keep links, directories and devices from being read or deleted here.
    if (!path.empty() && lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (st.st_size <= 0) {
        unlink(path.c_str());
      } else if (FILE* f = fopen(path.c_str(), "rb")) {
        char line[1025];
        size_t n = fread(line, 1, 1024, f);
        fclose(f);
        line[n] = '\0';
        char* nl = static_cast<char*>(memchr(line, '\n', n));
        if (nl) *nl = '\0';
        if (memmem(line, nl ? nl - line : n, "Cache-file-allocation-table-format", 34)) unlink(path.c_str());
      }
    }
    s.db = Open(nullptr);
  }
  if (s.db) {
    // The flush puts a new index on disk before stat asks for its block size, and shows at once
    // whether it can be written. On failure it has already closed the handle.
    if (!Flush()) return nullptr;
    NET_ReadDiskCacheCounters();
    if (s.blockSize == 0) {
      struct stat st;
      std::string path = Path("", XPFile_CacheIndex);
      if (stat(path.c_str(), &st) == 0 && st.st_blksize > 0) s.blockSize = static_cast<uint32_t>(st.st_blksize);
    }
  }
  return s.db;
}

void NET_ReadDiskCacheCounters() {
  State& s = S();
  auto read = [&](const char* name) -> uint32_t {
    DBT key = Datum(name, strlen(name)), value{};
    // A missing counter, as in a new index, or one that is not four bytes long reads as 0.
    if (!s.db || s.db->get(s.db, &key, &value, 0) != 0 || value.size != 4) return 0;
    return NET_GetLE32(value.data);
  };
  s.total = read(kSizeKey);
  s.count = read(kCountKey);
}

void NET_WriteDiskCacheCounters() {
  State& s = S();
  if (!s.db) return;
  uint8_t bytes[4];
  auto write = [&](const char* name, uint32_t v) {
    NET_PutLE32(bytes, v);
    DBT key = Datum(name, strlen(name)), value{bytes, 4};
    s.db->put(s.db, &key, &value, 0);
  };
  write(kSizeKey, s.total);
  write(kCountKey, s.count);
  // The records are put but not flushed; callers that need them on disk sync or close afterwards.
  // The key leaves out its zero byte, while the stored name includes it.
  DBT key = Datum(kNameKey, strlen(kNameKey)), value = Datum(kCacheName, sizeof kCacheName);
  s.db->put(s.db, &key, &value, 0);
}

namespace {

// The store of an entry into the disk cache, or into the archive a (its
// own database, files, totals and limit).
bool StoreIn(ArchiveCache* a, CacheEntry* e, URLRecord* r, bool partialAllowed, bool updateOnly) {
  State& s = S();
  // updateOnly rewrites the record of a copy that already exists, so its file is neither measured
  // nor deleted on failure. Otherwise the file is new, and a path that stores no record has to
  // delete it, or it would stay on disk with nothing naming it.
  if (!e) return false;
  DB* db = a ? a->database : NET_OpenDiskCacheDB();
  if (!db) {
    if (!updateOnly) DeleteFileOf(a, e->fileName);
    return false;
  }
  // The references let the same steps count for the archive or for the disk cache.
  uint32_t& total = a ? a->total : s.total;
  uint32_t& count = a ? a->count : s.count;
  auto takeOut = [&](uint32_t size) {
    uint32_t rounded = NET_RoundToCacheBlock(size);
    total = total > rounded ? total - rounded : 0;
    if (count > 0) count--;
  };
  // A document cannot have changed after the server's own date: with serverDate 1000 and
  // lastModified 2000 the time is dropped. The record is changed too, because its value is copied
  // into the entry again further down.
  if (r && r->serverDate > 0 && r->serverDate < static_cast<time_t>(e->lastModified)) {
    e->lastModified = 0;
    r->lastModified = 0;
  }
  if (!updateOnly) {
    struct stat st;
    if ((r && r->dontCache) || !StatFileOf(a, e->fileName, &st) || st.st_size == 0) {
      DeleteFileOf(a, e->fileName);
      return false;
    }
    uint32_t size = st.st_size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(st.st_size);
    // For a 3000-byte file: an unknown length becomes 3000; an announced 10000 gives contentLength
    // 3000, fullLength 10000 and incomplete if partial copies are allowed; otherwise both lengths
    // become 3000 and lastModified is dropped, since the copy is not what was announced.
    if (e->contentLength == 0) {
      e->contentLength = e->fullLength = size;
    } else if (partialAllowed && size < e->contentLength) {
      e->fullLength = e->contentLength;
      e->contentLength = size;
      e->incomplete = 1;
    } else if (size != e->contentLength) {
      e->lastModified = 0;
      if (r) r->lastModified = 0;
      e->contentLength = e->fullLength = size;
    }
    // The record may have changed while the document loaded, so these fields are taken again. This
    // also picks up a lastModified zeroed above.
    if (r) {
      e->expires = NET_CacheTime(r->expires);
      e->lastModified = NET_CacheTime(r->lastModified);
      free(e->contentCharset);
      e->contentCharset = r->contentCharset ? strdup(r->contentCharset) : nullptr;
    }
  }
  e->lastAccessed = NET_CacheTime(time(nullptr));
  DBT* key = NET_MakeCacheKey(e->address, e->postData, e->postDataLength);
  DBT* value = NET_CacheEntryToValue(e);
  if (!key || !value) {
    NET_FreeDatum(key);
    NET_FreeDatum(value);
    if (!updateOnly) DeleteFileOf(a, e->fileName);
    return false;
  }
  bool ok = true;
  DBT* old = nullptr;  // the entry this one replaces
  DBT found{};
  // Copied because the library's memory behind found can be reused by the calls that follow.
  if (db->get(db, key, &found, 0) == 0) old = NET_CopyDatum(&found);
  char* oldName = old ? NET_CacheValueFileName(old) : nullptr;
  const bool sameFile = oldName && e->fileName && strcmp(oldName, e->fileName) == 0;
  // An archive refuses what would take it over its limit before anything
  // changes, so the copy it already holds stays readable.
  if (a && !updateOnly && a->limit != UINT32_MAX) {
    // With 4096-byte blocks, a total of 90000, an old copy of 8192 and a new one of 20480 the
    // result is 102288, which a limit of 100000 refuses. The old size is capped at total so the
    // subtraction cannot go below the new size.
    uint64_t after = total + static_cast<uint64_t>(NET_RoundToCacheBlock(e->contentLength));
    if (old) after -= std::min<uint64_t>(total, NET_RoundToCacheBlock(NET_CacheValueWord(old, 20)));
    if (after > a->limit) {
      DeleteFileOf(a, e->fileName);
      // The copy it held was this very file: gone with it.
      if (sameFile && db->del(db, key, 0) == 0) takeOut(NET_CacheValueWord(old, 20));
      NET_SaveArchiveInfo(a);
      ok = false;  // refused, not failed: the database stays open
    }
  }
  if (ok) {
    // The replaced copy leaves the totals and the disk before the put, unless both records name
    // the same file, which must survive. The new size is added after the put has worked.
    if (old) {
      if (!sameFile) DeleteFileOf(a, oldName);
      takeOut(NET_CacheValueWord(old, 20));
    }
    ok = db->put(db, key, value, 0) == 0;
    if (!ok) {
      if (!updateOnly) DeleteFileOf(a, e->fileName);
      if (a) NET_CloseArchiveDB(a);
      else CloseDB();
    }
  }
  free(oldName);
  NET_FreeDatum(old);
  NET_FreeDatum(key);
  NET_FreeDatum(value);
  if (!ok) return false;
  total += NET_RoundToCacheBlock(e->contentLength);
  count++;
  // An archive is synced after each store, the disk cache after thirty, which spares the disk
  // while many documents arrive. The disk cache's counters are not written here.
  if (a) {
    if (a->database->sync(a->database, 0) != 0) NET_CloseArchiveDB(a);
    else NET_SaveArchiveInfo(a);
  } else if (++s.storesSinceSync >= 30) {
    s.storesSinceSync = 0;
    Flush();
  }
  return true;
}

}  // namespace

bool NET_StoreCacheEntry(CacheEntry* e, URLRecord* r, bool partialAllowed, bool updateOnly) {
  bool gone = false;
  ArchiveCache* a = ArchiveOf(r, &gone);
  // The archive the record names is gone: nothing to store into, and the
  // file's place went with it.
  if (gone) return false;
  return StoreIn(a, e, r, partialAllowed, updateOnly);
}

bool NET_CacheStoreFile(CacheEntry* entry, URLRecord* record) {
  return NET_StoreCacheEntry(entry, record, false, false);
}

namespace {

// The temporary name is made as an empty file that holds the name; its
// native path goes to placeholder.
char* MakeFileName(URLRecord* r, int kind, std::string* placeholder) {
  char* temp = XP_MakeTempPath(kind, "cache");
  if (!temp) return nullptr;
  std::string name = std::string(temp) + Extension(r);
  if (placeholder) *placeholder = Path(temp, kind);
  free(temp);
  return strdup(name.c_str());
}

}  // namespace

char* NET_MakeCacheFileName(URLRecord* r) { return MakeFileName(r, XPFile_CacheFile, nullptr); }

NetStream* NET_CacheConverter(OutputFormat format, void* closure, URLRecord* r, ViewContext* cx) {
  State& s = S();
  if (cx && cx->ops && cx->ops->updateStopButton) cx->ops->updateStopButton(cx);
  if (NET_SchemeKind(r->address) != URL_WYSIWYG && !r->archiveCache) GH_RecordVisit(r);
  if (!r->contentType) return nullptr;
  // Copied before the next stream is made, because making it can replace contentType, as the
  // charset converter does.
  char* loadedType = strdup(r->contentType);
  if (!loadedType) return nullptr;
  NetStream* next = nullptr;
  if (format != FO_CACHE_AND) {
    next = NET_ConverterStreamFor(format & ~FO_CACHE_AND, r, cx);
    if (!next) {
      free(loadedType);
      return nullptr;
    }
  }
  // The stream after the cache may retype the record for its own next stage
  // (a page's charset stage makes it the parser's); the copies keep the type
  // the document came with, which a later load of them (an attachment, a
  // view in another format) needs. The record gets its new type back after.
  struct KeepLoadedType {
    URLRecord* r;
    char* loaded;
    ~KeepLoadedType() {
      if (!loaded) return;
      // The swap gives the record its new type and leaves the loaded one here to be freed. Being
      // in a destructor, it covers the different returns below.
      std::swap(r->contentType, loaded);
      free(loaded);
    }
  } keep{r, nullptr};
  if (strcmp(loadedType, r->contentType ? r->contentType : "") != 0) {
    keep.loaded = r->contentType;
    r->contentType = loadedType;
  } else {
    free(loadedType);
  }
  if (r->cacheRequested) r->mustCache = 1;
  const char* type = r->contentType;
  OutputFormat base = format & ~FO_CACHE_AND;
  // For other types the size decides: with a limit of 8000000, a document of 1500000 bytes is
  // below a quarter and is kept, one of 2000000 is not. An unknown length does not qualify.
  bool cacheable = r->mustCache || base == FO_INTERNAL_IMAGE || format == FO_CACHE_AND || StartsNoCase(type, "IMAGE") ||
                   StartsNoCase(type, "TEXT") || StartsNoCase(type, "MESSAGE") ||
                   strcasecmp(type, "application/http-index") == 0 ||
                   strcasecmp(type, "application/java-archive") == 0 ||
                   (r->contentLength > 0 && static_cast<uint32_t>(r->contentLength) < s.limit / 4);
  // A record that names an archive cache is kept there, never in the disk
  // cache; one whose archive is gone is kept on no disk at all.
  bool archiveGone = false;
  ArchiveCache* archive = ArchiveOf(r, &archiveGone);
  // Opening can create the index, so it is wrapped in a function that runs after the cheaper tests
  // have passed, and not up front.
  auto opens = [&] { return archive ? archive->database != nullptr : !archiveGone && NET_OpenDiskCacheDB(); };
  const char* a = r->address;
  bool toDisk = cacheable && (!s.noSSL || !StartsNoCase(a, "https:")) && !r->dontCache &&
                (s.limit != 0 || r->mustCache) && opens() && strncmp(a, "news:", 5) != 0 &&
                strncmp(a, "snews:", 6) != 0 && strncmp(a, "IMAP://", 7) != 0;
  // With mustCache these addresses go to disk when the database opens, whatever the tests above
  // decided.
  if (cacheable && r->mustCache &&
      (strncmp(a, "news:", 5) == 0 || strncmp(a, "https:", 6) == 0 || strncmp(a, "IMAP://", 7) == 0))
    toDisk = opens();
  if (toDisk) {
    CacheEntry* e = EntryFromRecord(r);
    std::string placeholder;
    char* name = e ? MakeFileName(r, archive ? XPFile_ArchiveCacheFile : XPFile_CacheFile, &placeholder) : nullptr;
    std::string path = !name ? "" : archive ? NET_ArchiveEntryPath(archive, name) : Path(name, XPFile_CacheFile);
    // The temporary name's folder exists in the archive folder; under an
    // archive's own directory it may not yet.
    if (archive && archive->directory != "\\" && !path.empty())
      XP_MakeDirPath(path.substr(0, path.rfind('/')).c_str(), XPFile_AnyPath);
    FILE* f = CreateCacheFile(path, placeholder);
    if (f) {
      // From here the entry owns the name; after a failed open it has to be freed separately.
      e->fileName = name;
      // Makes room before the data arrives: with a limit of 8000000 and 500000 expected bytes the
      // cache is shrunk towards 7500000. The new file has no record yet, so the shrink cannot pick
      // it.
      if (!archive && !r->mustCache && static_cast<uint64_t>(s.total) + e->contentLength > s.limit)
        NET_ShrinkDiskCache(cx, s.limit > e->contentLength ? s.limit - e->contentLength : 0, 0);
      // With a non-null closure no record is held: a completed copy is stored without its name
      // being reported, and an aborted one is deleted.
      auto* c = new CacheStream{f, next, closure ? nullptr : NET_RetainURLRecord(r), e, archive, path};
      NetStream* stream = NET_MakeStream("Cache stream", StreamPut, StreamComplete, StreamAbort, StreamReady, c, cx);
      if (stream) {
        s.streams.push_back(c);
        return stream;
      }
      // next is left alone and goes on to the memory cache below, so the document is still shown.
      // EndStream does not fit here: it would free the entry, which is freed again after this
      // block.
      fclose(f);
      unlink(path.c_str());
      if (c->record) NET_ReleaseURLRecord(c->record);
      delete c;
    } else {
      free(name);
    }
    NET_FreeCacheEntry(e);
  }
  if (cacheable) {
    MemCacheConverterData data{next, closure == nullptr};
    return NET_MemoryCacheConverter(format, &data, r, cx);
  }
  return format == FO_CACHE_AND ? nullptr : next;
}

int NET_FindInCaches(URLRecord* r, ViewContext* cx) {
  State& s = S();
  // Cleared so that a miss leaves no time from an earlier load on the record.
  r->lastModified = 0;
  if (s.db && r->address) {
    // A request for part of a document tries the whole one first: "h/a.pdf;bytes=0-99" is looked
    // up as "h/a.pdf". The search uses a lower-case copy of equal length, so the position fits the
    // original too.
    std::string cut = r->address;
    size_t at = std::string::npos;
    {
      std::string lower = cut;
      for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
      at = lower.find(";bytes=");
      if (at == std::string::npos) at = lower.find("&part=");
    }
    bool wasCut = at != std::string::npos;
    if (wasCut) cut.resize(at);
    DBT value{};
    std::string hitAddress;  // the address whose key matched
    auto get = [&](const char* address) {
      DBT* key = NET_MakeCacheKey(address, r->postData, r->postDataLength);
      bool hit = key && s.db->get(s.db, key, &value, 0) == 0;
      NET_FreeDatum(key);
      if (hit) hitAddress = address;
      return hit;
    };
    bool hit = get(cut.c_str());
    // The full address matched, so the entry is the part itself and the incomplete test below must
    // not apply.
    if (!hit && wasCut) hit = get(r->address), wasCut = false;
    if (!hit) {
      const char* slash = strrchr(r->address, '/');
      // Covers a directory asked for without its slash: "/docs" is tried as "/docs/", but
      // "/a.html" and "/docs/" get no second try. On a hit the record takes the longer address,
      // the one the key was made from.
      if (slash && !strchr(slash + 1, '.') && slash[1]) {
        std::string withSlash = std::string(r->address) + "/";
        if (get(withSlash.c_str())) {
          free(r->address);
          r->address = strdup(withSlash.c_str());
          hit = r->address != nullptr;
        }
      }
    }
    if (hit && r->archiveCache) {
      // The record's copies belong in its archive: a disk copy goes.
      DBT* copy = NET_CopyDatum(&value);
      DBT* key = NET_MakeCacheKey(hitAddress.c_str(), r->postData, r->postDataLength);
      if (key && copy) RemoveEntry(key, copy);
      NET_FreeDatum(key);
      NET_FreeDatum(copy);
      hit = false;
    }
    if (hit) {
      DBT* copy = NET_CopyDatum(&value);
      DBT* key = NET_MakeCacheKey(hitAddress.c_str(), r->postData, r->postDataLength);
      // -1 means still undecided. An answer of 0 is returned at once, without a look at the memory
      // or external caches, and means that the disk copy is not used.
      int answer = -1;
      // The parsed entry belongs to the record code and lasts until the next parse, so it is not
      // freed here and its strings are copied into the record.
      CacheEntry* e = NET_ParseCacheValue(copy);
      struct stat st;
      if (!e) {
        answer = 0;
      } else if (wasCut && e->incomplete) {
        // A copy that was cut short may lack the requested bytes.
        answer = 0;
      } else if (!StatFile(e->fileName, &st)) {
        // The file is gone, or its name may not be used. The record has to go too, or it would
        // match again on the next lookup.
        if (key) RemoveEntry(key, copy);
        answer = 0;
      } else {
        // Decides how far the copy may be used unchecked. One stored or refreshed since
        // NET_StartTime keeps its own expiry time, as do older ones offline or with cacheCheckMode
        // 2. Otherwise an http copy gets 1, already expired, and a copy of another scheme is
        // dropped and not used.
        int64_t start = NET_StartTime() / 1000;
        if (r->useCachedCopy) {
          r->expires = 0;
        } else if (static_cast<int64_t>(e->lastAccessed) >= start || netengine::S().cacheCheckMode == 2 ||
                   NET_WorkingOffline()) {
          r->expires = e->expires;
        } else if (!StartsNoCase(r->address, "http")) {
          if (key) RemoveEntry(key, copy);
          answer = 0;
        } else {
          r->expires = 1;
        }
      }
      if (answer == -1) {
        auto set = [](char** field, const char* v) {
          free(*field);
          *field = v ? strdup(v) : nullptr;
        };
        set(&r->cacheFileName, e->fileName);
        if (!r->contentTypeFixed) set(&r->contentType, e->contentType);
        set(&r->contentCharset, e->contentCharset);
        set(&r->contentEncoding, e->contentEncoding);
        set(&r->pageServicesAddress, e->pageServicesAddress);
        if (StartsNoCase(r->address, "http") || StartsNoCase(r->address, "ftp")) {
          r->contentLength = static_cast<int32_t>(e->contentLength);
          r->fullLength = static_cast<int32_t>(e->fullLength);
          // Differing lengths are valid for an incomplete entry alone. Otherwise the record
          // contradicts itself, so the copy is not used and the lengths go back to unknown.
          if (e->contentLength != e->fullLength && !e->incomplete) {
            r->contentLength = r->fullLength = 0;
            answer = 0;
          }
        }
        if (answer == -1) {
          r->lastModified = e->lastModified;
          r->serverIsQuillot = e->serverIsQuillot;
          NET_CopyCacheSecurity(r, e);
          answer = URL_DISK_CACHE;
        }
      }
      NET_FreeDatum(key);
      NET_FreeDatum(copy);
      if (answer >= 0) return answer;
    }
  }
  if (int memory = NET_FindInMemoryCache(r, cx)) return memory;
  return NET_FindInExternalCaches(r, cx);
}

bool NET_PinCachedCopy(URLRecord* r, bool pin) {
  NET_PinMemoryCopy(r, pin);
  State& s = S();
  if (!s.db || !r || !r->address) return false;
  DBT* key = NET_MakeCacheKey(r->address, r->postData, r->postDataLength);
  DBT value{};
  bool done = false;
  if (key && s.db->get(s.db, key, &value, 0) == 0 && NET_IsCacheValue(&value)) {
    DBT* copy = NET_CopyDatum(&value);
    // The lock is a time, and eviction spares those later than the start of the run. A pin
    // therefore ends with the run: after the next start the stored time is no longer later. 0
    // unpins at once.
    NET_SetCacheValueWord(copy, 25, pin ? NET_CacheTime(time(nullptr)) : 0);
    done = copy && s.db->put(s.db, key, copy, 0) == 0;
    NET_FreeDatum(copy);
  }
  NET_FreeDatum(key);
  return done;
}

void NET_RefreshCachedCopy(URLRecord* r) {
  State& s = S();
  bool gone = false;
  ArchiveCache* archive = ArchiveOf(r, &gone);
  // The entry is rewritten where the store puts it: the record's archive.
  DB* db = archive ? archive->database : gone ? nullptr : s.db;
  if (!r || r->statusCode != 304 || !db || !r->address) return;
  DBT* key = NET_MakeCacheKey(r->address, r->postData, r->postDataLength);
  DBT value{};
  if (key && db->get(db, key, &value, 0) == 0) {
    DBT* copy = NET_CopyDatum(&value);
    if (CacheEntry* e = NET_CacheValueToEntry(copy)) {
      // A stored value holds neither address nor post data, which are part of the key. Without
      // them StoreIn would make another key and add a second record instead of updating this one.
      e->address = strdup(r->address);
      if (r->postData && r->postDataLength > 0) {
        e->postData = static_cast<char*>(malloc(r->postDataLength));
        if (e->postData) memcpy(e->postData, r->postData, r->postDataLength), e->postDataLength = r->postDataLength;
      }
      // updateOnly leaves the file alone, and the store's new lastAccessed makes the copy count as
      // current for the rest of the run.
      NET_StoreCacheEntry(e, r, false, true);
      NET_FreeCacheEntry(e);
    }
    NET_FreeDatum(copy);
  }
  NET_FreeDatum(key);
}

bool NET_IsInDiskCache(URLRecord* r) {
  State& s = S();
  if (!s.db || !r || !r->address) return false;
  DBT* key = NET_MakeCacheKey(r->address, r->postData, r->postDataLength);
  DBT value{};
  // Tells that a record exists; the file is not looked at.
  bool hit = key && s.db->get(s.db, key, &value, 0) == 0;
  NET_FreeDatum(key);
  return hit;
}

bool NET_CacheFileNameIsSafe(const char* name) { return SafeName(name); }

void NET_DropFromCaches(URLRecord* r) {
  // The memory copy goes in both cases; a record with an archive then leaves the disk cache
  // untouched.
  NET_DropMemoryCopy(r);
  if (r && r->archiveCache) {
    NET_DropFromArchiveCache(r);
    return;
  }
  State& s = S();
  if (!s.db || !r || !r->address) return;
  DBT* key = NET_MakeCacheKey(r->address, r->postData, r->postDataLength);
  DBT value{};
  if (key && s.db->get(s.db, key, &value, 0) == 0) {
    DBT* copy = NET_CopyDatum(&value);
    RemoveEntry(key, copy);
    NET_FreeDatum(copy);
  }
  NET_FreeDatum(key);
}

void NET_SetDiskCacheSize(int32_t bytes) {
  State& s = S();
  s.limit = bytes < 0 ? 0 : static_cast<uint32_t>(bytes);
  // A size of 0, which negative sizes become too, deletes the cached files and the index.
  if (s.limit == 0) {
    NET_EmptyDiskCache();
    return;
  }
  if ((s.db || IndexThere()) && NET_OpenDiskCacheDB()) NET_ShrinkDiskCache(nullptr, s.limit, 0);
}

uint32_t NET_DiskCacheUsed() { return S().total; }
uint32_t NET_DiskCacheLimit() { return S().limit; }
bool NET_DiskCacheIsOpen() { return S().db != nullptr; }
uint32_t NET_DiskCacheCount() { return S().count; }
void NET_DontDiskCacheSSL(bool flag) { S().noSSL = flag; }

void NET_OpenDiskCacheAtStartup() {
  if (S().limit != 0 && IndexThere()) NET_OpenDiskCacheDB();
}

void NET_SyncDiskCache() {
  if (!S().db) return;
  // The counters go first so that the flush writes them too.
  NET_WriteDiskCacheCounters();
  Flush();
}

void NET_CloseDiskCache() {
  // An index put off at start-up is made now, so that a cache in use
  // always has its counters and name on disk after a quit.
  if (!S().db && S().limit != 0) NET_OpenDiskCacheDB();
  NET_WriteDiskCacheCounters();
  CloseDB();
  // Archives open without the disk cache (a managed cache's) close too.
  NET_CloseArchiveCaches(0);
}

void NET_ShrinkDiskCache(ViewContext* cx, uint32_t target, int depth) {
  State& s = S();
  // With a total of 10000000 in 500 files and a target of 9000000, the average is 20000 and the
  // aim, a tenth of the total beyond the target, is 2000000, so 100 files go. Pinned files can
  // keep the total high, so depth ends the loop after five rounds when it starts at 0.
  while (s.total >= target && s.count > 0 && depth <= 4) {
    uint32_t average = s.total / s.count;
    int64_t want = static_cast<int64_t>(s.total) + s.total / 10 - target;
    uint32_t n = average == 0 || want / average <= 0 ? 1 : static_cast<uint32_t>(want / average);
    if (cx) {
      char text[96];
      snprintf(text, sizeof text, "Cache cleanup: removing %d files...", static_cast<int>(n));
      NET_PostProgressText(cx, text);
    }
    NET_RemoveOldestCacheEntries(n);
    if (s.total <= target) break;
    ++depth;
  }
}

uint32_t NET_RemoveOldestCacheEntries(uint32_t n) {
  State& s = S();
  if (!s.db) return s.total;
  struct Slot {
    DBT* key;
    uint32_t score;
  };
  std::vector<Slot> slots;
  // Deleting waits until the scan is over, so the cursor is not disturbed, and keys are copied
  // because the library's memory does not outlast the next call. At most 50 damaged records go per
  // pass.
  std::vector<DBT*> damaged;
  uint32_t total = 0, count = 0;
  const uint32_t start = NET_CacheTime(static_cast<time_t>(NET_StartTime() / 1000));
  DBT key{}, value{};
  for (int r = s.db->seq(s.db, &key, &value, R_FIRST); r == 0; r = s.db->seq(s.db, &key, &value, R_NEXT)) {
    if (NET_IsSpecialCacheKey(&key)) continue;
    if (!NET_IsCacheValue(&value)) {
      if (damaged.size() < 50) damaged.push_back(NET_CopyDatum(&key));
      continue;
    }
    uint32_t accessed = NET_CacheValueWord(&value, 12);
    if (accessed == 0) continue;
    // A stored name that may not be deleted marks the record damaged.
    char* name = NET_CacheValueFileName(&value);
    bool safe = !name || SafeName(name);
    free(name);
    if (!safe) {
      if (damaged.size() < 50) damaged.push_back(NET_CopyDatum(&key));
      continue;
    }
    // Counted before the pin test: pinned copies use space too, though they cannot be chosen for
    // removal.
    total += NET_RoundToCacheBlock(NET_CacheValueWord(&value, 20));
    count++;
    if (NET_CacheValueWord(&value, 25) > start) continue;
    uint32_t score = accessed;
    const char* address = NET_CacheKeyAddress(&key);
    // Score 1 sorts ahead of real access times. It goes to copies from an earlier run that have no
    // modification time or are not http; NET_FindInCaches would normally drop the latter on their
    // next use anyway.
    if (accessed < start && (NET_CacheValueWord(&value, 8) == 0 || !StartsNoCase(address, "http"))) score = 1;
    if (n == 0) continue;
    // slots stays sorted with the lowest score first and ends each step with at most n keys. With
    // n 2 and scores 50, 30, 40 it holds 50, then 30 and 50, then 30 and 40, because the largest
    // falls out.
    auto at = std::find_if(slots.begin(), slots.end(), [&](const Slot& x) { return x.score > score; });
    if (at == slots.end() && slots.size() >= n) continue;
    slots.insert(at, Slot{NET_CopyDatum(&key), score});
    if (slots.size() > n) {
      NET_FreeDatum(slots.back().key);
      slots.pop_back();
    }
  }
  // The scan's totals replace the counters before the removals, because RemoveEntry subtracts from
  // them.
  s.total = total;
  s.count = count;
  for (Slot& slot : slots) {
    // The value is fetched again because the scan has moved on from it, and the lock is tested
    // once more before the file is deleted.
    if (s.db && slot.key && s.db->get(s.db, slot.key, &value, 0) == 0 && NET_CacheValueWord(&value, 25) <= start) {
      DBT* copy = NET_CopyDatum(&value);
      RemoveEntry(slot.key, copy);
      NET_FreeDatum(copy);
    }
    NET_FreeDatum(slot.key);
  }
  bool failed = false;
  for (DBT* k : damaged) {
    // A negative result is an error, while a key that is not found gives a positive one. After an
    // error no more deletes are tried, but the copied keys are still freed.
    if (!failed && s.db && k && s.db->del(s.db, k, 0) < 0) failed = true;
    NET_FreeDatum(k);
  }
  NET_WriteDiskCacheCounters();
  Flush();
  return s.total;
}

void NET_EmptyDiskCache() {
  State& s = S();
  if (NET_OpenDiskCacheDB()) {
    DBT key{}, value{};
    for (int r = s.db->seq(s.db, &key, &value, R_FIRST); r == 0; r = s.db->seq(s.db, &key, &value, R_NEXT)) {
      if (NET_IsSpecialCacheKey(&key)) continue;
      // The file names are known from the records alone, so the files go before the index does.
      if (char* name = NET_CacheValueFileName(&value)) {
        DeleteFile(name);
        free(name);
      }
    }
  }
  s.total = s.count = 0;
  // Closing may still write pages, so the index is unlinked afterwards. The next open makes a new
  // one.
  CloseDB();
  std::string path = Path("", XPFile_CacheIndex);
  if (!path.empty()) unlink(path.c_str());
}

void NET_SweepCacheDirectory(const char* directory, const char* prefix) {
  State& s = S();
  if (!s.db || !directory || !prefix) return;
  std::unordered_set<std::string> names(1597);
  size_t prefixLength = strlen(prefix);
  auto isHexPair = [](const char* n) {
    return strlen(n) == 2 && strchr("0123456789ABCDEF", n[0]) && strchr("0123456789ABCDEF", n[1]);
  };
  // Collects names relative to the directory, such as "0A/" and the file name, so they can be
  // compared with the names in the records. The lambda receives itself as self in order to
  // recurse. lstat keeps links out of both branches.
  auto collect = [&](auto&& self, const std::string& dir, const std::string& relative) -> void {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* ent = readdir(d)) {
      std::string path = dir + "/" + ent->d_name;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode) && isHexPair(ent->d_name)) {
        self(self, path, relative + ent->d_name + "/");
      } else if (S_ISREG(st.st_mode) && strncmp(ent->d_name, prefix, prefixLength) == 0) {
        names.insert(relative + ent->d_name);
      }
    }
    closedir(d);
  };
  collect(collect, directory, "");

  std::vector<DBT*> marked;
  uint32_t kept = 0;
  DBT key{}, value{};
  for (int r = s.db->seq(s.db, &key, &value, R_FIRST); r == 0; r = s.db->seq(s.db, &key, &value, R_NEXT)) {
    if (NET_IsSpecialCacheKey(&key)) continue;
    bool mark = false;
    if (NET_IsCacheValue(&value)) {
      char* name = NET_CacheValueFileName(&value);
      if (name && !SafeName(name)) {
        mark = true;
      } else if (name && NET_CacheValueWord(&value, 8) != 0) {
        kept++;
        // A name left in the set after the scan has no record that keeps it, and its file is
        // deleted below. A file still being written would be among them, so the sweep needs a time
        // without open cache streams.
        names.erase(name);
      } else if (name) {
        mark = netengine::S().cacheCheckMode != 2;
      }
      free(name);
    } else {
      mark = true;
    }
    // At most 1000 records go per sweep; a later sweep finds the rest again.
    if (mark && marked.size() < 1000) marked.push_back(NET_CopyDatum(&key));
  }
  for (const std::string& name : names) unlink((std::string(directory) + "/" + name).c_str());
  bool failed = false;
  for (DBT* k : marked) {
    if (!failed && s.db && k && s.db->del(s.db, k, 0) < 0) failed = true;
    NET_FreeDatum(k);
  }
  if (kept != s.count) {
    s.count = kept;
    NET_WriteDiskCacheCounters();
  }
}

NetStream* NET_ReplayCachedDocument(ViewContext* context, URLRecord* r, int32_t byteCount, const char* contentType,
                                    const char* prefix) {
  if (!r || !r->address) return nullptr;
  int kind = NET_SchemeKind(r->address);
  if (kind == URL_POP3 || kind == URL_MAILBOX || kind == URL_IMAP) return nullptr;
  // An archive's copy is named as the lookup names it, in the archive folder.
  std::string path;
  if (r->cacheFileName && SafeName(r->cacheFileName))
    path = Path(r->cacheFileName, r->archiveCache ? XPFile_ArchiveCacheFile : XPFile_CacheFile);
  if (path.empty()) {
    // The document may still be loading. Its cache stream can hold buffered bytes, so they are
    // flushed before the file is read through a second handle.
    for (CacheStream* c : S().streams)
      if (c->record == r && c->file && c->entry->fileName) {
        fflush(c->file);
        path = c->path;
      }
  }
  if (path.empty() && NET_MapsToLocalFile(r->address))
    return NET_ReplayLocalFile(context, r, byteCount, contentType, prefix);
  if (path.empty()) return NET_StreamFromMemoryCopy(context, r, byteCount, contentType, prefix);
  FILE* f = fopen(path.c_str(), "rbe");
  if (!f) return nullptr;
  NetStream* stream = NET_Script().newSourceStream(context, r, contentType, prefix);
  if (!stream) {
    fclose(f);
    return nullptr;
  }
  // Feeds the first byteCount bytes and returns the stream still open, for the caller to continue
  // and end.
  int32_t left = byteCount > 0 ? byteCount : 0;
  char buffer[1024];
  bool ok = true;
  while (ok && left > 0) {
    unsigned ready = stream->isWriteReady(stream->data);
    // A stream that reports 0 is still offered up to a full buffer, since this loop does not wait.
    size_t want = std::min<size_t>({static_cast<size_t>(left), sizeof buffer, ready ? ready : sizeof buffer});
    size_t n = fread(buffer, 1, want, f);
    // A copy shorter than byteCount fails too: fread returns 0, the stream is aborted and freed,
    // and null is returned.
    ok = n > 0 && stream->putBlock(stream->data, buffer, static_cast<int32_t>(n)) >= 0;
    left -= static_cast<int32_t>(n);
  }
  fclose(f);
  if (!ok) {
    stream->abort(stream->data, NET_NO_DATA_CONVERTER);
    free(stream);
    return nullptr;
  }
  return stream;
}

void NET_RegisterDiskCacheModule() { NET_SetProtocolModule(URL_DISK_CACHE, &kFileModule); }
