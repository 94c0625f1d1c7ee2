// Directory containers. The container's current database is its result or
// its replica database; which one follows the online state, watched through
// "network.online" for as long as any directory container is open. In
// virtual list mode entry ids carry the index (index + 1, bit 31 for list
// entries, bits 31 and 30 for others) and the window holds 3 x page size
// entries.
#include "addrbook/containers/abldap.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "addrbook/containers/ldirattr.h"
#include "addrbook/containers/ldirserver.h"
#include "prefs/prefapi.h"

namespace {

bool gOnline = true;
bool gOnlineRead = false;
int gWatchers = 0;
std::vector<AB_LDAPContainerInfo*> gLdapContainers;

void ReadOnline() {
  bool v = true;
  gOnline = PREF_ReadBool("network.online", &v) < 0 ? true : v;
  gOnlineRead = true;
}

int OnlineWatcher(const char*, void*) {
  ReadOnline();
  // A container may close while it is told; walk a copy.
  const std::vector<AB_LDAPContainerInfo*> all = gLdapContainers;
  for (AB_LDAPContainerInfo* c : all) c->OnlineChanged();
  return 0;
}

bool Empty(const char* s) { return !s || !*s; }

// Search-engine attribute -> entry attribute, values 2 to 31 of an entry.
// clang-format off
const uint32_t kResultMap[30][2] = {
    {9, 31}, {25, 7}, {26, 9}, {10, 13}, {12, 10}, {14, 11}, {11, 22}, {19, 25}, {15, 19}, {13, 33},
    {34, 44}, {35, 45}, {36, 46}, {37, 43}, {38, 39}, {39, 23}, {40, 40}, {41, 18}, {42, 20}, {43, 42},
    {44, 17}, {47, 29}, {46, 24}, {48, 30}, {45, 6}, {28, 34}, {29, 35}, {30, 36}, {31, 37}, {32, 38},
};
// clang-format on

constexpr uint32_t kIndexMask = 0x3FFFFFFFu;

}  // namespace

void AB_ClearLDAPEntry(AB_LDAPEntry* e) {
  if (!e) return;
  AB_ReleaseEntryValues(e->values, e->count);
  e->values = nullptr;
  e->count = 0;
  e->valid = false;
}

void AB_ClearVLVRequest(AB_VLVRequest* r) {
  if (!r) return;
  std::free(r->assertion);
  std::free(r->searchSpec);
  *r = AB_VLVRequest{};
}

bool AB_LDAPContainerInfo::Online() {
  if (!gOnlineRead) ReadOnline();
  return gOnline;
}

AB_LDAPContainerInfo::AB_LDAPContainerInfo(ViewContext* context, LDIR_ServerRec* server)
    : AB_DirectoryContainerInfo(context, server) {
  if (gWatchers++ == 0) {
    PREF_WatchBranch("network.online", OnlineWatcher, nullptr);
    ReadOnline();
  }
  watching_ = true;
  gLdapContainers.push_back(this);
}

AB_LDAPContainerInfo::~AB_LDAPContainerInfo() { FreeWindow(); }

void AB_LDAPContainerInfo::FreeWindow() {
  for (AB_LDAPEntry* e : window_) {
    AB_ClearLDAPEntry(e);
    delete e;
  }
  window_.clear();
}

AB_Status AB_LDAPContainerInfo::Close() {
  if (watching_) {
    watching_ = false;
    gLdapContainers.erase(std::remove(gLdapContainers.begin(), gLdapContainers.end(), this), gLdapContainers.end());
    if (--gWatchers == 0) PREF_UnwatchBranch("network.online", OnlineWatcher, nullptr);
  }
  FreeWindow();
  db_ = nullptr;
  for (AB_ContainerDB** d : {&resultDb_, &replicaDb_}) {
    if (!*d) continue;
    CloseDatabase(*d);
    delete *d;
    *d = nullptr;
  }
  return AB_DirectoryContainerInfo::Close();
}

AB_LDAPContainerInfo* AB_LDAPContainerInfo::GetLDAPContainer() {
  Acquire();
  return this;
}

char* AB_LDAPContainerInfo::DatabasePathFor(AB_ContainerDB* db) {
  if (db && db == replicaDb_)
    return server_ && server_->replication ? LDIR_AddressBookFilePath(server_->replication->fileName) : nullptr;
  return GetDatabaseFileName();
}

bool AB_LDAPContainerInfo::IsUsingReplica() {
  if (db_) return db_ == replicaDb_;
  return !Online() && server_ && server_->replication;
}

bool AB_LDAPContainerInfo::ChooseDatabase(bool reevaluate, bool quiet) {
  if (state_ != AB_ObjectOpen) return db_ != nullptr;
  if (!resultDb_) resultDb_ = new AB_ContainerDB;
  if (!replicaDb_ && server_ && server_->replication) replicaDb_ = new AB_ContainerDB;
  bool changed = false;
  if (!db_) {
    db_ = replicaDb_ && !Online() ? replicaDb_ : resultDb_;
    changed = true;
    quiet = true;
  }
  if (Online()) {
    if (db_ != resultDb_) {
      db_ = resultDb_;
      changed = true;
    }
    if (reevaluate) {
      const bool vlv = UseVirtualList(lastKind_) && ServerSupportsVLV();
      if (vlv != virtualList_) changed = true;
      virtualList_ = vlv;
    }
  } else {
    if (replicaDb_ && db_ != replicaDb_) {
      db_ = replicaDb_;
      changed = true;
    }
    if ((changed || reevaluate) && virtualList_) {
      virtualList_ = false;
      changed = true;
    }
  }
  if (!changed) return true;
  if (!db_->env) OpenDatabase(db_);
  if (!quiet) AB_NotifyEntriesChanged(this, this, AB_NoticeReplaced, 0, 0, nullptr);
  return true;
}

void AB_LDAPContainerInfo::OnlineChanged() {
  ReadOnline();
  ChooseDatabase(true, false);
}

uint32_t AB_LDAPContainerInfo::GetNumEntries() {
  EnsureDatabase();
  return virtualList_ ? total_ : AB_ContainerInfo::GetNumEntries();
}

uint32_t AB_LDAPContainerInfo::EntryIDForIndex(uint32_t index, int32_t kind) {
  if (!virtualList_) return AB_ContainerInfo::GetEntryIDForIndex(index);
  if (index == 0xFFFFFFFFu) return 0;
  const uint32_t id = (index & kIndexMask) + 1;
  if (kind == AB_EntryKindList) return id | 0x80000000u;
  if (kind == AB_EntryKindOther) return id | 0xC0000000u;
  return id;
}

uint32_t AB_LDAPContainerInfo::GetIndexForEntryID(uint32_t id) {
  if (!virtualList_) return AB_ContainerInfo::GetIndexForEntryID(id);
  if (id == 0) return 0xFFFFFFFFu;
  return (id - 1) & kIndexMask;
}

int32_t AB_LDAPContainerInfo::GetEntryIDKind(uint32_t id) const {
  if (!virtualList_) return AB_EntryKindWindow;
  switch (id >> 30) {
    case 2: return AB_EntryKindList;
    case 3: return AB_EntryKindOther;
    default: return AB_EntryKindWindow;
  }
}

bool AB_LDAPContainerInfo::IsIndexValid(uint32_t index) {
  if (!virtualList_) return AB_ContainerInfo::IsIndexValid(index);
  const auto i = static_cast<int64_t>(index);
  return firstCached_ >= 0 && firstCached_ <= i && i <= lastCached_;
}

bool AB_LDAPContainerInfo::ServerSupportsVLV() const {
  return Online() && server_ &&
         (!LDIR_TestServerFlag(server_, LDIR_FLAG_ROOT_READ) || LDIR_TestServerFlag(server_, LDIR_FLAG_VLV_SUPPORTED));
}

void AB_LDAPContainerInfo::SetPageSize(uint32_t lines) {
  AB_ContainerInfo::SetPageSize(lines);
  if (!ServerSupportsVLV()) return;
  const size_t want = static_cast<size_t>(pageSize_) * 3;
  while (window_.size() < want) {
    auto* e = new (std::nothrow) AB_LDAPEntry;
    if (!e) break;
    window_.push_back(e);
  }
}

const char* AB_LDAPContainerInfo::GetSortAttributeName(AB_AttribID a) const {
  int32_t kind = -1;
  switch (a) {
    case AB_attribFullName:
    case AB_attribDisplayName: kind = 0; break;
    case AB_attribFamilyName: kind = 2; break;
    case AB_attribCompanyName: kind = 5; break;
    case AB_attribLocality: kind = 7; break;
    case AB_attribEmailAddress: kind = 3; break;
    case AB_attribWorkPhone: kind = 4; break;
    default: return nullptr;
  }
  return LDIR_PrimaryAttributeName(server_, kind);
}

bool AB_LDAPContainerInfo::MatchesVLVSearch(const char* entry, const char* end, const char* name, bool ascending) {
  if (!entry || !end || !name || entry >= end) return false;
  const char* colon = static_cast<const char*>(std::memchr(entry, ':', static_cast<size_t>(end - entry)));
  if (!colon || colon == entry) return false;
  const char* attr = colon + 1;
  const bool descending = attr < end && *attr == '-';
  if (descending == ascending) return false;
  if (descending) ++attr;
  const char* stop = attr;
  while (stop < end && std::isalnum(static_cast<unsigned char>(*stop))) ++stop;
  const size_t length = static_cast<size_t>(stop - attr);
  return length > 0 && stop <= end && strncasecmp(attr, name, length) == 0;
}

char* AB_LDAPContainerInfo::GetVLVSearchSpec() {
  AB_AttribID a = sortAttrib_;
  if (a == AB_attribDisplayName && LastFirst()) a = AB_attribFamilyName;
  const char* name = GetSortAttributeName(a);
  if (!name) return nullptr;
  const char* list = server_ ? server_->vlvSearches : nullptr;
  for (const char* p = list; p && *p;) {
    const char* end = std::strchr(p, ';');
    if (!end) end = p + std::strlen(p);
    if (MatchesVLVSearch(p, end, name, sortAscending_)) return strndup(p, static_cast<size_t>(end - p));
    p = *end ? end + 1 : end;
  }
  if (!LDIR_TestServerFlag(server_, LDIR_FLAG_ROOT_READ) || sortAttrib_ == AB_attribDisplayName) {
    // The name is placed by replacement; it comes from the user's settings.
    std::string spec = std::string("(") + name + "=*):" + (sortAscending_ ? "" : "-") + name;
    return strdup(spec.c_str());
  }
  return nullptr;
}

bool AB_LDAPContainerInfo::IsSortable(AB_AttribID a) {
  if (!virtualList_) return AB_ContainerInfo::IsSortable(a);
  if (a == AB_attribDisplayName) return true;
  const char* name = GetSortAttributeName(a);
  const char* list = server_ ? server_->vlvSearches : nullptr;
  if (!name || !list) return false;
  bool up = false, down = false;
  for (const char* p = list; *p;) {
    const char* end = std::strchr(p, ';');
    if (!end) end = p + std::strlen(p);
    up = up || MatchesVLVSearch(p, end, name, true);
    down = down || MatchesVLVSearch(p, end, name, false);
    p = *end ? end + 1 : end;
  }
  return up && down;
}

AB_Status AB_LDAPContainerInfo::SortBy(AB_AttribID a, bool ascending) {
  if (virtualList_) {
    if (!IsSortable(a)) return AB_FAILURE;
    sortAttrib_ = a;
    sortAscending_ = ascending;
    for (AB_LDAPEntry* e : window_) AB_ClearLDAPEntry(e);
    firstCached_ = lastCached_ = -2;
    return AB_SUCCESS;
  }
  EnsureDatabase();
  return AB_ContainerInfo::SortBy(a, ascending) == AB_SUCCESS ? AB_SUCCESS : AB_FAILURE;
}

AB_Status AB_LDAPContainerInfo::MakeVLVRequest(const char* text, int32_t target, AB_VLVRequest* r) {
  if (!r) return AB_INVALID_ARGUMENT;
  AB_ClearVLVRequest(r);
  const uint32_t entries = WindowSize();
  half_ = entries / 3 <= 32 ? entries / 3 : 33;
  target_ = target;
  r->beforeCount = half_;
  r->afterCount = half_ * 2 > 0 ? half_ * 2 - 1 : 0;
  r->contentCount = total_ ? total_ : 2;
  r->searchSpec = GetVLVSearchSpec();
  if (Empty(text)) {
    r->targetOffset = target >= 0 ? static_cast<uint32_t>(target) + 1 : 0;
  } else {
    std::string t = text;
    if (sortAttrib_ == AB_attribDisplayName && LastFirst()) {
      size_t cut = t.find(", ");
      if (cut == std::string::npos) cut = t.find(',');
      if (cut != std::string::npos) t.resize(cut);
    }
    r->assertion = strdup(t.c_str());
  }
  if (target >= 0 && static_cast<uint32_t>(target) < half_) {
    r->beforeCount = static_cast<uint32_t>(target);
    r->afterCount = 3 * half_ - static_cast<uint32_t>(target) - 1;
  }
  firstCached_ = target < 0 ? -1 : target - static_cast<int32_t>(r->beforeCount);
  lastCached_ = firstCached_ + static_cast<int32_t>(3 * half_) - 1;
  return AB_SUCCESS;
}

void AB_LDAPContainerInfo::EntryFromResult(const std::vector<std::pair<AB_AttribID, const char*>>& values,
                                           AB_LDAPEntry* e) const {
  AB_ClearLDAPEntry(e);
  e->charset = server_ ? server_->charset : 0;
  e->count = 32;
  e->values = static_cast<AB_EntryValue*>(std::calloc(32, sizeof(AB_EntryValue)));
  if (!e->values) {
    e->count = 0;
    return;
  }
  e->values[0].attrib = AB_attribEntryType;
  e->values[0].u.number = 1;
  e->values[1].attrib = AB_attribWinCSID;
  e->values[1].u.shortValue = e->charset;
  for (int i = 0; i < 30; ++i) {
    AB_EntryValue& v = e->values[i + 2];
    v.attrib = kResultMap[i][1];
    for (const auto& [from, text] : values)
      if (from == kResultMap[i][0] && !Empty(text)) {
        v.u.string = strdup(text);
        break;
      }
    if (!v.u.string) v.u.string = strdup("");
  }
  e->valid = true;
}
