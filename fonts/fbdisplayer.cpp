// Font displayers: the record the broker keeps per displayer, MIME strings
// and module identity strings, choice by MIME type and file extension,
// registration of objects, module files and font directories, and loading
// and idle unloading of displayer modules.
//
// Invariants: the default displayer is always the last of the broker's list;
// a record that is not usable (deleted or disabled) reports no name and is
// never called; records stay in the list for the rest of the run.
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "fonts/fbint.h"
#include "net/netfiletypes.h"
#include "runtime/frontend/feevents.h"
#include "runtime/rtio.h"
#include "runtime/rtlibrary.h"
#include "runtime/viewcontext.h"

namespace {

// Keeps the broker's displayer records, loads and unloads their modules, and decides which record
// answers for a MIME type. A module path enters through FbRegisterModule, which reuses a pending
// record or builds a new one, opens library, factory and object in that order, and copies what the
// object reports into the record. Later calls go through FbCallable, which loads the object again
// if the idle timer has dropped it. The type operations at the end find records by reported name
// or by their MIME entries, taking them in the order of the broker's list.
inline constexpr size_t kMaxPathItem = 4095;
// Bounds the recursion of ScanDirectory. An item of the font path is depth 0, so directories down
// to depth 32 are still read.
inline constexpr int kMaxScanDepth = 32;
inline constexpr uint32_t kIdleUnloadMs = 60000;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Trims and folds inner runs of white space to one space.
std::string Fold(std::string_view s) {
  std::string out;
  bool pendingSpace = false;
  for (char c : s) {
    if (IsSpace(c)) {
      // Leading white space sets no flag, and a trailing run is never written because the space is
      // added only ahead of a following character. So "  a \t b " gives "a b".
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out += c;
  }
  return out;
}

std::string StripSpace(std::string_view s) {
  std::string out;
  for (char c : s)
    if (!IsSpace(c)) out += c;
  return out;
}

bool SameNoCase(std::string_view a, const char* b) {
  // The lengths are compared first because the view need not end in a null character. A null b
  // matches nothing.
  return b && a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// When a type is listed twice the later entry counts. FbSupports chooses the same way, so the flag
// changed here is the one it reads.
FbMimeEntry* LastEntryOfType(FbDisplayer* d, const char* type) {
  FbMimeEntry* found = nullptr;
  for (FbMimeEntry& e : d->mimes)
    if (SameNoCase(e.type, type)) found = &e;
  return found;
}

// Changes a type the record already lists and never adds one. A deleted record or an unlisted type
// gives -1.
int SetTypeEnabled(FbDisplayer* d, const char* type, int enabled) {
  if (d->deleted) return -1;
  FbMimeEntry* e = LastEntryOfType(d, type);
  if (!e) return -1;
  e->enabled = enabled;
  return 0;
}

bool Examine(FbModuleFile& f, struct stat* st) { return !f.path.empty() && ::stat(f.path.c_str(), st) == 0; }

void TakeFromObject(FbDisplayer* d) {
  FB_Object* o = d->object;
  auto copy = [](const char* s) { return s ? std::string(s) : std::string(); };
  d->name = copy(FBC(o, FB_DisplayerObjectOps, displayerName));
  d->description = copy(FBC(o, FB_DisplayerObjectOps, displayerDescription));
  const char* mime = FBC(o, FB_DisplayerObjectOps, mimeString);
  // FbReadMimeString appends, so a record that is being refilled must have its old entries cleared
  // first, as FbRegisterModule does.
  if (mime && *mime) FbReadMimeString(mime, d->mimes);
  // The name may have changed, so FbIsDefault has to compare it again.
  d->isDefault = -1;
  FbRegisterExtensions(d);
}

// 0 or the linker's result; -1 for a bad module file.
int UnloadModule(FbDisplayer* d, bool force) {
  FbModuleFile& f = d->module;
  if (f.state < 0) return -1;
  if (!f.library) return 0;
  if (f.factory) {
    // Without force, a factory that answers a negative number keeps itself and its library, and
    // the call returns 0 with both still set.
    if (force || FBC(f.factory, FB_DisplayerFactoryOps, canUnload) >= 0) {
      FbRelease(f.factory);
      f.factory = nullptr;
    }
    if (f.factory) return 0;
  }
  // The factory came from this library, so it is released before the library is closed.
  int result = PR_LibraryClose(f.library);
  f.library = nullptr;
  return result;
}

// Drops the displayer object of a dynamic record (keeps its description).
void DropObject(FbDisplayer* d) {
  // Static records keep their object, since there is no module to create it from again.
  if (d->kind != 1 || !d->object) return;
  FbRelease(d->object);
  d->object = nullptr;
}

bool LoadObject(FbDisplayer* d) {
  // True also means "nothing to do": a static, unusable or already loaded record passes here. A
  // caller must not take true as proof that the object is set.
  if (d->kind != 1 || !FbUsable(d) || d->object) return true;
  FbModuleFile& f = d->module;
  if (!f.library) {
    f.library = PR_LibraryOpen(f.path.c_str());
    if (!f.library) {
      f.state = -2;
      return false;
    }
  }
  if (!f.factory) {
    auto entry = reinterpret_cast<FB_FactoryEntry>(PR_LibrarySymbol(FB_FACTORY_SYMBOL, f.library));
    if (!entry) {
      // The unload comes before the state turns negative, because UnloadModule returns at once for
      // a negative state and would leave the library open.
      UnloadModule(d, true);
      f.state = -2;
      return false;
    }
    f.factory = entry(nullptr);
    if (!f.factory) {
      UnloadModule(d, false);
      f.state = -2;
      return false;
    }
  }
  if (f.state < 0) return false;
  FB_Object* args[1] = {&d->broker->registry};
  d->object = FBC(f.factory, FB_DisplayerFactoryOps, createInstance, &kFbIdDisplayerObject, args, 1);
  if (!d->object) {
    // The factory exists by now, so its canUnload answer decides whether the library is closed
    // too.
    UnloadModule(d, false);
    return false;
  }
  return true;
}

void IdleTimerFired(void* closure) {
  auto* d = static_cast<FbDisplayer*>(closure);
  // The timer has fired, so its id is cleared first. Otherwise FbRearmIdleCheck would later try to
  // remove a timer that is gone.
  d->unloadTimer = 0;
  // Checked again at firing time, because FbAddEntry can add a live handle without stopping a
  // timer that is already running.
  if (d->openStreams > 0 || !d->liveHandles.empty() || d->kind != 1) return;
  // The object goes before its module. The name and MIME entries stay, so the record can still be
  // chosen and FbCallable loads it again.
  DropObject(d);
  UnloadModule(d, false);
}

// Builds a dynamic record for a module path; deleted when it cannot be used.
void FillFromPath(FbDisplayer* d, const char* path) {
  d->kind = 1;
  d->module.path = path;
  struct stat st;
  if (Examine(d->module, &st)) {
    d->module.modified = st.st_mtime;
    d->module.size = st.st_size;
    d->module.state = 1;
  } else {
    d->module.state = -1;
  }
  if (d->module.state < 0 || !LoadObject(d)) {
    // The mark is the message to FbRegisterModule, which destroys the record instead of listing
    // it.
    d->deleted = 1;
    return;
  }
  if (d->object) TakeFromObject(d);  // a disabled record stays unloaded
}

FbDisplayer* FindByName(FbBroker* b, const char* name) {
  if (!name) return nullptr;
  for (FbDisplayer* d : b->displayers) {
    const char* n = FbReportedName(d);
    if (n && std::strcmp(n, name) == 0) return d;
  }
  return nullptr;
}

const char** NameArray(FbBroker* b, bool (*want)(FbDisplayer*, const char*), const char* type) {
  if (b->displayers.empty()) return nullptr;
  // The zeroed extra slot ends the array with a null. The caller owns the array, but the strings
  // still belong to the records.
  auto** names = static_cast<const char**>(std::calloc(b->displayers.size() + 1, sizeof(char*)));
  if (!names) return nullptr;
  size_t n = 0;
  for (FbDisplayer* d : b->displayers) {
    const char* name = FbReportedName(d);
    if (name && want(d, type)) names[n++] = name;
  }
  // A search by type answers null when nothing fits. FbDisplayerNames passes a null type and so
  // gets an empty array instead.
  if (n == 0 && type) {
    std::free(names);
    return nullptr;
  }
  return names;
}

struct ScanState {
  FbBroker* broker;
  // Device and inode identify a directory whatever path led to it. The set is shared by all items
  // of one font path, so overlapping items are not scanned twice.
  std::set<std::pair<dev_t, ino_t>> visited;
};

bool HasModuleSuffix(const std::string& name) {
  static const char* const kSuffixes[] = {".dll", ".so", ".sl", ".dlm"};
  for (const char* s : kSuffixes) {
    size_t n = std::strlen(s);
    // The strict length test rejects a file named just ".so". Case counts, and "a.so.1" does not
    // match.
    if (name.size() > n && name.compare(name.size() - n, n, s) == 0) return true;
  }
  return false;
}

int ScanDirectory(ScanState& scan, const std::string& path, int depth) {
  struct stat st;
  if (depth > kMaxScanDepth || path.size() > kMaxPathItem || ::stat(path.c_str(), &st) != 0) return 0;
  // Symbolic links can make cycles: each directory is scanned once.
  if (!scan.visited.insert({st.st_dev, st.st_ino}).second) return 0;
  RtDir* dir = PR_DirOpen(path.c_str());
  if (!dir) return 0;
  int count = 0;
  while (RtDirEntry* entry = PR_DirRead(dir, RT_SKIP_BOTH)) {
    std::string name = entry->name;
    std::string child = path;
    if (child.empty() || child.back() != '/') child += '/';
    child += name;
    struct stat cs;
    // Directories are tested first, so one named "x.so" is entered and not registered as a module.
    if (::stat(child.c_str(), &cs) == 0 && S_ISDIR(cs.st_mode)) {
      count += ScanDirectory(scan, child, depth + 1);
    } else if (HasModuleSuffix(name)) {
      // Only modules that were really registered count; one that fails to load gives -1.
      if (FbRegisterModule(scan.broker, child.c_str()) >= 0) count++;
    }
  }
  PR_DirClose(dir);
  return count;
}

}  // namespace

// ---- records ------------------------------------------------------------------
const char* FbReportedName(const FbDisplayer* d) { return FbUsable(d) && !d->name.empty() ? d->name.c_str() : nullptr; }

bool FbIsDefault(FbDisplayer* d) {
  // Works on the stored name and not the reported one, so a disabled default displayer still keeps
  // its place at the end of the list.
  if (d->isDefault < 0) d->isDefault = d->name == kFbDefaultDisplayerName ? 1 : 0;
  return d->isDefault == 1;
}

FbDisplayer* FbNewDynamicRecord(FbBroker* b) {
  auto* d = new FbDisplayer;
  d->broker = b;
  d->kind = 1;
  return d;
}

void FbDestroyDisplayer(FbDisplayer* d) {
  if (!d) return;
  // The timer holds this record as its closure, so it must be gone before the record is deleted.
  if (d->unloadTimer) FE_TimerRemove(d->unloadTimer);
  FbCatalogEmpty(d->catalog);
  DropObject(d);
  UnloadModule(d, true);
  delete d;
}

bool FbEnsureLoaded(FbDisplayer* d) {
  if (LoadObject(d)) return true;
  // Marking the record deleted also stops later calls from trying the same load again.
  d->deleted = 1;
  return false;
}

FB_Object* FbCallable(FbDisplayer* d) {
  // This test has to come before loading, because LoadObject reports success for an unusable
  // record.
  if (!FbUsable(d)) return nullptr;
  if (!FbEnsureLoaded(d)) return nullptr;
  return d->object;
}

void FbRearmIdleCheck(FbDisplayer* d) {
  // Each call restarts the full wait. If streams or handles are still live, no timer is left
  // running at all.
  if (d->unloadTimer) {
    FE_TimerRemove(d->unloadTimer);
    d->unloadTimer = 0;
  }
  if (d->openStreams > 0 || !d->liveHandles.empty()) return;
  d->unloadTimer = FE_TimerAdd(IdleTimerFired, d, kIdleUnloadMs);
}

void FbForgetHandle(FbDisplayer* d, FB_FontHandle handle) {
  for (auto it = d->liveHandles.begin(); it != d->liveHandles.end(); ++it) {
    if (*it == handle) {
      // One occurrence is removed per call, because FbAddEntry adds the handle once for each font
      // entry that uses it.
      d->liveHandles.erase(it);
      return;
    }
  }
}

// ---- MIME strings and identities -------------------------------------------------
void FbReadMimeString(std::string_view s, std::vector<FbMimeEntry>& out) {
  // Reads entries of the form type:extensions:description:state, parted by ";". For example
  // "font/x: a, b :My Font:disable;" gives type "font/x", extensions "a,b", description "My Font"
  // and enabled 0.
  size_t i = 0;
  auto readUntil = [&](const char* stops) {
    size_t start = i;
    while (i < s.size() && !std::strchr(stops, s[i])) i++;
    return s.substr(start, i - start);
  };
  while (i < s.size()) {
    FbMimeEntry e;
    e.type = Fold(readUntil(":"));
    // A type with no ":" after it ends the reading; entries already read are kept.
    if (e.type.empty() || i >= s.size()) return;
    i++;  // ':'
    // White space is removed entirely, not folded, so that FbTypeForExtension can compare the
    // items between commas directly.
    e.extensions = StripSpace(readUntil(";:"));
    if (i < s.size() && s[i] == ':') {
      i++;
      e.description = Fold(readUntil(";:"));
      if (i < s.size() && s[i] == ':') {
        i++;
        std::string_view state = readUntil(";");
        // Other text, or a missing state field, leaves the entry enabled.
        if (state.substr(0, 7) == "disable") e.enabled = 0;
      }
    }
    out.push_back(std::move(e));
    if (i < s.size() && s[i] == ';') {
      i++;
      continue;
    }
    return;
  }
}

std::string FbWriteMimeString(const std::vector<FbMimeEntry>& entries) {
  std::string out;
  for (const FbMimeEntry& e : entries) {
    out += e.type;
    out += ':';
    // The single space stands for an empty field; FbReadMimeString strips it, so it reads back as
    // empty.
    out += e.extensions.empty() ? " " : e.extensions;
    out += ':';
    out += e.description.empty() ? " " : e.description;
    out += e.enabled ? ":enable;" : ":disable;";
  }
  return out;
}

std::string FbWriteIdentity(const FbModuleFile& f) {
  return f.path + ";" + std::to_string(f.modified) + ";" + std::to_string(f.size) + ";";
}

void FbReadIdentity(std::string_view text, FbModuleFile& f) {
  std::string fields[3];
  size_t field = 0;
  for (char c : text) {
    if (c == ';') {
      // The third ";" ends the record and later text is ignored, which also keeps the index within
      // the three fields.
      if (++field == 3) break;
    } else if (!IsSpace(c)) {
      fields[field] += c;
    }
  }
  f.path = fields[0];
  auto number = [](const std::string& s) -> int64_t {
    if (s.empty()) return -1;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    // Text left after the digits makes the field -1, the same as an empty field.
    return *end ? -1 : v;
  };
  f.modified = number(fields[1]);
  f.size = number(fields[2]);
  struct stat st;
  // The state tells only whether a non-empty file is there now. The recorded time and size are
  // compared later, in FbRegisterModule.
  f.state = Examine(f, &st) && st.st_size > 0 ? 1 : -1;
}

// ---- choice by type and extension -------------------------------------------------
int FbSupports(const FbDisplayer* d, const char* type) {
  // The result is 1 for an enabled type, 0 for a disabled type and -1 for an unlisted one. An
  // unusable record also gives 0.
  if (!FbUsable(d)) return 0;
  const FbMimeEntry* found = nullptr;
  for (const FbMimeEntry& e : d->mimes)
    if (SameNoCase(e.type, type)) found = &e;
  return found ? found->enabled : -1;
}

const char* FbTypeForExtension(const FbDisplayer* d, const char* extension) {
  if (!FbUsable(d) || !extension || !*extension) return nullptr;
  for (const FbMimeEntry& e : d->mimes) {
    std::string_view list = e.extensions;
    size_t start = 0;
    // With "ttf,otf" and "OTF", the first pass takes "ttf" and moves start to 4, and the second
    // takes "otf" and matches. An empty item cannot match, because the extension is not empty.
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      std::string_view item =
          list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      if (SameNoCase(item, extension)) return e.type.c_str();
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return nullptr;
}

void FbRegisterExtensions(FbDisplayer* d) {
  if (d->deleted) return;
  for (const FbMimeEntry& e : d->mimes) NET_SetTypeExtensions(e.type.c_str(), e.extensions.c_str());
}

// ---- registration ------------------------------------------------------------------
int FbRegisterRecord(FbBroker* b, FbDisplayer* d) {
  b->displayers.push_back(d);
  for (size_t i = 0; i < b->displayers.size(); i++) {
    if (FbIsDefault(b->displayers[i])) {
      // Adding B to [A, default] first gives [A, default, B]; the default is then moved to make
      // [A, B, default]. Running this after each addition means one move is enough.
      if (i + 1 != b->displayers.size()) {
        FbDisplayer* def = b->displayers[i];
        b->displayers.erase(b->displayers.begin() + static_cast<long>(i));
        b->displayers.push_back(def);
      }
      break;
    }
  }
  return 0;
}

int32_t FbRegisterDisplayer(FbBroker* b, FB_Object* object) {
  if (!object) return -1;
  auto* d = new FbDisplayer;
  d->broker = b;
  d->kind = 0;
  // The pointer is stored without adding a reference.
  d->object = object;
  TakeFromObject(d);
  return FbRegisterRecord(b, d);
}

int32_t FbRegisterModule(FbBroker* b, const char* path) {
  if (!path) return -1;
  FbDisplayer* d = nullptr;
  for (auto it = b->pending.begin(); it != b->pending.end(); ++it) {
    if ((*it)->module.path == path) {
      d = *it;
      b->pending.erase(it);
      break;
    }
  }
  if (d) {
    struct stat st;
    bool examined = Examine(d->module, &st);
    // An unchanged file keeps its recorded name and types, and its module is not loaded until it
    // is needed. A different time or size makes the record be built afresh.
    if (d->module.state < 0 || !examined || st.st_mtime != d->module.modified || st.st_size != d->module.size) {
      d->name.clear();
      d->description.clear();
      d->mimes.clear();
      // The catalog described the old file, so it goes together with the name and types.
      FbCatalogEmpty(d->catalog);
      d->deleted = 0;
      d->isDefault = -1;
      DropObject(d);
      UnloadModule(d, true);
      d->module.state = 0;
      FillFromPath(d, path);
    }
  } else {
    d = FbNewDynamicRecord(b);
    FillFromPath(d, path);
  }
  if (d->deleted) {
    FbDestroyDisplayer(d);
    return -1;
  }
  return FbRegisterRecord(b, d);
}

int32_t FbScanFontPath(FbBroker* b, const char* list) {
  if (!list) return 0;
  ScanState scan{b, {}};
  int count = 0;
  std::string_view rest = list;
  while (true) {
    size_t semi = rest.find(';');
    std::string item = Fold(rest.substr(0, semi));
    if (item.size() > kMaxPathItem) item.clear();
    if (!item.empty() && item[0] == '~') {
      const char* home = std::getenv("HOME");
      // With HOME "/u", "~/fonts" has 7 characters, so the check is 2 + 7 - 1 = 8, the length of
      // "/u/fonts". Without HOME the item keeps its "~".
      if (home && *home && std::strlen(home) + item.size() - 1 <= kMaxPathItem) item = home + item.substr(1);
    }
    if (!item.empty()) count += ScanDirectory(scan, item, 0);
    if (semi == std::string_view::npos) break;
    rest = rest.substr(semi + 1);
  }
  return count;
}

// ---- utility operations on displayers --------------------------------------------
const char** FbDisplayerNames(FbBroker* b) {
  return NameArray(
      b, [](FbDisplayer*, const char*) { return true; }, nullptr);
}

int32_t FbIsDisplayerUsable(FbBroker* b, const char* name) { return FindByName(b, name) ? 1 : -2; }

const char** FbDisplayersForType(FbBroker* b, const char* type) {
  // A null type becomes an empty string, so NameArray treats the call as a search by type.
  return NameArray(
      b, [](FbDisplayer* d, const char* t) { return FbSupports(d, t) > 0; }, type ? type : "");
}

const char* FbDisplayerForType(FbBroker* b, const char* type) {
  for (FbDisplayer* d : b->displayers)
    if (FbSupports(d, type) > 0) return FbReportedName(d);
  // No record has the type enabled, so this lookup may change state: it turns the type on in a
  // record where it was off.
  FbDisplayer* first = nullptr;
  for (FbDisplayer* d : b->displayers) {
    if (FbSupports(d, type) == 0) {
      first = d;
      break;
    }
  }
  if (!first) return nullptr;
  if (SetTypeEnabled(first, type, 1) == 0) return FbReportedName(first);
  // The first candidate can be a deleted record, for which FbSupports also gives 0 but enabling
  // fails, so the others are tried.
  for (FbDisplayer* d : b->displayers)
    if (FbSupports(d, type) == 0 && SetTypeEnabled(d, type, 1) == 0) return FbReportedName(d);
  return nullptr;
}

int32_t FbEnableDisplayer(FbBroker* b, const char* name, bool enable) {
  FbDisplayer* d = FindByName(b, name);
  if (!d) return -2;
  if (d->deleted) return -1;
  d->disabled = enable ? 0 : 1;
  return 0;
}

int32_t FbEnableTypeExclusively(FbBroker* b, const char* name, const char* type) {
  FbDisplayer* d = FindByName(b, name);
  if (!d) return -2;
  // Enabling comes first: if the displayer does not list the type, the call ends before any other
  // record is touched.
  if (SetTypeEnabled(d, type, 1) != 0) return -1;
  for (FbDisplayer* other : b->displayers) {
    const char* n = FbReportedName(other);
    // Records with no reported name, and those sharing the target's name, keep their setting.
    if (other != d && n && std::strcmp(n, name) != 0) SetTypeEnabled(other, type, 0);
  }
  return 0;
}

int32_t FbDisableType(FbBroker* b, const char* name, const char* type) {
  FbDisplayer* d = FindByName(b, name);
  if (!d) return -2;
  return SetTypeEnabled(d, type, 0) == 0 ? 0 : -1;
}
