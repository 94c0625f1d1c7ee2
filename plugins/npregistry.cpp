// The registry: plug-in libraries, newest first, each with its MIME types,
// and at most one enabled entry per type text in the whole registry (types
// compared without case). Entries are only ever added while the program
// runs, so cursors into the lists stay valid.
#include <strings.h>

#include <cstdlib>
#include <cstring>

#include "history/ghist.h"
#include "layout/layout.h"
#include "net/netload.h"
#include "net/netstream.h"
#include "net/neturl.h"
#include "plugins/npint.h"
#include "runtime/frontend/fewindows.h"
#include "runtime/viewcontext.h"

namespace {

NPH_PluginFile* g_head = nullptr;

char* Copy(const char* text) { return text ? strdup(text) : nullptr; }

void FreeList(char** list) {
  for (char** p = list; p && *p; ++p) free(*p);
  free(list);
}

// Cut at blanks and commas; a leading dot goes; empty pieces are skipped.
// False when memory ran out (*out is then null).
bool SplitExtensions(const char* text, char*** out) {
  *out = nullptr;
  if (!text) return true;
  size_t n = 0;
  char** list = static_cast<char**>(calloc(strlen(text) + 1, sizeof(char*)));
  if (!list) return false;
  for (const char* p = text; *p;) {
    while (*p == ' ' || *p == ',') ++p;
    const char* start = p;
    while (*p && *p != ' ' && *p != ',') ++p;
    if (start < p && *start == '.') ++start;
    if (start == p) continue;
    if (!(list[n] = strndup(start, static_cast<size_t>(p - start)))) {
      FreeList(list);
      return false;
    }
    ++n;
  }
  *out = list;
  return true;
}

void FreeTypeRecord(NPH_TypeRecord* r) {
  if (!r) return;
  free(r->type);
  free(r->description);
  FreeList(r->extensions);
  free(r->extensionText);
  free(r);
}

NPH_TypeRecord* MakeTypeRecord(const char* type, const char* description, const char* extensions, int32_t flags) {
  auto* r = static_cast<NPH_TypeRecord*>(calloc(1, sizeof(NPH_TypeRecord)));
  if (!r) return nullptr;
  r->type = Copy(type);
  r->description = Copy(description);
  r->extensionText = Copy(extensions);
  r->flags = flags;
  bool ok = SplitExtensions(extensions, &r->extensions) && r->type && (!description || r->description) &&
            (!extensions || r->extensionText);
  if (!ok) {
    FreeTypeRecord(r);
    return nullptr;
  }
  return r;
}

NPH_PluginFile* ByLibrary(void* library) {
  for (NPH_PluginFile* p = g_head; p; p = p->next)
    if (p->library == library) return p;
  return nullptr;
}

NPH_PluginFile* ByName(const char* name) {
  for (NPH_PluginFile* p = g_head; p; p = p->next)
    if (p->name && strcmp(p->name, name) == 0) return p;
  return nullptr;
}

char* NameOrNull(NPH_PluginFile* p) { return p ? Copy(p->name) : nullptr; }

}  // namespace

NPH_PluginFile* NPH_RegistryHead() { return g_head; }

NPH_MimeType* NPH_FindMimeType(NPH_PluginFile* plugin, const char* type, bool enabledOnly, bool starMatches) {
  if (!plugin || !type) return nullptr;
  for (NPH_MimeType* m = plugin->types; m; m = m->next) {
    if (enabledOnly && !m->enabled) continue;
    if (strcasecmp(m->type, type) == 0 || (starMatches && strcmp(m->type, "*") == 0)) return m;
  }
  return nullptr;
}

int NPH_RegisterPlugin(const char* name, const char* fileName, const char* description, void* library) {
  auto* p = static_cast<NPH_PluginFile*>(calloc(1, sizeof(NPH_PluginFile)));
  if (!p) return NPERR_OUT_OF_MEMORY_ERROR;
  p->name = Copy(name);
  p->fileName = Copy(fileName);
  p->description = Copy(description);
  if ((name && !p->name) || (fileName && !p->fileName) || (description && !p->description)) {
    free(p->name);
    free(p->fileName);
    free(p->description);
    free(p);
    return NPERR_OUT_OF_MEMORY_ERROR;
  }
  p->library = library;
  p->next = g_head;
  g_head = p;
  return NPERR_NO_ERROR;
}

int NPH_RegisterMimeType(const char* type, const char* extensions, const char* description, int32_t flags,
                         void* library) {
  NPH_PluginFile* p = ByLibrary(library);
  if (!p) return NPERR_INVALID_PARAM;
  if (!type) return NPERR_INVALID_PARAM;
  // The new record is made first, so that an entry always keeps a usable one.
  NPH_TypeRecord* record = MakeTypeRecord(type, description, extensions, flags);
  if (!record) return NPERR_OUT_OF_MEMORY_ERROR;
  NPH_MimeType* m = NPH_FindMimeType(p, type, false, false);
  if (!m) {
    m = static_cast<NPH_MimeType*>(calloc(1, sizeof(NPH_MimeType)));
    if (!m || !(m->type = strdup(type))) {
      free(m);
      FreeTypeRecord(record);
      return NPERR_OUT_OF_MEMORY_ERROR;
    }
    m->plugin = p;
    m->next = p->types;
    p->types = m;
  }
  m->enabled = 0;
  FreeTypeRecord(m->record);
  m->record = record;
  return NPERR_NO_ERROR;
}

int NPH_EnablePluginType(const char* type, const char* pluginName, bool enable) {
  if (!type || !*type || !pluginName || !*pluginName) return NPERR_INVALID_PARAM;
  NPH_PluginFile* p = ByName(pluginName);
  if (!p) return NPERR_INVALID_INSTANCE_ERROR;
  NPH_MimeType* m = NPH_FindMimeType(p, type, false, false);
  if (!m) return NPERR_INVALID_PLUGIN_ERROR;
  if (enable) {
    for (NPH_PluginFile* q = g_head; q; q = q->next)
      if (NPH_MimeType* on = NPH_FindMimeType(q, type, true, false)) {
        on->enabled = 0;
        break;
      }
  }
  m->enabled = enable;
  if (!enable) return NPERR_NO_ERROR;
  if (strcmp(type, "*") != 0) {
    NET_AddContentConverter(type, FO_PRESENT, p, NPH_FullPageConverter);
    NET_RegisterDecodersFor(type, FO_PRESENT);
    NET_RegisterDecodersFor(type, 12);
    NET_RegisterDecodersFor(type, 14);
    NET_AddContentConverter(type, FO_SAVE_AS_POSTSCRIPT, p, NPH_FullPageConverter);
  }
  NET_AddContentConverter(type, 12, p, NPH_EmbedStreamConverter);
  NET_AddContentConverter(type, 14, p, NPH_PluginStreamConverter);
  NET_AddContentConverter(type, 17, p, NPH_ByteRangeConverter);
  return NPERR_NO_ERROR;
}

bool NPH_NextPlugin(NPH_PluginFile** cursor, const char** name, const char** fileName, const char** description) {
  if (!cursor) return false;
  NPH_PluginFile* p = *cursor ? (*cursor)->next : g_head;
  *cursor = p;
  if (!p) return false;
  if (name) *name = p->name;
  if (fileName) *fileName = p->fileName;
  if (description) *description = p->description;
  return true;
}

bool NPH_NextMimeType(NPH_MimeType** cursor, NPH_PluginFile* plugin, const char** type, char*** extensions,
                      const char** description, int32_t* flags) {
  if (!cursor || !plugin) return false;
  NPH_MimeType* m = *cursor ? (*cursor)->next : plugin->types;
  *cursor = m;
  if (!m) return false;
  if (type) *type = m->type;
  if (extensions) *extensions = m->record ? m->record->extensions : nullptr;
  if (description) *description = m->record ? m->record->description : nullptr;
  if (flags) *flags = m->record ? m->record->flags : 0;
  return true;
}

char** NPH_PluginsForType(const char* type) {
  if (!type) return nullptr;
  size_t n = 0;
  for (NPH_PluginFile* p = g_head; p; p = p->next)
    for (NPH_MimeType* m = p->types; m; m = m->next)
      if (strcmp(m->type, type) == 0) {
        ++n;
        break;
      }
  if (n == 0) return nullptr;
  auto* names = static_cast<char**>(calloc(n + 1, sizeof(char*)));
  if (!names) return nullptr;
  size_t i = 0;
  for (NPH_PluginFile* p = g_head; p; p = p->next)
    for (NPH_MimeType* m = p->types; m; m = m->next)
      if (strcmp(m->type, type) == 0) {
        if (!(names[i++] = Copy(p->name ? p->name : ""))) {
          FreeList(names);
          return nullptr;
        }
        break;
      }
  return names;
}

char* NPH_EnabledPluginForType(const char* type) {
  if (!type) return nullptr;
  for (NPH_PluginFile* p = g_head; p; p = p->next)
    for (NPH_MimeType* m = p->types; m; m = m->next)
      if (m->enabled && strcmp(m->type, type) == 0) return NameOrNull(p);
  return nullptr;
}

void NPH_RefreshPlugins(bool reloadPages) { NPN_ReloadPlugins(reloadPages); }

void NPN_ReloadPlugins(NPBool reloadPages) {
  NPH_PluginFile* oldHead = g_head;
  FE_ScanPlugins();
  if (!reloadPages || g_head == oldHead) return;
  NPH_PluginFile* catchAll = nullptr;
  for (NPH_PluginFile* p = g_head; p && !catchAll; p = p->next)
    if (p->types && strcmp(p->types->type, "*") == 0) catchAll = p;
  if (!catchAll) return;
  for (NPH_Instance* instance = catchAll->instances; instance;) {
    NPH_Instance* next = instance->next;
    NPH_EmbedApp* app = instance->app;
    auto* data = app ? static_cast<NPH_EmbedData*>(app->hostData) : nullptr;
    NPH_PluginFile* taker = nullptr;
    NPH_MimeType* entry = nullptr;
    for (NPH_PluginFile* p = g_head; instance->type && p && p != oldHead && !taker; p = p->next)
      if ((entry = NPH_FindMimeType(p, instance->type, true, false))) taker = p;
    if (taker && data && instance->context) {
      ViewContext* context = instance->context;
      if (instance->mode == NP_FULL) {
        HistoryEntry* current = SHL_CurrentEntry(&context->history);
        if (URLRecord* url = current ? SHL_URLFromEntry(context, current) : nullptr) {
          url->reloadMethod = 2;
          FE_OpenURLInContext(context, url);
          NET_ReleaseURLRecord(url);
        }
      } else {
        char* type = strdup(instance->type);
        NPH_DestroyInstance(instance);
        data->instance = type ? NPH_NewInstance(taker, context, app, entry, type) : nullptr;
        data->plugin = data->instance ? taker : nullptr;
        free(type);
        NPH_EmbedSetWindow(app);
        LO_Item* element = data->element;
        if (data->instance && element && element->embed.source) {
          if (URLRecord* url = NET_AllocURLRecord(element->embed.source, 0)) {
            url->ownerData = app;
            NET_BeginURLLoad(url, 76, context, NPH_PluginExit);
          }
        }
      }
    }
    instance = next;
  }
}

void NPH_ResetRegistry() {
  while (NPH_PluginFile* p = g_head) {
    g_head = p->next;
    while (NPH_MimeType* m = p->types) {
      p->types = m->next;
      FreeTypeRecord(m->record);
      free(m->type);
      free(m);
    }
    free(p->name);
    free(p->fileName);
    free(p->description);
    free(p);
  }
}
