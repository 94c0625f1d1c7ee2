// The row sets of the object-database store.
//
// The top row set reads counts, positions and row ids from the sort
// column's index (ids and keys live in the index entries, so no record is
// loaded); search results keep the ids found.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "addrbook/model/abnamekeys.h"
#include "addrbook/model/abneoint.h"
#include "addrbook/model/abpaged.h"
#include "addrbook/model/abstring.h"
#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neometaclass.h"
#include "objdb/neonode.h"
#include "objdb/neoselect.h"

using abneo::kCn;
using abneo::kMail;
using abneo::kNick;
using abneo::Make;

namespace {

// The stored tag of a sortable column.
NeoTag SortTagOf(ab_column_uid column) {
  // Three columns share the common-name tag, so sets sorted by them walk the same index. Zero
  // marks a column that cannot be sorted; it is tested before an index is opened.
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

// The index class that keeps the entries in the order of a sort tag.
int32_t IndexClassOf(NeoTag tag) {
  // The two name orders have index classes of their own, and the remaining sortable tags share the
  // case-insensitive string index. OrdinalOf finds its tree by this class and the tag together, so
  // the class must be that of the index the iterator walks for the tag, or ordinals and positions
  // would no longer agree.
  if (tag == NeoTag4("givn")) return AB_kFirstLastIndexClass;
  if (tag == NeoTag4("sn  ")) return AB_kLastFirstIndexClass;
  return tag ? kNeoCIStringIndexClass : 0;
}

// One sort index of the file, read by ordinal position: ids and keys come
// from the index entries, so no entry record is loaded. Positions are
// 0-based in ascending order.
class AB_SortIndex {
 public:
  // mAll is handed to the iterator by address while the members are being initialised, so it must
  // stay declared ahead of mIt. Everything sets it to match anything first, which makes the walk
  // cover the whole index instead of the entries for one key.
  AB_SortIndex(CNeoDatabase* db, NeoTag tag)
      : mTag(tag), mAll(tag, nullptr), mIt(db, ABNeo_kEntryClass, Everything(&mAll), true, true, true) {}
  // The objects of one class alone, in id order.
  AB_SortIndex(CNeoDatabase* db, int32_t classID)
      : mTag(0), mAll(0, nullptr), mIt(db, classID, nullptr, false, true, true) {}

  uint32_t Count() { return mIt.countEntries(); }
  // The entry at ordinal n, or null.
  bool Seek(uint32_t n, CNeoNode** leaf, int16_t* index) {
    // An ordinal at or past the count is turned down before the iterator moves. The leaf and index
    // found are checked again below, so a caller that gets true can read the entry directly.
    if (n >= Count()) return false;
    mIt.seekIndex(n);
    *leaf = mIt.leaf();
    *index = mIt.index();
    return *leaf && *index < (*leaf)->count();
  }
  // Zero means there is no entry at n or its id could not be read. Callers multiply the result by
  // 8 to make a row id, and zero stays zero, which readers of a row set take as no row.
  uint32_t IdAt(uint32_t n) {
    CNeoNode* leaf = nullptr;
    int16_t index = 0;
    int32_t id = 0;
    if (!Seek(n, &leaf, &index) || !leaf->valueOfEntry(index, kNeoIDTag, kNeoTypeLong, &id)) return 0;
    return static_cast<uint32_t>(id);
  }
  // Up to `want` ids from ordinal n on, going up (or down), into out: one
  // descent of the tree per leaf, the leaf's entries being consecutive
  // ordinals.
  void IdsFrom(uint32_t n, size_t want, bool up, std::vector<uint32_t>* out) {
    // Going down from n = 5 with the entry at index 1 of its leaf, the inner loop takes ordinals 5
    // and 4 and stops at index -1. By then n is 3, so the outer loop seeks the neighbouring leaf
    // and carries on from there.
    const uint32_t count = Count();
    while (out->size() < want && n < count) {
      CNeoNode* leaf = nullptr;
      int16_t index = 0;
      if (!Seek(n, &leaf, &index)) {
        // An unreadable ordinal still fills a place. RowAt finds a cached id by its distance from
        // the first position, so leaving one out would shift the ids after it.
        out->push_back(0);
        if (up) ++n;
        else if (n-- == 0) return;
        continue;
      }
      for (int32_t i = index; i >= 0 && i < leaf->count() && out->size() < want; i += up ? 1 : -1) {
        int32_t id = 0;
        out->push_back(
            leaf->valueOfEntry(static_cast<int16_t>(i), kNeoIDTag, kNeoTypeLong, &id) ? static_cast<uint32_t>(id) : 0);
        // n moves in step with the leaf index, so it names the next ordinal wanted when the leaf
        // runs out. Going down, it is tested before it drops: ordinal 0 ends the walk instead of
        // wrapping to the largest unsigned value.
        if (up) ++n;
        else if (n-- == 0) return;
      }
    }
  }
  // The begins-with outcome at ordinal n: 1 below text, 2 begins with it,
  // 4 above.
  int16_t CompareAt(uint32_t n, CNeoSubStringSelect* text) {
    CNeoNode* leaf = nullptr;
    int16_t index = 0;
    if (!Seek(n, &leaf, &index)) return 0;
    NeoNodeContext context;
    // The tag to compare travels in a global and not as an argument, so it has to be set before
    // matchEntry runs.
    NeoCurrentKeyTag = mTag;
    int16_t order = 0;
    text->matchEntry(leaf, index, &order);
    return order;
  }
  // The first ordinal whose value does not sort below text (Count() when
  // none), or, with past, the first that sorts above it.
  uint32_t LowerBound(CNeoSubStringSelect* text, bool past) {
    // With the values Adam, Bob, Bobby, Carl and the text Bob, the plain search ends at 1 and the
    // search with past at 3. The matches are the ordinals from the first result up to, but not
    // including, the second: here 1 and 2. When nothing matches, both results are the same.
    uint32_t lo = 0, hi = Count();
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      int16_t c = CompareAt(mid, text);
      // The constants tell where the text lies as seen from the entry: kNeoAfter is an entry below
      // the text, kNeoBefore one above it. With past, entries that begin with the text count as
      // before too, which moves the result beyond the run of matches.
      bool before = past ? c != kNeoBefore : c == kNeoAfter;
      if (before) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
  // The ordinal of an entry (its key found in the tree), or -1.
  int64_t OrdinalOf(ABNeoEntry* entry) {
    // The search goes by key, not by walking the entries: the index root is found through the
    // entry class's own record, a key is built from the entry, and the tree gives the place of the
    // exact match. Each step that finds nothing yields -1, which PositionOf reports as position 0.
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
    // The index class, indexed class and tag are passed through globals, so all three are set
    // before the hook builds the key and the tree is searched with it.
    NeoCurrentIndexClass = IndexClassOf(mTag);
    NeoCurrentIndexedClass = ABNeo_kEntryClass;
    NeoCurrentKeyTag = mTag;
    auto* key = reinterpret_cast<CNeoSelect*>(indexMeta->indexHook()(kNeoRequestKey, entry, 0, 0));
    if (!key) return -1;
    int16_t index = 0;
    CNeoNode* found = nullptr;
    // The key made by the hook belongs to this method. The second function deletes it when the
    // search fails, and the line after deletes it when the search returns, so it is freed once on
    // either path.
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
    // A column that cannot be sorted leaves the tag 0. InIndex then does nothing, so such a set
    // counts no rows and raises no fault for it.
    mRowSet_SortColumn = sort;
    mRowSet_SortTag = SortTagOf(sort);
  }

  uint32_t AddRow(ab_Env*, uint32_t rowId, uint32_t) override { return rowId; }  // every entry is in it
  uint32_t RowAt(ab_Env* ev, uint32_t pos) override {
    // Positions are 1-based and the window starts at mCache.first. The test against first comes
    // ahead of the subtraction because the values are unsigned and a smaller pos would wrap.
    if (CacheValid() && pos >= mCache.first && pos - mCache.first < mCache.ids.size())
      return mCache.ids[pos - mCache.first];
    uint32_t id = 0;
    InIndex(ev, [&](AB_SortIndex& index) {
      uint32_t c = index.Count();
      // The count is kept even when pos turns out to be outside the index. The call must also come
      // before the window is filled, since it clears ids left from another order or an older
      // state.
      KeepCount(c);
      if (!pos || pos > c) return;
      // The positions after it are read with it: a window asks for them next.
      mCache.first = pos;
      mCache.ids.clear();
      // With 10 entries and pos 3, an ascending set starts at ordinal 2 and a descending one at
      // ordinal 7; both ask for 8 ids, the positions 3 to 10. The ids are stored in the set's own
      // order, so the lookup above needs no regard for direction.
      index.IdsFrom(mRowSet_Ascending ? pos - 1 : c - pos, std::min<size_t>(kCachedRows, c - pos + 1),
                    mRowSet_Ascending, &mCache.ids);
      // The window holds row ids, not entry ids: an entry's row id is its id times 8, which leaves
      // the low three bits clear.
      for (uint32_t& rowId : mCache.ids) rowId *= 8;
      id = mCache.ids.empty() ? 0 : mCache.ids.front();
    });
    return id;
  }
  uint32_t PositionOf(ab_Env* ev, uint32_t rowId) override {
    if (rowId == 0 || (rowId & 7) != 0) return 0;  // column tokens are no rows
    uint32_t pos = 0;
    InIndex(ev, [&](AB_SortIndex& index) {
      // The entry itself is needed here, unlike in RowAt, because its index key is built from its
      // fields. CachedEntry gives a reference that is released once the ordinal is known.
      ABNeoEntry* entry = mNeo_Store->CachedEntry(ev, rowId / 8);
      if (!entry) return;
      int64_t ordinal = index.OrdinalOf(entry);
      entry->release();
      // This is the inverse of RowAt: among 10 entries, ordinal 7 is position 8 ascending and
      // position 3 descending.
      if (ordinal >= 0)
        pos = mRowSet_Ascending ? static_cast<uint32_t>(ordinal) + 1 : index.Count() - static_cast<uint32_t>(ordinal);
    });
    return pos;
  }
  uint32_t CountRows(ab_Env* ev) override {
    if (CacheValid()) return mCache.count;
    uint32_t c = 0;
    InIndex(ev, [&](AB_SortIndex& index) {
      c = index.Count();
      KeepCount(c);
    });
    return c;
  }
  uint32_t GetRows(ab_Env* ev, uint32_t* out, uint32_t capacity, uint32_t start) override {
    uint32_t n = 0;
    if (!capacity || !out) return 0;
    InIndex(ev, [&](AB_SortIndex& index) {
      // start is a 1-based position, and 0 is read as 1. Entries whose id reads as 0 are left out,
      // so fewer rows than asked for does not prove that the end was reached.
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
    // The cache needs no clearing here, because its tag is compared with the new one at the next
    // read. Moving between two columns with the same tag keeps the window and still sends the
    // notice.
    if (column != mRowSet_SortColumn) {
      mRowSet_SortColumn = column;
      mRowSet_SortTag = SortTagOf(column);
      SendReorderNotice(ev);
    }
    return ev->Good();
  }
  ab_column_uid SortColumn(ab_Env*) override { return mRowSet_SortColumn; }
  ab_RowSet* SortedBy(ab_Env* ev, ab_column_uid column) override {
    // Both ways of succeeding leave the caller with a reference to release, whether the result is
    // this set or a new one.
    if (column == mRowSet_SortColumn) {
      AcquireObject(ev);
      return this;
    }
    if (!SortTagOf(column)) {
      ev->NewModelFault(ab_Fault_kNotSortable);
      return nullptr;
    }
    auto* set = Make<ab_NeoTopRowSet>(ev, ev, PartId(), mNeo_Store, RowSetTable(), column);
    // The constructor takes no direction, so the new set is given this one's before anyone reads
    // from it.
    if (set) set->mRowSet_Ascending = mRowSet_Ascending;
    if (set && ev->Bad()) {
      set->ReleaseObject(ev);
      return nullptr;
    }
    return set;
  }
  void CloseObject(ab_Env* ev) override {
    // The member is cleared before the release, so the reference taken in AcquireSubSet is given
    // up once even if the set is closed again.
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
    // The frame is opened here and not through InIndex because the search runs in the index of the
    // column asked for, which need not be the one this set is sorted by. The set lends just its
    // direction.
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
        // Descending order meets the run of matches from its upper end, so the row wanted is the
        // last one not above the text. Among Adam, Bob, Bobby, Carl, the text Bob gives ordinal 2,
        // Bobby; ascending it gives ordinal 1, Bob.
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
    // Without a tag fn is not run, and the caller's result keeps the zero it started with.
    if (!mRowSet_SortTag) return;
    // The frame is declared ahead of the index so that it outlives it; the iterator works on the
    // frame's database until the index is destroyed.
    AB_NeoDbFrame frame(ev, this);
    if (ev->Bad()) return;
    // NeoCatch returns true when a database call inside fn failed. The failure goes no further
    // than this and reaches the caller as a model fault in ev.
    if (NeoCatch([&] {
          AB_SortIndex index(frame.Database(), mRowSet_SortTag);
          fn(index);
        }))
      ev->NewModelFault(ab_Fault_kCommitFailed);
  }

  // Each row a list draws asks for the count and its id more than once, and
  // opening the index costs more than reading it: the count and a window
  // of ids are kept until the entries change or the order does.
  static constexpr size_t kCachedRows = 64;
  struct RowCache {
    uint32_t generation = 0;  // 0: nothing kept
    CNeoDatabase* db = nullptr;
    NeoTag tag = 0;
    bool ascending = true;
    uint32_t count = 0;
    // The 1-based position of ids[0], counted in the set's own order.
    uint32_t first = 0;
    std::vector<uint32_t> ids;
  };
  // A change of the entries, the database, the tag or the direction makes the kept values invalid
  // by comparison alone. Whatever changes the entries must therefore move the store's generation
  // on, or old ids would be served.
  bool CacheValid() const {
    return mCache.generation != 0 && mCache.generation == mNeo_Store->Generation() &&
           mCache.db == mNeo_Store->Database() && mCache.tag == mRowSet_SortTag &&
           mCache.ascending == mRowSet_Ascending;
  }
  void KeepCount(uint32_t count) {
    // The old window has to be judged before the stamps below are renewed. Afterwards it would
    // pass as current, and ids from an earlier order could be returned.
    if (!CacheValid()) mCache.ids.clear();
    mCache.generation = mNeo_Store->Generation();
    mCache.db = mNeo_Store->Database();
    mCache.tag = mRowSet_SortTag;
    mCache.ascending = mRowSet_Ascending;
    mCache.count = count;
  }

  ab_NeoStore* mNeo_Store;
  ab_RowSet* mNeo_SubSet = nullptr;  // every list, made on first request
  RowCache mCache;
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
    // A snapshot one behind the store's generation cannot match it, so the first read has to look
    // for the matches.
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
      // Repeats are found by column, not by tag. Two columns that share the common-name tag are
      // both kept, and each adds the same run of rows.
      if (std::find(mSearch_Columns.begin(), mSearch_Columns.end(), columns[i]) != mSearch_Columns.end()) continue;
      NeoTag tag = SortTagOf(columns[i]);
      if (!tag) {
        ev->NewModelFault(ab_Fault_kNotSortable);
        break;
      }
      mSearch_Columns.push_back(columns[i]);
      mSearch_Tags.push_back(tag);
    }
    // Any fault on the way leaves the set without text, which makes Valid turn it down later even
    // if ev has been cleared in between.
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
    // The flag makes the next Refresh search again even where the store's generation has not
    // moved.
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
      // The position is reduced by each run it passes. With runs of 3 and 4 matches, position 5
      // becomes position 2 of the second run.
      if (pos > r.count) {
        pos -= r.count;
        continue;
      }
      uint32_t id = 0;
      AB_NeoDbFrame frame(ev, this);
      if (ev->Good() && NeoCatch([&] {
            AB_SortIndex index(frame.Database(), mSearch_Tags[c]);
            // Both first and pos are 1-based while IdAt counts from 0, hence the 2. A run with
            // first 2 and pos 2 reads ordinal 2, the second match of that run.
            id = index.IdAt(r.first + pos - 2) * 8;
          }))
        ev->NewModelFault(ab_Fault_kCommitFailed);
      return id;
    }
    ev->NewModelFault(ab_Fault_kBeyondMatches);
    return 0;
  }
  uint32_t PositionOf(ab_Env* ev, uint32_t) override {
    // The fault is raised after the set has proved usable, so a closed set or a failed search
    // reports its own cause instead.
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
    // An ev that is already bad returns ahead of the checks, so a fault from elsewhere does not
    // close the set. A fault raised by the checks below does.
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
    // There is one range per column, in the same order as the tags, and RowAt relies on that to
    // pick the index for a run. Columns without matches keep a count of 0 and are passed over.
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
            // The two bounds enclose the matches: 1 and 3 give a range with first 2 and count 2.
            // The range is 1-based, the bounds are ordinals.
            uint32_t first = index.LowerBound(&begins, false), past = index.LowerBound(&begins, true);
            if (past > first) {
              mSearch_Ranges[c] = Range{first + 1, past - first};
              mSearch_Total += past - first;
            }
          }))
        ev->NewModelFault(ab_Fault_kCommitFailed);
    }
    if (ev->Bad()) return false;
    // This is reached after every column has been searched. A fault returns earlier and leaves the
    // set stale, so the next call starts over instead of trusting half-filled ranges.
    mSearch_Stale = false;
    mSearch_Snapshot = mSearch_Store->Generation();
    return true;
  }

  ab_NeoStore* mSearch_Store;
  ab_RowSet* mSearch_Top = nullptr;
  std::string mSearch_Text;
  bool mSearch_HasText = false;
  std::vector<ab_column_uid> mSearch_Columns;
  // Runs parallel to mSearch_Columns; the two are filled together.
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
    // Position 0 is read as 1, and a position past the end gives 0 because IdAt finds no entry
    // there.
    InLists(ev, [&](AB_SortIndex& lists) { id = lists.IdAt(pos ? pos - 1 : 0) * 8; });
    return id;
  }
  uint32_t PositionOf(ab_Env* ev, uint32_t rowId) override {
    // Ids with these low bits are answered with 0 and no fault, while other ids that are not found
    // raise one below.
    if (rowId == 0 || (rowId & 3) == 2) return 0;
    uint32_t pos = 0;
    InLists(ev, [&](AB_SortIndex& lists) {
      // Ids ascend through the class's id index.
      uint32_t lo = 0, hi = lists.Count(), want = rowId / 8;
      // With lists 4, 10 and 12, row 80 asks for id 10 and gets position 2. Row 84 also divides to
      // 10, but its low three bits are not clear, so it is refused after the search.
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
    // This set already is the set of lists, so it hands itself out with one more reference for the
    // caller.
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
          // The cast selects the constructor that takes a class id, since a tag is a number too.
          // That constructor walks the objects of the list class and leaves out the persons.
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
  // One reference stays with this set until CloseObject and another goes to the caller, so callers
  // may release theirs while the set remains for the next request.
  mNeo_SubSet->AcquireObject(ev);
  return mNeo_SubSet;
}

ab_RowSet* ab_NeoTopRowSet::NewSearch(ab_Env* ev, const char* text, const ab_column_uid* columns) {
  // The columns end with a 0. The limit is tested before the element is read, so a full array of
  // 16 needs no end mark; a null pointer counts as no columns, and the constructor raises the
  // fault for that.
  uint32_t count = 0;
  while (columns && count < 16 && columns[count]) ++count;
  auto* set = Make<ab_NeoTopSearchRowSet>(ev, ev, AB_ModelCounters::Get().NewPartId(), mNeo_Store, RowSetTable(), text,
                                          count, columns, this);
  // The constructor reports bad arguments through ev alone, so the half-made set is released here,
  // which also gives back its reference to this one.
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
    // The set's own id is the row id of its list, so this test keeps a list from becoming its own
    // member.
    ABNeoEntry* member = rowId != PartId() ? AB_NeoEntryOfRow(frame, ev, rowId) : nullptr;
    if (member) {
      std::vector<NeoID> ids = list->Members().ids();
      // For an id already in the list nothing is marked changed or committed; the notice below
      // still goes out.
      if (std::find(ids.begin(), ids.end(), member->getID()) == ids.end()) {
        list->Members().add(member);
        list->noteChange(kNeoChanged);
        // The generation has to move with the membership, since search results and cached windows
        // compare it to learn that they are out of date.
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
    // Nothing is cached in this set: each read loads the list and copies its ids, so a change made
    // through another set shows at once. Reading many rows is cheaper through GetRows than by one
    // RowAt for each.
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
      // The result is taken after the commit and the notice, so a fault in either makes it false.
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
    // Column 0 means no sorting and returns this set, provided the list can be found. Other
    // columns are refused.
    if (AfterList(ev, column ? uint32_t{ab_Fault_kDoesNotSort} : 0u) || column) return nullptr;
    AcquireObject(ev);
    return this;
  }

 private:
  // The refusals come after the list is looked up; true when refused.
  uint32_t AfterList(ab_Env* ev, uint32_t fault) {
    AB_NeoDbFrame frame(ev, this);
    ABNeoListEntry* list = ev->Good() ? List(frame, ev) : nullptr;
    // A missing list, or a row that is no list, has set its own result by now, so the refusal
    // asked for is not added on top.
    if (!list) return 1;
    list->release();
    if (fault) ev->NewModelFault(fault);
    return fault ? 1 : 0;
  }
  ABNeoListEntry* List(AB_NeoDbFrame& frame, ab_Env* ev) {
    ABNeoEntry* e = AB_NeoEntryOfRow(frame, ev, PartId());
    // The class is checked before the cast, which itself checks nothing. On success the caller
    // holds a reference and has to release it; a null entry passes through as null.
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
      // Entry ids become row ids here, in the order the list stores them, so positions in this set
      // are places in the list's id array plus one.
      for (NeoID id : list->Members().ids()) out.push_back(id * 8);
      list->release();
    }
    return out;
  }
};
}  // namespace

ab_RowSet* AB_NewNeoTopRowSet(ab_Env* ev, uint32_t id, ab_NeoStore* store, ab_Table* table, ab_column_uid sort) {
  // ev is passed twice: once for Make itself and once as the first argument of the constructor.
  return Make<ab_NeoTopRowSet>(ev, ev, id, store, table, sort);
}

ab_RowSet* AB_NewNeoChildRowSet(ab_Env* ev, uint32_t listRowId, ab_NeoStore* store, ab_Table* table) {
  return Make<ab_NeoChildRowSet>(ev, ev, listRowId, store, table);
}
