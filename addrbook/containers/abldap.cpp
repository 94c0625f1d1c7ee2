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
#include "addrbook/model/abstore.h"
#include "addrbook/model/abtable.h"
#include "mail/store/msgaddr.h"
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
  FreeReplicationAttribs(replicationAttribs_);
  replicationAttribs_ = nullptr;
  replicating_ = false;
  db_ = nullptr;
  for (AB_ContainerDB** d : {&resultDb_, &replicaDb_}) {
    RetireDatabase(*d);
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

// --- window reads and the cache ----------------------------------------------

AB_LDAPEntry* AB_LDAPContainerInfo::WindowEntry(uint32_t index) {
  if (firstCached_ < 0 || static_cast<int64_t>(index) < firstCached_ || static_cast<int64_t>(index) > lastCached_)
    return nullptr;
  const size_t slot = index - static_cast<uint32_t>(firstCached_);
  return slot < window_.size() ? window_[slot] : nullptr;
}

AB_Status AB_LDAPContainerInfo::GetEntryAttributesForIndex(int16_t charset, uint32_t index, const AB_AttribID* attribs,
                                                           AB_EntryValue** out, uint16_t* count, bool flag) {
  if (IsUsingReplica() || !virtualList_)
    return AB_ContainerInfo::GetEntryAttributesForIndex(charset, index, attribs, out, count, flag);
  if (!out || !count) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  if (firstCached_ == -1) return AB_NOT_YET_AVAILABLE;
  if (index == 0xFFFFFFFFu || index >= total_) return AB_FAILURE;
  AB_LDAPEntry* e = WindowEntry(index);
  if (!e) return AB_NOT_YET_AVAILABLE;  // a fetch around the index comes with the search engine
  if (!e->valid) return AB_NOT_YET_AVAILABLE;
  auto* values = static_cast<AB_EntryValue*>(std::calloc(std::max<uint16_t>(*count, 1), sizeof(AB_EntryValue)));
  if (!values) return AB_OUT_OF_MEMORY;
  uint16_t made = 0;
  for (uint16_t i = 0; i < *count; ++i) {
    AB_EntryValue* v = AB_FindEntryValue(attribs[i], e->values, e->count);
    AB_Status st = AB_FAILURE;
    if (attribs[i] == AB_attribFullAddress) {
      const AB_EntryValue* n = AB_FindEntryValue(AB_attribDisplayName, e->values, e->count);
      const AB_EntryValue* m = AB_FindEntryValue(AB_attribEmailAddress, e->values, e->count);
      values[made].attrib = attribs[i];
      values[made].u.string = m && !Empty(m->u.string)
                                  ? MSG_JoinNameAndMailbox(n && n->u.string ? n->u.string : "", m->u.string)
                                  : strdup(n && n->u.string ? n->u.string : "");
      st = values[made].u.string ? AB_SUCCESS : AB_OUT_OF_MEMORY;
    } else if (v) {
      st = AB_CopyEntryValue(e->charset, v, charset ? charset : e->charset, &values[made]);
    } else {
      st = AB_DefaultEntryValue(attribs[i], &values[made]);
    }
    if (st == AB_SUCCESS) ++made;
  }
  *count = made;
  *out = values;
  return AB_SUCCESS;
}

void AB_LDAPContainerInfo::ClearCache() {
  if (currentKind_ == AB_SearchTypeDown || currentKind_ == AB_SearchFetch)
    for (AB_LDAPEntry* e : window_) AB_ClearLDAPEntry(e);
  if (!db_ || db_ != resultDb_ || currentKind_ == AB_SearchCompletion) return;
  if ((currentKind_ == AB_SearchTypeDown || currentKind_ == AB_SearchFetch) &&
      LDIR_TestServerFlag(server_, LDIR_FLAG_ROOT_READ))
    return;
  if (AB_ContainerInfo::GetNumEntries() == 0) return;
  char* path = DatabasePathFor(resultDb_);
  CloseDatabase(resultDb_);
  {
    ab_Env ev(ab_Usage::GetStack());
    AB_Store_DeleteFile(&ev, path);
  }
  std::free(path);
  OpenDatabase(resultDb_);
  AB_NotifyEntriesChanged(this, this, AB_NoticeReplaced, 0, 0, nullptr);
}

// --- replication -------------------------------------------------------------

namespace {

struct ReplicaColumn {
  int32_t kind;       // directory attribute kind, or -1 for the fixed name
  const char* fixed;  // LDAP name when kind is -1
  const char* column;
};

// clang-format off
const ReplicaColumn kReplicaColumns[30] = {
    {0, nullptr, "fullname"}, {1, nullptr, "givenname"}, {2, nullptr, "familyname"}, {3, nullptr, "email"},
    {4, nullptr, "workphone"}, {5, nullptr, "companyname"}, {7, nullptr, "locality"},
    {8, nullptr, "streetaddress"}, {6, nullptr, "orgunit"}, {16, nullptr, "manager"}, {21, nullptr, "title"},
    {18, nullptr, "postaladdress"}, {19, nullptr, "zip"}, {10, nullptr, "carlicense"},
    {11, nullptr, "businesscategory"}, {12, nullptr, "departmentnumber"}, {13, nullptr, "info"},
    {14, nullptr, "employeetype"}, {15, nullptr, "fax"}, {16, nullptr, "manager"}, {17, nullptr, "objectclass"},
    {20, nullptr, "secretary"}, {22, nullptr, "custom1"}, {23, nullptr, "custom2"}, {24, nullptr, "custom3"},
    {25, nullptr, "custom4"}, {26, nullptr, "custom5"}, {-1, "mobiletelephonenumber", "cellphone"},
    {-1, "pager", "pager"}, {-1, "homephone", "homephone"},
};
// clang-format on

}  // namespace

AB_ReplicationAttribs* AB_LDAPContainerInfo::NewReplicationAttribs() const {
  auto* a = new AB_ReplicationAttribs;
  a->columns = new ab_column_uid[30];
  a->names = new const char*[31];
  uint16_t n = 0;
  for (const ReplicaColumn& c : kReplicaColumns) {
    const char* name = c.kind < 0 ? c.fixed : LDIR_PrimaryAttributeName(server_, c.kind);
    if (!name) continue;
    a->names[n] = name;
    a->columns[n] = AB_ColumnNameToToken(c.column);
    ++n;
  }
  if (server_ && server_->replication)
    for (const std::string& ex : server_->replication->excluded)
      for (uint16_t i = 0; i < n;) {
        if (strcasecmp(a->names[i], ex.c_str()) == 0) {
          --n;
          a->names[i] = a->names[n];
          a->columns[i] = a->columns[n];
        } else {
          ++i;
        }
      }
  a->names[n] = nullptr;
  a->count = n;
  return a;
}

void AB_LDAPContainerInfo::FreeReplicationAttribs(AB_ReplicationAttribs* a) {
  if (!a) return;
  delete[] a->columns;
  delete[] a->names;
  delete a;
}

bool AB_LDAPContainerInfo::IsReplicationAttribKind(const AB_ReplicationAttribs* a, uint16_t position, int32_t kind) {
  if (!a || position >= a->count) return false;
  static const std::pair<ab_column_uid, int32_t> kKinds[] = {
      {AB_Column_kFullName, 0},  {AB_Column_kGivenName, 1},   {AB_Column_kFamilyName, 2}, {AB_Column_kEmail, 3},
      {AB_Column_kWorkPhone, 4}, {AB_Column_kCompanyName, 5}, {AB_Column_kLocality, 7},   {AB_Column_kStreetAddress, 8},
  };
  for (const auto& [column, k] : kKinds)
    if (a->columns[position] == column) return k == kind;
  return false;
}

bool AB_LDAPContainerInfo::BeginReplication() {
  if (replicating_ || !server_ || !server_->replication) return false;
  if (!replicaDb_) replicaDb_ = new AB_ContainerDB;
  replicationAttribs_ = NewReplicationAttribs();
  if (!replicationAttribs_ || replicationAttribs_->count == 0) {
    FreeReplicationAttribs(replicationAttribs_);
    replicationAttribs_ = nullptr;
    return false;
  }
  if (!replicaDb_->env) OpenDatabase(replicaDb_);
  if (!replicaDb_->store) {
    FreeReplicationAttribs(replicationAttribs_);
    replicationAttribs_ = nullptr;
    return false;
  }
  replicaDb_->store->BeginBatch(replicaDb_->env, 100);
  replicating_ = true;
  return true;
}

bool AB_LDAPContainerInfo::AddReplicaEntry(MSG_Pane* instigator, const char* distName, char** values) {
  if (!replicating_ || !replicaDb_ || !replicaDb_->row || !replicaDb_->table || !values) return false;
  ab_Env* ev = replicaDb_->env;
  AB_Env h = ev->AsHandle();
  AB_Row_ClearCells(replicaDb_->row, h);
  replicaDb_->row->PutString(ev, "t", AB_Column_kIsPerson);
  replicaDb_->row->PutString(ev, std::to_string(server_->charset).c_str(), AB_Column_kCharset);
  if (!Empty(distName)) replicaDb_->row->PutString(ev, distName, AB_Column_kDistName);
  for (uint16_t i = 0; i < replicationAttribs_->count; ++i)
    if (values[i]) replicaDb_->row->PutString(ev, values[i], replicationAttribs_->columns[i]);
  const uint32_t id = ev->Good() ? AB_Row_NewTableRow(replicaDb_->row, h, 0) : 0;
  const bool added = id != 0 && ev->Good();
  ev->ClearFaults();
  if (added && db_ == replicaDb_) {
    const uint32_t pos = AB_Table_PositionOf(replicaDb_->table, h, id);
    ev->ClearFaults();
    AB_NotifyEntriesChanged(this, this, AB_NoticeAdded, pos ? pos - 1 : 0, id, instigator);
  }
  return added;
}

bool AB_LDAPContainerInfo::DeleteReplicaEntry(const char* distName) {
  if (!replicating_ || !replicaDb_ || !replicaDb_->table || Empty(distName)) return false;
  ab_Env* ev = replicaDb_->env;
  AB_Env h = ev->AsHandle();
  // Only an equal name is the entry to cut, never a neighbour in order.
  const uint32_t id = replicaDb_->table->FindRowByDistName(ev, distName);
  bool cut = false;
  if (id && replicaDb_->row && AB_Row_ClearCells(replicaDb_->row, h) && AB_Row_ReadTableRow(replicaDb_->row, h, id)) {
    const char* dn = replicaDb_->row->GetString(ev, AB_Column_kDistName);
    if (dn && strcasecmp(dn, distName) == 0) cut = AB_Table_CutRow(replicaDb_->table, h, id);
  }
  ev->ClearFaults();
  return cut;
}

bool AB_LDAPContainerInfo::ResetReplica() {
  if (!replicating_ || !replicaDb_ || !replicaDb_->table) return false;
  if (AB_Table_CountRows(replicaDb_->table, replicaDb_->env->AsHandle()) == 0) return true;
  char* path = DatabasePathFor(replicaDb_);
  replicaDb_->store->EndBatch(replicaDb_->env);
  CloseDatabase(replicaDb_);
  {
    ab_Env ev(ab_Usage::GetStack());
    AB_Store_DeleteFile(&ev, path);
  }
  std::free(path);
  OpenDatabase(replicaDb_);
  if (!replicaDb_->store) return false;
  replicaDb_->store->BeginBatch(replicaDb_->env, 100);
  return true;
}

void AB_LDAPContainerInfo::EndReplication() {
  if (!replicating_) return;
  if (replicaDb_ && replicaDb_->store) {
    replicaDb_->store->EndBatch(replicaDb_->env);
    replicaDb_->env->ClearFaults();
  }
  FreeReplicationAttribs(replicationAttribs_);
  replicationAttribs_ = nullptr;
  replicating_ = false;
  Release();
}

AB_LDAPContainerInfo* AB_OpenReplication(ViewContext* context, LDIR_ServerRec* server) {
  AB_ContainerInfo* c = nullptr;
  if (AB_GetContainerForServer(context, server, &c) != AB_SUCCESS || !c) return nullptr;
  AB_LDAPContainerInfo* l = c->GetLDAPContainer();
  c->Release();
  if (!l) return nullptr;
  if (!l->BeginReplication()) {
    l->Release();
    return nullptr;
  }
  return l;  // EndReplication drops this reference
}
