// The converter registry: two tables (by content type, by content encoding)
// of one list per output format. Each list keeps exact patterns first
// (newest first), then type prefixes ending in "*" (newest first), then "*"
// entries (oldest first); a lookup takes the first entry that matches.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/netstream.h"
#include "net/neturl.h"
#include "runtime/frontend/fealerts.h"
#include "runtime/frontend/fenet.h"
#include "runtime/viewcontext.h"
#include "runtime/xp_str.h"

namespace {

// Maps a content type, or a type and an encoding, to the function that builds the stream for it.
// Register puts an entry in the list of its output format and in the index beside it; both must
// change together because they share the raw pointers. Lookups walk the list, since wildcard
// patterns need its order, and use the front binding of the first match. Decoders wait in
// gDecoders until NET_RegisterDecodersFor joins them to a type, so they must be added before it
// runs. TablesOwner frees what is left at exit.
struct Binding {
  ContentConverter function;
  void* closure;
};

struct ConverterEntry {
  // Registering the same pattern again puts a binding in front, and removing the front one brings
  // the earlier converter back. The vector can be empty after a removal; the entry then stays
  // listed for a later registration to fill.
  std::vector<Binding> bindings;  // front is used
  char* typePattern;
  char* encodingPattern;  // null in the content-type table
  OutputFormat format;
};

struct EncodingDecoder {
  std::string encoding;
  void* closure;
  ContentConverter function;
};

using EntryList = std::vector<ConverterEntry*>;

EntryList gTypeTable[kOutputFormatCount];
EntryList gEncodingTable[kOutputFormatCount];
// Each list's entries by their pattern (ASCII letters folded, as the lists
// compare them) and encoding: registering hundreds of types at start-up
// finds an entry to join without walking its list.
using EntryIndex = std::unordered_map<std::string, ConverterEntry*>;
EntryIndex gTypeIndex[kOutputFormatCount];
EntryIndex gEncodingIndex[kOutputFormatCount];

// The index is chosen by the table's address, so pass gTypeTable or gEncodingTable itself and not
// a list inside it.
EntryIndex& IndexOf(const EntryList* table, OutputFormat format) {
  return (table == gTypeTable ? gTypeIndex : gEncodingIndex)[format];
}

std::string IndexKey(const char* typePattern, const char* encodingPattern) {
  std::string key(typePattern);
  // ASCII letters fold; other bytes stay (types and encodings are ASCII).
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // A null encoding (the type table's) differs from every text.
  key.push_back('\0');
  // For "Text/HTML" the key is "text/html" and a zero byte; an empty encoding adds "=" and so
  // stays apart from a null one.
  if (encodingPattern) key.append("=").append(encodingPattern);
  return key;
}
std::vector<EncodingDecoder> gDecoders;
bool gRegisteredOnce = false;

void FreeEntry(ConverterEntry* e) {
  // A viewer closure belongs to one binding and goes with it. Filter closures are shared by the
  // bindings of several types and formats, so they are left to TablesOwner.
  for (const Binding& b : e->bindings) {
    if (b.function == NET_ExternalViewerStream && b.closure) {
      auto* viewer = static_cast<ExternalViewerClosure*>(b.closure);
      free(viewer->command);
      free(viewer);
    }
  }
  free(e->typePattern);
  free(e->encodingPattern);
  delete e;
}

void ClearTables() {
  for (EntryList* table : {gTypeTable, gEncodingTable})
    for (int f = 0; f < kOutputFormatCount; ++f) {
      for (ConverterEntry* e : table[f]) FreeEntry(e);
      table[f].clear();
      IndexOf(table, f).clear();
    }
}

// The tables hold raw entries, and the filter decoders the closures
// NET_AddFilterDecoder made; without this they would be dropped unfreed at
// exit.
struct TablesOwner {
  // The owner is declared after the tables, indexes and decoders, so this destructor runs before
  // theirs and finds them intact.
  ~TablesOwner() {
    ClearTables();
    for (const EncodingDecoder& d : gDecoders) {
      if (d.function != NET_FilterStream || !d.closure) continue;
      auto* filter = static_cast<FilterDecoderClosure*>(d.closure);
      free(filter->command);
      free(filter->resultName);
      free(filter);
    }
    gDecoders.clear();
  }
} gTablesOwner;

int Register(EntryList* table, const char* typePattern, const char* encodingPattern, OutputFormat format, void* closure,
             ContentConverter function) {
  if (!gRegisteredOnce) {
    gRegisteredOnce = true;
    ClearTables();
  }
  if (format < 0 || format >= kOutputFormatCount || !typePattern) return -1;
  EntryList& list = table[format];
  try {
    EntryIndex& index = IndexOf(table, format);
    std::string key = IndexKey(typePattern, encodingPattern);
    if (auto found = index.find(key); found != index.end()) {
      ConverterEntry* e = found->second;
      e->bindings.insert(e->bindings.begin(), Binding{function, closure});
      return 0;
    }
    auto* e = new ConverterEntry{
        {Binding{function, closure}}, strdup(typePattern), encodingPattern ? strdup(encodingPattern) : nullptr, format};
    // FreeEntry would free a viewer closure too, but after -1 the caller still owns it, so the
    // strings and the entry are released by hand.
    if (!e->typePattern || (encodingPattern && !e->encodingPattern)) {
      free(e->typePattern);
      free(e->encodingPattern);
      delete e;
      return -1;
    }
    index.emplace(std::move(key), e);
    if (strcmp(typePattern, "*") == 0) {
      list.push_back(e);
    } else if (strchr(typePattern, '*')) {
      auto at = list.begin();
      while (at != list.end() && !strchr((*at)->typePattern, '*')) ++at;
      list.insert(at, e);
    } else {
      list.insert(list.begin(), e);
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

const ConverterEntry* FindIn(const EntryList& list, const char* type, const char* encoding) {
  for (const ConverterEntry* e : list) {
    if (e->bindings.empty()) continue;
    if (!NET_MatchTypePattern(type, e->typePattern)) continue;
    // Lookups in the type table pass a null encoding and skip this test.
    if (encoding && !NET_MatchTypePattern(encoding, e->encodingPattern ? e->encodingPattern : "")) continue;
    return e;
  }
  return nullptr;
}

}  // namespace

NetStream* NET_MakeStream(const char* name, NetStreamPutBlock putBlock, NetStreamComplete complete,
                          NetStreamAbort abort, NetStreamWriteReady isWriteReady, void* data, ViewContext* context) {
  // calloc leaves the fields not set below at zero, and the record is released with free. The name
  // is stored as a pointer, so it must outlive the stream. On null, data still belongs to the
  // caller.
  auto* s = static_cast<NetStream*>(calloc(1, sizeof(NetStream)));
  if (!s) return nullptr;
  s->name = name;
  s->context = context;
  s->data = data;
  s->isWriteReady = isWriteReady;
  s->putBlock = putBlock;
  s->complete = complete;
  s->abort = abort;
  return s;
}

// Returns 1 for an equal name, 2 for a prefix pattern, 3 for "*" and 0 for no match or a null
// argument. Letter case is ignored.
int NET_MatchTypePattern(const char* name, const char* pattern) {
  if (!name || !pattern) return 0;
  if (XP_CompareNoCase(name, pattern) == 0) return 1;
  if (strcmp(pattern, "*") == 0) return 3;
  if (const char* star = strchr(pattern, '*')) {
    // Compares one character fewer than the text before the asterisk.
    int n = static_cast<int>(star - pattern) - 1;
    if (n <= 0 || XP_CompareNoCaseN(name, pattern, n) == 0) return 2;
  }
  return 0;
}

int NET_AddContentConverter(const char* typePattern, OutputFormat format, void* closure, ContentConverter function) {
  return Register(gTypeTable, typePattern, nullptr, format, closure, function);
}

NetStream* NET_ConverterStreamFor(OutputFormat format, URLRecord* record, ViewContext* context) {
  if (format < 0 || format >= kOutputFormatCount || !record) return nullptr;
  // A null type becomes empty text because NET_MatchTypePattern refuses null, which would keep
  // even a "*" converter from being found.
  const char* type = record->contentType ? record->contentType : "";
  const ConverterEntry* e = nullptr;
  // Encoded content looks for its decoder first; the type's own converter is used when no decoder
  // is registered for the pair.
  if (record->contentEncoding && *record->contentEncoding)
    e = FindIn(gEncodingTable[format], type, record->contentEncoding);
  if (!e) e = FindIn(gTypeTable[format], type, nullptr);
  if (!e) {
    FE_ShowAlert(context, "Alert! did not find a converter or decoder");
    return nullptr;
  }
  const Binding b = e->bindings.front();
  return b.function(format, b.closure, record, context);
}

// Looks in the type table alone and shows no alert. On false the outputs are left untouched, and
// either pointer may be null.
bool NET_FindContentConverter(OutputFormat format, const char* type, ContentConverter* function, void** closure) {
  if (format < 0 || format >= kOutputFormatCount) return false;
  const ConverterEntry* e = FindIn(gTypeTable[format], type ? type : "", nullptr);
  if (!e) return false;
  if (function) *function = e->bindings.front().function;
  if (closure) *closure = e->bindings.front().closure;
  return true;
}

bool NET_HasViewerForType(const char* type) {
  for (const ConverterEntry* e : gTypeTable[FO_PRESENT]) {
    int m = NET_MatchTypePattern(type, e->typePattern);
    // A "*" entry matches with 3 and does not count as a viewer.
    if (m == 1 || m == 2) return true;
  }
  return false;
}

void NET_AddEncodingDecoder(const char* encoding, void* closure, ContentConverter function) {
  if (!encoding) return;
  try {
    if (gDecoders.size() == gDecoders.capacity()) gDecoders.reserve(gDecoders.size() + 10);
    gDecoders.push_back(EncodingDecoder{encoding, closure, function});
  } catch (const std::bad_alloc&) {
  }
}

void NET_RegisterDecodersFor(const char* typePattern, OutputFormat format) {
  // Registers three formats per decoder, so encoded content is also decoded when the format
  // carries a cache flag. A decoder added later is not picked up by types registered earlier.
  for (const EncodingDecoder& d : gDecoders)
    for (OutputFormat f : {format, format | FO_CACHE_AND, format | FO_CACHE_ONLY})
      Register(gEncodingTable, typePattern, d.encoding.c_str(), f, d.closure, d.function);
}

void NET_RegisterExternalViewer(const char* typePattern, const char* command, int32_t flags) {
  auto* viewer = static_cast<ExternalViewerClosure*>(calloc(1, sizeof(ExternalViewerClosure)));
  if (!viewer) return;
  viewer->command = command ? strdup(command) : nullptr;
  viewer->flags = flags;
  // The command copy is checked before the registration: once that succeeds the registry owns the
  // viewer, and freeing it here would leave a dangling closure.
  if ((command && !viewer->command) ||
      NET_AddContentConverter(typePattern, FO_PRESENT, viewer, NET_ExternalViewerStream) < 0) {
    free(viewer->command);
    free(viewer);
    return;
  }
  NET_RegisterDecodersFor(typePattern, FO_PRESENT);
}

void NET_RemoveExternalViewers() {
  for (int f = 0; f < kOutputFormatCount; ++f) {
    EntryList& list = gTypeTable[f];
    for (auto it = list.begin(); it != list.end();) {
      ConverterEntry* e = *it;
      for (auto b = e->bindings.begin(); b != e->bindings.end();) {
        if (b->function != NET_ExternalViewerStream) {
          ++b;
          continue;
        }
        if (auto* viewer = static_cast<ExternalViewerClosure*>(b->closure)) {
          free(viewer->command);
          free(viewer);
        }
        b = e->bindings.erase(b);
      }
      if (e->bindings.empty()) {
        // The index key is built from the entry's own strings, so it must be erased before
        // FreeEntry releases them. The viewer bindings were erased above, so FreeEntry does not
        // free their closures again.
        gTypeIndex[f].erase(IndexKey(e->typePattern, e->encodingPattern));
        FreeEntry(e);
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void NET_AddFilterDecoder(const char* encoding, const char* resultName, const char* command) {
  auto* filter = static_cast<FilterDecoderClosure*>(calloc(1, sizeof(FilterDecoderClosure)));
  if (!filter) return;
  filter->command = command ? strdup(command) : nullptr;
  filter->resultName = resultName ? strdup(resultName) : nullptr;
  filter->decoderFlag = 1;
  NET_AddEncodingDecoder(encoding, filter, NET_FilterStream);
}

void NET_RemoveContentConverter(const char* typePattern, OutputFormat format) {
  if (format < 0 || format >= kOutputFormatCount || !typePattern) return;
  for (ConverterEntry* e : gTypeTable[format]) {
    if (e->encodingPattern || e->format != format || XP_CompareNoCase(e->typePattern, typePattern) != 0) continue;
    if (e->bindings.empty()) return;
    Binding b = e->bindings.front();
    e->bindings.erase(e->bindings.begin());
    if (b.function == NET_ExternalViewerStream && b.closure) {
      auto* viewer = static_cast<ExternalViewerClosure*>(b.closure);
      free(viewer->command);
      free(viewer);
    }
    return;
  }
}

void NET_FreeConverterRegistry() { ClearTables(); }
