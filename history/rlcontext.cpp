// Related-links contexts: which page addresses may leave the machine, the
// request address, the lookup through the network library, and what the
// menu shows.
#include "history/rlcontext.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "charset/csconv.h"
#include "history/rlint.h"
#include "net/netload.h"
#include "net/neturl.h"
#include "prefs/prefapi.h"
#include "runtime/frontend/fehistory.h"
#include "runtime/rthash.h"

namespace {

constexpr int kUTF8 = 290;
constexpr OutputFormat kLookupFormat = 31 | FO_CACHE_AND;
constexpr size_t kMaxAllowedChars = 100;
constexpr size_t kMaxRequestPageChars = 370;
constexpr size_t kMaxHostChars = 99;
constexpr size_t kMaxPatternChars = 99;
constexpr uint8_t kAutomaticLimit = 4;
constexpr char kDemoPrefix[] = "file:///c%7C/ZQ1998Demos";
constexpr size_t kDemoPagePart = 25;
constexpr size_t kPagePart = 7;

std::unordered_set<const RL_Context*>& LiveContexts() {
  static std::unordered_set<const RL_Context*> live;
  return live;
}

bool g_menuOpened = false;

uint8_t AutomaticLimit() { return RL_Config().autoload == 2 ? 0 : kAutomaticLimit; }

// The labels converted for a window: item -> (charset, text).
std::unordered_map<const RLNode*, std::pair<int, std::string>>& Labels() {
  static std::unordered_map<const RLNode*, std::pair<int, std::string>> labels;
  return labels;
}

using AboutList = std::vector<std::pair<std::string, std::string>>;  // {path, page part}

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

bool IsSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text from the eighth character up to the first "/".
std::string HostOf(const std::string& address) {
  if (address.size() <= kPagePart) return "";
  size_t end = address.find('/', kPagePart);
  return address.substr(kPagePart, end == std::string::npos ? std::string::npos : end - kPagePart);
}

// Compares from the starts until either text runs out; "*" skips address
// characters up to the next ".".
bool PatternMatches(const std::string& pattern, const std::string& address) {
  size_t i = 0, j = kPagePart;
  while (i < pattern.size() && j < address.size()) {
    if (pattern[i] == '*') {
      while (j < address.size() && address[j] != '.') ++j;
      ++i;
      continue;
    }
    if (address[j] == '/' || pattern[i] != address[j]) return false;
    ++i;
    ++j;
  }
  return true;
}

bool DisabledForHost(const std::string& address) {
  const std::string& list = RL_Config().disabledDomains;
  size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && IsSeparator(list[at])) ++at;
    size_t end = at;
    while (end < list.size() && !IsSeparator(list[end])) ++end;
    // An empty pattern would match every address.
    if (end > at && PatternMatches(list.substr(at, std::min(end - at, kMaxPatternChars)), address)) return true;
    at = end;
  }
  return false;
}

// A stored path matches the start of the page's path; a "*" as its last
// character matches any rest.
bool PathMatches(const std::string& stored, const std::string& path) {
  for (size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '*' && i + 1 == stored.size()) return true;
    if (i >= path.size() || stored[i] != path[i]) return false;
  }
  return true;
}

void LoadDone(URLRecord* record, int32_t, ViewContext*) {
  if (!record) return;
  auto* context = static_cast<RL_Context*>(record->ownerData);
  record->ownerData = nullptr;
  const bool ours = context && RL_ContextIsLive(context) && context->pending == record;
  NET_ReleaseURLRecord(record);
  if (!ours) return;
  context->pending = nullptr;
  context->state = RL_COMPLETE;
  if (context->callback) context->callback(context->callbackData, context);
}

void StopPending(RL_Context* context) {
  URLRecord* record = context->pending;
  if (!record) return;
  // Forgotten first: the load's end then only releases the record.
  context->pending = nullptr;
  NET_StopRecordLoad(record);
}

bool BuildRequest(RL_Context* context, const std::string& address) {
  context->request.clear();
  context->requestPart.clear();
  if (!context->demo && address.find("http://") == std::string::npos) return false;
  if (address.size() > kMaxRequestPageChars) return false;
  const RL_Settings& cfg = RL_Config();
  std::string request;
  bool found = false;
  const std::string host = HostOf(address);
  if (RtHashTable* table = RL_HostTable(); table && !host.empty() && host.size() <= kMaxHostChars) {
    if (auto* list = static_cast<AboutList*>(PR_HashTableFind(table, host.c_str()))) {
      size_t slash = address.find('/', kPagePart);
      const std::string path = slash == std::string::npos ? "/" : address.substr(slash);
      for (const auto& [stored, part] : *list)
        if (PathMatches(stored, path)) {
          request = cfg.provider + part;
          context->requestPart = part;
          found = true;
          break;
        }
    }
  }
  if (!found) {
    std::string part = RL_PagePart(context, address);
    size_t cut = part.find_first_of(cfg.stripQuery ? "#@?" : "#@");
    if (cut != std::string::npos) part.resize(cut + 1);
    request = cfg.provider + part;
    context->requestPart = part;
  }
  // What does not fit the request buffer is not sent, rather than cut.
  if (request.size() >= kRLRequestBytes) {
    context->requestPart.clear();
    return false;
  }
  context->request = std::move(request);
  return true;
}

void StartRequest(RL_Context* context) {
  URLRecord* record = NET_AllocURLRecord(context->request.c_str(), 0);
  if (!record) return;
  record->ownerData = context;
  context->pending = record;
  context->state = RL_REQUESTING;
  context->itemsAdded = 0;
  context->depth = 0;
  context->deeperTopics = 0;
  context->inTag = false;
  context->tag.clear();
  ViewContext* bookmarks = FE_AppBookmarkContext();
  if (!bookmarks) {
    LoadDone(record, -1, nullptr);
    return;
  }
  NET_BeginURLLoad(record, kLookupFormat, bookmarks, LoadDone);
}

void AddLookup(RL_Context* context) {
  if (context->lookupsInARow < 255) ++context->lookupsInARow;
}

std::string ReadString(const char* name) {
  char* value = nullptr;
  std::string out;
  if (PREF_ReadStringCopy(name, &value) == 0 && value) out = value;
  free(value);
  return out;
}

// The fixed entries and the about-page table are in place.
bool ModuleReady() {
  const RLFixedEntries* fixed = RL_FixedEntries();
  return fixed && fixed->retrieving && fixed->nothing && fixed->disabled && RL_HostTable();
}

int PreferenceChanged(const char*, void*) {
  RL_ReadPreferences();
  return 0;
}

}  // namespace

RL_Settings& RL_Config() {
  static RL_Settings settings;
  return settings;
}

bool RL_ContextIsLive(const RL_Context* context) { return LiveContexts().count(context) != 0; }

std::string RL_PagePart(const RL_Context* context, const std::string& address) {
  const size_t from = context && context->demo ? kDemoPagePart : kPagePart;
  return address.size() > from ? address.substr(from) : "";
}

void RL_AddAboutPage(const std::string& host, const std::string& path, const std::string& pagePart) {
  RtHashTable* table = RL_HostTable();
  if (!table || host.empty() || host.size() > kMaxHostChars) return;
  auto* list = static_cast<AboutList*>(PR_HashTableFind(table, host.c_str()));
  if (!list) {
    char* key = strdup(host.c_str());
    if (!key) return;
    list = new AboutList;
    if (!PR_HashTableInsert(table, key, list)) {
      free(key);
      delete list;
      return;
    }
  }
  for (const auto& entry : *list)
    if (entry.first == path) return;
  list->insert(list->begin(), {path, pagePart});
}

void RL_ForgetAboutPages() {
  RtHashTable* table = RL_HostTable();
  if (!table) return;
  PR_HashTableWalk(
      table,
      [](RtHashEntry* he, int, void*) -> int {
        free(const_cast<void*>(he->key));
        delete static_cast<AboutList*>(he->value);
        return RT_HASH_REMOVE;
      },
      nullptr);
}

void RL_AnswerClosed(RL_Context* context, bool normally) {
  context->state = normally ? RL_COMPLETE : RL_CLOSED_EARLY;
  if (normally && context->callback) context->callback(context->callbackData, context);
}

void RL_StartFeature() {
  static bool watching = false;
  if (ModuleReady() || (!RL_FixedEntries() && RL_InitModule() == 1)) RL_ReadPreferences();
  if (watching) return;
  watching = true;
  PREF_WatchBranch("browser.related.", PreferenceChanged, nullptr);
}

void RL_ReadPreferences() {
  RL_Settings& cfg = RL_Config();
  bool flag = true;
  // The feature stays off when its fixed entries could not be made.
  if (PREF_ReadBool("browser.related.enabled", &flag) == 0 && ModuleReady()) RL_Enabled = flag;
  if (PREF_ReadBool("browser.related.stripQuery", &flag) == 0) cfg.stripQuery = flag;
  int32_t autoload = 1;
  if (PREF_ReadInt("browser.related.autoload", &autoload) == 0) cfg.autoload = autoload;
  cfg.provider = ReadString("browser.related.provider");
  cfg.detailsProvider = ReadString("browser.related.detailsProvider");
  cfg.disabledDomains = ReadString("browser.related.disabledForDomains");
  cfg.startingLookups = g_menuOpened ? 0 : AutomaticLimit();
}

RL_Context* RL_NewContext() {
  auto* context = new (std::nothrow) RL_Context;
  if (!context) return nullptr;
  context->lookupsInARow = RL_Config().startingLookups;
  LiveContexts().insert(context);
  return context;
}

void RL_FreeContext(RL_Context* context) {
  if (!context || !RL_ContextIsLive(context)) return;
  LiveContexts().erase(context);
  StopPending(context);
  RL_FreeItems(context->items);
  RL_FreeItems(context->previousItems);
  delete context;
}

void RL_SetCallback(RL_Context* context, RL_Callback callback, void* data) {
  context->callback = callback;
  context->callbackData = data;
}

void RL_SetAddress(RL_Context* context, const char* address) {
  if (!context || !RL_Enabled || RL_Config().provider.empty()) return;
  RL_FreeItems(context->previousItems);
  context->previousItems = context->items;
  context->items = nullptr;
  context->pageAddress.clear();
  context->request.clear();
  StopPending(context);
  context->itemsAdded = 0;
  const std::string page = address ? address : "";
  context->demo = StartsWith(page, kDemoPrefix);
  if ((!context->demo && !RL_AddressAllowed(page.c_str())) || !BuildRequest(context, page)) {
    context->state = RL_NOT_ALLOWED;
    return;
  }
  context->pageAddress = page;
  AddLookup(context);
  if (context->lookupsInARow < AutomaticLimit()) StartRequest(context);
  else context->state = RL_WAITING;
}

RLNode* RL_GetItems(RL_Context* context) {
  const RLFixedEntries* fixed = RL_FixedEntries();
  if (!fixed) return nullptr;
  if (!RL_Enabled) return fixed->disabled;
  if (!context || context->request.empty()) return fixed->nothing;
  context->lookupsInARow = 0;
  RL_Config().startingLookups = 0;
  g_menuOpened = true;
  if (context->items) return context->items;
  if (context->state == RL_WAITING) {
    AddLookup(context);
    StartRequest(context);
    if (context->items) return context->items;
  }
  return context->state == RL_REQUESTING ? fixed->retrieving : fixed->nothing;
}

void RL_LoadIfWaiting(RL_Context* context) {
  if (!context || context->state != RL_WAITING || context->lookupsInARow >= AutomaticLimit()) return;
  AddLookup(context);
  StartRequest(context);
}

void RL_Enable() {
  if (ModuleReady()) RL_Enabled = true;
}
void RL_Disable() { RL_Enabled = false; }

bool RL_AddressAllowed(const char* text) {
  if (!text) return false;
  const std::string address = text;
  if (address.size() > kMaxAllowedChars || !StartsWith(address, "http:")) return false;
  const std::string host = HostOf(address);
  // An address that names a user or password keeps them to itself.
  if (host.find('.') == std::string::npos || host.find('@') != std::string::npos) return false;
  return !DisabledForHost(address);
}

int RL_DomainListValid(const char* text) {
  const std::string list = text ? text : "";
  size_t at = 0;
  bool any = false;
  for (;;) {
    while (at < list.size() && (list[at] == ' ' || list[at] == '\t')) ++at;
    if (at >= list.size()) return any || list.empty() ? -1 : static_cast<int>(at);
    const size_t start = at;
    bool letter = false, afterLetter = false, good = true;
    for (; at < list.size() && !IsSeparator(list[at]); ++at) {
      const char c = list[at];
      const bool isLetter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const bool follower = (c >= '0' && c <= '9') || c == '-' || c == '.';
      if (isLetter) {
        letter = afterLetter = true;
      } else if (follower && afterLetter) {
        afterLetter = false;
      } else {
        good = false;
      }
    }
    if (at == start || !letter || !good) return static_cast<int>(start);
    any = true;
    while (at < list.size() && (list[at] == ' ' || list[at] == '\t')) ++at;
    // One "," or ";" ends an entry; another right after it leaves one empty.
    if (at < list.size() && (list[at] == ',' || list[at] == ';')) {
      ++at;
      while (at < list.size() && (list[at] == ' ' || list[at] == '\t')) ++at;
      if (at >= list.size()) return static_cast<int>(at);
    }
  }
}

RLNode* RL_ItemNext(RLNode* item) { return RL_ItemKind(item) ? item->next : nullptr; }
RLNode* RL_ItemChildren(RLNode* item) { return RL_ItemKind(item) ? item->children : nullptr; }
uint8_t RL_ItemKind(const RLNode* item) { return item && item->kind >= 1 && item->kind <= 4 ? item->kind : 0; }
const char* RL_ItemAddress(const RLNode* item) { return RL_ItemKind(item) ? item->address : nullptr; }
const char* RL_ItemRawLabel(const RLNode* item) { return RL_ItemKind(item) ? item->name : nullptr; }

const char* RL_ItemLabel(RLNode* item, int windowCharset) {
  if (!RL_ItemKind(item)) return nullptr;
  auto& labels = Labels();
  auto found = labels.find(item);
  if (found != labels.end() && found->second.first == windowCharset) return found->second.second.c_str();
  const char* text = item->name && *item->name ? item->name : item->address && *item->address ? item->address : "--";
  std::string copy = text;
  std::string shown = copy;
  if (windowCharset && windowCharset != kUTF8) {
    unsigned char* converted = I18N_ConvertBetween(kUTF8, windowCharset, reinterpret_cast<unsigned char*>(copy.data()),
                                                   static_cast<int32_t>(copy.size()));
    if (converted) {
      shown = reinterpret_cast<char*>(converted);
      free(converted);
    } else {
      shown = copy.c_str();  // converted in place, or left as it was
    }
  }
  auto& slot = labels[item];
  slot = {windowCharset, std::move(shown)};
  return slot.second.c_str();
}

void RL_ForgetItemLabel(const RLNode* item) { Labels().erase(item); }

void RL_FreeItems(RLNode* items) {
  while (items) {
    RLNode* next = items->next;
    RL_FreeItems(items->children);
    items->children = nullptr;
    RL_FreeNode(items);
    items = next;
  }
}

RL_State RL_ContextState(const RL_Context* context) { return context->state; }
const char* RL_RequestAddress(const RL_Context* context) { return context->request.c_str(); }
int RL_StartingLookups() { return RL_Config().startingLookups; }

void RL_ResetSettings() {
  RL_ForgetAboutPages();
  RL_Config() = RL_Settings{};
  g_menuOpened = false;
}
