// Reference counting of ab_ZincFile.
#include "addrbook/base/abzincfile.h"

// Runs the two counts of a file object. Both start at 1, and an acquire succeeds only while both
// are above 0. The last ReleaseFile calls CloseFile and the last ReleaseHandle deletes the object.
// ReadAt and WriteAt set the position, then transfer, using virtuals that a derived class
// supplies.
ab_ZincFile::ab_ZincFile() : mZincFile_StrongCount(1), mZincFile_HandleCount(1), mZincFile_FileHandle(0) {}

ab_ZincFile::~ab_ZincFile() = default;

int32_t ab_ZincFile::GetFileHandle() const { return mZincFile_FileHandle; }

int32_t ab_ZincFile::SetFileHandle(int32_t handle) { return mZincFile_FileHandle = handle; }

int32_t ab_ZincFile::AcquireFile() {
  if (mZincFile_StrongCount < 1 || mZincFile_HandleCount < 1) {
    AcquireFailed();
    return 0;
  }
  return ++mZincFile_StrongCount;
}

int32_t ab_ZincFile::ReleaseFile() {
  if (mZincFile_StrongCount < 1) {
    ReleaseUnderflow();
    return 0;
  }
  // The count is already 0 when CloseFile runs, and it is read again afterwards, so CloseFile must
  // not destroy the object.
  if (--mZincFile_StrongCount == 0) CloseFile();
  return mZincFile_StrongCount;
}

int32_t ab_ZincFile::AcquireHandle() {
  if (mZincFile_StrongCount > 0 && mZincFile_HandleCount > 0) return ++mZincFile_HandleCount;
  AcquireFailed();
  return 0;
}

int32_t ab_ZincFile::ReleaseHandle() {
  if (mZincFile_HandleCount < 1) {
    HandleUnderflow();
    return 0;
  }
  int32_t left = --mZincFile_HandleCount;
  if (left == 0) {
    // Strong claims may remain when the last handle goes. The close must happen before delete,
    // while the derived override can still be reached.
    if (mZincFile_StrongCount != 0) CloseFile();
    delete this;
  }
  return left;
}

int32_t ab_ZincFile::AcquireBoth(int32_t* outHandleCount) {
  if (mZincFile_StrongCount > 0 && mZincFile_HandleCount > 0) {
    ++mZincFile_HandleCount;
    int32_t strong = ++mZincFile_StrongCount;
    if (outHandleCount) *outHandleCount = mZincFile_HandleCount;
    return strong;
  }
  AcquireFailed();
  if (outHandleCount) *outHandleCount = 0;
  return 0;
}

int32_t ab_ZincFile::ReleaseBoth(int32_t* outHandleCount) {
  // The strong claim goes first because ReleaseHandle may delete the object; both results are kept
  // in locals for the same reason.
  int32_t strong = ReleaseFile();
  int32_t handles = ReleaseHandle();  // may destroy this object
  if (outHandleCount) *outHandleCount = handles;
  return strong;
}

int32_t ab_ZincFile::ReadAt(uint32_t pos, void* buffer, uint32_t size) {
  int32_t err = SetFilePos(pos);
  if (err == 0) err = ReadFile(buffer, size);
  return err;
}

int32_t ab_ZincFile::WriteAt(uint32_t pos, const void* bytes, uint32_t size) {
  int32_t err = SetFilePos(pos);
  if (err == 0) err = WriteFile(bytes, size);
  return err;
}

int32_t ab_ZincFile::CloseFile() { return 0; }
