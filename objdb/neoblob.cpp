// In-memory side of blob fields; the bytes count against the memory budget.
#include "objdb/neoblob.h"

#include <cstdlib>
#include <cstring>

#include "objdb/neofail.h"
#include "objdb/neopersist.h"

ENeoBlob::~ENeoBlob() { freeBytes(); }

void ENeoBlob::freeBytes() {
  if (fBytes) {
    std::free(fBytes);
    NeoMemory().inUse -= static_cast<int32_t>(fLength);
  }
  fBytes = nullptr;
  fLength = 0;
}

void ENeoBlob::setBlob(void* bytes, uint32_t length) {
  freeBytes();
  fBytes = bytes;
  fLength = bytes ? length : 0;
  if (fBytes) NeoAccountMemory(static_cast<int32_t>(fLength));
  setChanged(true);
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
