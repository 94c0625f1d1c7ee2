// Addresses, shared links and the temporary directories' paths.
#include "editor/edtpath.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "net/neturlutil.h"
#include "runtime/xp_file.h"

// ---- Addresses -----------------------------------------------------------------

char* CopyString(const char* text) { return text ? strdup(text) : nullptr; }

char* CopyBytes(const char* bytes, int32_t length, int32_t* outLength) {
  if (length < 0) length = 0;
  auto* copy = static_cast<char*>(malloc(static_cast<size_t>(length) + 1));
  if (!copy) return nullptr;
  if (length) memcpy(copy, bytes, static_cast<size_t>(length));
  copy[length] = '\0';
  if (outLength) *outLength = length;
  return copy;
}

char* ComparableAddress(const char* address) {
  if (!address) return nullptr;
  const char* colon = strchr(address, ':');
  bool hasLogin = colon && colon[1] == '/' && colon[2] == '/' &&
                  (strncasecmp(address, "ftp:", 4) == 0 || strncasecmp(address, "http:", 5) == 0 ||
                   strncasecmp(address, "https:", 6) == 0);
  if (!hasLogin) return strdup(address);
  const char* host = colon + 3;
  size_t hostEnd = strcspn(host, "/?#");
  const char* at = static_cast<const char*>(memchr(host, '@', hostEnd));
  if (!at) return strdup(address);
  // The last "@" of the authority ends the login part.
  while (const char* more = static_cast<const char*>(memchr(at + 1, '@', hostEnd - static_cast<size_t>(at + 1 - host))))
    at = more;
  size_t head = static_cast<size_t>(host - address);
  size_t tail = strlen(at + 1);
  auto* out = static_cast<char*>(malloc(head + tail + 1));
  if (!out) return strdup(address);
  memcpy(out, address, head);
  memcpy(out + head, at + 1, tail + 1);
  return out;
}

bool SameAddress(const char* a, const char* b, const char* baseA, const char* baseB) {
  if (!a || !b || !*a || !*b) return false;
  char* ra = baseA ? NET_ResolveAgainstBase(baseA, a) : strdup(a);
  char* rb = baseB ? NET_ResolveAgainstBase(baseB, b) : strdup(b);
  char* ca = ComparableAddress(ra ? ra : a);
  char* cb = ComparableAddress(rb ? rb : b);
  bool same = ca && cb && strcmp(ca, cb) == 0;
  free(ra);
  free(rb);
  free(ca);
  free(cb);
  return same;
}

bool AddressInList(const char* const* list, const char* address) {
  for (const char* const* p = list; p && *p; p++)
    if (SameAddress(*p, address, nullptr, nullptr)) return true;
  return false;
}

// ---- Links ---------------------------------------------------------------------

EditLinkProps* LinkPropsOf(const EditLinkRecord* record) {
  if (!record) return nullptr;
  auto* p = new EditLinkProps;
  p->address = CopyString(record->address);
  p->extra = CopyString(record->extra);
  return p;
}

EditLinkProps* CopyLinkProps(const EditLinkProps* props) {
  if (!props) return nullptr;
  auto* p = new EditLinkProps;
  p->address = CopyString(props->address);
  p->extra = CopyString(props->extra);
  return p;
}

void FreeLinkProps(EditLinkProps* props) {
  if (!props) return;
  free(props->address);
  free(props->extra);
  delete props;
}

namespace {
bool SameText(const char* a, const char* b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); }

void FreeRecord(EditLinkRecord* r) {
  free(r->address);
  free(r->extra);
  delete r;
}
}  // namespace

EditLinkTable::~EditLinkTable() {
  for (EditLinkRecord* r : slots)
    if (r) FreeRecord(r);
}

int32_t EditLinkTable::LiveCount() const {
  int32_t n = 0;
  for (EditLinkRecord* r : slots) n += r != nullptr;
  return n;
}

void InitLinkTable(EditLinkTable* table) {
  table->slots.clear();
  table->byAddress.clear();
  table->emptySlots.clear();
}

EditLinkRecord* FindOrAddLink(EditLinkTable* table, const char* address, const char* extra) {
  if (!address) return nullptr;
  std::vector<EditLinkRecord*>& same = table->byAddress[address];
  for (EditLinkRecord* r : same) {
    if (SameText(r->extra, extra)) {
      r->refCount++;
      return r;
    }
  }
  auto* r = new EditLinkRecord;
  r->refCount = 1;
  r->table = table;
  r->address = strdup(address);
  r->extra = extra ? strdup(extra) : nullptr;
  size_t slot = table->slots.size();
  if (!table->emptySlots.empty()) {
    slot = static_cast<size_t>(*table->emptySlots.begin());
    table->emptySlots.erase(table->emptySlots.begin());
    table->slots[slot] = r;
  } else {
    table->slots.push_back(r);
  }
  r->slot = static_cast<int32_t>(slot);
  same.push_back(r);
  return r;
}

void ReleaseLink(EditLinkTable* table, EditLinkRecord* record) {
  if (!record || --record->refCount > 0) return;
  if (record->slot >= 0 && static_cast<size_t>(record->slot) < table->slots.size() &&
      table->slots[static_cast<size_t>(record->slot)] == record) {
    table->slots[static_cast<size_t>(record->slot)] = nullptr;
    table->emptySlots.insert(record->slot);
  }
  auto found = table->byAddress.find(record->address);
  if (found != table->byAddress.end()) {
    std::vector<EditLinkRecord*>& same = found->second;
    for (size_t i = 0; i < same.size(); i++) {
      if (same[i] != record) continue;
      same.erase(same.begin() + static_cast<long>(i));
      break;
    }
    if (same.empty()) table->byAddress.erase(found);
  }
  FreeRecord(record);
}

// ---- Directories -----------------------------------------------------------------

char* PathWithoutSlash(const char* path) {
  if (!path) return nullptr;
  char* copy = strdup(path);
  if (!copy) return nullptr;
  size_t n = strlen(copy);
  if (n > 1 && copy[n - 1] == '/') copy[n - 1] = '\0';
  return copy;
}

void* OpenDirectory(const char* path, int kind) {
  char* plain = PathWithoutSlash(path);
  DIR* dir = plain ? XP_OpenDirByType(plain, kind) : nullptr;
  free(plain);
  return dir;
}

int MakeDirectory(const char* path, int kind) {
  char* plain = PathWithoutSlash(path);
  int result = plain ? XP_MakeDirByType(plain, kind) : -1;
  free(plain);
  return result;
}

int RemoveDirectory(const char* path, int kind) {
  char* plain = PathWithoutSlash(path);
  int result = plain ? XP_RemoveDirByType(plain, kind) : -1;
  free(plain);
  return result;
}

namespace {
// Empties the directory open at fd (which it closes); entries are looked at
// without following links, and directories of another device are kept.
int EmptyDirectory(int fd, dev_t device) {
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return -1;
  }
  int result = 0;
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      result = -1;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      if (st.st_dev != device) {
        result = -1;
        continue;
      }
      int child = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child < 0 || EmptyDirectory(child, device) != 0) result = -1;
      if (unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0) result = -1;
    } else if (unlinkat(dirfd(dir), name, 0) != 0) {
      result = -1;
    }
  }
  closedir(dir);
  return result;
}
}  // namespace

int RemoveTree(const char* path) {
  char* plain = PathWithoutSlash(path);
  if (!plain) return -1;
  struct stat st;
  int result = -1;
  if (lstat(plain, &st) == 0 && S_ISDIR(st.st_mode)) {
    int fd = open(plain, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      result = EmptyDirectory(fd, st.st_dev);
      if (rmdir(plain) != 0) result = -1;
    }
  }
  free(plain);
  return result;
}
