// CNeoBlob: a stored object (class 2) that holds just one blob. Its record
// is the stored-object base record and the blob's mark and length. The kit
// does not register it; a client whose files hold such objects calls
// NeoRegisterBlobClass with its other classes.
#pragma once

#include <cstdint>

#include "objdb/neoblob.h"
#include "objdb/neopersist.h"

constexpr int32_t kNeoBlobClassID = 2;

class CNeoBlob : public CNeoPersist {
 public:
  CNeoBlob() = default;
  ~CNeoBlob() override = default;

  int32_t classNumber() const override { return kNeoBlobClassID; }
  // 14 with versions, 10 without.
  int32_t storedSize(const CNeoFormat* format) const override;
  void readFields(CNeoStream* stream, NeoTag tag) override;
  void writeFields(CNeoStream* stream, NeoTag tag) override;
  // The blob's bytes may move below first; true when either moved.
  bool writeIfDirty(CNeoStream* stream, bool force, bool relocate, bool recursive) override;
  void reserveSpace() override;
  // The bytes are loaded before their block goes back, so they are kept.
  void releaseSpace() override;
  bool revertFromFile() override;
  void changeID(NeoID newID) override;
  void copyStateFrom(const CNeoPersist* other) override;
  // The blob's bytes are dropped first; then the object's state decides.
  bool canDropFromMemory() const override;
  bool purge(int32_t* amount) override;

  void* getBlob() { return fBlob.getBlob(); }
  uint32_t getLength() const { return fBlob.getLength(); }
  void setBlob(void* bytes, uint32_t length) { fBlob.setBlob(bytes, length); }
  void setDirty(bool on) { fBlob.setDirty(on); }
  bool isChanged() const { return fBlob.isChanged(); }
  bool isInUse() const { return fBlob.isInUse(); }
  void setInUse(bool on) { fBlob.setInUse(on); }
  bool dropCachedBytes(int32_t* wanted = nullptr) { return fBlob.dropCachedBytes(wanted); }
  ENeoBlob& blob() { return fBlob; }

 private:
  // A query that may drop cached bytes, which can always be read again.
  mutable ENeoBlob fBlob{this};
};

// Registers class 2 ("CNeoBlob", below the stored-object base) once.
void NeoRegisterBlobClass();
