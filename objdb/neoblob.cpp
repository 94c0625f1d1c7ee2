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

ENeoBlob::~ENeoBlob() { freeBytes(); }

void ENeoBlob::freeBytes() {
  if (fBytes) {
    std::free(fBytes);
    NeoMemory().inUse -= static_cast<int32_t>(fLength);
  }
  fBytes = nullptr;
  fLength = 0;
}

CNeoDatabase* ENeoBlob::database() const { return fDatabase ? fDatabase : NeoCurrentDatabase(); }

namespace {
uint32_t BlockSize(uint32_t length) { return (length + 7) & ~7u; }
}  // namespace

void ENeoBlob::setBlob(void* bytes, uint32_t length) {
  const uint32_t oldLength = fLength;
  if (bytes != fBytes)
    freeBytes();
  else if (fBytes)
    NeoMemory().inUse -= static_cast<int32_t>(oldLength);
  fLength = oldLength;
  const uint32_t newLength = bytes ? length : 0;
  // A block of another length goes back; one of the same length is reused.
  if (fMark && newLength != fLength) {
    NeoReleaseSpace(fMark, static_cast<int32_t>(BlockSize(fLength)));
    fMark = 0;
  }
  fBytes = bytes;
  fLength = newLength;
  if (fBytes) NeoAccountMemory(static_cast<int32_t>(fLength));
  setChanged(true);
  if (fOwner && fOwner->getMark() && !fMark && fLength) {
    fMark = NeoAllocateSpace(static_cast<int32_t>(BlockSize(fLength)));
    if (!fDatabase) fDatabase = NeoCurrentDatabase();
  }
}

void* ENeoBlob::getBlob() {
  if (fBytes || !fMark || !fLength) return fBytes;
  CNeoDatabase* db = database();
  CNeoFileStream* stream = db ? db->fileStream() : nullptr;
  if (!stream) return nullptr;
  // The block must lie inside the file as it is, not only inside the length
  // that the header claims.
  const uint64_t end = static_cast<uint64_t>(fMark) + fLength;
  if (end > stream->physicalLength() || end > stream->getLength()) {
    NeoRaiseFailure(-1, "blob runs past the end of the file");
    return nullptr;
  }
  const bool wasBusy = fOwner && fOwner->isBusy();
  if (fOwner && !wasBusy) fOwner->setBusy(true);
  uint32_t length = fLength;
  void* bytes = nullptr;
  NeoTry([&] { bytes = stream->readBlockAt(fMark, &length); },
         [&] {
           if (fOwner && !wasBusy) fOwner->setBusy(false);
         });
  if (fOwner && !wasBusy) fOwner->setBusy(false);
  fBytes = bytes;
  return fBytes;
}

void ENeoBlob::readField(CNeoStream* stream, NeoTag) {
  freeBytes();
  fMark = stream->readULong(NeoTag4("BBmk"));
  fLength = stream->readULong(NeoTag4("BBIn"));
  if (static_cast<int32_t>(fLength) < 0) fLength = 0;
  fChanged = false;
  fDatabase = NeoCurrentDatabase();
}

void ENeoBlob::writeField(CNeoStream* stream, NeoTag) {
  stream->writeULong(fMark, NeoTag4("BBmk"));
  stream->writeULong(fMark ? fLength : 0, NeoTag4("BBIn"));
  // Into a stream other than the database's own file (a copy being written)
  // the bytes go along even when unchanged; ones loaded only for this are
  // dropped again.
  CNeoDatabase* db = database();
  const bool copying = fMark && fLength && !fInUse && db && stream != db->fileStream() &&
                       stream->streamKind() == kNeoFileStreamKind;
  const bool loadedHere = copying && !fBytes;
  if (loadedHere) getBlob();
  if ((fChanged || copying) && fBytes && fMark && !fInUse) {
    const NeoMark back = stream->getMark();
    fInUse = true;
    NeoTry([&] { stream->writeBlockAt(fBytes, fMark, fLength, NeoTag4("blob")); }, [&] { fInUse = false; });
    fInUse = false;
    stream->setMark(back);
    fChanged = false;
  }
  if (loadedHere) dropCachedBytes();
}

void ENeoBlob::reserveSpace() {
  if (!fBytes || fMark || !fLength) return;
  fMark = NeoAllocateSpace(static_cast<int32_t>(BlockSize(fLength)));
  fDatabase = NeoCurrentDatabase();
  setChanged(true);
}

void ENeoBlob::releaseSpace() {
  if (!fMark) return;
  NeoReleaseSpace(fMark, static_cast<int32_t>(BlockSize(fLength)));
  fMark = 0;
}

void ENeoBlob::revertField() {
  fChanged = false;
  if (fMark) {
    freeBytes();
    fLength = 0;
  }
}

bool ENeoBlob::dropCachedBytes() {
  if (!fBytes) return true;
  if (fChanged || fInUse || !fMark) return false;
  const uint32_t length = fLength;
  freeBytes();
  fLength = length;
  return true;
}

void ENeoBlob::setBytes(const void* bytes, uint32_t length) {
  if (!bytes || !length) {
    setBlob(nullptr, 0);
    return;
  }
  void* const copy = std::malloc(length);
  if (!copy) {
    NeoFailNil(nullptr);
    return;
  }
  std::memcpy(copy, bytes, length);
  setBlob(copy, length);
}

void ENeoBlob::setChanged(bool on) {
  fChanged = on;
  if (on && fOwner) fOwner->noteChange(kNeoChanged);
}
