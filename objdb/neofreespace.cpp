// First-fit allocation and merging release over the free-space tree.
#include "objdb/neofreespace.h"

#include <cstring>

#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neostream.h"

namespace {
// Hands out and takes back space in a database file, in multiples of 8 bytes, using a tree of free
// extents sorted by mark. NeoAllocateSpace asks NeoTakeFreeSpace for the first extent that is
// large enough and otherwise lengthens the file. NeoReleaseSpace sends the extent through
// searchKey, which merges it with what it touches or reports where it should be inserted. One
// flag, shared by all databases, guards the tree: while it is set, takes answer 0 and releases
// become CNeoFreeSpace chores. Changed roots are stored through takeRoot.
bool gFreeSpaceBusy = false;

// 13 becomes 16 and 16 stays 16. Allocation and release must round alike, or a block would come
// back smaller than it was taken.
int32_t roundUp(int32_t size) { return static_cast<int32_t>((static_cast<uint32_t>(size) + 7) & ~7u); }

// Sets the busy flag and the node context for one run of tree work and
// puts both back on every path.
class FreeSpaceScope {
 public:
  FreeSpaceScope() : fWasBusy(gFreeSpaceBusy) {
    gFreeSpaceBusy = true;
    // fContext is built before this body runs, so the index class is set with the context already
    // in place.
    NeoCurrentIndexClass = kNeoFreeListClassID;
  }
  ~FreeSpaceScope() { gFreeSpaceBusy = fWasBusy; }

 private:
  NeoNodeContext fContext;
  bool fWasBusy;
};

void takeRoot(CNeoDatabase* db, CNeoNode* root) {
  // Null means that the tree's root has not changed.
  if (root) db->setFreeListRoot(root);
}
}  // namespace

bool NeoFreeSpaceBusy() { return gFreeSpaceBusy; }

bool NeoSetFreeSpaceBusy(bool busy) {
  const bool was = gFreeSpaceBusy;
  gFreeSpaceBusy = busy;
  return was;
}

int32_t CNeoFreeList::storedSize(const CNeoFormat* format) const {
  // A missing format counts as one that stores versions, which gives the larger size.
  return (!format || format->storesVersions()) ? 264 : 260;
}

void CNeoFreeList::readFields(CNeoStream* stream, NeoTag tag) {
  // This must come first, as the loop depends on fCount. The field order has to match writeFields.
  readNodeBase(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) {
    fEntries[i].mark = stream->readULong(NeoTag4("mark"));
    fEntries[i].length = stream->readLong(NeoTag4("leng"));
  }
}

void CNeoFreeList::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoNode::writeFields(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) {
    stream->writeULong(fEntries[i].mark, NeoTag4("mark"));
    stream->writeLong(fEntries[i].length, NeoTag4("leng"));
  }
}

bool CNeoFreeList::valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) {
  if (index < 0 || index >= fCount) return false;
  if (tag == NeoTag4("mark")) {
    int32_t v = static_cast<int32_t>(fEntries[index].mark);
    NeoCoerceValue(&v, kNeoTypeLong, out, type);
    return true;
  }
  if (tag == NeoTag4("leng")) {
    NeoCoerceValue(&fEntries[index].length, kNeoTypeLong, out, type);
    return true;
  }
  return false;
}

CNeoNode* CNeoFreeList::searchKey(CNeoSelect* select, int16_t* index, int16_t* order, int16_t* match) {
  // For an extent select the search does the release itself. kNeoSatisfied tells the caller that
  // the extent has been dealt with or queued and must not be inserted again; kNeoBefore and
  // kNeoAfter leave the leaf untouched and the insertion to the caller.
  auto* extent = dynamic_cast<CNeoFreeSpaceSelect*>(select);
  if (!extent) return CNeoNode::searchKey(select, index, order, match);
  CNeoDatabase* db = NeoCurrentDatabase();
  // Neighbouring leaves may be loaded below, and loading may purge.
  NeoHold holdSelf(this);
  const NeoMark m = extent->mark();
  const int32_t n = extent->length();
  const NeoMark e = m + static_cast<NeoMark>(n);
  *match = 0;
  if (fCount == 0) {
    *order = kNeoAfter;
    *index = 0;
    return this;
  }
  // The comparison is strict because an entry that starts exactly at e touches the extent and has
  // to be merged. The test on the last entry is strict for the same reason.
  if (fEntries[0].mark > e) {
    *order = kNeoBefore;
    *index = 0;
    return this;
  }
  const NeoFreeExtent& lastEntry = fEntries[fCount - 1];
  if (lastEntry.mark + static_cast<NeoMark>(lastEntry.length) < m) {
    *order = kNeoAfter;
    *index = fCount;
    return this;
  }
  *order = kNeoSatisfied;
  *match = kNeoSatisfied;

  // Find the entry that touches the extent, by halving.
  int low = 0, high = fCount - 1, at = -1;
  bool front = false;  // the extent goes in front of entry at
  while (low <= high) {
    // Rounds up, so 0 and 1 give 1. Both branches below move past mid, so the range shrinks on
    // each turn. The extent may touch an entry on either side; the search stops at the first it
    // meets, and the merge then looks at the other side.
    const int mid = low + (high - low + 1) / 2;
    const NeoFreeExtent& x = fEntries[mid];
    const NeoMark xEnd = x.mark + static_cast<NeoMark>(x.length);
    if (x.mark == e) {
      at = mid;
      front = true;
      break;
    }
    if (xEnd == m) {
      at = mid;
      break;
    }
    if (x.mark > e) high = mid - 1;
    else low = mid + 1;
  }

  if (at >= 0) {
    CNeoNode* previous = nullptr;
    CNeoNode* next = nullptr;
    // A neighbouring leaf matters just when the entry found is at the edge of this one, so it
    // isn't loaded otherwise.
    if (front && at == 0) previous = previousLeaf();
    if (!front && at == fCount - 1) next = nextLeaf();
    // Only a root leaf may be empty, and neighbours are free-list leaves:
    // anything else is a damaged file.
    if ((previous && (!dynamic_cast<CNeoFreeList*>(previous) || previous->count() == 0)) ||
        (next && !dynamic_cast<CNeoFreeList*>(next))) {
      NeoRaiseFailure(kNeoStructural);
      *match = 0;
      *index = static_cast<int16_t>(at);
      return this;
    }
    // Tested before any entry is changed, so the whole release can be queued and done again from
    // the start.
    if (isBusy() || (previous && previous->isBusy()) || (next && next->isBusy())) {
      NeoQueueRelease(db, m, n);
      *index = static_cast<int16_t>(at);
      return this;
    }
    NeoFreeExtent& x = fEntries[at];
    CNeoNode* newRoot = nullptr;
    if (front) {
      x.mark = m;
      x.length += n;
      // The entry before may end exactly where the extent begins.
      if (at > 0 && fEntries[at - 1].mark + static_cast<NeoMark>(fEntries[at - 1].length) == m) {
        fEntries[at - 1].length += x.length;
        newRoot = removeEntry(static_cast<int16_t>(at));
        at = at - 1;
      } else if (at == 0 && previous) {
        auto* before = static_cast<CNeoFreeList*>(previous);
        NeoFreeExtent& p = before->fEntries[before->fCount - 1];
        // The last entry of the previous leaf is absorbed into this leaf's first, so its mark and
        // length are copied before it is removed there.
        if (p.mark + static_cast<NeoMark>(p.length) == m) {
          x.mark = p.mark;
          x.length += p.length;
          NeoHold hold(this);
          newRoot = before->removeEntry(static_cast<int16_t>(before->fCount - 1));
        }
      }
    } else {
      x.length += n;
      const NeoMark end = x.mark + static_cast<NeoMark>(x.length);
      // Closes a gap between two entries. With {64, 16} and {120, 8}, releasing 40 bytes at 80
      // first gives {64, 56}, which ends at 120; the second entry is then added for {64, 64} and
      // removed.
      if (at + 1 < fCount && fEntries[at + 1].mark == end) {
        x.length += fEntries[at + 1].length;
        newRoot = removeEntry(static_cast<int16_t>(at + 1));
      } else if (at == fCount - 1 && next) {
        auto* after = static_cast<CNeoFreeList*>(next);
        if (after->fCount > 0 && after->fEntries[0].mark == end) {
          x.length += after->fEntries[0].length;
          NeoHold hold(this);
          newRoot = after->removeEntry(0);
        }
      }
    }
    const NeoMark mergedMark = x.mark;
    takeRoot(db, newRoot);
    // Removing the swallowed neighbour may have rearranged this leaf: find
    // the merged extent again by its mark.
    *index = static_cast<int16_t>(at);
    for (int16_t i = 0; i < fCount; ++i) {
      if (fEntries[i].mark != mergedMark) continue;
      *index = i;
      NeoFreeExtent& merged = fEntries[i];
      // Space that reaches the end of the file isn't kept as free. With {64, 64} in a file of 128
      // bytes, the file is cut to 64 and the entry removed.
      if (merged.mark + static_cast<NeoMark>(merged.length) < db->getLength()) {
        markChanged();
      } else {
        db->setLength(merged.mark);
        NeoHold hold(this);
        takeRoot(db, removeEntry(i));
      }
      break;
    }
    return this;
  }

  // No neighbour touches the extent: it goes in sorted place.
  if (e >= db->getLength()) {
    db->setLength(m);
    return this;
  }
  if (isBusy()) {
    NeoQueueRelease(db, m, n);
    return this;
  }
  // The tests above leave an extent that lies between two entries of this leaf, so the loop stops
  // at the one behind it.
  int16_t place = 0;
  while (place < fCount && fEntries[place].mark < m) ++place;
  *index = place;
  NeoFreeExtent entry{m, n};
  takeRoot(db, insertEntry(place, &entry));
  return this;
}

void CNeoFreeSpace::run() {
  if (fDatabase) {
    // Counted off first: a failing release must not leave the count up.
    --fDatabase->pendingChores();
    fDatabase->protectedRelease(fMark, fLength);
  }
}

void NeoQueueRelease(CNeoDatabase* db, NeoMark mark, int32_t length) {
  if (!db) return;
  // Matched by the decrement in CNeoFreeSpace::run. Whoever takes such a chore off the list
  // without running it has to adjust the count too.
  ++db->pendingChores();
  NeoAddChore(new CNeoFreeSpace(db, mark, length));
}

NeoMark NeoAllocateSpace(int32_t size) {
  if (size <= 0) return 0;
  CNeoDatabase* db = NeoCurrentDatabase();
  if (!db) {
    NeoRaiseFailure(kNeoStreamMisuse);
    return 0;
  }
  const int32_t rounded = roundUp(size);
  NeoMark mark = NeoTakeFreeSpace(rounded, 0);
  // 0 means that nothing was found or the tree is busy. With a file length of 4096, a request for
  // 13 bytes then gets mark 4096 and the length becomes 4112.
  if (mark == 0) {
    mark = db->getLength();
    db->setLength(mark + static_cast<NeoMark>(rounded));
  }
  return mark;
}

NeoMark NeoTakeFreeSpace(int32_t size, NeoMark limit) {
  if (size <= 0 || gFreeSpaceBusy) return 0;
  CNeoDatabase* db = NeoCurrentDatabase();
  if (!db) return 0;
  NeoMark result = 0;
  FreeSpaceScope scope;
  // The leaf last visited, held while the next loads; a damaged next leaf
  // fails the load and the hold must still go.
  CNeoNode* previous = nullptr;
  NeoTry(
      [&] {
        CNeoNode* root = db->freeListRoot();
        if (!root) return;
        const int32_t rounded = roundUp(size);
        bool stopped = false;
        CNeoNode* leaf = root->firstLeaf();
        while (leaf && !result) {
          NeoHold hold(leaf);
          auto* list = static_cast<CNeoFreeList*>(leaf);
          for (int16_t i = 0; i < list->count(); ++i) {
            NeoFreeExtent& x = list->extent(i);
            // A limit of 0 means no limit. As marks rise along the leaves, the first one above the
            // limit ends the whole search.
            if (limit && x.mark > limit) {
              stopped = true;
              break;
            }
            if (x.length < rounded) continue;
            // The front of a larger extent is handed out: 16 bytes from {64, 40} give mark 64 and
            // leave {80, 24}. The entry keeps its place, since its mark stays within its old
            // range.
            if (x.length > rounded) {
              result = x.mark;
              x.mark += static_cast<NeoMark>(rounded);
              x.length -= rounded;
              list->noteChange(kNeoChanged);
              break;
            }
            // An exact fit removes the entry, unless the leaf cannot give
            // it up now.
            bool passOver = list->isBusy();
            // Taking the last entry would empty a leaf that isn't the root, which the tree doesn't
            // allow. In this combination, with the previous leaf full and busy, the entry is left
            // alone and the search goes on.
            if (!passOver && list->count() == 1 && !list->isRoot()) {
              CNeoInode* parent = list->parentNode();
              if (parent && parent->count() == 2 && list->getID() == 1 && previous && previous->count() == 32 &&
                  previous->isBusy())
                passOver = true;
            }
            if (passOver) continue;
            result = x.mark;
            takeRoot(db, list->removeEntry(i));
            break;
          }
          if (result || stopped) break;
          // The leaf just visited stays held: a purge while the next one
          // loads must not take it.
          leaf->addRef();
          // The older hold goes once the newer one is taken, so a long walk doesn't pile up held
          // leaves.
          if (previous) previous->release();
          previous = leaf;
          leaf = leaf->nextLeaf();
        }
        if (previous) previous->release();
        // Cleared so that the failure function can't release the leaf a second time.
        previous = nullptr;
      },
      [&] {
        if (previous) previous->release();
      });
  return result;
}

void NeoReleaseSpace(NeoMark mark, int32_t length) {
  // Mark 0 is ignored, which keeps it free to mean "no space" in the allocation calls.
  if (mark == 0 || length <= 0) return;
  CNeoDatabase* db = NeoCurrentDatabase();
  if (!db) return;
  const int32_t n = roundUp(length);
  if (gFreeSpaceBusy) {
    NeoQueueRelease(db, mark, n);
    return;
  }
  FreeSpaceScope scope;
  NeoTry(
      [&] {
        CNeoNode* root = db->freeListRoot();
        const NeoMark end = mark + static_cast<NeoMark>(n);
        if (!root) {
          // Space at the end of the file needs no tree; the file just gets shorter.
          if (end >= db->getLength()) {
            db->setLength(mark);
            return;
          }
          auto* leaf = new CNeoFreeList();
          leaf->setRoot(true);
          leaf->setID(kNeoFreeListClassID);
          // Lowered while the new leaf gets its own space, and raised again whether or not that
          // works. The database has no root yet, so a take made meanwhile finds no tree and
          // answers 0.
          gFreeSpaceBusy = false;
          NeoTry([&] { leaf->reserveSpace(); },
                 [&] {
                   gFreeSpaceBusy = true;
                   leaf->release();
                 });
          gFreeSpaceBusy = true;
          NeoFreeExtent entry{mark, n};
          leaf->insertEntry(0, &entry);
          // Stored last, so the database gets a root that already holds its entry.
          db->setFreeListRoot(leaf);
          return;
        }
        CNeoFreeSpaceSelect select(mark, n);
        int16_t index = 0, order = 0, match = 0;
        CNeoNode* leaf = root->searchKey(&select, &index, &order, &match);
        if (order == kNeoSatisfied || !leaf) return;
        // Needed just for kNeoAfter: an extent in front of an entry has that entry's space behind
        // it and can't be at the end of the file.
        if (order == kNeoAfter && end >= db->getLength()) {
          db->setLength(mark);
          return;
        }
        if (leaf->isBusy()) {
          NeoQueueRelease(db, mark, n);
          return;
        }
        int16_t at = order == kNeoBefore ? 0 : (order == kNeoAfter ? leaf->count() : index);
        NeoFreeExtent entry{mark, n};
        takeRoot(db, leaf->insertEntry(at, &entry));
      },
      [] {});
}
