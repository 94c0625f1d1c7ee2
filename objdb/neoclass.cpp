// The stored class table and the object operations built on it.
#include "objdb/neoclass.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "objdb/neocoerce.h"
#include "objdb/neodatabase.h"
#include "objdb/neofilestream.h"
#include "objdb/neoformat.h"
#include "objdb/neoindex.h"
#include "objdb/neoiterator.h"
#include "objdb/neosearchkey.h"
#include "objdb/neoselect.h"
#include "objdb/neostream.h"

namespace {

// Keeps the table of stored classes and, through it, the indexes that stored objects are entered
// in. A CNeoClass leaf holds one entry per class: its object count, the roots and marks of its
// index trees and the list of its direct subclasses, a tree of CNeoSubclass leaves. Entering or
// removing an object finds the class's entry, goes from each descriptor to the class that owns the
// index, and puts a changed root back into the owner's entry. Tree work depends on the current
// index class, key tag and indexed class, which must be set before a tree is loaded or searched.
// Changes of the table advance a generation that outdates the remembered subclass walks.
uint32_t KitOf(const CNeoFormat* format) { return format ? format->kitFormat() : kNeoDefaultKitFormat; }
int32_t SlotsOf(const CNeoFormat* format) { return format ? format->indexSlots() : kNeoMaxIndexes; }

// Bytes of one stored descriptor, in step with readFields: index class and mark are 8; kits up to
// 512 add a pad (12), kits above 768 an owner (12), and kits from 1024 on a key tag too (16).
int32_t DescriptorSize(uint32_t kit) {
  if (kit <= 512) return 12;
  if (kit <= 768) return 8;
  if (kit <= 1023) return 12;
  return 16;
}

// Takes the pointer out of its field before the release, so that nothing that runs during the
// release can reach the tree through the entry again.
void ClearRoot(CNeoNode*& root) {
  if (!root) return;
  CNeoNode* r = root;
  root = nullptr;
  r->setParent(nullptr);
  r->release();
}

}  // namespace

// --- CNeoClass ---

CNeoClass::CNeoClass(uint8_t count, CNeoNode* parent) : CNeoNode(count, true, parent) {}

CNeoClass::~CNeoClass() {
  // A closing database none of whose objects is held twice lets the id
  // index of a plain class drop its objects unread (see ~CNeoIDIndex).
  const uint32_t owner = neo_detail::gCurrentOwner;
  const bool unheld = neo_detail::gDroppingArena && owner && neo_detail::gHeldTwice[owner] == 0;
  const uint32_t savedPlain = neo_detail::gDroppingPlainSize;
  for (int16_t i = 0; i < fCount; ++i) {
    NeoClassEntry& e = fEntries[i];
    for (NeoClassDescriptor& d : e.desc) {
      // Only the class's own id index qualifies; for other trees, or while objects are held twice,
      // meta stays null and the size below is 0.
      const CNeoMetaClass* meta = unheld && d.root && d.indexClass == kNeoIDIndexClass && d.ownerClass == e.classID
                                      ? CNeoMetaClass::forClassID(e.classID)
                                      : nullptr;
      neo_detail::gDroppingPlainSize = meta ? meta->plainSize() : 0;
      ClearRoot(d.root);
    }
    // The subclass list holds class ids, not objects, so the size must not still stand when it is
    // released.
    neo_detail::gDroppingPlainSize = 0;
    ClearRoot(e.subclassRoot);
  }
  // Put back rather than cleared, because this destructor may run while an outer release has its
  // own value set.
  neo_detail::gDroppingPlainSize = savedPlain;
}

int32_t CNeoClass::storedSize(const CNeoFormat* format) const {
  const int32_t classes = format ? format->classesPerNode() : kNeoClassesPerNode;
  // Room for a full node with every slot taken, though newer kits write only the descriptors in
  // use: an entry can gain an index without the record outgrowing its block. With 8 slots of 16
  // bytes a class takes 8 * 16 + 19 = 147 bytes.
  int32_t size = (DescriptorSize(KitOf(format)) * SlotsOf(format) + 19) * classes + 8;
  if (format && !format->storesVersions()) size -= 4;
  return size;
}

void CNeoClass::readFields(CNeoStream* stream, NeoTag tag) {
  // The entries are about to be replaced, so subclass walks made from the earlier contents must
  // not be used again.
  NeoClassTableChanged();
  readNodeBase(stream, tag);
  const CNeoFormat* format = stream->inputFormat();
  const uint32_t kit = KitOf(format);
  const int32_t slots = SlotsOf(format);
  for (int16_t i = 0; i < fCount; ++i) {
    NeoClassEntry& e = fEntries[i];
    // Clears the root pointers as well; they exist only in memory and are set when a tree is first
    // asked for.
    std::memset(&e, 0, sizeof e);
    uint8_t b[4] = {};
    stream->readChunk(b, kit <= 512 ? 4 : 3, NeoTag4("clsh"));
    e.temporary = b[0] != 0;
    e.subclassCount = b[1];
    const uint8_t indexCount = b[2];
    e.classID = stream->readLong(kNeoIDTag);
    e.objectCount = stream->readLong(NeoTag4("ocnt"));
    e.subclassMark = stream->readLong(NeoTag4("subm"));
    e.reserved = stream->readLong(NeoTag4("rsrv"));
    if (kit <= 512) e.reserved = 0;
    if (indexCount > kNeoMaxIndexes || indexCount > slots) {
      // The count is cut back to the entries read whole before the failure is raised, so that
      // later loops over fCount, the destructor's among them, do not meet the half-read one.
      fCount = static_cast<uint8_t>(i);
      NeoRaiseFailure(kNeoStructural);
      return;
    }
    e.indexCount = indexCount;
    // Kits up to 512 store every slot, used or not. All of them must be read, or the next entry
    // would start at the wrong place.
    const int32_t stored = kit <= 512 ? slots : indexCount;
    for (int32_t p = 0; p < stored; ++p) {
      NeoClassDescriptor d{};
      d.indexClass = stream->readLong(NeoTag4("icls"));
      d.rootMark = stream->readLong(NeoTag4("irtm"));
      if (kit <= 512) stream->readLong(NeoTag4("pad "));
      // Kits up to 768 have no owner field, so the class itself is taken as the owner; a shared
      // index cannot be expressed there.
      d.ownerClass = kit > 768 ? stream->readLong(NeoTag4("iown")) : e.classID;
      d.keyTag = kit >= 1024 ? stream->readULong(NeoTag4("ikey")) : kNeoNullTag;
      d.root = nullptr;
      // -1 means not counted yet; NeoIndexUseCount counts the users when it is first asked.
      d.useCount = -1;
      d.needsBuild = false;
      if (p < kNeoMaxIndexes) e.desc[p] = d;
    }
  }
}

void CNeoClass::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoNode::writeFields(stream, tag);
  const CNeoFormat* format = stream->outputFormat();
  const uint32_t kit = KitOf(format);
  const int32_t slots = SlotsOf(format);
  for (int16_t i = 0; i < fCount; ++i) {
    const NeoClassEntry& e = fEntries[i];
    uint8_t b[4] = {static_cast<uint8_t>(e.temporary ? 0xFF : 0x00), e.subclassCount, e.indexCount, 0};
    stream->writeChunk(b, kit <= 512 ? 4 : 3, NeoTag4("clsh"));
    stream->writeLong(e.classID, kNeoIDTag);
    stream->writeLong(e.objectCount, NeoTag4("ocnt"));
    stream->writeLong(e.subclassMark, NeoTag4("subm"));
    stream->writeLong(e.reserved, NeoTag4("rsrv"));
    const int32_t stored = kit <= 512 ? slots : e.indexCount;
    for (int32_t p = 0; p < stored; ++p) {
      // Slots past indexCount go out as blank descriptors, which the kits up to 512 need to keep
      // their constant entry size. The order and the conditions of the writes below must match
      // readFields.
      const NeoClassDescriptor d = p < e.indexCount ? e.desc[p] : NeoClassDescriptor{};
      stream->writeLong(d.indexClass, NeoTag4("icls"));
      stream->writeLong(d.rootMark, NeoTag4("irtm"));
      if (kit <= 512) stream->writeLong(0, NeoTag4("pad "));
      if (kit > 768) stream->writeLong(d.ownerClass, NeoTag4("iown"));
      if (kit >= 1024) stream->writeULong(d.keyTag, NeoTag4("ikey"));
    }
  }
}

bool CNeoClass::valueOfEntry(int16_t index, NeoTag tag, NeoTag type, void* out) {
  if (index < 0 || index >= fCount) return false;
  // The table is searched by class id, so the id of an entry is its class number. A long is copied
  // directly; other types go through the coercion, where 0 means success.
  if (tag == kNeoIDTag) {
    const int32_t id = fEntries[index].classID;
    if (type == kNeoTypeLong) {
      *static_cast<int32_t*>(out) = id;
      return true;
    }
    return NeoCoerceValue(&id, kNeoTypeLong, out, type) == 0;
  }
  return CNeoNode::valueOfEntry(index, tag, type, out);
}

// Makes this leaf the parent of the entry's loaded trees. detachChild and replaceChild are reached
// through that link, so a tree still naming another leaf would not be found in its entry.
void CNeoClass::entryPlaced(int16_t index) {
  NeoClassEntry& e = fEntries[index];
  for (NeoClassDescriptor& d : e.desc)
    if (d.root) d.root->setParent(this);
  if (e.subclassRoot) e.subclassRoot->setParent(this);
}

// Forgets a loaded tree but keeps its mark, so indexRootAt or subclassRoot can load it again. No
// reference is released here. The use count goes back to unknown along with an index root.
void CNeoClass::detachChild(CNeoPersist* child) {
  for (int16_t i = 0; i < fCount; ++i) {
    NeoClassEntry& e = fEntries[i];
    if (e.subclassRoot == child) {
      child->setParent(nullptr);
      e.subclassRoot = nullptr;
      return;
    }
    for (NeoClassDescriptor& d : e.desc)
      if (d.root == child) {
        child->setParent(nullptr);
        d.root = nullptr;
        d.useCount = -1;
        return;
      }
  }
  CNeoNode::detachChild(child);
}

// Detaches the loaded trees of one entry in the same way as detachChild. Unlike ClearRoot it
// releases nothing: the references the entry had are left to whoever goes on with the trees.
void CNeoClass::detachAt(int16_t index) {
  if (index < 0 || index >= fCount) return;
  NeoClassEntry& e = fEntries[index];
  for (NeoClassDescriptor& d : e.desc)
    if (d.root) {
      d.root->setParent(nullptr);
      d.root = nullptr;
      d.useCount = -1;
    }
  if (e.subclassRoot) {
    e.subclassRoot->setParent(nullptr);
    e.subclassRoot = nullptr;
  }
}

// Puts another root in the place of old and takes over its mark in the same step, since the mark
// is what the record stores. A null replacement leaves mark 0, which means that there is no tree.
bool CNeoClass::replaceChild(CNeoPersist* old, CNeoPersist* replacement) {
  bool replaced = false;
  auto* node = static_cast<CNeoNode*>(replacement);
  for (int16_t i = 0; i < fCount; ++i) {
    NeoClassEntry& e = fEntries[i];
    if (e.subclassRoot == old) {
      e.subclassRoot = node;
      e.subclassMark = node ? node->getMark() : 0;
      replaced = true;
    }
    for (NeoClassDescriptor& d : e.desc)
      if (d.root == old) {
        d.root = node;
        d.rootMark = node ? node->getMark() : 0;
        replaced = true;
      }
  }
  if (replaced) {
    // Old may already have been given another parent; only a link that still leads here is cut.
    if (old && old->getParent() == this) old->setParent(nullptr);
    if (node) node->setParent(this);
    markChanged();
  }
  return replaced;
}

bool CNeoClass::revertFromFile() {
  NeoClassTableChanged();
  for (int16_t i = 0; i < fCount; ++i) {
    NeoClassEntry& e = fEntries[i];
    // The trees are let go before the record is read again, because readFields zeroes the entries
    // and the references would be lost with the pointers.
    for (NeoClassDescriptor& d : e.desc) ClearRoot(d.root);
    ClearRoot(e.subclassRoot);
  }
  return CNeoNode::revertFromFile();
}

// Writes the trees before the leaf itself: a root that moves changes the mark kept in the entry,
// and the leaf's record must go out with the new one. With force, trees that are not in memory are
// loaded for this; otherwise just the loaded ones are visited.
bool CNeoClass::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  bool moved = false;
  if (recursive) {
    NeoNodeContext context;
    NeoHold self(this);
    for (int16_t i = 0; i < fCount; ++i) {
      NeoClassEntry& e = fEntries[i];
      NeoCurrentIndexClass = kNeoSubclassClass;
      if (CNeoNode* sub = force ? subclassRoot(i, false) : e.subclassRoot) {
        NeoHold hold(sub);
        // Both tests matter: the call may answer true for something that moved deeper in the tree
        // while the root kept its mark, and then this entry needs no change.
        if (sub->writeIfDirty(stream, force, relocate, true) && sub->getMark() != e.subclassMark) {
          e.subclassMark = sub->getMark();
          markChanged();
          moved = true;
        }
      }
      NeoCurrentIndexedClass = e.classID;
      for (int16_t p = 0; p < e.indexCount; ++p) {
        NeoClassDescriptor& d = e.desc[p];
        NeoCurrentIndexClass = d.indexClass;
        NeoCurrentKeyTag = d.keyTag;
        CNeoNode* root = force ? indexRootAt(i, p, false) : d.root;
        if (!root) continue;
        NeoHold hold(root);
        if (root->writeIfDirty(stream, force, relocate, true) && root->getMark() != d.rootMark) {
          d.rootMark = root->getMark();
          markChanged();
          moved = true;
        }
      }
    }
  }
  // The base call stands on the left of the ||, so the leaf is written even when moved is already
  // true.
  return CNeoNode::writeIfDirty(stream, force, relocate, recursive) || moved;
}

// Frees memory tree by tree until *amount is used up. The cursor remembers the entry reached, so
// that the next purge goes on there instead of taking from the first classes again.
bool CNeoClass::purge(int32_t* amount) {
  if (isBusy()) return false;
  NeoNodeContext context;
  // The leaf may have lost entries since the cursor was set; a cursor past the end starts over at
  // 0.
  int16_t i = fPurgeCursor < fCount ? fPurgeCursor : 0;
  // Goes once round the entries: with 3 entries and the cursor at 2 the order is 2, 0, 1. An empty
  // leaf skips the loop, so the remainder by fCount is not taken with 0.
  for (int16_t n = 0; n < fCount; ++n, i = static_cast<int16_t>((i + 1) % fCount)) {
    NeoClassEntry& e = fEntries[i];
    NeoCurrentIndexedClass = e.classID;
    for (int16_t p = 0; p < e.indexCount; ++p) {
      NeoClassDescriptor& d = e.desc[p];
      if (!d.root) continue;
      NeoCurrentIndexClass = d.indexClass;
      NeoCurrentKeyTag = d.keyTag;
      // A root that purges itself is forgotten through detachChild.
      d.root->purge(amount);
      if (*amount <= 0) {
        fPurgeCursor = static_cast<uint8_t>(i);
        return false;
      }
    }
    if (e.subclassRoot) {
      NeoCurrentIndexClass = kNeoSubclassClass;
      e.subclassRoot->purge(amount);
      if (*amount <= 0) {
        fPurgeCursor = static_cast<uint8_t>(i);
        return false;
      }
    }
  }
  fPurgeCursor = static_cast<uint8_t>(i);
  // The leaf itself may go only when no tree is left in memory, since loaded trees have it as
  // their parent.
  for (int16_t k = 0; k < fCount; ++k) {
    if (fEntries[k].subclassRoot) return false;
    for (const NeoClassDescriptor& d : fEntries[k].desc)
      if (d.root) return false;
  }
  return CNeoNode::purge(amount);
}

// Takes the subclass lists and index trees to the new format first, then the leaf. A non-zero
// answer is the tree's new mark, which goes into the entry. Unloaded trees are loaded for this.
NeoMark CNeoClass::resizeForFormat(const CNeoFormat* oldFormat, const CNeoFormat* newFormat) {
  NeoHold self(this);
  // Refused before anything moves: such formats cannot record owners.
  if (KitOf(newFormat) <= 768)
    for (int16_t i = 0; i < fCount; ++i)
      for (int16_t p = 0; p < fEntries[i].indexCount; ++p)
        if (fEntries[i].desc[p].ownerClass != fEntries[i].classID) {
          NeoRaiseFailure(kNeoNotRecognised);
          return 0;
        }
  NeoNodeContext context;
  bool moved = false;
  for (int16_t i = 0; i < fCount; ++i) {
    NeoCurrentIndexClass = kNeoSubclassClass;
    if (CNeoNode* sub = subclassRoot(i, false)) {
      NeoHold hold(sub);
      if (NeoMark m = sub->resizeForFormat(oldFormat, newFormat)) {
        fEntries[i].subclassMark = static_cast<int32_t>(m);
        moved = true;
      }
    }
    NeoCurrentIndexedClass = fEntries[i].classID;
    for (int16_t p = 0; p < fEntries[i].indexCount; ++p) {
      NeoCurrentIndexClass = fEntries[i].desc[p].indexClass;
      NeoCurrentKeyTag = fEntries[i].desc[p].keyTag;
      // A tree of a leaf class this program does not know cannot be read
      // by it: it stays where it is.
      CNeoMetaClass* meta = CNeoMetaClass::forClassID(fEntries[i].desc[p].indexClass);
      if (!meta || !meta->factory()) continue;
      CNeoNode* root = indexRootAt(i, p, false);
      if (!root) continue;
      NeoHold hold(root);
      if (NeoMark m = root->resizeForFormat(oldFormat, newFormat)) {
        fEntries[i].desc[p].rootMark = static_cast<int32_t>(m);
        moved = true;
      }
    }
  }
  // Must come before the leaf's own step, so that the leaf already counts as changed when its new
  // marks have to be stored.
  if (moved) markChanged();
  return CNeoNode::resizeForFormat(oldFormat, newFormat);
}

// The way to an index tree: the loaded root, else the one at the stored mark, else a new empty one
// if create is set. Null means that there is no tree and none was wanted. The caller sets the
// current index class and key tag first and holds the root while using it.
CNeoNode* CNeoClass::indexRootAt(int16_t entryIndex, int16_t descriptorIndex, bool create) {
  NeoClassEntry& e = fEntries[entryIndex];
  NeoClassDescriptor& d = e.desc[descriptorIndex];
  if (d.root) return d.root;
  NeoHold self(this);
  CNeoNode* root = nullptr;
  if (d.rootMark) {
    root = NeoLoadNode(d.indexClass, static_cast<NeoMark>(d.rootMark), this, static_cast<int16_t>(d.indexClass));
  } else if (create) {
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(d.indexClass);
    root = meta && meta->factory() ? static_cast<CNeoNode*>(meta->factory()()) : nullptr;
    NeoFailNil(root);
    root->setParent(this);
    root->setID(static_cast<NeoID>(d.indexClass));
    root->setRoot(true);
    // If no space can be had, the new root is taken apart again before it reaches the entry, which
    // therefore still shows no tree.
    NeoTry([&] { root->reserveSpace(); },
           [&] {
             root->setParent(nullptr);
             root->release();
           });
  }
  if (!root) return nullptr;
  // setIndexRoot refuses a node that is not flagged as a root, so the flag has to be set before it
  // is called.
  root->setRoot(true);
  root->setID(static_cast<NeoID>(d.indexClass));
  // Keep is true because a new root has no entries yet and would otherwise be released as an empty
  // tree.
  setIndexRoot(entryIndex, descriptorIndex, root, true);
  return root;
}

// Records root as the tree of a descriptor. With keep false an empty root is given up, space and
// reference both, and the descriptor returns to mark 0; the next object entered then starts a new
// tree. Callers must not use root afterwards in that case.
void CNeoClass::setIndexRoot(int16_t entryIndex, int16_t descriptorIndex, CNeoNode* root, bool keep) {
  NeoClassDescriptor& d = fEntries[entryIndex].desc[descriptorIndex];
  if (!root->isRoot()) {
    NeoRaiseFailure(kNeoStructural);
    return;
  }
  root->setParent(this);
  // The same mark means that the stored record is still right: only the pointer is set, and the
  // leaf is not marked changed.
  if (root->getMark() == d.rootMark) {
    d.root = root;
    return;
  }
  if (root->count() > 0 || keep) {
    d.root = root;
    d.rootMark = root->getMark();
  } else {
    if (root->getMark()) root->releaseSpace();
    root->setParent(nullptr);
    root->release();
    d.root = nullptr;
    d.rootMark = 0;
  }
  markChanged();
}

// Matches index class and key tag together, since one index class can serve several keys of a
// class. Answers the lowest position, or -1.
int16_t CNeoClass::findDescriptor(int16_t entryIndex, int32_t indexClassID, NeoTag keyTag) const {
  const NeoClassEntry& e = fEntries[entryIndex];
  for (int16_t p = 0; p < e.indexCount; ++p)
    if (e.desc[p].indexClass == indexClassID && e.desc[p].keyTag == keyTag) return p;
  return -1;
}

// The counterpart of indexRootAt for the list of direct subclasses. Creating a list does not mark
// the leaf changed; a caller that passes create must do so, as addSubclass does.
CNeoNode* CNeoClass::subclassRoot(int16_t entryIndex, bool create) {
  NeoClassEntry& e = fEntries[entryIndex];
  if (e.subclassRoot) return e.subclassRoot;
  NeoHold self(this);
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoSubclassClass;
  CNeoNode* root = nullptr;
  if (e.subclassMark) {
    root = NeoLoadNode(kNeoSubclassClass, static_cast<NeoMark>(e.subclassMark), this, kNeoSubclassClass);
  } else if (create) {
    root = new CNeoSubclass(0, nullptr, static_cast<NeoID>(e.classID));
    root->setParent(this);
    // A new list gets space in the file only when this leaf has a place there itself; otherwise
    // its mark is taken over as it stands.
    if (getMark())
      NeoTry([&] { root->reserveSpace(); },
             [&] {
               root->setParent(nullptr);
               root->release();
             });
    e.subclassMark = root->getMark();
  }
  if (!root) return nullptr;
  root->setRoot(true);
  root->setParent(this);
  e.subclassRoot = root;
  return root;
}

// Records a new root of the subclass list. A null or empty root leaves the entry without a list,
// and an empty one also gives its space and reference back.
void CNeoClass::setSubclassRoot(int16_t entryIndex, CNeoNode* root) {
  NeoClassTableChanged();
  NeoClassEntry& e = fEntries[entryIndex];
  if (root && root->count() > 0) {
    root->setParent(this);
    e.subclassRoot = root;
    e.subclassMark = root->getMark();
  } else {
    if (root) {
      if (root->getMark()) root->releaseSpace();
      root->setParent(nullptr);
      root->release();
    }
    e.subclassRoot = nullptr;
    e.subclassMark = 0;
  }
  markChanged();
}

void CNeoClass::addSubclass(int16_t entryIndex, int32_t classID) {
  NeoClassTableChanged();
  NeoHold self(this);
  CNeoNode* root = subclassRoot(entryIndex, true);
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoSubclassClass;
  // New ids go behind the last one, so the list keeps the order in which subclasses were added. A
  // full leaf may lead to a new root, which has to replace the one in the entry.
  CNeoNode* last = root->lastLeaf();
  if (CNeoNode* newRoot = static_cast<CNeoSubclass*>(last)->appendID(classID)) setSubclassRoot(entryIndex, newRoot);
  ++fEntries[entryIndex].subclassCount;
  markChanged();
}

// --- CNeoSubclass ---

CNeoSubclass::CNeoSubclass(uint8_t count, CNeoNode* parent, NeoID id) : CNeoNode(count, true, parent) { fID = id; }

int32_t CNeoSubclass::storedSize(const CNeoFormat* format) const {
  // As with CNeoClass, the size is that of a full node, whatever the count.
  return (format && !format->storesVersions() ? 4 : 8) + kNeoSubclassesPerNode * 4;
}

void CNeoSubclass::readFields(CNeoStream* stream, NeoTag tag) {
  // Loading a leaf counts as a change too, which is why NeoClassesBelow notes the generation after
  // its walk and not before it.
  NeoClassTableChanged();
  readNodeBase(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) fIDs[i] = stream->readLong(kNeoIDTag);
}

void CNeoSubclass::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoNode::writeFields(stream, tag);
  for (int16_t i = 0; i < fCount; ++i) stream->writeLong(fIDs[i], kNeoIDTag);
}

// Answers the new root when the insertion produced one, else null. To keep the list in order it
// must be called on the last leaf.
CNeoNode* CNeoSubclass::appendID(int32_t classID) {
  NeoClassTableChanged();
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoSubclassClass;
  return insertEntry(fCount, &classID);
}

// --- registration ---

namespace {
CNeoPersist* MakeClassLeaf() { return new CNeoClass(0, nullptr); }
CNeoPersist* MakeSubclassLeaf() { return new CNeoSubclass(0, nullptr, 0); }
}  // namespace

// Can be called repeatedly, as classes already registered are passed over. The class table gets
// the id index's hook because it is searched by id; the subclass list is walked leaf by leaf and
// gets none.
void NeoRegisterClassTableClasses() {
  if (!CNeoMetaClass::isRegistered(kNeoClassClass))
    new CNeoMetaClass(kNeoClassClass, 0, "CNeoClass", MakeClassLeaf, NeoIDIndexHook);
  if (!CNeoMetaClass::isRegistered(kNeoSubclassClass))
    new CNeoMetaClass(kNeoSubclassClass, 0, "CNeoSubclass", MakeSubclassLeaf);
}

// --- entries ---

CNeoClass* NeoNewClassTableRoot(int16_t) {
  NeoClassTableChanged();
  auto* root = new CNeoClass(0, nullptr);
  root->setID(static_cast<NeoID>(kNeoClassClass));
  root->setRoot(true);
  NeoTry([&] { root->reserveSpace(); }, [&] { root->release(); });
  return root;
}

// Finds the leaf and position of a class in the current database. *index is written only on
// success, and create makes a missing table root, not a missing entry. The leaf comes back without
// a hold, so callers that go on to load or change trees take one themselves.
CNeoClass* NeoFindClassEntry(int32_t classID, int16_t* index, bool create) {
  CNeoDatabase* db = NeoCurrentDatabase();
  // Class 0 is refused because an id select for 0 matches any entry and would give the first
  // class.
  if (!db || classID == 0) return nullptr;
  CNeoNode* root = db->classTableRoot(create);
  if (!root) return nullptr;
  NeoHold hold(root);
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoClassClass;
  int16_t i = 0;
  CNeoNode* leaf = NeoFindExactID(root, static_cast<NeoID>(classID), &i);
  if (!leaf) return nullptr;
  *index = i;
  return static_cast<CNeoClass*>(leaf);
}

bool NeoAddClassEntry(CNeoMetaClass* meta) {
  if (!meta) return false;
  NeoClassTableChanged();
  CNeoDatabase* db = NeoCurrentDatabase();
  const int32_t classID = meta->classID();
  int16_t index = 0;
  if (NeoFindClassEntry(classID, &index)) return false;
  NeoNodeContext context;
  // One more class in an owner's shared index, once its users are counted.
  for (int16_t p = 0; p < meta->indexCount(); ++p) {
    const NeoIndexDescriptor& m = meta->index(p);
    if (m.ownerClass == 0 || m.ownerClass == classID) continue;
    int16_t ownerIndex = 0;
    CNeoClass* owner = NeoFindClassEntry(m.ownerClass, &ownerIndex);
    if (!owner) continue;
    const int16_t q = owner->findDescriptor(ownerIndex, m.indexClass, m.keyTag);
    if (q < 0) continue;
    int16_t& useCount = owner->classEntry(ownerIndex).desc[q].useCount;
    // An unknown count stays unknown: a later count will find the new class through the table.
    // Only a number already worked out has to be raised.
    if (useCount != -1) ++useCount;
  }
  CNeoNode* root = db->classTableRoot(true);
  {
    NeoHold hold(root);
    NeoCurrentIndexClass = kNeoClassClass;
    CNeoIDSelect select(static_cast<NeoID>(classID));
    int16_t order = 0, match = 0;
    // The class is not in the table, so the search serves to find the leaf and the place where its
    // id belongs.
    CNeoNode* leaf = root->searchKey(&select, &index, &order, &match);
    NeoClassEntry e{};
    e.classID = classID;
    e.indexCount = static_cast<uint8_t>(meta->indexCount());
    for (int16_t p = 0; p < meta->indexCount(); ++p) {
      const NeoIndexDescriptor& m = meta->index(p);
      // Mark 0 and no root: the tree is made by indexRootAt when the first object is entered.
      e.desc[p] = {m.indexClass, m.ownerClass, 0, m.keyTag, nullptr, -1, false};
    }
    NeoHold holdLeaf(leaf);
    if (CNeoNode* newRoot = leaf->insertEntry(index, &e)) db->setClassTableRoot(newRoot, false);
  }
  const int32_t parentID = meta->parentID(0);
  if (parentID != 0) {
    CNeoClass* parent = NeoFindClassEntry(parentID, &index);
    // Adding a class may have to add its parent first, and that one's parent in turn, until a
    // class is found in the table or has parent 0. The parent is then looked up afresh, because
    // the insertions may have moved entries.
    if (!parent) {
      CNeoMetaClass* parentMeta = CNeoMetaClass::forClassID(parentID);
      if (!parentMeta) NeoRaiseFailure(kNeoStructural);
      db->addClass(parentMeta);
      parent = NeoFindClassEntry(parentID, &index);
    }
    if (parent) parent->addSubclass(index, classID);
  }
  return true;
}

namespace {

// The entry owning descriptor p of (leaf, index): the class's own entry and
// position when it owns it, else the owner's entry and matching position.
bool OwnerOf(CNeoClass* leaf, int16_t index, int16_t p, CNeoClass** ownerLeaf, int16_t* ownerIndex,
             int16_t* ownerPosition) {
  NeoClassEntry& e = leaf->classEntry(index);
  const NeoClassDescriptor& d = e.desc[p];
  // A descriptor with owner 0 names no class whose tree could be used, so callers pass over it.
  if (d.ownerClass == 0) return false;
  if (d.ownerClass == e.classID) {
    *ownerLeaf = leaf;
    *ownerIndex = index;
    *ownerPosition = p;
  } else {
    // The same index may stand at another position in the owner, say 2 here and 1 there, so it is
    // matched by index class and key tag. An owner without it gives false.
    CNeoClass* other = NeoFindClassEntry(d.ownerClass, ownerIndex);
    if (!other) return false;
    *ownerLeaf = other;
    *ownerPosition = other->findDescriptor(*ownerIndex, d.indexClass, d.keyTag);
    if (*ownerPosition < 0) return false;
  }
  // An index under construction is reported as not there, which keeps NeoEnterObject and
  // NeoRemoveObject out of its tree. The build itself goes directly to indexRootAt and is not
  // stopped by this.
  return !(*ownerLeaf)->classEntry(*ownerIndex).desc[*ownerPosition].needsBuild;
}

}  // namespace

// Enters an object in every usable index of its class, position 0, the id index, first. A class
// not yet in the table is added on the way. Shared indexes are changed in their owner's entry, but
// the object is counted in its own class.
void NeoEnterObject(CNeoPersist* object) {
  CNeoDatabase* db = NeoCurrentDatabase();
  const int32_t classID = object->classNumber();
  NeoNodeContext context;
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(classID, &index);
  if (!leaf) {
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(classID);
    if (!meta) NeoRaiseFailure(kNeoStructural);
    db->addClass(meta);
    leaf = NeoFindClassEntry(classID, &index);
    if (!leaf) NeoRaiseFailure(kNeoStructural);
  }
  NeoHold holdLeaf(leaf);
  const int16_t count = leaf->classEntry(index).indexCount;
  for (int16_t p = 0; p < count; ++p) {
    CNeoClass* ownerLeaf = nullptr;
    int16_t ownerIndex = 0, q = 0;
    if (!OwnerOf(leaf, index, p, &ownerLeaf, &ownerIndex, &q)) continue;
    NeoHold holdOwner(ownerLeaf);
    // A copy, so that the index class and key tag stay at hand whatever the calls below do to the
    // owner's entry.
    const NeoClassDescriptor d = ownerLeaf->classEntry(ownerIndex).desc[q];
    NeoCurrentIndexClass = d.indexClass;
    NeoCurrentKeyTag = d.keyTag;
    NeoCurrentIndexedClass = classID;
    CNeoNode* root = ownerLeaf->indexRootAt(ownerIndex, q, true);
    NeoHold holdRoot(root);
    // Set again so that insertByKey works with this index's values, whatever creating or loading
    // the root has left current.
    NeoCurrentIndexClass = d.indexClass;
    NeoCurrentKeyTag = d.keyTag;
    if (CNeoNode* newRoot = root->insertByKey(object)) ownerLeaf->setIndexRoot(ownerIndex, q, newRoot, false);
  }
  object->noteChange(kNeoChanged);
  // Counted after the loop, when the indexes have taken the object.
  ++leaf->classEntry(index).objectCount;
  leaf->noteChange(kNeoChanged);
}

// Takes an object out of the indexes of its class. The object must still have the key values it
// was entered with, since entries in the other indexes are found by a key made from it. An object
// whose class has no entry is left alone.
void NeoRemoveObject(CNeoPersist* object) {
  const int32_t classID = object->classNumber();
  NeoNodeContext context;
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(classID, &index);
  if (!leaf) return;
  NeoHold holdLeaf(leaf);
  // The id index's reference is released below and may be the last one besides the caller's; the
  // hold keeps the object usable until the end.
  NeoHold holdObject(object);
  --leaf->classEntry(index).objectCount;
  leaf->noteChange(kNeoChanged);
  NeoCurrentIndexedClass = classID;
  // Backwards, so that the id index at position 0, whose leaf holds the object itself, is the last
  // to let go of it.
  for (int16_t p = static_cast<int16_t>(leaf->classEntry(index).indexCount - 1); p >= 0; --p) {
    CNeoClass* ownerLeaf = nullptr;
    int16_t ownerIndex = 0, q = 0;
    if (!OwnerOf(leaf, index, p, &ownerLeaf, &ownerIndex, &q)) continue;
    NeoHold holdOwner(ownerLeaf);
    const NeoClassDescriptor d = ownerLeaf->classEntry(ownerIndex).desc[q];
    NeoCurrentIndexClass = d.indexClass;
    NeoCurrentKeyTag = d.keyTag;
    NeoCurrentIndexedClass = classID;
    if (p == 0) {
      // A loaded object has its id leaf as parent, which saves the search. The cast gives null for
      // an object without such a parent.
      auto* idLeaf = dynamic_cast<CNeoNode*>(object->getParent());
      if (!idLeaf) {
        // Not cached: find its entry by id.
        CNeoNode* root = ownerLeaf->indexRootAt(ownerIndex, q, false);
        if (!root) continue;
        NeoHold holdRoot(root);
        CNeoIDSelect select(object->getID());
        int16_t i = 0;
        idLeaf = root->findExact(&select, &i);
        if (!idLeaf) continue;
      }
      NeoHold holdIdLeaf(idLeaf);
      const int16_t i = idLeaf->indexOfChild(object);
      if (i < 0) continue;
      CNeoNode* newRoot = nullptr;
      // The entry's own reference goes with the entry: also when a failure
      // comes after the entry is out (the object left without its leaf).
      NeoTry([&] { newRoot = idLeaf->removeAndDispose(i, object); },
             [&] {
               if (object->getParent() != idLeaf) object->release();
             });
      object->release();
      if (newRoot) ownerLeaf->setIndexRoot(ownerIndex, q, newRoot, false);
      continue;
    }
    CNeoNode* root = ownerLeaf->indexRootAt(ownerIndex, q, false);
    if (!root) continue;
    NeoHold holdRoot(root);
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(d.indexClass);
    if (!meta || !meta->indexHook()) continue;
    // The hook answers a new select for the object's key that belongs to this function; it is
    // deleted both after the search and when the search fails.
    auto* key = reinterpret_cast<CNeoSelect*>(meta->indexHook()(kNeoRequestKey, object, 0, 0));
    if (!key) continue;
    int16_t i = 0;
    CNeoNode* found = nullptr;
    NeoTry([&] { found = root->findExact(key, &i); }, [&] { delete key; });
    delete key;
    if (!found) continue;
    NeoHold holdFound(found);
    // These leaves do not hold the object, so none is passed and no reference is released, unlike
    // at position 0.
    if (CNeoNode* newRoot = found->removeAndDispose(i, nullptr)) ownerLeaf->setIndexRoot(ownerIndex, q, newRoot, false);
  }
}

namespace {
// The subclasses a class's entry lists, in the list's order.
std::vector<int32_t> DirectSubclasses(int32_t classID) {
  // Copies the ids out, so that the holds end here and a walk can go deeper without keeping the
  // nodes of each level in memory. No entry or no list gives an empty vector.
  std::vector<int32_t> direct;
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(classID, &index);
  if (!leaf) return direct;
  NeoHold hold(leaf);
  CNeoNode* root = leaf->subclassRoot(index, false);
  if (!root) return direct;
  NeoHold holdRoot(root);
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoSubclassClass;
  for (CNeoNode* sub = root->firstLeaf(); sub; sub = sub->nextLeaf()) {
    auto* s = static_cast<CNeoSubclass*>(sub);
    for (int16_t i = 0; i < s->count(); ++i) direct.push_back(s->idAt(i));
  }
  return direct;
}
}  // namespace

namespace {
// Every look-up by id of a class with subclasses walked the class table:
// the last few walks are kept, each with the generation it was made in.
uint64_t gClassTableGeneration = 1;
// One remembered walk. It is used only while database, class and generation all agree; a null db
// marks a slot not filled yet.
struct BelowWalk {
  CNeoDatabase* db = nullptr;
  int32_t classID = 0;
  uint64_t generation = 0;
  std::vector<int32_t> classes;
};
BelowWalk gBelowWalks[4];
// Runs on without limit and is taken modulo 4, so the fifth walk replaces the first.
unsigned gNextBelowWalk = 0;

// Depth first, each class before its subclasses. A damaged file's subclass
// lists may loop, chain deeper than the stack would allow, or name a class
// that this process knows under another parent (whose objects are no
// subclass objects): none of that is walked twice or at all.
void WalkClassesBelow(int32_t classID, std::vector<int32_t>* out) {
  // If 10 has the subclasses 11 and 12, and 11 has 13, the result is 10, 11, 13, 12.
  out->push_back(classID);
  std::unordered_set<int32_t> seen(out->begin(), out->end());
  struct Level {
    int32_t parent;
    std::vector<int32_t> direct;
    size_t next;
  };
  std::vector<Level> stack;
  stack.push_back({classID, DirectSubclasses(classID), 0});
  while (!stack.empty()) {
    Level& top = stack.back();
    if (top.next == top.direct.size()) {
      stack.pop_back();
      continue;
    }
    // Parent and id are copied and next is advanced before the push_back below, which may move the
    // levels and leave top dangling.
    const int32_t parent = top.parent;
    const int32_t id = top.direct[top.next++];
    if (seen.count(id)) continue;
    const CNeoMetaClass* meta = CNeoMetaClass::forClassID(id);
    // A class this process does not know has no registered parent to compare and is accepted as
    // the file lists it.
    if (meta && !meta->isSubclassOf(parent)) continue;
    out->push_back(id);
    seen.insert(id);
    stack.push_back({id, DirectSubclasses(id), 0});
  }
}
}  // namespace

// One counter serves all databases, so a change in one outdates the remembered walks of the others
// too; they are just walked again.
void NeoClassTableChanged() { ++gClassTableGeneration; }

// Appends to *out without clearing it, the class itself first. Callers that want only the
// subclasses therefore start at element 1.
void NeoClassesBelow(int32_t classID, bool deep, std::vector<int32_t>* out) {
  if (!deep) {
    out->push_back(classID);
    return;
  }
  CNeoDatabase* db = NeoCurrentDatabase();
  for (const BelowWalk& w : gBelowWalks)
    if (w.db && w.db == db && w.classID == classID && w.generation == gClassTableGeneration) {
      out->insert(out->end(), w.classes.begin(), w.classes.end());
      return;
    }
  // Reading the table may load its nodes, which counts as a change: the
  // walk is kept under the generation it ended in.
  std::vector<int32_t> classes;
  // Walked into a vector of its own: ids already in *out would count as seen and be missing from
  // the result that is kept.
  WalkClassesBelow(classID, &classes);
  out->insert(out->end(), classes.begin(), classes.end());
  if (!db) return;
  BelowWalk& w = gBelowWalks[gNextBelowWalk++ % 4];
  w.db = db;
  w.classID = classID;
  w.generation = gClassTableGeneration;
  w.classes = std::move(classes);
}

// Tells a class without an entry (-1) from one without objects (0). With deep the counts of the
// classes below are added.
int32_t NeoClassObjectCount(int32_t classID, bool deep) {
  int16_t index = 0;
  if (!NeoFindClassEntry(classID, &index)) return -1;
  std::vector<int32_t> classes;
  NeoClassesBelow(classID, deep, &classes);
  int32_t total = 0;
  for (int32_t id : classes)
    if (CNeoClass* leaf = NeoFindClassEntry(id, &index)) total += leaf->classEntry(index).objectCount;
  return total;
}

bool NeoSetTemporaryClass(int32_t classID, bool value) {
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(classID, &index);
  if (!leaf || leaf->classEntry(index).temporary) return false;
  leaf->classEntry(index).temporary = value;
  leaf->noteChange(kNeoChanged);
  return true;
}

// The number of classes that use an index owned by classID, the owner included. It is counted once
// and then kept in the descriptor; NeoAddClassEntry raises it for new classes. An unknown class or
// index and the id index at position 0 answer -1.
int16_t NeoIndexUseCount(int32_t classID, int32_t indexClassID, NeoTag keyTag) {
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(classID, &index);
  if (!leaf) return -1;
  const int16_t p = leaf->findDescriptor(index, indexClassID, keyTag);
  if (p < 0) return -1;
  if (p == 0) return -1;
  NeoClassDescriptor& d = leaf->classEntry(index).desc[p];
  if (d.useCount < 0) {
    NeoHold hold(leaf);
    int16_t users = d.ownerClass == classID ? 1 : 0;
    std::vector<int32_t> below;
    NeoClassesBelow(classID, true, &below);
    // Element 0 is the class itself, already counted above. An owner and two subclasses that share
    // its index give 3.
    for (size_t k = 1; k < below.size(); ++k) {
      int16_t i = 0;
      CNeoClass* sub = NeoFindClassEntry(below[k], &i);
      if (!sub) continue;
      const int16_t sp = sub->findDescriptor(i, indexClassID, keyTag);
      if (sp > 0 && sub->classEntry(i).desc[sp].ownerClass == classID) ++users;
    }
    d.useCount = users;
  }
  return d.useCount;
}

namespace {
// State of a search for the lowest class above all users of a shared index. path leads from the
// start class down to the one being visited; common is the part that the paths of the users met so
// far begin with.
struct FilterWalk {
  int32_t owner;
  int32_t indexClass;
  int16_t remaining;
  std::vector<int32_t> path;
  std::vector<int32_t> common;
  bool met = false;
};

void* FilterVisit(CNeoClass* leaf, int16_t index, int32_t parent, void* data) {
  auto* w = static_cast<FilterWalk*>(data);
  const NeoClassEntry& e = leaf->classEntry(index);
  auto at = std::find(w->path.begin(), w->path.end(), parent);
  // Cuts the path back to the parent before the class is added: after 10, 11, 13 a visit to 12
  // with parent 10 gives 10, 12. Parent 0 or one not on the path starts a new path.
  w->path.erase(parent && at != w->path.end() ? at + 1 : w->path.begin(), w->path.end());
  w->path.push_back(e.classID);
  for (int16_t q = 1; q < e.indexCount; ++q) {
    if (e.desc[q].indexClass != w->indexClass || e.desc[q].ownerClass != w->owner) continue;
    if (!w->met) {
      w->common = w->path;
      w->met = true;
    } else {
      size_t n = 0;
      while (n < w->common.size() && n < w->path.size() && w->common[n] == w->path[n]) ++n;
      // If 13 and 14 below 11 both use the index, 10, 11, 13 and 10, 11, 14 leave 10, 11, which
      // makes 11 the filter class.
      w->common.resize(n);
    }
    // A non-null answer ends the walk as soon as the last user has been met.
    if (--w->remaining <= 0) return w;
    break;
  }
  return nullptr;
}
}  // namespace

// Answers the deepest class that covers the users found from startClassID down, or 0 when there
// are none. A useCount of -1 has it counted first.
int32_t NeoSharedIndexFilterClass(int32_t startClassID, int32_t ownerClassID, int32_t indexClassID, NeoTag keyTag,
                                  int16_t useCount) {
  if (useCount == -1) useCount = NeoIndexUseCount(ownerClassID, indexClassID, keyTag);
  if (useCount <= 0) return 0;
  FilterWalk walk{ownerClassID, indexClassID, useCount, {}, {}, false};
  NeoForEachClass(startClassID, 0, true, true, FilterVisit, &walk);
  return walk.met && !walk.common.empty() ? walk.common.back() : 0;
}

// --- look-ups ---

namespace {

CNeoPersist* LookupInClass(int32_t c, NeoID id) {
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(c, &index);
  // The look-up goes through position 0, so an entry without descriptors has nothing to search.
  if (!leaf || leaf->classEntry(index).indexCount == 0) return nullptr;
  NeoHold hold(leaf);
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoIDIndexClass;
  NeoCurrentIndexedClass = c;
  NeoCurrentKeyTag = kNeoNullTag;
  CNeoNode* root = leaf->indexRootAt(index, 0, false);
  if (!root) return nullptr;
  NeoHold holdRoot(root);
  int16_t i = 0;
  CNeoNode* idLeaf = NeoFindExactID(root, id, &i);
  // Only the id index's own leaves hold the objects: an id list in its place
  // (a damaged file) would look the same id up again, without end.
  if (!idLeaf || idLeaf->classNumber() != kNeoIDIndexClass) return nullptr;
  NeoHold holdIdLeaf(idLeaf);
  CNeoPersist* found = idLeaf->objectAt(i);
  // The caller's own reference, taken while the leaf is still held; the caller has to release it.
  if (found) found->addRef();
  return found;
}

}  // namespace

CNeoPersist* NeoLookupObject(CNeoDatabase* db, int32_t classID, NeoID id, bool deep) {
  if (!db) db = NeoCurrentDatabase();
  if (!db) return nullptr;
  // An id select for 0 matches any object: the class's first.
  if (id == 0) return static_cast<CNeoPersist*>(NeoFindFirstObject(db, classID, deep));
  CNeoPersist* found = nullptr;
  // Look-ups work on the current database, so db is made current for their duration and the
  // earlier one is put back on both the normal and the failing way out.
  CNeoDatabase* saved = NeoCurrentDatabase();
  NeoMakeDatabaseCurrent(db);
  NeoTry(
      [&] {
        // The class itself first: the classes below it are listed only when
        // it does not hold the id.
        found = LookupInClass(classID, id);
        if (found || !deep) return;
        std::vector<int32_t> classes;
        NeoClassesBelow(classID, true, &classes);
        for (size_t k = 1; k < classes.size() && !found; ++k) found = LookupInClass(classes[k], id);
      },
      [&] { NeoMakeDatabaseCurrent(saved); });
  NeoMakeDatabaseCurrent(saved);
  return found;
}

// Picks the first of the class's own finished indexes whose hook says that it can serve the
// select. 0, the id index, is the answer when none does or there is no select. Shared indexes of
// other owners are passed over.
int16_t NeoChooseIndex(NeoClassEntry& entry, CNeoSelect* select) {
  if (!select) return 0;
  NeoNodeContext context;
  for (int16_t p = 1; p < entry.indexCount; ++p) {
    const NeoClassDescriptor& d = entry.desc[p];
    if (d.needsBuild || d.ownerClass != entry.classID) continue;
    CNeoMetaClass* meta = CNeoMetaClass::forClassID(d.indexClass);
    if (!meta || !meta->indexHook()) continue;
    NeoCurrentKeyTag = d.keyTag;
    NeoCurrentIndexClass = d.indexClass;
    if (meta->indexHook()(kNeoRequestServes, select, 0, 0)) return p;
  }
  return 0;
}

// --- bringing stored indexes into line with the registered classes ---

namespace {

// Releases the tree of descriptor p, loaded from its mark when needed. The
// descriptor keeps neither mark nor root afterwards, also when the release
// fails (the failure is passed on).
void DropIndexTree(CNeoClass* leaf, int16_t index, int16_t p) {
  NeoClassDescriptor& d = leaf->classEntry(index).desc[p];
  NeoNodeContext context;
  NeoCurrentIndexClass = d.indexClass;
  NeoCurrentKeyTag = d.keyTag;
  NeoCurrentIndexedClass = leaf->classEntry(index).classID;
  CNeoNode* root = nullptr;
  // Runs in the failure handler and on the normal way. It nulls root at its end, so that a second
  // run releases nothing more.
  auto forget = [&] {
    d.root = nullptr;
    d.rootMark = 0;
    if (root) {
      root->setParent(nullptr);
      root->release();
      root = nullptr;
    }
  };
  NeoTry(
      [&] {
        root = leaf->indexRootAt(index, p, false);
        if (!root) return;
        // The entry's reference is now ours.
        d.root = nullptr;
        root->setParent(nullptr);
        // The whole tree has to be in reach for this, which is why it was loaded even though it is
        // about to go.
        if (root->getMark()) root->releaseSpace();
      },
      forget);
  forget();
}

// Closes the gap in the descriptors: of 4, removing 1 moves 2 and 3 down and leaves 3. The tree
// must have been dropped before, as its pointer is overwritten here.
void RemoveDescriptor(CNeoClass* leaf, int16_t index, int16_t p) {
  NeoClassEntry& e = leaf->classEntry(index);
  for (int16_t q = p; q + 1 < e.indexCount; ++q) e.desc[q] = e.desc[q + 1];
  // The last slot must be blanked: the destructor goes over every slot, not just indexCount of
  // them, and would release a root left there a second time.
  e.desc[e.indexCount - 1] = NeoClassDescriptor{};
  --e.indexCount;
  leaf->noteChange(kNeoChanged);
}

// Drops descriptor p with its tree; a failed release still takes the
// descriptor out before the failure goes on.
void DropDescriptor(CNeoClass* leaf, int16_t index, int16_t p) {
  NeoTry([&] { DropIndexTree(leaf, index, p); }, [&] { RemoveDescriptor(leaf, index, p); });
  RemoveDescriptor(leaf, index, p);
}

// A new tree for descriptor `position` of the owner's entry, filled with
// the objects of every class from the owner down that uses it.
struct IndexBuild {
  CNeoDatabase* db;
  CNeoClass* leaf;
  int16_t index;
  int16_t position;
  int32_t owner;
  int32_t indexClass;
  NeoTag keyTag;
  int16_t remaining;  // users not met yet
};

// Enters the objects of one class, without those of its subclasses, in the tree being built.
// BuildVisit calls it for each user that has objects.
void EnterClassObjects(IndexBuild* b, int32_t classID) {
  CNeoIndexIterator it(b->db, classID, nullptr, false, true);
  for (CNeoPersist* object = it.firstObject(); object; object = it.nextObject()) {
    NeoHold holdObject(object);
    // The iterator's reference is exchanged for the hold, which ends on every way out of the loop
    // body, a failure included.
    object->release();
    NeoNodeContext context;
    NeoCurrentIndexClass = b->indexClass;
    NeoCurrentKeyTag = b->keyTag;
    NeoCurrentIndexedClass = b->owner;
    // Fetched anew for each object, because the insertion before may have put another root in the
    // descriptor.
    CNeoNode* root = b->leaf->indexRootAt(b->index, b->position, true);
    NeoHold holdRoot(root);
    NeoCurrentIndexClass = b->indexClass;
    NeoCurrentKeyTag = b->keyTag;
    if (CNeoNode* newRoot = root->insertByKey(object)) b->leaf->setIndexRoot(b->index, b->position, newRoot, false);
  }
}

void* BuildVisit(CNeoClass* leaf, int16_t index, int32_t, void* data) {
  auto* b = static_cast<IndexBuild*>(data);
  const int32_t classID = leaf->classEntry(index).classID;
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(classID);
  // The registered class is asked, not the stored entry: a subclass's stored descriptors may not
  // have been brought up to date yet.
  const int16_t q = meta ? meta->findIndex(b->indexClass, b->keyTag) : -1;
  if (q < 0 || meta->index(q).ownerClass != b->owner) return nullptr;
  if (leaf->classEntry(index).objectCount > 0) {
    NeoHold hold(leaf);
    EnterClassObjects(b, classID);
  }
  // A user without objects counts as met as well. After the last one the non-null answer ends the
  // walk.
  return --b->remaining <= 0 ? b : nullptr;
}

}  // namespace

// Compares the stored descriptors with the declared ones position by position, drops those that
// differ, builds those that are missing and cuts off the rest. Answers whether anything was
// changed. A class without an entry or registration is passed over, though its subclasses may
// still be updated.
bool NeoUpdateClassIndexes(int32_t classID, bool includeSubclasses) {
  CNeoDatabase* db = NeoCurrentDatabase();
  NeoNodeContext context;
  bool changedAny = false;
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(classID, &index);
  CNeoMetaClass* meta = CNeoMetaClass::forClassID(classID);
  if (leaf && meta) {
    NeoHold hold(leaf);
    NeoClassEntry& e = leaf->classEntry(index);
    const CNeoFormat* output = db->getOutputFormat();
    for (int16_t p = 0; p < meta->indexCount(); ++p) {
      const NeoIndexDescriptor& m = meta->index(p);
      if (m.ownerClass != classID && output && output->kitFormat() <= 768) NeoRaiseFailure(kNeoNotRecognised);
      if (p < e.indexCount) {
        NeoClassDescriptor& d = e.desc[p];
        d.useCount = m.useCount;
        const bool same = d.indexClass == m.indexClass && d.keyTag == m.keyTag;
        if (same && !d.needsBuild) continue;
        if (!same) {
          // Another index at this place: it goes, the later ones move down.
          DropDescriptor(leaf, index, p);
          changedAny = true;
          // The same position is looked at again. With A, B, C stored and A, C declared, B goes at
          // position 1, C moves there and matches on the second look.
          --p;
          continue;
        }
        bool failed = false;
        // The right index, but marked as needing a build: what it holds is dropped and the tree is
        // made from the start.
        NeoTry([&] { DropIndexTree(leaf, index, p); },
               [&] {
                 RemoveDescriptor(leaf, index, p);
                 failed = true;
               });
        if (failed) return true;
      }
      // While it is being built nothing enters, removes or searches through it.
      e.desc[p] = {m.indexClass, m.ownerClass, 0, m.keyTag, nullptr, m.useCount, true};
      if (p >= e.indexCount) e.indexCount = static_cast<uint8_t>(p + 1);
      leaf->noteChange(kNeoChanged);
      changedAny = true;
      // The id index at position 0 is not filled this way, and an index without users has no
      // objects to take in.
      if (m.useCount != 0 && p > 0) {
        IndexBuild build{db, leaf, index, p, classID, m.indexClass, m.keyTag, m.useCount};
        bool failed = false;
        NeoTry([&] { NeoForEachClass(classID, 0, true, true, BuildVisit, &build); },
               [&] {
                 // No partial tree stays behind: the next update builds it whole.
                 NeoCatch([&] { DropIndexTree(leaf, index, p); });
                 RemoveDescriptor(leaf, index, p);
                 failed = true;
               });
        if (failed) return true;
        if (CNeoNode* root = e.desc[p].root) leaf->setIndexRoot(index, p, root, false);
      }
      // Cleared only after the build, so that from here on objects are entered and searched
      // through the index.
      e.desc[p].needsBuild = false;
    }
    // Stored indexes the class no longer declares.
    while (e.indexCount > meta->indexCount()) {
      DropDescriptor(leaf, index, static_cast<int16_t>(e.indexCount - 1));
      changedAny = true;
    }
  }
  if (includeSubclasses) {
    std::vector<int32_t> below;
    NeoClassesBelow(classID, true, &below);
    // The list already covers the levels below, so each call handles a single class.
    for (size_t k = 1; k < below.size(); ++k)
      if (NeoUpdateClassIndexes(below[k], false)) changedAny = true;
  }
  return changedAny;
}

// --- walks over the class table ---

std::vector<int32_t> NeoSubclassIDs(CNeoNode* root) {
  std::vector<int32_t> ids;
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoSubclassClass;
  for (CNeoNode* leaf = root->firstLeaf(); leaf; leaf = leaf->nextLeaf()) {
    auto* s = static_cast<CNeoSubclass*>(leaf);
    for (int16_t i = 0; i < s->count(); ++i) ids.push_back(s->idAt(i));
  }
  return ids;
}

// Visits the classes of a subclass list, each with what lies below it, until the function answers
// non-null. parentClassID goes to the function as its argument.
void* NeoForEachSubclass(CNeoNode* root, int32_t parentClassID, bool forward, int32_t afterClassID,
                         NeoClassVisitFunction function, void* data) {
  if (!root) return nullptr;
  NeoHold hold(root);
  // The walk uses a copy of the ids, so a function that changes the list does not disturb it.
  std::vector<int32_t> ids = NeoSubclassIDs(root);
  if (!forward) std::reverse(ids.begin(), ids.end());
  size_t k = 0;
  if (afterClassID) {
    auto at = std::find(ids.begin(), ids.end(), afterClassID);
    // From ids 5, 6, 7 with 6 given, the walk goes on at 7, or at 5 when it runs backwards. An id
    // not in the list starts it from the beginning.
    k = at == ids.end() ? 0 : static_cast<size_t>(at - ids.begin()) + 1;
  }
  for (; k < ids.size(); ++k)
    if (void* r = NeoForEachClass(ids[k], parentClassID, forward, true, function, data)) return r;
  return nullptr;
}

// With a start class, visits that class and, with deep, those below it; with 0, the whole table in
// the order of its leaves. With 0 and deep together a subclass is met at its own entry and again
// under its parent. The first non-null answer of the function ends the walk and is returned.
void* NeoForEachClass(int32_t startClassID, int32_t argument, bool forward, bool deep, NeoClassVisitFunction function,
                      void* data) {
  CNeoDatabase* db = NeoCurrentDatabase();
  if (!db || !function) return nullptr;
  NeoNodeContext context;
  NeoCurrentIndexClass = kNeoClassClass;
  CNeoNode* root = db->classTableRoot(false);
  if (!root) return nullptr;
  NeoHold holdRoot(root);
  CNeoClass* leaf = nullptr;
  int16_t index = 0;
  if (startClassID) {
    leaf = NeoFindClassEntry(startClassID, &index);
  } else if (forward) {
    leaf = static_cast<CNeoClass*>(root->firstLeaf());
  } else {
    leaf = static_cast<CNeoClass*>(root->lastLeaf());
    // An empty last leaf gives -1, which the loop condition below turns away.
    if (leaf) index = static_cast<int16_t>(leaf->count() - 1);
  }
  while (leaf) {
    NeoHold hold(leaf);
    for (; index >= 0 && index < leaf->count(); index = static_cast<int16_t>(index + (forward ? 1 : -1))) {
      const int32_t classID = leaf->classEntry(index).classID;
      NeoCurrentIndexClass = kNeoClassClass;
      NeoCurrentIndexedClass = classID;
      if (void* r = function(leaf, index, argument, data)) return r;
      if (deep) {
        if (CNeoNode* subs = leaf->subclassRoot(index, false))
          if (void* r = NeoForEachSubclass(subs, classID, forward, 0, function, data)) return r;
      }
      if (startClassID) return nullptr;
    }
    // The walks below a class may have left another index class current; stepping to the
    // neighbouring leaf needs the table's own.
    NeoCurrentIndexClass = kNeoClassClass;
    leaf = static_cast<CNeoClass*>(forward ? leaf->nextLeaf() : leaf->previousLeaf());
    if (leaf) index = forward ? 0 : static_cast<int16_t>(leaf->count() - 1);
  }
  return nullptr;
}

// Calls the function for one entry, with argument 0 and the leaf held. Null can mean either that
// the class has no entry or that the function answered null.
void* NeoVisitClass(int32_t classID, NeoClassVisitFunction function, void* data) {
  if (!function) return nullptr;
  NeoNodeContext context;
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(classID, &index);
  if (!leaf) return nullptr;
  NeoHold hold(leaf);
  NeoCurrentIndexClass = kNeoClassClass;
  NeoCurrentIndexedClass = classID;
  return function(leaf, index, 0, data);
}

// Runs the function over the entries of one index, beginning at startObject if given, and with
// deep over the same descriptor position of the classes below. A start object decides the class,
// whatever classID says. The first object answered ends the walk.
CNeoPersist* NeoForEachObject(CNeoPersist* startObject, int32_t classID, int16_t descriptorIndex, bool deep,
                              NeoEntryFunction function, void* data) {
  if (!function) return nullptr;
  if (startObject) classID = startObject->classNumber();
  NeoNodeContext context;
  int16_t index = 0;
  CNeoClass* leaf = NeoFindClassEntry(classID, &index);
  if (!leaf) return nullptr;
  NeoHold hold(leaf);
  if (descriptorIndex < 0 || descriptorIndex >= leaf->classEntry(index).indexCount) return nullptr;
  const NeoClassDescriptor& d = leaf->classEntry(index).desc[descriptorIndex];
  NeoCurrentIndexClass = d.indexClass;
  NeoCurrentKeyTag = d.keyTag;
  NeoCurrentIndexedClass = classID;
  if (CNeoNode* root = leaf->indexRootAt(index, descriptorIndex, false)) {
    NeoHold holdRoot(root);
    NeoCurrentIndexedClass = classID;
    if (CNeoPersist* r = root->forEachEntry(startObject, function, data)) return r;
  } else if (!deep) {
    return nullptr;
  }
  if (!deep) return nullptr;
  CNeoNode* subs = leaf->subclassRoot(index, false);
  if (!subs) return nullptr;
  NeoHold holdSubs(subs);
  // The subclasses get no start object: it only has meaning in the index of its own class.
  for (int32_t sub : NeoSubclassIDs(subs))
    if (CNeoPersist* r = NeoForEachObject(nullptr, sub, descriptorIndex, true, function, data)) return r;
  return nullptr;
}

// Clears out temporary data. Temporary classes lose their trees as a whole; with a non-zero flag
// the other classes are searched for single temporary objects as well.
void CNeoClass::visitChildren(int16_t flag, void*) {
  NeoHold self(this);
  for (int16_t i = 0; i < fCount; ++i) {
    NeoClassEntry& e = fEntries[i];
    if (!e.temporary && !flag) continue;
    if (e.indexCount == 0) continue;
    {
      NeoNodeContext context;
      NeoCurrentIndexClass = e.desc[0].indexClass;
      NeoCurrentKeyTag = e.desc[0].keyTag;
      NeoCurrentIndexedClass = e.classID;
      // Without an id tree the class has no objects, so there is nothing to clear.
      if (!indexRootAt(i, 0, false)) continue;
    }
    if (e.temporary) {
      // Only the trees this class owns; a shared index is its owner's.
      for (int16_t p = 0; p < e.indexCount; ++p)
        if (p == 0 || e.desc[p].ownerClass == e.classID) DropIndexTree(this, i, p);
      // The trees went without passing through NeoRemoveObject, which otherwise lowers the count
      // object by object.
      e.objectCount = 0;
      markChanged();
      continue;
    }
    const int32_t classID = e.classID;
    CNeoIndexIterator it(NeoCurrentDatabase(), classID, nullptr, false, true);
    for (CNeoPersist* object = it.firstObject(); object;) {
      // Asked before the release, after which the object may no longer be there.
      const bool temporary = object->isTemporary();
      object->release();
      // A removal leaves the cursor on the object that took the place.
      if (temporary) {
        it.removeAtCursor();
        object = it.objectAtCursor();
      } else {
        object = it.nextObject();
      }
    }
  }
}
