// Part lists.
#include "objdb/neopartmgr.h"

#include <algorithm>

#include "objdb/neodatabase.h"
#include "objdb/neoformat.h"
#include "objdb/neoindex.h"
#include "objdb/neometaclass.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"

// A list keeps an ordered tree of part entries for fOwner. fRootMark names the tree in the file,
// fRoot is the root once it is in memory, and fCount counts the entries. The root is loaded on
// demand by getRoot, and a change of root or count marks the owner changed, because the owner's
// record holds both.
ENeoPartMgr::ENeoPartMgr(CNeoPersist* owner, int32_t nodeClass, NeoTag keyTag, int32_t elementClass,
                         bool duplicatesAllowed, bool unsorted)
    : fElementClass(elementClass), fNodeClass(nodeClass), fKeyTag(keyTag), fOwner(owner) {
  // Bit 2 allows duplicates, bit 4 means unsorted, and bit 1 is the suspension set by
  // setSuspended. A list with both options starts at 6.
  fOptions = static_cast<uint8_t>((duplicatesAllowed ? 2 : 0) | (unsorted ? 4 : 0));
}

ENeoPartMgr::~ENeoPartMgr() { forgetRoot(); }

void ENeoPartMgr::changed() {
  if (fOwner) fOwner->noteChange(kNeoChanged);
}

void ENeoPartMgr::setContext() const {
  // These are globals, so methods here that load or change nodes first declare a NeoNodeContext
  // and then call this.
  NeoCurrentIndexClass = fNodeClass;
  NeoCurrentIndexedClass = fElementClass;
  NeoCurrentKeyTag = fKeyTag;
}

int32_t ENeoPartMgr::storedSize(const CNeoFormat* format) {
  // Without a format all five 4-byte fields are stored, hence 20. With one, count and mark take 8
  // and each option adds 4, so a format with only partOption1 gives 12. The conditions must stay
  // in step with readFields and writeFields.
  if (!format) return 20;
  return 8 + (format->partOption1() ? 4 : 0) + (format->partOption2() ? 4 : 0) + (format->partOption3() ? 4 : 0);
}

void ENeoPartMgr::readFields(CNeoStream* stream) {
  // A root still in memory belongs to the old mark, and getRoot would keep answering it instead of
  // loading the tree at the mark read below.
  forgetRoot();
  const CNeoFormat* format = stream->inputFormat();
  fCount = stream->readLong(NeoTag4("NPTc"));
  fRootMark = stream->readLong(NeoTag4("NPTm"));
  // Fields the format lacks get fixed defaults: node class 11, the null key tag and element class
  // 1.
  fNodeClass = !format || format->partOption1() ? stream->readLong(NeoTag4("NPTl")) : 11;
  fKeyTag = !format || format->partOption2() ? stream->readULong(NeoTag4("NPlt")) : kNeoNullTag;
  fElementClass = !format || format->partOption3() ? stream->readLong(NeoTag4("NPTo")) : 1;
  if (fCount < 0) fCount = 0;
  auto* container = dynamic_cast<CNeoContainerStream*>(stream);
  fDatabase = container && container->database() ? container->database() : NeoCurrentDatabase();
}

void ENeoPartMgr::writeFields(CNeoStream* stream) {
  const CNeoFormat* format = stream->outputFormat();
  stream->writeLong(fCount, NeoTag4("NPTc"));
  // The loaded root knows its current place; fRootMark may lag behind it until the next update.
  stream->writeLong(fRoot ? fRoot->getMark() : fRootMark, NeoTag4("NPTm"));
  if (!format || format->partOption1()) stream->writeLong(fNodeClass, NeoTag4("NPTl"));
  if (!format || format->partOption2()) stream->writeULong(fKeyTag, NeoTag4("NPlt"));
  if (!format || format->partOption3()) stream->writeLong(fElementClass, NeoTag4("NPTo"));
}

// The reference stays with the list, so callers that go on to change the tree take a hold of their
// own. Without create, a list that has neither root nor mark answers null.
CNeoNode* ENeoPartMgr::getRoot(bool create) {
  if (fRoot) return fRoot;
  NeoNodeContext context;
  setContext();
  CNeoNode* root = nullptr;
  if (fRootMark) {
    root = NeoLoadNode(fNodeClass, static_cast<NeoMark>(fRootMark), nullptr, static_cast<int16_t>(fNodeClass));
  } else if (create) {
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(fNodeClass);
    root = meta && meta->factory() ? static_cast<CNeoNode*>(meta->factory()()) : nullptr;
    NeoFailNil(root);
    root->setLeaf(true);
    root->setID(static_cast<NeoID>(fNodeClass));
    // Only an owner that is itself in the file gets a tree with file space. Otherwise the root
    // stays at mark 0 until reserveSpace. If reserving fails, the new root is released before it
    // was ever installed.
    if (fOwner && fOwner->getMark()) NeoTry([&] { root->reserveSpace(); }, [&] { root->release(); });
  }
  if (!root) return nullptr;
  root->setRoot(true);
  root->setParent(fOwner);
  root->setID(static_cast<NeoID>(fNodeClass));
  fRoot = root;
  fRootMark = root->getMark();
  return fRoot;
}

// Installs a new root, or empties the list when replacement is null. The call is refused if
// expected is no longer the current root. The list takes over the caller's reference on
// replacement and does not release the old root here.
bool ENeoPartMgr::setRoot(CNeoNode* expected, CNeoNode* replacement) {
  if (expected != fRoot) return false;
  if (replacement) {
    replacement->setID(static_cast<NeoID>(fNodeClass));
    replacement->setRoot(true);
    replacement->setParent(fOwner);
    fRoot = replacement;
    fRootMark = replacement->getMark();
  } else {
    if (fRoot) fRoot->setParent(nullptr);
    fRoot = nullptr;
    fRootMark = 0;
  }
  changed();
  return true;
}

void ENeoPartMgr::add(CNeoPersist* part) {
  NeoNodeContext context;
  setContext();
  CNeoNode* root = getRoot(true);
  NeoHold hold(root);
  // getRoot may have loaded or built a node, so the global context is set again before the search.
  setContext();
  CNeoNode* target = nullptr;
  int16_t index = 0;
  // An unsorted list appends: the new entry goes behind the last one of the last leaf.
  if (unsorted()) {
    target = root->lastLeaf();
    index = target->count();
  } else {
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(fNodeClass);
    auto* key = meta && meta->indexHook() ? reinterpret_cast<CNeoSelect*>(meta->indexHook()(kNeoRequestKey, part, 0, 0))
                                          : nullptr;
    int16_t order = 0, match = 0;
    if (key) key->setOrdersTree(true);
    // The key is freed on both paths: by the second function if the search fails, by the delete
    // below if it returns.
    NeoTry([&] { target = root->searchKey(key, &index, &order, &match); }, [&] { delete key; });
    delete key;
    if (!target) {
      target = root;
      index = 0;
    }
    // An equal entry in a list without duplicates ends the call quietly, with tree and count as
    // they were.
    if (order == kNeoSatisfied && !duplicatesAllowed()) return;
  }
  // Inserting can split nodes and change the root, so the target is held until the new root is
  // installed.
  NeoHold holdTarget(target);
  CNeoNode* newRoot = target->insertObjectAt(index, part);
  // A null answer means that the root stayed the same. The owner must still be marked, since the
  // count in its record changes.
  if (newRoot) setRoot(fRoot, newRoot);
  else changed();
  ++fCount;
}

void ENeoPartMgr::insertAt(CNeoNode* leaf, CNeoPersist* part, int16_t index) {
  // Only an unsorted list lets the caller choose the place; in a sorted one this would break key
  // order.
  if (!unsorted()) return;
  NeoNodeContext context;
  setContext();
  // An empty list has no leaf to name, so the caller's leaf and index are replaced by a fresh root
  // and position 0.
  if (!fRoot && !fRootMark) {
    leaf = getRoot(true);
    index = 0;
  }
  if (!leaf) return;
  NeoHold hold(leaf);
  setContext();
  CNeoNode* newRoot = leaf->insertObjectAt(index, part);
  if (newRoot) setRoot(fRoot, newRoot);
  else changed();
  ++fCount;
}

void ENeoPartMgr::removeAt(CNeoNode* leaf, int16_t index, CNeoPersist* part) {
  NeoNodeContext context;
  setContext();
  // Count and root are noted before the removal, which can replace the root through setRoot. They
  // decide below whether the tree goes away.
  const int32_t before = fCount;
  CNeoNode* root = fRoot;
  NeoHold hold(leaf);
  // This must be asked before the entry goes, because removal may change the part's parent.
  const bool lived = part && part->getParent() == leaf;
  CNeoNode* newRoot = part ? leaf->removeAndDispose(index, part) : leaf->removeEntry(index);
  // The entry's own reference on a part that lived in the tree goes with it.
  if (lived) part->release();
  --fCount;
  if (newRoot) setRoot(fRoot, newRoot);
  // The last entry is gone, so the tree is given up as well. The next add then starts with a new
  // root.
  if (before <= 1) {
    // The emptied root released itself through replaceChild or goes here.
    if (fRoot == root && root) {
      root->setParent(nullptr);
      if (root->getMark()) root->releaseSpace();
      root->release();
    }
    fRoot = nullptr;
    fRootMark = 0;
    fCount = 0;
  }
  changed();
}

void ENeoPartMgr::remove(CNeoPersist* part) {
  NeoNodeContext context;
  setContext();
  CNeoNode* root = getRoot(false);
  if (!root) return;
  NeoHold hold(root);
  const NeoID id = part->getID();
  // Neither kind of list can be searched by the part's key, so the entry is found by comparing ids
  // leaf by leaf. This takes time in proportion to the length of the list.
  if (unsorted() || fNodeClass == kNeoIDListClass) {
    // Walk the leaves for the part's id.
    for (CNeoNode* leaf = root->firstLeaf(); leaf; leaf = leaf->nextLeaf()) {
      for (int16_t i = 0; i < leaf->count(); ++i) {
        int32_t v = 0;
        if (leaf->valueOfEntry(i, kNeoIDTag, NeoTag4("long"), &v) && static_cast<NeoID>(v) == id) {
          // A part that lives in the list's own tree goes with its entry.
          removeAt(leaf, i, part);
          // Only the first match is removed. The walk must stop here anyway, since the removal may
          // have merged or freed the leaf.
          return;
        }
      }
    }
    return;
  }
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(fNodeClass);
  auto* key = meta && meta->indexHook() ? reinterpret_cast<CNeoSelect*>(meta->indexHook()(kNeoRequestKey, part, 0, 0))
                                        : nullptr;
  if (!key) return;
  int16_t index = 0;
  CNeoNode* leaf = nullptr;
  NeoTry([&] { leaf = root->findExact(key, &index); }, [&] { delete key; });
  delete key;
  if (leaf) removeAt(leaf, index, part);
}

void ENeoPartMgr::clear() {
  NeoNodeContext context;
  setContext();
  // A tree known only by its mark is loaded first, because its nodes are needed to free their file
  // space.
  if (CNeoNode* root = getRoot(false)) {
    // Cleared before the release, so that a detachRoot call from the dying root finds nothing to
    // match.
    fRoot = nullptr;
    if (root->getMark()) root->releaseSpace();
    root->setParent(nullptr);
    root->release();
  }
  const bool had = fRootMark != 0 || fCount != 0;
  fRootMark = 0;
  fCount = 0;
  // The owner's record still names the freed tree until it is rewritten.
  if (had) changed();
}

void ENeoPartMgr::reserveSpace() {
  // While suspended, the list leaves its file space alone; changeID relies on this.
  if (fOptions & 1) return;
  fDatabase = NeoCurrentDatabase();
  if (!fRoot || fRoot->getMark()) return;
  NeoNodeContext context;
  setContext();
  fRoot->reserveSpace();
  fRootMark = fRoot->getMark();
}

void ENeoPartMgr::releaseSpace() {
  if (fOptions & 1) return;
  NeoNodeContext context;
  setContext();
  // The root is loaded if need be and stays in memory, so the entries survive the loss of their
  // file space and reserveSpace can place the tree again.
  if (CNeoNode* root = getRoot(false)) {
    if (root->getMark()) root->releaseSpace();
  }
  fRootMark = 0;
  fDatabase = nullptr;
}

// Drops the tree from memory only. fRootMark and fCount stay, so the next getRoot reads a stored
// tree again.
bool ENeoPartMgr::forgetRoot() {
  if (fRoot) {
    CNeoNode* root = fRoot;
    fRoot = nullptr;
    root->setParent(nullptr);
    NeoNodeContext context;
    setContext();
    root->release();
  }
  return true;
}

bool ENeoPartMgr::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  // A tree that is not in memory has no changes to write, so it is loaded only when writing is
  // forced.
  CNeoNode* root = force ? getRoot(false) : fRoot;
  if (!root) return false;
  NeoNodeContext context;
  setContext();
  NeoHold hold(root);
  const bool wrote = root->writeIfDirty(stream, force, relocate, recursive);
  // Writing may move the root. The owner's record names the old place until it is written again,
  // so the owner is marked changed and the answer is true.
  if (root->getMark() != fRootMark) {
    fRootMark = root->getMark();
    changed();
    return true;
  }
  return wrote;
}

NeoMark ENeoPartMgr::resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) {
  NeoNodeContext context;
  setContext();
  CNeoNode* root = getRoot(false);
  if (!root) return 0;
  NeoHold hold(root);
  const NeoMark moved = root->resizeForFormat(oldFormat, newFormat);
  if (moved) {
    fRootMark = static_cast<int32_t>(moved);
    changed();
  }
  return moved;
}

bool ENeoPartMgr::purgeRoot(int32_t* amount) {
  if (!fRoot) return true;
  // A root without a mark exists only in memory and would be lost, so it is not purged.
  if (!fRoot->getMark()) return false;
  NeoNodeContext context;
  setContext();
  // A root that purged itself is deleted; not every owner tells the list
  // through detachChild, so the answer is what counts.
  if (fRoot->purge(amount)) fRoot = nullptr;
  return fRoot == nullptr;
}

bool ENeoPartMgr::canPurgeRoot() const {
  if (!fRoot) return true;
  return fRoot->getMark() && fRoot->changeKind() == kNeoUnchanged && fRoot->canDropFromMemory();
}

bool ENeoPartMgr::detachRoot(CNeoPersist* child) {
  // For a root that leaves by itself: the pointer is dropped without a release. fRootMark stays,
  // so a stored tree can be loaded again.
  if (!child || child != fRoot) return false;
  child->setParent(nullptr);
  fRoot = nullptr;
  return true;
}

bool ENeoPartMgr::setSuspended(bool on) {
  // The earlier state is answered so that the caller can restore it, which lets suspensions nest.
  const bool was = fOptions & 1;
  fOptions = static_cast<uint8_t>(on ? (fOptions | 1) : (fOptions & ~1));
  return was;
}

std::vector<NeoID> ENeoPartMgr::ids() {
  std::vector<NeoID> out;
  NeoNodeContext context;
  setContext();
  CNeoNode* root = getRoot(false);
  if (!root) return out;
  NeoHold hold(root);
  for (CNeoNode* leaf = root->firstLeaf(); leaf; leaf = leaf->nextLeaf())
    for (int16_t i = 0; i < leaf->count(); ++i) {
      int32_t v = 0;
      // Entries that yield no id are left out, so the result can be shorter than fCount.
      if (leaf->valueOfEntry(i, kNeoIDTag, NeoTag4("long"), &v)) out.push_back(static_cast<NeoID>(v));
    }
  return out;
}

// --- CNeoPartMgr ---

int32_t CNeoPartMgr::storedSize(const CNeoFormat* format) const {
  return CNeoPersist::storedSize(format) + ENeoPartMgr::storedSize(format);
}

void CNeoPartMgr::readFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  fList.readFields(stream);
}

void CNeoPartMgr::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  fList.writeFields(stream);
}

bool CNeoPartMgr::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  // The tree goes first: if its root moves, the new mark is in fList before this object's record
  // is written.
  const bool list = fList.writeIfDirty(stream, force, relocate, recursive);
  // The base call stands on the left so that it runs in every case. With list in front, a written
  // tree would skip this object's own record.
  return CNeoPersist::writeIfDirty(stream, force, relocate, recursive) || list;
}

void CNeoPartMgr::reserveSpace() {
  CNeoPersist::reserveSpace();
  fList.reserveSpace();
}

void CNeoPartMgr::releaseSpace() {
  fList.releaseSpace();
  CNeoPersist::releaseSpace();
}

bool CNeoPartMgr::revertFromFile() {
  // The tree in memory may hold changes that are being undone, so it goes before the fields are
  // read again.
  const bool list = fList.forgetRoot();
  return CNeoPersist::revertFromFile() && list;
}

bool CNeoPartMgr::replaceChild(CNeoPersist* old, CNeoPersist* replacement) {
  // The tree reports a new root here. setRoot ignores the call if old is not the list's root.
  return fList.setRoot(static_cast<CNeoNode*>(old), static_cast<CNeoNode*>(replacement));
}

void CNeoPartMgr::detachChild(CNeoPersist* child) {
  if (!fList.detachRoot(child)) CNeoPersist::detachChild(child);
}

void CNeoPartMgr::changeID(NeoID newID) {
  // Without a mark the object has no file space to protect, so no suspension is needed.
  if (!getMark()) {
    CNeoPersist::changeID(newID);
    return;
  }
  // The database takes the object out of its indexes and enters it again;
  // the list's tree keeps its file space meanwhile.
  const bool was = fList.setSuspended(true);
  NeoTry([&] { CNeoPersist::changeID(newID); }, [&] { fList.setSuspended(was); });
  fList.setSuspended(was);
}

bool CNeoPartMgr::canDropFromMemory() const { return CNeoPersist::canDropFromMemory() && fList.canPurgeRoot(); }

bool CNeoPartMgr::purge(int32_t* amount) {
  // The tree must go first, as its root has this object as parent. If it cannot go, the object
  // stays too.
  if (!fList.purgeRoot(amount)) return false;
  return CNeoPersist::purge(amount);
}

// --- copying, walking ---

void ENeoPartMgr::assignFrom(ENeoPartMgr& other) {
  if (&other == this) return;
  // Must come before the new class is taken over: clear loads and frees the old tree under the old
  // fNodeClass.
  clear();
  fNodeClass = other.fNodeClass;
  fElementClass = other.fElementClass;
  fKeyTag = other.fKeyTag;
  // Takes duplicates and unsorted (2 + 4 = 6) from the other list but keeps this list's own
  // suspension bit. Own options 1 and other options 6 give 7.
  fOptions = static_cast<uint8_t>((fOptions & 1) | (other.fOptions & 6));
  if (!fDatabase) fDatabase = other.fDatabase;
  CNeoNode* otherRoot = other.getRoot(false);
  if (!otherRoot) {
    fRootMark = 0;
    fCount = 0;
    changed();
    return;
  }
  if (!otherRoot->getMark()) {
    // Never stored: the tree itself moves over.
    const int32_t count = other.fCount;
    // The other list lets go of the root without releasing it, so its reference passes to this
    // list. The source is empty afterwards.
    other.fRoot = nullptr;
    other.fRootMark = 0;
    other.fCount = 0;
    other.changed();
    NeoNodeContext context;
    setContext();
    fRoot = otherRoot;
    otherRoot->setParent(fOwner);
    fCount = count;
    if (fOwner && fOwner->getMark()) otherRoot->reserveSpace();
    fRootMark = otherRoot->getMark();
    changed();
    return;
  }
  CNeoPartListIterator it(other.fDatabase ? other.fDatabase : NeoCurrentDatabase(), &other, nullptr, true, true);
  for (CNeoPersist* part = it.objectAtCursor(); part; part = it.nextObject()) {
    NeoHold holdPart(part);
    // The iterator handed over a reference. The hold now keeps the part alive, and lets it go at
    // the end of each pass.
    part->release();
    auto* home = dynamic_cast<CNeoNode*>(part->getParent());
    CNeoNode* otherTree = other.getRoot(false);
    // A part whose parent node is in the other tree lives there and cannot have a second home, so
    // it is copied. Other parts are added as they are.
    if (home && otherTree && home->rootAbove() == otherTree) {
      CNeoMetaClass* meta = CNeoMetaClass::forClassID(part->classNumber());
      CNeoPersist* copy = meta && meta->factory() ? meta->factory()() : nullptr;
      NeoFailNil(copy);
      NeoTry(
          [&] {
            copy->copyStateFrom(part);
            add(copy);
          },
          [&] { copy->release(); });
      // Drops the factory's reference; from here on only the tree keeps the copy.
      copy->release();
    } else {
      add(part);
    }
  }
}

CNeoPartListIterator* ENeoPartMgr::newIterator(CNeoSelect* select, bool forward) {
  // The caller owns the iterator and must delete it.
  return new CNeoPartListIterator(fDatabase ? fDatabase : NeoCurrentDatabase(), this, select, forward, true);
}

CNeoPersist* ENeoPartMgr::forEachPart(NeoEntryFunction function, void* data) {
  CNeoPartListIterator it(fDatabase ? fDatabase : NeoCurrentDatabase(), this, nullptr, true, true);
  return it.forEachFromCursor(function, data);
}

NeoMark CNeoPartMgr::resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) {
  fList.resizeForFormat(oldFormat, newFormat);
  return CNeoPersist::resizeForFormat(oldFormat, newFormat);
}

void CNeoPartMgr::copyStateFrom(const CNeoPersist* other) {
  CNeoPersist::copyStateFrom(other);
  // The const is cast away because assignFrom loads the source's root and, if that tree was never
  // stored, takes it over.
  if (auto* from = dynamic_cast<const CNeoPartMgr*>(other)) fList.assignFrom(const_cast<CNeoPartMgr*>(from)->fList);
}

// --- CNeoPartListIterator ---

namespace {

// The list's database is current and its node context set for one
// operation of an iterator over it.
class PartListScope {
 public:
  // fContext exists before this body changes the globals. On exit the database scope ends first,
  // then the context.
  PartListScope(CNeoDatabase* db, const ENeoPartMgr* list) : fDatabase(db) { list->setContextForWalk(); }

 private:
  NeoNodeContext fContext;
  NeoDatabaseScope fDatabase;
};

}  // namespace

CNeoPartListIterator::CNeoPartListIterator(CNeoDatabase* db, ENeoPartMgr* list, CNeoSelect* select, bool forward,
                                           bool rewindNow)
    : CNeoIterator(db, nullptr, select, forward, false), fList(list) {
  // fList is a bare pointer, so the reference on the owner keeps the list alive during the walk. A
  // list without an owner must be kept alive by the caller.
  if (CNeoPersist* owner = fList->owner()) owner->addRef();
  {
    PartListScope scope(fDatabase, fList);
    if (CNeoNode* root = fList->getRoot(false)) placeCursor(root, 0);
  }
  if (rewindNow) rewind();
}

CNeoPartListIterator::~CNeoPartListIterator() {
  // The cursor lets go of its leaf first, because releasing the owner may destroy the list and its
  // tree.
  placeCursor(nullptr, 0);
  if (CNeoPersist* owner = fList->owner()) owner->release();
}

void CNeoPartListIterator::rewind() {
  PartListScope scope(fDatabase, fList);
  // Every entry is examined unless the leaf class can serve the selection and its keys form one
  // unbroken run. Unsorted lists and walks without a selection thus always scan.
  fScanAll = true;
  if (fSelect && !fList->unsorted()) {
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(fList->nodeClass());
    fScanAll = !(meta && meta->indexHook() && meta->indexHook()(kNeoRequestServes, fSelect, 0, 0) &&
                 keyRangeIsOneRun(fSelect));
  }
  placeCursor(fList->getRoot(false), 0);
  CNeoIterator::rewind();
  if (!fLeaf) fState = 3;
}

bool CNeoPartListIterator::stepMatching(int direction) {
  if (!fLeaf) {
    fState = 3;
    return false;
  }
  bool answer = false;
  PartListScope scope(fDatabase, fList);
  NeoTry([&] { answer = CNeoIterator::stepMatching(direction); }, [] {});
  return answer;
}

CNeoPersist* CNeoPartListIterator::objectAtCursor() {
  CNeoPersist* answer = nullptr;
  PartListScope scope(fDatabase, fList);
  NeoTry([&] { answer = CNeoIterator::objectAtCursor(); }, [] {});
  return answer;
}

CNeoPersist* CNeoPartListIterator::forEachFromCursor(NeoEntryFunction function, void* data) {
  PartListScope scope(fDatabase, fList);
  return CNeoIterator::forEachFromCursor(function, data);
}

bool CNeoPartListIterator::moveBy(int32_t n) {
  if (n == 0) return false;
  PartListScope scope(fDatabase, fList);
  return CNeoIterator::moveBy(n);
}

CNeoPersist* CNeoPartListIterator::nextObject() {
  PartListScope scope(fDatabase, fList);
  return CNeoIterator::nextObject();
}

CNeoPersist* CNeoPartListIterator::previousObject() {
  PartListScope scope(fDatabase, fList);
  return CNeoIterator::previousObject();
}

bool CNeoPartListIterator::entryRemoved() {
  PartListScope scope(fDatabase, fList);
  return CNeoIterator::entryRemoved();
}

CNeoNode* CNeoPartListIterator::removeAtCursor() {
  // Only a valid cursor on an existing entry may remove; otherwise nothing happens.
  if (!fLeaf || !fValid || fState != 0 || fIndex >= fLeaf->count()) return nullptr;
  PartListScope scope(fDatabase, fList);
  CNeoPersist* part = objectAtCursor();
  NeoHold holdPart(part);
  // Gives back the reference from objectAtCursor; holdPart keeps the part alive until the removal
  // is done.
  if (part) part->release();
  CNeoNode* leaf = fLeaf;
  NeoHold holdLeaf(leaf);
  fList->removeAt(leaf, fIndex, part);
  // removeAt has already installed any new root, so there is none to hand to the caller.
  return nullptr;
}

void CNeoPartListIterator::insertIntoDatabase(CNeoPersist* part, bool hadTree) {
  if (!part || part->getMark() || !fDatabase) return;
  CNeoNode* root = hadTree ? fList->getRoot(false) : nullptr;
  CNeoPersist* holder = hadTree ? root : fList->owner();
  // A part is stored only if what will hold it is stored: the root if there was a tree, otherwise
  // the owner. A part that already has a mark is left alone above.
  if (holder && holder->getMark()) fDatabase->insertObject(part);
}

CNeoNode* CNeoPartListIterator::insertAfterCursor(CNeoPersist* part) {
  if (!part) return nullptr;
  PartListScope scope(fDatabase, fList);
  // Asked before add, which creates the root. An iterator over an empty list has no leaf, so it
  // must rewind to enter the new tree.
  const bool hadTree = fList->getRoot(false) != nullptr;
  // The part needs its id before an id list can hold it.
  insertIntoDatabase(part, hadTree);
  // The place is chosen by add, not by the cursor: key order in a sorted list, the end in an
  // unsorted one.
  fList->add(part);
  if (!hadTree) rewind();
  return nullptr;
}

void CNeoPartListIterator::insertAtCursor(CNeoPersist* part, bool before) {
  if (!part) return;
  PartListScope scope(fDatabase, fList);
  const bool hadTree = fList->getRoot(false) != nullptr;
  insertIntoDatabase(part, hadTree);
  // The cursor's place counts only in an unsorted list that has a leaf under the cursor. In all
  // other cases add decides.
  if (!fList->unsorted() || !hadTree || !fLeaf) {
    fList->add(part);
    if (!hadTree) rewind();
    return;
  }
  CNeoNode* leaf = fLeaf;
  NeoHold hold(leaf);
  // The position is capped at the end of the leaf. With 5 entries and the cursor at 4, inserting
  // after it gives 5, an append; a cursor already at 5 also gives 5 rather than 6.
  const int16_t at = before ? fIndex : static_cast<int16_t>(std::min<int>(fIndex + 1, leaf->count()));
  fList->insertAt(leaf, part, at);
}

// --- CNeoIDListIterator ---

NeoID CNeoIDListIterator::idAt(CNeoNode* leaf, int16_t index) {
  auto* ids = dynamic_cast<CNeoIDList*>(leaf);
  // A leaf that is not an id list answers 0, the same value that nextID and previousID give when
  // there is no further entry.
  return ids ? ids->idAt(index) : 0;
}

NeoID CNeoIDListIterator::idAtCursor() { return entryAtCursor() ? idAt(fLeaf, fIndex) : 0; }

NeoID CNeoIDListIterator::nextID() {
  PartListScope scope(fDatabase, fList);
  return forwardMove() ? idAtCursor() : 0;
}

NeoID CNeoIDListIterator::previousID() {
  PartListScope scope(fDatabase, fList);
  return backwardMove() ? idAtCursor() : 0;
}
