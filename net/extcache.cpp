// External caches. The list is read from "cachelist" the first time a page
// asks for one and rewritten after every file choice; each entry is put at
// the head of the list as it is read, and the file is written from the head.
// A database is opened read-only; its cache file names are taken relative
// to the database's own directory.
#include "net/extcache.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <list>
#include <string>

#include "net/archivecache.h"
#include "net/cacherecord.h"
#include "net/netengine.h"
#include "net/netlater.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

// One external cache known by name, whether or not its file has been found. The entry stays listed
// while its database opens and closes; a null database means it is not consulted.
struct ExternalCache {
  DB* database = nullptr;
  // Empty until the user has picked a file; such entries are the ones counted against
  // kMostUnfound.
  std::string path;
  // Derived from path when the database is opened, with its trailing slash, so that a record's
  // file name can be appended directly.
  std::string directory;
  std::string name;
  // Set at the first request for this name and kept whatever the user answers, so repeated
  // requests from pages do not ask again.
  bool asked = false;
};

namespace {

constexpr char kNameKey[] = "INT_ExternalCacheNameString";
// Names a server may have asked for in one run without a database found for
// them: past these a new name is passed over, so that a server sending name
// after name neither grows the list nor opens dialog after dialog.
constexpr size_t kMostUnfound = 16;

struct Module {
  std::list<ExternalCache*> caches;  // head first
  bool loaded = false;
  // Set once any database has been opened and not cleared when one closes. It lets
  // NET_FindInExternalCaches leave before building a key when there is nothing to search.
  bool inUse = false;
};

Module& M() {
  static Module m;
  return m;
}

std::string IndexPath() {
  char* p = XP_FileTypePath(nullptr, XPFile_CacheList);
  std::string path = p ? p : "";
  free(p);
  return path;
}

// Without a context or a confirm callback the answer is no, so nothing is opened on an assumed
// yes.
bool Confirm(ViewContext* cx, const std::string& text) {
  return cx && cx->ops && cx->ops->askConfirm && cx->ops->askConfirm(cx, text.c_str()) != 0;
}

// The entry itself travels as the closure and returns in NET_ExternalCacheChosen, so it must stay
// alive until the dialog has been answered.
void Browse(ViewContext* cx, ExternalCache* c) {
  FE_BrowseForFile(
      cx, c->name.c_str(), c->path.empty() ? nullptr : c->path.c_str(), true, false,
      [](ViewContext* context, char* path, void* closure) { NET_ExternalCacheChosen(context, path, closure); }, c);
}

// Formats into limit characters plus a NUL. snprintf returns the untruncated length, hence the
// min: 1500 characters with a limit of 1024 give a string of 1024. A format with one conversion
// simply ignores b.
std::string Cut(const char* format, const std::string& a, const std::string& b, size_t limit) {
  std::string out(limit + 1, '\0');
  int n = snprintf(out.data(), out.size(), format, a.c_str(), b.c_str());
  out.resize(n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), limit));
  return out;
}

}  // namespace

void NET_ReadExternalCacheList() {
  Module& m = M();
  // Set before reading, so a missing or unreadable list is not tried again on every request.
  m.loaded = true;
  std::vector<CacheListLine> lines;
  if (!NET_ReadCacheList(IndexPath(), &lines)) return;
  for (CacheListLine& l : lines) {
    auto* c = new ExternalCache;
    c->path = std::move(l.first);
    c->name = std::move(l.second);
    m.caches.push_front(c);
  }
}

void NET_WriteExternalCacheList() {
  std::vector<CacheListLine> lines;
  for (ExternalCache* c : M().caches) lines.emplace_back(c->path, c->name);
  NET_WriteCacheList(IndexPath(), lines);
}

// Returns the name stored in the open database as a copy the caller frees, or null when there is
// no usable name.
char* NET_ExternalCacheName(ExternalCache* c) {
  if (!c || !c->database) return nullptr;
  DBT key{const_cast<char*>(kNameKey), sizeof kNameKey - 1};
  DBT value{};
  if (c->database->get(c->database, &key, &value, 0) != 0 || value.size == 0) return nullptr;
  const char* bytes = static_cast<const char*>(value.data);
  // strdup needs a terminator inside the record; the size test above makes sure that there is a
  // last byte to look at.
  if (bytes[value.size - 1] != '\0') return nullptr;
  return strdup(bytes);
}

// Opens the database and checks its stored name against the requested one. A match is accepted
// silently, while a different or absent name needs the user's consent. An already open database
// returns true without any question.
bool NET_OpenExternalCache(ViewContext* cx, ExternalCache* c) {
  if (!c) return false;
  if (c->database) return true;
  c->database = dbopen(c->path.c_str(), O_RDONLY, 0600, DB_HASH, nullptr);
  if (!c->database) return false;
  M().inUse = true;
  size_t slash = c->path.rfind('/');
  // "/usr/lib/ext/fat.db" gives "/usr/lib/ext/"; a path without a slash gives an empty directory,
  // so file names are then used as they stand.
  c->directory = slash == std::string::npos ? "" : c->path.substr(0, slash + 1);
  char* found = NET_ExternalCacheName(c);
  bool use = true;
  if (found && c->name != found) {
    use = Confirm(cx, Cut("The database selected is named:\n%.900s\nThe database requested was named:\n%.900s\n"
                          "Do you wish to use this database anyway?",
                          found, c->name, 2048));
  } else if (!found) {
    use = Confirm(cx,
                  "The database selected is valid, but cannot\nbe validated as the correct database because\nit is "
                  "missing a name entry.  Do you wish to\nuse this database anyway?");
  }
  free(found);
  if (!use) {
    // Closing resets the database pointer, which keeps a refused cache out of later searches.
    NET_CloseExternalCache(c);
    return false;
  }
  return true;
}

void NET_CloseExternalCache(ExternalCache* c) {
  if (!c || !c->database) return;
  c->database->close(c->database);
  c->database = nullptr;
}

void NET_RequestExternalCache(ViewContext* cx, const char* name, const char* instructions) {
  if (!name) return;
  Module& m = M();
  if (!m.loaded) NET_ReadExternalCacheList();
  ExternalCache* c = nullptr;
  for (ExternalCache* k : m.caches)
    if (k->name == name) c = k;
  if (!c) {
    const size_t unfound = static_cast<size_t>(
        std::count_if(m.caches.begin(), m.caches.end(), [](const ExternalCache* k) { return k->path.empty(); }));
    // With 16 entries still lacking a path, a seventeenth new name is dropped without a dialog.
    // Choosing a file for one of them makes room again.
    if (unfound >= kMostUnfound) return;
    c = new ExternalCache;
    c->name = name;
    m.caches.push_front(c);
  }
  if (c->asked) return;
  c->asked = true;
  // A remembered path is tried first. If it cannot be opened, or the user rejects its name,
  // control falls through to the offer to browse for another file.
  if (!c->path.empty() && NET_OpenExternalCache(cx, c)) {
    if (!Confirm(cx, Cut("Now using external cache: %.900s", c->name, "", 1024))) NET_CloseExternalCache(c);
    return;
  }
  const char* text = instructions && *instructions
                         ? instructions
                         : "The page currently loading has requested an external\ncache.  Using a read-only external "
                           "cache can improve\nnetwork file retrieval time.\n\nIf you do not have the external cache "
                           "requested,\nselect \"Cancel\" in the file selection box.";
  if (Confirm(cx, text)) Browse(cx, c);
}

// Receives the file dialog's answer and takes ownership of path, which is freed on every way out.
// A null path means no choice was made and leaves the entry and the saved list as they were.
void NET_ExternalCacheChosen(ViewContext* cx, char* path, void* closure) {
  auto* c = static_cast<ExternalCache*>(closure);
  if (!c || !path) {
    free(path);
    return;
  }
  // Stored before the open because NET_OpenExternalCache reads the path from the entry.
  c->path = path;
  free(path);
  if (NET_OpenExternalCache(cx, c)) {
    M().inUse = true;
  } else if (Confirm(cx, "Unable to open External Cache.  Try again?")) {
    Browse(cx, c);
    // Returns without saving, as the next choice will come back through this function. Declining
    // another try goes on to the write below, so the chosen path is saved then too.
    return;
  }
  NET_WriteExternalCacheList();
}

void NET_NoteExternalCache(ViewContext* cx, const char* name, const char* instructions) {
  NET_RequestExternalCache(cx, name, instructions);
}

// Looks for the address, with its post data, in the open external databases and then in the
// archives. On a hit whose file exists it fills the record and returns URL_DISK_CACHE; otherwise
// it returns 0, with lastModified already cleared.
int NET_FindInExternalCaches(URLRecord* r, ViewContext*) {
  r->lastModified = 0;
  Module& m = M();
  if ((!m.inUse && !NET_ArchiveCachesLoaded()) || !r->address) return 0;
  DBT* key = NET_MakeCacheKey(r->address, r->postData, r->postDataLength);
  if (!key) return 0;
  ExternalCache* hit = nullptr;
  ArchiveCache* archive = nullptr;
  DBT value{};
  // The first open database in list order that has the key wins; archives are searched only when
  // none has it.
  for (ExternalCache* c : m.caches) {
    if (c->database && c->database->get(c->database, key, &value, 0) == 0) {
      hit = c;
      break;
    }
  }
  if (!hit && NET_ArchiveCachesLoaded()) NET_FindInArchives(key, &value, &archive);
  NET_FreeDatum(key);
  if (!hit && !archive) return 0;
  // A database hit's value lies in memory owned by the database and is good only until its next
  // call, so parsing works on a copy.
  DBT* copy = NET_CopyDatum(&value);
  CacheEntry* e = copy ? NET_ParseCacheValue(copy) : nullptr;
  NET_FreeDatum(copy);
  if (!e) return 0;
  int answer = 0;
  std::string file;
  std::string examined;  // the path as the file system sees it
  if (archive) {
    // Decided only when the record has no archive yet, so a later lookup keeps the earlier
    // decision. An expiry of 0 counts as not expired.
    if (!r->archiveCache) r->useCachedCopy = e->expires == 0 || e->expires > time(nullptr);
    r->archiveCache = archive;
    file = NET_ArchiveEntryFile(archive, e->fileName ? e->fileName : "");
    char* native = NET_ArchiveFilePath(file.c_str());
    examined = native ? native : "";
    free(native);
  } else {
    file = hit->directory == "\\" ? std::string(e->fileName ? e->fileName : "")
                                  : hit->directory + (e->fileName ? e->fileName : "");
    examined = file;
  }
  struct stat st;
  // An index entry can outlive its file; without the file it is treated as a miss.
  bool ok = e->fileName && stat(examined.c_str(), &st) == 0;
  if (ok) {
    // The order of these cases matters: a record that already asks for the cached copy, or comes
    // from history, is accepted before the scheme is looked at. Further down, an address that does
    // not begin with "http" is a miss, and working offline accepts a copy that has not expired.
    if (r->useCachedCopy || r->fromHistory) {
      r->expires = 0;
    } else if (netengine::S().cacheCheckMode == 2) {
      r->expires = e->expires;
    } else if (strncasecmp(r->address, "http", 4) != 0) {
      ok = false;
    } else if (NET_WorkingOffline() && (e->expires == 0 || e->expires > time(nullptr))) {
      r->useCachedCopy = 1;
    }
  }
  if (ok) {
    // The record owns these strings, so the old value is freed and the new one duplicated before
    // the entry is released below.
    auto set = [](char** field, const char* v) {
      free(*field);
      *field = v ? strdup(v) : nullptr;
    };
    set(&r->cacheFileName, file.c_str());
    set(&r->contentType, e->contentType);
    set(&r->contentCharset, e->contentCharset);
    set(&r->contentEncoding, e->contentEncoding);
    r->contentLength = static_cast<int32_t>(e->contentLength);
    r->fullLength = static_cast<int32_t>(e->fullLength);
    r->lastModified = e->lastModified;
    r->serverIsQuillot = e->serverIsQuillot;
    NET_CopyCacheSecurity(r, e);
    r->fromDiskCache = 1;
    answer = URL_DISK_CACHE;
  }
  NET_FreeCacheEntry(e);
  return answer;
}

// Closes and frees every entry without saving. Clearing loaded makes the next request read the
// list from its file again, with every asked flag back to false.
void NET_ForgetExternalCaches() {
  Module& m = M();
  for (ExternalCache* c : m.caches) {
    NET_CloseExternalCache(c);
    delete c;
  }
  m.caches.clear();
  m.loaded = m.inUse = false;
}
