// The laundry tree: appending in recording order, finding and taking
// objects out, and the clean-up of a laundry that goes away.
#include "objdb/neolaundry.h"

#include <cassert>
#include <new>
#include <optional>

#include "objdb/neofail.h"
#include "objdb/neometaclass.h"
#include "objdb/neoselect.h"

namespace {

CNeoPersist* makeLaundry() { return new CNeoLaundry(); }

// Inner nodes above the leaves are ordinary budgeted nodes. Making one must
// not purge either: the change being recorded may belong to a node that is
// halfway through a split or a merge. The budget is widened for the moment.
class NoPurgeWhileGrowing {
 public:
  static constexpr int32_t kRoom = 65536;
  NoPurgeWhileGrowing() {
    NeoMemoryState& memory = NeoMemory();
    if (memory.budget == 0) memory.budget = 1048576;
    memory.budget += kRoom;
  }
  ~NoPurgeWhileGrowing() { NeoMemory().budget -= kRoom; }
  NoPurgeWhileGrowing(const NoPurgeWhileGrowing&) = delete;
  NoPurgeWhileGrowing& operator=(const NoPurgeWhileGrowing&) = delete;
};

struct Search {
  CNeoSelect* select;  // null: compare addresses (the object is being deleted)
  CNeoPersist* object;
  CNeoLaundry* leaf;
  int16_t index;
};

CNeoPersist* matchEntry(CNeoNode* leaf, int16_t index, void*, void* data) {
  auto* search = static_cast<Search*>(data);
  if (!leaf->objectAt(index)) return nullptr;  // let go by a commit under way
  bool hit;
  if (search->select) {
    int16_t order = 0;
    hit = search->select->matchEntry(leaf, index, &order) == kNeoSatisfied;
  } else {
    hit = leaf->objectAt(index) == search->object;
  }
  if (!hit) return nullptr;
  search->leaf = static_cast<CNeoLaundry*>(leaf);
  search->index = index;
  return leaf->objectAt(index);
}

}  // namespace

void NeoRegisterLaundryClass() {
  if (!CNeoMetaClass::isRegistered(kNeoLaundryClassID))
    new CNeoMetaClass(kNeoLaundryClassID, 0, "CNeoLaundry", makeLaundry);
}

// Blocks of the kit's slabs, taken as the global allocation would take
// them (the new-handler on a shortage, then std::bad_alloc).
void* CNeoLaundry::operator new(std::size_t size) {
  for (;;) {
    if (void* p = NeoObjectAlloc(size)) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
void CNeoLaundry::operator delete(void* p, std::size_t size) { NeoObjectFree(p, size); }

CNeoLaundry::CNeoLaundry() : CNeoNode(0, true, nullptr) {}

namespace {
// Set while destroyEmptied drops a tree: its leaves hold no objects.
bool gDroppingEmptied = false;
}  // namespace

CNeoLaundry::~CNeoLaundry() {
  if (gDroppingEmptied) {
#ifndef NDEBUG
    for (int16_t i = 0; i < fCount; ++i) assert(!fObjects[i]);
#endif
    return;
  }
  // A committed laundry goes whole: its objects' loads overlap.
  for (int16_t i = 0; i < fCount; ++i) __builtin_prefetch(fObjects[i], 1);
  for (int16_t i = 0; i < fCount; ++i) letGoAt(i);
}

void CNeoLaundry::letGoAt(int16_t index) {
  CNeoPersist* object = fObjects[index];
  fObjects[index] = nullptr;
  if (!object) return;
  object->fLaundry = nullptr;
  object->setChangeKind(kNeoUnchanged);
  object->setNestedChangeKind(kNeoUnchanged);
  object->release();
}

int32_t CNeoLaundry::storedSize(const CNeoFormat* format) const {
  return CNeoNode::storedSize(format) + kNeoNodeCapacity * kNeoLaundryStoredEntrySize;
}

void CNeoLaundry::detachAt(int16_t index) {
  if (index < 0 || index >= kNeoNodeCapacity) return;
  CNeoPersist* object = fObjects[index];
  fObjects[index] = nullptr;
  if (object) {
    object->fLaundry = nullptr;
    object->release();
  }
}

CNeoPersist* CNeoLaundry::objectAt(int16_t index) { return index >= 0 && index < fCount ? fObjects[index] : nullptr; }

void CNeoLaundry::append(CNeoNode** root, CNeoPersist* object) {
  // A full leaf grows by a sibling made through the class's factory.
  NeoRegisterLaundryClass();
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoLaundryClassID;
  if (!*root) {
    auto* leaf = new CNeoLaundry();
    leaf->setRoot(true);
    leaf->setID(static_cast<NeoID>(kNeoLaundryClassID));
    *root = leaf;
  }
  CNeoNode* last = (*root)->lastLeaf();
  if (!last) {
    NeoRaiseFailure(kNeoStructural);
    return;
  }
  object->addRef();
  CNeoPersist* entry = object;
  CNeoNode* newRoot = nullptr;
  NoPurgeWhileGrowing noPurge;
  NeoTry([&] { newRoot = last->insertEntry(last->count(), &entry); }, [&] { object->release(); });
  if (newRoot) *root = newRoot;
}

CNeoPersist* CNeoLaundry::take(CNeoNode** root, CNeoLaundry* leaf, int16_t index) {
  CNeoPersist* object = leaf->objectAt(index);
  if (!object) return nullptr;
  // The entry is emptied first: its reference goes to the caller, not to
  // the removal.
  leaf->fObjects[index] = nullptr;
  object->fLaundry = nullptr;
  NeoTry([&] { removeEmptied(root, leaf, index); }, [&] { object->release(); });
  return object;
}

void CNeoLaundry::removeEmptied(CNeoNode** root, CNeoLaundry* leaf, int16_t index) {
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoLaundryClassID;
  CNeoNode* old = *root;
  NeoHold holdRoot(old);
  CNeoNode* newRoot = leaf->removeEntry(index);
  if (newRoot) *root = newRoot;
  else if (old->count() == 0) *root = nullptr;  // the last entry left: the tree released itself
}

CNeoLaundry* CNeoLaundry::find(CNeoNode* root, CNeoPersist* object, int16_t* index) {
  if (!root || !object) return nullptr;
  // Entries lie in recording order, not in the order of their addresses,
  // so the object select cannot steer a search: every entry is asked.
  // A select takes a reference, which an object being deleted cannot give.
  std::optional<CNeoObjectSelect> select;
  if (object->getRefCnt() > 0) select.emplace(object);
  Search search{select ? &*select : nullptr, object, nullptr, 0};
  root->forEachEntry(nullptr, matchEntry, &search);
  if (search.leaf) *index = search.index;
  return search.leaf;
}

bool CNeoLaundry::remove(CNeoNode** root, CNeoPersist* object) {
  int16_t index = 0;
  CNeoLaundry* leaf = find(*root, object, &index);
  if (!leaf) return false;
  if (CNeoPersist* taken = take(root, leaf, index)) taken->release();
  return true;
}

bool CNeoLaundry::forget(CNeoNode** root, CNeoPersist* object) {
  int16_t index = 0;
  CNeoLaundry* leaf = find(*root, object, &index);
  if (!leaf) return false;
  take(root, leaf, index);
  return true;
}

CNeoLaundry* CNeoLaundry::leafAt(CNeoNode* root, uint32_t position, int16_t* index) {
  if (!root) return nullptr;
  for (CNeoNode* leaf = root->firstLeaf(); leaf; leaf = leaf->nextLeaf()) {
    if (position < leaf->count()) {
      *index = static_cast<int16_t>(position);
      return static_cast<CNeoLaundry*>(leaf);
    }
    position -= leaf->count();
  }
  return nullptr;
}

uint32_t CNeoLaundry::count(CNeoNode* root) {
  uint32_t n = 0;
  if (root)
    for (CNeoNode* leaf = root->firstLeaf(); leaf; leaf = leaf->nextLeaf()) n += leaf->count();
  return n;
}

void CNeoLaundry::destroy(CNeoNode* root) {
  if (!root) return;
  root->setParent(nullptr);
  root->release();
}

void CNeoLaundry::destroyEmptied(CNeoNode* root) {
  gDroppingEmptied = true;
  destroy(root);
  gDroppingEmptied = false;
}
