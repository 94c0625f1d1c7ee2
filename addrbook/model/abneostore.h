// ab_NeoStore: an address book kept in one object-database file whose
// records are the entries of abneorecords.h. Opens, creates, checks,
// commits (batched) and closes the file; every stored operation runs in a
// database frame that makes the store's database current. With it the row
// content over the entries and the row sets of the top table and of lists.
#pragma once

#include <cstdint>
#include <vector>

#include "addrbook/model/abfile.h"
#include "addrbook/model/abneorecords.h"
#include "addrbook/model/abstore.h"
#include "addrbook/model/abtable.h"

class CNeoDatabase;
class ab_NeoStore;

enum : uint32_t {
  ab_NeoStore_kCreated = 0x4352454F,  // "CREO"
  ab_NeoStore_kBatch = 0x42414348,    // "BACH"
  ab_Fault_kNoDatabase = 900,
  ab_Fault_kNoFileNameForDb = 901,
  ab_Fault_kEmptyFileName = 902,
  ab_Fault_kContentNotOpen = 904,
  ab_Fault_kContentOpen = 905,
  ab_Fault_kFrameNoStore = 906,
  ab_Fault_kFrameNoDatabase = 907,
  ab_Fault_kDatabasePresent = 908,
  ab_Fault_kCreateFailed = 909,
  ab_Fault_kOpenFailed = 910,
  ab_Fault_kCloseFailed = 911,
  ab_Fault_kCommitFailed = 912,
  ab_Fault_kWrongFormat = 914,
  ab_Fault_kNotDbSource = 416,
  ab_Fault_kRefusedOnDbFile = 415,
  ab_Fault_kBadRowId = 302,
  ab_Fault_kNotAList = 452,
  ab_Fault_kNoEntry = 457,
  ab_Fault_kNotSortable = 678,
  ab_Fault_kMemberNotAdded = 676,
  ab_Fault_kNotASearch = 677,
  ab_Fault_kSearchTextNotOpen = 680,
  ab_Fault_kNoSearchText = 682,
  ab_Fault_kTopSetNotOpen = 683,
  ab_Fault_kNoTopSet = 684,
  ab_Fault_kReadOnlySet = 688,
  ab_Fault_kPositionNotFound = 690,
  ab_Fault_kNoSubOfSearch = 689,
  ab_Fault_kDoesNotSort = 692,
  ab_Fault_kNoSearchColumns = 694,
  ab_Fault_kSearchColumnNoTag = 695,
  ab_Fault_kBeyondMatches = 696,
  ab_Fault_kNotBinaryFile = 925,
  ab_Fault_kNotNativeFile = 926,
};

// The database frame of every stored operation.
class AB_NeoDbFrame {
 public:
  AB_NeoDbFrame(ab_Env* ev, ab_Part* part);
  ~AB_NeoDbFrame() { Leave(); }
  AB_NeoDbFrame(const AB_NeoDbFrame&) = delete;
  AB_NeoDbFrame& operator=(const AB_NeoDbFrame&) = delete;
  void Leave();
  CNeoDatabase* Database() const { return mFrame_Db; }
  ab_NeoStore* Store() const { return mFrame_Store; }

 private:
  CNeoDatabase* mFrame_Db = nullptr;
  CNeoDatabase* mFrame_Saved = nullptr;
  ab_NeoStore* mFrame_Store = nullptr;
};

class ab_NeoStore : public ab_Store {
 public:
  ab_NeoStore(ab_Env* ev, const ab_Usage& usage, const char* fileName, uint32_t sizeHint, const char* sortLocale,
              uint16_t charset);
  ~ab_NeoStore() override;
  void CloseObject(ab_Env* ev) override;

  ab_Table* GetTopTable(ab_Env* ev) override;
  ab_Table* AcquireTopTable(ab_Env* ev) override;
  void OpenStoreContent(ab_Env* ev) override;
  void SaveStoreContent(ab_Env* ev) override;
  void CloseStoreContent(ab_Env* ev) override;
  uint32_t GrowSizeHint(ab_Env* ev, uint32_t amount) override;
  uint32_t ShrinkSizeHint(ab_Env* ev, uint32_t amount) override;
  uint32_t GetSizeHint(ab_Env* ev) override;
  uint32_t BeginBatch(ab_Env* ev, uint32_t interval) override;
  void EndBatch(ab_Env* ev) override;
  bool ImportBinaryDb(ab_Env* ev, ab_File* file, ab_Thumb* thumb) override;
  bool ImportCurrentDb(ab_Env* ev, ab_File* file, ab_Thumb* thumb) override;

  bool CommitPending(AB_NeoDbFrame& frame, ab_Env* ev);
  void SendRowNotice(ab_Env* ev, uint32_t tableId, uint32_t rowId, uint32_t mask, int32_t position, bool withPosition);
  CNeoDatabase* Database() const { return mNeo_Db; }
  ABNeoABInfo* Info() const { return mNeo_Info; }
  uint32_t CreatedTag() const { return mNeo_Created; }
  int32_t BatchDepth() const { return mNeo_BatchDepth; }
  uint32_t Commits() const { return mNeo_Commits; }
  // Raised by every change of the stored entries: row sets order again.
  uint32_t Generation() const { return mNeo_Generation; }
  void NoteEntriesChanged() { ++mNeo_Generation; }
  // One step of an import from another database file.
  bool ImportDbStep(ab_Env* ev, ab_File* file, ab_Thumb* thumb);

  // The row cache: up to 128 recently used entries, one per slot of the
  // id's random step. The caller gets its own reference; null and a fault
  // when no entry has the id.
  static constexpr uint32_t kRowCacheSlots = 128;
  static uint32_t RowCacheSlot(NeoID entryId);
  bool HasRowCache() const { return mNeo_RowCache != nullptr; }
  ABNeoEntry* CachedEntry(ab_Env* ev, NeoID entryId);
  // A removed entry must never be handed out again.
  void ForgetCachedEntry(NeoID entryId);
  void ReleaseRowCache();
  // Entry look-ups that went to the database (cache misses and uncached).
  uint32_t EntryLookups() const { return mNeo_EntryLookups; }

 private:
  void OpenDatabase(ab_Env* ev);
  void CloseDatabase(ab_Env* ev);
  void CloseNeoStore(ab_Env* ev);
  void CommitNow(ab_Env* ev);
  ab_Table* MakeTopTable(ab_Env* ev);

  ab_Table* mNeo_TopTable = nullptr;
  CNeoDatabase* mNeo_Db = nullptr;
  ABNeoABInfo* mNeo_Info = nullptr;
  uint32_t mNeo_Created = 0;
  int32_t mNeo_BatchDepth = 0;
  uint32_t mNeo_BatchTag = 0;
  uint32_t mNeo_Pending = 0;
  uint32_t mNeo_Interval = 0;
  // Rows committed by the open batch: its interval grows to match, up to the
  // largest a caller may ask (5,000), since a commit costs more as the file
  // grows and a fixed small one makes a large import quadratic. The cap
  // keeps the rows waiting uncommitted (which no purge can drop) few enough
  // that purges stay cheap.
  uint32_t mNeo_BatchCommitted = 0;
  uint32_t mNeo_Commits = 0;
  uint32_t mNeo_Generation = 1;
  ABNeoEntry** mNeo_RowCache = nullptr;
  uint32_t mNeo_EntryLookups = 0;
};

class ab_NeoRowContent : public ab_RowContent {
 public:
  ab_NeoRowContent(ab_Env* ev, ab_Store* store, ab_Table* table);

  uint32_t FindRowByDistName(ab_Env* ev, const char* text) override;
  uint32_t FindMatchingRow(ab_Env* ev, ab_Row* row) override;
  uint32_t NewRow(ab_Env* ev, ab_Row* row) override;
  bool CutRow(ab_Env* ev, uint32_t rowId) override;
  uint32_t CopyRow(ab_Env* ev, ab_RowContent* other, uint32_t rowId) override;
  bool ReadRowLimited(ab_Env* ev, ab_Row* row, uint32_t rowId, uint32_t maxSize) override;
  bool ReadRow(ab_Env* ev, ab_Row* row, uint32_t rowId) override;
  bool ResetRow(ab_Env* ev, ab_Row* row, uint32_t rowId) override;
  bool UpdateRow(ab_Env* ev, ab_Row* row, uint32_t rowId) override;
  uint32_t ContentHook10(ab_Env* ev, uint32_t rowId) override;
  uint32_t CountMembers(ab_Env* ev, uint32_t rowId) override;
  ab_RowSet* AcquireChildren(ab_Env* ev, uint32_t rowId) override;
  uint32_t ContentHook13(ab_Env* ev, uint32_t rowId) override;
  ab_RowSet* AcquireParents(ab_Env* ev, uint32_t rowId) override;

  bool MergeRow(ab_Env* ev, ab_Row* row, uint32_t rowId, ABNeoEntry* entry, AB_NeoDbFrame& frame);
};

// Another address-book database file as an import source: its entries in
// id order. The byte operations of a file are refused (415).
class ab_NeoDbFile : public ab_File {
 public:
  static constexpr uint32_t kTag = 0x6E646266;  // "ndbf"
  ab_NeoDbFile(ab_Env* ev, const ab_Usage& usage, const char* fileName, bool current);
  ~ab_NeoDbFile() override;
  void CloseObject(ab_Env* ev) override;
  uint32_t FileLength(ab_Env* ev) override;
  uint32_t FileTell(ab_Env* ev) override;
  uint32_t FileRead(ab_Env* ev, void*, uint32_t) override;
  uint32_t FileSeek(ab_Env* ev, uint32_t) override;
  uint32_t FileWrite(ab_Env* ev, const void*, uint32_t) override;
  void FileFlush(ab_Env* ev) override;
  uint32_t FileBlockCount(ab_Env*) override { return static_cast<uint32_t>(mDb_Ids.size()); }

  bool IsSource() const { return mDb_Tag == kTag; }
  CNeoDatabase* Source() const { return mDb_Source; }
  bool HasEntries() const { return mDb_Source && mDb_Cursor < mDb_Ids.size(); }
  NeoID CurrentId() const { return mDb_Ids[mDb_Cursor]; }
  void Next() { ++mDb_Cursor; }

 private:
  void OpenSource(ab_Env* ev, const char* fileName, bool current);
  void CloseSource(ab_Env* ev);
  CNeoDatabase* mDb_Source = nullptr;
  std::vector<NeoID> mDb_Ids;
  size_t mDb_Cursor = 0;
  uint32_t mDb_Tag = 0;
};

// The entry with a row's id (row id = entry id * 8), referenced; faults 302
// and 457.
ABNeoEntry* AB_NeoEntryOfRow(AB_NeoDbFrame& frame, ab_Env* ev, uint32_t rowId);
ab_Store* AB_Store_OpenStore(AB_Env ev, const char* fileName, uint32_t sizeHint, const char* sortLocale,
                             uint16_t charset);
