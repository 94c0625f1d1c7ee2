// Model files and streams, the log file, its tracer and printer, and the
// shared log environment built on them.
#include "addrbook/model/abfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "addrbook/model/abstring.h"
#include "runtime/rtprintf.h"
#include "runtime/xp_file.h"

namespace {
// Shared value for an empty name, so mFile_Name is not null and needs no check before use. It is
// recognised by address and must not be freed, hence the comparisons before each free.
char gEmptyName[1] = {0};

// Turns a failed allocation into a model fault and null. A constructor reports its own trouble
// through ev and still yields an object, so callers check for null first and then ev, releasing
// the object if ev is bad.
template <class T, class... Args>
T* NewHeapObject(ab_Env* ev, Args&&... args) {
  try {
    return new T(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    ev->NewModelFault(ab_Fault_kNoObjectMemory);
    return nullptr;
  }
}
}  // namespace

// ab_File

ab_File::ab_File(const ab_Usage& usage) : ab_Object(usage), mFile_Name(gEmptyName) {}

ab_File::~ab_File() {
  if (mFile_Name != gEmptyName) std::free(mFile_Name);
  mFile_Name = gEmptyName;
}

// Frees the old name before copying the new one, so name must not point into the file's current
// name. A null or empty name, or a failed copy, leaves the shared empty name in place.
void ab_File::SetFileName(ab_Env* ev, const char* name) {
  if (!name) name = "";
  if (mFile_Name != gEmptyName) ev->HeapFree(mFile_Name);
  mFile_Name = gEmptyName;
  if (*name) {
    char* copy = ev->CopyString(name);
    if (copy) mFile_Name = copy;
  }
}

// Reports the first reason that applies, from not open to frozen. The last fault is reached when
// those states are fine but something else is missing, such as the string of an ab_StringFile.
void ab_File::NewFileStateFault(ab_Env* ev) const {
  if (!IsOpenObject()) ev->NewModelFault(ab_Fault_kFileNotOpen);
  else if (mFile_Active != 'A') ev->NewModelFault(ab_Fault_kFileNotActive);
  else if (mFile_Frozen == 'F') ev->NewModelFault(ab_Fault_kFileFrozen);
  else ev->NewModelFault(ab_Fault_kFileState);
}

// Callers set errno to 0 before the operation, so a nonzero value belongs to it. With errno still
// 0 the stream's error flag is used, which tells that something failed but is no error number.
void ab_File::NewErrnoFault(ab_Env* ev, FILE* stream) const {
  int err = errno;
  if (err == 0 && stream) err = std::ferror(stream);
  ev->NewErrnoFault(err);
}

// closingOk lets an operation run after CloseObject has called MarkClosing, when IsOpenObject is
// already false.
bool ab_File::CheckActive(ab_Env* ev, bool closingOk) const {
  bool tagOk = closingOk ? IsOpenOrClosingObject() : IsOpenObject();
  if (tagOk && mFile_Active == 'A') return true;
  NewFileStateFault(ev);
  return false;
}

// Writes in pieces of at most 16, the length of the constant: 40 newlines go out as 16, 16 and 8.
// A fault ends the loop early.
void ab_File::WriteNewlines(ab_Env* ev, uint32_t count) {
  static const char kNewlines[] = "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
  while (count && ev->Good()) {
    uint32_t n = count < 16 ? count : 16;
    FileWrite(ev, kNewlines, n);
    count -= n;
  }
}

uint32_t ab_File::PutString(ab_Env* ev, const char* text) {
  if (!text) return 0;
  return FileWrite(ev, text, static_cast<uint32_t>(std::strlen(text)));
}

void ab_File::PutLine(ab_Env* ev, const char* text) {
  PutString(ev, text);
  if (ev->Good()) FileWrite(ev, "\n", 1);
}

void ab_File::PutFormat(ab_Env* ev, const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  PR_VPrintfInto(buf, sizeof buf, format, ap);
  va_end(ap);
  PutString(ev, buf);
}

// Looks at the four characters from the last dot on, with case: book.4ld gives false, and so does
// book.4ldx, while book.txt or a name without a dot gives true.
bool ab_File::HasOtherExtension() const {
  const char* dot = std::strrchr(mFile_Name, '.');
  return !(dot && std::strncmp(dot, ".4ld", 4) == 0);
}

uint32_t AB_File_BlockCount(ab_File* file, AB_Env h) {
  ab_Env* ev = ab_Env::FromHandle(h);
  return file && ev ? file->FileBlockCount(ev) : 0;
}

// ab_StdioFile

ab_StdioFile::ab_StdioFile(ab_Env* ev, const ab_Usage& usage, const char* path, const char* mode) : ab_File(usage) {
  if (ev->Good()) OpenStdio(ev, path, mode);
}

ab_StdioFile::ab_StdioFile(ab_Env* ev, const ab_Usage& usage, FILE* stream, const char* name, bool frozen)
    : ab_File(usage) {
  if (ev->Good()) AttachStdio(ev, stream, name, frozen);
}

ab_StdioFile::~ab_StdioFile() {
  // A stream still owned at destruction is closed without fault reporting.
  if (mStdio_File && mFile_Active == 'A' && mFile_Owns == 'O') std::fclose(mStdio_File);
  mStdio_File = nullptr;
}

// Marking the object as closing first makes a second call do nothing. A stream that was attached
// rather than opened is not owned, so it is let go of without being closed.
void ab_StdioFile::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    if (mStdio_File && mFile_Active == 'A' && mFile_Owns == 'O') CloseStdio(ev);
    mStdio_File = nullptr;
    ClearFileName(ev);
    MarkShut();
  }
}

void ab_StdioFile::OpenStdio(ab_Env* ev, const char* path, const char* mode) {
  if (ev->Bad()) return;
  if (!IsOpenObject()) {
    NewFileStateFault(ev);
    return;
  }
  if (mFile_Active == 'A') {
    ev->NewModelFault(ab_Fault_kFileActive);
    return;
  }
  SetOwns(false);
  if (!path || !*path) {
    ev->NewModelFault(ab_Fault_kNoFileName);
    return;
  }
  SetFileName(ev, path);
  if (!mode) mode = "";
  errno = 0;
  FILE* f = std::fopen(path, mode);
  if (!f) {
    NewErrnoFault(ev);
    return;
  }
  mStdio_File = f;
  SetActive(true);
  SetOwns(true);
  SetFrozen(mode[0] == 'r');
}

// Uses a stream that belongs to someone else: ownership stays off, so neither closing nor
// destroying this object closes it. frozen is taken from the caller because a stream does not tell
// its mode.
void ab_StdioFile::AttachStdio(ab_Env* ev, FILE* stream, const char* name, bool frozen) {
  if (ev->Bad()) return;
  if (!IsOpenObject()) {
    NewFileStateFault(ev);
    return;
  }
  if (mFile_Active == 'A') {
    ev->NewModelFault(ab_Fault_kFileActive);
    return;
  }
  SetOwns(false);
  if (!stream) {
    ev->NewModelFault(ab_Fault_kNoStdioToAttach);
    return;
  }
  SetFileName(ev, name);
  mStdio_File = stream;
  SetActive(true);
  SetFrozen(frozen);
}

void ab_StdioFile::CloseStdio(ab_Env* ev) {
  if (mStdio_File && mFile_Active == 'A' && mFile_Owns == 'O') {
    errno = 0;
    if (XP_FileCloseSync(mStdio_File) != 0) NewErrnoFault(ev);
  }
  mStdio_File = nullptr;
  SetActive(false);
  SetOwns(false);
}

bool ab_StdioFile::Check(ab_Env* ev, bool closingOk) const {
  if (!CheckActive(ev, closingOk)) return false;
  if (!mStdio_File) {
    ev->NewModelFault(ab_Fault_kNoStdio);
    return false;
  }
  return true;
}

// Measures by seeking to the end and then back to where the stream stood, so the next read or
// write is not moved. If either seek fails the result is 0 with a fault.
uint32_t ab_StdioFile::FileLength(ab_Env* ev) {
  if (!Check(ev, false)) return 0;
  errno = 0;
  long here = std::ftell(mStdio_File);
  if (here < 0 || std::fseek(mStdio_File, 0, SEEK_END) != 0) {
    NewErrnoFault(ev, mStdio_File);
    return 0;
  }
  long end = std::ftell(mStdio_File);
  if (end < 0 || std::fseek(mStdio_File, here, SEEK_SET) != 0) {
    NewErrnoFault(ev, mStdio_File);
    return 0;
  }
  return static_cast<uint32_t>(end);
}

uint32_t ab_StdioFile::FileTell(ab_Env* ev) {
  if (!Check(ev, false)) return 0;
  errno = 0;
  long here = std::ftell(mStdio_File);
  if (here < 0) {
    NewErrnoFault(ev, mStdio_File);
    return 0;
  }
  return static_cast<uint32_t>(here);
}

uint32_t ab_StdioFile::FileRead(ab_Env* ev, void* buffer, uint32_t count) {
  if (!Check(ev, false)) return 0;
  if (!count) return 0;
  errno = 0;
  std::size_t n = std::fread(buffer, 1, count, mStdio_File);
  // A short count without a stream error is the end of the file and is returned as it is. On an
  // error the result is 0, even if some bytes reached the buffer.
  if (n < count && std::ferror(mStdio_File)) {
    NewErrnoFault(ev, mStdio_File);
    return 0;
  }
  return static_cast<uint32_t>(n);
}

// Returns the new position, so 0 can mean both a seek to the start and a failure; ev tells them
// apart.
uint32_t ab_StdioFile::FileSeek(ab_Env* ev, uint32_t pos) {
  if (!Check(ev, true)) return 0;
  errno = 0;
  if (std::fseek(mStdio_File, static_cast<long>(pos), SEEK_SET) != 0) {
    NewErrnoFault(ev, mStdio_File);
    return 0;
  }
  return pos;
}

// Tests the state directly instead of through Check, since a frozen file must be refused as well.
// A partial write counts as a failure and returns 0.
uint32_t ab_StdioFile::FileWrite(ab_Env* ev, const void* bytes, uint32_t count) {
  if (!IsOpenObject() || mFile_Active != 'A' || mFile_Frozen == 'F') {
    NewFileStateFault(ev);
    return 0;
  }
  if (!mStdio_File) {
    ev->NewModelFault(ab_Fault_kNoStdio);
    return 0;
  }
  if (!count) return 0;
  errno = 0;
  if (std::fwrite(bytes, 1, count, mStdio_File) != count) {
    NewErrnoFault(ev, mStdio_File);
    return 0;
  }
  return count;
}

void ab_StdioFile::FileFlush(ab_Env* ev) {
  if (!Check(ev, true)) return;
  errno = 0;
  if (std::fflush(mStdio_File) != 0) NewErrnoFault(ev, mStdio_File);
}

// Made once, on first need, and shared by later callers. The name carries the time in hexadecimal,
// so 255 seconds would give ab.FF.log, and a+ appends if the file exists. The stream is attached,
// not owned, so closing the object leaves it open.
ab_StdioFile* ab_StdioFile::GetLogFile(ab_Env* ev) {
  static ab_StdioFile* logFile = nullptr;
  static FILE* logStream = nullptr;
  if (logFile) return logFile;
  char name[64];
  if (!logStream) {
    std::snprintf(name, sizeof name, "ab.%lX.log", static_cast<unsigned long>(std::time(nullptr)));
    errno = 0;
    logStream = std::fopen(name, "a+");
    if (!logStream) {
      ev->NewErrnoFault(errno);
      return nullptr;
    }
  }
  ab_StdioFile* file = NewHeapObject<ab_StdioFile>(ev, ev, ab_Usage::GetHeap(), logStream, name, false);
  if (!file) return nullptr;
  if (ev->Bad()) {
    file->ReleaseObject(ev);
    return nullptr;
  }
  // This reference goes with the static pointer, in addition to the creating one, so a single
  // release by a user does not end the shared file.
  file->AcquireObject(ev);
  logFile = file;
  return logFile;
}

// ab_StringFile

ab_StringFile::ab_StringFile(ab_Env* ev, const ab_Usage& usage, ab_String* string) : ab_File(usage) {
  if (ev->Bad()) return;
  if (!string) {
    ev->NewModelFault(ab_Fault_kNullObject);
    return;
  }
  if (!string->AcquireObject(ev)) return;
  mStringFile_String = string;
  SetFrozen(string->IsReadOnly());
  SetActive(true);
  SetOwns(true);
}

// Builds its own string from text and keeps the creating reference, so no further acquire is
// needed. Such a file is frozen from the start and serves for reading only.
ab_StringFile::ab_StringFile(ab_Env* ev, const ab_Usage& usage, const char* text) : ab_File(usage) {
  if (ev->Bad()) return;
  ab_String* string = NewHeapObject<ab_String>(ev, ev, ab_Usage::GetHeap(), text);
  if (!string) return;
  if (ev->Bad()) {
    string->ReleaseObject(ev);
    return;
  }
  mStringFile_String = string;
  SetFrozen(true);
  SetActive(true);
  SetOwns(true);
}

void ab_StringFile::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    if (ab_String* s = mStringFile_String) {
      mStringFile_String = nullptr;
      s->ReleaseObject(ev);
    }
    SetActive(false);
    SetOwns(false);
    ClearFileName(ev);
    MarkShut();
  }
}

bool ab_StringFile::Check(ab_Env* ev, bool closingOk) const {
  bool tagOk = closingOk ? IsOpenOrClosingObject() : IsOpenObject();
  if (tagOk && mFile_Active == 'A' && mStringFile_String) return true;
  NewFileStateFault(ev);
  return false;
}

uint32_t ab_StringFile::FileLength(ab_Env* ev) { return Check(ev, false) ? mStringFile_String->StringLength() : 0; }

uint32_t ab_StringFile::FileTell(ab_Env* ev) { return Check(ev, false) ? mStringFile_Pos : 0; }

uint32_t ab_StringFile::FileRead(ab_Env* ev, void* buffer, uint32_t count) {
  if (!Check(ev, false)) return 0;
  uint32_t len = mStringFile_String->StringLength();
  // At the end the result is 0 without a fault. Otherwise the count is cut to what is left: length
  // 10, position 7 and a request for 5 copy 3 bytes and leave the position at 10.
  if (mStringFile_Pos >= len) return 0;
  uint32_t n = len - mStringFile_Pos;
  if (count < n) n = count;
  if (!buffer) {
    ev->NewModelFault(ab_Fault_kNullBuffer);
    return 0;
  }
  std::memcpy(buffer, mStringFile_String->StringContent() + mStringFile_Pos, n);
  mStringFile_Pos += n;
  return n;
}

uint32_t ab_StringFile::FileSeek(ab_Env* ev, uint32_t pos) {
  if (!Check(ev, true)) return 0;
  if (pos > mStringFile_String->StringLength()) {
    ev->NewModelFault(ab_Fault_kBeyondEnd);
    return 0;
  }
  mStringFile_Pos = pos;
  return pos;
}

uint32_t ab_StringFile::FileWrite(ab_Env* ev, const void* bytes, uint32_t count) {
  if (!IsOpenObject() || mFile_Active != 'A' || mFile_Frozen == 'F' || !mStringFile_String) {
    NewFileStateFault(ev);
    return 0;
  }
  if (!count) return 0;
  if (!bytes) {
    ev->NewModelFault(ab_Fault_kNullBuffer);
    return 0;
  }
  if (!mStringFile_String->PutBlockAt(ev, bytes, count, mStringFile_Pos)) return 0;
  mStringFile_Pos += count;
  return count;
}

// ab_Stream

ab_Stream::ab_Stream(ab_Env* ev, const ab_Usage& usage, ab_File* content, uint32_t bufferSize, bool frozen)
    : ab_File(usage) {
  if (ev->Bad()) return;
  if (bufferSize < kMinBuffer) bufferSize = kMinBuffer;
  if (bufferSize > kMaxBuffer) bufferSize = kMaxBuffer;
  if (!content) {
    ev->NewModelFault(ab_Fault_kNullObject);
    return;
  }
  if (!content->AcquireObject(ev)) return;
  mStream_Content = content;
  mStream_Buf = static_cast<uint8_t*>(ev->HeapAlloc(bufferSize));
  if (!mStream_Buf) return;  // stays inactive
  mStream_Size = bufferSize;
  mStream_At = mStream_Buf;
  // The direction is settled here for good. A writable stream gets mStream_WriteEnd and no
  // mStream_ReadEnd; a frozen one gets the reverse, starting with an empty buffer. Other methods
  // tell the two apart by which end is set.
  if (!content->IsFrozen() && !frozen) {
    mStream_WriteEnd = mStream_Buf + bufferSize;
  } else {
    mStream_ReadEnd = mStream_Buf;
    SetFrozen(true);
  }
  SetActive(true);
  SetOwns(true);
}

ab_Stream::~ab_Stream() {
  std::free(mStream_Buf);
  mStream_Buf = nullptr;
}

void ab_Stream::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    CloseStream(ev);
    MarkShut();
  }
}

void ab_Stream::CloseStream(ab_Env* ev) {
  // Pending bytes must go out while the content file is still held, so this comes before the
  // release. The flush works on a closing stream because it checks with closingOk.
  if (mFile_Active == 'A' && mStream_Content && mStream_WriteEnd && mStream_Dirty) FileFlush(ev);
  if (ab_File* content = mStream_Content) {
    mStream_Content = nullptr;
    content->ReleaseObject(ev);
  }
  ev->HeapFree(mStream_Buf);
  mStream_Buf = mStream_At = mStream_ReadEnd = mStream_WriteEnd = nullptr;
  SetActive(false);
  ClearFileName(ev);
}

bool ab_Stream::Check(ab_Env* ev, bool closingOk) const {
  bool tagOk = closingOk ? IsOpenOrClosingObject() : IsOpenObject();
  if (tagOk && mFile_Active == 'A' && mStream_Content) return true;
  NewFileStateFault(ev);
  return false;
}

uint32_t ab_Stream::FileLength(ab_Env* ev) {
  if (!Check(ev, false)) return 0;
  uint32_t len = mStream_Content->FileLength(ev);
  if (mStream_WriteEnd && ev->Good()) {
    if (mStream_At < mStream_Buf) {
      ev->NewModelFault(ab_Fault_kOutsideBuffer);
      return 0;
    }
    // mStream_BufPos is where the buffer starts in the content, so bytes not yet written count
    // too: content of 100 with the buffer at 90 and 30 bytes in it gives 120. When earlier bytes
    // are overwritten the content length stays the larger.
    uint32_t here = mStream_BufPos + static_cast<uint32_t>(mStream_At - mStream_Buf);
    if (here > len) len = here;
  }
  return len;
}

uint32_t ab_Stream::FileTell(ab_Env* ev) {
  if (!Check(ev, false)) return 0;
  if (mStream_WriteEnd) {
    if (!CursorInside(mStream_WriteEnd)) {
      ev->NewModelFault(ab_Fault_kOutsideBuffer);
      return 0;
    }
  } else {
    if (!mStream_ReadEnd) return 0;
    if (!CursorInside(mStream_ReadEnd)) {
      ev->NewModelFault(ab_Fault_kOutsideBuffer);
      return 0;
    }
  }
  return mStream_BufPos + static_cast<uint32_t>(mStream_At - mStream_Buf);
}

// Common checks for reading and writing. A count of 0 returns false without a fault and before the
// buffer check, so a null buffer is accepted with it.
bool ab_Stream::TransferAllowed(ab_Env* ev, const uint8_t* end, uint32_t unusableFault, const void* buffer,
                                uint32_t count) {
  if (!end) {
    ev->NewModelFault(unusableFault);
    return false;
  }
  if (!count) return false;
  if (!buffer) {
    ev->NewModelFault(ab_Fault_kNullBuffer);
    return false;
  }
  if (!CursorInside(end)) {
    ev->NewModelFault(ab_Fault_kOutsideBuffer);
    return false;
  }
  return true;
}

// Uses up the buffer first and then reads the rest straight from the content, without refilling.
// With the buffer starting at 100, holding 50 bytes and 40 used, a request for 30 copies 10, moves
// mStream_BufPos to 150, reads 20 directly and ends at 170 with an empty buffer.
uint32_t ab_Stream::FileRead(ab_Env* ev, void* dst, uint32_t count) {
  if (!Check(ev, false)) return 0;
  if (!TransferAllowed(ev, mStream_ReadEnd, ab_Fault_kNotReadable, dst, count)) return 0;
  uint8_t* out = static_cast<uint8_t*>(dst);
  uint32_t have = static_cast<uint32_t>(mStream_ReadEnd - mStream_At);
  uint32_t copied = count < have ? count : have;
  if (copied) {
    std::memcpy(out, mStream_At, copied);
    mStream_At += copied;
    mStream_HitEnd = 0;
  }
  uint32_t total = copied;
  if (copied < count) {
    mStream_BufPos += static_cast<uint32_t>(mStream_At - mStream_Buf);
    mStream_ReadEnd = mStream_At = mStream_Buf;
    mStream_Content->FileSeek(ev, mStream_BufPos);
    uint32_t direct = ev->Good() ? mStream_Content->FileRead(ev, out + copied, count - copied) : 0;
    mStream_BufPos += direct;
    total += direct;
    if (direct == 0 && copied == 0) mStream_HitEnd = 1;
  }
  return ev->Good() ? total : 0;
}

uint32_t ab_Stream::FileSeek(ab_Env* ev, uint32_t pos) {
  if (!Check(ev, true)) return 0;
  if (mStream_WriteEnd) {
    // Flushing empties the buffer and brings mStream_BufPos up to the true position, which the
    // comparison and the move below depend on.
    if (mStream_Dirty) FileFlush(ev);
    if (ev->Bad()) return 0;
    if (mStream_At != mStream_Buf) {
      ev->NewModelFault(ab_Fault_kOutsideBuffer);
      return 0;
    }
    if (pos == mStream_BufPos) return pos;
    if (pos <= mStream_Content->FileLength(ev) && ev->Good()) {
      mStream_BufPos = pos;
      return pos;
    }
    if (ev->Good()) ev->NewModelFault(ab_Fault_kBeyondEnd);
    return 0;
  }
  if (!mStream_ReadEnd) return 0;
  if (!CursorInside(mStream_ReadEnd)) {
    ev->NewModelFault(ab_Fault_kOutsideBuffer);
    return 0;
  }
  uint32_t len = mStream_Content->FileLength(ev);
  if (ev->Bad()) return 0;
  if (pos > len) {
    ev->NewModelFault(ab_Fault_kBeyondEnd);
    return 0;
  }
  mStream_BufPos = pos;
  mStream_ReadEnd = mStream_At = mStream_Buf;
  mStream_HitEnd = pos == len;
  return pos;
}

// Fills the room left, flushes, and then buffers the rest if it is smaller than the empty buffer
// or else writes it directly. With 1000 bytes of buffer and 900 used, a write of 300 takes 100,
// spills 1000 and keeps 200; a write of 1200 sends its last 1100 straight to the content.
uint32_t ab_Stream::FileWrite(ab_Env* ev, const void* bytes, uint32_t count) {
  if (!IsOpenObject() || mFile_Active != 'A' || mFile_Frozen == 'F' || !mStream_Content) {
    NewFileStateFault(ev);
    return 0;
  }
  if (!TransferAllowed(ev, mStream_WriteEnd, ab_Fault_kNotWritable, bytes, count)) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  uint32_t room = static_cast<uint32_t>(mStream_WriteEnd - mStream_At);
  uint32_t first = count < room ? count : room;
  if (first) {
    std::memcpy(mStream_At, in, first);
    mStream_At += first;
    mStream_Dirty = 1;
  }
  uint32_t rest = count - first;
  if (rest) {
    if (mStream_Dirty) FileFlush(ev);
    if (ev->Bad()) return 0;
    if (!CursorInside(mStream_WriteEnd)) {
      ev->NewModelFault(ab_Fault_kOutsideBuffer);
      return 0;
    }
    room = static_cast<uint32_t>(mStream_WriteEnd - mStream_At);
    if (rest < room) {
      std::memcpy(mStream_At, in + first, rest);
      mStream_At += rest;
      mStream_Dirty = 1;
    } else {
      mStream_Content->FileSeek(ev, mStream_BufPos);
      uint32_t n = ev->Good() ? mStream_Content->FileWrite(ev, in + first, rest) : 0;
      mStream_BufPos += n;
    }
  }
  return ev->Good() ? count : 0;
}

void ab_Stream::FileFlush(ab_Env* ev) {
  if (!Check(ev, true)) return;
  if (mStream_Dirty) SpillBuffer(ev);
  if (ev->Good()) mStream_Content->FileFlush(ev);
}

void ab_Stream::SpillBuffer(ab_Env* ev) {
  if (!mStream_Dirty) return;
  if (!CursorInside(mStream_WriteEnd)) {
    ev->NewModelFault(ab_Fault_kOutsideBuffer);
    return;
  }
  if (mStream_At == mStream_Buf) {
    mStream_Dirty = 0;
    return;
  }
  uint32_t n = static_cast<uint32_t>(mStream_At - mStream_Buf);
  if (n > mStream_Size) {
    mStream_WriteEnd = mStream_Buf + mStream_Size;
    ev->NewModelFault(ab_Fault_kCountClamped);
    n = mStream_Size;
  }
  // The content file has its own position, which other users may have moved, so it is set before
  // the write.
  mStream_Content->FileSeek(ev, mStream_BufPos);
  if (ev->Good()) mStream_Content->FileWrite(ev, mStream_Buf, n);
  // On a failure the buffer, its position and the dirty mark stay as they are, so a later flush
  // tries the same bytes again.
  if (ev->Good()) {
    mStream_BufPos += n;
    mStream_At = mStream_Buf;
    mStream_Dirty = 0;
  }
}

void ab_Stream::PutByteSlow(ab_Env* ev, int c) {
  SpillBuffer(ev);
  if (ev->Good() && mStream_At < mStream_WriteEnd) {
    *mStream_At++ = static_cast<uint8_t>(c);
    mStream_Dirty = 1;
  }
}

int ab_Stream::FillBuffer(ab_Env* ev) {
  if (!Check(ev, false)) return -1;
  if (!mStream_ReadEnd) {
    ev->NewModelFault(ab_Fault_kNotReadable);
    return -1;
  }
  // Steps over the whole old buffer, used or not, so this must be called with the buffer used up.
  // After a read that found nothing the ends are equal and the position stays.
  if (mStream_ReadEnd > mStream_Buf) mStream_BufPos += static_cast<uint32_t>(mStream_ReadEnd - mStream_Buf);
  mStream_Content->FileSeek(ev, mStream_BufPos);
  uint32_t n = ev->Good() ? mStream_Content->FileRead(ev, mStream_Buf, mStream_Size) : 0;
  mStream_At = mStream_Buf;
  mStream_ReadEnd = mStream_Buf + n;
  if (n == 0) {
    mStream_HitEnd = 1;
    return -1;
  }
  mStream_HitEnd = 0;
  return *mStream_At++;
}

// Reads up to and including a blank line, dropping zero bytes and turning each run of line ends
// into one newline. The input a CR LF b CR LF CR LF comes out as a and b, each followed by a
// single newline, and the blank line ends the paragraph.
void ab_Stream::ReadParagraph(ab_Env* ev, ab_String* string) {
  string->TruncateString(ev, 0);
  if (ev->Bad()) return;
  AB_StringSink sink;
  sink.InitSink(ev, string);
  if (ev->Bad()) return;
  for (;;) {
    int c = GetByte(ev);
    if (c < 0 || ev->Bad()) break;
    if (c == '\n' || c == '\r') {
      sink.Put(ev, '\n');
      if (ScanLineEnds(ev, c)) break;
    } else if (c != 0) {
      sink.Put(ev, static_cast<char>(c));
    }
  }
  if (ev->Good()) sink.SinkFlush(ev);
}

// Takes in the whole run of line ends after first and tells whether it holds a blank line. CR LF
// twice has two line feeds and counts; CR CR LF has two returns and one feed and is a single
// break; two bare returns count.
bool ab_Stream::ScanLineEnds(ab_Env* ev, int first) {
  int lf = first == '\n', cr = first == '\r';
  for (;;) {
    int c = GetByte(ev);
    if (c < 0) break;
    if (ev->Good()) {
      if (c == '\n') {
        ++lf;
      } else if (c == '\r') {
        ++cr;
      } else {
        UngetByte(c);
        break;
      }
    } else {
      if (c != '\n' && c != '\r' && c != ' ' && c != '\t') UngetByte(c);
      break;
    }
  }
  return lf > 1 || (cr > 2 && lf > 0) || (lf == 0 && cr > 1);
}

// Printers and tracers

ab_FilePrinter::ab_FilePrinter(ab_Env* ev, const ab_Usage& usage, ab_File* file) : ab_Printer(usage) {
  if (ev->Bad()) return;
  if (!file) {
    ev->NewModelFault(ab_Fault_kNullObject);
    return;
  }
  if (file->AcquireObject(ev)) mPrinter_File = file;
}

void ab_FilePrinter::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    if (ab_File* f = mPrinter_File) {
      mPrinter_File = nullptr;
      f->ReleaseObject(ev);
    }
    MarkShut();
  }
}

int32_t ab_FilePrinter::PushPrintDepth(ab_Env*) {
  if (IsOpenObject()) ++mPrinter_Depth;
  return mPrinter_Depth;
}

int32_t ab_FilePrinter::PopPrintDepth(ab_Env*) {
  if (IsOpenObject() && mPrinter_Depth > 0) --mPrinter_Depth;
  return mPrinter_Depth;
}

// Two spaces a level, at most 1024, in pieces of 32: depth 20 needs 40 spaces and writes 32 and
// then 8.
void ab_FilePrinter::WritePrintIndent(ab_Env* ev) {
  static const char kSpaces[] = "                                ";  // 32
  uint32_t n = static_cast<uint32_t>(mPrinter_Depth > 0 ? mPrinter_Depth : 0) * 2;
  if (n > 1024) n = 1024;
  while (n && ev->Good() && mPrinter_File) {
    uint32_t k = n < 32 ? n : 32;
    mPrinter_File->FileWrite(ev, kSpaces, k);
    n -= k;
  }
}

void ab_FilePrinter::RefusePrinter(ab_Env* ev) {
  if (!mPrinter_File) ev->NewModelFault(ab_Fault_kNotOpen);
  else if (mPrinter_File->IsOpenObject()) ev->NewModelFault(ab_Fault_kPrinterFileOpen);
  else ev->NewModelFault(ab_Fault_kPrinterNoFile);
  CloseObject(ev);
}

// Writes to the same shared log file as the tracer. The static pointer is set only after
// everything succeeded, so a failed attempt is made again by the next call.
ab_FilePrinter* ab_FilePrinter::GetLogPrinter(ab_Env* ev) {
  static ab_FilePrinter* printer = nullptr;
  if (printer) return printer;
  ab_StdioFile* file = ab_StdioFile::GetLogFile(ev);
  if (!file) return nullptr;
  ab_FilePrinter* p = NewHeapObject<ab_FilePrinter>(ev, ev, ab_Usage::GetHeap(), file);
  if (!p) return nullptr;
  if (ev->Bad()) {
    p->ReleaseObject(ev);
    return nullptr;
  }
  p->AcquireObject(ev);
  printer = p;
  return printer;
}

ab_FileTracer::ab_FileTracer(ab_Env* ev, const ab_Usage& usage, ab_File* file, ab_Printer* printer) : ab_Tracer(usage) {
  if (ev->Bad()) return;
  if (!file || !printer) {
    ev->NewModelFault(ab_Fault_kNullObject);
    return;
  }
  if (file->AcquireObject(ev)) mTracer_File = file;
  if (ev->Good() && printer->AcquireObject(ev)) mTracer_Printer = printer;
}

void ab_FileTracer::CloseObject(ab_Env* ev) {
  if (IsOpenObject()) {
    MarkClosing();
    if (ab_File* f = mTracer_File) {
      mTracer_File = nullptr;
      f->ReleaseObject(ev);
    }
    if (ab_Printer* p = mTracer_Printer) {
      mTracer_Printer = nullptr;
      p->ReleaseObject(ev);
    }
    MarkShut();
  }
}

// Marks the depth with a dot and a space a level, capped at 1024 characters; depth 3 gives three
// dots. Nothing is written without an open file, and depth 0 or less has a fixed form of its own.
void ab_FileTracer::WriteTraceIndent(ab_Env* ev) {
  if (!mTracer_File || !mTracer_File->IsOpenObject()) return;
  if (mTracer_Depth <= 0) {
    mTracer_File->PutString(ev, "<indent /> ");
    return;
  }
  static const char kFill[] = ". . . . . . . . . . . . . . . . ";  // 32
  mTracer_File->PutString(ev, "<indent ");
  uint32_t n = static_cast<uint32_t>(mTracer_Depth) * 2;
  if (n > 1024) n = 1024;
  while (n && ev->Good()) {
    uint32_t k = n < 32 ? n : 32;
    mTracer_File->FileWrite(ev, kFill, k);
    n -= k;
  }
  if (ev->Good()) mTracer_File->PutString(ev, "/> ");
}

ab_FileTracer* ab_FileTracer::GetLogTracer(ab_Env* ev) {
  static ab_FileTracer* tracer = nullptr;
  if (tracer) return tracer;
  ab_StdioFile* file = ab_StdioFile::GetLogFile(ev);
  ab_FilePrinter* printer = file ? ab_FilePrinter::GetLogPrinter(ev) : nullptr;
  if (!printer) return nullptr;
  ab_FileTracer* t = NewHeapObject<ab_FileTracer>(ev, ev, ab_Usage::GetHeap(), file, printer);
  if (!t) return nullptr;
  if (ev->Bad()) {
    t->ReleaseObject(ev);
    return nullptr;
  }
  t->AcquireObject(ev);
  tracer = t;
  return tracer;
}

// The shared log environment: the shared debugger and the log tracer.
ab_Env* ab_Env::GetLogEnv() {
  static ab_Env* logEnv = nullptr;
  if (logEnv) return logEnv;
  // The log environment does not exist yet, so faults met while building it, the log file and the
  // tracer go to the simple environment.
  ab_Env* simple = GetSimpleEnv();
  if (!simple) return nullptr;
  ab_Debugger* debugger = ab_Debugger::GetSharedDebugger(simple);
  ab_FileTracer* tracer = debugger ? ab_FileTracer::GetLogTracer(simple) : nullptr;
  if (!tracer) return nullptr;
  ab_Env* env = NewHeapObject<ab_Env>(simple, ab_Usage::GetHeap(), debugger, static_cast<ab_Tracer*>(tracer));
  if (!env) return nullptr;
  env->AcquireObject(env);
  char here;
  env->SetStackControl(&here, 32768);
  logEnv = env;
  env->AcquireObject(env);  // the shared reference
  PushEnv(env, env);
  return logEnv;
}

AB_Env AB_Env_GetLogEnv() { return AB_Env_ToHandle(ab_Env::GetLogEnv()); }
