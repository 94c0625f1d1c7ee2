// ENeoBlob: a variable-length byte field of a stored object. In the owner's
// record it is 8 bytes (the mark and the length of a block of its own); the
// bytes are read from that block on first use, written back there when they
// changed, dropped from memory by a purge while unchanged, and moved to a
// lower block when the file is compacted. Loaded bytes count against the
// kit's memory budget.
//
// Through a stream other than a database file (a copy of an object on its
// way somewhere else) the field carries its bytes inline instead: the
// length, then the bytes.
#pragma once

#include <cstdint>

#include "objdb/neotypes.h"

class CNeoPersist;
class CNeoStream;
class CNeoDatabase;

class ENeoBlob {
 public:
  enum : uint8_t {
    kOwnsBytes = 0x01,    // the destructor frees the bytes
    kSpaceLocked = 0x02,  // the file block is not given back
    kHandle = 0x04,       // the bytes are reached through handle()
    kChanged = 0x08,
    kInUse = 0x10,  // the bytes must stay in memory (being copied or written)
  };

  explicit ENeoBlob(CNeoPersist* owner, bool throughHandle = false);
  virtual ~ENeoBlob();
  ENeoBlob(const ENeoBlob&) = delete;
  ENeoBlob& operator=(const ENeoBlob&) = delete;

  // The bytes, or null when the blob has none. Stored bytes are read on the
  // first call; a block that runs past the end of the file is a failure.
  void* getBlob();
  // A pointer to the byte pointer, stable for the blob's life while the
  // bytes are loaded, replaced or dropped (loads them first).
  void** handle();
  uint32_t getLength() const { return fLength; }
  // Copies up to count bytes from offset without loading the whole blob.
  // False when the blob is empty or offset is not below the length.
  bool readRange(uint32_t offset, uint32_t count, void* destination);

  // Takes ownership of bytes (from malloc); another length gives the old
  // block back; the owner is marked changed.
  void setBlob(void* bytes, uint32_t length);
  // setBlob with a fresh copy (at least one byte allocated).
  void setBlobCopy(const void* bytes, uint32_t length);
  // A copy then setBlob; no bytes (null or length 0) give an empty blob.
  void setBytes(const void* bytes, uint32_t length);
  // Setting records a change of the owner, with the blob's database
  // current meanwhile.
  void setDirty(bool on);
  void setChanged(bool on) { setDirty(on); }
  bool isChanged() const { return fFlags & kChanged; }
  bool isInUse() const { return fFlags & kInUse; }
  void setInUse(bool on) { setFlag(kInUse, on); }
  // Sets the space-locked flag; answers the previous value.
  bool setLocked(bool on);
  bool isLocked() const { return fFlags & kSpaceLocked; }
  bool isHandle() const { return fFlags & kHandle; }
  bool ownsBytes() const { return fFlags & kOwnsBytes; }
  uint8_t flags() const { return fFlags; }

  NeoMark getMark() const { return fMark; }
  CNeoPersist* owner() const { return fOwner; }
  bool isLoaded() const { return fBytes != nullptr; }
  // The database the bytes belong to: the one set, else the current one.
  CNeoDatabase* database() const;

  static constexpr int32_t storedFieldSize() { return 8; }
  // On a database file: the block's mark and length ('BBmk', 'BBIn'), and
  // changed bytes at the mark. Elsewhere the bytes go inline.
  void readField(CNeoStream* stream, NeoTag tag);
  void writeField(CNeoStream* stream, NeoTag tag);
  // Gives loaded bytes a block of their own when they have none.
  void reserveSpace();
  void releaseSpace();
  // Forgets unsaved bytes; the owner's record is read again.
  void revertField();
  // The bytes become a copy of other's.
  void assignFrom(ENeoBlob& other);
  // For the owner's commit: with load the bytes are loaded and marked
  // changed; with move they take a free block below their mark. True when
  // they moved.
  bool relocateBytes(CNeoStream* stream, bool load, bool move);
  // Frees loaded bytes that are unchanged and can be read again; *wanted
  // becomes 0 once the purge in progress has freed that much. True when no
  // bytes are left loaded.
  bool dropCachedBytes(int32_t* wanted = nullptr);

 protected:
  void setFlag(uint8_t flag, bool on) { fFlags = static_cast<uint8_t>(on ? (fFlags | flag) : (fFlags & ~flag)); }

 private:
  void freeBytes();
  void readInline(CNeoStream* stream);
  void writeInline(CNeoStream* stream);

  CNeoPersist* fOwner;
  uint8_t fFlags;
  NeoMark fMark = 0;
  uint32_t fLength = 0;
  void* fBytes = nullptr;
  CNeoDatabase* fDatabase = nullptr;
};

// Marks a blob in use for a scope, so that a purge leaves its bytes alone.
class NeoBlobInUse {
 public:
  explicit NeoBlobInUse(ENeoBlob& blob) : fBlob(blob), fWas(blob.isInUse()) { fBlob.setInUse(true); }
  ~NeoBlobInUse() { fBlob.setInUse(fWas); }
  NeoBlobInUse(const NeoBlobInUse&) = delete;
  NeoBlobInUse& operator=(const NeoBlobInUse&) = delete;

 private:
  ENeoBlob& fBlob;
  bool fWas;
};
