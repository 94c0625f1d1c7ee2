// Plug-in discovery and the plug-in list file. The list is made on the
// first scan of the run and kept until the program ends; each entry is one
// library by its full path, with the MIME types it was last found to serve
// and the file time they were learned at, so an unchanged library is not
// opened again. Folders are walked depth first, at most 16 deep, and a
// folder already visited (by device and inode) is not walked again, so a
// symbolic-link loop ends. Words read from the list file or a library are
// bounded; a longer one drops its line or field.
#include "xdialogs/xdplugins.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "net/netfiletypes.h"
#include "net/netlater.h"
#include "net/netmailcap.h"
#include "net/netstream.h"
#include "plugins/nphost.h"
#include "runtime/fe_msg.h"
#include "runtime/frontend/fenet.h"
#include "runtime/frontend/feplugins.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/rterror.h"
#include "runtime/rtlibrary.h"
#include "runtime/xp_list.h"
#include "xdialogs/mailcap.h"

namespace {

constexpr size_t kPathWord = 4096;  // 4,095 characters
constexpr size_t kTimeWord = 21;
constexpr size_t kField = 1000;
constexpr int kMaxDepth = 16;
constexpr char kPluginMode[] = "plugin:";

PluginList* g_list = nullptr;
void (*g_archiveHandler)(const char* path) = nullptr;

char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

void ClearMimes(PluginListEntry* e) {
  for (int32_t i = 0; i < e->mimeCount; ++i) {
    free(e->mimes[i].type);
    free(e->mimes[i].extensions);
    free(e->mimes[i].description);
  }
  free(e->mimes);
  e->mimes = nullptr;
  e->mimeCount = e->mimeCapacity = 0;
}

// Keeps the path and the time.
void ClearEntry(PluginListEntry* e) {
  ClearMimes(e);
  free(e->name);
  free(e->description);
  e->name = e->description = nullptr;
  e->seen = e->rejected = 0;
  e->loadCount = 0;
  e->library = nullptr;
}

PluginListEntry* NewEntry(PluginList* list, const char* path) {
  auto* e = static_cast<PluginListEntry*>(calloc(1, sizeof(PluginListEntry)));
  if (!e || !(e->path = strdup(path))) {
    free(e);
    return nullptr;
  }
  e->functions.size = sizeof(NPPluginFuncs);
  if (list->count == list->capacity) {
    int32_t capacity = list->capacity ? list->capacity * 2 : 32;
    auto* bigger = static_cast<PluginListEntry**>(realloc(list->entries, sizeof(PluginListEntry*) * capacity));
    if (!bigger) {
      free(e->path);
      free(e);
      return nullptr;
    }
    list->entries = bigger;
    list->capacity = capacity;
  }
  list->entries[list->count++] = e;
  return e;
}

bool AddMime(PluginListEntry* e, const char* type, const char* extensions, const char* description) {
  if (e->mimeCount == e->mimeCapacity) {
    int32_t capacity = e->mimeCapacity ? e->mimeCapacity * 2 : 2;
    auto* bigger = static_cast<PluginMimeEntry*>(realloc(e->mimes, sizeof(PluginMimeEntry) * capacity));
    if (!bigger) return false;
    e->mimes = bigger;
    e->mimeCapacity = capacity;
  }
  PluginMimeEntry& m = e->mimes[e->mimeCount];
  m.type = Copy(type);
  m.extensions = Copy(extensions);
  m.description = description && *description ? Copy(description) : nullptr;
  if (!m.type || !m.extensions) {
    free(m.type);
    free(m.extensions);
    free(m.description);
    return false;
  }
  ++e->mimeCount;
  return true;
}

const char* PathTail(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool HasSuffix(const char* name, const char* suffix) {
  size_t n = strlen(name), m = strlen(suffix);
  return n >= m && strcmp(name + n - m, suffix) == 0;
}

void RegisterEntry(PluginListEntry* e) {
  if (!e->name) e->name = Copy(PathTail(e->path));
  NPH_RegisterPlugin(e->name, e->path, e->description, e);
  for (int32_t i = 0; i < e->mimeCount; ++i) {
    const PluginMimeEntry& m = e->mimes[i];
    NPH_RegisterMimeType(m.type, m.extensions, m.description ? m.description : m.type, 0, e);
  }
}

void CantLoad(const char* path) {
  char* error = PR_ErrorTextTake();
  fprintf(stderr, FE_MessageText(kMsgCannotLoadPlugin), error ? error : "", path);
  free(error);
}

// The entry accepted for the path, or null.
PluginListEntry* Probe(PluginList* list, const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  PluginListEntry* e = fe_FindPluginEntry(list, path);
  if (e) {
    if (e->seen) return e;
    e->rejected = 0;
    if (e->modified == st.st_mtime && e->mimeCount > 0) {
      e->seen = 1;
      RegisterEntry(e);
      return e;
    }
    ClearEntry(e);
  }
  RtLibrary* library = PR_LibraryOpen(path);
  if (!library) {
    CantLoad(path);
    return nullptr;
  }
  auto describe = reinterpret_cast<NP_GetMIMEDescriptionFunc>(PR_LibrarySymbol("NP_GetMIMEDescription", library));
  const char* text = describe ? describe() : nullptr;
  if (!text) {
    PR_LibraryClose(library);
    return nullptr;
  }
  if (!e && !(e = NewEntry(list, path))) {
    PR_LibraryClose(library);
    return nullptr;
  }
  if (fe_ParseMimeDescription(e, text)) {
    PR_LibraryClose(library);
    e->rejected = 1;
    return nullptr;
  }
  if (auto value = reinterpret_cast<NP_GetValueFunc>(PR_LibrarySymbol("NP_GetValue", library))) {
    const char* answer = nullptr;
    free(e->name);
    e->name = value(nullptr, NPPVpluginNameString, &answer) == 0 && answer ? strndup(answer, kField - 1)
                                                                           : Copy(PathTail(path));
    answer = nullptr;
    if (value(nullptr, NPPVpluginDescriptionString, &answer) == 0 && answer) {
      free(e->description);
      e->description = strndup(answer, kField - 1);
    }
  }
  e->modified = st.st_mtime;
  e->seen = 1;
  RegisterEntry(e);
  PR_LibraryClose(library);
  return e;
}

using Visited = std::set<std::pair<dev_t, ino_t>>;

void ScanDir(PluginList* list, const std::string& dir, int depth, Visited* visited) {
  // Java's class path would take the folder and its archives here; Java is
  // not part of the program yet.
  struct stat st;
  if (depth > kMaxDepth || stat(dir.c_str(), &st) != 0 || !visited->insert({st.st_dev, st.st_ino}).second) return;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* entry = readdir(d)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    std::string path = dir + "/" + name;
    if (path.size() >= kPathWord) continue;
    struct stat sub;
    if (stat(path.c_str(), &sub) == 0 && S_ISDIR(sub.st_mode)) ScanDir(list, path, depth + 1, visited);
    if (strcmp(name, "libc.so.1") == 0) continue;
    if (strncmp(name, "cp", 2) == 0 && (HasSuffix(name, ".zip") || HasSuffix(name, ".jar"))) {
      if (g_archiveHandler) g_archiveHandler(path.c_str());
    } else if (!HasSuffix(name, ".class") && !HasSuffix(name, ".zip")) {
      if (!(stat(path.c_str(), &sub) == 0 && S_ISDIR(sub.st_mode))) Probe(list, path.c_str());
    }
  }
  closedir(d);
}

void ScanPath(PluginList* list, const std::string& path) {
  Visited visited;
  const char* p = path.c_str();
  while (*p) {
    char word[kPathWord];
    bool overlong = false;
    const char* end = fe_NextToken(p, word, sizeof word, ":", false, &overlong);
    if (*word && !overlong) ScanDir(list, word, 0, &visited);
    p = *end ? end + 1 : end;
  }
}

TypeRecord* FindTypeRecord(const char* type) {
  XPObjectList* cursor = NET_TypeRecordList();
  if (!cursor) return nullptr;
  while (void* object = XP_ListStepObject(&cursor)) {
    auto* r = static_cast<TypeRecord*>(object);
    if (r->info.contentType && strcmp(r->info.contentType, type) == 0) return r;
  }
  return nullptr;
}

std::string PluginViewerValue(const char* name) { return std::string(kPluginMode) + (name ? name : ""); }

bool ModeNamesPlugin(const char* mode, const char* name) {
  return mode && name && strncmp(mode, kPluginMode, 7) == 0 && strcmp(mode + 7, name) == 0;
}

bool KnownName(const char* name) {
  for (int32_t i = 0; g_list && i < g_list->count; ++i)
    if (g_list->entries[i]->name && strcmp(g_list->entries[i]->name, name) == 0) return true;
  return false;
}

}  // namespace

const char* fe_NextToken(const char* text, char* buffer, size_t size, const char* delimiters, bool join,
                         bool* overlong) {
  size_t n = 0;
  bool over = false;
  auto put = [&](char c) {
    if (n + 1 < size) buffer[n++] = c;
    else over = true;
  };
  auto isDelimiter = [&](char c) { return delimiters && strchr(delimiters, c); };
  const char* p = text;
  while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
  for (;;) {
    while (*p && !isspace(static_cast<unsigned char>(*p)) && !isDelimiter(*p)) put(*p++);
    while (*p && isspace(static_cast<unsigned char>(*p))) ++p;
    if (!*p || !delimiters || isDelimiter(*p)) break;
    if (!join) put(' ');
  }
  if (size) buffer[n] = 0;
  if (overlong) *overlong = over;
  return p;
}

bool fe_ParseMimeDescription(PluginListEntry* e, const char* text) {
  ClearMimes(e);
  const char* p = text ? text : "";
  for (;;) {
    char type[kField], extensions[kField], description[kField];
    bool longType = false, longExtensions = false, longDescription = false;
    p = fe_NextToken(p, type, sizeof type, ":", false, &longType);
    if (!*type || *p != ':') break;
    p = fe_NextToken(p + 1, extensions, sizeof extensions, ";:", true, &longExtensions);
    description[0] = 0;
    if (*p == ':') p = fe_NextToken(p + 1, description, sizeof description, ";", false, &longDescription);
    if (!longType && !longExtensions)
      if (!AddMime(e, type, extensions, longDescription ? nullptr : description)) break;
    if (!*p) break;
    char at = *p++;
    if (at != ';') break;
  }
  return e->mimeCount == 0;
}

PluginList* fe_NewPluginList() {
  auto* list = static_cast<PluginList*>(calloc(1, sizeof(PluginList)));
  if (!list) return nullptr;
  list->entries = static_cast<PluginListEntry**>(calloc(32, sizeof(PluginListEntry*)));
  list->capacity = list->entries ? 32 : 0;
  return list;
}

void fe_FreePluginList(PluginList* list) {
  if (!list) return;
  for (int32_t i = 0; i < list->count; ++i) {
    PluginListEntry* e = list->entries[i];
    if (e->library) PR_LibraryClose(e->library);
    ClearEntry(e);
    free(e->path);
    free(e);
  }
  free(list->entries);
  free(list);
}

PluginListEntry* fe_FindPluginEntry(PluginList* list, const char* path) {
  for (int32_t i = 0; list && i < list->count; ++i)
    if (strcmp(list->entries[i]->path, path) == 0) return list->entries[i];
  return nullptr;
}

void fe_ReadPluginList(PluginList* list, const char* fileName) {
  FILE* f = fopen(fileName, "r");
  if (!f) return;
  static char line[10000];
  PluginListEntry* last = nullptr;
  bool first = true;
  while (fgets(line, sizeof line, f)) {
    size_t n = strlen(line);
    if (n && line[n - 1] == '\n') line[--n] = 0;
    if (first) {
      first = false;
      if (n <= 19 || strncmp(line, "PluginList Version ", 19) != 0 || atoi(line + 19) != 1) break;
      continue;
    }
    if (strncmp(line, "pluginName=", 11) == 0) {
      if (last) {
        free(last->name);
        last->name = strndup(line + 11, kField - 1);
      }
      continue;
    }
    if (strncmp(line, "pluginDescription=", 18) == 0) {
      if (last) {
        free(last->description);
        last->description = strndup(line + 18, kField - 1);
      }
      continue;
    }
    char path[kPathWord], stamp[kTimeWord];
    bool longPath = false, longStamp = false;
    const char* p = fe_NextToken(line, path, sizeof path, nullptr, false, &longPath);
    last = nullptr;
    if (!*path || longPath) continue;
    p = fe_NextToken(p, stamp, sizeof stamp, nullptr, false, &longStamp);
    if (longStamp) continue;
    PluginListEntry* e = fe_FindPluginEntry(list, path);
    if (e) ClearEntry(e);
    else if (!(e = NewEntry(list, path))) continue;
    last = e;
    if (*stamp) {
      e->modified = static_cast<time_t>(strtoll(stamp, nullptr, 10));
      fe_ParseMimeDescription(e, p);
    }
  }
  fclose(f);
}

int fe_WritePluginList(const PluginList* list, const char* fileName) {
  FILE* f = fopen(fileName, "w");
  if (!f) return 1;
  fprintf(f, "PluginList Version 1\n");
  for (int32_t i = 0; list && i < list->count; ++i) {
    const PluginListEntry* e = list->entries[i];
    if (!e->seen || e->rejected || e->mimeCount == 0) continue;
    fprintf(f, "%s %lld", e->path, static_cast<long long>(e->modified));
    for (int32_t k = 0; k < e->mimeCount; ++k) {
      const PluginMimeEntry& m = e->mimes[k];
      fprintf(f, " %s: %s", m.type, m.extensions);
      if (m.description) fprintf(f, ":%s", m.description);
      fputc(';', f);
    }
    fputc('\n', f);
    if (e->name && *e->name) fprintf(f, "pluginName=%s\n", e->name);
    if (e->description && *e->description) fprintf(f, "pluginDescription=%s\n", e->description);
  }
  fclose(f);
  return 0;
}

std::string fe_PluginListFileName(const char* suffix) {
  const char* home = getenv("HOME");
  std::string base = home && strcmp(home, "/") != 0 ? std::string(home).substr(0, 900) : std::string();
  return base + "/.corvanis/plugin-list" + suffix;
}

std::string fe_PluginPath() {
  if (const char* path = getenv("NPX_PLUGIN_PATH")) return path;
  const char* home = getenv("HOME");
  std::string base = home && strcmp(home, "/") != 0 ? std::string(home).substr(0, 900) : std::string();
  std::string path = "/usr/local/lib/corvanis/plugins";
  if (const char* install = getenv("VELLUMO_HOME")) {
    path += std::string(":") + install + "/plugins";
  } else {
    // Without the program's folder no relative element is added: nothing
    // is loaded from the current directory.
    char dir[4095] = "";
    FE_CopyProgramDir(dir, sizeof dir);
    if (*dir) path += std::string(":") + dir + "plugins";
  }
  return path + ":" + base + "/.corvanis/plugins";
}

PluginList* fe_CurrentPluginList() { return g_list; }

void fe_ResetPluginList() {
  fe_FreePluginList(g_list);
  g_list = nullptr;
}

void fe_ScanPlugins() {
  std::string path = fe_PluginPath();
  std::string listName = fe_PluginListFileName("");
  std::string dir = listName.substr(0, listName.rfind('/'));
  struct stat st;
  bool haveDir = stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  if (!g_list) {
    if (!(g_list = fe_NewPluginList())) return;
    if (haveDir) fe_ReadPluginList(g_list, listName.c_str());
  }
  ScanPath(g_list, path);
  if (haveDir) {
    std::string fresh = fe_PluginListFileName(".new");
    if (fe_WritePluginList(g_list, fresh.c_str()) == 0) {
      rename(listName.c_str(), fe_PluginListFileName(".BAK").c_str());
      rename(fresh.c_str(), listName.c_str());
    }
  }
  FE_ApplyPluginTypes();
}

void FE_ApplyPluginTypes() {
  if (!g_list) return;
  NPH_RegisterConverters();
  for (int32_t i = 0; i < g_list->count; ++i) {
    PluginListEntry* e = g_list->entries[i];
    for (int32_t k = 0; k < e->mimeCount; ++k) {
      const char* type = e->mimes[k].type;
      TypeRecord* record = FindTypeRecord(type);
      ViewerEntry* viewer = record ? fe_FindViewerEntry(type) : nullptr;
      bool takes = !record || !viewer || ModeNamesPlugin(viewer->flags, e->name) ||
                   (viewer->flags && strcasecmp(viewer->flags, "plugin-error") == 0);
      if (!takes) continue;
      if (viewer && viewer->flags && strcasecmp(viewer->flags, "plugin-error") == 0)
        fe_SetViewerHandling(type, viewer, PluginViewerValue(e->name).c_str());
      if (!record)
        if (TypeRecord* r = NET_NewTypeRecord()) {
          r->info.contentType = strdup(type);
          r->fromKeyValue = 1;
          NET_AdoptTypeRecord(r);
        }
      // For this run only: without entry text nothing reaches the file.
      if (!viewer && !fe_FindViewerEntry(type))
        fe_NewViewerEntry(type, nullptr, nullptr, PluginViewerValue(e->name).c_str(), true);
      NPH_EnablePluginType(type, e->name, true);
    }
  }
  XPObjectList* cursor = NET_TypeRecordList();
  if (!cursor) return;
  while (void* object = XP_ListStepObject(&cursor)) {
    auto* r = static_cast<TypeRecord*>(object);
    const char* type = r->info.contentType;
    ViewerEntry* v = type ? fe_FindViewerEntry(type) : nullptr;
    if (!v || !v->flags || strncmp(v->flags, kPluginMode, 7) != 0) continue;
    const char* name = v->flags + 7;
    if (KnownName(name)) continue;
    fprintf(stderr, FE_MessageText(kMsgNoPluginSavingToDisk), name, type);
    NET_AddContentConverter(type, FO_PRESENT, nullptr, fe_MakeSaveToDiskStream);
    fe_SetViewerHandling(type, v, "plugin-error");
  }
}

NPPluginFuncs* fe_LoadPlugin(void* entry, NPBrowserFuncs* browser) {
  auto* e = static_cast<PluginListEntry*>(entry);
  if (!e) return nullptr;
  if (e->library) {
    ++e->loadCount;
    return &e->functions;
  }
  if (!(e->library = PR_LibraryOpen(e->path))) {
    CantLoad(e->path);
    return nullptr;
  }
  e->initialize = reinterpret_cast<NP_InitializeFunc>(PR_LibrarySymbol("NP_Initialize", e->library));
  if (e->initialize && e->initialize(browser, &e->functions) == NPERR_NO_ERROR) {
    e->shutdown = reinterpret_cast<NP_ShutdownFunc>(PR_LibrarySymbol("NP_Shutdown", e->library));
    ++e->loadCount;
    return &e->functions;
  }
  PR_LibraryClose(e->library);
  e->library = nullptr;
  return nullptr;
}

int fe_UnloadPlugin(void* entry) {
  auto* e = static_cast<PluginListEntry*>(entry);
  if (!e) return 0;
  if (e->shutdown) e->shutdown();
  if (--e->loadCount <= 0) {
    e->loadCount = 0;
    if (e->library) PR_LibraryClose(e->library);
    e->library = nullptr;
    e->shutdown = nullptr;
    e->initialize = nullptr;
  }
  return e->loadCount;
}

int FE_GetPluginTypeInfo(const char* pluginName, const char* type, const char** extensions, const char** description) {
  if (!pluginName || !*pluginName || !type || !*type || !g_list) return -1;
  for (int32_t i = 0; i < g_list->count; ++i) {
    PluginListEntry* e = g_list->entries[i];
    if (!e->name || strcmp(e->name, pluginName) != 0) continue;
    for (int32_t k = 0; k < e->mimeCount; ++k)
      if (strcmp(e->mimes[k].type, type) == 0) {
        if (extensions) *extensions = e->mimes[k].extensions;
        if (description) *description = e->mimes[k].description;
        return 0;
      }
    return -1;
  }
  return -1;
}

void fe_SetPluginArchiveHandler(void (*handler)(const char* path)) { g_archiveHandler = handler; }

void fe_InstallPluginSlots() {
  FE_PluginOps ops{};
  ops.scanPlugins = fe_ScanPlugins;
  ops.loadPluginLibrary = fe_LoadPlugin;
  ops.unloadPluginLibrary = fe_UnloadPlugin;
  FE_InstallPluginOps(ops);
}
