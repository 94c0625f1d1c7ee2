// The client registry file: its header, the open-file records shared by all
// handles to one path, handles, the file primitives (every number through
// explicit little-endian code), enter and leave, start-up, shutdown and
// packing.
//
// Invariants: every read is bounded by the file's size as of the last enter;
// a descriptor is linked into a chain only after it was written; appends
// move the end of used space and write the header at once.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefs/registry/regint.h"

// Guards the list of open records and their reference counts while files are opened, closed,
// packed and shut down. It is null before startup and after shutdown, which REG_Close tests before
// using it.
RtMonitor* gRegListLock = nullptr;
bool gRegStarted = false;
char* gRegUsername = nullptr;

namespace {

// Head of a doubly linked list with one record per distinct path string. OpenRecord adds at the
// front and Unlink removes.
RegOpenFile* gOpenFiles = nullptr;
char* gDefaultPath = nullptr;
unsigned gPackKeyCount = 0;  // keys copied, counted across packs

void Put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}
// Lowest byte first whatever the machine's own order: 0x76644441 is stored as 41 44 64 76.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// Each byte is widened to unsigned before shifting. A plain uint8_t would be promoted to signed
// int, and a top byte of 0x80 or more shifted by 24 would not fit in it.
uint32_t Get32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// Blocks until the lock is granted. A signal can interrupt the wait, so EINTR means try again and
// is not reported as a failure.
int LockFile(int fd, int op) {
  int rc;
  do rc = flock(fd, op);
  while (rc != 0 && errno == EINTR);
  return rc;
}

// A failed fstat gives size 0, so later reads fail with REGERR_BADREAD and do not run on a stale
// size.
void RefreshSize(RegOpenFile* reg) {
  struct stat st;
  reg->fileSize = fstat(reg->fd, &st) == 0 ? (uint64_t)st.st_size : 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Primitives

RegStatus nr_ReadBytes(RegOpenFile* reg, uint32_t offset, void* buffer, uint32_t length) {
  if (!reg || reg->fd < 0) return REGERR_FAIL;
  // The sum is taken in 64 bits so that a damaged offset cannot wrap: 0xFFFFFFF0 plus 32 gives
  // 0x100000010, which exceeds the file size, where 32-bit arithmetic would give 16 and pass.
  if ((uint64_t)offset + length > reg->fileSize) return REGERR_BADREAD;
  uint8_t* p = (uint8_t*)buffer;
  uint32_t done = 0;
  while (done < length) {
    ssize_t n = pread(reg->fd, p + done, length - done, (off_t)offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return REGERR_FAIL;
    // End of file inside the checked range means the file has shrunk since its size was taken.
    // Returning here also keeps the loop from spinning.
    if (n == 0) return REGERR_BADREAD;
    done += (uint32_t)n;
  }
  return REGERR_OK;
}

RegStatus nr_WriteBytes(RegOpenFile* reg, uint32_t offset, const void* buffer, uint32_t length) {
  if (!reg || reg->fd < 0) return REGERR_FAIL;
  if (reg->readOnly) return REGERR_READONLY;
  const uint8_t* p = (const uint8_t*)buffer;
  uint32_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(reg->fd, p + done, length - done, (off_t)offset + done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return REGERR_FAIL;
    done += (uint32_t)n;
  }
  // Growing the cached size lets the bytes just appended be read back before the next enter
  // refreshes it.
  if ((uint64_t)offset + length > reg->fileSize) reg->fileSize = (uint64_t)offset + length;
  return REGERR_OK;
}

// Layout is magic at 0, major at 4, minor at 6, end of used space at 8 and root offset at 12. The
// fields of the record are overwritten even when the magic or version check then fails. A newer
// major version is refused, while any minor version is accepted.
RegStatus nr_ReadHeader(RegOpenFile* reg) {
  uint8_t h[REG_HEADER_SIZE];
  RegStatus st = nr_ReadBytes(reg, 0, h, sizeof h);
  if (st) return st;
  reg->magic = Get32(h);
  reg->major = Get16(h + 4);
  reg->minor = Get16(h + 6);
  reg->avail = Get32(h + 8);
  reg->root = Get32(h + 12);
  if (reg->magic != REG_MAGIC) return REGERR_BADMAGIC;
  if (reg->major > REG_MAJOR) return REGERR_REGVERSION;
  return REGERR_OK;
}

RegStatus nr_WriteHeader(RegOpenFile* reg) {
  uint8_t h[REG_HEADER_SIZE];
  Put32(h, reg->magic);
  Put16(h + 4, reg->major);
  Put16(h + 6, reg->minor);
  Put32(h + 8, reg->avail);
  Put32(h + 12, reg->root);
  RegStatus st = nr_WriteBytes(reg, 0, h, sizeof h);
  // A failed write leaves the flag set, so CloseRecord tries the header once more.
  if (st == REGERR_OK) reg->hdrDirty = false;
  return st;
}

// The descriptor is filled in before the last two checks, so a caller that gets REGERR_DELETED can
// still follow its next link, as CopyEntries does.
RegStatus nr_ReadDesc(RegOpenFile* reg, uint32_t offset, RegDesc* d) {
  if (offset < REG_HEADER_SIZE) return REGERR_BADLOCN;
  uint8_t b[REG_DESC_SIZE];
  RegStatus st = nr_ReadBytes(reg, offset, b, sizeof b);
  if (st) return st;
  d->location = Get32(b);
  d->name = Get32(b + 4);
  d->namelen = Get16(b + 8);
  d->type = Get16(b + 10);
  d->next = Get32(b + 12);
  d->down = Get32(b + 16);
  d->value = Get32(b + 20);
  d->valuelen = Get32(b + 24);
  d->parent = Get32(b + 28);
  // Each descriptor stores its own offset. A link that lands in the middle of a name or value is
  // thus very likely to be caught here.
  if (d->location != offset) return REGERR_BADLOCN;
  if (d->type & REGTYPE_DELETED) return REGERR_DELETED;
  return REGERR_OK;
}

RegStatus nr_WriteDesc(RegOpenFile* reg, const RegDesc* d) {
  uint8_t b[REG_DESC_SIZE];
  Put32(b, d->location);
  Put32(b + 4, d->name);
  Put16(b + 8, d->namelen);
  Put16(b + 10, d->type);
  Put32(b + 12, d->next);
  Put32(b + 16, d->down);
  Put32(b + 20, d->value);
  Put32(b + 24, d->valuelen);
  Put32(b + 28, d->parent);
  return nr_WriteBytes(reg, d->location, b, sizeof b);
}

namespace {
// Writes the data at the end of used space and only then moves that end. If the data write fails,
// avail is unchanged and the next append reuses the same place. On success the caller gets the
// offset in at.
RegStatus Append(RegOpenFile* reg, const void* data, uint32_t length, uint32_t* at) {
  if (reg->readOnly) return REGERR_READONLY;
  if ((uint64_t)reg->avail + length > UINT32_MAX) return REGERR_FAIL;
  *at = reg->avail;
  RegStatus st = nr_WriteBytes(reg, reg->avail, data, length);
  if (st) return st;
  reg->avail += length;
  reg->hdrDirty = true;
  return nr_WriteHeader(reg);
}
}  // namespace

// Sets the descriptor's location, so the caller must link to it only after this returns REGERR_OK.
RegStatus nr_AppendDesc(RegOpenFile* reg, RegDesc* d) {
  if (reg->readOnly) return REGERR_READONLY;
  d->location = reg->avail;
  RegStatus st = nr_WriteDesc(reg, d);
  if (st) return st;
  reg->avail += REG_DESC_SIZE;
  reg->hdrDirty = true;
  return nr_WriteHeader(reg);
}

RegStatus nr_ValidName(const char* name) {
  if (!name || !*name) return REGERR_PARAM;
  const uint8_t* p = (const uint8_t*)name;
  size_t len = strlen(name);
  // UTF-8 first: a stray byte is a worse fault than a long name.
  for (size_t i = 0; i < len;) {
    uint8_t c = p[i];
    // Gives the number of continuation bytes the lead byte calls for. Stray continuation bytes
    // (0x80 to 0xBF) and leads from 0xF0 up get 99 and are refused, so four-byte sequences cannot
    // appear in names.
    size_t extra = c < 0x80 ? 0 : (c >= 0xC0 && c <= 0xDF) ? 1 : (c >= 0xE0 && c <= 0xEF) ? 2 : 99;
    // For a multi-byte sequence the last byte must lie inside the string: a lone 0xC3 has i +
    // extra = 1 and len = 1, so it is refused as cut short. For ASCII the test never fires.
    if (extra == 99 || i + extra >= len + (extra ? 0 : 1)) return REGERR_BADUTF8;
    for (size_t k = 1; k <= extra; ++k)
      if ((p[i + k] & 0xC0) != 0x80) return REGERR_BADUTF8;
    i += extra + 1;
  }
  if (len > (size_t)REG_MAX_NAME) return REGERR_NAMETOOLONG;
  // Control characters and '=' are refused, but '/' passes, which CreateNewFile relies on when it
  // names the root "/".
  for (size_t i = 0; i < len; ++i)
    if (p[i] < 32 || p[i] == '=') return REGERR_BADNAME;
  return REGERR_OK;
}

RegStatus nr_AppendName(RegOpenFile* reg, const char* name, RegDesc* d) {
  RegStatus st = nr_ValidName(name);
  if (st) return st;
  // The stored length counts the terminating zero, so a name of 511 bytes has namelen 512. Buffers
  // passed to nr_ReadName need room for that zero too.
  uint32_t len = (uint32_t)strlen(name) + 1;
  uint32_t at = 0;
  st = Append(reg, name, len, &at);
  if (st) return st;
  d->name = at;
  d->namelen = (uint16_t)len;
  return REGERR_OK;
}

RegStatus nr_ReadName(RegOpenFile* reg, const RegDesc* d, char* buffer, uint32_t size) {
  if (d->namelen == 0) return REGERR_BADLOCN;
  if (d->namelen > size) return REGERR_BUFTOOSMALL;
  RegStatus st = nr_ReadBytes(reg, d->name, buffer, d->namelen);
  if (st) return st;
  // Forces a terminator in case the stored bytes lack one, so callers can treat the result as a C
  // string even from a damaged file.
  buffer[d->namelen - 1] = 0;
  return REGERR_OK;
}

// Changes only the descriptor in memory once the data is stored; the caller must write the
// descriptor afterwards. For an entry, down holds the room reserved for its value rather than a
// link to a child.
RegStatus nr_WriteValue(RegOpenFile* reg, RegDesc* d, const void* data, uint32_t length) {
  if (length == 0) return REGERR_PARAM;
  if (length > REG_MAX_VALUE) return REGERR_NAMETOOLONG;
  // Reuses the old space when the new value fits. A value first stored with 10 bytes has down 10;
  // rewriting it with 6 sets valuelen to 6 but keeps down at 10, so 9 bytes still fit later.
  // Writing 12 appends a new copy with down 12, and the old 10 bytes stay unused until a pack.
  if (d->down >= length && d->value >= REG_HEADER_SIZE) {
    RegStatus st = nr_WriteBytes(reg, d->value, data, length);
    if (st) return st;
    d->valuelen = length;
    return REGERR_OK;
  }
  uint32_t at = 0;
  RegStatus st = Append(reg, data, length, &at);
  if (st) return st;
  d->value = at;
  d->valuelen = length;
  d->down = length;
  return REGERR_OK;
}

// ---------------------------------------------------------------------------
// Enter and leave

RegStatus nr_Enter(RegOpenFile* reg) {
  if (!reg) return REGERR_PARAM;
  PR_MonitorEnter(reg->lock);
  if (reg->depth++ == 0) {
    if (reg->fd < 0 || LockFile(reg->fd, reg->readOnly ? LOCK_SH : LOCK_EX) != 0) {
      reg->depth--;
      PR_MonitorExit(reg->lock);
      return REGERR_FAIL;
    }
    RefreshSize(reg);
    RegStatus st = nr_ReadHeader(reg);
    if (st) {
      LockFile(reg->fd, LOCK_UN);
      reg->depth--;
      PR_MonitorExit(reg->lock);
      return st;
    }
  }
  return REGERR_OK;
}

void nr_Leave(RegOpenFile* reg) {
  if (!reg) return;
  // The file lock goes before the monitor. In the other order another thread could enter and take
  // the file lock on the same descriptor, only for this call to drop it. The descriptor can be -1
  // here when packing failed to reopen the file.
  if (--reg->depth == 0 && reg->fd >= 0) LockFile(reg->fd, LOCK_UN);
  PR_MonitorExit(reg->lock);
}

// Both the handle's magic and its record pointer must be set; REG_Close clears the magic when it
// retires a handle.
RegStatus nr_CheckHandle(HREG h, RegOpenFile** out) {
  if (!h) return REGERR_PARAM;
  if (h->magic != REG_MAGIC || !h->reg) return REGERR_BADMAGIC;
  *out = h->reg;
  return REGERR_OK;
}

// ---------------------------------------------------------------------------
// Opening and closing

namespace {

RegStatus OpenFd(const char* path, int* fd, bool* readOnly) {
  *readOnly = false;
  int f;
  do f = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  while (f < 0 && errno == EINTR);
  // Falls back to reading only when the refusal is about permission or a read-only file system.
  // The second open replaces errno, so a file missing from a read-only file system ends as
  // REGERR_NOFILE.
  if (f < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
    do f = open(path, O_RDONLY | O_CLOEXEC);
    while (f < 0 && errno == EINTR);
    if (f >= 0) *readOnly = true;
  }
  if (f < 0) return errno == ENOENT || errno == ENOTDIR ? REGERR_NOFILE : REGERR_FAIL;
  *fd = f;
  return REGERR_OK;
}

// Builds an empty registry holding just the root key. The caller must hold the file lock, as
// existing contents are truncated.
RegStatus CreateNewFile(RegOpenFile* reg) {
  if (reg->readOnly) return REGERR_READONLY;
  reg->magic = REG_MAGIC;
  reg->major = REG_MAJOR;
  reg->minor = REG_MINOR;
  reg->avail = REG_FIRST_DATA;
  reg->root = 0;
  if (ftruncate(reg->fd, 0) != 0) return REGERR_FAIL;
  reg->fileSize = 0;
  uint8_t zero[REG_FIRST_DATA] = {};
  // Zeroes the reserved area first, so that appended data starts at REG_FIRST_DATA and the header
  // can be filled in place. The two bytes of "/" land there, and the root descriptor follows them.
  RegStatus st = nr_WriteBytes(reg, 0, zero, sizeof zero);
  if (st) return st;
  RegDesc root = {};
  st = nr_AppendName(reg, "/", &root);
  if (st) return st;
  root.type = REGTYPE_KEY;
  st = nr_AppendDesc(reg, &root);
  if (st) return st;
  // The appends above wrote headers with root 0. Only this last write makes the root key
  // reachable.
  reg->root = root.location;
  return nr_WriteHeader(reg);
}

// Opens the file and reads or makes its header; the caller holds the lock.
RegStatus ReadOrCreate(RegOpenFile* reg) {
  RefreshSize(reg);
  // Covers a file that open has just created and the empty one TempBeside leaves for packing.
  if (reg->fileSize < REG_HEADER_SIZE) return CreateNewFile(reg);
  RegStatus st = nr_ReadHeader(reg);
  if (st) return st;
  // A file cut short after its header was written: appends go at its end.
  if (!reg->readOnly && reg->fileSize != reg->avail && reg->fileSize <= UINT32_MAX) {
    reg->avail = (uint32_t)reg->fileSize;
    st = nr_WriteHeader(reg);
  }
  return st;
}

// Accepts a half-built record, so each failure path in OpenRecord can use it whether or not the
// file or monitor exists yet.
void FreeRecord(RegOpenFile* reg) {
  if (reg->fd >= 0) close(reg->fd);
  if (reg->lock) PR_MonitorFree(reg->lock);
  free(reg->path);
  delete reg;
}

// Leaves the list as it was if the record was never linked.
void Unlink(RegOpenFile* reg) {
  if (reg->prev) reg->prev->next = reg->next;
  else if (gOpenFiles == reg) gOpenFiles = reg->next;
  if (reg->next) reg->next->prev = reg->prev;
  reg->next = reg->prev = nullptr;
}

void CloseRecord(RegOpenFile* reg) {
  if (reg->hdrDirty && reg->fd >= 0 && !reg->readOnly) nr_WriteHeader(reg);
  FreeRecord(reg);
}

// Finds the record for a path or builds one; the caller holds gRegListLock. Paths are compared as
// text, so two spellings of one file get two records. A new record has no references yet: REG_Open
// counts the handle.
RegStatus OpenRecord(const char* path, RegOpenFile** out) {
  for (RegOpenFile* r = gOpenFiles; r; r = r->next)
    if (strcmp(r->path, path) == 0) {
      *out = r;
      return REGERR_OK;
    }
  RegOpenFile* reg = new (std::nothrow) RegOpenFile;
  if (!reg) return REGERR_MEMORY;
  reg->inInit = true;
  reg->path = strdup(path);
  if (!reg->path) {
    delete reg;
    return REGERR_MEMORY;
  }
  RegStatus st = OpenFd(path, &reg->fd, &reg->readOnly);
  if (st) {
    FreeRecord(reg);
    return st;
  }
  // Held from before the size check until the header is read or made. Without it two processes
  // opening an empty file could both initialise it, the second truncating the first one's work.
  if (LockFile(reg->fd, reg->readOnly ? LOCK_SH : LOCK_EX) != 0) {
    FreeRecord(reg);
    return REGERR_FAIL;
  }
  st = ReadOrCreate(reg);
  LockFile(reg->fd, LOCK_UN);
  if (st) {
    FreeRecord(reg);
    return st;
  }
  reg->inInit = false;
  reg->lock = PR_MonitorNewNamed("registry");
  if (!reg->lock) {
    FreeRecord(reg);
    return REGERR_MEMORY;
  }
  if (reg->minor < 2 && !reg->readOnly) nr_Upgrade(reg);  // a failed upgrade leaves the old names
  st = nr_InitKeys(reg);
  if (st) {
    FreeRecord(reg);
    return st;
  }
  // Linking comes last, so the failure paths above can free the record without touching the list.
  reg->next = gOpenFiles;
  if (gOpenFiles) gOpenFiles->prev = reg;
  gOpenFiles = reg;
  *out = reg;
  return REGERR_OK;
}

}  // namespace

const char* REG_DefaultPath() { return gDefaultPath ? gDefaultPath : ""; }

void nr_ForgetUserKeys() {
  for (RegOpenFile* r = gOpenFiles; r; r = r->next) r->rkCurrentUser = 0;
}

void REG_Startup() {
  if (gRegStarted) return;
  gRegListLock = PR_MonitorNewNamed("registry-list");
  const char* home = getenv("HOME");
  // Without HOME the registry is a file named "registry" in the current directory.
  std::string path = home && *home ? std::string(home) + "/.corvanis/registry" : "registry";
  gDefaultPath = strdup(path.c_str());
  vr_Startup();
  // Must be set before the REG_Open below, which refuses to work until startup is marked done.
  // Opening and closing the default file creates it if it is absent and its directory exists.
  gRegStarted = true;
  HREG h = nullptr;
  if (REG_Open(nullptr, &h) == REGERR_OK) {
    REG_Close(h);
  } else {
    vr_OpenAndCloseForStartup();
  }
}

// Closes every record whatever its reference count, so no handle may be used after this.
void REG_Shutdown() {
  if (!gRegStarted) return;
  vr_Shutdown();
  PR_MonitorEnter(gRegListLock);
  while (RegOpenFile* reg = gOpenFiles) {
    Unlink(reg);
    CloseRecord(reg);
  }
  free(gRegUsername);
  gRegUsername = nullptr;
  free(gDefaultPath);
  gDefaultPath = nullptr;
  PR_MonitorExit(gRegListLock);
  PR_MonitorFree(gRegListLock);
  gRegListLock = nullptr;
  gRegStarted = false;
}

RegStatus REG_Open(const char* path, HREG* out) {
  if (!out) return REGERR_PARAM;
  *out = nullptr;
  if (!gRegStarted) return REGERR_FAIL;
  if (!path || !*path) path = REG_DefaultPath();
  PR_MonitorEnter(gRegListLock);
  RegOpenFile* reg = nullptr;
  RegStatus st = OpenRecord(path, &reg);
  if (st == REGERR_OK) {
    HREG h = (HREG)malloc(sizeof(RegistryHandle));
    if (!h) {
      // A count of 0 means this call has just opened the record and nothing else holds it. A
      // record shared with other handles stays open.
      if (reg->refCount == 0) {
        Unlink(reg);
        CloseRecord(reg);
      }
      st = REGERR_MEMORY;
    } else {
      h->magic = REG_MAGIC;
      h->reg = reg;
      reg->refCount++;
      *out = h;
    }
  }
  PR_MonitorExit(gRegListLock);
  return st;
}

RegStatus REG_Close(HREG h) {
  RegOpenFile* reg = nullptr;
  RegStatus st = nr_CheckHandle(h, &reg);
  if (st) return st;
  if (!gRegListLock) return REGERR_FAIL;
  // The list monitor alone: packing takes the file's monitor and then the
  // list's, so taking them here in the other order could deadlock.
  PR_MonitorEnter(gRegListLock);
  bool last = --reg->refCount <= 0;
  if (last) {
    Unlink(reg);
    CloseRecord(reg);
  }
  PR_MonitorExit(gRegListLock);
  h->magic = 0;
  free(h);
  return REGERR_OK;
}

// ---------------------------------------------------------------------------
// Packing

namespace {

struct PackJob {
  RegOpenFile* from;
  HREG to;
  void* object;
  RegPackProgress progress;
  uint8_t* buffer;  // holds the largest legal value
};

// Copies the live entries of one key to a key in the new file. The first entry is found through
// the key's value field and the rest through next.
RegStatus CopyEntries(PackJob& job, uint32_t fromKey, RegKey toKey) {
  RegDesc key;
  RegStatus st = nr_ReadDesc(job.from, fromKey, &key);
  if (st) return st;
  char name[REG_MAX_NAME + 2];
  // A file cannot hold more descriptors than fit in it, so a longer chain must loop. With 32-byte
  // descriptors, a 6400-byte file allows 201 steps before REGERR_BADLOCN.
  uint32_t guard = (uint32_t)(job.from->fileSize / REG_DESC_SIZE) + 1;
  for (uint32_t off = key.value; off;) {
    if (guard-- == 0) return REGERR_BADLOCN;
    RegDesc e;
    st = nr_ReadDesc(job.from, off, &e);
    if (st && st != REGERR_DELETED) return st;
    // The link is taken before deleted entries are skipped, so a deleted one does not cut off
    // those behind it.
    off = e.next;
    if (st == REGERR_DELETED) continue;
    if ((st = nr_ReadName(job.from, &e, name, sizeof name))) return st;
    if (e.valuelen > REG_MAX_VALUE) return REGERR_BUFTOOSMALL;
    // Entries without a value are dropped, since nr_WriteValue refuses length 0.
    if (e.valuelen == 0) continue;
    if ((st = nr_ReadValueRaw(job.from, &e, job.buffer, e.valuelen))) return st;
    // The target may be a named root such as ROOTKEY_USERS, which must be turned into a file
    // offset before the raw write.
    uint32_t newKey = 0;
    if ((st = nr_KeyOffset(job.to->reg, toKey, &newKey))) return st;
    if ((st = nr_WriteEntryRaw(job.to->reg, newKey, name, e.type, job.buffer, e.valuelen))) return st;
  }
  return REGERR_OK;
}

// Copies one root's own entries first, because the enumeration returns only the keys below it.
// Each path it yields is relative to the root, so adding the same path under the same root
// rebuilds the tree.
RegStatus CopyTree(PackJob& job, RegKey root) {
  // A handle of our own on the old file: the caller's may be any of several.
  RegistryHandle local = {REG_MAGIC, job.from};
  HREG fromHandle = &local;
  uint32_t fromRoot = 0;
  RegStatus st = nr_KeyOffset(job.from, root, &fromRoot);
  if (st) return st;
  if ((st = CopyEntries(job, fromRoot, root))) return st;
  RegEnumState state = 0;
  char path[4096];
  path[0] = 0;
  // No sane file holds more keys than descriptors fit in it; a damaged one
  // whose sibling links loop would otherwise enumerate for ever.
  uint64_t budget = job.from->fileSize / REG_DESC_SIZE + 1;
  while ((st = REG_EnumSubkeys(fromHandle, root, &state, path, sizeof path, REGENUM_DESCEND)) == REGERR_OK) {
    if (budget-- == 0) return REGERR_BADLOCN;
    RegKey newKey = 0;
    if ((st = REG_AddKey(job.to, root, path, &newKey))) return st;
    // After each step, state is the old file's descriptor offset for the key just returned, so it
    // serves as the source key.
    if ((st = CopyEntries(job, state, newKey))) return st;
    // The count runs on from one tree and one pack to the next. If a first pack copies 10 keys and
    // a second copies 10 more, progress is called once, at the fifth key of the second.
    if (++gPackKeyCount % 15 == 0 && job.progress)
      job.progress(job.object, (int32_t)job.to->reg->avail, (int32_t)job.from->avail);
  }
  return st == REGERR_NOMORE ? REGERR_OK : st;
}

// A name beside the registry that does not exist yet; the file is made so
// that the next choice cannot pick it again.
bool TempBeside(const std::string& path, const char* tag, std::string* out) {
  // Adding to the full path keeps the new name in the same directory, so rename need not cross
  // file systems. mkstemp replaces the six X's in place.
  std::string t = path + tag + "XXXXXX";
  int fd = mkstemp(&t[0]);
  if (fd < 0) return false;
  close(fd);
  *out = t;
  return true;
}

}  // namespace

// Rebuilds the live data in a temporary file, then swaps that file in under the registry's path.
// The shared record is kept and gets a new descriptor, so handles already open go on working. The
// file's monitor and the list's are held throughout.
RegStatus REG_Pack(HREG h, void* object, RegPackProgress progress) {
  RegOpenFile* reg = nullptr;
  RegStatus st = nr_CheckHandle(h, &reg);
  if (st) return st;
  if (!gRegStarted) return REGERR_FAIL;
  if (reg->readOnly) return REGERR_READONLY;
  if ((st = nr_Enter(reg))) return st;
  PR_MonitorEnter(gRegListLock);
  std::string path = reg->path, newPath, oldPath;
  PackJob job = {reg, nullptr, object, progress, nullptr};
  job.buffer = (uint8_t*)malloc(REG_MAX_VALUE);
  if (!job.buffer) st = REGERR_MEMORY;
  else if (!TempBeside(path, ".new", &newPath) || !TempBeside(path, ".old", &oldPath)) st = REGERR_FAIL;
  // REG_Open takes the list monitor again, which works because these monitors can be re-entered by
  // the thread that holds them.
  if (!st) st = REG_Open(newPath.c_str(), &job.to);
  if (!st) {
    for (RegKey root : {ROOTKEY_PRIVATE, ROOTKEY_VERSIONS, ROOTKEY_COMMON, ROOTKEY_USERS})
      if ((st = CopyTree(job, root))) break;
    // Closed before the renames, so that its record leaves the list while the temporary name is
    // still the file's own.
    REG_Close(job.to);
  }
  free(job.buffer);
  if (st == REGERR_OK) {
    LockFile(reg->fd, LOCK_UN);
    close(reg->fd);
    reg->fd = -1;
    // Two renames, old file aside and then new file in. If the second fails, the old file is moved
    // back. Clearing newPath after success keeps the cleanup below from looking for a name that
    // has moved.
    if (rename(path.c_str(), oldPath.c_str()) != 0) {
      st = REGERR_FAIL;
    } else if (rename(newPath.c_str(), path.c_str()) != 0) {
      rename(oldPath.c_str(), path.c_str());
      st = REGERR_FAIL;
    } else {
      newPath.clear();
    }
    bool readOnly = false;
    // Reopens by path even when a rename failed, so the record can go on with whichever file now
    // has that name. The lock is taken again because the old one went with the old descriptor and
    // nr_Leave will release one.
    if (OpenFd(path.c_str(), &reg->fd, &readOnly) == REGERR_OK && LockFile(reg->fd, LOCK_EX) == 0) {
      RefreshSize(reg);
      RegStatus hs = nr_ReadHeader(reg);
      if (hs == REGERR_OK) {
        // Offsets from the old file mean nothing in the new one, so the cached current-user key is
        // cleared and nr_InitKeys runs again.
        reg->rkCurrentUser = 0;
        hs = nr_InitKeys(reg);
      }
      // An earlier rename failure is kept as the result, even if the reopened file reads well.
      if (st == REGERR_OK) st = hs;
    } else if (st == REGERR_OK) {
      st = REGERR_FAIL;
    }
  }
  if (!newPath.empty()) unlink(newPath.c_str());
  // After a successful pack this removes the old data. After a failed copy it removes only the
  // empty placeholder made by TempBeside.
  if (!oldPath.empty()) unlink(oldPath.c_str());
  PR_MonitorExit(gRegListLock);
  nr_Leave(reg);
  return st;
}
