// Directory containers: an LDAP server seen as a container whose entries are
// the answers of its last search, kept in a local result database or, when
// the server offers a virtual list view, in a window of entries around the
// visible lines. Offline, a directory with a replica is served from the
// replica database. Main thread only.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "addrbook/containers/abcontainer.h"
#include "addrbook/containers/abdirsearch.h"
#include "addrbook/model/abcolumn.h"

// One directory entry held in memory.
struct AB_LDAPEntry {
  bool valid = false;
  int16_t charset = 0;
  uint16_t count = 0;
  AB_EntryValue* values = nullptr;  // owned
};
void AB_ClearLDAPEntry(AB_LDAPEntry* entry);

// What a virtual-list search asks of the server.
struct AB_VLVRequest {
  uint32_t beforeCount = 0;
  uint32_t afterCount = 0;
  char* assertion = nullptr;   // owned
  uint32_t targetOffset = 0;   // 1-based; 0 unknown
  uint32_t contentCount = 2;   // the known total, 2 when unknown
  char* searchSpec = nullptr;  // owned
};
void AB_ClearVLVRequest(AB_VLVRequest* request);

// The attributes a replica keeps: LDAP names (not owned, null-terminated)
// and the column token each is stored in.
struct AB_ReplicationAttribs {
  uint16_t count = 0;
  ab_column_uid* columns = nullptr;
  const char** names = nullptr;
};

// Kinds of search.
enum : int32_t {
  AB_SearchText1 = 1,
  AB_SearchText = 2,
  AB_SearchList = 3,
  AB_SearchTypeDown = 4,
  AB_SearchCompletion = 5,
  AB_SearchSelection = 6,
  AB_SearchFetch = 7,
};

// The directory's container, acquired for a replication job, or null when
// one is running already or nothing can be replicated.
AB_LDAPContainerInfo* AB_OpenReplication(ViewContext* context, LDIR_ServerRec* server);

// Kinds of entry ids in virtual list mode.
enum : int32_t { AB_EntryKindWindow = 0, AB_EntryKindList = 1, AB_EntryKindOther = 2 };

// A pane's selection of virtual-list results: entries copied out of the
// window, so that they outlive its moves. Owned by the pane.
using AB_LDAPEntryList = std::vector<AB_LDAPEntry*>;
void AB_FreeLDAPEntryList(AB_LDAPEntryList* list);

class AB_LDAPResultsContainerInfo;

class AB_LDAPContainerInfo : public AB_DirectoryContainerInfo, protected AB_DirectorySearch::Owner {
 public:
  AB_LDAPContainerInfo(ViewContext* context, LDIR_ServerRec* server);
  AB_Status Close() override;

  int32_t GetType() override { return AB_LDAPContainer; }
  AB_LDAPContainerInfo* GetLDAPContainer() override;
  uint32_t GetNumEntries() override;
  uint32_t GetEntryIDForIndex(uint32_t index) override { return EntryIDForIndex(index, AB_EntryKindWindow); }
  uint32_t EntryIDForIndex(uint32_t index, int32_t kind);
  uint32_t GetIndexForEntryID(uint32_t id) override;
  int32_t GetEntryIDKind(uint32_t id) const;
  bool IsIndexValid(uint32_t index) override;
  bool CanAddEntries() override { return false; }
  bool CanDeleteEntries() override { return false; }
  AB_Status DeleteEntries(const uint32_t*, int32_t) override { return AB_INVALID_CONTAINER; }
  bool IsUsingReplica() override;
  bool EnsureDatabase() override { return ChooseDatabase(false, false); }
  // Picks the result or the replica database by the online state; notice 3
  // tells listeners when the entries were replaced, unless quiet.
  bool ChooseDatabase(bool reevaluate, bool quiet);
  char* DatabasePathFor(AB_ContainerDB* db) override;

  void SetPageSize(uint32_t lines) override;
  bool IsSortable(AB_AttribID attrib) override;
  AB_Status SortBy(AB_AttribID attrib, bool ascending) override;
  bool ServerSupportsVLV() const;
  static bool UseVirtualList(int32_t kind) {
    return kind == AB_SearchTypeDown || kind == AB_SearchSelection || kind == AB_SearchFetch;
  }
  // The request of a virtual-list search centred on the target (-1 or -2
  // when not known) for the text or none; sets the cached range.
  AB_Status MakeVLVRequest(const char* text, int32_t target, AB_VLVRequest* out, bool anchor = false);
  // A copy of the server-side sort spec for the current order, or null.
  char* GetVLVSearchSpec();
  // The record's LDAP name of the directory attribute behind an entry
  // attribute used for sorting; null for others.
  const char* GetSortAttributeName(AB_AttribID attrib) const;
  static bool MatchesVLVSearch(const char* entry, const char* end, const char* name, bool ascending);
  virtual void OnlineChanged();

  // Searches. Kinds are those above; the text is in the charset (0: the
  // server's); index is the line a fetch or type-down is centred on. 0 when
  // the search was sent (container notice 7 follows) or nothing needed
  // sending, 1 when it could not be.
  AB_Status Search(MSG_Pane* pane, int32_t kind, const char* text, int16_t charset, int32_t index, bool restart);
  // Interrupts the running search: 1 when none was running, else notice 8.
  AB_Status StopSearch();
  virtual void AddSearchResults(MSG_Pane* pane, uint32_t start, uint32_t count);
  virtual void SearchDone(MSG_Pane* pane);
  AB_Status TypeDown(MSG_Pane* pane, const char* text, int32_t defaultLine, int32_t* outLine) override;
  // The entry-list pane's form: no text lists the directory.
  AB_Status TypeDownList(MSG_Pane* pane, const char* text);
  // The terms the next search without text runs with (a search dialog's
  // rules), in place of any before; a running search stops.
  AB_Status SetSearchTerms(const int32_t* attribs, const int32_t* ops, const char* const* values, int32_t count,
                           bool isAnd);
  AB_Status SearchForCompletion(MSG_Pane* picker, const char* text, int16_t charset);
  AB_Status RefreshSearch(MSG_Pane* pane);
  // A new container holding one search's results in memory, for a picker.
  AB_LDAPResultsContainerInfo* NewResultsContainer(ViewContext* context);
  // A copy of the entry's first sort-key value, or null.
  char* GetSortKeyText(const AB_LDAPEntry* entry) const;
  MSG_Pane* SearchPane() const { return searchPane_; }
  int32_t CurrentKind() const { return currentKind_; }
  // The search the container runs (for tests); null before the first.
  AB_DirectorySearch* Frame() const { return frame_; }
  // Whether a pane addresses the entries by position (pickers never do).
  bool UsesVirtualList(bool picker) const { return virtualList_ && !picker; }

  // The selection list of a pane in virtual list mode.
  AB_Status CopyEntryToList(AB_LDAPEntryList* list, uint32_t index);
  int32_t FindEntryInList(const AB_LDAPEntryList* list, uint32_t index);
  bool IsEntryInList(const AB_LDAPEntryList* list, uint32_t index) { return FindEntryInList(list, index) != -1; }
  AB_Status RemoveEntryFromList(AB_LDAPEntryList* list, int32_t index);
  AB_Status FetchEntryForList(MSG_Pane* pane);
  // Reads a list-held entry's attributes (charset of the reader, 0 the
  // entry's own).
  AB_Status GetListEntryAttributes(const AB_LDAPEntryList* list, uint32_t position, int16_t charset,
                                   const AB_AttribID* attribs, AB_EntryValue** out, uint16_t* count);
  // Fills an entry from a directory entry's attribute values, as a search
  // result is kept; values are (attribute, text) pairs.
  void EntryFromResult(const std::vector<std::pair<AB_AttribID, const char*>>& values, AB_LDAPEntry* entry) const;

  // Replication: the replica database takes the entries a replication job
  // hands over, one value per replication attribute.
  bool BeginReplication();
  // The distinguished name is kept with the entry so that a later delete
  // from the server's change log finds it.
  bool AddReplicaEntry(MSG_Pane* instigator, const char* distName, char** values);
  bool DeleteReplicaEntry(const char* distName);
  bool ResetReplica();
  void EndReplication();
  AB_ReplicationAttribs* NewReplicationAttribs() const;
  static void FreeReplicationAttribs(AB_ReplicationAttribs* attribs);
  static bool IsReplicationAttribKind(const AB_ReplicationAttribs* attribs, uint16_t position, int32_t kind);
  const AB_ReplicationAttribs* GetReplicationAttribs() const { return replicationAttribs_; }
  bool Replicating() const { return replicating_; }

  // Reads from the offline replica while online: the replica is chosen
  // quietly for the read and the online choice restored after it.
  AB_Status ReplicaReadEntryAttribute(int16_t charset, uint32_t id, AB_AttribID attrib, AB_EntryValue** out, bool flag);
  AB_Status ReplicaGetEntryAttributes(int16_t charset, uint32_t id, const AB_AttribID* attribs, AB_EntryValue** out,
                                      uint16_t* count, bool flag);
  AB_Status ReplicaGetEntryAttributesForIndex(int16_t charset, uint32_t index, const AB_AttribID* attribs,
                                              AB_EntryValue** out, uint16_t* count, bool flag);

  // Empties the window and, for result-database searches, the results.
  void ClearCache();
  // Reads a window entry in virtual list mode: 6 while it is not there yet.
  AB_Status GetEntryAttributesForIndex(int16_t charset, uint32_t index, const AB_AttribID* attribs, AB_EntryValue** out,
                                       uint16_t* count, bool flag) override;
  // The window entry at an index for tests and the panes; null when not held.
  AB_LDAPEntry* WindowEntry(uint32_t index);
  void SetCachedRange(int32_t first, int32_t last) {
    firstCached_ = first;
    lastCached_ = last;
  }

  bool VirtualListMode() const { return virtualList_; }
  void SetVirtualListMode(bool on) { virtualList_ = on; }
  void SetTotal(uint32_t total) { total_ = total; }
  uint32_t WindowSize() const { return static_cast<uint32_t>(window_.size()); }
  int32_t FirstCached() const { return firstCached_; }
  int32_t LastCached() const { return lastCached_; }
  uint32_t Half() const { return half_; }
  bool UsingResultDatabase() const { return db_ && db_ == resultDb_; }
  static bool Online();

 protected:
  ~AB_LDAPContainerInfo() override;
  void SearchResultsArrived(AB_DirectorySearch* search, uint32_t start, uint32_t count) override;
  void SearchFinished(AB_DirectorySearch* search) override;
  // Ends a running search's hold on the container.
  void EndSearchHold();
  // Values of the frame's result as a directory entry.
  void EntryFromFrameResult(uint32_t index, AB_LDAPEntry* entry) const;

  bool interrupting_ = false;
  MSG_Pane* searchPane_ = nullptr;
  AB_DirectorySearch* frame_ = nullptr;
  bool held_ = false;

 private:
  void FreeWindow();
  template <typename Read>
  AB_Status FromReplica(Read read);
  // Reads one value of an entry as a reader in the charset sees it.
  static AB_Status ReadEntryValue(const AB_LDAPEntry* e, AB_AttribID attrib, int16_t charset, AB_EntryValue* out);
  friend class AB_LDAPResultsContainerInfo;

  bool virtualList_ = false;
  uint32_t total_ = 0;
  uint32_t half_ = 0;
  int32_t firstCached_ = -2;
  int32_t lastCached_ = -2;
  int32_t target_ = -2;
  int32_t currentKind_ = 0;
  int32_t lastKind_ = 0;
  AB_ContainerDB* resultDb_ = nullptr;
  AB_ContainerDB* replicaDb_ = nullptr;
  std::vector<AB_LDAPEntry*> window_;
  AB_LDAPEntry anchor_;
  bool watching_ = false;
  bool replicating_ = false;
  AB_ReplicationAttribs* replicationAttribs_ = nullptr;
};

// One search's results in memory, for a picker pane; not listed in the
// directory registry. Ids are index + 1.
class AB_LDAPResultsContainerInfo : public AB_LDAPContainerInfo {
 public:
  AB_LDAPResultsContainerInfo(ViewContext* context, LDIR_ServerRec* server);
  AB_Status Close() override;
  uint32_t GetNumEntries() override { return static_cast<uint32_t>(results_.size()); }
  uint32_t GetEntryIDForIndex(uint32_t index) override { return index == 0xFFFFFFFFu ? 0 : index + 1; }
  uint32_t GetIndexForEntryID(uint32_t id) override { return id - 1; }
  bool IsValidEntryID(uint32_t id) override { return id >= 1 && id <= results_.size(); }
  bool IsIndexValid(uint32_t index) override { return index < results_.size(); }
  bool EnsureDatabase() override { return true; }
  bool IsUsingReplica() override { return false; }
  AB_Status SortBy(AB_AttribID, bool) override { return AB_SUCCESS; }
  AB_Status AddEntry(ViewContext*, const AB_EntryValue*, uint16_t, int16_t, uint32_t* outId, bool) override {
    if (outId) *outId = 0;
    return AB_FAILURE;
  }
  void OnlineChanged() override {}
  AB_Status ReadEntryAttribute(int16_t charset, uint32_t id, AB_AttribID attrib, AB_EntryValue** out,
                               bool flag) override;
  AB_Status GetEntryAttributesForIndex(int16_t charset, uint32_t index, const AB_AttribID* attribs, AB_EntryValue** out,
                                       uint16_t* count, bool flag) override;
  // Each result's values are added to the destination as a new entry.
  AB_Status CopyResultsTo(ViewContext* context, AB_ContainerInfo* destination, const uint32_t* ids, int32_t count);
  void AddSearchResults(MSG_Pane* pane, uint32_t start, uint32_t count) override;
  void SearchDone(MSG_Pane* pane) override;

 protected:
  ~AB_LDAPResultsContainerInfo() override;
  AB_Status OpenDatabase(AB_ContainerDB*) override { return AB_SUCCESS; }
  void CloseDatabase(AB_ContainerDB*) override {}

 private:
  void FreeResults();
  std::vector<AB_LDAPEntry*> results_;
};
