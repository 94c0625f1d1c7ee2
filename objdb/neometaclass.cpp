// Meta-class registration, index descriptors and the node context.
#include "objdb/neometaclass.h"

#include <cstring>

#include "objdb/neoclass.h"
#include "objdb/neofail.h"
#include "objdb/neotext.h"

// Maps stored class ids to meta-class objects and keeps the index descriptors of each class.
// Constructing a meta-class with a usable id enters it in a table that owns it from then on. Hook
// inheritance and the subclass walk look parents up in that table, so a parent must be registered
// to be found. Adding or removing an index edits one class's descriptors and the use count held by
// the index's owner, then can repeat this for registered subclasses.
int32_t NeoCurrentIndexClass = 0;
int32_t NeoCurrentIndexedClass = 0;
NeoTag NeoCurrentKeyTag = kNeoNullTag;

namespace {
constexpr int kSlots = kNeoMaxClassID - kNeoMinClassID + 1;  // 131
// Slot is id minus kNeoMinClassID: id -30 uses slot 0, id 1 slot 31, id 100 slot 130. Replacement
// and unregisterAll delete the entries, so registered objects must come from new.
CNeoMetaClass* gRegistry[kSlots] = {};

bool inRange(int32_t id) { return id >= kNeoMinClassID && id <= kNeoMaxClassID; }
}  // namespace

CNeoMetaBase::CNeoMetaBase(int32_t classID, int32_t parentID, const char* name, NeoFactory factory)
    : fFactory(factory), fClassID(classID) {
  NeoCopyName(fName, name);
  addParent(parentID);
}

CNeoMetaClass::CNeoMetaClass(int32_t classID, int32_t parentID, const char* name, NeoFactory factory,
                             NeoIndexHook indexHook)
    : CNeoMetaBase(classID, parentID, name, factory), fIndexHook(indexHook) {
  NeoClassTableChanged();
  if (!fIndexHook) {
    // Inherit from the nearest ancestor that has a hook.
    const CNeoMetaBase* look = this;
    // The hook is copied once, here: an ancestor registered later contributes nothing, and the
    // walk ends at the first parent id that has no registered class.
    while (look && look->parentCount() > 0) {
      auto* parent = static_cast<const CNeoMetaClass*>(forClassID(look->parentID(0)));
      if (!parent) break;
      if (parent->fIndexHook) {
        fIndexHook = parent->fIndexHook;
        break;
      }
      look = parent;
    }
  }
  if (fParentCount > 0 || classID == 1) {
    fIndexes[0] = {7, classID, kNeoNullTag, 1};
    fIndexCount = 1;
  }
  // Id 0 is never entered, so looking up the 0 that parentID answers for a class without a parent
  // gives null.
  if (inRange(classID) && classID != 0) {
    CNeoMetaClass*& slot = gRegistry[classID - kNeoMinClassID];
    // The old class's destructor empties this slot, so the new one is entered only afterwards.
    if (slot && slot != this) delete slot;
    slot = this;
  }
}

CNeoMetaClass::~CNeoMetaClass() {
  NeoClassTableChanged();
  if (inRange(fClassID) && gRegistry[fClassID - kNeoMinClassID] == this) gRegistry[fClassID - kNeoMinClassID] = nullptr;
}

CNeoMetaBase* CNeoMetaClass::metaForID(int32_t classID) const { return forClassID(classID); }

CNeoMetaBase* CNeoMetaClass::parentMeta(int16_t index) const { return forClassID(parentID(index)); }

CNeoMetaClass* CNeoMetaClass::forClassID(int32_t classID) {
  if (!inRange(classID)) return nullptr;
  return gRegistry[classID - kNeoMinClassID];
}

bool CNeoMetaClass::isRegistered(int32_t classID) { return classID != 0 && forClassID(classID) != nullptr; }

CNeoMetaClass* CNeoMetaClass::forClassName(const char* name) {
  if (!name) return nullptr;
  // Slots run in ascending id order, so of two classes with the same name the lower id is found.
  for (CNeoMetaClass* meta : gRegistry)
    if (meta && std::strcmp(meta->fName, name) == 0) return meta;
  return nullptr;
}

void CNeoMetaClass::unregisterAll() {
  for (CNeoMetaClass*& slot : gRegistry) {
    CNeoMetaClass* meta = slot;
    slot = nullptr;
    delete meta;
  }
}

bool CNeoMetaClass::isSubclassOf(int32_t classID) const {
  if (fClassID == classID) return true;
  for (int16_t i = 0; i < fParentCount; ++i) {
    CNeoMetaClass* parent = forClassID(fParentIDs[i]);
    // A class listed as its own ancestor would loop; the registry refuses
    // nothing, so the walk does.
    if (parent && parent != this && parent->isSubclassOf(classID)) return true;
  }
  return false;
}

int16_t CNeoMetaClass::findIndex(int32_t indexClassID, NeoTag keyTag) const {
  for (int16_t i = 0; i < fIndexCount; ++i)
    if (fIndexes[i].indexClass == indexClassID && fIndexes[i].keyTag == keyTag) return i;
  return -1;
}

void CNeoMetaClass::indexClasses(int32_t* out) const {
  for (int16_t i = 0; i < fIndexCount; ++i) out[i] = fIndexes[i].indexClass;
}

// Later descriptors move down one place: a position or reference taken before the call may then
// name another entry.
void CNeoMetaClass::removeDescriptor(int16_t position) {
  for (int16_t i = position; i + 1 < fIndexCount; ++i) fIndexes[i] = fIndexes[i + 1];
  --fIndexCount;
  fIndexes[fIndexCount] = {};
}

// Does nothing when the owner is unregistered or lacks the descriptor. An owner that gave up its
// own use (ownerClass 0) loses the descriptor here once the last sharer goes.
void CNeoMetaClass::changeUse(int32_t ownerID, int32_t indexClassID, NeoTag keyTag, int16_t delta) {
  CNeoMetaClass* owner = forClassID(ownerID);
  if (!owner) return;
  int16_t p = owner->findIndex(indexClassID, keyTag);
  if (p < 0) return;
  NeoIndexDescriptor& d = owner->fIndexes[p];
  d.useCount = static_cast<int16_t>(d.useCount + delta);
  if (d.useCount <= 0 && (d.ownerClass == 0 || d.ownerClass == ownerID)) owner->removeDescriptor(p);
}

// The owner's descriptor counts its own use plus its sharers, while a sharer's own count stays 0.
// With new descriptors, owner 20 and subclasses 21 and 22, class 20 counts 1, then 2, then 3.
bool CNeoMetaClass::addIndex(int32_t indexClassID, NeoTag keyTag, int32_t ownerClassID, bool includeSubclasses) {
  int16_t p = findIndex(indexClassID, keyTag);
  if (p < 0) {
    if (fIndexCount >= kNeoMaxIndexes) return false;
    p = fIndexCount++;
    fIndexes[p] = {indexClassID, fClassID, keyTag, 0};
  } else {
    NeoIndexDescriptor& old = fIndexes[p];
    if (old.ownerClass == fClassID) {
      // Takes back the use that is added again below, so repeating the call leaves the count as it
      // was: 3, 2, 3.
      --old.useCount;
    } else if (old.ownerClass != 0) {
      changeUse(old.ownerClass, indexClassID, keyTag, -1);
      p = findIndex(indexClassID, keyTag);
      if (p < 0) return false;
    }
  }
  NeoIndexDescriptor& d = fIndexes[p];
  d.indexClass = indexClassID;
  d.keyTag = keyTag;
  if (ownerClassID == 0 || ownerClassID == fClassID) {
    // Subclasses that already share this index keep counting: a descriptor
    // of another owner holds 0 here, a new one 0, an own one its sharers.
    if (d.ownerClass != fClassID && d.ownerClass != 0) d.useCount = 0;
    d.ownerClass = fClassID;
    d.useCount = static_cast<int16_t>(d.useCount + 1);
  } else {
    d.ownerClass = ownerClassID;
    d.useCount = 0;
    changeUse(ownerClassID, indexClassID, keyTag, +1);
  }
  if (includeSubclasses) {
    for (int32_t id = kNeoMinClassID; id <= kNeoMaxClassID; ++id) {
      if (id == 0 || id == fClassID) continue;
      CNeoMetaClass* sub = forClassID(id);
      if (sub && sub->isSubclassOf(fClassID)) sub->addIndex(indexClassID, keyTag, ownerClassID, false);
    }
  }
  return true;
}

void CNeoMetaClass::removeIndex(int32_t indexClassID, NeoTag keyTag, bool includeSubclasses) {
  int16_t p = findIndex(indexClassID, keyTag);
  if (p >= 0) {
    NeoIndexDescriptor& d = fIndexes[p];
    if (d.ownerClass == fClassID) {
      --d.useCount;
    } else if (d.ownerClass != 0) {
      int32_t owner = d.ownerClass;
      d.useCount = 0;
      changeUse(owner, indexClassID, keyTag, -1);
      p = findIndex(indexClassID, keyTag);
    }
    if (p >= 0) {
      if (fIndexes[p].useCount <= 0) removeDescriptor(p);
      else fIndexes[p].ownerClass = 0;
    }
  }
  if (includeSubclasses) {
    for (int32_t id = kNeoMinClassID; id <= kNeoMaxClassID; ++id) {
      if (id == 0 || id == fClassID) continue;
      CNeoMetaClass* sub = forClassID(id);
      if (sub && sub->isSubclassOf(fClassID)) sub->removeIndex(indexClassID, keyTag, false);
    }
  }
}
