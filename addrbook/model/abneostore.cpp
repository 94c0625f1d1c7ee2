// The store on the object database and its row content; its row sets are
// in abneorowsets.cpp.
#include "addrbook/model/abneostore.h"

#include <fcntl.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "addrbook/model/abfile.h"
#include "addrbook/model/abimport.h"
#include "addrbook/model/abnamekeys.h"
#include "addrbook/model/abneoint.h"
#include "addrbook/model/abpaged.h"
#include "addrbook/model/abstring.h"
#include "mail/store/hashstring.h"
#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neoformat.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neometaclass.h"
#include "objdb/neonode.h"
#include "objdb/neoselect.h"

using abneo::kCn;
using abneo::kDn;
using abneo::kMail;
using abneo::kNick;
using abneo::Make;

namespace {

void RegisterIndexes() {
  // Case-insensitive string indexes on the tags searched most and the two
  // name-order indexes, on the entry base and each entry class.
  static bool done = false;
  // The flag is set after the loop, so an exception on the way leaves it false and the next open
  // tries again. The findIndex test then skips the indexes that were already added.
  if (done) return;
  struct {
    int32_t indexClass;
    NeoTag tag;
  } const kinds[] = {{kNeoCIStringIndexClass, kCn},
                     {kNeoCIStringIndexClass, kMail},
                     {kNeoCIStringIndexClass, kNick},
                     {AB_kFirstLastIndexClass, NeoTag4("givn")},
                     {AB_kLastFirstIndexClass, NeoTag4("sn  ")}};
  for (const auto& k : kinds) {
    CNeoMetaClass* base = CNeoMetaClass::forClassID(ABNeo_kEntryClass);
    if (base && base->findIndex(k.indexClass, k.tag) < 0) base->addIndex(k.indexClass, k.tag, ABNeo_kEntryClass, true);
  }
  done = true;
}

// Visits every entry (class 35 and below) without holding the whole set:
// each entry is held only while visit runs.
template <class Visit>
void ForEachEntry(CNeoDatabase* db, Visit&& visit) {
  // The local struct gives the search a plain function to call, while the visitor itself travels
  // as the untyped data pointer.
  struct Walk {
    static CNeoPersist* Step(CNeoNode* leaf, int16_t index, void*, void* data) {
      CNeoPersist* object = leaf->objectAt(index);
      if (object) {
        NeoHold hold(object);
        (*static_cast<Visit*>(data))(static_cast<ABNeoEntry*>(object));
      }
      // A null result tells the search that nothing has been picked yet, so it goes on to the next
      // entry instead of stopping here.
      return nullptr;
    }
  };
  // The search hands its collection argument to the function as its data.
  NeoFindFirstObject(db, ABNeo_kEntryClass, true, Walk::Step, reinterpret_cast<NeoPtrList*>(&visit));
}

}  // namespace

// AB_NeoDbFrame

AB_NeoDbFrame::AB_NeoDbFrame(ab_Env* ev, ab_Part* part) {
  // The checks run from part to store to content to database, each relying on the one before. Any
  // failure returns before mFrame_Db is set, so Leave then has nothing to undo; callers must test
  // ev before using the frame.
  if (!part || !part->IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kPartNotOpen);
    return;
  }
  ab_Store* store = part->GetPartStore();
  if (!store) {
    ev->NewModelFault(ab_Fault_kNoStore);
    return;
  }
  if (!store->IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kStoreNotOpen);
    return;
  }
  if (!store->IsContentOpen()) {
    ev->NewModelFault(ab_Fault_kContentNotOpen);
    return;
  }
  // The cast is unchecked, so a frame may be built only on a part whose store is an ab_NeoStore.
  auto* neo = static_cast<ab_NeoStore*>(store);
  if (!neo->Database()) {
    ev->NewModelFault(ab_Fault_kNoDatabase);
    return;
  }
  mFrame_Store = neo;
  mFrame_Db = neo->Database();
  // The previous database has to be read before the switch. Frames can therefore nest: an inner
  // one puts back the database of the outer one.
  mFrame_Saved = NeoCurrentDatabase();
  NeoMakeDatabaseCurrent(mFrame_Db);
}

// Clearing mFrame_Db makes a second call do nothing, so a frame left early does not restore the
// old database twice.
void AB_NeoDbFrame::Leave() {
  if (mFrame_Db) {
    NeoMakeDatabaseCurrent(mFrame_Saved);
    mFrame_Db = nullptr;
  }
}

ABNeoEntry* AB_NeoEntryOfRow(AB_NeoDbFrame& frame, ab_Env* ev, uint32_t rowId) {
  // A row id is the entry id times 8, so its low three bits must be zero: row 40 is entry 5, while
  // 42 is refused. Zero is never a row.
  if (rowId == 0 || (rowId & 7) != 0) {
    ev->NewModelFault(ab_Fault_kBadRowId);
    return nullptr;
  }
  if (!frame.Store()) {
    ev->NewModelFault(ab_Fault_kFrameNoStore);
    return nullptr;
  }
  // The entry comes back with a reference that belongs to the caller, who must release it.
  return frame.Store()->CachedEntry(ev, rowId / 8);
}

// ab_NeoStore

ab_NeoStore::ab_NeoStore(ab_Env* ev, const ab_Usage& usage, const char* fileName, uint32_t sizeHint,
                         const char* sortLocale, uint16_t charset)
    : ab_Store(ev, usage, fileName, sizeHint, sortLocale, charset) {
  ABNeo_EnsureRegistered();
  AB_InstallDbFileFactory();
  // Without the memory the store simply looks every entry up.
  mNeo_RowCache = new (std::nothrow) ABNeoEntry*[kRowCacheSlots]();
}

ab_NeoStore::~ab_NeoStore() { delete[] mNeo_RowCache; }

// The mask stands in for a modulo and reaches every slot only if kRowCacheSlots is a power of two.
uint32_t ab_NeoStore::RowCacheSlot(NeoID entryId) { return AB_NextRandom(entryId) & (kRowCacheSlots - 1); }

// Each entry id has exactly one slot, and a newcomer evicts whatever held it. The lookup does not
// switch databases itself, so callers come here through a frame.
ABNeoEntry* ab_NeoStore::CachedEntry(ab_Env* ev, NeoID entryId) {
  ABNeoEntry** slot = mNeo_RowCache ? &mNeo_RowCache[RowCacheSlot(entryId)] : nullptr;
  // Different ids can share a slot, so the id of the cached entry must be compared before it is
  // handed out.
  if (slot && *slot && (*slot)->getID() == entryId) {
    (*slot)->addRef();
    return *slot;
  }
  CNeoPersist* found = nullptr;
  ++mNeo_EntryLookups;
  // An exception in the lookup leaves found null and is reported in the same way as a missing
  // entry.
  NeoCatch([&] { found = NeoLookupObject(mNeo_Db, ABNeo_kEntryClass, entryId, true); });
  if (!found) {
    ev->NewModelFault(ab_Fault_kNoEntry);
    return nullptr;
  }
  auto* entry = static_cast<ABNeoEntry*>(found);
  if (slot) {
    entry->TakeStoreLocale(SortLocale(), Charset());
    if (*slot) (*slot)->release();
    *slot = entry;  // the look-up's reference stays with the cache
    // Two references are now needed, one for the slot and one for the caller. Without this one the
    // caller's release would leave the slot pointing at an entry it no longer owns.
    entry->addRef();
  }
  return entry;
}

void ab_NeoStore::ForgetCachedEntry(NeoID entryId) {
  if (!mNeo_RowCache) return;
  ABNeoEntry*& slot = mNeo_RowCache[RowCacheSlot(entryId)];
  // The slot may hold another entry that hashes to the same place; that one stays.
  if (slot && slot->getID() == entryId) {
    NeoDatabaseScope scope(mNeo_Db);
    slot->release();
    slot = nullptr;
  }
}

void ab_NeoStore::ReleaseRowCache() {
  if (!mNeo_RowCache) return;
  // Releasing may drop the last reference to an entry, so it is done with the entry's own database
  // current.
  NeoDatabaseScope scope(mNeo_Db);
  for (uint32_t i = 0; i < kRowCacheSlots; ++i)
    if (ABNeoEntry* entry = mNeo_RowCache[i]) {
      // The slot is emptied before the release, so the cache at no point holds a pointer whose
      // reference is gone. The array itself is kept and fills again on later lookups.
      mNeo_RowCache[i] = nullptr;
      entry->release();
    }
}

void ab_NeoStore::CloseObject(ab_Env* ev) {
  // The state test turns a repeated close into a no-op.
  if (IsOpenObject()) {
    MarkClosing();
    CloseNeoStore(ev);
    MarkShut();
  }
}

void ab_NeoStore::CloseNeoStore(ab_Env* ev) {
  // Cached entries belong to the database, so they go first, while it still exists. With the array
  // gone as well, CachedEntry falls back to plain lookups.
  ReleaseRowCache();
  delete[] mNeo_RowCache;
  mNeo_RowCache = nullptr;
  if (mNeo_Db) CloseDatabase(ev);
  if (ab_Table* top = mNeo_TopTable) {
    // The member is cleared before the table closes, so nothing reached from the close can get the
    // dying table back through the store.
    mNeo_TopTable = nullptr;
    top->CloseObject(ev);
    top->ReleaseObject(ev);
  }
  CloseStore(ev);
}

void ab_NeoStore::OpenStoreContent(ab_Env* ev) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kStoreNotOpen);
    return;
  }
  if (IsContentOpen()) {
    ev->NewModelFault(ab_Fault_kContentOpen);
    return;
  }
  OpenDatabase(ev);
}

void ab_NeoStore::OpenDatabase(ab_Env* ev) {
  CNeoDatabase* saved = NeoCurrentDatabase();
  // The content counts as shut until every step below has succeeded, so an early return leaves the
  // store closed.
  mStore_ContentState = ab_Store_kContentShut;
  mNeo_Created = 0;
  if (mNeo_Db) {
    ev->NewModelFault(ab_Fault_kDatabasePresent);
    return;
  }
  if (!mStore_FileName) {
    ev->NewModelFault(ab_Fault_kNoFileNameForDb);
    return;
  }
  if (!*mStore_FileName) {
    ev->NewModelFault(ab_Fault_kEmptyFileName);
    return;
  }
  // The kind is settled before any database object exists. The creation further down is reached
  // only for a name classed as native, and that includes a file that does not exist yet.
  switch (AB_Store_KindOfFile(mStore_FileName, ev)) {
    case AB_FileKind_kNative: break;
    case AB_FileKind_kImport: ev->NewModelFault(ab_Fault_kMustImport); return;
    case AB_FileKind_kNewer: ev->NewModelFault(ab_Fault_kNewerFormat); return;
    default: ev->NewModelFault(ab_Fault_kUnknownFileKind); return;
  }
  NeoKitSetUp();
  ABNeo_EnsureRegistered();
  mNeo_Db = Make<CNeoDatabase>(ev, 1175u);
  if (!mNeo_Db) return;
  mNeo_Db->setAppFormatNumber(ABNeo_kCurrentVersion);
  // The new database has to be current while it is created, opened and filled; the last line of
  // the method puts the earlier one back.
  NeoMakeDatabaseCurrent(mNeo_Db);
  mNeo_Db->setFileName(mStore_FileName);
  if (!mNeo_Db->fileExists()) {
    // This also decides later whether the info object is made new or looked up.
    mNeo_Created = ab_NeoStore_kCreated;
    if (NeoCatch([&] { mNeo_Db->createFile(); })) ev->NewModelFault(ab_Fault_kCreateFailed);
  }
  // The indexes are declared before the open, so that the open and the reconcile step below
  // already know them.
  if (ev->Good() && NeoCatch([] { RegisterIndexes(); })) ev->NewModelFault(ab_Fault_kOpenFailed);
  int32_t result = 0;
  // The open can fail in two ways, by an exception or by a nonzero result. Both end as the same
  // fault.
  if (ev->Good() && NeoCatch([&] { result = mNeo_Db->open(O_RDWR); })) ev->NewModelFault(ab_Fault_kOpenFailed);
  if (ev->Good() && result != 0) ev->NewModelFault(ab_Fault_kOpenFailed);
  // The kit number must equal the one given to the constructor above, and the application number
  // the one set on the database. A file written with other numbers is refused here even though it
  // opened.
  if (ev->Good() && (mNeo_Db->getOutputFormat()->kitFormat() != 1175 ||
                     mNeo_Db->getOutputFormat()->appNumber() != ABNeo_kCurrentVersion))
    ev->NewModelFault(ab_Fault_kWrongFormat);
  // A file from before an index was declared gets it built now.
  if (ev->Good() && NeoCatch([&] { mNeo_Db->reconcileIndexes(); })) ev->NewModelFault(ab_Fault_kOpenFailed);
  if (ev->Good()) {
    if (mNeo_Created) {
      mNeo_Info = Make<ABNeoABInfo>(ev);
      // The info object is stored and committed at once, so a newly created file already holds it
      // before any entry is added.
      if (mNeo_Info && NeoCatch([&] {
            mNeo_Info->SetFlag(true);
            mNeo_Db->insertObject(mNeo_Info);
            mNeo_Db->commit();
          }))
        ev->NewModelFault(ab_Fault_kCommitFailed);
    } else {
      // In an existing file the info object is fetched by id 1. A failed lookup raises no fault;
      // mNeo_Info simply stays null.
      NeoCatch([&] { mNeo_Info = static_cast<ABNeoABInfo*>(NeoLookupObject(mNeo_Db, ABNeo_kInfoClass, 1, false)); });
    }
  }
  if (ev->Good()) {
    mStore_ContentState = ab_Store_kContentOpen;
  } else if (mNeo_Db) {
    // The info object is released before its database is closed and deleted. Clearing mNeo_Db also
    // lets a later open pass the test for a database already present.
    if (mNeo_Info) mNeo_Info->release();
    mNeo_Info = nullptr;
    NeoCatch([&] { mNeo_Db->close(false); });
    delete mNeo_Db;
    mNeo_Db = nullptr;
    if (NeoCurrentDatabase() == nullptr || saved == nullptr) saved = nullptr;
  }
  // Even after success the store's database is not left current; later work makes it current
  // through a frame or a scope.
  NeoMakeDatabaseCurrent(saved);
}

void ab_NeoStore::CloseDatabase(ab_Env* ev) {
  ReleaseRowCache();
  mStore_ContentState = ab_Store_kContentShut;
  if (mNeo_Info) {
    mNeo_Info->release();
    mNeo_Info = nullptr;
  }
  if (CNeoDatabase* db = mNeo_Db) {
    // The member is cleared first, so the store no longer offers a database that is being torn
    // down.
    mNeo_Db = nullptr;
    CNeoDatabase* saved = NeoCurrentDatabase();
    NeoMakeDatabaseCurrent(db);
    // The result is kept and reported only after the delete, so the object is freed even when
    // closing fails.
    bool failed = NeoCatch([&] { db->close(false); });
    delete db;
    // If the closed database was the current one, restoring it would leave a dangling pointer, so
    // null is set instead.
    NeoMakeDatabaseCurrent(saved == db ? nullptr : saved);
    if (failed) ev->NewModelFault(ab_Fault_kCloseFailed);
  }
}

void ab_NeoStore::CloseStoreContent(ab_Env* ev) {
  ReleaseRowCache();
  if (IsOpenObject() && IsContentOpen()) {
    // A batch still open commits what it deferred.
    if (mNeo_Pending && mNeo_Db) CommitNow(ev);
    CloseDatabase(ev);
  }
}

void ab_NeoStore::CommitNow(ab_Env* ev) {
  // The scope makes this usable without a frame, as CloseStoreContent does. Only commits that
  // succeed are counted.
  NeoDatabaseScope scope(mNeo_Db);
  if (NeoCatch([&] { mNeo_Db->commit(); })) ev->NewModelFault(ab_Fault_kCommitFailed);
  else ++mNeo_Commits;
}

bool ab_NeoStore::CommitPending(AB_NeoDbFrame& frame, ab_Env* ev) {
  if (!frame.Store()) {
    ev->NewModelFault(ab_Fault_kFrameNoStore);
    return false;
  }
  if (!frame.Database()) {
    ev->NewModelFault(ab_Fault_kFrameNoDatabase);
    return false;
  }
  // In a batch the call only counts until the interval is reached, so true can mean deferred
  // rather than written. Outside a batch every call commits.
  if (mNeo_BatchTag == ab_NeoStore_kBatch) {
    if (++mNeo_Pending < mNeo_Interval) return true;
    mNeo_BatchCommitted += mNeo_Pending;
    // The interval grows with the rows committed so far. Starting at 75, the commits come after
    // 75, 150 and 300 rows in total, since the interval goes 75, 75, 150, 300, and so on; growth
    // stops at 5000.
    mNeo_Interval = std::max(mNeo_Interval, std::min<uint32_t>(mNeo_BatchCommitted, 5000));
    mNeo_Pending = 0;
  }
  CommitNow(ev);
  return ev->Good();
}

void ab_NeoStore::SaveStoreContent(ab_Env* ev) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return;
  // The batch state is copied because the code below changes it just for this one save and then
  // puts it back.
  int32_t depth = mNeo_BatchDepth;
  uint32_t tag = mNeo_BatchTag, interval = mNeo_Interval, pending = mNeo_Pending;
  if (mNeo_BatchTag == ab_NeoStore_kBatch) {
    --mNeo_BatchDepth;
    // In a single batch, clearing the tag makes CommitPending write at once instead of counting.
    // In a nested batch the tag stays, and the save is counted like any other change.
    if (depth <= 1) mNeo_BatchTag = mNeo_Interval = 0;
  }
  CommitPending(frame, ev);
  mNeo_BatchDepth = depth;
  mNeo_BatchTag = tag;
  mNeo_Interval = interval;
  // The pending count is restored even after a commit, so the EndBatch that follows still commits
  // and still reports all the deferred rows.
  mNeo_Pending = pending;
}

uint32_t ab_NeoStore::BeginBatch(ab_Env* ev, uint32_t interval) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  ++mStore_Counters[2];
  // The interval is kept between 50 and 5000: a request for 10 gives 50 and one for 9000 gives
  // 5000. The value in force is returned.
  if (interval < 50) interval = 50;
  if (interval > 5000) interval = 5000;
  // Only the outermost batch restarts the running total that drives the growth of the interval.
  // The interval itself is replaced by each call, nested ones too.
  if (++mNeo_BatchDepth == 1) mNeo_BatchCommitted = 0;
  mNeo_BatchTag = ab_NeoStore_kBatch;
  mNeo_Interval = interval;
  return interval;
}

void ab_NeoStore::EndBatch(ab_Env* ev) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return;
  }
  bool wasOpen = mNeo_BatchTag == ab_NeoStore_kBatch;
  // Here depth is the level before the decrement, so 1 means the outermost batch. An unmatched
  // call sees 0 or less, and the reset below keeps the counter from going negative.
  int32_t depth = mNeo_BatchDepth--;
  if (depth <= 1) {
    mNeo_BatchDepth = 0;
    mNeo_BatchTag = 0;
    mNeo_Interval = 0;
  }
  // Single row notices are suppressed during a batch, so its end commits what is left and sends
  // one all-rows change carrying the number of rows deferred since the last commit.
  if (wasOpen && depth <= 1 && mNeo_Pending) {
    AB_NeoDbFrame frame(ev, this);
    if (ev->Bad()) return;
    uint32_t deferred = mNeo_Pending;
    // The direct commit is used because the rows were already counted when they were deferred;
    // CommitPending is for a new change.
    CommitNow(ev);
    mNeo_Pending = 0;
    ab_Change change(ab_Usage::GetStack(), this, ab_Change_kAllRows);
    change.mChange_Count = static_cast<int32_t>(deferred);
    ChangeModel(ev, &change);
  }
}

uint32_t ab_NeoStore::GrowSizeHint(ab_Env* ev, uint32_t amount) { return ab_Store::GrowSizeHint(ev, amount); }
uint32_t ab_NeoStore::ShrinkSizeHint(ab_Env* ev, uint32_t amount) { return ab_Store::ShrinkSizeHint(ev, amount); }
uint32_t ab_NeoStore::GetSizeHint(ab_Env* ev) { return ab_Store::GetSizeHint(ev); }

bool ab_NeoStore::ImportBinaryDb(ab_Env* ev, ab_File* file, ab_Thumb* thumb) {
  if (!file || file->GetFormat() != ab_File_kBinary) {
    ev->NewModelFault(ab_Fault_kNotBinaryFile);
    return false;
  }
  return ImportDbStep(ev, file, thumb);
}

// This runs the same step as the binary import and differs only in the file format it accepts.
bool ab_NeoStore::ImportCurrentDb(ab_Env* ev, ab_File* file, ab_Thumb* thumb) {
  if (!file || file->GetFormat() != ab_File_kNative) {
    ev->NewModelFault(ab_Fault_kNotNativeFile);
    return false;
  }
  return ImportDbStep(ev, file, thumb);
}

namespace {
// A source list's members into the new list: each member found again in
// the target (or stored there) and added to the new list's members.
void CopyMembersInto(ab_Env* ev, ABNeoListEntry* list, ab_Filter* filter, CNeoDatabase* source, ab_Row* row,
                     uint32_t listRowId) {
  ab_Table* table = row->Table();
  ab_Table* members = table ? AB_Table_AcquireChildTable(table, ev->AsHandle(), listRowId) : nullptr;
  if (!members) return;
  // The ids are copied out first, so the source database need not stay current while members are
  // stored in the target.
  std::vector<NeoID> ids;
  {
    NeoDatabaseScope scope(source);  // the member list loads from its own file
    NeoCatch([&] { ids = list->Members().ids(); });
  }
  for (NeoID id : ids) {
    // A fault ends the loop but not the function, so the members table is still closed and
    // released below.
    if (ev->Bad()) break;
    CNeoPersist* found = nullptr;
    {
      // The source is current only for the read. The search and the insert further down need the
      // earlier database back.
      NeoDatabaseScope scope(source);
      NeoCatch([&] { found = NeoLookupObject(source, ABNeo_kEntryClass, id, true); });
      if (found) {
        // The caller's row serves as scratch space, and each member overwrites it. The caller must
        // not expect its old cells afterwards.
        row->ClearCells(ev);
        static_cast<ABNeoEntry*>(found)->PutIntoRow(ev, row, 16384, true);
      }
    }
    if (!found) continue;
    found->release();
    if (filter) row->ConvertCharsets(ev, filter);
    uint32_t rowId = row->FindTableRow(ev);
    // A new row is made only when no matching one exists, so a member already stored in the target
    // is linked rather than stored again.
    if (!rowId && ev->Good()) rowId = AB_Row_NewTableRow(row, ev->AsHandle(), 0);
    if (rowId && ev->Good()) AB_Table_AddRow(members, ev->AsHandle(), rowId);
  }
  members->CloseObject(ev);
  members->ReleaseObject(ev);
}
}  // namespace

bool ab_NeoStore::ImportDbStep(ab_Env* ev, ab_File* file, ab_Thumb* thumb) {
  // A limit of zero would let a step finish without progress, so it becomes 1. A negative value
  // means no limit.
  if (thumb->mThumb_MaxRows == 0) thumb->mThumb_MaxRows = 1;
  auto* source = dynamic_cast<ab_NeoDbFile*>(file);
  if (!source || !source->IsSource()) {
    ev->NewModelFault(ab_Fault_kNotDbSource);
    return false;
  }
  // A source that never opened, for instance because the file was missing, ends the import at once
  // without a fault.
  if (!source->Source()) {
    thumb->mThumb_Phase = 3;
    return false;
  }
  // Phase 0 is not started, 1 is under way and 3 is finished. A finished import may be called
  // again and just returns false.
  if (thumb->mThumb_Phase > 2) return false;
  if (thumb->mThumb_Phase == 0) {
    thumb->mThumb_Phase = 1;
    thumb->mThumb_FileSize = source->FileBlockCount(ev);
    thumb->mThumb_FilePos = 0;
  }
  ab_Table* top = GetTopTable(ev);
  if (!top) return false;
  BeginModelFlux(ev);
  // The batch groups the commits and holds back row notices. It must be matched by the EndBatch
  // below, which is why nothing between them returns.
  BeginBatch(ev, 75);
  ab_Row row(ev, ab_Usage::GetStack(), top, 64);
  ab_Filter* filter = nullptr;
  uint32_t done = 0;
  while (ev->Good() && source->HasEntries() &&
         (thumb->mThumb_MaxRows < 0 || done < static_cast<uint32_t>(thumb->mThumb_MaxRows))) {
    ++thumb->mThumb_FilePos;
    // Both counters move before the lookup, so an entry that cannot be loaded still uses up its
    // turn and the import passes on to the next one.
    ++done;
    CNeoPersist* found = nullptr;
    {
      NeoDatabaseScope scope(source->Source());
      NeoCatch([&] { found = NeoLookupObject(source->Source(), ABNeo_kEntryClass, source->CurrentId(), true); });
      if (found) {
        row.ClearCells(ev);
        static_cast<ABNeoEntry*>(found)->PutIntoRow(ev, &row, 16384, true);
      }
    }
    if (found) {
      auto* entry = static_cast<ABNeoEntry*>(found);
      uint16_t from = static_cast<uint16_t>(entry->StoredCharset());
      // The filter is made only when an entry first needs it and then serves the rest of the step.
      // A stored charset of 0 means unknown, and such an entry is copied unconverted.
      if (from && from != Charset() && !filter) filter = Make<ab_Filter>(ev, ev, ab_Usage::GetHeap(), from, Charset());
      if (filter && from && from != Charset()) row.ConvertCharsets(ev, filter);
      uint32_t id = ev->Good() ? AB_Row_NewTableRow(&row, ev->AsHandle(), 0) : 0;
      // Members can be attached only once the list has a row id in the target. The row is
      // overwritten in the process, which does no harm because its cells are already stored.
      if (id && !entry->IsLeaf())
        CopyMembersInto(ev, static_cast<ABNeoListEntry*>(entry), filter, source->Source(), &row, id);
      found->release();
      ++thumb->mThumb_RowsDone;
    }
    source->Next();
  }
  row.CloseObject(ev);
  // With 5 entries and a limit of 2 the steps copy 2, 2 and 1; the first two return true and the
  // third sets phase 3 and returns false.
  if (!source->HasEntries()) thumb->mThumb_Phase = 3;
  EndBatch(ev);
  EndModelFlux(ev);
  if (filter) filter->ReleaseObject(ev);
  ++thumb->mThumb_StepCount;
  return thumb->mThumb_Phase < 3;
}

// ab_NeoDbFile

ab_NeoDbFile::ab_NeoDbFile(ab_Env* ev, const ab_Usage& usage, const char* fileName, bool current) : ab_File(usage) {
  // The tag marks the object as a database source for as long as it is usable; CloseSource sets it
  // to 0.
  mDb_Tag = kTag;
  SetFormat(current ? ab_File_kNative : ab_File_kBinary);
  SetFileName(ev, fileName);
  OpenSource(ev, fileName, current);
}

ab_NeoDbFile::~ab_NeoDbFile() {
  // This covers an object destroyed without CloseObject, since CloseSource clears the pointer. No
  // environment is at hand, so a failed close goes unreported.
  if (mDb_Source) {
    NeoCatch([&] { mDb_Source->close(false); });
    delete mDb_Source;
  }
}

void ab_NeoDbFile::OpenSource(ab_Env* ev, const char* fileName, bool) {
  NeoKitSetUp();
  ABNeo_EnsureRegistered();
  CNeoDatabase* saved = NeoCurrentDatabase();
  CNeoDatabase* db = Make<CNeoDatabase>(ev);
  if (!db) return;
  NeoMakeDatabaseCurrent(db);
  db->setFileName(fileName);
  int32_t result = -1;
  // The order matters: a missing file stops the test before the open is tried.
  bool failed = !db->fileExists() || NeoCatch([&] { result = db->open(O_RDWR); }) || result != 0;
  if (failed) {
    // Only a file that exists but will not open is a fault. A missing one just leaves mDb_Source
    // null, which ImportDbStep takes as the end of the import.
    if (db->fileExists()) ev->NewModelFault(ab_Fault_kOpenFailed);
    NeoCatch([&] { db->close(false); });
    delete db;
    NeoMakeDatabaseCurrent(saved);
    return;
  }
  // Entries in id order, so a step resumes where the last one stopped.
  ForEachEntry(db, [&](ABNeoEntry* e) { mDb_Ids.push_back(e->getID()); });
  std::sort(mDb_Ids.begin(), mDb_Ids.end());
  mDb_Source = db;
  SetOwns(true);
  SetActive(true);
  NeoMakeDatabaseCurrent(saved);
}

void ab_NeoDbFile::CloseSource(ab_Env* ev) {
  if (CNeoDatabase* db = mDb_Source) {
    mDb_Source = nullptr;
    // This must be asked before the delete. If the closed database was current, the current one is
    // then set to null so that no dangling pointer stays behind.
    bool current = NeoCurrentDatabase() == db;
    if (NeoCatch([&] { db->close(false); })) ev->NewModelFault(ab_Fault_kCloseFailed);
    delete db;
    if (current) NeoMakeDatabaseCurrent(nullptr);
  }
  mDb_Tag = 0;
}

void ab_NeoDbFile::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    CloseSource(ev);
    MarkShut();
  }
}

// The content is reached through the database and not as a byte stream, so the stream calls all
// raise a fault; those with a result return 0.
uint32_t ab_NeoDbFile::FileLength(ab_Env* ev) { return ev->NewModelFault(ab_Fault_kRefusedOnDbFile), 0; }
uint32_t ab_NeoDbFile::FileTell(ab_Env* ev) { return ev->NewModelFault(ab_Fault_kRefusedOnDbFile), 0; }
uint32_t ab_NeoDbFile::FileRead(ab_Env* ev, void*, uint32_t) { return ev->NewModelFault(ab_Fault_kRefusedOnDbFile), 0; }
uint32_t ab_NeoDbFile::FileSeek(ab_Env* ev, uint32_t) { return ev->NewModelFault(ab_Fault_kRefusedOnDbFile), 0; }
uint32_t ab_NeoDbFile::FileWrite(ab_Env* ev, const void*, uint32_t) {
  return ev->NewModelFault(ab_Fault_kRefusedOnDbFile), 0;
}
void ab_NeoDbFile::FileFlush(ab_Env* ev) { ev->NewModelFault(ab_Fault_kRefusedOnDbFile); }

void ab_NeoStore::SendRowNotice(ab_Env* ev, uint32_t tableId, uint32_t rowId, uint32_t mask, int32_t position,
                                bool withPosition) {
  // Inside a batch single notices are dropped, and EndBatch sends one change for the rows
  // together.
  if (mNeo_BatchDepth > 0) return;
  ab_Change change(ab_Usage::GetStack(), this, mask);
  change.mChange_RowId = rowId;
  change.mChange_Count = 1;
  change.mChange_ModelId = tableId;
  change.mChange_Position = position;
  // Counter 0 takes the notices with a position, used for added and cut rows, and counter 1 those
  // for rows changed in place.
  ++mStore_Counters[withPosition ? 0 : 1];
  ChangeModel(ev, &change);
}

ab_Table* ab_NeoStore::MakeTopTable(ab_Env* ev) {
  uint32_t id = AB_ModelCounters::Get().NewPartId();
  ab_Table* table = ab_Table::NewTopTable(ev, id, this, ab_Table_kTop);
  if (!table) return nullptr;
  auto* set = AB_NewNeoTopRowSet(ev, id, this, table, AB_ModelCounters::Get().sCounters_DefaultSortColumn);
  if (set) {
    table->SetRowSet(ev, set);
    // The row set has been handed to the table, so the reference from its creation is given up
    // here. The row content below is treated alike.
    set->ReleaseObject(ev);
  }
  auto* content = ev->Good() ? Make<ab_NeoRowContent>(ev, ev, this, table) : nullptr;
  if (content) {
    table->SetRowContent(ev, content);
    content->ReleaseObject(ev);
  }
  // A fault in any step above discards the whole table, so callers never see one without its row
  // set or content.
  if (ev->Bad()) {
    table->CloseObject(ev);
    table->ReleaseObject(ev);
    return nullptr;
  }
  return table;
}

ab_Table* ab_NeoStore::GetTopTable(ab_Env* ev) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return nullptr;
  }
  // The table is made on first use, and a failure leaves the pointer null so that the next call
  // tries again. The store keeps the reference; callers who want their own use AcquireTopTable.
  if (!mNeo_TopTable) mNeo_TopTable = MakeTopTable(ev);
  return mNeo_TopTable;
}

ab_Table* ab_NeoStore::AcquireTopTable(ab_Env* ev) {
  ab_Table* t = GetTopTable(ev);
  return t && t->AcquireObject(ev) ? t : nullptr;
}

// ab_NeoRowContent

ab_NeoRowContent::ab_NeoRowContent(ab_Env* ev, ab_Store* store, ab_Table* table)
    : ab_RowContent(ev, ab_Usage::GetHeap(), store, table) {}

namespace {
ab_NeoStore* NeoStoreOf(AB_NeoDbFrame& frame) { return frame.Store(); }

// The first entry whose tag matches text without case (first 31 bytes),
// referenced.
ABNeoEntry* FindByTag(AB_NeoDbFrame& frame, NeoTag tag, const std::string& text) {
  ab_NeoStore* store = NeoStoreOf(frame);
  CNeoStringSelect select(tag, text.substr(0, 31).c_str(), store->SortLocale(), store->Charset());
  CNeoPersist* found = nullptr;
  NeoCatch(
      [&] { found = static_cast<CNeoPersist*>(NeoFindObject(frame.Database(), ABNeo_kEntryClass, &select, true)); });
  return static_cast<ABNeoEntry*>(found);
}

// The stored entry a new row merges into: the same e-mail byte for byte, or
// without e-mail the same full name.
ABNeoEntry* FindDuplicate(AB_NeoDbFrame& frame, ab_Env* ev, ab_Row* row) {
  ab_NeoStore* store = NeoStoreOf(frame);
  // With merging turned off no row counts as a duplicate, so NewRow always stores a new entry.
  if (store->IsNoMerge()) return nullptr;
  NeoTag tag = 0;
  const char* value = row->GetValue(ev, AB_Column_kEmail);
  // An e-mail takes precedence: when the row has one, the name is not tried, even if no entry with
  // that e-mail is found.
  if (value) tag = kMail;
  else if ((value = row->GetValue(ev, AB_Column_kFullName))) tag = kCn;
  if (!tag) return nullptr;
  // A case-insensitive key of 31 bytes finds candidates; only an equal full
  // value makes the same person.
  ABNeoEntry* found = FindByTag(frame, tag, value);
  // The search ignores case and anything past byte 31, so a stored "ANN LEE" can turn up for "Ann
  // Lee". The exact comparison rejects it, and its reference is dropped.
  if (found && std::strcmp(found->FieldText(tag), value) != 0) {
    found->release();
    found = nullptr;
  }
  return found;
}

uint32_t WriteCells(ab_Env* ev, ABNeoEntry* entry, ab_Row* row, bool replace) {
  uint32_t n = row->CountCells();
  // The result is the mask of fields written. An empty row gives 0 before anything is cleared, and
  // NewRow takes 0 as nothing to store.
  if (n == 0) return 0;
  if (n > 128) n = 128;
  uint32_t mask = entry->SetFromCells(ev, row->Cells(), n, replace);
  // Replacing also clears each field the row did not supply: a mask of 5 keeps fields 0 and 2 and
  // clears the others. Merging leaves them alone.
  if (replace && ev->Good()) entry->ClearFields(ev, ~mask);
  return ev->Good() ? mask : 0;
}

// Every list drops the entry from its members.
void UnlinkFromLists(AB_NeoDbFrame& frame, ABNeoEntry* entry) {
  NeoPtrList lists;
  // An entry does not know its lists, so all lists are collected and searched. Each comes with a
  // reference, released at the end of its turn.
  NeoFindFirstObject(frame.Database(), ABNeo_kListClass, false, nullptr, &lists);
  for (int32_t i = 0; i < lists.count(); ++i) {
    auto* list = static_cast<ABNeoListEntry*>(lists.item(i));
    std::vector<NeoID> ids = list->Members().ids();
    if (std::find(ids.begin(), ids.end(), entry->getID()) != ids.end()) {
      list->Members().remove(entry);
      // Only lists that really held the entry are marked as changed, so the commit does not
      // rewrite the others.
      list->noteChange(kNeoChanged);
    }
    list->release();
  }
}
}  // namespace

uint32_t ab_NeoRowContent::FindRowByDistName(ab_Env* ev, const char* text) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad() || !text) return 0;
  // Distinguished names are compared whole.
  uint32_t id = 0;
  NeoCatch([&] {
    ForEachEntry(frame.Database(), [&](ABNeoEntry* e) {
      // The walk cannot stop early, so the test on id keeps the first match and skips the
      // comparison for the remaining entries.
      if (!id && strcasecmp(e->FieldText(kDn), text) == 0) id = e->getID() * 8;
    });
  });
  return id;
}

uint32_t ab_NeoRowContent::FindMatchingRow(ab_Env* ev, ab_Row* row) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return 0;
  // This is the same test NewRow uses, so a nonzero result names the row that NewRow would merge
  // into.
  ABNeoEntry* dup = FindDuplicate(frame, ev, row);
  uint32_t id = dup ? dup->getID() * 8 : 0;
  if (dup) dup->release();
  return id;
}

uint32_t ab_NeoRowContent::NewRow(ab_Env* ev, ab_Row* row) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return 0;
  ab_NeoStore* store = frame.Store();
  if (ABNeoEntry* dup = FindDuplicate(frame, ev, row)) {
    uint32_t id = dup->getID() * 8;
    MergeRow(ev, row, id, dup, frame);
    dup->release();
    return ev->Good() ? id : 0;
  }
  ABNeoEntry* entry = nullptr;
  if (row->IsList(ev)) entry = Make<ABNeoListEntry>(ev, store->SortLocale(), store->Charset());
  else entry = Make<ABNeoTuple>(ev, store->SortLocale(), store->Charset());
  if (!entry) return 0;
  uint32_t id = 0;
  // The cells are written before the insert, so the indexes take the entry with its final keys.
  uint32_t mask = WriteCells(ev, entry, row, true);
  if (mask && ev->Good()) {
    if (NeoCatch([&] { frame.Database()->insertObject(entry); })) ev->NewModelFault(ab_Fault_kCommitFailed);
    entry->noteChange(kNeoChanged);
    store->NoteEntriesChanged();
    // The row id is formed only after the insert. In a batch CommitPending normally just counts
    // the row, and the id is returned before it is on disk.
    if (ev->Good() && store->CommitPending(frame, ev)) id = entry->getID() * 8;
  }
  entry->release();
  // The position lookup is skipped in a batch, where SendRowNotice would drop the result anyway.
  if (id && store->BatchDepth() == 0)
    store->SendRowNotice(ev, PartId(), id, ab_Change_kAddRow, static_cast<int32_t>(PositionOfRow(ev, id)), true);
  return ev->Good() ? id : 0;
}

bool ab_NeoRowContent::CutRow(ab_Env* ev, uint32_t rowId) {
  ab_NeoStore* store = static_cast<ab_NeoStore*>(GetPartStore());
  // The position must be found before the removal, because afterwards the row has none. In a batch
  // it is not needed and stays 0.
  uint32_t pos = store && store->BatchDepth() == 0 ? PositionOfRow(ev, rowId) : 0;
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return false;
  ABNeoEntry* entry = AB_NeoEntryOfRow(frame, ev, rowId);
  if (!entry) return false;
  UnlinkFromLists(frame, entry);
  // The cache must let go of the entry, or a later lookup of this row would still find it. The
  // reference held here keeps it alive for the removal.
  frame.Store()->ForgetCachedEntry(entry->getID());
  if (NeoCatch([&] { frame.Database()->removeObject(entry); })) ev->NewModelFault(ab_Fault_kCommitFailed);
  entry->release();
  frame.Store()->NoteEntriesChanged();
  if (ev->Good()) frame.Store()->CommitPending(frame, ev);
  if (ev->Good()) frame.Store()->SendRowNotice(ev, PartId(), rowId, ab_Change_kCutRow, static_cast<int32_t>(pos), true);
  return ev->Good();
}

uint32_t ab_NeoRowContent::CopyRow(ab_Env* ev, ab_RowContent* other, uint32_t rowId) {
  if (other == this) return 0;
  if (!ContentTable() || !other->ContentTable()) {
    ev->NewModelFault(ab_Fault_kRowNoTable);
    return 0;
  }
  // Two tables of one store share their entries, so the row is only added to this table's row set.
  // The result is 0 because no new row was made.
  if (other->GetPartStore() == GetPartStore()) {
    if (ab_RowSet* set = ContentTable()->RowSetPart()) set->AddRow(ev, rowId, 0);
    return 0;
  }
  ab_Row scratch(ev, ab_Usage::GetStack(), other->ContentTable(), 64);
  uint32_t id = 0;
  uint16_t from = other->GetPartStore()->Charset(), to = GetPartStore()->Charset();
  ab_Filter filter(ev, ab_Usage::GetStack(), from, to);
  // The filter is always built but used only when the charsets differ.
  ab_Filter* convert = from != to ? &filter : nullptr;
  if (other->ReadRowLimited(ev, &scratch, rowId, 16384)) {
    if (convert) scratch.ConvertCharsets(ev, convert);
    if (ev->Good()) id = NewRow(ev, &scratch);
    // Members are copied after NewRow because they need the id of the list in this store.
    if (id && scratch.IsList(ev)) CopyListMembers(ev, convert, other, rowId, other->ContentTable(), id, ContentTable());
  }
  filter.CloseObject(ev);
  scratch.CloseObject(ev);
  return ev->Good() ? id : 0;
}

bool ab_NeoRowContent::ReadRowLimited(ab_Env* ev, ab_Row* row, uint32_t rowId, uint32_t maxSize) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return false;
  // The row is emptied before the lookup, so a failed read leaves no cells from an earlier one.
  if (!row->ClearCells(ev)) return false;
  ABNeoEntry* entry = AB_NeoEntryOfRow(frame, ev, rowId);
  if (!entry) return false;
  entry->PutIntoRow(ev, row, maxSize > 32767 ? 32767 : maxSize, true);
  entry->release();
  return ev->Good();
}

bool ab_NeoRowContent::ReadRow(ab_Env* ev, ab_Row* row, uint32_t rowId) {
  // The large limit stands for no limit of its own; ReadRowLimited cuts it to 32767.
  return ReadRowLimited(ev, row, rowId, 0x3FFFFFFF);
}

bool ab_NeoRowContent::ResetRow(ab_Env* ev, ab_Row* row, uint32_t rowId) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return false;
  ABNeoEntry* entry = AB_NeoEntryOfRow(frame, ev, rowId);
  if (!entry) return false;
  // The entry leaves the database before its fields change and goes back afterwards, so no index
  // keeps it under its old keys. Unlike MergeRow, this is done without asking whether the keys
  // changed.
  NeoCatch([&] { frame.Database()->removeObject(entry); });
  WriteCells(ev, entry, row, true);
  NeoCatch([&] { frame.Database()->insertObject(entry); });
  entry->noteChange(kNeoChanged);
  entry->release();
  frame.Store()->NoteEntriesChanged();
  if (ev->Good()) frame.Store()->CommitPending(frame, ev);
  if (ev->Good()) frame.Store()->SendRowNotice(ev, PartId(), rowId, ab_Change_kPutRow, 0, false);
  return ev->Good();
}

bool ab_NeoRowContent::UpdateRow(ab_Env* ev, ab_Row* row, uint32_t rowId) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return false;
  ABNeoEntry* entry = AB_NeoEntryOfRow(frame, ev, rowId);
  if (!entry) return false;
  // Fields the row does not mention keep their values, which is the difference from ResetRow.
  MergeRow(ev, row, rowId, entry, frame);
  entry->release();
  return ev->Good();
}

bool ab_NeoRowContent::MergeRow(ab_Env* ev, ab_Row* row, uint32_t rowId, ABNeoEntry* entry, AB_NeoDbFrame& frame) {
  // Keys that change take the entry out of its indexes for the rewrite.
  bool keys = entry->KeysDifferFromRow(ev, row);
  if (keys) NeoCatch([&] { frame.Database()->removeObject(entry); });
  WriteCells(ev, entry, row, false);
  if (keys) NeoCatch([&] { frame.Database()->insertObject(entry); });
  entry->noteChange(kNeoChanged);
  frame.Store()->NoteEntriesChanged();
  if (ev->Good()) frame.Store()->CommitPending(frame, ev);
  // The notice tells listeners whether key fields changed, and with them possibly the sort order,
  // or only other fields. The entry's reference stays with the caller.
  if (ev->Good())
    frame.Store()->SendRowNotice(ev, PartId(), rowId, keys ? ab_Change_kKeysChanged : ab_Change_kPutRow, 0, false);
  return ev->Good();
}

uint32_t ab_NeoRowContent::ContentHook10(ab_Env* ev, uint32_t rowId) {
  AB_NeoDbFrame frame(ev, this);
  // The row is looked up first, so a bad row id gets its own fault and only a valid row gets the
  // one for an unsupported call.
  if (ABNeoEntry* e = ev->Good() ? AB_NeoEntryOfRow(frame, ev, rowId) : nullptr) {
    e->release();
    ev->NewModelFault(ab_Fault_kNotSupported);
  }
  return 0;
}

uint32_t ab_NeoRowContent::ContentHook13(ab_Env* ev, uint32_t rowId) { return ContentHook10(ev, rowId); }

uint32_t ab_NeoRowContent::CountMembers(ab_Env* ev, uint32_t rowId) {
  AB_NeoDbFrame frame(ev, this);
  ABNeoEntry* e = ev->Good() ? AB_NeoEntryOfRow(frame, ev, rowId) : nullptr;
  // Zero is returned both for a failure and for an entry that is no list or has no members; ev
  // tells them apart.
  if (!e) return 0;
  uint32_t n = e->classNumber() == ABNeo_kListClass
                   ? static_cast<uint32_t>(static_cast<ABNeoListEntry*>(e)->Members().ids().size())
                   : 0;
  e->release();
  return n;
}

ab_RowSet* ab_NeoRowContent::AcquireChildren(ab_Env* ev, uint32_t rowId) {
  AB_NeoDbFrame frame(ev, this);
  ABNeoEntry* e = ev->Good() ? AB_NeoEntryOfRow(frame, ev, rowId) : nullptr;
  if (!e) return nullptr;
  bool list = e->classNumber() == ABNeo_kListClass;
  e->release();
  // An entry that is not a list gives null without a fault, so callers must not take null alone as
  // an error.
  if (!list) return nullptr;
  return AB_NewNeoChildRowSet(ev, rowId, frame.Store(), ContentTable());
}

// The lists that hold an entry are not kept: no parent table is made.
ab_RowSet* ab_NeoRowContent::AcquireParents(ab_Env* ev, uint32_t rowId) {
  AB_NeoDbFrame frame(ev, this);
  ABNeoEntry* e = ev->Good() ? AB_NeoEntryOfRow(frame, ev, rowId) : nullptr;
  if (!e) return nullptr;
  e->release();
  ev->NewModelFault(ab_Fault_kNotSupported);
  return nullptr;
}

// Opening a store

ab_Store* AB_Store_OpenStore(AB_Env h, const char* fileName, uint32_t sizeHint, const char* sortLocale,
                             uint16_t charset) {
  ab_Env* ev = ab_Env::FromHandle(h);
  // OpenDatabase makes the same check again when the content is opened, which is a separate call
  // to OpenStoreContent.
  switch (AB_Store_KindOfFile(fileName, ev)) {
    case AB_FileKind_kNative: break;
    case AB_FileKind_kImport: ev->NewModelFault(ab_Fault_kMustImport); return nullptr;
    case AB_FileKind_kNewer: ev->NewModelFault(ab_Fault_kNewerFormat); return nullptr;
    default: ev->NewModelFault(ab_Fault_kUnknownFileKind); return nullptr;
  }
  ab_NeoStore* store = Make<ab_NeoStore>(ev, ev, ab_Usage::GetHeap(), fileName, sizeHint, sortLocale, charset);
  // The constructor can raise a fault and still leave an object, so the half-made store is
  // released here instead of being returned.
  if (store && ev->Bad()) {
    store->ReleaseObject(ev);
    return nullptr;
  }
  return store;
}
