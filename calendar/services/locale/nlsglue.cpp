// Start-up, converter handles and lists of the locale glue. A later
// NlsInitialize installs a fresh registry and leaves the previous one alive:
// converters and handles made from it stay usable.
#include "calendar/services/locale/nlsglue.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Puts a plain function interface over one current registry, held in g_registry and made on first
// use. Opening a handle turns both charset names into canonical ones, asks the registry for a
// direct converter and otherwise chains two through the hub. Conversions on a handle end in
// NlsConverterHandle::Convert, which keeps the input the converter left unused for the next
// ConvertRetained. Canonical names and list rows are pointers obtained from the registry, so
// handles and lists do not free them.
TEncodingRegistry* g_registry = nullptr;
// Registries replaced by a later NlsInitialize: converters and handles made
// from them stay usable, so they are kept, not destroyed.
std::vector<TEncodingRegistry*>* const g_retired = new std::vector<TEncodingRegistry*>;

}  // namespace

// Hooks and directory are set before the registry is built because its constructor takes the lock
// guard and hands NlsDataDirectory() to the linker.
int32_t NlsInitialize(const NlsLockHooks* hooks, const char* directory) {
  if (hooks) NlsInstallLockHooks(hooks);
  // An empty directory counts as none; then no registry files are read and the built-in converters
  // remain.
  NlsSetDataDirectory(directory && *directory ? directory : nullptr);
  TEncodingRegistry* registry = new (std::nothrow) TEncodingRegistry;
  if (g_registry) g_retired->push_back(g_registry);
  g_registry = registry;
  // The files are read after the constructor has entered the built-in rows. Tables search the
  // newest entry first, so a file entry with the same names as a built-in one takes precedence.
  if (registry && registry->Status() == kNlsOk && NlsDataDirectory()) registry->ReadRegistryFiles(NlsDataDirectory());
  return kNlsOk;
}

// Destroys the current registry; retired ones stay in g_retired. Close handles made from the
// current registry first: its linker unloads the libraries that hold their converters' code. The
// null pointer lets the next NlsRegistry call start afresh.
int32_t NlsShutdown() {
  delete g_registry;
  g_registry = nullptr;
  NlsRemoveLockHooks();
  return kNlsOk;
}

TEncodingRegistry* NlsRegistry() {
  if (!g_registry) NlsInitialize(nullptr, nullptr);
  return g_registry;
}

// The registry answers with a count, which is reduced here to 1 or 0.
int32_t NlsCanConvert(const char* source, const char* target) {
  TEncodingRegistry* r = NlsRegistry();
  return r && r->CanConvert(source, target) != 0 ? 1 : 0;
}

// A null name becomes "*", which the list functions take as a wildcard.
const char* NlsCanonicalName(const char* name) {
  if (!name) return "*";
  TEncodingRegistry* r = NlsRegistry();
  return r ? r->CanonicalName(name) : name;
}

// Null input gives "*", while a name without a pair gives null, so callers must check the result.
const char* NlsNamePairForward(const char* name) {
  if (!name) return "*";
  TEncodingRegistry* r = NlsRegistry();
  return r ? r->NamePairForward(name) : nullptr;
}

const char* NlsNamePairBackward(const char* name) {
  if (!name) return "*";
  TEncodingRegistry* r = NlsRegistry();
  return r ? r->NamePairBackward(name) : nullptr;
}

int32_t NlsRegisterStaticConverters(const NlsStaticConverterRow* rows) {
  if (!rows) return kNlsBadArgument;
  if (TEncodingRegistry* r = NlsRegistry()) r->AddStaticConverters(rows);
  return kNlsOk;
}

// The outcome is left in status, since a constructor has no result; NlsOpenConverter reads it and
// deletes a handle that failed.
NlsConverterHandle::NlsConverterHandle(const char* source, const char* target) {
  sourceName = NlsCanonicalName(source);
  targetName = NlsCanonicalName(target);
  TEncodingRegistry* r = NlsRegistry();
  if (!r) {
    status = kNlsNoConverterForPair;
    return;
  }
  converter = r->CreateConverter(sourceName, targetName);
  if (!converter) {
    status = kNlsOk;
    // Both halves are looked up before either is created, so a missing pair is told apart from a
    // converter that fails to load. For example "us-ascii" to "UTF-8" has no direct built-in row
    // and is chained as ISO_8859-1:1987 to hub, then hub to UTF-8.
    TEncodingEntry* first = r->FindEntry(sourceName, kNlsHubName);
    TEncodingEntry* second = r->FindEntry(kNlsHubName, targetName);
    if (!first || !second) {
      status = kNlsNoConverterForPair;
      return;
    }
    TEncodingConverter* a = r->CreateConverterFromEntry(first);
    if (!a) {
      status = kNlsSourceSide;
      return;
    }
    TEncodingConverter* b = r->CreateConverterFromEntry(second);
    if (!b) {
      a->Release();
      status = kNlsTargetSide;
      return;
    }
    converter = new (std::nothrow) TTwoStageConverter(sourceName, targetName, a, b);
    // Ownership of both stages passes only to a chain that was built, so here they must still be
    // released one by one.
    if (!converter) {
      a->Release();
      b->Release();
      status = kNlsNoConverterForPair;
      return;
    }
  }
  int32_t s = converter->Status();
  status = s == kNlsOk ? kNlsOk : s;
}

NlsConverterHandle::~NlsConverterHandle() {
  if (converter) converter->Release();
  std::free(pending);
  std::free(retained);
}

// Whatever the converter did not use is kept in retained: with 10 bytes given and 7 used, the last
// 3 stay for ConvertRetained.
int32_t NlsConverterHandle::Convert(const void* input, int32_t length, void* output, int32_t capacity,
                                    int32_t* written) {
  int32_t produced = 0, used = 0;
  if (!converter) {
    status = kNlsNoConverter;
    if (written) *written = 0;
    return status;
  }
  status = converter->Convert(output, &produced, capacity, input, length, &used);
  // A count outside 0..length is taken as all input used, which keeps the tail arithmetic below
  // within the input.
  if (used < 0 || used > length) used = length;
  int32_t rest = length - used;
  if (rest != 0) {
    const char* tail = static_cast<const char*>(input) + used;
    if (rest < retainedCapacity) {
      // The tail may lie inside retained itself when ConvertRetained called, so the ranges can
      // overlap.
      std::memmove(retained, tail, rest);
    } else {
      char* fresh = static_cast<char*>(std::malloc(rest));
      if (!fresh) {
        status = kNlsNoMemory;
        rest = 0;
      } else {
        // Copied before the old buffer is freed, because tail may point into it.
        std::memcpy(fresh, tail, rest);
        std::free(retained);
        retained = fresh;
        retainedCapacity = rest;
      }
    }
  }
  // The new tail replaces the old one and is not appended, so input retained earlier must be
  // drained with ConvertRetained before fresh input is given.
  retainedCount = rest;
  if (written) *written = produced;
  return status;
}

// Feeds the retained bytes back through Convert. Of 100 retained bytes with 60 used, the remaining
// 40 move to the front of the same buffer.
int32_t NlsConverterHandle::ConvertRetained(void* output, int32_t capacity, int32_t* written) {
  if (!output || capacity == 0) {
    status = kNlsBadArgument;
    if (written) *written = 0;
    return status;
  }
  return Convert(retained, retainedCount, output, capacity, written);
}

// Only the counts are cleared; the buffers stay allocated for reuse until the destructor.
void NlsConverterHandle::Reset() {
  retainedCount = 0;
  pendingCount = 0;
  if (converter) converter->Reset();
  status = kNlsOk;
}

// On success the caller owns the handle and ends it with NlsCloseConverter. After a failure past
// the argument check, *result is null.
int32_t NlsOpenConverter(const char* source, const char* target, NlsConverterHandle** result) {
  if (!source || !target || !result) return kNlsBadArgument;
  NlsConverterHandle* h = new (std::nothrow) NlsConverterHandle(source, target);
  if (!h) {
    *result = nullptr;
    return kNlsNoMemory;
  }
  if (h->status == kNlsOk) {
    *result = h;
    return kNlsOk;
  }
  // Read before the handle that holds it is deleted.
  int32_t s = h->status;
  delete h;
  *result = nullptr;
  return s;
}

int32_t NlsCloseConverter(NlsConverterHandle* handle) {
  if (!handle) return kNlsBadArgument;
  delete handle;
  return kNlsOk;
}

int32_t NlsConvert(NlsConverterHandle* handle, const void* input, int32_t length, void* output, int32_t capacity,
                   int32_t* written) {
  if (!handle) return kNlsBadArgument;
  return handle->Convert(input, length, output, capacity, written);
}

int32_t NlsConvertRetained(NlsConverterHandle* handle, void* output, int32_t capacity, int32_t* written) {
  if (!handle) return kNlsBadArgument;
  return handle->ConvertRetained(output, capacity, written);
}

int32_t NlsResetConverter(NlsConverterHandle* handle) {
  if (!handle) return kNlsBadArgument;
  handle->Reset();
  return kNlsOk;
}

int32_t NlsRetainedEstimate(NlsConverterHandle* handle, int32_t* result) {
  if (!handle) return kNlsBadArgument;
  if (result) *result = handle->retainedCount * 7;
  // Asking for a count overwrites the status, so read the status of the last conversion first.
  handle->status = kNlsOk;
  return kNlsOk;
}

int32_t NlsPendingCount(NlsConverterHandle* handle, int32_t* result) {
  if (!handle) return kNlsBadArgument;
  if (result) *result = handle->pendingCount;
  handle->status = kNlsOk;
  return handle->status;
}

int32_t NlsTakePending(NlsConverterHandle* handle, void* buffer, int32_t length, int32_t* written) {
  if (!handle) return kNlsBadArgument;
  int32_t n = handle->pendingCount;
  if (length < n) {
    n = length < 0 ? 0 : length;
    handle->status = kNlsOutputFull;
  } else {
    handle->status = kNlsOk;
  }
  if (n > 0 && buffer && handle->pending) std::memcpy(buffer, handle->pending, n);
  handle->pendingCount = 0;
  if (written) *written = n;
  return handle->status;
}

int32_t NlsHandleStatus(const NlsConverterHandle* handle) { return handle ? handle->status : kNlsBadArgument; }

int32_t NlsConvertOnce(const char* source, const char* target, const void* input, int32_t length, void* output,
                       int32_t capacity, int32_t* written) {
  if (!source || !target || !input || !output || capacity == 0 || !written) {
    if (written) *written = 0;
    return kNlsBadArgument;
  }
  NlsConverterHandle* h = nullptr;
  if (NlsOpenConverter(source, target, &h) != kNlsOk) {
    *written = 0;
    // The reason for a failed open is not passed on; every such failure becomes kNlsNoConverter.
    return kNlsNoConverter;
  }
  int32_t s = h->Convert(input, length, output, capacity, written);
  NlsCloseConverter(h);
  return s;
}

int32_t NlsEstimateOutput(const void* input, int32_t length, const char* source, const char* target) {
  NlsConverterHandle* h = nullptr;
  if (NlsOpenConverter(source, target, &h) != kNlsOk) return 0;
  int32_t estimate = 0;
  h->converter->EstimateOutput(input, length, &estimate);
  NlsCloseConverter(h);
  return estimate;
}

int32_t NlsOpenConverterList(const char* source, const char* target, NlsConverterList** result) {
  if (!result) return kNlsNoList;
  TEncodingRegistry* r = NlsRegistry();
  auto* list = static_cast<NlsConverterList*>(std::calloc(1, sizeof(NlsConverterList)));
  if (!r || !list) {
    std::free(list);
    *result = nullptr;
    return kNlsNoList;
  }
  list->status = kNlsOk;
  list->registry = r;
  list->sourceName = NlsCanonicalName(source);
  list->targetName = NlsCanonicalName(target);
  int32_t size = r->EntryCount();
  // One slot at least, since calloc of zero items may return null and would look like a failure.
  // The entry count bounds the rows a listing can store.
  list->sources = static_cast<const char**>(std::calloc(size > 0 ? size : 1, sizeof(char*)));
  list->targets = static_cast<const char**>(std::calloc(size > 0 ? size : 1, sizeof(char*)));
  if (!list->sources || !list->targets) {
    list->status = kNlsNoMemory;
  } else {
    r->ListConverters(list->sourceName, list->targetName, list->sources, list->targets, size, &list->count);
    // Without a direct converter, a route through the hub is listed as one row, such as "UTF-8" to
    // "x-mac-roman". Wildcards name no single route and are left out.
    if (list->count == 0 && list->sourceName[0] != '*' && list->targetName[0] != '*') {
      TEncodingEntry* first = r->FindEntry(list->sourceName, kNlsHubName);
      TEncodingEntry* second = r->FindEntry(kNlsHubName, list->targetName);
      if (first && second) {
        list->count = 1;
        list->sources[0] = first->SourceName();
        list->targets[0] = second->TargetName();
      }
    }
  }
  *result = list;
  return kNlsOk;
}

// Frees the arrays but not the names in them.
int32_t NlsCloseConverterList(NlsConverterList* list) {
  if (!list) return kNlsBadArgument;
  std::free(list->sources);
  std::free(list->targets);
  std::free(list);
  return kNlsOk;
}

int32_t NlsConverterListCount(NlsConverterList* list, int32_t* result) {
  if (!list) return kNlsBadArgument;
  if (result) *result = list->count;
  list->status = kNlsOk;
  return kNlsOk;
}

// Each non-null buffer must hold kNlsFieldSize bytes; a bad index leaves empty strings in both.
int32_t NlsConverterListItem(NlsConverterList* list, int32_t index, char* source, char* target) {
  if (!list || index < 0 || index >= list->count) {
    if (source) *source = '\0';
    if (target) *target = '\0';
    return kNlsBadArgument;
  }
  auto copy = [](char* dst, const char* src) {
    if (!dst) return;
    size_t n = std::strlen(src);
    if (n > kNlsFieldSize - 1) n = kNlsFieldSize - 1;
    std::memcpy(dst, src, n);
    dst[n] = '\0';
  };
  copy(source, list->sources[index]);
  copy(target, list->targets[index]);
  return kNlsOk;
}
