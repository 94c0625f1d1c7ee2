// Addresses, shared links and the temporary directories' paths.
#include "editor/edtpath.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "editor/edtdoc.h"
#include "editor/edtfileurl.h"
#include "editor/edtimage.h"
#include "editor/edttag.h"
#include "editor/edtundo.h"
#include "history/ghist.h"
#include "layout/layout.h"
#include "net/netdir.h"
#include "net/neturlutil.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fedocview.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_file.h"

// ---- Addresses -----------------------------------------------------------------

char* CopyString(const char* text) { return text ? strdup(text) : nullptr; }

// The copy gets one extra byte for a closing NUL, so it can also be read as a C string. A negative
// length counts as zero and gives an empty string. On failed allocation outLength keeps its old
// value.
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

// Each address is resolved against its own base when one is given, then compared without its
// login. An address that cannot be resolved is compared as written. The comparison is
// case-sensitive, and a null or empty address equals nothing, not even another empty one.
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

// The list ends with a null pointer; a null list counts as empty. Entries are compared without a
// base, so relative ones match just as written.
bool AddressInList(const char* const* list, const char* address) {
  for (const char* const* p = list; p && *p; p++)
    if (SameAddress(*p, address, nullptr, nullptr)) return true;
  return false;
}

char* DocumentBaseAddress(ViewContext* context) {
  if (!context) return nullptr;
  CEditDocument* doc = CEditDocument::OfContext(context);
  if (doc && context->editorNewDocument) {
    char* dir = GetEditorTempDir(doc->History());
    // Without a temporary directory the answer is null; there is no fallback to the history entry
    // for a new document.
    if (!dir) return nullptr;
    std::string address = std::string("file://") + dir;
    free(dir);
    return strdup(address.c_str());
  }
  HistoryEntry* entry = SHL_CurrentEntry(&context->history);
  const char* address = entry ? SHL_EntryAddress(entry) : nullptr;
  return address && *address ? strdup(address) : nullptr;
}

char* FileNameForAddress(const char* address) { return address ? FE_EditorFileNameOfURL(address) : nullptr; }

// The string is replaced in place: the old one is freed once a path has been obtained, and
// otherwise the address stays untouched. It must therefore be a heap string the caller owns.
void LocalPathForMessage(char** address) {
  if (!address || !*address || !NET_MapsToLocalFile(*address)) return;
  char* path = nullptr;
  FE_EditorLocalFileOfURL(*address, &path);
  if (!path) return;
  free(*address);
  *address = path;
}

namespace {
void AddLocalLink(std::vector<std::string>* list, const char* link) {
  // A caller that does not want the list passes null.
  if (!list || !link) return;
  if (std::find(list->begin(), list->end(), link) == list->end()) list->emplace_back(link);
}

void ReplaceLink(char** link, const char* text) {
  // The copy is made before the old link is freed, so a failed allocation leaves the link as it
  // was.
  char* copy = strdup(text);
  if (!copy) return;
  free(*link);
  *link = copy;
}

// The levels of a directory address's path below the root, or -1 when the
// path names a drive ("|"), which is never climbed out of.
int DirectoryLevels(const char* address) {
  char* path = NET_CopyURLParts(address, URL_PART_PATH);
  if (!path) return -1;
  int slashes = 0;
  bool drive = strchr(path, '|') != nullptr;
  for (const char* p = path; *p; p++) slashes += *p == '/';
  free(path);
  // A directory path both begins and ends with a slash, so it has one slash more than levels:
  // "/a/b/" has three slashes and two levels, "/" has one and none.
  return drive ? -1 : slashes - 1;
}
}  // namespace

// The link must be a heap string, since it may be freed and replaced. Links starting with "#" or
// "`" are left alone. The order is: resolve to an absolute address, stop there without a
// destination, else make it relative to the destination and decide by the kind of result whether
// to use it.
void AdjustLink(char** link, const char* sourceBase, const char* destinationDir, std::vector<std::string>* localLinks) {
  if (!link || !*link || **link == '#' || **link == '`') return;
  char* absolute = sourceBase ? NET_ResolveAgainstBase(sourceBase, *link) : strdup(*link);
  if (!absolute) {
    AddLocalLink(localLinks, *link);
    return;
  }
  if (!destinationDir) {
    ReplaceLink(link, absolute);
    free(absolute);
    return;
  }
  char* relative = nullptr;
  int kind = NET_MakeRelativeAddress(destinationDir, absolute, &relative);
  bool localToRemote = NET_SchemeKind(absolute) == URL_FILE && NET_SchemeKind(destinationDir) != URL_FILE;
  if (kind == 1 && **link == '/') {
    // Written from the root, it stays so.
  } else if ((kind == 2 || kind == 3) && localToRemote) {
    AddLocalLink(localLinks, *link);
  } else if (relative) {
    const char* result = relative;
    if (kind == 1) {
      int climbs = 0;
      while (strncmp(result + 3 * climbs, "../", 3) == 0) climbs++;
      int levels = DirectoryLevels(destinationDir);
      // A relative link that climbs to the root or past it is rewritten from the root. Stepping 3
      // * climbs - 1 characters keeps the slash of the last "../": with destination path "/a/b/"
      // (two levels), "../../x/y" has two climbs, skips five characters and becomes "/x/y". With
      // one climb it would stay relative. A drive path gives -1 levels and is left relative.
      if (climbs > 0 && levels >= 0 && climbs >= std::max(levels, 1)) result += 3 * climbs - 1;
    }
    ReplaceLink(link, result);
  }
  free(relative);
  free(absolute);
}

// Walks the slots rather than the index, because the index changes during the loop. Records keep
// their slot and reference count, so runs and images pointing at them see the new address at once.
// Two records that end up with the same address are not merged; they share one index entry.
void AdjustAllLinks(EditLinkTable* table, const char* sourceBase, const char* destinationDir,
                    std::vector<std::string>* localLinks) {
  if (!table) return;
  // A record's address is its key in the by-address index: rekey it.
  for (EditLinkRecord* r : table->slots) {
    if (!r || !r->address) continue;
    // The old address is copied because AdjustLink may free the string, and the old key is still
    // needed to find the index entry.
    std::string before = r->address;
    AdjustLink(&r->address, sourceBase, destinationDir, localLinks);
    if (before == r->address) continue;
    auto found = table->byAddress.find(before);
    if (found != table->byAddress.end()) {
      std::vector<EditLinkRecord*>& same = found->second;
      same.erase(std::remove(same.begin(), same.end(), r), same.end());
      if (same.empty()) table->byAddress.erase(found);
    }
    table->byAddress[r->address].push_back(r);
  }
}

// An image element belonging to this context's document is answered from its own attribute text;
// another image, such as one without an element, from the map name kept in the layout item.
char* ImageMapText(ViewContext* context, LO_Item* image) {
  if (!image) return nullptr;
  auto* element = static_cast<CEditElement*>(image->any.editorElement);
  CEditDocument* doc = CEditDocument::OfContext(context);
  bool ours = element && doc && element->IsImage() && element->GetRoot() == doc->Root();
  if (!ours) {
    const char* map = image->image.mapName;
    if (!map) return nullptr;
    std::string text = std::string("USEMAP=") + map;
    return strdup(text.c_str());
  }
  auto* edit = static_cast<CEditImageElement*>(element);
  PARSE_Tag tag{};
  tag.type = static_cast<PARSE_TagType>(P_IMAGE);
  // The attribute text is stored without the tag's end, so ">" is added for the parser.
  SetTagText(&tag, (std::string(edit->AttributeText() ? edit->AttributeText() : "") + ">").c_str());
  char* map = GetParam(&tag, "usemap", doc->Charset());
  free(tag.text);
  if (!map || !*map) {
    free(map);
    return nullptr;
  }
  std::string text = std::string("USEMAP=") + QuoteParamValue(map);
  free(map);
  return strdup(text.c_str());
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
// A null text equals another null but not an empty string, so a link without extra attributes and
// one with "" get separate records.
bool SameText(const char* a, const char* b) { return (!a && !b) || (a && b && strcmp(a, b) == 0); }

void FreeRecord(EditLinkRecord* r) {
  free(r->address);
  free(r->extra);
  delete r;
}
}  // namespace

// Records are freed whatever their reference count, so no pointer to a record may be used after
// its table is gone.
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

// Address and extra attributes together identify a link. A match gains a reference; otherwise a
// new record starts with one. Either way the caller owes one ReleaseLink. A null address gives
// null.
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
    // The set is ordered, so the lowest empty slot is taken first: with slots 1 and 3 of five
    // empty, the next new links go to 1, then 3, then a new slot 5.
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

// The last reference takes the record out of its slot and the address index before it is freed.
// The index lookup uses the record's current address, so whoever changes an address must rekey the
// record, as AdjustAllLinks does.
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
  // One trailing slash goes, and the root "/" stays as it is.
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
    // The stream takes over the descriptor only when fdopendir succeeds, so it is closed by hand
    // here; later closedir closes it.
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
      // The child descriptor is handed over and closed by the recursive call. The removal below is
      // tried even after a failure, and fails by itself if the directory is not empty.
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
  // The path itself must be a directory: a symbolic link or plain file gives -1 and stays. The
  // slash is stripped first because lstat would follow a link written with a trailing slash.
  if (lstat(plain, &st) == 0 && S_ISDIR(st.st_mode)) {
    int fd = open(plain, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      // The top directory's device is passed down unchanged, so every level is compared with it.
      result = EmptyDirectory(fd, st.st_dev);
      if (rmdir(plain) != 0) result = -1;
    }
  }
  free(plain);
  return result;
}
