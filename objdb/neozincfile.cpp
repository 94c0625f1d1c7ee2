// POSIX calls of the database file. Every call retries on EINTR, since the
// runtime's clock signal may interrupt any of them.
#include "objdb/neozincfile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "addrbook/model/abenv.h"
#include "objdb/neofail.h"

namespace {
const char kSeekFailed[] = "Set file mark failed!";
const char kReadFailed[] = "File read failed!";
const char kWriteFailed[] = "File write failed!";
const char kCloseFailed[] = "File close failed!";
const char kCreateFailed[] = "File create failed!";
const char kOpenFailed[] = "File open failed!";
const char kLengthFailed[] = "Get file length failed!";
const char kSetLengthFailed[] = "Set file length failed!";
const char kTellFailed[] = "Get file mark failed!";
const char kFlushFailed[] = "File flush failed!";

// Raises errno with text; answers it when no frame takes the failure.
int32_t raiseErrno(const char* text) {
  int err = errno ? errno : EIO;
  NeoRaiseFailure(err, text);
  return err;
}

void copyBounded(char* dst, const char* src, uint32_t size) {
  if (!dst || size == 0) return;
  std::size_t n = std::strlen(src);
  if (n >= size) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}
}  // namespace

NeoZincFile::NeoZincFile(ab_Env* ev, int32_t bufferSize) : fTag(kNeoZincFileTag) {
  fPath[0] = '\0';
  fScratch[0] = '\0';
  if (ev && ev->AcquireObject(ev)) {
    fEnv = ev;
    if (bufferSize > 1048576) bufferSize = 1048576;
    if (bufferSize >= 256) {
      fBuffer = ev->HeapAlloc(static_cast<std::size_t>(bufferSize));
      if (fBuffer) fBufferSize = bufferSize;
    }
  }
}

NeoZincFile* NeoZincFile::create(ab_Env* ev) { return new NeoZincFile(ev, 512); }

NeoZincFile::~NeoZincFile() {
  if (fTag == kNeoZincFileTag && mZincFile_StrongCount > 0) {
    // A destructor cannot pass a failure on; the descriptor is gone anyway.
    NeoFailFrame frame;
    try {
      CloseFile();
    } catch (const NeoFailure&) {
    }
  }
  if (mZincFile_FileHandle) {
    ::close(mZincFile_FileHandle);
    mZincFile_FileHandle = 0;
  }
  if (fEnv) {
    fEnv->FreeString(fOwnedName);
    fEnv->HeapFree(fBuffer);
    fEnv->ReleaseObject(fEnv);
    fEnv = nullptr;
  }
  fTag = 0;
}

// One positioned call instead of a seek and a read: the database reads and
// writes at a mark every time.
int32_t NeoZincFile::ReadAt(uint32_t pos, void* buffer, uint32_t size) {
  auto* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(mZincFile_FileHandle, p + done, size - done, static_cast<off_t>(pos) + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return raiseErrno(errno == EINVAL || errno == ESPIPE ? kSeekFailed : kReadFailed);
    }
    if (n == 0) break;  // end of file: the rest of the buffer stays as it was
    done += static_cast<uint32_t>(n);
  }
  fOffsetAfter = pos + done;
  fOffsetPending = true;
  return 0;
}

int32_t NeoZincFile::WriteAt(uint32_t pos, const void* bytes, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = ::pwrite(mZincFile_FileHandle, p + done, size - done, static_cast<off_t>(pos) + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return raiseErrno(errno == EINVAL || errno == ESPIPE ? kSeekFailed : kWriteFailed);
    }
    if (n == 0) {
      errno = ENOSPC;
      return raiseErrno(kWriteFailed);
    }
    done += static_cast<uint32_t>(n);
  }
  fOffsetAfter = pos + done;
  fOffsetPending = true;
  return 0;
}

int32_t NeoZincFile::settleOffset() {
  if (!fOffsetPending) return 0;
  fOffsetPending = false;
  return SetFilePos(fOffsetAfter);
}

int32_t NeoZincFile::CloseFile() {
  int fd = mZincFile_FileHandle;
  if (fd) {
    mZincFile_FileHandle = 0;
    int rc = ::close(fd);
    if (rc != 0 && errno != EINTR) return raiseErrno(kCloseFailed);
  }
  if (fEnv) {
    ab_Env* ev = fEnv;
    fEnv = nullptr;
    ev->FreeString(fOwnedName);
    fOwnedName = nullptr;
    ev->HeapFree(fBuffer);
    fBuffer = nullptr;
    fBufferSize = 0;
    ev->ReleaseObject(ev);
  }
  return 0;
}

const char* NeoZincFile::GetLeafName() {
  const char* slash = std::strrchr(fPath, '/');
  copyBounded(fScratch, slash ? slash + 1 : fPath, sizeof fScratch);
  return fScratch;
}

int32_t NeoZincFile::CopyLeafName(char* buffer, uint32_t size) {
  const char* slash = std::strrchr(fPath, '/');
  copyBounded(buffer, slash ? slash + 1 : fPath, size);
  return 0;
}

const char* NeoZincFile::GetPathName() {
  if (fOwnedName) return fOwnedName;
  copyBounded(fScratch, fPath, sizeof fScratch);
  return fScratch;
}

int32_t NeoZincFile::CopyPathName(char* buffer, uint32_t size) {
  copyBounded(buffer, fOwnedName ? fOwnedName : fPath, size);
  return 0;
}

int32_t NeoZincFile::SetPathName(const char* name) {
  if (!name) name = "";
  if (fEnv) {
    char* copy = fEnv->CopyString(name);
    if (copy) {
      fEnv->FreeString(fOwnedName);
      fOwnedName = copy;
    }
  }
  copyBounded(fPath, name, sizeof fPath);
  return 0;
}

int32_t NeoZincFile::SetFileSpec(const char* text) {
  copyBounded(fPath, text ? text : "", sizeof fPath);
  return 0;
}

int32_t NeoZincFile::CreateFile() {
  // Database files hold subjects, bodies and saved passwords: owner only.
  int fd;
  do {
    fd = ::open(fPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return raiseErrno(kCreateFailed);
  ::close(fd);
  return 0;
}

int32_t NeoZincFile::DeleteFile() {
  ::unlink(fPath);
  errno = 0;
  return 0;
}

bool NeoZincFile::FileExists() { return fPath[0] != '\0' && ::access(fPath, R_OK | W_OK) == 0; }

bool NeoZincFile::SameFileSpec(const char* text) { return text && std::strcmp(fPath, text) == 0; }

bool NeoZincFile::SamePathName(const char* text) {
  return fOwnedName && text && ::strcasecmp(fOwnedName, text) != 0;
}

int32_t NeoZincFile::OpenFile(int32_t flags) {
  int fd;
  do {
    fd = ::open(fPath, flags | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    mZincFile_FileHandle = 0;
    return raiseErrno(kOpenFailed);
  }
  if (fd == 0) {
    // Descriptor 0 means "not open" here: move the file off it.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    if (moved < 0) return raiseErrno(kOpenFailed);
    fd = moved;
  }
  mZincFile_FileHandle = fd;
  fOffsetPending = false;
  return 0;
}

int32_t NeoZincFile::CloseFileHandle() {
  int fd = mZincFile_FileHandle;
  if (!fd) return 0;
  int rc = ::close(fd);
  if (rc != 0 && errno != EINTR) return raiseErrno(kCloseFailed);
  mZincFile_FileHandle = 0;
  return 0;
}

int32_t NeoZincFile::GetFileLength(uint32_t* outLength) {
  fOffsetPending = false;  // the seek to the end sets the offset
  off_t end = ::lseek(mZincFile_FileHandle, 0, SEEK_END);
  if (end < 0) return raiseErrno(kLengthFailed);
  *outLength = end > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
  return 0;
}

int32_t NeoZincFile::SetFileLength(uint32_t length) {
  int rc;
  do {
    rc = ::ftruncate(mZincFile_FileHandle, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return raiseErrno(kSetLengthFailed);
  return 0;
}

int32_t NeoZincFile::GetFilePos(uint32_t* outPos) {
  if (int32_t err = settleOffset()) return err;
  off_t at = ::lseek(mZincFile_FileHandle, 0, SEEK_CUR);
  if (at < 0) return raiseErrno(kTellFailed);
  *outPos = static_cast<uint32_t>(at);
  return 0;
}

int32_t NeoZincFile::SetFilePos(uint32_t pos) {
  fOffsetPending = false;
  if (::lseek(mZincFile_FileHandle, static_cast<off_t>(pos), SEEK_SET) < 0) return raiseErrno(kSeekFailed);
  return 0;
}

int32_t NeoZincFile::ReadFile(void* buffer, uint32_t size) {
  if (int32_t err = settleOffset()) return err;
  auto* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = ::read(mZincFile_FileHandle, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return raiseErrno(kReadFailed);
    }
    if (n == 0) break;  // end of file: the rest of the buffer stays as it was
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

int32_t NeoZincFile::WriteFile(const void* bytes, uint32_t size) {
  if (int32_t err = settleOffset()) return err;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = ::write(mZincFile_FileHandle, p + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return raiseErrno(kWriteFailed);
    }
    if (n == 0) {
      errno = ENOSPC;
      return raiseErrno(kWriteFailed);
    }
    done += static_cast<uint32_t>(n);
  }
  return 0;
}

int32_t NeoZincFile::FlushFile() {
  int rc;
  do {
    rc = ::fsync(mZincFile_FileHandle);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return raiseErrno(kFlushFailed);
  return 0;
}

int32_t NeoZincFile::SyncFile() { return FlushFile(); }

ab_ZincFile* NeoMakeDatabaseFile(ab_Env* ev) {
  if (!ev || ev->Bad()) return nullptr;
  return NeoZincFile::create(ev);
}
