// POSIX calls of the database file. Every call retries on EINTR, since the
// runtime's clock signal may interrupt any of them.
#include "objdb/neozincfile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "addrbook/base/abenv.h"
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
  if (mZincFile_FileHandle && (fHeldBytes || !fJournalHeld.empty())) {
    NeoFailFrame frame;
    try {
      writeHeld();
    } catch (const NeoFailure&) {
    }
  }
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
  if (heldOverlaps(pos, size))
    if (int32_t err = writeHeld()) return err;
  auto* p = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  const uint32_t blockAt = pos & ~(kReadBlock - 1);
  if (uint64_t{pos} + size <= uint64_t{blockAt} + kReadBlock) {
    // Loading a node reads its leaf flag and then the node: one block read
    // serves both, and the neighbours that follow.
    if (!fReadBlockValid || fReadBlockAt != blockAt) {
      fReadBlockValid = false;
      fReadBlock.resize(kReadBlock);
      uint32_t got = 0;
      if (int32_t err = readFully(blockAt, reinterpret_cast<uint8_t*>(fReadBlock.data()), kReadBlock, &got)) return err;
      fReadBlock.resize(got);
      fReadBlockAt = blockAt;
      fReadBlockValid = true;
    }
    const uint32_t offset = pos - blockAt;
    if (fReadBlock.size() > offset) done = std::min<uint32_t>(size, static_cast<uint32_t>(fReadBlock.size()) - offset);
    std::memcpy(p, fReadBlock.data() + offset, done);  // past the end the rest stays as it was
  } else if (int32_t err = readFully(pos, p, size, &done)) {
    return err;
  }
  // Held bytes further on make the file that long: what lies between is a
  // hole, read as zeros rather than left as it was.
  if (done < size && !fHeld.empty()) {
    const uint64_t heldEnd = fHeld.rbegin()->first + uint64_t{fHeld.rbegin()->second.size()};
    if (heldEnd > uint64_t{pos} + done) {
      const uint32_t upTo = static_cast<uint32_t>(std::min<uint64_t>(size, heldEnd - pos));
      std::memset(p + done, 0, upTo - done);
      done = upTo;
    }
  }
  fOffsetAfter = pos + done;
  fOffsetPending = true;
  return 0;
}

int32_t NeoZincFile::readFully(uint32_t pos, uint8_t* p, uint32_t size, uint32_t* outDone) {
  uint32_t done = 0;
  while (done < size) {
    ssize_t n = ::pread(mZincFile_FileHandle, p + done, size - done, static_cast<off_t>(pos) + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return raiseErrno(errno == EINVAL || errno == ESPIPE ? kSeekFailed : kReadFailed);
    }
    if (n == 0) break;  // end of file
    done += static_cast<uint32_t>(n);
  }
  *outDone = done;
  return 0;
}

void NeoZincFile::dropReadBlock(uint32_t pos, uint64_t end) {
  if (!fReadBlockValid) return;
  // A short block ends where the file did: bytes written past it, even
  // beyond the block, grow the file under it (zeros between).
  const bool grown = fReadBlock.size() < kReadBlock && end > uint64_t{fReadBlockAt} + fReadBlock.size();
  if (grown || (pos < uint64_t{fReadBlockAt} + kReadBlock && fReadBlockAt < end)) fReadBlockValid = false;
}

int32_t NeoZincFile::WriteAt(uint32_t pos, const void* bytes, uint32_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  dropReadBlock(pos, uint64_t{pos} + size);
  if (int32_t err = journalRange(pos, size)) return err;
  if (size >= kHeldLimit) {
    if (int32_t err = writeHeld()) return err;
    if (int32_t err = writeJournalHeld()) return err;
    if (int32_t err = syncJournalBefore(pos)) return err;
    if (int32_t err = writeDirect(pos, p, size)) return err;
  } else {
    hold(pos, p, size);
    if (fHeldBytes >= kHeldLimit)
      if (int32_t err = writeHeld()) return err;
  }
  fOffsetAfter = pos + size;
  fOffsetPending = true;
  return 0;
}

void NeoZincFile::hold(uint32_t pos, const uint8_t* p, uint32_t size) {
  if (size == 0) return;
  uint64_t start = pos, end = uint64_t{pos} + size;
  // Extents that overlap or touch the new bytes join them, and so do those a
  // few bytes off where the file is known to hold zeros, so that the bytes
  // between (record padding) read the same whether written or not.
  auto joins = [this](uint64_t leftEnd, uint64_t rightStart) {
    return rightStart <= leftEnd || (fZeroKnown && leftEnd >= fZeroFrom && rightStart - leftEnd <= kHeldGap);
  };
  auto first = fHeld.upper_bound(pos);
  if (first != fHeld.begin() && joins(std::prev(first)->first + std::prev(first)->second.size(), pos)) --first;
  auto last = first;
  while (last != fHeld.end() && (last->first <= pos || joins(end, last->first))) {
    start = std::min<uint64_t>(start, last->first);
    end = std::max<uint64_t>(end, last->first + last->second.size());
    ++last;
  }
  if (first == last) {
    fHeld.emplace(pos, std::string(reinterpret_cast<const char*>(p), size));
    fHeldBytes += size;
    return;
  }
  // Inside one extent (a block left between records and written after
  // them): in place.
  if (std::next(first) == last && first->first <= pos && end <= first->first + first->second.size()) {
    std::memcpy(first->second.data() + (pos - first->first), p, size);
    return;
  }
  // A commit writes mostly at rising marks: bytes just past one extent
  // grow it in place instead of copying it whole into a new one.
  if (std::next(first) == last && first->first + first->second.size() <= pos) {
    std::string& bytes = first->second;
    const size_t gap = pos - first->first - bytes.size();
    // An extent grown this far is a run of new records: room for the rest
    // of what may be held at once, instead of a copy at every doubling.
    const size_t need = bytes.size() + gap + size;
    if (need > bytes.capacity() && need > kHeldGrowFar && fHeldBytes < kHeldLimit) {
      // One size for all, so that a spare always fits the next.
      const size_t room = std::max<size_t>(need, kHeldLimit + 8192);
      std::string* spare = nullptr;
      for (std::string& s : fHeldSpare)
        if (s.capacity() >= room) spare = &s;
      if (spare) {
        spare->assign(bytes);
        bytes.swap(*spare);
        std::string().swap(*spare);
      } else {
        bytes.reserve(room);
      }
    }
    bytes.append(gap, '\0');
    bytes.append(reinterpret_cast<const char*>(p), size);
    fHeldBytes += static_cast<uint32_t>(gap + size);
    return;
  }
  std::string merged(static_cast<size_t>(end - start), '\0');
  for (auto it = first; it != last; ++it) {
    merged.replace(it->first - start, it->second.size(), it->second);
    fHeldBytes -= static_cast<uint32_t>(it->second.size());
  }
  merged.replace(pos - start, size, reinterpret_cast<const char*>(p), size);
  fHeld.erase(first, last);
  fHeldBytes += static_cast<uint32_t>(merged.size());
  fHeld.emplace(static_cast<uint32_t>(start), std::move(merged));
}

bool NeoZincFile::heldOverlaps(uint32_t pos, uint32_t size) const {
  if (fHeld.empty() || size == 0) return false;
  auto it = fHeld.lower_bound(pos);
  if (it != fHeld.end() && it->first < uint64_t{pos} + size) return true;
  if (it == fHeld.begin()) return false;
  --it;
  return it->first + it->second.size() > pos;
}

int32_t NeoZincFile::writeDirect(uint32_t pos, const uint8_t* p, uint32_t size) {
  dropReadBlock(pos, uint64_t{pos} + size);  // it may have been read while these bytes were held
  if (fZeroKnown && uint64_t{pos} + size > fZeroFrom) fZeroFrom = pos + size;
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
  return 0;
}

// The descriptor is closed even when what was held cannot be written; the
// failure is raised after the close.
NeoZincFile::HeldFailure NeoZincFile::writeHeldForClose() {
  HeldFailure held;
  held.failed = NeoCatch([&] { writeHeld(); }, &held.code, &held.message);
  if (held.failed && !held.code) held.code = EIO;
  // Without the descriptor nothing held can be written any more; a journal
  // left open puts back what was written of it.
  dropHeld();
  return held;
}

int32_t NeoZincFile::HeldFailure::raise() const {
  NeoRaiseFailure(code, message);
  return code;
}

int32_t NeoZincFile::syncJournalBefore(uint32_t pos) {
  if (fJournal < 0 || !fJournalUnsynced || pos >= fJournalLimit) return 0;
  int rc;
  do {
    rc = ::fdatasync(fJournal);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return raiseErrno(kFlushFailed);
  fJournalUnsynced = false;
  return 0;
}

int32_t NeoZincFile::writeHeld() {
  if (int32_t err = writeJournalHeld()) return err;
  if (fHeld.empty()) return 0;
  // Old bytes overwritten may reach the disk whenever the system writes
  // them back: the journal that puts them back goes there first.
  if (int32_t err = syncJournalBefore(fHeld.begin()->first)) return err;
  std::map<uint32_t, std::string> held;
  held.swap(fHeld);
  fHeldBytes = 0;
  auto it = held.begin();
  int16_t code = 0;
  const char* message = nullptr;
  const bool failed = NeoCatch(
      [&] {
        for (; it != held.end(); ++it)
          writeDirect(it->first, reinterpret_cast<const uint8_t*>(it->second.data()),
                      static_cast<uint32_t>(it->second.size()));
      },
      &code, &message);
  if (failed) {
    // The objects these bytes came from count as written: the bytes stay
    // held for the next attempt instead of being lost with the failure.
    for (; it != held.end(); ++it) {
      fHeldBytes += static_cast<uint32_t>(it->second.size());
      fHeld.insert(std::move(*it));
    }
    if (!code) code = EIO;
    NeoRaiseFailure(code, message);
    return code;
  }
  // Bytes past what the file held when the journal began harm no earlier
  // state: their way to the disk starts now, while the commit goes on, and
  // the sync that ends it waits for less. Only a hint; a failure is no
  // failure of the writes.
  const uint64_t end = held.rbegin()->first + uint64_t{held.rbegin()->second.size()};
  const uint64_t from = fJournal < 0 ? held.begin()->first : std::max<uint64_t>(held.begin()->first, fJournalLimit);
  if (from < end)
    ::sync_file_range(mZincFile_FileHandle, static_cast<off_t>(from), static_cast<off_t>(end - from),
                      SYNC_FILE_RANGE_WRITE);
  for (auto& [at, bytes] : held) {
    std::string* least = &fHeldSpare[0];
    for (std::string& s : fHeldSpare)
      if (s.capacity() < least->capacity()) least = &s;
    if (bytes.capacity() > std::max<size_t>(kHeldLimit / 2, least->capacity())) {
      least->swap(bytes);
      least->clear();
    }
  }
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
    HeldFailure held = writeHeldForClose();
    mZincFile_FileHandle = 0;
    int rc = ::close(fd);
    if (held.failed) return held.raise();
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
  // A journal left by an earlier file of this name must not touch this one.
  ::unlink(journalPath().c_str());
  return 0;
}

int32_t NeoZincFile::DeleteFile() {
  ::unlink(fPath);
  ::unlink(journalPath().c_str());
  errno = 0;
  return 0;
}

bool NeoZincFile::FileExists() { return fPath[0] != '\0' && ::access(fPath, R_OK | W_OK) == 0; }

bool NeoZincFile::SameFileSpec(const char* text) { return text && std::strcmp(fPath, text) == 0; }

bool NeoZincFile::SamePathName(const char* text) { return fOwnedName && text && ::strcasecmp(fOwnedName, text) != 0; }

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
  fZeroKnown = false;
  fReadBlockValid = false;
  return rollBack();
}

int32_t NeoZincFile::CloseFileHandle() {
  // A journal still open belongs to a commit that did not finish: it stays
  // on disk for the next open to roll back.
  HeldFailure held;
  if (mZincFile_FileHandle) held = writeHeldForClose();
  if (fJournal >= 0) {
    ::close(fJournal);
    fJournal = -1;
    fJournaled.clear();
    fJournalLimit = 0;
  }
  int fd = mZincFile_FileHandle;
  if (!fd) return 0;
  int rc = ::close(fd);
  if (held.failed) {
    mZincFile_FileHandle = 0;
    return held.raise();
  }
  if (rc != 0 && errno != EINTR) return raiseErrno(kCloseFailed);
  mZincFile_FileHandle = 0;
  return 0;
}

int32_t NeoZincFile::GetFileLength(uint32_t* outLength) {
  if (int32_t err = writeHeld()) return err;
  fOffsetPending = false;  // the seek to the end sets the offset
  off_t end = ::lseek(mZincFile_FileHandle, 0, SEEK_END);
  if (end < 0) return raiseErrno(kLengthFailed);
  *outLength = end > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
  if (!fZeroKnown || *outLength < fZeroFrom) fZeroFrom = *outLength;
  fZeroKnown = end <= 0xFFFFFFFFLL;
  return 0;
}

int32_t NeoZincFile::SetFileLength(uint32_t length) {
  fReadBlockValid = false;
  if (int32_t err = writeHeld()) return err;
  if (length < fJournalLimit)
    if (int32_t err = journalRange(length, fJournalLimit - length)) return err;
  if (int32_t err = writeJournalHeld()) return err;
  int rc;
  do {
    rc = ::ftruncate(mZincFile_FileHandle, static_cast<off_t>(length));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    fZeroKnown = false;
    return raiseErrno(kSetLengthFailed);
  }
  // Bytes past the new length read as zeros, and a grown tail is zeros.
  if (!fZeroKnown || length < fZeroFrom) fZeroFrom = length;
  fZeroKnown = true;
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
  if (int32_t err = writeHeld()) return err;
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
  fReadBlockValid = false;
  if (int32_t err = writeHeld()) return err;
  fZeroKnown = false;
  if (int32_t err = settleOffset()) return err;
  if (fJournal >= 0) {
    off_t at = ::lseek(mZincFile_FileHandle, 0, SEEK_CUR);
    if (at < 0) return raiseErrno(kTellFailed);
    if (int32_t err = journalRange(static_cast<uint32_t>(at), size)) return err;
    if (int32_t err = writeJournalHeld()) return err;
  }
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
  fReadBlockValid = false;
  if (int32_t err = writeHeld()) return err;
  dropHeldSpares();
  int rc;
  // The old bytes reach the disk before the new ones are forced there; a
  // journal unchanged since its last sync is on disk already. Both files
  // need only their bytes and length kept, not their times.
  if (fJournal >= 0 && fJournalUnsynced) {
    do {
      rc = ::fdatasync(fJournal);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return raiseErrno(kFlushFailed);
    fJournalUnsynced = false;
  }
  do {
    rc = ::fdatasync(mZincFile_FileHandle);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return raiseErrno(kFlushFailed);
  return 0;
}

int32_t NeoZincFile::SyncFile() { return FlushFile(); }

namespace {
NeoDatabaseFileFactory gFileFactory = nullptr;
}  // namespace

NeoDatabaseFileFactory NeoSetDatabaseFileFactory(NeoDatabaseFileFactory factory) {
  NeoDatabaseFileFactory previous = gFileFactory;
  gFileFactory = factory;
  return previous;
}

ab_ZincFile* NeoMakePlainDatabaseFile(ab_Env* ev) {
  if (!ev || ev->Bad()) return nullptr;
  return NeoZincFile::create(ev);
}

ab_ZincFile* NeoMakeDatabaseFile(ab_Env* ev) {
  if (!ev || ev->Bad()) return nullptr;
  return gFileFactory ? gFileFactory(ev) : NeoMakePlainDatabaseFile(ev);
}

// --- the rollback journal ---
// Layout: "nZjR", the file's length when the journal began (big-endian),
// then records of (offset, length, old bytes). A record cut short by a
// crash was never followed by its write, so rolling back skips it.

namespace {

constexpr uint8_t kJournalMagic[4] = {'n', 'Z', 'j', 'R'};

void PutBE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t GetBE(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool WriteAll(int fd, const uint8_t* p, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

size_t ReadAll(int fd, uint8_t* p, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}

}  // namespace

int32_t NeoZincFile::BeginJournal() {
  fReadBlockValid = false;
  if (fJournal >= 0 || !mZincFile_FileHandle) return 0;
  uint32_t length = 0;
  if (int32_t err = GetFileLength(&length)) return err;
  int fd;
  do {
    fd = ::open(journalPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  // A folder that takes no new files still lets the commit write, as it
  // did before there was a journal.
  if (fd < 0) return 0;
  uint8_t head[8];
  std::memcpy(head, kJournalMagic, 4);
  PutBE(head + 4, length);
  if (!WriteAll(fd, head, sizeof head)) {
    ::close(fd);
    ::unlink(journalPath().c_str());
    return raiseErrno(kWriteFailed);
  }
  fJournal = fd;
  fJournalLimit = length;
  fJournaled.clear();
  fJournalUnsynced = true;
  fJournalSize = sizeof head;
  fJournalBroken = false;
  // Every commit ends by rewriting the header at the start: its old bytes
  // go with the first sync, before the new header can be written.
  return journalRange(0, kJournalPiece);
}

int32_t NeoZincFile::EndJournal() {
  if (fJournal < 0) return 0;
  if (int32_t err = writeHeld()) return err;
  ::close(fJournal);
  fJournal = -1;
  fJournaled.clear();
  fJournalLimit = 0;
  if (::unlink(journalPath().c_str()) != 0 && errno != ENOENT) return raiseErrno(kWriteFailed);
  return 0;
}

int32_t NeoZincFile::journalRange(uint32_t pos, uint32_t size) {
  if (fJournal < 0 || pos >= fJournalLimit || size == 0) return 0;
  // Whole aligned pieces are kept: a commit rewrites many small records
  // side by side, and one read then covers its neighbours too.
  const uint64_t last = uint64_t{pos} + size;
  pos &= ~(kJournalPiece - 1);
  const uint64_t rounded = (last + kJournalPiece - 1) & ~uint64_t{kJournalPiece - 1};
  const uint32_t end = rounded > fJournalLimit ? fJournalLimit : static_cast<uint32_t>(rounded);
  uint32_t at = pos;
  while (at < end) {
    auto it = fJournaled.upper_bound(at);  // the first kept range starting after at
    if (it != fJournaled.begin() && std::prev(it)->second > at) {
      at = std::prev(it)->second;  // already kept
      continue;
    }
    const uint32_t gapEnd = it != fJournaled.end() && it->first < end ? it->first : end;
    const uint32_t length = gapEnd - at;
    const size_t recordAt = fJournalHeld.size();
    fJournalHeld.resize(recordAt + 8 + length);
    auto* p = reinterpret_cast<uint8_t*>(fJournalHeld.data() + recordAt);
    PutBE(p, at);
    PutBE(p + 4, length);
    uint32_t got = 0;
    while (got < length) {
      ssize_t n = ::pread(mZincFile_FileHandle, p + 8 + got, length - got, static_cast<off_t>(at) + got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        fJournalHeld.resize(recordAt);
        return raiseErrno(kReadFailed);
      }
      if (n == 0) break;  // past the end: zeros are what was there
      got += static_cast<uint32_t>(n);
    }
    fJournaled[at] = gapEnd;
    at = gapEnd;
  }
  // Merge neighbouring ranges so the map stays short.
  auto first = fJournaled.lower_bound(pos);
  if (first != fJournaled.begin()) --first;
  while (first != fJournaled.end()) {
    auto next = std::next(first);
    if (next == fJournaled.end() || next->first > end) break;
    if (next->first <= first->second) {
      first->second = std::max(first->second, next->second);
      fJournaled.erase(next);
    } else {
      first = next;
    }
  }
  return 0;
}

int32_t NeoZincFile::writeJournalHeld() {
  if (fJournalHeld.empty() || fJournal < 0) {
    fJournalHeld.clear();
    return 0;
  }
  if (fJournalBroken) {
    errno = EIO;
    return raiseErrno(kWriteFailed);
  }
  fJournalUnsynced = true;
  if (!WriteAll(fJournal, reinterpret_cast<const uint8_t*>(fJournalHeld.data()), fJournalHeld.size())) {
    // A record cut short would hide the records after it from the roll
    // back: the journal goes back to its whole records and these wait, with
    // the bytes they guard, for the next attempt.
    const int err = errno ? errno : EIO;
    if (::ftruncate(fJournal, static_cast<off_t>(fJournalSize)) != 0 ||
        ::lseek(fJournal, static_cast<off_t>(fJournalSize), SEEK_SET) < 0)
      fJournalBroken = true;
    errno = err;
    return raiseErrno(kWriteFailed);
  }
  fJournalSize += fJournalHeld.size();
  fJournalHeld.clear();
  return 0;
}

void NeoZincFile::dropHeld() {
  fHeld.clear();
  fHeldBytes = 0;
  fJournalHeld.clear();
  dropHeldSpares();
}

int32_t NeoZincFile::rollBack() {
  const std::string path = journalPath();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return 0;
  // The journal is undone through a descriptor of our own, so that a file
  // opened for reading only is put back too.
  int data;
  do {
    data = ::open(fPath, O_RDWR | O_CLOEXEC);
  } while (data < 0 && errno == EINTR);
  if (data < 0) {
    ::close(fd);
    return 0;  // nothing can be put back from here; the journal stays
  }
  uint8_t head[8];
  bool ok = true;
  if (ReadAll(fd, head, sizeof head) == sizeof head && std::memcmp(head, kJournalMagic, 4) == 0) {
    const uint32_t length = GetBE(head + 4);
    std::string bytes;
    for (;;) {
      uint8_t rec[8];
      if (ReadAll(fd, rec, sizeof rec) != sizeof rec) break;
      const uint32_t at = GetBE(rec), size = GetBE(rec + 4);
      if (size > length || at > length - size) break;
      bytes.resize(size);
      if (ReadAll(fd, reinterpret_cast<uint8_t*>(bytes.data()), size) != size) break;
      if (::pwrite(data, bytes.data(), size, static_cast<off_t>(at)) != static_cast<ssize_t>(size)) ok = false;
    }
    if (ok && ::ftruncate(data, static_cast<off_t>(length)) != 0) ok = false;
    if (ok && ::fsync(data) != 0) ok = false;
  }
  ::close(data);
  ::close(fd);
  if (!ok) return raiseErrno(kWriteFailed);
  ::unlink(path.c_str());
  return 0;
}
