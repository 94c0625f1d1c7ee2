// ENeoBlob: a variable-length byte field of a stored object. This holds the
// field's bytes in memory and its stored place (mark and length); loading
// the bytes from their block and writing them back join it with the
// database's blob storage.
#pragma once

#include <cstdint>

#include "objdb/neotypes.h"

class CNeoPersist;
class CNeoStream;
class CNeoDatabase;

class ENeoBlob {
 public:
  explicit ENeoBlob(CNeoPersist* owner) : fOwner(owner) {}
  ~ENeoBlob();
  ENeoBlob(const ENeoBlob&) = delete;
  ENeoBlob& operator=(const ENeoBlob&) = delete;

  // The bytes, or null when the blob has none. Stored bytes are read on the
  // first call; a block that runs past the end of the file is a failure.
  void* getBlob();
  uint32_t getLength() const { return fLength; }
  // Takes ownership of bytes (from malloc) and marks the owner changed.
  void setBlob(void* bytes, uint32_t length);
  // A copy of the bytes, then setBlob.
  void setBytes(const void* bytes, uint32_t length);
  void setChanged(bool on);
  bool isChanged() const { return fChanged; }
  NeoMark getMark() const { return fMark; }
  CNeoPersist* owner() const { return fOwner; }
  bool isLoaded() const { return fBytes != nullptr; }

  static constexpr int32_t storedFieldSize() { return 8; }
  // In a record: the block's mark and length ('BBmk', 'BBIn'); the bytes go
  // to their own block when changed.
  void readField(CNeoStream* stream, NeoTag tag);
  void writeField(CNeoStream* stream, NeoTag tag);
  // Gives the bytes a block of their own (the owner is stored).
  void reserveSpace();
  void releaseSpace();
  // Forgets unsaved bytes; the owner's record is read again.
  void revertField();
  // Frees loaded bytes that are unchanged; true when none are left loaded.
  bool dropCachedBytes();

 private:
  void freeBytes();
  CNeoDatabase* database() const;

  CNeoPersist* fOwner;
  void* fBytes = nullptr;
  uint32_t fLength = 0;
  NeoMark fMark = 0;
  bool fChanged = false;
  bool fInUse = false;
  CNeoDatabase* fDatabase = nullptr;
};
