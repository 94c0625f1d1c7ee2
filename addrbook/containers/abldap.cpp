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
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/femail.h"
#include "runtime/viewcontext.h"

namespace {

// Presents a directory server as an address book whose rows come from a database or, in virtual
// list mode, from a window of entries held in memory. TypeDown, RefreshSearch and reads past the
// window go through Search, which stops the running search, plans the window and starts frame_.
// Answers come back later through SearchResultsArrived, which stores rows, and SearchFinished,
// which fills the window and tells listeners. A started search holds a reference to its container
// until SearchDone or StopSearch drops it. Replication fills the replica between BeginReplication
// and EndReplication.
bool gOnline = true;
// Until this is set, gOnline is just a starting value; Online reads the preference on first use.
bool gOnlineRead = false;
// Counts the containers not yet closed. The first registers the preference watch and the last one
// to close removes it.
int gWatchers = 0;
// Plain pointers without references; Close takes a container out.
std::vector<AB_LDAPContainerInfo*> gLdapContainers;

void ReadOnline() {
  bool v = true;
  // A preference that cannot be read counts as online.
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
// A view's count and position are the server's word; the list takes at
// most this many rows (its window keeps a record for each).
constexpr uint32_t kMostViewRows = 1u << 20;

}  // namespace

// Frees the values but not the entry, so a window slot can be filled again. charset keeps its old
// value and means nothing while valid is false.
void AB_ClearLDAPEntry(AB_LDAPEntry* e) {
  if (!e) return;
  AB_ReleaseEntryValues(e->values, e->count);
  e->values = nullptr;
  e->count = 0;
  e->valid = false;
}

// Frees both strings and resets the numbers, so the request can be reused or cleared twice.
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
    // Read again for the first watcher, because the setting may have changed while nobody watched
    // it.
    ReadOnline();
  }
  watching_ = true;
  gLdapContainers.push_back(this);
}

// Only Close takes the container out of gLdapContainers, so Close has to run before this.
AB_LDAPContainerInfo::~AB_LDAPContainerInfo() {
  FreeWindow();
  AB_ClearLDAPEntry(&anchor_);
  delete frame_;
}

void AB_LDAPContainerInfo::FreeWindow() {
  for (AB_LDAPEntry* e : window_) {
    AB_ClearLDAPEntry(e);
    delete e;
  }
  window_.clear();
}

// Leaves the watch list first, so that a later change of the online state no longer reaches this
// container. watching_ keeps a second Close from lowering gWatchers twice.
AB_Status AB_LDAPContainerInfo::Close() {
  if (watching_) {
    watching_ = false;
    gLdapContainers.erase(std::remove(gLdapContainers.begin(), gLdapContainers.end(), this), gLdapContainers.end());
    if (--gWatchers == 0) PREF_UnwatchBranch("network.online", OnlineWatcher, nullptr);
  }
  if (frame_) frame_->Interrupt();
  searchPane_ = nullptr;
  AB_ClearLDAPEntry(&anchor_);
  FreeWindow();
  FreeReplicationAttribs(replicationAttribs_);
  replicationAttribs_ = nullptr;
  replicating_ = false;
  // db_ merely points at one of the two databases below, so it is cleared and not retired itself.
  db_ = nullptr;
  for (AB_ContainerDB** d : {&resultDb_, &replicaDb_}) {
    RetireDatabase(*d);
    *d = nullptr;
  }
  return AB_DirectoryContainerInfo::Close();
}

// Returns this container with a new reference, which the caller must release.
AB_LDAPContainerInfo* AB_LDAPContainerInfo::GetLDAPContainer() {
  Acquire();
  return this;
}

// The replica has its own file, named in the server's replication settings. The callers here free
// the returned path.
char* AB_LDAPContainerInfo::DatabasePathFor(AB_ContainerDB* db) {
  if (db && db == replicaDb_)
    return server_ && server_->replication ? LDIR_AddressBookFilePath(server_->replication->fileName) : nullptr;
  return GetDatabaseFileName();
}

// Before a database is chosen this foretells ChooseDatabase: offline with replication settings
// means the replica.
bool AB_LDAPContainerInfo::IsUsingReplica() {
  if (db_) return db_ == replicaDb_;
  return !Online() && server_ && server_->replication;
}

// Picks the result database when online and the replica when offline; without a replica the result
// database stays. With reevaluate, the virtual list mode is decided anew as well. Going offline
// with a replica in virtual list mode, for example, switches db_, turns the mode off, opens the
// replica if needed and, unless quiet, sends one AB_NoticeReplaced.
bool AB_LDAPContainerInfo::ChooseDatabase(bool reevaluate, bool quiet) {
  if (state_ != AB_ObjectOpen) return db_ != nullptr;
  if (!resultDb_) resultDb_ = new AB_ContainerDB;
  if (!replicaDb_ && server_ && server_->replication) replicaDb_ = new AB_ContainerDB;
  bool changed = false;
  if (!db_) {
    db_ = replicaDb_ && !Online() ? replicaDb_ : resultDb_;
    changed = true;
    // The first choice replaces nothing a listener has seen, so no notice goes out.
    quiet = true;
  }
  if (Online()) {
    if (db_ != resultDb_) {
      db_ = resultDb_;
      changed = true;
    }
    if (reevaluate) {
      // Judged by the last search kind, so that coming back online restores the mode that search
      // used.
      const bool vlv = UseVirtualList(lastKind_) && ServerSupportsVLV();
      if (vlv != virtualList_) changed = true;
      virtualList_ = vlv;
    }
  } else {
    if (replicaDb_ && db_ != replicaDb_) {
      db_ = replicaDb_;
      changed = true;
    }
    // Offline there is no server to page through, so the list has to come from the database.
    if ((changed || reevaluate) && virtualList_) {
      virtualList_ = false;
      changed = true;
    }
  }
  if (!changed) return true;
  // A database that already has its env is open and is not opened again when the state flips back.
  if (!db_->env) OpenDatabase(db_);
  if (!quiet) AB_NotifyEntriesChanged(this, this, AB_NoticeReplaced, 0, 0, nullptr);
  return true;
}

void AB_LDAPContainerInfo::OnlineChanged() {
  ReadOnline();
  ChooseDatabase(true, false);
}

// In virtual list mode this is the server's count, cut to kMostViewRows by SearchDone, and not the
// number of entries held.
uint32_t AB_LDAPContainerInfo::GetNumEntries() {
  EnsureDatabase();
  return virtualList_ ? total_ : AB_ContainerInfo::GetNumEntries();
}

// Index 4 becomes 5 for a person, 0x80000005 for a list and 0xC0000005 for other entries. The
// added 1 keeps 0 free to mean "no entry".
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
  // Reverses EntryIDForIndex: 0x80000005 less 1 is 0x80000004, and the mask leaves index 4.
  return (id - 1) & kIndexMask;
}

int32_t AB_LDAPContainerInfo::GetEntryIDKind(uint32_t id) const {
  if (!virtualList_) return AB_EntryKindWindow;
  // The top two bits are 2 for a list and 3 for other entries; an id without them is a person.
  switch (id >> 30) {
    case 2: return AB_EntryKindList;
    case 3: return AB_EntryKindOther;
    default: return AB_EntryKindWindow;
  }
}

bool AB_LDAPContainerInfo::IsIndexValid(uint32_t index) {
  if (!virtualList_) return AB_ContainerInfo::IsIndexValid(index);
  // Widened to 64 bits so that the unsigned index compares properly with the signed bounds. A
  // window at -1 or -2 holds nothing, so no index is valid then.
  const auto i = static_cast<int64_t>(index);
  return firstCached_ >= 0 && firstCached_ <= i && i <= lastCached_;
}

// A server whose root entry has not been read yet is taken to support virtual lists; once it has
// been read, its flag decides.
bool AB_LDAPContainerInfo::ServerSupportsVLV() const {
  return Online() && server_ &&
         (!LDIR_TestServerFlag(server_, LDIR_FLAG_ROOT_READ) || LDIR_TestServerFlag(server_, LDIR_FLAG_VLV_SUPPORTED));
}

void AB_LDAPContainerInfo::SetPageSize(uint32_t lines) {
  AB_ContainerInfo::SetPageSize(lines);
  if (!ServerSupportsVLV()) return;
  const size_t want = static_cast<size_t>(pageSize_) * 3;
  // Grows to three pages, 60 entries for 20 lines, and does not shrink for a smaller page. If
  // memory runs out the window stays shorter; WindowEntry and SearchDone therefore check its real
  // size.
  while (window_.size() < want) {
    auto* e = new (std::nothrow) AB_LDAPEntry;
    if (!e) break;
    window_.push_back(e);
  }
}

// The numbers are directory attribute kinds, the same as in kReplicaColumns. Null means the
// attribute has no server order. The callers do not free the name.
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

// Tests one "filter:attribute" item between entry and end, where a "-" before the attribute means
// descending. "(cn=*):-cn" matches the name "cn" when ascending is false and fails when it is
// true. An item without a colon or with an empty filter does not match, and text after the
// attribute's letters and digits is ignored.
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

// Finds the server's own search for the current sort, or builds one. The result is allocated;
// MakeVLVRequest stores it in the request, and AB_ClearVLVRequest frees it.
char* AB_LDAPContainerInfo::GetVLVSearchSpec() {
  AB_AttribID a = sortAttrib_;
  // Names shown last name first are ordered by family name. GetSortKeyText applies the same rule,
  // and the two must agree, or an anchor's key would not fit the server's order.
  if (a == AB_attribDisplayName && LastFirst()) a = AB_attribFamilyName;
  const char* name = GetSortAttributeName(a);
  if (!name) return nullptr;
  const char* list = server_ ? server_->vlvSearches : nullptr;
  for (const char* p = list; p && *p;) {
    const char* end = std::strchr(p, ';');
    if (!end) end = p + std::strlen(p);
    if (MatchesVLVSearch(p, end, name, sortAscending_)) return strndup(p, static_cast<size_t>(end - p));
    // Steps over the ";" or, at the end of the list, stops on the terminator, which ends the loop.
    p = *end ? end + 1 : end;
  }
  // A spec is made up when the server's list is not known yet or the sort is by display name: "cn"
  // descending gives "(cn=*):-cn". For other columns of a server already read, the answer is null.
  if (!LDIR_TestServerFlag(server_, LDIR_FLAG_ROOT_READ) || sortAttrib_ == AB_attribDisplayName) {
    // The name is placed by replacement; it comes from the user's settings.
    std::string spec = std::string("(") + name + "=*):" + (sortAscending_ ? "" : "-") + name;
    return strdup(spec.c_str());
  }
  return nullptr;
}

bool AB_LDAPContainerInfo::IsSortable(AB_AttribID a) {
  if (!virtualList_) return AB_ContainerInfo::IsSortable(a);
  // Accepted without a look at the list, because GetVLVSearchSpec can build a search for it.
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
  // Both directions must be offered, since the same column can be asked for either way.
  return up && down;
}

// In virtual list mode the held rows are in the old order and are dropped. Nothing is fetched
// here: the bounds of -2 make the next read or RefreshSearch ask the server.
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

// Plans a window of three parts, one before the target and two from the target on. With 60 entries
// half_ is 20, so target 100 asks for 20 rows before and 39 after, which is 80 to 139. With text
// in place of a position, the server finds the place. The planned bounds are set at once, before
// any answer.
AB_Status AB_LDAPContainerInfo::MakeVLVRequest(const char* text, int32_t target, AB_VLVRequest* r, bool anchor) {
  if (!r) return AB_INVALID_ARGUMENT;
  AB_ClearVLVRequest(r);
  const uint32_t entries = WindowSize();
  // A part is held to 33 rows, so a request covers 99 at most, however large the window is.
  half_ = entries / 3 <= 32 ? entries / 3 : 33;
  target_ = target;
  r->beforeCount = half_;
  r->afterCount = half_ * 2 > 0 ? half_ * 2 - 1 : 0;
  r->contentCount = total_ ? total_ : 2;
  r->searchSpec = GetVLVSearchSpec();
  if (Empty(text)) {
    // The server counts from 1, the list from 0.
    r->targetOffset = target >= 0 ? static_cast<uint32_t>(target) + 1 : 0;
  } else {
    std::string t = text;
    // The order is by family name here, so "Doe, Jane" is cut to "Doe". An anchor's text is
    // already a bare sort key and stays whole.
    if (!anchor && sortAttrib_ == AB_attribDisplayName && LastFirst()) {
      size_t cut = t.find(", ");
      if (cut == std::string::npos) cut = t.find(',');
      if (cut != std::string::npos) t.resize(cut);
    }
    r->assertion = strdup(t.c_str());
  }
  // Near the top there are fewer rows before the target, so the rest is asked for after it: target
  // 5 with parts of 20 gives 5 before and 54 after, still 60 rows from index 0.
  if (target >= 0 && static_cast<uint32_t>(target) < half_) {
    r->beforeCount = static_cast<uint32_t>(target);
    r->afterCount = 3 * half_ - static_cast<uint32_t>(target) - 1;
  }
  // Without a position the start is -1, which GetEntryAttributesForIndex takes as "an answer is
  // awaited".
  firstCached_ = target < 0 ? -1 : target - static_cast<int32_t>(r->beforeCount);
  lastCached_ = firstCached_ + static_cast<int32_t>(3 * half_) - 1;
  return AB_SUCCESS;
}

// Builds the fixed layout of 32 values: the entry type, the charset and then 30 texts in the order
// of kResultMap. Readers and SearchDone count on texts starting at slot 2.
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
    // The first non-empty value of the attribute wins; a missing one becomes an empty string, so
    // that the slot still holds a text.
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
  // With a window from 80 to 139, index 100 is slot 20. The size is checked because the bounds may
  // be wider than the entries that could be allocated.
  const size_t slot = index - static_cast<uint32_t>(firstCached_);
  return slot < window_.size() ? window_[slot] : nullptr;
}

// Virtual list rows come from the window; other modes read the database. count is the number of
// attributes on entry and the number of values made on return. AB_NOT_YET_AVAILABLE means the row
// is on its way.
AB_Status AB_LDAPContainerInfo::GetEntryAttributesForIndex(int16_t charset, uint32_t index, const AB_AttribID* attribs,
                                                           AB_EntryValue** out, uint16_t* count, bool flag) {
  if (IsUsingReplica() || !virtualList_)
    return AB_ContainerInfo::GetEntryAttributesForIndex(charset, index, attribs, out, count, flag);
  if (!out || !count) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  // A search without a known position is running; starting another for this row would stop it.
  if (firstCached_ == -1) return AB_NOT_YET_AVAILABLE;
  if (index == 0xFFFFFFFFu || index >= total_) return AB_FAILURE;
  AB_LDAPEntry* e = WindowEntry(index);
  if (!e) {
    // Scrolled past the window: fetch around the line; the pane shows it
    // when the fetch ends.
    const AB_Status st = Search(searchPane_, AB_SearchFetch, nullptr, 0, static_cast<int32_t>(index), false);
    return st == AB_SUCCESS ? AB_NOT_YET_AVAILABLE : AB_FAILURE;
  }
  // The slot lies within the planned range but the answer has not filled it yet.
  if (!e->valid) return AB_NOT_YET_AVAILABLE;
  auto* values = static_cast<AB_EntryValue*>(std::calloc(std::max<uint16_t>(*count, 1), sizeof(AB_EntryValue)));
  if (!values) return AB_OUT_OF_MEMORY;
  uint16_t made = 0;
  // Attributes that cannot be read are skipped and the values packed together, so callers must go
  // by each value's attrib and not by its position.
  for (uint16_t i = 0; i < *count; ++i)
    if (ReadEntryValue(e, attribs[i], charset, &values[made]) == AB_SUCCESS) ++made;
  *count = made;
  *out = values;
  return AB_SUCCESS;
}

AB_Status AB_LDAPContainerInfo::ReadEntryValue(const AB_LDAPEntry* e, AB_AttribID attrib, int16_t charset,
                                               AB_EntryValue* out) {
  AB_EntryValue* values = e->values;
  // The full address is put together from display name and mailbox; without a mailbox it is the
  // name alone, or an empty string.
  if (attrib == AB_attribFullAddress) {
    const AB_EntryValue* n = AB_FindEntryValue(AB_attribDisplayName, values, e->count);
    const AB_EntryValue* m = AB_FindEntryValue(AB_attribEmailAddress, values, e->count);
    out->attrib = attrib;
    out->u.string = m && !Empty(m->u.string) ? MSG_JoinNameAndMailbox(n && n->u.string ? n->u.string : "", m->u.string)
                                             : strdup(n && n->u.string ? n->u.string : "");
    return out->u.string ? AB_SUCCESS : AB_OUT_OF_MEMORY;
  }
  if (AB_EntryValue* v = AB_FindEntryValue(attrib, values, e->count))
    return AB_CopyEntryValue(e->charset, v, charset ? charset : e->charset, out);
  return AB_DefaultEntryValue(attrib, out);
}

// Drops earlier results before a new search. Search sets currentKind_ first, because the choice
// here depends on it. A completion leaves the database alone, since the list on screen still shows
// it.
void AB_LDAPContainerInfo::ClearCache() {
  if (currentKind_ == AB_SearchTypeDown || currentKind_ == AB_SearchFetch)
    for (AB_LDAPEntry* e : window_) AB_ClearLDAPEntry(e);
  if (!db_ || db_ != resultDb_ || currentKind_ == AB_SearchCompletion) return;
  // When the root entry is known, a browse answers into the window and the database can stay.
  // Otherwise the browse may still turn into an ordinary search, whose rows would join the old
  // ones.
  if ((currentKind_ == AB_SearchTypeDown || currentKind_ == AB_SearchFetch) &&
      LDIR_TestServerFlag(server_, LDIR_FLAG_ROOT_READ))
    return;
  // The base class is asked on purpose: in virtual list mode our own count is the server's, not
  // the database's.
  if (AB_ContainerInfo::GetNumEntries() == 0) return;
  char* path = DatabasePathFor(resultDb_);
  // The database is closed before its file is deleted and then opened again empty, which spares
  // cutting the rows one by one.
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

// Makes two parallel arrays, LDAP names and table columns, with the names ended by a null. The
// names are borrowed from the server record or from literals, so FreeReplicationAttribs deletes
// just the arrays.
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
          // The last pair fills the gap and i stays, so the moved pair is tested too. Excluding
          // "a" from a, b, c leaves c, b; name and column must move together.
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

// Knows eight columns; a position holding any other column gives false for each kind.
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

// Needs replication settings and refuses to run twice. On success the store has an open batch and
// the caller's reference passes to EndReplication; on failure the attribute list is freed and the
// reference stays with the caller.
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
  // Without a store the file could not be opened, so there is nothing to replicate into.
  if (!replicaDb_->store) {
    FreeReplicationAttribs(replicationAttribs_);
    replicationAttribs_ = nullptr;
    return false;
  }
  replicaDb_->store->BeginBatch(replicaDb_->env, 100);
  replicating_ = true;
  return true;
}

// values runs parallel to replicationAttribs_ and must have as many places; a null leaves its
// column empty.
bool AB_LDAPContainerInfo::AddReplicaEntry(MSG_Pane* instigator, const char* distName, char** values) {
  if (!replicating_ || !replicaDb_ || !replicaDb_->row || !replicaDb_->table || !values) return false;
  ab_Env* ev = replicaDb_->env;
  AB_Env h = ev->AsHandle();
  // The row is one buffer reused for each entry, so cells of the entry before would show through
  // if not cleared.
  AB_Row_ClearCells(replicaDb_->row, h);
  replicaDb_->row->PutString(ev, "t", AB_Column_kIsPerson);
  replicaDb_->row->PutString(ev, std::to_string(server_->charset).c_str(), AB_Column_kCharset);
  if (!Empty(distName)) replicaDb_->row->PutString(ev, distName, AB_Column_kDistName);
  for (uint16_t i = 0; i < replicationAttribs_->count; ++i)
    if (values[i]) replicaDb_->row->PutString(ev, values[i], replicationAttribs_->columns[i]);
  const uint32_t id = ev->Good() ? AB_Row_NewTableRow(replicaDb_->row, h, 0) : 0;
  const bool added = id != 0 && ev->Good();
  ev->ClearFaults();
  // Listeners are told only while the replica is what the container shows. Table positions count
  // from 1, so the notice gets pos - 1.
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
  // The found row is read back into the shared row so that its name can be compared before
  // anything is cut.
  if (id && replicaDb_->row && AB_Row_ClearCells(replicaDb_->row, h) && AB_Row_ReadTableRow(replicaDb_->row, h, id)) {
    const char* dn = replicaDb_->row->GetString(ev, AB_Column_kDistName);
    if (dn && strcasecmp(dn, distName) == 0) cut = AB_Table_CutRow(replicaDb_->table, h, id);
  }
  ev->ClearFaults();
  return cut;
}

// Empties the replica by deleting its file; one without rows is left as it is. The batch is ended
// before closing and a new one begun on the new store, so that EndReplication has a batch to end.
// If reopening fails, the store is missing and EndReplication skips that step.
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
  // Drops the reference AB_OpenReplication handed over. It may be the last, so no member may be
  // touched after it.
  Release();
}

AB_LDAPContainerInfo* AB_OpenReplication(ViewContext* context, LDIR_ServerRec* server) {
  AB_ContainerInfo* c = nullptr;
  if (AB_GetContainerForServer(context, server, &c) != AB_SUCCESS || !c) return nullptr;
  AB_LDAPContainerInfo* l = c->GetLDAPContainer();
  // The LDAP container has its own reference by now, so the one from the lookup can go.
  c->Release();
  if (!l) return nullptr;
  if (!l->BeginReplication()) {
    l->Release();
    return nullptr;
  }
  return l;  // EndReplication drops this reference
}

// --- replica reads -----------------------------------------------------------

template <typename Read>
AB_Status AB_LDAPContainerInfo::FromReplica(Read read) {
  // Offline, the replica is already the current database if there is one.
  if (!Online()) return read();
  // What the window shows stays as it is while the replica is read.
  const bool virtualList = virtualList_;
  // Pretends to be offline so that ChooseDatabase turns to the replica, then undoes it, both times
  // without notices. gOnline is shared by all the containers, so read must finish within this
  // call. virtualList_ is put back by hand because the offline choice clears it and the second
  // call, without reevaluate, does not set it.
  gOnline = false;
  ChooseDatabase(false, true);
  const AB_Status st = read();
  gOnline = true;
  ChooseDatabase(false, true);
  virtualList_ = virtualList;
  return st;
}

AB_Status AB_LDAPContainerInfo::ReplicaReadEntryAttribute(int16_t charset, uint32_t id, AB_AttribID attrib,
                                                          AB_EntryValue** out, bool flag) {
  // The base class is named outright in these readers to get past this class's own virtual list
  // handling.
  return FromReplica([&] { return AB_ContainerInfo::ReadEntryAttribute(charset, id, attrib, out, flag); });
}

AB_Status AB_LDAPContainerInfo::ReplicaGetEntryAttributes(int16_t charset, uint32_t id, const AB_AttribID* attribs,
                                                          AB_EntryValue** out, uint16_t* count, bool flag) {
  return FromReplica([&] {
    // The id is turned into an index inside the call, while the replica is current; done earlier,
    // it would be looked up in another table.
    return AB_ContainerInfo::GetEntryAttributesForIndex(charset, AB_ContainerInfo::GetIndexForEntryID(id), attribs, out,
                                                        count, flag);
  });
}

AB_Status AB_LDAPContainerInfo::ReplicaGetEntryAttributesForIndex(int16_t charset, uint32_t index,
                                                                  const AB_AttribID* attribs, AB_EntryValue** out,
                                                                  uint16_t* count, bool flag) {
  return FromReplica(
      [&] { return AB_ContainerInfo::GetEntryAttributesForIndex(charset, index, attribs, out, count, flag); });
}

// --- searches ----------------------------------------------------------------

namespace {

bool IsSet(const AB_EntryValue& v) { return v.u.string && *v.u.string; }

}  // namespace

// Gives the text the server orders this entry by, or null when it is missing or empty. The caller
// frees it.
char* AB_LDAPContainerInfo::GetSortKeyText(const AB_LDAPEntry* e) const {
  if (!e || !e->values) return nullptr;
  AB_AttribID key = sortAttrib_;
  if (key == AB_attribDisplayName && LastFirst()) key = AB_attribFamilyName;
  const AB_EntryValue* v = AB_FindEntryValue(key, e->values, e->count);
  return v && IsSet(*v) ? strdup(v->u.string) : nullptr;
}

void AB_LDAPContainerInfo::EntryFromFrameResult(uint32_t index, AB_LDAPEntry* e) const {
  std::vector<std::pair<AB_AttribID, const char*>> values;
  if (const AB_DirectorySearch::Result* r = frame_ ? frame_->ResultAt(index) : nullptr)
    for (const auto& [attrib, text] : *r) values.emplace_back(static_cast<AB_AttribID>(attrib), text.c_str());
  EntryFromResult(values, e);
}

// Starts a search of the given kind. Text or an explicit search kind starts afresh; scrolling in a
// running browse asks for rows around an edge of the window, or returns at once if the row is
// held. restart drops earlier results first.
AB_Status AB_LDAPContainerInfo::Search(MSG_Pane* pane, int32_t kind, const char* text, int16_t charset, int32_t index,
                                       bool restart) {
  if (state_ != AB_ObjectOpen || !server_) return AB_FAILURE;
  // Ordinary answers go to the current database, which may not be chosen yet.
  EnsureDatabase();
  std::string converted;
  if (!Empty(text)) {
    char* c = charset && charset != server_->charset ? LDIR_ConvertText(charset, server_->charset, text) : nullptr;
    // If the conversion fails, the text is sent as it came.
    converted = c ? c : text;
    std::free(c);
  }
  const bool hasText = !converted.empty();
  target_ = -2;
  bool fresh = hasText || kind == AB_SearchText1 || kind == AB_SearchText || kind == AB_SearchList ||
               kind == AB_SearchCompletion || kind == AB_SearchSelection;
  bool moving = false;
  std::string anchorKey;
  if (!fresh && (kind == currentKind_ || (kind == AB_SearchFetch && currentKind_ == AB_SearchTypeDown))) {
    // Unsigned, so that an unknown window (-1, -2) always searches anew.
    const uint32_t page = pageSize_;
    const uint32_t i = static_cast<uint32_t>(index);
    const uint32_t first = static_cast<uint32_t>(firstCached_);
    const uint32_t last = static_cast<uint32_t>(lastCached_);
    AB_LDAPEntry* edge = nullptr;
    int32_t edgeTarget = -2;
    // With a page of 20 and a window from 80 to 139, indexes up to 60 or from 159 are too far away
    // and are fetched by position. 61 to 79 use the first row as an anchor, 140 to 158 the last.
    if (i + page - 1 < first || last + page - 1 < i) {
      fresh = true;
      target_ = index;
    } else if (i < first) {
      edge = window_.empty() ? nullptr : window_.front();
      edgeTarget = firstCached_;
    } else if (i > last) {
      const size_t slot = static_cast<size_t>(last - first);
      edge = slot < window_.size() ? window_[slot] : nullptr;
      edgeTarget = lastCached_;
    } else {
      return AB_SUCCESS;  // held already
    }
    if (!fresh) {
      // Without a filled edge entry there is no key to search by, so the position is used.
      if (!edge || !edge->valid) {
        fresh = true;
        target_ = index;
      } else {
        // Has to come before the anchor is set, because stopping a running search clears anchor_.
        if (StopSearch() != AB_SUCCESS) return AB_FAILURE;
        char* key = GetSortKeyText(edge);
        anchorKey = key ? key : "";
        std::free(key);
        AB_ClearLDAPEntry(&anchor_);
        // The values move to anchor_, and the slot is blanked so that they are not freed twice.
        // target_ keeps the index the anchor had, from which SearchDone works out the new window.
        anchor_ = *edge;
        *edge = AB_LDAPEntry{};
        target_ = edgeTarget;
        moving = true;
      }
    }
  } else if (!fresh) {
    fresh = true;
    target_ = index;
  }
  if (fresh && StopSearch() != AB_SUCCESS) return AB_FAILURE;
  // lastKind_ outlives currentKind_, which SearchDone resets after a failed browse.
  currentKind_ = lastKind_ = kind;
  searchPane_ = pane;
  // What the window held stays valid when the search cannot be sent.
  const int32_t heldFirst = firstCached_, heldLast = lastCached_;
  if (!frame_) frame_ = new AB_DirectorySearch(context_, server_, this);
  // AB_SearchList runs the terms SetSearchTerms has put into the frame, so they must survive; no
  // term is added for it below either.
  if (kind != AB_SearchList) frame_->Reset();
  if (UseVirtualList(kind)) {
    virtualList_ = true;
    if (window_.empty()) SetPageSize(pageSize_ ? pageSize_ : 20);
    AB_VLVRequest request;
    MakeVLVRequest(moving ? anchorKey.c_str() : hasText ? converted.c_str() : nullptr, target_, &request, moving);
    frame_->SetParams(AB_DirKindBrowse, &request);
    // SetParams has copied the request, so the strings made for it are freed here.
    AB_ClearVLVRequest(&request);
  } else {
    // A completion does not take over the list, so the mode of what is on screen stays.
    if (kind != AB_SearchCompletion) virtualList_ = false;
    frame_->SetParams(kind == AB_SearchText1        ? AB_DirKindText1
                      : kind == AB_SearchCompletion ? AB_DirKindCompletion
                                                    : AB_DirKindText,
                      nullptr);
  }
  if (kind != AB_SearchList)
    frame_->AddTerm(AB_SearchAttribCommonName, AB_SearchOpServerFilter, virtualList_ ? "" : converted.c_str(), true);
  if (restart) ClearCache();
  // The old sort column may not be offered in the mode just chosen; display name is accepted by
  // IsSortable in virtual list mode.
  if (fresh && !IsSortable(sortAttrib_)) SortBy(AB_attribDisplayName, true);
  // Stays open while results arrive. SearchDone or StopSearch ends it, or the failure branch
  // below.
  if (db_ && db_->store) db_->store->BeginBatch(db_->env, 100);
  if (!frame_->Start()) {
    if (db_ && db_->store) {
      db_->store->EndBatch(db_->env);
      db_->env->ClearFaults();
    }
    searchPane_ = nullptr;
    // MakeVLVRequest has already written the planned bounds. They are put back unless an anchor
    // was used, since an anchor took its entry out of the window.
    if (!moving) {
      firstCached_ = heldFirst;
      lastCached_ = heldLast;
    }
    return AB_FAILURE;
  }
  // held_ makes this one reference per container, however many searches follow each other.
  if (!held_) {
    held_ = true;
    Acquire();  // a running search keeps its container
  }
  AB_NotifyContainerAttribChange(this, this, AB_NoticeSearchStarted, pane);
  return AB_SUCCESS;
}

void AB_LDAPContainerInfo::EndSearchHold() {
  if (!held_) return;
  // Cleared first, because Release may destroy the container.
  held_ = false;
  Release();
}

// Success means that nothing runs any more, also when nothing ran before. Otherwise the search is
// ended here, with its batch, pane and reference, and listeners hear that it ended.
AB_Status AB_LDAPContainerInfo::StopSearch() {
  // Only a running search can be stopped; a pane left from one that ended
  // is forgotten.
  if (!frame_ || !frame_->Running()) {
    searchPane_ = nullptr;
    return AB_SUCCESS;
  }
  AB_ClearLDAPEntry(&anchor_);
  // Makes SearchDone ignore a finish reported from within Interrupt; the ending below would
  // otherwise be done twice.
  interrupting_ = true;
  const int answer = frame_ ? frame_->Interrupt() : AB_SearchNothingToInterrupt;
  interrupting_ = false;
  if (answer == AB_SearchNothingToInterrupt) return AB_FAILURE;
  if (db_ && db_->store) {
    db_->store->EndBatch(db_->env);
    db_->env->ClearFaults();
  }
  ForgetFaults();
  MSG_Pane* pane = searchPane_;
  searchPane_ = nullptr;
  // Keeps the container alive through the notice and through EndSearchHold, which may drop what
  // was the last other reference.
  Acquire();
  AB_NotifyContainerAttribChange(this, this, AB_NoticeSearchEnded, pane);
  EndSearchHold();
  Release();
  return AB_SUCCESS;
}

void AB_LDAPContainerInfo::SearchResultsArrived(AB_DirectorySearch*, uint32_t start, uint32_t count) {
  AddSearchResults(searchPane_, start, count);
}

void AB_LDAPContainerInfo::SearchFinished(AB_DirectorySearch*) { SearchDone(searchPane_); }

void AB_LDAPContainerInfo::AddSearchResults(MSG_Pane*, uint32_t start, uint32_t count) {
  // Browse answers are read from the frame in one go by SearchDone, and completions are not stored
  // here. A browse that fell back to an ordinary search on a server without virtual lists gets
  // past this check, and its rows are stored.
  if (((currentKind_ == AB_SearchTypeDown || currentKind_ == AB_SearchFetch) && ServerSupportsVLV()) ||
      currentKind_ == AB_SearchCompletion)
    return;
  if (!frame_ || frame_->Kind() == AB_DirKindBrowse || !db_ || !db_->store || count == 0) return;
  for (uint32_t i = start; i < start + count; ++i) {
    AB_LDAPEntry e;
    EntryFromFrameResult(i, &e);
    if (!e.valid) continue;
    db_->store->BeginBatch(db_->env, 100);
    uint32_t id = 0;
    AB_ContainerInfo::AddEntry(context_, e.values, e.count, server_->charset, &id, false);
    db_->store->EndBatch(db_->env);
    ForgetFaults();
    // AddEntry is done with the values by now; e is a local entry, and nothing else would free
    // them.
    AB_ClearLDAPEntry(&e);
  }
}

// Finishes a search the server answered or gave up. A browse with results fills the window and
// finds out which indexes it covers; a browse without them empties the list; an ordinary search
// just leaves virtual list mode. The notices and the release of the search's reference come last.
void AB_LDAPContainerInfo::SearchDone(MSG_Pane* pane) {
  if (interrupting_) return;
  searchPane_ = nullptr;
  const bool browse = frame_ && frame_->Kind() == AB_DirKindBrowse;
  const AB_VLVRequest* answer = browse ? frame_->Request() : nullptr;
  const uint32_t results = frame_ ? frame_->ResultCount() : 0;
  if (browse && answer && results > 0 && frame_->ResultCode() == 0) {
    bool met = false;
    // The server's numbers are capped before they are used, which also keeps them within the
    // signed bounds.
    const uint32_t target = std::min(answer->targetOffset, kMostViewRows);
    const bool anchored = anchor_.valid;
    // Starts at the anchor's old index and goes back one for each row before the anchor. An anchor
    // that was row 139 and comes back as the 21st result gives 119, so 60 rows cover 119 to 178.
    if (anchored) firstCached_ = target_;
    char* anchorKey = anchored ? GetSortKeyText(&anchor_) : nullptr;
    for (uint32_t i = 0; i < results; ++i) {
      if (i >= window_.size()) break;
      EntryFromFrameResult(i, window_[i]);
      if (!anchored || met) continue;
      char* key = GetSortKeyText(window_[i]);
      // Two missing keys count as equal; one missing key does not match a present one.
      bool same = key && anchorKey ? strcasecmp(key, anchorKey) == 0 : key == anchorKey;
      std::free(key);
      // Equal sort keys are common, so the remaining texts are compared as well. Slots 0 and 1
      // hold numbers, hence the start at 2.
      for (uint16_t v = 2; same && v < anchor_.count && v < window_[i]->count; ++v) {
        const char* a = anchor_.values[v].u.string;
        const char* b = window_[i]->values[v].u.string;
        same = std::strcmp(a ? a : "", b ? b : "") == 0;
      }
      if (same) met = true;
      else --firstCached_;
    }
    std::free(anchorKey);
    total_ = std::min(answer->contentCount, kMostViewRows);
    // Without an anchor, or when it was not among the results, the server's position decides:
    // target 101 with half_ 20 gives index 80, just as MakeVLVRequest planned. Close to the top
    // the window starts at 0.
    if (!met) {
      firstCached_ = half_ < target ? static_cast<int32_t>(target - half_ - 1) : 0;
    }
    // The server may send fewer rows than asked for; 45 rows from index 80 end the window at 124.
    const uint32_t held = std::min<uint32_t>(results, static_cast<uint32_t>(window_.size()));
    lastCached_ = firstCached_ + static_cast<int32_t>(held) - 1;
    if (!met && target > 0) {
      const uint32_t at = target - 1;
      // Set before EntryIDForIndex is called, which would otherwise look the row up in the
      // database.
      virtualList_ = true;
      AB_NotifyEntriesChanged(this, this, AB_NoticePosition, at, EntryIDForIndex(at, AB_EntryKindWindow), pane);
    }
    virtualList_ = true;
    AB_NotifyEntriesChangedByIndex(this, this, AB_NoticeChanged, static_cast<uint32_t>(firstCached_),
                                   lastCached_ - firstCached_ + 1, pane);
    if (pane && currentKind_ == AB_SearchTypeDown && target > 0) FE_NotifyPaneChange(pane, true, 17, target - 1);
  } else if (browse) {
    // Resets the kind too, so that the next fetch does not take the empty window for one it can
    // scroll.
    virtualList_ = false;
    currentKind_ = 0;
    total_ = 0;
    firstCached_ = lastCached_ = 0;
  } else {
    virtualList_ = false;
  }
  AB_ClearLDAPEntry(&anchor_);
  // Holds the container until the last notice is out, since EndSearchHold may drop the search's
  // reference as the last one.
  Acquire();
  AB_NotifyEntriesChangedByIndex(this, this, AB_NoticeCount, 0, static_cast<int32_t>(GetNumEntries()), pane);
  if (db_ && db_->store) {
    db_->store->EndBatch(db_->env);
    db_->env->ClearFaults();
  }
  ForgetFaults();
  AB_NotifyContainerAttribChange(this, this, AB_NoticeSearchEnded, pane);
  EndSearchHold();
  Release();
}

// A replica is searched on the spot. Otherwise a server search starts and outLine is left alone;
// the line comes later with the AB_NoticePosition notice.
AB_Status AB_LDAPContainerInfo::TypeDown(MSG_Pane* pane, const char* text, int32_t defaultLine, int32_t* outLine) {
  if (IsUsingReplica()) return AB_ContainerInfo::TypeDown(pane, text, defaultLine, outLine);
  const int32_t kind = ServerSupportsVLV() ? AB_SearchTypeDown : AB_SearchText;
  return Search(pane, kind, text, 0, defaultLine, true);
}

AB_Status AB_LDAPContainerInfo::TypeDownList(MSG_Pane* pane, const char* text) {
  if (IsUsingReplica()) {
    int32_t line = 0;
    return AB_ContainerInfo::TypeDown(pane, text, -1, &line);
  }
  // Empty text means the terms set by SetSearchTerms are to be run.
  const int32_t kind = Empty(text) ? AB_SearchList : ServerSupportsVLV() ? AB_SearchTypeDown : AB_SearchText;
  return Search(pane, kind, text, 0, -1, true);
}

// Only stores the terms in the frame; a TypeDownList with empty text runs them. The running search
// is stopped first, because Reset also forgets its results.
AB_Status AB_LDAPContainerInfo::SetSearchTerms(const int32_t* attribs, const int32_t* ops, const char* const* values,
                                               int32_t count, bool isAnd) {
  if (count < 0 || (count > 0 && (!attribs || !ops || !values))) return AB_INVALID_ARGUMENT;
  if (StopSearch() != AB_SUCCESS) return AB_FAILURE;
  if (!frame_) frame_ = new AB_DirectorySearch(context_, server_, this);
  frame_->Reset();
  for (int32_t i = 0; i < count; ++i) frame_->AddTerm(attribs[i], ops[i], values[i] ? values[i] : "", isAnd);
  return AB_SUCCESS;
}

AB_Status AB_LDAPContainerInfo::SearchForCompletion(MSG_Pane* picker, const char* text, int16_t charset) {
  if (IsUsingReplica()) return AB_FAILURE;
  // Clearing the typed text ends the completion under way and starts none.
  if (Empty(text)) return StopSearch();
  return Search(picker, AB_SearchCompletion, text, charset, -1, true);
}

AB_Status AB_LDAPContainerInfo::RefreshSearch(MSG_Pane* pane) {
  // Fetches again from the top. Without virtual lists nothing is sent, and the stored rows stay.
  if (Online() && ServerSupportsVLV()) return Search(pane, AB_SearchFetch, nullptr, 0, 0, false);
  return AB_SUCCESS;
}

AB_LDAPResultsContainerInfo* AB_LDAPContainerInfo::NewResultsContainer(ViewContext* context) {
  return new AB_LDAPResultsContainerInfo(context, server_);
}

// --- the selection list --------------------------------------------------------

void AB_FreeLDAPEntryList(AB_LDAPEntryList* list) {
  if (!list) return;
  for (AB_LDAPEntry* e : *list) {
    AB_ClearLDAPEntry(e);
    delete e;
  }
  // The entries are gone but the list object remains the caller's and can be filled again.
  list->clear();
}

// index is a row of the window, the answer a position in the list. The two are matched by
// distinguished name without regard to case, so a row that is not loaded or has no such name gives
// -1.
int32_t AB_LDAPContainerInfo::FindEntryInList(const AB_LDAPEntryList* list, uint32_t index) {
  AB_LDAPEntry* held = virtualList_ ? WindowEntry(index) : nullptr;
  if (!list || !held || !held->valid) return -1;
  const AB_EntryValue* dn = AB_FindEntryValue(AB_attribDistName, held->values, held->count);
  if (!dn || !IsSet(*dn)) return -1;
  for (size_t i = list->size(); i-- > 0;) {
    AB_LDAPEntry* e = (*list)[i];
    const AB_EntryValue* other = AB_FindEntryValue(AB_attribDistName, e->values, e->count);
    if (other && IsSet(*other) && strcasecmp(other->u.string, dn->u.string) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

// Makes a full copy, since the window's entry is overwritten when the list scrolls. A row already
// in the list counts as success and is not added twice.
AB_Status AB_LDAPContainerInfo::CopyEntryToList(AB_LDAPEntryList* list, uint32_t index) {
  AB_LDAPEntry* held = virtualList_ ? WindowEntry(index) : nullptr;
  if (!list || !held || !held->valid) return AB_FAILURE;
  if (FindEntryInList(list, index) != -1) return AB_SUCCESS;
  auto* copy = new (std::nothrow) AB_LDAPEntry;
  if (!copy) return AB_OUT_OF_MEMORY;
  copy->values = static_cast<AB_EntryValue*>(std::calloc(held->count, sizeof(AB_EntryValue)));
  if (!copy->values) {
    delete copy;
    return AB_OUT_OF_MEMORY;
  }
  copy->charset = held->charset;
  for (uint16_t i = 0; i < held->count; ++i)
    if (AB_CopyEntryValue(held->charset, &held->values[i], held->charset, &copy->values[copy->count]) == AB_SUCCESS)
      ++copy->count;
  copy->valid = true;
  list->push_back(copy);
  return AB_SUCCESS;
}

// index is a row of the window, not a list position, and -1 empties the list. The row must still
// be loaded, as its distinguished name is what finds the entry.
AB_Status AB_LDAPContainerInfo::RemoveEntryFromList(AB_LDAPEntryList* list, int32_t index) {
  if (!list) return AB_FAILURE;
  if (index == -1) {
    AB_FreeLDAPEntryList(list);
    return AB_SUCCESS;
  }
  const int32_t at = FindEntryInList(list, static_cast<uint32_t>(index));
  if (at < 0) return AB_FAILURE;
  AB_ClearLDAPEntry((*list)[at]);
  delete (*list)[at];
  list->erase(list->begin() + at);
  return AB_SUCCESS;
}

AB_Status AB_LDAPContainerInfo::FetchEntryForList(MSG_Pane* pane) {
  if (!virtualList_) return AB_FAILURE;
  return Search(pane, AB_SearchSelection, nullptr, 0, 0, true);
}

// Here position counts within the list itself, so the entry can be read after its row has left the
// window. Values are packed as in GetEntryAttributesForIndex.
AB_Status AB_LDAPContainerInfo::GetListEntryAttributes(const AB_LDAPEntryList* list, uint32_t position, int16_t charset,
                                                       const AB_AttribID* attribs, AB_EntryValue** out,
                                                       uint16_t* count) {
  if (!out || !count) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  if (!list || position >= list->size() || !attribs) return AB_FAILURE;
  const AB_LDAPEntry* e = (*list)[position];
  auto* values = static_cast<AB_EntryValue*>(std::calloc(std::max<uint16_t>(*count, 1), sizeof(AB_EntryValue)));
  if (!values) return AB_OUT_OF_MEMORY;
  uint16_t made = 0;
  for (uint16_t i = 0; i < *count; ++i)
    if (ReadEntryValue(e, attribs[i], charset, &values[made]) == AB_SUCCESS) ++made;
  *count = made;
  *out = values;
  return AB_SUCCESS;
}

// --- results in memory -----------------------------------------------------------

AB_LDAPResultsContainerInfo::AB_LDAPResultsContainerInfo(ViewContext* context, LDIR_ServerRec* server)
    : AB_LDAPContainerInfo(context, server) {}

AB_LDAPResultsContainerInfo::~AB_LDAPResultsContainerInfo() { FreeResults(); }

// Clears the list as well, so Close and the destructor can both call it.
void AB_LDAPResultsContainerInfo::FreeResults() {
  for (AB_LDAPEntry* e : results_) {
    AB_ClearLDAPEntry(e);
    delete e;
  }
  results_.clear();
}

AB_Status AB_LDAPResultsContainerInfo::Close() {
  FreeResults();
  return AB_LDAPContainerInfo::Close();
}

AB_Status AB_LDAPResultsContainerInfo::ReadEntryAttribute(int16_t charset, uint32_t id, AB_AttribID attrib,
                                                          AB_EntryValue** out, bool) {
  if (!out) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  if (!IsValidEntryID(id)) return AB_FAILURE;
  auto* v = static_cast<AB_EntryValue*>(std::calloc(1, sizeof(AB_EntryValue)));
  if (!v) return AB_OUT_OF_MEMORY;
  // Ids are places in results_ counted from 1, so id 1 is results_[0]; the id check above must
  // come first.
  const AB_Status st = ReadEntryValue(results_[id - 1], attrib, charset, v);
  if (st != AB_SUCCESS) {
    std::free(v);
    return st;
  }
  *out = v;
  return AB_SUCCESS;
}

AB_Status AB_LDAPResultsContainerInfo::GetEntryAttributesForIndex(int16_t charset, uint32_t index,
                                                                  const AB_AttribID* attribs, AB_EntryValue** out,
                                                                  uint16_t* count, bool) {
  if (!out || !count) return AB_INVALID_ARGUMENT;
  *out = nullptr;
  if (!IsIndexValid(index) || !attribs) return AB_FAILURE;
  auto* values = static_cast<AB_EntryValue*>(std::calloc(std::max<uint16_t>(*count, 1), sizeof(AB_EntryValue)));
  if (!values) return AB_OUT_OF_MEMORY;
  uint16_t made = 0;
  for (uint16_t i = 0; i < *count; ++i)
    if (ReadEntryValue(results_[index], attribs[i], charset, &values[made]) == AB_SUCCESS) ++made;
  *count = made;
  *out = values;
  return AB_SUCCESS;
}

// Ids that are not valid are passed over, but the first entry the destination refuses ends the
// copy with its status. Those added before it stay.
AB_Status AB_LDAPResultsContainerInfo::CopyResultsTo(ViewContext* context, AB_ContainerInfo* destination,
                                                     const uint32_t* ids, int32_t count) {
  if (!destination || !ids) return AB_FAILURE;
  AB_Status st = AB_SUCCESS;
  for (int32_t i = 0; i < count && st == AB_SUCCESS; ++i) {
    if (!IsValidEntryID(ids[i])) continue;
    const AB_LDAPEntry* e = results_[ids[i] - 1];
    uint32_t id = 0;
    st = destination->AddEntry(context, e->values, e->count, server_ ? server_->charset : 0, &id, false);
  }
  return st;
}

// Matches are kept in results_ and not in a database. They are appended and none is removed
// singly, so an id stays good until FreeResults.
void AB_LDAPResultsContainerInfo::AddSearchResults(MSG_Pane* pane, uint32_t start, uint32_t count) {
  for (uint32_t i = start; i < start + count; ++i) {
    auto* e = new (std::nothrow) AB_LDAPEntry;
    if (!e) return;
    EntryFromFrameResult(i, e);
    if (!e->valid) {
      delete e;
      continue;
    }
    results_.push_back(e);
    // Taken after the push, so the first match gets id 1 and index 0.
    const auto id = static_cast<uint32_t>(results_.size());
    // The picker takes each match as it comes.
    AB_NotifyEntriesChanged(this, this, AB_NoticeAdded, id - 1, id, pane);
  }
}

// Ends a search without window or count work, as each match has been announced already. The pane
// is forgotten before the notice, so that a listener may start the next search from it.
void AB_LDAPResultsContainerInfo::SearchDone(MSG_Pane* pane) {
  if (interrupting_) return;
  searchPane_ = nullptr;
  Acquire();
  AB_NotifyContainerAttribChange(this, this, AB_NoticeSearchEnded, pane);
  EndSearchHold();
  Release();
}
