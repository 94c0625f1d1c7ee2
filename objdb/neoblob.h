// ENeoBlob: a variable-length byte field of a stored object. This holds the
// field's bytes in memory and its stored place (mark and length); loading
// the bytes from their block and writing them back join it with the
// database's blob storage.
#pragma once

#include <cstdint>

#include "objdb/neotypes.h"

class CNeoPersist;

class ENeoBlob {
 public:
  explicit ENeoBlob(CNeoPersist* owner) : fOwner(owner) {}
  ~ENeoBlob();
  ENeoBlob(const ENeoBlob&) = delete;
  ENeoBlob& operator=(const ENeoBlob&) = delete;

  // The bytes, or null when the blob has none.
  void* getBlob() { return fBytes; }
  uint32_t getLength() const { return fLength; }
  // Takes ownership of bytes (from malloc) and marks the owner changed.
  void setBlob(void* bytes, uint32_t length);
  // A copy of the bytes, then setBlob.
  void setBytes(const void* bytes, uint32_t length);
  void setChanged(bool on);
  bool isChanged() const { return fChanged; }
  NeoMark getMark() const { return fMark; }
  CNeoPersist* owner() const { return fOwner; }

 private:
  void freeBytes();

  CNeoPersist* fOwner;
  void* fBytes = nullptr;
  uint32_t fLength = 0;
  NeoMark fMark = 0;
  bool fChanged = false;
};
