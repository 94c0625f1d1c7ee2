// In-memory side of blob fields; the bytes count against the memory budget.
#include "objdb/neoblob.h"

#include <cstdlib>
#include <cstring>

#include "objdb/neodatabase.h"
#include "objdb/neofail.h"
#include "objdb/neofilestream.h"
#include "objdb/neofreespace.h"
#include "objdb/neopersist.h"
#include "objdb/neostream.h"

namespace {
constexpr NeoTag kMarkTag = NeoTag4("BBmk");
constexpr NeoTag kLengthTag = NeoTag4("BBIn");
constexpr NeoTag kBytesTag = NeoTag4("blob");

int32_t BlockSize(uint32_t length) { return static_cast<int32_t>((length + 7) & ~7u); }

// Keeps the owner from being purged while its blob reads or moves; an owner
// that was busy already stays so.
class OwnerBusy {
 public:
  explicit OwnerBusy(CNeoPersist* owner) : fOwner(owner && !owner->isBusy() ? owner : nullptr) {
    if (fOwner) fOwner->setBusy(true);
  }
  ~OwnerBusy() {
    if (fOwner) fOwner->setBusy(false);
  }
  OwnerBusy(const OwnerBusy&) = delete;
  OwnerBusy& operator=(const OwnerBusy&) = delete;

 private:
  CNeoPersist* fOwner;
};

// The stream a stored block is read from. The block must lie inside the
// file as it is, not only inside the length that the header claims.
CNeoFileStream* BlockStream(CNeoDatabase* db, NeoMark mark, uint32_t length) {
  CNeoFileStream* stream = db ? db->fileStream() : nullptr;
  if (!stream) return nullptr;
  const uint64_t end = static_cast<uint64_t>(mark) + length;
  if (end > stream->physicalLength() || end > stream->getLength()) {
    NeoRaiseFailure(kNeoStructural, "blob runs past the end of the file");
    return nullptr;
  }
  return stream;
}
}  // namespace

ENeoBlob::ENeoBlob(CNeoPersist* owner, bool throughHandle)
    : fOwner(owner), fFlags(static_cast<uint8_t>(kOwnsBytes | (throughHandle ? kHandle : 0))) {}

ENeoBlob::~ENeoBlob() { freeBytes(); }

void ENeoBlob::freeBytes() {
  if (fBytes) {
    if (ownsBytes()) std::free(fBytes);
    NeoMemory().inUse -= static_cast<int32_t>(fLength);
  }
  fBytes = nullptr;
  fLength = 0;
}

CNeoDatabase* ENeoBlob::database() const { return fDatabase ? fDatabase : NeoCurrentDatabase(); }

void ENeoBlob::setBlob(void* bytes, uint32_t length) {
  const uint32_t oldLength = fLength;
  const uint32_t newLength = bytes ? length : 0;
  if (bytes != fBytes) freeBytes();
  else if (fBytes) NeoMemory().inUse -= static_cast<int32_t>(oldLength);
  fBytes = nullptr;
  fLength = 0;
  // A block of the same length is reused; another one goes back.
  if (fMark && newLength != oldLength) {
    if (!isLocked()) NeoReleaseSpace(fMark, BlockSize(oldLength));
    fMark = 0;
  }
  setDirty(true);
  // Stored before they are counted, so that a purge started by the counting
  // finds them changed and keeps them.
  fBytes = bytes;
  fLength = newLength;
  setFlag(kOwnsBytes, true);
  if (fBytes) NeoAccountMemory(static_cast<int32_t>(fLength));
  if (fOwner && fOwner->getMark() && !fMark && fLength) {
    fMark = NeoAllocateSpace(BlockSize(fLength));
    if (!fDatabase) fDatabase = NeoCurrentDatabase();
  }
}

void ENeoBlob::setBlobCopy(const void* bytes, uint32_t length) {
  if (!bytes) length = 0;
  void* const copy = std::malloc(length ? length : 1);
  if (!copy) {
    NeoFailNil(nullptr);
    return;
  }
  if (length) std::memcpy(copy, bytes, length);
  setBlob(copy, length);
}

void ENeoBlob::setBytes(const void* bytes, uint32_t length) {
  if (!bytes || !length) setBlob(nullptr, 0);
  else setBlobCopy(bytes, length);
}

void ENeoBlob::setDirty(bool on) {
  setFlag(kChanged, on);
  if (!on || !fOwner) return;
  NeoDatabaseScope current(fDatabase);
  fOwner->noteChange(kNeoChanged);
}

bool ENeoBlob::setLocked(bool on) {
  const bool was = isLocked();
  setFlag(kSpaceLocked, on);
  return was;
}

void* ENeoBlob::getBlob() {
  if (fBytes || !fMark || !fLength) return fBytes;
  CNeoFileStream* stream = BlockStream(database(), fMark, fLength);
  if (!stream) return nullptr;
  OwnerBusy busy(fOwner);
  uint32_t length = fLength;
  fBytes = stream->readBlockAt(fMark, &length);
  setFlag(kOwnsBytes, true);
  return fBytes;
}

void** ENeoBlob::handle() {
  getBlob();
  return &fBytes;
}

bool ENeoBlob::readRange(uint32_t offset, uint32_t count, void* destination) {
  if (fLength == 0 || offset >= fLength) return false;
  const uint32_t n = count < fLength - offset ? count : fLength - offset;
  if (n == 0 || !destination) return true;
  if (fBytes) {
    std::memcpy(destination, static_cast<const uint8_t*>(fBytes) + offset, n);
    return true;
  }
  CNeoFileStream* stream = fMark ? BlockStream(database(), fMark, fLength) : nullptr;
  if (!stream) return false;
  OwnerBusy busy(fOwner);
  const NeoMark saved = stream->getMark();
  stream->setMark(fMark + offset);
  stream->readChunk(destination, n, kBytesTag);
  if (saved <= stream->getLength()) stream->setMark(saved);
  return true;
}

void ENeoBlob::readField(CNeoStream* stream, NeoTag) {
  if (stream->streamKind() != kNeoFileStreamKind) {
    readInline(stream);
    return;
  }
  freeBytes();
  fMark = stream->readULong(kMarkTag);
  const int32_t length = static_cast<int32_t>(stream->readULong(kLengthTag));
  // Without a block there are no bytes, whatever the length claims.
  fLength = fMark && length > 0 ? static_cast<uint32_t>(length) : 0;
  if (!fLength) fMark = 0;
  setFlag(kChanged, false);
  CNeoDatabase* own = static_cast<CNeoContainerStream*>(stream)->database();
  fDatabase = own ? own : NeoCurrentDatabase();
}

void ENeoBlob::readInline(CNeoStream* stream) {
  const uint32_t length = stream->readULong(kLengthTag);
  const NeoMark at = stream->getMark();
  if (stream->getLength() < at || length > stream->getLength() - at) {
    NeoRaiseFailure(kNeoStructural, "blob runs past the end of the stream");
    return;
  }
  void* bytes = nullptr;
  if (length) {
    bytes = std::malloc(length);
    if (!bytes) {
      NeoFailNil(nullptr);
      return;
    }
    bool read = false;
    NeoTry(
        [&] {
          stream->readChunk(bytes, length, kBytesTag);
          read = true;
        },
        [&] { std::free(bytes); });
    if (!read) return;
  }
  fDatabase = NeoCurrentDatabase();
  setBlob(bytes, length);
}

void ENeoBlob::writeField(CNeoStream* stream, NeoTag) {
  if (stream->streamKind() != kNeoFileStreamKind) {
    writeInline(stream);
    return;
  }
  stream->writeULong(fMark, kMarkTag);
  stream->writeULong(fMark ? fLength : 0, kLengthTag);
  // Into the database's alternate file (a copy of the whole database being
  // written) the bytes go along even when unchanged; ones loaded only for
  // this are dropped again. Another database's file has its own blocks.
  CNeoDatabase* db = database();
  const bool copying =
      fMark && fLength && !isInUse() && db && stream != db->fileStream() && stream == db->alternateStream();
  const bool loadedHere = copying && !fBytes;
  if (loadedHere) getBlob();
  if (isInUse()) return;  // its writer will clear the changed flag
  if ((isChanged() || copying) && fBytes && fMark) {
    NeoBlobInUse inUse(*this);
    const NeoMark back = stream->getMark();
    stream->writeBlockAt(fBytes, fMark, fLength, kBytesTag);
    stream->setMark(back);
  }
  setFlag(kChanged, false);
  if (loadedHere) dropCachedBytes();
}

void ENeoBlob::writeInline(CNeoStream* stream) {
  const bool loadedHere = !fBytes && fMark && fLength;
  if (loadedHere) getBlob();
  const uint32_t length = fBytes ? fLength : 0;
  {
    NeoBlobInUse inUse(*this);
    stream->writeULong(length, kLengthTag);
    if (length) stream->writeChunk(fBytes, length, kBytesTag);
  }
  if (loadedHere) dropCachedBytes();
}

void ENeoBlob::reserveSpace() {
  if (isLocked() || !fBytes) return;
  OwnerBusy busy(fOwner);
  if (!fMark && fLength) fMark = NeoAllocateSpace(BlockSize(fLength));
  if (CNeoDatabase* db = NeoCurrentDatabase()) fDatabase = db;
  setDirty(true);
}

void ENeoBlob::releaseSpace() {
  if (!fMark || isLocked()) return;
  NeoReleaseSpace(fMark, BlockSize(fLength));
  fMark = 0;
}

void ENeoBlob::revertField() {
  setFlag(kChanged, false);
  if (fMark) freeBytes();
}

void ENeoBlob::assignFrom(ENeoBlob& other) {
  if (&other == this) return;
  NeoBlobInUse inUse(other);
  const void* source = other.getBlob();
  const uint32_t length = source ? other.getLength() : 0;
  if (length == 0) {
    setBlob(nullptr, 0);
  } else if (fBytes && length == fLength) {
    std::memcpy(fBytes, source, length);
    setDirty(true);
  } else {
    setBlobCopy(source, length);
  }
}

bool ENeoBlob::relocateBytes(CNeoStream*, bool load, bool move) {
  if (isInUse() || !fMark) return false;
  if (!isChanged() && !load) return false;
  if (load) {
    getBlob();
    setDirty(true);
  }
  if (!move) return false;
  // The bytes travel with the block: a new block without them would be
  // read back as whatever it held before.
  if (!fBytes) getBlob();
  if (!fBytes) return false;
  const int32_t size = BlockSize(fLength);
  const NeoMark block = NeoTakeFreeSpace(size, fMark);
  if (!block) return false;
  const NeoMark old = fMark;
  fMark = block;
  if (!isLocked()) NeoReleaseSpace(old, size);
  setDirty(true);
  return true;
}

bool ENeoBlob::dropCachedBytes(int32_t* wanted) {
  if (fBytes) {
    // Bytes that could not be read again stay.
    if (isChanged() || isInUse() || !fMark) return false;
    const uint32_t length = fLength;
    freeBytes();
    fLength = length;
  }
  if (wanted) {
    const NeoMemoryState& memory = NeoMemory();
    if (memory.inUseBeforePurge - *wanted >= memory.inUse) *wanted = 0;
  }
  return true;
}
