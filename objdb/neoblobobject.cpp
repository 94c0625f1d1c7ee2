// The one-blob stored object: every operation of the base, with the blob's
// own step put where its bytes or its block are concerned.
#include "objdb/neoblobobject.h"

#include "objdb/neometaclass.h"

namespace {
CNeoPersist* MakeBlob() { return new CNeoBlob; }
}  // namespace

int32_t CNeoBlob::storedSize(const CNeoFormat* format) const {
  return CNeoPersist::storedSize(format) + ENeoBlob::storedFieldSize();
}

void CNeoBlob::readFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::readFields(stream, tag);
  fBlob.readField(stream, NeoTag4("blob"));
}

void CNeoBlob::writeFields(CNeoStream* stream, NeoTag tag) {
  CNeoPersist::writeFields(stream, tag);
  fBlob.writeField(stream, NeoTag4("blob"));
}

bool CNeoBlob::writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) {
  // A busy object is not written now, so its bytes stay where its stored
  // record says they are.
  const bool moved = !isBusy() && fBlob.relocateBytes(stream, force, relocate);
  const bool wrote = CNeoPersist::writeIfDirty(stream, force, relocate, recursive);
  return moved || wrote;
}

void CNeoBlob::reserveSpace() {
  CNeoPersist::reserveSpace();
  fBlob.reserveSpace();
}

void CNeoBlob::releaseSpace() {
  fBlob.getBlob();
  fBlob.releaseSpace();
  CNeoPersist::releaseSpace();
}

bool CNeoBlob::revertFromFile() {
  fBlob.revertField();
  return CNeoPersist::revertFromFile();
}

void CNeoBlob::changeID(NeoID newID) {
  // Leaving and re-entering the indexes must not give the block back.
  struct Lock {
    explicit Lock(ENeoBlob& b) : blob(b), was(b.setLocked(true)) {}
    ~Lock() { blob.setLocked(was); }
    ENeoBlob& blob;
    bool was;
  } lock(fBlob);
  CNeoPersist::changeID(newID);
}

void CNeoBlob::copyStateFrom(const CNeoPersist* other) {
  CNeoPersist::copyStateFrom(other);
  // Reading the other's bytes may load them, which leaves its state as it was.
  if (auto* source = dynamic_cast<const CNeoBlob*>(other)) fBlob.assignFrom(source->fBlob);
}

bool CNeoBlob::canDropFromMemory() const { return fBlob.dropCachedBytes() && CNeoPersist::canDropFromMemory(); }

bool CNeoBlob::purge(int32_t* amount) {
  if (!fBlob.dropCachedBytes(amount)) return false;
  return CNeoPersist::purge(amount);
}

void NeoRegisterBlobClass() {
  NeoRegisterKitClasses();
  if (!CNeoMetaClass::isRegistered(kNeoBlobClassID)) new CNeoMetaClass(kNeoBlobClassID, 1, "CNeoBlob", MakeBlob);
}
