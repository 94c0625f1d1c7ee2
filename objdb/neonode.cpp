// Index tree nodes: search, insertion with splitting, removal with merging
// and collapsing, fruit counts and ordinals, children loaded on demand,
// commit and purge of whole trees.
#include "objdb/neonode.h"

#include <cstring>
#include <map>
#include <typeinfo>
#include <utility>

#include "objdb/neoclass.h"
#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neofilestream.h"
#include "objdb/neoformat.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neometaclass.h"
#include "objdb/neoptrlist.h"
#include "objdb/neosearchkey.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"
#include "objdb/neotext.h"

namespace {
constexpr NeoTag kCountTag = NeoTag4("NNcn");
constexpr NeoTag kEntryTag = NeoTag4("NNet");
// Deeper than any tree a 4 GiB file can hold: a deeper chain is a loop.
constexpr int kMaxTreeDepth = 16;

// Nodes read from a file, by database and mark. A record is read at most
// once while its node is in a tree; a second read is a loop or a shared
// child in a damaged file.
std::map<std::pair<CNeoDatabase*, NeoMark>, CNeoNode*>& loadedNodes() {
  static std::map<std::pair<CNeoDatabase*, NeoMark>, CNeoNode*> table;
  return table;
}

CNeoArrayPositionHook* gPositionHook = nullptr;
CNeoDatabase* gPositionHookDatabase = nullptr;

bool storesVersions(const CNeoFormat* format) { return !format || format->storesVersions(); }
uint32_t kitOf(const CNeoFormat* format) { return format ? format->kitFormat() : kNeoDefaultKitFormat; }

void reportHit(CNeoNode* leaf, int16_t index, CNeoPersist* object) {
  if (gPositionHook && gPositionHookDatabase == NeoCurrentDatabase() && gPositionHook->fTag == NeoTag4("nApH"))
    gPositionHook->position(leaf->ordinalOf(index, true), object);
}
}  // namespace

void NeoSetPositionHook(CNeoArrayPositionHook* hook, CNeoDatabase* database) {
  gPositionHook = hook;
  gPositionHookDatabase = database;
}
CNeoArrayPositionHook* NeoPositionHook() { return gPositionHook; }
CNeoDatabase* NeoPositionHookDatabase() { return gPositionHookDatabase; }

// --- CNeoNode ---

CNeoNode::CNeoNode(uint8_t count, bool isLeaf, CNeoNode* parent) {
  fCount = count;
  setLeaf(isLeaf);
  setRoot(false);
  setLocation(1);
  fParent = parent;
  if (parent && parent->getHeight() > 1) fHeight = static_cast<uint8_t>(parent->getHeight() - 1);
}

CNeoNode::~CNeoNode() {
  if (fLoadedBy) {
    auto it = loadedNodes().find({fLoadedBy, fLoadedMark});
    if (it != loadedNodes().end() && it->second == this) loadedNodes().erase(it);
  }
  // Iterators still listed lose their leaf without touching this node.
  for (CNeoIterator* it = fIterators; it;) {
    CNeoIterator* next = it->fNext;
    it->fNext = it->fPrevious = nullptr;
    it = next;
  }
  fIterators = nullptr;
}

CNeoInode* CNeoNode::parentNode() const {
  if (isRoot() || !fParent) return nullptr;
  return static_cast<CNeoInode*>(fParent);
}

int32_t CNeoNode::storedSize(const CNeoFormat* format) const { return storesVersions(format) ? 8 : 4; }

NeoTag CNeoNode::tagAt(int16_t* index) const {
  NeoTag tag = CNeoPersist::tagAt(index);
  if (tag != kNeoNullTag) return tag;
  if (*index == 0) return kCountTag;
  if (*index == 1) return kEntryTag;
  *index = static_cast<int16_t>(*index - 2);
  return kNeoNullTag;
}

bool CNeoNode::tagName(NeoTag tag, char* name) const {
  if (tag == kCountTag) {
    NeoCopyName(name, "fCount");
    return true;
  }
  if (tag == kEntryTag) {
    NeoCopyName(name, "fEntry");
    return true;
  }
  return CNeoPersist::tagName(tag, name);
}

bool CNeoNode::valueByTag(NeoTag tag, NeoTag type, void* out) {
  if (tag == kCountTag) {
    int32_t n = fCount;
    if (type == kNeoTypeLong) {
      std::memcpy(out, &n, sizeof n);
      return true;
    }
    NeoCoerceValue(&n, kNeoTypeLong, out, type);
    return true;
  }
  if (tag == kEntryTag) {
    void* p = entryArray();
    if (type == kNeoTypePtr) {
      std::memcpy(out, &p, sizeof p);
      return true;
    }
    NeoCoerceValue(&p, kNeoTypePtr, out, type);
    return true;
  }
  return CNeoPersist::valueByTag(tag, type, out);
}

bool CNeoNode::assignByTag(NeoTag tag, NeoTag type, const void* in) {
  if (tag == kCountTag) {
    uint32_t v = 0;
    if (type == kNeoTypeULong) std::memcpy(&v, in, sizeof v);
    else if (NeoCoerceValue(in, type, &v, kNeoTypeULong) != 0) return true;
    fCount = static_cast<uint8_t>(v);
    markChanged();
    return true;
  }
  return CNeoPersist::assignByTag(tag, type, in);
}

void CNeoNode::readNodeBase(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  setLocation(1);
  int16_t stored = stream->readShort(kCountTag);
  // A count beyond the node's room would read and later write past its
  // entries: damage.
  if (stored < 0 || stored > maxEntries()) {
    fCount = 0;
    NeoRaiseFailure(kNeoStructural);
    return;
  }
  fCount = static_cast<uint8_t>(stored);
  if (fPurgeCursor >= fCount) fPurgeCursor = 0;
}

void CNeoNode::readFields(CNeoStream* stream, NeoTag tag) { readNodeBase(stream, tag); }

void CNeoNode::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  stream->writeShort(static_cast<int16_t>(fCount), kCountTag);
}

void CNeoNode::detachChild(CNeoPersist* child) {
  int16_t i = indexOfChild(child);
  if (i >= 0) detachAt(i);
  else CNeoPersist::detachChild(child);
}

void CNeoNode::reserveSpace() {
  // Nodes never receive an object id.
  NeoID saved = fID;
  fID = 1;
  NeoTry([&] { CNeoPersist::reserveSpace(); }, [&] { fID = saved; });
  fID = saved;
}

void CNeoNode::moveTo(NeoMark newMark) {
  CNeoPersist::moveTo(newMark);
  if (isRoot() && !fParent) {
    CNeoDatabase* db = NeoCurrentDatabase();
    if (db && fID == 5 && db->freeListRoot() == this) db->setFreeListRoot(this);
  }
}

bool CNeoNode::valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) {
  CNeoPersist* object = objectAt(index);
  return object && object->valueByTag(tag, type, out);
}

void CNeoNode::setCount(uint8_t n) {
  fCount = n;
  if (fPurgeCursor >= n) fPurgeCursor = 0;
  markChanged();
}

CNeoNode* CNeoNode::rootAbove() {
  CNeoNode* node = this;
  int guard = 0;
  while (!node->isRoot() && node->fParent && guard++ < 64) {
    auto* parent = static_cast<CNeoNode*>(node->fParent);
    parent->setHeight(static_cast<uint8_t>(node->getHeight() + 1));
    node = parent;
  }
  return node;
}

CNeoNode* CNeoNode::nextLeaf() {
  CNeoInode* parent = parentNode();
  if (!parent) return nullptr;
  CNeoNode* next = parent->nextChild(static_cast<int16_t>(fID));
  if (next && !next->isLeaf()) next = next->firstLeaf();
  return next;
}

CNeoNode* CNeoNode::previousLeaf() {
  CNeoInode* parent = parentNode();
  if (!parent) return nullptr;
  CNeoNode* previous = parent->previousChild(static_cast<int16_t>(fID));
  if (previous && !previous->isLeaf()) previous = previous->lastLeaf();
  return previous;
}

uint32_t CNeoNode::ordinalOf(int16_t index, bool fromStart) {
  uint32_t n = fromStart ? static_cast<uint32_t>(index) : static_cast<uint32_t>(fCount - index - 1);
  if (CNeoInode* parent = parentNode()) n += parent->ordinalOf(static_cast<int16_t>(fID), fromStart);
  return n;
}

CNeoNode* CNeoNode::leafAtOrdinal(uint32_t position, int16_t* index) {
  if (isLeaf() && position < fCount) {
    *index = static_cast<int16_t>(position);
    return this;
  }
  return nullptr;
}

// --- search ---

namespace {

// The selects that look-ups and insertions make most (an id, an unsigned
// key, an unsigned key then an id, each with the plain operator) compare an
// entry's id or key with their value. Where the leaf holds that id or key in
// its entries, the comparison is made here on the entry itself; the answer
// is the one the select's own comparison gives, without its chain of
// virtual calls. Any other select, select state or leaf class goes through
// the select.
struct DirectKey {
  enum Kind : uint8_t { kNone, kID, kULong, kULongThenID };
  Kind kind = kNone;
  NeoTag keyTag = 0;
  uint32_t key = 0;
  uint32_t id = 0;
};

bool PlainSelect(const CNeoSelect* s) { return s->getOperator() == 2 && !s->matchesAnything(); }

// The type tag sorts out most selects before the exact class is asked for.
bool PlainID(CNeoSelect* s, uint32_t* id) {
  if (!s || s->typeTag() != kNeoIDTag || typeid(*s) != typeid(CNeoIDSelect) || !PlainSelect(s) ||
      s->getTag() != kNeoIDTag)
    return false;
  *id = static_cast<CNeoIDSelect*>(s)->getValue();
  return true;
}

bool PlainULong(CNeoSelect* s, NeoTag* tag, uint32_t* key) {
  if (!s || s->typeTag() != NeoTag4("ulng") || typeid(*s) != typeid(CNeoUnsignedLongSelect) || !PlainSelect(s) ||
      s->getTag() == kNeoIDTag)
    return false;
  *tag = s->getTag();
  *key = static_cast<CNeoUnsignedLongSelect*>(s)->getValue();
  return true;
}

DirectKey ResolveDirect(CNeoSelect* s) {
  DirectKey k;
  if (!s) return k;
  if (PlainID(s, &k.id)) {
    k.kind = DirectKey::kID;
  } else if (PlainULong(s, &k.keyTag, &k.key)) {
    k.kind = DirectKey::kULong;
  } else if (s->typeTag() == NeoTag4("AND ") && typeid(*s) == typeid(CNeoAndSelect) && PlainSelect(s)) {
    auto* a = static_cast<CNeoAndSelect*>(s);
    if (a->childCount() == 2 && a->keyCount() == 2 && PlainULong(a->childAt(0), &k.keyTag, &k.key) &&
        PlainID(a->childAt(1), &k.id))
      k.kind = DirectKey::kULongThenID;
  }
  return k;
}

// Which entries a leaf compares the key with: its own (as its valueOfEntry
// would answer them), or none, when the comparison goes through the select.
enum class LeafKind : uint8_t { kSelect, kULongIndex, kIDIndex, kClassTable };

LeafKind KindOf(const DirectKey& k, int32_t leafClass) {
  if (k.kind == DirectKey::kNone) return LeafKind::kSelect;
  if (leafClass == kNeoULongIndexClass && (k.kind == DirectKey::kID || k.keyTag == NeoCurrentKeyTag))
    return LeafKind::kULongIndex;
  if (k.kind != DirectKey::kID) return LeafKind::kSelect;
  if (leafClass == kNeoIDIndexClass) return LeafKind::kIDIndex;
  if (leafClass == kNeoClassClass) return LeafKind::kClassTable;
  return LeafKind::kSelect;
}

// 1 the entry lies below the key, 2 equal, 4 above: with the plain
// operator this is both the match and the order the select answers.
inline int16_t Raw(uint32_t entry, uint32_t key) { return entry < key ? 1 : (entry == key ? 2 : 4); }

// Compares entry i of the leaf: directly when the key applies to it, else
// through the select (no select: every entry satisfies).
struct LeafCompare {
  CNeoNode* leaf;
  CNeoSelect* select;
  const DirectKey* key;
  LeafKind kind;
  int16_t operator()(int16_t i, int16_t* order) const {
    int16_t raw;
    switch (kind) {
      case LeafKind::kULongIndex: {
        const auto& e = static_cast<CNeoULongIndex*>(leaf)->entry(i);
        if (key->kind == DirectKey::kID) {
          raw = Raw(e.id, key->id);
        } else {
          raw = Raw(e.key, key->key);
          if (raw == kNeoSatisfied && key->kind == DirectKey::kULongThenID) raw = Raw(e.id, key->id);
        }
        break;
      }
      case LeafKind::kIDIndex: raw = Raw(static_cast<CNeoIDIndex*>(leaf)->entry(i).id, key->id); break;
      case LeafKind::kClassTable:
        raw = Raw(static_cast<uint32_t>(static_cast<CNeoClass*>(leaf)->classEntry(i).classID), key->id);
        break;
      default:
        if (!select) {
          *order = kNeoSatisfied;
          return kNeoSatisfied;
        }
        return select->matchEntry(leaf, i, order);
    }
    *order = raw;
    return raw;
  }
};

LeafCompare CompareFor(CNeoNode* leaf, CNeoSelect* select, const DirectKey& key) {
  return LeafCompare{leaf, select, &key,
                     key.kind == DirectKey::kNone ? LeafKind::kSelect : KindOf(key, leaf->classNumber())};
}

// The search step in a leaf: entry 0, the last entry, then halving.
CNeoNode* SearchLeaf(CNeoNode* leaf, const LeafCompare& compare, int16_t* index, int16_t* order, int16_t* match) {
  const uint8_t count = leaf->count();
  *index = 0;
  if (count == 0) {
    *order = kNeoAfter;
    *match = kNeoAfter;
    return leaf;
  }
  *match = compare(0, order);
  if (*order != kNeoAfter) return leaf;
  if (count == 1) {
    *index = 1;
    return leaf;
  }
  *match = compare(static_cast<int16_t>(count - 1), order);
  if (*order == kNeoSatisfied) {
    *index = static_cast<int16_t>(count - 1);
    return leaf;
  }
  if (*order != kNeoBefore) {
    *index = count;
    return leaf;
  }
  *order = 0;
  *match = 0;
  if (count == 2) {
    *index = 1;
    return leaf;
  }
  int low = 1, high = count - 2, mid = 1;
  int16_t o = 0;
  while (low <= high) {
    mid = low + (high - low + 1) / 2;
    int16_t m = compare(static_cast<int16_t>(mid), &o);
    if (o == kNeoAfter) {
      low = mid + 1;
    } else if (o == kNeoBefore) {
      high = mid - 1;
    } else if (o == kNeoSatisfied) {
      *order = kNeoSatisfied;
      *match = m;
      *index = static_cast<int16_t>(mid);
      return leaf;
    } else {
      *index = static_cast<int16_t>(mid);
      return leaf;
    }
  }
  *index = static_cast<int16_t>(o == kNeoAfter ? mid + 1 : mid);
  return leaf;
}

}  // namespace

CNeoNode* CNeoNode::searchKey(CNeoSelect* select, int16_t* index, int16_t* order, int16_t* match) {
  const DirectKey key = ResolveDirect(select);
  return SearchLeaf(this, CompareFor(this, select, key), index, order, match);
}

CNeoNode* CNeoNode::findExact(CNeoSelect* select, int16_t* index) {
  int16_t order = 0, match = 0;
  CNeoNode* node = searchKey(select, index, &order, &match);
  return order == kNeoSatisfied ? node : nullptr;
}

// --- insertion ---

CNeoNode* CNeoNode::insertEntry(int16_t index, const void* entryBytes) {
  if (fCount < maxEntries()) return placeEntry(index, entryBytes);

  NeoHold hold(this);
  CNeoNode* result = nullptr;
  CNeoNode* root = rootAbove();
  const bool freeTree = root->getID() == 5 && !root->getParent();
  const bool allocate = getMark() != 0;

  // A new root above this one when this is the root.
  if (isRoot()) {
    CNeoInode* newRoot = nullptr;
    if (freeTree) NeoPushBusy(this);
    NeoTry([&] { newRoot = NeoNewInode(0, allocate); },
           [&] {
             if (freeTree) NeoPopBusy(this);
           });
    if (freeTree) NeoPopBusy(this);
    if (fCount == 0) {
      if (newRoot->getMark()) newRoot->releaseSpace();
      newRoot->release();
      return placeEntry(fCount, entryBytes);
    }
    newRoot->setParent(fParent);
    newRoot->setID(fID);
    newRoot->setRoot(true);
    newRoot->setHeight(static_cast<uint8_t>(fHeight + 1));
    setRoot(false);
    fID = 0;
    fParent = nullptr;
    // The new root's entry takes over the reference the owner held.
    newRoot->insertObjectAt(0, this);
    result = newRoot;
  }

  const uint8_t split = index == fCount ? fCount : static_cast<uint8_t>((fCount + 1) / 2);
  CNeoNode* sibling = nullptr;
  if (freeTree) NeoPushBusy(this);
  NeoTry([&] { sibling = makeSibling(static_cast<uint8_t>(fCount - split), allocate); },
         [&] {
           if (freeTree) NeoPopBusy(this);
         });
  if (freeTree) NeoPopBusy(this);
  // The free-space tree is never changed while it is being worked on (its
  // releases are queued and its allocations come from the end of the file),
  // so this node still holds the entries it had before the allocation.

  CNeoInode* parent = static_cast<CNeoInode*>(fParent);
  if (CNeoNode* above = parent->insertObjectAt(static_cast<int16_t>(fID + 1), sibling)) result = above;

  moveEntries(static_cast<int16_t>(split), sibling, 0, static_cast<int16_t>(fCount - split), +1, false);
  fCount = split;
  if (fPurgeCursor >= fCount) fPurgeCursor = 0;
  CNeoNode* target;
  if (index < split) {
    target = this;
    sibling->markChanged();
  } else {
    target = sibling;
    index = static_cast<int16_t>(index - split);
    markChanged();
  }
  CNeoNode* placed = target->placeEntry(index, entryBytes);
  return placed ? placed : result;
}

CNeoNode* CNeoNode::placeEntry(int16_t index, const void* entryBytes) {
  const int32_t size = entrySize();
  ++fCount;
  if (index < fCount - 1)
    std::memmove(entryAt(static_cast<int16_t>(index + 1)), entryAt(index),
                 static_cast<std::size_t>(size) * (fCount - 1 - index));
  std::memcpy(entryAt(index), entryBytes, static_cast<std::size_t>(size));
  // Children behind the new entry moved up one place: their index fields
  // follow.
  for (int16_t i = index; i < fCount; ++i) entryPlaced(i);
  // Iterators behind the new entry keep standing on their own entries.
  for (CNeoIterator* it = fIterators; it; it = it->fNext)
    if (it->index() >= index) it->setIndex(static_cast<int16_t>(it->index() + 1));
  if (!isLeaf()) {
    auto* self = static_cast<CNeoInode*>(this);
    CNeoNode* child = self->entry(index).child;
    uint32_t fruit = child ? child->fruitCount() : 0;
    if (fruit) self->adjustFruit(static_cast<int32_t>(fruit), child);
  } else if (CNeoInode* parent = parentNode()) {
    parent->adjustFruit(+1, this);
  }
  if (fCount != 1 && fPurgeCursor >= index && fPurgeCursor <= fCount - 2) ++fPurgeCursor;
  markChanged();
  return nullptr;
}

void CNeoNode::moveEntries(int16_t from, CNeoNode* destination, int16_t to, int16_t n, int step,
                           bool creditDestination) {
  if (n <= 0) return;
  const int32_t size = entrySize();
  uint32_t movedFruit = 0;
  auto copyOne = [&](int16_t i) {
    if (destination != this || from + i != to + i)
      std::memmove(destination->entryAt(static_cast<int16_t>(to + i)), entryAt(static_cast<int16_t>(from + i)),
                   static_cast<std::size_t>(size));
    if (!isLeaf()) movedFruit += static_cast<CNeoInode*>(destination)->entry(static_cast<int16_t>(to + i)).childFruit;
    destination->entryPlaced(static_cast<int16_t>(to + i));
  };
  if (step > 0)
    for (int16_t i = 0; i < n; ++i) copyOne(i);
  else
    for (int16_t i = static_cast<int16_t>(n - 1); i >= 0; --i) copyOne(i);
  if (destination != this) {
    // The source no longer holds these entries (nor their children).
    std::memset(entryAt(from), 0, static_cast<std::size_t>(size) * n);
    if (isLeaf()) {
      if (CNeoInode* parent = parentNode()) parent->adjustFruit(-n, this);
      if (creditDestination)
        if (CNeoInode* parent = destination->parentNode()) parent->adjustFruit(+n, destination);
    } else if (movedFruit) {
      static_cast<CNeoInode*>(this)->adjustFruit(-static_cast<int32_t>(movedFruit), this);
      static_cast<CNeoInode*>(destination)->adjustFruit(static_cast<int32_t>(movedFruit), destination);
    }
  }
  // Iterators follow their entries.
  for (CNeoIterator* it = fIterators; it;) {
    CNeoIterator* next = it->fNext;
    int16_t at = it->index();
    if (at >= from && at < from + n) it->placeCursor(destination, static_cast<int16_t>(at + (to - from)));
    it = next;
  }
}

CNeoNode* CNeoNode::makeSibling(uint8_t count, bool allocate) {
  CNeoNode* sibling = nullptr;
  if (isLeaf()) {
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(classNumber());
    CNeoPersist* made = meta && meta->factory() ? meta->factory()() : nullptr;
    sibling = dynamic_cast<CNeoNode*>(made);
    if (!sibling) {
      if (made) made->release();
      NeoRaiseFailure(kNeoStructural);
      return nullptr;
    }
  } else {
    auto* inode = new CNeoInode(0);
    inode->setMarker(static_cast<CNeoInode*>(this)->keepsFruit() ? kNeoInodeMarker : 0);
    sibling = inode;
  }
  sibling->setRoot(false);
  sibling->setHeight(fHeight);
  sibling->fCount = count;
  if (allocate) {
    NeoTry([&] { sibling->reserveSpace(); }, [&] { sibling->release(); });
  }
  return sibling;
}

CNeoNode* CNeoNode::insertByKey(CNeoPersist* object) {
  NeoNodeContext context;
  NeoCurrentIndexedClass = object->classNumber();
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(NeoCurrentIndexClass);
  {
    CNeoNode* node = nullptr;
    int16_t index = 0;
    if (NeoSearchForInsert(this, meta, object, &node, &index))
      return (node ? node : this)->insertObjectAt(index, object);
  }
  CNeoSelect* key = nullptr;
  if (meta && meta->indexHook()) key = reinterpret_cast<CNeoSelect*>(meta->indexHook()(kNeoRequestKey, object, 0, 0));
  int16_t index = 0, order = 0, match = 0;
  CNeoNode* node = nullptr;
  NeoTry([&] { node = searchKey(key, &index, &order, &match); }, [&] { delete key; });
  delete key;
  if (!node) node = this;
  return node->insertObjectAt(index, object);
}

// --- removal ---

CNeoNode* CNeoNode::removeEntry(int16_t index) {
  NeoHold hold(this);
  // Iterators standing on the entry move off it; those that cannot are
  // cut loose together with every iterator after them. One that moves off
  // may leave this node's list, so the next one is taken first.
  for (CNeoIterator *it = fIterators, *next = nullptr; it; it = next) {
    next = it->fNext;
    if (it->leaf() != this || it->index() != index) continue;
    if (it->entryRemoved()) {
      CNeoIterator* cut = it;
      if (cut->fPrevious) cut->fPrevious->fNext = nullptr;
      else fIterators = nullptr;
      while (cut) {
        CNeoIterator* following = cut->fNext;
        cut->cutLoose();
        cut = following;
      }
      break;
    }
  }
  for (CNeoIterator* it = fIterators; it; it = it->fNext)
    if (it->index() > index) it->setIndex(static_cast<int16_t>(it->index() - 1));

  NeoPushBusy(this);
  detachAt(index);
  const int32_t size = entrySize();
  if (index < fCount - 1)
    std::memmove(entryAt(index), entryAt(static_cast<int16_t>(index + 1)),
                 static_cast<std::size_t>(size) * (fCount - 1 - index));
  for (int16_t i = index; i < fCount - 1; ++i) entryPlaced(i);
  --fCount;
  std::memset(entryAt(fCount), 0, static_cast<std::size_t>(size));
  if (isLeaf())
    if (CNeoInode* parent = parentNode()) parent->adjustFruit(-1, this);
  if (fPurgeCursor >= index && fPurgeCursor != 0) --fPurgeCursor;
  NeoPopBusy(this);

  CNeoNode* result = nullptr;
  CNeoInode* parent = parentNode();
  if (parent && fCount >= 1 && fCount < (maxEntries() + 1) / 2 && !parent->isBusy()) {
    if (CNeoNode* r = parent->mergeChild(static_cast<int16_t>(fID))) result = r;
  }
  if (!isLeaf() && fCount <= 1 && (isRoot() || parentNode())) {
    CNeoNode* r = static_cast<CNeoInode*>(this)->collapseInode();
    return r ? r : result;
  }
  if (fCount == 0) {
    CNeoDatabase* db = NeoCurrentDatabase();
    if (isRoot()) {
      if (CNeoPersist* owner = fParent) {
        if (!owner->replaceChild(this, nullptr)) {
          NeoRaiseFailure(kNeoStructural);
          return result;
        }
      } else if (db && fID == 5) {
        db->setFreeListRoot(nullptr);
      } else if (db && fID == 3) {
        db->setClassTableRoot(nullptr, false);
      }
      if (getMark()) releaseSpace();
      fParent = nullptr;
      release();
      return result;
    }
    if (parent) {
      bool removed = false;
      NeoTry(
          [&] {
            CNeoNode* r = parent->removeEntry(static_cast<int16_t>(fID));
            if (r) {
              if (!r->getParent() && r->getID() == 5 && db) db->setFreeListRoot(r);
              else result = r;
            }
            removed = true;
          },
          [] {});
      if (removed) {
        if (getMark()) releaseSpace();
        fParent = nullptr;
        fID = static_cast<NeoID>(-1);
        release();
      }
    }
    return result;
  }
  markChanged();
  return result;
}

CNeoNode* CNeoNode::removeAndDispose(int16_t index, CNeoPersist* object) {
  NeoHold hold(this);
  bool child = object && object->getParent() == this;
  if (child) object->addRef();
  CNeoNode* result = removeEntry(index);
  if (child) {
    // Its space may not be released (a damaged free list): the entry is out
    // all the same, and the reference taken here goes with the failure.
    NeoTry(
        [&] {
          if (object->getMark()) object->releaseSpace();
        },
        [&] { object->release(); });
    object->release();
  }
  return result;
}

CNeoPersist* CNeoNode::scanMatches(int16_t index, CNeoSelect* select, NeoEntryFunction function, void* list,
                                   void* argument) {
  // Loading an object or a neighbour may purge: each leaf is held while
  // it is read and while its neighbour loads.
  auto visit = [&](CNeoNode* leaf, int16_t i, bool* stop) -> CNeoPersist* {
    NeoHold hold(leaf);
    int16_t order = 0;
    int16_t match = select ? select->matchEntry(leaf, i, &order) : static_cast<int16_t>(kNeoSatisfied);
    if (!select) order = kNeoSatisfied;
    if (order != kNeoSatisfied) {
      *stop = true;
      return nullptr;
    }
    if (match != kNeoSatisfied) return nullptr;
    if (function) return function(leaf, i, argument, list);
    CNeoPersist* object = leaf->objectAt(i);
    if (!object) return nullptr;
    object->addRef();
    reportHit(leaf, i, object);
    if (list) {
      static_cast<NeoPtrList*>(list)->append(object);
      return nullptr;
    }
    return object;
  };
  // Backwards from index, then forwards from index + 1.
  CNeoNode* leaf = this;
  int16_t i = index;
  for (;;) {
    if (i < 0) {
      NeoHold hold(leaf);
      leaf = leaf->previousLeaf();
      if (!leaf) break;
      i = static_cast<int16_t>(leaf->count() - 1);
      continue;
    }
    if (i >= leaf->count()) {
      --i;
      continue;
    }
    bool stop = false;
    if (CNeoPersist* hit = visit(leaf, i, &stop)) return hit;
    if (stop) break;
    --i;
  }
  leaf = this;
  i = static_cast<int16_t>(index + 1);
  for (;;) {
    if (i >= leaf->count()) {
      NeoHold hold(leaf);
      leaf = leaf->nextLeaf();
      if (!leaf) break;
      i = 0;
      continue;
    }
    bool stop = false;
    if (CNeoPersist* hit = visit(leaf, i, &stop)) return hit;
    if (stop) break;
    ++i;
  }
  return nullptr;
}

CNeoPersist* CNeoNode::forEachEntry(CNeoPersist*, NeoEntryFunction function, void* data) {
  NeoNodeContext context;
  NeoCurrentIndexClass = static_cast<int32_t>(fID);
  for (CNeoNode* leaf = firstLeaf(); leaf;) {
    // Loading an entry's object or the next leaf may purge: the leaf
    // stands while it is read.
    NeoHold hold(leaf);
    for (int16_t i = 0; i < leaf->count(); ++i)
      if (CNeoPersist* r = function(leaf, i, nullptr, data)) return r;
    leaf = leaf->nextLeaf();
  }
  return nullptr;
}

// --- CNeoInode ---

CNeoInode::CNeoInode(uint8_t count) : CNeoNode(count, false, nullptr) {
  fHeight = 1;
  CNeoDatabase* db = NeoCurrentDatabase();
  if (db && db->kitFormat() > 1174) fMarker = kNeoInodeMarker;
}

void CNeoInode::prefetchHeld() const {
  for (const auto& e : fEntries)
    if (e.child) __builtin_prefetch(e.child, 1);
}

CNeoInode::~CNeoInode() {
  // As for the objects below a leaf: the children's loads overlap. The
  // release of one child reads what it holds, so while a child goes the
  // next one's holdings and the one after's body are already asked for.
  for (auto& e : fEntries) __builtin_prefetch(e.child, 1);
  for (int i = 0; i < kNeoNodeCapacity; ++i) {
    if (CNeoNode* child = fEntries[i].child) {
      if (i + 2 < kNeoNodeCapacity && fEntries[i + 2].child) NeoPrefetchNode(fEntries[i + 2].child);
      if (i + 1 < kNeoNodeCapacity && fEntries[i + 1].child) fEntries[i + 1].child->prefetchHeld();
      fEntries[i].child = nullptr;
      child->setParent(nullptr);
      child->release();
    }
  }
}

CNeoInode* NeoNewInode(uint8_t count, bool allocate) {
  auto* inode = new CNeoInode(count);
  if (allocate) NeoTry([&] { inode->reserveSpace(); }, [&] { inode->release(); });
  return inode;
}

int32_t CNeoInode::storedSize(const CNeoFormat* format) const {
  const int32_t base = storesVersions(format) ? 8 : 4;
  const uint32_t kit = kitOf(format);
  if (kit <= 512) return base + kNeoNodeCapacity * 8;
  if (kit < 1175) return base + kNeoNodeCapacity * 4;
  return base + 8 + kNeoNodeCapacity * 8;
}

void CNeoInode::readFields(CNeoStream* stream, NeoTag tag) {
  readNodeBase(stream, tag);
  if (fCount < 1) {
    NeoRaiseFailure(kNeoStructural);
    return;
  }
  const uint32_t kit = kitOf(stream->inputFormat());
  if (kit >= 1175) {
    fMarker = stream->readULong(kNeoNullTag);
    if (fMarker != kNeoInodeMarker) {
      fCount = 0;
      NeoRaiseFailure(kNeoStructural);
      return;
    }
    fFruitCount = stream->readULong(kNeoNullTag);
  } else {
    fMarker = 0;
    fFruitCount = 0;
  }
  for (int16_t i = 0; i < fCount; ++i) {
    fEntries[i].child = nullptr;
    fEntries[i].hintClass = 0;
    fEntries[i].mark = stream->readULong(kNeoNullTag);
    if (kit >= 1175) fEntries[i].childFruit = stream->readULong(kNeoNullTag);
    else if (kit <= 512) stream->readULong(kNeoNullTag);
  }
}

void CNeoInode::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoNode::writeFields(stream, tag);
  const uint32_t kit = kitOf(stream->outputFormat());
  if (kit >= 1175) {
    stream->writeULong(fMarker, kNeoNullTag);
    stream->writeULong(fFruitCount, kNeoNullTag);
  }
  for (int16_t i = 0; i < fCount; ++i) {
    stream->writeULong(fEntries[i].mark, kNeoNullTag);
    if (kit >= 1175) stream->writeULong(fEntries[i].childFruit, kNeoNullTag);
    else if (kit <= 512) stream->writeULong(0, kNeoNullTag);
  }
}

bool CNeoInode::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  bool wrote = false;
  if (recursive) {
    for (int16_t i = 0; i < fCount; ++i) {
      CNeoNode* child = fEntries[i].child;
      if (!child) {
        if (!force) continue;
        child = static_cast<CNeoNode*>(objectAt(i));
        if (!child) continue;
      }
      NeoMark before = static_cast<NeoMark>(child->getMark());
      if (child->writeIfDirty(stream, force, relocate, recursive)) wrote = true;
      NeoMark after = static_cast<NeoMark>(child->getMark());
      if (relocate && after != before) markChanged();
      if (after) fEntries[i].mark = after;
    }
  }
  if (CNeoPersist::writeIfDirty(stream, force, relocate, recursive)) wrote = true;
  return wrote;
}

void CNeoInode::detachAt(int16_t index) {
  if (index < 0 || index >= kNeoNodeCapacity) return;
  if (CNeoNode* child = fEntries[index].child) child->setParent(nullptr);
  fEntries[index].child = nullptr;
}

void CNeoInode::releaseSpace() {
  for (int16_t i = 0; i < fCount; ++i)
    if (auto* child = static_cast<CNeoNode*>(objectAt(i)))
      if (child->getMark()) child->releaseSpace();
  CNeoPersist::releaseSpace();
}

void CNeoInode::reserveSpace() {
  CNeoNode::reserveSpace();
  for (int16_t i = 0; i < fCount; ++i) {
    if (CNeoNode* child = fEntries[i].child) {
      if (!child->getMark()) child->reserveSpace();
      fEntries[i].mark = static_cast<uint32_t>(child->getMark());
    }
  }
}

bool CNeoInode::revertFromFile() {
  for (auto& e : fEntries) {
    if (CNeoNode* child = e.child) {
      e.child = nullptr;
      child->setParent(nullptr);
      child->release();
    }
  }
  return CNeoPersist::revertFromFile();
}

NeoMark CNeoInode::resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) {
  // Held so that a purge while children load cannot drop the new marks.
  NeoHold self(this);
  // Counting formats need the counts that the old records never kept.
  const bool counting = kitOf(newFormat) >= 1175;
  uint32_t fruit = 0;
  bool moved = false;
  for (int16_t i = 0; i < fCount; ++i) {
    auto* child = static_cast<CNeoNode*>(objectAt(i));
    if (!child) continue;
    NeoHold hold(child);
    if (NeoMark m = child->resizeForFormat(oldFormat, newFormat)) {
      fEntries[i].mark = m;
      moved = true;
    }
    if (counting) {
      fEntries[i].childFruit = child->fruitCount();
      fruit += fEntries[i].childFruit;
    }
  }
  if (counting != keepsFruit() || (counting && fruit != fFruitCount)) {
    fMarker = counting ? kNeoInodeMarker : 0;
    fFruitCount = counting ? fruit : 0;
    moved = true;
  }
  if (moved) markChanged();
  return CNeoPersist::resizeForFormat(oldFormat, newFormat);
}

bool CNeoInode::purge(int32_t* amount) {
  if (isBusy() || fCount == 0) return fCount == 0 && !isBusy() && CNeoPersist::purge(amount);
  bool allPurged = true;
  const int16_t start = fPurgeCursor < fCount ? fPurgeCursor : 0;
  for (int16_t k = 0; k < fCount; ++k) {
    const int16_t i = static_cast<int16_t>((start + k) % fCount);
    if (CNeoNode* child = fEntries[i].child) {
      if (!child->purge(amount)) allPurged = false;
    }
    if (*amount <= 0) {
      fPurgeCursor = static_cast<uint8_t>(i);
      return false;
    }
  }
  fPurgeCursor = static_cast<uint8_t>(start);
  // The kit's purge depth is 3: a node whose children all went goes too.
  if (allPurged) return CNeoPersist::purge(amount);
  return false;
}

namespace {

// The last leaf below node when every node on the way is in memory, with
// the heights refreshed as lastLeaf does; null when a child must be read
// first (or a node on the way is empty), which the caller leaves to
// lastLeaf. Probing a child's range costs one walk down instead of a chain
// of virtual calls. *leafClass is the leaf's class number.
CNeoNode* LoadedLastLeaf(CNeoNode* node, int32_t* leafClass) {
  // Only inner nodes have fLeaf clear (a node is read as the class its
  // stored leaf bit says).
  while (!node->isLeaf()) {
    auto* inode = static_cast<CNeoInode*>(node);
    const uint8_t n = inode->count();
    if (n == 0) return nullptr;
    CNeoNode* child = inode->loadedChild(static_cast<int16_t>(n - 1));
    if (!child) return nullptr;
    inode->setHeight(static_cast<uint8_t>(child->getHeight() + 1));
    node = child;
  }
  *leafClass = node->classNumber();
  return node;
}

// Keeps the last entry of leaf as the steering hint of an inner entry.
void RecordHint(NeoInodeEntry* e, CNeoNode* leaf, int32_t leafClass) {
  const int16_t last = static_cast<int16_t>(leaf->count() - 1);
  switch (leafClass) {
    case kNeoULongIndexClass: {
      const auto& entry = static_cast<CNeoULongIndex*>(leaf)->entry(last);
      e->hintKey = entry.key;
      e->hintID = entry.id;
      break;
    }
    case kNeoIDIndexClass:
      e->hintKey = 0;
      e->hintID = static_cast<CNeoIDIndex*>(leaf)->entry(last).id;
      break;
    case kNeoClassClass:
      e->hintKey = 0;
      e->hintID = static_cast<uint32_t>(static_cast<CNeoClass*>(leaf)->classEntry(last).classID);
      break;
    default: e->hintClass = 0; return;
  }
  e->hintClass = leafClass;
}

// The order a hint answers, as the leaf's own last entry answered it then.
int16_t HintOrder(const NeoInodeEntry& e, LeafKind kind, const DirectKey& key) {
  if (kind != LeafKind::kULongIndex) return Raw(e.hintID, key.id);
  if (key.kind == DirectKey::kID) return Raw(e.hintID, key.id);
  int16_t raw = Raw(e.hintKey, key.key);
  if (raw == kNeoSatisfied && key.kind == DirectKey::kULongThenID) raw = Raw(e.hintID, key.id);
  return raw;
}

// The search of SearchOrdered steered by the hints of the inner entries,
// through nodes in memory only (nothing is read, so nothing can purge). The
// leaf it reaches is checked: when its first entry lies before the wanted
// place and its last does not, the wanted place is inside it whatever the
// hints said, and the full search would reach the same leaf and index.
// Null when that does not hold or the way is not in memory; the caller then
// searches in full, which refreshes the hints it passes.
CNeoNode* HintedSearch(CNeoInode* node, CNeoSelect* select, const DirectKey& key, int16_t* index, int16_t* order,
                       int16_t* match) {
  if (key.kind == DirectKey::kNone) return nullptr;
  CNeoNode* at = node;
  for (int depth = 0; !at->isLeaf(); ++depth) {
    auto* inode = static_cast<CNeoInode*>(at);
    const int count = inode->count();
    if (count == 0 || depth > 32) return nullptr;
    int low = 0, high = count;
    while (low < high) {
      const int mid = low + (high - low) / 2;
      NeoInodeEntry& e = inode->entry(static_cast<int16_t>(mid));
      if (!e.hintClass) {
        int32_t leafClass = 0;
        CNeoNode* leaf = e.child ? LoadedLastLeaf(e.child, &leafClass) : nullptr;
        if (!leaf || leaf->count() == 0) return nullptr;
        RecordHint(&e, leaf, leafClass);
        if (!e.hintClass) return nullptr;
      }
      const LeafKind kind = KindOf(key, e.hintClass);
      if (kind == LeafKind::kSelect) return nullptr;
      if (HintOrder(e, kind, key) == kNeoAfter) low = mid + 1;
      else high = mid;
    }
    if (low == count) return nullptr;
    at = inode->loadedChild(static_cast<int16_t>(low));
    if (!at) return nullptr;
  }
  if (at->classNumber() == kNeoInodeClassID) return nullptr;
  const LeafCompare compare = CompareFor(at, select, key);
  if (compare.kind == LeafKind::kSelect) return nullptr;
  int16_t i = 0, o = 0, m = 0;
  SearchLeaf(at, compare, &i, &o, &m);
  if (i < 1 || i >= at->count()) return nullptr;
  *index = i;
  *order = o;
  *match = m;
  return at;
}

CNeoNode* SearchOrdered(CNeoInode* node, CNeoSelect* select, const DirectKey& key, int16_t* index, int16_t* order,
                        int16_t* match);

// A child's searchKey with the select's key already resolved.
CNeoNode* SearchChild(CNeoNode* child, CNeoSelect* select, const DirectKey& key, int16_t* index, int16_t* order,
                      int16_t* match) {
  if (child->classNumber() == kNeoInodeClassID) {
    auto* inode = static_cast<CNeoInode*>(child);
    if (inode->count() == 0) return child->searchKey(select, index, order, match);
    NeoHold hold(inode);  // probes load children, and loading may purge
    return SearchOrdered(inode, select, key, index, order, match);
  }
  const LeafCompare compare = CompareFor(child, select, key);
  // Other leaf classes may search their own way.
  if (compare.kind == LeafKind::kSelect) return child->searchKey(select, index, order, match);
  return SearchLeaf(child, compare, index, order, match);
}

// The search of a tree ordered by the select's key: where a child's range
// lies is told by its first and last entries alone, so only the child that
// holds the wanted place is searched in full (one descent per level instead
// of a full search of every probed child). Answers as the full search does.
CNeoNode* SearchOrdered(CNeoInode* node, CNeoSelect* select, const DirectKey& key, int16_t* index, int16_t* order,
                        int16_t* match) {
  const int16_t count = node->count();
  auto childAt = [&](int16_t i) -> CNeoNode* {
    auto* child = static_cast<CNeoNode*>(node->objectAt(i));
    if (!child) NeoRaiseFailure(kNeoStructural);
    return child;
  };
  // Whether child i lies wholly before the wanted place: its last entry
  // says the wanted entries come after it.
  CNeoNode* lastLeaf = nullptr;
  int16_t lastMatch = 0;
  auto before = [&](int16_t i) -> bool {
    CNeoNode* child = node->loadedChild(i);
    int32_t leafClass = 0;
    if (CNeoNode* leaf = child ? LoadedLastLeaf(child, &leafClass) : nullptr; leaf && leaf->count() > 0) {
      const LeafCompare compare{leaf, select, &key, KindOf(key, leafClass)};
      if (compare.kind != LeafKind::kSelect) {
        // Compared on the entry itself: nothing is read, so nothing needs
        // holding.
        RecordHint(&node->entry(i), leaf, leafClass);
        int16_t o = 0;
        const int16_t m = compare(static_cast<int16_t>(leaf->count() - 1), &o);
        if (i == count - 1) {
          lastLeaf = leaf;
          lastMatch = m;
        }
        return o == kNeoAfter;
      }
    }
    if (!child) child = childAt(i);
    if (!child) return false;
    // Held across the comparison too: a select that reads objects may load
    // them, and loading may purge.
    NeoHold holdChild(child);
    CNeoNode* leaf = LoadedLastLeaf(child, &leafClass);
    if (!leaf) leaf = child->lastLeaf();
    if (!leaf || leaf->count() == 0) return false;
    // The entry may have moved while children loaded.
    if (i < node->count() && node->loadedChild(i) == child) RecordHint(&node->entry(i), leaf, leaf->classNumber());
    int16_t o = 0;
    const int16_t m = CompareFor(leaf, select, key)(static_cast<int16_t>(leaf->count() - 1), &o);
    if (i == count - 1) {
      lastLeaf = leaf;
      lastMatch = m;
    }
    return o == kNeoAfter;
  };
  // The first child that does not lie wholly before the wanted place.
  int low = 0, high = count;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (before(static_cast<int16_t>(mid))) low = mid + 1;
    else high = mid;
  }
  if (low == count) {
    if (!lastLeaf) before(static_cast<int16_t>(count - 1));
    if (lastLeaf) {
      *index = lastLeaf->count();
      *order = kNeoAfter;
      *match = lastMatch;
      return lastLeaf;
    }
    low = count - 1;
  }
  CNeoNode* child = childAt(static_cast<int16_t>(low));
  if (!child) return nullptr;
  CNeoNode* found = SearchChild(child, select, key, index, order, match);
  // Between two children: no order, as the full search answers.
  if (low > 0 && *order == kNeoBefore) {
    *order = 0;
    *match = 0;
  }
  return found;
}

}  // namespace

CNeoNode* NeoFindExactID(CNeoNode* root, NeoID id, int16_t* index) {
  CNeoIDSelect select(id);  // for leaves that compare through it
  DirectKey key;
  if (id != 0) {
    key.kind = DirectKey::kID;
    key.id = id;
  }
  int16_t order = 0, match = 0;
  *index = 0;
  CNeoNode* node = nullptr;
  if (root->classNumber() == kNeoInodeClassID && root->count() > 0)
    node = HintedSearch(static_cast<CNeoInode*>(root), &select, key, index, &order, &match);
  if (!node) node = SearchChild(root, &select, key, index, &order, &match);
  return order == kNeoSatisfied ? node : nullptr;
}

CNeoNode* CNeoInode::searchKey(CNeoSelect* select, int16_t* index, int16_t* order, int16_t* match) {
  NeoHold hold(this);  // probes load children, and loading may purge
  if (select && select->ordersTree() && fCount > 0) {
    const DirectKey key = ResolveDirect(select);
    if (CNeoNode* leaf = HintedSearch(this, select, key, index, order, match)) return leaf;
    return SearchOrdered(this, select, key, index, order, match);
  }
  *index = 0;
  if (fCount == 0) {
    *order = kNeoAfter;
    *match = kNeoAfter;
    return this;
  }
  auto probe = [&](int16_t i, int16_t* idx, int16_t* o, int16_t* m) -> CNeoNode* {
    auto* child = static_cast<CNeoNode*>(objectAt(i));
    if (!child) {
      NeoRaiseFailure(kNeoStructural);
      return nullptr;
    }
    return child->searchKey(select, idx, o, m);
  };
  CNeoNode* leaf = probe(0, index, order, match);
  if (*order != kNeoAfter || fCount == 1) return leaf;
  leaf = probe(static_cast<int16_t>(fCount - 1), index, order, match);
  if (*order == kNeoSatisfied) return leaf;
  if (*order == kNeoAfter) {
    if (leaf) *index = leaf->count();
    return leaf;
  }
  // Placed inside the last child's range.
  if (*order != kNeoBefore) return leaf;
  if (fCount == 2) {
    *order = 0;
    *match = 0;
    return leaf;
  }
  int low = 1, high = fCount - 2;
  CNeoNode* last = leaf;
  int16_t lastIndex = *index;
  while (low <= high) {
    const int mid = low + (high - low + 1) / 2;
    int16_t idx = 0, o = 0, m = 0;
    CNeoNode* found = probe(static_cast<int16_t>(mid), &idx, &o, &m);
    last = found;
    lastIndex = idx;
    if (o == kNeoAfter) {
      low = mid + 1;
    } else if (o == kNeoBefore) {
      high = mid - 1;
    } else if (o == kNeoSatisfied) {
      *order = kNeoSatisfied;
      *match = m;
      *index = idx;
      return found;
    } else {
      *order = 0;
      *match = 0;
      *index = idx;
      return found;
    }
  }
  *order = 0;
  *match = 0;
  *index = lastIndex;
  return last;
}

uint32_t CNeoInode::ordinalOf(int16_t index, bool fromStart) {
  uint32_t n = 0;
  if (fromStart) {
    for (int16_t i = 0; i < index && i < fCount; ++i) {
      if (keepsFruit()) {
        n += fEntries[i].childFruit;
      } else if (auto* child = static_cast<CNeoNode*>(objectAt(i))) {
        n += child->fruitCount();
      }
    }
  } else {
    for (int16_t i = static_cast<int16_t>(index + 1); i < fCount; ++i) {
      if (keepsFruit()) {
        n += fEntries[i].childFruit;
      } else if (auto* child = static_cast<CNeoNode*>(objectAt(i))) {
        n += child->fruitCount();
      }
    }
  }
  if (CNeoInode* parent = parentNode()) n += parent->ordinalOf(static_cast<int16_t>(fID), fromStart);
  return n;
}

CNeoNode* CNeoInode::leafAtOrdinal(uint32_t position, int16_t* index) {
  if (fCount == 0 || !keepsFruit()) return nullptr;
  uint32_t rest = 0;
  CNeoNode* child = childForOrdinal(position, &rest);
  return child ? child->leafAtOrdinal(rest, index) : nullptr;
}

CNeoNode* CNeoInode::childForOrdinal(uint32_t position, uint32_t* rest) {
  if (fFruitCount && position >= fFruitCount) position = fFruitCount - 1;
  uint32_t sum = 0;
  for (int16_t i = 0; i < fCount; ++i) {
    if (sum + fEntries[i].childFruit > position) {
      *rest = position - sum;
      return static_cast<CNeoNode*>(objectAt(i));
    }
    sum += fEntries[i].childFruit;
  }
  *rest = position - sum;
  return nullptr;
}

void CNeoInode::adjustFruit(int32_t delta, CNeoNode* child) {
  if (child != this && child) fHeight = static_cast<uint8_t>(child->getHeight() + 1);
  if (!keepsFruit()) return;
  fFruitCount += static_cast<uint32_t>(delta);
  markChanged();
  if (child != this && child) {
    for (int16_t i = 0; i < fCount; ++i) {
      if (fEntries[i].child == child) {
        fEntries[i].childFruit += static_cast<uint32_t>(delta);
        break;
      }
    }
  }
  if (CNeoInode* parent = parentNode()) parent->adjustFruit(delta, this);
}

int16_t CNeoInode::indexOfChild(const CNeoPersist* child) const {
  const auto* node = static_cast<const CNeoNode*>(child);
  NeoID i = node->getID();
  if (i < static_cast<NeoID>(fCount) && fEntries[i].child == node) return static_cast<int16_t>(i);
  for (int16_t k = 0; k < fCount; ++k)
    if (fEntries[k].child == node) return k;
  return -1;
}

namespace {
// Reads the child of entry index (kept apart so that the loaded case of
// objectAt stays a few instructions).
[[gnu::noinline]] CNeoNode* LoadChild(CNeoInode* node, int16_t index) {
  // Loading allocates, and an allocation may purge: this node must not be
  // dropped while it loads its child.
  NeoHold hold(node);
  CNeoNode* child = nullptr;
  NeoTry([&] { child = NeoLoadNode(NeoCurrentIndexClass, node->entry(index).mark, node, index); }, [] {});
  node->entry(index).child = child;
  return child;
}
}  // namespace

CNeoPersist* CNeoInode::objectAt(int16_t index) {
  if (index < 0 || index >= fCount) return nullptr;
  if (CNeoNode* child = fEntries[index].child) return child;
  return LoadChild(this, index);
}

CNeoNode* CNeoInode::firstLeaf() {
  if (fCount == 0) return nullptr;
  auto* child = static_cast<CNeoNode*>(objectAt(0));
  if (!child) return nullptr;
  fHeight = static_cast<uint8_t>(child->getHeight() + 1);
  return child->firstLeaf();
}

CNeoNode* CNeoInode::lastLeaf() {
  if (fCount == 0) return nullptr;
  auto* child = static_cast<CNeoNode*>(objectAt(static_cast<int16_t>(fCount - 1)));
  if (!child) return nullptr;
  fHeight = static_cast<uint8_t>(child->getHeight() + 1);
  return child->lastLeaf();
}

CNeoNode* CNeoInode::nextChild(int16_t index) {
  if (index + 1 < fCount) return static_cast<CNeoNode*>(objectAt(static_cast<int16_t>(index + 1)));
  CNeoInode* parent = parentNode();
  if (!parent) return nullptr;
  CNeoNode* next = parent->nextChild(static_cast<int16_t>(fID));
  if (next && !next->isLeaf() && next->count() > 0) return static_cast<CNeoNode*>(next->objectAt(0));
  return nullptr;
}

CNeoNode* CNeoInode::previousChild(int16_t index) {
  if (index - 1 >= 0 && index - 1 < fCount) return static_cast<CNeoNode*>(objectAt(static_cast<int16_t>(index - 1)));
  CNeoInode* parent = parentNode();
  if (!parent) return nullptr;
  CNeoNode* previous = parent->previousChild(static_cast<int16_t>(fID));
  if (previous && !previous->isLeaf() && previous->count() > 0)
    return static_cast<CNeoNode*>(previous->objectAt(static_cast<int16_t>(previous->count() - 1)));
  return nullptr;
}

CNeoNode* CNeoInode::insertObjectAt(int16_t index, CNeoPersist* object) {
  auto* child = static_cast<CNeoNode*>(object);
  child->setRoot(false);
  NeoInodeEntry e{};
  e.mark = static_cast<uint32_t>(child->getMark());
  e.child = child;
  return insertEntry(index, &e);
}

void CNeoInode::visitChildren(int16_t flag, void* data) {
  for (int16_t i = 0; i < fCount; ++i)
    if (auto* child = static_cast<CNeoNode*>(objectAt(i))) child->visitChildren(flag, data);
}

void CNeoInode::entryPlaced(int16_t index) {
  CNeoNode* child = fEntries[index].child;
  if (!child) return;
  child->setParent(this);
  child->setID(static_cast<NeoID>(index));
  child->noteChange(kNeoChanged);
}

CNeoNode* CNeoInode::mergeChild(int16_t index) {
  NeoHold holdSelf(this);
  auto* child = static_cast<CNeoNode*>(objectAt(index));
  if (!child) return nullptr;
  NeoHold holdChild(child);
  CNeoDatabase* db = NeoCurrentDatabase();
  CNeoNode* result = nullptr;
  for (int direction = -1; direction <= 1; direction += 2) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (child->isRoot() || child->getParent() != this) return result;
      const int16_t ci = static_cast<int16_t>(child->getID());
      const int16_t ni = static_cast<int16_t>(ci + direction);
      if (ni < 0 || ni >= fCount) break;
      auto* neighbour = static_cast<CNeoNode*>(objectAt(ni));
      if (!neighbour || neighbour->classNumber() != child->classNumber() || neighbour->isBusy() ||
          neighbour->count() + child->count() > child->maxEntries())
        break;
      NeoHold holdNeighbour(neighbour);
      const uint8_t parentCount = fCount;
      const int16_t n = neighbour->count();
      NeoPushBusy(this);
      NeoPushBusy(child);
      NeoPushBusy(neighbour);
      if (direction < 0) {
        child->moveEntries(0, child, n, child->count(), -1, false);
        neighbour->moveEntries(0, child, 0, n, +1, true);
      } else {
        neighbour->moveEntries(0, child, child->count(), n, +1, true);
      }
      child->setCountRaw(static_cast<uint8_t>(child->count() + n));
      neighbour->setCountRaw(0);
      child->noteChange(kNeoChanged);
      NeoPopBusy(neighbour);
      NeoPopBusy(child);
      NeoPopBusy(this);
      NeoPushBusy(child);
      CNeoNode* r = nullptr;
      NeoTry(
          [&] {
            r = removeEntry(
                static_cast<int16_t>(neighbour->getID() == static_cast<NeoID>(ni) ? ni : indexOfChild(neighbour)));
          },
          [&] { NeoPopBusy(child); });
      NeoPopBusy(child);
      if (r) {
        if (!r->getParent() && r->getID() == 5 && db) db->setFreeListRoot(r);
        else result = r;
      }
      if (neighbour->getMark()) neighbour->releaseSpace();
      neighbour->setParent(nullptr);
      neighbour->setID(static_cast<NeoID>(-1));
      neighbour->release();  // the reference the parent's entry held
      if (child->isRoot() || parentCount <= 2) return result;
    }
  }
  return result;
}

CNeoNode* CNeoInode::collapseInode() {
  NeoHold hold(this);
  CNeoDatabase* db = NeoCurrentDatabase();
  CNeoNode* result = nullptr;
  if (isRoot()) {
    if (fCount == 1) {
      auto* child = static_cast<CNeoNode*>(objectAt(0));
      if (!child) return nullptr;
      fEntries[0].child = nullptr;  // its reference passes to the new owner
      CNeoPersist* owner = fParent;
      child->setParent(owner);
      child->setID(fID);
      child->setRoot(true);
      child->noteChange(kNeoChanged);
      fCount = 0;
      fFruitCount = 0;
      fID = static_cast<NeoID>(-1);
      fParent = nullptr;
      setRoot(false);
      if (!owner && child->getID() == 5 && db) db->setFreeListRoot(child);
      else result = child;
    }
  } else {
    CNeoInode* grand = parentNode();
    const int16_t at = static_cast<int16_t>(fID);
    if (fCount == 1) {
      auto* child = static_cast<CNeoNode*>(objectAt(0));
      if (!child) return nullptr;
      fEntries[0].child = nullptr;
      grand->fEntries[at].child = child;
      grand->fEntries[at].mark = static_cast<uint32_t>(child->getMark());
      child->setParent(grand);
      child->setID(static_cast<NeoID>(at));
      child->noteChange(kNeoChanged);
      grand->markChanged();
      fCount = 0;
      fFruitCount = 0;
      fID = static_cast<NeoID>(-1);
      fParent = nullptr;
    } else if (grand) {
      result = grand->removeEntry(at);
      fParent = nullptr;
    }
  }
  if (getMark()) releaseSpace();
  release();  // the reference its owner or parent entry held
  return result;
}

// --- loading ---

bool NeoStoredLeafFlag(NeoMark mark) {
  CNeoDatabase* db = NeoCurrentDatabase();
  CNeoFileStream* stream = db ? db->fileStream() : nullptr;
  if (!stream) {
    NeoRaiseFailure(kNeoStreamMisuse);
    return false;
  }
  NeoMark saved = stream->getMark();
  stream->setMark(mark);
  uint8_t first = 0;
  stream->readChunk(&first, 1, NeoTag4(">Pfl"));
  if (saved <= stream->getLength()) stream->setMark(saved);
  return first & 0x80;
}

CNeoNode* NeoLoadNode(int32_t classID, NeoMark mark, CNeoNode* parent, int16_t index) {
  CNeoDatabase* db = NeoCurrentDatabase();
  CNeoFileStream* stream = db ? db->fileStream() : nullptr;
  if (!stream) {
    NeoRaiseFailure(kNeoStreamMisuse);
    return nullptr;
  }
  int depth = 0;
  for (CNeoPersist* p = parent; p && depth <= kMaxTreeDepth; p = p->getParent()) ++depth;
  if (mark < kNeoHeaderSize || mark >= stream->getLength() || depth > kMaxTreeDepth) {
    NeoRaiseFailure(kNeoStructural);
    return nullptr;
  }
  auto seen = loadedNodes().find({db, mark});
  if (seen != loadedNodes().end()) {
    CNeoNode* other = seen->second;
    if (other->getMark() == static_cast<int32_t>(mark) && (other->getParent() || other->isRoot())) {
      NeoRaiseFailure(kNeoStructural);
      return nullptr;
    }
  }
  CNeoNode* node = nullptr;
  if (NeoStoredLeafFlag(mark)) {
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(classID);
    CNeoPersist* made = meta && meta->factory() ? meta->factory()() : nullptr;
    node = dynamic_cast<CNeoNode*>(made);
    if (!node) {
      if (made) made->release();
      NeoRaiseFailure(kNeoStructural);
      return nullptr;
    }
  } else {
    node = new CNeoInode(0);
  }
  if (parent && parent->getHeight() > 1) node->setHeight(static_cast<uint8_t>(parent->getHeight() - 1));
  node->setMark(static_cast<int32_t>(mark));
  node->setParent(parent);
  node->setID(static_cast<NeoID>(index));
  const uint64_t end = static_cast<uint64_t>(mark) + static_cast<uint64_t>(node->storedSize(stream->inputFormat()));
  if (end > stream->getLength()) {
    node->setParent(nullptr);
    node->release();
    NeoRaiseFailure(kNeoStructural);
    return nullptr;
  }
  NeoTry([&] { node->readFields(stream, kNeoObjectTag); },
         [&] {
           node->setParent(nullptr);
           node->release();
           node = nullptr;
         });
  if (node) {
    node->fLoadedBy = db;
    node->fLoadedMark = mark;
    loadedNodes()[{db, mark}] = node;
    node->setParent(parent);
    // A child is never a root, whatever a damaged record says.
    if (parent) node->setRoot(false);
  }
  return node;
}
