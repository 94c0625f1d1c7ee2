// Encoding registry, its hash tables and the library linker. Names compare
// ignoring ASCII case; every text field is a bounded 64-byte copy. Library
// names come from a file in the data directory and are only ever joined to
// that directory: a name holding "/" or ".." is refused.
#include "calendar/services/locale/nlsregistry.h"

#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "calendar/services/locale/nlsbuiltin.h"

namespace {

// Maps pairs of charset names to converter objects. A lookup first replaces each name by its
// canonical form from the alias table, then finds the encoding entry for the pair, and the linker
// turns that entry's library and entry point names into a function that makes the converter.
// Built-in rows are entered by the registry constructor and the text files add to the same tables
// afterwards; since a table searches its newest entries first, later entries win. Tables own their
// entries and delete them when destroyed, so names handed out from them last no longer than the
// registry.
void CopyField(char* field, const char* text) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  if (n > kNlsFieldSize - 1) n = kNlsFieldSize - 1;
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// Null equals nothing, not even another null.
bool SameNoCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

// Sums the characters with a to z folded to upper case, so names that differ only in case share a
// bucket, as the case-blind comparison requires. Order does not count: "ab" and "BA" both give 65
// + 66 = 131, and Matches has to tell them apart. Bytes from 0x80 up count as negative, so the sum
// can be below zero.
int32_t HashText(const char* text) {
  if (!text) return 0;
  int32_t h = 0;
  for (; *text; ++text) {
    signed char c = static_cast<signed char>(*text);
    if (c >= 'a' && c <= 'z') c = static_cast<signed char>(c - 'a' + 'A');
    h += c;
  }
  return h;
}

// Null or a leading "*" stands for any name; what follows the star is not looked at.
bool Wildcard(const char* name) { return !name || name[0] == '*'; }

// Brings factories of differing types to one pointer type for the table. The pointer must be cast
// back to its real type before the call, as CreateConverterFromEntry does.
template <typename F>
NlsEntryFunction AsEntry(F f) {
  return reinterpret_cast<NlsEntryFunction>(f);
}

}  // namespace

// Each charset has one row into the hub and one out of it; other pairs are served by chaining two
// rows. Loops stop at the row whose entryPoint is null, so that row must stay last.
const NlsStaticConverterRow kNlsStaticConverters[] = {
    {"ISO_8859-1:1987", kNlsHubName, "NewLatin1ToUnicodeEncodingConverter",
     AsEntry(NewLatin1ToUnicodeEncodingConverter)},
    {kNlsHubName, "ISO_8859-1:1987", "NewUnicodeToLatin1EncodingConverter",
     AsEntry(NewUnicodeToLatin1EncodingConverter)},
    {"x-mac-roman", kNlsHubName, "NewMacRomanToUnicodeEncodingConverter",
     AsEntry(NewMacRomanToUnicodeEncodingConverter)},
    {kNlsHubName, "x-mac-roman", "NewUnicodeToMacRomanEncodingConverter",
     AsEntry(NewUnicodeToMacRomanEncodingConverter)},
    {"ISO-10646-UCS-4", kNlsHubName, "NewUCS4ToUnicodeEncodingConverter", AsEntry(NewUCS4ToUnicodeEncodingConverter)},
    {kNlsHubName, "ISO-10646-UCS-4", "NewUnicodeToUCS4EncodingConverter", AsEntry(NewUnicodeToUCS4EncodingConverter)},
    {"ESCAPED_UNICODE", kNlsHubName, "NewEUCSToUnicodeEncodingConverter", AsEntry(NewEUCSToUnicodeEncodingConverter)},
    {kNlsHubName, "ESCAPED_UNICODE", "NewUnicodeToEUCSEncodingConverter", AsEntry(NewUnicodeToEUCSEncodingConverter)},
    {"UTF-8", kNlsHubName, "NewUTF8ToUnicodeEncodingConverter", AsEntry(NewUTF8ToUnicodeEncodingConverter)},
    {kNlsHubName, "UTF-8", "NewUnicodeToUTF8EncodingConverter", AsEntry(NewUnicodeToUTF8EncodingConverter)},
    {"UNICODE-1-1-UTF-7", kNlsHubName, "NewUTF7ToUnicodeEncodingConverter", AsEntry(NewUTF7ToUnicodeEncodingConverter)},
    {kNlsHubName, "UNICODE-1-1-UTF-7", "NewUnicodeToUTF7EncodingConverter", AsEntry(NewUnicodeToUTF7EncodingConverter)},
    {"IMAP-MODIFIED-UTF-7", kNlsHubName, "NewModifiedUTF7ToUnicodeEncodingConverter",
     AsEntry(NewModifiedUTF7ToUnicodeEncodingConverter)},
    {kNlsHubName, "IMAP-MODIFIED-UTF-7", "NewUnicodeToModifiedUTF7EncodingConverter",
     AsEntry(NewUnicodeToModifiedUTF7EncodingConverter)},
    {nullptr, nullptr, nullptr, nullptr},
};

namespace {

// The right column must hold a final name, since CanonicalName follows one step and does not look
// up the result again.
const char* const kStaticAliases[][2] = {
    {"us-ascii", "ISO_8859-1:1987"},
    {"ansi_x3.4-1968", "ISO_8859-1:1987"},
    {"iso-ir-6", "ISO_8859-1:1987"},
    {"ansi_x3.4-1986", "ISO_8859-1:1987"},
    {"iso_646.irv:1991", "ISO_8859-1:1987"},
    {"ascii", "ISO_8859-1:1987"},
    {"iso646-us", "ISO_8859-1:1987"},
    {"us", "ISO_8859-1:1987"},
    {"ibm367", "ISO_8859-1:1987"},
    {"cp367", "ISO_8859-1:1987"},
    {"csascii", "ISO_8859-1:1987"},
    {"latin1", "ISO_8859-1:1987"},
    {"iso-ir-100", "ISO_8859-1:1987"},
    {"l1", "ISO_8859-1:1987"},
    {"ibm819", "ISO_8859-1:1987"},
    {"cp819", "ISO_8859-1:1987"},
    {"ISO-8859-1-Windows-3.0-Latin-1", "ISO_8859-1:1987"},
    {"ISO-8859-1-Windows-3.1-Latin-1", "ISO_8859-1:1987"},
    {"iso_8859-1", "ISO_8859-1:1987"},
    {"iso-8859-1", "ISO_8859-1:1987"},
    {"UTF_8", "UTF-8"},
    {"UNICODE-1-1-UTF-8", "UTF-8"},
    {"UTF_7", "UNICODE-1-1-UTF-7"},
    {"UTF-7", "UNICODE-1-1-UTF-7"},
    {"csUnicode11UTF7", "UNICODE-1-1-UTF-7"},
    {"IMAP-UTF-7", "IMAP-MODIFIED-UTF-7"},
    {"IMAP_UTF_7", "IMAP-MODIFIED-UTF-7"},
    {"ISO-10646-UCS-4", "ISO-10646-UCS-4"},
    {"ESCAPED_UNICODE", "ESCAPED_UNICODE"},
    {"ISO-10646-UCS-2", "ISO-10646-UCS-2"},
    {"csUnicode11", kNlsHubName},
    {"ISO-10646-UCS-BASIC", kNlsHubName},
    {"csUnicodeASCII", kNlsHubName},
    {"ISO-10646-Unicode-Latin1", kNlsHubName},
    {"csUnicodeLatin1", kNlsHubName},
    {"ISO-10646", kNlsHubName},
    {"ISO-10646-J-1", kNlsHubName},
};
// Stops the build when a row is added or lost without changing this count as well.
static_assert(sizeof kStaticAliases / sizeof kStaticAliases[0] == 37);

}  // namespace

TRegistryEntry::~TRegistryEntry() = default;
const char* TRegistryEntry::SecondKey() const { return nullptr; }

// A null second name leaves the second key unchecked, which suits entries that have a single key.
bool TRegistryEntry::Matches(const char* first, const char* second) const {
  if (!SameNoCase(Key(), first)) return false;
  return !second || SameNoCase(SecondKey(), second);
}

TAliasEntry::TAliasEntry(const char* alias, const char* target) {
  CopyField(alias_, alias);
  CopyField(target_, target);
}
// The buffer must hold kNlsFieldSize bytes; the field was cut to fit that size when it was filled.
void TAliasEntry::CopyTargetName(char* buffer) const { std::strcpy(buffer, target_); }
bool TAliasEntry::IsAlias(const char* name) const { return name && strcasecmp(alias_, name) == 0; }
int TAliasEntry::CompareAlias(const char* name) const { return strcasecmp(alias_, name ? name : ""); }
int TAliasEntry::CompareAlias(const TAliasEntry& other) const { return strcasecmp(alias_, other.alias_); }

TEncodingEntry::TEncodingEntry(const char* source, const char* target, const char* library, const char* converter,
                               const char* detector) {
  CopyField(target_, target);
  CopyField(source_, source);
  CopyField(library_, library);
  CopyField(converter_, converter);
  CopyField(detector_, detector);
}
// Both buffers need room for kNlsFieldSize bytes, as the copies are not bounded here. The same
// holds for CopyDetector.
void TEncodingEntry::CopyConverter(char* library, char* entryPoint) const {
  std::strcpy(library, library_);
  std::strcpy(entryPoint, converter_);
}
void TEncodingEntry::CopyDetector(char* library, char* entryPoint) const {
  std::strcpy(library, library_);
  std::strcpy(entryPoint, detector_);
}
bool TEncodingEntry::MatchesPattern(const char* source, const char* target) const {
  return (Wildcard(source) || strcasecmp(source, source_) == 0) &&
         (Wildcard(target) || strcasecmp(target, target_) == 0);
}
// The order comes from the source name alone, so 0 does not mean equal entries; sameNames tells
// whether the targets agree too.
int TEncodingEntry::Compare(const TEncodingEntry& other, bool* sameNames) const {
  int order = strcasecmp(source_, other.source_);
  if (sameNames) *sameNames = order == 0 && strcasecmp(target_, other.target_) == 0;
  return order;
}

// Unlike the text fields, the name is kept at full length. A failed copy throws, which the callers
// that add entry points to a cache must expect.
TEntryPoint::TEntryPoint(const char* name, NlsEntryFunction function) : function_(function) {
  name_ = strdup(name ? name : "");
  if (!name_) throw std::bad_alloc();
}
TEntryPoint::~TEntryPoint() { std::free(name_); }

// At least one bucket, since Bucket divides by the count. The trailing parentheses set every chain
// to null, which the searches rely on.
TRegistryTable::TRegistryTable(int32_t buckets) : bucketCount_(buckets > 0 ? buckets : 1) {
  buckets_ = new Node*[bucketCount_]();
}

TRegistryTable::~TRegistryTable() {
  for (int32_t b = 0; b < bucketCount_; ++b) {
    for (Node* n = buckets_[b]; n;) {
      Node* next = n->next;
      delete n->entry;
      delete n;
      n = next;
    }
  }
  delete[] buckets_;
}

// The second name counts three times, so a pair and its reverse usually fall into different
// buckets. With 7 buckets and sums 10 and 4, the pair gives 22 % 7 = 1 and the reverse 34 % 7 = 6.
// A negative sum leaves a negative remainder, such as -9 % 7 = -2, which is turned into 2.
int32_t TRegistryTable::Bucket(const char* first, const char* second) const {
  int32_t h = (HashText(first) + 3 * HashText(second)) % bucketCount_;
  return h < 0 ? -h : h;
}

// Takes ownership of the entry and puts it at the front of its chain. Duplicates are not refused:
// the newer entry hides the older one from Find, though an iterator still meets both.
void TRegistryTable::Add(TRegistryEntry* entry) {
  int32_t b = Bucket(entry->Key(), entry->SecondKey());
  Node* n = new Node{entry, buckets_[b]};
  buckets_[b] = n;
  ++count_;
}

// The second name takes part in choosing the bucket, so leaving it null is meant for tables whose
// entries have no second key, such as the aliases.
TRegistryEntry* TRegistryTable::Find(const char* first, const char* second) const {
  for (Node* n = buckets_[Bucket(first, second)]; n; n = n->next)
    if (n->entry->Matches(first, second)) return n->entry;
  return nullptr;
}

// Moves along the current chain first, then on to the next bucket that is not empty. Once the end
// is reached, further calls keep returning null.
TRegistryEntry* TRegistryTableIterator::Next() {
  if (node_) node_ = node_->next;
  while (!node_) {
    if (++bucket_ >= table_.bucketCount_) return nullptr;
    node_ = table_.buckets_[bucket_];
  }
  return node_->entry;
}

// One library known to the linker. The built-in one has pairs and no handle, an opened one has a
// handle and no pairs; EntryPointFor and Unload choose by that. The cache holds functions already
// resolved and goes away with the record.
struct TDLLLinker::Library {
  char name[kNlsFieldSize];
  int32_t refCount = 1;
  Library* next = nullptr;
  void* handle = nullptr;
  const NlsStaticConverterRow* pairs = nullptr;  // built-in library only
  TRegistryTable cache{7};
};

// Makes the record of the built-in library without opening anything. Only the pointer to rows is
// kept, so the rows must outlive the linker.
TDLLLinker::TDLLLinker(const NlsStaticConverterRow* rows, int32_t, const char* directory) {
  Library* builtIn = new (std::nothrow) Library;
  if (!builtIn) {
    status_ = kNlsNoMemory;
    return;
  }
  CopyField(builtIn->name, kNlsStaticLibrary);
  builtIn->pairs = rows;
  libraries_ = builtIn;
  status_ = kNlsOk;
  SetDirectory(directory);
}

TDLLLinker::~TDLLLinker() {
  while (libraries_) {
    Library* first = libraries_;
    // Forces the count to one so that the Unload below removes the record however often it was
    // loaded; otherwise this loop would need several passes for each library.
    first->refCount = 1;
    Unload(first->name);
  }
  std::free(directory_);
}

// Load joins directory and file name without a separator, so the text must already end in a slash.
void TDLLLinker::SetDirectory(const char* directory) {
  std::free(directory_);
  directory_ = strdup(directory ? directory : "");
  if (!directory_) status_ = kNlsNoMemory;
}

// Library names compare with case, unlike charset names, as they become part of a file name.
TDLLLinker::Library* TDLLLinker::FindLibrary(const char* name) const {
  for (Library* l = libraries_; l; l = l->next)
    if (std::strcmp(l->name, name) == 0) return l;
  return nullptr;
}

int32_t TDLLLinker::UseCount(const char* library) const {
  Library* l = library ? FindLibrary(library) : nullptr;
  return l ? l->refCount : 0;
}

// A library already known, the built-in one included, only gains a use. For a new one the name is
// wrapped, so "abc" becomes "libabc30.so" in the data directory.
int32_t TDLLLinker::Load(const char* library) {
  if (!library) return status_ = kNlsLibraryOpen;
  if (Library* known = FindLibrary(library)) {
    ++known->refCount;
    return status_ = kNlsOk;
  }
  std::string file = std::string("lib") + library + "30.so";
  // The wrapping adds 8 characters, so a library name can have at most 55. That also lets it fit
  // the record's name field uncut, which FindLibrary needs to find it again.
  if (file.size() > kNlsFieldSize - 1 || std::strchr(library, '/') || std::strstr(library, ".."))
    return status_ = kNlsLibraryOpen;
  std::string path = std::string(directory_ ? directory_ : "") + file;
  void* handle = dlopen(path.c_str(), RTLD_LAZY);
  // Clears the loader's stored error text, so a failed open does not show up in a later dlerror
  // call.
  dlerror();
  if (!handle) return status_ = kNlsLibraryOpen;
  Library* record = new (std::nothrow) Library;
  if (!record) {
    // No record will own the handle, so it is closed here.
    dlclose(handle);
    return status_ = kNlsNoMemory;
  }
  CopyField(record->name, library);
  record->handle = handle;
  // Opened libraries go directly behind the built-in one.
  if (libraries_) {
    record->next = libraries_->next;
    libraries_->next = record;
  } else {
    libraries_ = record;
  }
  return status_ = kNlsOk;
}

// Walks by the address of each link, so removing the first record needs no special case. Each call
// gives back one use, and the last one closes the library. Functions obtained from it must not be
// called after that.
int32_t TDLLLinker::Unload(const char* library) {
  Library** link = &libraries_;
  while (*link && std::strcmp((*link)->name, library) != 0) link = &(*link)->next;
  if (!*link) return status_ = kNlsLibraryOpen;
  Library* record = *link;
  if (--record->refCount > 0) return status_ = kNlsOk;
  *link = record->next;
  if (record->handle) dlclose(record->handle);
  delete record;
  return status_ = kNlsOk;
}

// Further rows go into the cache of the built-in library, not its pairs array. EntryPointFor finds
// them because it searches the cache before the array.
void TDLLLinker::AddStaticEntryPoints(const NlsStaticConverterRow* rows) {
  Library* builtIn = FindLibrary(kNlsStaticLibrary);
  if (!builtIn || !rows) return;
  for (; rows->entryPoint; ++rows) builtIn->cache.Add(new TEntryPoint(rows->entryPoint, rows->function));
}

// Resolves a name in order of cost: the cache, then the built-in rows or the symbols of the opened
// library. An unknown library is loaded on first demand and then stays in the list, so later calls
// do not add uses.
NlsEntryFunction TDLLLinker::EntryPointFor(const char* library, const char* name) {
  if (!library || !name) return nullptr;
  Library* record = FindLibrary(library);
  if (!record) {
    if (Load(library) != kNlsOk) return nullptr;
    record = FindLibrary(library);
    if (!record) return nullptr;
  }
  if (auto* cached = static_cast<TEntryPoint*>(record->cache.Find(name, nullptr))) {
    status_ = kNlsOk;
    return cached->Function();
  }
  NlsEntryFunction function = nullptr;
  if (record->pairs) {
    for (const NlsStaticConverterRow* row = record->pairs; row->entryPoint; ++row)
      if (std::strcmp(row->entryPoint, name) == 0) {
        function = row->function;
        break;
      }
  } else if (record->handle) {
    function = reinterpret_cast<NlsEntryFunction>(dlsym(record->handle, name));
  }
  if (!function) {
    // The registry copies this status when it reports why no converter could be made.
    status_ = kNlsNoEntryPoint;
    return nullptr;
  }
  try {
    // Caching merely saves the next search, so running out of memory here still returns the
    // function found.
    record->cache.Add(new TEntryPoint(name, function));
  } catch (const std::bad_alloc&) {
  }
  status_ = kNlsOk;
  return function;
}

TEncodingRegistry::TEncodingRegistry() {
  NlsLockGuard guard;
  // Stands until everything below has succeeded.
  status_ = kNlsNotConstructed;
  try {
    encodings_ = new TRegistryTable;
    aliases_ = new TRegistryTable;
    forward_ = new TRegistryTable;
    backward_ = new TRegistryTable;
    // The linker ignores the row count and walks to the null entry point instead.
    linker_ = new TDLLLinker(kNlsStaticConverters, 14, NlsDataDirectory());
    // Thrown so that a linker failure shares the cleanup of a failed allocation.
    if (linker_->Status() != kNlsOk) throw std::bad_alloc();
    for (const NlsStaticConverterRow* row = kNlsStaticConverters; row->entryPoint; ++row) {
      // "#" marks an entry without a detector; CreateDetector tests for it.
      encodings_->Add(new TEncodingEntry(row->source, row->target, kNlsStaticLibrary, row->entryPoint, "#"));
      // Each name is also an alias of itself, so any spelling leads to the one in the table:
      // "utf-8" yields "UTF-8". The hub name is entered once per row; the copies are equal, so it
      // does not matter which is found.
      aliases_->Add(new TAliasEntry(row->source, row->source));
      aliases_->Add(new TAliasEntry(row->target, row->target));
    }
    for (const auto& alias : kStaticAliases) aliases_->Add(new TAliasEntry(alias[0], alias[1]));
    status_ = kNlsOk;
  } catch (const std::bad_alloc&) {
    delete encodings_;
    delete aliases_;
    delete linker_;
    // The object itself lives on after this failure. Null pointers keep the destructor from
    // deleting these twice and let the other methods recognise a registry without tables.
    encodings_ = aliases_ = nullptr;
    linker_ = nullptr;
    status_ = kNlsNoMemory;
  }
}

TEncodingRegistry::~TEncodingRegistry() {
  delete encodings_;
  delete aliases_;
  delete forward_;
  delete backward_;
  // Closes the opened libraries, so converters and detectors made from them must be released
  // beforehand.
  delete linker_;
  std::free(directory_);
}

// Only the source gets an alias of itself. A target not yet known is entered by CanonicalName when
// it is first asked for.
bool TEncodingRegistry::AddEncoding(const char* source, const char* target, const char* library, const char* converter,
                                    const char* detector) {
  try {
    encodings_->Add(new TEncodingEntry(source, target, library, converter, detector));
    aliases_->Add(new TAliasEntry(source, source));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool TEncodingRegistry::AddAlias(const char* alias, const char* target) {
  try {
    aliases_->Add(new TAliasEntry(alias, target));
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

// Token reader of the registry files: runs of non-blank characters, at most
// 63 kept (the rest of a longer token is dropped). A group whose first
// character is "/" is a comment up to the line end.
class TokenReader {
 public:
  explicit TokenReader(FILE* f) : f_(f) {}
  // Returns false when the input ends before a token starts. The token buffer must hold
  // kNlsFieldSize bytes.
  bool Next(char* token, bool groupStart) {
    int c;
    for (;;) {
      do c = std::fgetc(f_);
      while (c != EOF && IsBlank(c));
      if (c == EOF) return false;
      // Tested just for the first token of a group, so a later field may itself begin with "/".
      if (groupStart && c == '/') {
        while (c != EOF && c != '\n') c = std::fgetc(f_);
        if (c == EOF) return false;
        continue;
      }
      break;
    }
    int n = 0;
    while (c != EOF && !IsBlank(c)) {
      // Characters past the limit are still read, so the rest of a long token is not mistaken for
      // the next one.
      if (n < kNlsFieldSize - 1) token[n++] = static_cast<char>(c);
      c = std::fgetc(f_);
    }
    token[n] = '\0';
    return true;
  }

 private:
  static bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
  FILE* f_;
};

}  // namespace

// Reads groups of groupSize tokens; which selects the table: 0 encodings, 1 aliases, otherwise
// name pairs. Line ends count as plain blanks, so one token missing from a group shifts all groups
// after it. False means the file could not be opened; lack of memory is reported through status_
// instead.
bool TEncodingRegistry::ReadFile(const char* path, int groupSize, int which) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  TokenReader reader(f);
  char tokens[5][kNlsFieldSize];
  for (;;) {
    int got = 0;
    while (got < groupSize && reader.Next(tokens[got], got == 0)) ++got;
    if (got < groupSize) break;  // a group cut short by the end is dropped
    bool ok = true;
    if (which == 0) {
      ok = AddEncoding(tokens[0], tokens[1], tokens[2], tokens[3], tokens[4]);
    } else if (which == 1) {
      ok = AddAlias(tokens[0], tokens[1]);
    } else {
      try {
        // Stored in both directions so that either name can be hashed directly. If several first
        // names share a second one, the backward lookup gives the pair read last.
        forward_->Add(new TAliasEntry(tokens[0], tokens[1]));
        backward_->Add(new TAliasEntry(tokens[1], tokens[0]));
      } catch (const std::bad_alloc&) {
        ok = false;
      }
    }
    if (!ok) {
      status_ = kNlsNoMemory;
      break;
    }
  }
  std::fclose(f);
  return true;
}

int32_t TEncodingRegistry::ReadRegistryFiles(const char* directory) {
  NlsLockGuard guard;
  // Without tables the constructor failed, and its status is returned unchanged.
  if (!encodings_) return status_;
  status_ = kNlsOk;
  std::free(directory_);
  directory_ = strdup(directory ? directory : "");
  const std::string dir = directory ? directory : "";
  static const char* const kFiles[3] = {"encreg.txt", "aliasreg.txt", "javareg.txt"};
  // Tokens per group for each file, in the same order as kFiles. ReadFile has buffers for five, so
  // no value may be larger.
  static const int kGroup[3] = {5, 2, 2};
  // The first file that cannot be opened ends the loop with the status still kNlsOk. Without
  // "encreg.txt", for instance, the alias and name pair files are not read either.
  for (int i = 0; i < 3 && status_ == kNlsOk; ++i)
    if (!ReadFile((dir + kFiles[i]).c_str(), kGroup[i], i)) break;
  return status_;
}

TAliasEntry* TEncodingRegistry::FindAlias(const char* name) {
  if (!aliases_ || !name) return nullptr;
  return static_cast<TAliasEntry*>(aliases_->Find(name, nullptr));
}

// An unknown name is entered as its own alias, so the spelling first asked for becomes the
// canonical one: after "Foo", a request for "FOO" gives "Foo". The result then comes from the
// table and does not depend on the caller's string. If memory runs out or there is no table, the
// caller's own pointer is returned.
const char* TEncodingRegistry::CanonicalName(const char* name) {
  if (!name) return "";
  if (TAliasEntry* alias = FindAlias(name)) return alias->TargetName();
  if (!aliases_) return name;
  NlsLockGuard guard;
  try {
    auto* self = new TAliasEntry(name, name);
    aliases_->Add(self);
    return self->TargetName();
  } catch (const std::bad_alloc&) {
    return name;
  }
}

// Both names must be made canonical before the search, because the bucket is computed from their
// text.
TEncodingEntry* TEncodingRegistry::FindEntry(const char* source, const char* target) {
  if (!encodings_) return nullptr;
  const char* s = CanonicalName(source);
  const char* t = CanonicalName(target);
  return static_cast<TEncodingEntry*>(encodings_->Find(s, t));
}

TEncodingConverter* TEncodingRegistry::CreateConverter(const char* source, const char* target) {
  TEncodingEntry* entry = FindEntry(source, target);
  if (!entry) {
    status_ = kNlsNoConverterForPair;
    return nullptr;
  }
  return CreateConverterFromEntry(entry);
}

// The entry point may come from a library opened by this very call. A failure to open it or to
// find the function is kept in status_.
TEncodingConverter* TEncodingRegistry::CreateConverterFromEntry(const TEncodingEntry* entry) {
  if (!entry || !linker_) return nullptr;
  NlsEntryFunction f = linker_->EntryPointFor(entry->LibraryName(), entry->ConverterName());
  if (!f) {
    status_ = linker_->Status();
    return nullptr;
  }
  // Restores the factory's real type before the call; the new converter belongs to the caller.
  return reinterpret_cast<NlsConverterFactory>(f)();
}

TAutoDetector* TEncodingRegistry::CreateDetector(const char* name) {
  if (!encodings_ || !linker_) return nullptr;
  auto* entry = static_cast<TEncodingEntry*>(encodings_->Find(CanonicalName(name), ""));
  // An entry can exist for its converter alone, in which case its detector name starts with "#".
  if (!entry || entry->DetectorName()[0] == '#') return nullptr;
  NlsEntryFunction f = linker_->EntryPointFor(entry->LibraryName(), entry->DetectorName());
  if (!f) {
    status_ = linker_->Status();
    return nullptr;
  }
  return reinterpret_cast<TAutoDetector* (*)()>(f)();
}

// Adds to *count without clearing it, so the caller must start it at zero.
void TEncodingRegistry::ListConverters(const char* source, const char* target, const char** sources,
                                       const char** targets, int32_t capacity, int32_t* count) {
  if (!count || !encodings_) return;
  // Stores while the arrays have room: they are sized to the entry count, so
  // a list of every converter keeps every one.
  auto store = [&](const TEncodingEntry* e) {
    if (!sources || !targets || *count >= capacity) return false;
    sources[*count] = e->SourceName();
    targets[*count] = e->TargetName();
    return true;
  };
  if (Wildcard(source) || Wildcard(target)) {
    TRegistryTableIterator it(*encodings_);
    while (TRegistryEntry* e = it.Next()) {
      auto* enc = static_cast<TEncodingEntry*>(e);
      // In a wildcard listing only rows that were stored count, so the count cannot pass the
      // capacity.
      if (enc->MatchesPattern(source, target) && store(enc)) ++*count;
    }
    return;
  }
  if (TEncodingEntry* e = FindEntry(source, target)) {
    store(e);
    // An exact pair counts even when there is nowhere to store it, which lets CanConvert pass null
    // arrays.
    ++*count;
  }
}

// Checks the tables without loading a library, so a positive answer does not promise that the
// converter will open. "latin1" to "UTF-8" has no direct entry but gives 1, as both steps through
// the hub exist.
int32_t TEncodingRegistry::CanConvert(const char* source, const char* target) {
  int32_t count = 0;
  ListConverters(source, target, nullptr, nullptr, 0, &count);
  if (count > 0) return count;
  // A route through the hub needs two definite names.
  if (Wildcard(source) || Wildcard(target)) return 0;
  return FindEntry(source, kNlsHubName) && FindEntry(kNlsHubName, target) ? 1 : 0;
}

void TEncodingRegistry::AddStaticConverters(const NlsStaticConverterRow* rows) {
  if (!rows || !linker_ || !encodings_) return;
  try {
    // The functions are made known to the linker before the encodings that name them. Both calls
    // get the same starting row, since the loop inside moves its own copy of the pointer.
    linker_->AddStaticEntryPoints(rows);
    for (; rows->entryPoint; ++rows) {
      encodings_->Add(new TEncodingEntry(rows->source, rows->target, kNlsStaticLibrary, rows->entryPoint, "#"));
      aliases_->Add(new TAliasEntry(rows->source, rows->source));
      aliases_->Add(new TAliasEntry(rows->target, rows->target));
    }
  } catch (const std::bad_alloc&) {
  }
}

// The name is looked up as given, ignoring case but without going through the aliases; null means
// there is no pair.
const char* TEncodingRegistry::NamePairForward(const char* name) {
  auto* e = forward_ && name ? static_cast<TAliasEntry*>(forward_->Find(name, nullptr)) : nullptr;
  return e ? e->TargetName() : nullptr;
}

const char* TEncodingRegistry::NamePairBackward(const char* name) {
  auto* e = backward_ && name ? static_cast<TAliasEntry*>(backward_->Find(name, nullptr)) : nullptr;
  return e ? e->TargetName() : nullptr;
}
