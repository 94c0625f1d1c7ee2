// Security modules: the module list with the built-in module, loading
// modules and making their slots, the security-module database that keeps
// them between runs, and the default lists and slot choice per mechanism.
//
// The database is a hash file of records keyed by the module's name; every
// record is written field by field, big-endian. A file that exists but will
// not open is moved aside and reported, never truncated.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <db.h>

#include "runtime/rtlibrary.h"
#include "security/token/p11wrap.h"
#include "security/token/secerr.h"
#include "security/token/tokenlock.h"

namespace {

// The lock is taken again by a thread that already holds it: P11W_FindModuleByName, for one, calls
// P11W_AddRefModule inside its own guard. It therefore has to stay re-entrant.
SecLock& ListLock() {
  static SecLock lock("security-modules");
  return lock;
}

// Each element owns one reference to its module. The built-in module carries a second one for
// gInternal, so it survives the removal of its list element.
SecModuleListElement* gList = nullptr;
SecModule* gInternal = nullptr;
// An empty path means there is no database: OpenDb then returns null, so reads give an empty list
// and writes fail.
std::string gDbPath;
// Counting starts at 1 because P11W_UnloadModule puts 0 back as the ID of a module that is not
// loaded.
uint32_t gNextModuleID = 1;
// While held, a record written to a database file that is not there yet
// waits in the module itself (start-up's records are derived from the
// preferences each run); the next other write, or the release, writes it.
bool gHoldNewFile = false;
SecModule* gHeldModule = nullptr;

const char kInternalName[] = "Corvanis Internal PKCS #11 Module";
const char kFipsName[] = "Corvanis Internal FIPS PKCS #11 Module";
// By the rows below this is RSA 0x1, DSA 0x2, RC2 0x4, RC4 0x8, DES 0x10, SHA-1 0x100, MD5 0x200,
// MD2 0x400 and random numbers 0x80000000. DH, RC5 and SKIPJACK are left out.
constexpr uint32_t kBuiltinDefaults = 0x8000071F;

struct DefaultRow {
  const char* name;
  uint32_t bit;
  CK_MECHANISM_TYPE mech;
};
// The position is the row number callers pass to P11W_DefaultFunction and P11W_SetDefaultFlag, and
// the bit is stored in the database, so neither may change. The mechanism serves to find the
// default list; the rows for 0x1002 and -1 have none and act through their flag alone.
const DefaultRow kDefaultRows[13] = {
    {"RSA", 0x1, 0x1},
    {"DSA", 0x2, 0x11},
    {"DH", 0x20, 0x21},
    {"RC2", 0x4, 0x102},
    {"RC4", 0x8, 0x111},
    {"DES", 0x10, 0x122},
    {"RC5", 0x80, 0x332},
    {"SHA-1", 0x100, 0x220},
    {"MD5", 0x200, 0x210},
    {"MD2", 0x400, 0x200},
    {"SKIPJACK", 0x40, 0x1002},
    {"Publicly-readable certs", 0x10000000, CK_MECHANISM_TYPE(-1)},
    {"Random Num Generator", 0x80000000, P11W_RANDOM_MECHANISM},
};

enum { L_RSA, L_DSA, L_DH, L_RC2, L_RC4, L_DES, L_MD2, L_MD5, L_SHA1, L_RC5, L_IDEA, L_RANDOM, L_COUNT };
SecSlotList gDefaults[L_COUNT];

// Related mechanisms share one list: 0x121, 0x122, 0x132 and 0x133 all lead to L_DES. A result of
// -1 means that no default list exists, which P11W_DefaultList turns into null.
int ListIndex(CK_MECHANISM_TYPE m) {
  switch (m) {
    case 0x1:
    case 0x3: return L_RSA;
    case 0x11: return L_DSA;
    case 0x20:
    case 0x21: return L_DH;
    case 0x101:
    case 0x102: return L_RC2;
    case 0x111: return L_RC4;
    case 0x121:
    case 0x122:
    case 0x132:
    case 0x133: return L_DES;
    case 0x200: return L_MD2;
    case 0x210: return L_MD5;
    case 0x220: return L_SHA1;
    case 0x332: return L_RC5;
    case 0x341:
    case 0x342: return L_IDEA;
    case P11W_RANDOM_MECHANISM: return L_RANDOM;
    default: return -1;
  }
}

void Put16(std::string& s, uint32_t v) {
  s += char(v >> 8);
  s += char(v);
}
// High half first, so 0x8000071F becomes the bytes 80 00 07 1F, whatever the byte order of the
// machine.
void Put32(std::string& s, uint32_t v) {
  Put16(s, v >> 16);
  Put16(s, v & 0xffff);
}
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Get32(const uint8_t* p) { return Get16(p) << 16 | Get16(p + 2); }

// The text need not be zero-terminated, since n gives its length and the terminator is added here.
// The copy lives as long as the pool and is not freed by itself.
char* PoolText(ArenaPool* pool, const char* text, size_t n) {
  auto* p = static_cast<char*>(SPOOL_Alloc(pool, n + 1));
  if (!p) return nullptr;
  std::memcpy(p, text, n);
  p[n] = 0;
  return p;
}

// Through the library's own interface, not its 1.85 one: a 1.85 close
// syncs the file three more times after the sync that follows every write
// (each write cost four fdatasync, one of them on a reopened descriptor).
DB* OpenHash(const char* path, uint32_t flags) {
  DB* db = nullptr;
  if (db_create(&db, nullptr, 0) != 0) return nullptr;
  // Failures are ours to report (an unreadable file is moved aside).
  db->set_errcall(db, [](const DB_ENV*, const char*, const char*) {});
  if (db->open(db, nullptr, path, nullptr, DB_HASH, flags, 0600) != 0) {
    // A handle from db_create has to be closed even when open failed, or it leaks.
    db->close(db, DB_NOSYNC);
    return nullptr;
  }
  return db;
}

// Every write syncs before it closes, so the close need not sync again.
void CloseDb(DB* db) { db->close(db, DB_NOSYNC); }

// Reading does not create a file: a missing one gives null. Writing tries the existing file first
// and creates one only when nothing is left at the path; DB_EXCL makes that creation fail if a
// file has appeared there in the meantime.
DB* OpenDb(bool write) {
  if (gDbPath.empty()) return nullptr;
  const char* path = gDbPath.c_str();
  DB* db = OpenHash(path, write ? 0 : DB_RDONLY);
  if (db || !write) return db;
  struct stat st;
  if (stat(path, &st) == 0) {
    // An existing file that will not open is kept for the user, not erased.
    std::string aside = gDbPath + ".unreadable";
    // If the old file cannot be moved, the write is given up here, because going on would try to
    // create a database at a path still in use.
    if (rename(path, aside.c_str()) != 0) return nullptr;
    std::fprintf(stderr, "secmodule: %s could not be opened; moved to %s\n", path, aside.c_str());
  }
  // The library writes a new file under a temporary name, syncs it and
  // renames it into place: the new file is synced at once.
  return OpenHash(path, DB_CREATE | DB_EXCL);
}

// Berkeley DB requires unused DBT fields to be zero, hence the memset. The bytes are borrowed, so
// they must outlive the call that uses the DBT.
DBT Datum(const void* data, size_t size) {
  DBT d;
  std::memset(&d, 0, sizeof d);
  d.data = const_cast<void*>(data);
  d.size = uint32_t(size);
  return d;
}

void ApplyDefaultsForLoad(SecModule* m, SecSlot* slot) { P11W_ApplySlotDefaults(slot, m->defaults, m->defaultCount); }

// The element takes over the caller's reference to the module; none is added here.
void AppendElement(SecModule* m) {
  auto* e = static_cast<SecModuleListElement*>(SMEM_ZAlloc(sizeof(SecModuleListElement)));
  if (!e) return;
  e->module = m;
  SecModuleListElement** p = &gList;
  while (*p) p = &(*p)->next;
  *p = e;
}

}  // namespace

// ---- module records ----
SecModule* P11W_NewModule() {
  // The module structure is allocated from its own pool, together with its strings, rows and slot
  // array. Freeing the pool therefore frees the module too, and m must not be touched afterwards.
  ArenaPool* pool = SPOOL_New(SPOOL_CHUNK_SMALL);
  if (!pool) return nullptr;
  auto* m = static_cast<SecModule*>(SPOOL_ZAlloc(pool, sizeof(SecModule)));
  if (!m) {
    SPOOL_Free(pool);
    return nullptr;
  }
  m->pool = pool;
  m->refCount = 1;
  return m;
}

static SecModule* NewBuiltin(bool fips) {
  SecModule* m = P11W_NewModule();
  if (!m) return nullptr;
  m->internal = 1;
  m->fips = fips;
  const char* name = fips ? kFipsName : kInternalName;
  m->commonName = PoolText(m->pool, name, std::strlen(name));
  m->defaults = static_cast<SecSlotDefaultRow*>(SPOOL_ZAlloc(m->pool, sizeof(SecSlotDefaultRow)));
  if (!m->commonName || !m->defaults) {
    SPOOL_Free(m->pool);
    return nullptr;
  }
  // The row names slot 3 for the FIPS module and slot 1 for the other, with askPassword -1 and a
  // timeout of 30. It takes effect when loading creates a slot with that ID.
  m->defaults[0] = {CK_SLOT_ID(fips ? 3 : 1), kBuiltinDefaults, -1, 30};
  m->defaultCount = 1;
  return m;
}

SecModule* P11W_NewInternalModule() { return NewBuiltin(false); }
SecModule* P11W_NewFipsModule() { return NewBuiltin(true); }

SecModule* P11W_AddRefModule(SecModule* m) {
  SecLockGuard g(ListLock());
  m->refCount++;
  return m;
}

// Unloading comes first because it still reads the function list and library handle from the
// module, which the pool takes with it.
static void FreeModule(SecModule* m) {
  if (m->loaded) P11W_UnloadModule(m);
  SPOOL_Free(m->pool);
}

// A module is freed when both its references and its slots are gone. This handles the case where
// the slots go last, and P11W_ReleaseModule the case where no slot is left when the last reference
// goes.
void P11W_ModuleSlotGone(SecModule* m) {
  if (--m->slotCount == 0 && m->refCount <= 0) FreeModule(m);
}

void P11W_ReleaseModule(SecModule* m) {
  if (!m) return;
  SecLockGuard g(ListLock());
  if (--m->refCount > 0) return;
  if (m->slotCount == 0) {
    FreeModule(m);
    return;
  }
  // P11W_ModuleSlotGone lowers slotCount and can free the module with its slot array, so the loops
  // work from copies. The last read of the array happens before the last slot is released.
  int n = m->slotCount;
  SecSlot** slots = m->slots;
  // Elements of the default lists hold slot references of their own, which would keep the slots,
  // and through them the module, alive.
  for (int i = 0; i < n; i++)
    if (!slots[i]->disabled) P11W_ClearDefaults(slots[i]);
  for (int i = 0; i < n; i++) P11W_ReleaseSlot(slots[i]);
}

// Finds the function list, initialises the library, makes the slots and hands them the stored
// settings. Loading a loaded module is a harmless 0; on -1 the module stays unloaded and still
// belongs to the caller.
int P11W_LoadModule(SecModule* m) {
  if (m->loaded) return 0;
  if (m->internal) {
    m->getFunctionList = m->fips ? P11W_FipsFunctionList : P11W_InternalFunctionList;
  } else if (!m->getFunctionList) {
    if (!m->libraryPath || !*m->libraryPath) return -1;
    std::string path = m->libraryPath;
    m->library = PR_LibraryOpen(path.c_str());
    if (!m->library) return -1;
    m->getFunctionList =
        reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR)>(PR_LibrarySymbol("C_GetFunctionList", m->library));
    if (!m->getFunctionList) {
      PR_LibraryClose(m->library);
      m->library = nullptr;
      return -1;
    }
  }
  // C_Finalize may follow only a successful C_Initialize, so the steps up to that call pass false
  // and the later ones true. The library is closed last, since the finalize code lives in it.
  auto fail = [&](bool finalize) {
    if (finalize) m->functionList->C_Finalize(nullptr);
    m->functionList = nullptr;
    if (m->library) PR_LibraryClose(m->library);
    m->library = nullptr;
    return -1;
  };
  if (m->getFunctionList(&m->functionList) != CKR_OK || !m->functionList) return fail(false);
  if (m->functionList->C_Initialize(nullptr) != CKR_OK) return fail(false);
  CK_INFO info;
  // Any 2.x interface is accepted, so 2.40 passes and 3.0 is refused.
  if (m->functionList->C_GetInfo(&info) != CKR_OK || info.cryptokiVersion.major != 2) return fail(true);
  if (!m->commonName || !*m->commonName) {
    // PKCS #11 pads this 32-byte field with blanks and does not terminate it. A nine-letter
    // description is followed by 23 blanks, so n stops at 9.
    size_t n = 32;
    while (n > 0 && info.libraryDescription[n - 1] == ' ') n--;
    m->commonName = PoolText(m->pool, reinterpret_cast<const char*>(info.libraryDescription), n);
    if (!m->commonName) return fail(true);
  }
  CK_ULONG count = 0;
  // A module that cannot list its slots still counts as loaded, with slotCount left at 0.
  if (m->functionList->C_GetSlotList(CK_FALSE, nullptr, &count) != CKR_OK) {
    m->loaded = 1;
    m->moduleID = gNextModuleID++;
    return 0;
  }
  // One entry is kept even for a count of 0, so that data() is not null; a null pointer would make
  // C_GetSlotList report the count again instead of filling the array.
  std::vector<CK_SLOT_ID> ids(count ? count : 1);
  m->slots = static_cast<SecSlot**>(SPOOL_ZAlloc(m->pool, (count ? count : 1) * sizeof(SecSlot*)));
  // The second call updates count, so if slots have vanished since the first call, the loops below
  // run over the smaller number.
  if (!m->slots || m->functionList->C_GetSlotList(CK_FALSE, ids.data(), &count) != CKR_OK) return fail(true);
  for (CK_ULONG i = 0; i < count; i++) {
    SecSlot* s = P11W_NewSlot();
    if (!s) {
      for (CK_ULONG j = 0; j < i; j++) SMEM_Free(m->slots[j]);
      m->slots = nullptr;
      return fail(true);
    }
    m->slots[i] = s;
  }
  // Set only once every slot exists, so a load that fails earlier leaves no partly filled array
  // for P11W_ReleaseModule to walk.
  m->slotCount = int(count);
  for (CK_ULONG i = 0; i < count; i++) {
    // This comes before the defaults are applied, because they are matched by slotID and skip the
    // lists for a disabled slot.
    P11W_InitSlot(m, ids[i], m->slots[i]);
    m->slots[i]->module = m;
    ApplyDefaultsForLoad(m, m->slots[i]);
  }
  // From here the slots carry the settings and the rows are spent. P11W_EncodeModuleRecord follows
  // the same rule: it reads the slots if there are any, and the rows otherwise.
  m->defaultCount = 0;
  m->loaded = 1;
  m->moduleID = gNextModuleID++;
  return 0;
}

// The slots are left in place; what ends is the library's session with its caller. C_Finalize has
// to run before the library that contains it is closed.
int P11W_UnloadModule(SecModule* m) {
  if (!m->loaded) return -1;
  if (m->functionList) m->functionList->C_Finalize(nullptr);
  m->moduleID = 0;
  m->loaded = 0;
  if (m->library) PR_LibraryClose(m->library);
  m->library = nullptr;
  return 0;
}

// ---- the module list ----
// Digests may be asked for before security start-up names the database; the
// list made then has only the built-in module. The database read later is
// merged into it: the built-in record's slot settings go to the slots that
// exist, the other modules are added behind it.
static void MergeDatabase(const char* dbPath) {
  // The path has to be set first, because P11W_ReadModuleDatabase opens whatever gDbPath names.
  gDbPath = dbPath;
  SecModuleListElement* read = P11W_ReadModuleDatabase();
  bool sawInternal = false;
  while (read) {
    SecModuleListElement* e = read;
    read = e->next;
    // Cut off from the rest, or appending this element to gList would bring all unread elements
    // along with it.
    e->next = nullptr;
    SecModule* m = e->module;
    if (m->internal) {
      if (!sawInternal && gInternal)
        for (int i = 0; i < gInternal->slotCount; i++) {
          SecSlot* slot = gInternal->slots[i];
          // P11W_ApplySlotDefaults adds to the lists without looking for duplicates, so the old
          // entries go first. Zeroing the flags as well leaves a slot without a row in the record
          // with no defaults.
          P11W_ClearDefaults(slot);
          slot->defaultFlags = 0;
          P11W_ApplySlotDefaults(slot, m->defaults, m->defaultCount);
        }
      sawInternal = true;
      // This module was never loaded; it only carried the settings from the record, and they have
      // now been copied to the slots.
      P11W_ReleaseModule(m);
      SMEM_Free(e);
      continue;
    }
    SecModuleListElement** p = &gList;
    while (*p) p = &(*p)->next;
    *p = e;
    P11W_LoadModule(m);
  }
  if (!sawInternal && gInternal) P11W_WriteModuleRecord(gInternal);
}

// The first call builds the list. A later one does nothing unless it brings a database path and
// none was known before; it then merges that database.
void P11W_InitModuleList(const char* dbPath) {
  SecLockGuard g(ListLock());
  if (gList || gInternal) {
    if (gDbPath.empty() && dbPath && *dbPath) MergeDatabase(dbPath);
    return;
  }
  gDbPath = dbPath ? dbPath : "";
  gList = P11W_ReadModuleDatabase();
  for (SecModuleListElement* e = gList; e; e = e->next)
    if (e->module->internal) {
      gInternal = P11W_AddRefModule(e->module);
      break;
    }
  if (!gInternal) {
    SecModule* m = P11W_NewInternalModule();
    if (m) {
      auto* e = static_cast<SecModuleListElement*>(SMEM_ZAlloc(sizeof(SecModuleListElement)));
      if (e) {
        e->module = m;
        // A new built-in module goes to the head of the list, in front of what the database held.
        e->next = gList;
        gList = e;
        gInternal = P11W_AddRefModule(m);
        // Written before loading, while slotCount is 0, so the record gets its settings from the
        // single row made by NewBuiltin.
        P11W_WriteModuleRecord(m);
      }
    }
  }
  // On failure only the reference held by gInternal is dropped; the list element keeps the module.
  if (gInternal && P11W_LoadModule(gInternal) != 0) {
    P11W_ReleaseModule(gInternal);
    gInternal = nullptr;
  }
  for (SecModuleListElement* e = gList; e; e = e->next)
    if (!e->module->internal) P11W_LoadModule(e->module);
}

// Makes a list without a database if there is none yet. The pointer comes without a reference of
// its own, so the caller must not release it.
SecModule* P11W_InternalModule() {
  SecLockGuard g(ListLock());
  if (!gInternal && !gList) P11W_InitModuleList(nullptr);
  return gInternal;
}

// Takes no lock and adds no references: hold P11W_ModuleListLock while walking the list.
SecModuleListElement* P11W_ModuleList() { return gList; }

SecLock* P11W_ModuleListLock() { return &ListLock(); }

void P11W_ShutdownModuleListForTest() {
  SecLockGuard g(ListLock());
  SecModuleListElement* e = gList;
  gList = nullptr;
  SecModule* internal = gInternal;
  gInternal = nullptr;
  while (e) {
    SecModuleListElement* next = e->next;
    P11W_ReleaseModule(e->module);
    SMEM_Free(e);
    e = next;
  }
  if (internal) P11W_ReleaseModule(internal);
  // Whatever the modules' release has left in the default lists still holds slot references; they
  // are dropped here.
  for (SecSlotList& l : gDefaults)
    while (l.head) P11W_SlotListRemove(&l, l.head);
  gDbPath.clear();
  if (gHeldModule) P11W_ReleaseModule(gHeldModule);
  gHeldModule = nullptr;
  gHoldNewFile = false;
}

// The caller gets a reference and has to release it.
SecModule* P11W_FindModuleByName(const char* name) {
  SecLockGuard g(ListLock());
  for (SecModuleListElement* e = gList; e; e = e->next)
    if (e->module->commonName && std::strcmp(e->module->commonName, name) == 0) return P11W_AddRefModule(e->module);
  return nullptr;
}

// Callers use 0x08000000 for random numbers where the table has 0x80000000, so 0x08000001 becomes
// 0x80000001. The other bits pass unchanged.
uint32_t P11W_PublicToInternalFlags(uint32_t flags) {
  if (flags & 0x08000000) return (flags & ~0x08000000u) | 0x80000000u;
  return flags;
}

// Returns -2 if the name is already in the list and -1 for other failures. A null name is filled
// in during loading from the library's description.
int P11W_AddModule(const char* name, const char* path, uint32_t mechFlags, uint32_t cipherFlags) {
  SecLockGuard g(ListLock());
  SecModule* m = P11W_NewModule();
  if (!m) return -1;
  if (name) m->commonName = PoolText(m->pool, name, std::strlen(name));
  if (path) m->libraryPath = PoolText(m->pool, path, std::strlen(path));
  if (!path || !*path) {
    P11W_ReleaseModule(m);
    return -1;
  }
  for (SecModuleListElement* e = gList; e; e = e->next)
    if (name && e->module->commonName && std::strcmp(e->module->commonName, name) == 0) {
      P11W_ReleaseModule(m);
      return -2;
    }
  if (P11W_LoadModule(m) != 0) {
    P11W_ReleaseModule(m);
    return -1;
  }
  P11W_WriteModuleRecord(m);
  // The list takes over the reference from P11W_NewModule, which is why the success path releases
  // nothing.
  AppendElement(m);
  m->cipherFlags = cipherFlags;
  for (int i = 0; i < m->slotCount; i++) {
    // Every row is set or cleared explicitly, so mechFlags 0x80000001 leaves a new slot on the RSA
    // and random lists and takes it off the others.
    for (int row = 0; row < 13; row++) P11W_SetDefaultFlag(m->slots[i], row, (mechFlags & kDefaultRows[row].bit) != 0);
    if (mechFlags & 0x40000000) P11W_DisableSlot(m->slots[i]);
  }
  // The record is replaced because the cipher flags and slot flags changed after the first write.
  // A -1 here concerns the database only: the module is already loaded and in the list.
  return P11W_DeleteModuleRecord(m) == 0 && P11W_WriteModuleRecord(m) == 0 ? 0 : -1;
}

// The built-in module cannot be deleted; kind tells the caller why, with 1 for the normal one and
// 2 for FIPS. It stays 0 in all other cases.
int P11W_DeleteModule(const char* name, int* kind) {
  SecLockGuard g(ListLock());
  *kind = 0;
  for (SecModuleListElement** p = &gList; *p; p = &(*p)->next) {
    SecModule* m = (*p)->module;
    if (!m->commonName || std::strcmp(m->commonName, name) != 0) continue;
    if (m->internal) {
      *kind = m->fips ? 2 : 1;
      return -1;
    }
    SecModuleListElement* e = *p;
    *p = e->next;
    // The database key is the module's name, which lives in its pool, so the record has to go
    // before the reference does.
    P11W_DeleteModuleRecord(m);
    P11W_ReleaseModule(m);
    SMEM_Free(e);
    return 0;
  }
  return -1;
}

// Turning FIPS mode on or off: the built-in module of the other kind takes
// the old one's place in the list and in the database.
int P11W_SwitchInternalModule(const char* name) {
  // The name must be that of the built-in module now in the list. The old element is unlinked
  // first; if the new module cannot be made or loaded, it is put back at the end of the list.
  SecLockGuard g(ListLock());
  SecModuleListElement** p = &gList;
  while (*p && !((*p)->module->commonName && name && std::strcmp((*p)->module->commonName, name) == 0)) p = &(*p)->next;
  if (!*p || !(*p)->module->internal) return -1;
  SecModuleListElement* old = *p;
  *p = old->next;
  old->next = nullptr;
  SecModule* next = old->module->fips ? P11W_NewInternalModule() : P11W_NewFipsModule();
  if (!next || P11W_LoadModule(next) != 0) {
    if (next) P11W_ReleaseModule(next);
    SecModuleListElement** end = &gList;
    while (*end) end = &(*end)->next;
    *end = old;
    return -1;
  }
  P11W_WriteModuleRecord(next);
  AppendElement(next);
  SecModule* was = gInternal;
  // The new module now has two references, one for its list element and one for gInternal. The old
  // one loses the same two, here and after its record is deleted.
  gInternal = P11W_AddRefModule(next);
  if (was) P11W_ReleaseModule(was);
  // The new record was written before this, so an interruption between the two leaves both records
  // rather than none.
  P11W_DeleteModuleRecord(old->module);
  P11W_ReleaseModule(old->module);
  SMEM_Free(old);
  return 0;
}

int P11W_IsFipsMode() {
  SecModule* m = P11W_InternalModule();
  return m ? m->fips : 0;
}

// ---- records ----
int P11W_EncodeModuleRecord(const SecModule* m, SecDatum* out) {
  std::string name = m->commonName ? m->commonName : "";
  std::string path = m->libraryPath ? m->libraryPath : "";
  if (name.size() > 0xffff || path.size() > 0xffff) return -1;
  std::string s;
  s += char(0);
  s += char(4);
  Put16(s, 16);
  // Offset of the row count: 16 for the header, two 2-byte lengths and both texts. The 33-letter
  // normal built-in name without a path gives 53, and with one row the record is 53 + 2 + 32 = 87
  // bytes long.
  Put16(s, uint32_t(20 + name.size() + path.size()));
  s += char(m->internal ? 1 : 0);
  s += char(m->fips ? 1 : 0);
  Put32(s, m->cipherFlags);
  Put32(s, m->reservedFlags);
  Put16(s, uint32_t(name.size()));
  s += name;
  Put16(s, uint32_t(path.size()));
  s += path;
  std::vector<SecSlotDefaultRow> rows;
  if (m->slotCount > 0) {
    for (int i = 0; i < m->slotCount; i++) {
      const SecSlot* sl = m->slots[i];
      // Slots without any flag are not stored, so their password and timeout settings are not kept
      // either.
      if (sl->defaultFlags) rows.push_back({sl->slotID, sl->defaultFlags, sl->askPassword, sl->timeout});
    }
  } else {
    rows.assign(m->defaults, m->defaults + m->defaultCount);
  }
  Put16(s, uint32_t(rows.size()));
  for (const auto& r : rows) {
    Put32(s, uint32_t(r.slotID));
    Put32(s, r.defaultFlags);
    Put32(s, uint32_t(r.timeout));
    // One byte holds the value, with 0xFF standing for -1; the decoder reverses this. With the
    // three 32-bit fields before it and 19 zero bytes after it, the row is 32 bytes long.
    s += char(r.askPassword == -1 ? 0xFF : uint8_t(r.askPassword));
    s.append(19, '\0');
  }
  if (!SDATUM_Alloc(nullptr, out, uint32_t(s.size()))) return -1;
  std::memcpy(out->data, s.data(), s.size());
  out->len = uint32_t(s.size());
  return 0;
}

SecModule* P11W_DecodeModuleRecord(const uint8_t* d, uint32_t len) {
  // Every offset and length is checked against the record's end.
  if (len < 20) return nullptr;
  // The smallest record is 20 bytes, a header and two empty texts, so the fixed fields up to byte
  // 15 can be read without another check.
  uint32_t nameOff = Get16(d + 2), slotOff = Get16(d + 4);
  if (nameOff + 2 > len) return nullptr;
  uint32_t nameLen = Get16(d + nameOff);
  if (nameOff + 2 + nameLen + 2 > len) return nullptr;
  uint32_t pathLen = Get16(d + nameOff + 2 + nameLen);
  if (nameOff + 4 + nameLen + pathLen > len) return nullptr;
  if (slotOff + 2 > len) return nullptr;
  uint32_t count = Get16(d + slotOff);
  // With the row count at 53 and a length of 87, one row ends exactly at the end and passes; a
  // count of 2 would need 119 bytes and is refused.
  if (slotOff + 2 + uint64_t(count) * 32 > len) return nullptr;
  SecModule* m = P11W_NewModule();
  if (!m) return nullptr;
  m->internal = d[6] != 0;
  m->fips = d[7] != 0;
  m->cipherFlags = Get32(d + 8);
  m->reservedFlags = Get32(d + 12);
  m->commonName = PoolText(m->pool, reinterpret_cast<const char*>(d + nameOff + 2), nameLen);
  if (pathLen) m->libraryPath = PoolText(m->pool, reinterpret_cast<const char*>(d + nameOff + 4 + nameLen), pathLen);
  m->defaults = static_cast<SecSlotDefaultRow*>(SPOOL_ZAlloc(m->pool, (count ? count : 1) * sizeof(SecSlotDefaultRow)));
  if (!m->commonName || (pathLen && !m->libraryPath) || !m->defaults) {
    SPOOL_Free(m->pool);
    return nullptr;
  }
  // Built-in records with format bytes 0 and 3 or lower get the standard defaults added to each
  // row except that of slot 2. Stored flags of 0x20 become 0x8000073F.
  bool old = m->internal && d[0] == 0 && d[1] <= 3;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t* e = d + slotOff + 2 + 32 * i;
    SecSlotDefaultRow& r = m->defaults[i];
    r.slotID = Get32(e);
    r.defaultFlags = Get32(e + 4);
    r.timeout = int(Get32(e + 8));
    r.askPassword = e[12] == 0xFF ? -1 : e[12];
    if (old && r.slotID != 2) r.defaultFlags |= kBuiltinDefaults;
  }
  m->defaultCount = int(count);
  return m;
}

// A missing database and an empty one both give null. Records are put in front as they are read,
// so the list runs opposite to the cursor's order; the modules in it are not loaded yet.
SecModuleListElement* P11W_ReadModuleDatabase() {
  DB* db = OpenDb(false);
  if (!db) return nullptr;
  SecModuleListElement* list = nullptr;
  DBC* cursor = nullptr;
  if (db->cursor(db, nullptr, &cursor, 0) != 0) cursor = nullptr;
  DBT key = Datum(nullptr, 0), value = Datum(nullptr, 0);
  // The returned memory belongs to the database and is reused by the next get, so the decoder
  // copies all texts into the module's pool.
  while (cursor && cursor->get(cursor, &key, &value, DB_NEXT) == 0) {
    SecModule* m = P11W_DecodeModuleRecord(static_cast<const uint8_t*>(value.data), uint32_t(value.size));
    if (!m) continue;  // a record that runs past its end is refused
    auto* e = static_cast<SecModuleListElement*>(SMEM_ZAlloc(sizeof(SecModuleListElement)));
    if (!e) {
      P11W_ReleaseModule(m);
      break;
    }
    e->module = m;
    e->next = list;
    list = e;
  }
  // Berkeley DB wants cursors closed before the handle they came from.
  if (cursor) cursor->close(cursor);
  CloseDb(db);
  return list;
}

namespace {
int WriteRecord(SecModule* m) {
  SecDatum rec = {};
  if (!m->commonName || P11W_EncodeModuleRecord(m, &rec) != 0) return -1;
  DB* db = OpenDb(true);
  if (!db) {
    SDATUM_Release(&rec, 0);
    return -1;
  }
  // The key is the name without its terminating zero. P11W_DeleteModuleRecord must build it the
  // same way, or it would not find the record.
  DBT key = Datum(m->commonName, std::strlen(m->commonName));
  DBT value = Datum(rec.data, rec.len);
  // A record the file holds already as it is (settings saved unchanged,
  // as start-up does) is neither written nor synced again.
  DBT held = Datum(nullptr, 0);
  int rc = db->get(db, nullptr, &key, &held, 0);
  const bool same = rc == 0 && held.size == rec.len && std::memcmp(held.data, rec.data, rec.len) == 0;
  rc = same ? 0 : db->put(db, nullptr, &key, &value, 0);
  if (rc == 0 && !same) rc = db->sync(db, 0);
  CloseDb(db);
  SDATUM_Release(&rec, 0);
  return rc == 0 ? 0 : -1;
}
}  // namespace

// Turning the hold off writes nothing by itself; P11W_WriteHeldModuleRecord does that.
void P11W_HoldNewModuleFile(bool hold) { gHoldNewFile = hold; }

// The record is encoded now, not when it was held, so changes made to the module in between are
// included. The held reference is given up even if the write fails.
int P11W_WriteHeldModuleRecord() {
  SecModule* m = gHeldModule;
  if (!m) return 0;
  gHeldModule = nullptr;
  int rc = WriteRecord(m);
  P11W_ReleaseModule(m);
  return rc;
}

int P11W_WriteModuleRecord(SecModule* m) {
  if (!m) return -1;
  // Holding needs a database path with no file at it, and room for one module only: a second
  // module fails this test and first forces the waiting record out.
  if (gHoldNewFile && (!gHeldModule || gHeldModule == m) && !gDbPath.empty() && access(gDbPath.c_str(), F_OK) != 0) {
    if (!gHeldModule) gHeldModule = P11W_AddRefModule(m);
    return 0;
  }
  // The record about to be written is the waiting one, so the hold is dropped rather than written
  // twice. The caller's own reference keeps m alive through the release.
  if (gHeldModule == m) {
    gHeldModule = nullptr;
    P11W_ReleaseModule(m);
  } else if (P11W_WriteHeldModuleRecord() != 0) {
    return -1;
  }
  return WriteRecord(m);
}

// A waiting record is written out first; if it is this module's own, it is then deleted like any
// other and cannot reappear later.
int P11W_DeleteModuleRecord(SecModule* m) {
  if (!m->commonName || P11W_WriteHeldModuleRecord() != 0) return -1;
  DB* db = OpenDb(true);
  if (!db) return -1;
  DBT key = Datum(m->commonName, std::strlen(m->commonName));
  // A record that is not there is as good as deleted.
  int rc = db->del(db, nullptr, &key, 0);
  if (rc == 0 || rc == DB_NOTFOUND) rc = db->sync(db, 0);
  CloseDb(db);
  return rc == 0 ? 0 : -1;
}

// ---- slot lists ----
SecSlotList* P11W_NewSlotList() { return static_cast<SecSlotList*>(SMEM_ZAlloc(sizeof(SecSlotList))); }

// The list takes its own slot reference and does not look for duplicates. New elements go to the
// front, so the slot added last is the first one a search tries.
int P11W_SlotListAdd(SecSlotList* list, SecSlot* slot) {
  auto* e = static_cast<SecSlotListElement*>(SMEM_ZAlloc(sizeof(SecSlotListElement)));
  if (!e) return -1;
  e->slot = P11W_AddRefSlot(slot);
  e->refCount = 1;
  e->next = list->head;
  if (list->head) list->head->prev = e;
  list->head = e;
  if (!list->tail) list->tail = e;
  return 0;
}

void P11W_SlotListRemove(SecSlotList* list, SecSlotListElement* e) {
  if (e->prev) e->prev->next = e->next;
  else list->head = e->next;
  if (e->next) e->next->prev = e->prev;
  else list->tail = e->prev;
  // The links are cleared, so a caller that removes while walking has to save next beforehand, as
  // P11W_LoggedInSlotsForMechanism does.
  e->next = e->prev = nullptr;
  if (--e->refCount == 0) {
    P11W_ReleaseSlot(e->slot);
    SMEM_Free(e);
  }
}

SecSlotListElement* P11W_SlotListFind(SecSlotList* list, SecSlot* slot) {
  for (SecSlotListElement* e = list->head; e; e = e->next)
    if (e->slot == slot) return e;
  return nullptr;
}

void P11W_FreeSlotList(SecSlotList* list) {
  if (!list) return;
  while (list->head) P11W_SlotListRemove(list, list->head);
  SMEM_Free(list);
}

// The result is one of the static lists, not a copy: it must not go to P11W_FreeSlotList, and
// changes to it affect every later slot choice.
SecSlotList* P11W_DefaultList(CK_MECHANISM_TYPE m) {
  int i = ListIndex(m);
  return i < 0 ? nullptr : &gDefaults[i];
}

// The first row with the slot's ID decides and the rest are ignored. Flags 0x80000001 put the slot
// on the RSA and random lists; a disabled slot gets the settings but joins no list.
void P11W_ApplySlotDefaults(SecSlot* slot, const SecSlotDefaultRow* rows, int count) {
  for (int i = 0; i < count; i++) {
    if (rows[i].slotID != slot->slotID) continue;
    slot->defaultFlags = rows[i].defaultFlags;
    slot->askPassword = rows[i].askPassword;
    slot->timeout = rows[i].timeout;
    if (slot->disabled) return;
    if (slot->defaultFlags & 0x40000000) {
      slot->disabled = 1;
      slot->disableReason = SSLOT_REASON_USER;
      return;
    }
    for (const DefaultRow& r : kDefaultRows)
      if (slot->defaultFlags & r.bit) {
        SecSlotList* l = P11W_DefaultList(r.mech);
        if (l) P11W_SlotListAdd(l, slot);
      }
    return;
  }
}

// Returns null outside 0 to 12, so a caller can count up until the table ends. Either output
// pointer may be null.
const char* P11W_DefaultFunction(int row, uint32_t* flag, CK_MECHANISM_TYPE* mechanism) {
  if (row < 0 || row >= 13) return nullptr;
  if (flag) *flag = kDefaultRows[row].bit;
  if (mechanism) *mechanism = kDefaultRows[row].mech;
  return kDefaultRows[row].name;
}

int P11W_SetDefaultFlag(SecSlot* slot, int row, int on) {
  if (row < 0 || row >= 13) return -1;
  const DefaultRow& r = kDefaultRows[row];
  SecSlotList* l = P11W_DefaultList(r.mech);
  if (on) {
    slot->defaultFlags |= r.bit;
    // Looking first keeps the slot from being listed twice when a flag is set again.
    if (l && !P11W_SlotListFind(l, slot)) return P11W_SlotListAdd(l, slot);
  } else {
    slot->defaultFlags &= ~r.bit;
    if (l) {
      SecSlotListElement* e = P11W_SlotListFind(l, slot);
      if (e) P11W_SlotListRemove(l, e);
    }
  }
  return 0;
}

// The search repeats because P11W_SlotListAdd allows a slot to be on one list several times. The
// slot's defaultFlags are left as they are.
void P11W_ClearDefaults(SecSlot* slot) {
  for (const DefaultRow& r : kDefaultRows) {
    SecSlotList* l = P11W_DefaultList(r.mech);
    if (!l) continue;
    SecSlotListElement* e;
    while ((e = P11W_SlotListFind(l, slot))) P11W_SlotListRemove(l, e);
  }
}

int P11W_DoesMechanism(SecSlot* slot, CK_MECHANISM_TYPE m) {
  // The random mechanism is a marker that does not come from the token's mechanism list, so the
  // slot's own flag answers for it.
  if (m == P11W_RANDOM_MECHANISM) return slot->hasRandom;
  for (CK_ULONG i = 0; i < slot->mechanismCount; i++)
    if (slot->mechanisms[i] == m) return 1;
  return 0;
}

SecSlotList* P11W_SlotsForMechanism(CK_MECHANISM_TYPE m, int readWrite, int loadCerts) {
  SecSlotList* groups[3] = {P11W_NewSlotList(), P11W_NewSlotList(), P11W_NewSlotList()};
  if (!groups[0] || !groups[1] || !groups[2]) {
    for (auto* l : groups) P11W_FreeSlotList(l);
    return nullptr;
  }
  SecLockGuard g(ListLock());
  for (SecModuleListElement* e = gList; e; e = e->next)
    for (int i = 0; i < e->module->slotCount; i++) {
      SecSlot* s = e->module->slots[i];
      if (!P11W_CheckTokenPresent(s, loadCerts)) continue;
      if (readWrite && s->readOnly) continue;
      if (m != CK_MECHANISM_TYPE(-1) && !P11W_DoesMechanism(s, m)) continue;
      // Slots usable without a further login come first, then those P11W_IsFriendly accepts, then
      // the rest. Within a group the order is reversed, since each add goes to the front.
      int group = (!s->needsLogin || P11W_IsLoggedIn(s)) ? 0 : P11W_IsFriendly(s) ? 1 : 2;
      P11W_SlotListAdd(groups[group], s);
    }
  for (int k = 1; k < 3; k++) {
    if (groups[k]->head) {
      if (groups[0]->tail) {
        groups[0]->tail->next = groups[k]->head;
        groups[k]->head->prev = groups[0]->tail;
      } else {
        groups[0]->head = groups[k]->head;
      }
      groups[0]->tail = groups[k]->tail;
      // The elements were moved, not copied, so their list is emptied before it is freed;
      // otherwise freeing would release slots that groups[0] now holds.
      groups[k]->head = groups[k]->tail = nullptr;
    }
    P11W_FreeSlotList(groups[k]);
  }
  return groups[0];
}

// Writable slots that do RSA, without the internal crypto slot. The caller frees the list.
SecSlotList* P11W_ImportSlotList() {
  SecSlotList* list = P11W_SlotsForMechanism(CKM_RSA_PKCS, 1, 0);
  if (!list) return nullptr;
  if (SecSlot* crypto = P11W_InternalCryptoSlot()) {
    if (SecSlotListElement* e = P11W_SlotListFind(list, crypto)) P11W_SlotListRemove(list, e);
    P11W_ReleaseSlot(crypto);
  }
  return list;
}

SecSlot* P11W_BestSlotForMechanisms(const CK_MECHANISM_TYPE* mechs, int count, void* wincx) {
  if (count <= 0) return nullptr;
  // Called for its side effect: it builds the module list if nothing has done so yet.
  P11W_InternalModule();
  SecSlotList* owned = nullptr;
  // The first mechanism alone picks the list; the others are checked on each slot below.
  SecSlotList* list = P11W_DefaultList(mechs[0]);
  if (!list || !list->head) {
    if (!list) list = owned = P11W_SlotsForMechanism(mechs[0], 0, 1);
  }
  if (!list) return SERR_Set(SECERR_NO_TOKEN), nullptr;
  bool needLogin = false;
  // Digests and random numbers need no login: 0x220 alone leaves this false, while 0x220 with 0x1
  // makes it true.
  for (int i = 0; i < count; i++)
    if (mechs[i] != 0x200 && mechs[i] != 0x210 && mechs[i] != 0x220 && mechs[i] != P11W_RANDOM_MECHANISM)
      needLogin = true;
  SecSlot* found = nullptr;
  SecLockGuard g(ListLock());
  for (SecSlotListElement* e = list->head; e && !found; e = e->next) {
    SecSlot* s = e->slot;
    if (!P11W_TokenPresent(s)) continue;
    bool all = true;
    for (int i = 0; i < count && all; i++) all = P11W_DoesMechanism(s, mechs[i]);
    if (!all) continue;
    if (needLogin && s->needsLogin && P11W_EnsureLogin(s, 1, wincx) != 0) continue;
    found = P11W_AddRefSlot(s);
  }
  // owned is null when a default list was used, and freeing null does nothing. The slot found has
  // its own reference and outlives a temporary list.
  P11W_FreeSlotList(owned);
  if (!found) SERR_Set(SECERR_NO_TOKEN);
  return found;
}

SecSlot* P11W_BestSlotForMechanism(CK_MECHANISM_TYPE m, void* wincx) {
  return P11W_BestSlotForMechanisms(&m, 1, wincx);
}

// A null or empty name means the internal key slot. Otherwise the token must be present and its
// name match exactly; the slot found comes with a reference.
SecSlot* P11W_FindSlotByTokenName(const char* name) {
  if (!name || !*name) return P11W_InternalKeySlot();
  SecLockGuard g(ListLock());
  for (SecModuleListElement* e = gList; e; e = e->next)
    for (int i = 0; i < e->module->slotCount; i++) {
      SecSlot* s = e->module->slots[i];
      if (P11W_TokenPresent(s) && std::strcmp(s->tokenName, name) == 0) return P11W_AddRefSlot(s);
    }
  SERR_Set(SECERR_NO_TOKEN);
  return nullptr;
}

int P11W_GenerateRandom(uint8_t* out, uint32_t len) {
  SecSlot* s = P11W_BestSlotForMechanism(P11W_RANDOM_MECHANISM, nullptr);
  if (!s) return -1;
  CK_RV rv = s->functionList->C_GenerateRandom(s->defaultSession, out, len);
  P11W_ReleaseSlot(s);
  return rv == CKR_OK ? 0 : (P11W_SetMappedError(rv), -1);
}

// Moves the elements with their references and leaves other empty. The caller still owns that list
// structure and has to free it.
void P11W_SlotListAppend(SecSlotList* list, SecSlotList* other) {
  if (!other->head) return;
  if (list->tail) {
    list->tail->next = other->head;
    other->head->prev = list->tail;
  } else {
    list->head = other->head;
  }
  list->tail = other->tail;
  other->head = other->tail = nullptr;
}

// Slots where login fails are dropped, so the result may be an empty list rather than null; null
// means that the lists could not be allocated.
SecSlotList* P11W_LoggedInSlotsForMechanism(CK_MECHANISM_TYPE m, int readWrite, void* wincx) {
  SecSlotList* list = P11W_SlotsForMechanism(m, readWrite, 1);
  if (!list) return nullptr;
  for (SecSlotListElement* e = list->head; e;) {
    SecSlotListElement* next = e->next;
    if (P11W_EnsureLogin(e->slot, 1, wincx) != 0) P11W_SlotListRemove(list, e);
    e = next;
  }
  return list;
}
