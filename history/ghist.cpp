// The global history store: history.dat, a hash file keyed by the visited
// address (with its NUL), valued by visit times, count, flags and title.
// One store per process, main thread only, no locks. A closed store is
// retried by every operation that needs it; a failed write throws the file
// away (history starts again empty) while a failed sync only closes it.
// Times are stored as 32-bit seconds and widened before any sum, so an
// expiry test near the end of the 32-bit range cannot wrap.
#include "history/ghist.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "history/bmtree.h"
#include "history/ghint.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

namespace {

constexpr int kSyncEvery = 30;
constexpr size_t kLongestExpiredKey = 1024;

struct Watcher {
  void* view;
  GH_NotifyFunc callback;
  void* userData;
};
std::vector<Watcher>& Watchers() {
  static std::vector<Watcher> w;
  return w;
}

int32_t Now() { return static_cast<int32_t>(std::time(nullptr)); }

bool Expired(int32_t lastVisit, int32_t expiration, int32_t clock) {
  return int64_t(lastVisit) + int64_t(expiration) < int64_t(clock);
}

DB* OpenFile(const char* path, int flags) {
  HASHINFO info{};
  info.bsize = 4096;
  info.cachesize = 65536;
  return dbopen(path, flags, 0600, DB_HASH, &info);
}

std::string StorePath() {
  char* p = XP_FileTypePath("", XPFile_GlobalHistory);
  std::string s = p ? p : "";
  std::free(p);
  return s;
}

// An empty file, or a text history of an older version, is in the way of
// the hash file and goes.
void RemoveOldFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  char line[1025];
  size_t n = std::fread(line, 1, 1024, f);
  std::fclose(f);
  line[n] = 0;
  char* nl = static_cast<char*>(std::memchr(line, '\n', n));
  if (nl) *nl = 0;
  if (n == 0 || std::strstr(line, "Global-history-file")) ::unlink(path.c_str());
}

// The in-memory store of a new history becomes its file: made, filled,
// synced and only then taken as the store.
bool MakeStoreFile(GH_State& s) {
  std::string path = StorePath();
  DB* file = path.empty() ? nullptr : OpenFile(path.c_str(), O_RDWR | O_CREAT | O_EXCL);
  if (!file) return false;
  bool ok = true;
  DBT k, v;
  int rc = s.store->seq(s.store, &k, &v, R_FIRST);
  for (; ok && rc == 0; rc = s.store->seq(s.store, &k, &v, R_NEXT)) ok = file->put(file, &k, &v, 0) == 0;
  if (!ok || rc < 0) {
    file->close(file);
    ::unlink(path.c_str());
    return false;
  }
  s.store->close(s.store);
  s.store = file;
  s.pendingFile = false;
  return true;
}

bool SyncStore(GH_State& s) {
  if (!s.store) return false;
  if (s.pendingFile && !MakeStoreFile(s)) {
    s.store->close(s.store);
    s.store = nullptr;
    s.pendingFile = false;
    return false;
  }
  if (s.store->sync(s.store, 0) != 0) {
    s.store->close(s.store);
    s.store = nullptr;
    return false;
  }
  return true;
}

DBT KeyOf(const std::string& key) {
  DBT k;
  k.data = const_cast<char*>(key.c_str());
  k.size = key.size() + 1;
  return k;
}

const char* const kNeverRecorded[] = {"about:", "javascript:", "glowscript:", "mailbox:", "imap:",       "mailto:",
                                      "kaffa:", "news:",       "pop3:",       "snews:",   "view-source:"};

// The key a visit is stored under, or false when the visit is not
// recorded: a password in the authority goes, with its colon.
bool NormalisedKey(const char* address, std::string& key) {
  const char* at = std::strchr(address, '@');
  if (!at) {
    key = address;
    return true;
  }
  std::string before(address, at);
  size_t colon = before.find(':');
  if (colon == std::string::npos || before.compare(colon + 1, 2, "//") != 0) return false;
  // An "@" in the path or query names no user: the colon of a port before
  // it is no password's.
  if (before.find_first_of("/?#", colon + 3) != std::string::npos) {
    key = address;
    return true;
  }
  size_t pw = before.find(':', colon + 3);
  key = pw == std::string::npos ? std::string(address) : before.substr(0, pw) + at;
  return true;
}

bool StoreValue(GH_State& s, const std::string& key, const std::string& value) {
  DBT k = KeyOf(key);
  DBT v;
  v.data = const_cast<char*>(value.data());
  v.size = value.size();
  return s.store->put(s.store, &k, &v, 0) == 0;
}

}  // namespace

GH_State& GH_StateOf() {
  static GH_State s;
  return s;
}

GH_Record GH_DecodeValue(const DBT& value) {
  GH_Record r;
  const char* b = static_cast<const char*>(value.data);
  if (value.size <= 4) {
    r.oldForm = true;
    r.lastVisit = r.firstVisit = GH_LastVisitOf(value);
    r.count = 1;
    return r;
  }
  int32_t words[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < 4 && (i + 1) * 4 <= value.size; i++) words[i] = GH_ReadWord(b + 4 * i);
  r.lastVisit = words[0];
  r.firstVisit = words[1];
  r.count = words[2];
  r.flags = words[3];
  if (value.size > 16) {
    const char* t = b + 16;
    size_t room = value.size - 16;
    const char* nul = static_cast<const char*>(std::memchr(t, 0, room));
    r.title.assign(t, nul ? size_t(nul - t) : room);
  }
  return r;
}

int32_t GH_LastVisitOf(const DBT& value) {
  if (value.size == 0) return 0;
  if (value.size >= 4) return GH_ReadWord(value.data);
  uint8_t b[4] = {0, 0, 0, 0};
  std::memcpy(b, value.data, value.size);
  return GH_ReadWord(b);
}

std::string GH_EncodeValue(const GH_Record& r) {
  std::string out;
  GH_WriteWord(out, r.lastVisit);
  GH_WriteWord(out, r.firstVisit);
  GH_WriteWord(out, r.count);
  GH_WriteWord(out, r.flags);
  out.append(r.title.c_str());
  out.push_back('\0');
  return out;
}

bool GH_OldFormShown(const char* address) {
  size_t n = std::strlen(address);
  if (n && address[n - 1] == '/') return true;
  if (n <= 4) return false;
  const char* dot = std::strrchr(address, '.');
  return dot && strncasecmp(dot + 1, "htm", 3) == 0;
}

void GH_RegisterWatcher(void* view, GH_NotifyFunc callback, void* userData) {
  Watchers().push_back({view, callback, userData});
}

void GH_UnregisterWatcher(void* view) {
  auto& w = Watchers();
  for (size_t i = 0; i < w.size(); i++)
    if (w[i].view == view) {
      w.erase(w.begin() + i);
      return;
    }
}

void GH_NotifyViews(int32_t code, const char* address) {
  // A snapshot, so a callback may free views while the notice goes round.
  std::vector<Watcher> snapshot = Watchers();
  for (auto& w : snapshot) {
    if (!w.callback) continue;
    GH_Notice n{code, address, w.userData};
    w.callback(&n);
  }
}

void GH_OpenStore() {
  GH_State& s = GH_StateOf();
  if (s.store) return;
  std::string path = StorePath();
  if (path.empty()) return;
  // A history with nothing in it yet needs no file (nor its syncs) until
  // something is to be kept.
  if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) {
    s.store = OpenFile(nullptr, O_RDWR | O_CREAT);
    s.pendingFile = s.store != nullptr;
    return;
  }
  s.store = OpenFile(path.c_str(), O_RDWR | O_CREAT);
  if (!s.store && !s.openFailed) {
    s.openFailed = true;
    RemoveOldFile(path);
    s.store = OpenFile(path.c_str(), O_RDWR | O_CREAT);
    return;
  }
  if (s.store) SyncStore(s);
}

void GH_SetExpiration(int32_t seconds) { GH_StateOf().expiration = seconds; }

int GH_ReadExpirationPref() {
  int32_t days = 9;
  PREF_ReadInt("browser.link_expiration", &days);
  int64_t seconds = int64_t(days) * 86400;
  if (seconds > INT32_MAX) seconds = INT32_MAX;
  if (seconds < INT32_MIN) seconds = INT32_MIN;
  GH_SetExpiration(static_cast<int32_t>(seconds));
  if (days == 0) GH_ClearAll();
  return 0;
}

void gh_RecordVisit(URLRecord* record) {
  if (!record || !record->address) return;
  if (record->postData) return;
  for (const char* prefix : kNeverRecorded)
    if (strncasecmp(record->address, prefix, std::strlen(prefix)) == 0) return;
  GH_State& s = GH_StateOf();
  s.clock = Now();
  BMK_NoteVisit(record, s.clock);
  if (s.expiration == 0) return;
  GH_OpenStore();
  if (!s.store) return;
  s.dirty = true;
  s.staleForCompletion = true;
  s.visitsSinceSync++;
  std::string key;
  if (!NormalisedKey(record->address, key)) return;

  GH_Record r;
  r.lastVisit = s.clock;
  DBT k = KeyOf(key);
  DBT old;
  int found = s.store->get(s.store, &k, &old, 0);
  if (found == 0) {
    GH_Record was = GH_DecodeValue(old);
    r.firstVisit = was.firstVisit;
    r.count = was.oldForm ? 1 : was.count + 1;
  } else {
    r.firstVisit = s.clock;
    r.count = 1;
  }
  if (!StoreValue(s, key, GH_EncodeValue(r))) {
    GH_CloseAndRemove();
    return;
  }
  s.recordsWritten++;
  if (s.visitsSinceSync >= kSyncEvery) {
    s.visitsSinceSync = 0;
    SyncStore(s);
  }
}

int GH_SetTitle(URLRecord* record, const char* title, bool shownFlag) {
  int32_t flags = shownFlag ? 3 : 1;
  GH_State& s = GH_StateOf();
  if (!record || !record->address || !title || !s.store) return -1;
  s.dirty = true;
  s.staleForCompletion = true;
  s.titlesSinceSync++;
  std::string key = record->address;
  DBT k = KeyOf(key);
  DBT old;
  if (s.store->get(s.store, &k, &old, 0) != 0) return -1;
  GH_Record r = GH_DecodeValue(old);
  if (r.oldForm) {
    // An old value gives only its time; the other words stay as a copy of
    // what it held would leave them, zero.
    r.firstVisit = 0;
    r.count = 0;
  }
  r.flags = flags;
  r.title = title;
  if (!StoreValue(s, key, GH_EncodeValue(r))) {
    GH_CloseAndRemove();
    return -1;
  }
  if (s.titlesSinceSync >= kSyncEvery) {
    s.titlesSinceSync = 0;
    SyncStore(s);
  }
  GH_NotifyViews(1, key.c_str());
  return 0;
}

namespace {

void ExpireOld(GH_State& s) {
  if (!s.store || s.expiration <= 0) return;
  s.clock = Now();
  size_t batch = s.recordsWritten < 100 ? 100 : size_t(s.recordsWritten);
  DBT k, v;
  int rc = s.store->seq(s.store, &k, &v, R_FIRST);
  if (rc != 0) return;
  s.dirty = true;
  s.staleForCompletion = true;
  std::vector<std::string> keys;
  size_t taken = 0;
  for (; rc == 0; rc = s.store->seq(s.store, &k, &v, R_NEXT)) {
    if (!Expired(GH_LastVisitOf(v), s.expiration, s.clock)) continue;
    if (taken == batch) break;
    taken++;
    if (k.size > kLongestExpiredKey) continue;
    keys.emplace_back(static_cast<const char*>(k.data), k.size);
  }
  for (auto& key : keys) {
    DBT dk;
    dk.data = key.data();
    dk.size = key.size();
    s.store->del(s.store, &dk, 0);
    std::string text(key.c_str());
    GH_NotifyViews(2, text.c_str());
  }
}

}  // namespace

void gh_FlushIfDirty() {
  GH_State& s = GH_StateOf();
  if (s.store) {
    ExpireOld(s);
    if (s.dirty) SyncStore(s);
  }
  s.dirty = false;
  s.staleForCompletion = true;
}

void GH_Close() {
  GH_State& s = GH_StateOf();
  if (s.store && s.pendingFile) SyncStore(s);
  if (s.store) s.store->close(s.store);
  s.store = nullptr;
}

namespace {
// The store goes without its pending records being made into a file.
void DropStore(GH_State& s) {
  if (s.store) s.store->close(s.store);
  s.store = nullptr;
  s.pendingFile = false;
}
}  // namespace

void GH_ClearAll() {
  GH_State& s = GH_StateOf();
  if (!s.store) return;
  if (s.pendingFile) {
    DropStore(s);
    GH_OpenStore();
    s.dirty = false;
    s.staleForCompletion = true;
    return;
  }
  GH_Close();
  std::string path = StorePath();
  s.store = OpenFile(path.c_str(), O_RDWR | O_TRUNC);
  SyncStore(s);
  s.dirty = false;
  s.staleForCompletion = true;
}

void GH_CloseAndRemove() {
  DropStore(GH_StateOf());
  std::string path = StorePath();
  if (!path.empty()) ::unlink(path.c_str());
}

int GH_MostRecentURL(char* buffer, int size) {
  GH_State& s = GH_StateOf();
  if (!s.store || s.expiration <= 0 || !buffer || size <= 0) return 0;
  buffer[0] = 0;
  bool have = false;
  int32_t best = 0;
  DBT k, v;
  for (int rc = s.store->seq(s.store, &k, &v, R_FIRST); rc == 0; rc = s.store->seq(s.store, &k, &v, R_NEXT)) {
    std::string address(static_cast<const char*>(k.data), k.size);
    address.resize(std::strlen(address.c_str()));
    GH_Record r = GH_DecodeValue(v);
    bool shown = r.oldForm ? GH_OldFormShown(address.c_str()) : (r.flags & 1) && !(r.flags & 2);
    if (!shown || (have && r.lastVisit <= best)) continue;
    have = true;
    best = r.lastVisit;
    size_t n = std::min(address.size(), size_t(size - 1));
    std::memcpy(buffer, address.data(), n);
    buffer[n] = 0;
  }
  return static_cast<int>(std::strlen(buffer));
}

namespace {

int ReadUrlMatch(const char*, void*) {
  bool on = true;
  if (PREF_ReadBool("network.enableUrlMatch", &on) == 0) GH_StateOf().urlMatching = on;
  return 0;
}

}  // namespace

void gh_WatchUrlMatchPref() {
  ReadUrlMatch(nullptr, nullptr);
  PREF_WatchBranch("network.enableUrlMatch", ReadUrlMatch, nullptr);
}

namespace {

const HistoryEntry* CurrentEntry(ViewContext* context) {
  return context ? SHL_CurrentEntry(&context->history) : nullptr;
}
const char* CurrentAddress(ViewContext* context) { return SHL_EntryAddress(CurrentEntry(context)); }
const char* CurrentTitle(ViewContext* context) { return SHL_EntryTitle(CurrentEntry(context)); }
bool CurrentWasSecure(ViewContext* context) { return SHL_EntryWasSecure(CurrentEntry(context)); }

}  // namespace

void GH_InstallNetHistoryOps() {
  NET_InstallHistoryOps({GH_OpenStore, gh_WatchUrlMatchPref, gh_RecordVisit, gh_FlushIfDirty, gh_WriteAboutPage,
                         CurrentAddress, CurrentTitle, CurrentWasSecure});
}
