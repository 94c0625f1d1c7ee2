// Containers: an address book, a mailing list inside one, or a directory
// server, seen by panes and the function interface as an ordered collection
// of entries with attributes. Each container is a view of one model table
// and turns the model's change records into container notices; it owns the
// environment of every model call it makes and clears faults after each.
//
// Main thread only. Containers are counted (Acquire / Release); open ones
// are listed in two process-wide registries so that asking twice for the
// same server or list gives the same container.
#pragma once

#include <cstdint>
#include <vector>

#include "addrbook/containers/abcodes.h"
#include "addrbook/containers/abnotify.h"
#include "addrbook/model/abmodel.h"
#include "addrbook/model/abrow.h"

struct LDIR_ServerRec;
struct ViewContext;
struct URLRecord;
class ab_File;
class ab_Thumb;
class ab_Table;
class ab_Row;
class AB_DirectoryContainerInfo;
class AB_LDAPContainerInfo;
class AB_PABContainerInfo;
class AB_MListContainerInfo;

// Container kinds answered by GetType.
enum : int32_t { AB_LDAPContainer = 0, AB_MListContainer = 1, AB_PABContainer = 2 };

// Container property ids.
enum : uint32_t {
  AB_propContainerType = 0,
  AB_propDescription = 1,
  AB_propNumChildren = 2,
  AB_propDepth = 3,
  AB_propContainer = 4,
  AB_propEditable = 5,
  AB_propReplicated = 6,
  AB_propNeedsConversion = 7,
};

// Container flags.
enum : uint32_t {
  AB_ContainerListed = 0x1,
  AB_ContainerImporting = 0x2,
  AB_ContainerExporting = 0x4,
  AB_ContainerDeleted = 0x8,
  AB_ContainerLastFirst = 0x10,
};

// Object states of AB_ContainerInfo.
enum : int32_t { AB_ObjectOpen = 0, AB_ObjectClosed = 1, AB_ObjectClosing = 2 };

// One open container's store, table and scratch row.
struct AB_ContainerDB {
  int32_t fluxDepth = 0;
  ab_Store* store = nullptr;
  ab_Env* env = nullptr;
  ab_Table* table = nullptr;
  ab_Table* listTable = nullptr;
  ab_Row* row = nullptr;
};

// State of one import or export between its steps.
struct AB_TransferState {
  ab_File* file = nullptr;
  ab_Thumb* thumb = nullptr;
};

// Kinds of a copy record.
enum : int32_t { AB_CopyKindCopy = 0, AB_CopyKindMove = 1, AB_CopyKindDelete = 2 };

// A queued copy, move or delete; the ids are owned.
struct AB_CopyRecord {
  AB_ContainerInfo* destination = nullptr;
  AB_ContainerInfo* source = nullptr;
  uint32_t* ids = nullptr;
  int32_t count = 0;
  int32_t kind = AB_CopyKindCopy;
};

// What an "addbook:" URL record made here carries as its owner data. The URL
// module acts only on records whose owner data is a live job of this kind.
enum : int32_t { AB_JobImport = 1, AB_JobExport = 2, AB_JobCopy = 3, AB_JobAddEntry = 4 };
struct AB_JobRecord {
  int32_t kind;
  AB_ContainerInfo* container;  // acquired for the job's life
  char* path;                   // import and export
  AB_CopyRecord* copy;          // copy jobs
};
// The job when ownerData is a live job of that kind; null otherwise.
AB_JobRecord* AB_FindJob(void* ownerData, int32_t kind);
// A copy record with copied ids, registered as a live job; the job owns it.
AB_JobRecord* AB_NewCopyJob(AB_ContainerInfo* destination, AB_ContainerInfo* source, const uint32_t* ids, int32_t count,
                            int32_t kind);
// An import or export job of the container for the path, registered live.
AB_JobRecord* AB_NewTransferJob(AB_ContainerInfo* container, int32_t kind, const char* path);
// A job adding directory entries to the container, one URL per entry.
AB_JobRecord* AB_NewAddEntryJob(AB_ContainerInfo* container);
// Forgets the job and releases what it holds.
void AB_EndJob(AB_JobRecord* job);
// Gives the "addbook:" loads the job operations; at start-up.
void AB_RegisterURLJobs();

class AB_ContainerInfo : public AB_ContainerAnnouncer, public ab_View, public AB_ReferencedObject {
 public:
  AB_ContainerInfo(ViewContext* context);

  // AB_ReferencedObject.
  AB_Status Close() override;
  void Destroy() override;
  AB_ContainerInfo* AnnouncingContainer() override { return this; }

  virtual int32_t GetType() = 0;
  ab_Table* GetTable();
  ab_Store* GetStore();
  virtual uint32_t GetNumEntries();
  virtual uint32_t GetEntryIDForIndex(uint32_t index);
  virtual uint32_t GetIndexForEntryID(uint32_t id);
  virtual bool IsValidEntryID(uint32_t id) { return id != 0; }
  virtual bool IsIndexValid(uint32_t index) { return index != 0xFFFFFFFFu && index < GetNumEntries(); }

  // Column 0 is the entry type; the others follow the record's columns.
  // A new record the caller frees with AB_FreeColumnInfo; null past them.
  AB_ColumnInfo* GetColumnInfo(int32_t index);
  int32_t GetNumColumns() const { return 7; }
  AB_Status GetColumnAttribIDs(AB_AttribID* out, int32_t* count);

  virtual AB_Status AddEntry(ViewContext* context, const AB_EntryValue* values, uint16_t count, int16_t sourceCharset,
                             uint32_t* outId, bool ask);

  virtual AB_LDAPContainerInfo* GetLDAPContainer() { return nullptr; }
  virtual AB_PABContainerInfo* GetPABContainer() { return nullptr; }
  virtual AB_MListContainerInfo* GetMListContainer() { return nullptr; }
  uint32_t GetNumChildContainers();
  AB_Status GetChildContainers(AB_ContainerInfo** out, int32_t* count);
  bool IsMailingList(uint32_t id);
  virtual bool IsDirectory() = 0;
  virtual LDIR_ServerRec* GetDIRServer() { return nullptr; }
  AB_Status UpdateProperties();

  AB_Status GetPropertyNew(uint32_t id, AB_ContainerPropertyValue** out);
  AB_Status GetProperty(uint32_t id, AB_ContainerPropertyValue* value);
  AB_Status SetProperty(const AB_ContainerPropertyValue* value);
  virtual bool IsUsingReplica() { return false; }

  // Values are new arrays the caller frees with AB_ReleaseEntryValues;
  // charset is the window charset of the reader, 0 for the stored one.
  virtual AB_Status ReadEntryAttribute(int16_t charset, uint32_t id, AB_AttribID attrib, AB_EntryValue** out,
                                       bool flag);
  AB_Status GetEntryAttributes(int16_t charset, uint32_t id, const AB_AttribID* attribs, AB_EntryValue** out,
                               uint16_t* count, bool flag);
  virtual AB_Status GetEntryAttributesForIndex(int16_t charset, uint32_t index, const AB_AttribID* attribs,
                                               AB_EntryValue** out, uint16_t* count, bool flag);
  virtual AB_Status SetEntryAttributes(ViewContext* context, uint32_t id, const AB_EntryValue* values, uint16_t count);
  AB_Status SetEntryAttributesForIndex(ViewContext* context, uint32_t index, const AB_EntryValue* values,
                                       uint16_t count);

  virtual bool IsSortable(AB_AttribID attrib);
  virtual bool SupportsSorting() { return true; }
  AB_Status SetSortAscending(bool ascending) { return SortBy(sortAttrib_, ascending); }
  AB_Status SetSortAttribute(AB_AttribID attrib) { return SortBy(attrib, sortAscending_); }
  virtual AB_Status SortBy(AB_AttribID attrib, bool ascending);
  // The entry-list pane calls this when "mail.addr_book.lastnamefirst" changes.
  void LastFirstPreferenceChanged();
  virtual void SetPageSize(uint32_t lines) {
    if (lines > pageSize_) pageSize_ = lines;
  }
  uint32_t PageSize() const { return pageSize_; }
  virtual bool CanAddEntries() { return true; }
  virtual bool CanDeleteEntries() { return true; }
  virtual AB_Status DeleteEntries(const uint32_t* ids, int32_t count);

  // Computed attributes 31, 4 and 5; new heap texts.
  char* GetDisplayName(uint32_t id);
  char* GetFullAddress(uint32_t id);
  char* GetEntryText(uint32_t id);

  // The line to select for typed text, or the default line, told to the
  // pane's window (FE_NotifyPaneChange 17) when a pane is given.
  virtual AB_Status TypeDown(MSG_Pane* pane, const char* text, int32_t defaultLine, int32_t* outLine);
  // The first line at or after the text in the current order; the line is
  // left alone when none is.
  AB_Status FindTypedLine(const char* text, int32_t* line);
  // Matching ids in a new array (free()).
  AB_Status SearchLocal(const AB_AttribID* attribs, uint16_t count, const char* text, int16_t charset,
                        uint32_t** outIds, uint32_t* outCount);

  // Import and export (kind 1 a path, 2 ask the user); small files and
  // books run at once, others as an "addbook:" load when background is set.
  AB_Status ImportFile(ViewContext* context, const char* path, int32_t kind, bool background);
  AB_Status ExportFile(ViewContext* context, const char* path, int32_t kind, bool background);
  AB_Status StartImport(ViewContext* context, const char* path, bool background);
  AB_Status StartExport(ViewContext* context, const char* path, bool background);
  // The steps the URL module drives: begin makes the state and runs the
  // first step; done is set when nothing is left.
  AB_Status ImportBegin(const char* path, AB_TransferState** state, bool* done);
  AB_Status ImportStep(AB_TransferState* state, bool* done);
  AB_Status ImportProgress(AB_TransferState* state, uint32_t* position, uint32_t* size, uint32_t* phase);
  AB_Status ImportFinish(AB_TransferState* state);
  AB_Status ExportBegin(const char* path, AB_TransferState** state, bool* done);
  AB_Status ExportStep(AB_TransferState* state, bool* done);
  AB_Status ExportProgress(AB_TransferState* state, uint32_t* done, uint32_t* total);
  AB_Status ExportFinish(AB_TransferState* state);
  AB_Status BeginCopy(ViewContext* progress, AB_CopyRecord* record, int32_t* position, bool* done);
  AB_Status CopyStep(ViewContext* progress, AB_CopyRecord* record, int32_t* position, bool* done);
  AB_Status FinishCopy(ViewContext*, AB_CopyRecord*) { return AB_SUCCESS; }
  // A job's load ended (also when it never reached its steps).
  void TransferEnded(int32_t jobKind) {
    flags_ &= ~(jobKind == AB_JobImport ? AB_ContainerImporting : jobKind == AB_JobExport ? AB_ContainerExporting : 0u);
  }
  AB_Status InterruptCopy(ViewContext* progress, AB_CopyRecord* record) { return FinishCopy(progress, record); }
  AB_Status CopyEntries(ViewContext* context, AB_ContainerInfo* destination, const uint32_t* ids, int32_t count,
                        bool move);
  AB_Status MoveEntries(ViewContext* context, AB_ContainerInfo* destination, const uint32_t* ids, int32_t count) {
    return CopyEntries(context, destination, ids, count, true);
  }

  char* GetDescription();
  virtual AB_ContainerInfo* GetRootContainer() { return this; }
  bool NeedsConversion();
  virtual bool EnsureDatabase();

  int32_t ObjectState() const { return state_; }
  uint32_t Flags() const { return flags_; }
  int32_t Depth() const { return depth_; }
  AB_AttribID SortAttribute() const { return sortAttrib_; }
  bool SortAscending() const { return sortAscending_; }
  AB_ContainerDB* Database() const { return db_; }
  ViewContext* Context() const { return context_; }

  // ab_View: model changes become container notices.
  void SeeBeginModelFlux(ab_Env* ev, ab_Model* model) override;
  void SeeEndModelFlux(ab_Env* ev, ab_Model* model) override;
  void SeeChangedModel(ab_Env* ev, ab_Model* model, const ab_Change* change) override;
  void SeeClosingModel(ab_Env* ev, ab_Model* model, const ab_Change* change) override;

 protected:
  ~AB_ContainerInfo() override;
  virtual AB_Status OpenDatabase(AB_ContainerDB* db) = 0;
  virtual void CloseDatabase(AB_ContainerDB* db) = 0;
  virtual void RefreshDescription() = 0;
  virtual void RefreshDepth() = 0;
  // Every later call clears what this one left.
  void ForgetFaults();
  bool Faulted() const;
  AB_Env Handle() const;
  // The charset values are stored in; that of the record, else locale.
  int16_t StoredCharset() const;
  bool LastFirst() const { return (flags_ & AB_ContainerLastFirst) != 0; }
  // Reads one attribute from the scratch row, computing 4, 5 and 31.
  AB_Status ValueFromRow(uint32_t id, AB_AttribID attrib, int16_t fromCharset, int16_t toCharset, bool flag,
                         AB_EntryValue* out);
  void SetDescription(const char* text);
  // Closes and frees a database record now, or at Destroy while a model
  // notice is being delivered.
  void RetireDatabase(AB_ContainerDB* db);
  // Close on the model's word, from inside its notice.
  void CloseFromModel();
  // Starts an "addbook:" load for a job; false when none could start.
  bool StartJobLoad(ViewContext* context, int32_t kind, const char* path);
  // Called when an import has finished: the user's card may come from it.
  virtual void AdoptOwnCard() {}

  ViewContext* context_;
  char* description_ = nullptr;
  int32_t depth_ = 0;
  uint32_t flags_ = AB_ContainerListed;
  uint32_t pageSize_ = 0;
  AB_AttribID sortAttrib_ = AB_attribDisplayName;
  bool sortAscending_ = true;
  AB_ContainerDB* db_ = nullptr;
  int32_t state_ = AB_ObjectOpen;
  bool inModelNotice_ = false;
  std::vector<AB_ContainerDB*> retired_;
};

class AB_DirectoryContainerInfo : public AB_ContainerInfo {
 public:
  AB_DirectoryContainerInfo(ViewContext* context, LDIR_ServerRec* server);
  AB_Status Close() override;
  bool IsDirectory() override { return true; }
  LDIR_ServerRec* GetDIRServer() override { return server_; }
  int32_t GetFluxDepth() const { return db_ ? db_->fluxDepth : 0; }
  // A new heap path of the record's file, or null.
  char* GetDatabaseFileName();
  // The file of one of the container's databases.
  virtual char* DatabasePathFor(AB_ContainerDB*) { return GetDatabaseFileName(); }
  // The user removed the book: its record is marked deleted on close.
  void MarkDeleted() { flags_ |= AB_ContainerDeleted; }

 protected:
  AB_Status OpenDatabase(AB_ContainerDB* db) override;
  void CloseDatabase(AB_ContainerDB* db) override;
  void RefreshDescription() override;
  void RefreshDepth() override { depth_ = 0; }

  LDIR_ServerRec* server_;
};

class AB_PABContainerInfo : public AB_DirectoryContainerInfo {
 public:
  AB_PABContainerInfo(ViewContext* context, LDIR_ServerRec* server);
  int32_t GetType() override { return AB_PABContainer; }
  AB_PABContainerInfo* GetPABContainer() override;
  bool IsValidEntryID(uint32_t id) override;
  AB_Status DeleteEntries(const uint32_t* ids, int32_t count) override;
  void SeeBeginModelFlux(ab_Env* ev, ab_Model* model) override;

 protected:
  // After an import: without a card of the user's own, the entry with the
  // user's address gives it.
  void AdoptOwnCard() override;

 public:
  void SeeEndModelFlux(ab_Env* ev, ab_Model* model) override;
};

class AB_NonDirectoryContainerInfo : public AB_ContainerInfo {
 public:
  AB_NonDirectoryContainerInfo(ViewContext* context, AB_ContainerInfo* parent, uint32_t listId);
  bool IsDirectory() override { return false; }
  LDIR_ServerRec* GetDIRServer() override { return parent_ ? parent_->GetDIRServer() : nullptr; }
  AB_ContainerInfo* GetRootContainer() override { return parent_ ? parent_->GetRootContainer() : this; }
  AB_ContainerInfo* Parent() const { return parent_; }
  uint32_t ListId() const { return listId_; }
  // Asks the parent to delete the list entry.
  AB_Status DeleteSelf();

 protected:
  void RefreshDescription() override;
  void RefreshDepth() override;

  AB_ContainerInfo* parent_;
  uint32_t listId_;
};

class AB_MListContainerInfo : public AB_NonDirectoryContainerInfo {
 public:
  AB_MListContainerInfo(ViewContext* context, AB_ContainerInfo* parent, uint32_t listId);
  AB_Status Close() override;
  int32_t GetType() override { return AB_MListContainer; }
  AB_MListContainerInfo* GetMListContainer() override;
  bool SupportsSorting() override { return false; }
  AB_Status DeleteEntries(const uint32_t* ids, int32_t count) override;
  void SeeChangedModel(ab_Env* ev, ab_Model* model, const ab_Change* change) override;

 protected:
  AB_Status OpenDatabase(AB_ContainerDB* db) override;
  void CloseDatabase(AB_ContainerDB* db) override;
};

// 0, 1 failure, 5 nothing made. The container comes acquired.
AB_Status AB_GetContainerForServer(ViewContext* context, LDIR_ServerRec* server, AB_ContainerInfo** out);
AB_Status AB_GetContainerForList(ViewContext* context, AB_ContainerInfo* parent, uint32_t listId,
                                 AB_ContainerInfo** out);
// True when the pointer is a container listed in either registry; the
// pointer is compared, never followed.
bool AB_IsOpenContainer(const void* container);
// Open containers in the two registries (for tests and shutdown checks).
int32_t AB_CountOpenDirectoryContainers();
int32_t AB_CountOpenListContainers();
