// The store on the object database, its row content and its row sets.
//
// The top row set reads counts, positions and row ids from the sort
// column's index (ids and keys live in the index entries, so no record is
// loaded); search results keep the ids found.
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

namespace {
template <class T, class... Args>
T* Make(ab_Env* ev, Args&&... args) {
  try {
    return new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
    return nullptr;
  }
}

constexpr NeoTag kCn = NeoTag4("cn  "), kMail = NeoTag4("mail"), kDn = NeoTag4("dn  "), kNick = NeoTag4("nick");

// The stored tag of a sortable column.
NeoTag SortTagOf(ab_column_uid column) {
  switch (column) {
    case AB_Column_kFullName:
    case AB_Column_kDisplayName:
    case AB_Column_kCommonName: return kCn;
    case AB_Column_kNickname: return kNick;
    case AB_Column_kFamilyName:
    case AB_Column_kSurname: return NeoTag4("sn  ");
    case AB_Column_kEmail: return kMail;
    case AB_Column_kGivenName: return NeoTag4("givn");
    default: return 0;
  }
}

void RegisterIndexes() {
  // Case-insensitive string indexes on the tags searched most and the two
  // name-order indexes, on the entry base and each entry class.
  static bool done = false;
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
  struct Walk {
    static CNeoPersist* Step(CNeoNode* leaf, int16_t index, void*, void* data) {
      CNeoPersist* object = leaf->objectAt(index);
      if (object) {
        NeoHold hold(object);
        (*static_cast<Visit*>(data))(static_cast<ABNeoEntry*>(object));
      }
      return nullptr;
    }
  };
  // The search hands its collection argument to the function as its data.
  NeoFindFirstObject(db, ABNeo_kEntryClass, true, Walk::Step, reinterpret_cast<NeoPtrList*>(&visit));
}

// The index class that keeps the entries in the order of a sort tag.
int32_t IndexClassOf(NeoTag tag) {
  if (tag == NeoTag4("givn")) return AB_kFirstLastIndexClass;
  if (tag == NeoTag4("sn  ")) return AB_kLastFirstIndexClass;
  return tag ? kNeoCIStringIndexClass : 0;
}

// One sort index of the file, read by ordinal position: ids and keys come
// from the index entries, so no entry record is loaded. Positions are
// 0-based in ascending order.
class AB_SortIndex {
 public:
  AB_SortIndex(CNeoDatabase* db, NeoTag tag)
      : mTag(tag), mAll(tag, nullptr), mIt(db, ABNeo_kEntryClass, Everything(&mAll), true, true, true) {}
  // The objects of one class alone, in id order.
  AB_SortIndex(CNeoDatabase* db, int32_t classID)
      : mTag(0), mAll(0, nullptr), mIt(db, classID, nullptr, false, true, true) {}

  uint32_t Count() { return mIt.countEntries(); }
  // The entry at ordinal n, or null.
  bool Seek(uint32_t n, CNeoNode** leaf, int16_t* index) {
    if (n >= Count()) return false;
    mIt.seekIndex(n);
    *leaf = mIt.leaf();
    *index = mIt.index();
    return *leaf && *index < (*leaf)->count();
  }
  uint32_t IdAt(uint32_t n) {
    CNeoNode* leaf = nullptr;
    int16_t index = 0;
    int32_t id = 0;
    if (!Seek(n, &leaf, &index) || !leaf->valueOfEntry(index, kNeoIDTag, kNeoTypeLong, &id)) return 0;
    return static_cast<uint32_t>(id);
  }
  // The begins-with outcome at ordinal n: 1 below text, 2 begins with it,
  // 4 above.
  int16_t CompareAt(uint32_t n, CNeoSubStringSelect* text) {
    CNeoNode* leaf = nullptr;
    int16_t index = 0;
    if (!Seek(n, &leaf, &index)) return 0;
    NeoNodeContext context;
    NeoCurrentKeyTag = mTag;
    int16_t order = 0;
    text->matchEntry(leaf, index, &order);
    return order;
  }
  // The first ordinal whose value does not sort below text (Count() when
  // none), or, with past, the first that sorts above it.
  uint32_t LowerBound(CNeoSubStringSelect* text, bool past) {
    uint32_t lo = 0, hi = Count();
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      int16_t c = CompareAt(mid, text);
      bool before = past ? c != kNeoBefore : c == kNeoAfter;
      if (before) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  // The ordinal of an entry (its key found in the tree), or -1.
  int64_t OrdinalOf(ABNeoEntry* entry) {
    int16_t classIndex = 0;
    CNeoClass* leaf = NeoFindClassEntry(ABNeo_kEntryClass, &classIndex);
    CNeoMetaClass* base = CNeoMetaClass::forClassID(ABNeo_kEntryClass);
    CNeoMetaClass* indexMeta = CNeoMetaClass::forClassID(IndexClassOf(mTag));
    if (!leaf || !base || !indexMeta || !indexMeta->indexHook()) return -1;
    NeoHold holdLeaf(leaf);
    int16_t position = base->findIndex(IndexClassOf(mTag), mTag);
    CNeoNode* root = position < 0 ? nullptr : leaf->indexRootAt(classIndex, position, false);
    if (!root) return -1;
    NeoHold holdRoot(root);
    NeoNodeContext context;
    NeoCurrentIndexClass = IndexClassOf(mTag);
    NeoCurrentIndexedClass = ABNeo_kEntryClass;
    NeoCurrentKeyTag = mTag;
    auto* key = reinterpret_cast<CNeoSelect*>(indexMeta->indexHook()(kNeoRequestKey, entry, 0, 0));
    if (!key) return -1;
    int16_t index = 0;
    CNeoNode* found = nullptr;
    NeoTry([&] { found = root->findExact(key, &index); }, [&] { delete key; });
    delete key;
    return found ? static_cast<int64_t>(found->ordinalOf(index, true)) : -1;
  }

 private:
  static CNeoSelect* Everything(CNeoStringSelect* s) {
    s->setMatchesAnything(true);
    return s;
  }
  NeoTag mTag;
  CNeoStringSelect mAll;
  CNeoIndexIterator mIt;
};

// Every entry of the file in the order of one sortable column.
class ab_NeoTopRowSet : public ab_RowSet {
 public:
  ab_NeoTopRowSet(ab_Env* ev, uint32_t id, ab_NeoStore* store, ab_Table* table, ab_column_uid sort)
      : ab_RowSet(ev, ab_Usage::GetHeap(), id, store, table), mNeo_Store(store) {
    mRowSet_SortColumn = sort;
    mRowSet_SortTag = SortTagOf(sort);
  }

  uint32_t AddRow(ab_Env*, uint32_t rowId, uint32_t) override { return rowId; }  // every entry is in it
  uint32_t RowAt(ab_Env* ev, uint32_t pos) override {
    uint32_t id = 0;
    InIndex(ev, [&](AB_SortIndex& index) {
      uint32_t c = index.Count();
      if (pos && pos <= c) id = index.IdAt(mRowSet_Ascending ? pos - 1 : c - pos) * 8;
    });
    return id;
  }
  uint32_t PositionOf(ab_Env* ev, uint32_t rowId) override {
    if (rowId == 0 || (rowId & 7) != 0) return 0;  // column tokens are no rows
    uint32_t pos = 0;
    InIndex(ev, [&](AB_SortIndex& index) {
      ABNeoEntry* entry = mNeo_Store->CachedEntry(ev, rowId / 8);
      if (!entry) return;
      int64_t ordinal = index.OrdinalOf(entry);
      entry->release();
      if (ordinal >= 0)
        pos = mRowSet_Ascending ? static_cast<uint32_t>(ordinal) + 1 : index.Count() - static_cast<uint32_t>(ordinal);
    });
    return pos;
  }
  uint32_t CountRows(ab_Env* ev) override {
    uint32_t c = 0;
    InIndex(ev, [&](AB_SortIndex& index) { c = index.Count(); });
    return c;
  }
  uint32_t GetRows(ab_Env* ev, uint32_t* out, uint32_t capacity, uint32_t start) override {
    uint32_t n = 0;
    if (!capacity || !out) return 0;
    InIndex(ev, [&](AB_SortIndex& index) {
      uint32_t c = index.Count(), s = start ? start - 1 : 0;
      if (mRowSet_Ascending) {
        for (uint32_t i = s; i < c && n < capacity; ++i)
          if (uint32_t id = index.IdAt(i)) out[n++] = id * 8;
      } else if (c) {
        // Descending from the end; a start past the count leaves only the
        // first entry of the ascending order.
        for (int64_t i = s > c - 1 ? 0 : c - 1 - s; i >= 0 && n < capacity; --i)
          if (uint32_t id = index.IdAt(static_cast<uint32_t>(i))) out[n++] = id * 8;
      }
    });
    return n;
  }
  bool CutRow(ab_Env* ev, uint32_t rowId) override {
    ab_Table* table = RowSetTable();
    ab_RowContent* content = table ? table->RowContentPart() : nullptr;
    return content && content->CutRow(ev, rowId);
  }
  uint32_t RowSetHook11(ab_Env* ev, uint32_t, uint32_t) override {
    ev->NewModelFault(ab_Fault_kNotSupported);
    return 0;
  }
  ab_RowSet* AcquireSubSet(ab_Env* ev) override;
  ab_RowSet* NewSearch(ab_Env* ev, const char* text, const ab_column_uid* columns) override;
  bool CanSortBy(ab_Env*, ab_column_uid column) override { return SortTagOf(column) != 0; }
  bool SortBy(ab_Env* ev, ab_column_uid column) override {
    if (!SortTagOf(column)) {
      ev->NewModelFault(ab_Fault_kNotSortable);
      return false;
    }
    if (column != mRowSet_SortColumn) {
      mRowSet_SortColumn = column;
      mRowSet_SortTag = SortTagOf(column);
      SendReorderNotice(ev);
    }
    return ev->Good();
  }
  ab_column_uid SortColumn(ab_Env*) override { return mRowSet_SortColumn; }
  ab_RowSet* SortedBy(ab_Env* ev, ab_column_uid column) override {
    if (column == mRowSet_SortColumn) {
      AcquireObject(ev);
      return this;
    }
    if (!SortTagOf(column)) {
      ev->NewModelFault(ab_Fault_kNotSortable);
      return nullptr;
    }
    auto* set = Make<ab_NeoTopRowSet>(ev, ev, PartId(), mNeo_Store, RowSetTable(), column);
    if (set) set->mRowSet_Ascending = mRowSet_Ascending;
    if (set && ev->Bad()) {
      set->ReleaseObject(ev);
      return nullptr;
    }
    return set;
  }
  void CloseObject(ab_Env* ev) override {
    if (ab_RowSet* sub = mNeo_SubSet) {
      mNeo_SubSet = nullptr;
      sub->ReleaseObject(ev);
    }
    ab_RowSet::CloseObject(ev);
  }
  // The first row whose value in column begins with text or, when none
  // does, the row where text would be (after it ascending, before it
  // descending); 0 past the end of the index.
  uint32_t FindRowByValue(ab_Env* ev, const char* text, ab_column_uid column) override {
    NeoTag tag = SortTagOf(column);
    if (!tag) {
      ev->NewModelFault(ab_Fault_kNotSortable);
      return 0;
    }
    if (!text) return 0;
    uint32_t id = 0;
    AB_NeoDbFrame frame(ev, this);
    if (ev->Bad()) return 0;
    NeoCatch([&] {
      AB_SortIndex index(frame.Database(), tag);
      CNeoSubStringSelect begins(tag, text, mNeo_Store->SortLocale(), mNeo_Store->Charset());
      uint32_t c = index.Count();
      if (mRowSet_Ascending) {
        uint32_t at = index.LowerBound(&begins, false);
        if (at < c) id = index.IdAt(at) * 8;
      } else {
        uint32_t past = index.LowerBound(&begins, true);
        if (past > 0) id = index.IdAt(past - 1) * 8;
      }
    });
    return id;
  }

 protected:
  // Runs fn over the sort index inside a database frame.
  template <class Fn>
  void InIndex(ab_Env* ev, Fn&& fn) {
    if (!mRowSet_SortTag) return;
    AB_NeoDbFrame frame(ev, this);
    if (ev->Bad()) return;
    if (NeoCatch([&] {
          AB_SortIndex index(frame.Database(), mRowSet_SortTag);
          fn(index);
        }))
      ev->NewModelFault(ab_Fault_kCommitFailed);
  }

  ab_NeoStore* mNeo_Store;
  ab_RowSet* mNeo_SubSet = nullptr;  // every list, made on first request
};

// The rows whose value in one of up to 16 columns begins with a text: per
// column, the run of matches in that column's ascending index, the runs
// joined in column order (a row matching twice is there twice). The runs
// are found again after any change.
class ab_NeoTopSearchRowSet : public ab_RowSet {
 public:
  ab_NeoTopSearchRowSet(ab_Env* ev, uint32_t id, ab_NeoStore* store, ab_Table* table, const char* text, uint32_t count,
                        const ab_column_uid* columns, ab_RowSet* top)
      : ab_RowSet(ev, ab_Usage::GetHeap(), id, store, table), mSearch_Store(store) {
    mSearch_Snapshot = store->Generation() - 1;
    if (!top) {
      ev->NewModelFault(ab_Fault_kNoTopSet);
      return;
    }
    top->AcquireObject(ev);
    mSearch_Top = top;
    if (!text) {
      ev->NewModelFault(ab_Fault_kNoSearchText);
      return;
    }
    mSearch_Text = text;
    mSearch_HasText = true;
    if (count > 16) count = 16;
    if (count == 0) ev->NewModelFault(ab_Fault_kNoSearchColumns);
    for (uint32_t i = 0; i < count && ev->Good(); ++i) {
      if (std::find(mSearch_Columns.begin(), mSearch_Columns.end(), columns[i]) != mSearch_Columns.end()) continue;
      NeoTag tag = SortTagOf(columns[i]);
      if (!tag) {
        ev->NewModelFault(ab_Fault_kNotSortable);
        break;
      }
      mSearch_Columns.push_back(columns[i]);
      mSearch_Tags.push_back(tag);
    }
    if (ev->Bad()) mSearch_HasText = false;
  }

  void CloseObject(ab_Env* ev) override {
    if (mSearch_Top) {
      ab_RowSet* top = mSearch_Top;
      mSearch_Top = nullptr;
      top->ReleaseObject(ev);
    }
    mSearch_HasText = false;
    ab_RowSet::CloseObject(ev);
  }

  void SeeChange(ab_Env* ev, const ab_Change* change) override {
    ab_RowSet::SeeChange(ev, change);
    if (!mSearch_Ranges.empty()) mSearch_Ranges[0].first = 0;
    mSearch_Stale = true;
  }
  uint32_t RowSetHook2(ab_Env* ev, ab_Table*) override {
    if (Valid(ev)) ev->NewModelFault(ab_Fault_kReadOnlySet);
    return 0;
  }
  uint32_t FindRowByValue(ab_Env* ev, const char*, ab_column_uid) override {
    Valid(ev);
    return 0;
  }
  uint32_t AddRow(ab_Env* ev, uint32_t, uint32_t) override { return RowSetHook2(ev, nullptr); }
  uint32_t RowAt(ab_Env* ev, uint32_t pos) override {
    if (!Valid(ev) || !Refresh(ev)) return 0;
    if (mSearch_Columns.empty()) {
      ev->NewModelFault(ab_Fault_kNoSearchColumns);
      return 0;
    }
    if (pos == 0 || pos > mSearch_Total) return 0;
    for (size_t c = 0; c < mSearch_Ranges.size(); ++c) {
      const Range& r = mSearch_Ranges[c];
      if (pos > r.count) {
        pos -= r.count;
        continue;
      }
      uint32_t id = 0;
      AB_NeoDbFrame frame(ev, this);
      if (ev->Good() && NeoCatch([&] {
            AB_SortIndex index(frame.Database(), mSearch_Tags[c]);
            id = index.IdAt(r.first + pos - 2) * 8;
          }))
        ev->NewModelFault(ab_Fault_kCommitFailed);
      return id;
    }
    ev->NewModelFault(ab_Fault_kBeyondMatches);
    return 0;
  }
  uint32_t PositionOf(ab_Env* ev, uint32_t) override {
    if (Valid(ev) && Refresh(ev)) ev->NewModelFault(ab_Fault_kNotSupported);
    return 0;
  }
  uint32_t CountRows(ab_Env* ev) override { return Valid(ev) && Refresh(ev) ? mSearch_Total : 0; }
  uint32_t GetRows(ab_Env* ev, uint32_t*, uint32_t, uint32_t start) override {
    if (Valid(ev) && Refresh(ev) && start >= 1 && !mSearch_Ranges.empty() && start <= mSearch_Ranges[0].count)
      ev->NewModelFault(ab_Fault_kNotSupported);
    return 0;
  }
  bool CutRow(ab_Env* ev, uint32_t) override {
    RowSetHook2(ev, nullptr);
    return false;
  }
  uint32_t RowSetHook11(ab_Env* ev, uint32_t, uint32_t) override { return RowSetHook2(ev, nullptr); }
  ab_RowSet* AcquireSubSet(ab_Env* ev) override { return Refuse(ev, ab_Fault_kNoSubOfSearch); }
  ab_RowSet* NewSearch(ab_Env* ev, const char*, const ab_column_uid*) override {
    return Refuse(ev, ab_Fault_kNotASearch);
  }
  bool CanSortBy(ab_Env* ev, ab_column_uid) override {
    Valid(ev);
    return false;
  }
  bool SortBy(ab_Env* ev, ab_column_uid) override {
    Refuse(ev, ab_Fault_kDoesNotSort);
    return false;
  }
  ab_column_uid SortColumn(ab_Env*) override { return 0; }
  ab_RowSet* SortedBy(ab_Env* ev, ab_column_uid) override { return Refuse(ev, ab_Fault_kDoesNotSort); }

 private:
  struct Range {
    uint32_t first;  // 1-based position in the column's ascending index
    uint32_t count;
  };

  ab_RowSet* Refuse(ab_Env* ev, uint32_t fault) {
    if (Valid(ev)) ev->NewModelFault(fault);
    return nullptr;
  }
  // A set that is not usable closes itself.
  bool Valid(ab_Env* ev) {
    if (ev->Bad()) return false;
    if (!IsOpenObject()) ev->NewModelFault(ab_Fault_kRowSetNotOpen);
    else if (!mSearch_Top || !mSearch_Top->IsOpenObject()) ev->NewModelFault(ab_Fault_kTopSetNotOpen);
    else if (!mSearch_HasText) ev->NewModelFault(ab_Fault_kSearchTextNotOpen);
    else GetOpenStore(ev);
    if (ev->Good()) return true;
    if (IsOpenObject()) CloseObject(ev);
    return false;
  }
  bool Refresh(ab_Env* ev) {
    if (!mSearch_Stale && mSearch_Snapshot == mSearch_Store->Generation()) return true;
    mSearch_Total = 0;
    mSearch_Ranges.assign(mSearch_Columns.size(), Range{0, 0});
    if (!mSearch_HasText) ev->NewModelFault(ab_Fault_kNoSearchText);
    if (ev->Good() && mSearch_Columns.empty()) ev->NewModelFault(ab_Fault_kNoSearchColumns);
    AB_NeoDbFrame frame(ev, this);
    for (size_t c = 0; c < mSearch_Columns.size() && ev->Good(); ++c) {
      if (!mSearch_Tags[c]) {
        ev->NewModelFault(ab_Fault_kSearchColumnNoTag);
        break;
      }
      if (NeoCatch([&] {
            AB_SortIndex index(frame.Database(), mSearch_Tags[c]);
            CNeoSubStringSelect begins(mSearch_Tags[c], mSearch_Text.c_str(), mSearch_Store->SortLocale(),
                                       mSearch_Store->Charset());
            uint32_t first = index.LowerBound(&begins, false), past = index.LowerBound(&begins, true);
            if (past > first) {
              mSearch_Ranges[c] = Range{first + 1, past - first};
              mSearch_Total += past - first;
            }
          }))
        ev->NewModelFault(ab_Fault_kCommitFailed);
    }
    if (ev->Bad()) return false;
    mSearch_Stale = false;
    mSearch_Snapshot = mSearch_Store->Generation();
    return true;
  }

  ab_NeoStore* mSearch_Store;
  ab_RowSet* mSearch_Top = nullptr;
  std::string mSearch_Text;
  bool mSearch_HasText = false;
  std::vector<ab_column_uid> mSearch_Columns;
  std::vector<NeoTag> mSearch_Tags;
  bool mSearch_Stale = true;
  uint32_t mSearch_Snapshot = 0;
  std::vector<Range> mSearch_Ranges;
  uint32_t mSearch_Total = 0;
};

// Every list of the file, in id order; it only reads.
class ab_NeoSubRowSet : public ab_RowSet {
 public:
  ab_NeoSubRowSet(ab_Env* ev, uint32_t id, ab_NeoStore* store, ab_Table* table)
      : ab_RowSet(ev, ab_Usage::GetHeap(), id, store, table) {}

  uint32_t RowSetHook2(ab_Env* ev, ab_Table*) override { return Refuse(ev, ab_Fault_kReadOnlySet); }
  uint32_t FindRowByValue(ab_Env*, const char*, ab_column_uid) override { return 0; }
  uint32_t AddRow(ab_Env* ev, uint32_t, uint32_t) override { return Refuse(ev, ab_Fault_kReadOnlySet); }
  uint32_t RowAt(ab_Env* ev, uint32_t pos) override {
    uint32_t id = 0;
    InLists(ev, [&](AB_SortIndex& lists) { id = lists.IdAt(pos ? pos - 1 : 0) * 8; });
    return id;
  }
  uint32_t PositionOf(ab_Env* ev, uint32_t rowId) override {
    if (rowId == 0 || (rowId & 3) == 2) return 0;
    uint32_t pos = 0;
    InLists(ev, [&](AB_SortIndex& lists) {
      // Ids ascend through the class's id index.
      uint32_t lo = 0, hi = lists.Count(), want = rowId / 8;
      while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (lists.IdAt(mid) < want) lo = mid + 1;
        else hi = mid;
      }
      if (lo < lists.Count() && lists.IdAt(lo) == want && (rowId & 7) == 0) pos = lo + 1;
      else ev->NewModelFault(ab_Fault_kPositionNotFound);
    });
    return pos;
  }
  uint32_t CountRows(ab_Env* ev) override {
    uint32_t c = 0;
    InLists(ev, [&](AB_SortIndex& lists) { c = lists.Count(); });
    return c;
  }
  uint32_t GetRows(ab_Env* ev, uint32_t* out, uint32_t capacity, uint32_t start) override {
    uint32_t n = 0;
    if (!capacity || !out) return 0;
    InLists(ev, [&](AB_SortIndex& lists) {
      for (uint32_t i = start ? start - 1 : 0; i < lists.Count() && n < capacity; ++i)
        if (uint32_t id = lists.IdAt(i)) out[n++] = id * 8;
    });
    return n;
  }
  bool CutRow(ab_Env* ev, uint32_t) override {
    Refuse(ev, ab_Fault_kReadOnlySet);
    return false;
  }
  uint32_t RowSetHook11(ab_Env* ev, uint32_t, uint32_t) override { return Refuse(ev, ab_Fault_kReadOnlySet); }
  ab_RowSet* AcquireSubSet(ab_Env* ev) override {
    AcquireObject(ev);
    return this;
  }
  ab_RowSet* NewSearch(ab_Env* ev, const char*, const ab_column_uid*) override {
    Refuse(ev, ab_Fault_kNotASearch);
    return nullptr;
  }
  bool CanSortBy(ab_Env*, ab_column_uid) override { return false; }
  bool SortBy(ab_Env* ev, ab_column_uid) override {
    Refuse(ev, ab_Fault_kDoesNotSort);
    return false;
  }
  ab_column_uid SortColumn(ab_Env*) override { return 0; }
  ab_RowSet* SortedBy(ab_Env* ev, ab_column_uid) override {
    Refuse(ev, ab_Fault_kDoesNotSort);
    return nullptr;
  }

 private:
  uint32_t Refuse(ab_Env* ev, uint32_t fault) {
    ev->NewModelFault(fault);
    return 0;
  }
  template <class Fn>
  void InLists(ab_Env* ev, Fn&& fn) {
    AB_NeoDbFrame frame(ev, this);
    if (ev->Bad()) return;
    if (NeoCatch([&] {
          AB_SortIndex lists(frame.Database(), static_cast<int32_t>(ABNeo_kListClass));
          fn(lists);
        }))
      ev->NewModelFault(ab_Fault_kCommitFailed);
  }
};

ab_RowSet* ab_NeoTopRowSet::AcquireSubSet(ab_Env* ev) {
  if (!mNeo_SubSet) {
    mNeo_SubSet = Make<ab_NeoSubRowSet>(ev, ev, AB_ModelCounters::Get().NewPartId(), mNeo_Store, RowSetTable());
    if (!mNeo_SubSet) return nullptr;
  }
  mNeo_SubSet->AcquireObject(ev);
  return mNeo_SubSet;
}

ab_RowSet* ab_NeoTopRowSet::NewSearch(ab_Env* ev, const char* text, const ab_column_uid* columns) {
  uint32_t count = 0;
  while (columns && count < 16 && columns[count]) ++count;
  auto* set = Make<ab_NeoTopSearchRowSet>(ev, ev, AB_ModelCounters::Get().NewPartId(), mNeo_Store, RowSetTable(), text,
                                          count, columns, this);
  if (set && ev->Bad()) {
    set->ReleaseObject(ev);
    return nullptr;
  }
  return set;
}

// The members of one list, in the list's id order.
class ab_NeoChildRowSet : public ab_RowSet {
 public:
  ab_NeoChildRowSet(ab_Env* ev, uint32_t listRowId, ab_NeoStore* store, ab_Table* table)
      : ab_RowSet(ev, ab_Usage::GetHeap(), listRowId, store, table) {}

  // A row already a member stays once but is still announced; the list
  // itself, or a row without entry, is refused.
  uint32_t AddRow(ab_Env* ev, uint32_t rowId, uint32_t) override {
    AB_NeoDbFrame frame(ev, this);
    ABNeoListEntry* list = List(frame, ev);
    if (!list) return 0;
    ABNeoEntry* member = rowId != PartId() ? AB_NeoEntryOfRow(frame, ev, rowId) : nullptr;
    if (member) {
      std::vector<NeoID> ids = list->Members().ids();
      if (std::find(ids.begin(), ids.end(), member->getID()) == ids.end()) {
        list->Members().add(member);
        list->noteChange(kNeoChanged);
        frame.Store()->NoteEntriesChanged();
        frame.Store()->CommitPending(frame, ev);
      }
      if (ev->Good()) frame.Store()->SendRowNotice(ev, PartId(), rowId, ab_Change_kAddMember, 0, false);
      member->release();
    } else if (ev->Good() || rowId == PartId()) {
      ev->NewModelFault(ab_Fault_kMemberNotAdded);
    }
    list->release();
    return 0;
  }
  uint32_t RowAt(ab_Env* ev, uint32_t pos) override {
    std::vector<uint32_t> ids = Ids(ev);
    return pos && pos <= ids.size() ? ids[pos - 1] : 0;
  }
  uint32_t PositionOf(ab_Env* ev, uint32_t rowId) override {
    std::vector<uint32_t> ids = Ids(ev);
    auto it = std::find(ids.begin(), ids.end(), rowId);
    return it == ids.end() ? 0 : static_cast<uint32_t>(it - ids.begin() + 1);
  }
  uint32_t CountRows(ab_Env* ev) override { return static_cast<uint32_t>(Ids(ev).size()); }
  uint32_t GetRows(ab_Env* ev, uint32_t* out, uint32_t capacity, uint32_t start) override {
    std::vector<uint32_t> ids = Ids(ev);
    uint32_t n = 0;
    for (uint32_t i = start ? start - 1 : 0; i < ids.size() && n < capacity; ++i) out[n++] = ids[i];
    return n;
  }
  // Takes the membership only; the entry stays.
  bool CutRow(ab_Env* ev, uint32_t rowId) override {
    AB_NeoDbFrame frame(ev, this);
    ABNeoListEntry* list = List(frame, ev);
    ABNeoEntry* member = list ? AB_NeoEntryOfRow(frame, ev, rowId) : nullptr;
    bool cut = false;
    if (member) {
      list->Members().remove(member);
      list->noteChange(kNeoChanged);
      auto* store = static_cast<ab_NeoStore*>(GetPartStore());
      store->NoteEntriesChanged();
      store->CommitPending(frame, ev);
      store->SendRowNotice(ev, PartId(), rowId, ab_Change_kCutMember, 0, false);
      cut = ev->Good();
      member->release();
    }
    if (list) list->release();
    return cut;
  }
  uint32_t RowSetHook2(ab_Env* ev, ab_Table*) override { return AfterList(ev, ab_Fault_kNotSupported); }
  uint32_t RowSetHook11(ab_Env* ev, uint32_t, uint32_t) override { return AfterList(ev, ab_Fault_kNotSupported); }
  ab_RowSet* AcquireSubSet(ab_Env* ev) override {
    AfterList(ev, ab_Fault_kNotSupported);
    return nullptr;
  }
  ab_RowSet* NewSearch(ab_Env* ev, const char*, const ab_column_uid*) override {
    AfterList(ev, ab_Fault_kNotASearch);
    return nullptr;
  }
  bool CanSortBy(ab_Env* ev, ab_column_uid) override {
    AfterList(ev, 0);
    return false;
  }
  bool SortBy(ab_Env* ev, ab_column_uid) override {
    AfterList(ev, ab_Fault_kDoesNotSort);
    return false;
  }
  ab_column_uid SortColumn(ab_Env*) override { return 0; }
  ab_RowSet* SortedBy(ab_Env* ev, ab_column_uid column) override {
    if (AfterList(ev, column ? uint32_t{ab_Fault_kDoesNotSort} : 0u) || column) return nullptr;
    AcquireObject(ev);
    return this;
  }

 private:
  // The refusals come after the list is looked up; true when refused.
  uint32_t AfterList(ab_Env* ev, uint32_t fault) {
    AB_NeoDbFrame frame(ev, this);
    ABNeoListEntry* list = ev->Good() ? List(frame, ev) : nullptr;
    if (!list) return 1;
    list->release();
    if (fault) ev->NewModelFault(fault);
    return fault ? 1 : 0;
  }
  ABNeoListEntry* List(AB_NeoDbFrame& frame, ab_Env* ev) {
    ABNeoEntry* e = AB_NeoEntryOfRow(frame, ev, PartId());
    if (e && e->classNumber() != ABNeo_kListClass) {
      e->release();
      ev->NewModelFault(ab_Fault_kNotAList);
      return nullptr;
    }
    return static_cast<ABNeoListEntry*>(e);
  }
  std::vector<uint32_t> Ids(ab_Env* ev) {
    std::vector<uint32_t> out;
    AB_NeoDbFrame frame(ev, this);
    if (ABNeoListEntry* list = ev->Good() ? List(frame, ev) : nullptr) {
      for (NeoID id : list->Members().ids()) out.push_back(id * 8);
      list->release();
    }
    return out;
  }
};
}  // namespace

// AB_NeoDbFrame

AB_NeoDbFrame::AB_NeoDbFrame(ab_Env* ev, ab_Part* part) {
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
  auto* neo = static_cast<ab_NeoStore*>(store);
  if (!neo->Database()) {
    ev->NewModelFault(ab_Fault_kNoDatabase);
    return;
  }
  mFrame_Store = neo;
  mFrame_Db = neo->Database();
  mFrame_Saved = NeoCurrentDatabase();
  NeoMakeDatabaseCurrent(mFrame_Db);
}

void AB_NeoDbFrame::Leave() {
  if (mFrame_Db) {
    NeoMakeDatabaseCurrent(mFrame_Saved);
    mFrame_Db = nullptr;
  }
}

ABNeoEntry* AB_NeoEntryOfRow(AB_NeoDbFrame& frame, ab_Env* ev, uint32_t rowId) {
  if (rowId == 0 || (rowId & 7) != 0) {
    ev->NewModelFault(ab_Fault_kBadRowId);
    return nullptr;
  }
  if (!frame.Store()) {
    ev->NewModelFault(ab_Fault_kFrameNoStore);
    return nullptr;
  }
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

uint32_t ab_NeoStore::RowCacheSlot(NeoID entryId) { return AB_NextRandom(entryId) & (kRowCacheSlots - 1); }

ABNeoEntry* ab_NeoStore::CachedEntry(ab_Env* ev, NeoID entryId) {
  ABNeoEntry** slot = mNeo_RowCache ? &mNeo_RowCache[RowCacheSlot(entryId)] : nullptr;
  if (slot && *slot && (*slot)->getID() == entryId) {
    (*slot)->addRef();
    return *slot;
  }
  CNeoPersist* found = nullptr;
  ++mNeo_EntryLookups;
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
    entry->addRef();
  }
  return entry;
}

void ab_NeoStore::ForgetCachedEntry(NeoID entryId) {
  if (!mNeo_RowCache) return;
  ABNeoEntry*& slot = mNeo_RowCache[RowCacheSlot(entryId)];
  if (slot && slot->getID() == entryId) {
    NeoDatabaseScope scope(mNeo_Db);
    slot->release();
    slot = nullptr;
  }
}

void ab_NeoStore::ReleaseRowCache() {
  if (!mNeo_RowCache) return;
  NeoDatabaseScope scope(mNeo_Db);
  for (uint32_t i = 0; i < kRowCacheSlots; ++i)
    if (ABNeoEntry* entry = mNeo_RowCache[i]) {
      mNeo_RowCache[i] = nullptr;
      entry->release();
    }
}

void ab_NeoStore::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    CloseNeoStore(ev);
    MarkShut();
  }
}

void ab_NeoStore::CloseNeoStore(ab_Env* ev) {
  ReleaseRowCache();
  delete[] mNeo_RowCache;
  mNeo_RowCache = nullptr;
  if (mNeo_Db) CloseDatabase(ev);
  if (ab_Table* top = mNeo_TopTable) {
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
  NeoMakeDatabaseCurrent(mNeo_Db);
  mNeo_Db->setFileName(mStore_FileName);
  if (!mNeo_Db->fileExists()) {
    mNeo_Created = ab_NeoStore_kCreated;
    if (NeoCatch([&] { mNeo_Db->createFile(); })) ev->NewModelFault(ab_Fault_kCreateFailed);
  }
  if (ev->Good() && NeoCatch([] { RegisterIndexes(); })) ev->NewModelFault(ab_Fault_kOpenFailed);
  int32_t result = 0;
  if (ev->Good() && NeoCatch([&] { result = mNeo_Db->open(O_RDWR); })) ev->NewModelFault(ab_Fault_kOpenFailed);
  if (ev->Good() && result != 0) ev->NewModelFault(ab_Fault_kOpenFailed);
  if (ev->Good() && (mNeo_Db->getOutputFormat()->kitFormat() != 1175 ||
                     mNeo_Db->getOutputFormat()->appNumber() != ABNeo_kCurrentVersion))
    ev->NewModelFault(ab_Fault_kWrongFormat);
  // A file from before an index was declared gets it built now.
  if (ev->Good() && NeoCatch([&] { mNeo_Db->reconcileIndexes(); })) ev->NewModelFault(ab_Fault_kOpenFailed);
  if (ev->Good()) {
    if (mNeo_Created) {
      mNeo_Info = Make<ABNeoABInfo>(ev);
      if (mNeo_Info && NeoCatch([&] {
            mNeo_Info->SetFlag(true);
            mNeo_Db->insertObject(mNeo_Info);
            mNeo_Db->commit();
          }))
        ev->NewModelFault(ab_Fault_kCommitFailed);
    } else {
      NeoCatch([&] { mNeo_Info = static_cast<ABNeoABInfo*>(NeoLookupObject(mNeo_Db, ABNeo_kInfoClass, 1, false)); });
    }
  }
  if (ev->Good()) {
    mStore_ContentState = ab_Store_kContentOpen;
  } else if (mNeo_Db) {
    if (mNeo_Info) mNeo_Info->release();
    mNeo_Info = nullptr;
    NeoCatch([&] { mNeo_Db->close(false); });
    delete mNeo_Db;
    mNeo_Db = nullptr;
    if (NeoCurrentDatabase() == nullptr || saved == nullptr) saved = nullptr;
  }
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
    mNeo_Db = nullptr;
    CNeoDatabase* saved = NeoCurrentDatabase();
    NeoMakeDatabaseCurrent(db);
    bool failed = NeoCatch([&] { db->close(false); });
    delete db;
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
  if (mNeo_BatchTag == ab_NeoStore_kBatch) {
    if (++mNeo_Pending < mNeo_Interval) return true;
    mNeo_BatchCommitted += mNeo_Pending;
    mNeo_Interval = std::max(mNeo_Interval, std::min<uint32_t>(mNeo_BatchCommitted, 5000));
    mNeo_Pending = 0;
  }
  CommitNow(ev);
  return ev->Good();
}

void ab_NeoStore::SaveStoreContent(ab_Env* ev) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return;
  int32_t depth = mNeo_BatchDepth;
  uint32_t tag = mNeo_BatchTag, interval = mNeo_Interval, pending = mNeo_Pending;
  if (mNeo_BatchTag == ab_NeoStore_kBatch) {
    --mNeo_BatchDepth;
    if (depth <= 1) mNeo_BatchTag = mNeo_Interval = 0;
  }
  CommitPending(frame, ev);
  mNeo_BatchDepth = depth;
  mNeo_BatchTag = tag;
  mNeo_Interval = interval;
  mNeo_Pending = pending;
}

uint32_t ab_NeoStore::BeginBatch(ab_Env* ev, uint32_t interval) {
  if (!IsOpenObject()) {
    ev->NewModelFault(ab_Fault_kNotOpen);
    return 0;
  }
  ++mStore_Counters[2];
  if (interval < 50) interval = 50;
  if (interval > 5000) interval = 5000;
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
  int32_t depth = mNeo_BatchDepth--;
  if (depth <= 1) {
    mNeo_BatchDepth = 0;
    mNeo_BatchTag = 0;
    mNeo_Interval = 0;
  }
  if (wasOpen && depth <= 1 && mNeo_Pending) {
    AB_NeoDbFrame frame(ev, this);
    if (ev->Bad()) return;
    uint32_t deferred = mNeo_Pending;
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
  std::vector<NeoID> ids;
  {
    NeoDatabaseScope scope(source);  // the member list loads from its own file
    NeoCatch([&] { ids = list->Members().ids(); });
  }
  for (NeoID id : ids) {
    if (ev->Bad()) break;
    CNeoPersist* found = nullptr;
    {
      NeoDatabaseScope scope(source);
      NeoCatch([&] { found = NeoLookupObject(source, ABNeo_kEntryClass, id, true); });
      if (found) {
        row->ClearCells(ev);
        static_cast<ABNeoEntry*>(found)->PutIntoRow(ev, row, 16384, true);
      }
    }
    if (!found) continue;
    found->release();
    if (filter) row->ConvertCharsets(ev, filter);
    uint32_t rowId = row->FindTableRow(ev);
    if (!rowId && ev->Good()) rowId = AB_Row_NewTableRow(row, ev->AsHandle(), 0);
    if (rowId && ev->Good()) AB_Table_AddRow(members, ev->AsHandle(), rowId);
  }
  members->CloseObject(ev);
  members->ReleaseObject(ev);
}
}  // namespace

bool ab_NeoStore::ImportDbStep(ab_Env* ev, ab_File* file, ab_Thumb* thumb) {
  if (thumb->mThumb_MaxRows == 0) thumb->mThumb_MaxRows = 1;
  auto* source = dynamic_cast<ab_NeoDbFile*>(file);
  if (!source || !source->IsSource()) {
    ev->NewModelFault(ab_Fault_kNotDbSource);
    return false;
  }
  if (!source->Source()) {
    thumb->mThumb_Phase = 3;
    return false;
  }
  if (thumb->mThumb_Phase > 2) return false;
  if (thumb->mThumb_Phase == 0) {
    thumb->mThumb_Phase = 1;
    thumb->mThumb_FileSize = source->FileBlockCount(ev);
    thumb->mThumb_FilePos = 0;
  }
  ab_Table* top = GetTopTable(ev);
  if (!top) return false;
  BeginModelFlux(ev);
  BeginBatch(ev, 75);
  ab_Row row(ev, ab_Usage::GetStack(), top, 64);
  ab_Filter* filter = nullptr;
  uint32_t done = 0;
  while (ev->Good() && source->HasEntries() &&
         (thumb->mThumb_MaxRows < 0 || done < static_cast<uint32_t>(thumb->mThumb_MaxRows))) {
    ++thumb->mThumb_FilePos;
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
      if (from && from != Charset() && !filter) filter = Make<ab_Filter>(ev, ev, ab_Usage::GetHeap(), from, Charset());
      if (filter && from && from != Charset()) row.ConvertCharsets(ev, filter);
      uint32_t id = ev->Good() ? AB_Row_NewTableRow(&row, ev->AsHandle(), 0) : 0;
      if (id && !entry->IsLeaf())
        CopyMembersInto(ev, static_cast<ABNeoListEntry*>(entry), filter, source->Source(), &row, id);
      found->release();
      ++thumb->mThumb_RowsDone;
    }
    source->Next();
  }
  row.CloseObject(ev);
  if (!source->HasEntries()) thumb->mThumb_Phase = 3;
  EndBatch(ev);
  EndModelFlux(ev);
  if (filter) filter->ReleaseObject(ev);
  ++thumb->mThumb_StepCount;
  return thumb->mThumb_Phase < 3;
}

// ab_NeoDbFile

ab_NeoDbFile::ab_NeoDbFile(ab_Env* ev, const ab_Usage& usage, const char* fileName, bool current) : ab_File(usage) {
  mDb_Tag = kTag;
  SetFormat(current ? ab_File_kNative : ab_File_kBinary);
  SetFileName(ev, fileName);
  OpenSource(ev, fileName, current);
}

ab_NeoDbFile::~ab_NeoDbFile() {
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
  bool failed = !db->fileExists() || NeoCatch([&] { result = db->open(O_RDWR); }) || result != 0;
  if (failed) {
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
  if (mNeo_BatchDepth > 0) return;
  ab_Change change(ab_Usage::GetStack(), this, mask);
  change.mChange_RowId = rowId;
  change.mChange_Count = 1;
  change.mChange_ModelId = tableId;
  change.mChange_Position = position;
  ++mStore_Counters[withPosition ? 0 : 1];
  ChangeModel(ev, &change);
}

ab_Table* ab_NeoStore::MakeTopTable(ab_Env* ev) {
  uint32_t id = AB_ModelCounters::Get().NewPartId();
  ab_Table* table = ab_Table::NewTopTable(ev, id, this, ab_Table_kTop);
  if (!table) return nullptr;
  auto* set = Make<ab_NeoTopRowSet>(ev, ev, id, this, table, AB_ModelCounters::Get().sCounters_DefaultSortColumn);
  if (set) {
    table->SetRowSet(ev, set);
    set->ReleaseObject(ev);
  }
  auto* content = ev->Good() ? Make<ab_NeoRowContent>(ev, ev, this, table) : nullptr;
  if (content) {
    table->SetRowContent(ev, content);
    content->ReleaseObject(ev);
  }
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
  if (store->IsNoMerge()) return nullptr;
  NeoTag tag = 0;
  const char* value = row->GetValue(ev, AB_Column_kEmail);
  if (value) tag = kMail;
  else if ((value = row->GetValue(ev, AB_Column_kFullName))) tag = kCn;
  if (!tag) return nullptr;
  // A case-insensitive key of 31 bytes finds candidates; only an equal full
  // value makes the same person.
  ABNeoEntry* found = FindByTag(frame, tag, value);
  if (found && std::strcmp(found->FieldText(tag), value) != 0) {
    found->release();
    found = nullptr;
  }
  return found;
}

uint32_t WriteCells(ab_Env* ev, ABNeoEntry* entry, ab_Row* row, bool replace) {
  uint32_t n = row->CountCells();
  if (n == 0) return 0;
  if (n > 128) n = 128;
  uint32_t mask = entry->SetFromCells(ev, row->Cells(), n, replace);
  if (replace && ev->Good()) entry->ClearFields(ev, ~mask);
  return ev->Good() ? mask : 0;
}

// Every list drops the entry from its members.
void UnlinkFromLists(AB_NeoDbFrame& frame, ABNeoEntry* entry) {
  NeoPtrList lists;
  NeoFindFirstObject(frame.Database(), ABNeo_kListClass, false, nullptr, &lists);
  for (int32_t i = 0; i < lists.count(); ++i) {
    auto* list = static_cast<ABNeoListEntry*>(lists.item(i));
    std::vector<NeoID> ids = list->Members().ids();
    if (std::find(ids.begin(), ids.end(), entry->getID()) != ids.end()) {
      list->Members().remove(entry);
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
      if (!id && strcasecmp(e->FieldText(kDn), text) == 0) id = e->getID() * 8;
    });
  });
  return id;
}

uint32_t ab_NeoRowContent::FindMatchingRow(ab_Env* ev, ab_Row* row) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return 0;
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
  uint32_t mask = WriteCells(ev, entry, row, true);
  if (mask && ev->Good()) {
    if (NeoCatch([&] { frame.Database()->insertObject(entry); })) ev->NewModelFault(ab_Fault_kCommitFailed);
    entry->noteChange(kNeoChanged);
    store->NoteEntriesChanged();
    if (ev->Good() && store->CommitPending(frame, ev)) id = entry->getID() * 8;
  }
  entry->release();
  if (id && store->BatchDepth() == 0)
    store->SendRowNotice(ev, PartId(), id, ab_Change_kAddRow, static_cast<int32_t>(PositionOfRow(ev, id)), true);
  return ev->Good() ? id : 0;
}

bool ab_NeoRowContent::CutRow(ab_Env* ev, uint32_t rowId) {
  ab_NeoStore* store = static_cast<ab_NeoStore*>(GetPartStore());
  uint32_t pos = store && store->BatchDepth() == 0 ? PositionOfRow(ev, rowId) : 0;
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return false;
  ABNeoEntry* entry = AB_NeoEntryOfRow(frame, ev, rowId);
  if (!entry) return false;
  UnlinkFromLists(frame, entry);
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
  if (other->GetPartStore() == GetPartStore()) {
    if (ab_RowSet* set = ContentTable()->RowSetPart()) set->AddRow(ev, rowId, 0);
    return 0;
  }
  ab_Row scratch(ev, ab_Usage::GetStack(), other->ContentTable(), 64);
  uint32_t id = 0;
  uint16_t from = other->GetPartStore()->Charset(), to = GetPartStore()->Charset();
  ab_Filter filter(ev, ab_Usage::GetStack(), from, to);
  ab_Filter* convert = from != to ? &filter : nullptr;
  if (other->ReadRowLimited(ev, &scratch, rowId, 16384)) {
    if (convert) scratch.ConvertCharsets(ev, convert);
    if (ev->Good()) id = NewRow(ev, &scratch);
    if (id && scratch.IsList(ev)) CopyListMembers(ev, convert, other, rowId, other->ContentTable(), id, ContentTable());
  }
  filter.CloseObject(ev);
  scratch.CloseObject(ev);
  return ev->Good() ? id : 0;
}

bool ab_NeoRowContent::ReadRowLimited(ab_Env* ev, ab_Row* row, uint32_t rowId, uint32_t maxSize) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return false;
  if (!row->ClearCells(ev)) return false;
  ABNeoEntry* entry = AB_NeoEntryOfRow(frame, ev, rowId);
  if (!entry) return false;
  entry->PutIntoRow(ev, row, maxSize > 32767 ? 32767 : maxSize, true);
  entry->release();
  return ev->Good();
}

bool ab_NeoRowContent::ReadRow(ab_Env* ev, ab_Row* row, uint32_t rowId) {
  return ReadRowLimited(ev, row, rowId, 0x3FFFFFFF);
}

bool ab_NeoRowContent::ResetRow(ab_Env* ev, ab_Row* row, uint32_t rowId) {
  AB_NeoDbFrame frame(ev, this);
  if (ev->Bad()) return false;
  ABNeoEntry* entry = AB_NeoEntryOfRow(frame, ev, rowId);
  if (!entry) return false;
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
  if (ev->Good())
    frame.Store()->SendRowNotice(ev, PartId(), rowId, keys ? ab_Change_kKeysChanged : ab_Change_kPutRow, 0, false);
  return ev->Good();
}

uint32_t ab_NeoRowContent::ContentHook10(ab_Env* ev, uint32_t rowId) {
  AB_NeoDbFrame frame(ev, this);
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
  if (!list) return nullptr;
  return Make<ab_NeoChildRowSet>(ev, ev, rowId, frame.Store(), ContentTable());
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
  switch (AB_Store_KindOfFile(fileName, ev)) {
    case AB_FileKind_kNative: break;
    case AB_FileKind_kImport: ev->NewModelFault(ab_Fault_kMustImport); return nullptr;
    case AB_FileKind_kNewer: ev->NewModelFault(ab_Fault_kNewerFormat); return nullptr;
    default: ev->NewModelFault(ab_Fault_kUnknownFileKind); return nullptr;
  }
  ab_NeoStore* store = Make<ab_NeoStore>(ev, ev, ab_Usage::GetHeap(), fileName, sizeHint, sortLocale, charset);
  if (store && ev->Bad()) {
    store->ReleaseObject(ev);
    return nullptr;
  }
  return store;
}
