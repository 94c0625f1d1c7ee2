// Loaded shared libraries (reference-counted, newest first) and tables of
// built-in symbols registered under a library name. Two opens share one
// record only when they name the same file (device and inode), never merely
// the same base name. "linker-lock" guards the list and every count.
#include "runtime/rtlibrary.h"

#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "runtime/rtinit.h"
#include "runtime/rtprivate.h"

using namespace rt;

namespace {

// Keeps a linked list of library records, each with a loader handle, a reference count and perhaps
// a static symbol table that replaces dlsym for that record. SetUp runs ahead of the list
// operations and creates the lock and the main program's record, whose handle static records
// borrow. Opening, finding by name and a successful search across all libraries each add a
// reference; PR_LibraryClose drops one and frees the record with the last. Failure text is left
// with the current thread. PR_LinkerShutdown empties the list and lets SetUp run afresh.
RtLibrary* libraries;
RtLibrary* mainProgram;
RtMonitor* linkerLock;
bool notSetUp = true;
// Null until first asked for or set; owned here.
char* searchPath;

// Stores a copy because dlerror's text can be overwritten by later loader calls. Without a current
// thread the text is dropped.
void SetErrorText(const char* text) {
  if (!current) return;
  free(current->errorText);
  current->errorText = strdup(text ? text : "");
}

void SetUp() {
  if (!notSetUp) return;
  // The lock itself is created here, so the first call must come before threads share the linker.
  if (!linkerLock) linkerLock = PR_MonitorNewNamed("linker-lock");
  PR_MonitorEnter(linkerLock);
  if (!libraries) {
    // A null path yields a handle for the main program, through which its own symbols can be
    // looked up.
    void* h = dlopen(nullptr, RTLD_LAZY);
    if (!h) {
      fprintf(stderr, "failed to initialize shared libraries [%s]\n", dlerror());
      abort();
    }
    mainProgram = static_cast<RtLibrary*>(calloc(1, sizeof(RtLibrary)));
    if (!mainProgram) abort();
    mainProgram->name = strdup("a.out");
    mainProgram->refCount = 1;
    mainProgram->handle = h;
    libraries = mainProgram;
  }
  notSetUp = false;
  PR_MonitorExit(linkerLock);
}

// stat follows symbolic links, so two links to one file give the same identity. On failure the
// outputs are left untouched.
bool Identity(const char* path, dev_t* dev, ino_t* ino) {
  struct stat st;
  if (!path || stat(path, &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

bool Unlink(RtLibrary* lib) {
  for (RtLibrary** l = &libraries; *l; l = &(*l)->next) {
    if (*l == lib) {
      *l = lib->next;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" {

RtLibrary* PR_LibraryOpen(const char* path) {
  if (!path) return nullptr;
  SetUp();
  PR_MonitorEnter(linkerLock);
  dev_t dev = 0;
  ino_t ino = 0;
  bool known = Identity(path, &dev, &ino);
  if (known) {
    for (RtLibrary* l = libraries; l; l = l->next) {
      // Device and inode both zero mark a record without a known identity, such as a static one,
      // which must not match.
      if (l != mainProgram && l->handle && (l->device || l->inode) && l->device == dev && l->inode == ino) {
        l->refCount++;
        PR_MonitorExit(linkerLock);
        return l;
      }
    }
  }
  void* h = dlopen(path, RTLD_LAZY);
  if (!h) {
    SetErrorText(dlerror());
    PR_MonitorExit(linkerLock);
    return nullptr;
  }
  // A name found through the search path is the same file when the loader
  // hands back the same object.
  for (RtLibrary* l = libraries; l; l = l->next) {
    // Static records are passed over because their handle is the main program's, not their own.
    if (l != mainProgram && l->handle == h && !l->staticTable) {
      // The second dlopen raised the loader's own count; giving it back leaves one loader
      // reference per record, however high refCount goes.
      dlclose(h);
      l->refCount++;
      PR_MonitorExit(linkerLock);
      return l;
    }
  }
  if (!known) {
    struct link_map* map = nullptr;
    // The loader's map holds the path it really used, so a later open by full path can find this
    // record.
    if (dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map) Identity(map->l_name, &dev, &ino);
  }
  RtLibrary* lib = static_cast<RtLibrary*>(calloc(1, sizeof(RtLibrary)));
  char* name = strdup(path);
  if (!lib || !name) {
    free(lib);
    free(name);
    dlclose(h);
    PR_MonitorExit(linkerLock);
    return nullptr;
  }
  lib->name = name;
  lib->refCount = 1;
  lib->handle = h;
  lib->device = dev;
  lib->inode = ino;
  lib->next = libraries;
  libraries = lib;
  PR_MonitorExit(linkerLock);
  return lib;
}

// Compares the exact text the library was opened or registered with. The caller must close what it
// gets.
RtLibrary* PR_LibraryFind(const char* path) {
  if (!path) return nullptr;
  SetUp();
  PR_MonitorEnter(linkerLock);
  RtLibrary* found = nullptr;
  for (RtLibrary* l = libraries; l; l = l->next) {
    if (l->name && strcmp(l->name, path) == 0) {
      l->refCount++;
      found = l;
      break;
    }
  }
  PR_MonitorExit(linkerLock);
  return found;
}

int PR_LibraryClose(RtLibrary* lib) {
  if (!lib) return 0;
  SetUp();
  PR_MonitorEnter(linkerLock);
  int result = 0;
  // Tests the count before the decrement: 2 becomes 1 and the record stays, 1 leads to release.
  if (lib->refCount-- <= 1) {
    // A static record shares the main program's handle, so closing it must not dlclose that
    // handle.
    bool ownHandle = lib->handle && !(mainProgram && lib != mainProgram && lib->handle == mainProgram->handle);
    if (ownHandle && dlclose(lib->handle) != 0) result = -1;
    if (!Unlink(lib) && result == 0) result = -1;
    if (result == -1) {
      // dlerror has nothing to say when the record was merely not in the list, hence the fallback
      // text.
      const char* e = dlerror();
      SetErrorText(e ? e : "library not loaded");
    }
    if (lib == mainProgram) mainProgram = nullptr;
    // Freed even when the result is -1, so the pointer is dead either way.
    free(lib->name);
    free(lib);
  }
  PR_MonitorExit(linkerLock);
  return result;
}

// The caller holds linkerLock. A static table ends at a null name, and a miss in it sets no error
// text.
static void* SymbolLocked(const char* name, RtLibrary* lib) {
  if (lib->staticTable) {
    for (const RtStaticSymbol* s = lib->staticTable; s->name; s++)
      if (strcmp(s->name, name) == 0) return s->address;
    return nullptr;
  }
  // Discards any stale error so that the text read below belongs to this lookup.
  dlerror();
  void* address = dlsym(lib->handle, name);
  if (!address) SetErrorText(dlerror());
  return address;
}

void* PR_LibrarySymbol(const char* name, RtLibrary* lib) {
  if (!name || !lib) return nullptr;
  SetUp();
  PR_MonitorEnter(linkerLock);
  void* address = SymbolLocked(name, lib);
  PR_MonitorExit(linkerLock);
  return address;
}

void* PR_LibrarySymbolAny(const char* name, RtLibrary** out) {
  if (!name) return nullptr;
  SetUp();
  PR_MonitorEnter(linkerLock);
  void* address = nullptr;
  for (RtLibrary* l = libraries; l; l = l->next) {
    // Clears the text left by a miss in the previous library, so a later hit does not leave an
    // error behind.
    if (current) {
      free(current->errorText);
      current->errorText = nullptr;
    }
    address = SymbolLocked(name, l);
    if (address) {
      // The search goes from newest to oldest, so a newer library hides the same symbol in an
      // older one. The reference is for the caller to close.
      l->refCount++;
      if (out) *out = l;
      break;
    }
  }
  PR_MonitorExit(linkerLock);
  return address;
}

RtLibrary* PR_LibraryRegisterStatic(const char* name, const RtStaticSymbol* table) {
  if (!name) return nullptr;
  SetUp();
  PR_MonitorEnter(linkerLock);
  RtLibrary* lib = nullptr;
  for (RtLibrary* l = libraries; l; l = l->next) {
    if (l->name && strcmp(l->name, name) == 0) {
      lib = l;
      break;
    }
  }
  if (lib) {
    // Registering a name again swaps the table without adding a reference. Only the pointer is
    // stored, so the table must outlive the record.
    lib->staticTable = table;
  } else {
    lib = static_cast<RtLibrary*>(calloc(1, sizeof(RtLibrary)));
    if (lib) lib->name = strdup(name);
    if (lib && lib->name) {
      lib->refCount = 1;
      lib->handle = mainProgram ? mainProgram->handle : nullptr;
      lib->staticTable = table;
      lib->next = libraries;
      libraries = lib;
    } else {
      free(lib);
      lib = nullptr;
    }
  }
  PR_MonitorExit(linkerLock);
  return lib;
}

// The result stays owned here and is valid until PR_LibrarySetSearchPath replaces it. Later
// changes to the environment are not seen once the path is built.
const char* PR_LibrarySearchPath(void) {
  if (searchPath) return searchPath;
  const char* ld = getenv("LD_LIBRARY_PATH");
  const char* home = getenv("HOME");
  const char* vhome = getenv("VELLUMO_HOME");
  // The extra 1 is for a colon, the 5 for a colon and "/lib", and the 40 covers the 30-character
  // fixed tail and the terminator.
  size_t n = strlen(ld ? ld : "/usr/lib:/lib") + (home ? strlen(home) + 1 : 0) +
             (vhome && *vhome ? strlen(vhome) + 5 : 0) + 40;
  char* text = static_cast<char*>(malloc(n));
  if (!text) return "";
  snprintf(text, n, "%s%s%s%s%s%s:/usr/local/corvanis/lib/linux", ld ? ld : "/usr/lib:/lib", home ? ":" : "",
           home ? home : "", vhome && *vhome ? ":" : "", vhome && *vhome ? vhome : "", vhome && *vhome ? "/lib" : "");
  searchPath = text;
  return searchPath;
}

void PR_LibrarySetSearchPath(const char* path) {
  // Copied before the old text is freed, so the current path may itself be passed in. Null makes
  // the next request rebuild from the environment.
  char* copy = path ? strdup(path) : nullptr;
  free(searchPath);
  searchPath = copy;
}

// "/usr/lib" and "m" give "/usr/lib/libm.so". The caller frees the result, which is null when
// memory runs out.
char* PR_LibraryFileName(const char* directory, const char* name) {
  size_t n = strlen(directory) + strlen(name) + 10;
  char* text = static_cast<char*>(malloc(n));
  if (text) snprintf(text, n, "%s/lib%s.%s", directory, name, "so");
  return text;
}

void PR_LinkerShutdown(void) {
  if (!linkerLock) return;
  while (libraries) {
    // Forces the last reference, so records go away even if callers still hold them. New records
    // are put at the front, so the main program's normally closes last, while static ones can
    // still be told by its handle.
    libraries->refCount = 1;
    if (PR_LibraryClose(libraries) != 0 && libraries) {
      RtLibrary* l = libraries;  // not closable: drop the record anyway
      libraries = l->next;
      free(l->name);
      free(l);
    }
  }
  mainProgram = nullptr;
  notSetUp = true;
  // Freed only after the loop, because PR_LibraryClose enters it.
  PR_MonitorFree(linkerLock);
  linkerLock = nullptr;
}

void PR_RuntimeShutdown(void) { PR_LinkerShutdown(); }

}  // extern "C"
